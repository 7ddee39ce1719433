// Many answers at once: a manifest of exercises, a folder of submissions, and the results
// as a summary, JSON, JUnit XML and Gradescope's results.json.
#pragma once

#include <string>
#include <vector>

#include "check/check.h"

namespace relquery {

// One exercise of the manifest: its name (the submission's file is NAME.ra), its points, its
// reference and its test databases.
struct exercise {
    std::string name;
    double points = 1;
    querysource reference;
    std::vector<tablesfile> tables;
};

// The manifest: one exercise a line, "NAME POINTS REFERENCE TABLES...", separated by blanks;
// paths are relative to the manifest's folder; "#" starts a comment line. `problem` says what
// is wrong with it, or is empty.
struct manifest {
    std::vector<exercise> exercises;
    std::string problem;
};
manifest readmanifest(const std::string& path);

// A submission: its name and the folder of its files.
struct submission {
    std::string name, folder;
};
// The submissions of a folder: each folder in it, in name order; or the folder itself when it
// holds no folder (a single submission, as Gradescope gives it).
std::vector<submission> findsubmissions(const std::string& folder);

// The check of one exercise of one submission, as each output needs it.
struct taskresult {
    double score = 0, maxscore = 0;
    std::string verdict;  // "same answer", the worst verdict over its databases, ...
    bool passed = false;
    bool erred = false;  // the check could not judge: the reference or the tables failed
    std::string json;    // the JSON object of the exercise: every verdict and diagnostic
    std::string report;  // the text report, as `relquery check` writes it
};
taskresult checktask(const exercise& task, const submission& who, const checkoptions& options);
// The result of a task whose check ended early: it ran out of time or memory, or crashed.
taskresult stoppedtask(const exercise& task, const std::string& why);

// The whole batch's results, submissions in order, each with one result per exercise.
struct batchresults {
    std::vector<exercise> exercises;
    std::vector<submission> submissions;
    std::vector<std::vector<taskresult>> results;  // [submission][exercise]
};
std::string summarytable(const batchresults& batch);
std::string resultsjson(const batchresults& batch);
std::string junitxml(const batchresults& batch);
// Gradescope's results.json of one submission: its score and one test per exercise.
std::string gradescopejson(const batchresults& batch, std::size_t which);

// A task result through a pipe between processes, and back.
std::string serialize(const taskresult& result);
bool deserialize(const std::string& bytes, taskresult& result);

// Text as a JSON string, quotes included: every byte that is not printable ASCII escaped.
std::string jsonstring(const std::string& text);

}  // namespace relquery

// The check's command line: its words, its files and its report.
#include "app/checkcommand.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/checkpool.h"
#include "check/batch.h"
#include "check/check.h"
#include "check/textreport.h"
#include "diag/errors.h"
#include "io/outputfile.h"
#include "io/wholefile.h"

namespace relquery {

namespace {

namespace fs = std::filesystem;

// Turns the words of a check into a checkline, then either judges one submission over several
// table files in this process or hands a whole batch to child processes. runcheckcommand reads the
// line, answers help and bad words, and branches to runbatch when a manifest is given. Both ways
// compare the paths they will write with the files they read before a check starts, because a
// result written over an input would destroy it. Failures to read travel inside the query and
// table objects as ready-made messages, while failures to write are said on standard error and
// raise the exit status to 4.
struct checkline {
    checkoptions options;
    std::string outdir;  // where counterexamples are written; empty for nowhere
    // The batch: a manifest of exercises over a folder of submissions, and its result files.
    std::string manifest, json, junit, gradescope;
    // Used by runbatch alone, which passes them to the child processes.
    poollimits limits;
    // The words that are not options, by position: reference, submission, then table files from
    // index 2 on. With a manifest there is just one, the folder of submissions.
    std::vector<std::string> words;
    std::string problem;  // a bad command line, said in one line
    bool help = false;
};

// A whole number from a word's value, or false.
bool readcount(std::string_view text, unsigned long& value) {
    // Nine digits at most keep the number to 999999999, which fits an int and an unsigned, so
    // stoul cannot throw and the casts in readbatchword lose nothing. Signs, spaces and an empty
    // text are refused as well.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    value = std::stoul(std::string(text));
    return true;
}

// The options of the batch; false for a word that is none of them.
bool readbatchword(std::string_view word, checkline& line) {
    // Matches an option by its prefix, equals sign included, and copies what follows. An empty
    // value does not match, so "--json=" falls through every case and is reported as an unknown
    // option.
    auto value = [&](std::string_view name, std::string& into) {
        if (word.substr(0, name.size()) != name || word.size() == name.size()) return false;
        into = word.substr(name.size());
        return true;
    };
    unsigned long count = 0;
    if (value("--manifest=", line.manifest) || value("--json=", line.json) ||
        value("--junit=", line.junit) || value("--gradescope=", line.gradescope)) {
        return true;
    }
    std::string number;
    if (value("--jobs=", number)) {
        // The message does not stop the function: the limit below is still stored, as 0 for a word
        // that is no number. readcheckline returns as soon as problem is set, and no check is
        // started from that line.
        if (!readcount(number, count) || count == 0) line.problem = "--jobs takes a count from 1";
        line.limits.jobs = static_cast<int>(count);
    } else if (value("--time-limit=", number)) {
        if (!readcount(number, count) || count == 0) {
            line.problem = "--time-limit takes whole seconds from 1";
        }
        line.limits.seconds = static_cast<unsigned>(count);
    } else if (value("--memory-limit=", number)) {
        // Unlike the two counts above, 0 is accepted here: it means no memory limit.
        if (!readcount(number, count)) line.problem = "--memory-limit takes whole megabytes";
        line.limits.megabytes = count;
    } else {
        return false;
    }
    return true;
}

// Stops at the first bad word and leaves its message in problem. When an option is repeated, the
// later one wins. The scan starts at 1 because argv[0] is the word "check".
checkline readcheckline(int argc, const char* const* argv) {
    checkline line;
    bool optionsended = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i];
        // A word with a single dash, such as "-" or "-x", counts as a plain word, since options
        // here start with two. After a bare "--" every word is plain, which lets a one-line query
        // begin with two dashes.
        if (optionsended || word.size() < 2 || word.substr(0, 2) != "--") {
            line.words.emplace_back(word);
        } else if (word == "--") {
            optionsended = true;
        } else if (word == "--help") {
            line.help = true;
        } else if (word == "--columns=names" || word == "--columns=positions") {
            bool names = word == "--columns=names";
            line.options.match = names ? columnmatch::names : columnmatch::positions;
        } else if (word.substr(0, 10) == "--columns=") {
            // Reached for values other than the two accepted above, so this test has to stay after
            // the exact comparison.
            line.problem =
                "--columns takes names or positions, not \"" + std::string(word.substr(10)) + "\"";
        } else if (word.substr(0, 6) == "--out=" && word.size() > 6) {
            line.outdir = word.substr(6);
        } else if (word == "--no-counterexample") {
            line.options.counterexample = false;
        } else if (!readbatchword(word, line)) {
            line.problem = "unknown option \"" + std::string(word) + "\" of relquery check";
        }
        // Returning here settles mixed lines: "--bogus --help" reports the unknown option, as the
        // second word is not read, while "--help --bogus" has help set already and runcheckcommand
        // shows the help.
        if (!line.problem.empty()) return line;
    }
    // Help needs no files, so it leaves before the words are counted.
    if (line.help) return line;
    if (line.manifest.empty()) {
        if (line.words.size() < 3) {
            line.problem =
                "relquery check needs a reference, a submission and at least one table file";
        } else if (!line.json.empty() || !line.junit.empty() || !line.gradescope.empty()) {
            line.problem = "--json, --junit and --gradescope go with --manifest";
        }
    } else if (line.words.size() != 1) {
        line.problem = "relquery check --manifest=FILE takes one folder of submissions";
    }
    return line;
}

// The whole file, or why it cannot be read: the message a run gives for it.
bool readfile(const std::string& path, std::string& text, const char* what) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is taken at once, before close or another call can change it. From here on, error is 0
    // only when the file was both opened and read.
    int error = fd < 0 ? errno : readwhole(fd, text);
    if (fd >= 0) ::close(fd);
    if (error == 0) return true;
    text = std::string(kInputError) + "\n" + path + ": error: cannot " +
           (fd < 0 ? "open" : "read") + " the " + what + ": " +
           std::generic_category().message(error) + "\n";
    return false;
}

// A word that names a file, or ends in ".ra", is a query file; any other word is a one-line
// query.
querysource querygiven(const std::string& word, const char* label) {
    querysource query;
    std::error_code failed;
    // With an error code, exists answers false instead of throwing, so a query too long to be a
    // path is still taken as a query. The suffix test catches a mistyped "answer.ra", which is
    // then reported as an unreadable file rather than run as query text; the name needs at least
    // one character before the suffix.
    bool file = fs::exists(word, failed) ||
                (word.size() > 3 && word.compare(word.size() - 3, 3, ".ra") == 0);
    if (!file) {
        query.label = label;
        query.text = word;
        return query;
    }
    query.label = word;
    query.isfile = true;
    // Note the negation: when this is true, text is readfile's message, not a query.
    query.unreadable = !readfile(word, query.text, "query file");
    return query;
}

// The name of each database's counterexample file: its file name without the extension,
// numbered when two databases have the same.
std::vector<std::string> examplepaths(const checkline& line) {
    std::vector<std::string> paths;
    std::map<std::string, int> seen;
    for (std::size_t i = 2; i < line.words.size(); ++i) {
        std::string stem = fs::path(line.words[i]).stem().string();
        // For "a/db.txt" and "b/db.txt" the counts are 1 and 2, giving "db.counterexample.txt" and
        // "db-2.counterexample.txt".
        int count = ++seen[stem];
        if (count > 1) stem.append("-").append(std::to_string(count));
        paths.push_back((fs::path(line.outdir) / (stem + ".counterexample.txt")).string());
    }
    return paths;
}

// A file the check would write that is one of the files it reads: a teacher's reference or
// tables, or the student's submission. Empty when there is none.
std::string overwrites(const checkline& line, const std::vector<std::string>& outputs) {
    for (const std::string& output : outputs) {
        for (const std::string& input : line.words) {
            std::error_code failed;
            // Compares the files themselves rather than their spelling, so a link or a relative
            // path to an input is found too. An output that does not exist yet, or a word that is
            // a one-line query, sets the error code and counts as different.
            if (fs::equivalent(output, input, failed)) {
                return "relquery check: the counterexample file \"" + output +
                       "\" would write over \"" + input + "\"; choose another --out folder";
            }
        }
    }
    return {};
}

// Callers go on whether or not the write succeeds; the exit status reflects verdicts and result
// files, not this output.
void writeall(int fd, const std::string& text) {
    int error = 0;
    writefully(fd, text.data(), text.size(), error);
}

// Writes a file of the check (a result of the batch, a counterexample) in one step; false,
// with the message said, when it cannot.
bool writeresult(const std::string& path, const std::string& text, const char* what) {
    try {
        outputfile file(path, what);
        if (!file.write(text.data(), text.size())) {
            // The code relies on failsystem leaving by an exception, caught below; if it returned,
            // commit would run after a failed write.
            failsystem(kOutputError, std::string("cannot write the ") + what, file.error());
        }
        file.commit();
        return true;
    } catch (failure& stop) {
        // The same two-line form as readfile's message: the general error first, then the path
        // with the detail.
        writeall(STDERR_FILENO,
                 stop.message + "\n" + path + ": error: " + stop.detail.message + "\n");
        return false;
    }
}

// Writes the counterexample's input file; false, with the message said, when it cannot.
bool writeexample(const std::string& folder, const std::string& path, const std::string& text) {
    std::error_code failed;
    // The folder is made only once there is a counterexample to put in it. Its error is not looked
    // at here, because a folder that could not be made shows up when the file is written.
    fs::create_directories(folder, failed);
    return writeresult(path, text, "counterexample file");
}

// Every file a batch reads: the manifest, the references and tables, each submission file.
std::vector<std::string> batchinputs(const checkline& line, const batchresults& batch) {
    std::vector<std::string> read = {line.manifest};
    for (const exercise& each : batch.exercises) {
        read.push_back(each.reference.label);
        for (const tablesfile& tables : each.tables) read.push_back(tables.path);
        for (const submission& who : batch.submissions) {
            // Listed whether or not the student handed it in; a path with no file simply matches
            // no output.
            read.push_back((fs::path(who.folder) / (each.name + ".ra")).string());
        }
    }
    return read;
}

// Redraws one terminal line: the carriage return goes back to its start, and the newline comes
// only with the last result. done must not exceed all, or kWidth - filled would wrap around.
void showprogress(std::size_t done, std::size_t all) {
    constexpr std::size_t kWidth = 30;
    // Multiplying before dividing keeps the fraction: 7 of 20 gives 210 / 20 = 10 marks. An empty
    // batch is drawn full instead of dividing by zero.
    std::size_t filled = all == 0 ? kWidth : done * kWidth / all;
    writeall(STDERR_FILENO, "\rchecking [" + std::string(filled, '#') +
                                std::string(kWidth - filled, '.') + "] " + std::to_string(done) +
                                "/" + std::to_string(all) + (done == all ? "\n" : ""));
}

// Refuses what it can before the first child starts, so that a long batch does not end in an error
// known from the beginning. The status tells whether the files were written, not how the
// submissions did: wrong answers still give 0.
int runbatch(const checkline& line) {
    manifest read = readmanifest(line.manifest);
    if (!read.problem.empty()) {
        writeall(STDERR_FILENO, "relquery check: " + read.problem + "\n");
        return 2;
    }
    batchresults batch;
    batch.exercises = std::move(read.exercises);
    batch.submissions = findsubmissions(line.words[0]);
    std::vector<std::string> outputs;
    for (const std::string* path : {&line.json, &line.junit, &line.gradescope}) {
        if (!path->empty()) outputs.push_back(*path);
    }
    std::vector<std::string> inputs = batchinputs(line, batch);
    // Every output is held against every input, since a result file could replace any student's
    // answer as well as the teacher's files.
    for (const std::string& output : outputs) {
        for (const std::string& input : inputs) {
            std::error_code failed;
            if (fs::equivalent(output, input, failed)) {
                writeall(STDERR_FILENO, "relquery check: \"" + output + "\" would write over \"" +
                                            input + "\", which the check reads\n");
                return 2;
            }
        }
    }
    // The results file is built from submission 0 below, so there must be exactly one.
    if (!line.gradescope.empty() && batch.submissions.size() != 1) {
        writeall(STDERR_FILENO,
                 "relquery check: --gradescope writes the results of one submission, and \"" +
                     line.words[0] + "\" holds " + std::to_string(batch.submissions.size()) + "\n");
        return 2;
    }
    // Without a terminal the redrawn bar would fill a log with repeated lines.
    bool terminal = ::isatty(STDERR_FILENO) == 1;
    batch.results = checkinchildren(batch.exercises, batch.submissions, line.options, line.limits,
                                    [terminal](std::size_t done, std::size_t all) {
                                        if (terminal) showprogress(done, all);
                                    });
    // Said before the files are written, so the verdicts are seen even when a file fails.
    writeall(STDOUT_FILENO, summarytable(batch));
    bool written = true;
    if (!line.json.empty()) written = writeresult(line.json, resultsjson(batch), "JSON file");
    if (!line.junit.empty()) {
        // writeresult stands on the left of && so that it runs even after an earlier file failed,
        // and one failure is still remembered.
        written = writeresult(line.junit, junitxml(batch), "JUnit file") && written;
    }
    if (!line.gradescope.empty()) {
        written = writeresult(line.gradescope, gradescopejson(batch, 0), "results file") && written;
    }
    return written ? 0 : 4;
}

}  // namespace

int runcheckcommand(int argc, const char* const* argv) {
    // A check runs many small runs one after the other: their buffers are taken from the
    // heap and used again, not mapped and unmapped by the kernel at every run.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Up to 64 MiB of free memory at the top of the heap stays with the process, so it is not
    // given back between two checks. Children forked for a batch inherit both settings.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    checkline line = readcheckline(argc, argv);
    if (line.help) {
        writeall(STDOUT_FILENO, checkhelptext());
        return 0;
    }
    if (!line.problem.empty()) {
        writeall(STDERR_FILENO, "relquery: " + line.problem + "; see relquery check --help\n");
        return 2;
    }
    if (!line.manifest.empty()) return runbatch(line);
    std::vector<std::string> outputs;
    if (!line.outdir.empty()) {
        // Without --out this stays empty: counterexamples are still looked for and reported, but
        // no file is written.
        outputs = examplepaths(line);
        std::string problem = overwrites(line, outputs);
        if (!problem.empty()) {
            writeall(STDERR_FILENO, problem + "\n");
            return 2;
        }
    }
    // Both queries are read once and used for every database; an unreadable one is passed on to
    // checkone with its message.
    querysource reference = querygiven(line.words[0], "<reference>");
    querysource submission = querygiven(line.words[1], "<submission>");
    std::vector<databasecheck> checks;
    bool written = true;
    for (std::size_t i = 2; i < line.words.size(); ++i) {
        tablesfile tables;
        tables.path = line.words[i];
        tables.unreadable = !readfile(tables.path, tables.text, "input file");
        checks.push_back(checkone(reference, submission, tables, line.options));
        std::string examplepath;
        if (checks.back().example && !outputs.empty()) {
            examplepath = outputs[i - 2];
            written =
                writeexample(line.outdir, examplepath, checks.back().example->input) && written;
        }
        // Written after each database, so finished reports are out while later ones still run.
        writeall(STDOUT_FILENO, textreport(checks.back(), examplepath));
    }
    int status = checkstatus(checks);
    // The higher status wins: a different answer, 1, together with a file that could not be
    // written becomes 4.
    return written ? status : std::max(status, 4);
}

// The text is a constant that the caller must not free. Its options and defaults are typed by
// hand, so a change to readcheckline, readbatchword or a default limit has to be repeated here.
const char* checkhelptext() {
    return R"(Usage: relquery check [OPTION]... REFERENCE SUBMISSION TABLES...

Runs the query SUBMISSION and the query REFERENCE over each test database TABLES
(an input file whose first line is ignored) and says, for each, whether they give
the same answer. REFERENCE and SUBMISSION are query files, or one-line queries
when the word names no file and does not end in ".ra". When the rows differ, the
report shows the rows missing and extra, and a counterexample: the fewest rows of
the database on which the two still differ, none of which can be taken away, as an
input file that runs the submission.

Options:
      --columns=names      the columns must agree by name and type (the default)
      --columns=positions  only by position, in the order the query declares them,
                           and type: any names are accepted
      --out=DIR            write each counterexample to DIR/NAME.counterexample.txt,
                           NAME being the test database's file name; never over a
                           file the check reads
      --no-counterexample  do not look for counterexamples
      --help               show this help and exit

Many submissions at once: relquery check --manifest=FILE [OPTION]... FOLDER
FILE lists one exercise a line: NAME POINTS REFERENCE TABLES..., paths from
FILE's folder, "#" starting a comment line. Each folder in FOLDER is a
submission (FOLDER itself when it holds none), whose answer to an exercise is
the file NAME.ra in it. An exercise scores its points when the answer is the
same on every test database. A summary table goes to standard output, a
progress bar to standard error when it is a terminal.
      --json=FILE          every verdict and diagnostic as JSON
      --junit=FILE         a JUnit XML file: a test suite per submission, a test
                           case per exercise
      --gradescope=FILE    Gradescope's results.json of a single submission
      --jobs=N             checks at a time (default 2)
      --time-limit=S       processor seconds for one exercise of one submission
                           (default 10)
      --memory-limit=MB    its memory (default 2048; 0 for none)

Exit status:
  0  the same answer on every test database
  1  a different answer (columns or rows) on some test database
  2  a bad command line, or an --out folder whose files would replace an input
  3  the submission fails on some test database
  4  the reference fails, a test database does not load, or a counterexample
     file cannot be written: the check cannot judge
The worst status over all test databases counts. A batch ends with 0 when its
files are written, 2 for a bad command line or manifest, 4 when a file cannot
be written.
)";
}

}  // namespace relquery

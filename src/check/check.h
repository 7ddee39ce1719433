// A check of one submission against a reference query over test databases.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/answer.h"
#include "check/shrink.h"
#include "check/verdict.h"

namespace relquery {

// A test database's file: its path and text, or why it could not be read.
struct tablesfile {
    std::string path;
    std::string text;
    bool unreadable = false;  // `text` then says why
};

struct checkoptions {
    columnmatch match = columnmatch::names;
    bool counterexample = true;  // look for one when the rows differ
    // The most smaller sets of rows tried to prove a counterexample the smallest.
    std::size_t proofsets = kProofSets;
};

// The check over one test database.
struct databasecheck {
    std::string path;
    answer reference, submission;
    verdict said;
    // The reference fails because the test database cannot be read or does not load.
    bool tablesfail = false;
    std::optional<counterexample> example;
};

databasecheck checkone(const querysource& reference, const querysource& submission,
                       const tablesfile& tables, const checkoptions& options);

// The exit status of a check: 0 the same answer everywhere, 1 a different answer, 3 the
// submission fails, 4 the reference fails (or the tables do not load); the worst over all
// databases counts.
int checkstatus(const std::vector<databasecheck>& checks);

// The verdict's name as the report says it.
const char* verdictname(const databasecheck& check);

}  // namespace relquery

// The counterexample: the fewest input rows on which a submission's rows still differ from
// the reference's, cut down from a test database on which they differ.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "check/answer.h"
#include "check/database.h"
#include "check/verdict.h"

namespace relquery {

struct counterexample {
    testdatabase::selection kept;
    std::size_t rows = 0;  // the rows kept, over every table
    std::size_t tables = 0;
    // The input file the student can run: the submission's one-line query over the kept
    // tables and rows.
    std::string input;
    answer reference, submission;  // both results on it
    verdict said;                  // how they differ there
    std::size_t runs = 0;          // how many times both queries ran to find it
};

// Cuts `database` down, by taking away groups of rows and then single rows, to a part on
// which the two one-line queries still run and still give different rows, and from which no
// single row (and no table left without rows) can be taken away without losing that. The
// queries are the one-line queries that ran (a query file's expansion); nullopt when they
// give the same rows on the whole database.
std::optional<counterexample> shrink(const std::string& reference, const std::string& submission,
                                     const testdatabase& database, columnmatch match);

}  // namespace relquery

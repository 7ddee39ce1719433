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
    // Every smaller set of the rows of the tables the queries name was tried, and on none do
    // the rows differ: no counterexample has fewer rows. Else it is minimal only (no row can
    // be taken away).
    bool smallest = false;
};

// The most sets of rows tried to prove a counterexample the smallest: tables of n rows (those
// the queries name) have n sets of one row, n(n-1)/2 of two; past this the proof is not
// tried.
inline constexpr std::size_t kProofSets = 5000;

// Cuts `database` down, by taking away groups of rows and then single rows, to a part on
// which the two one-line queries still run and still give different rows, and from which no
// single row (and no table left without rows) can be taken away without losing that. The
// queries are the one-line queries that ran (a query file's expansion); nullopt when they
// give the same rows on the whole database. Then, within `proofsets` sets, every smaller
// set of rows is tried, smallest first, and the first on which they differ is taken.
std::optional<counterexample> shrink(const std::string& reference, const std::string& submission,
                                     const testdatabase& database, columnmatch match,
                                     std::size_t proofsets = kProofSets);

}  // namespace relquery

// One query run over one test database, for comparing its result with another query's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.h"
#include "passes/tablevalues.h"

namespace relquery {

// A query to check: a one-line query, or the text of a query file.
struct querysource {
    std::string label;  // how messages name it: the query file's path, or "<submission>"
    std::string text;
    bool isfile = false;  // `text` is a query file's; else it is the one-line query itself
    // The file could not be read; `text` then says why.
    bool unreadable = false;
};

// What a run of a query gave: its result with every row, or the messages of its failure.
struct answer {
    int status = 0;
    // A failure's messages, standard output's then standard error's, placed in the query's
    // own file (or its label) and in the tables' file.
    std::string messages;
    std::vector<diagnostic> diagnostics;
    std::string query;   // the one-line query that ran: a query file's expansion
    tablevalues result;  // every row
    std::string block;   // the result as the output file prints it, its lines without the last
};

// Runs `query` over the tables of a test database: `tables` is its whole text, whose first
// line is ignored, and `tablespath` names it in messages.
answer evaluate(const querysource& query, std::string_view tables, const std::string& tablespath);

// The text after the first line of an input file: the tables.
std::string_view tablesof(std::string_view input);

}  // namespace relquery

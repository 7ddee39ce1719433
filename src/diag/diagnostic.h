// What a run found and did, in a form that a program (the browser page, a test) can read:
// the messages as structured diagnostics, and the query as a tree of evaluated steps.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class severity { error, warning, note };

// A place in the input: LINE is 1 for the query line, else the input file's line; COLUMN
// counts bytes from 1. A diagnostic without a place has line 0.
struct diagnostic {
    severity level = severity::error;
    long line = 0;
    long column = 0;
    std::size_t length = 0;  // bytes of the piece at fault, at least 1 where there is a place
    std::string message;
    std::vector<diagnostic> notes;  // hints and related places, each of level note
};

// One node of the query tree: an operator, a condition or a table, with its piece of the
// query and what it evaluated to. Steps are listed in the order they finished (the order
// of evaluation, which takes the right operand of union, minus, product and OR first), so
// every step comes after the steps it was built from and the whole query is the last one.
// Only a successful run lists steps.
struct evalstep {
    int parent = -1;  // index of the step that used this one, -1 for the whole query
    // "table", or the command or condition word the step is evaluated as: a head such as
    // "preselect" is evaluated as "select", one such as "XEQ" as "NOT"
    std::string op;
    long line = 1;  // where its piece of the query starts
    long column = 0;
    std::size_t length = 0;  // bytes of its piece of the query
    std::string name;        // the result's table name, cut to 200 bytes and "..." when longer
    std::vector<std::string> columns;  // "name type", in column order
    std::size_t rows = 0;
    std::string table;  // its table block in the output file's format, with keepsteps
};

struct runreport {
    int status = 0;
    std::string output;  // the output file's bytes (or the SQL script's)
    std::string out;     // standard output
    std::string err;     // standard error
    std::string trace;   // with a trace path: the trace file's bytes (no file is written)
    std::vector<diagnostic> diagnostics;
    std::vector<evalstep> steps;
};

// The browser page's entry into the evaluator: one run of an input held in memory (and of a
// query file, when the options name one with --query), answered as one JSON text that
// JavaScript parses at once, and the output file's bytes beside it. The run itself is the
// command line's (runonbytes); this file only reads the options and writes what the run
// reported. The steps' tables stay here after the run: the page asks for one
// when it is opened, so a run of hundreds of steps sends only what is looked at.
//
// Every text in the answer (the output file, the messages, names and values) may hold any
// byte, NUL and invalid UTF-8 included, so each text is written as a JSON string of bytes:
// each byte becomes the character whose code is that byte, and the JSON text is pure ASCII
// (\u00XX for a byte below 0x20 or from 0x7F up). The reader gets one character per byte
// (char code = byte) and decodes UTF-8 itself where it shows text, so the command line's
// bytes come back unchanged.
#include <algorithm>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "diag/diagnostic.h"
#include "diag/diagnostics.h"
#include "diag/explanations.h"
#include "passes/steprecorder.h"
#include "passes/tablevalues.h"
#include "query/querytree.h"

using namespace relquery;

namespace {

// Keys in the order they are written, as the page's tests and readers of a saved answer see
// them.
using json = nlohmann::ordered_json;

// A text of any bytes as a JSON string of the same bytes: each byte from 0x80 up is widened
// to the code point of the same number (U+0080 to U+00FF, two bytes of UTF-8), so the string
// is valid UTF-8 that the library writes as \u00XX. ASCII text, the common case, is taken as
// it is.
json bytes(std::string_view text) {
    std::size_t high = 0;
    for (unsigned char c : text) high += c >> 7;
    if (high == 0) return json(text);
    std::string wide;
    wide.reserve(text.size() + high);
    for (unsigned char c : text) {
        if (c < 0x80) {
            wide += static_cast<char>(c);
        } else {
            wide += static_cast<char>(0xC0 | (c >> 6));
            wide += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return json(std::move(wide));
}

json array(std::size_t size) {
    json items = json::array();
    items.get_ref<json::array_t&>().reserve(size);
    return items;
}

// A diagnostic placed in the query file says so, and so do its notes, whose places are in the
// same file.
json diagnosticjson(const diagnostic& found, bool inqueryfile) {
    json notes = array(found.notes.size());
    for (const diagnostic& note : found.notes) notes.push_back(diagnosticjson(note, inqueryfile));
    return {{"level", levelword(found.level)}, {"line", found.where.line},
            {"column", found.where.column},    {"length", found.where.length},
            {"inqueryfile", inqueryfile},      {"message", bytes(found.message)},
            {"notes", std::move(notes)}};
}

// A table as the page draws it: name, columns with their types, its row count and the values
// of its first rows exactly as they are held.
json tablejson(const tablevalues& table) {
    json columns = array(table.columns.size());
    for (const auto& column : table.columns) {
        columns.push_back({{"name", bytes(column.name)},
                           {"type", bytes(column.type)},
                           {"quoted", column.quoted}});
    }
    json values = array(table.values.size());
    for (const auto& row : table.values) {
        json cells = array(row.size());
        for (const std::string& value : row) cells.push_back(bytes(value));
        values.push_back(std::move(cells));
    }
    return {{"name", bytes(table.name)},
            {"columns", std::move(columns)},
            {"rows", table.rows},
            {"values", std::move(values)}};
}

// A step as the tree shows it; its table is asked for on its own (relquery_step_table).
json stepjson(const evalstep& step) {
    json columns = array(step.columns.size());
    for (const std::string& column : step.columns) columns.push_back(bytes(column));
    return {{"parent", step.parent},         {"op", bytes(step.op)},
            {"line", step.where.line},       {"column", step.where.column},
            {"length", step.where.length},   {"name", bytes(step.name)},
            {"columns", std::move(columns)}, {"rows", step.rows}};
}

// The options as the command line would read them: one per line, before the two paths.
commandline readoptions(std::string_view optionlines) {
    std::vector<std::string> args = {"relquery"};
    std::size_t start = 0;
    while (start < optionlines.size()) {
        std::size_t end = optionlines.find('\n', start);
        if (end == std::string_view::npos) end = optionlines.size();
        if (end > start) args.emplace_back(optionlines.substr(start, end - start));
        start = end + 1;
    }
    args.emplace_back("input.txt");
    args.emplace_back("output.txt");
    std::vector<const char*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    return parsecommandline(static_cast<int>(argv.size()), argv.data());
}

// The answer of the last call, the last run's output file until the page has read it, and its
// steps with their tables until the next run.
std::string answer;
std::string output;
std::vector<evalstep> steps;

void run(std::string_view input, std::string_view queryfile, std::string_view optionlines,
         bool keepsteps) {
    commandline parsed = readoptions(optionlines);
    runreport report;
    bool ran = false;
    switch (parsed.what) {
        case commandline::action::run:
            parsed.options.keepsteps = keepsteps;
            runonbytes(input, parsed.options, report,
                       {.tablesasvalues = true, .queryfile = queryfile});
            ran = true;
            break;
        case commandline::action::help:
            report.out = helptext();
            break;
        case commandline::action::version:
            report.out = std::string("relquery ") + RELQUERY_VERSION + "\n";
            break;
        case commandline::action::explaindiagnostic:
            report.out = explaindiagnostic(parsed.diagnosticid);
            if (report.out.empty()) {
                report.status = 2;
                report.err = "relquery: no diagnostic has the ID " + parsed.diagnosticid + "\n";
            }
            break;
        case commandline::action::badoption:
        case commandline::action::usage:
            report.status = 2;
            report.err = parsed.problem + "\n";
            break;
    }
    json document = {{"status", report.status}};
    // With a query file: the one-line query it expanded to, empty when it could not be
    // expanded. The steps' places are then in the query file.
    if (ran && !parsed.options.querypath.empty()) document["expanded"] = bytes(report.expanded);
    // The input tables and the result exist only once a run has succeeded.
    if (ran && report.status == 0) {
        json inputs = array(report.inputs.size());
        for (auto& table : report.inputs) inputs.push_back(tablejson(std::move(table)));
        document["inputs"] = std::move(inputs);
        document["result"] = tablejson(std::move(report.result));
        // The query in textbook notation, with keepsteps (the page's runs).
        if (keepsteps) {
            document["textbook"] = bytes(report.textbook);
            document["textbooklatex"] = bytes(report.textbooklatex);
        }
    }
    // Out of memory while a table of known size was built (or, whole, thinned): how large it
    // would have been.
    if (report.toolargerows != 0) {
        document["memoryfor"] = {{"rows", report.toolargerows},
                                 {"columns", report.toolargecolumns},
                                 {"thinning", report.toolargethinning}};
    }
    // The output file can be hundreds of megabytes: it is not written into the JSON text
    // (escaping it and parsing it back would cost more than the run) but read as bytes.
    output = std::move(report.output);
    document["out"] = bytes(std::move(report.out));
    document["err"] = bytes(std::move(report.err));
    document["trace"] = bytes(std::move(report.trace));
    json diagnostics = array(report.diagnostics.size());
    for (const diagnostic& found : report.diagnostics) {
        diagnostics.push_back(diagnosticjson(found, found.inqueryfile));
    }
    document["diagnostics"] = std::move(diagnostics);
    json steplist = array(report.steps.size());
    for (const evalstep& step : report.steps) steplist.push_back(stepjson(step));
    document["steps"] = std::move(steplist);
    steps = std::move(report.steps);
    answer = document.dump(-1, ' ', true);
}

// Drops what the run before kept, so that a run has all the memory there is.
void forget() {
    std::string().swap(answer);
    std::string().swap(output);
    std::vector<evalstep>().swap(steps);
}

}  // namespace

extern "C" {

// Runs the input (`size` bytes, any bytes) with the options (one per line, as on the command
// line) and returns the answer's JSON text, valid until the next call; its length is
// relquery_answer_size(). With a --query option, `queryfile` (`queryfilesize` bytes) is the
// query file's text, and the option's value is the name messages give it. The output file's bytes
// are relquery_output() until the answer is released; with `keepsteps` each step's table is
// relquery_step_table() until the next run. With a
// --trace option, "trace" holds the trace file's bytes (no file is written).
const char* relquery_run(const char* input, std::size_t size, const char* queryfile,
                         std::size_t queryfilesize, const char* options, int keepsteps) {
    forget();
    try {
        run(std::string_view(input, size), std::string_view(queryfile, queryfilesize), options,
            keepsteps != 0);
    } catch (...) {
        // The run reports running out of memory itself; only building the answer can get
        // here, and then memory is short: a fixed text, which needs none.
        forget();
        answer =
            "{\"status\":1,\"out\":\"\",\"err\":\"Out of memory!\","
            "\"diagnostics\":[],\"steps\":[]}";
    }
    return answer.c_str();
}

// The JSON text of the table of step `index` of the last run (as the answer's "steps" number
// them), valid until the next call; "null" when there is no such step.
const char* relquery_step_table(std::size_t index) {
    std::string().swap(answer);
    try {
        answer = index < steps.size() ? tablejson(steps[index].table).dump(-1, ' ', true) : "null";
    } catch (...) {
        std::string().swap(answer);
        answer = "null";
    }
    return answer.c_str();
}

// How deep the query line `query` nests, by the reader's own rule: the level of its deepest
// piece (the whole query is level 1), or -1 when a piece lies deeper than the reader goes, a
// query that the command line refuses too. For the page's message when its evaluation ran out
// of the browser's stack.
int relquery_query_depth(const char* query, std::size_t size) {
    try {
        querytree tree{std::string(query, size)};
        std::vector<int> level(tree.nodes().size(), 1);
        int deepest = 0;
        for (std::size_t i = 0; i < tree.nodes().size(); ++i) {
            const querynode& node = tree.nodes()[i];
            if (node.kind == nodekind::toodeep) return -1;
            if (node.parent >= 0) level[i] = level[static_cast<std::size_t>(node.parent)] + 1;
            deepest = std::max(deepest, level[i]);
        }
        return deepest;
    } catch (...) {
        return 0;
    }
}

std::size_t relquery_answer_size() {
    return answer.size();
}

// Gives back the memory of the answer and the output file once the page has read them.
void relquery_release() {
    std::string().swap(answer);
    std::string().swap(output);
}

// The last run's output file: its bytes, valid until relquery_release(), and their number.
const char* relquery_output() {
    return output.data();
}

std::size_t relquery_output_size() {
    return output.size();
}
}

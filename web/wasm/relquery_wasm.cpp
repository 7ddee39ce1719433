// The browser page's entry into the evaluator: one run of an input held in memory, answered
// as one JSON text that JavaScript parses at once.
//
// Every text in the answer (the output file, the messages, names and values) may hold any
// byte, NUL and invalid UTF-8 included, so each text is written as a JSON string of bytes:
// a byte below 0x20, from 0x7F up, a quote or a backslash is written as \u00XX. The reader
// gets one character per byte (char code = byte) and decodes UTF-8 itself where it shows
// text, so the command line's bytes come back unchanged.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "diag/diagnostic.h"
#include "diag/diagnostics.h"
#include "eval/parstree.h"
#include "table/datatable.h"

namespace {

// The page draws at most this many rows of a table; the output file holds them all.
constexpr std::size_t kShownRows = 1000;

class jsonwriter {
  public:
    void bytes(std::string_view text) {
        static const char hex[] = "0123456789abcdef";
        text_ += '"';
        for (unsigned char c : text) {
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
                text_ += "\\u00";
                text_ += hex[c >> 4];
                text_ += hex[c & 15];
            } else {
                text_ += static_cast<char>(c);
            }
        }
        text_ += '"';
    }
    void number(long long value) { text_ += std::to_string(value); }
    void raw(std::string_view text) { text_ += text; }
    void key(std::string_view name) {
        bytes(name);
        text_ += ':';
    }
    std::string& text() { return text_; }

  private:
    std::string text_;
};

void writediagnostic(jsonwriter& json, const diagnostic& found) {
    json.raw("{");
    json.key("level");
    json.bytes(levelword(found.level));
    json.raw(",");
    json.key("line");
    json.number(found.line);
    json.raw(",");
    json.key("column");
    json.number(found.column);
    json.raw(",");
    json.key("length");
    json.number(static_cast<long long>(found.length));
    json.raw(",");
    json.key("message");
    json.bytes(found.message);
    json.raw(",");
    json.key("notes");
    json.raw("[");
    for (std::size_t i = 0; i < found.notes.size(); ++i) {
        if (i > 0) json.raw(",");
        writediagnostic(json, found.notes[i]);
    }
    json.raw("]}");
}

void writestep(jsonwriter& json, const evalstep& step) {
    json.raw("{");
    json.key("parent");
    json.number(step.parent);
    json.raw(",");
    json.key("op");
    json.bytes(step.op);
    json.raw(",");
    json.key("line");
    json.number(step.line);
    json.raw(",");
    json.key("column");
    json.number(step.column);
    json.raw(",");
    json.key("length");
    json.number(static_cast<long long>(step.length));
    json.raw(",");
    json.key("name");
    json.bytes(step.name);
    json.raw(",");
    json.key("columns");
    json.raw("[");
    for (std::size_t i = 0; i < step.columns.size(); ++i) {
        if (i > 0) json.raw(",");
        json.bytes(step.columns[i]);
    }
    json.raw("],");
    json.key("rows");
    json.number(static_cast<long long>(step.rows));
    json.raw(",");
    json.key("table");
    json.bytes(step.table);
    json.raw("}");
}

// A table as the page draws it: name, columns with their types, and the values of its first
// rows exactly as they are held.
void writetable(jsonwriter& json, const datatable& table) {
    json.raw("{");
    json.key("name");
    json.bytes(table.tablename());
    json.raw(",");
    json.key("columns");
    json.raw("[");
    const auto& columns = table.columns();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k > 0) json.raw(",");
        json.raw("{");
        json.key("name");
        json.bytes(columns[k].colname());
        json.raw(",");
        json.key("type");
        json.bytes(columns[k].coltype());
        json.raw(",");
        json.key("quoted");
        json.raw(columns[k].isint() ? "false" : "true");
        json.raw("}");
    }
    json.raw("],");
    std::size_t rows = columns.empty() ? 0 : table.max();
    json.key("rows");
    json.number(static_cast<long long>(rows));
    json.raw(",");
    json.key("values");
    json.raw("[");
    for (std::size_t r = 0; r < rows && r < kShownRows; ++r) {
        json.raw(r > 0 ? ",[" : "[");
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (k > 0) json.raw(",");
            json.bytes(columns[k].get(r));
        }
        json.raw("]");
    }
    json.raw("]}");
}

// The input tables and the result, loaded and evaluated again the way the run did (the
// report keeps only the output file's text, which cannot always be split back into values).
// Called only after the run succeeded on the same input.
void writetables(jsonwriter& json, std::string_view input) {
    std::string query;
    std::vector<parstree::table> tables = loadtables(input, query);
    parstree tree(tables, query);
    parstree::table result = tree.result();
    json.key("inputs");
    json.raw("[");
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i > 0) json.raw(",");
        writetable(json, *tables[i]);
    }
    json.raw("],");
    json.key("result");
    writetable(json, *result);
    json.raw(",");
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

std::string answer;

void run(std::string_view input, std::string_view optionlines, bool keepsteps) {
    commandline parsed = readoptions(optionlines);
    runreport report;
    switch (parsed.what) {
        case commandline::action::run:
            parsed.options.keepsteps = keepsteps;
            runonbytes(input, parsed.options, report);
            break;
        case commandline::action::help:
            report.out = helptext();
            break;
        case commandline::action::version:
            report.out = std::string("relquery ") + RELQUERY_VERSION + "\n";
            break;
        case commandline::action::badoption:
        case commandline::action::usage:
            report.status = 2;
            report.err = parsed.problem + "\n";
            break;
    }
    jsonwriter json;
    json.raw("{");
    json.key("status");
    json.number(report.status);
    json.raw(",");
    if (report.status == 0) {
        jsonwriter tables;
        try {
            writetables(tables, input);
            json.raw(tables.text());
        } catch (...) {
            // The values are only a view of the output: without them the page shows the text.
        }
    }
    json.key("output");
    json.bytes(report.output);
    json.raw(",");
    json.key("out");
    json.bytes(report.out);
    json.raw(",");
    json.key("err");
    json.bytes(report.err);
    json.raw(",");
    json.key("trace");
    json.bytes(report.trace);
    json.raw(",");
    json.key("diagnostics");
    json.raw("[");
    for (std::size_t i = 0; i < report.diagnostics.size(); ++i) {
        if (i > 0) json.raw(",");
        writediagnostic(json, report.diagnostics[i]);
    }
    json.raw("],");
    json.key("steps");
    json.raw("[");
    for (std::size_t i = 0; i < report.steps.size(); ++i) {
        if (i > 0) json.raw(",");
        writestep(json, report.steps[i]);
    }
    json.raw("]}");
    answer = std::move(json.text());
}

}  // namespace

extern "C" {

// Runs the input (`size` bytes, any bytes) with the options (one per line, as on the command
// line) and returns the answer's JSON text, valid until the next call; its length is
// relquery_answer_size(). With `keepsteps` the answer holds every step's table; with a
// --trace option, "trace" holds the trace file's bytes (no file is written).
const char* relquery_run(const char* input, std::size_t size, const char* options, int keepsteps) {
    try {
        run(std::string_view(input, size), options, keepsteps != 0);
    } catch (...) {
        // Only building the answer itself can get here, when memory runs out.
        answer =
            "{\"status\":1,\"output\":\"\",\"out\":\"\",\"err\":\"Out of memory!\","
            "\"diagnostics\":[],\"steps\":[]}";
    }
    return answer.c_str();
}

std::size_t relquery_answer_size() {
    return answer.size();
}

// Gives back the answer's memory once the page has read it.
void relquery_release() {
    std::string().swap(answer);
}
}

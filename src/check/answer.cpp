// Runs a query through the one run, in memory, and keeps its result as values.
#include "check/answer.h"

#include <limits>

#include "app/run.h"

namespace relquery {

namespace {

// The last table block of an output file, which is the result: the lines after the last
// empty line before the file's end, the line feeds between them kept.
std::string lastblock(std::string_view output) {
    if (output.size() >= 2 && output.substr(output.size() - 2) == "\n\n") {
        output.remove_suffix(2);
    }
    std::size_t gap = output.rfind("\n\n");
    return std::string(gap == std::string_view::npos ? output : output.substr(gap + 2));
}

// Messages of a one-line query that stands on line 1 of the run's input name the query's
// label, not the tables' file: "db.txt:1:5:" becomes "<submission>:1:5:".
std::string relabel(const std::string& text, const std::string& from, const std::string& to) {
    std::string prefix = from;
    prefix.append(":1:");
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + start, end - start);
        if (line.substr(0, prefix.size()) == prefix) {
            result.append(to).append(":1:").append(line.substr(prefix.size()));
        } else {
            result += line;
        }
        start = end;
    }
    return result;
}

}  // namespace

std::string_view tablesof(std::string_view input) {
    std::size_t feed = input.find('\n');
    return feed == std::string_view::npos ? std::string_view() : input.substr(feed + 1);
}

answer evaluate(const querysource& query, std::string_view tables, const std::string& tablespath) {
    answer got;
    if (query.unreadable) {
        got.status = 1;
        got.messages = query.text;
        return got;
    }
    runoptions options;
    options.warnings = warnmode::never;
    options.inputpath = tablespath;
    inmemory how;
    how.tablesasvalues = true;
    how.keptrows = std::numeric_limits<std::size_t>::max();
    std::string input;
    if (query.isfile) {
        options.querypath = query.label;
        how.queryfile = query.text;
    } else {
        input.append(query.text);
    }
    input.push_back('\n');
    input.append(tablesof(tables));
    runreport report;
    got.status = runonbytes(input, options, report, how);
    if (got.status != 0) {
        got.messages = report.out + report.err;
        if (!query.isfile) got.messages = relabel(got.messages, tablespath, query.label);
        got.diagnostics = std::move(report.diagnostics);
        return got;
    }
    got.query = query.isfile ? report.expanded : query.text;
    got.result = std::move(report.result);
    got.block = lastblock(report.output);
    return got;
}

}  // namespace relquery

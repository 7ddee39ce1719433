// Fuzz target over a whole run: the bytes are the input file, run once with options picked
// from the first byte (explain, kept steps, trace, warnings), and what comes back (the output
// file's bytes, the messages, the status, the trace and the steps) is checked against what
// every run promises and what the options add. One input in eight writes an SQL script
// instead of the output file. Those and one input in eight more also run plain: options never
// change the status or the output file, and a script fails exactly when and as the plain run
// does (it may also refuse what its dialect cannot hold).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/driver.h"

namespace {

void check(bool promise) {
    if (!promise) std::abort();
}

std::string_view queryline(std::string_view input) {
    std::size_t feed = input.find('\n');
    std::string_view query = input.substr(0, feed);
    if (feed != std::string_view::npos && feed > 0 && input[feed - 1] == '\r') {
        query.remove_suffix(1);
    }
    return query;
}

bool startswith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

bool endswith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::size_t lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A diagnostic about the query points inside it (an empty piece may sit just after its end),
// and so do its notes; one about another line points at a line after the query.
void checkplace(std::string_view query, const diagnostic& what) {
    check(what.line >= 0);
    if (what.line == 1) {
        check(what.column >= 1);
        check(static_cast<std::size_t>(what.column - 1) + what.length <= query.size());
    } else if (what.line > 1) {
        check(what.column >= 1);
    }
    for (const diagnostic& note : what.notes) {
        check(note.level == severity::note);
        checkplace(query, note);
    }
}

// Every step sits inside the query line, is used by a later step (only the last one is the
// whole query) and, with its table kept, holds a table block of its row count.
void checksteps(std::string_view query, const runreport& run) {
    const auto& steps = run.steps;
    check(!steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const evalstep& step = steps[i];
        bool last = i + 1 == steps.size();
        check(last ? step.parent == -1
                   : step.parent > static_cast<int>(i) &&
                         step.parent < static_cast<int>(steps.size()));
        check(step.line == 1 && step.column >= 1);
        check(static_cast<std::size_t>(step.column - 1) + step.length <= query.size());
        check(!step.columns.empty());
        check(lines(step.table) == step.rows + 2);
        // The name heads the table block; a long one is cut and ends in "...".
        std::string_view name = step.name;
        bool cut = name.size() > 3 && name.substr(name.size() - 3) == "...";
        if (cut) name.remove_suffix(3);
        check(step.table.compare(0, name.size(), name) == 0);
        if (!cut) check(step.table.compare(name.size(), 1, "(") == 0);
    }
}

// A script opens with the query as a comment on one line, which no byte in it can end early,
// and ends with a whole statement.
void checkscript(std::string_view script) {
    check(startswith(script, "-- relquery: "));
    std::string_view first = script.substr(0, script.find('\n'));
    check(first.size() < script.size());
    check(std::none_of(first.begin(), first.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }));
    check(endswith(script, ";\n"));
}

// What every run promises, whatever its options.
void checkrun(std::string_view input, const runoptions& options, const runreport& run) {
    std::string_view query = queryline(input);
    for (const diagnostic& what : run.diagnostics) checkplace(query, what);
    if (run.status != 0) {
        // A failure writes no output, trace or step at all, and a message: standard output
        // holds nothing or the fixed "Parsing error!\n" (whose diagnostic follows on standard
        // error).
        check(run.status == 1);
        check(run.output.empty() && run.trace.empty() && run.steps.empty());
        check(!run.err.empty());
        check(run.out.empty() || run.out == "Parsing error!\n");
        return;
    }
    // Success is silent unless warnings are asked for.
    if (options.warnings != warnmode::always) check(run.err.empty());
    if (options.sql) {
        checkscript(run.output);
    } else {
        // The output starts with the query line and an empty line.
        std::string_view output = run.output;
        check(output.size() >= query.size() + 2);
        check(output.substr(0, query.size()) == query);
        check(output.substr(query.size(), 2) == "\n\n");
    }
    if (options.explain) {
        // One line a step, then the result line.
        check(run.out.find("result, repeated rows removed => ") != std::string::npos);
        if (options.keepsteps) check(lines(run.out) == run.steps.size() + 1);
    } else {
        check(run.out.empty());
    }
    if (options.keepsteps) {
        checksteps(query, run);
    } else {
        check(run.steps.empty());
    }
    if (options.tracepath.empty()) {
        check(run.trace.empty());
    } else {
        check(startswith(run.trace, "step 1: "));
    }
}

// The same bytes run plain: options never change the status or the output file; a script
// fails exactly as the plain run does, and otherwise either is written or is refused.
void checkagainstplain(const runoptions& options, const runreport& plain, const runreport& run) {
    bool warned = options.warnings == warnmode::always;
    if (options.sql) {
        if (plain.status == 0) return;
        check(run.status == plain.status && run.out == plain.out);
        if (!warned) check(run.err == plain.err);
        return;
    }
    check(run.status == plain.status && run.output == plain.output);
    if (run.status != 0) {
        check(run.out == plain.out);
        if (!warned) check(run.err == plain.err);
    }
}

struct pickedrun {
    runoptions options;
    bool againstplain = false;
};

// The options come from bits of the first byte, mixed so that they do not follow the query's
// first letter alone. Whether the run is also compared with a plain one, or writes a script,
// comes from the first byte and the size together: one input in eight each.
pickedrun pickrun(std::string_view input) {
    std::uint32_t first = input.empty() ? 0u : static_cast<unsigned char>(input[0]);
    std::uint32_t pick = (first * 167u >> 3) & 15u;
    pickedrun picked;
    runoptions& options = picked.options;
    options.explain = pick & 1u;
    options.keepsteps = pick & 2u;
    if (pick & 4u) options.tracepath.push_back('-');  // "-" (gcc 12 warns wrongly on "=")
    if (pick & 8u) options.warnings = warnmode::always;
    std::uint32_t bits = (first + 257u * static_cast<std::uint32_t>(input.size())) * 2654435761u;
    switch (bits >> 29) {
        case 0:
            picked.againstplain = true;
            break;
        case 1: {
            options.sql = true;
            options.sqlnodata = (bits >> 28) & 1u;
            std::uint32_t dialect = (bits >> 16) % 3u;
            options.dialect = dialect == 0   ? sqldialect::sqlite
                              : dialect == 1 ? sqldialect::duckdb
                                             : sqldialect::postgres;
            picked.againstplain = true;
            break;
        }
        default:
            break;
    }
    return picked;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    pickedrun picked = pickrun(input);
    runreport run;
    runonbytes(input, picked.options, run);
    checkrun(input, picked.options, run);
    bool plainalready = !picked.options.explain && !picked.options.keepsteps &&
                        picked.options.tracepath.empty() &&
                        picked.options.warnings == warnmode::automatic && !picked.options.sql;
    if (picked.againstplain && !plainalready) {
        runreport plain;
        runonbytes(input, runoptions{}, plain);
        checkrun(input, runoptions{}, plain);
        checkagainstplain(picked.options, plain, run);
    }
    return 0;
}

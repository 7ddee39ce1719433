// Fuzz target over a whole run: the bytes are the input file, run once with options picked
// from the first byte (explain, kept steps, trace, warnings), and what comes back (the output
// file's bytes, the messages, the status, the trace and the steps) is checked against what
// every run promises and what the options add. One input in eight writes an SQL script
// instead of the output file. Those and one input in eight more also run plain: options never
// change the status or the output file, and a script fails exactly when and as the plain run
// does (it may also refuse what its dialect cannot hold). The query tree's pieces are checked
// against the cutting rules on every input. An in-memory run looks for warnings unless they
// are turned off, which no run here does: the checks of the loaded tables and of ordering
// comparisons run on every input, and their warnings must point inside their lines. An input
// holding a line "%%" is a query file and an input file instead, and its run is checked
// against the one-line query it expands to. One short query in eight is also checked against
// a mutant of itself: the check says "same answer" exactly when the two outputs' results hold
// the same rows, and its counterexample shows the two differ.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run.h"
#include "check/check.h"
#include "query/querytree.h"
#include "table/limits.h"

using namespace relquery;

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
    const place& at = what.where;
    check(at.line >= 0);
    if (at.line == 1) {
        check(at.column >= 1);
        check(static_cast<std::size_t>(at.column - 1) + at.length <= query.size());
    } else if (at.line > 1) {
        check(at.column >= 1);
    }
    for (const diagnostic& note : what.notes) {
        check(note.level == severity::note);
        checkplace(query, note);
    }
}

// Line `number` of the input as the run reads it (without its line feed, and without a
// carriage return before that), or nothing past the last line.
std::optional<std::string_view> inputline(std::string_view input, long number) {
    std::size_t begin = 0;
    for (long at = 1; at < number; ++at) {
        std::size_t feed = input.find('\n', begin);
        if (feed == std::string_view::npos) return std::nullopt;
        begin = feed + 1;
    }
    if (begin >= input.size()) return std::nullopt;
    std::string_view line = input.substr(begin, input.find('\n', begin) - begin);
    if (!line.empty() && line.back() == '\r' && begin + line.size() < input.size()) {
        line.remove_suffix(1);
    }
    return line;
}

// A warning about a table's line (a header or a value line) and its notes point inside
// that line of the input.
void checkwarningplace(std::string_view input, const diagnostic& what) {
    if (what.where.line > 1) {
        std::optional<std::string_view> line = inputline(input, what.where.line);
        check(line.has_value());
        check(static_cast<std::size_t>(what.where.column - 1) + what.where.length <= line->size());
    }
    for (const diagnostic& note : what.notes) checkwarningplace(input, note);
}

// Every step sits inside the query line, is used by a later step (only the last one is the
// whole query) and, with its table kept, holds its values: its name, its columns and its
// first rows.
void checksteps(std::string_view query, const runreport& run) {
    const auto& steps = run.steps;
    check(!steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const evalstep& step = steps[i];
        bool last = i + 1 == steps.size();
        check(last ? step.parent == -1
                   : step.parent > static_cast<int>(i) &&
                         step.parent < static_cast<int>(steps.size()));
        check(step.where.line == 1 && step.where.column >= 1);
        check(static_cast<std::size_t>(step.where.column - 1) + step.where.length <= query.size());
        check(!step.columns.empty());
        const tablevalues& table = step.table;
        check(table.name == step.name && table.rows == step.rows);
        check(table.columns.size() == step.columns.size());
        check(table.values.size() == std::min<std::size_t>(step.rows, 1000));
        for (const auto& row : table.values) check(row.size() == table.columns.size());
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

// Each data file is named in the script and holds whole lines, each starting with its row's
// place in the input.
void checkdatafiles(const runreport& run) {
    for (const auto& [name, bytes] : run.datafiles) {
        check(endswith(name, ".csv"));
        check(run.output.find("/" + name) != std::string::npos);
        check(bytes.empty() || (endswith(bytes, "\n") && startswith(bytes, "1,\"")));
    }
}

// The cutting rules written out the slow and plain way, to check the reader against.
std::string_view plaintrim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool plainbalanced(std::string_view text) {
    long open = 0;
    for (char c : text) {
        if (c == '(') ++open;
        if (c == ')' && open > 0) --open;
    }
    return open == 0;
}

std::pair<std::string_view, std::string_view> plaincut(std::string_view text) {
    std::size_t open = text.find('(');
    if (open == std::string_view::npos)
        return {text, text.substr(0, text.empty() ? 0 : text.size() - 1)};
    if (open + 1 >= text.size()) return {text.substr(0, open), {}};
    return {text.substr(0, open), text.substr(open + 1, text.size() - open - 2)};
}

std::pair<std::string_view, std::string_view> plainsplit(std::string_view args) {
    std::string_view left, right;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != ',') continue;
        left = args.substr(0, i);
        right = args.substr(i + 1);
        if (plainbalanced(left) && plainbalanced(right)) break;
    }
    if (plainbalanced(left) && plainbalanced(right)) return {plaintrim(left), plaintrim(right)};
    return {left, right};
}

// Every piece of the tree is the substring of the query line its place names, and each node
// was cut and split as the rules say (checked for short pieces: the plain split is slow).
void checktree(std::string_view query, const querytree& tree) {
    if (tree.toolong()) return;
    auto exact = [&](const piece& part) {
        check(part.where.line == 1 && part.where.column >= 1);
        check(query.substr(static_cast<std::size_t>(part.where.column - 1), part.where.length) ==
              part.text);
    };
    check(tree.text(tree.root().text) == plaintrim(query));
    for (const querynode& node : tree.nodes()) {
        exact(tree.pieceof(node.text));
        exact(tree.pieceof(node.head));
        for (std::size_t k = 0; k < node.operandcount; ++k) exact(tree.pieceof(node.operands[k]));
        if (node.kind == nodekind::toodeep) continue;
        auto [head, args] = plaincut(tree.text(node.text));
        check(tree.text(node.head) == head);
        if (node.kind == nodekind::table || node.kind == nodekind::notacondition) continue;
        std::string_view left = tree.text(node.operands[0]);
        if (node.kind == nodekind::NOT && head.find("NOT") != std::string_view::npos) {
            check(left == args);
        } else if (args.size() <= 512) {
            auto [first, second] = plainsplit(args);
            check(left == first);
            if (node.operandcount == 2) check(tree.text(node.operands[1]) == second);
        }
        const querynode* one = tree.child(node, 0);
        const querynode* two = tree.child(node, 1);
        if (one) check(tree.text(one->text) == left);
        if (two) {
            std::string_view right = tree.text(node.operands[1]);
            check(tree.text(two->text) ==
                  (node.kind == nodekind::select ? plaintrim(right) : right));
        }
    }
}

// What every run promises, whatever its options.
void checkrun(std::string_view input, const runoptions& options, const runreport& run) {
    std::string_view query = queryline(input);
    for (const diagnostic& what : run.diagnostics) {
        checkplace(query, what);
        if (what.level == severity::warning) checkwarningplace(input, what);
    }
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
    // Success is silent unless warnings are asked for; with --werror it has none to say.
    if (options.warnings != warnmode::always) check(run.err.empty());
    if (options.werror) check(run.diagnostics.empty());
    if (options.sql) {
        checkscript(run.output);
        checkdatafiles(run);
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
    if (options.werror && plain.status == 0) {
        // A plain run collects the warnings it finds: with --werror exactly those fail it.
        check(run.status == (plain.diagnostics.empty() ? 0 : 1));
        if (run.status == 0) check(run.output == plain.output);
        return;
    }
    bool warned = options.warnings == warnmode::always || options.werror;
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

// Standard output without the lines --explain ends its tree with to say how the plan ran
// each select over a product: "plan:", then one line for each, indented.
std::string withoutplan(std::string_view out, bool explained) {
    std::size_t tree = out.find("\nresult, repeated rows removed => ");
    std::size_t start = tree == std::string_view::npos ? tree : out.find('\n', tree + 1);
    if (!explained || start == std::string_view::npos || out.substr(start + 1, 6) != "plan:\n") {
        return std::string(out);
    }
    start += 1;
    std::size_t end = start + 6;
    while (out.substr(end, 9) == "  select ") end = out.find('\n', end) + 1;
    return std::string(out.substr(0, start)) + std::string(out.substr(end));
}

// The plan never changes a byte: the same run made literally gives the same status, output
// file, streams, trace and steps, except that --explain ends with how the plan ran each select
// over a product. A literal run that refuses a product too large to build may differ: the plan
// need never build it.
void checkagainstliteral(std::string_view input, const runoptions& options,
                         const runreport& planned, const inmemory& how = {}) {
    runoptions literal = options;
    literal.literal = true;
    runreport reference;
    runonbytes(input, literal, reference, how);
    if (reference.status != 0 &&
        reference.err.find("the result would hold more than ") != std::string::npos) {
        return;
    }
    check(planned.status == reference.status && planned.output == reference.output);
    check(planned.err == reference.err && planned.trace == reference.trace);
    check(withoutplan(planned.out, options.explain) == reference.out);
    check(planned.steps.size() == reference.steps.size());
    for (std::size_t i = 0; i < planned.steps.size(); ++i) {
        const evalstep& a = planned.steps[i];
        const evalstep& b = reference.steps[i];
        check(a.op == b.op && a.name == b.name && a.rows == b.rows && a.parent == b.parent);
        check(a.columns == b.columns && a.table.values == b.table.values);
    }
}

// Queries nested thousands of levels deep are watched, traced and written as SQL by the
// hostile and unit tests. Here every step of such a query would be recorded, named and
// compared, and their cost grows faster than the query: the fuzzer would spend its time on a
// few deep inputs instead of many different ones. So the options go to queries under 1 KB,
// and the trace, which prints every step's table under its full name ("T - T - ...", one
// " - T" longer a level), to queries under 256 bytes.
constexpr std::size_t kLongestWatched = 1024;
constexpr std::size_t kLongestTraced = 256;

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
    std::size_t length = queryline(input).size();
    if (length >= kLongestWatched) pick &= 8u;
    options.explain = pick & 1u;
    options.keepsteps = pick & 2u;
    if ((pick & 4u) && length < kLongestTraced)
        options.tracepath.push_back('-');  // not "=": gcc 12

    if (pick & 8u) options.warnings = warnmode::always;
    std::uint32_t bits = (first + 257u * static_cast<std::uint32_t>(input.size())) * 2654435761u;
    switch (length < kLongestWatched ? bits >> 29 : 7u) {
        case 0:
            picked.againstplain = true;
            break;
        case 1: {
            options.sql = true;
            options.sqlnodata = (bits >> 28) & 1u;
            if (!options.sqlnodata && ((bits >> 27) & 1u)) options.sqldata = "data";
            if ((bits >> 26) & 1u) options.sqlform = sqlstyle::readable;
            std::uint32_t dialect = (bits >> 16) % 3u;
            options.dialect = dialect == 0   ? sqldialect::sqlite
                              : dialect == 1 ? sqldialect::duckdb
                                             : sqldialect::postgres;
            picked.againstplain = true;
            break;
        }
        case 2:
            options.werror = true;
            picked.againstplain = true;
            break;
        default:
            break;
    }
    return picked;
}

// The lines of a query file, without their line ends.
std::vector<std::string_view> filelines(std::string_view file) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        std::size_t feed = file.find('\n', start);
        std::string_view line = file.substr(start, feed - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (feed == std::string_view::npos) return lines;
        start = feed + 1;
    }
}

// A place in the query file lies on one of its lines (an empty piece may sit just after the
// line's end).
void checkfileplace(const std::vector<std::string_view>& lines, const place& at) {
    check(at.line >= 0 && static_cast<std::size_t>(at.line) <= lines.size());
    if (!at.known()) return;
    std::string_view line = lines[static_cast<std::size_t>(at.line - 1)];
    check(at.column >= 1);
    check(static_cast<std::size_t>(at.column - 1) + at.length <= line.size());
}

// A query-file run: every diagnostic about the query points into the file, the others at
// lines of the input after its first (which the query file replaces). What the query file
// expanded to is exactly what runs: the input with that line first gives the same status,
// output file and fixed message, --expand writes that line, and a success's result has the
// name and columns the expander read it to have.
void checkqueryfile(std::string_view file, std::string_view input, runoptions options) {
    options.querypath = "q.ra";
    // A query file's run is compared with the plain run of its one-line query, which warns
    // of less (a statement never used): --werror is checked on one-line inputs.
    options.werror = false;
    inmemory how;
    how.queryfile = file;
    how.tablesasvalues = !options.sql;
    runreport run;
    runonbytes(input, options, run, how);
    std::vector<std::string_view> lines = filelines(file);
    for (const diagnostic& what : run.diagnostics) {
        if (!what.inqueryfile) {
            check(what.where.line != 1);
            continue;
        }
        checkfileplace(lines, what.where);
        for (const diagnostic& note : what.notes) checkfileplace(lines, note.where);
    }
    for (const evalstep& step : run.steps) checkfileplace(lines, step.where);
    check(run.status == 0 || run.status == 1);
    if (run.expanded.empty()) {
        // The query file itself was refused.
        check(run.status == 1 && run.output.empty() && !run.err.empty());
        return;
    }
    // One line, read back as it is: a carriage return may stand inside a quoted value, but
    // not at the end, where reading would take it for part of the line end.
    check(run.expanded.find('\n') == std::string::npos && run.expanded.back() != '\r');
    std::size_t feed = input.find('\n');
    std::string oneline = run.expanded + "\n";
    if (feed != std::string_view::npos) oneline += input.substr(feed + 1);
    checkagainstliteral(input, options, run, how);
    runreport plain;
    runonbytes(oneline, runoptions{}, plain);
    // A script may also refuse what its dialect cannot hold.
    if (!options.sql || plain.status != 0) check(plain.status == run.status);
    if (run.status != 0) {
        if (!options.sql) check(run.out == plain.out);
        return;
    }
    if (!options.sql) {
        check(run.output == plain.output);
        check(run.expectedshape && run.expectedshape->tablename() == run.result.name);
        const auto& columns = run.expectedshape->columns();
        check(columns.size() == run.result.columns.size());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            check(columns[k].colname() == run.result.columns[k].name);
        }
    }
    runoptions expandonly;
    expandonly.querypath = "q.ra";
    expandonly.expand = true;
    runreport expanded;
    runonbytes(input, expandonly, expanded, how);
    check(expanded.status == 0 && expanded.output == run.expanded + "\n");
}

// The result of an output file, its table name dropped and its rows sorted: what two
// results must share to be the same answer.
std::string resultset(std::string_view output) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < output.size();) {
        std::size_t feed = output.find('\n', start);
        lines.push_back(output.substr(start, feed - start));
        start = feed + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::size_t first = lines.size();
    while (first > 0 && !lines[first - 1].empty()) --first;
    if (first == lines.size()) return {};
    std::string_view header = lines[first];
    std::vector<std::string_view> rows(lines.begin() + static_cast<long>(first) + 1, lines.end());
    std::sort(rows.begin(), rows.end());
    std::string text(header.substr(std::min(header.find('('), header.size())));
    for (std::string_view row : rows) {
        text += '\n';
        text += row;
    }
    return text;
}

// The query with one node changed, picked by `pick`: a comparison word, union and minus,
// AND and OR swapped, or a selection's condition dropped. Empty when the node has none.
std::string mutant(const querytree& tree, std::uint32_t pick) {
    if (tree.toolong() || tree.nodes().empty()) return {};
    const querynode& node = tree.nodes()[pick % tree.nodes().size()];
    const std::string& query = tree.query();
    auto replaced = [&](span part, std::string_view by) {
        return query.substr(0, part.offset) + std::string(by) +
               query.substr(part.offset + part.length);
    };
    if (node.odd()) return {};
    switch (node.kind) {
        case nodekind::EQ:
            return replaced(node.head, "NEQ");
        case nodekind::NEQ:
            return replaced(node.head, "EQ");
        case nodekind::LT:
            return replaced(node.head, "LTE");
        case nodekind::LTE:
        case nodekind::GTE:
            return replaced(node.head, "GT");
        case nodekind::GT:
            return replaced(node.head, "GTE");
        case nodekind::unite:
            return replaced(node.head, "minus");
        case nodekind::minus:
            return replaced(node.head, "union");
        case nodekind::AND:
            return replaced(node.head, "OR");
        case nodekind::OR:
            return replaced(node.head, "AND");
        case nodekind::select:
            if (node.child[0] < 0) return {};
            return replaced(node.text,
                            tree.text(tree.nodes()[static_cast<std::size_t>(node.child[0])].text));
        default:
            return {};
    }
}

// The check of a query against a mutant of itself, over the input's tables.
void checkmutant(std::string_view input, const runreport& run, std::uint32_t pick) {
    if (run.status != 0 || !run.tree) return;
    std::string changed = mutant(*run.tree, pick);
    if (changed.empty()) return;
    std::string query(queryline(input));
    std::string tables(input.substr(std::min(input.find('\n'), input.size())));
    runreport other;
    runonbytes(changed + tables, runoptions{}, other);
    checkoptions options;
    options.proofsets = 0;
    databasecheck checked =
        checkone({"<reference>", query, false}, {"<submission>", changed, false},
                 {"<tables>", std::string(input), false}, options);
    if (other.status != 0) {
        check(checked.said.kind == verdictkind::submissionfails);
        return;
    }
    bool same = resultset(run.output) == resultset(other.output);
    check(same == (checked.said.kind == verdictkind::same));
    if (!checked.example) return;
    const std::string& example = checked.example->input;
    std::string exampletables = example.substr(example.find('\n'));
    runreport ours, theirs;
    runonbytes(query + exampletables, runoptions{}, ours);
    runonbytes(example, runoptions{}, theirs);
    check(ours.status == 0 && theirs.status == 0);
    check(resultset(ours.output) != resultset(theirs.output));
}

}  // namespace

// Far lower limits on rows and on a query file's expansion than a program's, so that a short
// input cannot ask for more memory than the fuzzer allows.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    activelimits.rows = std::size_t{1} << 20;
    activelimits.expansion = std::size_t{1} << 20;
    return 0;
}

// An input holding a line "%%" is a query file, then that line, then the input file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t separator = input.find("\n%%\n");
    if (separator != std::string_view::npos) {
        std::string_view tables = input.substr(separator + 4);
        checkqueryfile(input.substr(0, separator), tables, pickrun(tables).options);
        return 0;
    }
    pickedrun picked = pickrun(input);
    runreport run;
    runonbytes(input, picked.options, run);
    checkrun(input, picked.options, run);
    if (run.tree) checktree(queryline(input), *run.tree);
    checkagainstliteral(input, picked.options, run);
    // In memory, warnings are looked for and watch every step, so the plan runs as watched;
    // without them it plans freely, and must still match.
    runoptions unwatched;
    unwatched.warnings = warnmode::never;
    runreport free;
    runonbytes(input, unwatched, free);
    checkagainstliteral(input, unwatched, free);
    std::uint32_t bits =
        static_cast<std::uint32_t>(size) * 2246822519u + (size ? data[size - 1] : 0u);
    if (queryline(input).size() < kLongestTraced && size < 4096 && (bits >> 29) == 0 &&
        !picked.options.sql && !picked.options.werror) {
        checkmutant(input, run, bits);
    }
    bool plainalready = !picked.options.explain && !picked.options.keepsteps &&
                        picked.options.tracepath.empty() &&
                        picked.options.warnings == warnmode::automatic && !picked.options.sql &&
                        !picked.options.werror;
    if (picked.againstplain && !plainalready) {
        runreport plain;
        runonbytes(input, runoptions{}, plain);
        checkrun(input, runoptions{}, plain);
        checkagainstplain(picked.options, plain, run);
    }
    return 0;
}

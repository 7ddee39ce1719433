// Fuzz target over a whole run: the bytes are the input file; the output file's bytes,
// the messages and the status come back and are checked against what every run promises.
// The first byte also picks options for a second run of the same bytes; options never
// change the output file or the status, and what they add keeps its own promises.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "app/run.h"
#include "query/querytree.h"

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

void checkplain(std::string_view input, const runreport& run) {
    for (const diagnostic& what : run.diagnostics) checkplace(queryline(input), what);
    if (run.status == 0) {
        // Success is silent and the output starts with the query line and an empty line.
        check(run.out.empty() && run.err.empty());
        std::string_view query = queryline(input);
        std::string_view output = run.output;
        check(output.size() >= query.size() + 2);
        check(output.substr(0, query.size()) == query);
        check(output.substr(query.size(), 2) == "\n\n");
    } else {
        // A failure writes no output at all, and a message: standard output holds nothing
        // or the fixed "Parsing error!\n" (whose diagnostic follows on standard error).
        check(run.status == 1);
        check(run.output.empty());
        check(!run.err.empty());
        check(run.out.empty() || run.out == "Parsing error!\n");
    }
}

// Bits of the first byte, mixed so that the options do not follow the query's first letter.
runoptions pickoptions(std::string_view input) {
    runoptions options;
    unsigned pick = input.empty() ? 0 : (static_cast<unsigned char>(input[0]) * 167u >> 3) & 15u;
    options.explain = pick & 1u;
    options.keepsteps = pick & 2u;
    if (pick & 4u) options.tracepath.push_back('-');  // "-" (gcc 12 warns wrongly on "=")
    if (pick & 8u) options.warnings = warnmode::always;
    return options;
}

std::size_t lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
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
    check(tree.root().text == plaintrim(query));
    for (const querynode& node : tree.nodes()) {
        exact(tree.pieceof(node.text));
        exact(tree.pieceof(node.head));
        for (std::size_t k = 0; k < node.operandcount; ++k) exact(tree.pieceof(node.operands[k]));
        if (node.kind == nodekind::toodeep) continue;
        auto [head, args] = plaincut(node.text);
        check(node.head == head);
        if (node.kind == nodekind::table || node.kind == nodekind::notacondition) continue;
        std::string_view left = node.operands[0];
        if (node.kind == nodekind::NOT && head.find("NOT") != std::string_view::npos) {
            check(left == args);
        } else if (args.size() <= 512) {
            auto [first, second] = plainsplit(args);
            check(left == first);
            if (node.operandcount == 2) check(node.operands[1] == second);
        }
        const querynode* one = tree.child(node, 0);
        const querynode* two = tree.child(node, 1);
        if (one) check(one->text == left);
        if (two) {
            std::string_view right = node.operands[1];
            check(two->text == (node.kind == nodekind::select ? plaintrim(right) : right));
        }
    }
}

void checkwatched(std::string_view input, const runoptions& options, const runreport& plain,
                  const runreport& run) {
    check(run.status == plain.status && run.output == plain.output);
    bool warned = options.warnings == warnmode::always;
    if (run.status != 0) {
        check(run.trace.empty() && run.steps.empty());
        check(run.out == plain.out);
        if (!warned) check(run.err == plain.err);
        return;
    }
    if (!warned) check(run.err.empty());
    if (options.explain) {
        // One line a step, then the result line.
        check(run.out.find("result, repeated rows removed => ") != std::string::npos);
        if (options.keepsteps) check(lines(run.out) == run.steps.size() + 1);
    } else {
        check(run.out.empty());
    }
    if (options.keepsteps) checksteps(queryline(input), run);
    if (!options.tracepath.empty()) check(run.trace.rfind("step 1: ", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    runreport plain;
    runonbytes(input, runoptions{}, plain);
    checkplain(input, plain);
    if (plain.tree) checktree(queryline(input), *plain.tree);
    runoptions options = pickoptions(input);
    if (!options.explain && !options.keepsteps && options.tracepath.empty() &&
        options.warnings == warnmode::automatic) {
        return 0;
    }
    runreport watched;
    runonbytes(input, options, watched);
    checkwatched(input, options, plain, watched);
    return 0;
}

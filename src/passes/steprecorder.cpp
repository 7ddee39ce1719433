// The step recorder, and the query tree and trace lines written from what it recorded.
#include "passes/steprecorder.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "eval/parstree.h"
#include "query/words.h"
#include "table/datatable.h"

namespace relquery {

namespace {

// A piece longer than this is shown as its first and last bytes around " ... ".
constexpr std::size_t kLongPiece = 60;
constexpr std::size_t kPieceHead = 40;
constexpr std::size_t kPieceTail = 16;
// Result columns listed on one line of the tree before the rest are only counted.
constexpr std::size_t kColumnsShown = 12;
// Tree levels drawn with lines; deeper nodes are drawn at this depth with their depth noted.
constexpr std::size_t kLevelsDrawn = 30;

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Moves a cut at `at` off the inside of a UTF-8 character, by `step` (-1 or +1) at most
// three bytes: no character is longer, and text that is no UTF-8 is cut where it falls.
std::size_t wholecharacter(std::string_view text, std::size_t at, int step) {
    for (int moved = 0; moved < 3 && at > 0 && at < text.size() && continuation(text[at]);
         ++moved) {
        at = static_cast<std::size_t>(static_cast<long>(at) + step);
    }
    return at;
}

// The table's name, cut to at most `most` bytes plus "..." when longer.
std::string shortname(const datatable& table, std::size_t most) {
    std::string name = table.name().prefix(most + 1);
    if (name.size() <= most) return name;
    name.resize(wholecharacter(name, most, -1));
    return name + "...";
}

std::string rowcount(std::size_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// "Name(a int, b char(5)), 3 rows", with at most kColumnsShown columns listed.
std::string resultline(const evalstep& step) {
    std::string line = step.name + "(";
    std::size_t shown = std::min(step.columns.size(), kColumnsShown);
    for (std::size_t k = 0; k < shown; ++k) {
        if (k > 0) line += ", ";
        line += step.columns[k];
    }
    if (shown < step.columns.size()) {
        line += ", ... " + std::to_string(step.columns.size() - shown) + " more";
    }
    return line + "), " + rowcount(step.rows);
}

std::string quotedpiece(const steprecorder& recorder, span part) {
    std::string text = "\"";
    text += shortpiece(recorder.tree().text(part));
    text += "\" ";
    text += position(recorder.shown(recorder.tree().placeof(part)));
    return text;
}

// One line of the tree, without its indentation.
std::string nodeline(const steprecorder& recorder, const evalstep& step) {
    if (step.op == "table") {
        return "table " + quotedpiece(recorder, step.node->text) + " => " + resultline(step);
    }
    std::string line = step.op + " " + position(step.where);
    for (std::size_t k = 0; k < step.node->operandcount; ++k) {
        line += k == 0 ? ": " : ", ";
        line += quotedpiece(recorder, step.node->operands[k]);
    }
    return line + " => " + resultline(step);
}

// The lines that lead to a node: "│  " under each ancestor with later siblings, blanks
// under the others, then "├─ " (or "└─ " for a last child) before the node itself.
std::string indentation(const std::vector<bool>& later, std::size_t depth) {
    std::string prefix;
    std::size_t drawn = std::min(depth, kLevelsDrawn);
    for (std::size_t level = 1; level < drawn; ++level) prefix += later[level] ? "│  " : "   ";
    if (depth > 0) prefix += later[depth] ? "├─ " : "└─ ";
    if (depth > kLevelsDrawn) prefix += "[depth " + std::to_string(depth) + "] ";
    return prefix;
}

}  // namespace

steprecorder::steprecorder(const querytree& tree, std::size_t keeprows, outbuffer* trace,
                           std::function<place(const place&)> shown)
    : tree_(tree), keeprows_(keeprows), trace_(trace), shown_(std::move(shown)) {}

void steprecorder::begin(const querynode&, const datatable*) {
    open_.emplace_back();
}

evalstep steprecorder::close(const querynode& node, const datatable& result) {
    openstep done = std::move(open_.back());
    open_.pop_back();
    std::size_t index = steps_.size();
    for (std::size_t inner : done.inner) steps_[inner].parent = static_cast<int>(index);
    if (!open_.empty()) open_.back().inner.push_back(index);

    evalstep step;
    step.node = &node;
    step.op = node.kind == nodekind::table ? "table" : std::string(wordof(node.kind));
    step.where = shown(tree_.placeof(node.text));
    step.name = shortname(result, kMaxName);
    for (const column& col : result.columns()) {
        step.columns.push_back(col.colname() + " " + col.coltype());
    }
    return step;
}

void steprecorder::end(const querynode& node, const datatable& result) {
    bool inner = !open_.back().inner.empty();
    evalstep step = close(node, result);
    step.rows = result.max();
    if (keeprows_ > 0) step.table = valuesof(result, step.name, keeprows_);
    // A selection gives the table of its condition, and AND the table of its second
    // condition: the step completed just before, unchanged.
    bool forwarded = (step.op == "select" || step.op == "AND") && inner && &result == last_;
    if (trace_) trace(step, result, forwarded);
    last_ = &result;
    steps_.push_back(std::move(step));
}

// Only a run that does not trace is told of an unbuilt product.
void steprecorder::endunbuilt(const querynode& node, const unbuiltproduct& product) {
    evalstep step = close(node, product.shape);
    step.rows = static_cast<std::size_t>(
        std::min<std::uint64_t>(product.rows, std::numeric_limits<std::size_t>::max()));
    if (keeprows_ > 0) {
        step.table = valuesof(*product.head(keeprows_), step.name, keeprows_);
        step.table.rows = step.rows;
    }
    last_ = nullptr;
    steps_.push_back(std::move(step));
}

// The trace gets a step line, then the table block unless the table is an input table
// (printed in the output file already) or the previous step's table (printed just above).
void steprecorder::trace(const evalstep& step, const datatable& result, bool forwarded) {
    bool input = step.op == "table";
    std::string line = "step " + std::to_string(steps_.size() + 1) + ": " + step.op + " " +
                       position(step.where) + " \"" + shortpiece(tree_.text(step.node->text)) +
                       "\"";
    if (input) {
        line += ": the input table " + step.name + ", as in the output file\n";
    } else if (forwarded) {
        line += ": the table of step " + std::to_string(steps_.size()) + "\n";
    } else {
        line += "\n";
    }
    trace_->put(line);
    if (!input && !forwarded) result.print(*trace_);
}

std::string shortpiece(std::string_view piece) {
    if (piece.size() <= kLongPiece) return std::string(piece);
    std::string_view start = piece.substr(0, wholecharacter(piece, kPieceHead, -1));
    std::string_view end = piece.substr(wholecharacter(piece, piece.size() - kPieceTail, +1));
    while (!start.empty() && start.back() == ' ') start.remove_suffix(1);
    while (!end.empty() && end.front() == ' ') end.remove_prefix(1);
    return std::string(start) + " ... " + std::string(end);
}

std::string position(const place& where) {
    return std::to_string(where.line) + ":" + std::to_string(where.column);
}

// Children are drawn in the order their pieces stand in the query (evaluation takes the
// right operand of a union first), each under its parent, walked with a stack of its own:
// a query may nest thousands of levels deep.
std::string explaintree(const steprecorder& recorder, const datatable& result) {
    const std::vector<evalstep>& steps = recorder.steps();
    std::vector<std::vector<std::size_t>> children(steps.size());
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        int parent = steps[i].parent;
        (parent < 0 ? roots : children[static_cast<std::size_t>(parent)]).push_back(i);
    }
    auto byplace = [&](std::size_t a, std::size_t b) {
        return steps[a].node->text.offset < steps[b].node->text.offset;
    };
    for (auto& list : children) std::stable_sort(list.begin(), list.end(), byplace);

    struct visit {
        std::size_t step, depth;
        bool last;
    };
    std::vector<visit> pending;
    for (std::size_t r = roots.size(); r-- > 0;) pending.push_back({roots[r], 0, true});
    std::vector<bool> later;  // per level of the current path: more siblings follow
    std::string tree;
    while (!pending.empty()) {
        visit at = pending.back();
        pending.pop_back();
        later.resize(at.depth + 1);
        later[at.depth] = !at.last;
        tree += indentation(later, at.depth);
        tree += nodeline(recorder, steps[at.step]);
        tree += '\n';
        const auto& inner = children[at.step];
        for (std::size_t c = inner.size(); c-- > 0;) {
            pending.push_back({inner[c], at.depth + 1, c + 1 == inner.size()});
        }
    }
    evalstep whole;
    whole.name = shortname(result, steprecorder::kMaxName);
    for (const column& col : result.columns()) {
        whole.columns.push_back(col.colname() + " " + col.coltype());
    }
    whole.rows = result.max();
    return tree + "result, repeated rows removed => " + resultline(whole) + "\n";
}

namespace {

// 10000000 as "10,000,000".
std::string grouped(std::uint64_t number) {
    std::string digits = std::to_string(number), text;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) text += ',';
        text += digits[at];
    }
    return text;
}

std::string keylist(const std::vector<joinkey>& keys) {
    std::string text;
    for (const joinkey& key : keys) {
        if (!text.empty()) text += " and ";
        text += shortpiece(key.first) + " = " + shortpiece(key.second);
    }
    return text;
}

}  // namespace

std::string explainjoins(const steprecorder& recorder, const std::vector<plannedjoin>& joins) {
    if (joins.empty()) return "";
    // In the order they stand in the query, as the tree above shows them.
    std::vector<const plannedjoin*> byplace;
    for (const plannedjoin& join : joins) byplace.push_back(&join);
    std::stable_sort(byplace.begin(), byplace.end(), [](const auto* a, const auto* b) {
        return a->select->text.offset < b->select->text.offset;
    });
    std::string text = "plan:\n";
    for (const plannedjoin* each : byplace) {
        const plannedjoin& join = *each;
        const querytree& tree = recorder.tree();
        text += "  select " + position(recorder.shown(tree.placeof(join.select->text))) +
                " over the product " + position(recorder.shown(tree.placeof(join.product->text)));
        if (join.keys.empty()) {
            text += ": the product was built, " + grouped(join.joined) +
                    " rows, since its condition does not begin with an equality of a column "
                    "of each side\n";
            continue;
        }
        text += " ran as a hash join on " + keylist(join.keys) + ", " + grouped(join.joined) +
                " of " + grouped(join.firstrows) + " \u00d7 " + grouped(join.secondrows) +
                " pairs; the product was not built\n";
    }
    return text;
}

}  // namespace relquery

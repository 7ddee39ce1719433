// The query's own mistakes: a byte-order mark or a comment where the query should be,
// parentheses that do not balance, text after the query, heads that only hold a word, wrong
// operand counts and values without their quotes.
#include "passes/querylint.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "diag/diagnostics.h"
#include "diag/suggest.h"
#include "query/cutting.h"
#include "query/structure.h"

namespace relquery {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

place at(std::size_t offset, std::size_t length) {
    return {1, static_cast<long>(offset) + 1, length};
}

diagnostic warning(diagid which, place where, std::initializer_list<std::string_view> args = {}) {
    return aboutplace(which, where, args);
}

diagnostic note(std::string message, place where) {
    return aboutplace(severity::note, std::move(message), where);
}

finding whole(diagnostic said) {
    finding found;
    found.said = std::move(said);
    found.wholequery = true;
    return found;
}

std::string countword(std::size_t count) {
    static constexpr const char* kWords[] = {"none", "one", "two",   "three", "four",
                                             "five", "six", "seven", "eight", "nine"};
    return count < std::size(kWords) ? kWords[count] : std::to_string(count);
}

// Files saved by some editors start with the mark; it becomes part of the query's first word.
std::optional<finding> byteordermark(std::string_view query) {
    if (query.substr(0, kByteOrderMark.size()) != kByteOrderMark) return std::nullopt;
    diagnostic said =
        warning(diagid::byte_order_mark, at(0, kByteOrderMark.size()), {visible(kByteOrderMark)});
    said.notes.push_back(note("save the file as UTF-8 without a byte-order mark", {}));
    return whole(std::move(said));
}

// A comment above the query makes the comment the query.
std::optional<finding> commentline(std::string_view query) {
    static constexpr std::string_view kMarks[] = {"--", "//", "/*", "#", "%"};
    std::string_view text = trim(query);
    for (std::string_view mark : kMarks) {
        if (text.substr(0, mark.size()) != mark) continue;
        diagnostic said =
            warning(diagid::comment_line,
                    at(static_cast<std::size_t>(text.data() - query.data()), text.size()));
        said.notes.push_back(
            note("the query is the file's first line, and the file holds no comments", {}));
        return whole(std::move(said));
    }
    return std::nullopt;
}

// Where the group of the query's first "(" is closed, if it is: text after it is read into
// the query, since an expression's last character is dropped whatever it is.
std::optional<finding> textafter(const querytree& tree) {
    const querynode& root = tree.root();
    const group* outer = tree.groupof(root);
    std::size_t end = root.text.offset + root.text.length;
    if (!outer || outer->close + 1 >= end) return std::nullopt;
    std::string_view query = tree.query();
    std::string_view rest = query.substr(outer->close + 1, end - outer->close - 1);
    // Only more ")" after it: the parentheses do not balance, which is said on its own.
    if (rest.find_first_not_of(") ") == std::string_view::npos) return std::nullopt;
    std::string_view extra = trim(rest);
    std::size_t extraat = static_cast<std::size_t>(extra.data() - query.data());
    std::string_view why = extra == ";" ? ": a query ends with no \";\"" : "";
    diagnostic said = warning(diagid::text_after_query, at(outer->close, 1), {quoted(extra), why});
    said.notes.push_back(
        note("an expression's last character is taken as its closing \")\", "
             "whatever it is (here " +
                 quoted(query.substr(end - 1, 1)) +
                 "), so the text after the \")\" is read into the query",
             at(extraat, extra.size())));
    return whole(std::move(said));
}

// The warning (or note) about parentheses that do not balance.
diagnostic aboutimbalance(const imbalance& found, severity level) {
    std::string message;
    if (found.unclosed) {
        message = "this \"(\" is never closed";
        if (found.count > 1) message += " (" + std::to_string(found.count) + " are left open)";
    } else {
        message = "this \")\" closes no \"(\"";
        if (found.count > 1) message += " (nor do " + std::to_string(found.count - 1) + " more)";
    }
    if (found.inquotes) message += "; parentheses between quotes count too";
    place where{1, static_cast<long>(found.at) + 1, 1};
    if (level == severity::warning) return warning(diagid::unbalanced, where, {message});
    return aboutplace(level, std::move(message), where);
}

std::optional<finding> unbalanced(const querytree& tree, const querycontext& context,
                                  bool closedearly) {
    std::optional<imbalance> found = tree.unbalanced();
    if (!found || (closedearly && !found->unclosed)) return std::nullopt;
    diagnostic said = aboutimbalance(*found, severity::warning);
    if (found->unclosed && context.secondline) {
        std::string_view line = *context.secondline;
        std::string_view text = trim(line);
        said.notes.push_back(aboutplace(
            severity::note,
            "line 2 follows the query directly and is read as a table's header: the query is "
            "one line",
            {2, static_cast<long>(text.data() - line.data()) + 1,
             std::max<std::size_t>(text.size(), 1)}));
    }
    return whole(std::move(said));
}

std::optional<finding> operandcount(const querytree& tree, const querynode& node) {
    const queryword* wanted = entryof(node.kind);
    if (!wanted || node.odd()) return std::nullopt;
    const group* found = tree.groupof(node);
    if (!found) return std::nullopt;
    // A group closed before the node's end holds only part of what is read as its operands:
    // the text after the ")" is what is wrong.
    bool closed = found->close < tree.query().size();
    if (closed && found->close + 1 != node.text.offset + node.text.length) return std::nullopt;
    std::uint32_t open = found->open;
    std::string_view args = tree.text({open + 1, found->close - open - 1});
    std::size_t count = *tree.written(node);
    bool right = wanted->atleast ? count >= wanted->operands : count == wanted->operands;
    if (right) return std::nullopt;
    // "two conditions, found one"; "a table and a condition, found three operands".
    std::string got = countword(count);
    bool counted = wanted->takes.starts_with("one") || wanted->takes.starts_with("two");
    if (!counted) got += count == 1 ? " operand" : " operands";
    finding result;
    result.within = node.text;
    result.structural = true;
    result.said = warning(diagid::operand_count, tree.placeof(node.head),
                          {wanted->text, wanted->atleast ? "needs" : "takes", wanted->takes, got});
    if (!wanted->atleast && count > wanted->operands) {
        // The first operand too many starts after the comma that ends the last one wanted.
        std::uint32_t comma = found->comma[wanted->operands - 1];
        std::string_view rest = tree.text({comma + 1, found->close - comma - 1});
        std::string_view extra = trim(rest);
        result.said.notes.push_back(
            note("operands are split at the commas outside parentheses and quotes: this one is "
                 "too many",
                 at(static_cast<std::size_t>(extra.data() - tree.query().data()), extra.size())));
    } else if (auto blank = blankbetweenwords(args)) {
        result.said.notes.push_back(note("is a comma missing here?", at(open + 1 + *blank, 1)));
    }
    return result;
}

// A head that holds a word without being it is read by that word's rule; when the run fails
// inside it, the misspelt word comes first.
std::optional<finding> oddword(const querytree& tree, const querynode& node) {
    if (!node.odd()) return std::nullopt;
    finding result;
    result.leadonly = true;
    result.structural = true;
    result.within = node.text;
    result.said = oddhead(tree, node);
    return result;
}

// A value is its operand less the first and last characters, whatever they are: a missing
// quote costs a character of the value.
std::optional<finding> unquoted(const querytree& tree, const querynode& node) {
    if (!iscomparison(node.kind) || node.odd()) return std::nullopt;
    for (const comparand& operand : tree.compared(node)) {
        std::string_view text = operand.text.text;
        if (!operand.constant) continue;
        bool opens = text.size() >= 2 && text.front() == '\'';
        bool closes = text.size() >= 2 && text.back() == '\'';
        if (opens && closes) continue;
        finding result;
        result.within = node.text;
        place where = operand.text.where;
        if (opens) {
            result.said =
                warning(diagid::value_unclosed, where, {quoted(text.substr(text.size() - 1))});
        } else if (closes) {
            result.said = warning(diagid::value_unopened, where, {quoted(text.substr(0, 1))});
        } else {
            result.said = warning(diagid::operand_holds_quote, where);
        }
        result.said.notes.push_back(note("the value read is " + quoted(operand.value), {}));
        return result;
    }
    return std::nullopt;
}

bool holds(span within, place where) {
    auto from = static_cast<long>(within.offset) + 1;
    auto to = from + static_cast<long>(within.length);
    return where.line == 1 && where.column >= from && where.column < to;
}

}  // namespace

diagnostic oddhead(const querytree& tree, const querynode& node) {
    bool command = !iscondition(node.kind);
    piece at = tree.pieceof(node.head);
    std::string_view head = at.text;
    std::string_view word = node.oddword->text;
    diagnostic said = aboutplace(diagid::head_holds_word, at.where,
                                 {quoted(head), command ? "command" : "condition", quoted(word),
                                  command ? "select" : "NOT of its first operand"});
    std::string_view trimmed = trim(head);
    if (trimmed == word) {
        std::size_t blank = head.find(' ');
        place where =
            blank == std::string_view::npos ? at.where : at.placeof(head.substr(blank, 1));
        said.notes.push_back(
            note("no blank may stand between " + quoted(word) + " and its \"(\"", where));
        return said;
    }
    std::vector<std::string_view> words;
    if (command) {
        for (const queryword& each : kCommandWords) words.push_back(each.text);
    } else {
        for (const queryword& each : kConditionWords) words.push_back(each.text);
    }
    std::string suggestion = didyoumean(closestnames(trimmed, words));
    if (!suggestion.empty()) said.notes.push_back(note(suggestion, {}));
    return said;
}

std::vector<finding> lintquery(const querytree& tree, const querycontext& context) {
    std::vector<finding> found;
    std::string_view query = tree.query();
    if (auto mark = byteordermark(query)) found.push_back(std::move(*mark));
    if (auto comment = commentline(query)) found.push_back(std::move(*comment));
    if (tree.toolong()) return found;
    std::optional<finding> after = textafter(tree);
    if (auto open = unbalanced(tree, context, after.has_value())) {
        found.push_back(std::move(*open));
    }
    if (after) found.push_back(std::move(*after));
    bool wholefound = !found.empty();
    // A quote that opens a value and never closes leaves no telling where operands end.
    bool countable = !tree.shape().unclosedquote();
    // The nodes stand in reading order, a parent before its children, and findings go in the
    // order of their places. An operand inside a piece that is built wrong is misread because
    // of it: that one finding is enough, so values are looked at only outside such pieces.
    const std::vector<querynode>& nodes = tree.nodes();
    std::vector<char> misbuilt(nodes.size(), 0);  // the node or one above it is built wrong
    std::vector<finding> local;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const querynode& node = nodes[i];
        if (node.parent >= 0) misbuilt[i] = misbuilt[static_cast<std::size_t>(node.parent)];
        if (auto odd = oddword(tree, node)) {
            local.push_back(std::move(*odd));
            misbuilt[i] = 1;
        }
        std::optional<finding> count;
        if (countable) count = operandcount(tree, node);
        if (count) {
            local.push_back(std::move(*count));
            misbuilt[i] = 1;
        }
        if (wholefound || misbuilt[i]) continue;
        if (auto value = unquoted(tree, node)) local.push_back(std::move(*value));
    }
    std::stable_sort(local.begin(), local.end(), [](const finding& a, const finding& b) {
        return a.said.where.column < b.said.where.column;
    });
    for (finding& each : local) found.push_back(std::move(each));
    return found;
}

namespace {

// The finding that explains a failure: the whole query's first, else the innermost piece
// that holds the failure's place, one about how the query is built before one about an
// operand.
const finding* causeof(const failure& stop, const std::vector<finding>& findings) {
    const finding* best = nullptr;
    for (const finding& each : findings) {
        if (each.wholequery) return &each;
        if (!holds(each.within, stop.detail.where)) continue;
        bool better =
            !best || (each.structural && !best->structural) ||
            (each.structural == best->structural && each.within.length <= best->within.length);
        if (better) best = &each;
    }
    return best;
}

void lead(failure& stop, diagnostic cause, const std::string& how) {
    diagnostic original = std::move(stop.detail);
    inheritplaces(original);
    cause.level = severity::error;
    inheritplaces(cause);
    cause.notes.push_back(aboutplace(severity::note, how + original.message, original.where));
    for (diagnostic& each : original.notes) cause.notes.push_back(std::move(each));
    stop.detail = std::move(cause);
}

}  // namespace

void leadwithcause(failure& stop, const std::vector<finding>& findings,
                   std::vector<diagnostic>& warnings) {
    if (stop.detail.message.empty()) return;
    const finding* cause = causeof(stop, findings);
    if (!cause) return;
    diagnostic said = cause->said;
    if (cause->wholequery) {
        // Parentheses that do not balance are found where the count ends; a piece built
        // wrong shows where the mistake most likely is.
        for (const finding& each : findings) {
            if (!each.structural || each.leadonly) continue;
            said.notes.push_back(aboutplace(severity::note,
                                            "the first piece built wrong: " + each.said.message,
                                            each.said.where));
            break;
        }
    }
    lead(stop, std::move(said), "read that way, the query fails here: ");
    place where = stop.detail.where;
    std::erase_if(warnings, [&](const diagnostic& warning) {
        return warning.where.line == where.line && warning.where.column == where.column;
    });
}

void leadwithcontinuation(failure& stop, std::string_view query, long firstblank) {
    long line = stop.sourcelinenumber;
    if (stop.detail.message.empty() || line < 2 || (firstblank > 0 && line > firstblank)) return;
    std::optional<imbalance> found = findimbalance(query);
    if (!found || !found->unclosed) return;
    std::string_view text = trim(stop.sourceline);
    diagnostic cause =
        aboutplace(diagid::query_continued,
                   {line, static_cast<long>(text.data() - stop.sourceline.data()) + 1,
                    std::max<std::size_t>(text.size(), 1)},
                   {std::to_string(line)});
    cause.notes.push_back(aboutimbalance(*found, severity::note));
    lead(stop, std::move(cause), "read as a table, it fails: ");
}

}  // namespace relquery

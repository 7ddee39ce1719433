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

namespace relquery {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

place at(std::size_t offset, std::size_t length) {
    return {1, static_cast<long>(offset) + 1, length};
}

diagnostic warning(std::string message, place where) {
    return aboutplace(severity::warning, std::move(message), where);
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
    diagnostic said = warning("the file starts with a byte-order mark, " + visible(kByteOrderMark) +
                                  ", which is read as part of the query",
                              at(0, kByteOrderMark.size()));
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
            warning("line 1 looks like a comment, but it is read as the query",
                    at(static_cast<std::size_t>(text.data() - query.data()), text.size()));
        said.notes.push_back(
            note("the query is the file's first line, and the file holds no comments", {}));
        return whole(std::move(said));
    }
    return std::nullopt;
}

// Where the first "(" of the query is closed, if it is: text after it is read into the query,
// since an expression's last character is dropped whatever it is.
std::optional<finding> textafter(std::string_view query, std::string_view root) {
    std::size_t open = root.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t depth = 0, close = open;
    for (; close < root.size(); ++close) {
        if (root[close] == '(') ++depth;
        if (root[close] == ')' && --depth == 0) break;
    }
    if (close + 1 >= root.size()) return std::nullopt;
    std::string_view rest = root.substr(close + 1);
    // Only more ")" after it: the parentheses do not balance, which is said on its own.
    if (rest.find_first_not_of(") ") == std::string_view::npos) return std::nullopt;
    std::size_t offset = static_cast<std::size_t>(root.data() - query.data());
    std::string_view extra = trim(rest);
    std::size_t extraat = offset + close + 1 + static_cast<std::size_t>(extra.data() - rest.data());
    std::string message = "this \")\" closes the query, but " + quoted(extra) + " follows it";
    if (extra == ";") message += ": a query ends with no \";\"";
    diagnostic said = warning(std::move(message), at(offset + close, 1));
    said.notes.push_back(
        note("an expression's last character is taken as its closing \")\", "
             "whatever it is (here " +
                 quoted(root.substr(root.size() - 1)) +
                 "), so the text after the \")\" is read into the query",
             at(extraat, extra.size())));
    return whole(std::move(said));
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

// Where each "(" of the query is closed and how many operands its group holds: the commas
// that stand in it outside inner groups and quotes. One pass over the query.
struct group {
    std::uint32_t open = 0;
    std::uint32_t close = 0;  // the query's size when the group is never closed
    std::uint32_t commas = 0;
    std::uint32_t comma[2] = {0, 0};  // where the first two stand
};

std::vector<group> groupsof(std::string_view query) {
    std::vector<group> groups;
    std::vector<std::size_t> open;
    bool quoted = false;
    for (std::size_t i = 0; i < query.size(); ++i) {
        char c = query[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == '(') {
            open.push_back(groups.size());
            groups.push_back(
                {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(query.size())});
        } else if (c == ')' && !open.empty()) {
            groups[open.back()].close = static_cast<std::uint32_t>(i);
            open.pop_back();
        } else if (c == ',' && !quoted && !open.empty()) {
            group& inner = groups[open.back()];
            if (inner.commas < 2) inner.comma[inner.commas] = static_cast<std::uint32_t>(i);
            ++inner.commas;
        }
    }
    return groups;
}

// What a word takes, for the message about a wrong count: (exact count or 0 for "at least
// two", the message's wording).
struct takes {
    std::size_t count;
    const char* what;
};

std::optional<takes> operandsof(nodekind kind) {
    switch (kind) {
        case nodekind::unite:
        case nodekind::minus:
        case nodekind::product:
            return takes{2, "two tables"};
        case nodekind::select:
            return takes{2, "a table and a condition"};
        case nodekind::project:
            return takes{0, "a table and at least one column"};
        case nodekind::rename:
            return takes{2, "a table and a new header such as T(a,b)"};
        case nodekind::AND:
        case nodekind::OR:
            return takes{2, "two conditions"};
        case nodekind::NOT:
            return takes{1, "one condition"};
        case nodekind::table:
        case nodekind::notacondition:
        case nodekind::toodeep:
            return std::nullopt;
        default:
            return takes{2, "two operands"};
    }
}

// A blank between two words of one operand is most likely a comma left out.
std::optional<std::size_t> missingcomma(std::string_view args) {
    std::string_view text = trim(args);
    std::size_t depth = 0;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && depth > 0) --depth;
        if (depth == 0 && text[i] == ' ' && text[i - 1] != ' ' && text[i - 1] != ',' &&
            text[i + 1] != ' ' && text[i + 1] != ',' && text[i + 1] != '(') {
            return static_cast<std::size_t>(text.data() - args.data()) + i;
        }
    }
    return std::nullopt;
}

std::optional<finding> operandcount(const querytree& tree, const querynode& node,
                                    const std::vector<group>& groups) {
    std::optional<takes> wanted = operandsof(node.kind);
    if (!wanted || node.odd()) return std::nullopt;
    std::uint32_t open = node.head.offset + node.head.length;
    auto found = std::lower_bound(groups.begin(), groups.end(), open,
                                  [](const group& g, std::uint32_t at) { return g.open < at; });
    if (found == groups.end() || found->open != open) return std::nullopt;
    // A group closed before the node's end holds only part of what is read as its operands:
    // the text after the ")" is what is wrong.
    bool closed = found->close < tree.query().size();
    if (closed && found->close + 1 != node.text.offset + node.text.length) return std::nullopt;
    std::string_view args = tree.text({open + 1, found->close - open - 1});
    std::size_t count = trim(args).empty() ? 0 : found->commas + 1;
    bool right = wanted->count == 0 ? count >= 2 : count == wanted->count;
    if (right) return std::nullopt;
    std::string message = std::string(wordof(node.kind)) +
                          (wanted->count == 0 ? " needs " : " takes ") + wanted->what + ", found " +
                          countword(count);
    // "two conditions, found one"; "a table and a condition, found three operands".
    bool counted = std::string_view(wanted->what).substr(0, 3) == "one" ||
                   std::string_view(wanted->what).substr(0, 3) == "two";
    if (!counted) message += count == 1 ? " operand" : " operands";
    finding result;
    result.within = node.text;
    result.structural = true;
    result.said = warning(std::move(message), tree.placeof(node.head));
    if (wanted->count > 0 && count > wanted->count) {
        // The first operand too many starts after the comma that ends the last one wanted.
        std::uint32_t comma = found->comma[wanted->count - 1];
        std::string_view rest = tree.text({comma + 1, found->close - comma - 1});
        std::string_view extra = trim(rest);
        result.said.notes.push_back(
            note("operands are split at the commas outside parentheses and quotes: this one is "
                 "too many",
                 at(static_cast<std::size_t>(extra.data() - tree.query().data()), extra.size())));
    } else if (auto blank = missingcomma(args)) {
        result.said.notes.push_back(note("is a comma missing here?", at(open + 1 + *blank, 1)));
    }
    return result;
}

// A head that holds a word without being it is read by that word's rule; when the run fails
// inside it, the misspelt word comes first.
std::optional<finding> oddword(const querytree& tree, const querynode& node) {
    if (!node.odd()) return std::nullopt;
    bool command = !iscondition(node.kind);
    std::string_view head = tree.text(node.head);
    std::string_view word = node.oddword->text;
    std::string kindword = command ? "command" : "condition";
    std::string message = quoted(head) + " is not a " + kindword + " word";
    if (trim(head) == word) {
        message += ": no blank may stand between " + quoted(word) + " and its \"(\"";
    } else {
        std::vector<std::string_view> words;
        if (command) {
            for (const queryword& each : kCommandWords) words.push_back(each.text);
        } else {
            for (const queryword& each : kConditionWords) words.push_back(each.text);
        }
        std::string suggestion = didyoumean(closestnames(trim(head), words));
        if (!suggestion.empty()) message += "; " + suggestion;
    }
    finding result;
    result.leadonly = true;
    result.structural = true;
    result.within = node.text;
    result.said = warning(std::move(message), tree.placeof(node.head));
    std::string reading =
        command
            ? "it holds " + quoted(word) + ", so it is read as select: a table, then a condition"
            : "it holds " + quoted(word) + ", so it is read as NOT of its first operand";
    result.said.notes.push_back(note(std::move(reading), {}));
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
        std::string message;
        if (opens) {
            message = "this value has no closing quote: its last character, " +
                      quoted(text.substr(text.size() - 1)) + ", is dropped in place of one";
        } else if (closes) {
            message = "this value has no opening quote: its first character, " +
                      quoted(text.substr(0, 1)) + ", is dropped in place of one";
        } else {
            message =
                "this operand holds a quote, so it is read as a value, less its first and "
                "last characters";
        }
        finding result;
        result.within = node.text;
        result.said = warning(std::move(message), operand.text.where);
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

bool oddquotes(std::string_view query) {
    return std::count(query.begin(), query.end(), '\'') % 2 != 0;
}

}  // namespace

std::vector<finding> lintquery(const querytree& tree, const querycontext& context) {
    std::vector<finding> found;
    std::string_view query = tree.query();
    if (auto mark = byteordermark(query)) found.push_back(std::move(*mark));
    if (auto comment = commentline(query)) found.push_back(std::move(*comment));
    if (tree.toolong()) return found;
    std::optional<finding> after = textafter(query, tree.text(tree.root().text));
    if (auto open = unbalanced(tree, context, after.has_value())) {
        found.push_back(std::move(*open));
    }
    if (after) found.push_back(std::move(*after));
    bool wholefound = !found.empty();
    std::vector<group> groups;
    if (!oddquotes(query)) groups = groupsof(query);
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
        if (auto count = operandcount(tree, node, groups)) {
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
        aboutplace(severity::error,
                   "the query is one line; does line " + std::to_string(line) + " continue it?",
                   {line, static_cast<long>(text.data() - stop.sourceline.data()) + 1,
                    std::max<std::size_t>(text.size(), 1)});
    cause.notes.push_back(aboutimbalance(*found, severity::note));
    lead(stop, std::move(cause), "read as a table, it fails: ");
}

}  // namespace relquery

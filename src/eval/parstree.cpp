// Expression and condition evaluation over substrings of the query text.
#include "eval/parstree.h"

#include <limits>
#include <tuple>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "diag/suggest.h"
#include "passes/steprecorder.h"

namespace {

constexpr std::string_view kCommandWords[] = {"union",   "minus",  "product",
                                              "project", "rename", "select"};
constexpr std::string_view kConditionWords[] = {"EQ", "NEQ", "LT", "LTE", "GT", "AND", "OR", "NOT"};
// Every word a condition can start with, for suggestions.
const std::vector<std::string_view> kAllConditionWords = {"EQ",  "NEQ", "LT", "LTE", "GT",
                                                          "GTE", "AND", "OR", "NOT"};

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Counts the levels of recursion in evaluation and refuses to go deeper than the limit.
class levelguard {
  public:
    levelguard(int& depth, std::string_view piece) : depth_(depth) {
        if (++depth_ > parstree::kMaxDepth) {
            queryerror("the query is nested more than " + std::to_string(parstree::kMaxDepth) +
                           " levels deep",
                       piece.substr(0, 1))
                .raise();
        }
    }
    ~levelguard() { --depth_; }
    levelguard(const levelguard&) = delete;
    levelguard& operator=(const levelguard&) = delete;

  private:
    int& depth_;
};

}  // namespace

// A piece [a, b) of the text is balanced when no tail of it holds more "(" than ")", that is
// when no position t in [a, b) has depth(t) < depth(b): `lower_` answers that for the right
// piece at once. The left piece is balanced exactly at the commas that the walk meets outside
// any group it opened, and `match_` lets the walk jump over each group.
splitindex::splitindex(std::string_view text) : text_(text) {
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        queryerror("the query line is too long", {}).raise();
    }
    std::size_t n = text.size();
    depth_.resize(n + 1);
    match_.assign(n, -1);
    prevcomma_.resize(n + 1);
    std::vector<std::int32_t> open;
    std::int32_t comma = -1;
    for (std::size_t i = 0; i < n; ++i) {
        depth_[i + 1] = depth_[i] + (text[i] == '(') - (text[i] == ')');
        prevcomma_[i] = comma;
        if (text[i] == ',') comma = static_cast<std::int32_t>(i);
        if (text[i] == '(') {
            open.push_back(static_cast<std::int32_t>(i));
        } else if (text[i] == ')' && !open.empty()) {
            match_[static_cast<std::size_t>(open.back())] = static_cast<std::int32_t>(i);
            open.pop_back();
        }
    }
    prevcomma_[n] = comma;
    lower_.resize(n + 1);
    std::vector<std::int32_t> rising;  // positions of strictly rising depth
    for (std::size_t i = 0; i <= n; ++i) {
        while (!rising.empty() && depth_[static_cast<std::size_t>(rising.back())] >= depth_[i]) {
            rising.pop_back();
        }
        lower_[i] = rising.empty() ? -1 : rising.back();
        rising.push_back(static_cast<std::int32_t>(i));
    }
}

// Every piece handed around is a view into the query text, empty ones included, so its
// position in the text is known.
std::pair<std::string_view, std::string_view> splitindex::split(std::string_view args) const {
    auto begin = static_cast<std::size_t>(args.data() - text_.data());
    std::size_t end = begin + args.size();
    auto piece = [&](std::size_t from, std::size_t to) { return text_.substr(from, to - from); };
    std::size_t i = begin;
    while (i < end) {
        char c = text_[i];
        if (c == '(') {
            std::int32_t close = match_[i];
            if (close < 0 || static_cast<std::size_t>(close) >= end) break;
            i = static_cast<std::size_t>(close) + 1;
            continue;
        }
        if (c == ',' && lower_[end] < static_cast<std::int32_t>(i) + 1) {
            return {parstree::trim(piece(begin, i)), parstree::trim(piece(i + 1, end))};
        }
        ++i;
    }
    std::int32_t last = prevcomma_[end];
    if (last < static_cast<std::int32_t>(begin)) return {piece(begin, begin), piece(end, end)};
    auto at = static_cast<std::size_t>(last);
    return {piece(begin, at), piece(at + 1, end)};
}

parstree::parstree(std::vector<table> tables, std::string query, std::vector<diagnostic>* warnings,
                   steprecorder* recorder)
    : query_(std::move(query)),
      tables_(std::move(tables)),
      index_(query_),
      recorder_(recorder),
      warnings_(warnings) {
    if (recorder_) recorder_->setquery(query_);
    for (std::size_t i = 0; i < tables_.size(); ++i) byname_.emplace(tables_[i]->tablename(), i);
    std::size_t earlier = warnings_ ? warnings_->size() : 0;
    try {
        result_ = start(trim(query_));
    } catch (failure& stop) {
        placefailure(stop);
        throw;
    }
    // Parentheses that do not balance change what the query says without failing it, since
    // the last character of every expression is dropped whatever it is. Said first, as it
    // concerns the whole query.
    if (!warnings_) return;
    if (auto found = findimbalance(query_)) {
        warnings_->insert(warnings_->begin() + static_cast<std::ptrdiff_t>(earlier),
                          aboutimbalance(*found, severity::warning, query_));
    }
}

// Pieces become places; an operator's own error goes to its head and its notes about the
// first and the second operand to those. A query whose parentheses do not balance was
// probably not cut as meant, so the failure says so.
void parstree::placefailure(failure& stop) const {
    placepieces(stop, query_);
    if (stop.detail.message.empty()) return;
    if (stop.detail.line == 0) {
        placeat(stop.detail, site_.head, query_);
        auto& notes = stop.detail.notes;
        if (notes.size() >= 1 && notes[0].line == 0) placeat(notes[0], site_.left, query_);
        if (notes.size() >= 2 && notes[1].line == 0) placeat(notes[1], site_.right, query_);
    }
    if (auto found = findimbalance(query_)) {
        stop.detail.notes.push_back(aboutimbalance(*found, severity::note, query_));
    }
}

parstree::table parstree::result() const {
    auto thinned = std::make_shared<datatable>(*result_);
    thinned->makeuniqe();
    return thinned;
}

std::string_view parstree::trim(std::string_view text) {
    return datatable::trim_all(text);
}

bool parstree::iscommand(std::string_view head) {
    for (std::string_view word : kCommandWords) {
        if (contains(head, word)) return true;
    }
    return false;
}

bool parstree::islogicexpr(std::string_view head) {
    for (std::string_view word : kConditionWords) {
        if (contains(head, word)) return true;
    }
    return false;
}

bool parstree::isvalid(std::string_view text) {
    std::size_t open = 0;
    for (char c : text) {
        if (c == '(')
            ++open;
        else if (c == ')' && open > 0)
            --open;
    }
    return open == 0;
}

std::pair<std::string_view, std::string_view> parstree::cut(std::string_view text) {
    std::size_t open = text.find('(');
    std::size_t last = text.empty() ? 0 : text.size() - 1;
    if (open == std::string_view::npos) return {text, text.substr(0, last)};
    if (open >= last) return {text.substr(0, open), text.substr(open + 1, 0)};
    return {text.substr(0, open), text.substr(open + 1, last - open - 1)};
}

parstree::table parstree::lookup(std::string_view head) const {
    auto found = byname_.find(std::string(head));
    if (found != byname_.end()) return tables_[found->second];
    if (head.empty()) {
        bool whole = trim(query_).empty();
        queryerror problem(whole ? "the query is empty: it needs a table name or a command"
                                 : "a table name is missing here",
                           head);
        noteoddhead(problem, head);
        problem.raise();
    }
    // A head followed by "(" was probably meant as a command.
    const char* after = head.data() + head.size();
    bool called = after < query_.data() + query_.size() && *after == '(';
    std::vector<std::string_view> names;
    if (called) names.assign(std::begin(kCommandWords), std::end(kCommandWords));
    for (const auto& [name, index] : byname_) names.push_back(name);
    std::vector<std::string> closest = closestnames(head, names);
    queryerror problem("no table named " + quoted(head), head);
    problem.note(didyoumean(closest));
    noteoddhead(problem, head);
    if (head.find(',') != std::string_view::npos && !findimbalance(query_)) {
        problem.note("a table name holds no comma: is there one operand too many?");
    }
    problem.raise();
}

// A condition must start with a condition word; the closest ones are suggested.
void parstree::notacondition(std::string_view condition, std::string_view head) const {
    if (trim(condition).empty()) {
        queryerror problem("a condition is missing here", condition);
        noteoddhead(problem, condition);
        problem.raise(channel::out, kParsingError);
    }
    std::vector<std::string> closest = closestnames(head, kAllConditionWords);
    queryerror problem(quoted(head) +
                           " is not a condition: a condition starts with EQ, NEQ, LT, LTE, GT, "
                           "GTE, AND, OR or NOT",
                       head);
    problem.note(didyoumean(closest));
    noteoddhead(problem, condition);
    if (closest.empty()) {
        problem.note(
            "conditions read like EQ(a, '1'), AND(EQ(a, '1'), LT(b, c)) or "
            "NOT(EQ(a, '1')), with no blank before \"(\"");
    }
    problem.raise(channel::out, kParsingError);
}

// A failure in an operand of a head that only holds a command or condition word says how
// that head was read: the operand was probably not meant as one.
void parstree::noteoddhead(queryerror& problem, std::string_view piece) const {
    if (!oddhead_.head.data()) return;
    const char* at = trim(piece).data();
    bool first = at == trim(oddhead_.left).data();
    bool second = oddcommand_ && at == trim(oddhead_.right).data();
    if (!first && !second) return;
    std::string_view word;
    for (std::string_view known : kAllConditionWords) {
        if (contains(oddhead_.head, known)) word = known;
    }
    if (oddcommand_) {
        for (std::string_view known : kCommandWords) {
            if (contains(oddhead_.head, known)) {
                word = known;
                break;
            }
        }
    }
    std::string role = oddcommand_ ? (first ? "the table" : "the condition") : "the operand";
    std::string text = "this is " + role + " of " + quoted(oddhead_.head) + ", which is not a " +
                       (oddcommand_ ? "command" : "condition") + " word but holds " + quoted(word) +
                       ": it is read as " + (oddcommand_ ? "select" : "NOT");
    if (trim(oddhead_.head) == word) {
        text += "; no blank may stand between " + quoted(word) + " and its \"(\"";
    }
    problem.note(std::move(text), oddhead_.head);
}

// A head that holds a command or condition word without being one is read as select or NOT;
// that is rarely what was meant.
void parstree::warnhead(std::string_view head, bool command) {
    std::string_view word;
    if (command) {
        for (std::string_view known : kCommandWords) {
            if (contains(head, known)) word = known;
            if (!word.empty()) break;
        }
    } else {
        for (std::string_view known : kAllConditionWords) {
            if (contains(head, known)) word = known;
        }
    }
    diagnostic warning = aboutpiece(
        severity::warning,
        quoted(head) + " is not a " + (command ? "command" : "condition") + " word but holds " +
            quoted(word) + ": it is read as " + (command ? "select" : "NOT"),
        head, query_);
    std::string_view trimmed = trim(head);
    if (trimmed == word && trimmed.size() < head.size()) {
        std::size_t blank = head.find(' ');
        warning.notes.push_back(
            aboutpiece(severity::note,
                       "no blank may stand between \"" + std::string(word) + "\" and its \"(\"",
                       head.substr(blank, 1), query_));
    }
    warnings_->push_back(std::move(warning));
}

// Values compare as text whatever the column's type, so an order comparison on numbers
// sorts "10" before "9".
void parstree::warnordering(std::string_view head, std::string_view left, std::string_view right,
                            const datatable& source) {
    for (std::string_view operand : {left, right}) {
        operand = trim(operand);
        if (operand.find('\'') != std::string_view::npos) continue;
        const column* col = source.find(operand);
        if (!col || !contains(col->coltype(), "int")) continue;
        warnings_->push_back(aboutpiece(
            severity::warning,
            std::string(head) + " compares values as text, whatever the type of " +
                quoted(operand) + " (" + shortened(col->coltype()) + "): '10' sorts before '9'",
            head, query_));
        return;
    }
}

// A step is named by what it is evaluated as, which evaluate() and evaluatelogic() decide
// below; the pieces are cut the same way a second time, only when recording.
parstree::table parstree::start(std::string_view expression) {
    if (recorder_) return recordedstart(expression);
    return evaluate(expression);
}

parstree::table parstree::recordedstart(std::string_view expression) {
    auto [head, args] = cut(expression);
    if (!iscommand(head)) {
        recorder_->begin("table", expression, {});
    } else {
        std::string_view op = "select";
        for (std::string_view word : {"union", "minus", "product", "project", "rename"}) {
            if (head == word) op = word;
        }
        auto [left, right] = index_.split(args);
        recorder_->begin(op, expression, {left, right});
    }
    table result = evaluate(expression);
    recorder_->end(*result);
    return result;
}

parstree::table parstree::startlogic(std::string_view condition, const table& source) {
    if (recorder_) return recordedstartlogic(condition, source);
    return evaluatelogic(condition, source);
}

parstree::table parstree::recordedstartlogic(std::string_view condition, const table& source) {
    auto [head, args] = cut(condition);
    std::string_view op = "NOT";
    for (std::string_view word : {"EQ", "NEQ", "LT", "LTE", "GT", "GTE", "AND", "OR"}) {
        if (head == word) op = word;
    }
    std::string_view left = args, right;
    if (!contains(head, "NOT")) std::tie(left, right) = index_.split(args);
    if (op == "NOT") {
        recorder_->begin(op, condition, {left});
    } else {
        recorder_->begin(op, condition, {left, right});
    }
    table result = evaluatelogic(condition, source);
    recorder_->end(*result);
    return result;
}

// A head that holds a command word but is none of the exact ones ("union (", "preselect")
// is evaluated as select. For the two-table operators the right operand goes first, which
// decides whose error is reported when both operands are wrong.
parstree::table parstree::evaluate(std::string_view expression) {
    levelguard level(level_, expression);
    auto [head, args] = cut(expression);
    if (!iscommand(head)) return lookup(head);
    auto [left, right] = index_.split(args);
    if (head == "union" || head == "minus" || head == "product") {
        table second = start(right);
        table first = start(left);
        site_ = {head, left, right};
        if (head == "union") return uunion(first, second);
        if (head == "minus") return minus(first, second);
        return product(first, second);
    }
    if (head != "project" && head != "rename" && head != "select") {
        oddhead_ = {head, left, right};
        oddcommand_ = true;
        if (warnings_) warnhead(head, true);
    }
    table source = start(left);
    site_ = {head, left, right};
    if (head == "project") return project(source, right);
    if (head == "rename") return rename(source, right);
    return select(source, right);
}

// A NOT head takes its whole argument text as its one operand. Any head that holds a
// condition word but is none of the exact ones is evaluated as NOT of its left operand.
parstree::table parstree::evaluatelogic(std::string_view condition, const table& source) {
    levelguard level(level_, condition);
    auto [head, args] = cut(condition);
    if (!islogicexpr(head)) notacondition(condition, head);
    std::string_view left = args, right;
    if (!contains(head, "NOT")) std::tie(left, right) = index_.split(args);
    if (warnings_ && (head == "LT" || head == "LTE" || head == "GT" || head == "GTE")) {
        warnordering(head, left, right, *source);
    }
    if (head == "EQ") return source->EQ(left, right);
    if (head == "NEQ") return source->NEQ(left, right);
    if (head == "LT") return source->LT(left, right);
    if (head == "LTE") return source->LTE(left, right);
    if (head == "GT") return source->GT(left, right);
    if (head == "GTE") return source->GTE(left, right);
    if (head == "AND") return startlogic(right, startlogic(left, source));
    if (head == "OR") {
        table second = startlogic(right, source);
        table first = startlogic(left, source);
        site_ = {head, left, right};
        return uunion(first, second);
    }
    if (head != "NOT") {
        oddhead_ = {head, left, {}};
        oddcommand_ = false;
        if (warnings_) warnhead(head, false);
    }
    table kept = startlogic(left, source);
    site_ = {head, left, right};
    return minus(source, kept);
}

// An operand that only this call holds is a temporary result: it may take the other
// operand's rows in place, so that a chain of unions costs the rows each level adds.
parstree::table parstree::uunion(const table& first, const table& second) {
    if (second.use_count() == 1 &&
        std::const_pointer_cast<datatable>(second)->absorb(*first, true)) {
        return second;
    }
    if (first.use_count() == 1 &&
        std::const_pointer_cast<datatable>(first)->absorb(*second, false)) {
        return first;
    }
    return std::make_shared<datatable>(*first, *second, datatable::kUnion);
}

parstree::table parstree::minus(const table& first, const table& second) {
    return std::make_shared<datatable>(*first, *second, datatable::kDifference);
}

parstree::table parstree::product(const table& first, const table& second) {
    return std::make_shared<datatable>(*first, *second);
}

parstree::table parstree::project(const table& source, std::string_view columnlist) {
    return std::make_shared<datatable>(*source, columnlist, datatable::projection{});
}

parstree::table parstree::rename(const table& source, std::string_view header) {
    return std::make_shared<datatable>(*source, header, datatable::renaming{});
}

parstree::table parstree::select(const table& source, std::string_view condition) {
    return startlogic(trim(condition), source);
}

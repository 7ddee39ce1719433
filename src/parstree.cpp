// Expression and condition evaluation over substrings of the query text.
#include "parstree.h"

#include <limits>
#include <tuple>

#include "errors.h"

namespace {

constexpr std::string_view kCommandWords[] = {"union",   "minus",  "product",
                                              "project", "rename", "select"};
constexpr std::string_view kConditionWords[] = {"EQ", "NEQ", "LT", "LTE", "GT", "AND", "OR", "NOT"};

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Counts the levels of recursion in evaluation and refuses to go deeper than the limit.
class levelguard {
  public:
    explicit levelguard(int& depth) : depth_(depth) {
        if (++depth_ > parstree::kMaxDepth) {
            fail(channel::err, "Query error! The query is nested more than " +
                                   std::to_string(parstree::kMaxDepth) + " levels deep.\n");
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
        fail(channel::err, "Query error! The query line is too long.\n");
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

parstree::parstree(std::vector<table> tables, std::string query)
    : query_(std::move(query)), tables_(std::move(tables)), index_(query_) {
    for (std::size_t i = 0; i < tables_.size(); ++i) byname_.emplace(tables_[i]->tablename(), i);
    result_ = start(trim(query_));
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
    if (found == byname_.end())
        fail(channel::err, "Query error! No table named " + quoted(head) + ".\n");
    return tables_[found->second];
}

// A head that holds a command word but is none of the exact ones ("union (", "preselect")
// is evaluated as select. For the two-table operators the right operand goes first, which
// decides whose error is reported when both operands are wrong.
parstree::table parstree::start(std::string_view expression) {
    levelguard level(level_);
    auto [head, args] = cut(expression);
    if (!iscommand(head)) return lookup(head);
    auto [left, right] = index_.split(args);
    if (head == "union" || head == "minus" || head == "product") {
        table second = start(right);
        table first = start(left);
        if (head == "union") return uunion(first, second);
        if (head == "minus") return minus(first, second);
        return product(first, second);
    }
    table source = start(left);
    if (head == "project") return project(source, right);
    if (head == "rename") return rename(source, right);
    return select(source, right);
}

// A NOT head takes its whole argument text as its one operand. Any head that holds a
// condition word but is none of the exact ones is evaluated as NOT of its left operand.
parstree::table parstree::startlogic(std::string_view condition, const table& source) {
    levelguard level(level_);
    auto [head, args] = cut(condition);
    if (!islogicexpr(head)) fail(channel::out, kParsingError);
    std::string_view left = args, right;
    if (!contains(head, "NOT")) std::tie(left, right) = index_.split(args);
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
        return uunion(first, second);
    }
    return minus(source, startlogic(left, source));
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

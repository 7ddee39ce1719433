// Evaluation of the query tree: expressions to tables, conditions to the rows that pass.
#include "eval/parstree.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "diag/diagnostics.h"
#include "diag/errors.h"
#include "diag/suggest.h"
#include "query/cutting.h"

namespace relquery {

namespace {

// Where an operator node stands: its head and its two operands.
opsite siteof(const querytree& tree, const querynode& node) {
    place second = node.operandcount > 1 ? tree.placeof(node.operands[1]) : place{};
    return {tree.placeof(node.head), tree.placeof(node.operands[0]), second, {}};
}

}  // namespace

parstree::parstree(const std::vector<std::unique_ptr<datatable>>& tables, const querytree& tree,
                   std::vector<evalobserver*> observers, evalplan plan)
    : tree_(tree),
      tables_(tables),
      observers_(std::move(observers)),
      planned_(plan == evalplan::planned) {
    if (tree_.toolong()) queryerror(diagid::query_too_long, {}).raise();
    // Watched runs show every step of the query as written, each copy of an expression too.
    if (planned_ && observers_.empty()) repeats_ = repeats(tree_);
    for (std::size_t i = 0; i < tables_.size(); ++i) byname_.emplace(tables_[i]->tablename(), i);
    result_.emplace(start(tree_.root()));
    result_->settled();
}

std::unique_ptr<datatable> parstree::result() const {
    auto thinned = std::make_unique<datatable>(**result_);
    thinned->makeuniqe();
    return thinned;
}

// Without observers no frame of its own is added: every level of nesting costs stack.
parstree::table parstree::start(const querynode& expression) {
    if (!observers_.empty()) return observed(expression, nullptr);
    if (int original = repeats_.original(expression); original >= 0) {
        return remembered(original, expression);
    }
    return evaluate(expression);
}

// The table of a repeated expression, evaluated at its first copy met and lent to every
// copy; none may change it, so a union cannot take rows into it.
parstree::table parstree::remembered(int original, const querynode& expression) {
    auto& [owned, kept] = kept_[original];
    if (!kept) {
        table made = evaluate(expression);
        made.settled();
        owned = made.release();
        kept = owned ? owned.get() : &*made;
    }
    return table(*kept);
}

parstree::table parstree::startlogic(const querynode& condition, const datatable& source) {
    if (!observers_.empty()) return observed(condition, &source);
    return evaluatelogic(condition, source);
}

parstree::table parstree::observed(const querynode& node, const datatable* source) {
    for (evalobserver* watcher : observers_) watcher->begin(node, source);
    table result = source ? evaluatelogic(node, *source) : evaluate(node);
    for (evalobserver* watcher : observers_) watcher->end(node, result.settled());
    return result;
}

void parstree::toodeep(const querynode& node) const {
    queryerror(diagid::query_too_deep, tree_.placeof(node.head),
               {std::to_string(querytree::kMaxDepth)})
        .raise();
}

// For the two-table operators the right operand goes first, which decides whose error is
// reported when both operands are wrong.
parstree::table parstree::evaluate(const querynode& expression) {
    const querynode* first = tree_.child(expression, 0);
    const querynode* second = tree_.child(expression, 1);
    switch (expression.kind) {
        case nodekind::toodeep:
            toodeep(expression);
        case nodekind::table:
            return lookup(expression);
        case nodekind::unite:
        case nodekind::minus:
        case nodekind::product: {
            table right = start(*second);
            table left = start(*first);
            opsite site = siteof(tree_, expression);
            if (expression.kind == nodekind::unite) {
                return uunion(std::move(left), std::move(right), site);
            }
            if (expression.kind == nodekind::minus) {
                return minus(left.settled(), right.settled(), site);
            }
            return product(left.settled(), right.settled(), site);
        }
        case nodekind::project:
            return project(start(*first).settled(), tree_.columnlist(expression));
        case nodekind::rename:
            return rename(start(*first).settled(), tree_.renamed(expression));
        default: {
            if (planned_ && first->kind == nodekind::product) {
                return joinselect(expression, *first, *second);
            }
            table source = start(*first);
            return select(source.settled(), *second);
        }
    }
}

bool parstree::rowsneeded() const {
    for (const evalobserver* watcher : observers_) {
        if (watcher->needsrows()) return true;
    }
    return false;
}

// A select over a product runs as a join when its condition holds an equality of a column
// of each side, and applies the comparisons that name one side to that side first. Watched,
// it must show every step as written: it joins only when the condition's first comparison
// is a key, on that key alone, so that each step's table is the one it is on the product.
parstree::table parstree::joinselect(const querynode& select, const querynode& product,
                                     const querynode& condition) {
    for (evalobserver* watcher : observers_) watcher->begin(product, nullptr);
    table right = start(*tree_.child(product, 1));
    table left = start(*tree_.child(product, 0));
    const datatable& first = left.settled();
    const datatable& second = right.settled();
    opsite site = siteof(tree_, product);
    joinplan plan = planjoin(tree_, condition, first, second);
    plannedjoin note{&select, &product, {}, 0, 0, 0, 0};
    bool watched = !observers_.empty();
    bool joinable =
        watched ? plan.leading && !rowsneeded() : !plan.keys.empty() || !plan.filters.empty();
    if (!joinable) {
        table built = this->product(first, second, site);
        for (evalobserver* watcher : observers_) watcher->end(product, built.settled());
        note.joined = built->max();
        joins_.push_back(std::move(note));
        return this->select(built.settled(), condition);
    }
    if (!watched) {
        table result = joinfiltered(first, second, plan, condition, site, note);
        joins_.push_back(std::move(note));
        return result;
    }

    datatable shape(*first.schema(), *second.schema(), site);
    datatable thinfirst(first), thinsecond(second);
    thinfirst.makeuniqe();
    thinsecond.makeuniqe();
    note.firstrows = thinfirst.max();
    note.secondrows = thinsecond.max();
    // The product's first rows pair all of the first operand's rows with the second's first
    // few: the product of those, cut to length.
    unbuiltproduct unbuilt{shape, note.firstrows * note.secondrows, [&](std::size_t count) {
                               std::size_t inner = std::max<std::size_t>(thinfirst.max(), 1);
                               auto outer = thinsecond.head((count + inner - 1) / inner);
                               return datatable(thinfirst, *outer, site).head(count);
                           }};
    for (evalobserver* watcher : observers_) watcher->endunbuilt(product, unbuilt);
    note.keys = {plan.keys.front()};
    table result =
        joinwatched(condition, thinfirst, thinsecond, shape, plan.keys.front(), site, note.joined);
    joins_.push_back(std::move(note));
    return result;
}

// Unwatched: each side keeps only the rows its own comparisons pass, the keys pair the rest,
// and the whole condition then runs on the pairs.
parstree::table parstree::joinfiltered(const datatable& first, const datatable& second,
                                       const joinplan& plan, const querynode& condition,
                                       const opsite& site, plannedjoin& note) {
    std::optional<table> sides[2];
    for (const sidefilter& filter : plan.filters) {
        std::optional<table>& side = sides[filter.second ? 1 : 0];
        const datatable& source = side ? **side : filter.second ? second : first;
        side.emplace(compare(*filter.leaf, source));
    }
    const datatable& a = sides[0] ? **sides[0] : first;
    const datatable& b = sides[1] ? **sides[1] : second;
    note.filters = plan.filters.size();
    std::unique_ptr<datatable> paired;
    if (plan.keys.empty()) {
        paired = std::make_unique<datatable>(a, b, site);
    } else {
        std::vector<joinpair> keys;
        for (const joinkey& key : plan.keys) keys.push_back({key.first, key.second});
        paired = std::make_unique<datatable>(a, b, keys, site);
        note.keys = plan.keys;
    }
    note.joined = paired->max();
    note.firstrows = a.max();
    note.secondrows = b.max();
    table pairs(std::move(paired));
    return startlogic(condition, pairs.settled());
}

// Watched: the condition's steps down to its first comparison, the key, begin on the
// product's shape; the key's step gives the pairs it keeps, and the rest runs on those.
parstree::table parstree::joinwatched(const querynode& condition, const datatable& first,
                                      const datatable& second, const datatable& shape,
                                      const joinkey& key, const opsite& site, std::size_t& joined) {
    for (evalobserver* watcher : observers_) watcher->begin(condition, &shape);
    std::optional<table> result;
    if (condition.kind == nodekind::AND) {
        table kept =
            joinwatched(*tree_.child(condition, 0), first, second, shape, key, site, joined);
        result.emplace(startlogic(*tree_.child(condition, 1), kept.settled()));
    } else {
        std::vector<joinpair> keys{{key.first, key.second}};
        result.emplace(std::make_unique<datatable>(first, second, keys, site));
        joined = (*result)->max();
    }
    for (evalobserver* watcher : observers_) watcher->end(condition, result->settled());
    return std::move(*result);
}

parstree::table parstree::evaluatelogic(const querynode& condition, const datatable& source) {
    const querynode* first = tree_.child(condition, 0);
    const querynode* second = tree_.child(condition, 1);
    switch (condition.kind) {
        case nodekind::toodeep:
            toodeep(condition);
        case nodekind::notacondition:
            notacondition(condition);
        case nodekind::EQ:
        case nodekind::NEQ:
        case nodekind::LT:
        case nodekind::LTE:
        case nodekind::GT:
        case nodekind::GTE:
            return compare(condition, source);
        case nodekind::AND: {
            table kept = startlogic(*first, source);
            return startlogic(*second, kept.settled());
        }
        case nodekind::OR: {
            table later = startlogic(*second, source);
            table earlier = startlogic(*first, source);
            return uunion(std::move(earlier), std::move(later), siteof(tree_, condition));
        }
        default: {
            table kept = startlogic(*first, source);
            return minus(source, kept.settled(), siteof(tree_, condition));
        }
    }
}

// The comparison members of a table, by the word that calls them.
parstree::table parstree::compare(const querynode& comparison, const datatable& source) const {
    using member =
        std::unique_ptr<datatable> (datatable::*)(const comparand&, const comparand&) const;
    static constexpr std::pair<nodekind, member> members[] = {
        {nodekind::EQ, &datatable::EQ}, {nodekind::NEQ, &datatable::NEQ},
        {nodekind::LT, &datatable::LT}, {nodekind::LTE, &datatable::LTE},
        {nodekind::GT, &datatable::GT}, {nodekind::GTE, &datatable::GTE},
    };
    const auto& operands = tree_.compared(comparison);
    for (const auto& [kind, call] : members) {
        if (kind == comparison.kind) return table((source.*call)(operands[0], operands[1]));
    }
    throw std::logic_error("a comparison node of no comparison word");
}

parstree::table parstree::lookup(const querynode& leaf) const {
    std::string_view head = tree_.text(leaf.head);
    auto found = byname_.find(head);
    if (found != byname_.end()) return table(*tables_[found->second]);
    place where = tree_.placeof(leaf.head);
    if (head.empty()) {
        bool whole = trim(tree_.query()).empty();
        queryerror problem(whole ? diagid::query_empty : diagid::table_name_missing, where);
        problem.raise();
    }
    // A head followed by "(" was probably meant as a command.
    bool called = leaf.group >= 0;
    std::vector<std::string_view> names;
    if (called) {
        for (const queryword& word : kCommandWords) names.push_back(word.text);
    }
    for (const auto& [name, index] : byname_) names.push_back(name);
    std::vector<std::string> closest = closestnames(head, names);
    queryerror problem(diagid::no_table, where, {quoted(head)});
    problem.note(didyoumean(closest));
    if (head.find(',') != std::string_view::npos && !tree_.unbalanced()) {
        problem.note("a table name holds no comma: is there one operand too many?");
    }
    problem.raise();
}

// A condition must start with a condition word; the closest ones are suggested.
void parstree::notacondition(const querynode& condition) const {
    if (trim(tree_.text(condition.text)).empty()) {
        queryerror problem(diagid::condition_missing, tree_.placeof(condition.text));
        problem.raise(channel::out, kParsingError);
    }
    std::vector<std::string_view> words;
    for (const queryword& word : kConditionWords) words.push_back(word.text);
    std::string_view head = tree_.text(condition.head);
    std::vector<std::string> closest = closestnames(head, words);
    queryerror problem(diagid::not_a_condition, tree_.placeof(condition.head),
                       {quoted(head), listed(kConditionWords, "or")});
    problem.note(didyoumean(closest));
    if (closest.empty()) {
        problem.note(
            "conditions read like EQ(a, '1'), AND(EQ(a, '1'), LT(b, c)) or "
            "NOT(EQ(a, '1')), with no blank before \"(\"");
    }
    problem.raise(channel::out, kParsingError);
}

// An operand that only this evaluation holds is a temporary result: it may take the other
// operand's rows in place, so that a chain of unions costs the rows each level adds.
parstree::table parstree::uunion(table first, table second, const opsite& site) {
    if (datatable* mine = second.owned(); mine && mine->absorb(first.settled(), true)) {
        return second;
    }
    if (datatable* mine = first.owned(); mine && mine->absorb(second.settled(), false)) {
        return first;
    }
    return table(
        std::make_unique<datatable>(first.settled(), second.settled(), datatable::kUnion, site));
}

parstree::table parstree::minus(const datatable& first, const datatable& second,
                                const opsite& site) {
    return table(std::make_unique<datatable>(first, second, datatable::kDifference, site));
}

parstree::table parstree::product(const datatable& first, const datatable& second,
                                  const opsite& site) {
    return table(std::make_unique<datatable>(first, second, site));
}

parstree::table parstree::project(const datatable& source, const std::vector<piece>& columnlist) {
    return table(std::make_unique<datatable>(source, columnlist, datatable::projection{}));
}

parstree::table parstree::rename(const datatable& source, const renameheader& header) {
    return table(std::make_unique<datatable>(source, header, datatable::renaming{}));
}

parstree::table parstree::select(const datatable& source, const querynode& condition) {
    return startlogic(condition, source);
}

}  // namespace relquery

// The evaluator: walks the query tree, looks tables up and applies the operators.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "eval/observer.h"
#include "plan/joinplan.h"
#include "plan/repeats.h"
#include "query/querytree.h"
#include "table/datatable.h"

namespace relquery {

// A table that evaluation gave: an input table it only refers to, or an intermediate result
// that it owns and may therefore change (a union takes the other operand's rows into it).
class evaltable {
  public:
    explicit evaltable(const datatable& input) : table_(&input) {}
    explicit evaltable(std::unique_ptr<datatable> owned)
        : owned_(std::move(owned)), table_(owned_.get()) {}

    // The table to read: a union that took in more rows has them put in order first.
    const datatable& settled() {
        if (owned_) owned_->settle();
        return *table_;
    }
    const datatable& operator*() const { return *table_; }
    const datatable* operator->() const { return table_; }
    // The table when this evaluation owns it, else null.
    datatable* owned() { return owned_.get(); }
    std::unique_ptr<datatable> release() { return std::move(owned_); }

  private:
    std::unique_ptr<datatable> owned_;
    const datatable* table_;
};

// How the query is run: as planned (joins by hashing, repeated expressions once), or
// literally, operator by operator as written, which the plan must match byte for byte.
enum class evalplan { planned, literal };

// A select over a product as the plan ran it, for --explain.
struct plannedjoin {
    const querynode* select = nullptr;
    const querynode* product = nullptr;
    std::vector<joinkey> keys;                    // empty when the product was built
    std::size_t filters = 0;                      // comparisons applied to one side before the join
    std::uint64_t firstrows = 0, secondrows = 0;  // the operands' rows, repeated ones removed
    std::size_t joined = 0;                       // the pairs the keys kept
};

class parstree {
  public:
    using table = evaltable;

    // Evaluates the whole query over the input tables at once; the observers are told of
    // every step. The tables and the tree must outlive the parstree. A failure thrown from
    // here has its places in the query.
    parstree(const std::vector<std::unique_ptr<datatable>>& tables, const querytree& tree,
             std::vector<evalobserver*> observers = {}, evalplan plan = evalplan::planned);
    // The result with its repeated rows removed, as a table of its own: a query that names an
    // input table gets a thinned copy, so the input table itself prints unchanged.
    std::unique_ptr<datatable> result() const;
    // Every select over a product met, in the order they finished.
    const std::vector<plannedjoin>& joins() const { return joins_; }

    table start(const querynode& expression);
    table startlogic(const querynode& condition, const datatable& source);

    static table uunion(table first, table second, const opsite& site = {});
    static table minus(const datatable& first, const datatable& second, const opsite& site = {});
    static table product(const datatable& first, const datatable& second, const opsite& site = {});
    static table project(const datatable& source, const std::vector<piece>& columnlist);
    static table rename(const datatable& source, const renameheader& header);
    table select(const datatable& source, const querynode& condition);

  private:
    table evaluate(const querynode& expression);
    table evaluatelogic(const querynode& condition, const datatable& source);
    table observed(const querynode& node, const datatable* source);
    table compare(const querynode& comparison, const datatable& source) const;
    table lookup(const querynode& leaf) const;
    table remembered(int original, const querynode& expression);
    table joinselect(const querynode& select, const querynode& product, const querynode& condition);
    table joinfiltered(const datatable& first, const datatable& second, const joinplan& plan,
                       const querynode& condition, const opsite& site, plannedjoin& note);
    table joinwatched(const querynode& condition, const datatable& first, const datatable& second,
                      const datatable& shape, const joinkey& key, const opsite& site,
                      std::size_t& joined);
    bool rowsneeded() const;
    [[noreturn]] void notacondition(const querynode& condition) const;
    [[noreturn]] void toodeep(const querynode& node) const;

    const querytree& tree_;
    const std::vector<std::unique_ptr<datatable>>& tables_;
    // Hashes a name, held or looked up, the same way: a lookup needs no copy of the name.
    struct namehash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    // The first table of each name.
    std::unordered_map<std::string, std::size_t, namehash, std::equal_to<>> byname_;
    std::vector<evalobserver*> observers_;
    bool planned_;
    // Unwatched planned runs evaluate each repeated expression once, keeping its table here
    // by the node of its first copy.
    repeats repeats_;
    std::unordered_map<int, std::pair<std::unique_ptr<datatable>, const datatable*>> kept_;
    std::vector<plannedjoin> joins_;
    std::optional<table> result_;
};

}  // namespace relquery

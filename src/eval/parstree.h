// The evaluator: walks the query tree, looks tables up and applies the operators.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "eval/observer.h"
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

  private:
    std::unique_ptr<datatable> owned_;
    const datatable* table_;
};

class parstree {
  public:
    using table = evaltable;

    // Evaluates the whole query over the input tables at once; the observers are told of
    // every step. The tables and the tree must outlive the parstree. A failure thrown from
    // here has its places in the query.
    parstree(const std::vector<std::unique_ptr<datatable>>& tables, const querytree& tree,
             std::vector<evalobserver*> observers = {});
    // The result with its repeated rows removed, as a table of its own: a query that names an
    // input table gets a thinned copy, so the input table itself prints unchanged.
    std::unique_ptr<datatable> result() const;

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
    std::optional<table> result_;
};

}  // namespace relquery

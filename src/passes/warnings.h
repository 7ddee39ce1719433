// Warnings about what a query probably does not mean, found as it is evaluated.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/diagnostic.h"
#include "eval/observer.h"
#include "query/querytree.h"

namespace relquery {

class querywarnings : public evalobserver {
  public:
    // The warnings go to the end of `found`, after those it holds already.
    querywarnings(const querytree& tree, std::vector<diagnostic>& found)
        : tree_(tree), found_(found) {}

    void begin(const querynode& node, const datatable* input) override;
    void end(const querynode& node, const datatable& table) override;
    // Warnings read the rows of the tables that ordering comparisons are applied to, and
    // of no other step; a plan never gives those an unbuilt product.
    bool needsrows() const override { return false; }
    void endunbuilt(const querynode& node, const unbuiltproduct& product) override {
        end(node, product.shape);
    }

  private:
    void oddhead(const querynode& node);
    void ordering(const querynode& node, const datatable& source);
    void renaming(const querynode& rename, const datatable& source);
    void selfcompared(const querynode& comparison);
    void caseonly(const querynode& comparison, const datatable& source);
    void settypes(const querynode& node, const datatable& table);

    const querytree& tree_;
    std::vector<diagnostic>& found_;
    // The columns of each operand of a union or minus, in column order, with their types,
    // kept from the operand's end to the operator's.
    struct typedcolumn {
        std::string name, type;
        bool quoted;  // a "char" column, quoted in the row text
    };
    std::unordered_map<const querynode*, std::pair<std::string, std::vector<typedcolumn>>>
        operands_;
};

}  // namespace relquery

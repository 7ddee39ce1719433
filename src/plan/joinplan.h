// How a select over a product can run without building the product: the equalities of its
// condition that pair a column of each side (the join's keys) and the comparisons that name
// one side only (applied to that side first). Decided from the condition's shape and the
// operands' columns, never from rows, so a plan is known before any row is read.
#pragma once

#include <string_view>
#include <vector>

#include "query/querytree.h"
#include "table/datatable.h"

namespace relquery {

// An equality of a column of the first operand with a column of the second.
struct joinkey {
    std::string_view first, second;  // the column names
    const querynode* leaf = nullptr;
};

// A comparison whose columns all belong to one operand.
struct sidefilter {
    const querynode* leaf = nullptr;
    bool second = false;  // it names the second operand's columns, else the first's
};

struct joinplan {
    // Every key among the conditions joined by AND, in the order the condition applies them.
    std::vector<joinkey> keys;
    std::vector<sidefilter> filters;
    // The condition applies a key before anything else: evaluated on the joined rows, each
    // of its steps sees the table it sees on the product.
    bool leading = false;
};

// The plan for `condition` applied to the product of `first` and `second`.
joinplan planjoin(const querytree& tree, const querynode& condition, const datatable& first,
                  const datatable& second);

}  // namespace relquery

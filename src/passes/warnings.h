// Warnings about what a query probably does not mean, found as it is evaluated.
#pragma once

#include <vector>

#include "diag/diagnostic.h"
#include "eval/observer.h"
#include "query/querytree.h"

namespace relquery {

class querywarnings : public evalobserver {
  public:
    // The warnings go to the end of `found`, after those it holds already.
    querywarnings(const querytree& tree, std::vector<diagnostic>& found)
        : tree_(tree), found_(found), from_(found.size()) {}

    void begin(const querynode& node, const datatable* input) override;
    void end(const querynode&, const datatable&) override {}

    // Once the query has been evaluated: parentheses that do not balance change what the query
    // says without failing it, since the last character of every expression is dropped
    // whatever it is. Said first of the query's warnings, as it concerns the whole query.
    void finish();

  private:
    void oddhead(const querynode& node);
    void ordering(const querynode& node, const datatable& source);

    const querytree& tree_;
    std::vector<diagnostic>& found_;
    std::size_t from_;  // where this query's warnings start in found_
};

}  // namespace relquery

// Warnings about what a query probably does not mean, found as it is evaluated.
#pragma once

#include <vector>

#include "diag/diagnostic.h"
#include "eval/observer.h"
#include "query/querytree.h"

namespace relquery {

class querywarnings : public evalobserver {
  public:
    explicit querywarnings(const querytree& tree) : tree_(tree) {}

    void begin(const querynode& node, const datatable* input) override;
    void end(const querynode&, const datatable&) override {}

    // Once the query has been evaluated: parentheses that do not balance change what the query
    // says without failing it, since the last character of every expression is dropped
    // whatever it is. Said first, as it concerns the whole query.
    void finish();
    std::vector<diagnostic>& found() { return found_; }

  private:
    void oddhead(const querynode& node);
    void ordering(const querynode& node, const datatable& source);

    const querytree& tree_;
    std::vector<diagnostic> found_;
};

}  // namespace relquery

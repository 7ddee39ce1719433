// The expansion of a query file into the one-line query: every statement name replaced by its
// statement's expression and every sugar word (join, natjoin, intersect, divide, rename by
// column name) by its construction in the commands of the one-line language, worked out from
// the columns of the loaded tables.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/errors.h"
#include "notation/bound.h"
#include "notation/sourcemap.h"
#include "query/queryfile.h"
#include "table/datatable.h"

namespace relquery {

struct expansion {
    std::string line;  // the one-line query
    std::shared_ptr<const sourcemap> map;
    std::vector<diagnostic> warnings;  // statements the query never uses
    // The query's result as the expander read it, without rows: null when the expander could
    // not work it out (evaluation then fails, with the error in its own order).
    std::shared_ptr<const datatable> shape;
    // Why the shape could not be worked out: evaluation meets the same error first, at the
    // same place, but in the words of the one-line query.
    std::optional<failure> failed;
    // The file bound over the tables, which the expansion was written from.
    std::shared_ptr<const boundfile> bound;
};

// Expands the file over the tables; `path` names the file in notes. A mistake ends the run
// with an error placed in the file.
expansion expand(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables,
                 const std::string& path);

}  // namespace relquery

// The names of a query file resolved, and each expression checked against what its place
// asks for: a table, a condition, an operand of a comparison or a column.
#pragma once

#include <memory>
#include <vector>

#include "diag/diagnostic.h"
#include "query/queryfile.h"
#include "table/datatable.h"

namespace relquery {

struct resolution {
    std::vector<int> target;           // for each node: the statement a name stands for, or -1
    std::vector<bool> needed;          // for each statement: whether the query uses it
    std::vector<diagnostic> warnings;  // about the statements it does not use
};

// Resolves and checks in file order; the first mistake ends the run with an error placed in
// the file.
resolution resolve(const queryfile& file, const std::vector<std::unique_ptr<datatable>>& tables);

}  // namespace relquery

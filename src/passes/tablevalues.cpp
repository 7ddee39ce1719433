// Tables as values for the page: the first rows, exactly as held.
#include "passes/tablevalues.h"

#include <utility>

#include "table/datatable.h"

namespace relquery {

tablevalues valuesof(const datatable& table, std::string name, std::size_t most) {
    tablevalues values;
    values.name = std::move(name);
    const auto& columns = table.columns();
    for (const column& col : columns) {
        values.columns.push_back({col.colname(), col.coltype(), !col.isint()});
    }
    // `find` hands back a pointer to one of the columns in `columns`, so subtracting data() gives
    // its position. A declaration without a matching column is left out of `declared`.
    for (const auto& declaration : table.declarations()) {
        if (const column* found = table.find(declaration.second)) {
            values.declared.push_back(static_cast<std::size_t>(found - columns.data()));
        }
    }
    // The full count, even when `most` is lower: a table of 10 rows with `most` 3 reports 10 and
    // carries the values of 3.
    values.rows = columns.empty() ? 0 : table.max();
    for (std::size_t r = 0; r < values.rows && r < most; ++r) {
        std::vector<std::string> row;
        row.reserve(columns.size());
        for (const column& col : columns) row.emplace_back(col.get(r));
        values.values.push_back(std::move(row));
    }
    return values;
}

}  // namespace relquery

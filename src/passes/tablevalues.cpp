// Tables as values for the page: the first rows, exactly as held.
#include "passes/tablevalues.h"

#include "table/datatable.h"

namespace relquery {

namespace {

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

tablevalues valuesof(const datatable& table, std::size_t most, std::size_t longestname) {
    tablevalues values;
    values.name =
        longestname == std::string::npos ? table.tablename() : shortname(table, longestname);
    const auto& columns = table.columns();
    for (const column& col : columns) {
        values.columns.push_back({col.colname(), col.coltype(), !col.isint()});
    }
    values.rows = columns.empty() ? 0 : table.max();
    for (std::size_t r = 0; r < values.rows && r < most; ++r) {
        std::vector<std::string> row;
        row.reserve(columns.size());
        for (const column& col : columns) row.emplace_back(col.get(r));
        values.values.push_back(std::move(row));
    }
    return values;
}

// Cut between whole UTF-8 characters (at most three bytes back: no character is longer, and
// a name that is no UTF-8 is cut where it falls).
std::string shortname(const datatable& table, std::size_t most) {
    std::string name = table.name().prefix(most + 1);
    if (name.size() <= most) return name;
    std::size_t at = most;
    for (int moved = 0; moved < 3 && at > 0 && continuation(name[at]); ++moved) --at;
    name.resize(at);
    return name + "...";
}

}  // namespace relquery

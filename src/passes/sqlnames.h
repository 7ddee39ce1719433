// What an SQL script is made from, and the names its tables and columns get in each engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "passes/sqldialect.h"
#include "query/querytree.h"
#include "table/datatable.h"

namespace relquery {

// A run whose query has already been evaluated without error.
struct sqlsource {
    const querytree& tree;
    const std::vector<std::unique_ptr<datatable>>& tables;  // the input tables, in file order
    const std::vector<long>& headerlines;  // each table's header line; its rows follow it
};

// An input table's SQL names.
struct sqltablenames {
    std::string table;
    std::string ordinal;               // the column that keeps the input order
    std::vector<std::string> columns;  // in column order
};

// SQL names of the tables and their columns: relquery's own, except where the engine would
// take two for one (SQLite and DuckDB match names without regard to ASCII case), where a name
// is empty, or where it looks like a step of a script or a name the engine keeps; those get a
// number ("R (2)"), in front where the engine keeps every name that starts alike
// ("2 sqlite_stat1"). When `imported`, the tables are loaded by SQLite's .import, which would
// read a table name that starts with "-" as an option: such a name gets a number in front too.
std::vector<sqltablenames> nametables(const std::vector<std::unique_ptr<datatable>>& tables,
                                      sqldialect dialect, bool imported = false);

}  // namespace relquery

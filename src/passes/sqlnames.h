// What an SQL script is made from, and the names its tables and columns get in each engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "passes/sqldialect.h"
#include "query/querytree.h"
#include "table/datatable.h"

namespace relquery {

// What a piece of the one-line query was written as in the query file it was expanded from:
// a use of a statement's name, or a sugar word.
struct sqlorigin {
    enum class kind : std::uint8_t { statement, join, natjoin, intersect, divide };
    kind what = kind::statement;
    int statement = -1;                       // a statement: which one
    std::string name;                         // a statement: its name
    std::string text;                         // a statement: as written, on one line
    std::vector<std::string> shared;          // natjoin: the columns it joins on
    std::shared_ptr<const datatable> schema;  // what the piece gives, without rows
};

struct sqlorigins {
    // By the piece's byte offset and length in the one-line query; of two for the same
    // piece, the outer first.
    std::map<std::pair<std::size_t, std::size_t>, std::vector<sqlorigin>> at;
    // The expression of the query file that the piece at this offset and length of the
    // one-line query was written as, on one line; empty when it is not one.
    std::function<std::string(std::size_t, std::size_t)> written;
};

// A run whose query has already been evaluated without error.
struct sqlsource {
    const querytree& tree;
    const std::vector<std::unique_ptr<datatable>>& tables;  // the input tables, in file order
    const std::vector<long>& headerlines;  // each table's header line; its rows follow it
    // With a query file: where the query's pieces came from, for the readable form.
    const sqlorigins* origins = nullptr;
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

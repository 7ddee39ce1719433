// The query as an SQL script: the input tables as SQL tables and one SELECT that gives
// relquery's result, row for row and in order, in SQLite, DuckDB or PostgreSQL.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "passes/sqldialect.h"
#include "query/querytree.h"
#include "table/datatable.h"
#include "table/outbuffer.h"

namespace relquery {

// What a script is made from: a run whose query has already been evaluated without error.
struct sqlsource {
    const querytree& tree;
    const std::vector<std::unique_ptr<datatable>>& tables;  // the input tables, in file order
    const std::vector<long>& headerlines;  // each table's header line; its rows follow it
};

// The translation is made and checked when the script is constructed, so a name or value that
// the dialect cannot hold ends the run before any byte is written. The walk over the query
// recurses once per nesting level, like the evaluation, so it needs as deep a stack.
class sqlscript {
  public:
    sqlscript(const sqlsource& source, sqldialect dialect, bool nodata);
    // Writes the whole script; false when the output could not be written.
    bool write(outbuffer& out) const;

    // A name in double quotes, its own double quotes doubled.
    static std::string identifier(std::string_view name);
    // A value as a literal that reads back as exactly its bytes in the dialect.
    static std::string literal(std::string_view value, sqldialect dialect);
    // A text fit for an SQL line comment: control bytes, backslashes and bytes that are not
    // UTF-8 are written as \xHH (\\ for a backslash), so nothing can end the comment early.
    static std::string commenttext(std::string_view text);
    static bool isutf8(std::string_view text);

  private:
    struct tablenames {
        std::string table;
        std::string ordinal;               // the column that keeps the input order
        std::vector<std::string> columns;  // in column order
    };
    void nametables();
    // Names always; values only when the script holds them.
    void checktable(std::size_t index) const;
    void writetables(outbuffer& out) const;
    void writerows(std::size_t index, outbuffer& out) const;

    sqlsource source_;
    sqldialect dialect_;
    bool nodata_;
    std::vector<tablenames> names_;
    std::string select_;  // the WITH steps and the final SELECT
};

}  // namespace relquery

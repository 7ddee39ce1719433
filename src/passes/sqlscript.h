// The query as an SQL script: the input tables as SQL tables and one SELECT that gives
// relquery's result, row for row and in order, in SQLite, DuckDB or PostgreSQL.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "passes/sqldialect.h"
#include "passes/sqlnames.h"
#include "table/outbuffer.h"

namespace relquery {

// The translation is made and checked when the script is constructed, so a name or value that
// the dialect cannot hold ends the run before any byte is written. The walk over the query
// recurses once per nesting level, like the evaluation, so it needs as deep a stack.
class sqlscript {
  public:
    sqlscript(const sqlsource& source, sqldialect dialect, bool nodata);
    // Writes the whole script; false when the output could not be written.
    bool write(outbuffer& out) const;

  private:
    // Names always; values only when the script holds them.
    void checktable(std::size_t index) const;
    void writetables(outbuffer& out) const;
    void writerows(std::size_t index, outbuffer& out) const;

    sqlsource source_;
    sqldialect dialect_;
    bool nodata_;
    std::vector<sqltablenames> names_;
    std::string select_;  // the WITH steps and the final SELECT
};

}  // namespace relquery

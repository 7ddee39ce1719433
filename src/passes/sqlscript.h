// The query as an SQL script: the input tables as SQL tables and one SELECT that gives
// relquery's result, row for row and in order, in SQLite, DuckDB or PostgreSQL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "passes/sqldialect.h"
#include "passes/sqlexact.h"
#include "passes/sqlnames.h"
#include "table/outbuffer.h"

namespace relquery {

// What the script holds besides the query.
struct sqloptions {
    sqldialect dialect = sqldialect::sqlite;
    sqlstyle style = sqlstyle::exact;
    // The query alone, with the tables it runs over as comments, for tables already loaded.
    bool nodata = false;
    // When set, each table's rows go to a CSV file in this folder, which the script loads
    // with the engine's bulk loader; the script names the files by this path as it is.
    std::string datafolder;
};

// Why the script of the dialect cannot name files in that data folder; empty when it can.
std::string sqldatafolderproblem(std::string_view folder, sqldialect dialect);

// One table's rows as a file of the data folder.
struct sqldatafile {
    std::string name;   // in the folder: "1-Course.csv"
    std::size_t table;  // the input table's place in the file
};

// The translation is made and checked when the script is constructed, so a name or value that
// the dialect cannot hold ends the run before any byte is written. The walk over the query
// recurses once per nesting level, like the evaluation, so it needs as deep a stack.
class sqlscript {
  public:
    sqlscript(const sqlsource& source, const sqloptions& options);
    // Writes the whole script; false when the output could not be written.
    bool write(outbuffer& out) const;
    // The files of the data folder that the script loads: none without one.
    const std::vector<sqldatafile>& datafiles() const { return datafiles_; }
    // Writes a data file: its table's rows, each with its place in the input, as CSV.
    bool writedata(const sqldatafile& file, outbuffer& out) const;

  private:
    // Names always; values only when the script holds them.
    void checktable(std::size_t index);
    void planloading();
    void writetables(outbuffer& out) const;
    void writeinserts(std::size_t index, outbuffer& out) const;
    // The statement that loads a table's rows from its data file.
    std::string loader(std::size_t index, const sqldatafile& file) const;

    sqlsource source_;
    sqloptions options_;
    std::vector<sqltablenames> names_;
    std::vector<sqldatafile> datafiles_;
    // By table: its data file's place in datafiles_, or none when its rows are INSERTs.
    std::vector<std::size_t> datafileof_;
    std::vector<std::size_t> longestline_;  // by table: its longest CSV line, for DuckDB
    sqlquery query_;                        // the WITH steps and the final SELECT
};

}  // namespace relquery

// The SQL script: the input tables created and filled, then the query.
#include "passes/sqlscript.h"

#include "diag/errors.h"
#include "passes/sqlexact.h"
#include "passes/sqltext.h"

namespace relquery {

namespace {

constexpr std::size_t kRowsPerInsert = 500;

}  // namespace

sqlscript::sqlscript(const sqlsource& source, sqldialect dialect, bool nodata)
    : source_(source), dialect_(dialect), nodata_(nodata) {
    names_ = nametables(source.tables, dialect);
    for (std::size_t i = 0; i < names_.size(); ++i) checktable(i);
    select_ = exactquery(source, names_, dialect);
}

// Every name and value of the table must fit the dialect before anything is written.
void sqlscript::checktable(std::size_t index) const {
    const datatable& table = *source_.tables[index];
    const sqltablenames& names = names_[index];
    long header = source_.headerlines[index];
    place at{header, 1, 0};
    checkname(names.table, table.tablename(), dialect_, at, "the table");
    checkwidth(table.columns().size(), 1, widthlimitsof(dialect_).table, dialect_, at, "a table",
               "table " + quoted(sqlcomment(table.tablename())));
    for (std::size_t k = 0; k < names.columns.size(); ++k) {
        checkname(names.columns[k], table.columns()[k].colname(), dialect_, at, "the column");
    }
    if (dialect_ == sqldialect::sqlite || nodata_) return;
    std::string in = "in table " + quoted(sqlcomment(table.tablename()));
    for (std::size_t r = 0; r < table.max(); ++r) {
        for (const column& col : table.columns()) {
            checkvalue(col.get(r), dialect_, {header + 1 + static_cast<long>(r), 1, 0}, in);
        }
    }
}

void sqlscript::writetables(outbuffer& out) const {
    const char* ordinaltype = dialect_ == sqldialect::sqlite ? " INTEGER" : " BIGINT";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const sqltablenames& names = names_[i];
        std::string create = "CREATE TABLE " + sqlidentifier(names.table) + " (" +
                             sqlidentifier(names.ordinal) + ordinaltype;
        for (const std::string& name : names.columns)
            create += ", " + sqlidentifier(name) + " TEXT";
        create += ");";
        if (nodata_) {
            out.put("-- " + sqlcomment(create) + "\n");
            continue;
        }
        out.put(create + "\n");
        writerows(i, out);
    }
}

void sqlscript::writerows(std::size_t index, outbuffer& out) const {
    const datatable& table = *source_.tables[index];
    const sqltablenames& names = names_[index];
    std::string insert =
        "INSERT INTO " + sqlidentifier(names.table) + " (" + sqlidentifier(names.ordinal);
    for (const std::string& name : names.columns) insert += ", " + sqlidentifier(name);
    insert += ") VALUES\n";
    for (std::size_t r = 0; r < table.max(); ++r) {
        out.put(r % kRowsPerInsert == 0 ? insert : ",\n");
        out.put('(');
        out.put(std::to_string(r + 1));
        for (const column& col : table.columns()) {
            out.put(", ");
            out.put(sqlliteral(col.get(r), dialect_));
        }
        out.put(')');
        if ((r + 1) % kRowsPerInsert == 0 || r + 1 == table.max()) out.put(";\n");
    }
}

bool sqlscript::write(outbuffer& out) const {
    out.put("-- relquery: " + sqlcomment(source_.tree.query()) + "\n");
    out.put(std::string("-- ") + dialectname(dialect_) +
            ": every column is TEXT, in relquery's column order; the first column keeps the "
            "input order.\n");
    if (nodata_) out.put("-- The query runs over these tables:\n");
    if (!nodata_) out.put("BEGIN;\n");
    writetables(out);
    if (!nodata_) out.put("COMMIT;\n");
    out.put(select_);
    return out.flush();
}

}  // namespace relquery

// The SQL script: the input tables created and filled, then the query.
#include "passes/sqlscript.h"

#include <cstring>
#include <limits>

#include "diag/errors.h"
#include "passes/sqlexact.h"
#include "passes/sqlreadable.h"
#include "passes/sqltext.h"

namespace relquery {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Rows per INSERT where each engine loads them fastest (bench/sql_scale.py): SQLite and
// PostgreSQL gain little past a few hundred, DuckDB parses one long INSERT faster than many.
std::size_t rowsperinsert(sqldialect dialect) {
    switch (dialect) {
        case sqldialect::sqlite:
            return 500;
        case sqldialect::duckdb:
            return 10000;
        case sqldialect::postgres:
            return 1000;
    }
    return 500;
}

// DuckDB's CSV reader takes lines of up to 2 MiB unless told more.
constexpr std::size_t kDuckdbLineSize = std::size_t{2} << 20;

// A data file's name: the table's place among the input tables, then its name with only
// letters, digits, '-' and '_' kept (others become '_'), cut short: safe in any folder, and
// unique whatever the names are.
constexpr std::size_t kFileNameBytes = 40;

std::string datafilename(std::size_t index, std::string_view table) {
    std::string name = std::to_string(index + 1) + "-";
    std::string_view kept = table.substr(0, kFileNameBytes);
    for (char c : kept) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        name += plain ? c : '_';
    }
    if (kept.empty()) name += "table";
    return name + ".csv";
}

// A data file's path as the script writes it. Where an engine would take the start of the path
// for something else (a file named "|..." is a command to SQLite's shell and one named "-..."
// an option of its .import, "~" is the home folder to DuckDB and psql), "./" goes in front.
std::string datapath(const std::string& folder, const std::string& name, sqldialect dialect) {
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += name;
    char first = path.front();
    bool special = dialect == sqldialect::sqlite ? first == '|' || first == '-' : first == '~';
    if (special) path.insert(0, "./");
    return path;
}

// An argument of a dot-command of SQLite's shell: in double quotes, in which the shell reads
// a backslash as an escape; control bytes as octal escapes, so the command stays one line.
std::string shellargument(std::string_view text) {
    std::string out = "\"";
    const char* digits = "01234567";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (iscontrol(byte)) {
            out += {'\\', digits[byte >> 6], digits[(byte >> 3) & 7], digits[byte & 7]};
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The length of a value in a CSV line: in double quotes, its own doubled.
std::size_t csvlength(std::string_view value) {
    std::size_t length = value.size() + 2;
    for (char c : value) length += c == '"';
    return length;
}

}  // namespace

std::string sqldatafolderproblem(std::string_view folder, sqldialect dialect) {
    if (dialect == sqldialect::postgres && folder.find('\n') != std::string_view::npos) {
        return "psql's \\copy reads the path of a file on one line: the folder of --sql-data "
               "cannot hold a line feed";
    }
    if (dialect != sqldialect::duckdb) return "";
    bool control = false;
    for (char c : folder) control |= iscontrol(static_cast<unsigned char>(c));
    if (control || !isutf8(folder)) {
        return "DuckDB takes the path of a file in UTF-8 without control bytes: the folder of "
               "--sql-data cannot hold them";
    }
    if (folder.find_first_of("*?[") != std::string_view::npos) {
        return "DuckDB reads *, ? and [ in the path of a file as a pattern: the folder of "
               "--sql-data cannot hold them";
    }
    return "";
}

sqlscript::sqlscript(const sqlsource& source, const sqloptions& options)
    : source_(source), options_(options) {
    bool imported = !options.datafolder.empty() && !options.nodata;
    names_ = nametables(source.tables, options.dialect, imported);
    longestline_.assign(names_.size(), 0);
    for (std::size_t i = 0; i < names_.size(); ++i) checktable(i);
    planloading();
    query_ = options.style == sqlstyle::readable ? readablequery(source, names_, options.dialect)
                                                 : exactquery(source, names_, options.dialect);
}

// Every name and value of the table must fit the dialect before anything is written.
void sqlscript::checktable(std::size_t index) {
    const datatable& table = *source_.tables[index];
    const sqltablenames& names = names_[index];
    sqldialect dialect = options_.dialect;
    long header = source_.headerlines[index];
    place at{header, 1, 0};
    // The names the script gives the input tables and columns fit every engine's length: only
    // the result's columns must keep relquery's names.
    checkname(names.table, dialect, at, "the table");
    checkwidth(table.columns().size(), 1, widthlimitsof(dialect).table, dialect, at, "a table",
               "table " + quoted(sqlcomment(table.tablename())));
    for (std::size_t k = 0; k < names.columns.size(); ++k) {
        checkname(names.columns[k], dialect, at, "the column");
    }
    if (dialect == sqldialect::sqlite || options_.nodata) return;
    std::string in = "in table " + quoted(sqlcomment(table.tablename()));
    bool measure = dialect == sqldialect::duckdb && !options_.datafolder.empty();
    for (std::size_t r = 0; r < table.max(); ++r) {
        std::size_t line = 0;
        for (const column& col : table.columns()) {
            std::string_view value = col.get(r);
            checkvalue(value, dialect, {header + 1 + static_cast<long>(r), 1, 0}, in);
            if (measure) line += csvlength(value) + 1;
        }
        longestline_[index] = std::max(longestline_[index], line);
    }
}

// With a data folder, every table's rows go to a file of it, but for SQLite a table that
// holds a NUL byte: its shell's .import would cut the value there.
void sqlscript::planloading() {
    datafileof_.assign(names_.size(), kNone);
    if (options_.datafolder.empty() || options_.nodata) return;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const datatable& table = *source_.tables[i];
        bool nul = false;
        if (options_.dialect == sqldialect::sqlite) {
            for (const column& col : table.columns()) {
                for (std::size_t r = 0; r < table.max() && !nul; ++r) {
                    nul = col.get(r).find('\0') != std::string_view::npos;
                }
            }
        }
        if (nul) continue;
        datafileof_[i] = datafiles_.size();
        datafiles_.push_back({datafilename(i, table.tablename()), i});
    }
}

std::string sqlscript::loader(std::size_t index, const sqldatafile& file) const {
    std::string path = datapath(options_.datafolder, file.name, options_.dialect);
    const std::string& table = names_[index].table;
    switch (options_.dialect) {
        case sqldialect::sqlite:
            return ".import --csv " + shellargument(path) + " " + shellargument(table) + "\n";
        case sqldialect::duckdb: {
            // Every option given, so that nothing is guessed from the rows; a quoted empty
            // value is an empty text, not NULL.
            std::string sql = "COPY " + sqlidentifier(table) + " FROM " +
                              sqlliteral(path, options_.dialect) +
                              " (FORMAT csv, AUTO_DETECT false, HEADER false, DELIMITER ',', "
                              "QUOTE '\"', ESCAPE '\"', NEW_LINE '\\n', ALLOW_QUOTED_NULLS false";
            std::size_t longest = longestline_[index] + 32;
            if (longest > kDuckdbLineSize) sql += ", MAX_LINE_SIZE " + std::to_string(longest);
            return sql + ");\n";
        }
        case sqldialect::postgres: {
            // psql reads the path in single quotes, its own doubled, and nothing else special.
            std::string quotedpath = "'";
            for (char c : path) quotedpath += c == '\'' ? std::string("''") : std::string(1, c);
            return "\\copy " + sqlidentifier(table) + " FROM " + quotedpath +
                   "' WITH (FORMAT csv, FREEZE)\n";
        }
    }
    return "";
}

void sqlscript::writetables(outbuffer& out) const {
    sqldialect dialect = options_.dialect;
    const char* ordinaltype = dialect == sqldialect::sqlite ? " INTEGER" : " BIGINT";
    for (std::size_t i = 0; i < names_.size(); ++i) {
        const sqltablenames& names = names_[i];
        std::string create = "CREATE TABLE " + sqlidentifier(names.table) + " (" +
                             sqlidentifier(names.ordinal) + ordinaltype;
        for (const std::string& name : names.columns) {
            create += ", " + sqlidentifier(name) + " TEXT";
        }
        create += ");";
        if (options_.nodata) {
            out.put("-- " + sqlcomment(create) + "\n");
            continue;
        }
        out.put(create + "\n");
        if (datafileof_[i] != kNone) {
            out.put(loader(i, datafiles_[datafileof_[i]]));
            continue;
        }
        if (!options_.datafolder.empty()) {
            out.put("-- a value of this table holds a NUL byte, which .import cannot load\n");
        }
        writeinserts(i, out);
    }
}

void sqlscript::writeinserts(std::size_t index, outbuffer& out) const {
    const datatable& table = *source_.tables[index];
    const sqltablenames& names = names_[index];
    std::size_t batch = rowsperinsert(options_.dialect);
    std::string insert =
        "INSERT INTO " + sqlidentifier(names.table) + " (" + sqlidentifier(names.ordinal);
    for (const std::string& name : names.columns) insert += ", " + sqlidentifier(name);
    insert += ") VALUES\n";
    for (std::size_t r = 0; r < table.max(); ++r) {
        out.put(r % batch == 0 ? insert : ",\n");
        out.put('(');
        out.put(std::to_string(r + 1));
        for (const column& col : table.columns()) {
            out.put(", ");
            out.put(sqlliteral(col.get(r), options_.dialect));
        }
        out.put(')');
        if ((r + 1) % batch == 0 || r + 1 == table.max()) out.put(";\n");
    }
}

// Each row: its place in the input, then its values in column order, each in double quotes
// with its own doubled, so that every byte reads back as it is, an empty value included.
bool sqlscript::writedata(const sqldatafile& file, outbuffer& out) const {
    const datatable& table = *source_.tables[file.table];
    for (std::size_t r = 0; r < table.max(); ++r) {
        out.put(std::to_string(r + 1));
        for (const column& col : table.columns()) {
            std::string_view value = col.get(r);
            out.put(",\"");
            for (std::size_t quote; (quote = value.find('"')) != std::string_view::npos;) {
                out.put(value.substr(0, quote + 1));
                out.put('"');
                value.remove_prefix(quote + 1);
            }
            out.put(value);
            out.put('"');
        }
        out.put('\n');
        if (!out.good()) return false;
    }
    return out.flush();
}

bool sqlscript::write(outbuffer& out) const {
    sqldialect dialect = options_.dialect;
    out.put("-- relquery: " + sqlcomment(source_.tree.query()) + "\n");
    out.put(std::string("-- ") + dialectname(dialect) +
            ": every column is TEXT, in relquery's column order; the first column keeps the "
            "input order.\n");
    if (!datafiles_.empty()) {
        out.put("-- The rows are loaded from CSV files in " +
                quoted(sqlcomment(options_.datafolder)) +
                "; a relative path is read from where the engine runs.\n");
    }
    // psql sends the script's text, and the rows of its \copy, in the client's encoding.
    if (dialect == sqldialect::postgres) out.put("SET client_encoding TO 'UTF8';\n");
    if (options_.nodata) out.put("-- The query runs over these tables:\n");
    if (!options_.nodata) out.put("BEGIN;\n");
    writetables(out);
    // A query that ends the transaction runs in it; without tables, it begins one.
    bool open = query_.endstransaction;
    if (!options_.nodata && !open) out.put("COMMIT;\n");
    if (options_.nodata && open) out.put("BEGIN;\n");
    out.put(query_.text);
    return out.flush();
}

}  // namespace relquery

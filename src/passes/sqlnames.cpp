#include "passes/sqlnames.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "passes/sqltext.h"

namespace relquery {

namespace {

// The ASCII lower case that SQLite and DuckDB use to match names.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The key under which the engine finds a quoted name: SQLite and DuckDB match names without
// regard to ASCII case, PostgreSQL matches quoted names exactly.
std::string namekey(std::string_view name, sqldialect dialect) {
    return dialect == sqldialect::postgres ? std::string(name) : folded(name);
}

// `wanted`, or `wanted` with " (2)", " (3)" ... when another name already has its key or the
// name is `reserved` (asked with the name in lower case). PostgreSQL would cut a name longer
// than its 63 bytes short without a word, and two such names could become one: such a name is
// numbered too. There a numbered name is cut short enough for its number to fit.
std::string freename(const std::string& wanted, std::unordered_set<std::string>& taken,
                     const std::function<bool(const std::string&)>& reserved, sqldialect dialect) {
    bool postgres = dialect == sqldialect::postgres;
    std::string name = wanted;
    for (int k = 2; reserved(folded(name)) || taken.count(namekey(name, dialect)) ||
                    (postgres && name.size() > kPostgresNameBytes);
         ++k) {
        std::string number = " (" + std::to_string(k) + ")";
        std::string_view base = wanted;
        if (postgres) base = utf8prefix(base, kPostgresNameBytes - number.size());
        name = std::string(base) + number;
    }
    taken.insert(namekey(name, dialect));
    return name;
}

// Step names are step<number>_<word> and "thinned": a table whose name matches one would be
// hidden behind the step inside the WITH.
bool lookslikestep(const std::string& key) {
    if (key == "thinned") return true;
    if (key.rfind("step", 0) != 0) return false;
    std::size_t underscore = key.find_first_not_of("0123456789", 4);
    if (underscore == 4 || underscore == std::string::npos || key[underscore] != '_') return false;
    std::string_view word = std::string_view(key).substr(underscore + 1);
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Names the engine keeps for itself, in any case: PostgreSQL looks up its catalog (pg_class,
// pg_tables ...) before the tables of the script, and SQLite refuses to make a table whose
// name starts with "sqlite_". A PostgreSQL name is free once it holds a blank, as every
// numbered name does; a SQLite name needs something else in front.
bool enginekeeps(const std::string& key, sqldialect dialect) {
    if (dialect == sqldialect::postgres) {
        return key.rfind("pg_", 0) == 0 && key.find(' ') == std::string::npos;
    }
    return dialect == sqldialect::sqlite && key.rfind("sqlite_", 0) == 0;
}

}  // namespace

std::vector<sqltablenames> nametables(const std::vector<std::unique_ptr<datatable>>& tables,
                                      sqldialect dialect, bool imported) {
    std::vector<sqltablenames> named;
    std::unordered_set<std::string> tablestaken;
    auto reserved = [dialect](const std::string& key) {
        return lookslikestep(key) || enginekeeps(key, dialect);
    };
    for (const auto& table : tables) {
        sqltablenames names;
        std::string name = table->tablename();
        if (name.empty()) name = "table";
        bool option = imported && name.front() == '-';
        if (dialect == sqldialect::sqlite && (enginekeeps(folded(name), dialect) || option)) {
            name.insert(0, "2 ");
        }
        names.table = freename(name, tablestaken, reserved, dialect);
        std::unordered_set<std::string> columnstaken;
        for (const column& col : table->columns()) {
            columnstaken.insert(namekey(col.colname(), dialect));
        }
        auto none = [](const std::string&) { return false; };
        names.ordinal = freename("row#", columnstaken, none, dialect);
        columnstaken.clear();
        columnstaken.insert(namekey(names.ordinal, dialect));
        for (const column& col : table->columns()) {
            const std::string& colname = col.colname();
            names.columns.push_back(
                freename(colname.empty() ? "column" : colname, columnstaken, none, dialect));
        }
        named.push_back(std::move(names));
    }
    return named;
}

}  // namespace relquery

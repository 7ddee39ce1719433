// The readable form. The query tree is walked in reading order (left operand first) into
// relations: a SELECT block (its FROM items, its WHERE tests, its columns as expressions over
// the FROM items), or blocks joined by UNION and EXCEPT. Selections, projections, renamings and
// products merge into one block; a union or minus that another operator reads becomes a named
// WITH step. Every operator keeps relquery's rows as a set, so the set is what the last SELECT
// gives: DISTINCT, or a compound, which is distinct already.
#include "passes/sqlreadable.h"

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "diag/errors.h"
#include "passes/sqlexact.h"
#include "passes/sqltext.h"

namespace relquery {

namespace {

using tableschema = std::shared_ptr<const datatable>;

// Past these the readable form is not written; the exact form is, which has no such limits.
constexpr std::size_t kMostFromItems = 64;       // SQLite joins at most 64 tables
constexpr std::size_t kMostCompoundParts = 500;  // SQLite's most SELECTs in one compound
// SQLite's parser runs out of stack at about 50 nested parentheses, and its expressions may
// nest 1000 deep, which a chain of ANDs or ORs does too.
constexpr int kMostNesting = 24;
constexpr std::size_t kMostTests = 200;
// SQLite refuses WITH steps that build on each other about 400 levels deep.
constexpr int kMostStepDepth = 100;

// Why the readable form was not written.
struct giveup {
    std::string why;
};

// Words that some engine reads as a keyword where a name stands: a name that is one is quoted.
bool iskeyword(std::string_view name) {
    static const std::unordered_set<std::string> words = {"abort",
                                                          "action",
                                                          "add",
                                                          "after",
                                                          "all",
                                                          "alter",
                                                          "always",
                                                          "analyse",
                                                          "analyze",
                                                          "and",
                                                          "anti",
                                                          "any",
                                                          "array",
                                                          "as",
                                                          "asc",
                                                          "asof",
                                                          "asymmetric",
                                                          "attach",
                                                          "authorization",
                                                          "autoincrement",
                                                          "before",
                                                          "begin",
                                                          "between",
                                                          "bigint",
                                                          "binary",
                                                          "bit",
                                                          "boolean",
                                                          "both",
                                                          "by",
                                                          "cascade",
                                                          "case",
                                                          "cast",
                                                          "char",
                                                          "character",
                                                          "check",
                                                          "coalesce",
                                                          "collate",
                                                          "collation",
                                                          "column",
                                                          "commit",
                                                          "concurrently",
                                                          "conflict",
                                                          "constraint",
                                                          "create",
                                                          "cross",
                                                          "current",
                                                          "current_catalog",
                                                          "current_date",
                                                          "current_role",
                                                          "current_schema",
                                                          "current_time",
                                                          "current_timestamp",
                                                          "current_user",
                                                          "database",
                                                          "dec",
                                                          "decimal",
                                                          "default",
                                                          "deferrable",
                                                          "deferred",
                                                          "delete",
                                                          "desc",
                                                          "describe",
                                                          "detach",
                                                          "distinct",
                                                          "do",
                                                          "drop",
                                                          "each",
                                                          "else",
                                                          "end",
                                                          "escape",
                                                          "except",
                                                          "exclude",
                                                          "exclusive",
                                                          "exists",
                                                          "explain",
                                                          "extract",
                                                          "fail",
                                                          "false",
                                                          "fetch",
                                                          "filter",
                                                          "first",
                                                          "float",
                                                          "following",
                                                          "for",
                                                          "foreign",
                                                          "freeze",
                                                          "from",
                                                          "full",
                                                          "generated",
                                                          "glob",
                                                          "grant",
                                                          "greatest",
                                                          "group",
                                                          "grouping",
                                                          "groups",
                                                          "having",
                                                          "if",
                                                          "ignore",
                                                          "ilike",
                                                          "immediate",
                                                          "in",
                                                          "index",
                                                          "indexed",
                                                          "initially",
                                                          "inner",
                                                          "inout",
                                                          "insert",
                                                          "instead",
                                                          "int",
                                                          "integer",
                                                          "intersect",
                                                          "interval",
                                                          "into",
                                                          "is",
                                                          "isnull",
                                                          "join",
                                                          "key",
                                                          "lambda",
                                                          "last",
                                                          "lateral",
                                                          "leading",
                                                          "least",
                                                          "left",
                                                          "like",
                                                          "limit",
                                                          "localtime",
                                                          "localtimestamp",
                                                          "map",
                                                          "match",
                                                          "materialized",
                                                          "national",
                                                          "natural",
                                                          "nchar",
                                                          "no",
                                                          "none",
                                                          "normalize",
                                                          "not",
                                                          "nothing",
                                                          "notnull",
                                                          "null",
                                                          "nullif",
                                                          "nulls",
                                                          "numeric",
                                                          "of",
                                                          "offset",
                                                          "on",
                                                          "only",
                                                          "or",
                                                          "order",
                                                          "others",
                                                          "out",
                                                          "outer",
                                                          "over",
                                                          "overlaps",
                                                          "overlay",
                                                          "partition",
                                                          "pivot",
                                                          "placing",
                                                          "plan",
                                                          "position",
                                                          "positional",
                                                          "pragma",
                                                          "preceding",
                                                          "precision",
                                                          "primary",
                                                          "qualify",
                                                          "query",
                                                          "raise",
                                                          "range",
                                                          "real",
                                                          "recursive",
                                                          "references",
                                                          "regexp",
                                                          "reindex",
                                                          "release",
                                                          "rename",
                                                          "replace",
                                                          "restrict",
                                                          "returning",
                                                          "right",
                                                          "rollback",
                                                          "row",
                                                          "rows",
                                                          "savepoint",
                                                          "select",
                                                          "semi",
                                                          "session_user",
                                                          "set",
                                                          "setof",
                                                          "show",
                                                          "similar",
                                                          "smallint",
                                                          "some",
                                                          "struct",
                                                          "substring",
                                                          "summarize",
                                                          "symmetric",
                                                          "table",
                                                          "tablesample",
                                                          "temp",
                                                          "temporary",
                                                          "then",
                                                          "ties",
                                                          "time",
                                                          "timestamp",
                                                          "to",
                                                          "trailing",
                                                          "transaction",
                                                          "treat",
                                                          "trigger",
                                                          "trim",
                                                          "true",
                                                          "unbounded",
                                                          "union",
                                                          "unique",
                                                          "unpivot",
                                                          "update",
                                                          "user",
                                                          "using",
                                                          "vacuum",
                                                          "values",
                                                          "varchar",
                                                          "variadic",
                                                          "verbose",
                                                          "view",
                                                          "virtual",
                                                          "when",
                                                          "where",
                                                          "window",
                                                          "with",
                                                          "without"};
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return words.count(lower) > 0;
}

// A name as a teacher writes it: bare where every engine reads it back as itself (PostgreSQL
// folds bare names to lower case), else in double quotes.
std::string readablename(std::string_view name, sqldialect dialect) {
    bool bare = !name.empty() && !(name.front() >= '0' && name.front() <= '9') && !iskeyword(name);
    for (char c : name) {
        bool lower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        bool upper = c >= 'A' && c <= 'Z';
        bare &= lower || (upper && dialect != sqldialect::postgres);
    }
    return bare ? std::string(name) : sqlidentifier(name);
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// A column of a relation: the expression that gives it, relquery's name for it, and where
// that name was written.
struct outcolumn {
    std::string expr;
    std::string name;
    place origin;
};

// A test of a WHERE, and whether it is an OR, which needs parentheses between ANDs.
struct test {
    std::string sql;
    bool alternatives = false;
};

// One SELECT block: its columns are expressions over its FROM items, in column order.
struct block {
    std::vector<std::string> from;
    std::vector<test> where;
    std::vector<outcolumn> columns;
    // With a query file: each FROM item's alias (or name) and its SQL column names, which
    // decide where a column needs its alias.
    std::vector<std::pair<std::string, std::vector<std::string>>> scope;
};

// With a query file, a column's expression names it by a reference that the block it ends
// up in resolves: bare where no other FROM item of that block has a column of its name.
constexpr char kRefStart = '\x01', kRefSplit = '\x1f', kRefEnd = '\x02';

// Blocks joined from left to right: ops[i] ("UNION", "EXCEPT") joins parts[i] to those
// before it. Its columns are named by the first block's.
struct relation {
    std::vector<block> parts;
    std::vector<std::string> ops;
    tableschema schema;  // the columns and types, without rows, as the evaluator has them
    int depth = 0;       // of the WITH steps it reads

    bool compound() const { return parts.size() > 1; }
    bool unionsonly() const {
        return std::all_of(ops.begin() + 1, ops.end(),
                           [](const std::string& op) { return op == "UNION"; });
    }
    const std::vector<outcolumn>& columns() const { return parts.front().columns; }
};

std::string indented(const std::string& text) {
    std::string out = "    ";
    for (char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

// How many times the query reads each table and step, by its SQL name: a name read once needs
// no number in its alias.
using readcounts = std::unordered_map<std::string, int>;

// What a first writing learnt about the reads of each table and step: how many there are, and
// which of them (by name and number in reading order) a column is named through or share a
// SELECT with another read of the name, and so need an alias.
struct readplan {
    readcounts total;
    std::set<std::pair<std::string, int>> aliased;
};

class writer {
  public:
    // With the pieces' origins, `reads` counts what a first writing read, for the second.
    writer(const sqlsource& source, const std::vector<sqltablenames>& names, sqldialect dialect,
           const readplan* reads = nullptr)
        : source_(source),
          names_(names),
          dialect_(dialect),
          origins_(source.origins),
          reads_(reads) {
        for (std::size_t i = 0; i < source_.tables.size(); ++i) {
            byname_.emplace(source_.tables[i]->tablename(), i);
            taken_.insert(lowered(names_[i].table));
        }
    }

    // Every read's count, and the reads that needed their alias.
    readplan counted() const {
        readplan plan{readsofar_, {}};
        for (const std::string& prefix : qualified_) {
            auto read = readof_.find(prefix);
            if (read != readof_.end()) plan.aliased.insert(read->second);
        }
        return plan;
    }

    std::string write() {
        relation result = start(source_.tree.root());
        const auto& columns = result.columns();
        for (const outcolumn& col : columns) {
            checkname(col.name, dialect_, col.origin, "the result's column");
        }
        std::vector<std::string> outnames;
        for (const outcolumn& col : columns) outnames.push_back(col.name);
        std::string sql = render(result, outnames, !result.compound());
        std::string script = comment();
        for (const std::string& note : notes_) script += "-- " + note + "\n";
        if (!steps_.empty()) {
            script += "WITH\n";
            for (std::size_t i = 0; i < steps_.size(); ++i) {
                script += steps_[i] + (i + 1 < steps_.size() ? ",\n" : "\n");
            }
        }
        return script + sql + ";\n";
    }

  private:
    // How the engine compares texts, and that the rows come in the engine's order.
    std::string comment() const {
        std::string text =
            "-- The readable form: relquery's rows as a set, in an order the engine chooses.\n";
        switch (dialect_) {
            case sqldialect::sqlite:
                return text + "-- SQLite compares TEXT columns as bytes.\n";
            case sqldialect::duckdb:
                return text +
                       "-- DuckDB compares texts as bytes, unless its default collation was "
                       "changed.\n";
            case sqldialect::postgres:
                return text +
                       "-- PostgreSQL compares texts as bytes: for equality in any collation a "
                       "database can have, for order in the collation \"C\".\n";
        }
        return text;
    }

    // The columns of a relation in rows of one SELECT must fit the engine.
    void checkcolumns(std::size_t count, const querynode& node, std::string_view what) const {
        checkwidth(count, 0, widthlimitsof(dialect_).select, dialect_,
                   source_.tree.placeof(node.head), "a SELECT", what);
    }

    std::string render(const block& one, const std::vector<std::string>& aliases,
                       bool distinct) const {
        notesamenames(one);
        std::string sql = distinct ? "SELECT DISTINCT " : "SELECT ";
        for (std::size_t k = 0; k < one.columns.size(); ++k) {
            std::string expr = resolved(one.columns[k].expr, one);
            if (k > 0) sql += ", ";
            sql += expr;
            if (aliases.empty()) continue;
            std::string name = readablename(aliases[k], dialect_);
            bool same = expr == name || (expr.size() > name.size() && expr.ends_with(name) &&
                                         expr[expr.size() - name.size() - 1] == '.');
            if (!same) sql += " AS " + name;
        }
        sql += "\nFROM ";
        for (std::size_t i = 0; i < one.from.size(); ++i) {
            sql += (i > 0 ? ", " : "") + resolved(one.from[i], one);
        }
        for (std::size_t i = 0; i < one.where.size(); ++i) {
            const test& t = one.where[i];
            bool wrap = t.alternatives && one.where.size() > 1;
            std::string sqltext = resolved(t.sql, one);
            sql += (i == 0 ? "\nWHERE " : " AND ") + (wrap ? "(" + sqltext + ")" : sqltext);
        }
        return sql;
    }

    // On a first writing, where every read has an alias: two reads of one name in a FROM
    // need their aliases to tell them apart.
    void notesamenames(const block& one) const {
        for (const auto& [prefix, columns] : one.scope) {
            for (const auto& [other, unused] : one.scope) {
                auto a = readof_.find(prefix), b = readof_.find(other);
                if (prefix != other && a != readof_.end() && b != readof_.end() &&
                    a->second.first == b->second.first) {
                    qualified_.insert(prefix);
                }
            }
        }
    }

    // A column of the FROM item `prefix` by its SQL name.
    std::string ref(const std::string& prefix, const std::string& name) const {
        if (!origins_) return prefix + "." + readablename(name, dialect_);
        return std::string(1, kRefStart) + prefix + kRefSplit + name + kRefEnd;
    }

    // How many FROM items of the block have a column of that name, as the engine matches
    // names.
    std::size_t holders(const block& one, const std::string& name) const {
        std::size_t count = 0;
        for (const auto& [prefix, columns] : one.scope) {
            for (const std::string& column : columns) {
                if (namekeyof(column) == namekeyof(name)) ++count;
            }
        }
        return count;
    }

    // The references in `text` written for the block: bare where the block has one column of
    // that name, else after the alias. A reference to a FROM item of an enclosing query (in
    // a NOT EXISTS) keeps its alias.
    std::string resolved(const std::string& text, const block& one) const {
        if (text.find(kRefStart) == std::string::npos) return text;
        std::string out;
        std::size_t at = 0;
        for (std::size_t start; (start = text.find(kRefStart, at)) != std::string::npos;) {
            std::size_t split = text.find(kRefSplit, start);
            std::size_t end = text.find(kRefEnd, split);
            out.append(text, at, start - at);
            std::string prefix = text.substr(start + 1, split - start - 1);
            std::string name = text.substr(split + 1, end - split - 1);
            bool mine = std::any_of(one.scope.begin(), one.scope.end(),
                                    [&](const auto& item) { return item.first == prefix; });
            if (!mine || holders(one, name) != 1) {
                out += prefix + ".";
                qualified_.insert(prefix);
            }
            out += readablename(name, dialect_);
            at = end + 1;
        }
        return out + text.substr(at);
    }

    // The first block names the columns; the others match them by position.
    std::string render(const relation& rel, const std::vector<std::string>& names,
                       bool distinct) const {
        std::string sql = render(rel.parts.front(), names, distinct);
        for (std::size_t i = 1; i < rel.parts.size(); ++i) {
            sql += "\n" + rel.ops[i] + "\n" + render(rel.parts[i], {}, false);
        }
        return sql;
    }

    std::string freestep(const std::string& word) {
        for (int k = 1;; ++k) {
            std::string name = word + std::to_string(k);
            if (taken_.insert(name).second) return name;
        }
    }

    // A compound as a WITH step that a block can read. Column names that the engine would
    // take for one (SQLite and DuckDB match names without regard to case) get a number there.
    // A relation written as a WITH step, and how to read it.
    struct writtenstep {
        std::string name;  // as the SQL writes it
        std::vector<std::string> outnames;
        std::vector<outcolumn> columns;
        tableschema schema;
        int depth = 0;
    };

    // A compound as a WITH step that a block can read.
    relation seal(const relation& rel, const querynode& node) {
        return readstep(writestep(rel, freestep(stepword(node)), piececomment(node)));
    }

    // The piece of the query a node comes from, as the query file wrote it where it did.
    std::string piececomment(const querynode& node) const {
        std::string written = origins_ && origins_->written
                                  ? origins_->written(node.text.offset, node.text.length)
                                  : std::string();
        return sqlcommentpiece(written.empty() ? source_.tree.text(node.text) : written);
    }

    // Column names that the engine would take for one (SQLite and DuckDB match names without
    // regard to case) get a number in the step.
    writtenstep writestep(const relation& rel, const std::string& name, std::string comment) {
        if (rel.depth + 1 > kMostStepDepth) {
            throw giveup{"its unions and minuses nest more than " + std::to_string(kMostStepDepth) +
                         " deep"};
        }
        std::vector<std::string> outnames;
        std::unordered_set<std::string> keys;
        std::string renamed;
        for (const outcolumn& col : rel.columns()) {
            std::string out = col.name;
            for (int k = 2; !keys.insert(namekeyof(out)).second; ++k) {
                out = col.name + " (" + std::to_string(k) + ")";
            }
            if (out != col.name) {
                renamed += (renamed.empty() ? "" : ", ") + quoted(sqlcomment(col.name)) + " is " +
                           quoted(sqlcomment(out));
            }
            outnames.push_back(out);
        }
        std::string step = "-- " + distinctcomment(std::move(comment)) + "\n";
        if (!renamed.empty()) {
            step += "-- " + std::string(dialectname(dialect_)) +
                    " takes names that differ in case for one: here " + renamed + "\n";
        }
        steps_.push_back(step + name + " AS (\n" + indented(render(rel, outnames, false)) + "\n)");
        return {name, std::move(outnames), rel.columns(), rel.schema, rel.depth + 1};
    }

    // A step read by name, or under an alias where the query reads it more than once.
    relation readstep(const writtenstep& step) {
        std::string alias = origins_ ? readalias(step.name) : "";
        std::string prefix = alias.empty() ? step.name : alias;
        return readsource(alias.empty() ? step.name : step.name + " " + alias, prefix,
                          step.outnames, step.columns, step.schema, step.depth);
    }

    // One block that reads a single source in its FROM (a step, or a compound in brackets),
    // whose columns `outnames` are read through `prefix` and named and placed as `columns`.
    relation readsource(std::string from, const std::string& prefix,
                        const std::vector<std::string>& outnames,
                        const std::vector<outcolumn>& columns, const tableschema& schema,
                        int depth) const {
        block one;
        one.from.push_back(std::move(from));
        for (std::size_t k = 0; k < outnames.size(); ++k) {
            one.columns.push_back({ref(prefix, outnames[k]), columns[k].name, columns[k].origin});
        }
        one.scope.push_back({prefix, outnames});
        relation read;
        read.parts.push_back(std::move(one));
        read.ops.push_back("");
        read.schema = schema;
        read.depth = depth;
        return read;
    }

    // The word a step is named after: what the query file wrote, or the operator.
    std::string stepword(const querynode& node) const {
        for (const sqlorigin* origin : originsat(node)) {
            if (origin->what == sqlorigin::kind::intersect) return "intersect";
        }
        return node.kind == nodekind::minus ? "minus" : "union";
    }

    // With a query file, no two steps have the same comment: a repeated one is numbered.
    std::string distinctcomment(std::string comment) {
        if (!origins_) return comment;
        std::string tried = comment;
        for (int k = 2; !comments_.insert(tried).second; ++k) {
            tried = comment + " (" + std::to_string(k) + ")";
        }
        return tried;
    }

    std::vector<const sqlorigin*> originsat(const querynode& node) const {
        std::vector<const sqlorigin*> found;
        if (!origins_) return found;
        auto at = origins_->at.find({node.text.offset, node.text.length});
        if (at == origins_->at.end()) return found;
        for (const sqlorigin& origin : at->second) found.push_back(&origin);
        return found;
    }

    // ---- The query file's own names and words.

    relation fromfile(const querynode& node, const std::vector<sqlorigin>& found,
                      std::size_t written) {
        const sqlorigin& origin = found[written];
        switch (origin.what) {
            case sqlorigin::kind::statement:
                return statementstep(node, origin, written);
            case sqlorigin::kind::intersect:
                return intersection(node, origin);
            case sqlorigin::kind::divide:
                return division(node, origin);
            case sqlorigin::kind::natjoin:
                return naturaljoin(node, origin);
            case sqlorigin::kind::join:
                return join(node);
        }
        return start(node, written + 1);
    }

    // A statement's name: its expression is one WITH step of that name, read wherever the
    // name is used.
    relation statementstep(const querynode& node, const sqlorigin& origin, std::size_t written) {
        auto known = statementsteps_.find(origin.statement);
        if (known == statementsteps_.end()) {
            relation rel = start(node, written + 1);
            std::string name = stepidentifier(origin.name);
            if (!taken_.insert(lowered(name)).second) name = freestep(name + "_");
            known =
                statementsteps_
                    .emplace(origin.statement, writestep(rel, name, sqlcommentpiece(origin.text)))
                    .first;
        }
        return readstep(known->second);
    }

    // A step's name is the script's own, read the same way wherever it stands: bare, in the
    // case it was written in, where every engine reads it as a name (PostgreSQL folds it to
    // lower case at every use alike).
    static std::string stepidentifier(std::string_view name) {
        bool bare =
            !name.empty() && !(name.front() >= '0' && name.front() <= '9') && !iskeyword(name);
        for (char c : name) {
            bare &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
        }
        return bare ? std::string(name) : sqlidentifier(name);
    }

    // intersect(A, B), expanded as minus(A, minus(A, B)): A INTERSECT B, each one SELECT, so
    // that no engine's order of the set operators matters.
    relation intersection(const querynode& node, const sqlorigin& origin) {
        const querynode& a = *source_.tree.child(node, 0);
        const querynode& b = *source_.tree.child(*source_.tree.child(node, 1), 1);
        relation left = asblock(start(a), a);
        relation right = asblock(start(b), b);
        left.parts.push_back(std::move(right.parts.front()));
        left.ops.push_back("INTERSECT");
        left.schema = origin.schema;
        left.depth = std::max(left.depth, right.depth);
        return left;
    }

    // divide(A, B), expanded as minus(project(A, X), project(minus(product(project(A, X), B),
    // A), X)): the rows of A for which no row of B lacks its pair in A, two NOT EXISTS.
    relation division(const querynode& node, const sqlorigin& origin) {
        const querynode& a = *source_.tree.child(*source_.tree.child(node, 0), 0);
        const querynode* pairs = source_.tree.child(*source_.tree.child(node, 1), 0);
        const querynode& b = *source_.tree.child(*source_.tree.child(*pairs, 0), 1);
        relation outer = asblock(start(a), a);
        relation divisor = asblock(start(b), b);
        relation inner = asblock(start(a), a);
        block paired = inner.parts.front();
        paired.columns = {{"*", "", {}}};
        for (const column& col : inner.schema->columns()) {
            const relation& other = divisor.schema->find(col.colname()) ? divisor : outer;
            paired.where.push_back(
                {expression(inner, col.colname()) + " = " + expression(other, col.colname()),
                 false});
        }
        block missing = divisor.parts.front();
        missing.columns = {{"*", "", {}}};
        missing.where.push_back(
            {"NOT EXISTS (\n" + indented(render(paired, {}, false)) + "\n)", false});
        block& kept = outer.parts.front();
        kept.where.push_back(
            {"NOT EXISTS (\n" + indented(render(missing, {}, false)) + "\n)", false});
        std::vector<outcolumn> columns;
        for (const column& col : origin.schema->columns()) {
            columns.push_back(outer.columns()[position(*outer.schema, col.colname())]);
        }
        kept.columns = std::move(columns);
        outer.schema = origin.schema;
        outer.depth = std::max({outer.depth, divisor.depth, inner.depth});
        return outer;
    }

    // natjoin(A, B), expanded as project(select(product(A, rename(B, ...)), EQ(s, s_2)), ...):
    // A JOIN B ON the shared columns.
    relation naturaljoin(const querynode& node, const sqlorigin& origin) {
        const querynode& product = *source_.tree.child(*source_.tree.child(node, 0), 0);
        const querynode& a = *source_.tree.child(product, 0);
        const querynode& b = *source_.tree.child(*source_.tree.child(product, 1), 0);
        relation left = asblock(start(a), a);
        relation right = asblock(start(b), b);
        std::vector<test> on;
        std::string shared;
        for (const std::string& name : origin.shared) {
            on.push_back({expression(left, name) + " = " + expression(right, name), false});
            std::string column = sharedcolumn(left, right, name);
            shared = column.empty() || shared == "-"
                         ? "-"
                         : shared + (shared.empty() ? "" : ", ") + readablename(column, dialect_);
        }
        std::size_t leftitems = left.parts.front().from.size();
        bool merged = shared != "-" && leftitems == 1 && right.parts.front().from.size() == 1;
        if (merged) {
            // USING makes one column of each pair, which the rest may name bare.
            for (auto& [prefix, columns] : right.parts.front().scope) {
                std::erase_if(columns, [&](const std::string& column) {
                    return std::any_of(origin.shared.begin(), origin.shared.end(),
                                       [&](const std::string& name) {
                                           return namekeyof(column) == namekeyof(name);
                                       });
                });
            }
        }
        relation both = paired(std::move(left), std::move(right), origin.schema, node);
        joinon(both, leftitems, std::move(on), merged ? shared : "");
        return both;
    }

    // The SQL name of a column both sides have under the same name, once each, which a JOIN
    // can join by USING; else empty.
    std::string sharedcolumn(const relation& left, const relation& right,
                             const std::string& name) const {
        std::string a = expression(left, name), b = expression(right, name);
        if (a.empty() || b.empty() || a.front() != kRefStart || b.front() != kRefStart) return "";
        if (a.find(kRefEnd) + 1 != a.size() || b.find(kRefEnd) + 1 != b.size()) return "";
        std::string column = a.substr(a.find(kRefSplit) + 1);
        column.pop_back();
        std::string other = b.substr(b.find(kRefSplit) + 1);
        other.pop_back();
        if (column != other) return "";
        const block& first = left.parts.front();
        const block& second = right.parts.front();
        return holders(first, column) == 1 && holders(second, column) == 1 ? column : "";
    }

    // join(A, B, c), expanded as select(product(A, B), c): A JOIN B ON c.
    relation join(const querynode& node) {
        const querynode& product = *source_.tree.child(node, 0);
        const querynode& a = *source_.tree.child(product, 0);
        const querynode& b = *source_.tree.child(product, 1);
        relation left = asblock(start(a), a);
        relation right = asblock(start(b), b);
        tableschema schema = std::make_shared<datatable>(*left.schema, *right.schema);
        std::size_t leftitems = left.parts.front().from.size();
        relation both = paired(std::move(left), std::move(right), schema, product);
        const querynode& condition = *source_.tree.child(node, 1);
        std::vector<const querynode*> parts;
        chain(condition, nodekind::AND, parts);
        std::vector<test> on;
        for (const querynode* part : parts) on.push_back(tested(*part, both, 0));
        joinon(both, leftitems, std::move(on));
        return both;
    }

    // Two blocks side by side: the FROM items of both, their tests, and the columns of
    // `schema`, each from the first that has it.
    relation paired(relation left, relation right, const tableschema& schema, const querynode& node,
                    std::string_view what = "this join") {
        block& a = left.parts.front();
        block& b = right.parts.front();
        block both;
        both.from = a.from;
        both.from.insert(both.from.end(), b.from.begin(), b.from.end());
        both.where = a.where;
        both.where.insert(both.where.end(), b.where.begin(), b.where.end());
        both.scope = a.scope;
        both.scope.insert(both.scope.end(), b.scope.begin(), b.scope.end());
        if (tablesin(both) > kMostFromItems) {
            throw giveup{"a product would read more than " + std::to_string(kMostFromItems) +
                         " tables in one FROM"};
        }
        for (const column& col : schema->columns()) {
            const relation& from = left.schema->find(col.colname()) ? left : right;
            both.columns.push_back(from.columns()[position(*from.schema, col.colname())]);
        }
        checkcolumns(both.columns.size(), node, what);
        relation rel;
        rel.parts.push_back(std::move(both));
        rel.ops.push_back("");
        rel.schema = schema;
        rel.depth = std::max(left.depth, right.depth);
        return rel;
    }

    // The tests that pair the rows become the JOIN's ON where each side is one FROM item;
    // otherwise (a product on the left, whose JOIN would bind to its last item) they are
    // tests of the WHERE.
    void joinon(relation& rel, std::size_t leftitems, std::vector<test> on,
                const std::string& shared = "") {
        block& one = rel.parts.front();
        if (leftitems != 1 || one.from.size() != 2) {
            one.where.insert(one.where.end(), on.begin(), on.end());
            return;
        }
        if (!shared.empty()) {
            one.from = {one.from[0] + "\nJOIN " + one.from[1] + " USING (" + shared + ")"};
            return;
        }
        std::string condition;
        for (const test& t : on) {
            bool wrap = t.alternatives && on.size() > 1;
            condition += (condition.empty() ? "" : " AND ") + (wrap ? "(" + t.sql + ")" : t.sql);
        }
        one.from = {one.from[0] + "\nJOIN " + one.from[1] + " ON " + condition};
    }

    static std::size_t tablesin(const block& one) {
        std::size_t count = 0;
        for (const std::string& item : one.from) {
            ++count;
            for (std::size_t at = item.find("\nJOIN "); at != std::string::npos;
                 at = item.find("\nJOIN ", at + 1)) {
                ++count;
            }
        }
        return count;
    }

    std::string expression(const relation& rel, std::string_view name) const {
        return rel.columns()[position(*rel.schema, name)].expr;
    }

    // The alias of a table or step the query reads: the table's first letter, or the next
    // consonant of its name where another table has that letter, numbered in reading order
    // when more than one read of it needs one. A read needs one only where a column is named
    // through it or its SELECT reads the name twice; a name read once is its own qualifier.
    // The first writing gives every read a numbered alias, to learn which need theirs.
    std::string readalias(const std::string& name) {
        int read = ++readsofar_[name];
        if (!reads_) {
            std::string alias = letterof(name) + std::to_string(read);
            readof_.emplace(alias, std::make_pair(name, read));
            return alias;
        }
        if (reads_->total.at(name) == 1 || !reads_->aliased.count({name, read})) return "";
        auto first = reads_->aliased.lower_bound({name, 0});
        int rank = 0, needing = 0;
        for (auto it = first; it != reads_->aliased.end() && it->first == name; ++it) {
            ++needing;
            if (it->second <= read) ++rank;
        }
        std::string letter = letterof(name);
        return needing > 1 ? letter + std::to_string(rank) : letter;
    }

    std::string letterof(const std::string& name) {
        auto known = letters_.find(name);
        if (known != letters_.end()) return known->second;
        std::string lower = lowered(name);
        std::string candidates;
        for (char c : lower) {
            if (c < 'a' || c > 'z') continue;
            if (!candidates.empty() &&
                std::string_view("aeiou").find(c) != std::string_view::npos) {
                continue;
            }
            candidates += c;
        }
        if (candidates.empty()) candidates = "t";
        std::string letter;
        for (char c : candidates) {
            if (lettersused_.insert(std::string(1, c)).second) {
                letter = std::string(1, c);
                break;
            }
        }
        // Every letter taken: the first letter, doubled until it is new.
        for (std::size_t k = 2; letter.empty(); ++k) {
            std::string tried(k, candidates.front());
            if (lettersused_.insert(tried).second) letter = tried;
        }
        letters_.emplace(name, letter);
        return letter;
    }

    std::string namekeyof(const std::string& name) const {
        return dialect_ == sqldialect::postgres ? name : lowered(name);
    }

    relation asblock(relation rel, const querynode& node) {
        if (!rel.compound()) return rel;
        if (origins_ && isminusofone(rel)) return withoutrows(std::move(rel));
        if (origins_ && flat(rel)) return bracketed(rel, node);
        return seal(rel, node);
    }

    // A compound whose SELECTs read only tables and steps, with column names the engine
    // tells apart: one level of brackets in a FROM, which the engines all parse.
    bool flat(const relation& rel) const {
        std::unordered_set<std::string> keys;
        for (const outcolumn& col : rel.columns()) {
            if (!keys.insert(namekeyof(col.name)).second) return false;
        }
        return std::all_of(rel.parts.begin(), rel.parts.end(), [](const block& one) {
            return std::none_of(one.from.begin(), one.from.end(), [](const std::string& item) {
                return item.find('(') != std::string::npos;
            });
        });
    }

    // A compound that one block reads, in brackets in its FROM under the name a step would
    // have, with the piece of the query as its comment: shorter than a step, and read where
    // it is used.
    relation bracketed(const relation& rel, const querynode& node) {
        std::string name = freestep(stepword(node));
        std::vector<std::string> outnames;
        for (const outcolumn& col : rel.columns()) outnames.push_back(col.name);
        std::string text =
            "-- " + distinctcomment(piececomment(node)) + "\n" + render(rel, outnames, false);
        return readsource("(\n" + indented(text) + "\n) " + name, name, outnames, rel.columns(),
                          rel.schema, rel.depth);
    }

    // A minus of one column between two SELECTs, which a block can read as a test.
    static bool isminusofone(const relation& rel) {
        return rel.parts.size() == 2 && rel.ops[1] == "EXCEPT" && rel.columns().size() == 1;
    }

    // A minus read by another operator, as its left SELECT with a NOT IN of the right one:
    // that reads in one block, where an EXCEPT needs a step of its own. No value is NULL, so
    // NOT IN removes what EXCEPT removes; both compare as the engine's = does.
    relation withoutrows(relation rel) {
        block kept = std::move(rel.parts[0]);
        const block& removed = rel.parts[1];
        kept.where.push_back({kept.columns.front().expr + " NOT IN (\n" +
                                  indented(render(removed, {}, false)) + "\n)",
                              false});
        rel.parts = {std::move(kept)};
        rel.ops = {""};
        return rel;
    }

    std::string freealias(const std::string& table) {
        char first = table.empty() ? 't' : table.front();
        bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
        std::string base(1, letter ? lowered(std::string(1, first)).front() : 't');
        std::string alias = base;
        for (int k = 2; !aliases_.insert(alias).second; ++k) alias = base + std::to_string(k);
        return alias;
    }

    relation table(const querynode& node) {
        std::size_t index = byname_.at(std::string(source_.tree.text(node.head)));
        const datatable& input = *source_.tables[index];
        const sqltablenames& names = names_[index];
        std::string table = readablename(names.table, dialect_);
        std::string alias = origins_ ? readalias(table) : freealias(names.table);
        std::string prefix = alias.empty() ? table : alias;
        block one;
        one.from.push_back(alias.empty() ? table : table + (origins_ ? " " : " AS ") + alias);
        place header{source_.headerlines[index], 1, 0};
        for (std::size_t k = 0; k < input.columns().size(); ++k) {
            one.columns.push_back(
                {ref(prefix, names.columns[k]), input.columns()[k].colname(), header});
        }
        one.scope.push_back({prefix, names.columns});
        relation rel;
        rel.parts.push_back(std::move(one));
        rel.ops.push_back("");
        rel.schema = input.schema();
        return rel;
    }

    // Appends the right operand's blocks: a union of unions flattens, anything else it reads
    // is a step.
    relation combine(relation left, relation right, const querynode& node, const char* op) {
        // With a query file, set operators of two kinds in a row are bracketed as a step.
        if (origins_ && left.compound() && left.ops.back() != op) {
            left = seal(left, *source_.tree.child(node, 0));
        }
        if (right.compound() && !(std::string(op) == "UNION" && right.unionsonly())) {
            right = seal(right, *source_.tree.child(node, 1));
        }
        for (std::size_t i = 0; i < right.parts.size(); ++i) {
            left.parts.push_back(std::move(right.parts[i]));
            left.ops.push_back(op);
        }
        if (left.parts.size() > kMostCompoundParts) {
            throw giveup{"it joins more than " + std::to_string(kMostCompoundParts) +
                         " SELECTs by UNION or EXCEPT"};
        }
        left.depth = std::max(left.depth, right.depth);
        return left;
    }

    relation unite(relation left, relation right, const querynode& node) {
        tableschema schema =
            std::make_shared<datatable>(*left.schema, *right.schema, datatable::kUnion);
        relation both = combine(std::move(left), std::move(right), node, "UNION");
        both.schema = schema;
        return both;
    }

    // Rows are equal only where the columns at each position agree on holding "char", as in
    // relquery's row texts; otherwise minus removes nothing.
    relation subtract(relation left, relation right, const querynode& node) {
        tableschema schema =
            std::make_shared<datatable>(*left.schema, *right.schema, datatable::kDifference);
        const auto& a = left.schema->columns();
        const auto& b = right.schema->columns();
        bool comparable = true;
        for (std::size_t k = 0; k < a.size(); ++k) comparable &= a[k].ischar() == b[k].ischar();
        if (!comparable) {
            notes_.push_back(sqlcommentpiece(source_.tree.text(node.text)) +
                             " removes nothing: the columns differ in holding char");
            left.schema = schema;
            return left;
        }
        relation rest = combine(std::move(left), std::move(right), node, "EXCEPT");
        rest.schema = schema;
        return rest;
    }

    relation multiply(relation left, relation right, const querynode& node) {
        left = asblock(std::move(left), *source_.tree.child(node, 0));
        right = asblock(std::move(right), *source_.tree.child(node, 1));
        tableschema schema = std::make_shared<datatable>(*left.schema, *right.schema);
        return paired(std::move(left), std::move(right), schema, node, "this product");
    }

    static std::size_t position(const datatable& table, std::string_view name) {
        return static_cast<std::size_t>(table.find(name) - table.columns().data());
    }

    relation project(relation source, const querynode& node) {
        source = asblock(std::move(source), *source_.tree.child(node, 0));
        tableschema schema = std::make_shared<datatable>(
            *source.schema, source_.tree.columnlist(node), datatable::projection{});
        std::vector<outcolumn> kept;
        for (const column& col : schema->columns()) {
            kept.push_back(source.columns()[position(*source.schema, col.colname())]);
        }
        source.parts.front().columns = std::move(kept);
        source.schema = schema;
        return source;
    }

    // New names pair with the source's columns in declaration order.
    relation rename(relation source, const querynode& node) {
        source = asblock(std::move(source), *source_.tree.child(node, 0));
        const renameheader& header = source_.tree.renamed(node);
        tableschema schema =
            std::make_shared<datatable>(*source.schema, header, datatable::renaming{});
        const auto& renamed = schema->declarations();
        const auto& declared = source.schema->declarations();
        std::vector<outcolumn> columns;
        for (const column& col : schema->columns()) {
            std::size_t i = 0;
            while (renamed[i].second != col.colname()) ++i;
            outcolumn out = source.columns()[position(*source.schema, declared[i].second)];
            out.name = col.colname();
            if (i < header.columns.size()) out.origin = header.columns[i].where;
            columns.push_back(std::move(out));
        }
        source.parts.front().columns = std::move(columns);
        source.schema = schema;
        return source;
    }

    relation select(relation source, const querynode& node) {
        source = asblock(std::move(source), *source_.tree.child(node, 0));
        block& one = source.parts.front();
        const querynode& condition = *source_.tree.child(node, 1);
        if (condition.kind == nodekind::AND) {
            std::vector<const querynode*> parts;
            chain(condition, nodekind::AND, parts);
            for (const querynode* part : parts) one.where.push_back(tested(*part, source, 0));
        } else {
            one.where.push_back(tested(condition, source, 0));
        }
        if (one.where.size() > kMostTests) {
            throw giveup{"a WHERE would hold more than " + std::to_string(kMostTests) + " tests"};
        }
        return source;
    }

    // The operands of a chain of one word: AND(a, AND(b, c)) is a, b and c.
    void chain(const querynode& condition, nodekind kind, std::vector<const querynode*>& parts) {
        if (condition.kind != kind) {
            parts.push_back(&condition);
            return;
        }
        chain(*source_.tree.child(condition, 0), kind, parts);
        chain(*source_.tree.child(condition, 1), kind, parts);
    }

    test tested(const querynode& condition, const relation& source, int depth) {
        if (depth > kMostNesting) {
            throw giveup{"a condition nests more than " + std::to_string(kMostNesting) + " deep"};
        }
        if (iscomparison(condition.kind)) return {compare(condition, source), false};
        if (condition.kind == nodekind::AND || condition.kind == nodekind::OR) {
            bool both = condition.kind == nodekind::AND;
            std::vector<const querynode*> parts;
            chain(condition, condition.kind, parts);
            if (parts.size() > kMostTests) {
                throw giveup{"a condition holds more than " + std::to_string(kMostTests) +
                             " tests in a row"};
            }
            std::string sql;
            for (const querynode* part : parts) {
                test one = tested(*part, source, depth + 1);
                // Parentheses around an AND inside an OR too, for the reader.
                bool wrap = part->kind == nodekind::AND || part->kind == nodekind::OR;
                if (!sql.empty()) sql += both ? " AND " : " OR ";
                sql += wrap ? "(" + one.sql + ")" : one.sql;
            }
            return {sql, !both};
        }
        test inner = tested(*source_.tree.child(condition, 0), source, depth + 1);
        return {"NOT (" + inner.sql + ")", false};
    }

    std::string operand(const comparand& side, const relation& source) {
        if (!side.constant) {
            return source.columns()[position(*source.schema, side.text.text)].expr;
        }
        checkvalue(side.value, dialect_, side.text.where, "in the query");
        return sqlliteral(side.value, dialect_);
    }

    // PostgreSQL's comparisons of order follow its collation, which may follow a language.
    std::string compare(const querynode& comparison, const relation& source) {
        const auto& operands = source_.tree.compared(comparison);
        std::string_view op = entryof(comparison.kind)->sql;
        bool order = op != "=" && op != "<>";
        std::string collation =
            order && dialect_ == sqldialect::postgres ? bytecollation(dialect_) : "";
        std::string sql = operand(operands[0], source);
        sql.append(" ").append(op).append(" ");
        return sql + operand(operands[1], source) + collation;
    }

    // In reading order: the left operand first. A piece written in the query file as a
    // statement's name or a sugar word is written as that, the outer first.
    relation start(const querynode& node, std::size_t written = 0) {
        if (origins_) {
            auto found = origins_->at.find({node.text.offset, node.text.length});
            if (found != origins_->at.end() && written < found->second.size()) {
                return fromfile(node, found->second, written);
            }
        }
        const querynode* first = source_.tree.child(node, 0);
        const querynode* second = source_.tree.child(node, 1);
        switch (node.kind) {
            case nodekind::table:
                return table(node);
            case nodekind::unite:
            case nodekind::minus:
            case nodekind::product: {
                relation left = start(*first);
                relation right = start(*second);
                if (node.kind == nodekind::unite) return unite(left, right, node);
                if (node.kind == nodekind::minus) return subtract(left, right, node);
                return multiply(left, right, node);
            }
            case nodekind::project:
                return project(start(*first), node);
            case nodekind::rename:
                return rename(start(*first), node);
            default:
                return select(start(*first), node);
        }
    }

    const sqlsource& source_;
    const std::vector<sqltablenames>& names_;
    sqldialect dialect_;
    const sqlorigins* origins_;
    const readplan* reads_;  // null on the first writing
    readcounts readsofar_;   // the reads so far of each table and step
    // On the first writing: the read each alias stands for, and the aliases that a column
    // was named through or that share a FROM with another read of their name.
    std::unordered_map<std::string, std::pair<std::string, int>> readof_;
    mutable std::unordered_set<std::string> qualified_;
    std::unordered_map<std::string, std::string> letters_;  // the alias letter of each
    std::unordered_set<std::string> lettersused_;
    // The statements written as steps, by their index: how to read each.
    std::unordered_map<int, writtenstep> statementsteps_;
    std::unordered_set<std::string> comments_;             // the steps' comments so far
    std::unordered_map<std::string, std::size_t> byname_;  // first table of each name
    std::unordered_set<std::string> aliases_;
    std::unordered_set<std::string> taken_;  // step names and the tables', in lower case
    std::vector<std::string> steps_;
    std::vector<std::string> notes_;
};

}  // namespace

sqlquery readablequery(const sqlsource& source, const std::vector<sqltablenames>& names,
                       sqldialect dialect) {
    try {
        if (!source.origins) return {writer(source, names, dialect).write()};
        // Aliases only where a column needs one, numbered only where several reads of a name
        // need one: a first writing finds them.
        writer counting(source, names, dialect);
        counting.write();
        readplan plan = counting.counted();
        return {writer(source, names, dialect, &plan).write()};
    } catch (const giveup& reason) {
        sqlquery exact = exactquery(source, names, dialect);
        exact.text.insert(0, "-- The readable form is not written: " + reason.why +
                                 ". This is the exact form.\n");
        return exact;
    }
}

}  // namespace relquery

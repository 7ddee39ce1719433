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
};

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

class writer {
  public:
    writer(const sqlsource& source, const std::vector<sqltablenames>& names, sqldialect dialect)
        : source_(source), names_(names), dialect_(dialect) {
        for (std::size_t i = 0; i < source_.tables.size(); ++i) {
            byname_.emplace(source_.tables[i]->tablename(), i);
            taken_.insert(lowered(names_[i].table));
        }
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
        std::string sql = distinct ? "SELECT DISTINCT " : "SELECT ";
        for (std::size_t k = 0; k < one.columns.size(); ++k) {
            const std::string& expr = one.columns[k].expr;
            if (k > 0) sql += ", ";
            sql += expr;
            if (aliases.empty()) continue;
            std::string name = readablename(aliases[k], dialect_);
            bool same = expr.size() > name.size() && expr.ends_with(name) &&
                        expr[expr.size() - name.size() - 1] == '.';
            if (!same) sql += " AS " + name;
        }
        sql += "\nFROM ";
        for (std::size_t i = 0; i < one.from.size(); ++i) {
            sql += (i > 0 ? ", " : "") + one.from[i];
        }
        for (std::size_t i = 0; i < one.where.size(); ++i) {
            const test& t = one.where[i];
            bool wrap = t.alternatives && one.where.size() > 1;
            sql += (i == 0 ? "\nWHERE " : " AND ") + (wrap ? "(" + t.sql + ")" : t.sql);
        }
        return sql;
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
    relation seal(const relation& rel, const querynode& node) {
        if (rel.depth + 1 > kMostStepDepth) {
            throw giveup{"its unions and minuses nest more than " + std::to_string(kMostStepDepth) +
                         " deep"};
        }
        std::string name = freestep(node.kind == nodekind::minus ? "minus" : "union");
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
        std::string step = "-- " + sqlcommentpiece(source_.tree.text(node.text)) + "\n";
        if (!renamed.empty()) {
            step += "-- " + std::string(dialectname(dialect_)) +
                    " takes names that differ in case for one: here " + renamed + "\n";
        }
        steps_.push_back(step + name + " AS (\n" + indented(render(rel, outnames, false)) + "\n)");
        relation sealed;
        block one;
        one.from.push_back(name);
        for (std::size_t k = 0; k < outnames.size(); ++k) {
            one.columns.push_back({name + "." + readablename(outnames[k], dialect_),
                                   rel.columns()[k].name, rel.columns()[k].origin});
        }
        sealed.parts.push_back(std::move(one));
        sealed.ops.push_back("");
        sealed.schema = rel.schema;
        sealed.depth = rel.depth + 1;
        return sealed;
    }

    std::string namekeyof(const std::string& name) const {
        return dialect_ == sqldialect::postgres ? name : lowered(name);
    }

    relation asblock(relation rel, const querynode& node) {
        return rel.compound() ? seal(rel, node) : rel;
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
        std::string alias = freealias(names.table);
        block one;
        one.from.push_back(readablename(names.table, dialect_) + " AS " + alias);
        place header{source_.headerlines[index], 1, 0};
        for (std::size_t k = 0; k < input.columns().size(); ++k) {
            one.columns.push_back({alias + "." + readablename(names.columns[k], dialect_),
                                   input.columns()[k].colname(), header});
        }
        relation rel;
        rel.parts.push_back(std::move(one));
        rel.ops.push_back("");
        rel.schema = input.schema();
        return rel;
    }

    // Appends the right operand's blocks: a union of unions flattens, anything else it reads
    // is a step.
    relation combine(relation left, relation right, const querynode& node, const char* op) {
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
        block& a = left.parts.front();
        block& b = right.parts.front();
        block both;
        both.from = a.from;
        both.from.insert(both.from.end(), b.from.begin(), b.from.end());
        if (both.from.size() > kMostFromItems) {
            throw giveup{"a product would read more than " + std::to_string(kMostFromItems) +
                         " tables in one FROM"};
        }
        both.where = a.where;
        both.where.insert(both.where.end(), b.where.begin(), b.where.end());
        for (const column& col : schema->columns()) {
            const relation& from = left.schema->find(col.colname()) ? left : right;
            both.columns.push_back(from.columns()[position(*from.schema, col.colname())]);
        }
        checkcolumns(both.columns.size(), node, "this product");
        relation rel;
        rel.parts.push_back(std::move(both));
        rel.ops.push_back("");
        rel.schema = schema;
        rel.depth = std::max(left.depth, right.depth);
        return rel;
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

    // In reading order: the left operand first.
    relation start(const querynode& node) {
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
        return {writer(source, names, dialect).write()};
    } catch (const giveup& reason) {
        sqlquery exact = exactquery(source, names, dialect);
        exact.text.insert(0, "-- The readable form is not written: " + reason.why +
                                 ". This is the exact form.\n");
        return exact;
    }
}

}  // namespace relquery

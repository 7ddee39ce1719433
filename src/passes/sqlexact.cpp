// The query as SQL. The query tree is walked as the evaluator walks it, and every step is applied
// to row-less copies of the tables, so each step's columns, types and failures are exactly the
// evaluator's. Each operator becomes one step named after it, in evaluation order: a WITH step,
// or a temporary table where an engine would handle the WITH badly; a condition that folds into
// tests of a row is one step too. Every step holds an ordering key n and the values v1..vk in
// column order; the key keeps relquery's row order through every step, and the last step keeps
// the first copy of each row in that order. A step may drop a later copy of a row earlier:
// the result is thinned, and every operator keeps the first copy's place.
#include "passes/sqlexact.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>

#include "diag/errors.h"
#include "passes/sqltext.h"

namespace relquery {

namespace {

using tableschema = std::shared_ptr<const datatable>;

// A condition folded into one test of a row is written as nested SQL expressions; one nested
// more than kFoldedDepth levels is split into steps.
constexpr int kFoldedDepth = 24;

// SQLite's parser holds at most 100 symbols on its stack (as built before 3.46); past them a
// script fails with "parser stack overflow". A folded test keeps symbols there for every
// construct it is inside of: "(" 1, "(x AND " 3, "NOT (" 2, "(CASE WHEN " 4 and "... THEN 1
// WHEN " 5, a literal written as CAST(X'..' AS TEXT) 3. The room a test has is what is left
// after the statement around it: measured with nested parentheses in the steps of both forms,
// a WITH step (less room) and a temporary table, on SQLite 3.40.
constexpr int kRoomInWhere = 82;      // SELECT * FROM s WHERE <test>
constexpr int kRoomInFirstWhen = 74;  // FROM (SELECT CASE WHEN <test> THEN 1 ...
constexpr int kRoomInLaterWhen = 73;  // ... THEN 1 WHEN <test> THEN 2 ...
constexpr int kNoTest = -1;

// PostgreSQL holds a lock on every table that a transaction makes, drops or reads until it
// ends, and a server as configured by default has room for the locks of about 4,200 tables
// in all its sessions. The temporary tables of a query share the script's transaction up to
// about half of that; past it, a new transaction begins.
constexpr std::size_t kPostgresTablesPerTransaction = 2048;

// Counts the tables that the open transaction locks, and ends it where they would be too
// many; the first holds the input tables.
class transactions {
  public:
    transactions(sqldialect dialect, std::size_t inputs) : dialect_(dialect), held_(inputs) {}

    // What goes before a statement that locks one table more when `locks`: "" or the end of
    // the transaction and the start of the next.
    std::string take(bool locks) {
        if (!locks || dialect_ != sqldialect::postgres) return "";
        if (++held_ <= kPostgresTablesPerTransaction) return "";
        held_ = 1;
        ++current_;
        return "COMMIT;\nBEGIN;\n";
    }
    std::size_t current() const { return current_; }

  private:
    sqldialect dialect_;
    std::size_t held_;
    std::size_t current_ = 0;
};

// Walks the query tree as the evaluator does and writes its steps.
class translator {
  public:
    struct step {
        std::string name;
        tableschema schema;          // the step's columns and types, without rows
        std::vector<place> origins;  // where each column got its name, in column order
    };

    translator(const sqlsource& source, const std::vector<sqltablenames>& names, sqldialect dialect)
        : source_(source), names_(names), dialect_(dialect), shapes_(source.tree.nodes().size()) {
        for (std::size_t i = 0; i < source_.tables.size(); ++i) {
            byname_.emplace(source_.tables[i]->tablename(), i);
        }
    }

    sqlquery translate() {
        step last = start(source_.tree.root());
        const auto& columns = last.schema->columns();
        std::string select = "SELECT ";
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::string& name = columns[k].colname();
            checkname(name, dialect_, last.origins[k], "the result's column");
            if (k > 0) select += ", ";
            select += valuename(k + 1) + " AS " + sqlidentifier(name);
        }
        select += "\nFROM thinned WHERE copynumber = 1 ORDER BY thinned.n;\n";
        std::string thinned = "-- the first copy of each row, in order\nthinned AS (" +
                              thinning(last.name, columns.size(), "") + ")";
        bool inline_ = depth_[last.name] <= kInlineDepth && !(shared_ && expandsshared()) &&
                       (dialect_ != sqldialect::postgres || built_.size() <= kPostgresSteps);
        checkwidths(inline_);
        checkwidth(columns.size(), 2, widthlimitsof(dialect_).select, dialect_,
                   source_.tree.placeof(source_.tree.root().head), "a SELECT", "the result");
        std::string script;
        if (inline_) {
            for (const built& one : built_) {
                script += "-- " + one.comment + "\n" + one.name + " AS (" + one.sql + "),\n";
            }
            return {"WITH\n" + script + thinned + "\n" + select};
        }
        transactions locks(dialect_, names_.size());
        std::vector<std::size_t> madein;  // by step: the transaction that made its table
        for (const built& one : built_) {
            script += locks.take(true) + "-- " + one.comment + "\nCREATE TEMP TABLE " + one.name +
                      " AS " + (one.thinsql.empty() ? one.sql : one.thinsql) + ";\n";
            madein.push_back(locks.current());
        }
        script += "WITH\n" + thinned + "\n" + select;
        // The temporary tables go again, so the script can run twice in one session.
        const char* temporary = dialect_ == sqldialect::postgres ? "pg_temp." : "temp.";
        for (std::size_t i = 0; i < built_.size(); ++i) {
            script += locks.take(madein[i] != locks.current());
            script.append("DROP TABLE ").append(temporary).append(built_[i].name).append(";\n");
        }
        if (dialect_ != sqldialect::postgres) return {script};
        return {script + "COMMIT;\n", true};
    }

  private:
    // One step: its SQL, and for a union also the SQL that keeps only the first copy of each
    // row, for when the steps are tables of their own. Its SELECTs hold its values and `own`
    // columns more at the most (the ordering key, a union's side); where it is refused when
    // an engine cannot take that many.
    struct built {
        std::string comment;
        std::string name;
        std::string sql;
        std::string thinsql;
        std::size_t values = 0;
        std::size_t own = 0;
        place where;
        std::string what;
    };

    // As a temporary table, a step holds its values and the ordering key.
    void checkwidths(bool inline_) const {
        widthlimits limits = widthlimitsof(dialect_);
        for (const built& one : built_) {
            checkwidth(one.values, one.own, limits.select, dialect_, one.where, "a SELECT",
                       one.what);
            if (!inline_) {
                checkwidth(one.values, 1, limits.table, dialect_, one.where, "a table", one.what);
            }
        }
    }

    // How a condition can be written. A flat condition is one or more tests of a row, each
    // of them at most kFoldedDepth deep: its rows are those of the source that pass one of
    // the tests, ordered by the first test they pass and then in the source's order, which
    // keeps the first copy of every row where relquery's OR puts it.
    struct shape {
        bool known = false;
        bool flat = false;
        int depth = 0;          // of the deepest test
        std::size_t tests = 0;  // how many
        // The most symbols SQLite's parser holds inside the first test and inside the others
        // (kNoTest when there are none).
        int first = 0;
        int rest = kNoTest;
    };

    // A query nested deeper than this becomes one temporary table per step instead of one
    // WITH: SQLite refuses a WITH whose steps build on each other about 400 levels deep.
    static constexpr int kInlineDepth = 200;
    // PostgreSQL's planner takes ever longer over a WITH as it grows: a chain of 50 unions
    // (101 steps) takes it twice as long as temporary tables do, one of 100 unions 25 times.
    static constexpr std::size_t kPostgresSteps = 64;

    // SQLite writes a step into every statement that reads it, once per reference, so a step
    // read twice at every level of a query costs twice as much at every level: that engine
    // gets temporary tables when a step is read twice. DuckDB and PostgreSQL compute such a
    // step once.
    bool expandsshared() const { return dialect_ == sqldialect::sqlite; }

    // Each row of `from` with its copy number: 1 for its first copy in order. PostgreSQL
    // writes every partition column that names a collation into the SELECT a second time,
    // which would halve the columns it can take; its equality compares bytes whatever the
    // collation, as long as it is deterministic, as a database's default always is.
    std::string thinning(const std::string& from, std::size_t columns,
                         const std::string& order) const {
        std::string collation = dialect_ == sqldialect::postgres ? "" : bytecollation(dialect_);
        return "SELECT *, ROW_NUMBER() OVER (PARTITION BY " + valuelist(columns, collation) +
               " ORDER BY " + order + "n) AS copynumber FROM " + from;
    }

    // A step made from `node` of the query, whose rows have `values` values.
    std::string addstep(const std::string& word, const querynode& node, const std::string& sql,
                        std::initializer_list<const step*> inputs, std::size_t values,
                        std::size_t own, std::string thinsql = "") {
        std::string name = "step" + std::to_string(built_.size() + 1) + "_" + word;
        int depth = 0;
        for (const step* input : inputs) depth = std::max(depth, depth_[input->name]);
        depth_[name] = depth + 1;
        built_.push_back({sqlcommentpiece(source_.tree.text(node.text)), name, sql,
                          std::move(thinsql), values, own, source_.tree.placeof(node.head),
                          "this " + word});
        return name;
    }

    step table(const querynode& node) {
        std::size_t index = byname_.at(std::string(source_.tree.text(node.head)));
        const datatable& input = *source_.tables[index];
        if (!empties_.count(index)) empties_[index] = input.schema();
        std::string sql = "SELECT " + sqlidentifier(names_[index].ordinal) + " AS n";
        for (std::size_t k = 0; k < input.columns().size(); ++k) {
            sql += ", " + sqlidentifier(names_[index].columns[k]) + " AS v" + std::to_string(k + 1);
        }
        sql += " FROM " + sqlidentifier(names_[index].table);
        std::size_t values = input.columns().size();
        step made{addstep("table", node, sql, {}, values, 1), empties_[index],
                  std::vector<place>(values, place{source_.headerlines[index], 1, 0})};
        built_.back().where = made.origins.front();
        built_.back().what = "table " + quoted(sqlcomment(input.tablename()));
        return made;
    }

    // The first operand's rows, then the second's, by position in column order.
    step unite(const step& first, const step& second, const querynode& node,
               const std::string& word) {
        std::size_t columns = first.schema->columns().size();
        std::string list = valuelist(columns);
        std::string both = "(SELECT 1 AS side, * FROM " + first.name +
                           " UNION ALL SELECT 2, * FROM " + second.name + ") AS u";
        std::string sql =
            "SELECT ROW_NUMBER() OVER (ORDER BY side, n) AS n, " + list + " FROM " + both;
        std::string thinsql = "SELECT n, " + list + " FROM (" +
                              thinning("(" + sql + ") AS r", columns, "") +
                              ") AS t WHERE copynumber = 1";
        return {addstep(word, node, sql, {&first, &second}, columns, 2, thinsql),
                std::make_shared<datatable>(*first.schema, *second.schema, datatable::kUnion),
                first.origins};
    }

    // The first operand's rows that equal no row of the second. Rows can only be equal where
    // the columns at each position agree on holding "char", as in their row texts.
    step subtract(const step& first, const step& second, const querynode& node,
                  const std::string& word) {
        const auto& a = first.schema->columns();
        const auto& b = second.schema->columns();
        bool comparable = true;
        for (std::size_t k = 0; k < a.size(); ++k) comparable &= a[k].ischar() == b[k].ischar();
        std::string sql = "SELECT * FROM " + first.name;
        if (comparable) {
            std::vector<std::string> equal;
            for (std::size_t k = 1; k <= a.size(); ++k) {
                std::string v = valuename(k);
                equal.push_back("s." + v + " = f." + v + bytecollation(dialect_));
            }
            sql += " AS f WHERE NOT EXISTS (SELECT 1 FROM " + second.name + " AS s WHERE " +
                   alltrue(equal, 0, equal.size()) + ")";
        } else {
            sql += " /* removes nothing: the columns differ in holding char */";
        }
        return {addstep(word, node, sql, {&first, &second}, a.size(), 1),
                std::make_shared<datatable>(*first.schema, *second.schema, datatable::kDifference),
                first.origins};
    }

    // The tests joined by AND as a balanced tree: a chain of a thousand would nest deeper than
    // SQLite lets an expression go.
    static std::string alltrue(const std::vector<std::string>& tests, std::size_t from,
                               std::size_t to) {
        if (from == to) return "1 = 1";
        if (to - from == 1) return tests[from];
        std::size_t middle = from + (to - from) / 2;
        return "(" + alltrue(tests, from, middle) + " AND " + alltrue(tests, middle, to) + ")";
    }

    // Every pair of rows, the first operand's row changing fastest.
    step multiply(const step& first, const step& second, const querynode& node) {
        tableschema schema = std::make_shared<datatable>(*first.schema, *second.schema);
        std::string sql = "SELECT ROW_NUMBER() OVER (ORDER BY s.n, f.n) AS n";
        const auto& columns = schema->columns();
        std::vector<place> origins;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::string& name = columns[k].colname();
            const step& from = first.schema->find(name) != nullptr ? first : second;
            std::size_t at = position(*from.schema, name);
            sql += ", " + std::string(&from == &first ? "f." : "s.") + valuename(at + 1) + " AS v" +
                   std::to_string(k + 1);
            origins.push_back(from.origins[at]);
        }
        sql += " FROM " + first.name + " AS f CROSS JOIN " + second.name + " AS s";
        return {addstep("product", node, sql, {&first, &second}, columns.size(), 1), schema,
                std::move(origins)};
    }

    // The place in column order of the column of that name.
    static std::size_t position(const datatable& table, std::string_view name) {
        const column* col = table.find(name);
        return static_cast<std::size_t>(col - table.columns().data());
    }

    // Each new column takes the values of the source column it was made from; `named` says
    // where a new column's name was written, when not with the source column.
    step pick(const step& source, const tableschema& schema,
              const std::function<std::string(const std::string&)>& origin,
              const std::function<place(const std::string&)>& named, const std::string& word,
              const querynode& node) {
        std::string sql = "SELECT n";
        const auto& columns = schema->columns();
        std::vector<place> origins;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            std::size_t at = position(*source.schema, origin(columns[k].colname()));
            sql += ", " + valuename(at + 1) + " AS v" + std::to_string(k + 1);
            place where = named(columns[k].colname());
            origins.push_back(where.known() ? where : source.origins[at]);
        }
        sql += " FROM " + source.name;
        return {addstep(word, node, sql, {&source}, columns.size(), 1), schema, std::move(origins)};
    }

    step project(const step& source, const std::vector<piece>& columnlist, const querynode& node) {
        tableschema schema =
            std::make_shared<datatable>(*source.schema, columnlist, datatable::projection{});
        auto same = [](const std::string& name) { return name; };
        auto nowhere = [](const std::string&) { return place{}; };
        return pick(source, schema, same, nowhere, "project", node);
    }

    // New names pair with the source's columns in declaration order.
    step rename(const step& source, const renameheader& header, const querynode& node) {
        tableschema schema =
            std::make_shared<datatable>(*source.schema, header, datatable::renaming{});
        const auto& renamed = schema->declarations();
        const auto& declared = source.schema->declarations();
        auto declaration = [&](const std::string& name) {
            for (std::size_t i = 0; i < renamed.size(); ++i) {
                if (renamed[i].second == name) return i;
            }
            return renamed.size();
        };
        auto origin = [&](const std::string& name) {
            std::size_t i = declaration(name);
            return i < renamed.size() ? declared[i].second : std::string();
        };
        auto named = [&](const std::string& name) {
            std::size_t i = declaration(name);
            return i < header.columns.size() ? header.columns[i].where : place{};
        };
        return pick(source, schema, origin, named, "rename", node);
    }

    // The same dispatch as the evaluator's.
    step start(const querynode& expression) {
        const querynode* first = source_.tree.child(expression, 0);
        const querynode* second = source_.tree.child(expression, 1);
        switch (expression.kind) {
            case nodekind::table:
                return table(expression);
            case nodekind::unite:
            case nodekind::minus:
            case nodekind::product: {
                step right = start(*second);
                step left = start(*first);
                if (expression.kind == nodekind::unite) {
                    return unite(left, right, expression, "union");
                }
                if (expression.kind == nodekind::minus) {
                    return subtract(left, right, expression, "minus");
                }
                return multiply(left, right, expression);
            }
            case nodekind::project:
                return project(start(*first), source_.tree.columnlist(expression), expression);
            case nodekind::rename:
                return rename(start(*first), source_.tree.renamed(expression), expression);
            default:
                return startlogic(*second, start(*first), &expression);
        }
    }

    // The rows of `source` that a condition keeps, in the evaluator's order. Where the whole
    // condition of a select is one step, the step is named after the select.
    step startlogic(const querynode& condition, const step& source, const querynode* select) {
        const querynode* first = source_.tree.child(condition, 0);
        const querynode* second = source_.tree.child(condition, 1);
        if (folds(shapeof(condition))) return filter(condition, source, select);
        // AND filters twice in sequence.
        if (condition.kind == nodekind::AND) {
            return startlogic(*second, startlogic(*first, source, nullptr), nullptr);
        }
        // What cannot be folded reads its source twice, as the evaluator does.
        shared_ = true;
        if (condition.kind == nodekind::OR) {
            step later = startlogic(*second, source, nullptr);
            step earlier = startlogic(*first, source, nullptr);
            return unite(earlier, later, condition, "OR");
        }
        step inner = startlogic(*first, source, nullptr);
        return subtract(source, inner, condition, "NOT");
    }

    // The rows that pass the tests of a flat condition: each row once, ordered by the first
    // test it passes. relquery's OR puts a row that passes both sides twice, and the second
    // copy, being later, never shows in the thinned result.
    step filter(const querynode& condition, const step& source, const querynode* select) {
        std::vector<std::string> tests;
        collecttests(condition, source, tests);
        std::string sql;
        std::size_t values = source.schema->columns().size();
        if (tests.size() == 1) {
            sql = "SELECT * FROM " + source.name + " WHERE " + tests.front();
        } else {
            sql = "SELECT ROW_NUMBER() OVER (ORDER BY side, n) AS n, " +
                  valuelist(source.schema->columns().size()) + " FROM (SELECT " +
                  firstpassed(tests) + " AS side, * FROM " + source.name +
                  ") AS u WHERE side IS NOT NULL";
        }
        const querynode& named = select ? *select : condition;
        std::string word = select ? "select" : std::string(wordof(condition.kind));
        return {addstep(word, named, sql, {&source}, values, tests.size() == 1 ? 1 : 2),
                source.schema, source.origins};
    }

    // The number of the first test a row passes, NULL when it passes none.
    static std::string firstpassed(const std::vector<std::string>& tests) {
        std::string sql = "CASE";
        for (std::size_t i = 0; i < tests.size(); ++i) {
            sql += " WHEN " + tests[i] + " THEN " + std::to_string(i + 1);
        }
        return sql + " END";
    }

    // The tests of a flat condition, appended in order. NOT passes what its condition's rows
    // are not: the difference removes a row when any copy of it passes.
    void collecttests(const querynode& condition, const step& source,
                      std::vector<std::string>& tests) {
        const querynode* first = source_.tree.child(condition, 0);
        const querynode* second = source_.tree.child(condition, 1);
        if (iscomparison(condition.kind)) {
            tests.push_back(compare(source, condition));
        } else if (condition.kind == nodekind::OR) {
            collecttests(*first, source, tests);
            collecttests(*second, source, tests);
        } else if (condition.kind == nodekind::AND) {
            std::vector<std::string> both;
            collecttests(*first, source, both);
            collecttests(*second, source, both);
            tests.push_back("(" + both[0] + " AND " + both[1] + ")");
        } else {
            std::vector<std::string> inner;
            collecttests(*first, source, inner);
            tests.push_back(inner.size() == 1 ? "NOT (" + inner[0] + ")"
                                              : "(" + firstpassed(inner) + ") IS NULL");
        }
    }

    // Whether and how a condition folds into tests: an AND of two single tests is one test,
    // an OR has the tests of both sides, a NOT of flat tests is one test.
    const shape& shapeof(const querynode& condition) {
        shape& known = shapes_[static_cast<std::size_t>(&condition - source_.tree.nodes().data())];
        if (known.known) return known;
        shape result;
        result.known = true;
        const querynode* first = source_.tree.child(condition, 0);
        const querynode* second = source_.tree.child(condition, 1);
        if (iscomparison(condition.kind)) {
            result = {true, true, 1, 1, comparisonsymbols(condition), kNoTest};
        } else if (condition.kind == nodekind::OR || condition.kind == nodekind::AND) {
            shape a = shapeof(*first), b = shapeof(*second);
            result.depth = std::max(a.depth, b.depth);
            if (condition.kind == nodekind::OR) {
                result.flat = a.flat && b.flat;
                result.tests = a.tests + b.tests;
                result.first = a.first;
                result.rest = std::max({a.rest, b.first, b.rest});
            } else {
                result.depth += 1;
                result.flat = a.flat && b.flat && a.tests == 1 && b.tests == 1 &&
                              result.depth <= kFoldedDepth;
                result.tests = 1;
                result.first = std::max(1 + a.first, 3 + b.first);  // (a AND b)
            }
        } else {
            shape inner = shapeof(*first);
            result.depth = inner.depth + 1;
            result.flat = inner.flat && result.depth <= kFoldedDepth;
            result.tests = 1;
            // NOT (t), or (CASE WHEN t1 THEN 1 WHEN t2 THEN 2 ... END) IS NULL
            result.first =
                inner.tests == 1 ? 2 + inner.first : std::max(4 + inner.first, 5 + inner.rest);
        }
        known = result;
        return known;
    }

    // Whether a flat condition is folded into one step: in SQLite, only where its tests fit
    // the parser's stack; deeper ones are split into steps, each of which is asked again.
    bool folds(const shape& condition) const {
        if (!condition.flat) return false;
        if (dialect_ != sqldialect::sqlite) return true;
        if (condition.tests == 1) return condition.first <= kRoomInWhere;
        return condition.first <= kRoomInFirstWhen && condition.rest <= kRoomInLaterWhen;
    }

    // A comparison holds 3 symbols more where a side is a literal written as a CAST.
    int comparisonsymbols(const querynode& comparison) const {
        int symbols = 0;
        for (const comparand& side : source_.tree.compared(comparison)) {
            if (side.constant && sqlliteral(side.value, dialect_).front() != '\'') symbols = 3;
        }
        return symbols;
    }

    // A constant as a literal, a column by its position.
    std::string operand(const step& source, const comparand& side) {
        if (!side.constant) return valuename(position(*source.schema, side.text.text) + 1);
        checkvalue(side.value, dialect_, side.text.where, "in the query");
        return sqlliteral(side.value, dialect_);
    }

    std::string compare(const step& source, const querynode& comparison) {
        const auto& operands = source_.tree.compared(comparison);
        std::string op;
        op = entryof(comparison.kind)->sql;
        return operand(source, operands[0]) + " " + op + " " + operand(source, operands[1]) +
               bytecollation(dialect_);
    }

    const sqlsource& source_;
    const std::vector<sqltablenames>& names_;
    sqldialect dialect_;
    std::unordered_map<std::string, std::size_t> byname_;  // first table of each name
    std::unordered_map<std::size_t, tableschema> empties_;
    std::vector<built> built_;
    std::unordered_map<std::string, int> depth_;  // the longest chain of steps behind each
    std::vector<shape> shapes_;                   // by node, once asked for
    bool shared_ = false;                         // a step is read by two others
};

}  // namespace

sqlquery exactquery(const sqlsource& source, const std::vector<sqltablenames>& names,
                    sqldialect dialect) {
    return translator(source, names, dialect).translate();
}

}  // namespace relquery

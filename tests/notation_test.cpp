// The sugar words of query files against the constructions a student writes by hand in the
// one-line language, on generated tables: each expansion must give the same rows. Every run
// of a query file also checks that the expander read the query's result (name and columns)
// exactly as evaluation built it.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "notation/bound.h"
#include "notation/sourcemap.h"

using namespace relquery;

namespace {

// Texts joined with append: GCC 12 warns wrongly about chains of "+" on strings.
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    return text;
}

// R(a int, b char(4), c int) and S(b char(4), c int, d char(4)) share b and c; the values come
// from small ranges so that joins find partners. Value lines are in column order.
std::string generatedtables(unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](unsigned count) { return random() % count; };
    const char* letters[] = {"p", "q", "r"};
    std::string text = "\nR(a int, b char(4), c int)\n";
    for (unsigned k = pick(9); k > 0; --k) {
        std::string a = std::to_string(pick(4));
        std::string_view b = letters[pick(3)];
        std::string c = std::to_string(pick(3));
        text += join({a, ",'", b, "',", c, "\n"});
    }
    text += "\nS(b char(4), c int, d char(4))\n";
    for (unsigned k = pick(7); k > 0; --k) {
        std::string_view b = letters[pick(3)];
        std::string c = std::to_string(pick(3));
        text += join({"'", b, "',", c, ",'", pick(2) ? "u" : "v", "'\n"});
    }
    return text;
}

struct outcome {
    int status = 0;
    std::string err;
    tablevalues result;
    std::shared_ptr<const datatable> shape;
};

outcome run(const std::string& input, const std::string* queryfile) {
    runoptions options;
    inmemory how;
    how.tablesasvalues = true;
    if (queryfile) {
        options.querypath = "q.ra";
        how.queryfile = *queryfile;
    }
    runreport report;
    outcome got;
    got.status = runonbytes(input, options, report, how);
    got.err = report.err;
    got.result = std::move(report.result);
    got.shape = report.expectedshape;
    return got;
}

// The result's rows as a set of "column=value" lines: constructions may list rows in
// another order.
std::set<std::string> rowsof(const tablevalues& table) {
    std::set<std::string> rows;
    for (const auto& values : table.values) {
        std::string row;
        for (std::size_t k = 0; k < values.size(); ++k) {
            row += join({table.columns[k].name, "=", values[k], ";"});
        }
        rows.insert(row);
    }
    return rows;
}

// divide(project(R, a, b), project(S, b)) from the values themselves: the a whose b's hold
// every b of S.
std::set<std::string> division(const outcome& pairs, const outcome& divisor) {
    std::map<std::string, std::set<std::string>> partners;
    for (const auto& values : pairs.result.values) partners[values[0]].insert(values[1]);
    std::set<std::string> wanted;
    for (const auto& values : divisor.result.values) wanted.insert(values[0]);
    std::set<std::string> rows;
    for (const auto& [a, bs] : partners) {
        if (std::includes(bs.begin(), bs.end(), wanted.begin(), wanted.end())) {
            rows.insert(join({"a=", a, ";"}));
        }
    }
    return rows;
}

struct sugarcase {
    const char* word;
    const char* notation;  // a query file
    const char* byhand;    // the one-line query a student writes for it
};

const sugarcase kCases[] = {
    {"join", "join(R, rename(S, b -> b2, c -> c2), EQ(b, b2));",
     "select(product(R, rename(S, S(b2,c2,d))), EQ(b, b2))"},
    {"join", "join(R, rename(S, b -> b2, c -> c2), AND(EQ(b, b2), LT(c, c2)));",
     "select(select(product(R, rename(S, X(b2,c2,d))), EQ(b, b2)), LT(c, c2))"},
    {"natjoin", "natjoin(R, S);",
     "project(select(product(R, rename(S, T(bb,cc,d))), AND(EQ(c, cc), EQ(b, bb))), a, b, c, "
     "d)"},
    {"natjoin", "natjoin(project(R, a, c), S);",
     "project(select(product(project(R, a, c), rename(S, T(b,cc,d))), EQ(c, cc)), a, b, c, "
     "d)"},
    // Rows of both, found by joining on every column instead.
    {"intersect", "intersect(project(R, b, c), project(S, b, c));",
     "project(select(product(project(R, b, c), rename(project(S, b, c), X(bb,cc))), "
     "AND(EQ(b, bb), EQ(c, cc))), b, c)"},
    {"divide", "divide(project(R, a, b), project(S, b));",
     "minus(project(R, a), project(minus(product(project(R, a), project(S, b)), project(R, a, "
     "b)), a))"},
    {"rename", "rename(R, c -> z, a -> x);", "rename(R, R(x,b,z))"},
};

TEST(notation, sugarwordsgivetherowsofthehandwrittenconstructions) {
    std::map<std::string, std::size_t> nonempty;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::string tables = generatedtables(seed);
        for (const sugarcase& each : kCases) {
            SCOPED_TRACE(std::string(each.notation) + "\nseed " + std::to_string(seed) + tables);
            std::string file = each.notation;
            outcome sugar = run(tables, &file);
            outcome hand = run(join({each.byhand, "\n", tables}), nullptr);
            ASSERT_EQ(sugar.status, 0) << sugar.err;
            ASSERT_EQ(hand.status, 0) << hand.err;
            EXPECT_EQ(rowsof(sugar.result), rowsof(hand.result));
            // The expander read the result as evaluation built it.
            ASSERT_TRUE(sugar.shape);
            EXPECT_EQ(sugar.shape->tablename(), sugar.result.name);
            ASSERT_EQ(sugar.shape->columns().size(), sugar.result.columns.size());
            for (std::size_t k = 0; k < sugar.result.columns.size(); ++k) {
                EXPECT_EQ(sugar.shape->columns()[k].colname(), sugar.result.columns[k].name);
                EXPECT_EQ(sugar.shape->columns()[k].coltype(), sugar.result.columns[k].type);
            }
            if (!sugar.result.values.empty()) ++nonempty[each.word];
            if (std::string(each.word) == "divide") {
                outcome pairs = run(join({"project(R, a, b)\n", tables}), nullptr);
                outcome divisor = run(join({"project(S, b)\n", tables}), nullptr);
                EXPECT_EQ(rowsof(sugar.result), division(pairs, divisor));
            }
        }
    }
    // The generated tables give every word rows to find, not only empty results.
    for (const sugarcase& each : kCases) EXPECT_GT(nonempty[each.word], 3u) << each.word;
}

}  // namespace

// The bound tree: each name bound to its statement or input table, each call to its word, the
// statements' results without rows, and a sugar word's failure kept in its node until the
// expansion writes that word.
TEST(notation, boundtreeholdstargetsschemasandplans) {
    std::vector<std::unique_ptr<datatable>> tables;
    tables.push_back(std::make_unique<datatable>("R(a int, b char(4), c int)"));
    tables.push_back(std::make_unique<datatable>("S(b char(4), c int, d char(4))"));
    tables.push_back(std::make_unique<datatable>("T(e int)"));
    queryfile file(
        "J = natjoin(R, S);\n"
        "Bad = natjoin(J, T);\n"
        "Q = divide(project(J, a, d), project(S, d));\n"
        "intersect(Q, project(R, a));\n");
    boundfile bound = bindfile(file, tables, "q.ra");
    ASSERT_EQ(bound.statements.size(), 4U);
    EXPECT_FALSE(bound.statements[1].needed);
    // The unused statement, then the natjoin that joins on two shared columns.
    ASSERT_EQ(bound.warnings.size(), 2U);
    EXPECT_NE(bound.warnings[0].message.find("\"Bad\""), std::string::npos);
    EXPECT_EQ(bound.warnings[1].id, diagid::natjoin_many_shared);

    const boundnode& join = bound.node(file.statements()[0].root);
    ASSERT_NE(join.word, nullptr);
    EXPECT_EQ(join.word->which, command::natjoin);
    EXPECT_EQ(join.natural.shared, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(join.natural.kept, (std::vector<std::string>{"a", "b", "c", "d"}));
    const ranode& joinnode = file.node(file.statements()[0].root);
    EXPECT_EQ(bound.node(joinnode.args[0]).table, 0);
    EXPECT_EQ(bound.node(joinnode.args[1]).table, 1);

    const boundnode& quotient = bound.node(file.statements()[2].root);
    EXPECT_EQ(quotient.quotient, (std::vector<std::string>{"a"}));
    const ranode& divided = file.node(file.statements()[2].root);
    const ranode& projected = file.node(divided.args[0]);
    EXPECT_EQ(bound.node(projected.args[0]).statement, 0);
    EXPECT_EQ(bound.node(projected.args[0]).table, -1);

    ASSERT_NE(bound.statements[3].schema, nullptr);
    const auto& declared = bound.statements[3].schema->declarations();
    ASSERT_EQ(declared.size(), 1U);
    EXPECT_EQ(declared[0].second, "a");
    EXPECT_EQ(bound.statements[3].schema->max(), 0U);

    // "Bad" is not used, so it is not worked out; used, its natjoin fails where it is written.
    EXPECT_EQ(bound.node(file.statements()[1].root).schema, nullptr);
    queryfile used("J = natjoin(R, S);\nproject(natjoin(J, T), e);\n");
    boundfile failing = bindfile(used, tables, "q.ra");
    const boundnode& bad = failing.node(used.node(used.statements()[1].root).args[0]);
    ASSERT_TRUE(bad.failed.has_value());
    EXPECT_NE(bad.failed->detail.message.find("share no column"), std::string::npos);
    EXPECT_EQ(bad.failed->detail.where.line, 2);
    EXPECT_EQ(failing.statements[1].schema, nullptr);
}

namespace {

// A chain of statements, each the union of the one before and R, where the last is used twice
// over and some pieces come from an expansion: T0 = R; Tk = union(T(k-1), R); Q = union(Tn, Tn).
std::shared_ptr<sourcemap> chainmap(int statements) {
    auto map = std::make_shared<sourcemap>("q.ra");
    int expansion = map->addorigin("join", place{1, 1, 4});
    map->startfragment("T0");
    map->open(place{1, 6, 1}, true);
    map->put("R");
    map->close();
    for (int k = 1; k <= statements; ++k) {
        long line = k + 1;
        map->startfragment("T" + std::to_string(k));
        map->open(place{line, 6, 16});
        map->put("union(");
        map->link(k - 1, place{line, 12, 2});
        map->open(place{line, 14, 4}, false, k % 3 == 0 ? expansion : -1);
        map->put(", ");
        map->open(place{line, 16, 1}, true);
        map->put("R");
        map->close();
        map->close();
        map->put(")");
        map->close();
    }
    map->startfragment("Q");
    map->open(place{statements + 2, 1, 20});
    map->put("union(");
    map->link(statements, place{statements + 2, 7, 2});
    map->put(", ");
    map->link(statements, place{statements + 2, 11, 2});
    map->put(")");
    map->close();
    return map;
}

std::string described(const sourcemap::traced& found) {
    std::string text = std::to_string(found.where.line) + ":" + std::to_string(found.where.column) +
                       "+" + std::to_string(found.where.length);
    for (const diagnostic& note : found.notes) text.append(" | ").append(note.message);
    return text;
}

}  // namespace

// A trace resumes from the fragments the one before went down through: traced in any order,
// each piece must come out as it does on a map traced for the first time.
TEST(notation, tracesInAnyOrderMatchFirstTraces) {
    const int statements = 12;
    auto shared = chainmap(statements);
    const std::string line = shared->finish(statements + 1);
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t offset = 0; offset <= line.size(); ++offset) {
        for (std::size_t length : {0, 1, 2, 5, 6, 20}) {
            if (offset + length <= line.size()) pieces.emplace_back(offset, length);
        }
    }
    // Whole uses of every depth, and whole fragments.
    for (const sourcemap::span& use : shared->spans()) pieces.emplace_back(use.offset, use.length);
    std::mt19937 random(7);
    std::shuffle(pieces.begin(), pieces.end(), random);
    // Half of them again in place, so that the same piece is traced twice in a row too.
    pieces.insert(pieces.end(), pieces.begin(), pieces.begin() + pieces.size() / 2);
    for (auto [offset, length] : pieces) {
        SCOPED_TRACE("the piece at " + std::to_string(offset) + " of length " +
                     std::to_string(length) + ": " + line.substr(offset, length));
        auto fresh = chainmap(statements);
        fresh->finish(statements + 1);
        EXPECT_EQ(described(shared->trace(offset, length)),
                  described(fresh->trace(offset, length)));
    }
}

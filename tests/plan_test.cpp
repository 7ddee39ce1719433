// Which rule the plan applies to a select over a product, and which it must not, each query
// run planned and literally to the same bytes: unwatched (the plan is free to reorder),
// watched by warnings and --explain (every step as written), and traced (the product built).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "eval/parstree.h"

using namespace relquery;

namespace {

// Repeated rows on both sides: a product and a join pair the thinned operands.
const char* const kTables =
    "\n"
    "R(a int, b char(4))\n"
    "1,'x'\n"
    "2,'y'\n"
    "1,'x'\n"
    "3,'z'\n"
    "\n"
    "S(e int, f char(4), g int)\n"
    "1,'y',10\n"
    "2,'x',9\n"
    "1,'y',10\n"
    "1,'x',100\n"
    "4,'z',5\n";

struct loaded {
    std::vector<std::unique_ptr<datatable>> tables;
    loaded() {
        tables.push_back(std::make_unique<datatable>("R(a int, b char(4))"));
        for (const char* line : {"1,'x'", "2,'y'", "1,'x'", "3,'z'"}) tables[0]->addline(line);
        tables.push_back(std::make_unique<datatable>("S(e int, f char(4), g int)"));
        for (const char* line : {"1,'y',10", "2,'x',9", "1,'y',10", "1,'x',100", "4,'z',5"}) {
            tables[1]->addline(line);
        }
    }
};

// What the unwatched plan made of the query's first select over a product: its keys as
// "a=e" joined by blanks, "built" when the product was built, and the number of one-side
// filters.
std::string planof(const std::string& query) {
    loaded input;
    querytree tree(query);
    parstree evaluation(input.tables, tree);
    if (evaluation.joins().empty()) return "none";
    const plannedjoin& join = evaluation.joins().front();
    std::string text;
    for (const joinkey& key : join.keys) {
        if (!text.empty()) text += ' ';
        text.append(key.first).append("=").append(key.second);
    }
    if (join.keys.empty()) text = "built";
    if (join.filters > 0) text.append(" +").append(std::to_string(join.filters));
    return text;
}

runreport runas(const std::string& query, runoptions options, bool literal) {
    options.literal = literal;
    runreport report;
    runonbytes(query + "\n" + kTables, options, report);
    return report;
}

// Every stream and file the same planned and literally; --explain adds only the plan's lines.
void expectsamebytes(const std::string& query, const runoptions& options) {
    runreport planned = runas(query, options, false);
    runreport literal = runas(query, options, true);
    EXPECT_EQ(planned.status, literal.status);
    EXPECT_EQ(planned.output, literal.output);
    EXPECT_EQ(planned.err, literal.err);
    EXPECT_EQ(planned.trace, literal.trace);
    ASSERT_EQ(planned.steps.size(), literal.steps.size());
    for (std::size_t i = 0; i < planned.steps.size(); ++i) {
        EXPECT_EQ(planned.steps[i].name, literal.steps[i].name);
        EXPECT_EQ(planned.steps[i].rows, literal.steps[i].rows);
        EXPECT_EQ(planned.steps[i].table.rows, literal.steps[i].table.rows);
        EXPECT_EQ(planned.steps[i].table.values, literal.steps[i].table.values);
    }
    ASSERT_EQ(planned.out.substr(0, literal.out.size()), literal.out);
    std::string added = planned.out.substr(literal.out.size());
    if (!added.empty()) {
        EXPECT_EQ(added.substr(0, 6), "plan:\n");
    }
}

struct rulecase {
    const char* what;
    const char* query;
    const char* plan;     // unwatched, see planof
    const char* explain;  // what --explain says of it, "" for no plan line
};

const rulecase kCases[] = {
    {"a key", "select(product(R, S), EQ(a, e))", "a=e",
     "hash join on a = e, 3 of 3 \u00d7 4 pairs"},
    {"a key written the other way round", "select(product(R, S), EQ(e, a))", "a=e",
     "hash join on a = e"},
    {"two keys; watched, the first alone", "select(product(R, S), AND(EQ(a, e), EQ(b, f)))",
     "a=e b=f", "hash join on a = e, 3 of 3"},
    {"a key after a comparison: watched, the product is built",
     "select(product(R, S), AND(GT(g, '3'), EQ(a, e)))", "a=e +1", "the product was built"},
    {"a key deep in ANDs, with the rest of the condition after it",
     "select(product(R, S), AND(AND(EQ(b, f), NEQ(a, '2')), OR(EQ(a, e), LT(g, '6'))))", "b=f +1",
     "hash join on b = f"},
    {"an equality of one side's columns is a filter, not a key",
     "select(product(R, rename(R, T(c, d))), EQ(a, b))", "built +1", "the product was built"},
    {"a value is a filter", "select(product(R, S), EQ(a, '1'))", "built +1",
     "the product was built"},
    {"OR is no key", "select(product(R, S), OR(EQ(a, e), EQ(b, f)))", "built",
     "the product was built"},
    {"NOT is no key", "select(product(R, S), NOT(EQ(a, e)))", "built", "the product was built"},
    {"a head that is read as NOT is no key", "select(product(R, S), XEQ(EQ(a, e), f))", "built",
     "the product was built"},
    {"EQ with a blank before its parenthesis is read as NOT",
     "select(product(R, S), EQ (EQ(a, e), f))", "built", "the product was built"},
    {"a select under another head still joins", "preselect(product(R, S), EQ(a, e))", "a=e",
     "hash join on a = e"},
    {"a rename that swaps names joins on the new names",
     "select(product(rename(R, T(b,a)), S), EQ(a, f))", "a=f", "hash join on a = f"},
    {"a projection and a rename between the join and its tables",
     "project(select(product(project(R, a), rename(S, U(x,y,z))), EQ(a, x)), a, z)", "a=x",
     "hash join on a = x"},
    {"no select over a product", "product(R, S)", "none", ""},
    {"a column of neither side fails as written", "select(product(R, S), AND(EQ(a, e), EQ(q, f)))",
     "", ""},
    {"two values fail as written", "select(product(R, S), AND(EQ(a, e), EQ('1', '2')))", "", ""},
    {"a shared column fails as written", "select(product(R, R), EQ(a, b))", "", ""},
    {"a repeated expression, once",
     "minus(project(select(product(R, S), EQ(a, e)), a), minus(project(select(product(R, S), "
     "EQ(a, e)), a), project(R, a)))",
     "a=e", "hash join on a = e"},
};

TEST(plan, rulesFireWhereTheyKeepEveryByte) {
    for (const rulecase& each : kCases) {
        SCOPED_TRACE(each.what);
        std::string query = each.query;
        if (*each.plan != '\0') {
            EXPECT_EQ(planof(query), each.plan);
        }
        runoptions quiet;
        quiet.warnings = warnmode::never;
        expectsamebytes(query, quiet);
        runoptions watched;
        watched.warnings = warnmode::always;
        watched.explain = true;
        expectsamebytes(query, watched);
        // The page keeps each step's first rows: a product's are built without the product.
        runoptions kept;
        kept.keepsteps = true;
        expectsamebytes(query, kept);
        runoptions traced;
        traced.tracepath = "-";
        expectsamebytes(query, traced);
        runoptions strict;
        strict.werror = true;
        expectsamebytes(query, strict);
        runreport explained = runas(query, watched, false);
        if (*each.explain != '\0') {
            EXPECT_NE(explained.out.find(each.explain), std::string::npos) << explained.out;
        } else {
            EXPECT_EQ(explained.out.find("plan:"), std::string::npos) << explained.out;
        }
    }
}

// The product too large to build is refused only where it is built: a join of it is not.
TEST(plan, aJoinIsNotRefusedForTheSizeOfItsProduct) {
    std::string input = "select(product(R, S), EQ(a, e))\n\nR(a int)\n";
    for (int i = 0; i < 70000; ++i) input.append(std::to_string(i)).append("\n");
    input += "\nS(e int)\n";
    for (int i = 0; i < 70000; ++i) input.append(std::to_string(i * 2)).append("\n");
    runoptions options;
    options.warnings = warnmode::never;
    runreport planned;
    runonbytes(input, options, planned);
    ASSERT_EQ(planned.status, 0) << planned.err;
    EXPECT_NE(planned.output.find("RS(a int, e int)\n0,0\n2,2\n"), std::string::npos);
    options.literal = true;
    runreport literal;
    runonbytes(input, options, literal);
    EXPECT_EQ(literal.status, 1);
    EXPECT_NE(literal.err.find("the result would hold more than"), std::string::npos);
}

}  // namespace

namespace {

// A product step whose first 1,000 rows the page keeps, out of 2,000: they are built from the
// operands without the product, and are the product's own.
TEST(plan, theFirstRowsOfAnUnbuiltProductAreTheProducts) {
    std::string input = "select(product(R, S), EQ(a, e))\n\nR(a int, b int)\n";
    for (int i = 0; i < 50; ++i)
        input.append(std::to_string(i % 7)).append(",").append(std::to_string(i)).append("\n");
    input += "\nS(e int)\n";
    for (int i = 0; i < 40; ++i) input.append(std::to_string(i)).append("\n");
    runoptions options;
    options.keepsteps = true;
    runreport planned, literal;
    runonbytes(input, options, planned);
    options.literal = true;
    runonbytes(input, options, literal);
    ASSERT_EQ(planned.status, 0) << planned.err;
    ASSERT_EQ(planned.steps.size(), literal.steps.size());
    const evalstep& product = planned.steps[2];
    ASSERT_EQ(product.op, "product");
    EXPECT_EQ(product.rows, 2000u);
    EXPECT_EQ(product.table.values.size(), 1000u);
    EXPECT_EQ(product.table.values, literal.steps[2].table.values);
    EXPECT_EQ(planned.output, literal.output);
}

}  // namespace

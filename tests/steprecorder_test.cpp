// The steps an in-memory run reports, the trace it writes, and how long pieces and deep
// trees are shown.
#include "passes/steprecorder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"

using namespace relquery;

namespace {

const char* const kTables =
    "\n"
    "R(a int, b char(4))\n"
    "1,'x'\n"
    "2,'y'\n"
    "\n"
    "S(a int, b char(4))\n"
    "3,'z'\n";

runreport runwith(const std::string& query, bool keepsteps, bool trace, bool explain = false) {
    runoptions options;
    options.keepsteps = keepsteps;
    options.explain = explain;
    if (trace) options.tracepath = "-";
    runreport report;
    runonbytes(query + "\n" + kTables, options, report);
    return report;
}

TEST(steprecorder, stepsComeInEvaluationOrderWithTheirParents) {
    // union evaluates its right operand first; select's condition comes after its table.
    runreport report = runwith("union(select(R, EQ(a, '1')), S)", true, false);
    ASSERT_EQ(report.status, 0) << report.err;
    using rows = std::vector<std::vector<std::string>>;
    struct expected {
        const char* op;
        int parent;
        long column;
        std::size_t length;
        const char* name;
        rows values;
    };
    const expected steps[] = {
        {"table", 4, 30, 1, "S", {{"3", "z"}}},
        {"table", 3, 14, 1, "R", {{"1", "x"}, {"2", "y"}}},
        {"EQ", 3, 17, 10, "R", {{"1", "x"}}},
        {"select", 4, 7, 21, "R", {{"1", "x"}}},
        {"union", -1, 1, 31, "R U S", {{"1", "x"}, {"3", "z"}}},
    };
    ASSERT_EQ(report.steps.size(), std::size(steps));
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const evalstep& got = report.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(got.op, steps[i].op);
        EXPECT_EQ(got.parent, steps[i].parent);
        EXPECT_EQ(got.where.line, 1);
        EXPECT_EQ(got.where.column, steps[i].column);
        EXPECT_EQ(got.where.length, steps[i].length);
        EXPECT_EQ(got.rows, steps[i].values.size());
        EXPECT_EQ(got.name, steps[i].name);
        EXPECT_EQ(got.table.name, steps[i].name);
        EXPECT_EQ(got.table.rows, steps[i].values.size());
        EXPECT_EQ(got.table.values, steps[i].values);
        ASSERT_EQ(got.table.columns.size(), 2u);
        EXPECT_EQ(got.table.columns[1].type, "char(4)");
        EXPECT_FALSE(got.table.columns[0].quoted);
        EXPECT_TRUE(got.table.columns[1].quoted);
        EXPECT_EQ(got.columns, (std::vector<std::string>{"a int", "b char(4)"}));
    }
    EXPECT_EQ(report.steps.back().name, "R U S");
}

TEST(steprecorder, oddHeadsAreNamedByWhatTheyAreEvaluatedAs) {
    runreport report = runwith("preselect(R, NOTX(EQ(a, '1')))", true, false);
    ASSERT_EQ(report.status, 0) << report.err;
    std::vector<std::string> ops;
    for (const evalstep& step : report.steps) ops.push_back(step.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"table", "EQ", "NOT", "select"}));
}

// The trace is the same whether each table is printed straight into it or formatted once
// for the report and copied, and a failing run reports neither steps nor trace.
TEST(steprecorder, traceIsTheSameWithOrWithoutKeptTables) {
    const std::string query =
        "project(select(R, OR(EQ(a, '1'), AND(NEQ(a, '1'), NOT(EQ(b, 'q'))))), b)";
    runreport plain = runwith(query, false, true);
    runreport kept = runwith(query, true, true);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(plain.trace.empty());
    EXPECT_EQ(plain.trace, kept.trace);
    EXPECT_TRUE(plain.steps.empty());
    EXPECT_EQ(plain.output, runwith(query, false, false).output);

    runreport failed = runwith("union(R, project(S, c))", true, true, true);
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.steps.empty());
    EXPECT_TRUE(failed.trace.empty());
    EXPECT_TRUE(failed.out.empty());
}

TEST(steprecorder, longPiecesAreCutBetweenCharacters) {
    struct example {
        std::string piece, shown;
    };
    const std::string sixty(60, 'a');
    const std::string accents = std::string(39, 'a') + "\xC3\xA9" + std::string(40, 'b');
    const example examples[] = {
        {"", ""},
        {sixty, sixty},
        {sixty + "z", std::string(40, 'a') + " ... " + std::string(15, 'a') + "z"},
        // The cut falls inside "é": it moves before it, never splitting the character.
        {accents, std::string(39, 'a') + " ... " + std::string(16, 'b')},
        // Blanks at the cut are dropped, so the marker stands alone.
        {std::string(39, 'a') + std::string(30, ' ') + std::string(16, 'c'),
         std::string(39, 'a') + " ... " + std::string(16, 'c')},
    };
    for (const example& each : examples) EXPECT_EQ(shortpiece(each.piece), each.shown);
}

// A query nested thousands of levels deep draws no line longer than a few hundred bytes:
// the indentation stops growing and long pieces and names are cut.
TEST(steprecorder, deepTreesStayNarrow) {
    std::string query = "R";
    for (int i = 0; i < 3000; ++i) query = "union(R, " + query + ")";
    runreport report = runwith(query, false, false, true);
    ASSERT_EQ(report.status, 0) << report.err;
    std::istringstream lines(report.out);
    std::size_t count = 0, widest = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        widest = std::max(widest, line.size());
    }
    EXPECT_EQ(count, 2 * 3000 + 1 + 1);  // each union and its left R, the innermost R, result
    EXPECT_LT(widest, 500u);
    EXPECT_NE(report.out.find("[depth 3000] "), std::string::npos);
}

}  // namespace

// The loading part of an SQL script with --sql-data: the CSV files and the statements that
// read them, where a path or a name could otherwise be taken for something else.
#include <gtest/gtest.h>

#include <string>

#include "app/run.h"

using namespace relquery;
using namespace std::string_literals;

namespace {

runreport script(const std::string& input, sqldialect dialect, const std::string& folder) {
    runoptions options;
    options.sql = true;
    options.dialect = dialect;
    options.sqldata = folder;
    runreport report;
    runonbytes(input, options, report);
    return report;
}

// The line of the script that holds `start`, or "" when none does.
std::string lineof(const std::string& text, const std::string& start) {
    std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1, end - at - 1);
}

const char* const kInput = "q\"t\n\nq\"t(a int, b char(9))\n1,'x\"y, z'\n2,''\n";

// A folder that starts like a command, an option or the home folder gets "./" in front; quotes,
// blanks and backslashes stay what they are in each engine's quoting.
TEST(sqlscript, loadersquotethefolderandthetable) {
    struct example {
        sqldialect dialect;
        std::string folder, line;
    } examples[] = {
        {sqldialect::sqlite, "|rm it", ".import --csv \"./|rm it/1-q_t.csv\" \"q\\\"t\""},
        {sqldialect::sqlite, "-v |x", ".import --csv \"./-v |x/1-q_t.csv\" \"q\\\"t\""},
        {sqldialect::sqlite, "a\\b \"c\"\td/",
         ".import --csv \"a\\\\b \\\"c\\\"\\011d/1-q_t.csv\" \"q\\\"t\""},
        {sqldialect::duckdb, "~/x'y",
         "COPY \"q\"\"t\" FROM './~/x''y/1-q_t.csv' (FORMAT csv, AUTO_DETECT false, HEADER false, "
         "DELIMITER ',', QUOTE '\"', ESCAPE '\"', NEW_LINE '\\n', ALLOW_QUOTED_NULLS false);"},
        {sqldialect::postgres, "~x/it's \\",
         "\\copy \"q\"\"t\" FROM './~x/it''s \\/1-q_t.csv' WITH (FORMAT csv, FREEZE)"},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.folder);
        runreport report = script(kInput, e.dialect, e.folder);
        ASSERT_EQ(report.status, 0) << report.err;
        std::string word = e.line.substr(0, e.line.find(' '));
        EXPECT_EQ(lineof(report.output, word), e.line);
        ASSERT_EQ(report.datafiles.size(), 1u);
        EXPECT_EQ(report.datafiles[0].first, "1-q_t.csv");
        // Every value in double quotes, its own doubled: an empty value is not a missing one.
        EXPECT_EQ(report.datafiles[0].second, "1,\"1\",\"x\"\"y, z\"\n2,\"2\",\"\"\n");
    }
}

// SQLite's shell cuts a value at a NUL byte when it imports it, so such a table keeps its
// INSERTs; the others are loaded from their files.
TEST(sqlscript, sqlitekeepsinsertsforatablewithanulbyte) {
    std::string input =
        std::string("union(A, B)\n\nA(a char(3))\n'x\0y'\n\nB(b char(3))\n'z'\n", 39);
    runreport report = script(input, sqldialect::sqlite, "d");
    ASSERT_EQ(report.status, 0) << report.err;
    ASSERT_EQ(report.datafiles.size(), 1u);
    EXPECT_EQ(report.datafiles[0].first, "2-B.csv");
    EXPECT_NE(report.output.find("INSERT INTO \"A\""), std::string::npos);
    EXPECT_EQ(lineof(report.output, ".import"), ".import --csv \"d/2-B.csv\" \"B\"");
}

}  // namespace

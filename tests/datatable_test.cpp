// Header lines, value cleaning, row texts and the removal of rows.
#include "table/datatable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/errors.h"
#include "table/toolarge.h"

using namespace relquery;

namespace {

std::vector<std::string> rowtexts(const datatable& table) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < table.max(); ++i) rows.push_back(table.getline(i));
    return rows;
}

datatable tablewith(const char* header, std::vector<const char*> lines) {
    datatable table(header);
    for (const char* line : lines) table.addline(line);
    return table;
}

TEST(datatable, headerGivesColumnsInByteOrderAndDeclarationsInLineOrder) {
    datatable table("  Stock(id int, name char(20), amount int)  ");
    EXPECT_EQ(table.tablename(), "Stock");
    EXPECT_EQ(table.columnum(), 3);
    std::vector<std::string> order;
    for (const auto& col : table.columns()) order.push_back(col.colname());
    EXPECT_EQ(order, (std::vector<std::string>{"amount", "id", "name"}));
    std::vector<std::pair<int, std::string>> decls = {{1, "id"}, {2, "name"}, {3, "amount"}};
    EXPECT_EQ(table.declarations(), decls);
    EXPECT_EQ(datatable("T (a int)").tablename(), "T ");
    // A name that is a prefix of another comes first; bytes compare unsigned.
    datatable mixed("M(ab int, a int, \xC3\xA9 int, B int)");
    std::vector<std::string> mixedorder;
    for (const auto& col : mixed.columns()) mixedorder.push_back(col.colname());
    EXPECT_EQ(mixedorder, (std::vector<std::string>{"B", "a", "ab", "\xC3\xA9"}));
}

// Each refusal says what is wrong and points at the byte at fault in its line.
TEST(datatable, headersThatCannotHoldRowsAreRefused) {
    struct example {
        const char* header;
        const char* fixed;  // the fixed message that opens the stream, if any
        const char* message;
        long column;
    };
    const example examples[] = {
        {"  T a int", "Parsing error!\n", "a header line needs \"(\" after the table name", 3},
        {"T(a int),", "", "the header line ends with a comma: a column definition is missing", 9},
        {"T(a int, b int, a char)", "", "column \"a\" is declared twice", 17},
        {"A,B(x int)", "", "a comma stands outside the column list", 2},
        {"T(a int), b int)", "", "a comma stands outside the column list", 9},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.header);
        try {
            datatable table(e.header, 4);
            ADD_FAILURE() << "accepted";
        } catch (const failure& stop) {
            EXPECT_EQ(stop.message, e.fixed);
            EXPECT_EQ(stop.where, channel::err);
            EXPECT_EQ(stop.detail.message, e.message);
            EXPECT_EQ(stop.detail.where.line, 4);
            EXPECT_EQ(stop.detail.where.column, e.column);
            EXPECT_EQ(stop.sourceline, e.header);
        }
    }
}

TEST(datatable, cleansValuesAndAssignsThemInColumnOrder) {
    struct example {
        const char* line;
        std::vector<std::string> values;  // in column order: a, b
    };
    const example examples[] = {
        {"1,'red pen'", {"1", "red pen"}},
        {" 7 ,'  x  '", {"7", "x"}},
        {"it's,'it''s'", {"it s", "it''s"}},
        {"1,2,3", {"1", "2,3"}},
        {"1,'a','b'", {"1", "a','b"}},
        {",", {"", ""}},
        {"'',' ", {"", ""}},
        {"a'b'c,x", {"a b c", "x"}},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.line);
        datatable table = tablewith("T(b char(9), a int)", {e.line});
        ASSERT_EQ(table.max(), 1u);
        EXPECT_EQ(table.columns()[0].get(0), e.values[0]);
        EXPECT_EQ(table.columns()[1].get(0), e.values[1]);
    }
}

TEST(datatable, valueLineWithTooFewValuesIsRefused) {
    datatable table("T(a int, b int, c int)");
    try {
        table.addline("1,2", 9);
        ADD_FAILURE() << "accepted";
    } catch (const failure& stop) {
        EXPECT_EQ(stop.message, "");
        EXPECT_EQ(stop.detail.message, "2 values for the 3 columns of \"T\"");
        EXPECT_EQ(stop.detail.where.line, 9);
        EXPECT_EQ(stop.detail.where.column, 4);  // just after the line, where a value is missing
    }
}

TEST(datatable, rowTextQuotesCharColumns) {
    datatable table = tablewith("T(a int, b char(5), c float)", {"1,'xy',2.5"});
    EXPECT_EQ(table.getline(0), "1,'xy',2.5,");
}

TEST(datatable, makeuniqeKeepsTheEarliestCopyOfEveryRowInOrder) {
    datatable table = tablewith("t(num int, tag char(10))",
                                {"1,'a'", "2,'b'", "1,'a'", "1,'a'", "3,'c'", "2,'b'", "1,'a'"});
    table.makeuniqe();
    EXPECT_EQ(rowtexts(table), (std::vector<std::string>{"1,'a',", "2,'b',", "3,'c',"}));
}

TEST(datatable, makeuniqeTellsRowsApartByEveryValue) {
    // Equal row texts would come from "a,b" + "c" and "a" + "b,c"; the values differ.
    datatable table("T(x char, y char)");
    table.addline("'a,b','c'");
    table.addline("'a','b,c'");
    table.addline("'a','b,c'");
    table.makeuniqe();
    EXPECT_EQ(table.max(), 2u);
}

TEST(datatable, removelineDeletesEveryMatchingRowAndNothingElse) {
    datatable table = tablewith("t(num int, tag char(10))",
                                {"1,'a'", "2,'b'", "1,'a'", "1,'a'", "3,'c'", "2,'b'"});
    table.removeline("1,a,");   // no quotes: matches nothing
    table.removeline("1,'a'");  // no trailing comma: matches nothing
    EXPECT_EQ(table.max(), 6u);
    table.removeline("1,'a',");
    EXPECT_EQ(rowtexts(table), (std::vector<std::string>{"2,'b',", "3,'c',", "2,'b',"}));
}

TEST(datatable, dellineRemovesOneRowFromEveryColumn) {
    datatable table = tablewith("T(a int, b char)", {"1,'x'", "2,'y'", "3,'z'"});
    datatable copy = table;
    table.delline(1);
    EXPECT_EQ(rowtexts(table), (std::vector<std::string>{"1,'x',", "3,'z',"}));
    table.delline(0);
    table.delline(0);
    EXPECT_EQ(table.max(), 0u);
    EXPECT_EQ(copy.max(), 3u);
}

// Printing on two threads hands over chunks of rows that the second thread formats; chunks
// longer than its block spill over, and products print from cached runs of values. The text
// must be the one a single thread writes, whatever the path.
TEST(datatable, printingOnTwoThreadsWritesWhatOneThreadWrites) {
    auto printed = [](const rowtuning& tuning, std::size_t width) {
        datatable a("A(a int, b char(200))", 0, tuning), c("C(c char(9), d int)", 0, tuning);
        for (int i = 0; i < 300; ++i) {
            std::ostringstream first, second;
            first << i << ",'" << std::string(width + i % 13, 'x') << "'";
            second << "'" << i * 31 % 300 << "'," << i;
            a.addline(first.str());
            c.addline(second.str());
        }
        datatable both(a, c);
        std::string text;
        outbuffer out([&text](const char* bytes, std::size_t size) {
            text.append(bytes, size);
            return true;
        });
        both.print(out);
        out.flush();
        return text;
    };
    for (std::size_t width : {std::size_t{1}, std::size_t{150}}) {
        SCOPED_TRACE(width);
        std::string one = printed(rowtuning{SIZE_MAX, std::size_t{1} << 15}, width);
        EXPECT_EQ(printed(rowtuning{1, 2}, width), one);
        // The header, 90,000 rows and the empty line.
        EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 90002);
    }
}

}  // namespace

// Memory that runs out while a table of known size is built is told with that size; a
// smaller table built inside it that ran out first keeps its own, nearer to the fault.
TEST(datatable, memoryRunningOutNamesTheSizeOfTheTableBeingBuilt) {
    struct failure {
        std::function<void()> inside;
        std::uint64_t rows;
        int columns;
        bool thinning;
    };
    const std::vector<failure> failures = {
        {[] { throw std::bad_alloc(); }, 7'000'000'000, 3, false},
        {[] { throw std::length_error("vector"); }, 7'000'000'000, 3, false},
        {[] { throw tabletoolarge(5, 2, true); }, 5, 2, true},
    };
    for (const failure& expected : failures) {
        try {
            sizedbuild(7'000'000'000, 3, expected.inside);
            ADD_FAILURE() << "no failure came out";
        } catch (const tabletoolarge& large) {
            EXPECT_EQ(large.rows, expected.rows);
            EXPECT_EQ(large.columns, expected.columns);
            EXPECT_EQ(large.thinning, expected.thinning);
        }
    }
}

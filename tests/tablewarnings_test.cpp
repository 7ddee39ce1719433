// The warnings about value lines and header names, and the number order that the ordering
// warning compares with byte order.
#include "passes/tablewarnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "passes/numberorder.h"

using namespace relquery;

namespace {

// The first words of each warning found on one value line of a table.
std::vector<std::string> valuewarningsof(const char* header, const char* line) {
    datatable table(header);
    std::vector<diagnostic> found;
    std::vector<keptline> lines;
    valuewarnings watch(table, found, lines);
    table.addline(line);
    watch.look(line, 4);
    watch.finish();
    std::vector<std::string> starts;
    for (const diagnostic& warning : found) {
        starts.push_back(warning.message.substr(0, warning.message.find(':')));
        EXPECT_EQ(warning.where.line, 4);
        EXPECT_LE(static_cast<std::size_t>(warning.where.column - 1) + warning.where.length,
                  std::string_view(line).size());
    }
    if (!found.empty()) {
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, line);
    }
    return starts;
}

TEST(valuewarnings, quotesAndNumbersAsTheTableCutsTheLine) {
    struct example {
        const char* header;
        const char* line;
        std::vector<std::string> expected;
    };
    const std::string unclosed = "the value 'Ann opens a quote that is not closed at its end";
    const example examples[] = {
        // Values in column order, quoted where they are text: nothing to say.
        {"T(id int, name char(9))", "1,'Ann'", {}},
        {"T(id int, name char(9))", " -7 , 'it's' ", {}},
        {"T(id int, name char(9))", ",'nobody'", {}},
        // The last column takes the rest of the line, quotes and commas included.
        {"T(id int, name char(9))", "1,'Smith, J'", {}},
        {"T(id int, name char(9))", "1,'a','b'", {}},
        // A type text that holds "char" is quoted, even when it holds "int" too.
        {"T(a intchar, b char(9))", "'x','y'", {}},
        {"T(id int, name char(9))",
         "'Ann',1",
         {"the quoted value 'Ann' goes to column \"id\", of type int"}},
        {"T(id bigint, name char(9))",
         "1.5,'Ann'",
         {"the value \"1.5\" goes to column \"id\", of type bigint, but is not a whole number"}},
        {"T(a char(9), b int)",
         "'x',1,2",
         {"the value \"1,2\" goes to column \"b\", of type int, but is not a whole number"}},
        // A comma between quotes ends a value all the same.
        {"T(a char(9), b char(9))",
         "'Smith, J','x'",
         {"a comma splits the quoted value 'Smith, J'"}},
        {"T(a char(9), b char(9), c char(9), d int)",
         "'x, y, z',1",
         {"a comma splits the quoted value 'x, y, z'"}},
        {"T(a char(9), b char(9))",
         "'Ann, 'x'",
         {"the value 'Ann opens a quote that is not closed at its end"}},
        {"T(a char(9), b char(9))", "'x',  'Ann", {unclosed}},
        {"T(a char(9), b char(9))", "'Ann,x", {unclosed}},
        // A split value in an int column: both are said.
        {"T(a int, b char(9))",
         "'Smith, J',1",
         {"the quoted value 'Smith goes to column \"a\", of type int",
          "a comma splits the quoted value 'Smith, J'"}},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(std::string(e.header) + " / " + e.line);
        EXPECT_EQ(valuewarningsof(e.header, e.line), e.expected);
    }
}

// One warning per kind and table, however many lines have the problem; a note counts them.
TEST(valuewarnings, eachKindOnceWithTheCountOfFurtherLines) {
    datatable table("P(name char(9), age int)");
    std::vector<diagnostic> found;
    std::vector<keptline> lines;
    valuewarnings watch(table, found, lines);
    const char* values[] = {"16,'Amy'", "'Bob',17", "18,'Cy", "'Di',19", "'Ed',20"};
    long number = 4;
    for (const char* line : values) {
        table.addline(line);
        watch.look(line, number++);
    }
    watch.finish();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].where.line, 5);
    ASSERT_EQ(found[0].notes.size(), 2u);
    EXPECT_EQ(found[0].notes[1].message, "the same holds for 2 more value lines of \"P\"");
    EXPECT_EQ(found[1].where.line, 6);
    EXPECT_EQ(found[1].notes.size(), 1u);  // no other line opens a quote it does not close
    std::vector<long> kept;
    for (const keptline& line : lines) kept.push_back(line.number);
    EXPECT_EQ(kept, (std::vector<long>{5, 6}));
}

TEST(headerwarnings, onlyWhatEndsUpInANameIsSaid) {
    struct example {
        const char* header;
        std::vector<std::string> expected;
    };
    const example examples[] = {
        {"  T( a  int ,b   char(2) )  ", {}},
        {"T (a int)", {"the table name \"T \" ends with a blank"}},
        {"\tT(a int)", {"the table name \"\\tT\" holds a tab"}},
        {"T(a\tint, b\x01 int)",
         {"the column name \"a\\tint\" holds a tab",
          "the column name \"b\\x01\" holds the control character \\x01"}},
        // A tab in a type text is not in a name.
        {"T(a char(2)\t)", {}},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.header);
        std::vector<diagnostic> found;
        warnheadernames(e.header, 3, found);
        std::vector<std::string> messages;
        for (const diagnostic& warning : found) messages.push_back(warning.message);
        EXPECT_EQ(messages, e.expected);
    }
}

TEST(numberorder, numbersCompareByValueAtAnyLength) {
    for (const char* number : {"0", "-12", "+3", "007", "3.50", "5.", ".5"}) {
        EXPECT_TRUE(isnumber(number)) << number;
    }
    for (const char* text : {"", "-", ".", "1.2.3", "1e5", " 1", "0x1F", "'1'"}) {
        EXPECT_FALSE(isnumber(text)) << text;
    }
    struct example {
        const char* a;
        const char* b;
        int order;
    };
    const example examples[] = {
        {"9", "10", -1},    {"10", "9", 1},    {"0010", "10.0", 0},
        {"-0", "0", 0},     {"-5", "-3", -1},  {"-5", "3", -1},
        {"2.5", "2.45", 1}, {".5", "0.50", 0}, {"12345678901234567890", "12345678901234567891", -1},
        {"+7", "7", 0},     {"-0.1", "0", -1},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(std::string(e.a) + " vs " + e.b);
        EXPECT_EQ(comparenumbers(e.a, e.b), e.order);
        EXPECT_EQ(comparenumbers(e.b, e.a), -e.order);
    }
}

comparand column(const char* name) {
    return {{name, {}}, false, {}};
}
comparand constant(const char* value) {
    return {{value, {}}, true, value};
}

// A comparison is misordered only when some row is kept or dropped otherwise than number
// order would: padded numbers, numbers that agree either way and values that are not
// numbers say nothing.
TEST(numberorder, misorderedOnlyWhereTheAnswerDiffers) {
    datatable unpadded("U(a char(4), b int)");
    for (const char* line : {"'x',100", "'9',10", "'12',2"}) unpadded.addline(line);
    datatable padded("P(a char(4), b int)");
    for (const char* line : {"'009',010", "'012',002"}) padded.addline(line);

    struct example {
        const datatable& table;
        comparand first, second;
        nodekind kind;
        const char* found;  // "first second", or null
    };
    const example examples[] = {
        {unpadded, column("b"), constant("20"), nodekind::LT, "100 20"},
        {unpadded, column("b"), constant("1"), nodekind::GT, nullptr},
        {unpadded, constant("20"), column("b"), nodekind::GTE, "20 100"},
        {unpadded, column("a"), column("b"), nodekind::LT, "9 10"},
        {unpadded, column("b"), constant("x"), nodekind::LT, nullptr},
        {unpadded, column("nosuch"), constant("1"), nodekind::LT, nullptr},
        {padded, column("a"), constant("010"), nodekind::LT, nullptr},
        {padded, column("a"), column("b"), nodekind::GTE, nullptr},
        // 010 and 10 are the same number: LT as text keeps it, number order would not.
        {padded, column("b"), constant("10"), nodekind::LT, "010 10"},
        {padded, column("b"), constant("10"), nodekind::LTE, nullptr},
    };
    for (const auto& e : examples) {
        auto found = findmisordered(e.table, e.first, e.second, e.kind);
        SCOPED_TRACE(std::string(e.first.text.text) + " " + std::string(e.second.text.text));
        ASSERT_EQ(found.has_value(), e.found != nullptr);
        if (found) {
            EXPECT_EQ(std::string(found->first) + " " + std::string(found->second), e.found);
            EXPECT_NE(found->textorder, found->numberorder);
        }
    }
}

}  // namespace

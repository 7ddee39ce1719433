// Column definitions and the value list of one column.
#include "table/column.h"

#include <gtest/gtest.h>

using namespace relquery;

namespace {

TEST(column, parsesNameAndTypeFromDefinition) {
    struct example {
        const char* definition;
        const char* name;
        const char* type;
    };
    // The first two words are the name and the type, and what follows is dropped: "b varchar (5)"
    // loses its length. A missing word gives an empty string, and an unclosed parenthesis is kept
    // as it stands.
    const example examples[] = {
        {" name char(20)", "name", "char(20)"},
        {"b varchar (5)", "b", "varchar"},
        {"a", "a", ""},
        {"", "", ""},
        {"  x   int  extra", "x", "int"},
        {"a decimal(10", "a", "decimal(10"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.definition);
        column col(e.definition);
        EXPECT_EQ(col.colname(), e.name);
        EXPECT_EQ(col.coltype(), e.type);
        EXPECT_EQ(col.count(), 0u);
    }
}

TEST(column, typeTextDecidesQuotingCaseSensitively) {
    // Longer type words count too: varchar as char and bigint as int.
    EXPECT_TRUE(column("a varchar(5)").ischar());
    EXPECT_FALSE(column("a CHAR(5)").ischar());
    EXPECT_TRUE(column("a bigint").isint());
    EXPECT_FALSE(column("a INT").isint());
}

TEST(column, deletesAndEmptiesWithoutTouchingCopies) {
    column col("a int");
    for (const char* v : {"1", "", "3"}) col.add(v);
    // The copy takes the values and the type under a new name, before the original changes.
    column copy(col, std::string("b"));
    // Later values move down, so "3" goes from index 2 to 1 and the next add lands at 2.
    col.del(1);
    ASSERT_EQ(col.count(), 2u);
    EXPECT_EQ(col.get(0), "1");
    EXPECT_EQ(col.get(1), "3");
    col.add("4");
    EXPECT_EQ(col.get(2), "4");
    ASSERT_EQ(copy.count(), 3u);
    EXPECT_EQ(copy.get(1), "");
    EXPECT_EQ(copy.colname(), "b");
    EXPECT_EQ(copy.coltype(), "int");
    // Removes the values but keeps the name.
    col.empty();
    EXPECT_EQ(col.count(), 0u);
    EXPECT_EQ(col.colname(), "a");
    EXPECT_EQ(copy.count(), 3u);
}

}  // namespace

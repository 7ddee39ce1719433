// The search for the names a misspelt name was probably meant to be.
#include "diag/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace relquery;

namespace {

// The limit caps the result as well as the search: "R, AND" and "union" share no character and lie
// 6 edits apart, yet the expected value is 3, the limit plus one. "abcd" to "badc" is two separate
// swaps, hence 2, where substitutions alone would need 4.
TEST(suggest, editDistanceCountsSwapsAsOneAndStopsPastTheLimit) {
    struct example {
        const char* a;
        const char* b;
        std::size_t distance;  // with a limit of 2: 3 means "more than 2"
    };
    const example examples[] = {
        {"", "", 0},
        {"name", "name", 0},
        {"nmae", "name", 1},
        {"selct", "select", 1},
        {"slect", "select", 1},
        {"union", "unoin", 1},
        {"ab", "ba", 1},
        {"abc", "", 3},
        {"R, AND", "union", 3},
        {"a", "nmae", 3},
        {"abcd", "badc", 2},
        {"kitten", "sitting", 3},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(std::string(e.a) + " / " + e.b);
        EXPECT_EQ(editdistance(e.a, e.b, 2), e.distance);
        // The distance must not depend on which word comes first, so each pair also runs reversed,
        // turning insertions into deletions.
        EXPECT_EQ(editdistance(e.b, e.a, 2), e.distance);
    }
}

TEST(suggest, closestNamesPreferCaseThenTheSmallestDistance) {
    const std::vector<std::string_view> commands = {"union",   "minus",  "product",
                                                    "project", "rename", "select"};
    const std::vector<std::string_view> conditions = {"EQ",  "NEQ", "LT", "LTE", "GT",
                                                      "GTE", "AND", "OR", "NOT"};
    // "name" and "Name" differ only in case, and "id" and "ids" both lie one edit from "idd", so
    // these names exercise ties.
    const std::vector<std::string_view> columns = {"a", "name", "Name", "id", "ids", "b"};
    struct example {
        const char* name;
        const std::vector<std::string_view>* candidates;
        // Compared element by element, so the order counts too: tied names are expected in the
        // order of the candidate list.
        std::vector<std::string> expected;
    };
    // A farther name is dropped once a closer one exists: "EQQ" is one edit from "EQ" and two from
    // "NEQ", so only "EQ" is expected.
    const example examples[] = {
        {"selct", &commands, {"select"}},
        {"Union", &commands, {"union"}},
        {"projet", &commands, {"project"}},
        {"prodcut", &commands, {"product"}},
        {"R, AND", &commands, {}},
        {"eq", &conditions, {"EQ"}},
        {"ANd", &conditions, {"AND"}},
        {"a", &conditions, {}},  // too short to be a fair guess at AND or LT
        {"EQQ", &conditions, {"EQ"}},
        {"nmae", &columns, {"name", "Name"}},
        {"NAME", &columns, {"name", "Name"}},
        {"name", &columns, {"Name"}},  // the exact name itself is never suggested
        {"idd", &columns, {"id", "ids"}},
        {"c", &columns, {}},  // one letter for another keeps nothing of the name
        {"3", &columns, {}},
        {"", &columns, {}},
        {"zzzzzz", &columns, {}},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(closestnames(e.name, *e.candidates), e.expected);
    }
}

TEST(suggest, atMostTheAskedNumberAndLongNamesNeverCompared) {
    const std::vector<std::string_view> names = {"ab1", "ab2", "ab3", "ab4"};
    // All four names are one edit from "ab", so the count alone cuts the list, keeping the first
    // two.
    EXPECT_EQ(closestnames("ab", names, 2), (std::vector<std::string>{"ab1", "ab2"}));
    std::string longname(200, 'x');
    // One appended letter makes the distance 1, so an empty result can only come from the length.
    std::string near = longname + "y";
    EXPECT_TRUE(closestnames(longname, {near}).empty());
}

TEST(suggest, didYouMeanListsTheNames) {
    // No names give an empty text, not a question without an answer.
    EXPECT_EQ(didyoumean({}), "");
    EXPECT_EQ(didyoumean({"select"}), "did you mean \"select\"?");
    EXPECT_EQ(didyoumean({"a", "b"}), "did you mean \"a\" or \"b\"?");
    EXPECT_EQ(didyoumean({"a", "b", "c"}), "did you mean \"a\", \"b\" or \"c\"?");
}

}  // namespace

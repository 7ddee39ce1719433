// Cutting, the balance test and the argument split of query texts.
#include "query/cutting.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "query/words.h"

using namespace relquery;

namespace {

using pieces = std::pair<std::string, std::string>;

// Builds the index over the whole text but splits only the bytes from `from` up to, not including,
// `to`. The halves are copied into strings so they compare by value with naivesplit.
pieces splitof(const std::string& whole, std::size_t from, std::size_t to) {
    splitindex index(whole);
    auto [left, right] = index.split(std::string_view(whole).substr(from, to - from));
    return {std::string(left), std::string(right)};
}

pieces splitof(const std::string& args) {
    return splitof(args, 0, args.size());
}

// The split as the query language defines it, one comma at a time, with the balance test
// run on both sides afresh: slow but plainly right, to check the index against.
pieces naivesplit(std::string_view d) {
    // Both sides start empty, so text without a comma gives two empty strings.
    std::string_view left, right;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d[i] != ',') continue;
        left = d.substr(0, i);
        right = d.substr(i + 1);
        // Stopping here keeps the first comma that qualifies. If none does, the loop runs out with
        // the sides of the last comma.
        if (isbalanced(left) && isbalanced(right)) break;
    }
    // The test is repeated because the loop may have ended without a break. "R, EQ(a, '(')" fails
    // at both commas, so "R, EQ(a" and " '(')" come back with their blanks.
    if (isbalanced(left) && isbalanced(right)) {
        left = trim(left);
        right = trim(right);
    }
    return {std::string(left), std::string(right)};
}

TEST(cutting, balanceTestSkipsUnopenedClosers) {
    // A closer with nothing open is skipped and does not pay for a later opener: "())" passes,
    // while ")(" still has one left open.
    for (const char* text : {"", "a", "f(x)", "x)", "())"}) EXPECT_TRUE(isbalanced(text)) << text;
    for (const char* text : {"f(x", ")(", "(()"}) EXPECT_FALSE(isbalanced(text)) << text;
}

TEST(cutting, cutDropsTheLastCharacterWhateverItIs) {
    struct example {
        const char* text;
        const char* head;
        const char* args;
    };
    const example examples[] = {
        {"union(R, S)", "union", "R, S"},
        {"union(R, S)x", "union", "R, S)"},
        {"R", "R", ""},
        {"", "", ""},
        {"RS", "RS", "R"},
        {"f(", "f", ""},
        {"(R)", "", "R"},
        {"union (R, S)", "union ", "R, S"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.text);
        auto [head, args] = cut(e.text);
        EXPECT_EQ(head, e.head);
        EXPECT_EQ(args, e.args);
    }
}

TEST(cutting, splitAtFirstCommaWithBalancedSides) {
    struct example {
        const char* args;
        pieces expected;
    };
    // Quotes protect neither commas nor parentheses: "'x,y', a" splits inside the quotes. In "a,
    // b)" the stray closer leaves the right side balanced.
    const example examples[] = {
        {"R, S", {"R", "S"}},
        {"select(R, EQ(a, '3')), a", {"select(R, EQ(a, '3'))", "a"}},
        {"R , S(x, y)", {"R", "S(x, y)"}},
        {"R, EQ(a, '(')", {"R, EQ(a", " '(')"}},  // no comma qualifies: the last one, untrimmed
        {"R S", {"", ""}},                        // no comma at all
        {"'x,y', a", {"'x", "y', a"}},
        {"a, b)", {"a", "b)"}},
        {" x ,y", {"x", "y"}},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.args);
        EXPECT_EQ(splitof(e.args), e.expected);
        // Holding the slow split to the same table backs its use as the reference for random text
        // below.
        EXPECT_EQ(naivesplit(e.args), e.expected);
    }
}

TEST(cutting, splitOfAPieceIgnoresTheTextAroundIt) {
    std::string whole = "((a, b), c)) ,";
    // The piece is "(a, b), c)": its first comma leaves "(a" open, so the second one splits it
    // into "(a, b)" and "c)".
    EXPECT_EQ(splitof(whole, 1, 11), naivesplit(std::string_view(whole).substr(1, 10)));
    EXPECT_EQ(splitof(whole, 2, 6), (pieces{"a", "b"}));
}

TEST(cutting, indexedSplitAgreesWithTheDefinitionOnRandomText) {
    // The fixed seed gives the same texts every run, so a failure can be repeated.
    std::mt19937 random(20261214);
    // The doubled comma is drawn twice as often as any other character.
    const char alphabet[] = "(),, ab";
    for (int round = 0; round < 3000; ++round) {
        std::string whole;
        std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i)
            whole += alphabet[random() % (sizeof alphabet - 1)];
        std::size_t from = random() % (length + 1);
        // The added 1 keeps the divisor above zero and lets the piece be empty or reach the end of
        // the text.
        std::size_t to = from + random() % (length - from + 1);
        SCOPED_TRACE("text [" + whole + "] piece " + std::to_string(from) + ".." +
                     std::to_string(to));
        ASSERT_EQ(splitof(whole, from, to),
                  naivesplit(std::string_view(whole).substr(from, to - from)));
    }
}

TEST(cutting, wordTestsMatchSubstringsWithExactCase) {
    // "union " is the head that cut leaves for "union (R, S)", so the blank must not matter.
    for (const char* head : {"union", "xunion", "unions", "union ", "preselect"}) {
        EXPECT_TRUE(iscommand(head)) << head;
    }
    for (const char* head : {"Union", "UNION", "R", ""}) EXPECT_FALSE(iscommand(head)) << head;
    for (const char* head : {"GTE", "XEQ", "NOTX", " EQ"}) EXPECT_TRUE(islogicexpr(head)) << head;
    for (const char* head : {"eq", "a", "Not"}) EXPECT_FALSE(islogicexpr(head)) << head;
}

}  // namespace

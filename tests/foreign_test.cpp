// Pieces written in other notations: which piece is named, and how it reads back in
// relquery's form.
#include "query/foreign.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <string>

using namespace relquery;

namespace {

// Checks what findforeign reports about a text: whether a foreign piece is found, where it lies,
// which diagnostic it gets and how it is rewritten. Fixed cases pair a text with the place it
// stands in, a one-line query or a query file, because the same text can be foreign in one and at
// home in the other. Further tests expect no finding for relquery's own notation and a general
// form for text that cannot be read to its end. The last test builds random texts, where no exact
// answer is known, and checks only how the positions and lengths of a finding relate.
struct foreigncase {
    const char* text;
    // Changes the verdict: "Big := select(R, GT(a, '3'))" keeps its name as "Big = ...;" in a
    // file, but on a line the name is dropped and only the select remains.
    notationhome home;
    // An SQL finding spans the whole statement without its closing ";", while a sign finding
    // covers just the first sign, even when others follow as in the π and σ case.
    const char* piece;      // the text the finding points at
    // May cover more than the piece: for "Ann" in double quotes it is the whole comparison,
    // EQ(name, 'Ann').
    const char* rewritten;  // the fix-it
    // True in the rows whose rewriting uses natjoin, divide, intersect or "->", whichever home the
    // text has.
    bool filewords;
    diagid which;
};

constexpr notationhome line = notationhome::oneline;
constexpr notationhome file = notationhome::queryfile;

// Reading back also normalizes: the bare number in salary>1000 becomes the quoted '1000', and x←a,
// which puts the new name first, turns round into a -> x.
const foreigncase kCases[] = {
    {"SELECT ename FROM Emp WHERE dept = 'CS'", line, "SELECT ename FROM Emp WHERE dept = 'CS'",
     "project(select(Emp, EQ(dept, 'CS')), ename)", false, diagid::foreign_sql},
    {"select * from A, B where a = b;", line, "select * from A, B where a = b",
     "select(product(A, B), EQ(a, b))", false, diagid::foreign_sql},
    {"SELECT x FROM A NATURAL JOIN B", file, "SELECT x FROM A NATURAL JOIN B",
     "project(natjoin(A, B), x)", true, diagid::foreign_sql},
    {"σ dept='CS' (Emp)", line, "σ", "select(Emp, EQ(dept, 'CS'))", false, diagid::foreign_sign},
    {"π_{ename}(σ_{salary>1000}(Emp))", line, "π",
     "project(select(Emp, GT(salary, '1000')), ename)", false, diagid::foreign_sign},
    {"ρ x←a (R)", file, "ρ", "rename(R, a -> x)", true, diagid::foreign_sign},
    {"R ∪ S", line, "∪", "union(R, S)", false, diagid::foreign_sign},
    {"R − S", line, "−", "minus(R, S)", false, diagid::foreign_sign},
    {"R × S", line, "×", "product(R, S)", false, diagid::foreign_sign},
    {"R ⨝ S", file, "⨝", "natjoin(R, S)", true, diagid::foreign_sign},
    {"R ÷ S", file, "÷", "divide(R, S)", true, diagid::foreign_sign},
    {"R ∩ S", file, "∩", "intersect(R, S)", true, diagid::foreign_sign},
    {"select(Emp, salary > '1000' AND dept = 'CS')", line, "salary > '1000' AND dept = 'CS'",
     "select(Emp, AND(GT(salary, '1000'), EQ(dept, 'CS')))", false, diagid::foreign_infix},
    {"select(R, a <> 1 or not b = c)", line, "a <> 1 or not b = c",
     "select(R, OR(NEQ(a, '1'), NOT(EQ(b, c))))", false, diagid::foreign_infix},
    {"select(R, NOT EQ(a, '1'))", line, "NOT", "select(R, NOT(EQ(a, '1')))", false,
     diagid::foreign_bare_not},
    {"select(R, EQ(name, \"Ann\"))", line, "\"Ann\"", "EQ(name, 'Ann')", false,
     diagid::foreign_double_quotes},
    {"Big := select(R, GT(a, '3'));\nBig;", file, ":=", "Big = select(R, GT(a, '3'));", false,
     diagid::foreign_assignment},
    {"Big <- select(R, GT(a, '3'));\nBig;", file, "<-", "Big = select(R, GT(a, '3'));", false,
     diagid::foreign_assignment},
    {"Big ← R;\nBig;", file, "←", "Big = R;", false, diagid::foreign_assignment},
    {"Big := select(R, GT(a, '3'))", line, ":=", "select(R, GT(a, '3'))", false,
     diagid::foreign_assignment_line},
    {"rename(R, x <- a)", file, "x <- a", "rename(R, a -> x)", true, diagid::foreign_rename_arrow},
    {"rename(R, a -> x)", line, "a -> x", "rename(R, a -> x)", true, diagid::foreign_file_arrow},
    {"natjoin(A, B)", line, "natjoin", "natjoin(A, B)", true, diagid::foreign_file_word},
    {"project(R, a) // the names", line, "// the names", "project(R, a)", false,
     diagid::foreign_comment_line},
    {"project(R, a) # the names", line, "# the names", "project(R, a)", false,
     diagid::foreign_comment_line},
    {"R /* all */", line, "/* all */", "R", false, diagid::foreign_comment_line},
    {"// the names\nproject(R, a);", file, "// the names", "-- the names", false,
     diagid::foreign_comment_file},
    {"# the names\nproject(R, a);", file, "# the names", "-- the names", false,
     diagid::foreign_comment_file},
};

TEST(foreign, names_the_piece_and_reads_it_back) {
    for (const foreigncase& each : kCases) {
        SCOPED_TRACE(each.text);
        std::string text = each.text;
        std::optional<foreignpiece> found = findforeign(text, each.home);
        // Stops the test here on an empty result, since the lines below dereference it; the
        // remaining cases are then not run.
        ASSERT_TRUE(found);
        // Positions and lengths count bytes, not characters: in UTF-8 "σ" has length 2 and "⨝"
        // length 3.
        EXPECT_EQ(text.substr(found->at, found->length), each.piece);
        EXPECT_EQ(found->rewritten, each.rewritten);
        EXPECT_TRUE(found->readback);
        EXPECT_EQ(found->filewords, each.filewords);
        EXPECT_EQ(found->which, each.which);
    }
}

// relquery's own notation, right or wrong, is never taken for another: a query file's
// statements, "->" and "--" comments are at home in query files.
TEST(foreign, leaves_relquery_notation_alone) {
    // Faulty queries belong here too, such as a missing parenthesis or a union of three operands.
    // The "=" and "#" inside quotes check that quoted text is not searched for foreign signs.
    const std::pair<const char*, notationhome> kOwn[] = {
        {"select(R, AND(EQ(a, '1'), NOT(LT(b, c))))", line},
        {"project(select(R, EQ(a, '1')), a, b)", line},
        {"rename(R, S(x, y))", line},
        {"select(R, EQ(a, 'it''s = 3'))", line},
        {"select(R, EQ(a, '1')", line},
        {"select(R, a)", line},
        {"union(R, S, T)", line},
        {"-- all\nBig = select(R, GT(a, '3'));\nrename(natjoin(Big, S), a -> x);", file},
        {"select(R, EQ(a, '# not a comment'))", line},
        // Said by the query's own checks: text after the query, a comment line.
        {"R -- all", line},
        {"// all of R", line},
    };
    for (const auto& [text, home] : kOwn) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(findforeign(text, home));
    }
}

// Text it cannot read to the end still names the first foreign piece, with the form to follow.
TEST(foreign, names_what_it_cannot_read_back) {
    std::optional<foreignpiece> found = findforeign("σ (Emp", line);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->at, 0u);
    // A and condition are placeholders: the Emp of the text does not appear in the form.
    EXPECT_EQ(found->rewritten, "select(A, condition)");
    EXPECT_FALSE(found->readback);
}

}  // namespace

// Texts made of the notations' pieces in any order, broken ones included: what is found lies
// inside the text, and a piece read back holds what was found.
TEST(foreign, findings_lie_inside_any_text) {
    // Multi-byte signs are whole entries, so joining pieces never splits a character, while lone
    // quotes and comment marks leave texts unclosed.
    const char* const kPieces[] = {
        "σ",  "π",      "ρ",      "⨝",     "∪",     "−",  "-",       "(",      ")",
        ",",  ";",      "'x'",    "\"y\"", "'",     "\"", "=",       "<>",     ":=",
        "<-", "->",     "←",      "_",     "{",     "}",  "AND",     "or",     "NOT",
        "EQ", "select", "SELECT", "FROM",  "WHERE", "*",  "natjoin", "rename", "R",
        "a",  "1000",   "//",     "#",     "/*",    "*/", "--",      " ",      "\n",
    };
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 random(24);
    // Both bounds are inclusive, hence the - 1.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(1, 24);
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int k = length(random); k > 0; --k) text += kPieces[pick(random)];
        for (notationhome home : {line, file}) {
            std::optional<foreignpiece> piece = findforeign(text, home);
            if (!piece) continue;
            ++found;
            SCOPED_TRACE(text);
            EXPECT_GE(piece->length, 1u);
            EXPECT_LE(piece->at + piece->length, text.size());
            EXPECT_NE(piece->which, diagid::none);
            // A piece that was read back and has a length must not come with an empty rewriting,
            // which would replace it with nothing.
            EXPECT_FALSE(piece->rewritten.empty() && piece->readback && piece->piecelength > 0);
            if (piece->readback && piece->piecelength > 0) {
                // Together these keep the finding within the piece to be replaced: a finding at 19
                // of length 5 fits a piece at 10 of length 15, as 10 <= 19 and 24 <= 25.
                EXPECT_LE(piece->pieceat, piece->at);
                EXPECT_LE(piece->at + piece->length, piece->pieceat + piece->piecelength);
                EXPECT_LE(piece->pieceat + piece->piecelength, text.size());
            }
        }
    }
    // The pieces are foreign often enough for the checks above to have been made.
    EXPECT_GT(found, 1000);
}

// The query in textbook notation: one-line course queries and the ten query-file exercises,
// each against the form written by hand.
#include "passes/textbook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "query/queryfile.h"
#include "query/querytree.h"

namespace relquery {
namespace {

// Goes through querytree, the reader of one-line queries; the exercises further down go through
// queryfile instead, so the two helpers cover different overloads of textbook.
std::string unicode(const std::string& query) {
    // The temporary tree lives until the end of this full expression, so textbook can read it
    // throughout, and the caller gets a string of its own.
    return textbook(querytree(query), textbookform::unicode);
}

// Whole strings are compared, so blanks count: the project list "  name ,year" must come out as
// "name, year", while the rename's "S(n, y)" must show two blanks, one from the separator and one
// from the column name itself.
TEST(Textbook, OneLineQueriesReadAsTheCourseWritesThem) {
    const struct {
        const char* query;
        // Compared byte for byte as UTF-8: the difference sign here is the minus sign −, not the
        // ASCII hyphen, and a look-alike typed in its place fails the case.
        const char* textbook;
    } cases[] = {
        {"Students", "Students"},
        {"select(Students, EQ(year, '2'))", "σ year = '2' (Students)"},
        {"project(Students,  name ,year)", "π name, year (Students)"},
        {"rename(Students, S(n,y))", "ρ S(n, y) (Students)"},
        // A rename keeps the blanks of its column names: the column is " y", and shows so.
        {"rename(Students, S(n, y))", "ρ S(n,  y) (Students)"},
        {"product(Students, Grades)", "Students × Grades"},
        {"product( Students , union(A, B) )", "Students × (A ∪ B)"},
        // Differences read from the left: only a right operand needs its parentheses.
        {"minus(minus(A, B), C)", "A − B − C"},
        {"minus(A, minus(B, C))", "A − (B − C)"},
        {"union(minus(A, B), C)", "(A − B) ∪ C"},
        {"union(project(select(Students, EQ(year, '1')), name), project(Teachers, name))",
         "π name (σ year = '1' (Students)) ∪ π name (Teachers)"},
        {"project(select(product(Students, rename(Grades, G(course,grade,gsid))), AND(EQ(sid, "
         "gsid), GTE(grade, '4'))), name, course)",
         "π name, course (σ sid = gsid ∧ grade ≥ '4' (Students × ρ G(course, grade, gsid) "
         "(Grades)))"},
        // An AND inside an OR, and the other way round, keep their parentheses; a chain of one
        // word needs none; NOT takes its condition in parentheses.
        {"select(R, OR(AND(EQ(a, '1'), NEQ(b, c)), NOT(LT(a, b))))",
         "σ (a = '1' ∧ b ≠ c) ∨ ¬(a < b) (R)"},
        {"select(R, AND(OR(GT(a, '1'), LTE(a, '0')), AND(GTE(b, '2'), EQ(c, d))))",
         "σ (a > '1' ∨ a ≤ '0') ∧ b ≥ '2' ∧ c = d (R)"},
        // A head that holds a command word is read as the command it is evaluated as.
        {"preselect(R, EQ(a, '1'))", "σ a = '1' (R)"},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed query tells which
    // row failed.
    for (const auto& each : cases) EXPECT_EQ(unicode(each.query), each.textbook) << each.query;
}

TEST(Textbook, LatexEscapesWhatTexReadsAsMarkup) {
    // Unescaped, % would start a TeX comment and swallow the rest of the line, & would be an
    // alignment mark and the braces would vanish as grouping. So '50% & {x}' must become '50\% \&
    // \{x\}', and the underscore of My_Table needs its backslash too. The C++ literals double each
    // backslash.
    EXPECT_EQ(textbook(querytree("project(select(My_Table, NEQ(a, '50% & {x}')), a)"),
                       textbookform::latex),
              "\\pi_{\\textit{a}}(\\sigma_{\\textit{a} \\neq \\texttt{'50\\% \\& \\{x\\}'}}"
              "(\\textit{My\\_Table}))");
    // UTF-8 is kept; a byte that is not UTF-8 is written as its code.
    EXPECT_EQ(textbook(querytree("select(Städte, EQ(name, 'Ren\xE9'))"), textbookform::latex),
              "\\sigma_{\\textit{name} = "
              "\\texttt{'Ren\\textbackslash{}xE9'}}(\\textit{Städte})");
    EXPECT_EQ(textbook(querytree("select(R, NOT(LTE(a, '~^\\')))"), textbookform::latex),
              "\\sigma_{\\lnot(\\textit{a} \\leq "
              "\\texttt{'\\textasciitilde{}\\textasciicircum{}\\textbackslash{}'})}(\\textit{R})");
}

std::string exercise(const std::string& name, textbookform form) {
    // A path, not a chain of "+": GCC 12 warns wrongly about such chains at -O1.
    std::ifstream in(std::filesystem::path(RELQUERY_EXAMPLES) / "queryfiles" / (name + ".ra"));
    std::stringstream text;
    text << in.rdbuf();
    return textbook(queryfile(text.str()), form);
}

// Each statement takes a line, with no line break after the last. An arrow at the start of a line
// names a result; inside ρ it puts the new column name before the old, as in other←cid.
TEST(Textbook, TheTenExercisesWithJoinsDivisionAndStatements) {
    const struct {
        const char* name;
        const char* textbook;
    } cases[] = {
        {"01-titles-one-critic-rated",
         "Ben ← σ name = 'Ben' (Critic)\n"
         "π title (Ben ⋈ Rating ⋈ Film)"},
        {"02-five-star-ratings",
         "Top ← σ stars = '5' (Rating)\n"
         "π name, title (Critic ⋈ Top ⋈ Film)"},
        {"03-rated-by-both",
         "ByBen ← π fid (σ name = 'Ben' (Critic) ⋈ Rating)\n"
         "ByChloe ← π fid (σ name = 'Chloe' (Critic) ⋈ Rating)\n"
         "π title ((ByBen ∩ ByChloe) ⋈ Film)"},
        {"04-rated-every-film-of-the-fifties",
         "Fifties ← π fid (σ year < '1960' (Film))\n"
         "Rated ← π cid, fid (Rating)\n"
         "π name ((Rated ÷ Fifties) ⋈ Critic)"},
        {"05-rated-every-kurosawa",
         "Kurosawa ← π fid (σ director = 'Kurosawa' (Film))\n"
         "π name ((π cid, fid (Rating) ÷ Kurosawa) ⋈ Critic)"},
        {"06-newest-film",
         "Years ← π year (Film)\n"
         "Older ← π year (Years ⋈ year < later ρ later←year (Years))\n"
         "π title, year (Film ⋈ (Years − Older))"},
        {"07-films-nobody-rated",
         "Unrated ← π fid (Film) − π fid (Rating)\n"
         "π title (Film ⋈ Unrated)"},
        {"08-critics-who-agree",
         "Same ← σ cid < other (Rating ⋈ ρ other←cid (Rating))\n"
         "Named ← Same ⋈ Critic\n"
         "π name, with, fid (Named ⋈ ρ other←cid, with←name (Critic))"},
        {"09-loved-and-never-panned",
         "Loved ← π fid (σ stars = '5' (Rating))\n"
         "Panned ← π fid (σ stars < '3' (Rating))\n"
         "π title (Film ⋈ (Loved − Panned))"},
        {"10-directors-of-two-films",
         "Other ← ρ fid2←fid, title2←title, year2←year, director2←director (Film)\n"
         "π director (Film ⋈ director = director2 ∧ fid ≠ fid2 Other)"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(exercise(each.name, textbookform::unicode), each.textbook) << each.name;
    }
    // The last exercise again, as LaTeX: both uses of the arrow become \leftarrow, the join's
    // condition becomes a subscript of \bowtie, and statements are still parted by a plain
    // newline.
    EXPECT_EQ(
        exercise("10-directors-of-two-films", textbookform::latex),
        "\\textit{Other} \\leftarrow \\rho_{\\textit{fid2}\\leftarrow\\textit{fid}, "
        "\\textit{title2}\\leftarrow\\textit{title}, \\textit{year2}\\leftarrow\\textit{year}, "
        "\\textit{director2}\\leftarrow\\textit{director}}(\\textit{Film})\n"
        "\\pi_{\\textit{director}}(\\textit{Film} \\bowtie_{\\textit{director} = "
        "\\textit{director2} \\land \\textit{fid} \\neq \\textit{fid2}} \\textit{Other})");
}

}  // namespace
}  // namespace relquery

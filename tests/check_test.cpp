// The check against mutants of reference queries over course-style tables: a mutant whose
// result differs gets a "different" verdict, and its counterexample, run again through both
// queries, differs and loses that with any one row taken away; rewrites that mean the same
// get "same answer".
#include "check/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "check/database.h"
#include "query/querytree.h"

namespace relquery {
namespace {

// The path is taken from the source folder, so the working folder does not matter. A file that
// cannot be opened gives an empty string, which the mutant test asserts against.
std::string readsource(const std::string& path) {
    std::ifstream file(std::string(RELQUERY_SOURCE_DIR) + "/" + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The newline that ends the text adds no empty line of its own, while empty lines inside are kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> linesof(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What a plain run of the input gives, told apart from the check's own reading: the result
// block of the output file, its table name dropped and its rows sorted; or "fails".
std::string plainresult(const std::string& input) {
    std::string output, out, err;
    if (runonbytes(input, output, out, err) != 0) return "fails";
    std::vector<std::string> lines = linesof(output);
    // Walks back from the end to the line after the last empty one. With "R(a)", "1" and "" the
    // first walk stops at once, as the last line is empty; the second starts one line higher and
    // reaches "R(a)".
    std::size_t start = lines.size();
    while (start > 0 && !lines[start - 1].empty()) --start;
    if (start == lines.size()) {  // the output ends with the result's empty line
        --start;
        while (start > 0 && !lines[start - 1].empty()) --start;
    }
    std::vector<std::string> block(lines.begin() + static_cast<long>(start), lines.end());
    while (!block.empty() && block.back().empty()) block.pop_back();
    // The header is kept from its first parenthesis, so results that differ in the table's name
    // alone compare equal, while different column names or types still count.
    std::string header = block.front().substr(block.front().find('('));
    // Sorting starts after the header, which must stay in front. Row order then makes no
    // difference, but a row given twice still does.
    std::sort(block.begin() + 1, block.end());
    std::string text = header;
    for (std::size_t i = 1; i < block.size(); ++i) text += "\n" + block[i];
    return text;
}

// The query has to be a single line here, as the tables are expected to follow it in the input.
std::string withquery(const std::string& query, const std::string& database) {
    return query + "\n" + std::string(tablesof(database));
}

// Gives a new string and leaves the query as it was, so spans of the parsed query stay valid for
// the next mutant. Replacing offset 0, length 2 of "EQ(a, b)" by "LT" gives "LT(a, b)".
std::string replaced(const std::string& query, span part, const std::string& by) {
    return query.substr(0, part.offset) + by + query.substr(part.offset + part.length);
}

// Every column name of the database's tables, from their header lines.
std::vector<std::string> columnnames(const std::string& database) {
    std::vector<std::string> names;
    testdatabase tables(database);
    for (const auto& block : tables.blocks()) {
        std::string header = block.header.substr(block.header.find('(') + 1);
        // The last parenthesis is looked for, since types have their own: "name char(20), sid
        // int)" must lose just its final one.
        header = header.substr(0, header.rfind(')'));
        std::istringstream parts(header);
        for (std::string part; std::getline(parts, part, ',');) {
            part = part.substr(part.find_first_not_of(' '));
            // The name ends at the first space, and a part without one is taken whole. A name that
            // two tables share is listed twice; mutants() drops the repeats this causes.
            names.push_back(part.substr(0, part.find(' ')));
        }
    }
    return names;
}

// The mutants of a query: a comparison word changed, a condition dropped, union and minus
// swapped, a column or a constant changed, the operands swapped, a rename's names moved.
std::vector<std::string> mutants(const std::string& query, const std::vector<std::string>& names) {
    // The tree's spans are offsets into this query, so each change is cut from the original text
    // and a mutant holds one change, not a chain of them.
    querytree tree(query);
    std::vector<std::string> made;
    const char* comparisons[] = {"EQ", "NEQ", "LT", "LTE", "GT", "GTE"};
    auto text = [&](int node) { return std::string(tree.text(tree.nodes()[node].text)); };
    for (const querynode& node : tree.nodes()) {
        switch (node.kind) {
            case nodekind::EQ:
            case nodekind::NEQ:
            case nodekind::LT:
            case nodekind::LTE:
            case nodekind::GT:
            case nodekind::GTE: {
                for (const char* word : comparisons) {
                    if (tree.text(node.head) != word) {
                        made.push_back(replaced(query, node.head, word));
                    }
                }
                std::string first(tree.text(node.operands[0]));
                std::string second(tree.text(node.operands[1]));
                // The operands swapped: a column after a constant is refused, so only two
                // columns are swapped.
                if (second.find('\'') == std::string::npos) {
                    made.push_back(replaced(
                        query, node.text,
                        std::string(tree.text(node.head)) + "(" + second + ", " + first + ")"));
                }
                // Names come from all the tables, not just those in reach of this condition, so
                // some of these mutants refer to a column that is not there. They supply failing
                // submissions for the verdict test.
                for (const std::string& name : names) {
                    if (name != first) made.push_back(replaced(query, node.operands[0], name));
                }
                // Three characters are a quote, one character and a quote. '4' becomes '5', and
                // '9' goes round to '0' so that it stays a digit. A longer constant such as 'DB'
                // is left alone.
                if (second.find('\'') != std::string::npos && second.size() == 3) {
                    std::string other = second;
                    other[1] = other[1] == '9' ? '0' : static_cast<char>(other[1] + 1);
                    made.push_back(replaced(query, node.operands[1], other));
                }
                break;
            }
            case nodekind::AND:
            case nodekind::OR:
                // AND(a, b) gives three mutants: a alone, b alone, and OR(a, b).
                made.push_back(replaced(query, node.text, text(node.child[0])));
                made.push_back(replaced(query, node.text, text(node.child[1])));
                made.push_back(
                    replaced(query, node.head, node.kind == nodekind::AND ? "OR" : "AND"));
                break;
            case nodekind::select:
                // The first child is the table selected from, so select(R, c) becomes R with its
                // whole condition gone.
                made.push_back(replaced(query, node.text, text(node.child[0])));
                break;
            case nodekind::unite:
            case nodekind::minus:
                made.push_back(
                    replaced(query, node.head, node.kind == nodekind::unite ? "minus" : "union"));
                // Union and minus also get their operands swapped below. For union that means the
                // same, which helps reach the "same" verdict; for minus it usually does not.
                [[fallthrough]];
            case nodekind::product:
                made.push_back(replaced(query, node.text,
                                        std::string(tree.text(node.head)) + "(" +
                                            text(node.child[1]) + ", " + text(node.child[0]) +
                                            ")"));
                break;
            case nodekind::project:
                // Positions in a piece count columns from 1, while a span counts from 0: a name at
                // column 9 starts at offset 8. This holds because the query is one line, where
                // column and offset run together.
                for (const piece& column : tree.columnlist(node)) {
                    span at{static_cast<std::uint32_t>(column.where.column - 1),
                            static_cast<std::uint32_t>(column.where.length)};
                    for (const std::string& name : names) {
                        if (name != column.text) made.push_back(replaced(query, at, name));
                    }
                }
                break;
            case nodekind::rename: {
                const renameheader& header = tree.renamed(node);
                // Swapping takes two names, so a rename with fewer gives no mutant.
                if (header.columns.size() < 2) break;
                const piece& first = header.columns.front();
                const piece& second = header.columns[1];
                // The later name is replaced first, as that leaves the earlier one's offset valid.
                // G(course,grade,gsid) becomes G(course,course,gsid) and then
                // G(grade,course,gsid). The other way round, the shorter word would shift the
                // second name by one.
                std::string swapped = replaced(query,
                                               {static_cast<std::uint32_t>(second.where.column - 1),
                                                static_cast<std::uint32_t>(second.where.length)},
                                               std::string(first.text));
                made.push_back(replaced(swapped,
                                        {static_cast<std::uint32_t>(first.where.column - 1),
                                         static_cast<std::uint32_t>(first.where.length)},
                                        std::string(second.text)));
                break;
            }
            default:
                break;
        }
    }
    // unique() drops neighbours only, so equal mutants have to be sorted together first. The
    // sorted order also fixes which mutants a step larger than one picks.
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end()), made.end());
    // A change that gives the query back is no mutant.
    made.erase(std::remove(made.begin(), made.end(), query), made.end());
    return made;
}

// The counterexample holds rows of the database only, its two queries differ on it, and
// taking away any one of its rows makes them agree.
void expectminimal(const counterexample& example, const std::string& reference,
                   const std::string& database) {
    std::vector<std::string> lines = linesof(example.input);
    std::string submission = lines.front();
    // The rest begins with the newline that ended the submission, so the reference can be put in
    // front of it and run on the very same tables.
    std::string tables = example.input.substr(submission.size());
    ASSERT_NE(plainresult(example.input), plainresult(reference + tables))
        << "no difference on the counterexample:\n"
        << example.input;
    testdatabase whole(database), part(example.input);
    std::size_t rows = 0;
    for (const auto& block : part.blocks()) {
        // A table is matched by its whole header, name and types included, and its rows are then
        // looked for under that table, not anywhere in the database.
        auto same = std::find_if(whole.blocks().begin(), whole.blocks().end(),
                                 [&](const auto& each) { return each.header == block.header; });
        ASSERT_NE(same, whole.blocks().end()) << block.header;
        for (const std::string& row : block.rows) {
            EXPECT_NE(std::find(same->rows.begin(), same->rows.end(), row), same->rows.end());
            ++rows;
        }
    }
    EXPECT_EQ(rows, example.rows);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A header follows an empty line and a row does not. In the lines query, "", "S(a)", "1",
        // index 2 is the header and index 3 a row. Starting at 1 keeps i - 1 in range.
        bool isrow = !lines[i].empty() && !lines[i - 1].empty();
        if (!isrow) continue;
        std::string without;
        // The query line is left out of the copy, since each of the two queries is put in front of
        // it below.
        for (std::size_t j = 1; j < lines.size(); ++j) {
            if (j != i) without += lines[j] + "\n";
        }
        // Both texts go through plainresult(), so agreement is judged by ordinary runs and not by
        // the check that made the counterexample.
        EXPECT_EQ(plainresult(submission + "\n" + without), plainresult(reference + "\n" + without))
            << "the row " << lines[i] << " can be taken away from\n"
            << example.input;
    }
}

// Under the sanitizers, where a run costs many times more, every third mutant is checked,
// and four smallest counterexamples against every set of rows.
#ifdef RELQUERY_SANITIZED
constexpr std::size_t kMutantStep = 3;
// Counts counterexamples that are said to be smallest, not mutants: those without that claim use
// up none of it.
constexpr std::size_t kProvenTried = 4;
#else
constexpr std::size_t kMutantStep = 1;
constexpr std::size_t kProvenTried = 1000;
#endif

struct exercise {
    const char* database;
    std::vector<std::string> references;
};

// Built at the first call and kept until the program ends, so references into it stay valid. The
// first entry must be a small database, as the test that tries every set of rows takes it.
const std::vector<exercise>& exercises() {
    static const std::vector<exercise> all = {
        {"examples/courses.txt",
         {"project(select(product(Students, rename(Grades, G(course,grade,gsid))), AND(EQ(sid, "
          "gsid), GTE(grade, '4'))), name, course)",
          "minus(project(Students, sid), project(select(Grades, LT(grade, '4')), sid))",
          "union(project(select(Students, EQ(year, '2')), name), project(select(Students, "
          "GT(sid, '2')), name))",
          "project(select(Grades, OR(EQ(course, 'DB'), NOT(GTE(grade, '4')))), course, grade)",
          "project(rename(Students, S(n,id,y)), n, y)"}},
        {"examples/queryfiles/films.txt",
         {"project(select(product(Film, rename(Rating, R(rcid,rfid,stars))), AND(EQ(fid, rfid), "
          "EQ(stars, '5'))), title)",
          "minus(project(Film, fid), project(Rating, fid))",
          "project(select(product(Critic, rename(Rating, R(rcid,fid,stars))), AND(EQ(cid, rcid), "
          "LTE(stars, '3'))), name)"}},
        {"tests/cases/check/different-rows-missing-ones/files/db.txt",
         {"project(select(product(Students, rename(Grades, G(course,grade,gsid))), AND(EQ(sid, "
          "gsid), NEQ(course, 'OS'))), name)",
          "minus(project(Grades, sid), project(select(Students, LTE(year, '1')), sid))"}},
    };
    return all;
}

TEST(checkmutants, differingmutantsaresaiddifferentwithminimalcounterexamples) {
    std::size_t differing = 0, same = 0, failing = 0;
    std::vector<std::size_t> sizes;
    for (const exercise& each : exercises()) {
        std::string database = readsource(each.database);
        ASSERT_FALSE(database.empty()) << each.database;
        std::vector<std::string> names = columnnames(database);
        for (const std::string& reference : each.references) {
            std::string expected = plainresult(withquery(reference, database));
            // A reference that fails would make a failing mutant look equal to it, so the test
            // stops here.
            ASSERT_NE(expected, "fails") << reference;
            std::vector<std::string> made = mutants(reference, names);
            for (std::size_t m = 0; m < made.size(); m += kMutantStep) {
                const std::string& mutant = made[m];
                SCOPED_TRACE("reference: " + reference + "\nmutant: " + mutant);
                std::string got = plainresult(withquery(mutant, database));
                // The expected verdict comes from the two plain runs, so a mistake in the check's
                // own evaluation shows as a disagreement.
                databasecheck check =
                    checkone({"<reference>", reference, false}, {"<submission>", mutant, false},
                             {each.database, database, false}, {});
                if (got == "fails") {
                    ++failing;
                    EXPECT_EQ(check.said.kind, verdictkind::submissionfails);
                } else if (got == expected) {
                    ++same;
                    EXPECT_EQ(check.said.kind, verdictkind::same);
                } else {
                    ++differing;
                    // A mutant may differ in its columns before any row is compared, so either
                    // verdict is right here.
                    EXPECT_TRUE(check.said.kind == verdictkind::columns ||
                                check.said.kind == verdictkind::rows);
                }
                // The proof below needs rows to take away, so a verdict about columns goes no
                // further.
                if (check.said.kind != verdictkind::rows) continue;
                ASSERT_TRUE(check.example.has_value());
                sizes.push_back(check.example->rows);
                expectminimal(*check.example, reference, database);
            }
        }
    }
    std::printf("%zu differing, %zu same, %zu failing, %zu counterexamples\n", differing, same,
                failing, sizes.size());
    // The generator reaches every verdict, and most differing mutants are caught by their rows.
    EXPECT_GT(differing, 50u / kMutantStep);
    EXPECT_GT(same, 0u);
    EXPECT_GT(failing, 0u);
    // This must stop the test, as the median below reads an element that an empty list does not
    // have.
    ASSERT_GT(sizes.size(), 20u / kMutantStep);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_LE(sizes[sizes.size() / 2], 4u) << "the median counterexample";
}

// On the smallest database every set of rows can be tried: a counterexample said to be the
// smallest has no set of fewer rows on which the queries differ.
TEST(checkmutants, thesmallestcounterexamplehasnosmallerone) {
    const exercise& courses = exercises().front();
    std::string database = readsource(courses.database);
    testdatabase whole(database);
    std::vector<std::string> names = columnnames(database);
    std::size_t proven = 0;
    for (const std::string& mutant : mutants(courses.references.front(), names)) {
        databasecheck check =
            checkone({"<reference>", courses.references.front(), false},
                     {"<submission>", mutant, false}, {courses.database, database, false}, {});
        if (!check.example || !check.example->smallest) continue;
        // With a limit of 4 the fifth claim ends the loop before it is tried, leaving proven at 5,
        // which still meets the bound at the end.
        if (++proven > kProvenTried) break;
        testdatabase::selection all = whole.everything();
        std::size_t count = whole.rowcount();
        // Each number is one set of rows, a bit for each row: 10 rows give 1,024 sets, from none
        // to all. The work doubles with every row added to the database.
        for (std::size_t set = 0; set < (std::size_t{1} << count); ++set) {
            // A set as large as the counterexample could not disprove that it is the smallest, so
            // it is skipped.
            if (static_cast<std::size_t>(__builtin_popcountll(set)) >= check.example->rows) {
                continue;
            }
            // The bit runs on from table to table: if the first has 3 rows, the second starts at
            // bit 3. All marks are written anew for each set, so nothing stays from the one
            // before.
            std::size_t bit = 0;
            for (auto& rows : all.rows) {
                for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = (set >> bit++) & 1;
            }
            // Rendered without a query, so that both can be run on the same tables.
            std::string tables = whole.render("", all);
            EXPECT_EQ(plainresult(mutant + tables),
                      plainresult(courses.references.front() + tables))
                << mutant << " differs on fewer rows:" << tables;
        }
    }
    // Without this the test would pass when no counterexample made the claim.
    EXPECT_GT(proven, 3u);
}

// Rows of a table neither query names are left out of the proof: 6,000 of them would
// otherwise be more sets of one row than the proof tries.
TEST(checkmutants, theproofleavesouttablesnoquerynames) {
    std::string database =
        "x\n\nStudents(name char(20), sid int)\n'Ada',1\n'Bo',2\n\n"
        "Grades(course char(10), grade int, sid int)\n'DB',4,1\n'OS',5,2\n\nNoise(n int)\n";
    for (int i = 0; i < 6000; ++i) database += std::to_string(i) + "\n";
    // Left open at its last condition, which each query closes in its own way.
    std::string join =
        "project(select(product(Students, rename(Grades, G(course,grade,gsid))), "
        "AND(EQ(sid, gsid), ";
    databasecheck check = checkone({"<reference>", join + "GTE(grade, '4'))), name)", false},
                                   {"<submission>", join + "GT(grade, '4'))), name)", false},
                                   {"noise.txt", database, false}, {});
    ASSERT_TRUE(check.example.has_value());
    // Ada's grade of 4 passes GTE but not GT, so the queries differ by her name. That takes her
    // row in Students and her row in Grades: two rows from two tables, with Bo not needed.
    EXPECT_EQ(check.example->rows, 2u);
    EXPECT_EQ(check.example->tables, 2u);
    EXPECT_TRUE(check.example->smallest);
}

TEST(checkmutants, rewritesthatmeanthesamearesaidthesame) {
    struct rewrite {
        const char* database;
        // The flag goes with the form of the text: true for the .ra sources, whose statements end
        // in semicolons, and false for one-line queries.
        querysource reference, submission;
    };
    const char* courses = "examples/courses.txt";
    const char* films = "examples/queryfiles/films.txt";
    std::string joined =
        "project(select(product(Students, rename(Grades, G(course,grade,gsid))), AND(EQ(sid, "
        "gsid), GTE(grade, '4'))), name, course)";
    std::vector<rewrite> rewrites = {
        // a join written as product and select, and with the notation's join
        {courses,
         {"<reference>", joined, false},
         {"join.ra",
          "project(join(Students, rename(Grades, sid -> gsid),\n"
          "             AND(EQ(sid, gsid), GTE(grade, '4'))), name, course);\n",
          true}},
        // natjoin against its expansion by hand
        {courses,
         {"<reference>", joined, false},
         {"natjoin.ra",
          "project(natjoin(Students, select(Grades, GTE(grade, '4'))), name, course);", true}},
        // intersect as minus of minus
        {films,
         {"<reference>",
          "minus(project(Film, fid), minus(project(Film, fid), project(Rating, fid)))", false},
         {"intersect.ra", "intersect(project(Film, fid), project(Rating, fid));", true}},
        // conditions in the other order, and one select of AND as two selects
        {courses,
         {"<reference>", joined, false},
         {"<submission>",
          "project(select(select(product(Students, rename(Grades, G(course,grade,gsid))), "
          "GTE(grade, '4')), EQ(gsid, sid)), course, name)",
          false}},
        // a union's operands swapped
        {films,
         {"<reference>", "union(project(Film, fid), project(Rating, fid))", false},
         {"<submission>", "union(project(Rating, fid), project(Film, fid))", false}},
        // a query file with names, and the one-line query it expands to
        {films,
         {"films.ra",
          "Years = project(Film, year);\n"
          "Older = project(join(Years, rename(Years, year -> later), LT(year, later)), year);\n"
          "project(natjoin(Film, minus(Years, Older)), title, year);\n",
          true},
         {"<submission>",
          "project(project(select(product(Film, rename(minus(project(Film, year), "
          "project(select(product(project(Film, year), rename(project(Film, year), "
          "Film(later))), LT(year, later)), year)), Film - FilmFilm(year_2))), EQ(year, "
          "year_2)), fid, title, year, director), title, year)",
          false}},
    };
    for (const rewrite& each : rewrites) {
        SCOPED_TRACE(each.reference.text + "\nagainst\n" + each.submission.text);
        std::string database = readsource(each.database);
        databasecheck check =
            checkone(each.reference, each.submission, {each.database, database, false}, {});
        // The submission's messages are printed on a mismatch, since a rewrite that failed to run
        // would also give another verdict.
        EXPECT_EQ(check.said.kind, verdictkind::same) << check.submission.messages;
        // Both run and give rows, so the verdict is about something.
        EXPECT_GT(check.reference.result.values.size(), 0u);
    }
}

}  // namespace
}  // namespace relquery

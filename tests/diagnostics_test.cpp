// The compiler form of diagnostics: heading, source line or window, caret, notes.
#include "diag/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "query/structure.h"

using namespace relquery;

namespace {

diagnostic at(long line, long column, std::size_t length, std::string message,
              severity level = severity::error) {
    diagnostic what;
    what.level = level;
    what.where = {line, column, length};
    what.message = std::move(message);
    return what;
}

TEST(diagnostics, caretUnderThePieceAndNotesWithASnippetOnlyWhereTheyPointElsewhere) {
    sourcelines lines;
    lines.add(1, "union(R, S");
    diagnostic what = at(1, 10, 1, "no table named \"S\"");
    what.notes.push_back(at(1, 10, 1, "did you mean \"R\"?", severity::note));
    what.notes.push_back(at(1, 6, 1, "this \"(\" is never closed", severity::note));
    EXPECT_EQ(render(what, "q.txt", lines),
              "q.txt:1:10: error: no table named \"S\"\n"
              "    1 | union(R, S\n"
              "      |          ^\n"
              "q.txt:1:10: note: did you mean \"R\"?\n"
              "q.txt:1:6: note: this \"(\" is never closed\n"
              "    1 | union(R, S\n"
              "      |      ^\n");
}

TEST(diagnostics, withoutAPlaceOrALineOnlyTheHeading) {
    sourcelines lines;
    EXPECT_EQ(render(at(0, 0, 0, "cannot open the input file: No such file or directory"),
                     "<stdin>", lines),
              "<stdin>: error: cannot open the input file: No such file or directory\n");
    EXPECT_EQ(render(at(7, 3, 2, "odd", severity::warning), "in.txt", lines),
              "in.txt:7:3: warning: odd\n");
}

TEST(diagnostics, snippetsShowAWindowOfLongLinesAndCountCharactersForTheCaret) {
    struct example {
        std::string line;
        long column;
        std::size_t length;
        std::string expected;  // the two lines after the heading
    };
    std::string longline = std::string(150, 'a') + "BAD" + std::string(150, 'b');
    const example examples[] = {
        // A piece past the end of the line: the caret stands just after it.
        {"4,5", 4, 1, "    4 | 4,5\n      |    ^\n"},
        // An empty piece still gets one caret; a long one a tilde per further character.
        {"ab", 1, 0, "    4 | ab\n      | ^\n"},
        {"abc def", 5, 3, "    4 | abc def\n      |     ^~~\n"},
        // Two-byte characters count once, for the padding and for the tildes.
        {"\xC3\xA9t\xC3\xA9 x", 7, 1, "    4 | \xC3\xA9t\xC3\xA9 x\n      |     ^\n"},
        {"x \xC3\xA9t\xC3\xA9", 3, 5, "    4 | x \xC3\xA9t\xC3\xA9\n      |   ^~~\n"},
        // Control bytes are shown as blanks, so the caret stays in place.
        {"a\tb\rc", 5, 1, "    4 | a b c\n      |     ^\n"},
        // A window of 100 bytes with the piece a third of the way in.
        {longline, 151, 3,
         "    4 | ..." + std::string(33, 'a') + "BAD" + std::string(64, 'b') + "...\n" +
             "      | " + std::string(36, ' ') + "^~~\n"},
        {longline, 1, 1, "    4 | " + std::string(100, 'a') + "...\n      | ^\n"},
        {longline, 304, 1,
         "    4 | ..." + std::string(100, 'b') + "\n      | " + std::string(103, ' ') + "^\n"},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.expected);
        sourcelines lines;
        lines.add(4, e.line);
        std::string text = render(at(4, e.column, e.length, "m"), "p", lines);
        EXPECT_EQ(text.substr(text.find('\n') + 1), e.expected);
    }
}

TEST(diagnostics, imbalanceFindsTheFirstParenthesisNeverClosedOrTheFirstStray) {
    struct example {
        const char* text;
        bool found;
        std::size_t at;
        bool unclosed;
        std::size_t count;
        bool inquotes;
    };
    const example examples[] = {
        {"", false, 0, false, 0, false},
        {"union(R, S)", false, 0, false, 0, false},
        {"select(R, AND(EQ(a,'1'))", true, 6, true, 1, false},
        {"a(b(c(d)", true, 1, true, 2, false},
        {"f(x))", true, 4, false, 1, false},
        {"))(", true, 2, true, 1, false},  // a "(" left open goes first
        {"f(x)) g)", true, 4, false, 2, false},
        {"select(R, EQ(a, ')'))", true, 20, false, 1, true},
        // The quoted "(" opens the group that the last ")" closes: the first "(" is blamed,
        // and the note says that quoted parentheses count.
        {"EQ(a, '(')", true, 2, true, 1, true},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(e.text);
        auto found = findimbalance(e.text);
        ASSERT_EQ(found.has_value(), e.found);
        if (!found) continue;
        EXPECT_EQ(found->at, e.at);
        EXPECT_EQ(found->unclosed, e.unclosed);
        EXPECT_EQ(found->count, e.count);
        EXPECT_EQ(found->inquotes, e.inquotes);
    }
}

TEST(diagnostics, partsOfAPieceHaveTheirPlacesAndNotesInheritThem) {
    std::string query = "project(R, nmae)";
    piece whole{query, {1, 1, query.size()}};
    piece columns = whole.sub(std::string_view(query).substr(11, 5));
    failure stop;
    stop.detail.message = "no column";
    stop.detail.where = columns.placeof(columns.text.substr(0, 4));
    stop.detail.notes.resize(2);
    stop.detail.notes[1].where = whole.placeof(std::string_view(query).substr(7, 1));
    inheritplaces(stop.detail);
    EXPECT_EQ(stop.detail.where.line, 1);
    EXPECT_EQ(stop.detail.where.column, 12);
    EXPECT_EQ(stop.detail.where.length, 4u);
    EXPECT_EQ(stop.detail.notes[0].where.column, 12);  // inherited
    EXPECT_EQ(stop.detail.notes[0].level, severity::note);
    EXPECT_EQ(stop.detail.notes[1].where.column, 8);
    // A view of some other text has no place in the piece.
    EXPECT_FALSE(whole.placeof(std::string_view("x")).known());
}

}  // namespace

// The in-memory run (the browser page's entry) reports the same diagnostics as data, whatever
// the warning mode lets standard error show.
TEST(diagnostics, runOnBytesReportsWarningsAndErrorsAsData) {
    const std::string tables = "\n\nR(a int, b char)\n1,'x'\n10,'y'\n";
    struct example {
        warnmode mode;
        bool errshows;      // the warning is in report.err
        std::size_t found;  // diagnostics reported
    };
    const example examples[] = {
        {warnmode::always, true, 1},
        {warnmode::automatic, false, 1},
        {warnmode::never, false, 0},
    };
    for (const auto& e : examples) {
        SCOPED_TRACE(static_cast<int>(e.mode));
        runoptions options;
        options.inputpath = "q.txt";
        options.warnings = e.mode;
        runreport report;
        EXPECT_EQ(runonbytes("select(R, LT(a, '5'))" + tables, options, report), 0);
        EXPECT_EQ(report.status, 0);
        EXPECT_EQ(report.output.substr(0, 23), "select(R, LT(a, '5'))\n\n");
        ASSERT_EQ(report.diagnostics.size(), e.found);
        EXPECT_EQ(report.err.empty(), !e.errshows);
        if (e.found == 0) continue;
        const diagnostic& warning = report.diagnostics[0];
        EXPECT_EQ(warning.level, severity::warning);
        EXPECT_EQ(warning.where.line, 1);
        EXPECT_EQ(warning.where.column, 11);
        EXPECT_EQ(warning.where.length, 2u);
        if (e.errshows) {
            EXPECT_EQ(report.err.rfind("q.txt:1:11: warning: LT compares", 0), 0u);
        }
    }
}

// Turned off, warnings are not even reported as data: the page would underline them.
TEST(diagnostics, warningsTurnedOffAreNotReported) {
    const std::string input = "select(R, EQ(a, '1')))\n\nR(a char)\n'1'\n";
    for (warnmode mode : {warnmode::never, warnmode::automatic}) {
        runoptions options;
        options.warnings = mode;
        runreport report;
        ASSERT_EQ(runonbytes(input, options, report), 0) << report.err;
        EXPECT_EQ(report.diagnostics.size(), mode == warnmode::never ? 0u : 1u);
    }
}

TEST(diagnostics, runOnBytesReportsTheErrorWithItsNotes) {
    runoptions options;
    options.inputpath = "-";
    runreport report;
    EXPECT_EQ(runonbytes("select(R, eq(a, '1'))\n\nR(a int)\n1\n", options, report), 1);
    EXPECT_EQ(report.out, "Parsing error!\n");
    EXPECT_EQ(report.output, "");
    EXPECT_EQ(report.err,
              "<stdin>:1:11: error: \"eq\" is not a condition: a condition starts with EQ, NEQ, "
              "LT, LTE, GT, GTE, AND, OR or NOT\n"
              "    1 | select(R, eq(a, '1'))\n"
              "      |           ^~\n"
              "<stdin>:1:11: note: did you mean \"EQ\"?\n");
    ASSERT_EQ(report.diagnostics.size(), 1u);
    const diagnostic& error = report.diagnostics[0];
    EXPECT_EQ(error.level, severity::error);
    EXPECT_EQ(error.where.column, 11);
    ASSERT_EQ(error.notes.size(), 1u);
    EXPECT_EQ(error.notes[0].level, severity::note);
    EXPECT_EQ(error.notes[0].where.column, 11);
}

// --werror in memory (the page, the fuzz target): a warning fails the run whatever the
// warning mode, with no output and no trace, and the report holds it as an error followed by
// the one that says why; a run without warnings gives the same output as without the flag.
TEST(diagnostics, runOnBytesWithWerrorFailsOnAWarningOnly) {
    const std::string repeated = "R\n\nR(a int)\n1\n\nR(a int)\n2\n";
    const std::string clean = "R\n\nR(a int)\n1\n";
    for (warnmode mode : {warnmode::never, warnmode::automatic, warnmode::always}) {
        SCOPED_TRACE(static_cast<int>(mode));
        runoptions options;
        options.warnings = mode;
        options.werror = true;
        options.tracepath = "-";
        runreport report;
        EXPECT_EQ(runonbytes(repeated, options, report), 1);
        EXPECT_EQ(report.output, "");
        EXPECT_EQ(report.trace, "");
        ASSERT_EQ(report.diagnostics.size(), 2u);
        EXPECT_EQ(report.diagnostics[0].level, severity::error);
        EXPECT_EQ(report.diagnostics[0].where.line, 6);
        EXPECT_EQ(report.diagnostics[1].level, severity::error);
        EXPECT_FALSE(report.diagnostics[1].where.known());
        EXPECT_EQ(report.err.rfind("<input>:6:1: error: a table named \"R\" came before", 0), 0u);
        EXPECT_NE(report.err.find("\n<input>: error: --werror makes the warning above an error"),
                  std::string::npos);

        runreport plain, strict;
        EXPECT_EQ(runonbytes(clean, runoptions{}, plain), 0);
        EXPECT_EQ(runonbytes(clean, options, strict), 0);
        EXPECT_EQ(strict.output, plain.output);
        EXPECT_EQ(strict.err, "");
        EXPECT_TRUE(strict.diagnostics.empty());
    }
}

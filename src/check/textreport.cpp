// The text of the check's report.
#include "check/textreport.h"

#include <algorithm>
#include <vector>

namespace relquery {

namespace {

// The most rows of each kind (missing, extra) the report lists.
constexpr std::size_t kShownRows = 5;

// The s goes on the end of the whole phrase, so "more row" with 2 gives "2 more rows", and a count
// of 0 takes the plural.
std::string plural(std::size_t count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Splits at line feeds without keeping them. A final line feed adds no empty line, but one in the
// middle does: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> linesof(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // For a last line with no line feed, end is the text's size, so start passes it and the
        // loop stops.
        start = end + 1;
    }
    return lines;
}

// Blanks are trimmed after the margin is joined on, so an empty line under the margin "    | "
// comes out as "    |". The result ends each line with a line feed, even where the text's last
// line had none.
std::string indented(const std::string& text, const std::string& margin) {
    std::string result;
    for (const std::string& line : linesof(text)) {
        std::string whole = margin + line;
        while (!whole.empty() && whole.back() == ' ') whole.pop_back();
        result += whole + "\n";
    }
    return result;
}

// Two texts in two columns, each under its title.
std::string sidebyside(const std::string& lefttitle, const std::string& left,
                       const std::string& righttitle, const std::string& right) {
    std::vector<std::string> one = linesof(left), two = linesof(right);
    // The titles join the columns before the width is measured, so a title longer than its
    // column's lines still fits.
    one.insert(one.begin(), lefttitle);
    two.insert(two.begin(), righttitle);
    std::size_t width = 0;
    for (const std::string& line : one) width = std::max(width, line.size());
    std::string result;
    for (std::size_t i = 0; i < std::max(one.size(), two.size()); ++i) {
        std::string line = i < one.size() ? one[i] : "";
        // The left part is one of the measured lines or empty, so width + 4 - line.size() is at
        // least 4 and cannot wrap around. With a left column 11 wide, the right one starts 15
        // characters in, before the outer margin. Once the right column has run out, no padding is
        // added.
        if (i < two.size()) line += std::string(width + 4 - line.size(), ' ') + two[i];
        result += "    " + line + "\n";
    }
    return result;
}

// The table serves just to tell which values are quoted; the rows must already be in its
// declaration order. An empty list gives no text at all, so its heading does not show either. With
// 7 rows, five are listed and the last line reads "and 2 more rows".
std::string listrows(const tablevalues& table, const std::vector<rowvalues>& rows,
                     const std::string& heading) {
    if (rows.empty()) return {};
    std::string text = "  " + heading + ":\n";
    for (std::size_t i = 0; i < rows.size() && i < kShownRows; ++i) {
        text += "    " + rowtext(table, rows[i]) + "\n";
    }
    if (rows.size() > kShownRows) {
        text += "    and " + plural(rows.size() - kShownRows, "more row") + "\n";
    }
    return text;
}

std::string columnsreport(const columndiff& diff) {
    std::string text = "  the answer has " + plural(diff.referencecount, "column") +
                       ", your query " + std::to_string(diff.submissioncount) + "\n";
    // These names already carry their types, as "name type", so a column can be listed as missing
    // here while one of the same type is listed as extra.
    for (const std::string& name : diff.missing) {
        text += "  missing column: " + name + "\n";
    }
    for (const std::string& name : diff.extra) text += "  extra column: " + name + "\n";
    for (const auto& each : diff.retyped) {
        text += "  column " + std::to_string(each.position) + " is \"" + each.submission +
                "\" in your query, \"" + each.reference + "\" in the answer: another type\n";
    }
    for (const auto& each : diff.renamed) {
        text += "  column " + std::to_string(each.position) + " is \"" + each.submission +
                "\" in your query, \"" + each.reference + "\" in the answer: another name\n";
    }
    return text;
}

// The two totals count the rows as they stand in the results, repeats included, while missing and
// extra come from comparing sets. Totals of 3 and 2 with 0 missing and 0 extra would therefore be
// no contradiction in the counts.
std::string rowsreport(const databasecheck& check) {
    const rowdiff& rows = check.said.rows;
    std::string text = "  the answer has " + plural(check.reference.result.values.size(), "row") +
                       ", your query " + std::to_string(check.submission.result.values.size()) +
                       ": " + std::to_string(rows.missing.size()) + " missing, " +
                       std::to_string(rows.extra.size()) + " extra\n";
    // The reference's table describes the extra rows too, because comparerows has put the
    // submission's values into the reference's column order.
    const tablevalues& shape = check.reference.result;
    text += listrows(shape, rows.missing, "missing (the answer has them, your query not)");
    text += listrows(shape, rows.extra, "extra (your query has them, the answer not)");
    return text;
}

std::string examplereport(const counterexample& example, const std::string& examplepath) {
    std::string text =
        "  counterexample: " + plural(example.rows, "row") + " in " +
        plural(example.tables, "table") +
        (example.smallest ? ", the smallest (on no set of fewer rows do the answers differ)\n"
                          : ", minimal (taking away any one row makes the answers agree)\n");
    text += "  " + examplesentence(example) + "\n";
    text += "  the input file";
    // The path is just a label: the input file's text follows in the report whether or not it was
    // also written somewhere.
    text += examplepath.empty() ? ":\n" : " (" + examplepath + "):\n";
    text += indented(example.input, "    | ");
    text +=
        sidebyside("your query:", example.submission.block, "the answer:", example.reference.block);
    return text;
}

}  // namespace

// Shows one row as evidence, the first extra one if there is any, else the first missing one. An
// extra row wins when both lists have entries, so the sentence does not tell the whole difference.
std::string examplesentence(const counterexample& example) {
    // The singular is handled apart because "this" replaces "these" and the number is left out:
    // "this row", but "these 3 rows".
    std::string rows = example.rows == 1 ? "this row" : "these " + plural(example.rows, "row");
    const rowdiff& diff = example.said.rows;
    const tablevalues& shape = example.reference.result;
    if (!diff.extra.empty()) {
        return "on " + rows + " your query keeps " + rowtext(shape, diff.extra.front()) +
               ", the answer does not.";
    }
    if (!diff.missing.empty()) {
        return "on " + rows + " the answer keeps " + rowtext(shape, diff.missing.front()) +
               ", your query does not.";
    }
    // Reached when both lists are empty, as they also are when judge stopped before comparing
    // rows.
    return "on " + rows + " both queries give the same rows.";
}

// The verdict's kind decides which parts of the check are read, since judge fills the column and
// row differences just as far as it got. A verdict of same adds nothing below the first line.
std::string textreport(const databasecheck& check, const std::string& examplepath) {
    std::string text = check.path + ": " + verdictname(check) + "\n";
    switch (check.said.kind) {
        case verdictkind::same:
            break;
        case verdictkind::columns:
            text += columnsreport(check.said.columns);
            break;
        case verdictkind::rows:
            text += rowsreport(check);
            // The example is optional; without it the report ends with the row lists.
            if (check.example) text += examplereport(*check.example, examplepath);
            break;
        case verdictkind::submissionfails:
            text += indented(check.submission.messages, "  ");
            break;
        case verdictkind::referencefails:
            text += "  the check cannot judge the submission on these tables:\n";
            // These messages come from the reference's run, unlike the case above, which prints
            // the submission's.
            text += indented(check.reference.messages, "  ");
            break;
    }
    return text;
}

}  // namespace relquery

// Warnings about the tables of the input file, looked for as they are loaded: characters
// that cannot be seen in the names of a header line, and value lines whose values probably
// do not go where they were meant to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostic.h"
#include "table/datatable.h"

namespace relquery {

// The text of an input line that a warning shows, kept beyond the reading of the input.
struct keptline {
    long number = 0;
    std::string text;
};

// A name of the header line `header` (line `line`) that holds a tab or another control
// character, or that ends with a blank: each such name gets a warning, which shows it with
// the character escaped.
void warnheadernames(std::string_view header, long line, std::vector<diagnostic>& found);

// Line 2 read as a header whose table name is a command word ("project(R, a)") is most
// likely a second query: the query is line 1 alone, and line 2 becomes a table that no query
// can name, with the lines after it as its rows.
void warnsecondquery(std::string_view header, std::vector<diagnostic>& found);

// Watches the value lines of one table as they are loaded. Each kind of problem is said
// once per table, at the first line that has it, with a note of how many more lines do:
// - a value that goes to an int column quoted, or that is not a whole number there;
// - a quoted value that holds a comma, which splits it;
// - a value that opens a quote and does not close it.
class valuewarnings {
  public:
    // The warnings go to the end of `found`; `lines` keeps the lines that they show.
    valuewarnings(const datatable& table, std::vector<diagnostic>& found,
                  std::vector<keptline>& lines);

    // Looks at the line just added to the table, `number` in the input file.
    void look(std::string_view line, long number);
    // After the table's last value line: the notes with the number of further lines.
    void finish();

  private:
    enum kind { intvalue, splitvalue, unclosedquote, kinds };

    struct tally {
        std::size_t warning = 0;  // its index in found_
        std::size_t more = 0;     // lines after the first that have it
        bool seen = false;
    };

    void warn(kind which, std::string_view line, long number, diagnostic warning);
    void intwarning(std::string_view line, long number, std::size_t k, std::string_view value);
    void splitwarning(std::string_view line, long number, std::size_t open, std::size_t close);
    void unclosedwarning(std::string_view line, long number, std::size_t k, std::string_view value);

    const datatable& table_;
    std::vector<diagnostic>& found_;
    std::vector<keptline>& lines_;
    // Per column in column order: its values should be whole numbers (an int type that
    // is not also a char type, whose values are quoted anyway).
    std::vector<bool> numeric_;
    tally tallies_[kinds];
};

}  // namespace relquery

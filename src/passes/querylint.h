// Mistakes that show in the query line and its tree alone, found before evaluation. A query
// that holds one still runs as it reads; the finding is a warning when it runs, and when it
// fails the finding leads the error, since the failure is most likely its consequence.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/errors.h"
#include "query/querytree.h"

namespace relquery {

struct finding {
    diagnostic said;  // as a warning
    // Whether it explains a failure anywhere in the query (an unclosed "(", text after the
    // query) or only one inside the piece `within` (a wrong operand count).
    bool wholequery = false;
    span within;
    // Said only when it explains a failure: a head that holds a word without being it is
    // already warned about as it is evaluated.
    bool leadonly = false;
    // Whether it is about how the query is built (operand counts, words), which explains
    // what goes wrong inside it, or about one operand.
    bool structural = false;
};

// What the run knows of the input around the query line.
struct querycontext {
    // Line 2 when it is a table's header that directly follows the query, else empty.
    std::optional<std::string_view> secondline;
};

// The findings in the order they are said: the whole query's first, then the pieces' in
// the order they stand in the query.
std::vector<finding> lintquery(const querytree& tree, const querycontext& context);

// A head that holds a command or condition word without being it ("selects(", "select (")
// is read as select or NOT: what the lint says before a run and the warnings say during it.
diagnostic oddhead(const querytree& tree, const querynode& node);

// Makes the finding that explains a failure lead its error: the failure's own message
// follows as a note. A failure that no finding explains is left as it is. The warnings at
// the place of the new error go: the error says it.
void leadwithcause(failure& stop, const std::vector<finding>& findings,
                   std::vector<diagnostic>& warnings);

// A failure while the tables are read, at a line right after a query whose "(" is never
// closed, most likely comes from a query written over several lines: said first.
// `firstblank` is the first line after the query that is blank, 0 when none was read.
void leadwithcontinuation(failure& stop, std::string_view query, long firstblank);

}  // namespace relquery

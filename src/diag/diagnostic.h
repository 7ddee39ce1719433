// A message about the input, in a form that a program (the browser page, a test) can read
// and that the renderers turn into text.
#pragma once

#include <string>
#include <vector>

#include "diag/catalogue.h"
#include "diag/place.h"

namespace relquery {

// A rewrite that mends the finding: the piece at `where` replaced by `replacement`.
struct fixit {
    place where;
    std::string replacement;
};

// What is wrong or worth a word, and where; a diagnostic without a place has line 0. The
// length of a placed piece is at least 1 once rendered.
struct diagnostic {
    diagid id = diagid::none;  // its entry in the catalogue; none for a note
    severity level = severity::error;
    place where;
    std::string message;
    std::vector<diagnostic> notes;  // hints and related places, each of level note
    std::vector<fixit> fixits;
    // Its places, and its notes', are in the query file of --query rather than the input file.
    bool inqueryfile = false;
};

}  // namespace relquery

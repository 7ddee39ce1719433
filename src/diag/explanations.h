// The longer explanation of each diagnostic of the catalogue, with a wrong and a right
// example, for relquery --explain-diagnostic=ID.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace relquery {

// One run: the input file's text, the query file's (empty for none, else the run takes
// --query=query.ra) and more option words, separated by blanks.
struct diagexample {
    std::string_view input;
    std::string_view queryfile;
    std::string_view options;
};

struct explanation {
    std::string_view id;
    std::string_view text;
    // Whether the examples can be run as they stand; a limit (a query nested 20,000 levels
    // deep) or a file the system refuses cannot be written into one.
    bool runnable;
    diagexample wrong;  // says the diagnostic
    diagexample right;  // the same mended: does not
};

std::span<const explanation> explanations();
// The explanation of the ID ("E0201", case ignored), or null.
const explanation* explanationof(std::string_view id);
// What --explain-diagnostic=ID prints; empty when no diagnostic has that ID.
std::string explaindiagnostic(std::string_view id);

}  // namespace relquery

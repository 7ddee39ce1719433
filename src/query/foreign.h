// Query text written in another notation: SQL, the textbook's signs (σ π ρ ⨝ ∪ ∩ − × ÷ ←),
// infix conditions, other languages' assignments, comments and strings. Students bring them
// from courses, books and web calculators; relquery's own reader takes them for names and
// fails far from the cause. Looked for only once a run has failed, so that the error can name
// the notation and show the piece written in relquery's form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/catalogue.h"

namespace relquery {

// Where the text stands: a one-line query, or a query file, whose statements, "->" and sugar
// words (natjoin, join, intersect, divide) and "--" comments are at home there.
enum class notationhome { oneline, queryfile };

// The first piece of the text written in another notation.
struct foreignpiece {
    std::size_t at = 0;  // byte offset of the piece in the text
    std::size_t length = 0;
    // What it is: the catalogue's diagnostic, with its arguments before the last, {piece}.
    diagid which = diagid::none;
    std::vector<std::string> args;
    // The smallest whole expression around it in relquery's form, or, when the text could not
    // be read that far, the form to follow ("select(A, condition)").
    std::string rewritten;
    bool readback = false;  // `rewritten` is the student's own piece rewritten
    // With `readback`, the piece of the text that `rewritten` replaces.
    std::size_t pieceat = 0;
    std::size_t piecelength = 0;
    // The rewritten piece uses the words of query files (natjoin, "a -> x"), which a one-line
    // query has to spell out.
    bool filewords = false;
};

// Whether a query that ran may be a statement ("R := ...", "R <- ...") or hold a query
// file's rename ("a -> x"): a head before the first "(" holding "=", "<-" or "←", or an
// arrow anywhere. Cheap, so that only those are read as other notations.
bool mayassignorarrow(std::string_view query);

// True when the text starts, past blanks, with a comment of some language ("--", "//", "#",
// "/*", "%"): a comment written where the query goes.
bool startscomment(std::string_view text);

// The first foreign piece of `text`, or nullopt when it holds none that this recognises.
std::optional<foreignpiece> findforeign(std::string_view text, notationhome home);

}  // namespace relquery

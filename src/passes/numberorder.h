// Numbers written as text, and where the byte order that every comparison uses disagrees
// with the order of the numbers: what the ordering warning looks for.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "query/words.h"
#include "table/datatable.h"

namespace relquery {

// True for a decimal number as people write one: an optional sign, then digits with an
// optional fraction ("-12", "007", "3.50", "5.", ".5").
bool isnumber(std::string_view text);

// -1, 0 or 1 as the number `a` is less than, equal to or greater than the number `b`. Both
// must pass isnumber(); exact at any length ("0010" equals "10.0", "-0" equals "0").
int comparenumbers(std::string_view a, std::string_view b);

// A pair of values that an ordering comparison (LT, LTE, GT, GTE) keeps or drops otherwise
// than the order of their numbers would: the first operand's value and the second's.
struct misordered {
    std::string_view first, second;
    int textorder = 0;    // -1, 0 or 1: as the comparison orders them, byte by byte
    int numberorder = 0;  // as numbers
};

// The first row of `source` whose compared values are both numbers and are kept or dropped
// otherwise than number order would keep or drop them; nothing when there is none, when an
// operand names no column of `source` or when both are constants. One pass over the rows at
// most, and none when a constant operand is not a number.
std::optional<misordered> findmisordered(const datatable& source, const comparand& first,
                                         const comparand& second, nodekind kind);

}  // namespace relquery

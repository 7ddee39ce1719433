// Finding the names a misspelt name was probably meant to be, for "did you mean" notes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace relquery {

// The number of single-byte insertions, deletions, substitutions and swaps of two neighbours
// that turn `a` into `b`, or `limit + 1` when it is more than `limit`.
std::size_t editdistance(std::string_view a, std::string_view b, std::size_t limit);

// The candidates closest to `name`: those that differ from it only in case, or else those at
// the smallest edit distance of 1 or 2 (ignoring case) that changes at most half of the longer
// name, in the candidates' order, at most `most` of them. Exact matches and very long names
// are never suggested.
std::vector<std::string> closestnames(std::string_view name,
                                      const std::vector<std::string_view>& candidates,
                                      std::size_t most = 3);

// "did you mean "x"?" or "did you mean "x" or "y"?"; empty when there is nothing to suggest.
std::string didyoumean(const std::vector<std::string>& names);

}  // namespace relquery

#include "diag/suggest.h"

#include <algorithm>
#include <cctype>

#include "diag/errors.h"

namespace relquery {

namespace {

// Longer names are not worth comparing: nobody misspells a 200-byte name by one letter and
// expects a hint, and the comparison costs the product of the lengths.
constexpr std::size_t kLongestCompared = 128;
constexpr std::size_t kFarthest = 2;

char folded(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool samefolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return folded(x) == folded(y);
           });
}

// A suggestion is shown whole, however long, with its invisible bytes escaped.
std::string quotedname(std::string_view name) {
    return '"' + visible(name) + '"';
}

}  // namespace

// Rows of the classic dynamic programme, three kept for the swap of two neighbours; a row
// whose smallest entry is already past the limit ends the search.
std::size_t editdistance(std::string_view a, std::string_view b, std::size_t limit) {
    std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit) return limit + 1;
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t smallest = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
            smallest = std::min(smallest, current[j]);
        }
        if (smallest > limit) return limit + 1;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return std::min(previous[b.size()], limit + 1);
}

std::vector<std::string> closestnames(std::string_view name,
                                      const std::vector<std::string_view>& candidates,
                                      std::size_t most) {
    std::vector<std::string> found;
    if (name.size() > kLongestCompared) return found;
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), folded);
    std::size_t best = kFarthest + 1;
    std::vector<std::string_view> atbest;
    for (std::string_view candidate : candidates) {
        if (candidate == name || candidate.size() > kLongestCompared) continue;
        std::size_t distance = 0;
        if (!samefolded(candidate, name)) {
            std::string other(candidate);
            std::transform(other.begin(), other.end(), other.begin(), folded);
            distance = editdistance(lowered, other, kFarthest);
            // A guess must keep most of the name: "b" is no fair guess for "a", nor "AND"
            // for "a".
            if (distance > kFarthest || 2 * distance > std::max(name.size(), candidate.size())) {
                continue;
            }
        }
        if (distance < best) {
            best = distance;
            atbest.clear();
        }
        if (distance == best &&
            std::find(atbest.begin(), atbest.end(), candidate) == atbest.end()) {
            atbest.push_back(candidate);
        }
    }
    for (std::size_t i = 0; i < atbest.size() && i < most; ++i) found.emplace_back(atbest[i]);
    return found;
}

std::string didyoumean(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string text = "did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += quotedname(names[i]);
    }
    return text + "?";
}

}  // namespace relquery

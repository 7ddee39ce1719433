// The cutting rules of the query language: blanks trimmed, a text cut into its head and
// argument text, the balance test, and the argument split.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace relquery {

// Removes leading and trailing blanks (spaces only; tabs are content).
std::string_view trim(std::string_view text);

// The head is the text before the first "("; the argument text runs from after it up to,
// but not including, the last character, whatever that is. Both are views into `text`.
std::pair<std::string_view, std::string_view> cut(std::string_view text);

// True when every "(" is closed by a later ")". A ")" with nothing open is skipped, so "x)"
// and "())" count as balanced; only a "(" left open fails.
bool isbalanced(std::string_view text);

// Answers, for any piece of one text, where the argument split falls, in time that does not
// grow with the length of the piece. Built once over the query in a few linear passes.
class splitindex {
  public:
    explicit splitindex(std::string_view text);
    // Divides `args`, a piece of the indexed text, at its first comma that has balanced text
    // on both sides; both pieces are trimmed of blanks. Without such a comma the pieces are
    // the text before and after the last comma, untrimmed; without a comma both are empty.
    // The pieces are views into the text, empty ones included. `fellback` says whether no
    // comma had balanced text on both sides.
    std::pair<std::string_view, std::string_view> split(std::string_view args,
                                                        bool* fellback = nullptr) const;

  private:
    std::string_view text_;
    std::vector<std::int32_t> depth_;      // "(" minus ")" before each position
    std::vector<std::int32_t> match_;      // for a "(", the position of its ")", or -1
    std::vector<std::int32_t> lower_;      // last earlier position of smaller depth, or -1
    std::vector<std::int32_t> prevcomma_;  // last comma before each position, or -1
};

}  // namespace relquery

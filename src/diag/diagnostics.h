// Diagnostics written the way compilers write them, so that people and editors find the place:
//
//   PATH:LINE:COLUMN: error: what is wrong
//       1 | the line, or a window of it
//         |     ^~~~
//   PATH:LINE:COLUMN: note: a hint or a related place
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.h"
#include "diag/errors.h"

namespace relquery {

// The text of the lines that diagnostics point at, by line number. The views must outlive
// the rendering.
class sourcelines {
  public:
    void add(long line, std::string_view text) { lines_.emplace_back(line, text); }
    // The text of that line, or nullopt when it was not kept.
    std::optional<std::string_view> find(long line) const;

  private:
    std::vector<std::pair<long, std::string_view>> lines_;
};

// One diagnostic with its notes, each line ending in a line feed.
std::string render(const diagnostic& what, std::string_view path, const sourcelines& lines);

// "error", "warning" or "note", as a diagnostic's heading names its level.
const char* levelword(severity level);

// A diagnostic of that level at that place.
diagnostic aboutplace(severity level, std::string message, place where);
// The catalogue's diagnostic `which` at that place, at its default level.
diagnostic aboutplace(diagid which, place where, std::initializer_list<std::string_view> args = {});
// Notes without a place of their own get their diagnostic's place.
void inheritplaces(diagnostic& what);

}  // namespace relquery

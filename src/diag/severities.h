// How the command line maps the catalogue's severities: --werror makes every warning an
// error, -Wno-GROUP silences a group's warnings, -Werror=GROUP makes them errors. The
// message of a diagnostic never changes; only its level does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostic.h"

namespace relquery {

enum class groupsetting { off, on, error };

struct severitymap {
    bool werror = false;
    // In command-line order: a later switch for a group wins over an earlier one.
    std::vector<std::pair<std::string, groupsetting>> groups;

    // The level a warning is said at, or nullopt when it is not said. Errors and notes keep
    // theirs.
    std::optional<severity> levelof(const diagnostic& what) const;
    // True when some warning can become an error.
    bool makeserrors() const;
};

// Reads a switch "GROUP", "no-GROUP" or "error=GROUP" (the part after -W) into `map`; false
// when it is none of these or names no group.
bool readgroupswitch(std::string_view word, severitymap& map);

}  // namespace relquery

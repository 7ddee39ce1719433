/*
 * Collects the warning switches of the command line and works out from them the level a diagnostic
 * is said at. readgroupswitch appends to the map, and levelof goes through it for each warning.
 */
#include "diag/severities.h"

namespace relquery {

std::optional<severity> severitymap::levelof(const diagnostic& what) const {
    if (what.level != severity::warning) return what.level;
    const diagkind* kind = kindof(what.id);
    groupsetting setting = werror ? groupsetting::error : groupsetting::on;
    if (kind) {
        for (const auto& [group, chosen] : groups) {
            // No break here, so the last match wins: "no-names" and then "error=names" gives
            // error.
            if (group == kind->group) setting = chosen;
        }
    }
    // Under werror a plain group switch still means error; only off escapes it.
    if (werror && setting == groupsetting::on) setting = groupsetting::error;
    switch (setting) {
        case groupsetting::off:
            return std::nullopt;
        case groupsetting::error:
            return severity::error;
        case groupsetting::on:
            break;
    }
    return severity::warning;
}

bool severitymap::makeserrors() const {
    if (werror) return true;
    for (const auto& [group, setting] : groups) {
        if (setting == groupsetting::error) return true;
    }
    return false;
}

bool readgroupswitch(std::string_view word, severitymap& map) {
    groupsetting setting = groupsetting::on;
    if (word.substr(0, 3) == "no-") {
        setting = groupsetting::off;
        word.remove_prefix(3);
    } else if (word.substr(0, 6) == "error=") {
        setting = groupsetting::error;
        word.remove_prefix(6);
    }
    // Checked before the map is touched, so an unknown group leaves it unchanged.
    if (!isgroup(word)) return false;
    map.groups.emplace_back(word, setting);
    return true;
}

}  // namespace relquery

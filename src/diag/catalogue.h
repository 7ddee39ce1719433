// The catalogue of diagnostics (catalogue.def): each diagnostic's stable ID, group, default
// severity and one message form, and the text a form makes with its arguments.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relquery {

enum class severity { error, warning, note };

// What the code raises a diagnostic by. `none` is a diagnostic the catalogue does not hold:
// a note, or a message built before the catalogue knew it.
enum class diagid : unsigned short {
    none,
#define DIAG(name, id, group, level, form) name,
#include "diag/catalogue.def"
#undef DIAG
};

struct diagkind {
    diagid which;
    std::string_view id;     // "E0201"
    std::string_view name;   // "no_table"
    std::string_view group;  // "names"
    severity level;          // before the command line maps it
    std::string_view form;   // "no table named {name}"
};

// Every diagnostic of the catalogue, in the order it lists them.
std::span<const diagkind> catalogue();
// The entry of `which`; null for diagid::none.
const diagkind* kindof(diagid which);
// The entry with that ID ("E0201"), or null.
const diagkind* kindbyid(std::string_view id);
// The groups that hold warnings, which -Wno-GROUP and -Werror=GROUP switch, in catalogue order.
std::vector<std::string_view> warninggroups();
// True when some warning belongs to the group.
bool isgroup(std::string_view group);

// The names of a form's arguments, in the order they first appear.
std::vector<std::string_view> argumentsof(std::string_view form);
// The form of `which` with its arguments put in; a missing argument stays "{name}".
std::string say(diagid which, std::span<const std::string_view> args);
inline std::string say(diagid which, std::initializer_list<std::string_view> args = {}) {
    return say(which, std::span<const std::string_view>(args.begin(), args.size()));
}

}  // namespace relquery

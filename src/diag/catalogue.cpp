/*
 * Expands the diagnostic list into one constant table and answers lookups over it by enumerator,
 * by ID and by warning group. To build a message, say gets the entry from kindof, asks argumentsof
 * for the names in its form, and fills each gap with the argument at that name's position.
 * Pointers to entries stay valid for the whole run, since the table is static.
 */
#include "diag/catalogue.h"

#include <algorithm>

namespace relquery {

namespace {

constexpr diagkind kKinds[] = {
#define DIAG(name, id, group, level, form) {diagid::name, id, #name, #group, severity::level, form},
#include "diag/catalogue.def"
#undef DIAG
};

}  // namespace

std::span<const diagkind> catalogue() {
    return kKinds;
}

const diagkind* kindof(diagid which) {
    if (which == diagid::none) return nullptr;
    // The enumerators and the table expand from the same list, but the enum has none in front: the
    // first diagnostic has value 1 and index 0.
    return &kKinds[static_cast<std::size_t>(which) - 1];
}

const diagkind* kindbyid(std::string_view id) {
    for (const diagkind& kind : kKinds) {
        if (kind.id == id) return &kind;
    }
    return nullptr;
}

std::vector<std::string_view> warninggroups() {
    std::vector<std::string_view> groups;
    for (const diagkind& kind : kKinds) {
        if (kind.level != severity::warning) continue;
        if (std::find(groups.begin(), groups.end(), kind.group) == groups.end()) {
            groups.push_back(kind.group);
        }
    }
    return groups;
}

bool isgroup(std::string_view group) {
    std::vector<std::string_view> groups = warninggroups();
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::vector<std::string_view> argumentsof(std::string_view form) {
    std::vector<std::string_view> names;
    for (std::size_t open = form.find('{'); open != std::string_view::npos;
         open = form.find('{', open + 1)) {
        std::size_t close = form.find('}', open);
        if (close == std::string_view::npos) break;
        std::string_view name = form.substr(open + 1, close - open - 1);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string say(diagid which, std::span<const std::string_view> args) {
    const diagkind* kind = kindof(which);
    if (!kind) return {};
    std::string_view form = kind->form;
    std::vector<std::string_view> names = argumentsof(form);
    std::string text;
    std::size_t from = 0;
    for (std::size_t open = form.find('{'); open != std::string_view::npos;
         open = form.find('{', from)) {
        std::size_t close = form.find('}', open);
        if (close == std::string_view::npos) break;
        text.append(form.substr(from, open - from));
        std::string_view name = form.substr(open + 1, close - open - 1);
        // A repeated name finds its first position again, so "{a} {b} {a}" with x and y gives "x y
        // x".
        auto at =
            static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
        if (at < args.size()) {
            text.append(args[at]);
        } else {
            text.append(form.substr(open, close + 1 - open));
        }
        // The search goes on in the form, not in the text built so far, so braces inside an
        // argument are copied and never expanded.
        from = close + 1;
    }
    text.append(form.substr(from));
    return text;
}

}  // namespace relquery

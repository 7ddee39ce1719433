// The command words of query files, the one-line language's six and the four sugar words,
// with the form each is written in; and what an expression must be where it stands.
#pragma once

#include <cstddef>
#include <string_view>

#include "query/words.h"

namespace relquery {

enum class command {
    unite,
    minus,
    product,
    project,
    rename,
    select,
    join,
    natjoin,
    intersect,
    divide
};

struct commandword {
    std::string_view text;
    command which;
    std::size_t operands;  // exactly that many, or at least that many for project and rename
    std::string_view form;
};

inline constexpr commandword kCommands[] = {
    {"union", command::unite, 2, "union(A, B)"},
    {"minus", command::minus, 2, "minus(A, B)"},
    {"product", command::product, 2, "product(A, B)"},
    {"project", command::project, 2, "project(A, column, ...)"},
    {"rename", command::rename, 2, "rename(A, S(x, y, ...)) or rename(A, a -> x, ...)"},
    {"select", command::select, 2, "select(A, condition)"},
    {"join", command::join, 3, "join(A, B, condition)"},
    {"natjoin", command::natjoin, 2, "natjoin(A, B)"},
    {"intersect", command::intersect, 2, "intersect(A, B)"},
    {"divide", command::divide, 2, "divide(A, B)"},
};

// The command a head is exactly, or null.
inline const commandword* commandnamed(std::string_view head) {
    for (const commandword& word : kCommands) {
        if (word.text == head) return &word;
    }
    return nullptr;
}

// The condition word a head is exactly, or null.
inline const queryword* conditionnamed(std::string_view head) {
    for (const queryword& word : kConditionWords) {
        if (word.text == head) return &word;
    }
    return nullptr;
}

// What an expression must be where it stands: a table, a condition, an operand of a
// comparison (a column or a quoted value) or a column.
enum class role { table, condition, operand, column };

}  // namespace relquery

// The command words of query files, the one-line language's six and the four sugar words,
// as the word table gives them; and what an expression must be where it stands.
#pragma once

#include "query/words.h"

namespace relquery {

// A command of query files: an entry of the word table, with its operand count (`operands`,
// at least that many when `atleastinfile`) and the form it is written in (`form`).
using commandword = queryword;
inline constexpr const auto& kCommands = kFileCommands;

// What an expression must be where it stands: a table, a condition, an operand of a
// comparison (a column or a quoted value) or a column.
enum class role { table, condition, operand, column };

}  // namespace relquery

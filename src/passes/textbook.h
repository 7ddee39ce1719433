// The query written as textbooks write relational algebra: σ, π, ρ, ×, ∪, − for the one-line
// commands, and ⋈, ∩, ÷ for what a query file wrote as join, natjoin, intersect and divide;
// conditions with =, ≠, <, ≤, >, ≥, ∧, ∨, ¬. In Unicode, for the page and a terminal, or in
// LaTeX math for slides and exams. The join is U+22C8 (⋈), which the common fonts hold, where
// U+2A1D shows as a missing glyph.
#pragma once

#include <string>

namespace relquery {

class querytree;
class queryfile;

enum class textbookform { unicode, latex };

// The one-line query, on one line (no line end).
std::string textbook(const querytree& tree, textbookform form);

// A query file: each statement on a line of its own, a named one as "Name ← expression"; the
// last line is the query.
std::string textbook(const queryfile& file, textbookform form);

}  // namespace relquery

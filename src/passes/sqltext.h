// How SQL text is written for each engine: quoted names, literals that read back as exactly
// their bytes, comments that nothing can end early; and what each engine cannot hold, refused
// with the place where it was written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "diag/place.h"
#include "passes/sqldialect.h"

namespace relquery {

// Longer names are cut short by PostgreSQL without an error.
inline constexpr std::size_t kPostgresNameBytes = 63;

const char* dialectname(sqldialect dialect);
// " COLLATE ..." that makes a comparison of texts compare their bytes.
const char* bytecollation(sqldialect dialect);

// A name in double quotes, its own double quotes doubled.
std::string sqlidentifier(std::string_view name);
// A value as a literal that reads back as exactly its bytes in the dialect.
std::string sqlliteral(std::string_view value, sqldialect dialect);
// A text fit for an SQL line comment: control bytes, backslashes and bytes that are not UTF-8
// are written as \xHH (\\ for a backslash), so nothing can end the comment early.
std::string sqlcomment(std::string_view text);
// The same, of a piece of the query cut to its first 70 bytes ("..." after them).
std::string sqlcommentpiece(std::string_view text);
bool isutf8(std::string_view text);
// The longest start of `text` of at most `most` bytes that does not cut a UTF-8 sequence.
std::string_view utf8prefix(std::string_view text, std::size_t most);
std::string hexbyte(unsigned char c);

// The name of a step's k-th value column: "v1", "v2", ...
std::string valuename(std::size_t k);
// "v1, v2, ...", each value followed by `suffix`.
std::string valuelist(std::size_t count, const std::string& suffix = "");

// Ends the run: what the dialect cannot hold, placed where it was written.
[[noreturn]] void refuse(place where, std::string message);
// Refuses a name the dialect cannot write as a quoted identifier.
void checkname(std::string_view name, sqldialect dialect, place where, std::string_view what);
// Refuses a value the dialect cannot store as text; `in` says where it stands.
void checkvalue(std::string_view value, sqldialect dialect, place where, std::string_view in);

// The most columns an engine takes in a table and in the rows of one SELECT (0: no limit
// that a script meets): SQLite as built by default, PostgreSQL's fixed limits.
struct widthlimits {
    std::size_t table = 0;
    std::size_t select = 0;
};
widthlimits widthlimitsof(sqldialect dialect);
// Refuses `columns` columns of `what` where the engine takes at most `most` in `in`, `own`
// more of them the script's own.
void checkwidth(std::size_t columns, std::size_t own, std::size_t most, sqldialect dialect,
                place where, std::string_view in, std::string_view what);

}  // namespace relquery

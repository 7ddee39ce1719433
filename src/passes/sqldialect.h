// The SQL engines the query can be written for, and the forms it can be written in.
#pragma once

namespace relquery {

enum class sqldialect { sqlite, duckdb, postgres };

// How the query is written: exact gives relquery's rows in its order, readable the SQL a
// teacher would write, which gives the same set of rows.
enum class sqlstyle { exact, readable };

}  // namespace relquery

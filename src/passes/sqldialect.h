// The SQL engines the query can be written for.
#pragma once

namespace relquery {

enum class sqldialect { sqlite, duckdb, postgres };

}  // namespace relquery

// The SQL engines the query can be written for.
#pragma once

enum class sqldialect { sqlite, duckdb, postgres };

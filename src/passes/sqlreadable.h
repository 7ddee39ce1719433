// The query as the SQL a teacher would write next to it: real column names, one SELECT block
// per run of selections, projections and renamings, products in its FROM list, UNION and
// EXCEPT, and SELECT DISTINCT for relquery's thinning. It gives relquery's rows as a set; their
// order is the engine's.
#pragma once

#include <string>
#include <vector>

#include "passes/sqldialect.h"
#include "passes/sqlexact.h"
#include "passes/sqlnames.h"

namespace relquery {

// The query over the input tables of those names, with a comment on how it compares texts
// and orders rows. A query the readable form cannot write within an engine's limits (too deep,
// too many tables in one FROM) gets the exact form, after a comment that says why. A name,
// value or width the dialect cannot hold ends the run.
sqlquery readablequery(const sqlsource& source, const std::vector<sqltablenames>& names,
                       sqldialect dialect);

}  // namespace relquery

// The query as SQL that gives relquery's result exactly: its rows, in its order.
#pragma once

#include <string>
#include <vector>

#include "passes/sqldialect.h"
#include "passes/sqlnames.h"

namespace relquery {

// The query part of a script. Where it builds temporary tables in PostgreSQL, it does so in
// the transaction that loaded the tables (PostgreSQL commits each one on its own otherwise, at
// twice the time) and ends that transaction itself.
struct sqlquery {
    std::string text;
    bool endstransaction = false;
};

// The steps and the final SELECT over the input tables of those names. The query tree is
// walked as the evaluator walks it, so the walk recurses once per nesting level and needs as
// deep a stack. A name, value or width the dialect cannot hold ends the run.
sqlquery exactquery(const sqlsource& source, const std::vector<sqltablenames>& names,
                    sqldialect dialect);

}  // namespace relquery

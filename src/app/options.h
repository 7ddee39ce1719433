// What the command line asks of a run, beyond the two paths.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diag/severities.h"
#include "passes/sqldialect.h"
#include "passes/textbook.h"

namespace relquery {

// When warnings are written: only to a terminal (automatic), always, or never.
enum class warnmode { automatic, always, never };

struct runoptions {
    std::string inputpath;   // "-" reads standard input
    std::string outputpath;  // "-" writes standard output, after the run has succeeded
    // A query file whose query is evaluated in place of the input's first line; "-" reads
    // standard input. Empty for none.
    std::string querypath;
    bool expand = false;  // only write the one-line query the query file expands to
    warnmode warnings = warnmode::automatic;
    bool explain = false;  // the query tree on standard output after a successful run
    // The query in textbook notation on standard output after a successful run.
    std::optional<textbookform> printquery;
    std::string tracepath;  // every intermediate table to this file; empty for none
    bool sql = false;       // an SQL script instead of the output file
    sqldialect dialect = sqldialect::sqlite;
    sqlstyle sqlform = sqlstyle::exact;
    bool sqlnodata = false;  // the query alone, over tables already in an engine
    std::string sqldata;     // the tables' rows as CSV files in this folder, which the script loads
    // Every warning is an error: warnings are looked for whatever `warnings` says, and a run
    // that finds one fails after evaluation, writing no output and no trace.
    bool werror = false;
    // -Wno-GROUP, -WGROUP and -Werror=GROUP (or the same in --warnings=), in order.
    std::vector<std::pair<std::string, groupsetting>> groups;
    // Diagnostics on standard error as one JSON document instead of text.
    bool jsondiagnostics = false;
    // Every operator as written, with no plan: the reference that planned runs must match.
    bool literal = false;
    // In memory only (the browser page): keep every step's table in the run's report.
    bool keepsteps = false;
};

// What the command line turned out to be.
struct commandline {
    enum class action {
        run,
        help,
        version,
        usage,
        badoption,
        explaindiagnostic
    } what = action::run;
    runoptions options;
    std::string problem;       // for badoption: the one line that names it
    std::string diagnosticid;  // for explaindiagnostic: the ID to explain
};

// Reads the options and the two paths, in any order; after `--` every word is a path.
commandline parsecommandline(int argc, const char* const* argv);

// The severities the options map warnings to.
severitymap severitiesof(const runoptions& options);

// The text of `relquery --help`.
std::string helptext();

}  // namespace relquery

// The one run: load the input, read the query, evaluate it and write what was asked for.
// The command line, the in-memory run of the browser page and the fuzz target are adapters
// that say where the input comes from and where each result goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/options.h"
#include "diag/diagnostic.h"
#include "io/linereader.h"
#include "passes/steprecorder.h"
#include "passes/tablevalues.h"
#include "query/querytree.h"
#include "table/outbuffer.h"
#include "table/rowset.h"

namespace relquery {

// A diagnostic as standard error says it, and the file its places are in.
struct saiddiagnostic {
    diagnostic what;
    std::string file;
};

// What a run found and did, in a form that a program (the browser page, a test) can read.
struct runreport {
    int status = 0;
    std::string output;  // in memory: the output file's bytes (or the SQL script's)
    std::string out;     // standard output
    std::string err;     // standard error
    std::string trace;   // in memory, with a trace path: the trace file's bytes
    // In memory, with --sql-data: each data file's name and bytes.
    std::vector<std::pair<std::string, std::string>> datafiles;
    std::vector<diagnostic> diagnostics;
    // What standard error says, in its order: the failure first, then the warnings shown.
    std::vector<saiddiagnostic> said;
    // The fixed message that opens standard error ("Input error!"), or empty.
    std::string fixed;
    // The query as read, once the input was loaded.
    std::shared_ptr<const querytree> tree;
    // With a query file: the one-line query it expanded to, and its result as the expansion
    // read it, without rows (null when the expansion could not work it out).
    std::string expanded;
    std::shared_ptr<const datatable> expectedshape;
    // After a successful run: every step with keepsteps, and the input tables and the result
    // as values when the targets ask for them.
    std::vector<evalstep> steps;
    // With keepsteps, after a successful run: the query in textbook notation, in Unicode and
    // in LaTeX.
    std::string textbook;
    std::string textbooklatex;
    std::vector<tablevalues> inputs;
    tablevalues result;
    // A run that ran out of memory building a table of known size: its rows and columns (no
    // rows when the size was not known), and whether the table was whole and being thinned.
    std::uint64_t toolargerows = 0;
    int toolargecolumns = 0;
    bool toolargethinning = false;
};

// Where a run's input comes from and where its results go.
struct runtargets {
    // Opens the input; may end the run with "Input error!".
    std::function<std::unique_ptr<linereader>()> input;
    // Reads the whole query file the options name; may end the run with "Input error!".
    std::function<std::string()> queryfile;
    // Called once the input is loaded and before evaluation, when a trace is asked for: where
    // each step goes as it completes.
    std::function<outbuffer&()> trace;
    // Called once the input is loaded, before evaluation, when set.
    std::function<void()> evaluating;
    // Called once everything has succeeded, before `output`, when the script's rows go to
    // files (--sql-data): writes each named file of the data folder by `body`, which says
    // false when the bytes could not be written; they are put in place with the output.
    std::function<void(const std::vector<std::string>& names,
                       const std::function<bool(std::size_t, outbuffer&)>& body)>
        data;
    // Called once everything has succeeded: writes the output file (or the SQL script) by
    // `body`, which says false when the bytes could not be written, and puts it in place.
    std::function<void(const std::function<bool(outbuffer&)>& body)> output;
    bool lookforwarnings = false;  // collect warnings into the report
    bool showwarnings = false;     // and write them to standard error
    // The input tables and the result as values, into the report.
    bool tablesasvalues = false;
    // The most rows of each table kept as values (the steps' with keepsteps, too).
    std::size_t keptrows = 1000;
    // How the tables share out their work over rows.
    rowtuning tuning;
};

// Runs once and returns the report; every failure becomes its messages and status 1.
runreport run(const runoptions& options, const runtargets& targets);

// The same run on an input held in memory: the output file's bytes, the trace and the
// messages come back in the report. Warnings are collected unless turned off and shown on
// standard error's text only when always.
struct inmemory {
    bool tablesasvalues = false;  // the report holds the input tables and the result as values
    std::size_t keptrows = 1000;  // the most rows of each table kept as values
    rowtuning tuning;
    // The query file's text, with options.querypath naming it in messages.
    std::string_view queryfile;
};
int runonbytes(std::string_view input, const runoptions& options, runreport& report,
               const inmemory& how = {});
int runonbytes(std::string_view input, std::string& output, std::string& out, std::string& err,
               const rowtuning& tuning = {});

}  // namespace relquery

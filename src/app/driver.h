// A whole run: load the input, evaluate the query, write the output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "diag/diagnostic.h"
#include "table/datatable.h"

// The command line: `relquery [options] input.txt output.txt`. Writes any message to its standard
// stream and returns the exit status.
int runcommandline(int argc, const char* const* argv);

// The same run on an input held in memory: the output file's bytes go to `output`, the
// messages for standard output and standard error to `out` and `err`. Returns the status.
int runonbytes(std::string_view input, std::string& output, std::string& out, std::string& err);

// The same run with options, reporting everything it found and did (the browser page's
// entry). The report's err holds exactly what standard error would.
int runonbytes(std::string_view input, const runoptions& options, runreport& report);

// The query line and the input tables of an input held in memory, loaded as a run loads them.
std::vector<std::shared_ptr<const datatable>> loadtables(std::string_view input,
                                                         std::string& query);

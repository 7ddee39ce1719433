// A whole run: load the input, evaluate the query, write the output.
#pragma once

#include <string>
#include <string_view>

// The command line: `relquery input.txt output.txt`. Writes any message to its standard
// stream and returns the exit status.
int runcommandline(int argc, const char* const* argv);

// The same run on an input held in memory: the output file's bytes go to `output`, the
// messages for standard output and standard error to `out` and `err`. Returns the status.
int runonbytes(std::string_view input, std::string& output, std::string& out, std::string& err);

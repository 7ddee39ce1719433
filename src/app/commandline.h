// The command line: `relquery [options] input.txt output.txt`.
#pragma once

namespace relquery {

// Writes any message to its standard stream and returns the exit status.
int runcommandline(int argc, const char* const* argv);

}  // namespace relquery

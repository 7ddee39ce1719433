// The command form `relquery check REFERENCE SUBMISSION TABLES...`.
#pragma once

namespace relquery {

// Checks a submission against a reference over each test database, writes the report to
// standard output and returns the exit status. `argv[0]` is the word "check".
int runcheckcommand(int argc, const char* const* argv);

// The text of `relquery check --help`.
const char* checkhelptext();

}  // namespace relquery

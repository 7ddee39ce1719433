// The check's report as a student or a teacher reads it.
#pragma once

#include <string>

#include "check/check.h"

namespace relquery {

// The line that names the database and its verdict, and what backs the verdict: the columns
// that differ, the rows missing and extra, the failure's messages, the counterexample.
// `examplepath`, when not empty, is where the counterexample's input file was written.
std::string textreport(const databasecheck& check, const std::string& examplepath);

// The one sentence that says what the counterexample shows: "on these 3 rows your query
// keeps ('Ann', 'DB'), the answer does not".
std::string examplesentence(const counterexample& example);

}  // namespace relquery

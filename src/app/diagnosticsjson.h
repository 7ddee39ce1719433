// The diagnostics of a run as one JSON document, for graders and editors.
#pragma once

#include <string>

#include "app/run.h"

namespace relquery {

// {"status": 1, "fixed": "Input error!", "diagnostics": [{"id": "E0201", "group": "names",
// "severity": "error", "message": ..., "places": [{"file", "line", "column", "length"}],
// "notes": [{"message", "places"}], "fixits": [{"replacement", "place"}]}]}, with a line feed.
std::string diagnosticsjson(const runreport& report);

}  // namespace relquery

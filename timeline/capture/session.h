// The one place that reads the tool's settings and writes what it drew, once, at the end of
// the run.
#pragma once

#include <string>

namespace timeline {

// Writes text to standard error in one write, so that nothing else comes in between; a failure
// there has nowhere to be reported.
void say(const std::string& text);

// Draws the run on standard error and writes the files that the settings name. The first call
// counts: the tools interface ends the run where it is active, the library's unloading where not.
void finish();

}  // namespace timeline

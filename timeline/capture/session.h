// The one place that reads the tool's settings and writes what it drew, once, at the end of
// the run.
#pragma once

namespace timeline {

// Draws the run on standard error and writes the files that the settings name. The first call
// counts: the tools interface ends the run where it reports it, the library's unloading where not.
void finish();
// The same for a run that `signal` stopped: the regions still open are drawn, as not joined.
void finish_stopped(int signal);

}  // namespace timeline

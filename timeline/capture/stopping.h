// Stopped runs: see stopping.cpp.
#pragma once

namespace timeline {

// Starts the thread that draws a run that a signal stops; each source calls it as its runtime
// starts, so that a process that runs no region has no thread of the tool's.
void watch_for_stops();

}  // namespace timeline

// The renderers: each a pure function of a finished run.
#pragma once

#include "render/run.h"

#include <string>

namespace timeline {

// The chart for standard error: a header for the run, a chart of each region that
// select_regions() draws, and with many regions a summary of them all. Lines of at most 80
// columns, but for a runtime's long path.
std::string chart(const Run& run);

// Every region, in the Chrome Trace Event Format (JSON), for Perfetto and speedscope.
std::string trace(const Run& run);

// The fork-join picture of the regions that select_regions() draws, as a self-contained SVG.
std::string svg(const Run& run);

// The summary by site and of the whole run, as JSON for a script: every site, the busiest first.
std::string summary_json(const Run& run);

}  // namespace timeline

// Drawing a run from its records, as the live run does at its end and the report command does
// from a recording: one path for both, so that they write the same bytes.
#pragma once

#include "report/reading.h"

#include <functional>
#include <vector>
#include <string_view>

namespace timeline {

struct Drawing {
    // The files to write, none for those not asked for.
    const char* json = nullptr;
    const char* svg = nullptr;
    const char* summary = nullptr;
    std::function<void(std::string_view line)> say;   // a line of the tool's own
    std::function<void(std::string_view text)> chart;  // the chart's text
    // Lines to say after the chart, a line at a time; none for none.
    const char* after_chart = nullptr;
    // The region to draw in the chart and the picture, by its number; 0 for those they choose.
    unsigned region = 0;
};

// Reads the records and draws them. False where a file could not be written, nothing joined or
// the region asked for is not in the run, which it says.
bool draw(Records& records, const Drawing& drawing);

// Reads the records of each rank of a job and draws them as one, on one time line: the ranks'
// chart, and the picture, the summary and the trace asked for. False where a file could not be
// written, which it says.
bool draw_job(const std::vector<Records*>& ranks, const Drawing& drawing);

}  // namespace timeline

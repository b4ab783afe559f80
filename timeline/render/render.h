// The renderers: each a pure function of a finished run.
#pragma once

#include "model/run.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace timeline {

// The chart for standard error: a header for the run, a chart of each region that
// select_regions() draws, and with many regions a summary of them all. Lines of at most 80
// columns, but for a runtime's long path.
std::string chart(const Run& run);

// Every region, in the Chrome Trace Event Format (JSON), for Perfetto and speedscope.
std::string trace(const Run& run);

// The same text a part at a time: add() the regions [first, last) of the run, which are in full
// then and may be emptied after, in the order of the forks, then finish(). What is final is
// handed to `write` a piece at a time, so that a trace of many regions is written without being
// held.
class TraceWriter {
public:
    TraceWriter(const Run& run, std::function<void(std::string_view)> write);
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;
    ~TraceWriter();
    void add(std::size_t first, std::size_t last);
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The fork-join picture of the regions that select_regions() draws, as a self-contained SVG.
std::string svg(const Run& run);

// The summary by site and of the whole run, as JSON for a script: every site, the busiest first.
std::string summary_json(const Run& run);

// Two runs compared site by site, B against A, their sites matched by name, the most changed in
// time first; each run named, as its recording's file is, by `name_a` and `name_b`. The chart:
// each run, then a site's figures in A and in B and what changed, then of all sites, in lines of
// at most 80 columns. The same as JSON for a script, every site, with the summary's figures.
// The picture: both runs on one time line each, to one scale, each site in one colour in both.
std::string diff_chart(const Run& a, const Run& b, std::string_view name_a, std::string_view name_b);
std::string diff_summary_json(const Run& a, const Run& b, std::string_view name_a,
                              std::string_view name_b);
std::string diff_svg(const Run& a, const Run& b, std::string_view name_a, std::string_view name_b);

}  // namespace timeline

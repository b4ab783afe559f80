// The renderers: each a pure function of a finished run.
#pragma once

#include "model/run.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace timeline {

// The chart for standard error: a header for the run, a chart of each region that
// select_regions() draws, and with many regions a summary of them all. Lines of at most 80
// columns, but for a runtime's long path.
std::string chart(const Run& run);

// Every region, in the Chrome Trace Event Format (JSON), for Perfetto and speedscope.
std::string trace(const Run& run);

// How a run's events are drawn in a trace of several runs: as process `pid`, named `name`, each
// time `offset` later than the run's own, where its time zero lies on the trace's time line.
struct TraceProcess {
    std::uint64_t pid = 0;
    std::string name;
    Time offset = 0;
};

// The same text a part at a time: add() the regions [first, last) of the run, which are in full
// then and may be emptied after, in the order of the forks, then finish(). What is final is
// handed to `write` a piece at a time, so that a trace of many regions is written without being
// held.
//
// A trace of several runs, one process each, is one array of their events, one run after the
// other: a writer made without a run begin()s each with its process, then add()s its regions.
// The next begin(), or finish(), ends the run before, which must still be there (its regions may
// be emptied). The trace's otherData then says of each run what a run's own trace says of it,
// and how their clocks were aligned, as ranks_summary_json() does.
class TraceWriter {
public:
    TraceWriter(const Run& run, std::function<void(std::string_view)> write);
    explicit TraceWriter(std::function<void(std::string_view)> write);
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;
    ~TraceWriter();
    void begin(const Run& run, const TraceProcess& process);
    void add(std::size_t first, std::size_t last);
    void finish();

private:
    void end_run();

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

// The runs of one job's ranks, sorted by rank, drawn as one, on one time line. Processes of one
// host share its steady clock, so that a rank's times are shifted by its origin less the
// earliest of its host's. The clocks of different hosts cannot be compared: their ranks are
// aligned at the end of MPI_Init, which every rank leaves together, where each has it, else at
// their starts.
//
// Where each rank's time zero lies on the job's time line, in the order of `ranks`. Only each
// run's host and origin are read: a run whose regions are not read yet will do.
std::vector<Time> rank_starts(const std::vector<const Run*>& ranks);
// How a rank is drawn in the job's trace: process `rank`, named "rank 3 (host, pid 9142)", its
// times from `start`.
TraceProcess rank_process(const Run& rank, Time start);

// The chart of a job: its ranks, each with its time in regions and outside them, then the sites
// of all ranks by name, with how unevenly the ranks spent their time there. Lines of at most 80
// columns.
std::string ranks_chart(const std::vector<const Run*>& ranks);
// Every rank's regions in one trace, a process a rank, on the job's time line.
std::string ranks_trace(const std::vector<const Run*>& ranks);
// The ranks' regions by site, a time line a rank, all to the job's one scale, then the sites of
// all ranks, each in one colour in every rank, as one SVG.
std::string ranks_svg(const std::vector<const Run*>& ranks);
// The ranks and the sites of all ranks by name, as JSON for a script.
std::string ranks_summary_json(const std::vector<const Run*>& ranks);

}  // namespace timeline

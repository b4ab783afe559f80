// Draws recordings of fixed runs in the ways that the report and the diff do not, for the golden
// cases:
//
//   forkjoin-timeline-render trace-parts RECORDING...
//   forkjoin-timeline-render teams RECORDING...
//   forkjoin-timeline-render job-init chart|trace|trace-parts|svg|summary|teams RECORDING...
//   forkjoin-timeline-render long-names diff-chart A B
//
// writes the text on standard output. `trace-parts` is the trace as the tool writes a long run's,
// a part at a time, here a region a part, which must be the trace written at once; of several
// recordings, the job's ranks each in turn. `teams` is the team of each region of the run, in the
// order of their forks, as a CMake list; of a job, a rank at a time apart by ';', a rank's by
// ','. `job-init` draws the job's ranks each with the end of its MPI_Init, which the recorder
// writes only with a thread's MPI calls, and these ranks made none. `long-names` compares A and B
// under names that do not fit the chart's lines, which the diff takes from the paths of the
// recordings, and these are paths that a case cannot make.
#include "model/order.h"
#include "render/render.h"
#include "report/reading.h"
#include "report/recording_reader.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace timeline;

// The run of each recording, in full: a job's ranks in the order of their ranks, as the report
// draws them, and other runs in their order; none where one cannot be read whole, which is said.
std::vector<Run> read_runs(char** paths, int count)
{
    std::vector<Run> runs;
    for (int index = 0; index < count; ++index) {
        std::string bytes;
        std::string problem;
        std::unique_ptr<Recording> recording;
        if (read_bytes(paths[index], bytes, problem))
            recording = Recording::read(bytes, problem);
        if (recording == nullptr || !recording->ends_early().empty()) {
            (void)std::fprintf(stderr, "%s: %s\n", paths[index],
                               recording == nullptr ? problem.c_str()
                                                    : recording->ends_early().c_str());
            return {};
        }
        runs.push_back(read_run(recording->records()));
    }
    sort_stably(runs, [](const Run& a, const Run& b) { return a.rank < b.rank; });
    return runs;
}

// The job's ranks, as their renderers take them.
std::vector<const Run*> ranks_of(const std::vector<Run>& runs)
{
    std::vector<const Run*> ranks;
    ranks.reserve(runs.size());
    for (const Run& run : runs)
        ranks.push_back(&run);
    return ranks;
}

std::string teams(const std::vector<Run>& runs)
{
    std::string text;
    for (const Run& run : runs) {
        std::string of_run;
        for (const Region& region : run.regions)
            of_run += (of_run.empty() ? "" : runs.size() > 1 ? "," : ";") +
                      std::to_string(region.team);
        text += (text.empty() ? "" : ";") + of_run;
    }
    return text;
}

std::string trace_in_parts(const std::vector<Run>& runs)
{
    std::string text;
    const auto add = [&text](std::string_view piece) { text += piece; };
    if (runs.size() == 1) {
        TraceWriter writer(runs[0], add);
        for (std::size_t index = 0; index < runs[0].regions.size(); ++index)
            writer.add(index, index + 1);
        writer.finish();
        return text;
    }
    const std::vector<const Run*> ranks = ranks_of(runs);
    TraceWriter writer(add);
    const std::vector<Time> starts = rank_starts(ranks);
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        writer.begin(*ranks[index], rank_process(*ranks[index], starts[index]));
        for (std::size_t region = 0; region < ranks[index]->regions.size(); ++region)
            writer.add(region, region + 1);
    }
    writer.finish();
    return text;
}

// The job's ranks as their renderers draw them.
std::string render_job(const std::vector<Run>& runs, const std::string& kind)
{
    const std::vector<const Run*> ranks = ranks_of(runs);
    if (kind == "chart")
        return ranks_chart(ranks);
    if (kind == "trace")
        return ranks_trace(ranks);
    if (kind == "svg")
        return ranks_svg(ranks);
    if (kind == "summary")
        return ranks_summary_json(ranks);
    return kind == "teams" ? teams(runs) : trace_in_parts(runs);
}

bool write(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
}

int usage()
{
    (void)std::fprintf(
        stderr,
        "usage: forkjoin-timeline-render trace-parts|teams RECORDING...\n"
        "       forkjoin-timeline-render job-init chart|trace|trace-parts|svg|summary|teams "
        "RECORDING...\n"
        "       forkjoin-timeline-render long-names diff-chart A B\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "trace-parts" || what == "teams") {
        const std::vector<Run> runs = read_runs(argv + 2, argc - 2);
        if (runs.empty())
            return 1;
        return write(what == "teams" ? teams(runs) : trace_in_parts(runs)) ? 0 : 1;
    }
    const std::string kind = argc > 3 ? argv[2] : "";
    const char* const job_kinds[] = {"chart", "trace", "trace-parts", "svg", "summary", "teams"};
    if (what == "job-init" && argc == 6 &&
        std::find(std::begin(job_kinds), std::end(job_kinds), kind) != std::end(job_kinds)) {
        std::vector<Run> runs = read_runs(argv + 3, argc - 3);
        if (runs.empty())
            return 1;
        // Every rank leaves MPI_Init together: 600 us after rank 0's start, 250 us after rank
        // 1's, which started 350 us later on the same host, and 420 us after rank 2's, on
        // another host, which that places 180 us after rank 0's start.
        const Time initialised[] = {600'000, 250'000, 420'000};
        for (std::size_t rank = 0; rank < runs.size(); ++rank)
            runs[rank].mpi_initialised = initialised[rank];
        return write(render_job(runs, kind)) ? 0 : 1;
    }
    if (what == "long-names" && kind == "diff-chart" && argc == 5) {
        const std::vector<Run> runs = read_runs(argv + 3, 2);
        if (runs.empty())
            return 1;
        // B's name ends 73 bytes after a character of two, so that a cut to fit would fall
        // inside it.
        return write(diff_chart(
                   runs[0], runs[1],
                   "/home/learner/projects/forkjoin/build/recordings/2024-06-01/"
                   "static-with-4-threads.timeline",
                   "/home/learner/projects/r\xC3\xA9"
                   "sultats/forkjoin/build/recordings/2024-06-01/dynamic-1-4-threads.timeline"))
                   ? 0
                   : 1;
    }
    return usage();
}

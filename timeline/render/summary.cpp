// The summary by site as JSON, so that a script can compare runs before and after a change: the
// sums of each site's figures in nanoseconds, and the shares and means that the chart shows,
// as ratios.
#include "model/figures.h"
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"
#include "render/selection.h"

namespace timeline {

namespace {

// The initial thread's time in MPI calls, as the chart's line says it, and each call's: a field
// and a line of their own, none in a run without MPI calls.
std::string mpi_json(const Run& run)
{
    if (run.mpi_threads.empty())
        return "";
    const MpiShare share = mpi_share(run);
    std::string calls;
    for (const MpiTotal& total : share.calls)
        calls += std::string(calls.empty() ? "" : ",") + "{\"call\":" + json_string(total.call) +
                 ",\"calls\":" + std::to_string(total.calls) +
                 ",\"time_ns\":" + std::to_string(total.time) +
                 ",\"share\":" + json_millionths(millionths(total.time, run.length)) + "}";
    return "\"mpi\":{\"share\":" + json_millionths(millionths(share.time, run.length)) +
           ",\"time_ns\":" + std::to_string(share.time) + ",\"calls\":[" + calls + "]},\n";
}

}  // namespace

std::string summary_json(const Run& run)
{
    std::string sites;
    // Every site, not only the busiest ten: a script may want any.
    for (std::size_t index : sites_by_time(run)) {
        const Site& site = run.sites[index];
        sites += std::string(sites.empty() ? "" : ",\n") +
                 "{\"site\":" + json_string(site_name(site)) + "," +
                 figures_json(site.figures, run.length) + "}";
    }
    return "{\"run\":{" + run_json(run) + "},\n" + mpi_json(run) + "\"sites\":[\n" + sites +
           "]}\n";
}

}  // namespace timeline

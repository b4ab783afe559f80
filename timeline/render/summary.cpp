// The summary by site as JSON, so that a script can compare runs before and after a change: the
// sums of each site's figures in nanoseconds, and the shares and means that the chart shows,
// as ratios.
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"
#include "render/selection.h"

namespace timeline {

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
    return "{\"run\":{" + run_json(run) + "},\n\"sites\":[\n" + sites + "]}\n";
}

}  // namespace timeline

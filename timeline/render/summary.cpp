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

// A ratio with six decimals, in integers, whatever the locale; null where there is no whole.
std::string ratio(Time part, Time whole)
{
    if (whole <= 0)
        return "null";
    return in_unit(part * 1'000'000 / whole, millisecond, 6);
}

std::string figures_json(const Figures& figures, Time length)
{
    const auto count = static_cast<Time>(figures.regions);
    return "\"regions\":" + std::to_string(figures.regions) +
           ",\"open_at_stop\":" + std::to_string(figures.open) +
           ",\"span_ns\":" + std::to_string(figures.span) +
           ",\"mean_span_ns\":" + (count > 0 ? std::to_string(figures.span / count) : "null") +
           ",\"share_of_run\":" + ratio(figures.span, length) +
           ",\"member_ns\":" + std::to_string(figures.member_time) +
           ",\"working_ns\":" + std::to_string(figures.working) +
           ",\"working\":" + ratio(figures.working, figures.member_time) +
           ",\"starting_ns\":" + std::to_string(figures.starting) +
           ",\"starting\":" + ratio(figures.starting, figures.member_time) +
           ",\"barriers_ns\":" + std::to_string(figures.barriers) +
           ",\"barriers\":" + ratio(figures.barriers, figures.member_time) +
           ",\"barriers_inferred\":" + (figures.barriers_inferred ? "true" : "false") +
           ",\"imbalance\":" + ratio(figures.longest_bodies, figures.mean_bodies);
}

}  // namespace

std::string summary_json(const Run& run)
{
    Figures all;
    std::string sites;
    // Every site, not only the busiest ten: a script may want any.
    for (std::size_t index : sites_by_time(run)) {
        const Site& site = run.sites[index];
        add_figures(all, site.figures);
        sites += std::string(sites.empty() ? "" : ",\n") +
                 "{\"site\":" + json_string(site_name(site)) + "," +
                 figures_json(site.figures, run.length) + "}";
    }
    return "{\"run\":{\"pid\":" + std::to_string(run.pid) +
           ",\"length_ns\":" + std::to_string(run.length) +
           ",\"source\":" + json_string(source_name(run.runtime.source)) +
           ",\"runtime\":" + json_string(run.runtime.library) +
           ",\"sites\":" + std::to_string(run.sites.size()) + "," +
           figures_json(all, run.length) + "},\n\"sites\":[\n" + sites + "]}\n";
}

}  // namespace timeline

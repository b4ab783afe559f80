#include "render/selection.h"

#include "render/format.h"

#include <algorithm>
#include <map>

namespace timeline {

Selection select_regions(const Run& run)
{
    Selection selection;
    const auto& regions = run.regions;
    if (regions.size() <= few_regions) {
        for (std::size_t index = 0; index < regions.size(); ++index)
            selection.drawn.push_back(index);
        return selection;
    }
    const auto longest = std::max_element(
        regions.begin(), regions.end(),
        [](const Region& a, const Region& b) { return a.span < b.span; });
    selection.drawn.push_back(0);
    if (longest != regions.begin())
        selection.drawn.push_back(static_cast<std::size_t>(longest - regions.begin()));
    selection.summarised = true;
    return selection;
}

Summary summarise(const Run& run)
{
    Summary summary;
    summary.regions = run.regions.size();
    summary.length = run.length;
    std::vector<Time> spans;
    std::map<unsigned, std::size_t> teams;
    for (const Region& region : run.regions) {
        spans.push_back(region.span);
        if (region.level == 1)
            summary.inside += region.span;
        ++teams[region.team];
        summary.deepest = std::max(summary.deepest, region.level);
    }
    if (!spans.empty()) {
        summary.shortest = *std::min_element(spans.begin(), spans.end());
        summary.longest = *std::max_element(spans.begin(), spans.end());
        summary.median = median(spans);
    }
    summary.teams.assign(teams.begin(), teams.end());
    return summary;
}

std::string role(const Selection& selection, std::size_t index)
{
    if (!selection.summarised)
        return "";
    if (index != 0)
        return "the longest";
    return selection.drawn.size() == 1 ? "the first and the longest" : "the first";
}

std::string team_sizes(const Summary& summary)
{
    std::string text;
    for (std::size_t index = 0; index < summary.teams.size() && index < most_team_sizes; ++index)
        text += (index == 0 ? "" : ", ") + std::to_string(summary.teams[index].first) + " (" +
                counted(summary.teams[index].second, "region") + ")";
    if (summary.teams.size() > most_team_sizes)
        text += ", " + counted(summary.teams.size() - most_team_sizes, "other size");
    return text;
}

Time body_of(const Lane& lane)
{
    return lane.body_ended - lane.started;
}

Time wait_of(const Lane& lane)
{
    return lane.released - lane.body_ended - lane.totals.tasks_at_barrier;
}

std::vector<unsigned> notable_members(const Region& region)
{
    const auto& lanes = region.lanes;
    if (lanes.empty())
        return {};
    const auto by = [](Time (*key)(const Lane&)) {
        return [key](const Lane& a, const Lane& b) { return key(a) < key(b); };
    };
    const auto start_of = [](const Lane& lane) { return lane.started; };
    std::vector<unsigned> shown{0};
    if (lanes.size() > 1)
        shown.push_back(std::min_element(lanes.begin() + 1, lanes.end(), by(start_of))->member);
    shown.push_back(std::max_element(lanes.begin(), lanes.end(), by(start_of))->member);
    shown.push_back(std::max_element(lanes.begin(), lanes.end(), by(body_of))->member);
    shown.push_back(std::max_element(lanes.begin(), lanes.end(), by(wait_of))->member);
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    return shown;
}

}  // namespace timeline

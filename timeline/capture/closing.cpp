#include "capture/closing.h"

#include "capture/lanes.h"
#include "capture/sites.h"
#include "render/figures.h"

#include <algorithm>
#include <vector>

namespace timeline {

void close_region(RegionRecord& record, Time join)
{
    record.join.store(join, std::memory_order_relaxed);
    SiteRecord* site = record.site;
    const unsigned team = std::min(record.team.load(std::memory_order_relaxed), record.capacity);
    if (team == 0 || !reported_by(record.source))
        return;
    count_summed(record);
    if (site == nullptr)
        return;
    // The lanes of every region that a thread closes, in room that it keeps.
    thread_local std::vector<Lane> lanes;
    lanes.clear();
    const Time span = std::max<Time>(join - record.fork, 1);
    for (unsigned number = 0; number < team; ++number) {
        const MemberRecord& member = record.members[number];
        lanes.push_back(read_lane(member, record, span, team));
        if (const Inside* inside = member.inside.load(std::memory_order_acquire))
            read_totals(lanes.back(), *inside);
    }
    Figures figures;
    add_region(figures, span, lanes.data(), lanes.size(), record.source == Source::interposition);
    const auto add = [](auto& total, auto amount) {
        total.fetch_add(amount, std::memory_order_relaxed);
    };
    add(site->regions, figures.regions);
    add(site->span, figures.span);
    add(site->member_time, figures.member_time);
    add(site->working, figures.working);
    add(site->starting, figures.starting);
    add(site->barriers, figures.barriers);
    add(site->longest_bodies, figures.longest_bodies);
    add(site->mean_bodies, figures.mean_bodies);
}

}  // namespace timeline

#include "capture/closing.h"

#include "capture/lanes.h"
#include "capture/sites.h"
#include "render/figures.h"

#include <algorithm>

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
    const Time span = std::max<Time>(join - record.fork, 1);
    RegionFigures region(span, record.source == Source::interposition);
    for (unsigned number = 0; number < team; ++number)
        region.add(read_part(record.members[number], record, span, team));
    Figures figures;
    region.add_to(figures);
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

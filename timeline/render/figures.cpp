/*
 * Splits the span of a parallel region, for each member, into work, barriers and a late start, and
 * merges such sums. Everything is added to what the caller's Figures already hold, so one object
 * can gather many regions.
 */
#include "render/figures.h"

#include <algorithm>

namespace timeline {

Time body_of(const Lane& lane)
{
    return lane.body_ended - lane.started;
}

Time wait_of(const Lane& lane)
{
    return lane.released - lane.body_ended - lane.totals.tasks_at_barrier;
}

void add_region(Figures& figures, Time span, const Lane* lanes, std::size_t count,
                bool barriers_inferred)
{
    // Without lanes there is no mean to divide by, and the region is not counted.
    if (count == 0)
        return;
    ++figures.regions;
    figures.span += span;
    figures.barriers_inferred = figures.barriers_inferred || barriers_inferred;
    Time bodies = 0;
    Time longest = 0;
    for (const Lane* lane = lanes; lane != lanes + count; ++lane) {
        const Totals& totals = lane->totals;
        const Time inner_barriers =
            totals.explicit_barriers + totals.implicit_barriers + totals.unknown_barriers;
        const Time body = body_of(*lane);
        figures.member_time += span;
        // Started at 5, body ended at 105, released at 125, with 10 in inner barriers and 8 in
        // tasks at the barrier: 98 working, 22 in barriers and 5 starting make 125.
        figures.working += body - inner_barriers - totals.lock_waits - totals.taskwaits +
                           totals.tasks_at_barrier;
        figures.barriers += std::max<Time>(wait_of(*lane), 0) + inner_barriers;
        figures.starting += std::max<Time>(lane->started, 0);
        bodies += body;
        longest = std::max(longest, body);
    }
    figures.longest_bodies += longest;
    // For bodies of 100 and 60 this adds 80, beside 100 for the longest.
    figures.mean_bodies += bodies / static_cast<Time>(count);
}

void add_figures(Figures& figures, const Figures& more)
{
    figures.regions += more.regions;
    figures.span += more.span;
    figures.member_time += more.member_time;
    figures.working += more.working;
    figures.starting += more.starting;
    figures.barriers += more.barriers;
    // One region with inferred barriers marks the whole sum.
    figures.barriers_inferred = figures.barriers_inferred || more.barriers_inferred;
    figures.longest_bodies += more.longest_bodies;
    figures.mean_bodies += more.mean_bodies;
}

}  // namespace timeline

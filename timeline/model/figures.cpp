/*
 * Splits each region's time, member by member, into working, starting and waiting at barriers, and
 * sums the results over regions. One accumulator serves one region: it takes each member once,
 * then goes into the running sum, where the longest and mean bodies are settled. Chunk counts and
 * MPI shares are separate passes over a finished run.
 */
#include "model/figures.h"
#include "model/order.h"

#include <algorithm>

namespace timeline {

Time body_of(const Part& part)
{
    return part.body_ended - part.started;
}

Time wait_of(const Part& part)
{
    return part.released - part.body_ended - part.totals.tasks_at_barrier;
}

RegionFigures::RegionFigures(Time span, bool barriers_inferred)
{
    figures_.regions = 1;
    figures_.span = span;
    figures_.barriers_inferred = barriers_inferred;
}

void RegionFigures::add(const Part& part)
{
    const Totals& totals = part.totals;
    const Time inner_barriers =
        totals.explicit_barriers + totals.implicit_barriers + totals.unknown_barriers;
    const Time body = body_of(part);
    figures_.member_time += figures_.span;
    // Inner waits are already net of tasks run in them, so those tasks stay in working; tasks at
    // the region's own barrier lie outside the body and are added. With a start at 10, body end at
    // 70, release at 100, 8 in an inner barrier and 5 of tasks at the end, working is 60 - 8 + 5 =
    // 57, barriers 25 + 8 = 33 and starting 10: together the span of 100.
    figures_.working +=
        body - inner_barriers - totals.lock_waits - totals.taskwaits + totals.tasks_at_barrier;
    figures_.barriers += std::max<Time>(wait_of(part), 0) + inner_barriers;
    figures_.starting += std::max<Time>(part.started, 0);
    bodies_ += body;
    longest_ = std::max(longest_, body);
    ++members_;
}

void RegionFigures::add_to(Figures& figures) const
{
    // Without members the mean would divide by zero; such a region is not even counted.
    if (members_ == 0)
        return;
    Figures region = figures_;
    region.longest_bodies = longest_;
    region.mean_bodies = bodies_ / static_cast<Time>(members_);
    add_figures(figures, region);
}

void add_region(Figures& figures, Time span, const Lane* lanes, std::size_t count,
                bool barriers_inferred)
{
    RegionFigures region(span, barriers_inferred);
    for (const Lane* lane = lanes; lane != lanes + count; ++lane)
        region.add(*lane);
    region.add_to(figures);
}

void add_figures(Figures& figures, const Figures& more)
{
    figures.regions += more.regions;
    figures.open += more.open;
    figures.span += more.span;
    figures.member_time += more.member_time;
    figures.working += more.working;
    figures.starting += more.starting;
    figures.barriers += more.barriers;
    figures.barriers_inferred = figures.barriers_inferred || more.barriers_inferred;
    // Summed, not maximised: regions whose longest bodies are 60 and 40 give 100, to set against
    // their summed means.
    figures.longest_bodies += more.longest_bodies;
    figures.mean_bodies += more.mean_bodies;
}

void count_chunks(Region& region)
{
    for (Loop& loop : region.loops) {
        // Starting from zero lets a repeated call give the same count.
        loop.chunks = 0;
        for (const Lane& lane : region.lanes) {
            for (const LoopPart& part : lane.loops)
                loop.chunks += part.loop == loop.number ? part.chunks : 0;
        }
    }
}

MpiShare mpi_share(const Run& run)
{
    MpiShare share;
    for (const MpiThread& thread : run.mpi_threads) {
        if (!thread.initial)
            continue;
        for (const MpiTotal& total : thread.totals) {
            share.time += total.time;
            share.calls.push_back(total);
        }
    }
    // Calls of equal time keep their order in the thread's totals.
    sort_stably(share.calls, [](const MpiTotal& a, const MpiTotal& b) { return a.time > b.time; });
    return share;
}

}  // namespace timeline

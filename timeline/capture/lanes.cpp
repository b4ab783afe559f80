#include "capture/lanes.h"

#include "capture/inside.h"
#include "model/figures.h"

#include <algorithm>

namespace timeline {

namespace {

// The figures of what the member did inside its body, which stay exact however much of the
// detail was dropped.
void read_totals(Totals& totals, const MemberDetail& detail)
{
    const auto load = [](const auto& figure) { return figure.load(std::memory_order_relaxed); };
    totals.task_runs = load(detail.task_runs);
    totals.tasks = load(detail.tasks);
    totals.tasks_at_barrier = totals.tasks - load(detail.tasks_at_body_end);
    totals.lock_uses = load(detail.lock_uses);
    totals.lock_waits = load(detail.lock_waits);
    totals.lock_held = load(detail.lock_held);
    totals.barrier_waits = load(detail.barrier_waits);
    totals.explicit_barriers = load(detail.explicit_barriers);
    totals.implicit_barriers = load(detail.implicit_barriers);
    totals.unknown_barriers = load(detail.unknown_barriers);
    totals.task_waits = load(detail.task_waits);
    totals.taskwaits = load(detail.taskwaits);
    totals.dropped = load(detail.dropped);
}

}  // namespace

const MemberDetail* detail_of(const MemberRecord& member)
{
    const Inside* inside = member.inside.load(std::memory_order_acquire);
    return inside != nullptr ? &inside->detail : nullptr;
}

Part read_part(const MemberRecord& member, const RegionRecord& record, Time span, unsigned team)
{
    const auto at = [&](const std::atomic<Time>& time) {
        return time.load(std::memory_order_relaxed) - record.fork;
    };
    Part part;
    part.started = at(member.started);
    // A body still running when a signal stopped the run ends with it.
    part.body_ended = member.body_ended.load(std::memory_order_relaxed) != 0
                          ? at(member.body_ended)
                          : span;
    // In a region that a signal stopped, which is read while its members run on, a member that
    // had not started by the stop starts there, and what it did since is not drawn.
    if (record.join.load(std::memory_order_relaxed) == 0) {
        if (member.started.load(std::memory_order_relaxed) == 0)
            part.started = span;
        part.started = std::min(part.started, span);
        part.body_ended = std::clamp(part.body_ended, part.started, span);
    }
    // A worker is released at the next fork or at exit, which says nothing of this region: the
    // release is clipped at the join, and one that had not come yet waited until the join at
    // least. A team of one has no barrier to wait at. Only the release is clipped: a body outside
    // its region would be a fault to show.
    // A release before the body's end is that of a construct's barrier, taken for the
    // region's own by a runtime that reports both alike: the region's own had not come.
    const Time released = member.released.load(std::memory_order_relaxed);
    if (released != 0 && released - record.fork >= part.body_ended)
        part.released = std::min(released - record.fork, span);
    else
        part.released = team == 1 ? part.body_ended : span;
    if (const MemberDetail* detail = detail_of(member))
        read_totals(part.totals, *detail);
    return part;
}

Lane read_lane(const MemberRecord& member, const RegionRecord& record, Time span, unsigned team)
{
    Lane lane;
    static_cast<Part&>(lane) = read_part(member, record, span, team);
    // From where the record is: a member that has not started has not written its number.
    lane.member = static_cast<unsigned>(&member - record.members);
    lane.os_thread = member.os_thread.load(std::memory_order_relaxed);
    lane.initial = member.initial.load(std::memory_order_relaxed);
    if (member.thread_began.load(std::memory_order_relaxed) != 0)
        lane.thread_began = member.thread_began.load(std::memory_order_relaxed) - record.fork;
    return lane;
}

Figures read_figures(const RegionRecord& record, Time span, unsigned team)
{
    RegionFigures region(span, record.source == Source::interposition);
    for (unsigned number = 0; number < team; ++number)
        region.add(read_part(record.members[number], record, span, team));
    Figures figures;
    region.add_to(figures);
    return figures;
}

}  // namespace timeline

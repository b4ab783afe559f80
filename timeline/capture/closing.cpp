#include "capture/closing.h"

#include "capture/inside.h"
#include "capture/lanes.h"
#include "capture/sites.h"

#include <algorithm>
#include <new>

namespace timeline {

namespace {

// Whether the region is now the longest of its site's.
bool longest_yet(SiteRecord& site, Time span)
{
    Time longest = site.longest.load(std::memory_order_relaxed);
    while (span > longest) {
        if (site.longest.compare_exchange_weak(longest, span, std::memory_order_relaxed))
            return true;
    }
    return false;
}

// A copy of a region summed only, into the site's room: what the reading reads of a region, its
// members' times and totals, not what they did inside. A thread that finds another copying a
// region as long leaves it to that one.
void keep(const RegionRecord& record, SiteRecord& site, unsigned team)
{
    if (site.copying.test_and_set(std::memory_order_acquire))
        return;
    Room& room = site.room;
    if (room.capacity < team)
        room = make_room(team);
    if (RegionRecord* copy = room.region) {
        // Still a region summed only, which the reading counts as one that it has after all.
        copy->summed_only = true;
        copy->source = record.source;
        copy->site = record.site;
        copy->summed_before = record.summed_before;
        copy->fork = record.fork;
        copy->join.store(record.join.load(std::memory_order_relaxed), std::memory_order_relaxed);
        copy->team.store(team, std::memory_order_relaxed);
        copy->capacity = team;
        copy->level = record.level;
        copy->parent = record.parent;
        copy->parent_generation = record.parent_generation;
        const auto copied = [](auto& to, const auto& from) {
            to.store(from.load(std::memory_order_relaxed), std::memory_order_relaxed);
        };
        for (unsigned number = 0; number < team; ++number) {
            const MemberRecord& from = record.members[number];
            MemberRecord& to = copy->members[number];
            to.region = copy;
            to.number = number;
            copied(to.initial, from.initial);
            copied(to.thread_began, from.thread_began);
            copied(to.started, from.started);
            copied(to.body_ended, from.body_ended);
            copied(to.released, from.released);
            copied(to.os_thread, from.os_thread);
            Inside* inside = new (room.insides + number) Inside;
            if (const Inside* was = from.inside.load(std::memory_order_acquire)) {
                copied(inside->detail.task_runs, was->detail.task_runs);
                copied(inside->detail.lock_uses, was->detail.lock_uses);
                copied(inside->detail.barrier_waits, was->detail.barrier_waits);
                copied(inside->detail.task_waits, was->detail.task_waits);
                copied(inside->detail.dropped, was->detail.dropped);
                copied(inside->detail.tasks, was->detail.tasks);
                copied(inside->detail.lock_waits, was->detail.lock_waits);
                copied(inside->detail.lock_held, was->detail.lock_held);
                copied(inside->detail.explicit_barriers, was->detail.explicit_barriers);
                copied(inside->detail.implicit_barriers, was->detail.implicit_barriers);
                copied(inside->detail.unknown_barriers, was->detail.unknown_barriers);
                copied(inside->detail.taskwaits, was->detail.taskwaits);
                copied(inside->detail.untimed_tasks, was->detail.untimed_tasks);
                copied(inside->detail.tasks_at_body_end, was->detail.tasks_at_body_end);
            }
            to.inside.store(inside, std::memory_order_relaxed);
        }
        site.kept.store(copy, std::memory_order_release);
    }
    site.copying.clear(std::memory_order_release);
}

}  // namespace

void close_region(RegionRecord& record, Time join)
{
    // Released to the thread that writes the recording, which writes what the members recorded
    // before it once it sees the join.
    record.join.store(join, std::memory_order_release);
    SiteRecord* site = record.site;
    const unsigned team = std::min(record.team.load(std::memory_order_relaxed), record.capacity);
    if (team == 0 || !reported_by(record.source))
        return;
    count_summed(record);
    if (site == nullptr)
        return;
    // A region kept in the run counts at its site when the run is read, from the same records,
    // so that its join reads no member's line and writes no sum; its span still counts to the
    // site's longest, which decides whether a later one summed only is copied.
    const Time span = std::max<Time>(join - record.fork, 1);
    const bool longest = longest_yet(*site, span);
    if (!record.summed_only)
        return;
    const Figures figures = read_figures(record, span, team);
    if (longest)
        keep(record, *site, team);
    each_figure(*site, figures, [](auto& total, auto amount) {
        total.fetch_add(amount, std::memory_order_relaxed);
    });
}

}  // namespace timeline

// Reads records made by hand into a run and checks what comes out, one case per argument:
//
//   forkjoin-timeline-reading CASE
//
// exits with 0 if the case holds, else prints each fact that does not and exits with 1.
#include "capture/activity.h"
#include "capture/closing.h"
#include "capture/lanes.h"
#include "facts.h"
#include "hand_made.h"
#include "model/figures.h"
#include "report/reading.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using namespace timeline;

using timeline_test::expect;
using timeline_test::expect_equal;
using timeline_test::failures;

constexpr Time origin = 1'000'000;

// A region forked at `fork` after the origin, with members 0 to team - 1 started 10 ns apart,
// each body 100 ns long and released at `released` after the fork (0: not seen), and joined at
// `join` after the fork (0: never).
RegionRecord* region(Source source, Time fork, Time join, unsigned capacity, unsigned team,
                     Time released, MemberRecord* parent = nullptr)
{
    return timeline_test::hand_made(source, origin, fork, join, capacity, team, 100, released,
                                    parent);
}

Run read(Source source, std::initializer_list<const RegionRecord*> regions, bool chunks = true)
{
    Records records;
    records.regions = regions;
    records.runtime = Runtime{source, "/lib/libomp.so.5", ""};
    records.origin = origin;
    records.end = origin + 90'000;
    records.pid = 4242;
    records.critical_name = [](std::uint64_t address) { return "lock@" + std::to_string(address); };
    records.chunks = chunks;
    return read_run(records);
}

// A region of OMPT at 1000 ns after the origin, joined 10 us after its fork, whose members began
// at its fork and whose inside the case records through the recorder, a member at a time, at
// the times it gives after the fork.
struct Inner {
    static constexpr Time fork = origin + 1'000;
    RegionRecord* record = nullptr;

    explicit Inner(unsigned team)
    {
        record = open_region(Source::ompt, fork, team, nullptr, nullptr);
        record->join.store(fork + 10'000);
        record->team.store(team);
        for (unsigned number = 0; number < team; ++number)
            record->members[number].start(record, number, fork, 100 + number, number == 0);
    }

    // Records what `does` does as member `number`, then its region's barrier from `barrier` to
    // the join, unless `barrier` is 0.
    template <typename Does>
    void as(unsigned number, Time barrier, Does does)
    {
        MemberRecord* member = &record->members[number];
        member_begins(member);
        does();
        if (barrier != 0) {
            region_barrier_begins(fork + barrier, false);
            region_barrier_ends(fork + 10'000);
        }
        member_ends(member);
    }

    Region read(bool chunks = true) const
    {
        Run run = ::read(Source::ompt, {record}, chunks);
        return run.regions.empty() ? Region{} : run.regions[0];
    }
};

constexpr Time at(Time time)
{
    return Inner::fork + time;
}

// The program ended inside its second region: the first is the run's, the second is counted
// as never joined.
void never_joined()
{
    const Run run = read(Source::ompt, {region(Source::ompt, 100, 1000, 2, 2, 900),
                                        region(Source::ompt, 2000, 0, 2, 2, 0)});
    expect_equal<std::size_t>(run.regions.size(), 1, "the regions drawn");
    expect_equal<std::size_t>(run.unjoined, 1, "the regions that never joined");
    expect_equal<Time>(run.length, 90'000, "the run's length");
    expect_equal<std::uint64_t>(run.pid, 4242, "the pid");
    if (!run.regions.empty()) {
        expect_equal<Time>(run.regions[0].fork, 100, "the fork, from the origin");
        expect_equal<Time>(run.regions[0].span, 1000, "fork to join");
    }
}

// A worker released after the join is clipped at it; one whose release was not seen waited to
// the join, and so did one released before its body's end, at a construct's barrier that its
// runtime reports as the region's; a team of one has no wait.
void releases()
{
    const Run run = read(Source::ompt, {region(Source::ompt, 100, 1000, 2, 2, 5000),
                                        region(Source::ompt, 2000, 1000, 2, 2, 0),
                                        region(Source::ompt, 4000, 1000, 1, 1, 0),
                                        region(Source::ompt, 6000, 1000, 2, 2, 50)});
    expect_equal<std::size_t>(run.regions.size(), 4, "the regions");
    if (run.regions.size() != 4)
        return;
    for (const Lane& lane : run.regions[0].lanes)
        expect_equal<Time>(lane.released, 1000, "a release after the join");
    for (const Lane& lane : run.regions[1].lanes)
        expect_equal<Time>(lane.released, 1000, "a release not seen");
    for (const Lane& lane : run.regions[3].lanes)
        expect_equal<Time>(lane.released, 1000, "a release before the body's end");
    const Lane& alone = run.regions[2].lanes.at(0);
    expect_equal<Time>(alone.released, alone.body_ended, "the release of a team of one");
    const Lane& worker = run.regions[0].lanes.at(1);
    expect_equal<Time>(worker.started, 20, "a worker's start, from the fork");
    expect_equal<Time>(worker.body_ended, 120, "a worker's body's end, from the fork");
    expect_equal<std::uint64_t>(worker.os_thread, 101, "a worker's thread");
    expect(!worker.initial && run.regions[0].lanes[0].initial, "only T0 is the initial thread");
}

// A nested region keeps its level, and names its parent only where the parent is in the run.
void nested()
{
    RegionRecord* joined = region(Source::ompt, 100, 5000, 2, 2, 4900);
    RegionRecord* inner = region(Source::ompt, 200, 300, 2, 2, 290, &joined->members[1]);
    RegionRecord* unjoined = region(Source::ompt, 6000, 0, 2, 2, 0);
    RegionRecord* orphan = region(Source::ompt, 6100, 300, 2, 2, 290, &unjoined->members[0]);
    const Run run = read(Source::ompt, {joined, inner, unjoined, orphan});
    expect_equal<std::size_t>(run.regions.size(), 3, "the regions");
    if (run.regions.size() != 3)
        return;
    const Region& child = run.regions[1];
    expect_equal<unsigned>(child.level, 2, "a nested region's level");
    expect_equal<unsigned>(child.parent, 1, "its parent");
    expect_equal<unsigned>(child.parent_member, 1, "the member that forked it");
    const Region& lost = run.regions[2];
    expect_equal<unsigned>(lost.number, 3, "the orphan's number");
    expect_equal<unsigned>(lost.level, 2, "the orphan's level");
    expect_equal<unsigned>(lost.parent, 0, "the parent of a region whose parent is not drawn");
}

// A team smaller than the room made for it has a lane per member of the team only, and one
// reported larger than that room is cut to it.
void small_team()
{
    const Run run = read(Source::ompt, {region(Source::ompt, 100, 1000, 4, 2, 900),
                                        region(Source::ompt, 2000, 1000, 2, 2, 900)});
    RegionRecord* larger = region(Source::ompt, 100, 1000, 2, 2, 900);
    larger->team.store(3);
    const Run cut = read(Source::ompt, {larger});
    if (!expect(run.regions.size() == 2 && cut.regions.size() == 1, "two regions and one"))
        return;
    expect_equal<unsigned>(run.regions[0].team, 2, "the team");
    expect_equal<std::size_t>(run.regions[0].lanes.size(), 2, "the lanes");
    expect_equal<unsigned>(cut.regions[0].team, 2, "a team larger than its room");
    expect_equal<std::size_t>(cut.regions[0].lanes.size(), 2, "its lanes");
}

// Both sources recorded the first region (libomp starts its tools interface inside the first
// fork of a GCC build): it counts once, as the source that reports the run saw it, and the
// regions are numbered in the order of their forks whatever the order of publishing.
void both_sources()
{
    const Run run = read(Source::ompt, {region(Source::ompt, 3000, 400, 2, 2, 390),
                                        region(Source::interposition, 100, 1000, 2, 2, 0),
                                        region(Source::ompt, 110, 980, 2, 2, 970)});
    expect_equal<std::size_t>(run.regions.size(), 2, "the regions");
    expect_equal<std::size_t>(run.unjoined, 0, "the regions that never joined");
    if (run.regions.size() != 2)
        return;
    expect_equal<Time>(run.regions[0].fork, 110, "the first region's fork");
    expect_equal<unsigned>(run.regions[0].number, 1, "its number");
    expect_equal<Time>(run.regions[1].fork, 3000, "the second's fork");
    expect_equal<unsigned>(run.regions[1].number, 2, "its number");
    const Run other = read(Source::interposition, {region(Source::ompt, 110, 980, 2, 2, 970),
                                                   region(Source::interposition, 100, 1000, 2, 2, 0)});
    expect_equal<std::size_t>(other.regions.size(), 1, "the regions of interposition");
}

// Each loop's chunks are kept where they hand out all of its iterations, and its counts and
// schedule whatever is kept.
void loops()
{
    Inner region(2);
    const auto loop = [](Time from, std::uint64_t first, std::uint64_t count, Schedule schedule) {
        loop_begins(at(from), 8, schedule);
        chunk_begins(at(from + 10), first, count);
        chunk_ends(at(from + 50));
        loop_ends(at(from + 60));
    };
    const Schedule dynamic{Schedule::dynamic_kind, 4};
    const Schedule statics{Schedule::static_kind, 0};
    region.as(0, 500, [&] {
        loop(100, 0, 4, dynamic);
        loop(200, 0, 1, statics);
    });
    region.as(1, 500, [&] {
        loop(100, 4, 4, dynamic);
        loop(200, 1, 1, statics);
    });
    for (const bool chunks : {true, false}) {
        const Region read = region.read(chunks);
        if (!expect(read.loops.size() == 2 && read.lanes.size() == 2, "two loops, two lanes"))
            return;
        expect(read.loops[0].chunks_complete && !read.loops[1].chunks_complete,
               "the chunks of the first loop are complete, of the second not");
        const auto same = [](Schedule schedule, Schedule as) {
            return schedule.kind == as.kind && schedule.chunk == as.chunk;
        };
        const auto kind_and_chunk = [](Schedule schedule) {
            return std::to_string(schedule.kind) + "," + std::to_string(schedule.chunk);
        };
        expect(same(read.loops[0].schedule, dynamic) && same(read.loops[1].schedule, statics),
               "the schedules are " + kind_and_chunk(read.loops[0].schedule) + " and " +
                   kind_and_chunk(read.loops[1].schedule));
        expect_equal<std::size_t>(read.lanes[1].chunks.size(), chunks ? 1 : 0,
                                  "the chunks kept of member 1");
        expect_equal<std::size_t>(read.lanes[1].loops.size(), 2, "member 1's loops");
        if (chunks && !read.lanes[1].chunks.empty()) {
            const Chunk& chunk = read.lanes[1].chunks[0];
            expect(chunk.loop == 1 && chunk.first == 4 && chunk.count == 4 &&
                       chunk.from == 110 && chunk.to == 150,
                   "member 1's chunk is iterations 4 to 7 of loop 1, 110 to 150 ns");
        }
        const LoopPart& part = read.lanes[1].loops[1];
        expect(part.chunks == 1 && part.iterations == 1 && part.from == 200 && part.to == 260,
               "member 1's part of loop 2 is one chunk of one iteration, 200 to 260 ns");
    }
}

// Chunks in the program's own values become logical iterations from 0, whichever way the loop
// counts: [start, end) as libgomp's entry points hand them out, where the last may end at the
// loop's bound, short of a step; and by the lowest value and a count, as libomp reports them for
// a GCC build.
void program_values()
{
    struct Chunked {
        long long start;
        long long step;
        bool between;
        long long value;
        long long end_or_count;
        std::uint64_t first;
        std::uint64_t count;
    };
    const Chunked chunks[] = {
        {5, 3, true, 20, 35, 5, 5},       {5, 3, false, 20, 5, 5, 5},
        {10, 1, true, 106, 110, 96, 4},   {10, 1, false, 106, 4, 96, 4},
        {1000, -7, true, 979, 957, 3, 4}, {1000, -7, false, 958, 4, 3, 4},
        {1000, -7, true, 6, 0, 142, 1},   {1000, -7, false, 6, 1, 142, 1},
    };
    Inner region(1);
    region.as(0, 500, [&] {
        for (const Chunked& chunk : chunks) {
            loop_begins(at(100), all_iterations, Schedule{});
            set_loop_bounds(chunk.start, chunk.step);
            if (chunk.between)
                chunk_between(at(110), chunk.value, chunk.end_or_count);
            else
                chunk_from_lowest(at(110), chunk.value,
                                  static_cast<std::uint64_t>(chunk.end_or_count));
            loop_ends(at(120));
        }
    });
    const MemberDetail* detail = detail_of(region.record->members[0]);
    const Chunked* expected = chunks;
    for (const EventBlock* block = detail != nullptr ? detail->first.load() : nullptr;
         block != nullptr; block = block->next.load()) {
        for (const Event* event = block->events(); event != block->events() + block->count;
             ++event) {
            if (event->kind() != EventKind::chunk)
                continue;
            if (!expect(expected != std::end(chunks), "no more chunks than handed out"))
                return;
            std::string what = expected->between ? "[" : "lowest ";
            what += std::to_string(expected->value);
            what += expected->between ? ", " : " and count ";
            what += std::to_string(expected->end_or_count);
            what += expected->between ? ") from " : " from ";
            what += std::to_string(expected->start);
            what += " by ";
            what += std::to_string(expected->step);
            expect_equal(event->first(), expected->first, "the first iteration of " + what);
            expect_equal(event->count(), expected->count, "the iterations of " + what);
            ++expected;
        }
    }
    expect(expected == std::end(chunks), "every chunk recorded");
}

// Waits count what is left of them after the tasks run inside; a runtime that reports a
// construct's barrier as the region's has the body end at the latest, whose wait is the
// region's; tasks run there are at the barrier.
void waits()
{
    Inner region(1);
    region.as(0, 0, [] {
        wait_begins(at(100), WaitKind::explicit_barrier);
        task_begins(at(120), 77, 100);
        task_ends(at(150), 77);
        wait_ends(at(200));
        region_barrier_begins(at(300), true);
        region_barrier_ends(at(340));
        region_barrier_begins(at(600), true);
        task_begins(at(650), 78, 100);
        task_ends(at(700), 78);
        region_barrier_ends(at(10'000));
        // As the tools interface ends a member's implicit task: the body had ended before.
        body_ends(at(10'000));
    });
    const Region read = region.read();
    if (!expect(read.lanes.size() == 1, "a lane"))
        return;
    const Lane& lane = read.lanes[0];
    expect_equal<Time>(lane.body_ended, 600, "the body's end");
    expect_equal<Time>(lane.totals.explicit_barriers, 70, "the explicit barrier's wait");
    expect_equal<Time>(lane.totals.implicit_barriers, 40, "the construct's end");
    expect_equal<Time>(lane.totals.tasks, 80, "the task time");
    expect_equal<Time>(lane.totals.tasks_at_barrier, 50, "the task time at the barrier");
    expect_equal<std::size_t>(lane.waits.size(), 2, "the waits in the body");
    expect_equal<std::size_t>(lane.tasks.size(), 2, "the task runs");
}

// A task that runs inside another's wait counts once in the task time; tasks are numbered in
// the order of their first run.
void tasks()
{
    Inner region(1);
    region.as(0, 900, [] {
        task_begins(at(100), 0xABC0001, 100);
        wait_begins(at(150), WaitKind::taskwait);
        task_begins(at(160), 0x5000001, 101);
        task_ends(at(260), 0x5000001);
        wait_ends(at(280));
        task_ends(at(300), 0xABC0001);
    });
    const Region read = region.read();
    if (!expect(read.lanes.size() == 1 && read.lanes[0].tasks.size() == 2,
                "a lane with two task runs"))
        return;
    const Lane& lane = read.lanes[0];
    expect_equal<Time>(lane.totals.tasks, 200, "the task time");
    expect_equal<std::uint64_t>(lane.totals.task_runs, 2, "the task runs");
    expect_equal<Time>(lane.totals.taskwaits, 30, "the taskwait");
    for (const TaskRun& task : lane.tasks) {
        const bool outer = task.from == 100;
        expect_equal<std::uint64_t>(task.task, outer ? 1 : 2, "a task's number");
        expect_equal<std::uint64_t>(task.created_by, outer ? 100 : 101, "its creator");
    }
}

// A lock's wait and hold; a nest lock set again by its owner is no new use; a request never
// granted gives way to the next; a critical section is named by its symbol.
void locks()
{
    Inner region(1);
    region.as(0, 900, [] {
        lock_requested(at(100), 5, LockKind::critical, 4096);
        lock_acquired(at(130), 5);
        lock_released(at(200), 5);
        lock_requested(at(300), 6, LockKind::nest_lock, 0);
        lock_acquired(at(300), 6);
        lock_requested(at(310), 6, LockKind::nest_lock, 0);
        lock_released(at(320), 6);
        lock_released(at(400), 6);
        lock_requested(at(500), 7, LockKind::lock, 0);
        lock_requested(at(600), 7, LockKind::lock, 0);
        lock_acquired(at(610), 7);
        lock_released(at(700), 7);
    });
    const Region read = region.read();
    if (!expect(read.lanes.size() == 1 && read.lanes[0].locks.size() == 3,
                "a lane with three uses of locks"))
        return;
    const Lane& lane = read.lanes[0];
    expect_equal<Time>(lane.totals.lock_waits, 40, "the lock waits");
    expect_equal<Time>(lane.totals.lock_held, 260, "the lock holds");
    const LockUse& critical = lane.locks[0];
    expect(critical.kind == LockKind::critical && critical.name == "lock@4096" &&
               critical.requested == 100 && critical.acquired == 130 && critical.released == 200,
           "the critical section is lock@4096, waited for from 100 ns, held 130 to 200 ns");
    expect(lane.locks[1].kind == LockKind::nest_lock && lane.locks[1].released == 400,
           "the nest lock is let go at 400 ns");
    expect_equal<Time>(lane.locks[2].requested, 600, "the lock requested again");
}

// A site's sums come into the run as they are, each its own figure, and under the name its
// lookup gives.
void site_figures()
{
    static SiteRecord site;
    site.regions.store(3);
    site.span.store(1000);
    site.member_time.store(4000);
    site.working.store(2500);
    site.starting.store(300);
    site.barriers.store(900);
    site.longest_bodies.store(700);
    site.mean_bodies.store(600);
    Records records;
    records.sites = {&site};
    records.runtime = Runtime{Source::ompt, "/lib/libomp.so.5", ""};
    records.origin = origin;
    records.end = origin + 90'000;
    records.name_site = [](const SiteRecord&, Site&) { return Site::in_function("main"); };
    const Run run = read_run(records);
    if (!expect(run.sites.size() == 1, "a site"))
        return;
    const Site& read = run.sites[0];
    expect(read.function == "main", "the site's function");
    const Figures& figures = read.figures;
    expect_equal<std::uint64_t>(figures.regions, 3, "the regions");
    expect_equal<Time>(figures.span, 1000, "the span");
    expect_equal<Time>(figures.member_time, 4000, "the members' time");
    expect_equal<Time>(figures.working, 2500, "the time working");
    expect_equal<Time>(figures.starting, 300, "the time starting");
    expect_equal<Time>(figures.barriers, 900, "the time at barriers");
    expect_equal<Time>(figures.longest_bodies, 700, "the longest bodies");
    expect_equal<Time>(figures.mean_bodies, 600, "the mean bodies");
    expect(!figures.barriers_inferred, "barriers seen, through OMPT");
}

// Sites that share their parts are told apart by what their lookup adds, as two calls in one
// function without debug information are by their offsets in it, each with its own figures; a
// site that shares its parts with none is not.
void sites_apart()
{
    static SiteRecord sites[3];
    for (std::size_t index = 0; index < 3; ++index)
        sites[index].regions.store(index + 1);
    Records records;
    records.sites = {&sites[0], &sites[1], &sites[2]};
    records.runtime = Runtime{Source::ompt, "/lib/libomp.so.5", ""};
    records.origin = origin;
    records.end = origin + 90'000;
    records.name_site = [](const SiteRecord& site, Site& apart) {
        const auto index = static_cast<std::uint64_t>(&site - sites);
        const char* function = index < 2 ? "step" : "main";
        apart = Site::in_function(function, 0x10 * (index + 1));
        return Site::in_function(function);
    };
    const Run run = read_run(records);
    if (!expect(run.sites.size() == 3, "three sites, of " + std::to_string(run.sites.size())))
        return;
    for (std::uint64_t index = 0; index < 2; ++index) {
        const Site& site = run.sites[index];
        const std::string what = "site " + std::to_string(index + 1);
        expect(site.function == "step" && site.offset == 0x10 * (index + 1),
               what + " told apart by its offset");
        expect_equal<std::uint64_t>(site.figures.regions, index + 1, what + "'s regions");
    }
    expect(run.sites[2].function == "main" && !run.sites[2].offset,
           "the site of a function of its own is not told apart");
}

// Each figure of `actual` is that of `expected`.
void expect_figures(const Figures& actual, const Figures& expected, const std::string& what)
{
    expect_equal<std::uint64_t>(actual.regions, expected.regions, what + ": the regions");
    expect_equal<std::uint64_t>(actual.open, expected.open, what + ": those open at the stop");
    expect_equal<Time>(actual.span, expected.span, what + ": the span");
    expect_equal<Time>(actual.member_time, expected.member_time, what + ": the members' time");
    expect_equal<Time>(actual.working, expected.working, what + ": the time working");
    expect_equal<Time>(actual.starting, expected.starting, what + ": the time starting");
    expect_equal<Time>(actual.barriers, expected.barriers, what + ": the time at barriers");
    expect_equal<Time>(actual.longest_bodies, expected.longest_bodies,
                       what + ": the longest bodies");
    expect_equal<Time>(actual.mean_bodies, expected.mean_bodies, what + ": the mean bodies");
}

// A site's figures are those of every member of each of its regions that joined, as the run
// reads them; a region still open at the stop counts at its site, to the stop. Two
// sites that resolve to one name (copies of one call) are one, whose figures are both's.
void site_sums()
{
    identify_runtime(Source::ompt, nullptr, nullptr);
    static SiteRecord work;
    static SiteRecord copies[2];
    const auto joined = [](SiteRecord& site, Time fork, Time join, unsigned team, Time released) {
        RegionRecord* record = region(Source::ompt, fork, 0, team, team, released);
        record->site = &site;
        close_region(*record, origin + fork + join);
        return record;
    };
    RegionRecord* open = region(Source::ompt, 30'000, 0, 4, 4, 0);
    open->site = &work;
    Records records;
    records.regions = {joined(work, 100, 1000, 3, 900), joined(copies[0], 2000, 700, 4, 650),
                       joined(copies[1], 4000, 500, 2, 0), open};
    records.sites = {&work, &copies[0], &copies[1]};
    records.runtime = Runtime{Source::ompt, "/lib/libomp.so.5", ""};
    records.origin = origin;
    records.end = origin + 90'000;
    // SIGINT, by its number: <csignal> would hide this file's read() behind the system's.
    records.stopped_by = 2;
    records.name_site = [](const SiteRecord& site, Site& apart) {
        Site named = &site == &work ? Site::at_place("work", "stop.cpp", 20)
                                    : Site::at_place("main", "stop.cpp", 9);
        apart = named;  // as debug information names each call: by its line
        return named;
    };
    const Run run = read_run(records);
    if (!expect(run.regions.size() == 4 && run.sites.size() == 2,
                "four regions at two sites, of " + std::to_string(run.sites.size())))
        return;
    Figures expected[2];
    for (const Region& region : run.regions) {
        if (!expect(region.site == 1 || region.site == 2, "each region at a site"))
            return;
        Figures& figures = expected[region.site - 1];
        add_region(figures, region.span, region.lanes.data(), region.lanes.size(), false);
        figures.open += region.joined ? 0 : 1;
    }
    const unsigned sites[] = {run.regions[0].site, run.regions[1].site, run.regions[2].site,
                              run.regions[3].site};
    expect(sites[0] == 1 && sites[1] == 2 && sites[2] == 2 && sites[3] == 1,
           "the regions are at sites 1, 2, 2, 1");
    expect(!run.regions[3].joined && run.regions[3].span == 60'000,
           "the last region is open, read to the stop");
    expect(run.sites[0].function == "work" && run.sites[0].line == 20 &&
               run.sites[1].function == "main" && run.sites[1].line == 9,
           "the sites are " + run.sites[0].function + " and " + run.sites[1].function);
    expect_equal<std::uint64_t>(run.sites[0].figures.open, 1, "the regions open at the stop");
    expect_figures(run.sites[0].figures, expected[0], "the site of the open region");
    expect_figures(run.sites[1].figures, expected[1], "the site of one name");
}

struct Case {
    const char* name;
    void (*run)();
};
constexpr Case cases[] = {
    {"never-joined", never_joined}, {"releases", releases},         {"nested", nested},
    {"small-team", small_team},     {"both-sources", both_sources},
    {"loops", loops},               {"program-values", program_values},
    {"waits", waits},
    {"tasks", tasks},               {"locks", locks},
    {"site-figures", site_figures}, {"site-sums", site_sums}, {"sites-apart", sites_apart},
};

}  // namespace

int main(int argc, char** argv)
{
    for (const Case& c : cases) {
        if (argc == 2 && std::strcmp(argv[1], c.name) == 0) {
            c.run();
            return failures == 0 ? 0 : 1;
        }
    }
    std::string names;
    for (const Case& c : cases)
        names += std::string(" ") + c.name;
    (void)std::fprintf(stderr, "usage: forkjoin-timeline-reading CASE, where CASE is one of:%s\n",
                       names.c_str());
    return 2;
}

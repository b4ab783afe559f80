// Writes the recordings of a table of fixed runs, on which the golden cases run the report and
// the diff and compare what they draw with expected files:
//
//   forkjoin-timeline-runs             the names of the recordings, a line each
//   forkjoin-timeline-runs RECORDING   writes the recording RECORDING on standard output
//
// Each run is made as the renderers draw it, and written as the recording that the tool would
// have written of it: the records that its sources would have made, written as the recorder
// writes them and ended as the report ends them, its sites named there. Each run but `sites`,
// `stopped`, the job's and the pair's has its regions at one site. Each run is made to show one
// thing, and its figures are chosen so that a figure taken from the wrong place shows: every
// member that the chart picks out of a large team is another, and a median differs from the
// mean and the longest.
#include "capture/inside.h"
#include "capture/mpi_records.h"
#include "capture/recording_file.h"
#include "hand_made.h"
#include "model/figures.h"
#include "report/reading.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace timeline;

constexpr std::uint64_t pid = 9142;

// A lane with nothing recorded inside its body.
Lane lane(unsigned member, std::uint64_t thread, bool initial, Time began, Time started,
          Time body_ended, Time released)
{
    Lane lane;
    lane.member = member;
    lane.os_thread = thread;
    lane.initial = initial;
    lane.thread_began = began;
    lane.started = started;
    lane.body_ended = body_ended;
    lane.released = released;
    return lane;
}

Run empty_run(Source source)
{
    Run run;
    run.pid = pid;
    run.origin = 3'600'000'000'000;  // an hour after the machine started
    run.length = 2'481'305;
    run.runtime.source = source;
    if (source == Source::ompt) {
        run.runtime.library = "/usr/lib/llvm-14/lib/libomp.so.5";
        run.runtime.version = "LLVM OMP version: 5.0.20140926";
    } else {
        run.runtime.library = "/usr/lib/x86_64-linux-gnu/libgomp.so.1.0.0";
    }
    return run;
}

// What interposition sees of a region: no thread start, and every wait ending at the join.
void as_interposition_sees(Region& region)
{
    for (Lane& lane : region.lanes) {
        lane.thread_began.reset();
        lane.released = region.span;
    }
}

// A recorded run of forkjoin with libomp and a team of four, with a nested region of two added,
// forked by member 1; or the same as interposition would see it.
Run recorded(Source source)
{
    Run run = empty_run(source);
    Region outer;
    outer.number = 1;
    outer.team = 4;
    outer.fork = 1'203'117;
    outer.span = 567'412;
    //                  member thread initial began      started  body_ended released
    outer.lanes = {lane(0, 9142, true, -1'190'004, 368'990, 375'702, 565'281),
                   lane(1, 9146, false, 201'377, 529'950, 530'788, 567'412),
                   lane(2, 9147, false, 189'020, 454'711, 459'134, 567'412),
                   lane(3, 9148, false, 530'102, 551'930, 557'461, 567'412)};

    Region inner;
    inner.number = 2;
    inner.level = 2;
    inner.parent = 1;
    inner.parent_member = 1;
    inner.team = 2;
    inner.fork = outer.fork + 529'990;
    inner.span = 412;
    inner.lanes = {lane(0, 9146, false, -529'990 + 201'377, 40, 318, 377),
                   lane(1, 9149, false, 12, 191, 250, 412)};

    for (Region* region : {&outer, &inner}) {
        if (source == Source::interposition)
            as_interposition_sees(*region);
        run.regions.push_back(*region);
    }
    return run;
}

// A region of `team` members whose figures follow from the member's number: starts, bodies and
// releases each in an order of their own, so that the first and the last to start, the longest
// body and the longest wait are four different workers.
Region team_region(unsigned number, unsigned team, Time fork, Time span, std::uint64_t first_thread)
{
    Region region;
    region.number = number;
    region.team = team;
    region.fork = fork;
    region.span = span;
    const Time step = span / (Time{4} * team);
    const auto in_order = [team](unsigned member, unsigned factor, unsigned offset, Time unit) {
        return static_cast<Time>((member * factor + offset) % team) * unit;
    };
    for (unsigned member = 0; member < team; ++member) {
        Lane lane;
        lane.member = member;
        lane.os_thread = member == 0 ? pid : first_thread + member;
        lane.initial = member == 0;
        if (member == 0) {
            lane.thread_began = -fork + 13'113;
            lane.started = span / 8 + team / 2 * step;
            lane.body_ended = lane.started + 2 * step;
            lane.released = team == 1 ? lane.body_ended : span - step / 2;
        } else {
            lane.started = span / 8 + in_order(member, 7, 0, step);
            lane.thread_began = lane.started * 2 / 3;
            lane.body_ended = lane.started + step / 4 + in_order(member, 11, 1, step / 4);
            lane.released = span - step / 2 - in_order(member, 3, 0, step / 16);
        }
        region.lanes.push_back(lane);
    }
    return region;
}

Run team_of(unsigned team, Source source)
{
    Run run = empty_run(source);
    run.regions.push_back(team_region(1, team, 1'203'117, 120'000 + Time{1'000} * team, 9200));
    if (source == Source::interposition)
        as_interposition_sees(run.regions[0]);
    return run;
}

// Six regions, more than are drawn one by one: the first is the team's start-up, the fourth the
// longest, and the median of their spans is neither. The third is nested in the body of T1 of
// the second.
Run six_regions()
{
    Run run = empty_run(Source::ompt);
    const unsigned teams[] = {4, 4, 2, 4, 3, 4};
    const Time spans[] = {900'000, 40'000, 500, 1'200'000, 30'000, 38'000};
    Time fork = 1'203'117;
    for (unsigned index = 0; index < 6; ++index) {
        if (index == 2) {
            const Region& parent = run.regions[1];
            const Lane& forker = parent.lanes[1];
            Region nested = team_region(3, teams[index], parent.fork + forker.started + 50,
                                        spans[index], 9300);
            nested.level = 2;
            nested.parent = parent.number;
            nested.parent_member = forker.member;
            nested.lanes[0].os_thread = forker.os_thread;
            nested.lanes[0].initial = false;
            run.regions.push_back(nested);
            continue;
        }
        run.regions.push_back(team_region(index + 1, teams[index], fork, spans[index], 9200));
        fork += spans[index] + 20'000;
    }
    return run;
}

// Regions three levels deep: T0 and T2 of a team of three each fork a team of two, and the
// worker of the second of those forks one more. T1's body of 40 ns is less than a pixel wide.
Run nested()
{
    Run run = empty_run(Source::ompt);
    Region outer;
    outer.number = 1;
    outer.team = 3;
    outer.fork = 1'000'000;
    outer.span = 90'000;
    outer.lanes = {lane(0, pid, true, -990'000, 2'000, 40'000, 89'000),
                   lane(1, 9201, false, 1'000, 9'000, 9'040, 89'500),
                   lane(2, 9202, false, 1'500, 10'000, 70'000, 89'600)};
    Region first;
    first.number = 2;
    first.level = 2;
    first.parent = 1;
    first.parent_member = 0;
    first.team = 2;
    first.fork = outer.fork + 5'000;
    first.span = 20'000;
    first.lanes = {lane(0, pid, true, -995'000, 1'000, 15'000, 19'000),
                   lane(1, 9203, false, 500, 3'000, 8'000, 19'200)};
    Region second;
    second.number = 3;
    second.level = 2;
    second.parent = 1;
    second.parent_member = 2;
    second.team = 2;
    second.fork = outer.fork + 20'000;
    second.span = 40'000;
    second.lanes = {lane(0, 9202, false, -18'500, 1'000, 30'000, 39'000),
                    lane(1, 9204, false, 800, 4'000, 36'000, 39'500)};
    Region third;
    third.number = 4;
    third.level = 3;
    third.parent = 3;
    third.parent_member = 1;
    third.team = 2;
    third.fork = second.fork + 10'000;
    third.span = 12'000;
    third.lanes = {lane(0, 9204, false, -9'200, 500, 9'000, 11'000),
                   lane(1, 9205, false, 300, 2'000, 10'000, 11'500)};
    run.regions = {outer, first, second, third};
    return run;
}

// Every region of the run at its site among `names` (the first where it names none), whose
// figures are theirs: a region that a signal stopped counted to the stop, as open.
void at_sites(Run& run, std::initializer_list<Site> sites)
{
    run.sites.insert(run.sites.end(), sites);
    for (Region& region : run.regions) {
        region.site = std::max(region.site, 1U);
        Figures& figures = run.sites[region.site - 1].figures;
        add_region(figures, region.span, region.lanes.data(), region.lanes.size(),
                   run.runtime.source == Source::interposition);
        figures.open += region.joined ? 0 : 1;
    }
}

// The program ended inside its third region, which never joined.
Run unjoined()
{
    Run run = empty_run(Source::ompt);
    run.regions.push_back(team_region(1, 4, 1'203'117, 300'000, 9200));
    run.regions.push_back(team_region(2, 4, 1'600'000, 50'000, 9200));
    run.unjoined = 1;
    return run;
}

// A signal stopped the run inside its fifth region, whose members were still in their bodies:
// it is drawn to the stop, not joined, and counted at its site to the stop. Four regions of
// another site came before it, more than are drawn one by one.
Run stopped()
{
    Run run = empty_run(Source::ompt);
    run.regions.push_back(team_region(1, 4, 1'203'117, 300'000, 9200));
    for (unsigned number = 2; number <= 4; ++number)
        run.regions.push_back(
            team_region(number, 4, 1'455'000 + Time{25'000} * number, 20'000, 9200));
    Region open = team_region(5, 4, 1'600'000, 881'305, 9200);
    open.joined = false;
    open.site = 2;
    for (Lane& lane : open.lanes)
        lane.body_ended = lane.released = open.span;
    run.regions.push_back(open);
    run.stopped_by = SIGINT;
    at_sites(run,
             {Site::at_place("main", "stop.cpp", 9), Site::at_place("main", "stop.cpp", 12)});
    return run;
}

// A runtime at a path that holds what JSON and XML must escape and a byte that is not UTF-8,
// and that reports a version with a control character in it.
Run odd_bytes()
{
    Run run = recorded(Source::ompt);
    run.regions.pop_back();
    run.runtime.library = "/opt/r&d <new>/\"lib\"\\caf\xE9/libomp.so.5";
    run.runtime.version = "LLVM OMP \x1b[1m5.0\x7f";
    return run;
}

// A member's totals, as its source would have counted them from what it did: waits net of the
// tasks run inside them, and task time of the outermost runs only.
void count_totals(Lane& lane)
{
    Totals totals;
    const auto tasks_within = [&](Time from, Time to, const TaskRun* outside) {
        Time inside = 0;
        for (const TaskRun& task : lane.tasks) {
            const bool nested_in_other = std::any_of(
                lane.tasks.begin(), lane.tasks.end(), [&](const TaskRun& other) {
                    return &other != &task && &other != outside && other.from <= task.from &&
                           task.to <= other.to && other.from >= from && other.to <= to;
                });
            if (&task != outside && from <= task.from && task.to <= to && !nested_in_other)
                inside += task.to - task.from;
        }
        return inside;
    };
    for (const TaskRun& task : lane.tasks) {
        ++totals.task_runs;
        const bool outermost = std::none_of(
            lane.tasks.begin(), lane.tasks.end(), [&](const TaskRun& other) {
                return &other != &task && other.from <= task.from && task.to <= other.to;
            });
        if (!outermost)
            continue;
        totals.tasks += task.to - task.from;
        if (task.from >= lane.body_ended)
            totals.tasks_at_barrier += task.to - task.from;
    }
    for (const LockUse& lock : lane.locks) {
        ++totals.lock_uses;
        totals.lock_waits += lock.acquired - lock.requested;
        totals.lock_held += lock.released - lock.acquired;
    }
    for (const Wait& wait : lane.waits) {
        const Time net = wait.to - wait.from - tasks_within(wait.from, wait.to, nullptr);
        switch (wait.kind) {
        case WaitKind::explicit_barrier: totals.explicit_barriers += net; break;
        case WaitKind::implicit_barrier: totals.implicit_barriers += net; break;
        case WaitKind::unknown_barrier: totals.unknown_barriers += net; break;
        case WaitKind::taskwait:
        case WaitKind::taskgroup: totals.taskwaits += net; break;
        }
        if (wait.kind == WaitKind::taskwait || wait.kind == WaitKind::taskgroup)
            ++totals.task_waits;
        else
            ++totals.barrier_waits;
    }
    lane.totals = totals;
}

// Hands out `iterations` of a loop in chunks of `size` to whichever member is free first, as a
// dynamic schedule does, from each member's `free` time on; an iteration takes `cost(i)`. Each
// member's part ends 2 us after its last chunk, and the times at which they end are returned.
template <typename Cost>
std::vector<Time> dynamic_loop(Region& region, unsigned number, std::uint64_t iterations,
                               std::uint64_t size, std::vector<Time> free, Cost cost)
{
    std::vector<Time> began = free;
    std::vector<std::uint64_t> chunks(free.size(), 0);
    std::vector<std::uint64_t> counts(free.size(), 0);
    for (std::uint64_t first = 0; first < iterations; first += size) {
        const auto member = static_cast<std::size_t>(
            std::min_element(free.begin(), free.end()) - free.begin());
        const std::uint64_t count = std::min(size, iterations - first);
        Time took = 0;
        for (std::uint64_t i = first; i < first + count; ++i)
            took += cost(i);
        region.lanes[member].chunks.push_back(
            {number, first, count, free[member] + 300, free[member] + 300 + took});
        free[member] += took + 300;
        ++chunks[member];
        counts[member] += count;
    }
    for (std::size_t member = 0; member < free.size(); ++member) {
        free[member] += 2'000;
        region.lanes[member].loops.push_back(
            {number, began[member], free[member], chunks[member], counts[member]});
    }
    return free;
}

// A team of four inside its region: a dynamic loop of uneven iterations and the wait at its
// end, a loop whose schedule and chunks the runtime does not report (as libomp 14 does not), a
// critical section taken in turn, an explicit barrier, a single that makes six tasks, which the
// others run at the region's barrier back to back, one of them waiting for a task of its own,
// which it runs while it waits.
Run inside()
{
    Run run = empty_run(Source::ompt);
    Region region;
    region.number = 1;
    region.team = 4;
    region.fork = 1'000'000;
    region.lanes = {lane(0, pid, true, -990'000, 50'000, 0, 0),
                    lane(1, 9201, false, 20'000, 80'000, 0, 0),
                    lane(2, 9202, false, 25'000, 90'000, 0, 0),
                    lane(3, 9203, false, 30'000, 120'000, 0, 0)};
    region.loops = {{1, {Schedule::dynamic_kind, 4}, 64, true}, {2, {}, 64, false}};
    std::vector<Time> free;
    for (const Lane& lane : region.lanes)
        free.push_back(lane.started + 10'000);
    // Every sixteenth iteration is long: the member that draws it gets fewer chunks.
    free = dynamic_loop(region, 1, 64, 4, free, [](std::uint64_t i) {
        return Time{20'000} + Time{2'000} * Time(i) + (i % 16 == 5 ? Time{400'000} : 0);
    });
    const Time loop_barrier = *std::max_element(free.begin(), free.end()) + 5'000;
    Time critical = 0;
    for (Lane& lane : region.lanes) {
        const std::size_t member = lane.member;
        lane.waits.push_back({WaitKind::implicit_barrier, free[member], loop_barrier});
        const Time loop_end = loop_barrier + 1'500'000 + Time{200'000} * Time(member);
        // No chunk reported, none counted.
        lane.loops.push_back({2, loop_barrier + 1'000, loop_end, 0, 0});
        critical = std::max(critical, loop_end);
        lane.locks.push_back({LockKind::critical, "tally", loop_end, 0, 0});
    }
    for (Lane& lane : region.lanes) {
        LockUse& lock = lane.locks.back();
        lock.acquired = std::max(lock.requested, critical);
        lock.released = lock.acquired + 50'000;
        critical = lock.released;
    }
    const Time barrier = critical + 10'000;
    for (Lane& lane : region.lanes)
        lane.waits.push_back({WaitKind::explicit_barrier, lane.locks.back().released, barrier});
    Lane& primary = region.lanes[0];
    primary.constructs.push_back({ConstructKind::single, 0, barrier + 1'000, barrier + 100'000});
    primary.body_ended = barrier + 150'000;
    for (unsigned member = 1; member < 4; ++member)
        region.lanes[member].body_ended = barrier + 20'000;
    // Tasks of 1.5 ms, made by T0 in the single: T1 and T3 run two each at the barrier, T2 one,
    // and a longer one that waits for a task that it makes, which T2 runs from the start of its
    // wait, and then waits on.
    const Time at = barrier + 100'000;
    const auto runs = [](Lane& lane, std::uint64_t task, std::uint64_t by, Time from, Time to) {
        lane.tasks.push_back({task, by, from, to});
    };
    runs(region.lanes[1], 1, pid, at, at + 1'500'000);
    runs(region.lanes[1], 4, pid, at + 1'500'000, at + 3'000'000);
    runs(region.lanes[2], 2, pid, at + 50'000, at + 1'550'000);
    runs(region.lanes[2], 5, pid, at + 1'550'000, at + 4'900'000);
    region.lanes[2].waits.push_back({WaitKind::taskwait, at + 1'900'000, at + 4'800'000});
    runs(region.lanes[2], 7, 9202, at + 1'900'000, at + 4'700'000);
    runs(region.lanes[3], 3, pid, at + 100'000, at + 1'600'000);
    runs(region.lanes[3], 6, pid, at + 1'600'000, at + 3'100'000);
    const Time end = at + 4'900'000 + 20'000;
    for (Lane& lane : region.lanes) {
        lane.released = lane.member == 0 ? end : end + 5'000;
        count_totals(lane);
    }
    region.span = end + 30'000;
    run.length = region.fork + region.span + 400'000;
    run.regions.push_back(region);
    return run;
}

// The same as interposition would see it in a GCC build: no thread start and no barrier exit;
// GCC computes a static loop inline, so that the runtime reports neither it nor the construct's
// end, which GCC leaves to the one barrier call that the explicit barrier makes too; and a
// taskloop of eight tasks, which interposition cannot time.
Run inside_interposition()
{
    Run run = inside();
    run.runtime = empty_run(Source::interposition).runtime;
    Region& region = run.regions[0];
    as_interposition_sees(region);
    region.loops.pop_back();
    region.untimed_tasks = 8;
    for (Lane& lane : region.lanes) {
        lane.loops.pop_back();
        lane.waits[1].kind = WaitKind::unknown_barrier;
        count_totals(lane);
    }
    return run;
}

// A loop of many chunks of one iteration each: more than are drawn one by one.
Run many_chunks()
{
    Run run = empty_run(Source::ompt);
    Region region = team_region(1, 4, 1'000'000, 0, 9200);
    region.loops = {{1, {Schedule::dynamic_kind, 1}, 2400, true}};
    std::vector<Time> free;
    for (const Lane& lane : region.lanes)
        free.push_back(lane.started + 1'000);
    free = dynamic_loop(region, 1, 2400, 1, free, [](std::uint64_t i) {
        return Time{700} + Time{400} * Time(i % 7);
    });
    const Time end = *std::max_element(free.begin(), free.end());
    for (Lane& lane : region.lanes) {
        lane.body_ended = free[lane.member] + 500;
        lane.released = end + 2'000;
        count_totals(lane);
    }
    region.span = end + 3'000;
    run.length = region.fork + region.span + 400'000;
    run.regions.push_back(region);
    return run;
}

// A run of twelve sites, more than the summary names one by one: their figures as a long run
// would have them, of which six regions are kept, two of the busiest site, the fourth. The sixth
// is inside the second's body, and says so where its name is cut.
Run sites()
{
    Run run = six_regions();
    run.length = 120'000'000'000;
    // Each kind of site: a function with its place, one without (once told apart from another
    // site of it by its offset), a module with the offset in it, and one inside another's body.
    const Site parts[] = {
        Site::at_place("main", "hydro.cpp", 88),
        Site::at_place("Hydro::advance(double)", "hydro.cpp", 214),
        Site::at_place("Hydro::flux(Grid const&, std::vector<double, std::allocator<double> >&)",
                       "flux.cpp", 51),
        Site::in_function(
            "gmx::ThreadedForceBuffer<float [4]>::reduce(gmx::ArrayRef<float>, int) const"),
        Site::in_module("libhydro.so", 0x1f2c0),
        Site::inside_of(Site::at_place("Hydro::advance(double)", "hydro.cpp", 214)),
        Site::at_place("Mesh::coarsen()", "mesh.cpp", 402),
        Site::at_place("io::write_step(int)", "io.cpp", 77),
        Site::in_function("spread_on_grid(gmx_pme_t const*, PmeAtomComm*, bool)", 0xc1),
        Site::at_place("reduce_energy", "energy.c", 12),
        Site::at_place("halo_exchange", "halo.c", 40),
        Site::at_place("init", "init.c", 9),
    };
    for (std::size_t index = 0; index < 12; ++index) {
        Site site = parts[index];
        Figures& figures = site.figures;
        const auto rank = static_cast<Time>(index);
        // Times that fall with the rank, and teams of four.
        figures.regions = 98'200 / (index + 1);
        figures.span = Time{31'000'000'000} / (rank + 1) + 1'234'567 * rank;
        figures.member_time = 4 * figures.span;
        figures.working = figures.member_time * (70 - 4 * rank) / 100;
        figures.starting = figures.member_time * (5 + rank % 3) / 100;
        figures.barriers = figures.member_time * (20 + 3 * rank) / 100;
        figures.longest_bodies = figures.span * (90 - rank) / 100;
        figures.mean_bodies = figures.span * (60 - 2 * rank) / 100;
        run.sites.push_back(site);
    }
    // The kept regions: three of the busiest site, the fourth the longest of them.
    const unsigned at[] = {1, 2, 3, 1, 4, 1};
    for (std::size_t index = 0; index < run.regions.size(); ++index)
        run.regions[index].site = at[index];
    return run;
}

// A region of four at `site` whose members start 10 us apart and end their bodies at `ends`; T0
// ends the team 5 us before the join.
Region team_of_four(unsigned number, unsigned site, Time fork, Time span,
                    const std::array<Time, 4>& ends)
{
    Region region;
    region.number = number;
    region.site = site;
    region.team = 4;
    region.fork = fork;
    region.span = span;
    for (unsigned member = 0; member < 4; ++member) {
        const Time started = 10'000 + Time{10'000} * member;
        region.lanes.push_back(lane(member, member == 0 ? pid : 9200 + member, member == 0,
                                    member == 0 ? -fork : started / 2, started, ends[member],
                                    member == 0 ? span - 5'000 : span));
    }
    return region;
}

// The same loop in a learner's program, as forkjoin-timeline diff compares two recordings of it.
// Under schedule(static), three regions whose members end their bodies close together; a site
// that fills the data before them, in this run only.
Run schedule_static()
{
    Run run = empty_run(Source::ompt);
    run.length = 5'000'000;
    const std::array<Time, 4> balanced{1'150'000, 1'160'000, 1'155'000, 1'165'000};
    run.regions = {team_of_four(1, 1, 200'000, 300'000, {280'000, 285'000, 282'000, 288'000}),
                   team_of_four(2, 2, 800'000, 1'200'000, balanced),
                   team_of_four(3, 2, 2'100'000, 1'200'000, balanced),
                   team_of_four(4, 2, 3'400'000, 1'200'000, balanced)};
    at_sites(run, {Site::at_place("fill(std::vector<double>&)", "schedule.cpp", 12),
                   Site::at_place("run_loop(int)", "schedule.cpp", 21)});
    return run;
}

// Under schedule(dynamic,1): the loop's site first here, its regions longer and its members'
// bodies ending far apart, which they wait for at the barrier; and a site that checks the
// result, in this run only, in two regions that take as long as the filling did in the other.
// The run is the longer, and sets the scale of the picture.
Run schedule_dynamic()
{
    Run run = empty_run(Source::ompt);
    run.length = 6'500'000;
    const std::array<Time, 4> uneven{1'420'000, 1'650'000, 1'500'000, 1'580'000};
    const std::array<Time, 4> check{120'000, 140'000, 130'000, 100'000};
    run.regions = {team_of_four(1, 1, 300'000, 1'700'000, uneven),
                   team_of_four(2, 1, 2'100'000, 1'700'000, uneven),
                   team_of_four(3, 1, 3'900'000, 1'700'000, uneven),
                   team_of_four(4, 2, 5'800'000, 150'000, check),
                   team_of_four(5, 2, 6'000'000, 150'000, check)};
    at_sites(run, {Site::at_place("run_loop(int)", "schedule.cpp", 21),
                   Site::at_place("check(std::vector<double> const&)", "schedule.cpp", 30)});
    return run;
}

// The same, with a runtime at a long path.
Run schedule_dynamic_elsewhere()
{
    Run run = schedule_dynamic();
    run.runtime.library = "/opt/spack/opt/spack/linux-debian12-zen2/gcc-12.2.0/"
                          "llvm-openmp-16.0.6-4kq2vbn7xhd3lmzjq5tmlkq2/lib/libomp.so";
    return run;
}

// A job of three ranks: ranks 0 and 1 on host "a", rank 1 made 350 us after rank 0 on their
// host's steady clock, and rank 2 on host "b", whose clock has another origin, earlier than
// both, and whose pid is rank 0's. Each rank's regions are at "main (job.cpp:20)", rank 1's the
// longest, so that it is the busiest rank there; rank 2 has a site of its own too, ahead of the
// shared one in its sites, so that a site is matched by its name and not by its place; and rank 1
// has ten more, summed only.
Run job_rank(long long rank, const char* host, std::uint64_t process, Time origin, Time length)
{
    Run run = empty_run(Source::ompt);
    run.rank = rank;
    run.host = host;
    run.pid = process;
    run.origin = origin;
    run.length = length;
    return run;
}

// Its regions, each of a team whose primary is the process's initial thread, at `sites`.
void job_regions(Run& run, std::initializer_list<std::pair<Time, Time>> forks_and_spans,
                 std::initializer_list<unsigned> teams, std::initializer_list<unsigned> sites)
{
    for (const auto& [fork, span] : forks_and_spans) {
        const auto number = static_cast<unsigned>(run.regions.size() + 1);
        Region region = team_region(number, teams.begin()[number - 1], fork, span,
                                    run.pid * 10);
        region.lanes[0].os_thread = run.pid;
        region.site = sites.begin()[number - 1];
        run.regions.push_back(region);
    }
}

std::vector<Run> job()
{
    const Site shared = Site::at_place("main", "job.cpp", 20);
    std::vector<Run> ranks{job_rank(0, "a", 9142, 5'000'000'000'000, 2'481'305),
                           job_rank(1, "a", 9143, 5'000'000'350'000, 2'600'000),
                           job_rank(2, "b", 9142, 77'000'000'000, 2'700'000)};
    job_regions(ranks[0], {{1'203'117, 400'000}, {1'700'000, 300'000}}, {4, 4}, {1, 1});
    job_regions(ranks[1], {{900'000, 900'000}}, {4}, {1});
    job_regions(ranks[2], {{500'000, 200'000}, {1'000'000, 350'000}}, {2, 2}, {1, 2});
    at_sites(ranks[0], {shared});
    at_sites(ranks[1], {shared});
    // Rank 1 has ten more sites, each of a short region past the bound, so that the job has more
    // sites than are named one by one.
    for (unsigned step = 0; step < 10; ++step) {
        Site site = Site::at_place("step_" + std::to_string(step), "solver.cpp", 100 + step);
        Figures& figures = site.figures;
        figures.regions = 1;
        figures.span = 20'000 - Time{1'000} * step;
        figures.member_time = 4 * figures.span;
        figures.working = 3 * figures.span;
        figures.starting = figures.span / 4;
        figures.barriers = figures.span / 2;
        figures.longest_bodies = figures.span * 3 / 4;
        figures.mean_bodies = figures.span / 2;
        ranks[1].sites.push_back(site);
        ++ranks[1].summed_only;
    }
    at_sites(ranks[2], {Site::at_place("halo", "halo.cpp", 12), shared});
    return ranks;
}

// A rank of an MPI program: its initial thread in MPI_Init_thread first, then five steps, each a
// region of four and an MPI_Allreduce, the third step's Allreduce the longest; MPI_Finalize
// last; and a worker's one MPI_Send, which is not the initial thread's time in MPI.
Run mpi()
{
    Run run = empty_run(Source::ompt);
    run.length = 3'000'000;
    run.mpi_initialised = 350'000;
    run.mpi_calls = {{pid, "MPI_Init_thread", 20'000, 350'000}};
    const Time waits[] = {60'000, 90'000, 400'000, 80'000, 70'000};
    Time fork = 400'000;
    Time reduced = 0;
    for (unsigned step = 0; step < 5; ++step) {
        run.regions.push_back(team_region(step + 1, 4, fork, 300'000, 9200));
        const Time from = fork + 310'000;
        run.mpi_calls.push_back({pid, "MPI_Allreduce", from, from + waits[step]});
        reduced += waits[step];
        if (step == 1)
            run.mpi_calls.push_back({9201, "MPI_Send", fork + 100'000, fork + 110'000});
        fork = from + waits[step] + 20'000;
    }
    run.mpi_calls.push_back({pid, "MPI_Finalize", fork, fork + 150'000});
    run.mpi_threads = {{pid, true,
                        {{"MPI_Init_thread", 1, 330'000},
                         {"MPI_Allreduce", 5, reduced},
                         {"MPI_Finalize", 1, 150'000}},
                        0},
                       {9201, false, {{"MPI_Send", 1, 10'000}}, 0}};
    return run;
}

// The records that the sources would have made of a run, which its recording is written from:
// a region for each and one for each region that never joined, a member for each lane with its
// events and totals, a site for each, summing what the regions do not, and the MPI calls'
// threads. Times are from the run's origin, which is that of the steady clock.
class Recorded {
public:
    explicit Recorded(const Run& run) : run_(run)
    {
        records_.runtime = run.runtime;
        records_.origin = run.origin;
        records_.end = run.origin + run.length;
        records_.pid = run.pid;
        records_.host = run.host;
        records_.rank = run.rank;
        records_.stopped_by = run.stopped_by;
        records_.summed_only = run.summed_only;
        add_sites();
        for (const Region& region : run.regions)
            record_region(region);
        // Each region that never joined: the program ended inside it, the initial thread in its
        // body.
        for (std::size_t index = 0; index < run.unjoined; ++index) {
            const Time fork = run.length - Time{10'000} * Time(run.unjoined - index);
            RegionRecord* record = open_region(run.runtime.source, run.origin + fork, 1, nullptr,
                                               nullptr);
            record->team.store(1);
            record->site = &sites_[0];
            record->members[0].start(record, 0, record->fork + 100, run.pid, true);
            add_record(record);
        }
        add_mpi();
        records_.critical_name = [this](std::uint64_t address) {
            return address - first_lock < lock_names_.size() ? lock_names_[address - first_lock]
                                                             : std::string();
        };
        records_.name_site = [this](const SiteRecord& site, Site& apart) {
            const auto index = static_cast<std::size_t>(&site - sites_.get());
            apart = run_.sites[index];
            apart.figures = Figures();
            return apart;
        };
    }
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

    // The recording as the recorder writes it in one tick, and the report ends it.
    std::string recording()
    {
        timeline_test::RecordingBlocks blocks(records_);
        std::string bytes = recording_start() + blocks.runtime();
        bytes += blocks.sites(0, records_.sites.size());
        bytes += blocks.regions(records_.regions);
        bytes += blocks.mpi(true);
        return bytes + blocks.end();
    }

private:
    // Named critical sections are known by the addresses of their locks, from here on.
    static constexpr std::uint64_t first_lock = 0x602040;

    // The run's sites, each with the figures that its regions summed only added at their joins:
    // its own, less those of the run's regions, which the reading adds back.
    void add_sites()
    {
        std::vector<Figures> read(run_.sites.size());
        for (const Region& region : run_.regions)
            add_region(read[region.site - 1], region.span, region.lanes.data(),
                       region.lanes.size(), run_.runtime.source == Source::interposition);
        sites_ = std::make_unique<SiteRecord[]>(run_.sites.size());
        for (std::size_t index = 0; index < run_.sites.size(); ++index) {
            const Site& site = run_.sites[index];
            SiteRecord& record = sites_[index];
            // One inside the bodies of another's regions is inside the site with its parts.
            record.inside = site.inside != 0;
            for (std::size_t around = 0; around < index && record.inside; ++around) {
                const Site& outer = run_.sites[around];
                if (outer.inside + 1 == site.inside && outer.function == site.function &&
                    outer.file == site.file && outer.line == site.line)
                    record.around = &sites_[around];
            }
            Figures summed = site.figures;
            each_figure(summed, read[index], [](auto& figure, auto taken) { figure -= taken; });
            each_figure(record, summed, [](auto& sum, auto figure) {
                sum.store(static_cast<typename std::decay_t<decltype(sum)>::value_type>(figure));
            });
            records_.sites.push_back(&record);
        }
    }

    void record_region(const Region& region)
    {
        RegionRecord* parent = region.parent != 0 ? regions_[region.parent - 1] : nullptr;
        RegionRecord* record = open_region(
            run_.runtime.source, run_.origin + region.fork, region.team,
            parent != nullptr ? &parent->members[region.parent_member] : nullptr, nullptr);
        regions_.resize(std::max<std::size_t>(regions_.size(), region.number));
        regions_[region.number - 1] = record;
        record->site = &sites_[region.site - 1];
        record->team.store(region.team);
        if (region.joined)
            record->join.store(record->fork + region.span);
        for (const Lane& lane : region.lanes)
            add_member(region, lane, record->members[lane.member], *record);
        if (region.untimed_tasks != 0)
            inside(record->members[0]).detail.untimed_tasks.store(region.untimed_tasks);
        add_record(record);
    }

    // Numbered in the order of publishing, as the recorder numbers them.
    void add_record(RegionRecord* record)
    {
        record->recorded_as = records_.regions.size() + 1;
        records_.regions.push_back(record);
    }

    void add_member(const Region& region, const Lane& lane, MemberRecord& member,
                    RegionRecord& record)
    {
        const Time fork = record.fork;
        member.start(&record, lane.member, fork + lane.started, lane.os_thread, lane.initial);
        if (lane.thread_began)
            member.thread_began.store(fork + *lane.thread_began);
        member.body_ended.store(fork + lane.body_ended);
        member.released.store(fork + lane.released);
        std::vector<Event> events;
        unsigned loops = 0;
        for (const LoopPart& part : lane.loops) {
            // A member names each loop as it begins it, in their order.
            for (; loops < part.loop; ++loops) {
                const Loop& loop = region.loops[loops];
                events.push_back(Event::loop_info(fork + part.from, loop.number,
                                                  loop.iterations.value_or(all_iterations),
                                                  loop.schedule));
            }
            Event event = Event::loop(fork + part.from, part.loop);
            event.finish_loop(fork + part.to, part.chunks, part.iterations);
            events.push_back(event);
            for (const Chunk& chunk : lane.chunks) {
                if (chunk.loop == part.loop)
                    events.push_back(Event::chunk(fork + chunk.from, fork + chunk.to, chunk.loop,
                                                  chunk.first, chunk.count));
            }
        }
        for (const TaskRun& task : lane.tasks)
            events.push_back(
                Event::task(fork + task.from, fork + task.to, task.task, task.created_by));
        for (const LockUse& lock : lane.locks)
            events.push_back(Event::lock(fork + lock.requested, fork + lock.released,
                                         fork + lock.acquired, lock_named(lock.name), lock.kind));
        for (const Wait& wait : lane.waits)
            events.push_back(Event::wait(fork + wait.from, fork + wait.to, wait.kind));
        for (const Construct& construct : lane.constructs)
            events.push_back(Event::construct(fork + construct.from, fork + construct.to,
                                              construct.kind, construct.section));
        const Totals& totals = lane.totals;
        const bool any_totals = totals.task_runs != 0 || totals.lock_uses != 0 ||
                                totals.barrier_waits != 0 || totals.task_waits != 0 ||
                                totals.dropped != 0;
        if (events.empty() && !any_totals)
            return;
        MemberDetail& detail = inside(member).detail;
        detail.task_runs.store(totals.task_runs);
        detail.lock_uses.store(totals.lock_uses);
        detail.barrier_waits.store(totals.barrier_waits);
        detail.task_waits.store(totals.task_waits);
        detail.dropped.store(totals.dropped);
        detail.tasks.store(totals.tasks);
        detail.lock_waits.store(totals.lock_waits);
        detail.lock_held.store(totals.lock_held);
        detail.explicit_barriers.store(totals.explicit_barriers);
        detail.implicit_barriers.store(totals.implicit_barriers);
        detail.unknown_barriers.store(totals.unknown_barriers);
        detail.taskwaits.store(totals.taskwaits);
        detail.tasks_at_body_end.store(totals.tasks - totals.tasks_at_barrier);
        EventBlock* block = make_block<EventBlock, Event>(events.size());
        std::copy(events.begin(), events.end(), block->events());
        block->count.store(static_cast<std::uint32_t>(events.size()));
        detail.first.store(block);
    }

    // The member's inside, made at the first thing it records there.
    Inside& inside(MemberRecord& member)
    {
        if (member.inside.load() == nullptr)
            member.inside.store(insides_.emplace_back(std::make_unique<Inside>()).get());
        return *member.inside.load();
    }

    // The address of the lock of the critical section named `name`; 0 for none.
    std::uint64_t lock_named(const std::string& name)
    {
        if (name.empty())
            return 0;
        auto found = std::find(lock_names_.begin(), lock_names_.end(), name);
        if (found == lock_names_.end())
            found = lock_names_.insert(found, name);
        return first_lock + static_cast<std::uint64_t>(found - lock_names_.begin());
    }

    // A block with room for `count` items after it, as the records keep them.
    template <typename Block, typename Item>
    Block* make_block(std::size_t count)
    {
        const std::size_t words =
            (sizeof(Block) + count * sizeof(Item) + sizeof(std::max_align_t) - 1) /
            sizeof(std::max_align_t);
        memory_.push_back(std::make_unique<std::max_align_t[]>(words));
        auto* block = new (memory_.back().get()) Block;
        block->capacity = static_cast<std::uint32_t>(count);
        return block;
    }

    // Each thread's MPI calls and sums, the thread that called first the oldest.
    void add_mpi()
    {
        for (const MpiThread& thread : run_.mpi_threads) {
            MpiThreadRecord& record = mpi_threads_.emplace_back();
            record.os_thread = thread.os_thread;
            record.initial = thread.initial;
            record.older = records_.mpi_threads;
            records_.mpi_threads = &record;
            record.dropped.store(thread.dropped);
            for (const MpiTotal& total : thread.totals) {
                const unsigned call = mpi_call(total.call);
                record.calls[call].store(total.calls);
                record.time[call].store(total.time);
            }
            std::vector<MpiSpan> spans;
            for (const MpiCall& call : run_.mpi_calls) {
                if (call.os_thread == thread.os_thread)
                    spans.push_back(
                        {mpi_call(call.call), run_.origin + call.from, run_.origin + call.to});
            }
            MpiBlock* block = make_block<MpiBlock, MpiSpan>(spans.size());
            std::copy(spans.begin(), spans.end(), block->spans());
            block->count.store(static_cast<std::uint32_t>(spans.size()));
            link_mpi_block(record, block);
        }
        if (run_.mpi_initialised)
            records_.mpi_initialised = run_.origin + *run_.mpi_initialised;
    }

    static unsigned mpi_call(const std::string& name)
    {
        return static_cast<unsigned>(
            std::find(std::begin(mpi_call_names), std::end(mpi_call_names), name) -
            std::begin(mpi_call_names));
    }

    const Run& run_;
    Records records_;
    std::unique_ptr<SiteRecord[]> sites_;
    std::vector<RegionRecord*> regions_;  // by number
    std::vector<std::unique_ptr<Inside>> insides_;
    std::vector<std::unique_ptr<std::max_align_t[]>> memory_;
    std::deque<MpiThreadRecord> mpi_threads_;
    std::vector<std::string> lock_names_;
};

// A run as its recording is made: its regions at the one site of forkjoin where it names none.
Run with_sites(Run run)
{
    if (run.sites.empty())
        at_sites(run, {Site::at_place("main", "forkjoin.cpp", 15)});
    return run;
}

// The recordings of the golden cases, each the name of its file in expected/ without ".rec": a
// run each, a recording a rank for the job, and the two runs of each pair that the diff compares
// (the long pair's A is that of the schedules).
struct Fixed {
    const char* name;
    Run (*make)();
};
constexpr Fixed recordings[] = {
    {"ompt", [] { return recorded(Source::ompt); }},
    {"interposition", [] { return recorded(Source::interposition); }},
    {"team-1", [] { return team_of(1, Source::ompt); }},
    {"team-40", [] { return team_of(40, Source::ompt); }},
    {"team-300", [] { return team_of(300, Source::interposition); }},
    {"six-regions", six_regions},
    {"nested", nested},
    {"unjoined", unjoined},
    {"stopped", stopped},
    {"odd-bytes", odd_bytes},
    {"inside", inside},
    {"inside-interposition", inside_interposition},
    {"many-chunks", many_chunks},
    {"sites", sites},
    {"mpi", mpi},
    {"job.rank-0", [] { return job()[0]; }},
    {"job.rank-1", [] { return job()[1]; }},
    {"job.rank-2", [] { return job()[2]; }},
    {"schedules.a", schedule_static},
    {"schedules.b", schedule_dynamic},
    {"long-names.b", schedule_dynamic_elsewhere},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1) {
        for (const Fixed& fixed : recordings)
            std::printf("%s\n", fixed.name);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    for (const Fixed& fixed : recordings) {
        if (argc != 2 || std::strcmp(argv[1], fixed.name) != 0)
            continue;
        const Run run = with_sites(fixed.make());
        const std::string bytes = Recorded(run).recording();
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                       std::fflush(stdout) == 0
                   ? 0
                   : 1;
    }
    (void)std::fprintf(stderr, "usage: forkjoin-timeline-runs [RECORDING]\n");
    return 2;
}

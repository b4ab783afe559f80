// Reads records made by hand into a run and checks what comes out, one case per argument:
//
//   forkjoin-timeline-reading CASE
//
// exits with 0 if the case holds, else prints each fact that does not and exits with 1.
#include "capture/reading.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace timeline;

int failures = 0;

void expect(bool holds, const std::string& fact)
{
    if (!holds) {
        (void)std::fprintf(stderr, "not so: %s\n", fact.c_str());
        ++failures;
    }
}

template <typename T>
void expect_equal(T actual, T expected, const std::string& what)
{
    expect(actual == expected, what + " is " + std::to_string(actual) + ", expected " +
                                   std::to_string(expected));
}

constexpr Time origin = 1'000'000;

// A region forked at `fork` after the origin, with members 0 to team - 1 started 10 ns apart,
// each body 100 ns long and released at `released` after the fork (0: not seen), and joined at
// `join` after the fork (0: never).
RegionRecord* region(Source source, Time fork, Time join, unsigned capacity, unsigned team,
                     Time released, MemberRecord* parent = nullptr)
{
    RegionRecord* record = open_region(source, origin + fork, capacity, parent);
    if (join != 0)
        record->join.store(origin + fork + join);
    record->team.store(team);
    for (unsigned number = 0; number < team; ++number) {
        MemberRecord& member = record->members[number];
        const Time started = origin + fork + Time{10} * (number + 1);
        member.start(started, 100 + number, number == 0);
        member.end_body(started + 100);
        if (released != 0)
            member.released.store(origin + fork + released);
    }
    return record;
}

Run read(Source source, std::initializer_list<const RegionRecord*> regions)
{
    return read_run({regions, Runtime{source, "/lib/libomp.so.5", ""}, origin, origin + 90'000,
                     4242, {}});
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
// the join; a team of one has no wait.
void releases()
{
    const Run run = read(Source::ompt, {region(Source::ompt, 100, 1000, 2, 2, 5000),
                                        region(Source::ompt, 2000, 1000, 2, 2, 0),
                                        region(Source::ompt, 4000, 1000, 1, 1, 0)});
    expect_equal<std::size_t>(run.regions.size(), 3, "the regions");
    if (run.regions.size() != 3)
        return;
    for (const Lane& lane : run.regions[0].lanes)
        expect_equal<Time>(lane.released, 1000, "a release after the join");
    for (const Lane& lane : run.regions[1].lanes)
        expect_equal<Time>(lane.released, 1000, "a release not seen");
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
    if (run.regions.size() != 2 || cut.regions.size() != 1) {
        expect(false, "two regions and one");
        return;
    }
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

struct Case {
    const char* name;
    void (*run)();
};
constexpr Case cases[] = {
    {"never-joined", never_joined}, {"releases", releases},         {"nested", nested},
    {"small-team", small_team},     {"both-sources", both_sources},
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

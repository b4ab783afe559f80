// What the renderers draw: a finished run, read once from the recording when the program ends.
// Plain values, so that every renderer is a pure function of a Run and can be tested on a Run
// made by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timeline {

using Time = std::int64_t;  // nanoseconds

// How the tool learnt of the regions.
enum class Source {
    ompt,           // the runtime's tools interface reports every event
    interposition,  // the runtime's entry points, wrapped: no thread start, no barrier exit
};

// One member's part in a region, in nanoseconds from the region's fork.
struct Lane {
    unsigned member = 0;             // its number in the team, omp_get_thread_num()
    std::uint64_t os_thread = 0;     // the kernel's id of its thread
    bool initial = false;            // it is the process's initial thread
    // When its thread began, if the source sees it: before the fork (negative) for a thread that
    // an earlier region started.
    std::optional<Time> thread_began;
    Time started = 0;                // its body began
    Time body_ended = 0;             // its body ended: it arrived at the implicit barrier
    // It left the barrier, at the latest at the join. Where the source sees no barrier exit, it
    // is the join.
    Time released = 0;
};

struct Region {
    unsigned number = 0;         // 1, 2, ... in the order of the forks
    unsigned level = 1;          // 1 for a region that the initial task forked
    unsigned parent = 0;         // the region whose member forked this one; 0 for none
    unsigned parent_member = 0;  // that member's number
    unsigned team = 0;
    Time fork = 0;               // from the start of the run
    Time span = 1;               // fork to join, at least 1
    std::vector<Lane> lanes;     // one per member, in the members' order
};

struct Runtime {
    Source source = Source::ompt;
    std::string library;  // the runtime's shared library, as loaded; empty if unknown
    std::string version;  // as the runtime reports it; empty if it reports none
};

struct Run {
    Runtime runtime;
    std::uint64_t pid = 0;
    Time length = 0;              // from the start of the tool to the end of the run
    std::vector<Region> regions;  // every region that joined, in the order of the forks
    std::size_t unjoined = 0;     // regions that never joined: the program ended inside them
};

}  // namespace timeline

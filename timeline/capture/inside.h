// What a member's thread keeps while it records inside the member's body, around what the reading
// of the run sees of it: only capture touches it, and only that thread.
#pragma once

#include "capture/recording.h"

namespace timeline {

struct Inside {
    MemberDetail detail;
    // The block that appending goes on in, which the reading never needs.
    EventBlock* last = nullptr;

    // A runtime that reports a construct's implicit barrier as it reports the region's own
    // (libomp before 19) leaves the latest one's wait here until a later one shows that it was a
    // construct's.
    Time latest_implicit = 0;
    bool implicit_pending = false;

    // The loop under way: its number in the region, and its chunk still open.
    unsigned loops = 0;
    bool in_loop = false;
    Event* loop_event = nullptr;
    std::uint64_t loop_chunks = 0;
    std::uint64_t loop_iterations = 0;
    bool chunk_open = false;
    Time chunk_from = 0;
    std::uint64_t chunk_first = 0;
    std::uint64_t chunk_count = 0;
    // For a source that hands out iterations as the program counts them: the loop's start and
    // step, from which a logical iteration follows.
    long long loop_start = 0;
    long long loop_step = 1;

    // The section or single under way.
    bool in_construct = false;
    ConstructKind construct = ConstructKind::single;
    std::uint64_t section = 0;
    Time construct_from = 0;

    // Locks waited for or held, innermost last.
    struct Held {
        std::uint64_t address;
        std::uint64_t named_by;
        LockKind kind;
        Time requested;
        Time acquired;  // 0 while waiting
        unsigned depth;  // times taken: a nest lock's owner takes it again
    };
    static constexpr unsigned most_held = 8;
    Held held[most_held] = {};
    unsigned holding = 0;
};

}  // namespace timeline

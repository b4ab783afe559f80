// The one model that the event sources record into while the program runs, and from which a
// finished Run is read when it ends.
//
// The runtime may end the run after the program's static destructors have run, so nothing here
// has a destructor: the state is plain data and atomics, and the records live on the heap until
// the process ends. They are never freed, since a worker may still be writing into its region
// when the run is read.
#pragma once

#include "render/run.h"

#include <atomic>
#include <cstdint>

namespace timeline {

Time now();                   // the steady clock
std::uint64_t os_thread_id(); // the kernel's id of the calling thread, as ps and debuggers show it

struct RegionRecord;

// One member's part of a region. Only that member writes it, so recording takes no lock; the
// run is read by another thread at exit, and a worker released at exit may still be writing
// then, so the fields are atomic. 0 is "not seen". A cache line each, so that members recording
// at the same moment do not slow one another and stretch what is measured.
struct alignas(64) MemberRecord {
    RegionRecord* region = nullptr;
    unsigned number = 0;
    std::atomic<Time> thread_began{0};
    std::atomic<Time> started{0};
    std::atomic<Time> body_ended{0};
    std::atomic<Time> released{0};
    std::atomic<std::uint64_t> os_thread{0};
    std::atomic<bool> initial{false};

    void start(Time time, std::uint64_t thread, bool is_initial);
    void end_body(Time time);  // the first call counts: the barrier's start, or the task's end
};

struct RegionRecord {
    RegionRecord* older = nullptr;
    Time fork = 0;
    std::atomic<Time> join{0};
    std::atomic<unsigned> team{0};
    unsigned capacity = 0;
    unsigned level = 1;
    MemberRecord* parent = nullptr;  // the member that forked it; none for the initial task
    MemberRecord* members = nullptr;
    // For interposition: the outlined body that the program handed to the runtime.
    void (*body)(void*) = nullptr;
    void* data = nullptr;
    unsigned number = 0;  // in the finished run, once it is read; 0 if it is left out

    MemberRecord* member(unsigned number);  // none beyond the capacity
};

// A region with room for `capacity` members, forked at `fork` by `parent`; none if memory ran out.
RegionRecord* open_region(Time fork, unsigned capacity, MemberRecord* parent);
// Into the run. A source may publish a region at its fork or at its join; one that it does not
// publish is not counted.
void publish(RegionRecord* region);
// Acquires the published regions: a member that finds its region through the runtime's own
// hand-over, which ThreadSanitizer cannot see, calls this to show it the order.
void acquire_regions();

// Which source watches the run, set once, by the first source to report.
struct RuntimeRecord {
    std::atomic<bool> known{false};
    Source source = Source::ompt;
    char library[4096] = {};
    char version[256] = {};
};
extern RuntimeRecord runtime;
// Names the runtime whose code is at `address` (a function of its) and what it reports.
void identify_runtime(Source source, const void* address, const char* version);

// Every region that joined, in the order of their forks, read at the end of the run.
Run finished_run();

}  // namespace timeline

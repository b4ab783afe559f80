// The records that the event sources write while the program runs: one per region, with one per
// member, and the runtime that reports them. reading.h makes a finished Run of them at the end.
//
// The runtime may end the run after the program's static destructors have run, so nothing here
// has a destructor: the state is plain data and atomics, and the records live on the heap until
// the process ends. They are never freed, since a worker may still be writing into its region
// when the run is read.
#pragma once

#include "render/run.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace timeline {

Time now();                   // the steady clock
std::uint64_t os_thread_id(); // the kernel's id of the calling thread, as ps and debuggers show it
Time loaded();                // when the loader ran the library's initialisers: the run's time zero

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

    void start(Time time, std::uint64_t thread, bool is_initial)
    {
        started.store(time, std::memory_order_relaxed);
        os_thread.store(thread, std::memory_order_relaxed);
        initial.store(is_initial, std::memory_order_relaxed);
    }

    // The first call counts: the barrier's start, or the task's end.
    void end_body(Time time)
    {
        Time none = 0;
        body_ended.compare_exchange_strong(none, time, std::memory_order_relaxed);
    }
};

struct RegionRecord {
    RegionRecord* older = nullptr;
    Source source = Source::ompt;  // which source recorded it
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

    MemberRecord* member(unsigned number)  // none beyond the capacity
    {
        return number < capacity ? &members[number] : nullptr;
    }
};

// A region with room for `capacity` members, forked at `fork` by `parent`; none if memory ran out.
RegionRecord* open_region(Source source, Time fork, unsigned capacity, MemberRecord* parent);
// Into the run, at the fork. A region that its source does not publish is not counted.
void publish(RegionRecord* region);
// Acquires the published regions: a member that finds its region through the runtime's own
// hand-over, which ThreadSanitizer cannot see, calls this to show it the order.
void acquire_regions();
// Every region published so far, in the order of publishing.
std::vector<const RegionRecord*> published_regions();

// Names the runtime whose code is at `address` (a function of its), what it reports and the
// source that reports its regions. The first source to report names it; the tools interface,
// where it is active, says more than the entry points do, and takes over from interposition at
// the fork in which the runtime started it.
void identify_runtime(Source source, const void* address, const char* version);
// Whether `source` reports the run. A runtime may offer both sources (libomp runs GCC's programs
// through libgomp's entry points), and only the one that reports it records its regions.
bool reported_by(Source source);
// The runtime and its source, once a source has named it.
std::optional<Runtime> identified_runtime();

}  // namespace timeline

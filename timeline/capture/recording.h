// The records that the event sources write while the program runs: one per region, with one per
// member, and the runtime that reports them. reading.h makes a finished Run of them at the end.
//
// The runtime may end the run after the program's static destructors have run, so nothing here
// has a destructor: the state is plain data and atomics, and the records live on the heap until
// the process ends. They are never freed, since a worker may still be writing into its region
// when the run is read.
#pragma once

#include "model/run.h"

#include <atomic>
#include <cstdint>

namespace timeline {

Time now();                   // the steady clock
std::uint64_t os_thread_id(); // the kernel's id of the calling thread, as ps and debuggers show it
Time loaded();                // when the loader ran the library's initialisers: the run's time zero

struct RegionRecord;
struct MemberDetail;
struct Inside;  // what only the member's own thread touches: inside.h

// One member's part of a region. Only that member writes it, so recording takes no lock; the
// run is read by another thread at exit, and a worker released at exit may still be writing
// then, so the fields are atomic. 0 is "not seen". A cache line each, so that members recording
// at the same moment do not slow one another and stretch what is measured. Within the bound the
// fork writes none of it: fresh memory is zero, and the member writes its region and number at
// its start, for its own thread, which alone reads them of a member that may not have started.
struct alignas(64) MemberRecord {
    RegionRecord* region = nullptr;
    unsigned number = 0;
    std::atomic<bool> initial{false};
    // Its thread has left it and writes no more of it (released after what it wrote), for the
    // thread that writes the recording. A source whose members leave before the join
    // (interposition) does not say so. (Here, so that the record fits one line.)
    std::atomic<bool> finished{false};
    std::atomic<Time> thread_began{0};
    std::atomic<Time> started{0};
    std::atomic<Time> body_ended{0};
    std::atomic<Time> released{0};
    std::atomic<std::uint64_t> os_thread{0};
    // What it did inside its body, made when it first does something there: detail_of() (lanes.h)
    // for the reading.
    std::atomic<Inside*> inside{nullptr};

    void start(RegionRecord* of, unsigned at, Time time, std::uint64_t thread, bool is_initial)
    {
        region = of;
        number = at;
        started.store(time, std::memory_order_relaxed);
        os_thread.store(thread, std::memory_order_relaxed);
        initial.store(is_initial, std::memory_order_relaxed);
    }

    // The first call counts: the barrier's start, or the task's end. Whether this one did.
    bool set_body_ended(Time time)
    {
        Time none = 0;
        return body_ended.compare_exchange_strong(none, time, std::memory_order_relaxed);
    }
};

constexpr std::uint64_t all_iterations = ~std::uint64_t{0};

// The detail of what a member did inside its body, each recorded when it ends, in 40 bytes: made
// by its kind's function and read by its kind's accessors.
enum class EventKind : std::uint32_t { loop, loop_info, chunk, task, lock, wait, construct };
class Event {
public:
    Time from = 0;
    Time to = 0;

    // A loop as it begins: its number in the region, its iterations (all_iterations if unknown)
    // and its schedule.
    static Event loop_info(Time time, unsigned number, std::uint64_t iterations, Schedule schedule)
    {
        return {time, time, iterations, schedule.kind | schedule.chunk << 8, EventKind::loop_info,
                number};
    }
    // A member's part in a loop, made at its start with no end, so that finishing it at the end
    // needs no memory when the detail has taken all there is.
    static Event loop(Time from, unsigned number)
    {
        return {from, 0, 0, 0, EventKind::loop, number};
    }
    void finish_loop(Time time, std::uint64_t chunks, std::uint64_t iterations)
    {
        to = time;
        a_ = chunks;
        b_ = iterations;
    }
    static Event chunk(Time from, Time to, unsigned loop, std::uint64_t first, std::uint64_t count)
    {
        return {from, to, first, count, EventKind::chunk, loop};
    }
    // A run of a task, with the kernel's id of the thread that created it.
    static Event task(Time from, Time to, std::uint64_t id, std::uint64_t created_by)
    {
        return {from, to, id, created_by, EventKind::task, 0};
    }
    // Requested at `from`, released at `to`; `named_by` is the address of the symbol that names
    // it, 0 if none.
    static Event lock(Time from, Time to, Time acquired, std::uint64_t named_by, LockKind kind)
    {
        return {from, to, static_cast<std::uint64_t>(acquired), named_by, EventKind::lock,
                static_cast<std::uint32_t>(kind)};
    }
    static Event wait(Time from, Time to, WaitKind kind)
    {
        return {from, to, 0, 0, EventKind::wait, static_cast<std::uint32_t>(kind)};
    }
    // `section` is the section's number, 0 if unknown.
    static Event construct(Time from, Time to, ConstructKind kind, std::uint64_t section)
    {
        return {from, to, section, 0, EventKind::construct, static_cast<std::uint32_t>(kind)};
    }

    EventKind kind() const { return kind_; }
    unsigned loop_number() const { return c_; }                      // loop_info, loop, chunk
    std::uint64_t loop_iterations() const { return a_; }             // loop_info
    Schedule schedule() const                                        // loop_info
    {
        return {static_cast<Schedule::Kind>(b_ & 0xFF), b_ >> 8};
    }
    std::uint64_t chunks() const { return a_; }                      // loop
    std::uint64_t handed_iterations() const { return b_; }           // loop
    std::uint64_t first() const { return a_; }                       // chunk
    std::uint64_t count() const { return b_; }                       // chunk
    std::uint64_t task() const { return a_; }                        // task
    std::uint64_t created_by() const { return b_; }                  // task
    Time acquired() const { return static_cast<Time>(a_); }          // lock
    std::uint64_t named_by() const { return b_; }                    // lock
    LockKind lock_kind() const { return static_cast<LockKind>(c_); }  // lock
    WaitKind wait_kind() const { return static_cast<WaitKind>(c_); }  // wait
    ConstructKind construct_kind() const { return static_cast<ConstructKind>(c_); }
    std::uint64_t section() const { return a_; }                     // construct

private:
    Event(Time from_time, Time to_time, std::uint64_t a, std::uint64_t b, EventKind kind,
          std::uint32_t c)
        : from(from_time), to(to_time), a_(a), b_(b), kind_(kind), c_(c)
    {
    }

    std::uint64_t a_;
    std::uint64_t b_;
    EventKind kind_;
    std::uint32_t c_;
};
static_assert(sizeof(Event) == 40, "an event's detail in 40 bytes");
static_assert(sizeof(MemberRecord) == 64, "a member's record in one line");

// Events in the order of their recording, a block at a time. Only the member's thread appends;
// `count` is published after the event it counts.
struct EventBlock {
    std::atomic<EventBlock*> next{nullptr};
    std::atomic<std::uint32_t> count{0};
    std::uint32_t capacity = 0;

    Event* events() { return reinterpret_cast<Event*>(this + 1); }
    const Event* events() const { return reinterpret_cast<const Event*>(this + 1); }
};

// What a member did inside its body, as the reading of the run sees it: the detail, and figures
// that stay exact when the detail beyond the bound for records is dropped. Written by the
// member's own thread alone; atomic, since a worker released at exit may still write as they
// are read.
struct MemberDetail {
    std::atomic<EventBlock*> first{nullptr};

    std::atomic<std::uint64_t> task_runs{0};
    std::atomic<std::uint64_t> lock_uses{0};
    std::atomic<std::uint64_t> barrier_waits{0};
    std::atomic<std::uint64_t> task_waits{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<Time> tasks{0};
    std::atomic<Time> lock_waits{0};
    std::atomic<Time> lock_held{0};
    std::atomic<Time> explicit_barriers{0};
    std::atomic<Time> implicit_barriers{0};
    std::atomic<Time> unknown_barriers{0};
    std::atomic<Time> taskwaits{0};
    std::atomic<std::uint64_t> untimed_tasks{0};
    // `tasks` when the body ended, so that what comes after was run at the region's barrier.
    std::atomic<Time> tasks_at_body_end{0};
};

// A call of a runtime's entry point that the calling thread passes on to the runtime (a GCC
// build on libomp), which the tools interface sees only from inside the runtime: the program's
// code that made it, the site of the region that it forks, where the runtime reports the entry
// point's own; and the loop that it forks (a combined parallel loop) or begins, whose chunks the
// runtime hands out in the program's own values, which its start and step make logical.
struct EntryCall {
    const void* caller = nullptr;
    bool loop = false;
    long long start = 0;   // the loop's start and step (an unsigned step down as its negative)
    long long step = 1;
    Schedule schedule;     // the loop's, as the program asks for it
    long long end = 0;     // its end, for interposition, whose members begin the loop
};

struct SiteRecord;

// In three cache lines, which the fork writes anew. The first holds what every member reads as
// it starts, so that each member fetches one line of it from the forking thread.
struct RegionRecord {
    // For interposition, which hands the region to every member in place of the program's data:
    // the runtime reads the first word of a region's data where the region has task reductions,
    // so it is the program's.
    void* first_word = nullptr;
    MemberRecord* members = nullptr;
    unsigned capacity = 0;
    unsigned level = 1;
    // Past the bound for records, a region is recorded in room that its forking thread reuses
    // for the next region of its level: it only adds to its site's figures at its join, and is
    // neither published nor drawn. Each reuse is a new generation, so that a worker that writes
    // late into the region it was in writes nothing into the next.
    std::atomic<std::uint64_t> generation{0};
    // Past the bound, the room's insides, one a member, each made by its member's own thread when
    // it first records something, as a fresh region's are carved: a fork of an empty region then
    // writes none of them. None within the bound.
    Inside* insides = nullptr;
    // For interposition: the outlined body that the program handed to the runtime.
    void (*body)(void*) = nullptr;
    void* data = nullptr;
    SiteRecord* site = nullptr;    // the code that forked it; none if unknown
    Source source = Source::ompt;  // which source recorded it
    bool summed_only = false;
    // While the run is recorded, room past the bound goes round a ring of its forking thread's,
    // one a level, so that the region is written all the same: `out` from the fork until the
    // thread that writes the recording has written it, after which the room may take the next
    // region.
    bool ringed = false;
    mutable std::atomic<bool> out{false};
    std::atomic<unsigned> team{0};

    RegionRecord* older = nullptr;
    RegionRecord* ring = nullptr;  // the next room of the ring
    // The generation of the parent's region at the fork: its room may have gone on to another
    // region by the time this one is written.
    std::uint64_t parent_generation = 0;
    // The regions summed only that had joined by this one's fork, for its number among all.
    std::uint64_t summed_before = 0;
    Time fork = 0;
    std::atomic<Time> join{0};
    MemberRecord* parent = nullptr;  // the member that forked it; none for the initial task
    // The combined parallel loop that every member begins, as its entry point was called (no
    // loop if there is none): for interposition, and for the tools interface on a GCC build.
    EntryCall entry;
    // Its number in the recording's file, given by the thread that writes it, which alone reads
    // it: 0 until then, and for a region summed only.
    std::uint64_t recorded_as = 0;

    // The member that forked it, where its region is still the one this forked from.
    const MemberRecord* known_parent() const
    {
        return parent != nullptr &&
                       parent->region->generation.load(std::memory_order_relaxed) ==
                           parent_generation
                   ? parent
                   : nullptr;
    }

    MemberRecord* member(unsigned number)  // none beyond the capacity
    {
        return number < capacity ? &members[number] : nullptr;
    }
};
static_assert(sizeof(RegionRecord) <= std::size_t{3} * 64, "a region's head in three lines");

// The members follow the region, each on a cache line of its own.
constexpr std::size_t region_head =
    (sizeof(RegionRecord) + alignof(MemberRecord) - 1) / alignof(MemberRecord) *
    alignof(MemberRecord);

// A thread's regions of one team lie one after another in its block, most of the time, and each
// line of their records is fresh memory, which the first write to it waits for. The fork and each
// member fetch their lines of the next such region ahead, while this one runs: a guess, which
// costs nothing where it is wrong.
inline void fetch_next(const MemberRecord& member, const RegionRecord& region)
{
    __builtin_prefetch(reinterpret_cast<const char*>(&member) + region_head +
                           sizeof(MemberRecord) * region.capacity,
                       1);
}
inline void fetch_next(const RegionRecord& region)
{
    const char* next = reinterpret_cast<const char*>(&region) + region_head +
                       sizeof(MemberRecord) * region.capacity;
    for (std::size_t line = 0; line < region_head; line += alignof(MemberRecord))
        __builtin_prefetch(next + line, 1);
}

// Memory for records from the calling thread's own blocks, within the tool's bound for records:
// detail (events) within most of it, the rest kept for regions, members and loops. None beyond.
enum class Purpose { region, detail };
void* carve(std::size_t size, Purpose purpose);

// Room outside the bound for a region of `capacity` members, each with an inside: what a region
// summed only is recorded in, and what a site's longest of those is copied into. None if memory
// ran out. Never freed.
struct Room {
    RegionRecord* region = nullptr;
    Inside* insides = nullptr;
    unsigned capacity = 0;
};
Room make_room(unsigned capacity);

// A region with room for `capacity` members, forked at `fork` by `parent` from the code that
// returns to `site`; past the bound, one that is summed only; none if memory ran out.
RegionRecord* open_region(Source source, Time fork, unsigned capacity, MemberRecord* parent,
                          const void* site);
// Into the run, at the fork; one that is summed only is not. A region that its source does not
// publish is not counted.
void publish(RegionRecord* region);
// The regions summed only, counted at their joins, and those of them that are not in the
// recording, since its rings had taken all the room they may.
void count_summed(const RegionRecord& region);
std::uint64_t summed_regions();
std::uint64_t unrecorded_regions();
// From now on, regions past the bound go round rings, for the recording, and `wake` is called
// where a ring is full, to have the recording's thread write them now; none to stop.
void ring_past_bound(void (*wake)());
// The regions in the rings published since the last call, newest first, for the recording to
// write each and hand its room back (`out`). Taken, not walked as the others are: a room handed
// back comes round again.
RegionRecord* take_ringed();
// Acquires the published regions, and `region` as it was made: a member that finds its region
// through the runtime's own hand-over, which ThreadSanitizer cannot see, calls this to show it
// the order. Only for ThreadSanitizer: elsewhere the hand-over orders it, and the two loads, one
// of a line that every fork writes, would be on every member's start.
#if defined(__SANITIZE_THREAD__)
#define TIMELINE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TIMELINE_THREAD_SANITIZER 1
#endif
#endif
#if defined(TIMELINE_THREAD_SANITIZER)
void acquire_region(const RegionRecord* region);
#else
inline void acquire_region(const RegionRecord* /*region*/) {}
#endif
// The region published last, which leads to the one before it, and so on.
const RegionRecord* newest_region();

// The entry point call that the calling thread is passing on, from now on until the next; null
// while there is none.
void set_entry_call(const EntryCall* call);
const EntryCall* entry_call();

// Names the runtime whose code is at `address` (a function of its), what it reports and the
// source that reports its regions. The first source to report names it; the tools interface,
// where it is active, says more than the entry points do, and takes over from interposition at
// the fork in which the runtime started it.
void identify_runtime(Source source, const void* address, const char* version);
// Whether `source` reports the run. A runtime may offer both sources (libomp runs GCC's programs
// through libgomp's entry points), and only the one that reports it records its regions.
bool reported_by(Source source);
// The runtime's library, what it reports of itself and the source that reports it, once a
// source has named it: false until then.
bool identified_runtime(Source& source, const char*& library, const char*& version);
// Whether `address` is in the runtime's library, or in this one, which calls the program's
// bodies for the runtime where it interposes: code that is never the program's. False until the
// runtime is named.
bool runtime_code(const void* address);

}  // namespace timeline

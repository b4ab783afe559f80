// What the renderers draw: a finished run, read once from the recording when the program ends.
// Plain values, so that every renderer is a pure function of a Run and can be tested on a Run
// made by hand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace timeline {

using Time = std::int64_t;  // nanoseconds

// How the tool learnt of the regions.
enum class Source : std::uint8_t {
    ompt,           // the runtime's tools interface reports every event
    interposition,  // the runtime's entry points, wrapped: no thread start, no barrier exit
};

// What a member did inside a region, each in nanoseconds from the region's fork. A member's
// spans nest: chunks in their loop, a task run in the body, a barrier or the task that waits,
// a lock's wait and hold where the member took it.

// A member's part in a worksharing loop, from the loop's start on it to its end.
struct LoopPart {
    unsigned loop = 0;              // the loop's number in the region, from 1
    Time from = 0;
    Time to = 0;
    std::uint64_t chunks = 0;       // handed to this member, exact even where their detail is dropped
    std::uint64_t iterations = 0;   // in those chunks
};

// Iterations of a loop that a member was handed at once. Iterations are logical, counted from 0:
// (i - start) / step, whatever the loop's bounds and direction.
struct Chunk {
    unsigned loop = 0;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    Time from = 0;
    Time to = 0;
};

// An explicit task run on this member: from its start or resumption to its completion or a
// switch away.
struct TaskRun {
    std::uint64_t task = 0;         // unique in the run
    std::uint64_t created_by = 0;   // the kernel's id of the thread that created it
    Time from = 0;
    Time to = 0;
};

enum class LockKind { critical, lock, nest_lock, ordered, atomic };

// A mutual exclusion taken: waited for from `requested`, held from `acquired` to `released`.
struct LockUse {
    LockKind kind = LockKind::critical;
    std::string name;               // a named critical section's, where the symbol table has it
    Time requested = 0;
    Time acquired = 0;
    Time released = 0;
};

enum class WaitKind {
    explicit_barrier,   // #pragma omp barrier
    implicit_barrier,   // at the end of a worksharing construct
    unknown_barrier,    // a barrier that the runtime does not say which (libgomp's GOMP_barrier)
    taskwait,
    taskgroup,
};

// A wait inside the body, or inside a task. What of it the member spent running tasks is in the
// task runs within it.
struct Wait {
    WaitKind kind = WaitKind::explicit_barrier;
    Time from = 0;
    Time to = 0;
};

// A single construct on the member that executed it, or a section on the member that ran it.
enum class ConstructKind { single, section };
struct Construct {
    ConstructKind kind = ConstructKind::single;
    unsigned section = 0;           // from 1; 0 where the runtime does not say which
    Time from = 0;
    Time to = 0;
};

// What the member's records hold of each kind, exact even where the detail beyond the tool's
// bound for records is dropped, and the times spent: waits net of the tasks run inside them.
struct Totals {
    std::uint64_t task_runs = 0;
    Time tasks = 0;                 // running tasks, outermost runs only
    Time tasks_at_barrier = 0;      // of that, at the region's own barrier
    std::uint64_t lock_uses = 0;
    Time lock_waits = 0;
    Time lock_held = 0;
    std::uint64_t barrier_waits = 0;  // explicit, implicit and unknown barriers inside the body
    Time explicit_barriers = 0;
    Time implicit_barriers = 0;
    Time unknown_barriers = 0;
    std::uint64_t task_waits = 0;   // taskwait and taskgroup
    Time taskwaits = 0;
    std::uint64_t dropped = 0;      // detail not kept: chunks, runs, uses and waits
};

// A member's part in a region in time, and the totals of what it did inside its body, in
// nanoseconds from the region's fork: what the figures of where the time went are made of.
struct Part {
    Time started = 0;                // its body began
    Time body_ended = 0;             // its body ended: it arrived at the implicit barrier
    // It left the barrier, at the latest at the join. Where the source sees no barrier exit, it
    // is the join.
    Time released = 0;
    Totals totals;
};

// One member's part in a region, in nanoseconds from the region's fork.
struct Lane : Part {
    unsigned member = 0;             // its number in the team, omp_get_thread_num()
    std::uint64_t os_thread = 0;     // the kernel's id of its thread
    bool initial = false;            // it is the process's initial thread
    // When its thread began, if the source sees it: before the fork (negative) for a thread that
    // an earlier region started.
    std::optional<Time> thread_began;
    std::vector<LoopPart> loops;
    std::vector<Chunk> chunks;
    std::vector<TaskRun> tasks;
    std::vector<LockUse> locks;
    std::vector<Wait> waits;
    std::vector<Construct> constructs;
};

// Where the time of regions goes, summed over regions: what the summary by site and the whole
// run's figures are made of. Each member's part of a region is its time from the fork to the
// join: starting (the primary forming the team; a worker's thread waiting to start its body),
// working (its body, less its waits there, and its task runs at the barrier), waiting at barriers
// (the region's own and those inside the body, less the tasks run there), and the rest (waiting
// for locks and at taskwaits, the primary ending the team). A region that a signal stopped counts
// to the stop.
struct Figures {
    std::uint64_t regions = 0;
    std::uint64_t open = 0;  // of them, still open at the stop
    Time span = 0;          // fork to join
    Time member_time = 0;   // each member's fork to join
    Time working = 0;
    Time starting = 0;
    Time barriers = 0;
    bool barriers_inferred = false;  // the region's barrier waits end at the join, unseen
    Time longest_bodies = 0;     // each region's longest body
    Time mean_bodies = 0;        // each region's mean body
};

// The code that forked regions, in parts: its function where a symbol table names it, and its
// place, file and line, where debug information has one; else its module and the offset in it.
// A function without a place has its offset too where that tells two of its sites apart. Calls
// that resolve to the same parts (copies of a call that the compiler made) are one site. A fork
// that left no address of the program's (the last call of a region's body) is inside the body of
// the region that made it, named inside_words and then that region's site, or "a task" outside
// any region.
constexpr const char inside_words[] = "inside ";
struct Site {
    std::string function;                // demangled
    std::string file;                    // without its directory
    unsigned line = 0;                   // 0 where there is no place
    std::string module;                  // without its directory, where no symbol names the code
    std::optional<std::uint64_t> offset;
    unsigned inside = 0;                 // bodies deep, inside the site of the rest, if any
    Figures figures;                     // of every region it forked, whether drawn or not

    static Site at_place(std::string function, std::string file, unsigned line)
    {
        Site site;
        site.function = std::move(function);
        site.file = std::move(file);
        site.line = line;
        return site;
    }
    static Site in_function(std::string function, std::optional<std::uint64_t> offset = {})
    {
        Site site;
        site.function = std::move(function);
        site.offset = offset;
        return site;
    }
    static Site in_module(std::string module, std::uint64_t offset)
    {
        Site site;
        site.module = std::move(module);
        site.offset = offset;
        return site;
    }
    static Site inside_of(Site around)
    {
        ++around.inside;
        return around;
    }
};

// A loop's schedule as the runtime reports it: its kind, and its chunk size where given.
struct Schedule {
    enum Kind : std::uint8_t { unknown, static_kind, dynamic_kind, guided_kind, auto_kind };
    Kind kind = unknown;
    std::uint64_t chunk = 0;  // 0: not given
};

// A worksharing loop of a region, which every member meets in the same order.
struct Loop {
    unsigned number = 0;                       // from 1
    Schedule schedule;
    std::optional<std::uint64_t> iterations;   // where the runtime reports them
    // Every chunk is in the run, and together they hand out each iteration once: the runtime
    // reports every chunk, and none was dropped.
    bool chunks_complete = false;
    bool chunks_dropped = false;  // the runtime reported them, but not all were kept
    std::uint64_t chunks = 0;     // handed out to every member, as count_chunks() sums them
};

struct Region {
    unsigned number = 0;         // 1, 2, ... in the order of the forks
    unsigned site = 0;           // its index in Run::sites, from 1; 0 where it is not known
    unsigned level = 1;          // 1 for a region that the initial task forked
    unsigned parent = 0;         // the region whose member forked this one; 0 for none
    unsigned parent_member = 0;  // that member's number
    unsigned team = 0;
    bool joined = true;          // false where a signal stopped the run inside it
    Time fork = 0;               // from the start of the run
    Time span = 1;               // fork to join, at least 1
    std::vector<Lane> lanes;     // one per member, in the members' order
    std::vector<Loop> loops;     // in their order
    // Tasks of taskloop constructs that the source cannot time (interposition): counted only.
    std::uint64_t untimed_tasks = 0;
};

struct Runtime {
    Source source = Source::ompt;
    std::string library;  // the runtime's shared library, as loaded; empty if unknown
    std::string version;  // as the runtime reports it; empty if it reports none
};

// A call of MPI's that can wait, on the thread that made it, from the run's start.
struct MpiCall {
    std::uint64_t os_thread = 0;
    std::string call;  // "MPI_Allreduce"
    Time from = 0;
    Time to = 0;
};

// The calls of one name that a thread made, and the time in them: exact even where the detail
// of some was dropped past the tool's bound for records.
struct MpiTotal {
    std::string call;
    std::uint64_t calls = 0;
    Time time = 0;
};

// A thread that called MPI, with its totals of each call it made, in the order of the calls'
// table (mpi_calls.h).
struct MpiThread {
    std::uint64_t os_thread = 0;
    bool initial = false;         // the process's initial thread
    std::vector<MpiTotal> totals;
    std::uint64_t dropped = 0;    // calls whose detail was not kept
};

struct Run {
    Runtime runtime;
    std::uint64_t pid = 0;
    std::string host;             // the machine's name, where known
    long long rank = -1;          // its rank in an MPI job, -1 for none
    // The steady clock at the run's time zero: processes of one host share that clock.
    Time origin = 0;
    Time length = 0;              // from the start of the tool to the end of the run
    std::vector<Region> regions;  // every region that joined, in the order of the forks
    std::size_t unjoined = 0;     // regions that never joined: the program ended inside them
    // Regions past the tool's bound for records: in their sites' figures, but neither drawn nor
    // traced. Region numbers count them, so that a region's number is its place among all.
    std::uint64_t summed_only = 0;
    std::uint64_t unrecorded = 0;  // of those, the ones that the recording could not take
    std::vector<Site> sites;      // in the order in which they first forked
    int stopped_by = 0;           // the signal that stopped the run, 0 for none
    // The MPI calls that can wait, every thread's, in the order of their starts; the threads that
    // made them; and when MPI_Init or MPI_Init_thread returned, from the run's start. None in a
    // program that does not use MPI.
    std::vector<MpiCall> mpi_calls;
    std::vector<MpiThread> mpi_threads;
    std::optional<Time> mpi_initialised;
    // The region that the chart and the picture are asked to draw, by its number; 0 for those
    // that they choose.
    unsigned asked = 0;
};

}  // namespace timeline

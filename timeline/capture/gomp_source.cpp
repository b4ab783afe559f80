// The interposition source, for GCC's libgomp, which has no tools interface: this library, loaded
// before the runtime, defines the entry points that GCC emits for a parallel construct. Each
// finds the runtime's own with dlsym(RTLD_NEXT), once, and hands it run_member() in place of the
// outlined body: every member then records its start and end around the real body. The fork is
// the call, the join its return. The runtime tells nothing of its threads' start or of the
// barrier: a member's wait is inferred, from the end of its body to the join. What the members
// do inside their bodies, gomp_constructs.cpp records.
//
// LLVM's libomp offers the same entry points, for programs that GCC built; where its tools
// interface reports the run, the calls only pass through, and the regions are its own.
#include "capture/activity.h"
#include "capture/gomp.h"
#include "capture/next.h"
#include "capture/closing.h"
#include "capture/recording.h"
#include "capture/recorder.h"
#include "capture/stopping.h"

#include <algorithm>
#include <type_traits>

#include <unistd.h>

namespace timeline::gomp {

namespace {

using Body = void (*)(void*);

// The runtime's queries, which run_member() asks on each member's own thread.
int thread_number()
{
    static const auto real = next<int (*)()>("omp_get_thread_num");
    return real();
}

int team_size()
{
    static const auto real = next<int (*)()>("omp_get_num_threads");
    return real();
}

int default_team()
{
    static const auto real = next<int (*)()>("omp_get_max_threads");
    return real();
}

// The calling thread's kernel id and whether it is the initial thread, learnt the first time it
// becomes a member.
struct ThreadIdentity {
    std::uint64_t os_thread = 0;
    bool initial = false;
};
thread_local ThreadIdentity identity;

const ThreadIdentity& this_thread()
{
    if (identity.os_thread == 0)
        identity = ThreadIdentity{os_thread_id(), static_cast<pid_t>(os_thread_id()) == getpid()};
    return identity;
}


// A member begins: a worker in a thread of its own, the primary inside whatever its thread was
// doing (the body of an outer region's member, for a nested region).
MemberRecord* member_starts(RegionRecord* region, unsigned number, Time started)
{
    MemberRecord* member = region->member(number);
    if (member == nullptr)
        return nullptr;
    const ThreadIdentity& thread = this_thread();
    if (number == 0)
        region->team.store(static_cast<unsigned>(team_size()), std::memory_order_relaxed);
    member->start(region, number, started, thread.os_thread, thread.initial);
    if (!region->summed_only)
        fetch_next(*member, *region);
    if (number == 0)
        member_begins(member);
    else
        worker_begins(member);
    return member;
}

// The region is what the runtime hands to every member, in place of the program's data: a line
// of it that each member reads as it starts anyway.
void run_member(void* data)
{
    const Time started = now();
    auto* region = static_cast<RegionRecord*>(data);
    const auto number = static_cast<unsigned>(thread_number());
    // The tools interface may have started inside this region's fork, the first (libomp runs
    // GCC's programs): then the region is its own.
    if (!recording() || member_starts(region, number, started) == nullptr) {
        region->body(region->data);
        return;
    }
    const EntryCall& loop = region->entry;
    if (loop.loop)
        combined_loop_begins(started, static_cast<long>(loop.start), static_cast<long>(loop.end),
                             static_cast<long>(loop.step), loop.schedule);
    region->body(region->data);
    // The member stays its thread's through the barrier, where it may run tasks: the primary's
    // until the join, a worker's until its thread's next part.
    body_ends(now());
}

// The fork: a region for the call about to be made, with room for the team that `num_threads`
// (0 for no clause, 1 for an if clause that is false) allows; none if memory ran out.
RegionRecord* fork(const EntryCall& call, Body body, void* data, unsigned num_threads,
                   const void* runtime_function, bool reductions)
{
    const Time time = now();
    identify_runtime(Source::interposition, runtime_function, "");
    watch_for_stops();
    start_recording();
    const unsigned capacity =
        num_threads != 0 ? num_threads : static_cast<unsigned>(std::max(default_team(), 1));
    RegionRecord* region =
        open_region(Source::interposition, time, capacity, current_member(), call.caller);
    if (region != nullptr) {
        region->first_word = reductions ? *static_cast<void**>(data) : nullptr;
        region->body = body;
        region->data = data;
        region->entry = call;
        publish(region);
    }
    return region;
}

void join(RegionRecord* region)
{
    close_region(*region, now());
    if (recording())
        member_ends(region->member(0));
}

// Calls the runtime's `real` for a region that the program's code at `caller` forks, recorded,
// unless the tools interface reports the run. It sees the call from inside the runtime, where
// it reports the run or starts in the call (the first, on libomp), so the call is passed on.
// `call` is the combined parallel loop that the call forks, if any.
template <typename Real, typename... Rest>
auto run_region(const void* caller, EntryCall call, Real real, Body body, void* data,
                unsigned num_threads, Rest... rest)
{
    constexpr bool reductions = !std::is_void_v<decltype(real(body, data, num_threads, rest...))>;
    call.caller = caller;
    const PassingOn passing(call);
    if (!recording())
        return real(body, data, num_threads, rest...);
    RegionRecord* region =
        fork(call, body, data, num_threads, reinterpret_cast<const void*>(real), reductions);
    if (region == nullptr)
        return real(body, data, num_threads, rest...);
    if constexpr (reductions) {
        const auto result = real(&run_member, region, num_threads, rest...);
        join(region);
        return result;
    } else {
        real(&run_member, region, num_threads, rest...);
        join(region);
    }
}

// The regions that GCC before 4.9 opens with GOMP_parallel_start and closes with
// GOMP_parallel_end, the primary running the body itself in between: each thread's open ones.
struct Open {
    RegionRecord* region;
    Open* previous;
};
thread_local Open* open_regions = nullptr;

}  // namespace

}  // namespace timeline::gomp

using namespace timeline;
using gomp::Body;

#define FORKJOIN_TIMELINE_ENTRY extern "C" __attribute__((visibility("default")))
#define FORKJOIN_TIMELINE_REAL(name) static const auto real = next<decltype(&(name))>(#name)

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel(Body body, void* data, unsigned num_threads,
                                           unsigned flags)
{
    FORKJOIN_TIMELINE_REAL(GOMP_parallel);
    gomp::run_region(__builtin_return_address(0), {}, real, body, data, num_threads, flags);
}

FORKJOIN_TIMELINE_ENTRY unsigned GOMP_parallel_reductions(Body body, void* data,
                                                          unsigned num_threads, unsigned flags)
{
    FORKJOIN_TIMELINE_REAL(GOMP_parallel_reductions);
    return gomp::run_region(__builtin_return_address(0), {}, real, body, data, num_threads,
                            flags);
}

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel_sections(Body body, void* data, unsigned num_threads,
                                                    unsigned count, unsigned flags)
{
    FORKJOIN_TIMELINE_REAL(GOMP_parallel_sections);
    gomp::run_region(__builtin_return_address(0), {}, real, body, data, num_threads, count,
                     flags);
}

// A combined parallel loop: with a chunk size, or (runtime schedules) without one. Its members
// begin the loop with their bodies.
#define FORKJOIN_TIMELINE_PARALLEL_LOOP(name, kind)                                            \
    FORKJOIN_TIMELINE_ENTRY void name(Body body, void* data, unsigned num_threads, long start,  \
                                      long end, long increment, long chunk, unsigned flags)     \
    {                                                                                          \
        FORKJOIN_TIMELINE_REAL(name);                                                          \
        const EntryCall loop{nullptr, true, start, increment,                                  \
                             Schedule{kind, static_cast<std::uint64_t>(chunk)}, end};          \
        gomp::run_region(__builtin_return_address(0), loop, real, body, data, num_threads,     \
                         start, end, increment, chunk, flags);                                 \
    }
#define FORKJOIN_TIMELINE_PARALLEL_RUNTIME_LOOP(name)                                          \
    FORKJOIN_TIMELINE_ENTRY void name(Body body, void* data, unsigned num_threads, long start,  \
                                      long end, long increment, unsigned flags)                 \
    {                                                                                          \
        FORKJOIN_TIMELINE_REAL(name);                                                          \
        const EntryCall loop{nullptr, true, start, increment, gomp::runtime_schedule(), end};  \
        gomp::run_region(__builtin_return_address(0), loop, real, body, data, num_threads,     \
                         start, end, increment, flags);                                        \
    }

FORKJOIN_TIMELINE_PARALLEL_LOOP(GOMP_parallel_loop_static, Schedule::static_kind)
FORKJOIN_TIMELINE_PARALLEL_LOOP(GOMP_parallel_loop_dynamic, Schedule::dynamic_kind)
FORKJOIN_TIMELINE_PARALLEL_LOOP(GOMP_parallel_loop_guided, Schedule::guided_kind)
FORKJOIN_TIMELINE_PARALLEL_LOOP(GOMP_parallel_loop_nonmonotonic_dynamic, Schedule::dynamic_kind)
FORKJOIN_TIMELINE_PARALLEL_LOOP(GOMP_parallel_loop_nonmonotonic_guided, Schedule::guided_kind)
FORKJOIN_TIMELINE_PARALLEL_RUNTIME_LOOP(GOMP_parallel_loop_runtime)
FORKJOIN_TIMELINE_PARALLEL_RUNTIME_LOOP(GOMP_parallel_loop_nonmonotonic_runtime)
FORKJOIN_TIMELINE_PARALLEL_RUNTIME_LOOP(GOMP_parallel_loop_maybe_nonmonotonic_runtime)

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel_start(Body body, void* data, unsigned num_threads)
{
    FORKJOIN_TIMELINE_REAL(GOMP_parallel_start);
    // Every start is matched by an end, recorded or not, so each pushes what its end pops.
    const void* caller = __builtin_return_address(0);
    EntryCall call;
    call.caller = caller;
    const gomp::PassingOn passing(call);
    RegionRecord* region =
        gomp::recording()
            ? gomp::fork(call, body, data, num_threads, reinterpret_cast<const void*>(real), false)
            : nullptr;
    gomp::open_regions = new gomp::Open{region, gomp::open_regions};
    if (region == nullptr) {
        real(body, data, num_threads);
        return;
    }
    real(&gomp::run_member, region, num_threads);
    // The workers run their bodies now; the primary runs its own once this returns, unless the
    // tools interface started in the fork.
    if (gomp::recording())
        gomp::member_starts(region, 0, now());
}

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_parallel_end);
    gomp::Open* const open = gomp::open_regions;
    RegionRecord* const region = open != nullptr ? open->region : nullptr;
    if (open != nullptr)
        gomp::open_regions = open->previous;
    if (region != nullptr && gomp::recording())
        body_ends(now());
    real();
    if (region != nullptr)
        gomp::join(region);
    delete open;
}

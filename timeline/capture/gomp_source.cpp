// The interposition source, for GCC's libgomp, which has no tools interface: this library, loaded
// before the runtime, defines the entry points that GCC emits for a parallel construct. Each
// finds the runtime's own with dlsym(RTLD_NEXT), once, and hands it run_member() in place of the
// outlined body: every member then records its start and end around the real body. The fork is
// the call, the join its return. The runtime tells nothing of its threads' start or of the
// barrier: a member's wait is inferred, from the end of its body to the join.
//
// LLVM's libomp offers the same entry points, for programs that GCC built; where its tools
// interface reports the run, the calls only pass through, and the regions are its own.
#include "capture/recording.h"
#include "message.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include <dlfcn.h>
#include <unistd.h>

namespace timeline {

namespace {

using Body = void (*)(void*);

// The runtime's function of that name, after this library; resolved once, at the first call.
template <typename Function>
Function next(const char* name)
{
    void* const function = dlsym(RTLD_NEXT, name);
    if (function == nullptr) {
        say(std::string("the program calls ") + name +
            ", but no OpenMP runtime after the tool defines it");
        std::abort();
    }
    return reinterpret_cast<Function>(function);
}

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

struct Thread {
    std::uint64_t os_thread = 0;  // 0 until the thread first becomes a member
    bool initial = false;
    MemberRecord* member = nullptr;  // the member whose body the thread runs
};
thread_local Thread self;

// The calling thread, learnt the first time it becomes a member.
Thread& this_thread()
{
    if (self.os_thread == 0)
        self = Thread{os_thread_id(), static_cast<pid_t>(os_thread_id()) == getpid(), nullptr};
    return self;
}

// What the runtime hands to every member in place of the program's data. The runtime reads the
// first word of a region's data where the region has task reductions, so it is the program's.
struct Handoff {
    void* first_word = nullptr;
    RegionRecord* region = nullptr;
};

void run_member(void* data)
{
    const Time started = now();
    RegionRecord* region = static_cast<Handoff*>(data)->region;
    const auto number = static_cast<unsigned>(thread_number());
    MemberRecord* member = region->member(number);
    if (member == nullptr) {
        region->body(region->data);
        return;
    }
    const Thread& thread = this_thread();
    if (number == 0)
        region->team.store(static_cast<unsigned>(team_size()), std::memory_order_relaxed);
    member->start(started, thread.os_thread, thread.initial);
    MemberRecord* const outer = self.member;
    self.member = member;
    region->body(region->data);
    self.member = outer;
    member->end_body(now());
}

// The fork: a region for the call about to be made, with room for the team that `num_threads`
// (0 for no clause, 1 for an if clause that is false) allows; none if memory ran out.
Handoff fork(Body body, void* data, unsigned num_threads, const void* runtime_function,
             bool reductions)
{
    const Time time = now();
    identify_runtime(Source::interposition, runtime_function, "");
    const unsigned capacity =
        num_threads != 0 ? num_threads : static_cast<unsigned>(std::max(default_team(), 1));
    RegionRecord* region = open_region(Source::interposition, time, capacity, self.member);
    if (region != nullptr) {
        region->body = body;
        region->data = data;
        publish(region);
    }
    return Handoff{reductions ? *static_cast<void**>(data) : nullptr, region};
}

void join(RegionRecord* region)
{
    region->join.store(now(), std::memory_order_relaxed);
}

// Calls the runtime's `real` for a region, recorded, unless the tools interface reports the run.
template <typename Real, typename... Rest>
auto run_region(Real real, Body body, void* data, unsigned num_threads, Rest... rest)
{
    constexpr bool reductions = !std::is_void_v<decltype(real(body, data, num_threads, rest...))>;
    if (reported_by(Source::ompt))
        return real(body, data, num_threads, rest...);
    Handoff handoff =
        fork(body, data, num_threads, reinterpret_cast<const void*>(real), reductions);
    if (handoff.region == nullptr)
        return real(body, data, num_threads, rest...);
    if constexpr (reductions) {
        const auto result = real(&run_member, &handoff, num_threads, rest...);
        join(handoff.region);
        return result;
    } else {
        real(&run_member, &handoff, num_threads, rest...);
        join(handoff.region);
    }
}

// The regions that GCC before 4.9 opens with GOMP_parallel_start and closes with
// GOMP_parallel_end, the primary running the body itself in between: each thread's open ones.
struct Open {
    Handoff handoff;
    MemberRecord* outer;
    Open* previous;
};
thread_local Open* open_regions = nullptr;

}  // namespace

}  // namespace timeline

using timeline::Body;
using timeline::run_region;

#define FORKJOIN_TIMELINE_ENTRY extern "C" __attribute__((visibility("default")))

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel(Body body, void* data, unsigned num_threads,
                                           unsigned flags)
{
    static const auto real = timeline::next<decltype(&GOMP_parallel)>("GOMP_parallel");
    run_region(real, body, data, num_threads, flags);
}

FORKJOIN_TIMELINE_ENTRY unsigned GOMP_parallel_reductions(Body body, void* data,
                                                          unsigned num_threads, unsigned flags)
{
    static const auto real =
        timeline::next<decltype(&GOMP_parallel_reductions)>("GOMP_parallel_reductions");
    return run_region(real, body, data, num_threads, flags);
}

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel_sections(Body body, void* data, unsigned num_threads,
                                                    unsigned count, unsigned flags)
{
    static const auto real =
        timeline::next<decltype(&GOMP_parallel_sections)>("GOMP_parallel_sections");
    run_region(real, body, data, num_threads, count, flags);
}

// A combined parallel loop: with a chunk size, or (runtime schedules) without one.
#define FORKJOIN_TIMELINE_LOOP(name)                                                           \
    FORKJOIN_TIMELINE_ENTRY void name(Body body, void* data, unsigned num_threads, long start,  \
                                      long end, long increment, long chunk, unsigned flags)     \
    {                                                                                          \
        static const auto real = timeline::next<decltype(&(name))>(#name);                     \
        run_region(real, body, data, num_threads, start, end, increment, chunk, flags);           \
    }
#define FORKJOIN_TIMELINE_RUNTIME_LOOP(name)                                                   \
    FORKJOIN_TIMELINE_ENTRY void name(Body body, void* data, unsigned num_threads, long start,  \
                                      long end, long increment, unsigned flags)                 \
    {                                                                                          \
        static const auto real = timeline::next<decltype(&(name))>(#name);                     \
        run_region(real, body, data, num_threads, start, end, increment, flags);                  \
    }

FORKJOIN_TIMELINE_LOOP(GOMP_parallel_loop_static)
FORKJOIN_TIMELINE_LOOP(GOMP_parallel_loop_dynamic)
FORKJOIN_TIMELINE_LOOP(GOMP_parallel_loop_guided)
FORKJOIN_TIMELINE_LOOP(GOMP_parallel_loop_nonmonotonic_dynamic)
FORKJOIN_TIMELINE_LOOP(GOMP_parallel_loop_nonmonotonic_guided)
FORKJOIN_TIMELINE_RUNTIME_LOOP(GOMP_parallel_loop_runtime)
FORKJOIN_TIMELINE_RUNTIME_LOOP(GOMP_parallel_loop_nonmonotonic_runtime)
FORKJOIN_TIMELINE_RUNTIME_LOOP(GOMP_parallel_loop_maybe_nonmonotonic_runtime)

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel_start(Body body, void* data, unsigned num_threads)
{
    using namespace timeline;
    static const auto real = next<decltype(&GOMP_parallel_start)>("GOMP_parallel_start");
    // Every start is matched by an end, recorded or not, so each pushes what its end pops.
    const Handoff handoff =
        reported_by(Source::ompt) ? Handoff{}
                      : fork(body, data, num_threads, reinterpret_cast<const void*>(real), false);
    auto* open = new Open{handoff, self.member, open_regions};
    open_regions = open;
    RegionRecord* region = open->handoff.region;
    if (region == nullptr) {
        real(body, data, num_threads);
        return;
    }
    real(&run_member, &open->handoff, num_threads);
    // The workers run their bodies now; the primary runs its own once this returns.
    region->team.store(static_cast<unsigned>(team_size()), std::memory_order_relaxed);
    Thread& thread = this_thread();
    if (MemberRecord* primary = region->member(0)) {
        primary->start(now(), thread.os_thread, thread.initial);
        thread.member = primary;
    }
}

FORKJOIN_TIMELINE_ENTRY void GOMP_parallel_end()
{
    using namespace timeline;
    static const auto real = next<decltype(&GOMP_parallel_end)>("GOMP_parallel_end");
    Open* const open = open_regions;
    RegionRecord* const region = open != nullptr ? open->handoff.region : nullptr;
    if (open != nullptr) {
        open_regions = open->previous;
        self.member = open->outer;
    }
    if (region != nullptr) {
        if (MemberRecord* primary = region->member(0))
            primary->end_body(now());
    }
    real();
    if (region != nullptr)
        join(region);
    delete open;
}

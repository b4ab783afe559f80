// The interposition source inside a region: the entry points that GCC emits for the constructs
// in a body, each recorded on the member's thread around the runtime's own. Worksharing loops
// hand out chunks through *_start and *_next, in the program's own iteration values; sections
// their numbers; single its executor; GOMP_barrier serves an explicit barrier and the end of a
// static loop or a single alike; tasks are timed where they run, by a wrapper of their function.
// GCC computes static schedules in the program itself, so that no entry point shows them.
#include "capture/activity.h"
#include "capture/gomp.h"
#include "capture/next.h"

#include <algorithm>
#include <cstring>

namespace timeline::gomp {

namespace {

using ull = unsigned long long;
// A bound's pointer, as the entry points hand a chunk back.
template <typename Bound>
using Pointer = Bound*;

Schedule::Kind schedule_kind(long kind)
{
    // GCC's GFS_* of the schedule, without its monotonic bit; omp_sched_t of omp_get_schedule
    // agrees for all but runtime, which neither ever is.
    switch (kind & 0x7FFFFFFF) {
    case 1: return Schedule::static_kind;
    case 2: return Schedule::dynamic_kind;
    case 3: return Schedule::guided_kind;
    case 4: return Schedule::auto_kind;
    default: return Schedule::unknown;
    }
}

using timeline::iterations;

std::uint64_t iterations(long start, long end, long increment)
{
    return iterations(static_cast<ull>(start), static_cast<ull>(end), static_cast<ull>(increment),
                      increment > 0);
}

// A loop's start, and its first chunk where there is one.
template <typename Call, typename Bound>
bool start_loop(Call call, std::uint64_t count, Schedule schedule, Bound start, Bound increment,
                Bound* first, Bound* end)
{
    if (!recording()) {
        const EntryCall entry{nullptr, true, static_cast<long long>(start),
                              static_cast<long long>(increment), schedule};
        const PassingOn passing(entry);
        return call();
    }
    const Time time = now();
    const bool more = call();
    loop_begins(time, count, schedule);
    set_loop_bounds(static_cast<long long>(start), static_cast<long long>(increment));
    if (more && first != nullptr && end != nullptr)
        chunk_between(now(), static_cast<long long>(*first), static_cast<long long>(*end));
    return more;
}

// The next chunk, or the end of the member's last one.
template <typename Call, typename Bound>
bool next_chunk(Call call, Bound* first, Bound* end)
{
    if (!recording())
        return call();
    const bool more = call();
    const Time time = now();
    if (more)
        chunk_between(time, static_cast<long long>(*first), static_cast<long long>(*end));
    else
        chunk_ends(time);
    return more;
}

// A wait inside the runtime's `call`, of `kind`.
template <typename Call>
auto waiting(WaitKind kind, Call call)
{
    if (!recording())
        return call();
    wait_begins(now(), kind);
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        wait_ends(now());
    } else {
        const auto result = call();
        wait_ends(now());
        return result;
    }
}

// The end of a worksharing construct: its loop or its section ends, then its implicit barrier,
// where it has one.
template <typename Call>
auto construct_end(bool barrier, Call call)
{
    if (!recording())
        return call();
    const Time time = now();
    loop_ends(time);
    construct_ends(time);
    if (!barrier)
        return call();
    return waiting(WaitKind::implicit_barrier, call);
}

// A mutual exclusion that `call` takes, or that it lets go of.
template <typename Call>
auto take(LockKind kind, const void* lock, const void* named_by, Call call)
{
    if (!recording())
        return call();
    const auto address = reinterpret_cast<std::uint64_t>(lock);
    lock_requested(now(), address, kind, reinterpret_cast<std::uint64_t>(named_by));
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        lock_acquired(now(), address);
    } else {
        // omp_test_lock: nonzero where it took the lock. A test in vain is no use of the lock.
        const auto result = call();
        if (result != 0)
            lock_acquired(now(), address);
        return result;
    }
}

template <typename Call>
void let_go(const void* lock, Call call)
{
    if (recording())
        lock_released(now(), reinterpret_cast<std::uint64_t>(lock));
    call();
}

// What stands for the locks that the runtime keeps within itself: any address that is not the
// program's.
const char unnamed_critical = 0;
const char atomic_lock = 0;
const char ordered_lock = 0;

// A task of the program's, timed where it runs: the runtime copies this header in front of the
// task's own data and calls run_task in place of the task's function.
struct TaskHeader {
    void (*body)(void*);
    std::uint64_t task;
    std::uint64_t created_by;
    std::size_t offset;  // of the task's own data
};
// What copy_task copies the header and the data from.
struct TaskSource {
    TaskHeader header;
    void (*copy)(void*, void*);  // the program's, or none for a copy of `size` bytes
    void* data;
    std::size_t size;
};

void run_task(void* block)
{
    const TaskHeader header = *static_cast<TaskHeader*>(block);
    task_begins(now(), header.task, header.created_by);
    header.body(static_cast<char*>(block) + header.offset);
    task_ends(now(), header.task);
}

void copy_task(void* destination, void* from)
{
    const auto* source = static_cast<TaskSource*>(from);
    auto* header = static_cast<TaskHeader*>(destination);
    *header = source->header;
    void* data = static_cast<char*>(destination) + header->offset;
    if (source->copy != nullptr)
        source->copy(data, source->data);
    else
        std::memcpy(data, source->data, source->size);
}

std::uint64_t next_task_id()
{
    static std::atomic<std::uint64_t> made{0};
    return made.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The tasks that a taskloop makes, as libgomp divides `count` iterations among them.
std::uint64_t taskloop_tasks(std::uint64_t count, unsigned flags, unsigned long num_tasks)
{
    constexpr unsigned grainsize_flag = 0x200;
    constexpr unsigned strict_flag = 0x4000;
    if (count == 0)
        return 0;
    if ((flags & grainsize_flag) != 0) {
        const std::uint64_t grainsize = std::max<std::uint64_t>(num_tasks, 1);
        std::uint64_t tasks = count / grainsize;
        if ((flags & strict_flag) != 0 && count % grainsize != 0)
            ++tasks;
        return std::max<std::uint64_t>(tasks, 1);
    }
    if (num_tasks == 0) {
        static const auto team = next<int (*)()>("omp_get_num_threads");
        num_tasks = static_cast<unsigned long>(std::max(team(), 1));
    }
    return std::min<std::uint64_t>(num_tasks, count);
}

}  // namespace

Schedule runtime_schedule()
{
    static const auto real = next<void (*)(int*, int*)>("omp_get_schedule");
    int kind = 0;
    int chunk = 0;
    real(&kind, &chunk);
    return {schedule_kind(kind), chunk > 0 ? static_cast<std::uint64_t>(chunk) : 0};
}

void combined_loop_begins(Time time, long start, long end, long increment, Schedule schedule)
{
    loop_begins(time, iterations(start, end, increment), schedule);
    set_loop_bounds(start, increment);
}

}  // namespace timeline::gomp

using namespace timeline;
using gomp::ull;

#define FORKJOIN_TIMELINE_ENTRY extern "C" __attribute__((visibility("default")))
// The runtime's own of the entry point being defined, resolved at its first call.
#define FORKJOIN_TIMELINE_REAL(name) static const auto real = next<decltype(&(name))>(#name)

// Worksharing loops, of long bounds: with a chunk size, or with the schedule of the runtime.
#define FORKJOIN_TIMELINE_LOOP_START(name, kind)                                                \
    FORKJOIN_TIMELINE_ENTRY bool name(long start, long end, long increment, long chunk,         \
                                      long* first, long* last)                                 \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        return gomp::start_loop([&] { return real(start, end, increment, chunk, first, last); }, \
                                gomp::iterations(start, end, increment),                       \
                                Schedule{kind, static_cast<std::uint64_t>(chunk)}, start,      \
                                increment, first, last);                                       \
    }
#define FORKJOIN_TIMELINE_RUNTIME_LOOP_START(name)                                              \
    FORKJOIN_TIMELINE_ENTRY bool name(long start, long end, long increment, long* first,        \
                                      long* last)                                              \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        return gomp::start_loop([&] { return real(start, end, increment, first, last); },       \
                                gomp::iterations(start, end, increment),                       \
                                gomp::runtime_schedule(), start, increment, first, last);      \
    }
#define FORKJOIN_TIMELINE_LOOP_NEXT(name, Bound)                                                \
    FORKJOIN_TIMELINE_ENTRY bool name(gomp::Pointer<Bound> first, gomp::Pointer<Bound> last)    \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        return gomp::next_chunk([&] { return real(first, last); }, first, last);                \
    }
// Of unsigned long long bounds, counting up or down.
#define FORKJOIN_TIMELINE_ULL_LOOP_START(name, kind)                                            \
    FORKJOIN_TIMELINE_ENTRY bool name(bool up, ull start, ull end, ull increment, ull chunk,    \
                                      ull* first, ull* last)                                   \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        return gomp::start_loop(                                                                \
            [&] { return real(up, start, end, increment, chunk, first, last); },                \
            gomp::iterations(start, end, increment, up), Schedule{kind, chunk}, start,          \
            increment, first, last);                                                           \
    }
#define FORKJOIN_TIMELINE_ULL_RUNTIME_LOOP_START(name)                                          \
    FORKJOIN_TIMELINE_ENTRY bool name(bool up, ull start, ull end, ull increment, ull* first,   \
                                      ull* last)                                               \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        return gomp::start_loop([&] { return real(up, start, end, increment, first, last); },   \
                                gomp::iterations(start, end, increment, up),                   \
                                gomp::runtime_schedule(), start, increment, first, last);      \
    }

#define FORKJOIN_TIMELINE_LOOPS(prefix, kind)                                                   \
    FORKJOIN_TIMELINE_LOOP_START(GOMP_loop_##prefix##_start, kind)                              \
    FORKJOIN_TIMELINE_LOOP_NEXT(GOMP_loop_##prefix##_next, long)                                \
    FORKJOIN_TIMELINE_ULL_LOOP_START(GOMP_loop_ull_##prefix##_start, kind)                      \
    FORKJOIN_TIMELINE_LOOP_NEXT(GOMP_loop_ull_##prefix##_next, ull)
#define FORKJOIN_TIMELINE_RUNTIME_LOOPS(prefix)                                                 \
    FORKJOIN_TIMELINE_RUNTIME_LOOP_START(GOMP_loop_##prefix##_start)                            \
    FORKJOIN_TIMELINE_LOOP_NEXT(GOMP_loop_##prefix##_next, long)                                \
    FORKJOIN_TIMELINE_ULL_RUNTIME_LOOP_START(GOMP_loop_ull_##prefix##_start)                    \
    FORKJOIN_TIMELINE_LOOP_NEXT(GOMP_loop_ull_##prefix##_next, ull)

FORKJOIN_TIMELINE_LOOPS(static, Schedule::static_kind)
FORKJOIN_TIMELINE_LOOPS(dynamic, Schedule::dynamic_kind)
FORKJOIN_TIMELINE_LOOPS(guided, Schedule::guided_kind)
FORKJOIN_TIMELINE_LOOPS(nonmonotonic_dynamic, Schedule::dynamic_kind)
FORKJOIN_TIMELINE_LOOPS(nonmonotonic_guided, Schedule::guided_kind)
FORKJOIN_TIMELINE_LOOPS(ordered_static, Schedule::static_kind)
FORKJOIN_TIMELINE_LOOPS(ordered_dynamic, Schedule::dynamic_kind)
FORKJOIN_TIMELINE_LOOPS(ordered_guided, Schedule::guided_kind)
FORKJOIN_TIMELINE_RUNTIME_LOOPS(runtime)
FORKJOIN_TIMELINE_RUNTIME_LOOPS(nonmonotonic_runtime)
FORKJOIN_TIMELINE_RUNTIME_LOOPS(maybe_nonmonotonic_runtime)
FORKJOIN_TIMELINE_RUNTIME_LOOPS(ordered_runtime)

// The loops that GCC 9 and later open with one entry point for every schedule, where the loop
// has task reductions or an ordered clause.
#define FORKJOIN_TIMELINE_SCHEDULED_LOOP_START(name)                                            \
    FORKJOIN_TIMELINE_ENTRY bool name(long start, long end, long increment, long schedule,      \
                                      long chunk, long* first, long* last,                     \
                                      std::uintptr_t* reductions, void** memory)               \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        const Schedule kind = (schedule & 0x7FFFFFFF) == 0                                      \
                                  ? gomp::runtime_schedule()                                   \
                                  : Schedule{gomp::schedule_kind(schedule),                    \
                                             static_cast<std::uint64_t>(chunk)};               \
        return gomp::start_loop(                                                                \
            [&] {                                                                               \
                return real(start, end, increment, schedule, chunk, first, last, reductions,    \
                            memory);                                                            \
            },                                                                                  \
            gomp::iterations(start, end, increment), kind, start, increment, first, last);      \
    }
FORKJOIN_TIMELINE_SCHEDULED_LOOP_START(GOMP_loop_start)
FORKJOIN_TIMELINE_SCHEDULED_LOOP_START(GOMP_loop_ordered_start)

#define FORKJOIN_TIMELINE_ULL_SCHEDULED_LOOP_START(name)                                        \
    FORKJOIN_TIMELINE_ENTRY bool name(bool up, ull start, ull end, ull increment, long schedule, \
                                      ull chunk, ull* first, ull* last,                        \
                                      std::uintptr_t* reductions, void** memory)               \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        const Schedule kind = (schedule & 0x7FFFFFFF) == 0                                      \
                                  ? gomp::runtime_schedule()                                   \
                                  : Schedule{gomp::schedule_kind(schedule), chunk};            \
        return gomp::start_loop(                                                                \
            [&] {                                                                               \
                return real(up, start, end, increment, schedule, chunk, first, last,            \
                            reductions, memory);                                                \
            },                                                                                  \
            gomp::iterations(start, end, increment, up), kind, start, increment, first, last);  \
    }
FORKJOIN_TIMELINE_ULL_SCHEDULED_LOOP_START(GOMP_loop_ull_start)
FORKJOIN_TIMELINE_ULL_SCHEDULED_LOOP_START(GOMP_loop_ull_ordered_start)

FORKJOIN_TIMELINE_ENTRY void GOMP_loop_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_loop_end);
    gomp::construct_end(true, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY bool GOMP_loop_end_cancel()
{
    FORKJOIN_TIMELINE_REAL(GOMP_loop_end_cancel);
    return gomp::construct_end(true, [] { return real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_loop_end_nowait()
{
    FORKJOIN_TIMELINE_REAL(GOMP_loop_end_nowait);
    gomp::construct_end(false, [] { real(); });
}

// Sections: the runtime hands out each section's number, from 1, and 0 when none is left.
namespace timeline::gomp {
namespace {

unsigned section(unsigned number)
{
    if (recording()) {
        const Time time = now();
        if (number != 0)
            construct_begins(time, ConstructKind::section, number);
        else
            construct_ends(time);
    }
    return number;
}

}  // namespace
}  // namespace timeline::gomp

FORKJOIN_TIMELINE_ENTRY unsigned GOMP_sections_start(unsigned count)
{
    FORKJOIN_TIMELINE_REAL(GOMP_sections_start);
    return gomp::section(real(count));
}

FORKJOIN_TIMELINE_ENTRY unsigned GOMP_sections2_start(unsigned count, std::uintptr_t* reductions,
                                                      void** memory)
{
    FORKJOIN_TIMELINE_REAL(GOMP_sections2_start);
    return gomp::section(real(count, reductions, memory));
}

FORKJOIN_TIMELINE_ENTRY unsigned GOMP_sections_next()
{
    FORKJOIN_TIMELINE_REAL(GOMP_sections_next);
    return gomp::section(real());
}

FORKJOIN_TIMELINE_ENTRY void GOMP_sections_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_sections_end);
    gomp::construct_end(true, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY bool GOMP_sections_end_cancel()
{
    FORKJOIN_TIMELINE_REAL(GOMP_sections_end_cancel);
    return gomp::construct_end(true, [] { return real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_sections_end_nowait()
{
    FORKJOIN_TIMELINE_REAL(GOMP_sections_end_nowait);
    gomp::construct_end(false, [] { real(); });
}

// A single construct: the member that executes it is told so, and runs it until its next call
// into the runtime, which GCC makes at the construct's end unless it has nowait.
FORKJOIN_TIMELINE_ENTRY bool GOMP_single_start()
{
    FORKJOIN_TIMELINE_REAL(GOMP_single_start);
    const bool executes = real();
    if (executes && gomp::recording())
        construct_begins(now(), ConstructKind::single, 0);
    return executes;
}

// With copyprivate: the executor gets none, and hands its data to the others at the end, who
// wait for it.
FORKJOIN_TIMELINE_ENTRY void* GOMP_single_copy_start()
{
    FORKJOIN_TIMELINE_REAL(GOMP_single_copy_start);
    if (!gomp::recording())
        return real();
    const Time time = now();
    void* data = real();
    if (data == nullptr) {
        construct_begins(now(), ConstructKind::single, 0);
    } else {
        wait_begins(time, WaitKind::implicit_barrier);
        wait_ends(now());
    }
    return data;
}

FORKJOIN_TIMELINE_ENTRY void GOMP_single_copy_end(void* data)
{
    FORKJOIN_TIMELINE_REAL(GOMP_single_copy_end);
    if (gomp::recording())
        construct_ends(now());
    real(data);
}

// GCC calls the one barrier for an explicit barrier and for the end of a static loop or a
// single: which it is, the runtime cannot say.
FORKJOIN_TIMELINE_ENTRY void GOMP_barrier()
{
    FORKJOIN_TIMELINE_REAL(GOMP_barrier);
    gomp::waiting(WaitKind::unknown_barrier, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY bool GOMP_barrier_cancel()
{
    FORKJOIN_TIMELINE_REAL(GOMP_barrier_cancel);
    return gomp::waiting(WaitKind::unknown_barrier, [] { return real(); });
}

// Mutual exclusion. A named critical section's lock is the program's variable named after it.
FORKJOIN_TIMELINE_ENTRY void GOMP_critical_start()
{
    FORKJOIN_TIMELINE_REAL(GOMP_critical_start);
    gomp::take(LockKind::critical, &gomp::unnamed_critical, nullptr, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_critical_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_critical_end);
    gomp::let_go(&gomp::unnamed_critical, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_critical_name_start(void** lock)
{
    FORKJOIN_TIMELINE_REAL(GOMP_critical_name_start);
    gomp::take(LockKind::critical, lock, lock, [lock] { real(lock); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_critical_name_end(void** lock)
{
    FORKJOIN_TIMELINE_REAL(GOMP_critical_name_end);
    gomp::let_go(lock, [lock] { real(lock); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_atomic_start()
{
    FORKJOIN_TIMELINE_REAL(GOMP_atomic_start);
    gomp::take(LockKind::atomic, &gomp::atomic_lock, nullptr, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_atomic_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_atomic_end);
    gomp::let_go(&gomp::atomic_lock, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_ordered_start()
{
    FORKJOIN_TIMELINE_REAL(GOMP_ordered_start);
    gomp::take(LockKind::ordered, &gomp::ordered_lock, nullptr, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_ordered_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_ordered_end);
    gomp::let_go(&gomp::ordered_lock, [] { real(); });
}

// The locks of the OpenMP API, which the runtime defines for clang's programs too, whose events
// its tools interface reports. A nest lock set again by its owner is no new use.
#define FORKJOIN_TIMELINE_SET_LOCK(name, kind)                                                  \
    FORKJOIN_TIMELINE_ENTRY void name(void* lock)                                               \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        gomp::take(kind, lock, nullptr, [lock] { real(lock); });                                \
    }
#define FORKJOIN_TIMELINE_TEST_LOCK(name, kind)                                                 \
    FORKJOIN_TIMELINE_ENTRY int name(void* lock)                                                \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        return gomp::take(kind, lock, nullptr, [lock] { return real(lock); });                  \
    }
#define FORKJOIN_TIMELINE_UNSET_LOCK(name)                                                      \
    FORKJOIN_TIMELINE_ENTRY void name(void* lock)                                               \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        gomp::let_go(lock, [lock] { real(lock); });                                             \
    }
FORKJOIN_TIMELINE_SET_LOCK(omp_set_lock, LockKind::lock)
FORKJOIN_TIMELINE_TEST_LOCK(omp_test_lock, LockKind::lock)
FORKJOIN_TIMELINE_UNSET_LOCK(omp_unset_lock)
FORKJOIN_TIMELINE_SET_LOCK(omp_set_nest_lock, LockKind::nest_lock)
FORKJOIN_TIMELINE_TEST_LOCK(omp_test_nest_lock, LockKind::nest_lock)
FORKJOIN_TIMELINE_UNSET_LOCK(omp_unset_nest_lock)

// Tasks. The runtime copies a task's data into the task, with the program's copy function or
// byte for byte; in their place, copy_task puts a header in front, and run_task in place of the
// task's function reads it where the task runs. The flags and the rest pass on as they are.
FORKJOIN_TIMELINE_ENTRY void GOMP_task(void (*body)(void*), void* data,
                                       void (*copy)(void*, void*), long size, long alignment,
                                       bool if_clause, unsigned flags, void** depend,
                                       int priority, void* detach)
{
    FORKJOIN_TIMELINE_REAL(GOMP_task);
    if (!gomp::recording() || current_member() == nullptr) {
        real(body, data, copy, size, alignment, if_clause, flags, depend, priority, detach);
        return;
    }
    const long align = std::max<long>(alignment, alignof(gomp::TaskHeader));
    const auto offset = (sizeof(gomp::TaskHeader) + static_cast<std::size_t>(align) - 1) /
                        static_cast<std::size_t>(align) * static_cast<std::size_t>(align);
    MemberRecord* member = current_member();
    gomp::TaskSource source{{body, gomp::next_task_id(),
                             member->os_thread.load(std::memory_order_relaxed), offset},
                            copy, data, static_cast<std::size_t>(size)};
    real(&gomp::run_task, &source, &gomp::copy_task, static_cast<long>(offset) + size, align,
         if_clause, flags, depend, priority, detach);
}

FORKJOIN_TIMELINE_ENTRY void GOMP_taskwait()
{
    FORKJOIN_TIMELINE_REAL(GOMP_taskwait);
    gomp::waiting(WaitKind::taskwait, [] { real(); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_taskwait_depend(void** depend)
{
    FORKJOIN_TIMELINE_REAL(GOMP_taskwait_depend);
    gomp::waiting(WaitKind::taskwait, [depend] { real(depend); });
}

FORKJOIN_TIMELINE_ENTRY void GOMP_taskgroup_end()
{
    FORKJOIN_TIMELINE_REAL(GOMP_taskgroup_end);
    gomp::waiting(WaitKind::taskgroup, [] { real(); });
}

// A taskloop writes each task's bounds into the first words of its data, where the header would
// be: its tasks cannot be timed, and are counted as libgomp makes them.
#define FORKJOIN_TIMELINE_TASKLOOP(name, Bound, count)                                          \
    FORKJOIN_TIMELINE_ENTRY void name(void (*body)(void*), void* data,                          \
                                      void (*copy)(void*, void*), long size, long alignment,   \
                                      unsigned flags, unsigned long num_tasks, int priority,   \
                                      Bound start, Bound end, Bound step)                      \
    {                                                                                           \
        FORKJOIN_TIMELINE_REAL(name);                                                           \
        if (gomp::recording())                                                                  \
            untimed_tasks(gomp::taskloop_tasks(count, flags, num_tasks));                       \
        real(body, data, copy, size, alignment, flags, num_tasks, priority, start, end, step);  \
    }
FORKJOIN_TIMELINE_TASKLOOP(GOMP_taskloop, long, gomp::iterations(start, end, step))
FORKJOIN_TIMELINE_TASKLOOP(GOMP_taskloop_ull, ull,
                           gomp::iterations(start, end, step, (flags & 0x100) != 0))

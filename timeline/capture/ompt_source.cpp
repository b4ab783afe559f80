// The OMPT source: the runtime's tools interface reports every fork, each member's implicit
// task, the barriers and the join, and what the members do inside: worksharing loops and their
// chunks, single and sections, tasks, locks, critical sections and waits. LLVM's libomp offers
// it; it finds ompt_start_tool in the process (the launcher preloads this library) or in a
// library that OMP_TOOL_LIBRARIES names.
#include "capture/activity.h"
#include "capture/next.h"
#include "capture/closing.h"
#include "capture/recording.h"
#include "capture/session.h"
#include "capture/settings.h"
#include "capture/recorder.h"
#include "capture/stopping.h"

#include <omp-tools.h>

namespace timeline {

namespace {

// What a thread learns of itself when it starts, read back only by that thread when it becomes
// a member, so that recording costs no system call; and the symbol of the critical section it
// is about to enter, which the runtime's event names only by a lock of its own.
struct Self {
    Time began = 0;
    std::uint64_t os_thread = 0;
    bool initial = false;
    std::uint32_t tasks_made = 0;
    const void* critical = nullptr;
};
thread_local Self self;

const char* reported_version = nullptr;

// What OpenMP 5.1 and 5.2 added, which an older omp-tools.h does not name: the schedule of a
// loop, and its chunks.
enum : int {
    work_loop_static = 10,
    work_loop_dynamic = 11,
    work_loop_guided = 12,
    work_loop_other = 13,
};
enum : int { dispatch_ws_loop_chunk = 3 };
struct DispatchChunk {
    std::uint64_t start;
    std::uint64_t iterations;
};

// An explicit task's data holds its id: its creating thread and a number of that thread's, odd
// so that it is never a member's record, which an implicit task's data holds.
std::uint64_t task_id()
{
    return self.os_thread << 32 | std::uint64_t{++self.tasks_made} << 1 | 1;
}

// A task's data as its creator wrote it: the runtime hands the task to the thread that runs it,
// in code that ThreadSanitizer cannot see, so the data is written and read as atomics.
std::uint64_t value_of(const ompt_data_t* task)
{
    return task != nullptr ? __atomic_load_n(&task->value, __ATOMIC_ACQUIRE) : 0;
}

bool is_explicit(const ompt_data_t* task)
{
    return (value_of(task) & 1) != 0;
}

// The entry point call that the event being reported comes from, taken once, so that what else
// the call runs (a region of a library that clang built, inside the program's) is not its.
const EntryCall* take_entry_call()
{
    const EntryCall* call = entry_call();
    set_entry_call(nullptr);
    return call;
}

// The callbacks take the parameters that the tools interface gives them, in its order.
void on_thread_begin(ompt_thread_t type, ompt_data_t* /*thread_data*/)
{
    self.began = now();
    self.os_thread = os_thread_id();
    self.initial = type == ompt_thread_initial;
}

void on_parallel_begin(ompt_data_t* encountering_task_data,
                       const ompt_frame_t* /*encountering_task_frame*/, ompt_data_t* parallel_data,
                       unsigned int requested_parallelism, int flags, const void* codeptr_ra)
{
    const Time fork = now();
    // A league of teams (the teams construct) is not a fork of this kind.
    if ((flags & ompt_parallel_team) == 0)
        return;
    // A region forked inside an explicit task belongs to the member that runs it.
    auto* parent = is_explicit(encountering_task_data)
                       ? current_member()
                       : static_cast<MemberRecord*>(encountering_task_data->ptr);
    // A GCC build's fork, through libgomp's entry points that this library passes on: the
    // runtime's return address is the library's own, and the program's call is the caller's.
    const EntryCall* call = take_entry_call();
    const void* site = call != nullptr ? call->caller : codeptr_ra;
    RegionRecord* region = open_region(Source::ompt, fork, requested_parallelism, parent, site);
    if (region != nullptr) {
        region->entry = call != nullptr ? *call : EntryCall{};
        publish(region);
    }
    // Every member's implicit task begins with this region's parallel_data.
    parallel_data->ptr = region;
}

void on_parallel_end(ompt_data_t* parallel_data, ompt_data_t* /*encountering_task_data*/,
                     int /*flags*/, const void* /*codeptr_ra*/)
{
    const Time join = now();
    if (auto* region = static_cast<RegionRecord*>(parallel_data->ptr))
        close_region(*region, join);
}

void on_implicit_task(ompt_scope_endpoint_t endpoint, ompt_data_t* parallel_data,
                      ompt_data_t* task_data, unsigned int actual_parallelism, unsigned int index,
                      int flags)
{
    const Time time = now();
    // The initial task also comes here; it is not a member of any team.
    if ((flags & ompt_task_implicit) == 0)
        return;
    if (endpoint == ompt_scope_begin) {
        // The runtime's fork orders the primary's making of the region before this, but in code
        // that ThreadSanitizer cannot see.
        auto* region = static_cast<RegionRecord*>(parallel_data->ptr);
        acquire_region(region);
        MemberRecord* member = region != nullptr ? region->member(index) : nullptr;
        if (member == nullptr)
            return;
        member->start(region, index, time, self.os_thread, self.initial);
        if (!region->summed_only)
            fetch_next(*member, *region);
        member->thread_began.store(self.began, std::memory_order_relaxed);
        if (index == 0)
            region->team.store(actual_parallelism, std::memory_order_relaxed);
        // The end callbacks name neither the region nor the member (a worker's even reports a
        // team of 0), so the task keeps its member at hand.
        task_data->ptr = member;
        member_begins(member);
    } else if (auto* member = static_cast<MemberRecord*>(task_data->ptr)) {
        // A team of one has no barrier: its body ends with its task.
        body_ends(time);
        member_ends(member);
    }
}

void on_work(ompt_work_t work_type, ompt_scope_endpoint_t endpoint,
             ompt_data_t* /*parallel_data*/, ompt_data_t* /*task_data*/, std::uint64_t count,
             const void* /*codeptr_ra*/)
{
    const Time time = now();
    const int kind = work_type;
    const bool begins = endpoint == ompt_scope_begin;
    if (kind == ompt_work_loop || kind == work_loop_static || kind == work_loop_dynamic ||
        kind == work_loop_guided || kind == work_loop_other) {
        if (!begins) {
            loop_ends(time);
            return;
        }
        // Before OpenMP 5.2 a runtime reports every loop alike; where it tells them apart, it
        // gives no chunk size.
        Schedule schedule;
        schedule.kind = kind == work_loop_static    ? Schedule::static_kind
                        : kind == work_loop_dynamic ? Schedule::dynamic_kind
                        : kind == work_loop_guided  ? Schedule::guided_kind
                                                    : Schedule::unknown;
        // A GCC build's loop, begun by a worksharing loop's entry point on this thread or with
        // the region by a combined one, is handed out in the program's own values; its entry
        // point says its schedule in full.
        const EntryCall* call = take_entry_call();
        const MemberRecord* member = current_member();
        if ((call == nullptr || !call->loop) && member != nullptr)
            call = &member->region->entry;
        const bool entered = call != nullptr && call->loop;
        if (entered && call->schedule.kind != Schedule::unknown)
            schedule = call->schedule;
        loop_begins(time, count, schedule);
        if (entered)
            set_loop_bounds(call->start, call->step);
    } else if (kind == ompt_work_sections || kind == ompt_work_single_executor) {
        // The runtime does not say which section a member runs.
        if (begins)
            construct_begins(time,
                             kind == ompt_work_sections ? ConstructKind::section
                                                        : ConstructKind::single,
                             0);
        else
            construct_ends(time);
    }
}

void on_dispatch(ompt_data_t* /*parallel_data*/, ompt_data_t* /*task_data*/, ompt_dispatch_t kind,
                 ompt_data_t instance)
{
    const Time time = now();
    if (static_cast<int>(kind) == dispatch_ws_loop_chunk) {
        const auto* chunk = static_cast<const DispatchChunk*>(instance.ptr);
        chunk_from_lowest(time, static_cast<long long>(chunk->start), chunk->iterations);
    } else if (kind == ompt_dispatch_iteration) {
        chunk_from_lowest(time, static_cast<long long>(instance.value), 1);
    }
}

void on_sync_region(ompt_sync_region_t kind, ompt_scope_endpoint_t endpoint,
                    ompt_data_t* /*parallel_data*/, ompt_data_t* /*task_data*/,
                    const void* /*codeptr_ra*/)
{
    const Time time = now();
    const bool begins = endpoint == ompt_scope_begin;
    switch (kind) {
    // The 5.0 name, which libomp before 19 reports for a construct's implicit barrier and the
    // region's alike; and the one that replaces it in 5.1 for the region's.
    case ompt_sync_region_barrier_implicit:
    case ompt_sync_region_barrier_implicit_parallel:
        if (begins)
            region_barrier_begins(time, kind == ompt_sync_region_barrier_implicit);
        else
            region_barrier_ends(time);
        return;
    case ompt_sync_region_barrier_implicit_workshare:
    case ompt_sync_region_barrier_explicit:
    case ompt_sync_region_barrier:
    // libomp's, where libgomp's entry points for a GCC build call a barrier: at a loop's end, or
    // an explicit one, or a single's end, as GCC calls the one entry point for all three.
    case ompt_sync_region_barrier_implementation:
    case ompt_sync_region_taskwait:
    case ompt_sync_region_taskgroup: {
        if (!begins) {
            wait_ends(time);
            return;
        }
        const WaitKind wait =
            kind == ompt_sync_region_barrier_implicit_workshare ? WaitKind::implicit_barrier
            : kind == ompt_sync_region_barrier_explicit         ? WaitKind::explicit_barrier
            : kind == ompt_sync_region_taskwait                 ? WaitKind::taskwait
            : kind == ompt_sync_region_taskgroup                ? WaitKind::taskgroup
                                                                : WaitKind::unknown_barrier;
        wait_begins(time, wait);
        return;
    }
    default:
        return;
    }
}

LockKind lock_kind(ompt_mutex_t kind)
{
    switch (kind) {
    case ompt_mutex_critical: return LockKind::critical;
    case ompt_mutex_nest_lock:
    case ompt_mutex_test_nest_lock: return LockKind::nest_lock;
    case ompt_mutex_atomic: return LockKind::atomic;
    case ompt_mutex_ordered: return LockKind::ordered;
    default: return LockKind::lock;
    }
}

void on_mutex_acquire(ompt_mutex_t kind, unsigned int /*hint*/, unsigned int /*impl*/,
                      ompt_wait_id_t wait_id, const void* /*codeptr_ra*/)
{
    const std::uint64_t named_by =
        kind == ompt_mutex_critical ? reinterpret_cast<std::uint64_t>(self.critical) : 0;
    lock_requested(now(), wait_id, lock_kind(kind), named_by);
}

void on_mutex_acquired(ompt_mutex_t /*kind*/, ompt_wait_id_t wait_id, const void* /*codeptr_ra*/)
{
    lock_acquired(now(), wait_id);
}

void on_mutex_released(ompt_mutex_t /*kind*/, ompt_wait_id_t wait_id, const void* /*codeptr_ra*/)
{
    lock_released(now(), wait_id);
}

// A nest lock that its owner sets again: the runtime reports the inner set's request and then
// this begin, and the inner unset as this end.
void on_nest_lock(ompt_scope_endpoint_t endpoint, ompt_wait_id_t wait_id,
                  const void* /*codeptr_ra*/)
{
    if (endpoint == ompt_scope_end)
        lock_released(now(), wait_id);
}

void on_task_create(ompt_data_t* /*encountering_task_data*/,
                    const ompt_frame_t* /*encountering_task_frame*/, ompt_data_t* new_task_data,
                    int flags, int /*has_dependences*/, const void* /*codeptr_ra*/)
{
    if ((flags & ompt_task_explicit) != 0)
        __atomic_store_n(&new_task_data->value, task_id(), __ATOMIC_RELEASE);
}

// A task that completes ends its run; one that is suspended ends it too, unless the task that
// takes its place runs inside it (a task run at a taskwait or a taskyield); and a task that
// begins or resumes starts a run.
void on_task_schedule(ompt_data_t* prior_task_data, ompt_task_status_t prior_task_status,
                      ompt_data_t* next_task_data)
{
    const Time time = now();
    const std::uint64_t prior = value_of(prior_task_data);
    const std::uint64_t next = value_of(next_task_data);
    const bool next_explicit = (next & 1) != 0;
    if ((prior & 1) != 0) {
        const bool suspended =
            prior_task_status == ompt_task_switch || prior_task_status == ompt_task_yield;
        const bool next_inside = next_explicit && !running(next);
        if (!suspended || !next_inside)
            task_ends(time, prior);
    }
    if (next_explicit && !running(next))
        task_begins(time, next, next >> 32);
}

void finalize(ompt_data_t* /*tool_data*/)
{
    finish();
}

int initialize(ompt_function_lookup_t lookup, int /*initial_device_num*/,
               ompt_data_t* /*tool_data*/)
{
    auto* set_callback = reinterpret_cast<ompt_set_callback_t>(lookup("ompt_set_callback"));
    if (set_callback == nullptr)
        return 0;
    struct Registration {
        ompt_callbacks_t event;
        ompt_callback_t callback;
        const char* name;
        bool needed;
    };
    // The regions' chart needs every one of the needed events, each time: a runtime that would
    // report them only sometimes is left to the other source, or to none, rather than drawn
    // wrongly. What happens inside a region is drawn as far as the runtime reports it: an event
    // that it reports only sometimes is taken when it comes.
    const auto callback = [](auto* function) {
        return reinterpret_cast<ompt_callback_t>(function);
    };
    const Registration registrations[] = {
        {ompt_callback_thread_begin, callback(&on_thread_begin), "thread_begin", true},
        {ompt_callback_parallel_begin, callback(&on_parallel_begin), "parallel_begin", true},
        {ompt_callback_parallel_end, callback(&on_parallel_end), "parallel_end", true},
        {ompt_callback_implicit_task, callback(&on_implicit_task), "implicit_task", true},
        {ompt_callback_sync_region, callback(&on_sync_region), "sync_region", true},
        {ompt_callback_work, callback(&on_work), "work", false},
        {ompt_callback_dispatch, callback(&on_dispatch), "dispatch", false},
        {ompt_callback_mutex_acquire, callback(&on_mutex_acquire), "mutex_acquire", false},
        {ompt_callback_mutex_acquired, callback(&on_mutex_acquired), "mutex_acquired", false},
        {ompt_callback_mutex_released, callback(&on_mutex_released), "mutex_released", false},
        {ompt_callback_nest_lock, callback(&on_nest_lock), "nest_lock", false},
        {ompt_callback_task_create, callback(&on_task_create), "task_create", false},
        {ompt_callback_task_schedule, callback(&on_task_schedule), "task_schedule", false},
    };
    for (const Registration& registration : registrations) {
        if (set_callback(registration.event, registration.callback) != ompt_set_always &&
            registration.needed) {
            tell(std::string("the runtime does not report every ") + registration.name +
                " event, so its tools interface is not used");
            return 0;
        }
    }
    // The lookup function is the runtime's own code, which names its library.
    identify_runtime(Source::ompt, reinterpret_cast<const void*>(lookup), reported_version);
    watch_for_stops();
    start_recording();
    return 1;
}

ompt_start_tool_result_t tool{&initialize, &finalize, ompt_data_none};

// Enters a critical section of the program's by the runtime's `real`, the symbol of its lock at
// hand for the runtime's events of it.
template <typename Real, typename... Rest>
void enter_critical(Real real, void* location, std::int32_t thread, void* lock, Rest... rest)
{
    self.critical = lock;
    real(location, thread, lock, rest...);
    self.critical = nullptr;
}

}  // namespace

}  // namespace timeline

// The runtime looks this up by name, first in the process and then in every library that
// OMP_TOOL_LIBRARIES lists.
extern "C" __attribute__((visibility("default"))) ompt_start_tool_result_t*
ompt_start_tool(unsigned int /*omp_version*/, const char* runtime_version)
{
    timeline::reported_version = runtime_version;
    return &timeline::tool;
}

// clang's entry points of a critical section, whose last argument is the program's lock
// variable, named after the section; their names are the runtime's.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" __attribute__((visibility("default"))) void __kmpc_critical(void* location,
                                                                       std::int32_t thread,
                                                                       void* lock)
{
    static const auto real = timeline::next<decltype(&__kmpc_critical)>("__kmpc_critical");
    timeline::enter_critical(real, location, thread, lock);
}

extern "C" __attribute__((visibility("default"))) void
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
__kmpc_critical_with_hint(void* location, std::int32_t thread, void* lock, std::uint32_t hint)
{
    static const auto real =
        timeline::next<decltype(&__kmpc_critical_with_hint)>("__kmpc_critical_with_hint");
    timeline::enter_critical(real, location, thread, lock, hint);
}

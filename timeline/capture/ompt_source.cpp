// The OMPT source: the runtime's tools interface reports every fork, each member's implicit
// task, the implicit barrier and the join. LLVM's libomp offers it; it finds ompt_start_tool in
// the process (the launcher preloads this library) or in a library that OMP_TOOL_LIBRARIES names.
#include "capture/recording.h"
#include "capture/session.h"
#include "message.h"

#include <omp-tools.h>

namespace timeline {

namespace {

// What a thread learns of itself when it starts, read back only by that thread when it becomes
// a member, so that recording a member's start costs no system call.
struct Self {
    Time began;
    std::uint64_t os_thread;
    bool initial;
};
thread_local Self self;

const char* reported_version = nullptr;

bool is_implicit_barrier(ompt_sync_region_t kind)
{
    // The 5.0 name, which libomp 14 reports, and the one that replaces it in 5.1.
    return kind == ompt_sync_region_barrier_implicit ||
           kind == ompt_sync_region_barrier_implicit_parallel;
}

// The callbacks take the parameters that the tools interface gives them, in its order.
void on_thread_begin(ompt_thread_t type, ompt_data_t* /*thread_data*/)
{
    self = Self{now(), os_thread_id(), type == ompt_thread_initial};
}

void on_parallel_begin(ompt_data_t* encountering_task_data,
                       const ompt_frame_t* /*encountering_task_frame*/, ompt_data_t* parallel_data,
                       unsigned int requested_parallelism, int flags, const void* /*codeptr_ra*/)
{
    const Time fork = now();
    // A league of teams (the teams construct) is not a fork of this kind.
    if ((flags & ompt_parallel_team) == 0)
        return;
    // The encountering task is a member's implicit task, which keeps its member at hand (below),
    // or the initial task, which has none.
    auto* parent = static_cast<MemberRecord*>(encountering_task_data->ptr);
    RegionRecord* region = open_region(Source::ompt, fork, requested_parallelism, parent);
    if (region != nullptr)
        publish(region);
    // Every member's implicit task begins with this region's parallel_data.
    parallel_data->ptr = region;
}

void on_parallel_end(ompt_data_t* parallel_data, ompt_data_t* /*encountering_task_data*/,
                     int /*flags*/, const void* /*codeptr_ra*/)
{
    const Time join = now();
    if (auto* region = static_cast<RegionRecord*>(parallel_data->ptr))
        region->join.store(join, std::memory_order_relaxed);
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
        acquire_regions();
        auto* region = static_cast<RegionRecord*>(parallel_data->ptr);
        MemberRecord* member = region != nullptr ? region->member(index) : nullptr;
        if (member == nullptr)
            return;
        member->start(time, self.os_thread, self.initial);
        member->thread_began.store(self.began, std::memory_order_relaxed);
        if (index == 0)
            region->team.store(actual_parallelism, std::memory_order_relaxed);
        // The end callbacks name neither the region nor the member (a worker's even reports a
        // team of 0), so the task keeps its member at hand.
        task_data->ptr = member;
    } else if (auto* member = static_cast<MemberRecord*>(task_data->ptr)) {
        // A team of one has no barrier: its body ends with its task.
        member->end_body(time);
    }
}

void on_sync_region(ompt_sync_region_t kind, ompt_scope_endpoint_t endpoint,
                    ompt_data_t* /*parallel_data*/, ompt_data_t* task_data,
                    const void* /*codeptr_ra*/)
{
    const Time time = now();
    auto* member = static_cast<MemberRecord*>(task_data->ptr);
    if (!is_implicit_barrier(kind) || member == nullptr)
        return;
    if (endpoint == ompt_scope_begin)
        member->end_body(time);
    else
        member->released.store(time, std::memory_order_relaxed);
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
    };
    // The chart needs every one of these events, each time: a runtime that would report them
    // only sometimes is left to the other source, or to none, rather than drawn wrongly.
    const Registration registrations[] = {
        {ompt_callback_thread_begin, reinterpret_cast<ompt_callback_t>(&on_thread_begin),
         "thread_begin"},
        {ompt_callback_parallel_begin, reinterpret_cast<ompt_callback_t>(&on_parallel_begin),
         "parallel_begin"},
        {ompt_callback_parallel_end, reinterpret_cast<ompt_callback_t>(&on_parallel_end),
         "parallel_end"},
        {ompt_callback_implicit_task, reinterpret_cast<ompt_callback_t>(&on_implicit_task),
         "implicit_task"},
        {ompt_callback_sync_region, reinterpret_cast<ompt_callback_t>(&on_sync_region),
         "sync_region"},
    };
    for (const Registration& registration : registrations) {
        if (set_callback(registration.event, registration.callback) != ompt_set_always) {
            say(std::string("the runtime does not report every ") + registration.name +
                " event, so its tools interface is not used");
            return 0;
        }
    }
    // The lookup function is the runtime's own code, which names its library.
    identify_runtime(Source::ompt, reinterpret_cast<const void*>(lookup), reported_version);
    return 1;
}

ompt_start_tool_result_t tool{&initialize, &finalize, ompt_data_none};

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

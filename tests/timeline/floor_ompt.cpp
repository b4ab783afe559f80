#include <initializer_list>

#include <omp-tools.h>

// The floor under the tool's cost, for timeline/bench: a tool that asks libomp for the events
// that forkjoin-timeline asks for and returns from each at once, so that what the runtime spends
// on reporting is told apart from what the recording adds.
namespace {

void on_event() {}

int initialize(ompt_function_lookup_t lookup, int /*initial_device_num*/,
               ompt_data_t* /*tool_data*/)
{
    auto* set_callback = reinterpret_cast<ompt_set_callback_t>(lookup("ompt_set_callback"));
    if (set_callback == nullptr)
        return 0;
    // The runtime calls each with its own parameters, which a function of none ignores.
    const auto callback = reinterpret_cast<ompt_callback_t>(&on_event);
    for (const ompt_callbacks_t event :
         {ompt_callback_thread_begin, ompt_callback_parallel_begin, ompt_callback_parallel_end,
          ompt_callback_implicit_task, ompt_callback_sync_region, ompt_callback_work,
          ompt_callback_dispatch, ompt_callback_mutex_acquire, ompt_callback_mutex_acquired,
          ompt_callback_mutex_released, ompt_callback_nest_lock, ompt_callback_task_create,
          ompt_callback_task_schedule})
        set_callback(event, callback);
    return 1;
}

void finalize(ompt_data_t* /*tool_data*/) {}

ompt_start_tool_result_t tool{&initialize, &finalize, ompt_data_none};

}  // namespace

extern "C" __attribute__((visibility("default"))) ompt_start_tool_result_t*
ompt_start_tool(unsigned int /*omp_version*/, const char* /*runtime_version*/)
{
    return &tool;
}

// forkjoin-timeline: an OMPT tool that watches every parallel region of the program it is loaded
// into (OMP_TOOL_LIBRARIES) and, when the program ends, draws on standard error one chart per
// region: the fork, each member's body, its wait at the implicit barrier, and the join. With
// FORKJOIN_TIMELINE_JSON=<file> it also writes the same events in the Chrome Trace Event Format.
//
// The runtime calls ompt_finalize at exit, after the program's static destructors have run, so
// nothing that finalize touches may have one: the state at namespace scope is plain data and
// atomics, and what is drawn lives on the heap until the process ends.

#include <omp-tools.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#elif defined(__APPLE__)
#include <pthread.h>
#endif

namespace {

using Time = std::int64_t;  // nanoseconds of the steady clock

Time now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The kernel's id of the calling thread, the one that ps, top and debuggers show.
std::uint64_t os_thread_id()
{
#if defined(__linux__)
    return static_cast<std::uint64_t>(syscall(SYS_gettid));
#elif defined(__APPLE__)
    std::uint64_t id = 0;
    pthread_threadid_np(nullptr, &id);
    return id;
#endif
}

// What a thread learns of itself when it starts, read back only by that thread when it becomes
// a member, so that recording a member's start costs no system call.
struct Self {
    Time began;
    std::uint64_t os_thread;
    bool initial;
};
thread_local Self self;

// One member's part of a region. Only that member writes it, so recording takes no lock. The
// chart is drawn by another thread at exit, and a worker released at exit may still be writing
// then; the fields are atomic because the runtime's own synchronisation between the two is not
// something a tool can rely on. A cache line each, so that members recording at the same moment
// do not slow one another and stretch the intervals being measured.
struct alignas(64) Member {
    std::atomic<Time> thread_began{0};
    std::atomic<Time> started{0};
    std::atomic<Time> barrier_began{0};
    std::atomic<Time> released{0};
    std::atomic<Time> ended{0};
    std::atomic<std::uint64_t> os_thread{0};
    std::atomic<bool> initial{false};
};

struct Region {
    Region* older = nullptr;
    Time fork = 0;
    std::atomic<Time> join{0};
    std::atomic<unsigned> team{0};
    unsigned capacity = 0;
    Member* members = nullptr;
};

// Newest first; each encountering thread pushes its own regions. Never freed: a worker may still
// write into its region while the charts are drawn.
std::atomic<Region*> regions{nullptr};

Time origin;                // when the tool started: time zero of the JSON file
char runtime_name[128];     // as the runtime names itself to the tool

bool is_implicit_barrier(ompt_sync_region_t kind)
{
    // The 5.0 name, which libomp 14 reports, and the one that replaces it in 5.1.
    return kind == ompt_sync_region_barrier_implicit ||
           kind == ompt_sync_region_barrier_implicit_parallel;
}

// The callbacks take the parameters that the tools interface gives them, in its order.
// NOLINTBEGIN(bugprone-easily-swappable-parameters)
void on_thread_begin(ompt_thread_t type, ompt_data_t* /*thread_data*/)
{
    self = Self{now(), os_thread_id(), type == ompt_thread_initial};
}

void on_parallel_begin(ompt_data_t* /*encountering_task_data*/,
                       const ompt_frame_t* /*encountering_task_frame*/, ompt_data_t* parallel_data,
                       unsigned int requested_parallelism, int flags, const void* /*codeptr_ra*/)
{
    const Time fork = now();
    // A league of teams (the teams construct) is not a fork of this kind.
    if ((flags & ompt_parallel_team) == 0)
        return;
    auto* region = new Region;
    region->fork = fork;
    region->capacity = requested_parallelism;
    region->members = new Member[requested_parallelism];
    region->older = regions.load(std::memory_order_relaxed);
    while (!regions.compare_exchange_weak(region->older, region, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    // Every member's implicit task begins with this region's parallel_data.
    parallel_data->ptr = region;
}

void on_parallel_end(ompt_data_t* parallel_data, ompt_data_t* /*encountering_task_data*/,
                     int /*flags*/, const void* /*codeptr_ra*/)
{
    const Time join = now();
    if (auto* region = static_cast<Region*>(parallel_data->ptr))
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
        // that ThreadSanitizer cannot see; acquiring the list that the region was released into
        // shows it the order.
        (void)regions.load(std::memory_order_acquire);
        auto* region = static_cast<Region*>(parallel_data->ptr);
        if (region == nullptr || index >= region->capacity)
            return;
        Member& member = region->members[index];
        member.started.store(time, std::memory_order_relaxed);
        member.thread_began.store(self.began, std::memory_order_relaxed);
        member.os_thread.store(self.os_thread, std::memory_order_relaxed);
        member.initial.store(self.initial, std::memory_order_relaxed);
        if (index == 0)
            region->team.store(actual_parallelism, std::memory_order_relaxed);
        // The end callbacks name neither the region nor the member (a worker's even reports a
        // team of 0), so the task keeps its member at hand.
        task_data->ptr = &member;
    } else if (auto* member = static_cast<Member*>(task_data->ptr)) {
        member->ended.store(time, std::memory_order_relaxed);
    }
}

void on_sync_region(ompt_sync_region_t kind, ompt_scope_endpoint_t endpoint,
                    ompt_data_t* /*parallel_data*/, ompt_data_t* task_data,
                    const void* /*codeptr_ra*/)
{
    const Time time = now();
    auto* member = static_cast<Member*>(task_data->ptr);
    if (!is_implicit_barrier(kind) || member == nullptr)
        return;
    if (endpoint == ompt_scope_begin)
        member->barrier_began.store(time, std::memory_order_relaxed);
    else
        member->released.store(time, std::memory_order_relaxed);
}
// NOLINTEND(bugprone-easily-swappable-parameters)

// --- What is drawn, read from the records once the program is done ---

// One member's intervals, in nanoseconds from the fork, with the barrier clipped at the join: a
// worker is released only at the next fork or at exit, which says nothing about this region.
struct Lane {
    unsigned number;
    std::uint64_t os_thread;
    bool initial;
    Time thread_began;  // may be before the fork, for a thread left over from an earlier region
    Time started;
    Time body_ended;
    Time released;      // equal to body_ended in a team of one, which has no barrier
};

struct Chart {
    unsigned team;
    Time fork;  // from the origin
    Time span;  // fork to join
    std::vector<Lane> lanes;
};

// A region whose join never came (the program ended inside it) is left out.
std::vector<Chart> charts()
{
    std::vector<Region*> newest_first;
    for (Region* region = regions.load(std::memory_order_acquire); region != nullptr;
         region = region->older)
        newest_first.push_back(region);

    std::vector<Chart> result;
    for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) {
        const Region& region = **it;
        const Time join = region.join.load(std::memory_order_relaxed);
        const unsigned team =
            std::min(region.team.load(std::memory_order_relaxed), region.capacity);
        if (join == 0 || team == 0)
            continue;
        Chart chart{team, region.fork - origin, std::max<Time>(join - region.fork, 1), {}};
        for (unsigned number = 0; number < team; ++number) {
            const Member& member = region.members[number];
            // Only the release is clipped: a body outside its region would be a fault to show.
            const auto at = [&](const std::atomic<Time>& time) {
                return time.load(std::memory_order_relaxed) - region.fork;
            };
            // A team of one has no barrier: its body ends with its task. A worker whose release
            // had not come by the time of the chart waited until the join at least.
            const Time body_ended = team > 1 ? at(member.barrier_began) : at(member.ended);
            const bool released = member.released.load(std::memory_order_relaxed) != 0;
            chart.lanes.push_back(Lane{
                number, member.os_thread.load(std::memory_order_relaxed),
                member.initial.load(std::memory_order_relaxed), at(member.thread_began),
                at(member.started), body_ended,
                team == 1 ? body_ended
                          : released ? std::min(at(member.released), chart.span) : chart.span});
        }
        result.push_back(std::move(chart));
    }
    return result;
}

// Nanoseconds as microseconds with the given number of decimals, rounded. Plain integer
// arithmetic: the printf family would follow the program's locale, and a decimal comma would
// break the JSON file.
template <int decimals>
std::string microseconds(Time nanoseconds)
{
    static_assert(decimals >= 0 && decimals <= 3, "a nanosecond is the finest there is");
    Time scale = 1;
    for (int digit = decimals; digit < 3; ++digit)
        scale *= 10;
    // Negative only where something went wrong, such as a body before its fork: shown all the same.
    const Time magnitude = nanoseconds < 0 ? -nanoseconds : nanoseconds;
    std::string digits = std::to_string((magnitude + scale / 2) / scale);
    if constexpr (decimals > 0) {
        const auto places = static_cast<std::size_t>(decimals);
        if (digits.size() <= places)
            digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    return nanoseconds < 0 ? "-" + digits : digits;
}

std::string right_aligned(const std::string& text, std::size_t width)
{
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

std::string left_aligned(const std::string& text, std::size_t width)
{
    return text + std::string(width - std::min(width, text.size()), ' ');
}

// A figure for the chart, seven columns wide: tenths below a millisecond, whole ones above.
std::string figure(Time nanoseconds)
{
    return right_aligned(
        nanoseconds < 999950 ? microseconds<1>(nanoseconds) : microseconds<0>(nanoseconds), 7);
}

// The chart fits 100 columns: 19 for the member, 56 for the bars and their ends, 24 for figures.
constexpr Time columns = 54;
constexpr std::size_t margin = 19;
// Where the figures begin, after the bar, its two ends and a space.
constexpr std::size_t figures_column = margin + static_cast<std::size_t>(columns) + 3;
constexpr unsigned most_lanes = 32;

std::string bar(const Lane& lane, Time span)
{
    std::string cells(columns, ' ');
    const auto column = [span](Time time) {
        return std::clamp<Time>(time, 0, span) * columns / span;
    };
    const auto fill = [&cells](char mark, Time first, Time end) {
        for (Time cell = first; cell < end; ++cell)
            cells[static_cast<std::size_t>(cell)] = mark;
    };
    fill(lane.number == 0 ? '=' : '.', column(lane.number == 0 ? 0 : lane.thread_began),
         column(lane.started));
    fill('-', column(lane.body_ended), column(lane.released));
    // Drawn last and never narrower than a column: a body of a microsecond must still show.
    const Time first = std::min(column(lane.started), columns - 1);
    fill('#', first, std::max(column(lane.body_ended), first + 1));
    return cells;
}

Time body_of(const Lane& lane)
{
    return lane.body_ended - lane.started;
}

Time wait_of(const Lane& lane)
{
    return lane.released - lane.body_ended;
}

Time start_of(const Lane& lane)
{
    return lane.started;
}

std::string lane_line(const Lane& lane, Time span)
{
    return "T" + left_aligned(std::to_string(lane.number), 4) + " " +
           right_aligned(std::to_string(lane.os_thread), 7) + (lane.initial ? " init " : "      ") +
           "|" + bar(lane, span) + "| " + figure(lane.started) + " " +
           figure(body_of(lane)) + " " + figure(wait_of(lane)) + "\n";
}

// A team too large for a lane each: the primary, the first worker and the last member to start,
// the longest body and the longest wait, then the spread of all of them.
std::string summary(const Chart& chart)
{
    const auto& lanes = chart.lanes;
    const auto by = [](Time (*key)(const Lane&)) {
        return [key](const Lane& a, const Lane& b) { return key(a) < key(b); };
    };
    std::vector<unsigned> shown{
        0,
        std::min_element(lanes.begin() + 1, lanes.end(), by(start_of))->number,
        std::max_element(lanes.begin(), lanes.end(), by(start_of))->number,
        std::max_element(lanes.begin(), lanes.end(), by(body_of))->number,
        std::max_element(lanes.begin(), lanes.end(), by(wait_of))->number,
    };
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());

    std::string text;
    for (unsigned number : shown)
        text += lane_line(lanes[number], chart.span);
    text += std::string(margin, ' ') +
            "drawn: the primary, the first and the last to start, the longest body and wait\n";
    text += left_aligned(std::string(margin, ' ') + std::to_string(lanes.size() - shown.size()) +
                             " more members not drawn; over all " +
                             std::to_string(lanes.size()) + " (us):",
                         figures_column) +
            "    min  median     max\n";
    const auto spread = [&](const char* name, Time (*key)(const Lane&)) {
        std::vector<Time> values;
        values.reserve(lanes.size());
        for (const Lane& lane : lanes)
            values.push_back(key(lane));
        std::sort(values.begin(), values.end());
        text += std::string(margin, ' ') + left_aligned(name, figures_column - margin) +
                figure(values.front()) + " " + figure(values[values.size() / 2]) + " " +
                figure(values.back()) + "\n";
    };
    spread("start", start_of);
    spread("body", body_of);
    spread("wait", wait_of);
    return text;
}

std::string chart_text(const Chart& chart, std::size_t index, std::size_t count)
{
    const std::string indent(margin, ' ');
    std::string text = "forkjoin-timeline: region " + std::to_string(index) + " of " +
                       std::to_string(count) + ", " + runtime_name + "\n";
    text += "team of " + std::to_string(chart.team) + ", fork->join " +
            microseconds<1>(chart.span) + " us, one column = " +
            microseconds<2>(chart.span / columns) + " us\n";
    text += indent + "fork" + std::string(columns - 6, ' ') + "join" + "   start    body    wait\n";
    if (chart.lanes.size() <= most_lanes) {
        for (const Lane& lane : chart.lanes)
            text += lane_line(lane, chart.span);
    } else {
        text += summary(chart);
    }
    text += indent + "'=' primary creates the team  '.' worker waits to start  ' ' no thread yet\n";
    text += indent +
            "'#' body (at least one column)  '-' implicit barrier, until the join   (us)\n";
    return text;
}

// Quotes a string for JSON.
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            const char* const hex = "0123456789abcdef";
            result += "\\u00";
            result += hex[(c >> 4) & 0xf];
            result += hex[c & 0xf];
        } else {
            result += c;
        }
    }
    return result + "\"";
}

// A complete ("X") event on a member's lane, over an interval of the region's (from its fork).
struct Interval {
    Time from;
    Time to;
};

std::string complete_event(const std::string& name, const std::string& pid, unsigned lane,
                           const Chart& chart, Interval interval, const std::string& args)
{
    return "{\"name\":" + quoted(name) + ",\"ph\":\"X\",\"pid\":" + pid +
           ",\"tid\":" + std::to_string(lane) + ",\"ts\":" +
           microseconds<3>(chart.fork + interval.from) +
           ",\"dur\":" + microseconds<3>(interval.to - interval.from) + ",\"args\":{" + args +
           "}},\n";
}

std::string trace(const std::vector<Chart>& all)
{
    const std::string pid = std::to_string(getpid());
    std::string events;
    // A lane per member number; a member that ran on the initial thread in any region says so.
    std::vector<bool> initial;
    for (std::size_t index = 0; index < all.size(); ++index) {
        const Chart& chart = all[index];
        const std::string region = "\"region\":" + std::to_string(index + 1);
        events += complete_event("parallel region", pid, 0, chart, {0, chart.span},
                                 region + ",\"team\":" + std::to_string(chart.team) +
                                     ",\"runtime\":" + quoted(runtime_name));
        initial.resize(std::max(initial.size(), chart.lanes.size()));
        for (const Lane& lane : chart.lanes) {
            initial[lane.number] = initial[lane.number] || lane.initial;
            events += complete_event("body", pid, lane.number, chart,
                                     {lane.started, lane.body_ended},
                                     region + ",\"os_thread\":" + std::to_string(lane.os_thread));
            if (chart.team > 1)
                events += complete_event("barrier", pid, lane.number, chart,
                                         {lane.body_ended, lane.released}, region);
        }
    }
    for (std::size_t number = 0; number < initial.size(); ++number) {
        const std::string name =
            "member " + std::to_string(number) + (initial[number] ? ", the initial thread" : "");
        events += "{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":" + pid +
                  ",\"tid\":" + std::to_string(number) + ",\"args\":{\"name\":" + quoted(name) +
                  "}},\n";
    }
    if (!events.empty())
        events.erase(events.size() - 2, 1);  // the comma after the last event
    return "{\"traceEvents\":[\n" + events + "],\n\"displayTimeUnit\":\"ns\"}\n";
}

// Standard error takes each text in one write, so that nothing else comes in between; a failure
// there has nowhere to be reported.
void say(const std::string& text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void write_file(const char* path, const std::string& text)
{
    std::FILE* file = std::fopen(path, "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        say(std::string("forkjoin-timeline: cannot write ") + path + ": " + std::strerror(error) +
            "\n");
}

void finalize(ompt_data_t* /*tool_data*/)
{
    const std::vector<Chart> all = charts();
    std::string text;
    for (std::size_t index = 0; index < all.size(); ++index)
        text += chart_text(all[index], index + 1, all.size());
    say(text);
    const char* path = std::getenv("FORKJOIN_TIMELINE_JSON");
    if (path != nullptr && *path != '\0')
        write_file(path, trace(all));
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
    // only sometimes gets no chart rather than a wrong one.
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
            say(std::string("forkjoin-timeline: the runtime does not report every ") +
                registration.name + " event; no chart\n");
            return 0;
        }
    }
    return 1;
}

ompt_start_tool_result_t tool{&initialize, &finalize, ompt_data_none};

}  // namespace

// The runtime looks this up by name in every library that OMP_TOOL_LIBRARIES lists.
extern "C" __attribute__((visibility("default"))) ompt_start_tool_result_t*
ompt_start_tool(unsigned int /*omp_version*/, const char* runtime_version)
{
    origin = now();
    const char* name = runtime_version != nullptr ? runtime_version : "an unnamed runtime";
    const std::size_t length = std::min(std::strlen(name), sizeof runtime_name - 1);
    std::memcpy(runtime_name, name, length);
    runtime_name[length] = '\0';
    return &tool;
}

// The trace: every region in the Chrome Trace Event Format, which Perfetto and speedscope read.
//
// One lane per thread (tid is the kernel's id), so that a nested region sits inside the body of
// the member that forked it. Each phase is a "B" and an "E" event: where one phase ends and the
// next begins, both carry the same timestamp text, so that they abut exactly in any viewer,
// whatever its arithmetic. The phases of one thread nest: the region on its primary's lane holds
// the forming of the team, the primary's body, its wait and the ending of the team.
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"

#include <algorithm>
#include <map>

namespace timeline {

namespace {

struct Event {
    Time at;            // from the start of the run
    std::size_t order;  // of its adding, which breaks ties in time
    std::string text;
};

// The events of every thread. Each lane's events are added in their order, so that sorting by
// time, which the viewers expect, and then by that order keeps an end before the begin that
// shares its time.
class Events {
public:
    explicit Events(std::uint64_t pid) : pid_(std::to_string(pid)) {}

    // A phase of `thread` from `from` to `to`. Both of its events carry its arguments: a viewer
    // such as speedscope names a phase by its name and arguments, and matches the end by both.
    void phase(std::uint64_t thread, const std::string& name, Time from, Time to,
               const std::string& args)
    {
        begin(thread, name, from, args);
        end(thread, name, to, args);
    }

    void begin(std::uint64_t thread, const std::string& name, Time at, const std::string& args)
    {
        add(thread, name, "B", at, args);
    }

    void end(std::uint64_t thread, const std::string& name, Time at, const std::string& args)
    {
        add(thread, name, "E", at, args);
    }

    std::vector<Event> in_time_order() &&
    {
        std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            return a.at != b.at ? a.at < b.at : a.order < b.order;
        });
        return std::move(events_);
    }

private:
    void add(std::uint64_t thread, const std::string& name, const char* phase, Time at,
             const std::string& args)
    {
        events_.push_back({at, events_.size(), "{\"name\":" + json_string(name) + ",\"ph\":\"" + phase +
                                   "\",\"ts\":" + microseconds(at, 3) + ",\"pid\":" + pid_ +
                                   ",\"tid\":" + std::to_string(thread) + ",\"args\":{" +
                                   args + "}}"});
    }

    std::string pid_;
    std::vector<Event> events_;
};

std::string region_args(const Run& run, const Region& region)
{
    std::string args = "\"region\":" + std::to_string(region.number) +
                       ",\"level\":" + std::to_string(region.level) +
                       ",\"team\":" + std::to_string(region.team);
    if (region.parent != 0)
        args += ",\"forked_by\":{\"region\":" + std::to_string(region.parent) +
                ",\"member\":" + std::to_string(region.parent_member) + "}";
    return args + ",\"source\":" +
           json_string(source_name(run.runtime.source)) +
           ",\"runtime\":" + json_string(run.runtime.library) + ",\"version\":" +
           json_string(run.runtime.version);
}

std::string lane_name(const Region& region, const Lane& lane)
{
    std::string name = member_name(lane.member);
    if (region.number != 1)
        name += " of region " + std::to_string(region.number);
    return lane.initial ? name + ", the initial thread" : name;
}

}  // namespace

std::string trace(const Run& run)
{
    // Threads in the order in which they first became members, the initial thread first.
    std::map<std::uint64_t, std::pair<std::size_t, std::string>> threads;
    Events events(run.pid);
    const bool barrier_seen = run.runtime.source == Source::ompt;
    for (const Region& region : run.regions) {
        const std::string which = "\"region\":" + std::to_string(region.number);
        const Time fork = region.fork;
        const Time join = fork + region.span;
        const std::string region_arguments = region_args(run, region);
        for (const Lane& lane : region.lanes) {
            const std::uint64_t thread = lane.os_thread;
            const std::string member = which + ",\"member\":" + std::to_string(lane.member);
            // A thread is named after its first part: member 1 of region 1 is "T1".
            threads.emplace(thread, std::make_pair(threads.size(), lane_name(region, lane)));
            if (lane.member == 0) {
                events.begin(thread, "parallel region", fork, region_arguments);
                events.phase(thread, "forming the team", fork, fork + lane.started, which);
            } else if (lane.thread_began && *lane.thread_began < lane.started) {
                events.phase(thread, "waiting to start",
                             fork + std::max<Time>(*lane.thread_began, 0), fork + lane.started,
                             member);
            }
            // What the source cannot see is written as unknown.
            events.phase(thread, "body", fork + lane.started, fork + lane.body_ended,
                         member + ",\"os_thread\":" + std::to_string(thread) +
                             ",\"thread_began\":" +
                             (lane.thread_began ? microseconds(fork + *lane.thread_began, 3)
                                                : std::string("null")));
            if (region.team > 1)
                events.phase(thread, "barrier", fork + lane.body_ended, fork + lane.released,
                             member + ",\"inferred\":" + (barrier_seen ? "false" : "true"));
            if (lane.member == 0) {
                if (lane.released < region.span)
                    events.phase(thread, "ending the team", fork + lane.released, join, which);
                events.end(thread, "parallel region", join, region_arguments);
            }
        }
    }

    std::string text = "{\"traceEvents\":[\n";
    const std::string pid = std::to_string(run.pid);
    for (const auto& [thread, order] : threads) {
        const std::string common = ",\"ph\":\"M\",\"pid\":" + pid + ",\"tid\":" +
                                   std::to_string(thread) + ",\"args\":{";
        text += "{\"name\":\"thread_name\"" + common + "\"name\":" + json_string(order.second) + "}},\n";
        text += "{\"name\":\"thread_sort_index\"" + common +
                "\"sort_index\":" + std::to_string(order.first) + "}},\n";
    }
    for (const Event& event : std::move(events).in_time_order())
        text += event.text + ",\n";
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ",\n") == 0)
        text.erase(text.size() - 2, 1);
    // What is not in the events: the regions that never joined.
    return text + "],\n\"displayTimeUnit\":\"ns\",\n\"otherData\":{\"not_joined\":" +
           std::to_string(run.unjoined) + "}}\n";
}

}  // namespace timeline

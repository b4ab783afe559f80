// The trace: every region in the Chrome Trace Event Format, which Perfetto and speedscope read.
//
// One lane per thread (tid is the kernel's id), so that a nested region sits inside the body of
// the member that forked it. Each phase is a "B" and an "E" event: where one phase ends and the
// next begins, both carry the same timestamp text, so that they abut exactly in any viewer,
// whatever its arithmetic. The phases of one thread nest: the region on its primary's lane holds
// the forming of the team, the primary's body, its wait and the ending of the team; a body holds
// its loops, their chunks, the tasks it ran, its locks and its waits.
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"

#include <algorithm>
#include <map>
#include <limits>
#include <queue>

namespace timeline {

namespace {

// A phase of one thread. Where two have the same bounds, the one of the lower rank holds the
// other.
struct Span {
    Time from;
    Time to;
    int rank;
    std::string name;
    std::string args;
};

enum Rank : int { region_rank, team_rank, body_rank, loop_rank, chunk_rank, wait_rank, task_rank,
                  lock_rank };

// The phases of one thread, each as a "B" and an "E" event, in the order of time: sorted by
// start, the longest first, then written with a stack of the open ones, so that one that ends
// where the next begins ends first. A phase that would end after the one that holds it is cut
// at that one's end, so that the phases nest whatever the records say.
struct Written {
    Time at;
    std::string text;
};

std::vector<Written> thread_events(std::vector<Span> spans, const std::string& common)
{
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        if (a.from != b.from)
            return a.from < b.from;
        if (a.to != b.to)
            return a.to > b.to;
        return a.rank < b.rank;
    });
    std::vector<Written> events;
    events.reserve(spans.size() * 2);
    const auto event = [&](const Span& span, const char* phase, Time at) {
        // Both events carry the phase's arguments: a viewer such as speedscope names a phase by
        // its name and arguments, and matches the end by both.
        events.push_back({at, "{\"name\":" + json_string(span.name) + ",\"ph\":\"" + phase +
                                  "\",\"ts\":" + microseconds(at, 3) + common + ",\"args\":{" +
                                  span.args + "}}"});
    };
    std::vector<const Span*> open;
    std::vector<Time> ends;
    const auto close_until = [&](Time time) {
        while (!open.empty() && ends.back() <= time) {
            event(*open.back(), "E", ends.back());
            open.pop_back();
            ends.pop_back();
        }
    };
    for (const Span& span : spans) {
        close_until(span.from);
        const Time end = ends.empty() ? span.to : std::min(span.to, ends.back());
        event(span, "B", span.from);
        open.push_back(&span);
        ends.push_back(end);
    }
    close_until(std::numeric_limits<Time>::max());
    return events;
}

std::string region_args(const Run& run, const Region& region)
{
    std::string args = "\"region\":" + std::to_string(region.number) +
                       ",\"level\":" + std::to_string(region.level) +
                       ",\"team\":" + std::to_string(region.team);
    if (region.parent != 0)
        args += ",\"forked_by\":{\"region\":" + std::to_string(region.parent) +
                ",\"member\":" + std::to_string(region.parent_member) + "}";
    if (!region.joined)
        args += ",\"joined\":false";
    return args + ",\"site\":" + json_string(site_name(run, region)) +
           ",\"source\":" + json_string(source_name(run.runtime.source)) +
           ",\"runtime\":" + json_string(run.runtime.library) +
           ",\"version\":" + json_string(run.runtime.version);
}

std::string lane_name(const Region& region, const Lane& lane)
{
    std::string name = member_name(lane.member);
    if (region.number != 1)
        name += " of region " + std::to_string(region.number);
    return lane.initial ? name + ", the initial thread" : name;
}

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

// The phases inside a member's body and barrier.
void inner_spans(std::vector<Span>& spans, const Region& region, const Lane& lane,
                 const std::string& member)
{
    const Time fork = region.fork;
    for (const LoopPart& part : lane.loops) {
        const Loop* loop = part.loop >= 1 && part.loop <= region.loops.size()
                               ? &region.loops[part.loop - 1]
                               : nullptr;
        std::string args = member + ",\"loop\":" + number(part.loop) + ",\"schedule\":" +
                           json_string(loop != nullptr ? loop->schedule : "unknown");
        if (loop != nullptr && loop->iterations)
            args += ",\"iterations\":" + number(*loop->iterations);
        spans.push_back({fork + part.from, fork + part.to, loop_rank, "loop", args});
    }
    for (const Chunk& chunk : lane.chunks)
        spans.push_back({fork + chunk.from, fork + chunk.to, chunk_rank, "chunk",
                         member + ",\"loop\":" + number(chunk.loop) + ",\"first\":" +
                             number(chunk.first) + ",\"count\":" + number(chunk.count)});
    for (const TaskRun& task : lane.tasks)
        spans.push_back({fork + task.from, fork + task.to, task_rank, "task",
                         member + ",\"task\":" + number(task.task) +
                             ",\"created_by\":" + number(task.created_by)});
    for (const LockUse& lock : lane.locks) {
        std::string args = member + ",\"kind\":" + json_string(lock_kind_name(lock.kind));
        if (!lock.name.empty())
            args += ",\"name\":" + json_string(lock.name);
        spans.push_back({fork + lock.requested, fork + lock.acquired, lock_rank, "lock wait",
                         args});
        spans.push_back({fork + lock.acquired, fork + lock.released, lock_rank, "lock held",
                         args});
    }
    for (const Wait& wait : lane.waits) {
        const bool barrier = wait.kind != WaitKind::taskwait && wait.kind != WaitKind::taskgroup;
        spans.push_back({fork + wait.from, fork + wait.to, wait_rank,
                         barrier ? "barrier" : wait_kind_name(wait.kind),
                         barrier ? member + ",\"kind\":" + json_string(wait_kind_name(wait.kind))
                                 : member});
    }
    for (const Construct& construct : lane.constructs) {
        if (construct.kind == ConstructKind::single)
            spans.push_back({fork + construct.from, fork + construct.to, chunk_rank, "single",
                             member});
        else
            spans.push_back(
                {fork + construct.from, fork + construct.to, chunk_rank, "section",
                 member + ",\"section\":" +
                     (construct.section != 0 ? number(construct.section) : "null")});
    }
}

}  // namespace

std::string trace(const Run& run)
{
    // Threads in the order in which they first became members, the initial thread first.
    std::map<std::uint64_t, std::pair<std::size_t, std::string>> threads;
    std::map<std::uint64_t, std::vector<Span>> spans;
    const std::string inferred =
        std::string(",\"inferred\":") + (run.runtime.source == Source::ompt ? "false" : "true");
    for (const Region& region : run.regions) {
        const std::string which = "\"region\":" + std::to_string(region.number);
        const Time fork = region.fork;
        const Time join = fork + region.span;
        for (const Lane& lane : region.lanes) {
            const std::uint64_t thread = lane.os_thread;
            std::vector<Span>& own = spans[thread];
            const std::string member = which + ",\"member\":" + std::to_string(lane.member);
            // A thread is named after its first part: member 1 of region 1 is "T1".
            threads.emplace(thread, std::make_pair(threads.size(), lane_name(region, lane)));
            if (lane.member == 0) {
                own.push_back({fork, join, region_rank, "parallel region",
                               region_args(run, region)});
                own.push_back({fork, fork + lane.started, team_rank, "forming the team", which});
                if (lane.released < region.span)
                    own.push_back({fork + lane.released, join, team_rank, "ending the team",
                                   which});
            } else if (lane.thread_began && *lane.thread_began < lane.started) {
                own.push_back({fork + std::max<Time>(*lane.thread_began, 0), fork + lane.started,
                               team_rank, "waiting to start", member});
            }
            // What the source cannot see is written as unknown.
            own.push_back({fork + lane.started, fork + lane.body_ended, body_rank, "body",
                           member + ",\"os_thread\":" + std::to_string(thread) +
                               ",\"thread_began\":" +
                               (lane.thread_began ? microseconds(fork + *lane.thread_began, 3)
                                                  : std::string("null"))});
            if (region.team > 1) {
                std::string args = member;
                args += ",\"kind\":\"region\"";
                args += inferred;
                own.push_back({fork + lane.body_ended, fork + lane.released, body_rank, "barrier",
                               args});
            }
            inner_spans(own, region, lane, member);
        }
    }

    std::string text = "{\"traceEvents\":[\n";
    const std::string pid = std::to_string(run.pid);
    for (const auto& [thread, order] : threads) {
        const std::string common = ",\"ph\":\"M\",\"pid\":" + pid + ",\"tid\":" +
                                   std::to_string(thread) + ",\"args\":{";
        text += "{\"name\":\"thread_name\"" + common + "\"name\":" + json_string(order.second) +
                "}},\n";
        text += "{\"name\":\"thread_sort_index\"" + common +
                "\"sort_index\":" + std::to_string(order.first) + "}},\n";
    }
    // Each thread's events in their order, merged by time, the threads in their order where
    // times are equal.
    std::vector<std::vector<Written>> streams;
    streams.reserve(spans.size());
    for (auto& [thread, own] : spans)
        streams.push_back(thread_events(std::move(own), ",\"pid\":" + pid + ",\"tid\":" +
                                                            std::to_string(thread)));
    using Next = std::pair<Time, std::pair<std::size_t, std::size_t>>;  // time, stream, index
    std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
    for (std::size_t stream = 0; stream < streams.size(); ++stream) {
        if (!streams[stream].empty())
            next.push({streams[stream][0].at, {stream, 0}});
    }
    while (!next.empty()) {
        const auto [stream, index] = next.top().second;
        next.pop();
        text += streams[stream][index].text + ",\n";
        if (index + 1 < streams[stream].size())
            next.push({streams[stream][index + 1].at, {stream, index + 1}});
    }
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ",\n") == 0)
        text.erase(text.size() - 2, 1);
    // What is not in the events: the regions that never joined, and the signal that stopped
    // the run.
    return text + "],\n\"displayTimeUnit\":\"ns\",\n\"otherData\":{\"not_joined\":" +
           std::to_string(run.unjoined) +
           (run.stopped_by != 0 ? ",\"stopped\":" + json_string(stopped_words(run)) : "") +
           "}}\n";
}

}  // namespace timeline

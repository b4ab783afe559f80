// The trace: every region in the Chrome Trace Event Format, which Perfetto and speedscope read.
//
// One lane per thread (tid is the kernel's id), so that a nested region sits inside the body of
// the member that forked it. Each phase is one complete ("X") event, from its start for its
// duration, in microseconds in steps of 1/1024 us: binary fractions, which a viewer's floating
// point adds without rounding, so that where one phase ends and the next begins, the start plus
// the duration of the one is exactly the start of the other (with steps of 1 ns, 1e-13 us would
// put the one inside the other in speedscope). The phases of one thread nest: the region on its primary's lane holds the forming
// of the team, the primary's body, its wait and the ending of the team; a body holds its loops,
// their chunks, the tasks it ran, its locks and its waits. The events are in the order of their
// starts, on each thread and across them, and the file is written a part of the run at a time.
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"

#include <algorithm>
#include <limits>
#include <map>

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
    return args + ",\"site\":" + json_string(site_name(run, region));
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

// Nanoseconds in steps of 1/1024 us, the nearest.
Time steps(Time nanoseconds)
{
    return (nanoseconds * 128 + (nanoseconds >= 0 ? 62 : -62)) / 125;
}

// Steps of 1/1024 us as microseconds, exactly: the fraction has ten decimals at most.
std::string in_microseconds(Time steps)
{
    std::string text = std::to_string(steps / 1024);
    const Time fraction = steps % 1024;
    if (fraction == 0)
        return text;
    std::string digits = std::to_string((fraction < 0 ? -fraction : fraction) * 9'765'625);
    digits.insert(0, 10 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    return (steps < 0 && text == "0" ? "-" : "") + text + "." + digits;
}

// The spans of a region, each with the thread that it is on.
void region_spans(const Run& run, const Region& region,
                  std::vector<std::pair<std::uint64_t, Span>>& spans)
{
    const std::string which = "\"region\":" + std::to_string(region.number);
    const Time fork = region.fork;
    const Time join = fork + region.span;
    for (const Lane& lane : region.lanes) {
        const std::uint64_t thread = lane.os_thread;
        const auto add = [&](Span span) { spans.emplace_back(thread, std::move(span)); };
        const std::string member = which + ",\"member\":" + std::to_string(lane.member);
        if (lane.member == 0) {
            add({fork, join, region_rank, "parallel region", region_args(run, region)});
            add({fork, fork + lane.started, team_rank, "forming the team", which});
            if (lane.released < region.span)
                add({fork + lane.released, join, team_rank, "ending the team", which});
        } else if (lane.thread_began && *lane.thread_began < lane.started) {
            add({fork + std::max<Time>(*lane.thread_began, 0), fork + lane.started, team_rank,
                 "waiting to start", member});
        }
        add({fork + lane.started, fork + lane.body_ended, body_rank, "body", member});
        if (region.team > 1)
            add({fork + lane.body_ended, fork + lane.released, body_rank, "barrier", member});
        std::vector<Span> inner;
        inner_spans(inner, region, lane, member);
        for (Span& span : inner)
            add(std::move(span));
    }
}

}  // namespace

struct TraceWriter::State {
    struct Thread {
        std::size_t order;       // in which it first became a member
        std::string name;        // written with its first phase
        bool named = false;
        std::vector<Time> open;  // the ends of its phases still open, innermost last
    };
    struct Pending {
        std::size_t order;  // its thread's
        std::uint64_t thread;
        Span span;
    };
    const Run& run;
    std::string pid;
    bool started = false;
    bool written = false;
    std::map<std::uint64_t, Thread> threads;
    std::vector<Pending> pending;
};

TraceWriter::TraceWriter(const Run& run)
    : state_(new State{run, std::to_string(run.pid), false, false, {}, {}})
{
}

TraceWriter::~TraceWriter() = default;

std::string TraceWriter::add(std::size_t first, std::size_t last)
{
    State& state = *state_;
    std::string text = state.started ? "" : "{\"traceEvents\":[";
    state.started = true;
    const auto event = [&](const std::string& body) {
        text += state.written ? ",\n" : "\n";
        state.written = true;
        text += body;
    };
    // Threads in the order in which they first became members, the initial thread first, each
    // named after its first part: member 1 of region 1 is "T1".
    std::vector<std::pair<std::uint64_t, Span>> spans;
    for (std::size_t index = first; index < last; ++index) {
        const Region& region = state.run.regions[index];
        for (const Lane& lane : region.lanes)
            state.threads.emplace(lane.os_thread,
                                  State::Thread{state.threads.size(), lane_name(region, lane), false, {}});
        region_spans(state.run, region, spans);
    }
    for (auto& [thread, span] : spans)
        state.pending.push_back({state.threads.at(thread).order, thread, std::move(span)});

    // Whatever starts before the next part's first fork is final: every later span starts there
    // or after. By start, the threads in their order where starts are equal, and on one thread
    // the longer first, then the one that holds the other.
    const Time horizon = last < state.run.regions.size() ? state.run.regions[last].fork
                                                    : std::numeric_limits<Time>::max();
    std::sort(state.pending.begin(), state.pending.end(), [](const State::Pending& a, const State::Pending& b) {
        if (a.span.from != b.span.from)
            return a.span.from < b.span.from;
        if (a.order != b.order)
            return a.order < b.order;
        if (a.span.to != b.span.to)
            return a.span.to > b.span.to;
        return a.span.rank < b.span.rank;
    });
    std::size_t done = 0;
    for (; done < state.pending.size() && state.pending[done].span.from < horizon; ++done) {
        const State::Pending& next = state.pending[done];
        State::Thread& thread = state.threads.at(next.thread);
        if (!thread.named) {
            thread.named = true;
            const std::string common = ",\"ph\":\"M\",\"pid\":" + state.pid + ",\"tid\":" +
                                       std::to_string(next.thread) + ",\"args\":{";
            event("{\"name\":\"thread_name\"" + common + "\"name\":" + json_string(thread.name) +
                  "}}");
            event("{\"name\":\"thread_sort_index\"" + common +
                  "\"sort_index\":" + std::to_string(thread.order) + "}}");
        }
        // A phase that would end after the one that holds it is cut at that one's end, so that
        // the phases nest whatever the records say.
        std::vector<Time>& open = thread.open;
        while (!open.empty() && open.back() <= next.span.from)
            open.pop_back();
        const Time end = open.empty() ? next.span.to : std::min(next.span.to, open.back());
        open.push_back(end);
        event("{\"name\":" + json_string(next.span.name) + ",\"ph\":\"X\",\"ts\":" +
              in_microseconds(steps(next.span.from)) + ",\"dur\":" +
              in_microseconds(steps(end) - steps(next.span.from)) + ",\"pid\":" + state.pid +
              ",\"tid\":" + std::to_string(next.thread) + ",\"args\":{" + next.span.args +
              "}}");
    }
    state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(done));
    return text;
}

std::string TraceWriter::finish()
{
    const std::size_t count = state_->run.regions.size();
    const std::string text = add(count, count);
    const State& state = *state_;
    // What holds for the whole run, and what is not in the events: the regions that never joined,
    // those past the bound, and the signal that stopped the run.
    const Runtime& runtime = state.run.runtime;
    return text + "\n],\n\"displayTimeUnit\":\"ns\",\n\"otherData\":{\"source\":" +
           json_string(source_name(runtime.source)) +
           ",\"runtime\":" + json_string(runtime.library) +
           ",\"version\":" + json_string(runtime.version) +
           ",\"barriers_inferred\":" +
           (runtime.source == Source::interposition ? "true" : "false") +
           ",\"not_joined\":" + std::to_string(state.run.unjoined) +
           ",\"summed_only\":" + std::to_string(state.run.summed_only) +
           (state.run.stopped_by != 0 ? ",\"stopped\":" + json_string(stopped_words(state.run)) : "") +
           "}}\n";
}

std::string trace(const Run& run)
{
    TraceWriter writer(run);
    std::string text = writer.add(0, run.regions.size());
    return text + writer.finish();
}

}  // namespace timeline

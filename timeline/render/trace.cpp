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
#include "render/ranks.h"
#include "render/render.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <string_view>

namespace timeline {

namespace {

// A phase of one thread. Where two have the same bounds, the one of the lower rank holds the
// other. What it is of says its name and arguments, which are written when it is, from the
// region and the lane (the item of its kind there); one still to be written when its region is
// emptied has them written out first.
enum class Of : std::uint8_t {
    region, forming, ending, waiting, body, barrier, loop, chunk, task, lock_wait, lock_held,
    wait, construct, mpi
};
struct Span {
    Time from;
    Time to;
    int rank;
    Of of;
    const Region* region;
    const Lane* lane;
    std::size_t item;
    std::string written;  // its name and arguments, once its region is gone
};

enum Rank : int { region_rank, team_rank, body_rank, loop_rank, chunk_rank, wait_rank, task_rank,
                  lock_rank, mpi_rank };

std::string lane_name(const Region& region, const Lane& lane)
{
    std::string name = member_name(lane.member);
    if (region.number != 1)
        name += " of region " + std::to_string(region.number);
    return lane.initial ? name + ", the initial thread" : name;
}

// Appends a whole number, as few allocations as a trace of millions of events can afford.
void append(std::string& out, std::uint64_t value)
{
    char digits[20];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// Appends a span's name, as JSON, and its arguments, apart by a newline, which JSON text holds
// nowhere.
void append_words(std::string& out, const Run& run, const Span& span)
{
    const Region& region = *span.region;
    const Lane& lane = *span.lane;
    const auto name = [&](const char* text) {
        out += '"';
        out += text;
        out += "\"\n\"region\":";
        append(out, region.number);
    };
    const auto field = [&](const char* key, std::uint64_t value) {
        out += ",\"";
        out += key;
        out += "\":";
        append(out, value);
    };
    const auto member = [&](const char* text) {
        name(text);
        field("member", lane.member);
    };
    switch (span.of) {
    case Of::region:
        name("parallel region");
        field("level", region.level);
        field("team", region.team);
        if (region.parent != 0) {
            out += ",\"forked_by\":{\"region\":";
            append(out, region.parent);
            field("member", region.parent_member);
            out += '}';
        }
        if (!region.joined)
            out += ",\"joined\":false";
        out += ",\"site\":" + json_string(site_name(run, region));
        return;
    case Of::forming: name("forming the team"); return;
    case Of::ending: name("ending the team"); return;
    case Of::waiting: member("waiting to start"); return;
    case Of::body: member("body"); return;
    case Of::barrier: member("barrier"); return;
    case Of::loop: {
        const LoopPart& part = lane.loops[span.item];
        const Loop* loop = loop_of(region, part.loop);
        member("loop");
        field("loop", part.loop);
        out += ",\"schedule\":" +
               json_string(schedule_name(loop != nullptr ? loop->schedule : Schedule{}));
        if (loop != nullptr && loop->iterations)
            field("iterations", *loop->iterations);
        return;
    }
    case Of::chunk: {
        const Chunk& chunk = lane.chunks[span.item];
        member("chunk");
        field("loop", chunk.loop);
        field("first", chunk.first);
        field("count", chunk.count);
        return;
    }
    case Of::task: {
        const TaskRun& task = lane.tasks[span.item];
        member("task");
        field("task", task.task);
        field("created_by", task.created_by);
        if (const Lane* maker = lane_of_thread(region, task.created_by))
            field("created_by_member", maker->member);
        return;
    }
    case Of::lock_wait:
    case Of::lock_held: {
        const LockUse& lock = lane.locks[span.item];
        member(span.of == Of::lock_wait ? "lock wait" : "lock held");
        out += ",\"kind\":" + json_string(lock_kind_name(lock.kind));
        if (!lock.name.empty())
            out += ",\"name\":" + json_string(lock.name);
        return;
    }
    case Of::wait: {
        const Wait& wait = lane.waits[span.item];
        if (wait.kind == WaitKind::taskwait || wait.kind == WaitKind::taskgroup) {
            member(wait_kind_name(wait.kind).c_str());
            return;
        }
        member("barrier");
        out += ",\"kind\":" + json_string(wait_kind_name(wait.kind));
        return;
    }
    case Of::construct: {
        const Construct& construct = lane.constructs[span.item];
        if (construct.kind == ConstructKind::single) {
            member("single");
            return;
        }
        member("section");
        out += ",\"section\":";
        if (construct.section != 0)
            append(out, construct.section);
        else
            out += "null";
        return;
    }
    case Of::mpi:  // of no region: its words are written as it is made
        return;
    }
}

// Nanoseconds in steps of 1/1024 us, the nearest.
Time steps(Time nanoseconds)
{
    return (nanoseconds * 128 + (nanoseconds >= 0 ? 62 : -62)) / 125;
}

// Appends steps of 1/1024 us as microseconds, exactly: the fraction has ten decimals at most.
void append_microseconds(std::string& out, Time steps)
{
    if (steps < 0) {
        out += '-';
        steps = -steps;
    }
    append(out, static_cast<std::uint64_t>(steps / 1024));
    const Time fraction = steps % 1024;
    if (fraction == 0)
        return;
    char digits[10];
    std::uint64_t rest = static_cast<std::uint64_t>(fraction) * 9'765'625;
    for (std::size_t at = sizeof digits; at-- > 0; rest /= 10)
        digits[at] = static_cast<char>('0' + rest % 10);
    std::size_t length = sizeof digits;
    while (digits[length - 1] == '0')
        --length;
    out += '.';
    out.append(digits, length);
}

// The spans of a region, each with its thread, as `add` takes them.
template <typename Add>
void region_spans(const Region& region, Add add)
{
    const Time fork = region.fork;
    const Time join = fork + region.span;
    for (const Lane& lane : region.lanes) {
        const auto span = [&](Time from, Time to, int rank, Of of, std::size_t item = 0) {
            add(lane.os_thread, Span{from, to, rank, of, &region, &lane, item, {}});
        };
        if (lane.member == 0) {
            span(fork, join, region_rank, Of::region);
            span(fork, fork + lane.started, team_rank, Of::forming);
            if (lane.released < region.span)
                span(fork + lane.released, join, team_rank, Of::ending);
        } else if (lane.thread_began && *lane.thread_began < lane.started) {
            span(fork + std::max<Time>(*lane.thread_began, 0), fork + lane.started, team_rank,
                 Of::waiting);
        }
        span(fork + lane.started, fork + lane.body_ended, body_rank, Of::body);
        if (region.team > 1)
            span(fork + lane.body_ended, fork + lane.released, body_rank, Of::barrier);
        // What ran inside the body and the barrier.
        const auto each = [&](const auto& items, int rank, Of of) {
            for (std::size_t item = 0; item < items.size(); ++item)
                span(fork + items[item].from, fork + items[item].to, rank, of, item);
        };
        each(lane.loops, loop_rank, Of::loop);
        each(lane.chunks, chunk_rank, Of::chunk);
        each(lane.tasks, task_rank, Of::task);
        for (std::size_t item = 0; item < lane.locks.size(); ++item) {
            const LockUse& lock = lane.locks[item];
            span(fork + lock.requested, fork + lock.acquired, lock_rank, Of::lock_wait, item);
            span(fork + lock.acquired, fork + lock.released, lock_rank, Of::lock_held, item);
        }
        each(lane.waits, wait_rank, Of::wait);
        each(lane.constructs, chunk_rank, Of::construct);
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
    const Run* run = nullptr;  // the one being written
    std::function<void(std::string_view)> write;
    bool several = false;      // a process a run, each begun with its own
    std::string pid;
    Time offset = 0;
    std::string text = "{\"traceEvents\":[";  // written a piece at a time
    bool written = false;
    std::map<std::uint64_t, Thread> threads;
    std::vector<Pending> pending;
    std::size_t mpi_calls = 0;       // of the run, those already pending
    std::string runs;                // of several, what otherData says of each ended
    std::vector<std::string> hosts;  // theirs
    bool initialised = true;         // every one has the end of its MPI_Init

    void event(std::string_view body)
    {
        text += written ? ",\n" : "\n";
        written = true;
        text += body;
    }
    void flush(bool all)
    {
        constexpr std::size_t piece = std::size_t{1} << 20;
        if (all || text.size() >= piece) {
            write(text);
            text.clear();
        }
    }
};

namespace {

// What the trace says of a run beyond its events: the regions that never joined, those past the
// bound, and the signal that stopped it.
std::string run_data(const Run& run)
{
    const Runtime& runtime = run.runtime;
    return "\"source\":" + json_string(source_name(runtime.source)) +
           ",\"runtime\":" + json_string(runtime.library) +
           ",\"version\":" + json_string(runtime.version) + ",\"barriers_inferred\":" +
           (runtime.source == Source::interposition ? "true" : "false") +
           ",\"not_joined\":" + std::to_string(run.unjoined) +
           ",\"summed_only\":" + std::to_string(run.summed_only) +
           (run.stopped_by != 0 ? ",\"stopped\":" + json_string(stopped_words(run)) : "");
}

}  // namespace

TraceWriter::TraceWriter(const Run& run, std::function<void(std::string_view)> write)
    : state_(new State)
{
    state_->run = &run;
    state_->write = std::move(write);
    state_->pid = std::to_string(run.pid);
}

TraceWriter::TraceWriter(std::function<void(std::string_view)> write) : state_(new State)
{
    state_->write = std::move(write);
    state_->several = true;
}

TraceWriter::~TraceWriter() = default;

void TraceWriter::begin(const Run& run, const TraceProcess& process)
{
    State& state = *state_;
    end_run();
    state.run = &run;
    state.pid = std::to_string(process.pid);
    state.offset = process.offset;
    state.threads.clear();
    state.mpi_calls = 0;
    state.event("{\"name\":\"process_name\",\"ph\":\"M\",\"pid\":" + state.pid +
                ",\"args\":{\"name\":" + json_string(process.name) + "}}");
}

void TraceWriter::add(std::size_t first, std::size_t last)
{
    State& state = *state_;
    const Run& run = *state.run;
    // Threads in the order in which they first became members, the initial thread first, each
    // named after its first part: member 1 of region 1 is "T1".
    for (std::size_t index = first; index < last; ++index) {
        const Region& region = run.regions[index];
        for (const Lane& lane : region.lanes) {
            if (state.threads.count(lane.os_thread) == 0)
                state.threads.emplace(lane.os_thread, State::Thread{state.threads.size(),
                                                                    lane_name(region, lane),
                                                                    false, {}});
        }
        region_spans(region, [&](std::uint64_t thread, Span span) {
            state.pending.push_back({state.threads.at(thread).order, thread, std::move(span)});
        });
    }

    // Whatever starts before the next part's first fork is final: every later span starts there
    // or after. By start, the threads in their order where starts are equal, and on one thread
    // the longer first, then the one that holds the other.
    const Time horizon = last < run.regions.size() ? run.regions[last].fork
                                                         : std::numeric_limits<Time>::max();
    // The MPI calls up to there; a thread that calls before it is a member is named as the
    // initial thread, or by its id.
    for (; state.mpi_calls < run.mpi_calls.size() &&
           run.mpi_calls[state.mpi_calls].from < horizon;
         ++state.mpi_calls) {
        const MpiCall& call = run.mpi_calls[state.mpi_calls];
        if (state.threads.count(call.os_thread) == 0) {
            const auto thread = std::find_if(
                run.mpi_threads.begin(), run.mpi_threads.end(),
                [&](const MpiThread& made) { return made.os_thread == call.os_thread; });
            const bool initial = thread != run.mpi_threads.end() && thread->initial;
            state.threads.emplace(call.os_thread,
                                  State::Thread{state.threads.size(),
                                                initial ? member_name(0) + ", the initial thread"
                                                        : "thread " + std::to_string(call.os_thread),
                                                false, {}});
        }
        state.pending.push_back({state.threads.at(call.os_thread).order, call.os_thread,
                                 Span{call.from, call.to, mpi_rank, Of::mpi, nullptr, nullptr,
                                      state.mpi_calls,
                                      json_string(call.call) + ",\"cat\":\"mpi\"\n"}});
    }
    std::sort(state.pending.begin(), state.pending.end(),
              [](const State::Pending& a, const State::Pending& b) {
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
            state.event("{\"name\":\"thread_name\"" + common +
                        "\"name\":" + json_string(thread.name) + "}}");
            state.event("{\"name\":\"thread_sort_index\"" + common +
                        "\"sort_index\":" + std::to_string(thread.order) + "}}");
        }
        // A phase that would end after the one that holds it is cut at that one's end, so that
        // the phases nest whatever the records say.
        std::vector<Time>& open = thread.open;
        while (!open.empty() && open.back() <= next.span.from)
            open.pop_back();
        const Time end = open.empty() ? next.span.to : std::min(next.span.to, open.back());
        open.push_back(end);
        // The name and the arguments, written where the event's other fields go between them.
        state.event("{\"name\":");
        std::string& out = state.text;
        const std::size_t from = out.size();
        if (next.span.written.empty())
            append_words(out, run, next.span);
        else
            out += next.span.written;
        const std::size_t apart = out.find('\n', from);
        std::string fields = ",\"ph\":\"X\",\"ts\":";
        const Time start = steps(state.offset + next.span.from);
        append_microseconds(fields, start);
        fields += ",\"dur\":";
        append_microseconds(fields, steps(state.offset + end) - start);
        fields += ",\"pid\":" + state.pid + ",\"tid\":";
        append(fields, next.thread);
        fields += ",\"args\":{";
        out.replace(apart, 1, fields);
        out += "}}";
        state.flush(false);
    }
    state.pending.erase(state.pending.begin(),
                        state.pending.begin() + static_cast<std::ptrdiff_t>(done));
    // What is still to be written outlives its region's lanes, which may be emptied now.
    for (State::Pending& later : state.pending) {
        if (later.span.written.empty())
            append_words(later.span.written, run, later.span);
    }
}

void TraceWriter::end_run()
{
    State& state = *state_;
    if (state.run == nullptr)
        return;
    const Run& run = *state.run;
    add(run.regions.size(), run.regions.size());
    state.run = nullptr;
    if (!state.several)
        return;
    state.runs += std::string(state.runs.empty() ? "" : ",\n") +
                  "{\"rank\":" + std::to_string(run.rank) + ",\"host\":" + json_string(run.host) +
                  ",\"pid\":" + std::to_string(run.pid) + "," + run_data(run) + "}";
    if (std::find(state.hosts.begin(), state.hosts.end(), run.host) == state.hosts.end())
        state.hosts.push_back(run.host);
    state.initialised = state.initialised && run.mpi_initialised.has_value();
}

void TraceWriter::finish()
{
    State& state = *state_;
    const Run* const run = state.run;
    end_run();
    // What holds for the whole run, or for each of several, and what is not in the events.
    state.text += "\n],\n\"displayTimeUnit\":\"ns\",\n\"otherData\":{";
    if (state.several)
        state.text += "\"clocks\":" + json_string(clocks_name(state.hosts.size(), state.initialised)) +
                      ",\"ranks\":[\n" + state.runs + "]";
    else
        state.text += run_data(*run);
    state.text += "}}\n";
    state.flush(true);
}

std::string trace(const Run& run)
{
    std::string text;
    TraceWriter writer(run, [&text](std::string_view piece) { text += piece; });
    writer.add(0, run.regions.size());
    writer.finish();
    return text;
}

}  // namespace timeline

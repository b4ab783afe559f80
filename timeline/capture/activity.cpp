#include "capture/activity.h"

#include "capture/inside.h"

#include <algorithm>
#include <new>

namespace timeline {

namespace {

// What the calling thread is inside, innermost last: the members it runs (a nested region's
// inside an outer one's body), the waits and the task runs. A task run's time counts once, in
// the outermost run, and a wait is what is left of it after the task runs directly inside it.
struct Frame {
    enum Kind : std::uint8_t { member, wait, task_run } kind = member;
    WaitKind wait_kind = WaitKind::explicit_barrier;
    bool region_barrier = false;
    Time from = 0;
    Time tasks_inside = 0;
    std::uint64_t task = 0;
    std::uint64_t created_by = 0;
    MemberRecord* owner = nullptr;
    std::uint64_t generation = 0;  // of the owner's region, for a member's frame
};

struct Stack {
    static constexpr unsigned most_frames = 32;
    Frame frames[most_frames];
    unsigned depth = 0;
    // Frames past the most, which are not recorded but must still be left.
    unsigned beyond = 0;
    MemberRecord* member = nullptr;
    std::uint64_t generation = 0;
};
thread_local Stack stack;

// The calling thread's member, where its region's room has not been reused since it began: a
// worker that the runtime releases after the join ends its part of a region summed only then.
MemberRecord* own_member()
{
    MemberRecord* member = stack.member;
    return member != nullptr &&
                   member->region->generation.load(std::memory_order_relaxed) == stack.generation
               ? member
               : nullptr;
}

// The member's inside, made at its first use, in its room past the bound; none if memory ran
// out.
Inside* inside_of(MemberRecord* member)
{
    if (member == nullptr)
        return nullptr;
    Inside* inside = member->inside.load(std::memory_order_relaxed);
    if (inside != nullptr)
        return inside;
    Inside* insides = member->region->insides;
    void* memory =
        insides != nullptr ? insides + member->number : carve(sizeof(Inside), Purpose::region);
    if (memory == nullptr)
        return nullptr;
    inside = new (memory) Inside;
    member->inside.store(inside, std::memory_order_release);
    return inside;
}

Inside* current()
{
    return inside_of(stack.member);
}

// Appends an event to the member's detail, in blocks that double from 16 events to 16 KiB;
// past the bound for records, counts it as dropped and gives none. Loops are kept within the
// bound's share for regions, so that their counts stay exact as long as regions are kept.
Event* record(Inside& inside, const Event& event)
{
    EventBlock* block = inside.last;
    if (block == nullptr || block->count.load(std::memory_order_relaxed) == block->capacity) {
        constexpr std::uint32_t fewest = 16;
        constexpr std::uint32_t most = (std::uint32_t{16} << 10) / sizeof(Event);
        const std::uint32_t capacity =
            block == nullptr ? fewest : std::min(most, block->capacity * 2);
        const bool summary =
            event.kind() == EventKind::loop || event.kind() == EventKind::loop_info;
        void* memory = carve(sizeof(EventBlock) + capacity * sizeof(Event),
                             summary ? Purpose::region : Purpose::detail);
        if (memory == nullptr) {
            inside.detail.dropped.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
        auto* next = new (memory) EventBlock;
        next->capacity = capacity;
        if (block == nullptr)
            inside.detail.first.store(next, std::memory_order_release);
        else
            block->next.store(next, std::memory_order_release);
        inside.last = block = next;
    }
    const std::uint32_t count = block->count.load(std::memory_order_relaxed);
    Event* at = &block->events()[count];
    *at = event;
    block->count.store(count + 1, std::memory_order_release);
    return at;
}

void add(std::atomic<Time>& total, Time amount)
{
    total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

void add(std::atomic<std::uint64_t>& total, std::uint64_t amount)
{
    total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

Frame* push(Frame::Kind kind, Time time)
{
    if (stack.depth == Stack::most_frames) {
        ++stack.beyond;
        return nullptr;
    }
    Frame& frame = stack.frames[stack.depth++];
    frame = Frame{};
    frame.kind = kind;
    frame.from = time;
    frame.owner = stack.member;
    return &frame;
}

// The innermost frame of the current member, if it is of `kind`.
Frame* top(Frame::Kind kind)
{
    if (stack.beyond != 0 || stack.depth == 0)
        return nullptr;
    Frame& frame = stack.frames[stack.depth - 1];
    return frame.kind == kind && frame.owner == stack.member ? &frame : nullptr;
}

// Whether a task run of the current member holds the frame at `depth`.
bool inside_task(unsigned depth)
{
    for (unsigned below = depth; below-- > 0;) {
        const Frame& frame = stack.frames[below];
        if (frame.kind == Frame::member)
            return false;
        if (frame.kind == Frame::task_run)
            return true;
    }
    return false;
}

void end_task_run(Time time)
{
    const Frame frame = stack.frames[--stack.depth];
    const Time took = time - frame.from;
    Inside* inside = current();
    if (inside == nullptr)
        return;
    add(inside->detail.task_runs, 1);
    if (!inside_task(stack.depth))
        add(inside->detail.tasks, took);
    if (stack.depth > 0 && stack.frames[stack.depth - 1].kind == Frame::wait)
        stack.frames[stack.depth - 1].tasks_inside += took;
    record(*inside, Event::task(frame.from, time, frame.task, frame.created_by));
}

// A single whose end the source does not see ends at the member's next step.
void end_single(Inside& inside, Time time)
{
    if (inside.in_construct && inside.construct == ConstructKind::single)
        construct_ends(time);
}

void end_chunk(Inside& inside, Time time)
{
    if (!inside.chunk_open)
        return;
    inside.chunk_open = false;
    record(inside, Event::chunk(inside.chunk_from, time, inside.loops, inside.chunk_first,
                                inside.chunk_count));
}

// A loop's step as a count and its direction. In unsigned arithmetic, so that no bound
// overflows; a step down is its negative.
struct Step {
    bool up;
    unsigned long long size;
};

Step step_of(const Inside& inside)
{
    const auto step = static_cast<unsigned long long>(inside.loop_step);
    return inside.loop_step > 0 ? Step{true, step} : Step{false, 0 - step};
}

// The logical iteration, from 0, at which the loop takes `value`.
std::uint64_t logical(const Inside& inside, long long value)
{
    const auto start = static_cast<unsigned long long>(inside.loop_start);
    const auto at = static_cast<unsigned long long>(value);
    const Step step = step_of(inside);
    return (step.up ? at - start : start - at) / step.size;
}

// The net wait of a wait just left, into its kind's figure.
void count_wait(Inside& inside, WaitKind kind, Time net)
{
    switch (kind) {
    case WaitKind::explicit_barrier: add(inside.detail.explicit_barriers, net); break;
    case WaitKind::implicit_barrier: add(inside.detail.implicit_barriers, net); break;
    case WaitKind::unknown_barrier: add(inside.detail.unknown_barriers, net); break;
    case WaitKind::taskwait:
    case WaitKind::taskgroup: add(inside.detail.taskwaits, net); break;
    }
    add(kind == WaitKind::taskwait || kind == WaitKind::taskgroup ? inside.detail.task_waits
                                                                  : inside.detail.barrier_waits,
        1);
}

}  // namespace

void member_begins(MemberRecord* member)
{
    stack.member = member;
    stack.generation = member->region->generation.load(std::memory_order_relaxed);
    if (Frame* frame = push(Frame::member, 0)) {
        frame->owner = member;
        frame->generation = stack.generation;
    }
}

void member_ends(MemberRecord* member)
{
    member->finished.store(true, std::memory_order_release);
    // Whatever the member left open ends with it; a frame of an outer member stays.
    while (stack.depth > 0) {
        const Frame& frame = stack.frames[stack.depth - 1];
        if (frame.owner != member)
            break;
        --stack.depth;
        if (frame.kind == Frame::member)
            break;
    }
    stack.beyond = 0;
    stack.member = nullptr;
    for (unsigned below = stack.depth; below-- > 0;) {
        if (stack.frames[below].kind == Frame::member) {
            stack.member = stack.frames[below].owner;
            stack.generation = stack.frames[below].generation;
            break;
        }
    }
}

MemberRecord* current_member()
{
    return stack.member;
}

void worker_begins(MemberRecord* member)
{
    stack.depth = 0;
    stack.beyond = 0;
    member_begins(member);
}

// The body's end, wherever the source sees it: a loop still open ends with it, and the task
// time so far is the body's.
void body_ends(MemberRecord& member, Time time, bool latest)
{
    if (latest)
        member.body_ended.store(time, std::memory_order_relaxed);
    else if (!member.set_body_ended(time))
        return;
    if (Inside* inside = member.inside.load(std::memory_order_relaxed)) {
        end_single(*inside, time);
        if (inside->in_loop)
            loop_ends(time);
        inside->detail.tasks_at_body_end.store(inside->detail.tasks.load(std::memory_order_relaxed),
                                        std::memory_order_relaxed);
    }
}

void body_ends(Time time)
{
    if (MemberRecord* member = own_member())
        body_ends(*member, time, false);
}

void loop_begins(Time time, std::uint64_t iterations, Schedule schedule)
{
    Inside* inside = current();
    if (inside == nullptr)
        return;
    end_single(*inside, time);
    if (inside->in_loop)
        loop_ends(time);
    ++inside->loops;
    inside->in_loop = true;
    inside->loop_chunks = 0;
    inside->loop_iterations = 0;
    inside->loop_start = 0;
    inside->loop_step = 1;
    record(*inside, Event::loop_info(time, inside->loops, iterations, schedule));
    inside->loop_event = record(*inside, Event::loop(time, inside->loops));
}

void chunk_begins(Time time, std::uint64_t first, std::uint64_t count)
{
    Inside* inside = current();
    if (inside == nullptr || !inside->in_loop)
        return;
    end_chunk(*inside, time);
    ++inside->loop_chunks;
    inside->loop_iterations += count;
    inside->chunk_open = true;
    inside->chunk_from = time;
    inside->chunk_first = first;
    inside->chunk_count = count;
}

void chunk_ends(Time time)
{
    if (Inside* inside = current())
        end_chunk(*inside, time);
}

void loop_ends(Time time)
{
    Inside* inside = current();
    if (inside == nullptr || !inside->in_loop)
        return;
    end_chunk(*inside, time);
    inside->in_loop = false;
    if (Event* loop = inside->loop_event)
        loop->finish_loop(time, inside->loop_chunks, inside->loop_iterations);
}

bool in_loop()
{
    const Inside* inside = current();
    return inside != nullptr && inside->in_loop;
}

void set_loop_bounds(long long start, long long step)
{
    if (Inside* inside = current()) {
        inside->loop_start = start;
        inside->loop_step = step != 0 ? step : 1;
    }
}

std::uint64_t iterations(unsigned long long start, unsigned long long end,
                         unsigned long long increment, bool up)
{
    if (up)
        return start < end ? (end - start + increment - 1) / increment : 0;
    return start > end ? (start - end - increment - 1) / (0 - increment) : 0;
}

void chunk_between(Time time, long long start, long long end)
{
    const Inside* inside = current();
    if (inside == nullptr)
        return;
    // Whichever way the loop counts; the runtime may end the last chunk at the loop's bound,
    // short of a whole step.
    const Step step = step_of(*inside);
    chunk_begins(time, logical(*inside, start),
                 iterations(static_cast<unsigned long long>(start),
                            static_cast<unsigned long long>(end),
                            static_cast<unsigned long long>(inside->loop_step), step.up));
}

void chunk_from_lowest(Time time, long long lowest, std::uint64_t count)
{
    const Inside* inside = current();
    if (inside == nullptr)
        return;
    const std::uint64_t at = logical(*inside, lowest);
    chunk_begins(time, step_of(*inside).up || count == 0 ? at : at - (count - 1), count);
}

void wait_begins(Time time, WaitKind kind)
{
    Inside* inside = current();
    if (inside == nullptr)
        return;
    end_single(*inside, time);
    if (Frame* frame = push(Frame::wait, time))
        frame->wait_kind = kind;
}

void wait_ends(Time time)
{
    Frame* frame = top(Frame::wait);
    if (frame == nullptr) {
        if (stack.beyond != 0)
            --stack.beyond;
        return;
    }
    --stack.depth;
    Inside* inside = current();
    if (inside == nullptr || frame->region_barrier)
        return;
    count_wait(*inside, frame->wait_kind, time - frame->from - frame->tasks_inside);
    record(*inside, Event::wait(frame->from, time, frame->wait_kind));
}

void region_barrier_begins(Time time, bool maybe_construct)
{
    MemberRecord* member = own_member();
    if (member == nullptr)
        return;
    // Where it may be a construct's, the body ends at the latest one, and one before it was a
    // construct's.
    Inside* inside = member->inside.load(std::memory_order_relaxed);
    if (inside != nullptr && inside->implicit_pending) {
        add(inside->detail.implicit_barriers, inside->latest_implicit);
        add(inside->detail.barrier_waits, 1);
        inside->implicit_pending = false;
    }
    body_ends(*member, time, maybe_construct);
    if (Frame* frame = push(Frame::wait, time)) {
        frame->wait_kind = WaitKind::implicit_barrier;
        frame->region_barrier = true;
    }
}

void region_barrier_ends(Time time)
{
    Frame* frame = top(Frame::wait);
    if (frame == nullptr || !frame->region_barrier) {
        if (stack.beyond != 0)
            --stack.beyond;
        return;
    }
    --stack.depth;
    MemberRecord* member = own_member();
    if (member == nullptr)
        return;
    member->released.store(time, std::memory_order_relaxed);
    Inside* inside = member->inside.load(std::memory_order_relaxed);
    if (inside == nullptr)
        return;
    // Kept as the construct's end it may turn out to be; the reading drops the wait where the
    // body ends, which is the region's own.
    inside->latest_implicit = time - frame->from - frame->tasks_inside;
    inside->implicit_pending = true;
    record(*inside, Event::wait(frame->from, time, WaitKind::implicit_barrier));
}

void task_begins(Time time, std::uint64_t task, std::uint64_t created_by)
{
    if (current() == nullptr)
        return;
    if (Frame* frame = push(Frame::task_run, time)) {
        frame->task = task;
        frame->created_by = created_by;
    }
}

void task_ends(Time time, std::uint64_t task)
{
    if (!running(task))
        return;
    // Runs inside it that did not end on their own end with it; so do waits.
    while (stack.depth > 0) {
        Frame& frame = stack.frames[stack.depth - 1];
        if (frame.kind == Frame::task_run) {
            const bool it = frame.task == task;
            end_task_run(time);
            if (it)
                return;
        } else if (frame.kind == Frame::wait) {
            wait_ends(time);
        } else {
            return;
        }
    }
}

bool running(std::uint64_t task)
{
    for (unsigned below = stack.depth; below-- > 0;) {
        const Frame& frame = stack.frames[below];
        if (frame.kind == Frame::member)
            return false;
        if (frame.kind == Frame::task_run && frame.task == task)
            return true;
    }
    return false;
}

void lock_requested(Time time, std::uint64_t address, LockKind kind, std::uint64_t named_by)
{
    Inside* inside = current();
    if (inside == nullptr)
        return;
    // A nest lock that the member holds is taken again at once; a request that was never
    // granted (a lock tested in vain) gives way to the next request for the same lock.
    for (unsigned index = inside->holding; index-- > 0;) {
        Inside::Held& held = inside->held[index];
        if (held.address != address)
            continue;
        if (held.acquired != 0)
            ++held.depth;
        else
            held = {address, named_by, kind, time, 0, 1};
        return;
    }
    if (inside->holding == Inside::most_held) {
        add(inside->detail.dropped, 1);
        return;
    }
    inside->held[inside->holding++] = {address, named_by, kind, time, 0, 1};
}

void lock_acquired(Time time, std::uint64_t address)
{
    Inside* inside = current();
    if (inside == nullptr)
        return;
    for (unsigned index = inside->holding; index-- > 0;) {
        if (inside->held[index].address == address && inside->held[index].acquired == 0) {
            inside->held[index].acquired = time;
            return;
        }
    }
}

void lock_released(Time time, std::uint64_t address)
{
    Inside* inside = current();
    if (inside == nullptr)
        return;
    for (unsigned index = inside->holding; index-- > 0;) {
        Inside::Held& taken = inside->held[index];
        if (taken.address != address || taken.acquired == 0)
            continue;
        if (taken.depth > 1) {
            --taken.depth;
            return;
        }
        const Inside::Held held = taken;
        std::copy(inside->held + index + 1, inside->held + inside->holding, inside->held + index);
        --inside->holding;
        add(inside->detail.lock_uses, 1);
        add(inside->detail.lock_waits, held.acquired - held.requested);
        add(inside->detail.lock_held, time - held.acquired);
        record(*inside, Event::lock(held.requested, time, held.acquired, held.named_by, held.kind));
        return;
    }
}

void untimed_tasks(std::uint64_t count)
{
    if (Inside* inside = current())
        add(inside->detail.untimed_tasks, count);
}

void construct_begins(Time time, ConstructKind kind, std::uint64_t section)
{
    Inside* inside = current();
    if (inside == nullptr)
        return;
    if (inside->in_construct)
        construct_ends(time);
    inside->in_construct = true;
    inside->construct = kind;
    inside->section = section;
    inside->construct_from = time;
}

void construct_ends(Time time)
{
    Inside* inside = current();
    if (inside == nullptr || !inside->in_construct)
        return;
    inside->in_construct = false;
    record(*inside, Event::construct(inside->construct_from, time, inside->construct,
                                     inside->section));
}

}  // namespace timeline

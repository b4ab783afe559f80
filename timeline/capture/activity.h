// What a member does inside its region, recorded the same way for both sources: each source
// calls these on the member's own thread as the runtime tells it, or as the entry points show it.
// Each takes the time of its event; what happens on a thread that is no member's is not recorded.
#pragma once

#include "capture/recording.h"

#include <cstdint>

namespace timeline {

// The calling thread runs `member` from now on: its body, then its wait at the region's barrier,
// until member_ends(). A member that the thread runs in a nested region comes and goes inside.
void member_begins(MemberRecord* member);
void member_ends(MemberRecord* member);
MemberRecord* current_member();
// A thread that starts a worker's part leaves whatever it was left in before: the barrier of
// an earlier region, where a source that cannot see the barrier's end keeps it.
void worker_begins(MemberRecord* member);
// Where the source sees the body end but not the barrier: what comes after it is the barrier.
void body_ends(Time time);

// A worksharing loop of `iterations` (all_iterations if unknown): chunks are handed out, each
// ending where the next begins or the loop ends. The first iteration is the logical one, from 0.
void loop_begins(Time time, std::uint64_t iterations, Schedule schedule);
void chunk_begins(Time time, std::uint64_t first, std::uint64_t count);
void chunk_ends(Time time);  // the member's last chunk of the loop
void loop_ends(Time time);
bool in_loop();
// The loop's start and step as the program counts them (an unsigned step down as its
// negative), for a source that sees the chunks so; and the chunk [start, end) that it hands out,
// which becomes logical iterations.
void set_loop_bounds(long long start, long long step);
void chunk_between(Time time, long long start, long long end);
// A chunk of `count` iterations, known by the lowest of its values as the program counts them:
// its first in a loop counting up, its last in one counting down (libomp reports a chunk so).
void chunk_from_lowest(Time time, long long lowest, std::uint64_t count);

// The iterations of a loop from `start` towards `end` by `increment`, as the runtime counts
// them: in unsigned arithmetic, so that no bound overflows; a step down is its negative.
std::uint64_t iterations(unsigned long long start, unsigned long long end,
                         unsigned long long increment, bool up);

// A wait in the body: at a barrier, a taskwait or the end of a taskgroup. Tasks run inside it
// are time running tasks, not waiting.
void wait_begins(Time time, WaitKind kind);
void wait_ends(Time time);

// The region's own barrier, where the source reports it: the body ends at its start. A runtime
// that reports a construct's implicit barrier with the same kind (`maybe_construct`) has the
// body end at the latest such barrier, and the ones before count as constructs' ends.
void region_barrier_begins(Time time, bool maybe_construct);
void region_barrier_ends(Time time);

// A run of an explicit task on this member, from its start or resumption to its end or a switch
// away: task_ends() ends it and any run inside it.
void task_begins(Time time, std::uint64_t task, std::uint64_t created_by);
void task_ends(Time time, std::uint64_t task);
bool running(std::uint64_t task);
// Tasks that the member's taskloop makes, which the source cannot time: counted only.
void untimed_tasks(std::uint64_t count);

// A mutual exclusion at `address`: requested, acquired, released. `named_by` is the address of
// the symbol that names it, where it has one (a named critical section's lock variable).
void lock_requested(Time time, std::uint64_t address, LockKind kind, std::uint64_t named_by);
void lock_acquired(Time time, std::uint64_t address);
void lock_released(Time time, std::uint64_t address);

// The single construct that this member executes, or a section that it runs (0: which is not
// known); a section ends where the next begins or the construct ends. A source that does not
// see a single end (interposition, which sees its start alone) has it end at the member's next
// wait, loop, construct or the body's end.
void construct_begins(Time time, ConstructKind kind, std::uint64_t section);
void construct_ends(Time time);

}  // namespace timeline

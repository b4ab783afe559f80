/*
 * Each thread's MPI calls are summed and kept as spans in a record of its own, and then turned
 * into the bytes of a recording. The first call of a thread makes its record and pushes it onto a
 * lock-free list that starts at `newest`; later calls add to the sums and append to the record's
 * chain of blocks. The writing side walks that list and those chains while threads still append,
 * relying on release stores that publish a record, a block or a span only once it is filled. It
 * remembers where it stopped in each chain, so each span is written once, and the sums follow only
 * at the end.
 */
#include "capture/mpi_records.h"

#include "capture/recording.h"

#include <new>

#include <unistd.h>

namespace timeline {

namespace {

// A block of spans takes a page.
constexpr std::uint32_t spans_a_block =
    static_cast<std::uint32_t>((4096 - sizeof(MpiBlock)) / sizeof(MpiSpan));

// Head of the list of records. Records are only pushed, never removed, so a reader that holds any
// head can follow `older` to the end without a lock.
std::atomic<const MpiThreadRecord*> newest{nullptr};
std::atomic<Time> initialised{0};

// The calling thread's record, made at its first call. Outside the bound for records, as a
// region summed only is: the sums stay exact whatever the bound, and a program has a few threads
// that call MPI.
MpiThreadRecord& own_record()
{
    // One pointer a thread, so only the first call pays for making and linking a record. The
    // record outlives its thread: the list still leads to it after the pointer is gone.
    thread_local MpiThreadRecord* own = nullptr;
    if (own != nullptr)
        return *own;
    own = new MpiThreadRecord;  // NOLINT(cppcoreguidelines-owning-memory): kept to the end
    own->os_thread = os_thread_id();
    // On Linux the initial thread's id equals the process's id, which tells it from the others.
    own->initial = own->os_thread == static_cast<std::uint64_t>(getpid());
    const MpiThreadRecord* before = newest.load(std::memory_order_relaxed);
    do
        own->older = before;
    // The release makes the id, the flag and `older` visible to whoever loads this head with
    // acquire. When another thread pushes first, the exchange fails and reloads `before`, so
    // `older` must be set again on each turn: if B gets in while this thread holds A, the next try
    // links to B, and A stays reachable through it.
    while (!newest.compare_exchange_weak(before, own, std::memory_order_release,
                                         std::memory_order_relaxed));
    return *own;
}

// Appends to the thread's last block, or to a new one from `make`; false where there is none.
template <typename Make>
bool append(MpiThreadRecord& thread, const MpiSpan& span, Make make)
{
    MpiBlock* block = thread.last;
    // The thread has no block before its first kept span. A full block is left as it is and a new
    // one chained after it, so spans never move while they are being read.
    if (block == nullptr || block->count.load(std::memory_order_relaxed) == block->capacity) {
        MpiBlock* fresh = make();
        // Nothing has been changed yet at this point, so a failed call leaves the chain whole, and
        // the next call simply tries again.
        if (fresh == nullptr)
            return false;
        link_mpi_block(thread, fresh);
        block = fresh;
    }
    // Relaxed is enough, as this thread alone changes the count.
    const std::uint32_t count = block->count.load(std::memory_order_relaxed);
    block->spans()[count] = span;
    // The span has to be written before this store: a reader that sees the new count with acquire
    // then also sees the span's contents.
    block->count.store(count + 1, std::memory_order_release);
    return true;
}

}  // namespace

void record_mpi_call(unsigned call, Time from, Time to)
{
    // `call` indexes the arrays below, so a number outside the table is dropped before it can
    // reach them.
    if (call >= mpi_call_count)
        return;
    if (call == mpi_Init || call == mpi_Init_thread)
        initialised.store(to, std::memory_order_relaxed);
    MpiThreadRecord& thread = own_record();
    // The sums are added to before the span is tried, so they include calls whose span is then not
    // kept.
    thread.calls[call].fetch_add(1, std::memory_order_relaxed);
    thread.time[call].fetch_add(to - from, std::memory_order_relaxed);
    const bool kept = append(thread, {call, from, to}, [] {
        // One piece of memory holds the block's header and its spans right behind it, where
        // spans() looks for them. With 8-byte pointers and times, the header takes 16 bytes and a
        // span 24, so (4096 - 16) / 24 gives 170 spans and the piece is exactly 4096 bytes.
        void* memory = carve(sizeof(MpiBlock) + spans_a_block * sizeof(MpiSpan), Purpose::detail);
        MpiBlock* block = memory != nullptr ? new (memory) MpiBlock : nullptr;
        if (block != nullptr)
            block->capacity = spans_a_block;
        return block;
    });
    if (!kept)
        thread.dropped.fetch_add(1, std::memory_order_relaxed);
}

const MpiThreadRecord* newest_mpi_thread()
{
    // Pairs with the release in own_record(), so that the plain fields of every record on the list
    // can be read.
    return newest.load(std::memory_order_acquire);
}

Time mpi_initialised()
{
    return initialised.load(std::memory_order_relaxed);
}

std::string MpiWriting::blocks(const MpiThreadRecord* threads, Time initialised_at, Time origin,
                               bool at_end)
{
    if (threads == nullptr)
        return {};
    BlockWriter calls;
    for (const MpiThreadRecord* thread = threads; thread != nullptr; thread = thread->older) {
        // A thread met for the first time gets an empty position here, which means starting at its
        // first block. The reference stays valid through the loop, as the map's elements do not
        // move when it grows.
        Written& done = written_[thread];
        // Resumes in the last block written, even where that block was full, because its `next`
        // may have been linked since.
        const MpiBlock* block = done.block != nullptr
                                    ? done.block
                                    : thread->first.load(std::memory_order_acquire);
        // Counted first, then written, each block as far as it had published.
        std::uint64_t count = 0;
        // Only the block that is resumed has spans already written, so `skip` drops to 0 from the
        // next block on. Resuming after 100 spans of a block that now has 170, followed by one
        // with 5, gives 70 + 5 = 75.
        std::uint32_t skip = done.spans;
        for (const MpiBlock* at = block; at != nullptr;
             at = at->next.load(std::memory_order_acquire), skip = 0)
            count += at->count.load(std::memory_order_acquire) - skip;
        if (count == 0)
            continue;
        calls.number(thread->os_thread);
        calls.byte(thread->initial ? 1 : 0);
        calls.number(count);
        // Each thread starts from `origin` again on each tick, so its times can be read without
        // those of an earlier tick.
        Time last = origin;
        skip = done.spans;
        for (const MpiBlock* at = block; at != nullptr && count > 0;
             at = at->next.load(std::memory_order_acquire), skip = 0) {
            // The thread may have appended since the count was taken, and the number of spans must
            // match the count already written. With 75 announced and 100 skipped, the first block
            // gives min(170, 175) = 170 and leaves 5; if the next has grown to 8, min(8, 0 + 5)
            // stops at 5, and the other 3 wait for the next tick.
            const std::uint32_t published =
                std::min<std::uint64_t>(at->count.load(std::memory_order_acquire), skip + count);
            for (std::uint32_t index = skip; index < published; ++index) {
                const MpiSpan& span = at->spans()[index];
                calls.number(span.call);
                // Starts are written as differences: from an origin of 1000, calls at 1200 and
                // 1300 give 200 and 100. The difference is signed, as a call may have begun before
                // the time it is measured from.
                calls.signed_number(span.from - last);
                last = span.from;
                calls.time(span.to, span.from);
            }
            count -= published - skip;
            // Moves on with each block, so that when the count runs out the position is just after
            // the last span written.
            done = {at, published};
        }
    }
    std::string bytes = calls.empty() ? std::string() : calls.frame(BlockKind::mpi);
    if (!at_end)
        return bytes;
    BlockWriter sums;
    sums.time(initialised_at, origin);
    std::uint64_t count = 0;
    for (const MpiThreadRecord* thread = threads; thread != nullptr; thread = thread->older)
        ++count;
    // Both walks start from the same `threads`, so a record pushed meanwhile at the head is in
    // neither, and this number matches the entries that follow.
    sums.number(count);
    for (const MpiThreadRecord* thread = threads; thread != nullptr; thread = thread->older) {
        sums.number(thread->os_thread);
        sums.byte(thread->initial ? 1 : 0);
        sums.number(thread->dropped.load(std::memory_order_relaxed));
        // Counts the different calls that the thread made, not how often: ten sends and two
        // barriers give 2.
        std::uint64_t made = 0;
        for (const auto& calls_of : thread->calls)
            made += calls_of.load(std::memory_order_relaxed) != 0 ? 1 : 0;
        sums.number(made);
        for (unsigned call = 0; call < mpi_call_count; ++call) {
            const std::uint64_t of_call = thread->calls[call].load(std::memory_order_relaxed);
            if (of_call == 0)
                continue;
            // Calls never made are left out, so each entry has to carry its call's number.
            sums.number(call);
            sums.number(of_call);
            sums.number(static_cast<std::uint64_t>(thread->time[call].load(std::memory_order_relaxed)));
        }
    }
    return bytes + sums.frame(BlockKind::mpi_sums);
}

}  // namespace timeline

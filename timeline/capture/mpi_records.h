// The MPI calls that each thread made, as the tool library records them for the MPI library
// (mpi_calls.h): a record a thread, with the exact count and time of each call, and the calls in
// detail within the tool's bound for records. Only the calling thread writes its record; the
// thread that writes the recording reads them as they grow, so the fields are atomic, and
// nothing is ever freed.
#pragma once

#include "capture/mpi_calls.h"
#include "capture/recording_file.h"
#include "model/run.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace timeline {

struct MpiSpan {
    unsigned call = 0;
    Time from = 0;
    Time to = 0;
};

// Spans in the order of their calls, a block at a time; `count` is published after the span it
// counts.
struct MpiBlock {
    std::atomic<MpiBlock*> next{nullptr};
    std::atomic<std::uint32_t> count{0};
    std::uint32_t capacity = 0;

    MpiSpan* spans() { return reinterpret_cast<MpiSpan*>(this + 1); }
    const MpiSpan* spans() const { return reinterpret_cast<const MpiSpan*>(this + 1); }
};

struct MpiThreadRecord {
    const MpiThreadRecord* older = nullptr;  // the thread that made its first call before
    std::uint64_t os_thread = 0;
    bool initial = false;
    std::atomic<std::uint64_t> calls[mpi_call_count] = {};
    std::atomic<Time> time[mpi_call_count] = {};
    std::atomic<std::uint64_t> dropped{0};  // calls whose span was not kept
    std::atomic<MpiBlock*> first{nullptr};
    MpiBlock* last = nullptr;  // the calling thread's own
};

// Records a call on the calling thread, and MPI's initialisation at the return of MPI_Init or
// MPI_Init_thread.
void record_mpi_call(unsigned call, Time from, Time to);
// The thread that made its first call last, which leads to the others; none without MPI.
const MpiThreadRecord* newest_mpi_thread();
// When MPI_Init or MPI_Init_thread returned; 0 before.
Time mpi_initialised();

// Links a block after a thread's last: the calling thread's, and the reading of a recording's,
// which fills it. Inline, so that the reading takes nothing of the recording's own code.
inline void link_mpi_block(MpiThreadRecord& thread, MpiBlock* block)
{
    if (thread.last != nullptr)
        thread.last->next.store(block, std::memory_order_release);
    else
        thread.first.store(block, std::memory_order_release);
    thread.last = block;
}

// What the thread that writes the recording has written of each thread's calls, so that each
// tick writes only what is new: block 5, "mpi", with every thread's calls made since; and at
// the end, block 6, "mpi sums", with each thread's sums and when MPI was initialised. Nothing
// where MPI made no call, so that a recording without it stays as it was.
class MpiWriting {
public:
    std::string blocks(Time origin, bool at_end)
    {
        return blocks(newest_mpi_thread(), mpi_initialised(), origin, at_end);
    }
    // The same of the threads that lead from `threads` and of MPI initialised at `initialised_at`:
    // records made by hand, whose threads are none of this process's.
    std::string blocks(const MpiThreadRecord* threads, Time initialised_at, Time origin,
                       bool at_end);

private:
    struct Written {
        const MpiBlock* block = nullptr;
        std::uint32_t spans = 0;  // of that block
    };
    std::unordered_map<const MpiThreadRecord*, Written> written_;
};

}  // namespace timeline

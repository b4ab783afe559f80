#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <omp.h>

// More regions than the tool charts one by one, one after another, as a real application's
// time steps are: 1000 of teams of two, or as many and as large as the arguments say
// (timeline/bench measures the cost of a region with many). A third argument numbers a region,
// from 1, that takes 250 ms longer than the others, far more than a busy machine deschedules a
// thread: the longest, wherever it is in the run.
namespace {

// Set by the initial thread before each region; atomic, since the runtime's fork, which orders it
// before the members read it, is out of ThreadSanitizer's sight.
std::atomic<bool> slow{false};

}  // namespace

int main(int argc, char** argv)
{
    const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    const int team = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 2;
    const long longest = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
    for (long step = 1; step <= steps; ++step) {
        slow.store(step == longest, std::memory_order_relaxed);
#pragma omp parallel num_threads(team) default(none) shared(slow)
        {
            // Something to do, so that the compiler keeps the region.
            volatile int member = omp_get_thread_num();
            (void)member;
            if (slow.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    std::printf("%ld regions\n", steps);
    return 0;
}

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

// A region that does not end by itself: a run that a signal stops. It runs one short region
// first, then says on standard output that the long one has begun and sends itself SIGINT, as a
// Ctrl-C would come, at a moment that no machine's speed moves.
namespace {

void begun()
{
    std::printf("the long region has begun\n");
    (void)std::fflush(stdout);
    (void)kill(getpid(), SIGINT);
}

}  // namespace

int main()
{
#pragma omp parallel num_threads(2) default(none)
    {
        volatile int work = 0;
        (void)work;
    }
#pragma omp parallel num_threads(2) default(none)
    {
        // Both members are in the region when the signal comes.
#pragma omp barrier
#pragma omp single
        begun();
        std::this_thread::sleep_for(std::chrono::minutes(5));
    }
    return 0;
}

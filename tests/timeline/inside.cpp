// What members do inside a region, one thing a run, for the timeline's cases:
//
//   forkjoin-inside loops   a loop of the runtime's schedule (OMP_SCHEDULE) counting up by 3,
//                           one of dynamic,3 counting down by 7, then a combined parallel loop
//                           from 10
//   forkjoin-inside tasks   one member makes 24 tasks of 2 ms, which the team runs at the
//                           region's barrier
//   forkjoin-inside locks   the team meets at a barrier, then each member holds the critical
//                           section "tally" for 20 ms in turn
//
// Teams of four.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Work that grows with the iteration, uneven on purpose.
long work(long i)
{
    volatile long sum = 0;
    for (long step = 0; step < (i % 5) * 200; ++step)
        sum = sum + step;
    return sum;
}

void sleep_ms(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A result per iteration, which nothing reads: a reduction, or a read after the join, would be
// ordered inside the runtime, where ThreadSanitizer cannot see it.
long up[200];
long down[143];
long combined[100];

void loops()
{
#pragma omp parallel num_threads(4) default(none) shared(up, down)
    {
#pragma omp for schedule(runtime)
        for (int i = 5; i < 5 + 3 * 200; i += 3)
            up[(i - 5) / 3] = work(i);
#pragma omp for schedule(dynamic, 3)
        for (long i = 1000; i > 0; i -= 7)
            down[(1000 - i) / 7] = work(i);
    }
#pragma omp parallel for schedule(dynamic, 4) num_threads(4) default(none) shared(combined)
    for (int i = 10; i < 110; ++i)
        combined[i - 10] = work(i);
}

void tasks()
{
#pragma omp parallel num_threads(4) default(none)
    {
#pragma omp single nowait
        for (int task = 0; task < 24; ++task) {
#pragma omp task default(none)
            sleep_ms(2);
        }
    }
}

// Nothing shared is written: the lock is the runtime's, where ThreadSanitizer cannot see it
// order the writes.
void locks()
{
#pragma omp parallel num_threads(4) default(none)
    {
#pragma omp barrier
#pragma omp critical(tally)
        sleep_ms(20);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* what = argc == 2 ? argv[1] : "";
    const struct {
        const char* name;
        void (*run)();
    } parts[] = {{"loops", loops}, {"tasks", tasks}, {"locks", locks}};
    for (const auto& part : parts) {
        if (std::strcmp(what, part.name) == 0) {
            part.run();
            std::printf("%s\n", what);
            return 0;
        }
    }
    (void)std::fputs("usage: forkjoin-inside loops|tasks|locks\n", stderr);
    return 2;
}

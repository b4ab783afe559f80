#include <cstdio>
#include <cstdlib>

// A loop of many chunks of one iteration each, handed out one at a time (schedule(dynamic,1)),
// for timing what a chunk costs the tool: as many as the first argument says (a million by
// default), each of as many additions as the second (none by default; 1700 take about a
// microsecond here).
int main(int argc, char** argv)
{
    const long chunks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const long additions = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    // Each member counts its own chunks and adds them once: atomically, as the count is read
    // after the join, whose order is the runtime's own and hidden from ThreadSanitizer.
    long done = 0;
#pragma omp parallel default(none) shared(chunks, additions, done)
    {
        long mine = 0;
#pragma omp for schedule(dynamic, 1) nowait
        for (long chunk = 0; chunk < chunks; ++chunk) {
            volatile long sum = 0;
            for (long addition = 0; addition < additions; ++addition)
                sum = sum + addition;
            ++mine;
        }
#pragma omp atomic
        done += mine;
    }
    long total = 0;
#pragma omp atomic read
    total = done;
    std::printf("%ld chunks\n", total);
    return 0;
}

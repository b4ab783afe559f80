#include <cstdio>
#include <cstdlib>

// A loop of many chunks of one iteration each, handed out one at a time (schedule(dynamic,1)),
// for timing what a chunk costs the tool: as many as the first argument says (a million by
// default), each of as many additions as the second (none by default; 400 take about a
// microsecond here).
int main(int argc, char** argv)
{
    const long chunks = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const long additions = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    long done = 0;
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(chunks, additions) \
    reduction(+ : done)
    for (long chunk = 0; chunk < chunks; ++chunk) {
        volatile long sum = 0;
        for (long addition = 0; addition < additions; ++addition)
            sum = sum + addition;
        ++done;
    }
    std::printf("%ld chunks\n", done);
    return 0;
}

#include <cstdio>
#include <cstdlib>

#include <omp.h>

// More regions than the tool charts one by one, one after another, as a real application's
// time steps are: 1000 of teams of two, or as many and as large as the arguments say
// (timeline/bench measures the cost of a region with many).
int main(int argc, char** argv)
{
    const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    const int team = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 2;
    for (long step = 0; step < steps; ++step) {
#pragma omp parallel num_threads(team) default(none)
        {
            // Something to do, so that the compiler keeps the region.
            volatile int member = omp_get_thread_num();
            (void)member;
        }
    }
    std::printf("%ld regions\n", steps);
    return 0;
}

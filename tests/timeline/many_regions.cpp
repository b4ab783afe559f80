#include <cstdio>

#include <omp.h>

// More regions than the tool charts one by one, one after another, as a real application's
// time steps are.
int main()
{
    const int steps = 1000;
    for (int step = 0; step < steps; ++step) {
#pragma omp parallel num_threads(2) default(none)
        {
            // Something to do, so that the compiler keeps the region.
            volatile int member = omp_get_thread_num();
            (void)member;
        }
    }
    std::printf("%d regions\n", steps);
    return 0;
}

#include <omp.h>

// The library that local_runtime.cpp loads: one region of two.
extern "C" __attribute__((visibility("default"))) int run_team()
{
    // Written by the member that runs the single and read after the join: atomically, as the
    // join's order is the runtime's own and hidden from ThreadSanitizer.
    int team = 0;
#pragma omp parallel num_threads(2) default(none) shared(team)
    {
#pragma omp single
        {
            const int size = omp_get_num_threads();
#pragma omp atomic write
            team = size;
        }
    }
    int size = 0;
#pragma omp atomic read
    size = team;
    return size;
}

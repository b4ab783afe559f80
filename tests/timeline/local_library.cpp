#include <omp.h>

// The library that local_runtime.cpp loads: one region of two.
extern "C" __attribute__((visibility("default"))) int run_team()
{
    int team = 0;
#pragma omp parallel num_threads(2) default(none) shared(team)
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    return team;
}

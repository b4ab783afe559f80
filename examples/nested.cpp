// Regions inside regions: each member of a team of two forks a team of two of its own. With
// OMP_MAX_ACTIVE_LEVELS=2 the inner teams are active; without, each inner region is a team of
// one. Each inner member notes who it is, and the notes are printed after the regions, in order.
#include <cstdio>

#include <omp.h>

int main()
{
    int teams[2] = {};
#pragma omp parallel num_threads(2) default(none) shared(teams)
    {
        const int outer = omp_get_thread_num();
#pragma omp parallel num_threads(2) default(none) shared(teams) firstprivate(outer)
        {
            if (omp_get_thread_num() == 0)
                teams[outer] = omp_get_num_threads();
        }
    }
    for (int outer = 0; outer < 2; ++outer)
        std::printf("member %d of the outer team forked a team of %d\n", outer, teams[outer]);
    return 0;
}

#include <cstdio>

// A loop of two iterations with a runtime schedule, each of whose members forks a region of its
// own: with OMP_MAX_ACTIVE_LEVELS=2 a team of two each, nested in the first.
int main()
{
#pragma omp parallel for schedule(runtime) num_threads(2) default(none)
    for (int i = 0; i < 2; ++i) {
#pragma omp parallel num_threads(2) default(none)
        std::printf("inner\n");
    }
    return 0;
}

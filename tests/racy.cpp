#include <cstdio>

// The learner's classic race, which the tsan preset must report: every member of the team counts
// itself into a shared variable with no atomic and no lock, so increments can be lost.
int main()
{
    int members = 0;
#pragma omp parallel default(none) shared(members)
    ++members; // the race
    std::printf("%d members\n", members);
    return 0;
}

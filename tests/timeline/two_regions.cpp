#include <chrono>
#include <cstdio>
#include <thread>

// Two regions, a small team and one too large for a lane each, with a pause between them: the
// workers of the first are released only at the second fork, long after the first join.
int main()
{
#pragma omp parallel default(none) num_threads(3)
    std::printf("first region\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
#pragma omp parallel default(none) num_threads(40)
    std::printf("second region\n");
    return 0;
}

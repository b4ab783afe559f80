// A critical section that every member needs at once: one member at a time holds it, and the
// others wait for it.
#include <chrono>
#include <cstdio>
#include <thread>

int main()
{
    int turns = 0;
#pragma omp parallel default(none) shared(turns)
    {
        for (int round = 0; round < 3; ++round) {
#pragma omp critical(turns)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++turns;
            }
        }
    }
    std::printf("%d turns\n", turns);
    return 0;
}

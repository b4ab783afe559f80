// Tasks: one member of the team makes them, and every member runs them, at the region's end
// where it has no other work. A task of a task waits for its own children.
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void work_for(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

}  // namespace

int main()
{
#pragma omp parallel default(none)
    {
#pragma omp single nowait
        {
            for (int task = 0; task < 12; ++task) {
#pragma omp task default(none) firstprivate(task)
                work_for(std::chrono::milliseconds(1 + task % 4));
            }
            // A task that makes two more and waits for them.
#pragma omp task default(none)
            {
#pragma omp task default(none)
                work_for(std::chrono::milliseconds(3));
#pragma omp task default(none)
                work_for(std::chrono::milliseconds(3));
#pragma omp taskwait
            }
        }
    }
    std::printf("15 tasks\n");
    return 0;
}

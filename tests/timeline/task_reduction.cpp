#include <cstdio>

// A region with a task reduction, which GCC opens with an entry point of its own.
int main()
{
    long tasks = 0;
#pragma omp parallel reduction(task, + : tasks) num_threads(2) default(none)
    {
#pragma omp task in_reduction(+ : tasks) default(none)
        tasks += 1;
    }
    std::printf("%ld tasks\n", tasks);
    return 0;
}

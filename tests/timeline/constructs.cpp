#include <cstdio>

// One region of each kind of parallel construct that a compiler lowers in its own way: a loop
// with a dynamic schedule, sections, and a region whose if clause is false (a team of one). Each
// has a num_threads clause, so that its team is known.
int main()
{
    int squares[30] = {};
#pragma omp parallel for schedule(dynamic) num_threads(3) default(none) shared(squares)
    for (int i = 0; i < 30; ++i)
        squares[i] = i * i;
    std::printf("loop %d\n", squares[29]);

#pragma omp parallel sections num_threads(2) default(none)
    {
#pragma omp section
        std::printf("section\n");
#pragma omp section
        std::printf("section\n");
    }

    const int never = 0;
#pragma omp parallel if (never) num_threads(4) default(none)
    std::printf("if false\n");

    return 0;
}

#include <cstdio>
#include <cstring>

// A loop of two iterations with a runtime schedule, each of whose members forks a region of its
// own: with OMP_MAX_ACTIVE_LEVELS=2 a team of two each, nested in the first. With the argument
// `last`, a region of two whose body's last call forks the inner one, which the compiler makes a
// jump into the runtime: the inner fork returns to the code that called the body, not to it.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "last") == 0) {
#pragma omp parallel num_threads(2) default(none)
        {
#pragma omp parallel num_threads(2) default(none)
            std::printf("inner\n");
        }
        return 0;
    }
#pragma omp parallel for schedule(runtime) num_threads(2) default(none)
    for (int i = 0; i < 2; ++i) {
#pragma omp parallel num_threads(2) default(none)
        std::printf("inner\n");
    }
    return 0;
}

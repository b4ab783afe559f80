#include <cstdio>
#include <cstdlib>

// Regions that do nothing but their fork and join, one after another, for timing what a region
// costs the tool (timeline/bench): as many as the first argument says, of teams as large as the
// second. Each adds 1 in a reduction, which the compiler cannot drop, and the sum of the sums
// is printed.
int main(int argc, char** argv)
{
    const long regions = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
    const int team = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 2;
    long total = 0;
    for (long region = 0; region < regions; ++region) {
        int s = 0;
#pragma omp parallel num_threads(team) default(none) reduction(+ : s)
        {
            s += 1;
        }
        total += s;
    }
    std::printf("%ld members\n", total);
    return 0;
}

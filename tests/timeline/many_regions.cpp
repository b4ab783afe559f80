#include <cstdio>

// More regions than the tool charts one by one, one after another, as a real application's
// time steps are.
int main()
{
    long sum = 0;
    for (int step = 0; step < 1000; ++step) {
#pragma omp parallel num_threads(2) reduction(+ : sum) default(none)
        sum += 1;
    }
    std::printf("%ld\n", sum);
    return 0;
}

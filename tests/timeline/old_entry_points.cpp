#include <cstdio>

// The pair of entry points by which GCC before 4.9 opened and closed a region, called by hand as
// that compiler's code did: the runtime starts the workers on the body, and the primary runs the
// body itself in between. Both runtimes still offer them.
extern "C" void GOMP_parallel_start(void (*body)(void*), void* data, unsigned num_threads);
extern "C" void GOMP_parallel_end();

namespace {

void body(void* /*data*/)
{
    std::printf("old entry points\n");
}

}  // namespace

int main()
{
    GOMP_parallel_start(&body, nullptr, 3);
    body(nullptr);
    GOMP_parallel_end();
    return 0;
}

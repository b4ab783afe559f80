#include <dlfcn.h>

// The floor under the tool's cost, for timeline/bench: libgomp's entry point of a region,
// interposed as forkjoin-timeline interposes it, that only passes the call on to the runtime's
// own, so that what interposing costs is told apart from what the recording adds.
extern "C" __attribute__((visibility("default"))) void GOMP_parallel(void (*body)(void*),
                                                                    void* data,
                                                                    unsigned num_threads,
                                                                    unsigned flags)
{
    using Real = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "GOMP_parallel"));
    real(body, data, num_threads, flags);
}

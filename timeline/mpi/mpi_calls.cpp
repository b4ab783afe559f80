// The tool's MPI library: each MPI call that can wait, passed on to its PMPI name between two
// reads of the clock that the tool's records use (recording.h's now(), the steady clock), and
// handed to the tool library, which records it on the calling thread. The launcher preloads it
// only into a program that needs the libmpi that it was built against, after the tool library.
#include "capture/mpi_calls.h"

// The C bindings alone: the C++ ones would be a dependency of their own.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <chrono>

namespace {

long long steady_now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A definition of MPI_name with mpi.h's parameters, which the compiler holds to its declaration.
#define FORKJOIN_TIMELINE_MPI_WRAPPER(name, parameters, arguments)                           \
    extern "C" __attribute__((visibility("default"))) int MPI_##name parameters              \
    {                                                                                        \
        const long long from = steady_now();                                                 \
        const int result = PMPI_##name arguments;                                            \
        forkjoin_timeline_mpi_call(timeline::mpi_##name, from, steady_now());                \
        return result;                                                                       \
    }
FORKJOIN_TIMELINE_MPI_CALLS(FORKJOIN_TIMELINE_MPI_WRAPPER)

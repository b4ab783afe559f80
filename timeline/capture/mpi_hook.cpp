// The tool library's one entry for its MPI library, which that library finds here by name.
#include "capture/mpi_calls.h"
#include "capture/mpi_records.h"

extern "C" __attribute__((visibility("default"))) void forkjoin_timeline_mpi_call(
    unsigned call, long long from, long long to)
{
    timeline::record_mpi_call(call, from, to);
}

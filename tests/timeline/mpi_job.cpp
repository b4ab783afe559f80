// A hybrid MPI and OpenMP program: a region, an MPI_Allreduce and an MPI_Barrier on the initial
// thread between regions, another region. Each rank prints the sum of the ranks' numbers, one
// up, which the ranks agree on, and its team. The regions' members share nothing: the runtime's
// own synchronisation is not one that ThreadSanitizer sees without a tool of its own.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#include <omp.h>

#include <cstdio>

namespace {

void region()
{
#pragma omp parallel default(none)
    {
        volatile int member = omp_get_thread_num();
        (void)member;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    region();
    long local = rank + 1;
    long total = 0;
    MPI_Allreduce(&local, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    MPI_Barrier(MPI_COMM_WORLD);
    region();
    std::printf("sum %ld, team %d\n", total, omp_get_max_threads());
    MPI_Finalize();
    return 0;
}

// A hybrid MPI and OpenMP program: a region, an MPI_Allreduce and an MPI_Barrier on the initial
// thread between regions, another region. Each rank prints its sum, which the ranks agree on.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#include <omp.h>

#include <cstdio>

int main(int argc, char** argv)
{
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    long local = 0;
#pragma omp parallel default(none) shared(rank) reduction(+ : local)
    local += omp_get_thread_num() + 1 + rank;
    long total = 0;
    MPI_Allreduce(&local, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    MPI_Barrier(MPI_COMM_WORLD);
    long again = 0;
#pragma omp parallel default(none) reduction(+ : again)
    again += 1;
    std::printf("sum %ld, team %ld\n", total, again);
    MPI_Finalize();
    return 0;
}

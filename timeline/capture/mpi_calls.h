// The MPI calls that can wait, which the tool's MPI library (timeline/mpi/) passes on to PMPI
// between two reads of the clock: one table, from which that library makes each call's
// definition and the recording takes each call's number (its place here) and name. Each call's
// parameters are MPI-3's, which the compiler checks against the mpi.h that it is built with; the
// numbers are the recording's, so calls are only ever added at the end.
#pragma once

#include <cstddef>

// X(name, (parameters), (arguments)) for each call, in their order.
#define FORKJOIN_TIMELINE_MPI_CALLS(X)                                                          \
    X(Init, (int* argc, char*** argv), (argc, argv))                                            \
    X(Init_thread, (int* argc, char*** argv, int required, int* provided),                      \
      (argc, argv, required, provided))                                                         \
    X(Finalize, (), ())                                                                         \
    X(Send, (const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm),  \
      (buf, count, type, dest, tag, comm))                                                      \
    X(Ssend, (const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm), \
      (buf, count, type, dest, tag, comm))                                                      \
    X(Bsend, (const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm), \
      (buf, count, type, dest, tag, comm))                                                      \
    X(Rsend, (const void* buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm), \
      (buf, count, type, dest, tag, comm))                                                      \
    X(Recv,                                                                                     \
      (void* buf, int count, MPI_Datatype type, int source, int tag, MPI_Comm comm,             \
       MPI_Status* status),                                                                     \
      (buf, count, type, source, tag, comm, status))                                            \
    X(Sendrecv,                                                                                 \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, int dest, int sendtag,        \
       void* recvbuf, int recvcount, MPI_Datatype recvtype, int source, int recvtag,            \
       MPI_Comm comm, MPI_Status* status),                                                      \
      (sendbuf, sendcount, sendtype, dest, sendtag, recvbuf, recvcount, recvtype, source,       \
       recvtag, comm, status))                                                                  \
    X(Sendrecv_replace,                                                                         \
      (void* buf, int count, MPI_Datatype type, int dest, int sendtag, int source, int recvtag, \
       MPI_Comm comm, MPI_Status* status),                                                      \
      (buf, count, type, dest, sendtag, source, recvtag, comm, status))                         \
    X(Probe, (int source, int tag, MPI_Comm comm, MPI_Status* status),                          \
      (source, tag, comm, status))                                                              \
    X(Mprobe,                                                                                   \
      (int source, int tag, MPI_Comm comm, MPI_Message* message, MPI_Status* status),           \
      (source, tag, comm, message, status))                                                     \
    X(Mrecv,                                                                                    \
      (void* buf, int count, MPI_Datatype type, MPI_Message* message, MPI_Status* status),      \
      (buf, count, type, message, status))                                                      \
    X(Wait, (MPI_Request* request, MPI_Status* status), (request, status))                      \
    X(Waitall, (int count, MPI_Request requests[], MPI_Status statuses[]),                      \
      (count, requests, statuses))                                                              \
    X(Waitany, (int count, MPI_Request requests[], int* index, MPI_Status* status),             \
      (count, requests, index, status))                                                         \
    X(Waitsome,                                                                                 \
      (int incount, MPI_Request requests[], int* outcount, int indices[],                       \
       MPI_Status statuses[]),                                                                  \
      (incount, requests, outcount, indices, statuses))                                         \
    X(Test, (MPI_Request* request, int* flag, MPI_Status* status), (request, flag, status))     \
    X(Testall, (int count, MPI_Request requests[], int* flag, MPI_Status statuses[]),           \
      (count, requests, flag, statuses))                                                        \
    X(Testany,                                                                                  \
      (int count, MPI_Request requests[], int* index, int* flag, MPI_Status* status),           \
      (count, requests, index, flag, status))                                                   \
    X(Testsome,                                                                                 \
      (int incount, MPI_Request requests[], int* outcount, int indices[],                       \
       MPI_Status statuses[]),                                                                  \
      (incount, requests, outcount, indices, statuses))                                         \
    X(Barrier, (MPI_Comm comm), (comm))                                                         \
    X(Bcast, (void* buf, int count, MPI_Datatype type, int root, MPI_Comm comm),                \
      (buf, count, type, root, comm))                                                           \
    X(Reduce,                                                                                   \
      (const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op, int root,   \
       MPI_Comm comm),                                                                          \
      (sendbuf, recvbuf, count, type, op, root, comm))                                          \
    X(Allreduce,                                                                                \
      (const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,             \
       MPI_Comm comm),                                                                          \
      (sendbuf, recvbuf, count, type, op, comm))                                                \
    X(Gather,                                                                                   \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf, int recvcount, \
       MPI_Datatype recvtype, int root, MPI_Comm comm),                                         \
      (sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm))                 \
    X(Gatherv,                                                                                  \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,                \
       const int recvcounts[], const int displs[], MPI_Datatype recvtype, int root,             \
       MPI_Comm comm),                                                                          \
      (sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype, root, comm))        \
    X(Allgather,                                                                                \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf, int recvcount, \
       MPI_Datatype recvtype, MPI_Comm comm),                                                   \
      (sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm))                       \
    X(Allgatherv,                                                                               \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf,                \
       const int recvcounts[], const int displs[], MPI_Datatype recvtype, MPI_Comm comm),       \
      (sendbuf, sendcount, sendtype, recvbuf, recvcounts, displs, recvtype, comm))              \
    X(Scatter,                                                                                  \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf, int recvcount, \
       MPI_Datatype recvtype, int root, MPI_Comm comm),                                         \
      (sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, root, comm))                 \
    X(Scatterv,                                                                                 \
      (const void* sendbuf, const int sendcounts[], const int displs[], MPI_Datatype sendtype,  \
       void* recvbuf, int recvcount, MPI_Datatype recvtype, int root, MPI_Comm comm),           \
      (sendbuf, sendcounts, displs, sendtype, recvbuf, recvcount, recvtype, root, comm))        \
    X(Alltoall,                                                                                 \
      (const void* sendbuf, int sendcount, MPI_Datatype sendtype, void* recvbuf, int recvcount, \
       MPI_Datatype recvtype, MPI_Comm comm),                                                   \
      (sendbuf, sendcount, sendtype, recvbuf, recvcount, recvtype, comm))                       \
    X(Alltoallv,                                                                                \
      (const void* sendbuf, const int sendcounts[], const int sdispls[], MPI_Datatype sendtype, \
       void* recvbuf, const int recvcounts[], const int rdispls[], MPI_Datatype recvtype,       \
       MPI_Comm comm),                                                                          \
      (sendbuf, sendcounts, sdispls, sendtype, recvbuf, recvcounts, rdispls, recvtype, comm))   \
    X(Alltoallw,                                                                                \
      (const void* sendbuf, const int sendcounts[], const int sdispls[],                        \
       const MPI_Datatype sendtypes[], void* recvbuf, const int recvcounts[],                   \
       const int rdispls[], const MPI_Datatype recvtypes[], MPI_Comm comm),                     \
      (sendbuf, sendcounts, sdispls, sendtypes, recvbuf, recvcounts, rdispls, recvtypes, comm)) \
    X(Reduce_scatter,                                                                           \
      (const void* sendbuf, void* recvbuf, const int recvcounts[], MPI_Datatype type,           \
       MPI_Op op, MPI_Comm comm),                                                               \
      (sendbuf, recvbuf, recvcounts, type, op, comm))                                           \
    X(Reduce_scatter_block,                                                                     \
      (const void* sendbuf, void* recvbuf, int recvcount, MPI_Datatype type, MPI_Op op,         \
       MPI_Comm comm),                                                                          \
      (sendbuf, recvbuf, recvcount, type, op, comm))                                            \
    X(Scan,                                                                                     \
      (const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,             \
       MPI_Comm comm),                                                                          \
      (sendbuf, recvbuf, count, type, op, comm))                                                \
    X(Exscan,                                                                                   \
      (const void* sendbuf, void* recvbuf, int count, MPI_Datatype type, MPI_Op op,             \
       MPI_Comm comm),                                                                          \
      (sendbuf, recvbuf, count, type, op, comm))                                                \
    X(Win_fence, (int assertion, MPI_Win win), (assertion, win))                                \
    X(Win_lock, (int type, int rank, int assertion, MPI_Win win), (type, rank, assertion, win)) \
    X(Win_unlock, (int rank, MPI_Win win), (rank, win))                                         \
    X(Win_lock_all, (int assertion, MPI_Win win), (assertion, win))                             \
    X(Win_unlock_all, (MPI_Win win), (win))                                                     \
    X(Win_flush, (int rank, MPI_Win win), (rank, win))                                          \
    X(Win_start, (MPI_Group group, int assertion, MPI_Win win), (group, assertion, win))        \
    X(Win_complete, (MPI_Win win), (win))                                                       \
    X(Win_post, (MPI_Group group, int assertion, MPI_Win win), (group, assertion, win))         \
    X(Win_wait, (MPI_Win win), (win))

namespace timeline {

// This expansion keeps only the first argument of each entry: `#name` turns it into a string, and
// the compiler joins it to the literal before it, so Init becomes "MPI_" "Init", which is
// "MPI_Init". The two parenthesised lists count as one macro argument each despite the commas
// inside them, and must still be accepted because the table passes three arguments to whatever X
// is. As they are dropped here, types such as MPI_Datatype never reach the compiler, and a source
// that needs only names and numbers can include this header without mpi.h. The comma at the end
// separates one entry's string from the next.
#define FORKJOIN_TIMELINE_MPI_NAME(name, parameters, arguments) "MPI_" #name,
// The array is indexed by a call's number: place 0 holds "MPI_Init", place 3 "MPI_Send" and place
// 47, the last, "MPI_Win_wait". Its length comes from the table, so it has exactly mpi_call_count
// entries, and a number read from elsewhere must be checked against that count before it is used
// as an index, since the array itself checks nothing. Being constexpr at namespace scope, it has
// internal linkage, so several sources can include this header without a clash at link time. The
// strings are literals, which live as long as the program, so a pointer taken from here can be
// kept.
constexpr const char* mpi_call_names[] = {FORKJOIN_TIMELINE_MPI_CALLS(FORKJOIN_TIMELINE_MPI_NAME)};
#undef FORKJOIN_TIMELINE_MPI_NAME

// Each call's number, mpi_Allreduce; then how many there are.
#define FORKJOIN_TIMELINE_MPI_NUMBER(name, parameters, arguments) mpi_##name,
// No enumerator is given a value, so the language counts them from 0 in the order of the table:
// mpi_Init is 0, mpi_Init_thread 1, mpi_Finalize 2, mpi_Send 3. This is the same order in which
// the array of names is filled, and that alone ties a number to its name. The enum is unscoped, so
// that an enumerator compares directly with the plain `unsigned` that forkjoin_timeline_mpi_call
// takes and can serve as an array's bound; the prefix mpi_ keeps short names such as Wait and Test
// from becoming names of the namespace. The fixed underlying type matches that parameter.
enum MpiCallNumber : unsigned {
    // The expansion ends in a comma, so mpi_call_count follows the last call and takes the next
    // value: with mpi_Win_wait at 47 it is 48. It has to stay last, as it is both the bound that
    // record_mpi_call checks a number against and the length of each thread's arrays of counts and
    // times. A call added at the end of the table would take 48 and move the count to 49, with
    // names and arrays growing along; one put in the middle would shift every number after it, and
    // a recording written before would then be read with the wrong names.
    FORKJOIN_TIMELINE_MPI_CALLS(FORKJOIN_TIMELINE_MPI_NUMBER) mpi_call_count
};
#undef FORKJOIN_TIMELINE_MPI_NUMBER

}  // namespace timeline

// The tool library's entry for the MPI library: a call of number `call` made by the calling
// thread, from `from` to `to` on the steady clock. Exported by the tool library alone.
extern "C" void forkjoin_timeline_mpi_call(unsigned call, long long from, long long to);

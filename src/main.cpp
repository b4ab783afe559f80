#include <cerrno>
#include <cstdio>

int main()
{
    std::printf("Non-parallel region 1\n");
    // A runtime that cannot form the team ends the process itself, by exit or by abort; an abort
    // loses whatever stdout still buffers. Flushed here, the opening line survives it and shows
    // how far the run got. A failure here marks the stream, which the check at the end sees.
    std::fflush(stdout); // NOLINT(cert-err33-c): the check at the end sees a failure

    // Fork: the runtime forms a team of its default size, and the initial thread joins it as a
    // member. Each line is one printf call, which holds the stream's lock for the whole call, so
    // lines from different members never mix.
#pragma omp parallel // NOLINT(openmp-use-default-none): bare on purpose: the body names no variable
    std::printf("Parallel region\n");
    // Join: the region's implicit barrier holds the initial thread until every member is done.

    // A failed write leaves its reason in the errno of the thread that made it. The closing line
    // and the flush are the initial thread's own writes, so its errno starts clean for them.
    errno = 0;
    std::printf("Non-parallel region 2\n");

    // A print that fails (a full disk, a closed descriptor) only marks the stream, and the lines
    // still buffered are written by this flush, so one check here covers every line.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        if (errno != 0)
            std::perror("forkjoin: write error");
        else
            // NOLINTNEXTLINE(cert-err33-c): if stderr fails too, the exit status is left to tell
            std::fputs("forkjoin: write error\n", stderr);
        return 1;
    }
    return 0;
}

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

// A region that does not end by itself: a run that a signal stops. It runs one short region
// first, then says on standard output that the long one has begun and sends itself SIGINT, as a
// Ctrl-C would come, at a moment that no machine's speed moves.
//
// With "killed", it sends SIGKILL instead, which leaves the tool no time to draw: once the
// recording that FORKJOIN_TIMELINE_RECORD names holds a block of regions (at once without one),
// so that what a killed run leaves is known.
namespace {

bool killed = false;

// Whether the recording has a block of regions, the kind 3: blocks follow the 12 bytes of its
// start, each a kind, a length of 4 bytes, that many bytes and a CRC of 4.
bool regions_recorded(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file),
                            std::istreambuf_iterator<char>()};
    for (std::size_t at = 12; at + 9 <= bytes.size();) {
        std::uint32_t length = 0;
        for (std::size_t index = 0; index < 4; ++index)
            length |= std::uint32_t{static_cast<unsigned char>(bytes[at + 1 + index])}
                      << (8 * index);
        if (bytes[at] == 3)
            return true;
        at += 9 + length;
    }
    return false;
}

void begun()
{
    std::printf("the long region has begun\n");
    (void)std::fflush(stdout);
    if (!killed) {
        (void)kill(getpid(), SIGINT);
        return;
    }
    if (const char* recording = std::getenv("FORKJOIN_TIMELINE_RECORD")) {
        while (!regions_recorded(recording))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)kill(getpid(), SIGKILL);
}

}  // namespace

int main(int argc, char** argv)
{
    killed = argc > 1 && std::strcmp(argv[1], "killed") == 0;
#pragma omp parallel num_threads(2) default(none)
    {
        volatile int work = 0;
        (void)work;
    }
#pragma omp parallel num_threads(2) default(none)
    {
        // Both members are in the region when the signal comes.
#pragma omp barrier
#pragma omp single
        begun();
        std::this_thread::sleep_for(std::chrono::minutes(5));
    }
    return 0;
}

#include "capture/settings.h"

#include "message.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace timeline {

namespace {

Settings read;

const char* setting(const char* name)
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read at load, before the program has threads
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

__attribute__((constructor)) void read_settings()
{
    read.json = setting("FORKJOIN_TIMELINE_JSON");
    read.svg = setting("FORKJOIN_TIMELINE_SVG");
    read.summary = setting("FORKJOIN_TIMELINE_SUMMARY");
    read.output = setting("FORKJOIN_TIMELINE_OUTPUT");
    if (const char* records = setting("FORKJOIN_TIMELINE_RECORDS")) {
        const long long mebibytes = std::strtoll(records, nullptr, 10);
        if (mebibytes >= 1 && static_cast<std::size_t>(mebibytes) < (read.records >> 20))
            read.records = static_cast<std::size_t>(mebibytes) << 20;
    }
    if (const char* pid = setting("FORKJOIN_TIMELINE_PID"))
        read.pid = std::strtoll(pid, nullptr, 10);
}

// The output file's descriptor, opened once: -1 until then, and standard error where there is
// none or it cannot be opened, which is said there.
std::atomic<int> descriptor{-1};

int output()
{
    int opened = descriptor.load(std::memory_order_acquire);
    if (opened >= 0)
        return opened;
    int chosen = STDERR_FILENO;
    std::string problem;
    if (read.output != nullptr && drawn_here()) {
        const int file = open(read.output, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC,
                              0666);  // NOLINT(hicpp-signed-bitwise): the flags are POSIX's
        if (file >= 0)
            chosen = file;
        else
            problem = std::string("cannot write ") + read.output + ": " + std::strerror(errno);
    }
    if (!descriptor.compare_exchange_strong(opened, chosen, std::memory_order_acq_rel)) {
        if (chosen != STDERR_FILENO)
            close(chosen);
        return opened;
    }
    if (!problem.empty())
        say(problem);
    return chosen;
}

}  // namespace

const Settings& settings()
{
    return read;
}

bool drawn_here()
{
    return read.pid == 0 || read.pid == static_cast<long long>(getpid());
}

void tell(std::string_view line)
{
    say(line, output());
}

void write_output(std::string_view text)
{
    write_all(output(), text);
}

}  // namespace timeline

#include "capture/settings.h"

#include "file_names.h"
#include "message.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace timeline {

namespace {

Settings read;

// The file that a setting names for this process, kept for the process's life; for a rank, none
// where its pattern has a problem, which goes into `problems`.
const char* file_setting(const char* name, const Writer& writer,
                         std::vector<std::string>& problems)
{
    const char* pattern = environment_value(name);
    if (pattern == nullptr)
        return nullptr;
    const std::string wrong = writer.rank >= 0 ? pattern_problem(pattern) : "";
    if (!wrong.empty()) {
        problems.push_back(std::string(name) + "=" + pattern + ": " + wrong +
                           "; it is not written");
        return nullptr;
    }
    return strdup(file_name(pattern, writer).c_str());
}

__attribute__((constructor)) void read_settings()
{
    if (const char* records = environment_value("FORKJOIN_TIMELINE_RECORDS")) {
        const long long mebibytes = std::strtoll(records, nullptr, 10);
        if (mebibytes >= 1 && static_cast<std::size_t>(mebibytes) < (read.records >> 20))
            read.records = static_cast<std::size_t>(mebibytes) << 20;
    }
    if (const char* pid = environment_value("FORKJOIN_TIMELINE_PID"))
        read.pid = std::strtoll(pid, nullptr, 10);

    std::vector<std::string> problems;
    const JobRank job = job_rank();
    read.rank = job.rank;
    if (job.variable != nullptr && job.rank < 0)
        problems.push_back(std::string(job.variable) + " is \"" + job.value +
                           "\", not a rank: the files are named as for a process on its own");
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    const Writer writer{read.rank, host, static_cast<long long>(getpid())};
    const char* names[] = {"FORKJOIN_TIMELINE_JSON", "FORKJOIN_TIMELINE_SVG",
                           "FORKJOIN_TIMELINE_SUMMARY", "FORKJOIN_TIMELINE_OUTPUT",
                           "FORKJOIN_TIMELINE_RECORD"};
    const char** files[] = {&read.json, &read.svg, &read.summary, &read.output, &read.record};
    std::string patterns;
    for (std::size_t index = 0; index < std::size(names); ++index) {
        *files[index] = file_setting(names[index], writer, problems);
        if (*files[index] != nullptr)
            patterns += "\n  " + every_rank(environment_value(names[index]));
    }
    if (read.rank == 0) {
        const bool sized = job.size != nullptr && plain_number(job.size) > 0;
        const std::string size = sized ? std::string(" of ") + job.size : "";
        std::string lines = "rank 0" + size + " (" + job.variable + ") alone is drawn here";
        if (!patterns.empty())
            lines += "\neach rank's files:" + patterns;
        read.every_rank = strdup(lines.c_str());
    }

    if (drawn_here()) {
        for (const std::string& line : problems)
            tell(line);
    }
}

// The output file's descriptor, opened once: -1 until then, and standard error where there is
// none or it cannot be opened, which is said there.
std::atomic<int> descriptor{-1};

// Writes a line of the tool's own to `to`. On standard error, which the ranks of a job share, a
// rank other than 0 says which it is.
void say_to(int to, std::string_view line)
{
    if (to == STDERR_FILENO && read.rank > 0)
        say("rank " + std::to_string(read.rank) + ": " + std::string(line), to);
    else
        say(line, to);
}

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
        say_to(STDERR_FILENO, problem);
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
    say_to(output(), line);
}

void write_output(std::string_view text)
{
    const int to = output();
    // The other ranks' charts would interleave with rank 0's on the terminal.
    if (to != STDERR_FILENO || read.rank <= 0)
        (void)write_all(to, text);  // the chart's own place: nowhere else to say it
}

}  // namespace timeline

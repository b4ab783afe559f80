// forkjoin-timeline report [options] RECORDING: draws a recorded run again, as the run drew
// itself, or any region of it. The launcher runs this program for its `report` command, so that
// the launcher itself stays small and static.
#include "message.h"
#include "report/drawing.h"
#include "report/recording_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using timeline::say;

constexpr int failed = 1;
constexpr int usage_error = 2;

int usage(const std::string& problem)
{
    say(problem + "; try 'forkjoin-timeline report --help'");
    return usage_error;
}

void print_help()
{
    std::printf(
        "usage: forkjoin-timeline report [options] RECORDING\n"
        "\n"
        "Draws a run that forkjoin-timeline --record FILE recorded: the chart on\n"
        "standard output, and the files that the options ask for, the same as the run\n"
        "drew itself.\n"
        "\n"
        "options:\n"
        "  --region N      draw region N in the chart and the picture\n"
        "  --json FILE     write the trace (Trace Event Format) to FILE\n"
        "  --svg FILE      draw the picture in FILE, an SVG\n"
        "  --summary FILE  write the summary by site to FILE, as JSON\n"
        "  --output FILE   write the chart to FILE, not to standard output\n"
        "  --help          show this and exit\n"
        "\n"
        "It exits with 0 when all is drawn, 1 when the recording cannot be read or a\n"
        "file cannot be written, and 2 if an option is wrong. A recording that ends\n"
        "early (its run was killed) is drawn up to its end, and says so.\n");
}

// The whole file, or why not.
bool read_file(const std::string& path, std::string& bytes, std::string& problem)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = std::strerror(errno);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        problem = std::strerror(errno);
        return false;
    }
    return true;
}

// Writes all of `text` to `to`; false where it could not.
bool write_text(int to, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(to, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A positive region number as written, or 0.
unsigned region_number(std::string_view text)
{
    unsigned long long number = 0;
    if (text.empty() || text.size() > 9 || text[0] == '0')
        return 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return 0;
        number = number * 10 + static_cast<unsigned>(digit - '0');
    }
    return static_cast<unsigned>(number);
}

int report(int argc, char** argv)
{
    timeline::Drawing drawing;
    const char* output = nullptr;
    std::vector<std::string> recordings;
    for (int next = 0; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--help") {
            print_help();
            return std::fflush(stdout) == 0 ? 0 : usage_error;
        }
        if (argument == "--") {
            recordings.insert(recordings.end(), argv + next + 1, argv + argc);
            break;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            recordings.emplace_back(argument);
            continue;
        }
        std::string_view option = argument;
        const char* value = nullptr;
        const std::size_t equals = argument.find('=');
        if (argument.substr(0, 2) == "--" && equals != std::string_view::npos) {
            option = argument.substr(0, equals);
            value = argv[next] + equals + 1;
        }
        const char** file = option == "--json"      ? &drawing.json
                            : option == "--svg"     ? &drawing.svg
                            : option == "--summary" ? &drawing.summary
                            : option == "--output"  ? &output
                                                    : nullptr;
        if (file == nullptr && option != "--region")
            return usage("unknown option " + std::string(argument));
        if (value == nullptr) {
            if (next + 1 == argc)
                return usage(std::string(option) + " needs " +
                             (file != nullptr ? "a file name" : "a region's number"));
            value = argv[++next];
        }
        if (file != nullptr) {
            if (*value == '\0')
                return usage(std::string(option) + " needs a file name");
            *file = value;
        } else if ((drawing.region = region_number(value)) == 0) {
            return usage(std::string("--region ") + value + ": not a region's number");
        }
    }
    if (recordings.empty())
        return usage("no RECORDING to draw");
    if (recordings.size() > 1)
        return usage("one RECORDING at a time");

    const std::string& path = recordings.front();
    std::string bytes;
    std::string problem;
    if (!read_file(path, bytes, problem)) {
        say(path + ": " + problem);
        return failed;
    }
    const std::unique_ptr<timeline::Recording> recording =
        timeline::Recording::read(bytes, problem);
    if (recording == nullptr) {
        say(path + " " + problem);
        return failed;
    }
    std::string().swap(bytes);
    // Names come from the files on this machine only, not from the servers of DEBUGINFOD_URLS.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the command has no other thread
    (void)unsetenv("DEBUGINFOD_URLS");
    const timeline::Symbols symbols;
    recording->look_up_sites(symbols);
    if (!recording->ends_early().empty())
        say(path + " " + recording->ends_early() + "; what it holds up to there is drawn");

    int chart_to = STDOUT_FILENO;
    if (output != nullptr &&
        (chart_to = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0) {
        say(std::string("cannot write ") + output + ": " + std::strerror(errno));
        return failed;
    }
    bool written = true;
    drawing.say = [](std::string_view line) { say(line); };
    drawing.chart = [&](std::string_view text) { written = write_text(chart_to, text) && written; };
    const bool drawn = timeline::draw(recording->records(), drawing);
    if (!written || (chart_to != STDOUT_FILENO && close(chart_to) != 0)) {
        say(std::string("cannot write ") + (output != nullptr ? output : "standard output") +
            ": " + std::strerror(errno));
        return failed;
    }
    return drawn ? 0 : failed;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "report")
        return report(argc - 2, argv + 2);
    return usage("no command " + std::string(command));
}

// forkjoin-timeline report [options] RECORDING: draws a recorded run again, as the run drew
// itself, or any region of it. The launcher runs this program for its `report` command, so that
// the launcher itself stays small and static.
#include "message.h"
#include "report/drawing.h"
#include "render/render.h"
#include "report/recording_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using timeline::say;

// Also the status where a run has no region to draw or lacks the one asked for, since report()
// turns a false from draw() into it.
constexpr int failed = 1;
constexpr int usage_error = 2;

// Gives the status back rather than exiting, so that a caller says the problem and leaves in one
// return statement.
int usage(const std::string& command, const std::string& problem)
{
    say(problem + "; try 'forkjoin-timeline " + command + " --help'");
    return usage_error;
}

// A command other than diff gets report's text; parse() is called for these two only.
void print_help(std::string_view command)
{
    if (command == "diff") {
        std::printf(
            "usage: forkjoin-timeline diff [options] A B\n"
            "\n"
            "Compares two recorded runs, A and B (forkjoin-timeline --record FILE), site\n"
            "by site, sites matched by name: regions, time, working, waiting at barriers\n"
            "and imbalance in each and the change from A to B, the sites that changed\n"
            "most first, on standard output.\n"
            "\n"
            "options:\n"
            "  --summary FILE  write the comparison to FILE, as JSON\n"
            "  --svg FILE      draw both runs on one time scale in FILE, an SVG\n"
            "  --help          show this and exit\n"
            "\n"
            "It exits with 0 when all is drawn, 1 when a recording cannot be read or a\n"
            "file cannot be written, and 2 if an option is wrong.\n");
        return;
    }
    std::printf(
        "usage: forkjoin-timeline report [options] RECORDING...\n"
        "\n"
        "Draws a run that forkjoin-timeline --record FILE recorded: the chart on\n"
        "standard output, and the files that the options ask for, the same as the run\n"
        "drew itself. The recordings of an MPI job's ranks are drawn as one: each\n"
        "rank's time in regions and outside them, the sites of all ranks and how\n"
        "unevenly the ranks spent their time at each.\n"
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

// A positive region number as written, or 0.
unsigned region_number(std::string_view text)
{
    unsigned long long number = 0;
    // Nine digits at most keep the number at or below 999999999, so the sum below cannot overflow
    // a 32-bit unsigned. A leading 0 is refused, so "0" and "007" both give 0.
    if (text.empty() || text.size() > 9 || text[0] == '0')
        return 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return 0;
        number = number * 10 + static_cast<unsigned>(digit - '0');
    }
    return static_cast<unsigned>(number);
}

// A command's options, each a file it writes, or --region where it takes one, and its operands,
// the recordings. Nonzero where the command is done: its status.
struct Arguments {
    // An option's name with the address of the pointer that parse() sets. The value set points
    // into argv, and a pointer still null afterwards means that the option was not given.
    std::vector<std::pair<std::string_view, const char**>> files;
    // Null for a command that takes no --region; parse() then calls it an unknown option.
    unsigned* region = nullptr;
    std::vector<std::string> recordings;
};

// Gives 0 to go on, -1 once --help is shown, which the callers turn into status 0, or usage_error.
// It writes through the addresses in `arguments`, so their targets must be alive during the call.
// Options and recordings may be mixed, and an option given twice keeps its last value.
int parse(std::string_view command, int argc, char** argv, Arguments& arguments)
{
    for (int next = 0; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--help") {
            print_help(command);
            // printf may leave the text in its buffer, so the flush is what tells whether the help
            // could be written.
            return std::fflush(stdout) == 0 ? -1 : usage_error;
        }
        if (argument == "--") {
            // What follows -- is a recording even if it starts with a dash.
            arguments.recordings.insert(arguments.recordings.end(), argv + next + 1, argv + argc);
            break;
        }
        // An empty argument and a lone - are too short to be options, so they count as recordings.
        if (argument.size() < 2 || argument[0] != '-') {
            arguments.recordings.emplace_back(argument);
            continue;
        }
        std::string_view option = argument;
        const char* value = nullptr;
        const std::size_t equals = argument.find('=');
        // `--svg=run.svg` is split at its first = into --svg and run.svg. The value is taken from
        // argv and not from the view, as it has to be a C string that ends with a null.
        if (argument.substr(0, 2) == "--" && equals != std::string_view::npos) {
            option = argument.substr(0, equals);
            value = argv[next] + equals + 1;
        }
        const char** file = nullptr;
        for (const auto& [name, where] : arguments.files)
            file = option == name ? where : file;
        const bool region = arguments.region != nullptr && option == "--region";
        if (file == nullptr && !region)
            return usage(std::string(command), "unknown option " + std::string(argument));
        if (value == nullptr) {
            if (next + 1 == argc)
                return usage(std::string(command),
                             std::string(option) + " needs " +
                                 (file != nullptr ? "a file name" : "a region's number"));
            // The next argument is the value whatever it looks like, and stepping `next` keeps the
            // loop from reading it again as an option.
            value = argv[++next];
        }
        if (file != nullptr) {
            // An empty value comes from `--svg=` or from an empty argument after the option.
            if (*value == '\0')
                return usage(std::string(command), std::string(option) + " needs a file name");
            *file = value;
        } else if ((*arguments.region = region_number(value)) == 0) {
            // region_number() gives 0 for what it refuses, so a 0 in drawing.region keeps its one
            // meaning, that no region was asked for.
            return usage(std::string(command),
                         std::string("--region ") + value + ": not a region's number");
        }
    }
    return 0;
}

// A recording read, with what it is missing said; none where it cannot be read, which is said.
std::unique_ptr<timeline::Recording> load(const std::string& path,
                                          const timeline::Symbols& symbols,
                                          std::uint64_t asked = 0)
{
    std::string bytes;
    std::string problem;
    if (!timeline::read_bytes(path, bytes, problem)) {
        say(path + ": " + problem);
        return nullptr;
    }
    std::unique_ptr<timeline::Recording> recording = timeline::Recording::read(bytes, problem, asked);
    if (recording == nullptr) {
        // This problem reads on from the path as one sentence, while the one from read_bytes()
        // above follows a colon.
        say(path + " " + problem);
        return nullptr;
    }
    // A recording cut short is still returned, so this is a message and not a failure, and the
    // status can still be 0.
    if (!recording->ends_early().empty())
        say(path + " " + recording->ends_early() + "; what it holds up to there is drawn");
    // Code is found by module, build ID and offset, not by address, since the process that was
    // recorded is not this one.
    recording->look_up_sites(
        [&symbols](const std::string& module, const std::string& build_id, std::uint64_t offset) {
            return symbols.code_in_file(module, build_id, offset);
        });
    return recording;
}

// Names come from the files on this machine only, not from the servers of DEBUGINFOD_URLS.
const timeline::Symbols& local_symbols()
{
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the command has no other thread
    (void)unsetenv("DEBUGINFOD_URLS");
    // Made on the first call, when the variable above is already unset, and shared by each later
    // call, so that a job of many ranks makes one Symbols.
    static const timeline::Symbols symbols;
    return symbols;
}

// Writes `text` to `path`; false where it could not, which is said.
bool write_file(const char* path, std::string_view text)
{
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // close() is tested as well, because some file systems report a failed write only there.
    if (file < 0 || !timeline::write_all(file, text) || close(file) != 0) {
        say(std::string("cannot write ") + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// Reads each recording before it opens anything for writing, so a bad path leaves an existing
// output file as it was. One recording goes to draw(), several go to draw_job() as the ranks of
// one job.
int report(int argc, char** argv)
{
    timeline::Drawing drawing;
    const char* output = nullptr;
    Arguments arguments;
    // parse() writes straight into `drawing`, where a file left null is not drawn.
    arguments.files = {{"--json", &drawing.json},
                       {"--svg", &drawing.svg},
                       {"--summary", &drawing.summary},
                       {"--output", &output}};
    arguments.region = &drawing.region;
    if (const int status = parse("report", argc, argv, arguments); status != 0)
        return status < 0 ? 0 : status;
    if (arguments.recordings.empty())
        return usage("report", "no RECORDING to draw");
    // draw_job() does not look at drawing.region, so the option is refused here rather than
    // silently dropped.
    if (arguments.recordings.size() > 1 && drawing.region != 0)
        return usage("report", "--region draws a region of one RECORDING");
    // `ranks` points to the records of these recordings, so they must be kept until the drawing is
    // done. As the vector grows it moves only the unique_ptrs, and each Recording stays where it
    // is.
    std::vector<std::unique_ptr<timeline::Recording>> recordings;
    std::vector<timeline::Records*> ranks;
    for (const std::string& path : arguments.recordings) {
        recordings.push_back(load(path, local_symbols(), drawing.region));
        // One recording that cannot be read ends the report, so a job is not drawn with a rank
        // missing.
        if (recordings.back() == nullptr)
            return failed;
        ranks.push_back(&recordings.back()->records());
    }

    // Opened before the drawing starts, so that a bad --output ends the command before the other
    // files are touched.
    int chart_to = STDOUT_FILENO;
    if (output != nullptr &&
        (chart_to = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) < 0) {
        say(std::string("cannot write ") + output + ": " + std::strerror(errno));
        return failed;
    }
    bool written = true;
    drawing.say = [](std::string_view line) { say(line); };
    // The callback returns nothing, so a failed write is kept in `written` and looked at after the
    // drawing.
    drawing.chart = [&](std::string_view text) {
        written = timeline::write_all(chart_to, text) && written;
    };
    const bool drawn = ranks.size() == 1 ? timeline::draw(*ranks.front(), drawing)
                                         : timeline::draw_job(ranks, drawing);
    // Only a file opened here is closed; standard output is left open.
    if (!written || (chart_to != STDOUT_FILENO && close(chart_to) != 0)) {
        say(std::string("cannot write ") + (output != nullptr ? output : "standard output") +
            ": " + std::strerror(errno));
        return failed;
    }
    // Where `drawn` is false the reason has already been said through drawing.say, so only the
    // status remains to give.
    return drawn ? 0 : failed;
}

int diff(int argc, char** argv)
{
    const char* summary = nullptr;
    const char* svg = nullptr;
    Arguments arguments;
    arguments.files = {{"--summary", &summary}, {"--svg", &svg}};
    if (const int status = parse("diff", argc, argv, arguments); status != 0)
        return status < 0 ? 0 : status;
    if (arguments.recordings.size() != 2)
        return usage("diff", "two recordings to compare, A and B");
    std::vector<timeline::Run> runs;
    std::vector<std::string> names;
    // Each Recording is freed at the end of its turn, so only one is held at a time, and a Run
    // kept in `runs` must not point into it.
    for (const std::string& path : arguments.recordings) {
        const std::unique_ptr<timeline::Recording> recording = load(path, local_symbols());
        if (recording == nullptr)
            return failed;
        runs.push_back(timeline::read_light(recording->records()));
        names.push_back(path);
    }
    // Bound only after the loop, since a push_back could move the elements.
    const timeline::Run& a = runs[0];
    const timeline::Run& b = runs[1];
    bool written =
        timeline::write_all(STDOUT_FILENO, timeline::diff_chart(a, b, names[0], names[1]));
    if (!written)
        say(std::string("cannot write standard output: ") + std::strerror(errno));
    // write_file() stands before the && here and below, so that it runs even when an earlier write
    // failed: a closed standard output does not cost the summary or the picture, yet the status is
    // still 1.
    if (summary != nullptr)
        written = write_file(summary, timeline::diff_summary_json(a, b, names[0], names[1])) &&
                  written;
    if (svg != nullptr)
        written = write_file(svg, timeline::diff_svg(a, b, names[0], names[1])) && written;
    return written ? 0 : failed;
}

}  // namespace

int main(int argc, char** argv)
{
    // Without an argument the command is empty, matches neither name and ends as a usage error.
    const std::string_view command = argc > 1 ? argv[1] : "";
    // A match means that argc is at least 2, so skipping the program's name and the command leaves
    // a count of 0 or more.
    if (command == "report")
        return report(argc - 2, argv + 2);
    if (command == "diff")
        return diff(argc - 2, argv + 2);
    say("no command " + std::string(command) + "; try 'forkjoin-timeline --help'");
    return usage_error;
}

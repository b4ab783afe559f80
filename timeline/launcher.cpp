// forkjoin-timeline [options] [--] PROGRAM [ARGUMENTS...]: runs PROGRAM with the tool library
// preloaded, so that the learner need not know where the library is nor how a runtime loads it.
// The launcher becomes PROGRAM (exec), so that PROGRAM's standard streams, exit status and
// signals are its own, and it says in one line why when the tool cannot watch PROGRAM.

#include "file_names.h"
#include "message.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int usage_error = 2;  // also a missing library: the launcher's own failures
constexpr int cannot_run = 126;  // the statuses that a shell gives
constexpr int not_found = 127;

using timeline::say;

int usage(const std::string& problem)
{
    say(problem + "; try 'forkjoin-timeline --help'");
    return usage_error;
}

// The tool library, found from where the launcher itself is, so that a build tree and an
// installed tree alike work wherever they are. Without it, what went wrong.
struct Library {
    std::string path;
    std::string problem;
};

Library find_library()
{
    std::error_code error;
    const fs::path launcher = fs::canonical("/proc/self/exe", error);
    if (error)
        return {"", "the tool library is not found: /proc/self/exe: " + error.message()};
    std::string looked_at;
    for (const char* relative : {FORKJOIN_TIMELINE_BUILT_LIBRARY,
                                 FORKJOIN_TIMELINE_INSTALLED_LIBRARY}) {
        const fs::path candidate = (launcher.parent_path() / relative).lexically_normal();
        if (fs::is_regular_file(candidate, error))
            return {candidate.string(), ""};
        looked_at += (looked_at.empty() ? "" : " nor ") + candidate.string();
    }
    return {"", "the tool library is missing: it is neither " + looked_at};
}

void print_help(const Library& library)
{
    const std::string path = library.path.empty() ? "<library>" : library.path;
    const std::string where =
        library.path.empty() ? library.problem : "the tool library is\n  " + library.path;
    std::printf(
        "usage: forkjoin-timeline [options] [--] PROGRAM [ARGUMENTS...]\n"
        "       forkjoin-timeline report [options] RECORDING...\n"
        "       forkjoin-timeline diff [options] A B\n"
        "\n"
        "Runs PROGRAM with the forkjoin-timeline tool loaded into it. When PROGRAM\n"
        "ends, the tool draws each of its OpenMP parallel regions on standard error:\n"
        "the fork, each member's body, its wait at the implicit barrier, the join.\n"
        "\n"
        "options:\n"
        "  --json FILE     also write the events to FILE, a trace (Trace Event Format)\n"
        "  --svg FILE      also draw the regions in FILE, an SVG picture\n"
        "  --summary FILE  also write the summary by site to FILE, as JSON\n"
        "  --output FILE   write the chart and the tool's messages to FILE, not to\n"
        "                  standard error\n"
        "  --record FILE   also record the run in FILE as it goes, to draw again with\n"
        "                  forkjoin-timeline report FILE\n"
        "  --help          show this and exit\n"
        "  --version       show the version and exit\n"
        "\n"
        "For a rank of an MPI job, in FILE %%r is the rank, %%h the host, %%p the process\n"
        "and %%%% a percent sign; a FILE without %%r gets .rank-N before its extension,\n"
        "and only rank 0 draws on standard error. Without a rank, FILE is as it is.\n"
        "\n"
        "PROGRAM's standard input, standard output and exit status are its own. The\n"
        "launcher exits with 127 if PROGRAM is not found, 126 if it cannot be run, and\n"
        "2 if an option is wrong or the tool library is missing.\n"
        "\n"
        "Here %s\n"
        "Without the launcher, a program loads the tool with\n"
        "  LD_PRELOAD=%s\n"
        "or, with LLVM's libomp, with\n"
        "  OMP_TOOL_LIBRARIES=%s\n"
        "and the tool reads\n"
        "  FORKJOIN_TIMELINE_JSON=FILE      as --json FILE does\n"
        "  FORKJOIN_TIMELINE_SVG=FILE       as --svg FILE does\n"
        "  FORKJOIN_TIMELINE_SUMMARY=FILE   as --summary FILE does\n"
        "  FORKJOIN_TIMELINE_OUTPUT=FILE    as --output FILE does\n"
        "  FORKJOIN_TIMELINE_RECORD=FILE    as --record FILE does\n"
        "  FORKJOIN_TIMELINE_RECORDS=MIB    its bound for records, 64 MiB or fewer\n",
        where.c_str(), path.c_str(), path.c_str());
}

// PROGRAM's path as a shell finds it: as given if it has a slash, else the first
// executable file of that name on PATH, else the first file of that name, which exec then
// refuses with the reason. Empty if there is no such file.
std::string resolve(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    if (program.empty())
        return "";
    const char* path = std::getenv("PATH");
    std::string_view directories = path != nullptr ? path : "/bin:/usr/bin";
    std::string first;
    while (true) {
        const std::size_t colon = directories.find(':');
        // An empty entry is the working directory, as it is to execvp.
        const std::string directory(directories.substr(0, colon));
        std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
            if (first.empty())
                first = candidate;
        }
        if (colon == std::string_view::npos)
            return first;
        directories.remove_prefix(colon + 1);
    }
}

// Whether an ELF file of one class has no interpreter, the dynamic loader that reads
// LD_PRELOAD: a statically linked program. False where the file cannot be read as one.
template <typename Header, typename ProgramHeader>
bool has_no_interpreter(int file)
{
    Header header{};
    if (pread(file, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 ||
        header.e_phnum == PN_XNUM)
        return false;
    for (unsigned index = 0; index < header.e_phnum; ++index) {
        ProgramHeader entry{};
        const auto offset = static_cast<off_t>(header.e_phoff + index * sizeof entry);
        if (pread(file, &entry, sizeof entry, offset) != static_cast<ssize_t>(sizeof entry))
            return false;
        if (entry.p_type == PT_INTERP)
            return false;
    }
    return true;
}

// One line if the tool cannot be loaded into PROGRAM, which then runs all the same. Files that
// are neither ELF nor PE, such as scripts, are watched through their interpreter.
void tell_if_unwatchable(const std::string& program, const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return;
    unsigned char ident[EI_NIDENT] = {};
    const bool read = pread(file, ident, sizeof ident, 0) == static_cast<ssize_t>(sizeof ident);
    constexpr unsigned char native_order =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    bool statically_linked = false;
    if (read && std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_DATA] == native_order) {
        if (ident[EI_CLASS] == ELFCLASS64)
            statically_linked = has_no_interpreter<Elf64_Ehdr, Elf64_Phdr>(file);
        else if (ident[EI_CLASS] == ELFCLASS32)
            statically_linked = has_no_interpreter<Elf32_Ehdr, Elf32_Phdr>(file);
    }
    close(file);
    if (statically_linked)
        say(program + " is statically linked, so the tool cannot be loaded into it; "
                      "it runs unwatched");
    else if (read && ident[0] == 'M' && ident[1] == 'Z')
        say(program + " is a Windows program, into which the tool cannot be loaded; "
                      "it is started unwatched");
}

// The libraries that an ELF file of one class needs directly (DT_NEEDED), by their sonames;
// none where the file cannot be read as one.
template <typename Header, typename ProgramHeader, typename Dynamic>
std::vector<std::string> needed_by(int file)
{
    const auto read_at = [file](void* into, std::size_t size, std::uint64_t offset) {
        return pread(file, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    };
    Header header{};
    if (!read_at(&header, sizeof header, 0) || header.e_phentsize != sizeof(ProgramHeader) ||
        header.e_phnum == PN_XNUM)
        return {};
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!read_at(segments.data(), segments.size() * sizeof(ProgramHeader), header.e_phoff))
        return {};
    std::vector<Dynamic> dynamic;
    for (const ProgramHeader& segment : segments) {
        if (segment.p_type == PT_DYNAMIC) {
            dynamic.resize(segment.p_filesz / sizeof(Dynamic));
            if (!read_at(dynamic.data(), dynamic.size() * sizeof(Dynamic), segment.p_offset))
                return {};
        }
    }
    std::uint64_t strings = 0;
    std::uint64_t strings_size = 0;
    for (const Dynamic& entry : dynamic) {
        if (entry.d_tag == DT_STRTAB)
            strings = entry.d_un.d_ptr;
        else if (entry.d_tag == DT_STRSZ)
            strings_size = entry.d_un.d_val;
    }
    // The string table is given by its address once loaded, found in the file by the segment
    // that loads it.
    std::string table;
    for (const ProgramHeader& segment : segments) {
        if (segment.p_type == PT_LOAD && strings >= segment.p_vaddr &&
            strings - segment.p_vaddr < segment.p_filesz && strings_size <= (1U << 24)) {
            table.resize(strings_size);
            if (!read_at(table.data(), table.size(), strings - segment.p_vaddr + segment.p_offset))
                return {};
        }
    }
    std::vector<std::string> needed;
    for (const Dynamic& entry : dynamic) {
        if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < table.size())
            needed.emplace_back(table.c_str() + entry.d_un.d_val);
    }
    return needed;
}

// The MPI library (libmpi.so.40, libmpich.so.12) that an ELF file needs directly; empty for
// none, and for a script, which is not looked into.
std::string needed_mpi(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return "";
    unsigned char ident[EI_NIDENT] = {};
    std::vector<std::string> needed;
    if (pread(file, ident, sizeof ident, 0) == static_cast<ssize_t>(sizeof ident) &&
        std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
        if (ident[EI_CLASS] == ELFCLASS64)
            needed = needed_by<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(file);
        else if (ident[EI_CLASS] == ELFCLASS32)
            needed = needed_by<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(file);
    }
    close(file);
    for (const std::string& name : needed) {
        if (name.rfind("libmpi", 0) == 0 && name.find(".so") != std::string::npos)
            return name;
    }
    return "";
}

// The tool's MPI library, beside the tool library, where PROGRAM needs the libmpi that it needs
// itself: a program that does not use MPI loads nothing of it. A program of another MPI's is
// watched without it, which is said.
std::string mpi_library_for(const std::string& program, const std::string& path,
                            const std::string& tool_library)
{
    if (std::string_view(FORKJOIN_TIMELINE_MPI).empty())
        return "";
    std::string mpi = fs::path(tool_library).replace_filename(FORKJOIN_TIMELINE_MPI).string();
    const std::string uses = needed_mpi(path);
    if (uses.empty())
        return "";
    const std::string built_for = needed_mpi(mpi);
    if (built_for.empty())
        return "";
    if (uses != built_for) {
        say(program + " uses " + uses + ", and the tool's MPI part is built for " + built_for +
            ": its MPI calls are not watched");
        return "";
    }
    return mpi;
}

bool set_variable(const char* name, const std::string& value)
{
    if (setenv(name, value.c_str(), 1) == 0)
        return true;
    say(std::string("cannot set ") + name + ": " + std::strerror(errno));
    return false;
}

// The file that an option names, made absolute, since PROGRAM may change its working directory
// before it ends and the library writes the file. For a rank, whose names are the library's
// patterns (file_names.h), a wrong placeholder is refused at once, and the working directory's own
// `%` are no placeholders; without one, the name is taken as it is.
bool set_file(const char* variable, std::string_view option, const std::string& file, bool ranked)
{
    std::error_code error;
    const fs::path directory = fs::current_path(error);
    if (file.empty() || error) {
        usage(std::string(option) + " needs a file name");
        return false;
    }
    if (!ranked)
        return set_variable(variable, (directory / file).string());
    const std::string problem = timeline::pattern_problem(file);
    if (!problem.empty()) {
        usage(std::string(option) + " " + file + ": " + problem);
        return false;
    }
    const fs::path absolute = fs::path(timeline::literal(directory.string())) / file;
    return set_variable(variable, absolute.string());
}

// Runs the tool's commands, which draw recordings, from beside the tool library: `argv` is
// "forkjoin-timeline COMMAND ARGUMENTS...".
int run_command(char** argv)
{
    const Library library = find_library();
    if (library.path.empty()) {
        say(library.problem);
        return usage_error;
    }
    const std::string commands =
        fs::path(library.path).replace_filename(FORKJOIN_TIMELINE_COMMANDS).string();
    argv[0] = const_cast<char*>(commands.c_str());  // its own name, as exec gives it
    execv(commands.c_str(), argv);
    say("cannot run " + commands + ": " + std::strerror(errno));
    return cannot_run;
}

}  // namespace

int main(int argc, char** argv)
{
    // The launcher of an MPI job hands its variables on through this one to PROGRAM, whose
    // library names the files from the same rank.
    const bool ranked = timeline::job_rank().rank >= 0;
    // A command of the tool's own comes first; after "--", a program of that name runs.
    if (argc > 1 && (std::strcmp(argv[1], "report") == 0 || std::strcmp(argv[1], "diff") == 0))
        return run_command(argv);
    int next = 1;
    for (; next < argc; ++next) {
        const std::string_view argument = argv[next];
        if (argument == "--") {
            ++next;
            break;
        }
        // PROGRAM's own options, after it, are its own.
        if (argument.size() < 2 || argument[0] != '-')
            break;
        if (argument == "--help") {
            print_help(find_library());
            return std::fflush(stdout) == 0 ? 0 : usage_error;
        }
        if (argument == "--version") {
            std::printf("forkjoin-timeline %s\n", FORKJOIN_TIMELINE_VERSION);
            return std::fflush(stdout) == 0 ? 0 : usage_error;
        }
        std::string_view option = argument;
        std::string file;
        const std::size_t equals = argument.find('=');
        const bool attached = argument.substr(0, 2) == "--" && equals != std::string_view::npos;
        if (attached) {
            option = argument.substr(0, equals);
            file = argument.substr(equals + 1);
        }
        const char* variable = option == "--json"      ? "FORKJOIN_TIMELINE_JSON"
                               : option == "--svg"     ? "FORKJOIN_TIMELINE_SVG"
                               : option == "--summary" ? "FORKJOIN_TIMELINE_SUMMARY"
                               : option == "--output"  ? "FORKJOIN_TIMELINE_OUTPUT"
                               : option == "--record"  ? "FORKJOIN_TIMELINE_RECORD"
                                                       : nullptr;
        if (variable == nullptr)
            return usage("unknown option " + std::string(argument));
        if (!attached) {
            if (next + 1 == argc)
                return usage(std::string(option) + " needs a file name");
            file = argv[++next];
        }
        if (!set_file(variable, option, file, ranked))
            return usage_error;
    }
    if (next == argc)
        return usage("no PROGRAM to run");

    const Library library = find_library();
    if (library.path.empty()) {
        say(library.problem);
        return usage_error;
    }
    // The dynamic loader splits LD_PRELOAD at both, and has no way to quote them.
    if (library.path.find_first_of(": ") != std::string::npos) {
        say("cannot preload " + library.path + ": LD_PRELOAD cannot hold a path with a space "
            "or a colon");
        return usage_error;
    }
    const std::string program = argv[next];
    const std::string path = resolve(program);
    // After the tool library, whose entry it calls; beside it, so it has no space nor colon.
    std::string preload = library.path;
    const std::string mpi = mpi_library_for(program, path, library.path);
    if (!mpi.empty())
        preload += ":" + mpi;
    const char* preloaded = std::getenv("LD_PRELOAD");
    if (preloaded != nullptr && *preloaded != '\0')
        preload += std::string(":") + preloaded;
    // The library draws only in the process whose id this is: PROGRAM, which keeps the
    // launcher's id through exec, and not the processes that PROGRAM starts, which inherit the
    // preload as well.
    const std::string pid = std::to_string(getpid());
    if (!set_variable("LD_PRELOAD", preload) || !set_variable("FORKJOIN_TIMELINE_PID", pid))
        return usage_error;

    if (path.empty()) {
        say(program + ": command not found");
        return not_found;
    }
    tell_if_unwatchable(program, path);
    execv(path.c_str(), argv + next);
    int error = errno;
    struct stat status {};
    // exec refuses a directory with EACCES, which reads as if permissions were the matter.
    if (error == EACCES && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        error = EISDIR;
    say(program + ": " + std::strerror(error));
    return error == ENOENT ? not_found : cannot_run;
}

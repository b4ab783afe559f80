// The names of the files that the tool writes. For a rank of an MPI job, the user's names are
// patterns: `%r` is the rank, `%h` the host, `%p` the process, `%%` a percent sign, and a pattern
// without `%r` gets `.rank-%r` before its file name's extension, so that the ranks of one job,
// which all get the same options, do not write over each other. Without a rank a name is used as
// it is, as it was before ranks were named, `%` and all. Shared by the launcher, which refuses a
// pattern at once, and the library, which names the files: both see the same launcher's variables.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace timeline {

// A process's rank as the launcher of its MPI job gives it.
struct JobRank {
    const char* variable = nullptr;  // the launcher's variable that gives it; none without one
    const char* value = nullptr;     // as that variable has it
    long long rank = -1;             // -1 without a variable, or where its value is no rank
    const char* size = nullptr;      // the job's size, where that launcher gives it
};

// A rank or a size as the launchers write it: a plain decimal number, without a sign, a space or
// a leading zero, and below a billion; else -1.
inline long long plain_number(std::string_view text)
{
    constexpr std::size_t most_digits = 9;
    if (text.empty() || text.size() > most_digits || (text[0] == '0' && text.size() > 1))
        return -1;
    long long number = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return -1;
        number = number * 10 + (digit - '0');
    }
    return number;
}

// A variable of the environment, none where it is unset or empty. Read before the program that
// the tool watches has threads: by the launcher, and by the library as it is loaded.
inline const char* environment_value(const char* name)
{
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): no threads yet
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The rank from the first of the launchers' variables that is set (an empty one is not): an MPI
// launcher's own before Slurm's, since srun may have started the shell or the mpirun that started
// this process.
inline JobRank job_rank()
{
    struct Launcher {
        const char* rank;
        const char* size;
    };
    constexpr Launcher launchers[] = {
        {"OMPI_COMM_WORLD_RANK", "OMPI_COMM_WORLD_SIZE"},
        {"PMIX_RANK", nullptr},
        {"PMI_RANK", "PMI_SIZE"},
        {"SLURM_PROCID", "SLURM_NTASKS"},
    };
    for (const Launcher& launcher : launchers) {
        const char* value = environment_value(launcher.rank);
        if (value == nullptr)
            continue;
        const char* size = launcher.size != nullptr ? environment_value(launcher.size) : nullptr;
        return {launcher.rank, value, plain_number(value), size};
    }
    return {};
}

// Who writes: `rank` is -1 for a process without a rank.
struct Writer {
    long long rank = -1;
    std::string_view host;
    long long pid = 0;
};

// Empty where every `%` of the pattern starts a placeholder, else what is wrong.
inline std::string pattern_problem(std::string_view pattern)
{
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%')
            continue;
        if (++at == pattern.size())
            return "a lone % at the end (%% is a percent sign)";
        const char next = pattern[at];
        if (next != 'r' && next != 'h' && next != 'p' && next != '%') {
            const auto byte = static_cast<unsigned char>(next);
            const char* digits = "0123456789ABCDEF";
            const std::string shown =
                byte > ' ' && byte <= '~'
                    ? std::string(1, next)
                    : std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
            return "%" + shown +
                   " is not one of %r (the rank), %h (the host), %p (the process), "
                   "%% (a percent sign)";
        }
    }
    return "";
}

// A pattern that names `text` as it is: each of its `%` doubled.
inline std::string literal(std::string_view text)
{
    std::string pattern;
    for (const char character : text) {
        pattern += character;
        if (character == '%')
            pattern += '%';
    }
    return pattern;
}

// The pattern of every rank's file: where the pattern has no `%r`, it gets `.rank-%r` before the
// extension of its file name (not at a dot in a directory's name, nor at the dot that starts a
// hidden file's), or at its end where the name has none.
inline std::string every_rank(std::string_view pattern)
{
    std::string result(pattern);
    bool has_rank = false;
    for (std::size_t at = 0; at + 1 < pattern.size(); ++at) {
        if (pattern[at] == '%')
            has_rank = has_rank || pattern[++at] == 'r';
    }
    if (has_rank)
        return result;
    const std::size_t slash = pattern.rfind('/');
    const std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = pattern.rfind('.');
    if (dot == std::string_view::npos || dot <= name)
        dot = pattern.size();
    result.insert(dot, ".rank-%r");
    return result;
}

// The file that a name gives the writer: without a rank, the name as it is; for a rank, whose
// name is a pattern without a problem, every rank's pattern with each placeholder replaced.
inline std::string file_name(std::string_view pattern, const Writer& writer)
{
    if (writer.rank < 0)
        return std::string(pattern);
    const std::string ranked = every_rank(pattern);
    std::string result;
    for (std::size_t at = 0; at < ranked.size(); ++at) {
        if (ranked[at] != '%' || at + 1 == ranked.size()) {
            result += ranked[at];
            continue;
        }
        switch (ranked[++at]) {
        case 'r': result += std::to_string(writer.rank); break;
        case 'h': result += writer.host; break;
        case 'p': result += std::to_string(writer.pid); break;
        default: result += ranked[at]; break;
        }
    }
    return result;
}

}  // namespace timeline

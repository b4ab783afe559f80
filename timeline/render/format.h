// Text helpers that every renderer shares. Plain integer arithmetic throughout: the printf
// family would follow the program's locale, and a decimal comma would break the JSON and SVG.
#pragma once

#include "model/run.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace timeline {

// A unit of time: its name and its nanoseconds.
struct Unit {
    const char* name;
    Time nanoseconds;
    const char* words;  // the name in full, plural
};
constexpr Unit microsecond{"us", 1'000, "microseconds"};
constexpr Unit millisecond{"ms", 1'000'000, "milliseconds"};
constexpr Unit second{"s", 1'000'000'000, "seconds"};

// Nanoseconds in `unit` with `decimals` decimals (at most the unit's digits), rounded half away
// from zero.
std::string in_unit(Time nanoseconds, Unit unit, int decimals);

// The unit that fits times up to `span`: microseconds below a millisecond, milliseconds below a
// second, else seconds.
Unit unit_for(Time span);

// A time in the unit that fits it, to three figures: "850 ns", "12.3 us", "4.56 ms", "1.23 s".
std::string duration(Time nanoseconds);

// `part` of `whole` as a whole percentage, rounded, none where there is no whole; and the same
// as the chart writes it, "42%", "-" where there is none.
std::optional<Time> whole_percent(Time part, Time whole);
std::string percent(Time part, Time whole);

// Of a sum of regions, each region's longest body over its mean body, in hundredths as the
// chart shows it; none where no body was timed. Hundredths written as such: "1.17", "-0.05".
std::optional<Time> imbalance_hundredths(const Figures& figures);
std::string hundredths(Time value);

std::string right_aligned(const std::string& text, std::size_t width);
std::string left_aligned(const std::string& text, std::size_t width);
// A row of a table for the terminal: the first cell left-aligned in the first width, each other
// right-aligned in its own.
std::string table_row(const std::vector<std::string>& cells,
                      const std::vector<std::size_t>& widths);
// `text` in `width` columns: as it is where it fits, else "..." and its end, never cut inside a
// character.
std::string ending(const std::string& text, std::size_t width);

// The median of values that need not be sorted; the mean of the two middle ones for an even
// count. Empty input has none: 0.
Time median(std::vector<Time> values);

// Text from outside the tool (a path, a runtime's words for itself) as every renderer shows it:
// a valid UTF-8 character stays as it is, but for a control character; that, and each byte that
// is not part of a valid character, becomes \xNN (two capital hex digits). The result holds no
// byte that JSON must escape but for '"' and '\', and none that XML cannot carry, and it writes
// nothing to a terminal but text.
std::string readable(const std::string& text);

// A member as every renderer names it: "T0" for the primary, "T1" for the first worker.
std::string member_name(unsigned member);

// The member of `region` whose thread is `thread`; none where no member's is.
const Lane* lane_of_thread(const Region& region, std::uint64_t thread);

// The thread that made a task run in `region`, as the picture names it: its member's lane ("T2"),
// "the initial thread" where that made it outside the region, else "thread 675", the kernel's id.
std::string maker_name(const Run& run, const Region& region, std::uint64_t thread);

// How the source saw the run, as the chart and the picture say it: "seen through the OpenMP tools
// interface (OMPT)"; and its name in the trace: "OMPT".
std::string seen_through(Source source);
std::string source_name(Source source);

// The runtime as the chart names it, readable: its library, or "(its library is not known)"; and
// what it says of itself, "which reports \"LLVM OMP version: 5.0\"" or "which reports no version".
std::string library_words(const Runtime& runtime);
std::string version_words(const Runtime& runtime);

// The regions that never joined, which the chart and the picture say they do not draw: "1 region
// that never joined (the program ended inside it)"; nothing if there are none.
std::string unjoined_note(const Run& run);
// A number in lower-case hexadecimal, without leading zeros: "1a4".
std::string hexadecimal(std::uint64_t value);

// Every region of the run: those in it, and those summed only; and what says how many were
// summed only, empty if none.
std::uint64_t all_regions(const Run& run);
std::string summed_note(const Run& run);
// How many of those the recording does not hold; empty if none.
std::string unrecorded_note(const Run& run);
// What the initial thread spent in MPI calls, over the run's length, and the three calls that
// took most of it, in one line of 80 columns at most: "in MPI 23% of the run: MPI_Waitall 14%,
// MPI_Allreduce 8%"; empty for a run without MPI calls.
std::string mpi_note(const Run& run);

// The words for a mutual exclusion's kind and a wait's, as every renderer writes them: "critical",
// "lock", "nest lock", "ordered", "atomic"; "explicit", "implicit", "unknown" (barriers),
// "taskwait", "taskgroup".
std::string lock_kind_name(LockKind kind);
std::string wait_kind_name(WaitKind kind);

// The name of a site, as every renderer shows it: "function (file:line)", "function",
// "function+0xoffset" or "module+0xoffset", after inside_words for each body that it is inside
// ("a task" where that is none); and of a region's, "unknown" where the run has none. In its
// words: what it is inside, its function's name (or its module's, or "a task"), and what follows
// that, its place or its offset.
struct SiteWords {
    std::string inside;
    std::string code;
    std::string where;
};
SiteWords site_words(const Site& site);
std::string site_name(const Site& site);
std::string site_name(const Run& run, const Region& region);
// A region's site; none where the run has none.
const Site* region_site(const Run& run, const Region& region);
// The loop of a region by its number, from 1; none where the region has no such loop.
const Loop* loop_of(const Region& region, unsigned number);

// What a run stopped by a signal says of it: "stopped by SIGINT"; empty for a run that ended.
std::string stopped_words(const Run& run);

// A loop's schedule as the runtime names it: "dynamic,4", "guided", "unknown"; and in words:
// the same, or "schedule not reported".
std::string schedule_name(Schedule schedule);
std::string schedule_words(const Loop& loop);

// "1 region", "2 regions".
std::string counted(std::size_t count, const std::string& noun);

}  // namespace timeline

/*
 * Turns times, counts, sites and text from outside the tool into the words that are shown. Scaled
 * times go through in_unit(), which rounds once in integers and then puts the point among the
 * digits; duration() and hundredths() choose its unit and decimals. A runtime's words for itself
 * pass through readable() first. Notes with nothing to say come back empty, which a caller can
 * test for. The functions work from their arguments alone and share no state, so they need no
 * order of calls.
 */
#include "render/format.h"

#include "model/figures.h"

#include <algorithm>
#include <csignal>

namespace timeline {

// For 12345 ns in microseconds to one decimal, the last digit is worth 100 ns: (12345 + 50) / 100
// gives 123, and the point makes it 12.3.
std::string in_unit(Time nanoseconds, Unit unit, int decimals)
{
    // The unit's nanoseconds a digit: 1000 for microseconds, 10^6 for milliseconds, ...
    int digits_of_unit = 0;
    for (Time scale = unit.nanoseconds; scale >= 10; scale /= 10)
        ++digits_of_unit;
    // No decimal goes finer than a nanosecond, so microseconds have three at most.
    decimals = std::clamp(decimals, 0, digits_of_unit);
    Time scale = 1;
    for (int digit = decimals; digit < digits_of_unit; ++digit)
        scale *= 10;
    // Negative only where something went wrong, such as a body before its fork: shown all the same.
    const Time magnitude = nanoseconds < 0 ? -nanoseconds : nanoseconds;
    std::string digits = std::to_string((magnitude + scale / 2) / scale);
    if (decimals > 0) {
        const auto places = static_cast<std::size_t>(decimals);
        // Zeros in front keep a digit before the point: 5 to two decimals becomes 005, then 0.05.
        if (digits.size() <= places)
            digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    return nanoseconds < 0 ? "-" + digits : digits;
}

Unit unit_for(Time span)
{
    return span < 1'000'000 ? microsecond : span < 1'000'000'000 ? millisecond : second;
}

std::string duration(Time nanoseconds)
{
    // The unit is chosen by size alone, since unit_for() would take any negative time for
    // microseconds.
    const Time magnitude = nanoseconds < 0 ? -nanoseconds : nanoseconds;
    if (magnitude < 1'000)
        return std::to_string(nanoseconds) + " ns";
    const Unit unit = unit_for(magnitude);
    // Three figures: 1.23, 12.3, 123.
    const Time whole = magnitude / unit.nanoseconds;
    const int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
    return in_unit(nanoseconds, unit, decimals) + " " + unit.name;
}

std::optional<Time> whole_percent(Time part, Time whole)
{
    if (whole <= 0)
        return std::nullopt;
    // Adding half the whole rounds to the nearest: 2 of 3 gives (200 + 1) / 3, which is 67. A
    // negative part counts as 0, and a part larger than the whole gives more than 100.
    return (std::max<Time>(part, 0) * 100 + whole / 2) / whole;
}

std::string percent(Time part, Time whole)
{
    const std::optional<Time> share = whole_percent(part, whole);
    return share ? std::to_string(*share) + "%" : "-";
}

// Sums of 1170 for the longest and 1000 for the mean give 1170 thousandths, then (1170 + 5) / 10 =
// 117, which hundredths() writes as 1.17.
std::optional<Time> imbalance_hundredths(const Figures& figures)
{
    if (figures.mean_bodies <= 0)
        return std::nullopt;
    // In thousandths first, then rounded, as the chart has always shown it.
    return (figures.longest_bodies * 1000 / figures.mean_bodies + 5) / 10;
}

std::string hundredths(Time value)
{
    // A hundredth is ten microseconds' worth of thousandths in in_unit's terms.
    return in_unit(value * 10, microsecond, 2);
}

std::string right_aligned(const std::string& text, std::size_t width)
{
    // The min() stops the unsigned difference from wrapping: text wider than the column gets no
    // padding and is not cut.
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

std::string left_aligned(const std::string& text, std::size_t width)
{
    return text + std::string(width - std::min(width, text.size()), ' ');
}

// Needs at least one cell, and a width for each. Nothing is put between columns, so the widths
// have to include the gap.
std::string table_row(const std::vector<std::string>& cells,
                      const std::vector<std::size_t>& widths)
{
    std::string text = left_aligned(cells[0], widths[0]);
    for (std::size_t column = 1; column < cells.size(); ++column)
        text += right_aligned(cells[column], widths[column]);
    return text + "\n";
}

// Lengths are counted in bytes. Text that does not fit needs a width of at least 3, for the dots:
// abcdefgh in 6 becomes ...fgh.
std::string ending(const std::string& text, std::size_t width)
{
    if (text.size() <= width)
        return text;
    std::size_t from = text.size() - (width - 3);
    // A UTF-8 character's continuation bytes are 10xxxxxx: start at the next character instead.
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80)
        ++from;
    return "..." + text.substr(from);
}

Time median(std::vector<Time> values)
{
    if (values.empty())
        return 0;
    const std::size_t middle = values.size() / 2;
    // Only the middle value has to reach its sorted place, so no full sort is needed. What stands
    // before it is then no larger, so for an even count the lower middle is the largest of those.
    // The values are a copy, so the caller's order is kept.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const Time upper = values[middle];
    if (values.size() % 2 != 0)
        return upper;
    const Time lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    // Halving the difference keeps the sum of two large positive times from overflowing. The mean
    // of 2 and 3 comes out as 2.
    return lower + (upper - lower) / 2;
}

namespace {

// The bytes of the UTF-8 character at `at` that is not a control character (C0, DEL, C1) nor
// U+FFFE or U+FFFF, which XML cannot carry; 0 where the bytes there are no such character.
std::size_t character_length(const std::string& text, std::size_t at)
{
    // Past the end this reads 0, which is no continuation byte, so a character cut short by the
    // end of the text is refused without a check of its own.
    const auto byte = [&](std::size_t offset) -> unsigned {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0U;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    // The second byte's range rules out overlong forms, surrogates, code points past U+10FFFF
    // and the C1 controls (U+0080 to U+009F, C2 80 to C2 9F).
    unsigned low = 0x80;
    unsigned high = 0xBF;
    std::size_t length = 4;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        low = lead == 0xC2 ? 0xA0 : low;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead == 0xF0) {
        low = 0x90;
    } else if (lead == 0xF4) {
        high = 0x8F;
    } else if (lead < 0xF1 || lead > 0xF3) {
        // Continuation bytes, C0, C1 and everything from F5 up start no character.
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
    for (std::size_t offset = 2; offset < length; ++offset) {
        if (byte(offset) < 0x80 || byte(offset) > 0xBF)
            return 0;
    }
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    return lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE ? 0 : length;
}

}  // namespace

std::string readable(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = character_length(text, at);
        if (length != 0) {
            result.append(text, at, length);
            at += length;
            continue;
        }
        const char* const hex = "0123456789ABCDEF";
        // A refused byte is escaped alone and the scan goes on at the next, so it always advances
        // and still finds a valid character right after a bad byte. The control character U+0085,
        // bytes C2 85, comes out as two escapes, \xC2\x85.
        const auto byte = static_cast<unsigned char>(text[at++]);
        result += "\\x";
        result += hex[byte >> 4];
        result += hex[byte & 0xF];
    }
    return result;
}

std::string member_name(unsigned member)
{
    return "T" + std::to_string(member);
}

const Lane* lane_of_thread(const Region& region, std::uint64_t thread)
{
    for (const Lane& lane : region.lanes) {
        if (lane.os_thread == thread)
            return &lane;
    }
    return nullptr;
}

// The region's own members come first, so the initial thread goes by its lane's name where it
// takes part. Otherwise the first lane in the run marked initial settles the answer, and without
// such a lane the thread's number is used.
std::string maker_name(const Run& run, const Region& region, std::uint64_t thread)
{
    if (const Lane* lane = lane_of_thread(region, thread))
        return member_name(lane->member);
    for (const Region& other : run.regions) {
        for (const Lane& lane : other.lanes) {
            if (lane.initial)
                return lane.os_thread == thread ? "the initial thread"
                                                : "thread " + std::to_string(thread);
        }
    }
    return "thread " + std::to_string(thread);
}

std::string seen_through(Source source)
{
    return source == Source::ompt ? "seen through the OpenMP tools interface (OMPT)"
                                  : "seen by interposing libgomp's entry points";
}

std::string source_name(Source source)
{
    return source == Source::ompt ? "OMPT" : "interposition";
}

std::string library_words(const Runtime& runtime)
{
    return runtime.library.empty() ? "(its library is not known)" : readable(runtime.library);
}

std::string version_words(const Runtime& runtime)
{
    return runtime.version.empty() ? "which reports no version"
                                   : "which reports \"" + readable(runtime.version) + "\"";
}

std::string unjoined_note(const Run& run)
{
    if (run.unjoined == 0)
        return "";
    return std::to_string(run.unjoined) +
           (run.unjoined == 1 ? " region that never joined (the program ended inside it)"
                              : " regions that never joined (the program ended inside them)");
}

std::string hexadecimal(std::uint64_t value)
{
    const char* const digits = "0123456789abcdef";
    std::string text;
    // The test for empty text gives zero its one digit. Each step puts the lowest four bits in
    // front: 0x1a4 yields 4, then a, then 1.
    for (std::uint64_t rest = value; text.empty() || rest != 0; rest >>= 4)
        text.insert(text.begin(), digits[rest & 0xF]);
    return text;
}

std::uint64_t all_regions(const Run& run)
{
    return run.regions.size() + run.summed_only;
}

std::string summed_note(const Run& run)
{
    if (run.summed_only == 0)
        return "";
    return counted(run.summed_only, "region") +
           " past the tool's bound, counted by site only";
}

std::string unrecorded_note(const Run& run)
{
    if (run.unrecorded == 0)
        return "";
    // These words make sense only after text that has already counted the regions.
    return counted(run.unrecorded, "region") + " of those, as the recording fell behind";
}

std::string lock_kind_name(LockKind kind)
{
    // Without a default, a compiler can warn when a kind has no name here; the return after the
    // switch serves a value outside the enumeration.
    switch (kind) {
    case LockKind::critical: return "critical";
    case LockKind::lock: return "lock";
    case LockKind::nest_lock: return "nest lock";
    case LockKind::ordered: return "ordered";
    case LockKind::atomic: return "atomic";
    }
    return "unknown";
}

std::string wait_kind_name(WaitKind kind)
{
    switch (kind) {
    case WaitKind::explicit_barrier: return "explicit";
    case WaitKind::implicit_barrier: return "implicit";
    case WaitKind::unknown_barrier: return "unknown";
    case WaitKind::taskwait: return "taskwait";
    case WaitKind::taskgroup: return "taskgroup";
    }
    return "unknown";
}

SiteWords site_words(const Site& site)
{
    SiteWords words;
    for (unsigned level = 0; level < site.inside; ++level)
        words.inside += inside_words;
    // An offset of zero still shows, as +0x0; only an absent one leaves this empty.
    const std::string offset = site.offset ? "+0x" + hexadecimal(*site.offset) : "";
    // A function's name goes before the module's, and its file and line before the offset, which
    // stands in when the line is 0. With no function, module or offset, only a site inside some
    // body gets a name.
    if (!site.function.empty()) {
        words.code = site.function;
        words.where =
            site.line != 0 ? " (" + site.file + ":" + std::to_string(site.line) + ")" : offset;
    } else if (!site.module.empty() || !offset.empty()) {
        words.code = site.module;
        words.where = offset;
    } else if (site.inside > 0) {
        words.code = "a task";
    }
    return words;
}

std::string site_name(const Site& site)
{
    const SiteWords words = site_words(site);
    return words.inside + words.code + words.where;
}

const Site* region_site(const Run& run, const Region& region)
{
    // Sites are numbered from 1 and 0 means none, hence the shift by one. The pointer is into
    // run.sites, so it lasts only while that vector is left unchanged.
    return region.site != 0 && region.site <= run.sites.size() ? &run.sites[region.site - 1]
                                                               : nullptr;
}

const Loop* loop_of(const Region& region, unsigned number)
{
    // The lower bound is tested before 1 is taken off, as an unsigned 0 would wrap.
    return number >= 1 && number <= region.loops.size() ? &region.loops[number - 1] : nullptr;
}

std::string site_name(const Run& run, const Region& region)
{
    const Site* site = region_site(run, region);
    const std::string name = site != nullptr ? site_name(*site) : "";
    // A missing site and one whose words are all empty both end up here.
    return name.empty() ? "unknown" : name;
}

std::string stopped_words(const Run& run)
{
    switch (run.stopped_by) {
    case 0: return "";
    case SIGINT: return "stopped by SIGINT";
    case SIGTERM: return "stopped by SIGTERM";
    case SIGHUP: return "stopped by SIGHUP";
    default: return "stopped by signal " + std::to_string(run.stopped_by);
    }
}

std::string schedule_name(Schedule schedule)
{
    const char* kind = "unknown";
    switch (schedule.kind) {
    // Leaves before the chunk is looked at, so an unknown schedule shows none. For the other kinds
    // a chunk of 0 is left out, which gives guided rather than guided,0.
    case Schedule::unknown: return kind;
    case Schedule::static_kind: kind = "static"; break;
    case Schedule::dynamic_kind: kind = "dynamic"; break;
    case Schedule::guided_kind: kind = "guided"; break;
    case Schedule::auto_kind: kind = "auto"; break;
    }
    return schedule.chunk != 0 ? std::string(kind) + "," + std::to_string(schedule.chunk) : kind;
}

std::string schedule_words(const Loop& loop)
{
    return loop.schedule.kind == Schedule::unknown ? "schedule not reported"
                                                   : schedule_name(loop.schedule);
}

std::string counted(std::size_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string mpi_note(const Run& run)
{
    if (run.mpi_threads.empty())
        return "";
    const MpiShare share = mpi_share(run);
    std::string note = "in MPI " + percent(share.time, run.length) + " of the run";
    // Calls are taken in the order that mpi_share() gives. The first that would pass 80 characters
    // ends the list, even if a later one would fit, so no call is skipped in the middle. With 21
    // characters in "in MPI 23% of the run", adding ": MPI_Waitall 14%" makes 38.
    for (std::size_t index = 0; index < share.calls.size() && index < 3; ++index) {
        const std::string call =
            share.calls[index].call + " " + percent(share.calls[index].time, run.length);
        const std::string apart = index == 0 ? ": " : ", ";
        if (note.size() + apart.size() + call.size() > 80)
            break;
        note += apart + call;
    }
    return note;
}

}  // namespace timeline

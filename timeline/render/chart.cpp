// The chart on standard error: 80 columns, one lane per member, time running left to right from
// the fork to the join.
#include "render/format.h"
#include "render/render.h"
#include "render/selection.h"

#include <algorithm>

namespace timeline {

namespace {

// 19 columns for the member, 36 for the bar and its ends, 24 for the figures.
constexpr Time columns = 34;
constexpr std::size_t margin = 19;
constexpr std::size_t figures_column = margin + static_cast<std::size_t>(columns) + 3;
constexpr unsigned most_lanes = 32;

// The runtime may end the run after the program's static destructors have run, so the chart has
// no static objects of its own.
std::string indent()
{
    return std::string(margin, ' ');
}


// A figure, seven columns wide: tenths below a millisecond, whole ones above.
std::string figure(Time nanoseconds)
{
    return right_aligned(microseconds(nanoseconds, nanoseconds < 999950 ? 1 : 0), 7);
}

std::string bar(const Lane& lane, Time span, Source source)
{
    std::string cells(columns, ' ');
    const auto column = [span](Time time) {
        return std::clamp<Time>(time, 0, span) * columns / span;
    };
    const auto fill = [&cells](char mark, Time first, Time end) {
        for (Time cell = first; cell < end; ++cell)
            cells[static_cast<std::size_t>(cell)] = mark;
    };
    if (lane.member == 0) {
        // The primary forms the team before its body and ends it after its wait.
        fill('=', 0, column(lane.started));
        fill('=', column(lane.released), columns);
    } else if (lane.thread_began) {
        fill('.', column(*lane.thread_began), column(lane.started));
    } else if (source == Source::interposition) {
        fill('?', 0, column(lane.started));
    }
    fill('-', column(lane.body_ended), column(lane.released));
    // Drawn last and never narrower than a column: a body of a microsecond must still show.
    const Time first = std::min(column(lane.started), columns - 1);
    fill('#', first, std::max(column(lane.body_ended), first + 1));
    return cells;
}

std::string lane_line(const Lane& lane, const Region& region, Source source)
{
    return left_aligned(member_name(lane.member), 5) + " " +
           right_aligned(std::to_string(lane.os_thread), 7) + (lane.initial ? " init " : "      ") +
           "|" + bar(lane, region.span, source) + "| " + figure(lane.started) + " " +
           figure(body_of(lane)) + " " + figure(wait_of(lane)) + "\n";
}

std::string spread_line(const char* name, const std::vector<Time>& values)
{
    return indent() + left_aligned(name, figures_column - margin) +
           figure(*std::min_element(values.begin(), values.end())) + " " + figure(median(values)) +
           " " + figure(*std::max_element(values.begin(), values.end())) + "\n";
}

// A team too large for a lane each: a few lanes, then the spread of all of them.
std::string large_team(const Region& region, Source source)
{
    const std::vector<unsigned> shown = notable_members(region);
    std::string text;
    for (unsigned member : shown)
        text += lane_line(region.lanes[member], region, source);
    text += "drawn: T0, the first and the last to start, the longest body and wait\n";
    text += left_aligned(indent() + std::to_string(region.lanes.size() - shown.size()) +
                             " more not drawn; of all " + std::to_string(region.lanes.size()) +
                             " (us):",
                         figures_column) +
            "    min  median     max\n";
    std::vector<Time> starts;
    std::vector<Time> bodies;
    std::vector<Time> waits;
    for (const Lane& lane : region.lanes) {
        starts.push_back(lane.started);
        bodies.push_back(body_of(lane));
        waits.push_back(wait_of(lane));
    }
    return text + spread_line("start", starts) + spread_line("body", bodies) +
           spread_line("wait", waits);
}

std::string legend(Source source)
{
    if (source == Source::ompt)
        return "'=' T0 forms and ends the team   '.' a worker waits to start   ' ' no thread\n"
               "'#' body (one column at least)   '-' waits at the implicit barrier\n";
    return "'=' T0 forms and ends the team   '?' a worker's start is not seen\n"
           "'#' body (one column at least)   '-' waits at the barrier, to the join:\n"
           "    inferred, as libgomp reports neither its barrier nor its threads' start\n";
}

std::string region_chart(const Run& run, std::size_t index, const std::string& why)
{
    const Region& region = run.regions[index];
    std::string text = "region " + std::to_string(region.number) + " of " +
                       std::to_string(run.regions.size()) + why + ", level " +
                       std::to_string(region.level);
    if (region.parent != 0)
        text += ", forked by " + member_name(region.parent_member) + " of region " +
                std::to_string(region.parent);
    text += "\nteam of " + std::to_string(region.team) + ", fork->join " +
            microseconds(region.span, 1) + " us, one column = " +
            microseconds(region.span / columns, 2) + " us\n";
    text += left_aligned("times in us", margin) + "fork" + std::string(columns - 6, ' ') + "join" +
            "   start    body    wait\n";
    if (region.lanes.size() <= most_lanes) {
        for (const Lane& lane : region.lanes)
            text += lane_line(lane, region, run.runtime.source);
    } else {
        text += large_team(region, run.runtime.source);
    }
    return text;
}

// Milliseconds with two decimals, for the figures of a whole run.
std::string milliseconds(Time nanoseconds)
{
    return microseconds(nanoseconds / 1000, 2) + " ms";
}

std::string summary(const Run& run, std::size_t drawn)
{
    const Summary all = summarise(run);
    const Time share = all.length > 0 ? all.inside * 100 / all.length : 0;
    return "the other " + counted(all.regions - drawn, "region") +
           " are in the trace only; of all " + std::to_string(all.regions) + ":\n" +
           "  inside regions  " + milliseconds(all.inside) + " of a run of " +
           milliseconds(all.length) + " (" + std::to_string(share) + "%, outermost only)\n" +
           "  fork->join      shortest " + microseconds(all.shortest, 1) + " us, median " +
           microseconds(all.median, 1) + " us, longest " + microseconds(all.longest, 1) +
           " us\n" + "  teams           " + team_sizes(all) + "\n" + "  deepest level   " +
           std::to_string(all.deepest) + "\n";
}

std::string header(const Run& run)
{
    const Runtime& runtime = run.runtime;
    std::string text = "forkjoin-timeline: " + counted(run.regions.size(), "parallel region") +
                       "\n" + seen_through(runtime.source) + "\n";
    text += "runtime: " +
            (runtime.library.empty() ? "(its library is not known)" : readable(runtime.library)) +
            "\n";
    text += runtime.version.empty()
                ? "         which reports no version\n"
                : "         which reports \"" + readable(runtime.version) + "\"\n";
    const std::string unjoined = unjoined_note(run);
    return unjoined.empty() ? text : text + "not drawn: " + unjoined + "\n";
}

}  // namespace

std::string chart(const Run& run)
{
    std::string text = header(run);
    const Selection selection = select_regions(run);
    for (std::size_t index : selection.drawn) {
        const std::string why = role(selection, index);
        text += "\n" + region_chart(run, index, why.empty() ? "" : " (" + why + ")");
    }
    text += legend(run.runtime.source);
    if (selection.summarised)
        text += "\n" + summary(run, selection.drawn.size());
    return text;
}

}  // namespace timeline

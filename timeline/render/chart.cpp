// The chart on standard error: 80 columns, one lane per member, time running left to right from
// the fork to the join.
#include "model/figures.h"
#include "render/format.h"
#include "render/render.h"
#include "render/selection.h"

#include <algorithm>

namespace timeline {

namespace {

// 19 columns for the member, 36 for the bar and its ends, 24 for the figures.
constexpr std::size_t width = 80;  // the chart's, in columns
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


// A figure in a region's unit, seven columns wide: hundredths below 100, tenths below 1000,
// whole ones above.
std::string figure(Time nanoseconds, Unit unit)
{
    const Time units = (nanoseconds < 0 ? -nanoseconds : nanoseconds) / unit.nanoseconds;
    return right_aligned(in_unit(nanoseconds, unit, units < 100 ? 2 : units < 1000 ? 1 : 0), 7);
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
    // Never narrower than a column: a body of a microsecond must still show.
    const Time first = std::min(column(lane.started), columns - 1);
    fill('#', first, std::max(column(lane.body_ended), first + 1));
    // Over the body and the barrier: a member that runs tasks is not waiting. The body keeps
    // its one column.
    for (const TaskRun& task : lane.tasks)
        fill('+', column(task.from), column(task.to));
    cells[static_cast<std::size_t>(first)] = '#';
    return cells;
}

std::string lane_line(const Lane& lane, const Region& region, Source source)
{
    const Unit unit = unit_for(region.span);
    return left_aligned(member_name(lane.member), 5) + " " +
           right_aligned(std::to_string(lane.os_thread), 7) + (lane.initial ? " init " : "      ") +
           "|" + bar(lane, region.span, source) + "| " + figure(lane.started, unit) + " " +
           figure(body_of(lane), unit) + " " + figure(wait_of(lane), unit) + "\n";
}

std::string spread_line(const char* name, const std::vector<Time>& values, Unit unit)
{
    return indent() + left_aligned(name, figures_column - margin) +
           figure(*std::min_element(values.begin(), values.end()), unit) + " " +
           figure(median(values), unit) + " " +
           figure(*std::max_element(values.begin(), values.end()), unit) + "\n";
}

// A team too large for a lane each: a few lanes, then the spread of all of them.
std::string large_team(const Region& region, Source source)
{
    const std::vector<unsigned> shown = notable_members(region);
    std::string text;
    for (unsigned member : shown)
        text += lane_line(region.lanes[member], region, source);
    text += "drawn: T0, the first and the last to start, the longest body and wait\n";
    const Unit unit = unit_for(region.span);
    text += left_aligned(indent() + std::to_string(region.lanes.size() - shown.size()) +
                             " more not drawn; of all " + std::to_string(region.lanes.size()) +
                             " (" + unit.name + "):",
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
    return text + spread_line("start", starts, unit) + spread_line("body", bodies, unit) +
           spread_line("wait", waits, unit);
}

std::string legend(Source source, bool tasks)
{
    std::string text =
        source == Source::ompt
            ? "'=' T0 forms and ends the team   '.' a worker waits to start   ' ' no thread\n"
              "'#' body (one column at least)   '-' waits at the implicit barrier\n"
            : "'=' T0 forms and ends the team   '?' a worker's start is not seen\n"
              "'#' body (one column at least)   '-' waits at the barrier, to the join:\n"
              "    inferred, as libgomp reports neither its barrier nor its threads' start\n";
    if (tasks)
        text += "'+' runs tasks, which the wait does not count\n";
    return text;
}

// What ran inside a region, under its lanes: a column per member in a team of up to
// inside_columns, else the spread of all members.
constexpr std::size_t inside_columns = 8;
constexpr std::size_t inside_label = 16;

class InsideTable {
public:
    explicit InsideTable(const Region& region) : region_(region) {}

    // A row of a figure per member, a time or a count, from `of` of each lane.
    template <typename Of>
    void row(const std::string& label, bool time, Of of)
    {
        std::vector<Time> values;
        for (const Lane& lane : region_.lanes)
            values.push_back(static_cast<Time>(of(lane)));
        const Unit unit = unit_for(region_.span);
        const auto cell = [time, unit](Time value) {
            return " " + (time ? figure(value, unit) : right_aligned(std::to_string(value), 7));
        };
        std::string text = left_aligned(label, inside_label);
        if (columns()) {
            for (const Time value : values)
                text += cell(value);
        } else {
            text += cell(*std::min_element(values.begin(), values.end())) + cell(median(values)) +
                    cell(*std::max_element(values.begin(), values.end()));
        }
        text_ += text + "\n";
    }

    // The same, where a lane has any.
    template <typename Of>
    void row_if_any(const std::string& label, bool time, Of of)
    {
        if (std::any_of(region_.lanes.begin(), region_.lanes.end(),
                        [&](const Lane& lane) { return of(lane) != 0; }))
            row(label, time, of);
    }

    void line(const std::string& text) { text_ += text + "\n"; }

    std::string text() const
    {
        if (text_.empty())
            return "";
        std::string header =
            left_aligned(std::string("inside (") + unit_for(region_.span).name + ")", inside_label);
        if (columns()) {
            for (const Lane& lane : region_.lanes)
                header += right_aligned(member_name(lane.member), 8);
        } else {
            header += "     min  median     max of " + std::to_string(region_.lanes.size());
        }
        return header + "\n" + text_;
    }

private:
    bool columns() const { return region_.lanes.size() <= inside_columns; }

    const Region& region_;
    std::string text_;
};

// A member's part in a loop; none if the member had no chunk of it.
const LoopPart* part_of(const Lane& lane, unsigned loop)
{
    for (const LoopPart& part : lane.loops) {
        if (part.loop == loop)
            return &part;
    }
    return nullptr;
}

// A loop's line: its schedule, iterations and chunks, or why its chunks are not shown.
std::string loop_line(const Loop& loop)
{
    const bool scheduled = loop.schedule.kind != Schedule::unknown;
    std::string text = "loop " + std::to_string(loop.number) + ": " +
                       (scheduled ? schedule_words(loop) + ", " : "");
    text += loop.iterations ? counted(*loop.iterations, "iteration") : "iterations not reported";
    if (loop.chunks_dropped)
        return text + "; chunks past the tool's bound not kept";
    if (!loop.chunks_complete)
        return text + (scheduled ? "; chunks" : "; schedule and chunks") +
               " not reported by this runtime";
    return text + " in " + counted(loop.chunks, "chunk");
}

std::string inside(const Region& region)
{
    InsideTable table(region);
    for (const Loop& loop : region.loops) {
        table.line(loop_line(loop));
        // The counts are exact where the detail was dropped, and unknown where the runtime
        // does not report the chunks.
        if (!loop.chunks_complete && !loop.chunks_dropped)
            continue;
        const unsigned number = loop.number;
        table.row("  chunks", false, [number](const Lane& lane) {
            const LoopPart* part = part_of(lane, number);
            return part != nullptr ? part->chunks : 0;
        });
        table.row("  iterations", false, [number](const Lane& lane) {
            const LoopPart* part = part_of(lane, number);
            return part != nullptr ? part->iterations : 0;
        });
    }
    table.row_if_any("tasks run", false, [](const Lane& lane) { return lane.totals.task_runs; });
    table.row_if_any("in tasks", true, [](const Lane& lane) { return lane.totals.tasks; });
    if (region.untimed_tasks != 0)
        table.line("and " + counted(region.untimed_tasks, "taskloop task") +
                   ", which interposition cannot time");
    table.row_if_any("lock waits", true, [](const Lane& lane) { return lane.totals.lock_waits; });
    table.row_if_any("barrier", true,
                     [](const Lane& lane) { return lane.totals.explicit_barriers; });
    table.row_if_any("construct's end", true,
                     [](const Lane& lane) { return lane.totals.implicit_barriers; });
    table.row_if_any("barrier (which?)", true,
                     [](const Lane& lane) { return lane.totals.unknown_barriers; });
    table.row_if_any("taskwait", true, [](const Lane& lane) { return lane.totals.taskwaits; });
    std::uint64_t dropped = 0;
    for (const Lane& lane : region.lanes)
        dropped += lane.totals.dropped;
    if (dropped != 0)
        table.line("detail past the tool's bound not kept: " + counted(dropped, "span") +
                   "; these figures are exact");
    return table.text();
}

std::string region_chart(const Run& run, std::size_t index, const std::string& why)
{
    const Region& region = run.regions[index];
    std::string text = "region " + std::to_string(region.number) + " of " +
                       std::to_string(all_regions(run)) + why + ", level " +
                       std::to_string(region.level);
    if (region.parent != 0)
        text += ", forked by " + member_name(region.parent_member) + " of region " +
                std::to_string(region.parent);
    if (!region.joined)
        text += ", not joined";
    text += "\nat " + fitted_site(run, region, width - 3);
    // A region that a signal stopped is drawn to the stop.
    const std::string end = region.joined ? "join" : "stop";
    text += "\nteam of " + std::to_string(region.team) + ", fork->" + end + " " +
            duration(region.span) + ", one column = " + duration(region.span / columns) + "\n";
    text += left_aligned(std::string("times in ") + unit_for(region.span).name, margin) + "fork" +
            std::string(columns - 6, ' ') + end + "   start    body    wait\n";
    if (region.lanes.size() <= most_lanes) {
        for (const Lane& lane : region.lanes)
            text += lane_line(lane, region, run.runtime.source);
    } else {
        text += large_team(region, run.runtime.source);
    }
    return text + inside(region);
}

// Where the time went, by site: a row a site, the busiest first, the rest summed, then the whole
// run; the members' shares of their time in regions.
std::string site_table(const Run& run)
{
    const SiteSummary summary = summarise_sites(run);
    if (summary.rows.empty())
        return "";
    constexpr std::size_t name_width = 27;
    // The columns' widths, the name's first.
    const std::vector<std::size_t> widths{name_width, 8, 9, 9, 5, 5, 6, 5, 6};
    const auto row = [&](const std::vector<std::string>& cells) { return table_row(cells, widths); };
    std::string text = "where the time went, by site: the members' shares of their time in\n"
                       "regions working, starting and waiting at barriers\n" +
                       row({std::begin(site_headings), std::end(site_headings)});
    for (const SiteRow& site : summary.rows)
        text += row(site_cells(row_name(site, name_width - 1), site.figures, run.length));
    if (summary.sites > 1)
        text += row(site_cells("all " + counted(summary.sites, "site"), summary.all, run.length));
    if (summary.all.barriers_inferred)
        text += "~ inferred: each wait counted to the join, as libgomp reports no barrier's end\n";
    if (summary.all.open != 0)
        text += open_note(summary.all) + "\n";
    return text;
}

std::string summary(const Run& run, std::size_t drawn)
{
    const Summary all = summarise(run);
    const std::string of_all = run.summed_only == 0
                                   ? "of all " + std::to_string(all.regions)
                                   : "of the " + std::to_string(all.regions) + " in detail";
    return "the other " + counted(all.regions - drawn, "region") + " are in the trace only; " +
           of_all + ":\n" +
           "  inside regions  " + duration(all.inside) + " of a run of " + duration(all.length) +
           " (" + percent(all.inside, all.length) + ", outermost only)\n" +
           "  fork->join      shortest " + duration(all.shortest) + ", median " +
           duration(all.median) + ", longest " + duration(all.longest) + "\n" +
           "  teams           " + team_sizes(all) + "\n" + "  deepest level   " +
           std::to_string(all.deepest) + "\n\n" + site_table(run);
}

std::string header(const Run& run)
{
    const Runtime& runtime = run.runtime;
    std::string text = "forkjoin-timeline: " + counted(all_regions(run), "parallel region") +
                       "\n" + seen_through(runtime.source) + "\n";
    text += "runtime: " + library_words(runtime) + "\n";
    text += "         " + version_words(runtime) + "\n";
    const std::string unjoined = unjoined_note(run);
    if (!unjoined.empty())
        text += "not drawn: " + unjoined + "\n";
    if (run.stopped_by != 0)
        text += stopped_words(run) + ": the regions still open are drawn to the stop\n";
    const std::string summed = summed_note(run);
    if (!summed.empty())
        text += "summed only: " + summed + "\n";
    const std::string unrecorded = unrecorded_note(run);
    if (!unrecorded.empty())
        text += "not recorded: " + unrecorded + "\n";
    const std::string mpi = mpi_note(run);
    if (!mpi.empty())
        text += mpi + "\n";
    return text;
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
    bool tasks = false;
    for (std::size_t index : selection.drawn) {
        for (const Lane& lane : run.regions[index].lanes)
            tasks = tasks || !lane.tasks.empty();
    }
    text += legend(run.runtime.source, tasks);
    if (selection.summarised)
        text += "\n" + summary(run, selection.drawn.size());
    return text;
}

}  // namespace timeline

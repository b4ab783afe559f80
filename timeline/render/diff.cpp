// Two runs compared, site by site: the same program before and after a change (a loop under
// schedule(static), then schedule(dynamic,1)), its sites matched by name, since a site's number
// is only the order in which it first forked in its own run.
#include "model/figures.h"
#include "render/drawing.h"
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"
#include "render/selection.h"
#include "render/xml.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>

namespace timeline {

namespace {

// A site of either run or of both, by its name: its figures in each that has it. Sites of one
// run with the same name are one.
struct Matched {
    std::string name;
    const Site* site = nullptr;  // the first of that name, for its name fitted to a column
    std::optional<Figures> a;
    std::optional<Figures> b;
};

Time span_or_zero(const std::optional<Figures>& figures)
{
    return figures ? figures->span : 0;
}

// What a site changed in time, B's less A's: a site in one run only changed by all of its time.
Time span_change(const Matched& site)
{
    return span_or_zero(site.b) - span_or_zero(site.a);
}

void add_to(std::optional<Figures>& sum, const Figures& figures)
{
    if (!sum)
        sum = Figures{};
    add_figures(*sum, figures);
}

// The sites of both runs, the most changed in time first, then by name.
std::vector<Matched> matched_sites(const Run& a, const Run& b)
{
    std::map<std::string, Matched> by_name;
    for (const Site& site : a.sites) {
        Matched& matched = by_name[site_name(site)];
        matched.site = matched.site != nullptr ? matched.site : &site;
        add_to(matched.a, site.figures);
    }
    for (const Site& site : b.sites) {
        Matched& matched = by_name[site_name(site)];
        matched.site = matched.site != nullptr ? matched.site : &site;
        add_to(matched.b, site.figures);
    }
    std::vector<Matched> sites;
    for (auto& [name, matched] : by_name) {
        matched.name = name;
        sites.push_back(matched);
    }
    // Names are unique, so that the order is total.
    std::sort(sites.begin(), sites.end(), [](const Matched& x, const Matched& y) {
        const Time by_x = std::abs(span_change(x));
        const Time by_y = std::abs(span_change(y));
        return by_x != by_y ? by_x > by_y : x.name < y.name;
    });
    return sites;
}

// The figures of every site of a run together.
Figures all_sites(const Run& run)
{
    Figures all;
    for (const Site& site : run.sites)
        add_figures(all, site.figures);
    return all;
}

// The columns of the table: the site's name and which run a row is of, in one cell, left-aligned;
// then the figures.
constexpr std::size_t name_width = 32;
constexpr std::size_t run_width = 7;
const std::vector<std::size_t>& widths()
{
    static const std::vector<std::size_t> columns{name_width + run_width, 8, 9, 7, 7, 7};
    return columns;
}
constexpr std::size_t width = 80;  // the chart's, in columns

// The chart's own words for a site's regions, total, work, barr and imbal: those columns of
// site_cells(), in the order of site_headings; dashes for a run without the site.
std::vector<std::string> figure_cells(const std::optional<Figures>& figures)
{
    if (!figures)
        return {"-", "-", "-", "-", "-"};
    const std::vector<std::string> cells = site_cells("", *figures, 0);
    return {cells[1], cells[2], cells[5], cells[7], cells[8]};
}

// A change as it is shown: `text`, which has its own minus sign, with a plus sign where the
// change is up: "+3", "0", "-12".
std::string signed_text(Time value, const std::string& text)
{
    return (value > 0 ? "+" : "") + text;
}

// What changed from A to B, in the columns of figure_cells(): B's less A's for the regions, the
// shares of the members' time in points and the imbalance, as each is shown; the total as a
// percentage of A's. "only in A" or "only in B" for a site of one run.
std::vector<std::string> change_cells(const std::optional<Figures>& a,
                                      const std::optional<Figures>& b)
{
    if (!a || !b)
        return {a ? "only in A" : "only in B"};
    const auto count = [](Time value) { return signed_text(value, std::to_string(value)); };
    const auto points = [](Time part_a, Time whole_a, Time part_b, Time whole_b) {
        const std::optional<Time> share_a = whole_percent(part_a, whole_a);
        const std::optional<Time> share_b = whole_percent(part_b, whole_b);
        if (!share_a || !share_b)
            return std::string("-");
        return signed_text(*share_b - *share_a, std::to_string(*share_b - *share_a) + "pt");
    };
    std::string total = "-";
    if (a->span > 0) {
        const Time change = b->span - a->span;
        const Time magnitude = (std::abs(change) * 100 + a->span / 2) / a->span;
        total = magnitude == 0 ? "0%" : (change > 0 ? "+" : "-") + std::to_string(magnitude) + "%";
    }
    const std::optional<Time> imbalance_a = imbalance_hundredths(*a);
    const std::optional<Time> imbalance_b = imbalance_hundredths(*b);
    std::string imbalance = "-";
    if (imbalance_a && imbalance_b)
        imbalance = signed_text(*imbalance_b - *imbalance_a, hundredths(*imbalance_b - *imbalance_a));
    return {count(static_cast<Time>(b->regions) - static_cast<Time>(a->regions)), total,
            points(a->working, a->member_time, b->working, b->member_time),
            points(a->barriers, a->member_time, b->barriers, b->member_time), imbalance};
}

// A site's three rows: A's figures after its name, B's, and the change.
std::string site_rows(const std::string& name, const std::optional<Figures>& a,
                      const std::optional<Figures>& b)
{
    const auto row = [](const std::string& first, const char* run,
                        const std::vector<std::string>& cells) {
        std::vector<std::string> all{left_aligned(first, name_width) + run};
        all.insert(all.end(), cells.begin(), cells.end());
        // A change in words, "only in A", takes the columns of the regions and the total.
        if (cells.size() == 1)
            return table_row(all, {widths()[0], widths()[1] + widths()[2]});
        return table_row(all, widths());
    };
    return row(name, "A", figure_cells(a)) + row("", "B", figure_cells(b)) +
           row("", "change", change_cells(a, b));
}

constexpr const char* indent = "   ";
constexpr std::size_t indent_width = 3;

// How a run was seen and its runtime, fitted to the chart's width after the indent.
std::string runtime_lines(const Run& run)
{
    const std::string runtime = "runtime: ";
    const std::size_t rest = width - indent_width - runtime.size();
    return indent + seen_through(run.runtime.source) + "\n" + indent + runtime +
           ending(library_words(run.runtime), rest) + "\n" + indent +
           std::string(runtime.size(), ' ') + ending(version_words(run.runtime), rest) + "\n";
}

// The sites as the chart and the picture list them: the most changed, each with its own row, then
// the others summed in one; `row` is called with the site (none for the others), its figures in
// A and in B, and its place.
template <typename Row>
void listed_sites(const std::vector<Matched>& sites, Row row)
{
    std::optional<Figures> others_a;
    std::optional<Figures> others_b;
    for (std::size_t index = 0; index < sites.size(); ++index) {
        const Matched& site = sites[index];
        if (index < most_sites) {
            row(&site, site.a, site.b, index);
            continue;
        }
        if (site.a)
            add_to(others_a, *site.a);
        if (site.b)
            add_to(others_b, *site.b);
    }
    if (sites.size() > most_sites)
        row(nullptr, others_a, others_b, most_sites);
}

// The name of the row of the sites that are not listed one by one.
std::string others(const std::vector<Matched>& sites)
{
    return "other " + counted(sites.size() - most_sites, "site");
}

// The header's lines for a run: its name, regions and length, its runtime unless the header
// says it once for both, and what its regions lack.
std::string run_lines(const char* letter, std::string_view name, const Run& run, bool runtime)
{
    std::string text = std::string(letter) + ": " + ending(readable(std::string(name)), width - 3) +
                       "\n" + indent + counted(all_regions(run), "parallel region") +
                       " in a run of " + duration(run.length) + "\n" +
                       (runtime ? runtime_lines(run) : "");
    const std::string stopped = stopped_words(run);
    for (const std::string& note :
         {stopped.empty() ? stopped : stopped + ": its open regions counted to the stop",
          unjoined_note(run), summed_note(run), unrecorded_note(run)}) {
        if (!note.empty())
            text += indent + ending(note, width - indent_width) + "\n";
    }
    return text;
}

// The site's name as its column shows it; "unknown" for a site that no name tells.
std::string column_name(const Matched& site, std::size_t columns)
{
    const std::string name = fitted(*site.site, columns);
    return name.empty() ? "unknown" : name;
}

// The change of the JSON: B's less A's for the regions, the time, the shares (as ratios) and the
// imbalance, the time also relative to A's; null where one of the runs lacks the figure. Counts
// and times of a site in one run only change by all of its own.
std::string change_json(const std::optional<Figures>& a, const std::optional<Figures>& b)
{
    const Figures none;
    const Figures& from = a ? *a : none;
    const Figures& to = b ? *b : none;
    const auto share = [&](Time Figures::*part, Time Figures::*whole) {
        const std::optional<Time> share_a = millionths(from.*part, from.*whole);
        const std::optional<Time> share_b = millionths(to.*part, to.*whole);
        return json_millionths(a && b && share_a && share_b
                                   ? std::optional<Time>(*share_b - *share_a)
                                   : std::nullopt);
    };
    const std::optional<Time> relative =
        a && b ? millionths(to.span - from.span, from.span) : std::nullopt;
    return "\"regions\":" +
           std::to_string(static_cast<Time>(to.regions) - static_cast<Time>(from.regions)) +
           ",\"span_ns\":" + std::to_string(to.span - from.span) +
           ",\"span\":" + json_millionths(relative) +
           ",\"working\":" + share(&Figures::working, &Figures::member_time) +
           ",\"barriers\":" + share(&Figures::barriers, &Figures::member_time) +
           ",\"imbalance\":" + share(&Figures::longest_bodies, &Figures::mean_bodies);
}

// Each site's row for site_colour() in a run's time line, by the site's number: the rows of the
// comparison, the most changed first, so that a site has one colour in both runs.
std::vector<std::size_t> colours_of(const Run& run, const std::map<std::string, std::size_t>& rows)
{
    std::vector<std::size_t> colour_of(run.sites.size() + 1, most_sites);
    for (std::size_t index = 0; index < run.sites.size(); ++index)
        colour_of[index + 1] = rows.at(site_name(run.sites[index]));
    return colour_of;
}

}  // namespace

std::string diff_chart(const Run& a, const Run& b, std::string_view name_a, std::string_view name_b)
{
    const bool same_runtime = a.runtime.source == b.runtime.source &&
                              a.runtime.library == b.runtime.library &&
                              a.runtime.version == b.runtime.version;
    std::string text = "forkjoin-timeline: two runs compared, site by site\n" +
                       run_lines("A", name_a, a, !same_runtime) +
                       run_lines("B", name_b, b, !same_runtime) +
                       (same_runtime ? "both:\n" + runtime_lines(a) : "");
    const std::vector<Matched> sites = matched_sites(a, b);
    if (sites.empty())
        return text + "\nneither run has a site\n";
    text += "\nwhere the time went, by site, in A and in B: the members' shares of their\n"
            "time in regions working and waiting at barriers, the most changed first\n" +
            table_row({left_aligned("site", name_width) + "run", "regions", "total", "work", "barr",
                       "imbal"},
                      widths());
    listed_sites(sites, [&](const Matched* site, const std::optional<Figures>& in_a,
                            const std::optional<Figures>& in_b, std::size_t /*place*/) {
        text += site_rows(site != nullptr ? column_name(*site, name_width - 1) : others(sites),
                          in_a, in_b);
    });
    const Figures all_a = all_sites(a);
    const Figures all_b = all_sites(b);
    if (sites.size() > 1)
        text += site_rows("all " + counted(sites.size(), "site"), all_a, all_b);
    text += "change: B - A; total in % of A's; work and barr in percentage points (pt)\n";
    if (all_a.barriers_inferred || all_b.barriers_inferred)
        text += "~ inferred: each wait counted to the join, as libgomp reports no barrier's end\n";
    if (all_a.open != 0)
        text += open_note(all_a) + " in A\n";
    if (all_b.open != 0)
        text += open_note(all_b) + " in B\n";
    return text;
}

std::string diff_summary_json(const Run& a, const Run& b, std::string_view name_a,
                              std::string_view name_b)
{
    std::string sites;
    for (const Matched& site : matched_sites(a, b)) {
        const auto figures = [](const std::optional<Figures>& of, const Run& run) {
            return of ? "{" + figures_json(*of, run.length) + "}" : std::string("null");
        };
        sites += std::string(sites.empty() ? "" : ",\n") +
                 "{\"site\":" + json_string(site.name) + ",\"a\":" + figures(site.a, a) +
                 ",\"b\":" + figures(site.b, b) + ",\"change\":{" + change_json(site.a, site.b) +
                 "}}";
    }
    const auto run = [](std::string_view name, const Run& of) {
        return "{\"name\":" + json_string(std::string(name)) + "," + run_json(of) + "}";
    };
    return "{\"a\":" + run(name_a, a) + ",\n\"b\":" + run(name_b, b) + ",\n\"change\":{" +
           change_json(all_sites(a), all_sites(b)) + "},\n\"sites\":[\n" + sites + "]}\n";
}

std::string diff_svg(const Run& a, const Run& b, std::string_view name_a, std::string_view name_b)
{
    const std::vector<Matched> sites = matched_sites(a, b);
    std::map<std::string, std::size_t> rows;
    for (std::size_t row = 0; row < sites.size(); ++row)
        rows[sites[row].name] = std::min(row, most_sites);
    const std::string title = "Two runs compared, site by site, on one time scale";
    std::string text = text_at(left_edge, 260, title_font, title);
    Tenths bottom = 460;
    // The longer run sets the scale, so that the same time is the same width in both.
    const Time scale = std::max(a.length, b.length);
    struct Shown {
        const char* letter;
        std::string_view name;
        const Run& run;
    };
    const std::array<Shown, 2> runs{{{"A", name_a, a}, {"B", name_b, b}}};
    for (const Shown& shown : runs) {
        text += text_at(left_edge, bottom, " font-size=\"12\"",
                        std::string(shown.letter) + ": " + runtime_line(shown.run.runtime));
        bottom += 200;
    }
    for (const Shown& shown : runs)
        bottom = draw_time_line(
            text, bottom, shown.run, colours_of(shown.run, rows), scale, 0,
            std::string(shown.letter) + ", " + ending(readable(std::string(shown.name)), 60) +
                ": its regions by site, " + counted(all_regions(shown.run), "parallel region") +
                " in a run of " + duration(shown.run.length));
    // One legend for both: each site's colour, and its time in each run.
    const std::vector<Tenths> columns{left_edge + 160, 5800, 7000, 8200, 9400};
    const auto row = [&](const std::vector<std::string>& cells, const std::string& colour,
                         const char* font) {
        text += table_row_below(bottom, columns, cells, colour, font);
    };
    text += "<g>\n";
    bottom += line_height;
    text += text_at(left_edge, bottom, heading_font,
                    "Where the time went, by site: in A and in B, the most changed first");
    row({"site", "A", "B", "change"}, "", " font-weight=\"bold\"");
    const auto totals = [](const std::string& name, const std::optional<Figures>& of_a,
                           const std::optional<Figures>& of_b) {
        return std::vector<std::string>{name, figure_cells(of_a)[1], figure_cells(of_b)[1],
                                        change_cells(of_a, of_b)[of_a && of_b ? 1 : 0]};
    };
    listed_sites(sites, [&](const Matched* site, const std::optional<Figures>& in_a,
                            const std::optional<Figures>& in_b, std::size_t place) {
        row(totals(site != nullptr ? column_name(*site, 60) : others(sites), in_a, in_b),
            site_colour(place), "");
    });
    if (sites.size() > 1)
        row(totals("all " + counted(sites.size(), "site"), all_sites(a), all_sites(b)), "", "");
    bottom += line_height;
    text += text_at(left_edge, bottom, small_font,
                    "Change: B's total against A's, in % of A's. Both time lines are to the "
                    "scale of the longer run.");
    text += "</g>\n";
    return svg_document(title, bottom + 200, text);
}

}  // namespace timeline

// A job's ranks drawn as one, on the job's time line: the chart, the summary, the trace and the
// picture of all of them, each site of all ranks matched by its name.
#include "render/ranks.h"

#include "model/figures.h"
#include "render/drawing.h"
#include "render/format.h"
#include "render/json.h"
#include "render/render.h"
#include "render/selection.h"

#include <algorithm>
#include <map>
#include <optional>

namespace timeline {

namespace {

// The hosts of the ranks, each once, in the order of their first ranks.
std::vector<std::string> hosts_of(const std::vector<const Run*>& ranks)
{
    std::vector<std::string> hosts;
    for (const Run* rank : ranks) {
        if (std::find(hosts.begin(), hosts.end(), rank->host) == hosts.end())
            hosts.push_back(rank->host);
    }
    return hosts;
}

// Whether every rank has the time at which its MPI_Init returned.
bool all_initialised(const std::vector<const Run*>& ranks)
{
    return std::all_of(ranks.begin(), ranks.end(),
                       [](const Run* rank) { return rank->mpi_initialised.has_value(); });
}

}  // namespace

std::vector<Time> rank_starts(const std::vector<const Run*>& ranks)
{
    // The clocks of two hosts cannot be compared, but every rank leaves MPI_Init together: the
    // rank that left it latest after its own start starts the job's time line.
    if (hosts_of(ranks).size() > 1 && all_initialised(ranks)) {
        Time latest = 0;
        for (const Run* rank : ranks)
            latest = std::max(latest, *rank->mpi_initialised);
        std::vector<Time> starts;
        starts.reserve(ranks.size());
        for (const Run* rank : ranks)
            starts.push_back(latest - *rank->mpi_initialised);
        return starts;
    }
    std::map<std::string, Time> earliest;
    for (const Run* rank : ranks) {
        const auto [at, first] = earliest.emplace(rank->host, rank->origin);
        if (!first)
            at->second = std::min(at->second, rank->origin);
    }
    std::vector<Time> starts;
    starts.reserve(ranks.size());
    for (const Run* rank : ranks)
        starts.push_back(rank->origin - earliest.at(rank->host));
    return starts;
}

TraceProcess rank_process(const Run& rank, Time start)
{
    return {static_cast<std::uint64_t>(rank.rank),
            "rank " + std::to_string(rank.rank) + " (" + rank.host + ", pid " +
                std::to_string(rank.pid) + ")",
            start};
}

std::string clocks_name(std::size_t hosts, bool initialised)
{
    if (hosts <= 1)
        return "one host";
    return initialised ? "aligned at the end of MPI_Init" : "aligned at each rank's start";
}

namespace {

constexpr std::size_t width = 80;  // the chart's, in columns


// How the clocks were aligned, in words, as the chart and the picture say it.
std::string clocks_words(std::size_t hosts, bool initialised)
{
    if (hosts <= 1)
        return "ranks on one host share its steady clock, from the first rank's start";
    return initialised ? "ranks on different hosts are aligned at the end of MPI_Init; every "
                         "rank leaves it together"
                       : "ranks on different hosts are aligned at their starts; their clocks are "
                         "not compared";
}

// A host's name, readable, in `columns`: its start, where the hosts of a cluster differ.
std::string fitted_host(const std::string& host, std::size_t columns)
{
    const std::string name = readable(host);
    return name.size() <= columns ? name : name.substr(0, columns - 3) + "...";
}

// A rank's regions of all levels, and its time in the outermost.
struct RankFigures {
    std::uint64_t regions;
    Time inside;
};
RankFigures rank_figures(const Run& rank)
{
    return {all_regions(rank), summarise(rank).inside};
}

// The sites of all ranks of one name, summed; or the rest of the busiest, summed.
struct JobSite {
    const Site* site = nullptr;  // the first rank's of the name; none for a sum of several
    std::size_t others = 0;      // the sites that the rest of the busiest sums
    Figures figures;             // over the ranks
    std::vector<Time> spans;     // each rank's time there, its regions' spans; 0 where it has none
};

void add_site(JobSite& site, const JobSite& more)
{
    add_figures(site.figures, more.figures);
    for (std::size_t rank = 0; rank < more.spans.size(); ++rank)
        site.spans[rank] += more.spans[rank];
}

struct JobSites {
    std::vector<JobSite> sites;  // the busiest first; equal ones in the order first seen
    // Of each rank, the place in `sites` of each of its sites, by the site's number (from 1).
    std::vector<std::vector<std::size_t>> places;
    // The busiest most_sites, then the rest in one row; and all of them.
    std::vector<JobSite> rows;
    JobSite all;
};

JobSites job_sites(const std::vector<const Run*>& ranks)
{
    // By name, in the order first seen, rank by rank.
    std::vector<JobSite> seen;
    std::map<std::string, std::size_t> named;
    std::vector<std::vector<std::size_t>> seen_at;
    for (std::size_t rank = 0; rank < ranks.size(); ++rank) {
        seen_at.emplace_back();
        for (const Site& site : ranks[rank]->sites) {
            const auto [at, first] = named.emplace(site_name(site), seen.size());
            if (first)
                seen.push_back({&site, 0, {}, std::vector<Time>(ranks.size(), 0)});
            JobSite& job_site = seen[at->second];
            add_figures(job_site.figures, site.figures);
            job_site.spans[rank] += site.figures.span;
            seen_at.back().push_back(at->second);
        }
    }
    std::vector<Time> spans;
    spans.reserve(seen.size());
    for (const JobSite& site : seen)
        spans.push_back(site.figures.span);
    JobSites sites;
    std::vector<std::size_t> place(seen.size());
    for (const std::size_t index : longest_first(spans)) {
        place[index] = sites.sites.size();
        sites.sites.push_back(seen[index]);
    }
    for (const std::vector<std::size_t>& of_rank : seen_at) {
        // No site, number 0, is striped with the others.
        sites.places.emplace_back(1, most_sites);
        for (const std::size_t index : of_rank)
            sites.places.back().push_back(place[index]);
    }
    sites.all.spans.assign(ranks.size(), 0);
    JobSite rest{nullptr, 0, {}, std::vector<Time>(ranks.size(), 0)};
    for (std::size_t index = 0; index < sites.sites.size(); ++index) {
        add_site(sites.all, sites.sites[index]);
        if (index < most_sites) {
            sites.rows.push_back(sites.sites[index]);
        } else {
            add_site(rest, sites.sites[index]);
            ++rest.others;
        }
    }
    if (rest.others != 0)
        sites.rows.push_back(rest);
    return sites;
}

// The rank that spent the most time at a site, by its index among the ranks (the first of
// equals), and that time; and the rank imbalance, that time over the mean of all ranks' there,
// counting 0 for a rank without the site, in millionths; none where no rank spent any.
struct RankSpread {
    std::size_t busiest = 0;
    Time most = 0;
    std::optional<Time> imbalance;
};
RankSpread rank_spread(const JobSite& site)
{
    RankSpread spread;
    Time total = 0;
    for (std::size_t rank = 0; rank < site.spans.size(); ++rank) {
        total += site.spans[rank];
        if (site.spans[rank] > spread.most) {
            spread.most = site.spans[rank];
            spread.busiest = rank;
        }
    }
    spread.imbalance = millionths(spread.most * static_cast<Time>(site.spans.size()), total);
    return spread;
}

// A row of the sites of all ranks as the chart and the picture show it: its name, as it fits the
// column, and its figures in words, in the order of the headings.
constexpr const char* job_site_headings[] = {"site",    "ranks",    "regions", "total",
                                             "busiest", "its time", "imbal"};
std::vector<std::string> job_site_cells(const std::string& name, const JobSite& site,
                                        const std::vector<const Run*>& ranks)
{
    const RankSpread spread = rank_spread(site);
    const auto with =
        std::count_if(site.spans.begin(), site.spans.end(), [](Time span) { return span > 0; });
    return {name,
            std::to_string(with),
            std::to_string(site.figures.regions),
            duration(site.figures.span),
            spread.most > 0 ? std::to_string(ranks[spread.busiest]->rank) : "-",
            duration(spread.most),
            spread.imbalance ? hundredths((*spread.imbalance + 5'000) / 10'000) : "-"};
}

// A row's name in `width`: its site's, or "other 3 sites".
std::string job_row_name(const JobSite& row, std::size_t width)
{
    return row.site != nullptr ? fitted(*row.site, width) : "other " + counted(row.others, "site");
}

// What the rows' figures are, a sentence without its full stop.
std::string job_site_note(std::size_t ranks)
{
    return "busiest: the rank with the most time at the site; imbal: its time over the mean of "
           "all " +
           counted(ranks, "rank") + ", 0 for those without the site";
}

std::string header(const std::vector<const Run*>& ranks)
{
    const std::vector<std::string> hosts = hosts_of(ranks);
    std::uint64_t regions = 0;
    for (const Run* rank : ranks)
        regions += all_regions(*rank);
    std::string names;
    for (const std::string& host : hosts)
        names += (names.empty() ? "" : ", ") + readable(host);
    const std::string start = "forkjoin-timeline: " + counted(ranks.size(), "rank") + ", " +
                              counted(regions, "parallel region") + ", on ";
    std::string text = start + counted(hosts.size(), "host") + ": " + names;
    if (text.size() > width)
        text = start + counted(hosts.size(), "host");
    // The words of the clocks take two lines where they do not fit in one.
    std::string clocks = clocks_words(hosts.size(), all_initialised(ranks));
    const std::size_t apart = clocks.find("; ");
    if (clocks.size() > width && apart != std::string::npos)
        clocks.replace(apart, 2, ";\n");
    return text + "\n" + clocks + "\n";
}

std::string rank_table(const std::vector<const Run*>& ranks, const std::vector<Time>& starts)
{
    // A job of MPI calls has a column of the initial thread's share of each rank's run in
    // them, which the host's name gives room for.
    const bool mpi = std::any_of(ranks.begin(), ranks.end(),
                                 [](const Run* rank) { return !rank->mpi_threads.empty(); });
    const std::size_t host_width = mpi ? 6 : 12;
    std::vector<std::size_t> widths{host_width + 5, 8, 9, 9, 9, 11, 9, 6};
    const auto first = [&](const std::string& rank, const std::string& host) {
        return right_aligned(rank, 4) + " " + left_aligned(host, host_width);
    };
    std::vector<std::string> headings{first("rank", "host"), "pid",        "start",   "length",
                                      "regions",              "in regions", "outside", "share"};
    if (mpi) {
        widths.push_back(7);
        headings.emplace_back("in MPI");
    }
    std::string text = table_row(headings, widths);
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        const Run& rank = *ranks[index];
        const RankFigures figures = rank_figures(rank);
        std::vector<std::string> cells{
            first(std::to_string(rank.rank), fitted_host(rank.host, host_width)),
            std::to_string(rank.pid), starts[index] == 0 ? "0" : duration(starts[index]),
            duration(rank.length), std::to_string(figures.regions), duration(figures.inside),
            duration(rank.length - figures.inside), percent(figures.inside, rank.length)};
        if (mpi)
            cells.push_back(percent(mpi_share(rank).time, rank.length));
        text += table_row(cells, widths);
    }
    return text + "start: its time zero on the job's time line; in regions: outermost regions only\n" +
           (mpi ? "in MPI: the initial thread's time in MPI calls, of the rank's run\n" : "");
}

std::string site_table(const std::vector<const Run*>& ranks, const JobSites& sites)
{
    if (sites.rows.empty())
        return "";
    constexpr std::size_t name_width = 30;
    const std::vector<std::size_t> widths{name_width, 6, 8, 9, 8, 9, 7};
    const auto row = [&](const std::string& name, const JobSite& site) {
        return table_row(job_site_cells(name, site, ranks), widths);
    };
    std::string text =
        "where the time went, by site, over all ranks\n" +
        table_row({std::begin(job_site_headings), std::end(job_site_headings)}, widths);
    for (const JobSite& site : sites.rows)
        text += row(job_row_name(site, name_width - 1), site);
    if (sites.sites.size() > 1)
        text += row("all " + counted(sites.sites.size(), "site"), sites.all);
    // A sentence in two lines.
    std::string note = job_site_note(ranks.size());
    note.replace(note.find("; ") + 1, 1, "\n");
    return text + note + "\n";
}

// The sites of all ranks in the picture, each row in its site's colour, under the time lines.
Tenths draw_job_sites(std::string& text, Tenths bottom, const std::vector<const Run*>& ranks,
                      const JobSites& sites)
{
    if (sites.rows.empty())
        return bottom;
    // The columns' right ends, the name's left one.
    const std::vector<Tenths> columns{left_edge + 160, 6000, 6700, 7500, 8200, 8900, 9500};
    const auto row = [&](const std::vector<std::string>& cells, const std::string& colour,
                         const char* font) {
        text += table_row_below(bottom, columns, cells, colour, font);
    };
    text += "<g>\n";
    bottom += line_height;
    text += text_at(left_edge, bottom, heading_font, "Where the time went, by site, over all ranks");
    row({std::begin(job_site_headings), std::end(job_site_headings)}, "", " font-weight=\"bold\"");
    for (std::size_t index = 0; index < sites.rows.size(); ++index)
        row(job_site_cells(job_row_name(sites.rows[index], 80), sites.rows[index], ranks),
            site_colour(index), "");
    if (sites.sites.size() > 1)
        row(job_site_cells("all " + counted(sites.sites.size(), "site"), sites.all, ranks), "", "");
    bottom += line_height;
    std::string note = job_site_note(ranks.size());
    note[0] = 'B';
    text += text_at(left_edge, bottom, small_font, note + ".") + "</g>\n";
    return bottom;
}

}  // namespace

std::string ranks_chart(const std::vector<const Run*>& ranks)
{
    const std::vector<Time> starts = rank_starts(ranks);
    return header(ranks) + "\n" + rank_table(ranks, starts) + "\n" +
           site_table(ranks, job_sites(ranks));
}

std::string ranks_summary_json(const std::vector<const Run*>& ranks)
{
    const std::vector<Time> starts = rank_starts(ranks);
    std::string text = "{\"ranks\":[\n";
    Time lengths = 0;
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        const Run& rank = *ranks[index];
        const RankFigures figures = rank_figures(rank);
        lengths += rank.length;
        text += std::string(index == 0 ? "" : ",\n") + "{\"rank\":" + std::to_string(rank.rank) +
                ",\"host\":" + json_string(rank.host) + ",\"pid\":" + std::to_string(rank.pid) +
                ",\"start_ns\":" + std::to_string(starts[index]) +
                ",\"length_ns\":" + std::to_string(rank.length) +
                ",\"regions\":" + std::to_string(figures.regions) +
                ",\"in_regions_ns\":" + std::to_string(figures.inside) +
                ",\"outside_ns\":" + std::to_string(rank.length - figures.inside) +
                (rank.mpi_threads.empty()
                     ? ""
                     : ",\"in_mpi_ns\":" + std::to_string(mpi_share(rank).time)) +
                "}";
    }
    text += "],\n\"sites\":[\n";
    // Every site, not only the busiest ten; its share of all ranks' time.
    const JobSites sites = job_sites(ranks);
    for (std::size_t index = 0; index < sites.sites.size(); ++index) {
        const JobSite& site = sites.sites[index];
        const RankSpread spread = rank_spread(site);
        text += std::string(index == 0 ? "" : ",\n") +
                "{\"site\":" + json_string(site_name(*site.site)) + "," +
                figures_json(site.figures, lengths) + ",\"busiest_rank\":" +
                std::to_string(ranks[spread.busiest]->rank) +
                ",\"rank_imbalance\":" + json_millionths(spread.imbalance) + "}";
    }
    return text + "],\n\"clocks\":" + json_string(clocks_name(hosts_of(ranks).size(), all_initialised(ranks))) + "}\n";
}

std::string ranks_trace(const std::vector<const Run*>& ranks)
{
    std::string text;
    TraceWriter writer([&text](std::string_view piece) { text += piece; });
    const std::vector<Time> starts = rank_starts(ranks);
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        writer.begin(*ranks[index], rank_process(*ranks[index], starts[index]));
        writer.add(0, ranks[index]->regions.size());
    }
    writer.finish();
    return text;
}

std::string ranks_svg(const std::vector<const Run*>& ranks)
{
    const std::vector<std::string> hosts = hosts_of(ranks);
    const std::vector<Time> starts = rank_starts(ranks);
    Time length = 1;
    std::uint64_t regions = 0;
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        length = std::max(length, starts[index] + ranks[index]->length);
        regions += all_regions(*ranks[index]);
    }
    const std::string title = "Fork-join of " + counted(ranks.size(), "rank") + " on " +
                              counted(hosts.size(), "host") + ": " +
                              counted(regions, "parallel region") + " in a job of " +
                              duration(length);
    std::string clocks = clocks_words(hosts.size(), all_initialised(ranks));
    clocks[0] = 'R';
    std::string text = text_at(left_edge, 260, title_font, title) +
                       text_at(left_edge, 460, " font-size=\"12\"", clocks + ".");
    Tenths bottom = 600;
    // A time line a rank, all to the job's scale, each site in its colour in every rank.
    const JobSites sites = job_sites(ranks);
    for (std::size_t index = 0; index < ranks.size(); ++index) {
        const Run& rank = *ranks[index];
        bottom = draw_time_line(text, bottom, rank, sites.places[index], length, starts[index],
                                "Rank " + std::to_string(rank.rank) + " on " +
                                    fitted_host(rank.host, 40) + " (pid " +
                                    std::to_string(rank.pid) + "): " +
                                    counted(all_regions(rank), "parallel region") + " in " +
                                    duration(rank.length) + ", from " + duration(starts[index]) +
                                    " on the job's time line");
    }
    bottom = draw_job_sites(text, bottom, ranks, sites);
    return svg_document(title, bottom + 200, text);
}

}  // namespace timeline

// What the chart and the picture choose to draw of a run, so that both show the same regions
// and the same members, and stay about a screenful whatever the number of regions.
#pragma once

#include "model/run.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace timeline {

// Up to this many regions, each is drawn; beyond, the first (the team's start-up) and the longest
// of the site that holds the most time, and a summary. A run that asks for a region draws that
// one, and a summary of the others.
constexpr std::size_t few_regions = 4;

struct Selection {
    std::vector<std::size_t> drawn;  // indices into Run::regions, in order
    bool summarised = false;         // the others are only in the summary
    bool asked = false;              // it is the region that the run asks for
};
Selection select_regions(const Run& run);

// The spread of all regions, for the summary of a run with many.
struct Summary {
    std::size_t regions = 0;
    Time inside = 0;  // the spans of the outermost regions (level 1), added up
    Time length = 0;  // the whole run
    Time shortest = 0;
    Time median = 0;
    Time longest = 0;
    std::vector<std::pair<unsigned, std::size_t>> teams;  // each team size seen, how often
    unsigned deepest = 1;                                 // the deepest level
};
Summary summarise(const Run& run);

// What a drawn region is among many: "the first: the team's start-up", "the longest of the
// busiest site" or both, or "the one asked for"; nothing while every region is drawn.
std::string role(const Selection& selection, std::size_t index);

// The sites that hold the most time, by the sum of their regions' spans, at most most_sites of
// them, then the rest summed in one row; and the whole run.
constexpr std::size_t most_sites = 10;
struct SiteRow {
    const Site* site = nullptr;  // none for the row of the rest
    std::size_t others = 0;      // the sites that the row of the rest sums
    Figures figures;
};
struct SiteSummary {
    std::vector<SiteRow> rows;
    Figures all;
    std::size_t sites = 0;
};
SiteSummary summarise_sites(const Run& run);

// The indexes of the run's sites, the busiest first; sites of equal time in the order in which
// they first forked. And the indexes of any spans so, the longest first, equal ones in order.
std::vector<std::size_t> sites_by_time(const Run& run);
std::vector<std::size_t> longest_first(const std::vector<Time>& spans);

// A site's name, readable, in `width` columns: as it is; else without the function's parameters
// and qualifiers, then without the arguments of its templates; else its end, where the
// function's own name and the file and the line (or the offset) are. A site inside another's
// body keeps its inside_words ahead of the other's name, fitted so. A region's site's, the same,
// "unknown" where the run has none; and a row's, its site's, or "other N sites".
std::string fitted(const Site& site, std::size_t width);
std::string fitted_site(const Run& run, const Region& region, std::size_t width);
std::string row_name(const SiteRow& row, std::size_t width);

// A row of the summary as the chart and the picture show it: its name, as it fits the column,
// and the figures of a site in words, in the order of site_headings.
constexpr const char* site_headings[] = {"site",  "regions", "total", "mean", "run%",
                                         "work",  "start",   "barr",  "imbal"};
// A site that forked a region still open at a stop has its count of regions marked '*'.
std::vector<std::string> site_cells(const std::string& name, const Figures& figures,
                                    Time run_length);
// What the mark says, of the regions of `all` that were open at the stop: "* 1 open at the stop,
// counted up to it"; empty where none was.
std::string open_note(const Figures& all);

// The site of a run that holds the most time, from 1; 0 where the run has none.
unsigned busiest_site(const Run& run);

// The team sizes seen, each with how many regions had it: "4 (12 regions), 2 (1 region)", up to
// so many of them, and how many others there were.
constexpr std::size_t most_team_sizes = 5;
std::string team_sizes(const Summary& summary);

// The members of a team too large for a lane each: the primary, the first worker and the last
// member to start, the longest body and the longest wait, in the members' order.
std::vector<unsigned> notable_members(const Region& region);


}  // namespace timeline

// What the chart and the picture choose to draw of a run, so that both show the same regions
// and the same members, and stay about a screenful whatever the number of regions.
#pragma once

#include "run.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace timeline {

// Up to this many regions, each is drawn; beyond, the first and the longest, and a summary.
constexpr std::size_t few_regions = 4;

struct Selection {
    std::vector<std::size_t> drawn;  // indices into Run::regions, in order
    bool summarised = false;         // the others are only in the summary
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

// The members of a team too large for a lane each: the primary, the first worker and the last
// member to start, the longest body and the longest wait, in the members' order.
std::vector<unsigned> notable_members(const Region& region);

Time body_of(const Lane& lane);
Time wait_of(const Lane& lane);

}  // namespace timeline

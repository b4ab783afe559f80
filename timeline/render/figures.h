// The figures of where a region's time goes, as a summary adds them up: one place that says
// what a member's working and waiting are, for the reading of a run and for each region as it
// joins.
#pragma once

#include "render/run.h"

#include <cstddef>

namespace timeline {

// Adds a region of `span` with these lanes to `figures`; `barriers_inferred` says that the source
// sees no barrier's end.
void add_region(Figures& figures, Time span, const Lane* lanes, std::size_t count,
                bool barriers_inferred);

// Adds one sum of figures to another.
void add_figures(Figures& figures, const Figures& more);

// A member's body, and its wait at the region's barrier: what it did not spend there running
// tasks.
Time body_of(const Lane& lane);
Time wait_of(const Lane& lane);

}  // namespace timeline

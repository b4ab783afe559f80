// The figures of where a region's time goes, as a summary adds them up: one place that says
// what a member's working and waiting are, for the reading of a run and for each region as it
// joins.
#pragma once

#include "model/run.h"

#include <cstddef>

namespace timeline {

// A region's figures, added up a member at a time; `barriers_inferred` says that the source sees
// no barrier's end.
class RegionFigures {
public:
    RegionFigures(Time span, bool barriers_inferred);
    void add(const Part& part);
    // Into a sum, once every member is added.
    void add_to(Figures& figures) const;

private:
    Figures figures_;
    Time bodies_ = 0;
    Time longest_ = 0;
    std::size_t members_ = 0;
};

// Adds a region of `span` with these lanes to `figures`.
void add_region(Figures& figures, Time span, const Lane* lanes, std::size_t count,
                bool barriers_inferred);

// Adds one sum of figures to another.
void add_figures(Figures& figures, const Figures& more);

// Each loop's chunks of a region read in full: those of every member's part in it.
void count_chunks(Region& region);

// A member's body, and its wait at the region's barrier: what it did not spend there running
// tasks.
Time body_of(const Part& part);
Time wait_of(const Part& part);

// The initial thread's time in MPI calls, and its totals by call, the longest first (by name
// where equal): what the chart and the summary say of a run's MPI.
struct MpiShare {
    Time time = 0;
    std::vector<MpiTotal> calls;
};
MpiShare mpi_share(const Run& run);

}  // namespace timeline

// The join of a region, as its source sees it.
#pragma once

#include "capture/recording.h"

namespace timeline {

// The join of a region, at `join`: its figures, as the reading of the run would read them, go
// into its site's, where its source reports the run; one summed only is counted.
void close_region(RegionRecord& region, Time join);

}  // namespace timeline

// A member's record as a lane, for the figures of a region as it joins and for the reading of the
// run at the end.
#pragma once

#include "capture/recording.h"
#include "render/run.h"

namespace timeline {

// The member's times in its region of `team` and `span`, in times from the fork.
Lane read_lane(const MemberRecord& member, const RegionRecord& record, Time span, unsigned team);
// The figures of what the member did inside its body, which stay exact however much of the
// detail was dropped.
void read_totals(Lane& lane, const Inside& inside);

}  // namespace timeline

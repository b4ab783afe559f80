// A member's record as a lane, for the figures of a region as it joins and for the reading of the
// run at the end.
#pragma once

#include "capture/recording.h"
#include "model/run.h"

namespace timeline {

// What `member` did inside its body; none if it did nothing there. Here, not with the records,
// so that the report, which reads it, takes in none of the recording's own code.
const MemberDetail* detail_of(const MemberRecord& member);

// The member's times in its region of `team` and `span`, in times from the fork, and its totals.
Part read_part(const MemberRecord& member, const RegionRecord& record, Time span, unsigned team);
// The same, with the member's number and thread: all of its lane but what ran inside its body.
Lane read_lane(const MemberRecord& member, const RegionRecord& record, Time span, unsigned team);
// The figures of the region of `span` and `team`, each member's part added: what its site adds
// at the join, or, for one that a signal stopped, when the run is read.
Figures read_figures(const RegionRecord& record, Time span, unsigned team);

}  // namespace timeline

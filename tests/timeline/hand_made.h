// Regions made by hand, as the sources make them, for the test programs that read records.
#pragma once

#include "capture/recording.h"

namespace timeline_test {

// A region forked at `fork` after `origin`, with room for `capacity` members, of which `team`
// start 10 ns apart, each body `body` ns long and released at `released` after the fork (0: not
// seen), and joined at `join` after the fork (0: never); its member 0 is the initial thread
// where no member of another region forked it.
inline timeline::RegionRecord* hand_made(timeline::Source source, timeline::Time origin,
                                         timeline::Time fork, timeline::Time join,
                                         unsigned capacity, unsigned team, timeline::Time body,
                                         timeline::Time released,
                                         timeline::MemberRecord* parent = nullptr)
{
    using timeline::Time;
    timeline::RegionRecord* record =
        timeline::open_region(source, origin + fork, capacity, parent, nullptr);
    if (join != 0)
        record->join.store(origin + fork + join);
    record->team.store(team);
    for (unsigned number = 0; number < team; ++number) {
        timeline::MemberRecord& member = record->members[number];
        const Time started = origin + fork + Time{10} * (number + 1);
        member.start(record, number, started, 100 + number, number == 0 && parent == nullptr);
        member.set_body_ended(started + body);
        if (released != 0)
            member.released.store(origin + fork + released);
    }
    return record;
}

}  // namespace timeline_test

// What the two files of the interposition source share: the regions (gomp_source.cpp) and the
// constructs inside them (gomp_constructs.cpp).
#pragma once

#include "capture/recording.h"

namespace timeline::gomp {

// The entry points record, unless the tools interface reports the run: libomp offers them too,
// for programs that GCC built, and then they only pass the calls on.
inline bool recording()
{
    return !reported_by(Source::ompt);
}

// The schedule that schedule(runtime) takes, as the runtime has it now.
Schedule runtime_schedule();

// A loop of a combined construct (parallel for), which each member begins with its body: its
// chunks come from the entry points' *_next alone.
void combined_loop_begins(Time time, long start, long end, long increment, Schedule schedule);

}  // namespace timeline::gomp

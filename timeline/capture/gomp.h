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

// The calling thread passes `call` on to the runtime for the scope of this object, which the
// tools interface, where it reports the run or starts in the call, sees from inside.
class PassingOn {
public:
    explicit PassingOn(const EntryCall& call) { set_entry_call(&call); }
    ~PassingOn() { set_entry_call(nullptr); }
    PassingOn(const PassingOn&) = delete;
    PassingOn& operator=(const PassingOn&) = delete;
};

// The schedule that schedule(runtime) takes, as the runtime has it now.
Schedule runtime_schedule();

// A loop of a combined construct (parallel for), which each member begins with its body: its
// chunks come from the entry points' *_next alone.
void combined_loop_begins(Time time, long start, long end, long increment, Schedule schedule);

}  // namespace timeline::gomp

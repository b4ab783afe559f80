// What the other parts of the tool ask of the OMPT source.
#pragma once

namespace timeline {

// The runtime's tools interface reports the run: the interposed entry points, which the same
// runtime may also offer (libomp runs GCC-built programs), must not count its regions again.
// Without the OMPT source built, it never does.
#if defined(FORKJOIN_TIMELINE_OMPT)
bool ompt_active();
#else
inline bool ompt_active()
{
    return false;
}
#endif

}  // namespace timeline

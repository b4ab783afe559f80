// The recording's file, written while the program runs by a thread of the tool's own: every
// region as it joins, at least every tenth of a second, so that a run that is killed leaves what
// it recorded up to then. The report adds the run's end (report.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace timeline {

// Opens the file that the settings name and starts the thread; each source calls it as its
// runtime starts, so that a process that runs no region has no thread of the tool's. Nothing
// where no recording is asked for.
void start_recording();

// What is left, written at the end of the run: every region published, joined or not, and the
// regions that the sites kept. The file's descriptor, to which the report adds the run's end, or
// -1 where there is no recording or it could not be written.
int finish_recording();

// The addresses that name the critical sections written, for the run's end to name; and the
// sites written, in the order of the recording.
std::size_t named_locks(const std::uint64_t*& addresses);
struct SiteRecord;
std::size_t recorded_sites(const SiteRecord* const*& sites);

}  // namespace timeline

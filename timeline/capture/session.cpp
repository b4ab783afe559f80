/*
 * Ends the run: gathers what the recorder, the sites and the settings hold into one Handover and
 * passes it to a report function loaded from a second library only at that moment. The end can be
 * reached by a direct call, by a stopping signal or by the unloading of this library, and an
 * atomic flag lets just the first of them do the work.
 */
#include "capture/session.h"

#include "capture/handover.h"
#include "capture/mpi_records.h"
#include "capture/recorder.h"
#include "capture/recording.h"
#include "capture/settings.h"
#include "capture/sites.h"

#include <atomic>
#include <string>

#include <dlfcn.h>

namespace timeline {

namespace {

// Where the tools interface does not report the run, it ends when the library is unloaded at
// exit.
__attribute__((destructor)) void at_unload()
{
    if (!reported_by(Source::ompt))
        finish();
}

std::atomic<int> stopped_by{0};

// The report's library, loaded from beside this one.
Report load_report()
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&load_report), &self) == 0 || self.dli_fname == nullptr) {
        tell("cannot find the tool's own library, beside which the report's is");
        return nullptr;
    }
    std::string path = self.dli_fname;
    // Keeps the directory and its slash. Without a slash, npos + 1 is 0, so the whole path goes
    // and dlopen searches for the bare name.
    path.erase(path.find_last_of('/') + 1);
    path += FORKJOIN_TIMELINE_REPORT_LIBRARY;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = library != nullptr ? dlsym(library, report_entry) : nullptr;
    if (entry == nullptr) {
        const char* error = dlerror();
        tell(std::string("cannot draw the run: ") + (error != nullptr ? error : path.c_str()));
        return nullptr;
    }
    return reinterpret_cast<Report>(entry);
}

}  // namespace

void finish_stopped(int signal)
{
    // Stored before the call, since finish copies it into the handover.
    stopped_by.store(signal, std::memory_order_relaxed);
    finish();
}

void finish()
{
    static std::atomic<bool> finished{false};
    if (finished.exchange(true) || !drawn_here())
        return;
    Handover handover;
    if (!identified_runtime(handover.source, handover.library, handover.version)) {
        tell("no OpenMP runtime reported to the tool (no parallel region ran, or the runtime is "
            "linked in statically, or OMP_TOOL=disabled)");
        return;
    }
    // Taken before the rest, so that gathering and drawing do not lengthen the run.
    handover.end = now();
    handover.settings = &settings();
    handover.newest = newest_region();
    handover.sites = sites_seen();
    handover.site = &site_at;
    handover.origin = loaded();
    handover.summed_only = summed_regions();
    handover.unrecorded = unrecorded_regions();
    handover.stopped_by = stopped_by.load(std::memory_order_relaxed);
    handover.mpi_threads = newest_mpi_thread();
    handover.mpi_initialised = mpi_initialised();
    handover.tell = &tell;
    handover.write_output = &write_output;
    // Done before the report's library is loaded, so a failure to load it comes too late to keep
    // the recording from being finished.
    handover.recording = finish_recording();
    handover.named_count = named_locks(handover.named_locks);
    handover.recorded_count = recorded_sites(handover.recorded_sites);
    if (const Report report = load_report())
        report(handover);
}

}  // namespace timeline

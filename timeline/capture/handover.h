// What the recording hands to the report at the end of a run (report.cpp), a library of its own
// that is loaded only then: plain data and functions, so that the two share nothing else.
#pragma once

#include "capture/mpi_records.h"
#include "capture/recording.h"
#include "capture/settings.h"
#include "capture/sites.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace timeline {

struct Handover {
    const Settings* settings = nullptr;
    const RegionRecord* newest = nullptr;  // the published regions, newest first
    // The sites in the order in which they were first seen, none for one still being made.
    std::size_t sites = 0;
    const SiteRecord* (*site)(std::size_t index) = nullptr;
    Source source = Source::ompt;  // the runtime's, and the source that reports it
    const char* library = "";
    const char* version = "";
    Time origin = 0;  // the run's time zero
    Time end = 0;
    std::uint64_t summed_only = 0;
    std::uint64_t unrecorded = 0;  // of those, the ones not in the recording
    int stopped_by = 0;  // the signal that stopped the run, 0 for none
    const MpiThreadRecord* mpi_threads = nullptr;  // as Records has them
    Time mpi_initialised = 0;
    // The recording's file, to which the report adds the run's end, -1 for none; and the
    // addresses of the critical sections in it, which the end names.
    int recording = -1;
    const std::uint64_t* named_locks = nullptr;
    std::size_t named_count = 0;
    const SiteRecord* const* recorded_sites = nullptr;
    std::size_t recorded_count = 0;
    // The recording's output, for the tool's lines and for the chart.
    void (*tell)(std::string_view line) = nullptr;
    void (*write_output)(std::string_view text) = nullptr;
};

// The report library's entry, by this name.
using Report = void (*)(const Handover& handover);
constexpr const char* report_entry = "forkjoin_timeline_report";

}  // namespace timeline

// The one step between what the sources recorded and what the renderers draw: the finished records
// in, a Run out. It writes nothing back into the records, so that it can be tested on records
// made by hand.
#pragma once

#include "capture/mpi_records.h"
#include "capture/recording.h"
#include "capture/sites.h"
#include "model/run.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace timeline {

struct Records {
    // In the order of publishing; then those summed only that their sites kept, their longest.
    std::vector<const RegionRecord*> regions;
    std::vector<const SiteRecord*> sites;      // in the order of first sight
    Runtime runtime;                           // and the source that reports the run
    Time origin = 0;                           // the run's time zero
    Time end = 0;                              // when the run ended
    std::uint64_t pid = 0;
    std::string host;
    long long rank = -1;
    // The name of a named critical section whose lock is at an address; empty if unknown.
    std::function<std::string(std::uint64_t)> critical_name;
    // The parts of a site, and into `apart` those that tell it from others of the same parts,
    // which the sites of one function have where the program has no debug information.
    std::function<Site(const SiteRecord&, Site& apart)> name_site;
    // Whether the run keeps each chunk of a loop, which only the trace and the picture draw:
    // the chart has enough in the members' counts.
    bool chunks = true;
    // The signal that stopped the run, 0 for none: the regions still open are read too, as not
    // joined, to the run's end, and counted at their sites to it.
    int stopped_by = 0;
    std::uint64_t summed_only = 0;  // regions past the bound, in their sites' figures only
    std::uint64_t unrecorded = 0;   // of those, the ones not in the recording
    // The threads that called MPI, the one that called first last; when MPI was initialised,
    // 0 for never.
    const MpiThreadRecord* mpi_threads = nullptr;
    Time mpi_initialised = 0;
};

// Reads the records into a run whose regions are light at first: each with its number, fork,
// span, site, level, parent and team, but no lanes. Any of them can then be read in full, and
// emptied again, so that a run of many regions is drawn and written without holding all of them
// in full at once.
class Reader {
public:
    explicit Reader(const Records& records);

    Run& run() { return run_; }
    // The regions [first, last) in full: a lane per member, and what ran inside. Tasks are
    // numbered from 1 in the order in which they first ran, across the calls.
    void read(std::size_t first, std::size_t last);
    // Light again.
    void empty(std::size_t first, std::size_t last);
    // How many events a region's members recorded inside it: what reading it in full takes.
    std::size_t events(std::size_t index) const;

private:
    const Records& records_;
    Run run_;
    std::vector<const RegionRecord*> order_;  // each region's record
    std::unordered_map<std::uint64_t, std::uint64_t> task_numbers_;
};

// The regions that the runtime's source recorded, in the order of their forks, each region that
// joined with a lane per member of its team, and the sites with their figures, one site for each
// name.
Run read_run(const Records& records);
// The same with the regions light: what a comparison of runs takes.
Run read_light(const Records& records);

}  // namespace timeline

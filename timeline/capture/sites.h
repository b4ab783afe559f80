// The sites of a program's regions: the code that forked them, each known by the return address
// of its call into the runtime. A site is made the first time it is seen, with its module and
// offset taken then, since a module may be unloaded before the run ends.
#pragma once

#include "capture/recording.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace timeline {

// A site, and the figures of the regions it forked that are summed only, added as each joins
// (Figures, in atomics); the reading adds those that it reads.
struct SiteRecord {
    std::atomic<std::uint64_t> address{0};  // 0: a free slot
    const char* module = nullptr;           // its file, as loaded; none if unknown
    std::uint64_t offset = 0;               // of the call in it, from its load bias
    // A site with no address of the program's: regions forked inside the body of the regions of
    // `around` (none for a task outside any region), named after it (site_of_fork).
    bool inside = false;
    const SiteRecord* around = nullptr;

    std::atomic<std::uint64_t> regions{0};
    std::atomic<std::int64_t> span{0};
    std::atomic<std::int64_t> member_time{0};
    std::atomic<std::int64_t> working{0};
    std::atomic<std::int64_t> starting{0};
    std::atomic<std::int64_t> barriers{0};
    std::atomic<std::int64_t> longest_bodies{0};
    std::atomic<std::int64_t> mean_bodies{0};

    // Its longest region's span so far. Where the longest is one summed only, past the bound, it
    // is copied whole as it joins, into room of the site's own, so that it can still be drawn.
    std::atomic<std::int64_t> longest{0};
    std::atomic<const RegionRecord*> kept{nullptr};
    std::atomic_flag copying = ATOMIC_FLAG_INIT;
    Room room;
};

// Calls `visit` with each of a site's sums and the same figure of `figures`, for the place that
// adds to them and the one that reads them.
template <typename Record, typename Sums, typename Visit>
void each_figure(Record& site, Sums& figures, Visit visit)
{
    visit(site.regions, figures.regions);
    visit(site.span, figures.span);
    visit(site.member_time, figures.member_time);
    visit(site.working, figures.working);
    visit(site.starting, figures.starting);
    visit(site.barriers, figures.barriers);
    visit(site.longest_bodies, figures.longest_bodies);
    visit(site.mean_bodies, figures.mean_bodies);
}

// The site of a call that returns to `address`, made if new; none where there is no address or
// the table of sites is full.
SiteRecord* site_of(const void* address);

// The site of a region whose fork returns to `address`, forked by the member `parent` (none for
// the initial task): the call's own, or where the call returns into the runtime's code, the
// site inside the body of `parent`'s region.
SiteRecord* site_of_fork(const void* address, const MemberRecord* parent);

// How many sites have been seen, and each in the order in which they were first seen, from 0:
// none for one still being made.
std::size_t sites_seen();
const SiteRecord* site_at(std::size_t index);

}  // namespace timeline

// Regions made by hand, as the sources make them, for the test programs that read records; and
// records made by hand written as a recording, as the recorder and the report write a run's.
#pragma once

#include "capture/mpi_records.h"
#include "capture/recording.h"
#include "capture/recording_file.h"
#include "report/reading.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The blocks of a recording of `records`, each as the recorder writes it while the run goes, in
// the order that the caller gives them, and the end as the report adds it: the sites named by
// `records.name_site`, and the critical sections of the regions written by
// `records.critical_name`. A region's site and its parent's number are those of `records`: the
// site's place in `records.sites`, and the parent region's `recorded_as`.
class RecordingBlocks {
public:
    explicit RecordingBlocks(const timeline::Records& records) : records_(records) {}

    std::string runtime() const
    {
        timeline::BlockWriter block;
        timeline::write_runtime(block, records_.runtime.source, records_.runtime.library,
                                records_.runtime.version,
                                {records_.pid, records_.host, records_.rank, records_.origin});
        return block.frame(timeline::BlockKind::runtime);
    }

    // Sites [first, last) of `records.sites`, their modules of `build_id`.
    std::string sites(std::size_t first, std::size_t last, std::string_view build_id = {}) const
    {
        timeline::BlockWriter block;
        for (std::size_t index = first; index < last; ++index)
            timeline::write_site(block, index, *records_.sites[index], build_id,
                                 site_number(records_.sites[index]->around));
        return block.frame(timeline::BlockKind::sites);
    }

    template <typename Regions>
    std::string regions(const Regions& written)
    {
        timeline::BlockWriter block;
        for (const timeline::RegionRecord* region : written)
            timeline::write_region(block, *region, site_number(region->site), records_.origin,
                                   &RecordingBlocks::name_lock, &locks_);
        return block.frame(timeline::BlockKind::regions);
    }
    std::string regions(std::initializer_list<const timeline::RegionRecord*> written)
    {
        return regions<std::initializer_list<const timeline::RegionRecord*>>(written);
    }

    // The MPI calls and, at the end, their sums: nothing where no thread called MPI.
    std::string mpi(bool at_end)
    {
        return mpi_.blocks(records_.mpi_threads, records_.mpi_initialised, records_.origin,
                           at_end);
    }

    std::string end() const
    {
        std::vector<timeline::Site> names(records_.sites.size());
        std::vector<timeline::Site> apart(records_.sites.size());
        for (std::size_t index = 0; index < names.size(); ++index)
            names[index] = records_.name_site(*records_.sites[index], apart[index]);
        std::vector<timeline::NamedLock> locks;
        locks.reserve(locks_.size());
        for (const std::uint64_t address : locks_)
            locks.push_back({address, records_.critical_name(address)});
        timeline::BlockWriter block;
        timeline::write_end(block, records_.end - records_.origin, records_.stopped_by,
                            records_.summed_only, records_.unrecorded, records_.sites, names,
                            apart, locks);
        return block.frame(timeline::BlockKind::end);
    }

private:
    // A site's place in `records.sites`, from 1; 0 for none.
    std::uint64_t site_number(const timeline::SiteRecord* site) const
    {
        const auto found = std::find(records_.sites.begin(), records_.sites.end(), site);
        return site != nullptr && found != records_.sites.end()
                   ? static_cast<std::uint64_t>(found - records_.sites.begin()) + 1
                   : 0;
    }

    static void name_lock(std::uint64_t address, void* context)
    {
        auto& locks = *static_cast<std::vector<std::uint64_t>*>(context);
        if (std::find(locks.begin(), locks.end(), address) == locks.end())
            locks.push_back(address);
    }

    const timeline::Records& records_;
    std::vector<std::uint64_t> locks_;
    timeline::MpiWriting mpi_;
};

}  // namespace timeline_test

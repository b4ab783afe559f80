#include "capture/reading.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace timeline {

namespace {

Lane read_lane(const MemberRecord& member, const RegionRecord& record, const Region& region)
{
    const auto at = [&](const std::atomic<Time>& time) {
        return time.load(std::memory_order_relaxed) - record.fork;
    };
    Lane lane;
    lane.member = member.number;
    lane.os_thread = member.os_thread.load(std::memory_order_relaxed);
    lane.initial = member.initial.load(std::memory_order_relaxed);
    if (member.thread_began.load(std::memory_order_relaxed) != 0)
        lane.thread_began = at(member.thread_began);
    lane.started = at(member.started);
    lane.body_ended = at(member.body_ended);
    // A worker is released at the next fork or at exit, which says nothing of this region: the
    // release is clipped at the join, and one that had not come yet waited until the join at
    // least. A team of one has no barrier to wait at. Only the release is clipped: a body outside
    // its region would be a fault to show.
    if (member.released.load(std::memory_order_relaxed) != 0)
        lane.released = std::min(at(member.released), region.span);
    else
        lane.released = region.team == 1 ? lane.body_ended : region.span;
    return lane;
}

}  // namespace

Run read_run(const Records& records)
{
    Run run;
    run.pid = records.pid;
    run.length = records.end - records.origin;
    run.runtime = records.runtime;

    // In the order of the forks; forks at one time keep the order in which they were published.
    // The keys are sorted apart from the records, which lie all over memory.
    std::vector<std::pair<Time, std::size_t>> order;
    order.reserve(records.regions.size());
    for (std::size_t index = 0; index < records.regions.size(); ++index) {
        // Where both sources saw a region (libomp starts its tools interface inside the first
        // fork of a GCC build), it is the one that reports the run's.
        if (records.regions[index]->source == records.runtime.source)
            order.emplace_back(records.regions[index]->fork, index);
    }
    std::sort(order.begin(), order.end());

    // A parent forks before its nested regions, so it has its number by the time they are read.
    std::unordered_map<const RegionRecord*, unsigned> numbers;
    run.regions.reserve(order.size());
    for (const auto& [fork, index] : order) {
        const RegionRecord& record = *records.regions[index];
        const Time join = record.join.load(std::memory_order_relaxed);
        const unsigned team =
            std::min(record.team.load(std::memory_order_relaxed), record.capacity);
        // A region whose join never came: the program ended inside it. One that no member
        // reported has nothing to draw.
        if (join == 0) {
            ++run.unjoined;
            continue;
        }
        if (team == 0)
            continue;
        Region region;
        region.number = static_cast<unsigned>(run.regions.size() + 1);
        region.level = record.level;
        region.team = team;
        region.fork = record.fork - records.origin;
        region.span = std::max<Time>(join - record.fork, 1);
        if (record.parent != nullptr) {
            const auto parent = numbers.find(record.parent->region);
            if (parent != numbers.end()) {
                region.parent = parent->second;
                region.parent_member = record.parent->number;
            }
        }
        region.lanes.reserve(team);
        for (unsigned number = 0; number < team; ++number)
            region.lanes.push_back(read_lane(record.members[number], record, region));
        numbers.emplace(&record, region.number);
        run.regions.push_back(std::move(region));
    }
    return run;
}

}  // namespace timeline

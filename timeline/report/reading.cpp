#include "report/reading.h"

#include "capture/lanes.h"
#include "model/figures.h"
#include "model/order.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace timeline {

namespace {

// What makes a site the one it is: all of it but its figures.
using SiteParts = std::tuple<std::string, std::string, unsigned, std::string,
                             std::optional<std::uint64_t>, unsigned>;
SiteParts parts_of(const Site& site)
{
    return {site.function, site.file, site.line, site.module, site.offset, site.inside};
}

// The MPI calls of every thread, from the run's start: in the order of their starts, threads in
// the order of their first calls where starts are equal.
void read_mpi(const Records& records, Run& run)
{
    std::vector<const MpiThreadRecord*> threads;
    for (const MpiThreadRecord* thread = records.mpi_threads; thread != nullptr;
         thread = thread->older)
        threads.push_back(thread);
    std::reverse(threads.begin(), threads.end());
    for (const MpiThreadRecord* thread : threads) {
        MpiThread& made = run.mpi_threads.emplace_back();
        made.os_thread = thread->os_thread;
        made.initial = thread->initial;
        made.dropped = thread->dropped.load(std::memory_order_relaxed);
        for (unsigned call = 0; call < mpi_call_count; ++call) {
            const std::uint64_t calls = thread->calls[call].load(std::memory_order_relaxed);
            if (calls != 0)
                made.totals.push_back({mpi_call_names[call], calls,
                                       thread->time[call].load(std::memory_order_relaxed)});
        }
        for (const MpiBlock* block = thread->first.load(std::memory_order_acquire);
             block != nullptr; block = block->next.load(std::memory_order_acquire)) {
            const std::uint32_t count = block->count.load(std::memory_order_acquire);
            for (const MpiSpan* span = block->spans(); span != block->spans() + count; ++span)
                run.mpi_calls.push_back({thread->os_thread, mpi_call_names[span->call],
                                         span->from - records.origin,
                                         std::max(span->from, span->to) - records.origin});
        }
    }
    sort_stably(run.mpi_calls, [](const MpiCall& a, const MpiCall& b) { return a.from < b.from; });
    if (records.mpi_initialised != 0)
        run.mpi_initialised = records.mpi_initialised - records.origin;
}

// What the chunks of a loop's events were, whether they are kept in the run or not: enough to
// tell whether they hand out each of its iterations once.
struct ChunkTally {
    std::uint64_t read = 0;
    bool within = true;  // of the loop's iterations
};

// What the member did inside its body, from its events, in times from the fork.
void read_inside(Lane& lane, const MemberDetail& detail, const RegionRecord& record,
                 Region& region, std::vector<ChunkTally>& tallies, const Records& records)
{
    // Inside the member's part of the region, whatever the clock said.
    const Time last = std::max(lane.released, lane.body_ended);
    const auto at = [&](Time time) { return std::clamp(time - record.fork, lane.started, last); };
    for (const EventBlock* block = detail.first.load(std::memory_order_acquire); block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
        const std::uint32_t count = block->count.load(std::memory_order_acquire);
        for (const Event* event_at = block->events(); event_at != block->events() + count;
             ++event_at) {
            const Event& event = *event_at;
            // In a region that a signal stopped, what began at the stop or after it, as the
            // members ran on while the run was read, is not drawn.
            if (!region.joined && event.from - record.fork >= region.span)
                continue;
            const Time from = at(event.from);
            const Time to = std::max(from, at(event.to));
            switch (event.kind()) {
            case EventKind::loop_info:
                if (event.loop_number() > region.loops.size()) {
                    region.loops.resize(event.loop_number());
                    Loop& loop = region.loops[event.loop_number() - 1];
                    loop.number = event.loop_number();
                    loop.schedule = event.schedule();
                    if (event.loop_iterations() != all_iterations)
                        loop.iterations = event.loop_iterations();
                }
                break;
            case EventKind::loop:
                // One still open when the run ended ends with the member's body.
                lane.loops.push_back({event.loop_number(), from,
                                      event.to != 0 ? to : std::max(from, lane.body_ended),
                                      event.chunks(), event.handed_iterations()});
                break;
            case EventKind::chunk: {
                if (event.loop_number() == 0 || event.loop_number() > region.loops.size())
                    break;
                if (tallies.size() < region.loops.size())
                    tallies.resize(region.loops.size());
                ChunkTally& tally = tallies[event.loop_number() - 1];
                const std::optional<std::uint64_t>& iterations =
                    region.loops[event.loop_number() - 1].iterations;
                ++tally.read;
                tally.within = tally.within && iterations && event.count() <= *iterations &&
                               event.first() <= *iterations - event.count();
                if (records.chunks)
                    lane.chunks.push_back(
                        {event.loop_number(), event.first(), event.count(), from, to});
                break;
            }
            case EventKind::task:
                lane.tasks.push_back({event.task(), event.created_by(), from, to});
                break;
            case EventKind::lock: {
                const LockKind kind = event.lock_kind();
                const std::string name = kind == LockKind::critical && records.critical_name
                                             ? records.critical_name(event.named_by())
                                             : std::string();
                const Time acquired = std::clamp(at(event.acquired()), from, to);
                lane.locks.push_back({kind, name, from, acquired, to});
                break;
            }
            case EventKind::wait:
                // The region's own barrier, where the runtime reports it as it does a
                // construct's, is the lane's barrier, not a wait inside the body.
                if (event.wait_kind() == WaitKind::implicit_barrier && from == lane.body_ended)
                    break;
                lane.waits.push_back({event.wait_kind(), from, to});
                break;
            case EventKind::construct:
                lane.constructs.push_back({event.construct_kind(),
                                           static_cast<unsigned>(event.section()), from, to});
                break;
            }
        }
    }
}

// Which of a region's loops have every chunk in the run, each iteration handed out once. The
// chunks of a loop whose runtime reports only some are left out, as they would draw a part of
// the loop as the whole; those kept of a loop whose later ones were dropped stay.
void check_chunks(Region& region, std::vector<ChunkTally>& tallies)
{
    tallies.resize(region.loops.size());
    count_chunks(region);
    for (Loop& loop : region.loops) {
        std::uint64_t handed = 0;
        for (const Lane& lane : region.lanes) {
            for (const LoopPart& part : lane.loops)
                handed += part.loop == loop.number ? part.iterations : 0;
        }
        const ChunkTally& tally = tallies[loop.number - 1];
        loop.chunks_dropped = tally.read < loop.chunks;
        loop.chunks_complete = loop.iterations && handed == *loop.iterations && loop.chunks > 0 &&
                               !loop.chunks_dropped && tally.within;
    }
    for (Lane& lane : region.lanes) {
        lane.chunks.erase(std::remove_if(lane.chunks.begin(), lane.chunks.end(),
                                         [&](const Chunk& chunk) {
                                             if (chunk.loop == 0 ||
                                                 chunk.loop > region.loops.size())
                                                 return true;
                                             const Loop& loop = region.loops[chunk.loop - 1];
                                             return !loop.chunks_complete &&
                                                    !loop.chunks_dropped;
                                         }),
                          lane.chunks.end());
    }
}

}  // namespace

Reader::Reader(const Records& records) : records_(records)
{
    run_.pid = records.pid;
    run_.host = records.host;
    run_.rank = records.rank;
    run_.origin = records.origin;
    run_.length = records.end - records.origin;
    run_.runtime = records.runtime;
    run_.stopped_by = records.stopped_by;
    run_.summed_only = records.summed_only;
    run_.unrecorded = records.unrecorded;
    read_mpi(records, run_);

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
    // Most often the order of publishing already, which costs a sort of many regions much more
    // than a look.
    if (!std::is_sorted(order.begin(), order.end()))
        std::sort(order.begin(), order.end());

    // Each site with the figures of its regions summed only, which their joins counted; those
    // read are added as they are read.
    std::vector<Site> sites(records.sites.size());
    std::vector<Site> apart(records.sites.size());
    for (std::size_t index = 0; index < records.sites.size(); ++index) {
        Site& site = sites[index];
        if (records.name_site)
            site = records.name_site(*records.sites[index], apart[index]);
        each_figure(*records.sites[index], site.figures, [](const auto& sum, auto& figure) {
            figure = sum.load(std::memory_order_relaxed);
        });
        site.figures.barriers_inferred = records.runtime.source == Source::interposition;
    }

    // Sites that share their parts are told apart where their lookup tells them apart (two calls
    // in one function without debug information). Those that still share them are one site, the
    // first seen, with their figures summed: copies of one call that the compiler made (a loop
    // unrolled) are one line of the program.
    if (records.name_site) {
        std::map<SiteParts, unsigned> sharing;
        for (const Site& site : sites)
            ++sharing[parts_of(site)];
        for (std::size_t index = 0; index < sites.size(); ++index) {
            if (sharing[parts_of(sites[index])] > 1) {
                apart[index].figures = sites[index].figures;
                sites[index] = std::move(apart[index]);
            }
        }
    }
    std::unordered_map<const SiteRecord*, unsigned> site_numbers;
    std::map<SiteParts, unsigned> named;  // the number of the site of each parts
    for (std::size_t index = 0; index < sites.size(); ++index) {
        const auto number = static_cast<unsigned>(run_.sites.size() + 1);
        const unsigned one =
            records.name_site ? named.emplace(parts_of(sites[index]), number).first->second
                              : number;
        if (one == number)
            run_.sites.push_back(std::move(sites[index]));
        else
            add_figures(run_.sites[one - 1].figures, sites[index].figures);
        site_numbers.emplace(records.sites[index], one);
    }

    // A parent forks before its nested regions, so it has its number by the time they are read.
    // Numbers count the regions summed only that joined before each fork too, so that they are
    // the regions' places among all; one summed only but kept, a site's longest, is read here
    // after all.
    std::uint64_t kept = 0;
    run_.regions.reserve(order.size());
    order_.reserve(order.size());
    for (const auto& [fork, index] : order) {
        const RegionRecord& record = *records.regions[index];
        const Time join = record.join.load(std::memory_order_relaxed);
        const unsigned team =
            std::min(record.team.load(std::memory_order_relaxed), record.capacity);
        // A region whose join never came: the program ended inside it, and it is counted; or a
        // signal stopped the run in it, and it is drawn to the stop. One that no member reported
        // has nothing to draw.
        const bool joined = join != 0;
        if (!joined && records.stopped_by == 0) {
            ++run_.unjoined;
            continue;
        }
        if (team == 0)
            continue;
        Region region;
        region.joined = joined;
        const std::uint64_t place = run_.regions.size() + 1 + record.summed_before - kept;
        region.number = static_cast<unsigned>(
            run_.regions.empty() ? place
                                 : std::max<std::uint64_t>(place, run_.regions.back().number + 1));
        region.level = record.level;
        region.team = team;
        region.fork = record.fork - records.origin;
        region.span = std::max<Time>((joined ? join : records.end) - record.fork, 1);
        if (const auto site = site_numbers.find(record.site); site != site_numbers.end()) {
            region.site = site->second;
            // It counts at its site here, unless it is summed only, which its join counted; one
            // that a signal stopped never reached its join, and counts to the stop.
            if (!joined || !record.summed_only) {
                Figures figures = read_figures(record, region.span, team);
                figures.open = joined ? 0 : 1;
                add_figures(run_.sites[region.site - 1].figures, figures);
            }
        }
        if (const MemberRecord* forker = record.known_parent()) {
            // Among those read already, which are in the order of their forks.
            const RegionRecord* parent = forker->region;
            for (auto at = std::lower_bound(order_.begin(), order_.end(), parent->fork,
                                            [](const RegionRecord* read, Time time) {
                                                return read->fork < time;
                                            });
                 at != order_.end() && (*at)->fork == parent->fork; ++at) {
                if (*at == parent) {
                    region.parent = run_.regions[static_cast<std::size_t>(at - order_.begin())].number;
                    region.parent_member = forker->number;
                }
            }
        }
        run_.regions.push_back(std::move(region));
        order_.push_back(&record);
        if (record.summed_only)
            ++kept;
    }
    run_.summed_only -= std::min(kept, run_.summed_only);
}

void Reader::read(std::size_t first, std::size_t last)
{
    std::vector<std::pair<std::pair<Time, std::size_t>, TaskRun*>> runs;
    for (std::size_t index = first; index < last; ++index) {
        Region& region = run_.regions[index];
        const RegionRecord& record = *order_[index];
        region.lanes.reserve(region.team);
        std::vector<ChunkTally> tallies;
        for (unsigned number = 0; number < region.team; ++number) {
            const MemberRecord& member = record.members[number];
            region.lanes.push_back(read_lane(member, record, region.span, region.team));
            if (const MemberDetail* detail = detail_of(member)) {
                read_inside(region.lanes.back(), *detail, record, region, tallies, records_);
                region.untimed_tasks += detail->untimed_tasks.load(std::memory_order_relaxed);
            }
        }
        check_chunks(region, tallies);
        for (Lane& lane : region.lanes) {
            for (TaskRun& task : lane.tasks)
                runs.push_back({{region.fork + task.from, runs.size()}, &task});
        }
    }
    // Tasks numbered by time, then in the order of reading, whatever ids the source gave. (Sorted
    // on the keys, without std::stable_sort, whose buffer clang 19 calls deprecated in
    // libstdc++ 12.)
    std::sort(runs.begin(), runs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [key, task] : runs)
        task->task = task_numbers_.emplace(task->task, task_numbers_.size() + 1).first->second;
}

void Reader::empty(std::size_t first, std::size_t last)
{
    for (std::size_t index = first; index < last; ++index) {
        Region& region = run_.regions[index];
        std::vector<Lane>().swap(region.lanes);
        std::vector<Loop>().swap(region.loops);
        region.untimed_tasks = 0;
    }
}

std::size_t Reader::events(std::size_t index) const
{
    const RegionRecord& record = *order_[index];
    std::size_t count = 0;
    for (unsigned number = 0; number < run_.regions[index].team; ++number) {
        const MemberDetail* detail = detail_of(record.members[number]);
        for (const EventBlock* block = detail != nullptr
                                           ? detail->first.load(std::memory_order_acquire)
                                           : nullptr;
             block != nullptr; block = block->next.load(std::memory_order_acquire))
            count += block->count.load(std::memory_order_acquire);
    }
    return count;
}

Run read_light(const Records& records)
{
    Reader reader(records);
    return std::move(reader.run());
}

Run read_run(const Records& records)
{
    Reader reader(records);
    reader.read(0, reader.run().regions.size());
    return std::move(reader.run());
}

}  // namespace timeline

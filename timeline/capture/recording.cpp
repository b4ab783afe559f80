#include "capture/recording.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#elif defined(__APPLE__)
#include <pthread.h>
#endif

namespace timeline {

Time now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint64_t os_thread_id()
{
#if defined(__linux__)
    return static_cast<std::uint64_t>(syscall(SYS_gettid));
#elif defined(__APPLE__)
    std::uint64_t id = 0;
    pthread_threadid_np(nullptr, &id);
    return id;
#endif
}

namespace {

// Newest first. A source pushes its regions from any thread.
std::atomic<RegionRecord*> regions{nullptr};

Time loaded;

// Time zero is when the loader runs the library's initialisers, before the program's main.
__attribute__((constructor)) void mark_origin()
{
    loaded = now();
}

void copy(char* destination, std::size_t size, const char* source)
{
    const std::size_t length = std::min(std::strlen(source), size - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

std::atomic<bool> claimed{false};

// Records come from large blocks that each thread carves up alone: a fork takes no lock and no
// call of malloc, which would show in a program of many short regions. Nothing is ever freed.
// None when memory runs out: that region goes unrecorded.
void* carve(std::size_t size)
{
    constexpr std::size_t line = alignof(MemberRecord);
    constexpr std::size_t block = std::size_t{1} << 20;
    thread_local char* next = nullptr;
    thread_local std::size_t left = 0;
    size = (size + line - 1) / line * line;
    if (size > left) {
        const std::size_t bytes = std::max(block, size);
        next = static_cast<char*>(std::aligned_alloc(line, bytes));
        if (next == nullptr) {
            left = 0;
            return nullptr;
        }
        left = bytes;
    }
    void* memory = next;
    next += size;
    left -= size;
    return memory;
}

}  // namespace

RuntimeRecord runtime;

void MemberRecord::start(Time time, std::uint64_t thread, bool is_initial)
{
    started.store(time, std::memory_order_relaxed);
    os_thread.store(thread, std::memory_order_relaxed);
    initial.store(is_initial, std::memory_order_relaxed);
}

void MemberRecord::end_body(Time time)
{
    Time none = 0;
    body_ended.compare_exchange_strong(none, time, std::memory_order_relaxed);
}

MemberRecord* RegionRecord::member(unsigned number)
{
    return number < capacity ? &members[number] : nullptr;
}

RegionRecord* open_region(Time fork, unsigned capacity, MemberRecord* parent)
{
    // The members follow the region, each on a cache line of its own.
    constexpr std::size_t head =
        (sizeof(RegionRecord) + alignof(MemberRecord) - 1) / alignof(MemberRecord) *
        alignof(MemberRecord);
    auto* memory = static_cast<char*>(carve(head + sizeof(MemberRecord) * capacity));
    if (memory == nullptr)
        return nullptr;
    auto* region = new (memory) RegionRecord;
    region->fork = fork;
    region->capacity = capacity;
    region->parent = parent;
    region->level = parent != nullptr ? parent->region->level + 1 : 1;
    region->members = new (memory + head) MemberRecord[capacity];
    for (unsigned number = 0; number < capacity; ++number) {
        region->members[number].region = region;
        region->members[number].number = number;
    }
    return region;
}

void publish(RegionRecord* region)
{
    region->older = regions.load(std::memory_order_relaxed);
    while (!regions.compare_exchange_weak(region->older, region, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
}

void acquire_regions()
{
    (void)regions.load(std::memory_order_acquire);
}

void identify_runtime(Source source, const void* address, const char* version)
{
    // The tools interface, where it is active, says more than the entry points do: it names
    // the runtime even after interposition did, at the fork in which the runtime started it.
    if (claimed.exchange(true) && source != Source::ompt)
        return;
    runtime.source = source;
    Dl_info info{};
    if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
        // The file itself rather than the link that the program named: libomp.so.5 is a link
        // to the file whose name says which LLVM it comes from.
        char* resolved = realpath(info.dli_fname, nullptr);
        copy(runtime.library, sizeof runtime.library,
             resolved != nullptr ? resolved : info.dli_fname);
        std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own
    }
    copy(runtime.version, sizeof runtime.version, version != nullptr ? version : "");
    runtime.known.store(true, std::memory_order_release);
}

Run finished_run()
{
    Run run;
    run.pid = static_cast<std::uint64_t>(getpid());
    run.length = now() - loaded;
    if (runtime.known.load(std::memory_order_acquire)) {
        run.runtime.source = runtime.source;
        run.runtime.library = runtime.library;
        run.runtime.version = runtime.version;
    }

    std::vector<RegionRecord*> records;
    for (RegionRecord* record = regions.load(std::memory_order_acquire); record != nullptr;
         record = record->older)
        records.push_back(record);
    // Oldest first, then in the order of the forks; forks at one time keep the order in which
    // they were published.
    // The keys are sorted apart from the records, which lie all over memory.
    std::reverse(records.begin(), records.end());
    std::vector<std::pair<Time, std::size_t>> order;
    order.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index)
        order.emplace_back(records[index]->fork, index);
    std::sort(order.begin(), order.end());
    run.regions.reserve(records.size());

    // A region whose join never came (the program ended inside it) is left out, and so is one
    // that no member reported.
    for (const auto& [fork, index] : order) {
        RegionRecord* record = records[index];
        const Time join = record->join.load(std::memory_order_relaxed);
        const unsigned team = std::min(record->team.load(std::memory_order_relaxed),
                                       record->capacity);
        if (join == 0 || team == 0)
            continue;
        Region region;
        region.number = static_cast<unsigned>(run.regions.size() + 1);
        region.level = record->level;
        region.team = team;
        region.fork = record->fork - loaded;
        region.span = std::max<Time>(join - record->fork, 1);
        // A parent forked first, so it has its number by now, if it is drawn at all.
        if (record->parent != nullptr && record->parent->region->number != 0) {
            region.parent = record->parent->region->number;
            region.parent_member = record->parent->number;
        }
        const auto at = [&](const std::atomic<Time>& time) {
            return time.load(std::memory_order_relaxed) - record->fork;
        };
        region.lanes.reserve(team);
        for (unsigned number = 0; number < team; ++number) {
            const MemberRecord& member = record->members[number];
            Lane lane;
            lane.member = number;
            lane.os_thread = member.os_thread.load(std::memory_order_relaxed);
            lane.initial = member.initial.load(std::memory_order_relaxed);
            if (member.thread_began.load(std::memory_order_relaxed) != 0)
                lane.thread_began = at(member.thread_began);
            lane.started = at(member.started);
            lane.body_ended = at(member.body_ended);
            // A worker is released at the next fork or at exit, which says nothing of this
            // region: the release is clipped at the join, and one that had not come yet waited
            // until the join at least. A team of one has no barrier to wait at. Only the release
            // is clipped: a body outside its region would be a fault to show.
            if (member.released.load(std::memory_order_relaxed) != 0)
                lane.released = std::min(at(member.released), region.span);
            else
                lane.released = team == 1 ? lane.body_ended : region.span;
            region.lanes.push_back(lane);
        }
        record->number = region.number;
        run.regions.push_back(std::move(region));
    }
    return run;
}

}  // namespace timeline

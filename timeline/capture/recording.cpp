#include "capture/recording.h"

#include "capture/inside.h"
#include "capture/settings.h"
#include "capture/sites.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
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

Time load_time;

// Time zero is when the loader runs the library's initialisers, before the program's main.
__attribute__((constructor)) void mark_origin()
{
    load_time = now();
}

void copy(char* destination, std::size_t size, const char* source)
{
    const std::size_t length = std::min(std::strlen(source), size - 1);
    std::memcpy(destination, source, length);
    destination[length] = '\0';
}

// Which source watches the run, set once, by the first source to report; and the runtime's own
// words for itself.
struct RuntimeRecord {
    std::atomic<bool> known{false};
    std::atomic<Source> source{Source::ompt};
    char library[4096] = {};
    char version[256] = {};
    // Where the runtime's library and this one are loaded, each from its lowest segment to the
    // end of its highest.
    std::atomic<std::uintptr_t> runtime_low{0}, runtime_high{0}, own_low{0}, own_high{0};
};
RuntimeRecord runtime;

// The span of the loaded module that holds `address`, found by dl_iterate_phdr; empty if none.
struct ModuleSpan {
    std::uintptr_t address = 0;
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

ModuleSpan module_span(const void* address)
{
    ModuleSpan span;
    span.address = reinterpret_cast<std::uintptr_t>(address);
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* data) {
            auto& wanted = *static_cast<ModuleSpan*>(data);
            std::uintptr_t low = UINTPTR_MAX;
            std::uintptr_t high = 0;
            for (std::size_t index = 0; index < info->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[index];
                if (segment.p_type != PT_LOAD)
                    continue;
                low = std::min<std::uintptr_t>(low, info->dlpi_addr + segment.p_vaddr);
                high = std::max<std::uintptr_t>(
                    high, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
            }
            if (wanted.address < low || wanted.address >= high)
                return 0;
            wanted.low = low;
            wanted.high = high;
            return 1;
        },
        &span);
    return span;
}

// The tool's bound for records, which the settings give. Detail may take three quarters of it;
// the rest is kept for regions, members and loops.
std::atomic<std::size_t> taken{0};

// Takes `bytes` more of what `taken` counts; false where that would pass `share`.
bool take_within(std::atomic<std::size_t>& taken, std::size_t bytes, std::size_t share)
{
    std::size_t now_taken = taken.load(std::memory_order_relaxed);
    do {
        if (now_taken + bytes > share)
            return false;
    } while (!taken.compare_exchange_weak(now_taken, now_taken + bytes,
                                          std::memory_order_relaxed));
    return true;
}

// Takes `bytes` of the bound for `purpose`; false where that would pass its share.
bool take(std::size_t bytes, Purpose purpose)
{
    const std::size_t bound = settings().records;
    return take_within(taken, bytes, purpose == Purpose::detail ? bound / 4 * 3 : bound);
}

}  // namespace

// Records come from blocks that each thread carves up alone: a fork takes no lock and no call of
// malloc, which would show in a program of many short regions. A thread's first block is small,
// for the many threads that record little; the later ones are large, and mapped with their pages
// present, since a fault a page would cost more than what the page records. Nothing is ever
// freed.
void* carve(std::size_t size, Purpose purpose)
{
    constexpr std::size_t line = alignof(MemberRecord);
    constexpr std::size_t first_block = std::size_t{64} << 10;
    // A sixteenth of the bound at most, so that a small bound is still shared out finely.
    const std::size_t block =
        std::clamp(settings().records / 16, first_block, std::size_t{1} << 20);
    thread_local char* next = nullptr;
    thread_local std::size_t left = 0;
    thread_local bool first = true;
    size = (size + line - 1) / line * line;
    if (size > left) {
        const std::size_t bytes = std::max(first ? first_block : block, size);
        if (!take(bytes, purpose))
            return nullptr;
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | (first ? 0 : MAP_POPULATE), -1, 0);
        if (memory == MAP_FAILED) {
            left = 0;
            return nullptr;
        }
        next = static_cast<char*>(memory);
        left = bytes;
        first = false;
    }
    void* memory = next;
    next += size;
    left -= size;
    return memory;
}

namespace {
thread_local const EntryCall* passing_on = nullptr;
}  // namespace

void set_entry_call(const EntryCall* call)
{
    passing_on = call;
}

const EntryCall* entry_call()
{
    return passing_on;
}

Time loaded()
{
    return load_time;
}

namespace {

std::atomic<std::uint64_t> summed{0};
std::atomic<std::uint64_t> unrecorded{0};

// The ringed regions published since the recording's thread last took them, newest first.
std::atomic<RegionRecord*> ringed_regions{nullptr};
// The rings' room: half of the bound again, and enough at least for a recording's thread that
// a busy machine holds up for a while (16 MiB, some ten thousand rooms of a team of two).
std::atomic<std::size_t> ringed_bytes{0};
std::size_t ring_share()
{
    return std::max(settings().records / 2, std::size_t{16} << 20);
}
// What a full ring calls; none while regions past the bound are not rung.
std::atomic<void (*)()> wake_ring{nullptr};

std::size_t room_bytes(unsigned capacity)
{
    return region_head + (sizeof(MemberRecord) + sizeof(Inside)) * std::size_t{capacity};
}

}  // namespace

Room make_room(unsigned capacity)
{
    const std::size_t bytes = room_bytes(capacity);
    void* memory =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return {};
    auto* start = static_cast<char*>(memory);
    Room room;
    room.region = new (start) RegionRecord;
    room.region->members = new (start + region_head) MemberRecord[capacity];
    room.insides = reinterpret_cast<Inside*>(start + region_head +
                                             sizeof(MemberRecord) * std::size_t{capacity});
    room.capacity = capacity;
    return room;
}

namespace {

// The room past the bound in which a thread records the regions that it forks at one level,
// each in turn. What it outgrows is kept, as a late worker may still write into it.
constexpr unsigned reused_levels = 8;

// Room for a region summed only, of `capacity` members.
RegionRecord* summed_room(unsigned capacity)
{
    const Room room = make_room(capacity);
    if (room.region != nullptr) {
        room.region->summed_only = true;
        room.region->insides = room.insides;
    }
    return room.region;
}

// The next room of a thread's ring, of which `at` is the one taken last, once the recording has
// handed it back; else a new one after `at`, while the rings may grow, which says that the
// recording's thread is behind. None past that: the region is not recorded.
RegionRecord* ringed_region(RegionRecord*& at, unsigned capacity)
{
    if (at != nullptr) {
        RegionRecord* next = at->ring;
        if (!next->out.load(std::memory_order_acquire)) {
            if (next->capacity >= capacity) {
                at = next;
                return next;
            }
            // Too small for this team, it leaves the ring; it is kept, as a late worker may
            // still write into it.
            if (next == at)
                at = nullptr;
            else
                at->ring = next->ring;
        }
    }
    if (!take_within(ringed_bytes, room_bytes(capacity), ring_share()))
        return nullptr;
    RegionRecord* made = summed_room(capacity);
    if (made == nullptr)
        return nullptr;
    made->ringed = true;
    made->ring = at != nullptr ? at->ring : made;
    if (at != nullptr)
        at->ring = made;
    at = made;
    if (void (*wake)() = wake_ring.load(std::memory_order_relaxed))
        wake();
    return made;
}

RegionRecord* reused_region(unsigned level, unsigned capacity)
{
    thread_local RegionRecord* reused[reused_levels] = {};
    thread_local RegionRecord* rings[reused_levels] = {};
    if (level > reused_levels)
        return nullptr;
    RegionRecord* region = wake_ring.load(std::memory_order_relaxed) != nullptr
                               ? ringed_region(rings[level - 1], capacity)
                               : nullptr;
    if (region == nullptr) {
        RegionRecord*& room = reused[level - 1];
        if (room == nullptr || room->capacity < capacity)
            room = summed_room(capacity);
        region = room;
        if (region == nullptr)
            return nullptr;
    }
    region->out.store(region->ringed, std::memory_order_relaxed);
    region->join.store(0, std::memory_order_relaxed);
    region->team.store(0, std::memory_order_relaxed);
    region->body = nullptr;
    region->data = nullptr;
    return region;
}

// What reading a region takes at the end (its light Region and its place in the lists that
// sort and number the regions), charged to the bound with its record, so that the bound holds
// all that the tool keeps per region. Taken from the bound a few KiB at a time, and never
// touched here, so that it costs no memory until the reading.
bool charge_reading()
{
    constexpr std::size_t reading = 160;
    constexpr std::size_t at_once = std::size_t{16} << 10;
    thread_local std::size_t credit = 0;
    if (credit < reading) {
        if (!take(at_once, Purpose::region))
            return false;
        credit += at_once;
    }
    credit -= reading;
    return true;
}

}  // namespace

RegionRecord* open_region(Source source, Time fork, unsigned capacity, MemberRecord* parent,
                          const void* site)
{
    const unsigned level = parent != nullptr ? parent->region->level + 1 : 1;
    auto* memory =
        charge_reading()
            ? static_cast<char*>(carve(region_head + sizeof(MemberRecord) * capacity,
                                       Purpose::region))
            : nullptr;
    RegionRecord* region = memory != nullptr ? new (memory) RegionRecord
                                             : reused_region(level, capacity);
    if (region == nullptr)
        return nullptr;
    memory = reinterpret_cast<char*>(region);
    region->source = source;
    region->site = site_of_fork(site, parent);
    region->summed_before = summed.load(std::memory_order_relaxed);
    region->fork = fork;
    region->capacity = capacity;
    region->parent = parent;
    region->parent_generation =
        parent != nullptr ? parent->region->generation.load(std::memory_order_relaxed) : 0;
    region->level = level;
    // Carved memory is fresh, and zero. A reused room's members are the last region's, made
    // anew, and lead to their region at once for a worker that comes late to the last one.
    auto* members = reinterpret_cast<MemberRecord*>(memory + region_head);
    if (region->summed_only) {
        members = new (members) MemberRecord[capacity];
        for (unsigned number = 0; number < capacity; ++number) {
            members[number].region = region;
            members[number].number = number;
        }
    }
    region->members = members;
    // A new generation, released to the members as publishing releases a new region.
    if (region->summed_only)
        region->generation.fetch_add(1, std::memory_order_release);
    else
        fetch_next(*region);
    return region;
}

void count_summed(const RegionRecord& region)
{
    if (!region.summed_only)
        return;
    summed.fetch_add(1, std::memory_order_relaxed);
    if (!region.ringed && wake_ring.load(std::memory_order_relaxed) != nullptr)
        unrecorded.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t summed_regions()
{
    return summed.load(std::memory_order_relaxed);
}

std::uint64_t unrecorded_regions()
{
    return unrecorded.load(std::memory_order_relaxed);
}

void publish(RegionRecord* region)
{
    if (region->summed_only && !region->ringed)
        return;
    std::atomic<RegionRecord*>& list = region->ringed ? ringed_regions : regions;
    region->older = list.load(std::memory_order_relaxed);
    while (!list.compare_exchange_weak(region->older, region, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
}

void ring_past_bound(void (*wake)())
{
    wake_ring.store(wake, std::memory_order_relaxed);
}

RegionRecord* take_ringed()
{
    return ringed_regions.exchange(nullptr, std::memory_order_acquire);
}

#if defined(TIMELINE_THREAD_SANITIZER)
void acquire_region(const RegionRecord* region)
{
    (void)regions.load(std::memory_order_acquire);
    if (region != nullptr)
        (void)region->generation.load(std::memory_order_acquire);
}
#endif

const RegionRecord* newest_region()
{
    return regions.load(std::memory_order_acquire);
}

void identify_runtime(Source source, const void* address, const char* version)
{
    if (runtime.known.load(std::memory_order_acquire) && source != Source::ompt)
        return;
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
    const ModuleSpan library = module_span(address);
    const ModuleSpan own = module_span(reinterpret_cast<const void*>(&identify_runtime));
    runtime.runtime_low.store(library.low, std::memory_order_relaxed);
    runtime.runtime_high.store(library.high, std::memory_order_relaxed);
    runtime.own_low.store(own.low, std::memory_order_relaxed);
    runtime.own_high.store(own.high, std::memory_order_relaxed);
    runtime.source.store(source, std::memory_order_relaxed);
    runtime.known.store(true, std::memory_order_release);
}

bool reported_by(Source source)
{
    return runtime.known.load(std::memory_order_acquire) &&
           runtime.source.load(std::memory_order_relaxed) == source;
}

bool identified_runtime(Source& source, const char*& library, const char*& version)
{
    if (!runtime.known.load(std::memory_order_acquire))
        return false;
    source = runtime.source.load(std::memory_order_relaxed);
    library = runtime.library;
    version = runtime.version;
    return true;
}

bool runtime_code(const void* address)
{
    if (!runtime.known.load(std::memory_order_acquire))
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto in = [at](const std::atomic<std::uintptr_t>& low,
                         const std::atomic<std::uintptr_t>& high) {
        return at >= low.load(std::memory_order_relaxed) &&
               at < high.load(std::memory_order_relaxed);
    };
    return in(runtime.runtime_low, runtime.runtime_high) || in(runtime.own_low, runtime.own_high);
}

}  // namespace timeline

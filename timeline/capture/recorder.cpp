#include "capture/recorder.h"

#include "capture/mpi_records.h"
#include "capture/recording.h"
#include "capture/recording_file.h"
#include "capture/settings.h"
#include "capture/sites.h"
#include "message.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace timeline {

namespace {

// Often enough that a killed run loses little and that the end of the run has little left to
// write, seldom enough that the thread costs nothing.
constexpr int tick_milliseconds = 20;
// A region whose members have not all said that they left it a second after its join is
// written all the same: one of them may never say so.
constexpr Time longest_wait = 1'000'000'000;
// A block is written whole once it holds this much, whatever the time.
constexpr std::size_t block_bytes = std::size_t{1} << 20;

// The build ID of the module that holds `address`, in hex; empty where it has none.
std::string build_id(std::uintptr_t address)
{
    struct Search {
        std::uintptr_t address;
        std::string id;
    } search{address, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* data) {
            auto& wanted = *static_cast<Search*>(data);
            bool holds = false;
            for (std::size_t index = 0; index < info->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[index];
                const std::uintptr_t low = info->dlpi_addr + segment.p_vaddr;
                holds = holds || (segment.p_type == PT_LOAD && wanted.address >= low &&
                                  wanted.address < low + segment.p_memsz);
            }
            if (!holds)
                return 0;
            for (std::size_t index = 0; index < info->dlpi_phnum; ++index) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[index];
                if (segment.p_type != PT_NOTE)
                    continue;
                // The loader gives where the module is as a number.
                // NOLINTNEXTLINE(performance-no-int-to-ptr)
                const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr +
                                                                       segment.p_vaddr);
                const unsigned char* end = at + segment.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) note{};
                    std::memcpy(&note, at, sizeof note);
                    const unsigned char* name = at + sizeof note;
                    const unsigned char* desc = name + ((note.n_namesz + 3) & ~3U);
                    if (desc + note.n_descsz > end)
                        break;
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                        std::memcmp(name, "GNU", 4) == 0) {
                        static const char digits[] = "0123456789abcdef";
                        for (std::size_t byte = 0; byte < note.n_descsz; ++byte) {
                            wanted.id += digits[desc[byte] >> 4];
                            wanted.id += digits[desc[byte] & 0xF];
                        }
                        return 1;
                    }
                    at = desc + ((note.n_descsz + 3) & ~3U);
                }
            }
            return 1;
        },
        &search);
    return search.id;
}

// All that the thread keeps, made once and never destroyed: the program's static destructors
// may run before the run's end is written.
struct Recorder {
    std::mutex writing;
    int file = -1;
    int error = 0;  // the first write that failed, after which nothing more is written
    Time origin = 0;
    Source source = Source::ompt;
    bool runtime_written = false;
    std::unordered_map<const SiteRecord*, std::uint64_t> sites;  // each one's index + 1
    std::vector<const SiteRecord*> site_list;                   // in their order
    const RegionRecord* newest = nullptr;  // the newest region found so far
    std::uint64_t regions = 0;             // found so far
    std::deque<RegionRecord*> waiting;     // found, not yet written, in the order of publishing
    std::unordered_set<std::uint64_t> named;
    std::vector<std::uint64_t> named_list;
    BlockWriter block;
    bool ended = false;  // the end's regions are written: the report adds the rest
    int wake = -1;  // an eventfd that a full ring writes to
    MpiWriting mpi;

    void write(const std::string& bytes)
    {
        if (error == 0 && !write_all(file, bytes))
            error = errno;
    }

    void runtime_block()
    {
        Source now_source = Source::ompt;
        const char* library = "";
        const char* version = "";
        if (!identified_runtime(now_source, library, version) ||
            (runtime_written && now_source == source))
            return;
        source = now_source;
        runtime_written = true;
        BlockWriter runtime;
        Process process;
        process.pid = static_cast<std::uint64_t>(getpid());
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0)
            process.host = host;
        process.rank = settings().rank;
        process.origin = origin;
        write_runtime(runtime, source, library, version, process);
        write(runtime.frame(BlockKind::runtime));
    }

    // The sites made since, in order, each with its index; one still being made stops them
    // until the next time.
    void write_sites()
    {
        BlockWriter written;
        for (std::size_t index = sites.size(); index < sites_seen(); ++index) {
            const SiteRecord* site = site_at(index);
            if (site == nullptr)
                break;
            const auto around = site->around != nullptr ? sites.find(site->around) : sites.end();
            write_site(written, index, *site,
                       site->inside ? std::string()
                                    : build_id(site->address.load(std::memory_order_relaxed) - 1),
                       around != sites.end() ? around->second : 0);
            sites.emplace(site, index + 1);
            site_list.push_back(site);
        }
        if (!written.empty())
            write(written.frame(BlockKind::sites));
    }

    static void name_lock(std::uint64_t address, void* context)
    {
        auto& self = *static_cast<Recorder*>(context);
        if (self.named.insert(address).second)
            self.named_list.push_back(address);
    }

    // Written, a ringed region's room goes back to its ring.
    void add_region(const RegionRecord& region)
    {
        const auto site = region.site != nullptr ? sites.find(region.site) : sites.end();
        write_region(block, region, site != sites.end() ? site->second : 0, origin, &name_lock,
                     this);
        if (region.ringed)
            region.out.store(false, std::memory_order_release);
        if (block.size() >= block_bytes)
            write(block.frame(BlockKind::regions));
    }

    // Whether a region's members write no more of it: they have all left it, or for a source
    // whose members leave before the join, it has joined.
    static bool written_whole(const RegionRecord& region, Time join, Time time)
    {
        if (join == 0)
            return false;
        if (region.source == Source::interposition || time - join > longest_wait)
            return true;
        const unsigned members =
            std::min(region.team.load(std::memory_order_relaxed), region.capacity);
        for (unsigned number = 0; number < members; ++number) {
            if (!region.members[number].finished.load(std::memory_order_acquire))
                return false;
        }
        return true;
    }

    // The regions published since the last time, numbered in the order of publishing, then
    // those that are written whole, or all of them at the end.
    void write_regions(bool at_end)
    {
        const RegionRecord* found = newest_region();
        std::vector<RegionRecord*> fresh;
        for (const RegionRecord* region = found; region != nullptr && region != newest;
             region = region->older)
            fresh.push_back(const_cast<RegionRecord*>(region));  // its number is this thread's
        newest = found;
        const std::size_t ordinary = fresh.size();
        for (RegionRecord* region = take_ringed(); region != nullptr; region = region->older)
            fresh.push_back(region);
        // Each list newest first, the ordinary ones first.
        std::reverse(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(ordinary));
        std::reverse(fresh.begin() + static_cast<std::ptrdiff_t>(ordinary), fresh.end());
        for (RegionRecord* region : fresh) {
            region->recorded_as = ++regions;
            waiting.push_back(region);
        }
        const Time time = now();
        std::deque<RegionRecord*> left;
        for (RegionRecord* region : waiting) {
            const Time join = region->join.load(std::memory_order_acquire);
            // Its site must be written first, which a site still being made is not.
            if (at_end || (written_whole(*region, join, time) &&
                           (region->site == nullptr || sites.count(region->site) != 0)))
                add_region(*region);
            else
                left.push_back(region);
        }
        waiting.swap(left);
        if (at_end) {
            // The sites' longest regions past the bound, still counted as summed only.
            for (std::size_t index = 0; index < sites_seen(); ++index) {
                const SiteRecord* site = site_at(index);
                if (const RegionRecord* kept =
                        site != nullptr ? site->kept.load(std::memory_order_acquire) : nullptr)
                    add_region(*kept);
            }
        }
        if (!block.empty())
            write(block.frame(BlockKind::regions));
    }

    void tick(bool at_end)
    {
        const std::lock_guard<std::mutex> lock(writing);
        if (file < 0 || error != 0 || ended)
            return;
        ended = at_end;
        runtime_block();
        write_sites();
        write_regions(at_end);
        write(mpi.blocks(origin, at_end));
        // Once nothing more is written, regions past the bound need not wait for it.
        if (error != 0 || ended)
            ring_past_bound(nullptr);
    }
};

// Made by the first fork, and read by the thread that ends the run, which may be another.
std::atomic<Recorder*> recorder{nullptr};
std::atomic<bool> ending{false};

void wake()
{
    const Recorder* const self = recorder.load(std::memory_order_acquire);
    const std::uint64_t one = 1;
    if (self != nullptr)
        (void)!write(self->wake, &one, sizeof one);
}

void* record(void* made)
{
    auto* self = static_cast<Recorder*>(made);
    while (!ending.load(std::memory_order_acquire)) {
        pollfd woken{self->wake, POLLIN, 0};
        if (poll(&woken, 1, tick_milliseconds) > 0) {
            std::uint64_t count = 0;
            (void)!read(self->wake, &count, sizeof count);
        }
        self->tick(false);
    }
    return nullptr;
}

}  // namespace

void start_recording()
{
    // Called at every fork: the first call alone goes further.
    static std::atomic<bool> started{false};
    if (started.load(std::memory_order_relaxed) || started.exchange(true))
        return;
    const char* path = settings().record;
    if (path == nullptr || !drawn_here())
        return;
    auto* made = new Recorder;  // NOLINT(cppcoreguidelines-owning-memory): kept to the end
    made->origin = loaded();
    made->file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (made->file < 0) {
        tell(std::string("cannot write ") + path + ": " + std::strerror(errno));
        return;
    }
    made->write(recording_start());
    made->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    recorder.store(made, std::memory_order_release);
    ring_past_bound(&wake);
    // The thread blocks every signal, so that the program's threads take them as before.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &record, made) == 0)
        pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int finish_recording()
{
    Recorder* const self = recorder.load(std::memory_order_acquire);
    if (self == nullptr)
        return -1;
    ending.store(true, std::memory_order_release);
    self->tick(true);
    const std::lock_guard<std::mutex> lock(self->writing);
    if (self->error != 0) {
        tell(std::string("cannot write ") + settings().record + ": " + std::strerror(self->error));
        return -1;
    }
    return self->file;
}

std::size_t recorded_sites(const SiteRecord* const*& sites)
{
    Recorder* const self = recorder.load(std::memory_order_acquire);
    if (self == nullptr)
        return 0;
    sites = self->site_list.data();
    return self->site_list.size();
}

std::size_t named_locks(const std::uint64_t*& addresses)
{
    Recorder* const self = recorder.load(std::memory_order_acquire);
    if (self == nullptr)
        return 0;
    addresses = self->named_list.data();
    return self->named_list.size();
}

}  // namespace timeline

#include "capture/sites.h"

#include <algorithm>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

namespace timeline {

namespace {

// Open addressing over a table that is never resized: a program has tens or hundreds of sites.
constexpr std::size_t site_slots = 4096;
SiteRecord table[site_slots];
std::atomic<std::size_t> made{0};
// The order of first sight, by index into the table.
std::atomic<std::uint32_t> order[site_slots];

// The site of `key`, made if new, with `fill` giving a new one what it is before it takes its
// place in the order; none where the table is full.
template <typename Fill>
SiteRecord* site_of_key(std::uint64_t key, Fill fill)
{
    std::size_t slot = static_cast<std::size_t>((key >> 2) * 0x9E3779B97F4A7C15ULL) % site_slots;
    for (std::size_t probe = 0; probe < site_slots; ++probe, slot = (slot + 1) % site_slots) {
        SiteRecord& site = table[slot];
        std::uint64_t present = site.address.load(std::memory_order_acquire);
        if (present == key)
            return &site;
        if (present != 0 || !site.address.compare_exchange_strong(present, key,
                                                                  std::memory_order_acq_rel)) {
            if (present == key)
                return &site;
            continue;
        }
        fill(site);
        order[made.fetch_add(1, std::memory_order_acq_rel)].store(
            static_cast<std::uint32_t>(slot) + 1, std::memory_order_release);
        return &site;
    }
    return nullptr;
}

// The key of the site inside a task outside any region: a byte of this file's, which is neither
// code nor a site.
const char outside_regions = 0;

}  // namespace

SiteRecord* site_of(const void* address)
{
    const auto key = reinterpret_cast<std::uint64_t>(address);
    if (key == 0)
        return nullptr;
    return site_of_key(key, [&](SiteRecord& site) {
        // The offset is that of the call, the return address less one, from the module's load
        // bias: an address in the module's own terms, which addr2line and nm take, for a
        // program built as a position-independent executable or not.
        Dl_info info{};
        link_map* module = nullptr;
        if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) != 0 &&
            info.dli_fname != nullptr && module != nullptr) {
            site.module = strdup(info.dli_fname);  // NOLINT(cppcoreguidelines-no-malloc)
            site.offset = key - 1 - module->l_addr;
        }
    });
}

// A fork that is the last call of a region's body (or of a task's) is compiled as a jump into
// the runtime, so that it returns to what called the body: the runtime's code, or this library's
// where it wraps the body for the runtime. No frame of the program's is left on the stack to
// unwind to, and the tools interface passes no address of the body, so such a region is named
// after the one whose body forked it, the one thing known of where it was forked, by either
// source alike. Its key is that site's record, which no code address can be.
SiteRecord* site_of_fork(const void* address, const MemberRecord* parent)
{
    if (!runtime_code(address))
        return site_of(address);
    const SiteRecord* around = parent != nullptr ? parent->region->site : nullptr;
    const void* key = around != nullptr ? static_cast<const void*>(around) : &outside_regions;
    return site_of_key(reinterpret_cast<std::uint64_t>(key), [&](SiteRecord& site) {
        site.inside = true;
        site.around = around;
    });
}

std::size_t sites_seen()
{
    return std::min(made.load(std::memory_order_acquire), site_slots);
}

const SiteRecord* site_at(std::size_t index)
{
    if (index >= sites_seen())
        return nullptr;
    // A site being made has its place in the order before its slot, stored once its module and
    // offset are, is written there.
    const std::uint32_t slot = order[index].load(std::memory_order_acquire);
    if (slot == 0)
        return nullptr;
    return &table[slot - 1];
}

}  // namespace timeline

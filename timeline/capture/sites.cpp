#include "capture/sites.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace timeline {

namespace {

// Open addressing over a table that is never resized: a program has tens or hundreds of sites.
constexpr std::size_t most_sites = 4096;
SiteRecord table[most_sites];
std::atomic<std::size_t> made{0};
// The order of first sight, by index into the table.
std::atomic<std::uint32_t> order[most_sites];

}  // namespace

SiteRecord* site_of(const void* address)
{
    const auto key = reinterpret_cast<std::uint64_t>(address);
    if (key == 0)
        return nullptr;
    std::size_t slot = static_cast<std::size_t>((key >> 2) * 0x9E3779B97F4A7C15ULL) % most_sites;
    for (std::size_t probe = 0; probe < most_sites; ++probe, slot = (slot + 1) % most_sites) {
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
        Dl_info info{};
        if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
            site.module = strdup(info.dli_fname);  // NOLINT(cppcoreguidelines-no-malloc)
            site.offset = key - reinterpret_cast<std::uint64_t>(info.dli_fbase);
        }
        site.known.store(true, std::memory_order_release);
        order[made.fetch_add(1, std::memory_order_acq_rel)].store(
            static_cast<std::uint32_t>(slot) + 1, std::memory_order_release);
        return &site;
    }
    return nullptr;
}

std::vector<const SiteRecord*> known_sites()
{
    std::vector<const SiteRecord*> sites;
    const std::size_t count = std::min(made.load(std::memory_order_acquire), most_sites);
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint32_t slot = order[index].load(std::memory_order_acquire);
        if (slot != 0 && table[slot - 1].known.load(std::memory_order_acquire))
            sites.push_back(&table[slot - 1]);
    }
    return sites;
}

}  // namespace timeline

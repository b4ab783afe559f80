#include "capture/sites.h"

#include <algorithm>
#include <cstring>

#include <dlfcn.h>
#include <link.h>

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
        order[made.fetch_add(1, std::memory_order_acq_rel)].store(
            static_cast<std::uint32_t>(slot) + 1, std::memory_order_release);
        return &site;
    }
    return nullptr;
}

std::size_t sites_seen()
{
    return std::min(made.load(std::memory_order_acquire), most_sites);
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

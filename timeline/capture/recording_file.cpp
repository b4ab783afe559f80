/*
 * Turns a run's regions, sites and closing figures into the bytes of a recording. The write_
 * functions append fields to a BlockWriter's payload, and frame then wraps that payload with its
 * kind, length and checksum and leaves the writer ready for the next block. Fields carry no names
 * or tags, so the order of the calls is the format: moving, adding or dropping one changes what a
 * reader must expect.
 */
#include "capture/recording_file.h"

#include "capture/lanes.h"

#include <array>
#include <cstring>

namespace timeline {

namespace {

// Each entry is the CRC of one byte value, so that crc32 can take a whole byte a step. Entry 128
// shifts down to 1 in seven rounds and becomes the polynomial itself in the eighth.
std::array<std::uint32_t, 256> crc_table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        std::uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1U) != 0 ? 0xEDB88320U ^ (value >> 1) : value >> 1;
        table[index] = value;
    }
    return table;
}

void little_endian(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFU));
}

// `last` is the start of the event before and is moved on here, so a reader has to add the
// differences up in the order they were written. The kind byte alone tells which fields follow, as
// no length is kept per event.
void write_event(BlockWriter& block, const Event& event, Time& last,
                 void (*named)(std::uint64_t, void*), void* context)
{
    block.byte(static_cast<std::uint8_t>(event.kind()));
    block.signed_number(event.from - last);
    last = event.from;
    // A loop still open has no end.
    block.time(event.to, event.from);
    switch (event.kind()) {
    case EventKind::loop_info:
        block.number(event.loop_number());
        block.number(event.loop_iterations() + 1);  // all_iterations, unknown, as 0
        block.byte(event.schedule().kind);
        block.number(event.schedule().chunk);
        break;
    case EventKind::loop:
        block.number(event.loop_number());
        block.number(event.chunks());
        block.number(event.handed_iterations());
        break;
    case EventKind::chunk:
        block.number(event.loop_number());
        block.number(event.first());
        block.number(event.count());
        break;
    case EventKind::task:
        block.number(event.task());
        block.number(event.created_by());
        break;
    case EventKind::lock:
        block.byte(static_cast<std::uint8_t>(event.lock_kind()));
        block.time(event.acquired(), event.from);
        block.number(event.named_by());
        if (event.named_by() != 0)
            named(event.named_by(), context);
        break;
    case EventKind::wait:
        block.byte(static_cast<std::uint8_t>(event.wait_kind()));
        break;
    case EventKind::construct:
        block.byte(static_cast<std::uint8_t>(event.construct_kind()));
        block.number(event.section());
        break;
    }
}

}  // namespace

// The inversion on entry undoes the one on exit, so a checksum can be carried on: crc32(b,
// crc32(a)) is that of a followed by b.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc)
{
    static const std::array<std::uint32_t, 256> table = crc_table();
    crc = ~crc;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<std::uint8_t>(byte)) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02. Zero
// still takes one byte.
void BlockWriter::number(std::uint64_t value)
{
    while (value >= 0x80) {
        bytes_.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    bytes_.push_back(static_cast<char>(value));
}

// The right shift spreads the sign over all the bits, which folds small negatives onto small odd
// numbers: -3 becomes 5 and 3 becomes 6. Without it any negative would take ten bytes.
void BlockWriter::signed_number(std::int64_t value)
{
    number((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void BlockWriter::text(std::string_view value)
{
    number(value.size());
    bytes_.append(value);
}

// With base 1000, a value of 1000 is written as 1, 1003 as 7 and 998 as 4.
void BlockWriter::time(Time value, Time base)
{
    if (value == 0) {
        number(0);
        return;
    }
    // Zigzag, then one up, so that 0 stays "not seen".
    const std::int64_t relative = value - base;
    number(((static_cast<std::uint64_t>(relative) << 1) ^
            static_cast<std::uint64_t>(relative >> 63)) + 1);
}

std::string BlockWriter::frame(BlockKind kind)
{
    std::string block;
    block.reserve(bytes_.size() + 9);
    block.push_back(static_cast<char>(kind));
    little_endian(block, static_cast<std::uint32_t>(bytes_.size()));
    block += bytes_;
    // The argument is worked out before anything is appended, so the checksum covers kind, length
    // and payload but not itself.
    little_endian(block, crc32(block));
    bytes_.clear();
    return block;
}

std::string recording_start()
{
    std::string start(recording_magic, sizeof recording_magic);
    little_endian(start, recording_version);
    return start;
}

void write_region(BlockWriter& block, const RegionRecord& region, std::uint64_t site, Time origin,
                  void (*named)(std::uint64_t, void*), void* context)
{
    const Time join = region.join.load(std::memory_order_relaxed);
    const unsigned team = region.team.load(std::memory_order_relaxed);
    // The team can be larger than the records kept for it. With a team of 8 and a capacity of 4,
    // both 8 and 4 are written and four members follow.
    const unsigned members = std::min(team, region.capacity);
    const MemberRecord* parent = region.known_parent();
    block.number(region.recorded_as);
    block.byte(static_cast<std::uint8_t>((region.source == Source::interposition ? 1U : 0U) |
                                         (region.summed_only ? 2U : 0U) |
                                         (region.ringed ? 4U : 0U)));
    block.number(region.level);
    block.number(site);
    block.number(parent != nullptr ? parent->region->recorded_as : 0);
    block.number(parent != nullptr ? parent->number : 0);
    block.number(region.summed_before);
    block.signed_number(region.fork - origin);
    block.time(join, region.fork);
    block.number(team);
    block.number(members);
    for (unsigned number = 0; number < members; ++number) {
        const MemberRecord& member = region.members[number];
        const MemberDetail* detail = detail_of(member);
        block.byte(static_cast<std::uint8_t>(
            (member.initial.load(std::memory_order_relaxed) ? 1U : 0U) |
            (detail != nullptr ? 2U : 0U)));
        block.time(member.started.load(std::memory_order_relaxed), region.fork);
        block.time(member.body_ended.load(std::memory_order_relaxed), region.fork);
        block.time(member.released.load(std::memory_order_relaxed), region.fork);
        block.time(member.thread_began.load(std::memory_order_relaxed), region.fork);
        block.number(member.os_thread.load(std::memory_order_relaxed));
        if (detail == nullptr)
            continue;
        // The mask is built in a pass of its own because it leads the values. If only the first
        // and third figures are non-zero, it is 5 and just two numbers follow.
        std::uint32_t mask = 0;
        std::uint32_t bit = 1;
        each_detail_figure(*detail, [&](const auto& figure) {
            mask |= figure.load(std::memory_order_relaxed) != 0 ? bit : 0;
            bit <<= 1;
        });
        block.number(mask);
        each_detail_figure(*detail, [&](const auto& figure) {
            const auto value = figure.load(std::memory_order_relaxed);
            if (value != 0)
                block.number(static_cast<std::uint64_t>(value));
        });
        // The events a block at a time, as many as each block had published: counted first.
        std::uint64_t events = 0;
        for (const EventBlock* at = detail->first.load(std::memory_order_acquire); at != nullptr;
             at = at->next.load(std::memory_order_acquire))
            events += at->count.load(std::memory_order_acquire);
        block.number(events);
        // Carried across the event blocks, so only the member's first event is measured from the
        // fork.
        Time last = region.fork;
        for (const EventBlock* at = detail->first.load(std::memory_order_acquire);
             at != nullptr && events > 0; at = at->next.load(std::memory_order_acquire)) {
            // A block can gain events after the total above was written, so what follows is held
            // to that total. Counted as 100 and 40, with the second grown to 43 since, the blocks
            // still give 140.
            const std::uint64_t count =
                std::min<std::uint64_t>(at->count.load(std::memory_order_acquire), events);
            for (std::uint64_t index = 0; index < count; ++index)
                write_event(block, at->events()[index], last, named, context);
            events -= count;
        }
    }
}

void write_site(BlockWriter& block, std::uint64_t index, const SiteRecord& site,
                std::string_view build_id, std::uint64_t around)
{
    block.number(index);
    block.byte(site.inside ? 1 : 0);
    block.number(around);
    // A string_view must not be built from a null pointer, so a missing module becomes empty text.
    block.text(site.module != nullptr ? site.module : "");
    block.text(build_id);
    block.number(site.offset);
}

void write_runtime(BlockWriter& block, Source source, std::string_view library,
                   std::string_view version, const Process& process)
{
    block.byte(source == Source::interposition ? 1 : 0);
    block.text(library);
    block.text(version);
    block.number(process.pid);
    block.text(process.host);
    // One up, so that -1 for no rank becomes 0 and rank 0 becomes 1.
    block.number(static_cast<std::uint64_t>(process.rank + 1));
    block.number(static_cast<std::uint64_t>(process.origin));
}

namespace {

void write_site_name(BlockWriter& block, const Site& site)
{
    block.text(site.function);
    block.text(site.file);
    block.number(site.line);
    block.text(site.module);
    block.number(site.offset ? *site.offset + 1 : 0);
    block.number(site.inside);
}

}  // namespace

void write_end(BlockWriter& block, Time length, int stopped_by, std::uint64_t summed_only,
               std::uint64_t unrecorded, const std::vector<const SiteRecord*>& sites,
               const std::vector<Site>& names, const std::vector<Site>& apart,
               const std::vector<NamedLock>& locks)
{
    block.signed_number(length);
    block.number(static_cast<std::uint64_t>(stopped_by));
    block.number(summed_only);
    block.number(unrecorded);
    block.number(sites.size());
    for (std::size_t index = 0; index < sites.size(); ++index) {
        // Here only because each_figure walks sums and figures side by side; nothing is stored in
        // it. The sums are written zeros included, as no mask leads them.
        Figures figures;
        each_figure(*sites[index], figures, [&](const auto& sum, auto& /*figure*/) {
            block.number(static_cast<std::uint64_t>(sum.load(std::memory_order_relaxed)));
        });
        // Either list may be shorter than the sites; an empty Site keeps the fields of every entry
        // in step.
        write_site_name(block, index < names.size() ? names[index] : Site());
        write_site_name(block, index < apart.size() ? apart[index] : Site());
    }
    block.number(locks.size());
    for (const NamedLock& lock : locks) {
        block.number(lock.address);
        block.text(lock.name);
    }
}

}  // namespace timeline

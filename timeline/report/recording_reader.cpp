/*
 * Turns the bytes of a recording into Records that a Reader can make a run of. Recording::read()
 * checks the header, then walks the framed blocks: a Cursor decodes the payload of one block, and
 * a Reading puts what it holds into the Recording. A block that proves damaged is undone and ends
 * the walk, so that what came before it is kept, with a note of why the recording ends early. The
 * regions past the bound are handled once the walk is over, then parents are linked, regions
 * sorted and the naming functions set. look_up_sites() has its effect only if called before a
 * Reader is made, as the Reader names the sites in its constructor.
 */
#include "report/recording_reader.h"

#include "capture/inside.h"
#include "capture/lanes.h"
#include "capture/recording_file.h"
#include "model/figures.h"
#include "model/order.h"
#include "report/naming.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace timeline {

namespace {

// Times more than a hundred days from the run's start either way are damage: with them, sums of
// a run's figures could pass what a 64-bit number holds.
constexpr Time farthest = Time{1} << 53;
// The run's start is the steady clock's time since the machine started.
constexpr Time latest_origin = Time{1} << 62;

// Gives the place as an offset from the front of the recording, not of a block, in the words that
// problems are told in.
std::string at_byte(std::size_t offset)
{
    return "at byte " + std::to_string(offset);
}

// The bytes of a block's payload, read from the front. The first thing wrong stops it: every
// read after that gives 0, and `problem` says what it was.
class Cursor {
public:
    // Holds a view, not a copy: the bytes must outlive the cursor and the texts it gives out.
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

    // True after a problem too, so that a loop of "while not done" ends at the first damaged field
    // instead of going round without moving on.
    bool done() const { return !problem.empty() || at_ == bytes_.size(); }
    std::size_t left() const { return bytes_.size() - at_; }
    std::size_t at() const { return at_; }
    // The bytes read since `from`.
    std::string_view since(std::size_t from) const { return bytes_.substr(from, at_ - from); }

    // Whether the block was read whole and without a problem: bytes after its last field are
    // one.
    bool whole()
    {
        // A problem already found is kept, as it is the cause and the bytes left over merely its
        // result.
        if (problem.empty() && at_ != bytes_.size())
            fail("a block has bytes after its last field");
        return problem.empty();
    }

    // Keeps the first problem: those after it mostly follow from the zeros that a failed read
    // gives.
    void fail(const std::string& why)
    {
        if (problem.empty())
            problem = why;
    }

    // The one place that moves on by a single byte, and where the end of the payload is checked
    // for number() as well.
    std::uint8_t byte()
    {
        if (!problem.empty() || at_ == bytes_.size()) {
            fail("a field runs past its block's end");
            return 0;
        }
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }

    // Seven bits to a byte, the lowest first, with the top bit set where more follow. The bytes AC
    // 02 in hexadecimal give 0x2C + (2 << 7) = 44 + 256 = 300.
    std::uint64_t number()
    {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t next = byte();
            if (!problem.empty())
                return 0;
            const std::uint64_t bits = next & 0x7FU;
            // The tenth byte starts at bit 63, so it has room for one bit: a greater value would
            // lose bits in the shift.
            if (shift == 63 && bits > 1) {
                fail("a number has more bits than 64");
                return 0;
            }
            value |= bits << shift;
            if ((next & 0x80U) == 0)
                return value;
        }
        // Reached where the tenth byte too says that another follows.
        fail("a number has more bits than 64");
        return 0;
    }

    // A number that must be at most `most`.
    std::uint64_t up_to(std::uint64_t most, const char* what)
    {
        // Gives 0 where the number is too great, so that a caller that goes on before looking at
        // the problem still holds a value in range.
        const std::uint64_t value = number();
        return at_most(value, most, what);
    }

    // A count of things that each take `least` bytes at least: no more than what is left after
    // it holds.
    std::size_t count(std::size_t least, const char* what)
    {
        // Bounded by the bytes there are, so that a damaged count cannot ask for far more memory
        // than the recording's size accounts for. With 10 bytes left and 3 at least for each
        // thing, a count of 4 fails.
        const std::uint64_t value = number();
        return static_cast<std::size_t>(at_most(value, left() / least, what));
    }

    // A time before or after `base`, its sign in the lowest bit so that small distances either way
    // stay short: 4 is 2 after, 3 is 2 before. Unlike time(), it has no value for "not seen".
    Time signed_time(Time base)
    {
        const std::uint64_t coded = number();
        const auto relative =
            static_cast<std::int64_t>((coded >> 1) ^ (~(coded & 1U) + 1U));
        return within(base, relative);
    }

    // 0, "not seen", or a time relative to `base`.
    Time time(Time base)
    {
        const std::uint64_t coded = number();
        if (coded == 0)
            return 0;
        // The codes are one up to leave 0 free: 1 is `base` itself, 4 stands for 3 and so is 2
        // before it.
        const std::uint64_t zigzag = coded - 1;
        const auto relative =
            static_cast<std::int64_t>((zigzag >> 1) ^ (~(zigzag & 1U) + 1U));
        return within(base, relative);
    }

    // A length, then that many bytes. What it gives is a view into the recording's bytes, which a
    // caller that keeps it for longer must copy.
    std::string_view text()
    {
        const std::size_t length = count(1, "a text's length");
        if (!problem.empty())
            return {};
        const std::string_view value = bytes_.substr(at_, length);
        at_ += length;
        return value;
    }

    std::string problem;
    Time origin = 0;  // the run's start, around which every time lies

private:
    std::uint64_t at_most(std::uint64_t value, std::uint64_t most, const char* what)
    {
        if (value > most) {
            fail(std::string(what) + " is " + std::to_string(value) + ", more than " +
                 std::to_string(most));
            return 0;
        }
        return value;
    }

    // The distance is tested first: once it is known to be small, the sums with `base`, itself at
    // most about 2^62, cannot overflow.
    Time within(Time base, std::int64_t relative)
    {
        // `base` is within `farthest` of the origin, or the origin itself.
        if (relative > farthest || relative < -farthest ||
            base + relative - origin > farthest || base + relative - origin < -farthest) {
            fail("a time lies beyond a hundred days");
            return 0;
        }
        return base + relative;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

// The first four bytes, the lowest first: 01 02 00 00 is 1 + 2 * 256 = 513. The caller sees to it
// that there are four. The cast to an unsigned byte keeps a byte above 127 from filling the higher
// bits with its sign.
std::uint32_t little_endian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index)
        value |= std::uint32_t{static_cast<std::uint8_t>(bytes[index])} << (8 * index);
    return value;
}

// The fields in the order in which the end block holds them, once for a site's name and once for
// what tells it apart.
Site read_site_name(Cursor& cursor)
{
    Site site;
    site.function = cursor.text();
    site.file = cursor.text();
    site.line = static_cast<unsigned>(cursor.up_to(~0U, "a line"));
    site.module = cursor.text();
    // One up, so that 0 can say that there is no offset, while an offset of 0 is written as 1.
    if (const std::uint64_t offset = cursor.number(); offset != 0)
        site.offset = offset - 1;
    site.inside = static_cast<unsigned>(cursor.up_to(1U << 16, "a site's depth"));
    return site;
}

}  // namespace

// The state of one reading, which read() holds beside the Recording that it fills. Its block
// methods are called once per block, between mark() and, where the block proves damaged, undo();
// sum_past() and asked_for() run after the last block.
struct Recording::Reading {
    Reading(Recording& recording, std::uint32_t read_version)
        : into(recording), version(read_version)
    {
    }

    Recording& into;
    // The format of the recording, from its header: it decides which flags a region may have and
    // whether the end counts the regions not recorded.
    std::uint32_t version;
    // Whether a runtime block was taken. Regions are refused before it, and a recording without
    // one gives no run.
    bool runtime = false;
    // Set by the end block once it is taken, which stops the walk over the blocks.
    bool ended = false;
    // The number of the region asked for, which may be past the bound for records.
    std::uint64_t asked = 0;
    // The regions written past the bound, which the run's end has in its sites' sums: where one
    // is asked for, where each is, to read it again; for a recording without its end, their
    // sums and each site's longest, by site; their latest time, which the run lasted at least.
    struct Past {
        Time fork;
        std::uint64_t summed_before;
        // A view into the recording's bytes, good as long as read() runs, which is where they are
        // read again.
        std::string_view bytes;
    };
    // Filled only where a region is asked for, as no other use looks for one by its place.
    std::vector<Past> past;
    // By the site's index, and possibly shorter than the sites, as it grows when a region past the
    // bound is counted.
    std::vector<Figures> past_sums;
    // A span of 0 is a site without such a region, as a region's own span is taken as 1 at least.
    std::vector<std::pair<Time, Past>> past_longest;  // with its span
    // Without the run's end, this stands in for its count of the regions summed only.
    std::uint64_t past_joined = 0;
    Time past_latest = 0;
    // What each region's parent is, by number, linked once all are read: a parent joins after
    // the regions that its members forked.
    struct Parent {
        RegionRecord* region;
        // The number that the parent was recorded as, not its place in the records; 0 is no parent
        // and is not listed.
        std::uint64_t parent;
        unsigned member;
    };
    std::vector<Parent> parents;

    // Taken only whole: a later one names the runtime anew, in the same run, whose start the
    // times read so far are around.
    void runtime_block(Cursor& cursor)
    {
        const std::uint8_t source = cursor.byte();
        if (source > 1)
            cursor.fail("the source is " + std::to_string(source) + ", not one known");
        Runtime named;
        named.source = source == 1 ? Source::interposition : Source::ompt;
        named.library = cursor.text();
        named.version = cursor.text();
        const std::uint64_t pid = cursor.number();
        const std::string_view host = cursor.text();
        // Written one up, so that a run without a rank, -1 here, is 0: rank 3 comes as 4.
        const long long rank = static_cast<long long>(cursor.up_to(1U << 30, "a rank")) - 1;
        const auto origin = static_cast<Time>(cursor.up_to(latest_origin, "the run's start"));
        Records& records = into.records_;
        if (runtime && origin != records.origin)
            cursor.fail("the run's start is " + std::to_string(origin) + ", where it was " +
                        std::to_string(records.origin));
        // Every check on the fields comes before this, so that a block refused leaves the earlier
        // runtime as it was.
        if (!cursor.whole())
            return;
        records.runtime = std::move(named);
        records.pid = pid;
        records.host = host;
        records.rank = rank;
        records.origin = origin;
        runtime = true;
    }

    // Sites come numbered from 0 without gaps, over all blocks together, so that a site's index is
    // its place in sites_, build_ids_ and the end's names alike.
    void sites_block(Cursor& cursor)
    {
        while (!cursor.done()) {
            const std::uint64_t index = cursor.number();
            if (index != into.sites_.size()) {
                cursor.fail("site " + std::to_string(index) + " comes where site " +
                            std::to_string(into.sites_.size()) + " should");
                return;
            }
            const std::uint8_t inside = cursor.byte();
            // One up, with 0 for none. As it may be no more than the sites read so far, a site can
            // lie only in an earlier one, and no ring of sites can come about.
            const std::uint64_t around = cursor.up_to(into.sites_.size(), "a site's site around");
            const std::string_view module = cursor.text();
            const std::string_view build_id = cursor.text();
            const std::uint64_t offset = cursor.number();
            if (inside > 1)
                cursor.fail("a site's kind is " + std::to_string(inside));
            // Looked at before anything is added, as the fields may be zeros from a failed read.
            if (!cursor.problem.empty())
                return;
            // Regions, other sites and the records keep pointers to it, so the container must
            // leave its elements in place as it grows.
            SiteRecord& site = into.sites_.emplace_back();
            // Its index, one up, which names it for the reading: no address of a program's.
            site.address.store(index + 1, std::memory_order_relaxed);
            site.inside = inside == 1;
            site.around = around != 0 ? &into.sites_[around - 1] : nullptr;
            // The record wants a C string, which the view into the block is not: the copy in
            // modules_ ends in a null and stays where it is for as long as the recording.
            if (!module.empty())
                site.module = into.modules_.emplace_back(module).c_str();
            site.offset = offset;
            // Added for a site without a build id too, empty then, to keep the two lists in step.
            into.build_ids_.emplace_back(build_id);
            into.records_.sites.push_back(&site);
        }
    }

    // Reads one event and appends it to the member's block. Its start is relative to the start of
    // the event before it, which `last` carries from call to call, and its end to its own start, 0
    // where it was not seen to end.
    void event(Cursor& cursor, Inside& inside, Time& last)
    {
        const std::uint8_t kind = cursor.byte();
        const Time from = cursor.signed_time(last);
        last = from;
        const Time to = cursor.time(from);
        // Holds the place until the kind is known: each known kind replaces it, and an unknown one
        // fails the block, which drops it.
        Event event = Event::wait(from, to, WaitKind::explicit_barrier);
        const auto small = [&](std::uint64_t most, const char* what) {
            return static_cast<std::uint32_t>(cursor.up_to(most, what));
        };
        // A loop that this member has named already, counted from 1.
        const auto loop_named = [&] {
            const std::uint32_t number = small(inside.loops, "a loop's number");
            if (number == 0)
                cursor.fail("a loop's number is 0");
            return number;
        };
        switch (static_cast<EventKind>(kind)) {
        // A member names each of its loops as it begins it, in order, and then only those: the
        // reading makes room for every loop up to the highest named.
        case EventKind::loop_info: {
            const unsigned number = small(~0U, "a loop's number");
            // After loops 1 and 2 only 3 may begin. A damaged number such as 4000000000 would
            // otherwise have Reader make room for that many loops.
            if (number != inside.loops + 1)
                cursor.fail("loop " + std::to_string(number) + " begins where loop " +
                            std::to_string(inside.loops + 1) + " should");
            inside.loops = number;
            // Written one up: 100 iterations come as 101, and 0 wraps round to the highest 64-bit
            // number.
            const std::uint64_t iterations = cursor.number() - 1;
            Schedule schedule;
            schedule.kind = static_cast<Schedule::Kind>(small(Schedule::auto_kind, "a schedule"));
            // At most 2^56 - 1, which leaves the top eight bits clear.
            schedule.chunk = cursor.up_to(~std::uint64_t{0} >> 8, "a chunk size");
            event = Event::loop_info(from, number, iterations, schedule);
            break;
        }
        case EventKind::loop: {
            event = Event::loop(from, loop_named());
            // Read into a variable first, here and in the kinds below: C++ leaves open the order
            // in which arguments are evaluated, so a call may hold one read of the cursor at most.
            const std::uint64_t chunks = cursor.number();
            // An end of 0 is passed on as it is: Reader takes it for a loop still open and ends it
            // with the member's body.
            event.finish_loop(to, chunks, cursor.number());
            break;
        }
        case EventKind::chunk: {
            const unsigned loop = loop_named();
            const std::uint64_t first = cursor.number();
            event = Event::chunk(from, to, loop, first, cursor.number());
            break;
        }
        case EventKind::task: {
            const std::uint64_t task = cursor.number();
            event = Event::task(from, to, task, cursor.number());
            break;
        }
        case EventKind::lock: {
            const auto lock = static_cast<LockKind>(small(4, "a lock's kind"));
            // Relative to the start of the wait for the lock, not to the event before; 0 where it
            // was not seen to be acquired.
            const Time acquired = cursor.time(from);
            event = Event::lock(from, to, acquired, cursor.number(), lock);
            break;
        }
        case EventKind::wait:
            event = Event::wait(from, to, static_cast<WaitKind>(small(4, "a wait's kind")));
            break;
        case EventKind::construct: {
            const auto construct = static_cast<ConstructKind>(small(1, "a construct's kind"));
            event = Event::construct(from, to, construct, cursor.number());
            break;
        }
        default:
            cursor.fail("an event's kind is " + std::to_string(kind) + ", not one known");
        }
        // There is room: member() made the block for the count of events, and calls this once for
        // each of them at most.
        EventBlock& block = *inside.last;
        block.events()[block.count.load(std::memory_order_relaxed)] = event;
        block.count.fetch_add(1, std::memory_order_relaxed);
    }

    // Reads one member of a region: its times, each relative to the region's fork, then, where its
    // flags say so, what it recorded inside the body. `region` must be in its final place, as the
    // member keeps its address.
    void member(Cursor& cursor, RegionRecord& region, MemberRecord& member, unsigned number)
    {
        member.region = &region;
        member.number = number;
        const std::uint8_t flags = cursor.byte();
        // Two flags are known: 1 for the initial thread, 2 for a member with detail. So 3 is both,
        // and more is damage.
        if (flags > 3)
            cursor.fail("a member's flags are " + std::to_string(flags));
        member.initial.store((flags & 1U) != 0, std::memory_order_relaxed);
        member.started.store(cursor.time(region.fork), std::memory_order_relaxed);
        member.body_ended.store(cursor.time(region.fork), std::memory_order_relaxed);
        member.released.store(cursor.time(region.fork), std::memory_order_relaxed);
        member.thread_began.store(cursor.time(region.fork), std::memory_order_relaxed);
        member.os_thread.store(cursor.number(), std::memory_order_relaxed);
        // A member without detail ends here, and its `inside` stays unset.
        if ((flags & 2U) == 0 || !cursor.problem.empty())
            return;
        Inside& inside = *into.insides_.emplace_back(new Inside);
        // A bit for each figure, in the order in which each_detail_figure() visits them: with a
        // mask of 5 the first and the third follow, and the others keep the value they were made
        // with.
        const std::uint64_t mask = cursor.up_to((1U << detail_figures) - 1, "a detail's mask");
        std::uint64_t bit = 1;
        each_detail_figure(inside.detail, [&](auto& figure) {
            using Value = typename std::decay_t<decltype(figure)>::value_type;
            if ((mask & bit) != 0) {
                const std::uint64_t value = cursor.number();
                // The signed figures are times and get the bound of times; a count may take any
                // value.
                if (std::is_signed_v<Value> && value > static_cast<std::uint64_t>(farthest))
                    cursor.fail("a member's time inside is beyond a hundred days");
                figure.store(static_cast<Value>(value), std::memory_order_relaxed);
            }
            bit <<= 1;
        });
        // Each event takes three bytes at least.
        const std::size_t events = cursor.count(3, "a member's count of events");
        if (!cursor.problem.empty())
            return;
        // One piece of memory for the block's head and its events behind it, to the exact count.
        // As it comes from ::operator new, it goes back by ::operator delete, in take_back() or in
        // the destructor.
        void* memory = ::operator new(sizeof(EventBlock) + events * sizeof(Event));
        into.events_.push_back(static_cast<EventBlock*>(memory));
        inside.last = new (memory) EventBlock;
        inside.last->capacity = static_cast<std::uint32_t>(events);
        // The first event's start is relative to the fork.
        Time last = region.fork;
        for (std::size_t index = 0; index < events && cursor.problem.empty(); ++index)
            event(cursor, inside, last);
        inside.detail.first.store(inside.last, std::memory_order_relaxed);
        member.inside.store(&inside, std::memory_order_relaxed);
    }

    // One region, taken into the records unless it is past the bound, whose place is kept
    // instead.
    void region(Cursor& cursor)
    {
        // Where the region begins, so that its bytes can be kept if it is past the bound.
        const std::size_t from = cursor.at();
        const Taken before = taken();
        const RegionRecord* read = read_taken(cursor, false);
        // A damaged region is left where it is, as read() undoes the whole block; one within the
        // bound is in the records already.
        if (read == nullptr || !read->ringed)
            return;
        const RegionRecord& region = *read;
        const Time join = region.join.load(std::memory_order_relaxed);
        // What it needs is copied here, as the record itself goes at the end of this method; the
        // bytes are just this region's.
        const Past one{region.fork, region.summed_before, cursor.since(from)};
        if (asked != 0)
            past.push_back(one);
        past_latest = std::max({past_latest, region.fork, join});
        const unsigned team = std::min(region.team.load(std::memory_order_relaxed),
                                       region.capacity);
        // As Reader does, one that never joined or that no member reported is not counted at a
        // site.
        if (join != 0 && team != 0) {
            ++past_joined;
            if (region.site != nullptr) {
                // The address holds the site's index, one up, as sites_block() stored it.
                const std::size_t site = region.site->address.load(std::memory_order_relaxed) - 1;
                const Time span = std::max<Time>(join - region.fork, 1);
                // Sites may have been added since the last such region, so the lists are brought
                // up to their count.
                past_sums.resize(into.sites_.size());
                past_longest.resize(into.sites_.size());
                add_figures(past_sums[site], read_figures(region, span, team));
                // Of equal spans the first stays.
                if (span > past_longest[site].first)
                    past_longest[site] = {span, one};
            }
        }
        // Last, as it destroys the record that `region` refers to. This keeps the memory for
        // regions past the bound to one region at a time, however many the recording has.
        take_back(before);
    }

    // The region past the bound asked for, read after all again: it is drawn as a site's longest
    // is, summed only but read. Its number is its place among the regions read, as the reading
    // numbers them, and those summed only before it.
    void asked_for()
    {
        // Gathers the forks of the regions that Reader will number by their place, under the
        // conditions that it sets itself: from the run's source, with a team, and joined unless a
        // signal stopped the run. If those change there, they must change here.
        const Records& records = into.records_;
        std::vector<Time> forks;
        for (const RegionRecord* read : records.regions) {
            const bool drawn =
                read->join.load(std::memory_order_relaxed) != 0 || records.stopped_by != 0;
            if (!read->summed_only && read->source == records.runtime.source && drawn &&
                read->team.load(std::memory_order_relaxed) != 0)
                forks.push_back(read->fork);
        }
        std::sort(forks.begin(), forks.end());
        for (const Past& one : past) {
            // With 3 such regions forked before it and 8 summed only before it, its number is 3 +
            // 1 + 8 = 12.
            const auto before = static_cast<std::uint64_t>(
                std::lower_bound(forks.begin(), forks.end(), one.fork) - forks.begin());
            if (before + 1 + one.summed_before != asked)
                continue;
            // A site's longest, which the run's end wrote again, is read already.
            for (const RegionRecord* read : records.regions) {
                // Fork and count together tell whether it is the same region. Reading it again
                // would put it into the run twice.
                if (read->summed_only && read->fork == one.fork &&
                    read->summed_before == one.summed_before)
                    return;
            }
            read_again(one);
            return;
        }
    }

    // A region past the bound read as one summed only that is drawn.
    void read_again(const Past& one)
    {
        // A new cursor knows nothing of the run's start, which it needs for the bounds of times.
        // The bytes were read without a problem once, and the sites they name are still there.
        Cursor cursor(one.bytes);
        cursor.origin = into.records_.origin;
        (void)read_taken(cursor, true);
    }

    // A region read, taken into the records unless it is past the bound and `past_too` is not
    // set, then as one summed only; none where it is damaged.
    RegionRecord* read_taken(Cursor& cursor, bool past_too)
    {
        // Made in its place first and filled there, since its members keep its address while they
        // are read.
        RegionRecord& region = into.regions_.emplace_back();
        std::uint64_t parent = 0;
        unsigned parent_member = 0;
        if (!read_region(cursor, region, parent, parent_member))
            return nullptr;
        // Not listed in the records, nor is its parent noted: the caller has just to take back
        // what it took.
        if (region.ringed && !past_too)
            return &region;
        // From here on it is like a region that its site kept: summed only, but drawn.
        region.ringed = false;
        if (parent != 0)
            parents.push_back({&region, parent, parent_member});
        into.records_.regions.push_back(&region);
        return &region;
    }

    // Without the run's end, the regions past the bound count at their sites from what they
    // are, and each site's longest of them is drawn, as the end would have kept it.
    void sum_past()
    {
        // The list may be shorter than that of the sites; those beyond it had no region past the
        // bound.
        for (std::size_t index = 0; index < past_sums.size(); ++index)
            each_figure(into.sites_[index], past_sums[index], [](auto& sum, auto figure) {
                sum.fetch_add(figure, std::memory_order_relaxed);
            });
        // Counts those read again below too, which Reader takes off again as it finds them among
        // the regions.
        into.records_.summed_only = past_joined;
        for (const auto& [span, longest] : past_longest) {
            // A span of 0 is a site that had none.
            if (span != 0)
                read_again(longest);
        }
    }

    // Needs the runtime block first: forks are written relative to the run's start, which that
    // block gives.
    void regions_block(Cursor& cursor)
    {
        if (!runtime) {
            cursor.fail("regions come before the runtime that ran them");
            return;
        }
        while (!cursor.done())
            region(cursor);
    }

    // Whether it was read whole, with the number of its parent and the parent's member.
    bool read_region(Cursor& cursor, RegionRecord& region, std::uint64_t& parent,
                     unsigned& parent_member)
    {
        // 0 for a region without a number, which can then be no other's parent.
        const std::uint64_t id = cursor.number();
        const std::uint8_t flags = cursor.byte();
        // Format 1 has two flags, so 3 at most; from format 2 on there is a third, and 7 is the
        // most.
        if (flags > (version > 1 ? 7 : 3))
            cursor.fail("a region's flags are " + std::to_string(flags));
        region.source = (flags & 1U) != 0 ? Source::interposition : Source::ompt;
        region.summed_only = (flags & 2U) != 0;
        region.ringed = (flags & 4U) != 0;
        if (region.ringed && !region.summed_only)
            cursor.fail("a region past the bound is not summed only");
        region.recorded_as = id;
        region.level = static_cast<unsigned>(cursor.up_to(1U << 16, "a region's level"));
        // One up, with 0 for a region without a site.
        const std::uint64_t site = cursor.up_to(into.sites_.size(), "a region's site");
        region.site = site != 0 ? &into.sites_[site - 1] : nullptr;
        parent = cursor.number();
        parent_member = static_cast<unsigned>(cursor.up_to(~0U, "a parent's member"));
        // Region numbers count them, and must stay within what a number of theirs holds.
        region.summed_before = cursor.up_to(~0U >> 1, "the regions summed only before one");
        region.fork = cursor.signed_time(into.records_.origin);
        region.join.store(cursor.time(region.fork), std::memory_order_relaxed);
        const auto team = static_cast<unsigned>(cursor.up_to(~0U, "a team"));
        // Each member takes six bytes at least, and no more are written than the team has.
        const std::size_t written = cursor.count(6, "a region's members");
        if (written > team)
            cursor.fail("a region's members are " + std::to_string(written) +
                        ", more than its team of " + std::to_string(team));
        // The smaller of the two, even when the check above has just failed, so that the number
        // fits an unsigned and the array below matches it.
        const auto members = static_cast<unsigned>(std::min<std::size_t>(written, team));
        region.team.store(team, std::memory_order_relaxed);
        // The members written, which may be fewer than the team: no index into `members` may reach
        // it.
        region.capacity = members;
        region.members = into.members_.take(members);
        for (unsigned number = 0; number < members && cursor.problem.empty(); ++number)
            member(cursor, region, region.members[number], number);
        // Tells of a problem in any field or member above, as the cursor keeps the first.
        return cursor.problem.empty();
    }

    // Taken only whole: the sites' sums go into the sites themselves, which no undoing resets.
    void end_block(Cursor& cursor)
    {
        Records& records = into.records_;
        const Time end = cursor.signed_time(records.origin);
        const auto stopped_by = static_cast<int>(cursor.up_to(64, "the stopping signal"));
        const std::uint64_t summed_only = cursor.number();
        // Format 1 does not have this field, so no bytes may be read for it.
        const std::uint64_t unrecorded =
            version > 1 ? cursor.up_to(summed_only, "the regions not recorded") : 0;
        // May be fewer than the sites known, but not more; sites past it have no name here and are
        // looked up when asked for.
        const std::size_t sites = cursor.up_to(into.sites_.size(), "the end's count of sites");
        // Held back until the block is known to be whole. The names and critical sections go in at
        // once, as undo() can cut those off.
        std::vector<std::uint64_t> sums;
        for (std::size_t index = 0; index < sites && cursor.problem.empty(); ++index) {
            Figures figures;
            // Walks the site's figures merely for their order and types: `figures` is there
            // because each_figure() goes through two at a time.
            each_figure(into.sites_[index], figures, [&](auto& sum, auto& /*figure*/) {
                using Value = typename std::decay_t<decltype(sum)>::value_type;
                const std::uint64_t value = cursor.number();
                if (std::is_signed_v<Value> && value > static_cast<std::uint64_t>(farthest))
                    cursor.fail("a site's time is beyond a hundred days");
                sums.push_back(value);
            });
            into.names_.push_back(read_site_name(cursor));
            into.apart_.push_back(read_site_name(cursor));
        }
        const std::size_t criticals = cursor.count(2, "the end's count of critical sections");
        for (std::size_t index = 0; index < criticals && cursor.problem.empty(); ++index) {
            const std::uint64_t address = cursor.number();
            into.criticals_.emplace_back(address, cursor.text());
        }
        if (!cursor.whole())
            return;
        records.end = end;
        records.stopped_by = stopped_by;
        records.summed_only = summed_only;
        records.unrecorded = unrecorded;
        // The same walk again, so that the values come out in the order in which they went in.
        auto next = sums.begin();
        for (std::size_t index = 0; index < sites; ++index) {
            Figures figures;
            each_figure(into.sites_[index], figures, [&](auto& sum, auto& /*figure*/) {
                using Value = typename std::decay_t<decltype(sum)>::value_type;
                sum.store(static_cast<Value>(*next++), std::memory_order_relaxed);
            });
        }
        ended = true;
    }

    // A thread's MPI record by its id, none before its first sight.
    MpiThreadRecord* known_mpi_thread(std::uint64_t os_thread)
    {
        // Goes through the threads one by one, which is done once or twice for each thread in a
        // block, not for each call.
        for (MpiThreadRecord& thread : into.mpi_threads_) {
            if (thread.os_thread == os_thread)
                return &thread;
        }
        return nullptr;
    }
    // Fails where a thread read is known with other flags.
    template <typename Read>
    void check_mpi_threads(Cursor& cursor, const std::vector<Read>& read)
    {
        // Called before a block is taken, so that a contradiction fails it while nothing has been
        // added yet.
        for (const Read& thread : read) {
            const MpiThreadRecord* known = known_mpi_thread(thread.os_thread);
            if (known != nullptr && known->initial != thread.initial)
                cursor.fail("MPI thread " + std::to_string(thread.os_thread) +
                            " is the initial thread in one block and not in another");
        }
    }
    // A thread's MPI record by its id, made at its first sight.
    MpiThreadRecord& mpi_thread(std::uint64_t os_thread, bool initial)
    {
        if (MpiThreadRecord* known = known_mpi_thread(os_thread))
            return *known;
        MpiThreadRecord& made = into.mpi_threads_.emplace_back();
        made.os_thread = os_thread;
        made.initial = initial;
        // Puts the new thread at the head of the list, so that the one that called first is last,
        // as Records wants it. The list holds addresses, so mpi_threads_ must leave its elements
        // in place.
        made.older = into.records_.mpi_threads;
        into.records_.mpi_threads = &made;
        return made;
    }

    // A thread's id and flags, as both MPI blocks lead with them.
    static std::pair<std::uint64_t, bool> mpi_thread_id(Cursor& cursor)
    {
        const std::uint64_t os_thread = cursor.number();
        const std::uint8_t flags = cursor.byte();
        if (flags > 1)
            cursor.fail("an MPI thread's flags are " + std::to_string(flags));
        return {os_thread, flags == 1};
    }

    // Read whole before any of it is taken, so that a damaged one adds nothing.
    void mpi_block(Cursor& cursor)
    {
        struct Calls {
            std::uint64_t os_thread;
            bool initial;
            std::vector<MpiSpan> spans;
        };
        std::vector<Calls> read;
        while (!cursor.done()) {
            const auto [os_thread, initial] = mpi_thread_id(cursor);
            // Each call takes three bytes at least.
            const std::size_t count = cursor.count(3, "a thread's count of MPI calls");
            Calls& calls = read.emplace_back(Calls{os_thread, initial, {}});
            Time last = into.records_.origin;
            for (std::size_t index = 0; index < count && cursor.problem.empty(); ++index) {
                // Below mpi_call_count, as it indexes the names and the sums of the calls.
                const auto call = static_cast<unsigned>(
                    cursor.up_to(mpi_call_count - 1, "an MPI call's number"));
                // Relative to the start of the call before, and for a thread's first call in the
                // block to the run's start.
                const Time from = cursor.signed_time(last);
                last = from;
                const Time to = cursor.time(from);
                if (to < from)
                    cursor.fail("an MPI call ends before it starts");
                calls.spans.push_back({call, from, to});
            }
            if (count == 0)
                cursor.fail("a thread's count of MPI calls is 0");
        }
        // Must come before whole(), which is what turns a contradiction found here into a refusal.
        check_mpi_threads(cursor, read);
        if (!cursor.whole())
            return;
        for (const Calls& calls : read) {
            MpiThreadRecord& thread = mpi_thread(calls.os_thread, calls.initial);
            // Head and spans in one piece, like a member's events, and freed in the destructor.
            void* memory =
                ::operator new(sizeof(MpiBlock) + calls.spans.size() * sizeof(MpiSpan));
            into.mpi_blocks_.push_back(static_cast<MpiBlock*>(memory));
            auto* block = new (memory) MpiBlock;
            block->capacity = static_cast<std::uint32_t>(calls.spans.size());
            std::copy(calls.spans.begin(), calls.spans.end(), block->spans());
            block->count.store(block->capacity, std::memory_order_relaxed);
            // Linked once its spans and their count are in.
            link_mpi_block(thread, block);
            // The sums as the calls make them, which a block of sums at the end makes exact.
            for (const MpiSpan& span : calls.spans) {
                thread.calls[span.call].fetch_add(1, std::memory_order_relaxed);
                thread.time[span.call].fetch_add(span.to - span.from, std::memory_order_relaxed);
            }
        }
    }

    // Read whole before any of it is taken; each thread's sums replace those of its calls.
    void mpi_sums_block(Cursor& cursor)
    {
        const Time initialised = cursor.time(into.records_.origin);
        struct Sums {
            std::uint64_t os_thread;
            bool initial;
            // The number of this thread's calls that were dropped, which no span shows.
            std::uint64_t dropped;
            std::uint64_t calls[mpi_call_count];
            Time time[mpi_call_count];
        };
        std::vector<Sums> read;
        // Each thread takes four bytes at least, and each call three.
        const std::size_t threads = cursor.count(4, "the count of threads that called MPI");
        for (std::size_t index = 0; index < threads && cursor.problem.empty(); ++index) {
            Sums& sums = read.emplace_back();
            std::tie(sums.os_thread, sums.initial) = mpi_thread_id(cursor);
            sums.dropped = cursor.number();
            std::fill(std::begin(sums.calls), std::end(sums.calls), 0);
            std::fill(std::begin(sums.time), std::end(sums.time), 0);
            const std::size_t made = cursor.count(3, "a thread's count of MPI calls made");
            for (std::size_t call = 0; call < made && cursor.problem.empty(); ++call) {
                const auto number = static_cast<unsigned>(
                    cursor.up_to(mpi_call_count - 1, "an MPI call's number"));
                // 0 means that this call has not come yet, which holds because a count of 0 is
                // itself refused below.
                if (sums.calls[number] != 0)
                    cursor.fail("the sums of " + std::string(mpi_call_names[number]) +
                                " come twice");
                sums.calls[number] = cursor.number();
                const std::uint64_t time = cursor.number();
                if (time > static_cast<std::uint64_t>(farthest))
                    cursor.fail("a time in MPI is beyond a hundred days");
                sums.time[number] = static_cast<Time>(time);
                if (sums.calls[number] == 0)
                    cursor.fail("a count of MPI calls is 0");
            }
        }
        check_mpi_threads(cursor, read);
        if (!cursor.whole())
            return;
        for (const Sums& sums : read) {
            MpiThreadRecord& thread = mpi_thread(sums.os_thread, sums.initial);
            thread.dropped.store(sums.dropped, std::memory_order_relaxed);
            // Goes over all the calls, not just those in the block: one that it leaves out is set
            // to 0.
            for (unsigned call = 0; call < mpi_call_count; ++call) {
                thread.calls[call].store(sums.calls[call], std::memory_order_relaxed);
                thread.time[call].store(sums.time[call], std::memory_order_relaxed);
            }
        }
        into.records_.mpi_initialised = initialised;
    }

    // Takes back what a block that proved damaged added.
    // What regions take.
    struct Taken {
        // Sizes of the lists before something is read, which take_back() cuts them down to again.
        std::size_t regions;
        std::pair<std::size_t, std::size_t> members;
        std::size_t insides, events;
    };
    Taken taken() const
    {
        return {into.regions_.size(), into.members_.mark(), into.insides_.size(),
                into.events_.size()};
    }
    // What to go back to if the next block proves damaged. The sums past the bound are copied
    // whole, as adding to them cannot be undone by cutting a list. Runtime and MPI need no place
    // here: their blocks change nothing until they are known to be whole.
    struct Mark {
        Taken regions;
        std::size_t sites, modules, names, listed_sites, listed_regions, parents, past;
        std::vector<Figures> past_sums;
        std::vector<std::pair<Time, Past>> past_longest;
        std::uint64_t past_joined;
        Time past_latest;
    };
    Mark mark() const
    {
        return {taken(),          into.sites_.size(),   into.modules_.size(),
                into.names_.size(), into.records_.sites.size(), into.records_.regions.size(),
                parents.size(),   past.size(),          past_sums,
                past_longest,     past_joined,          past_latest};
    }
    // What regions read since took.
    void take_back(const Taken& to)
    {
        for (std::size_t index = to.events; index < into.events_.size(); ++index)
            ::operator delete(into.events_[index]);
        into.events_.resize(to.events);
        // Popped one by one, as resize() asks for elements that can be moved, and these records
        // hold atomics.
        while (into.regions_.size() > to.regions)
            into.regions_.pop_back();
        into.members_.undo(to.members);
        into.insides_.resize(to.insides);
    }
    void undo(const Mark& to)
    {
        take_back(to.regions);
        past.resize(to.past);
        past_sums = to.past_sums;
        past_longest = to.past_longest;
        past_joined = to.past_joined;
        past_latest = to.past_latest;
        while (into.sites_.size() > to.sites)
            into.sites_.pop_back();
        // One build id per site, so the count of sites serves for both; likewise the count of
        // names serves for `apart_`.
        into.build_ids_.resize(to.sites);
        into.modules_.resize(to.modules);
        into.names_.resize(to.names);
        into.apart_.resize(to.names);
        // Cleared whole: only an end block adds to them, and once one is taken no other is read,
        // so nothing from an earlier block is lost.
        into.criticals_.clear();
        into.records_.sites.resize(to.listed_sites);
        into.records_.regions.resize(to.listed_regions);
        parents.resize(to.parents);
    }
};

// Reads the whole file at once. Gives false, with the reason in `problem`, if it cannot be opened
// or read to its size.
bool read_bytes(const std::string& path, std::string& bytes, std::string& problem)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        problem = std::strerror(errno);
        return false;
    }
    // Opened at its end, so the position is the size. What a run still going appends after this is
    // not read.
    const std::streamoff size = file.tellg();
    file.seekg(0);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        // The end came before the size seen above: the file was cut shorter in between.
        problem = file.eof() ? "it changed as it was read" : std::strerror(errno);
        return false;
    }
    return true;
}

// Gives `count` members side by side, which stay at their address, as regions and their children
// point to them. They come from chunks of 4096, or of `count` if that is more.
MemberRecord* Recording::Members::take(std::size_t count)
{
    constexpr std::size_t chunk = 4096;
    // With 4000 of 4096 used, a team of 100 does not fit the 96 left: it starts a new chunk, and
    // the 96 stay unused, since a team is never split.
    if (chunks.empty() || chunks.back().second - used < count) {
        const std::size_t size = std::max(chunk, count);
        chunks.emplace_back(new MemberRecord[size], size);
        used = 0;
    }
    MemberRecord* taken = chunks.back().first.get() + used;
    used += count;
    return taken;
}

void Recording::Members::undo(std::pair<std::size_t, std::size_t> to)
{
    // What was taken since of the chunk that is last again: the chunks after it took the rest.
    const std::size_t taken = chunks.size() == to.first ? used : to.second;
    chunks.resize(to.first);
    used = to.second;
    // Made anew, to be taken again.
    for (std::size_t index = used; index < taken; ++index)
        new (&chunks.back().first[index]) MemberRecord;
}

// Blocks were made inside raw memory, which has to go back the way it came; what else the
// recording holds is freed by its own members.
Recording::~Recording()
{
    for (EventBlock* block : events_)
        ::operator delete(block);
    for (MpiBlock* block : mpi_blocks_)
        ::operator delete(block);
}

// Gives a recording as soon as there is a runtime, even if what follows is cut short or damaged:
// ends_early_ then says why. Gives none, with the reason in `problem`, if the header is wrong or
// no runtime was read. `asked` is the number of a region to be read even if past the bound, 0 for
// none.
std::unique_ptr<Recording> Recording::read(std::string_view bytes, std::string& problem,
                                           std::uint64_t asked)
{
    // The size is tested first, as the comparison and the format's number read from the header.
    if (bytes.size() < recording_header ||
        std::memcmp(bytes.data(), recording_magic, sizeof recording_magic) != 0) {
        problem = "is not a forkjoin-timeline recording";
        return nullptr;
    }
    const std::uint32_t version = little_endian(bytes.substr(sizeof recording_magic));
    if (version > recording_version) {
        problem = "was recorded by a newer forkjoin-timeline (its format " +
                  std::to_string(version) + "; this one reads up to " +
                  std::to_string(recording_version) + ")";
        return nullptr;
    }
    if (version == 0) {
        problem = "is damaged " + at_byte(sizeof recording_magic) + ": its format is 0";
        return nullptr;
    }
    std::unique_ptr<Recording> recording(new Recording);
    Reading reading(*recording, version);
    reading.asked = asked;
    std::size_t at = recording_header;
    // 1 + 4 + 4 bytes.
    constexpr std::size_t frame = 9;  // kind, length and CRC
    while (at < bytes.size() && !reading.ended) {
        std::string why;
        if (bytes.size() - at < frame) {
            why = "is cut short " + at_byte(at) + ", inside a block";
        } else {
            const auto kind = static_cast<BlockKind>(bytes[at]);
            const std::uint32_t length = little_endian(bytes.substr(at + 1));
            // Tested before the bytes left are, so that a nonsensical length is told as damage and
            // not as a file cut short.
            if (length > largest_block) {
                why = "is damaged " + at_byte(at) + ": a block of " + std::to_string(length) +
                      " bytes, more than any";
            } else if (bytes.size() - at - frame < length) {
                why = "is cut short " + at_byte(at) + ", inside a block";
            } else if (crc32(bytes.substr(at, 5 + length)) !=
                       little_endian(bytes.substr(at + 5 + length))) {
                why = "is damaged " + at_byte(at) + ": a block fails its check";
            } else {
                Cursor cursor(bytes.substr(at + 5, length));
                cursor.origin = recording->records_.origin;
                // Taken for every block, as a block that passes its check may still hold fields
                // that make no sense.
                const Reading::Mark mark = reading.mark();
                switch (kind) {
                case BlockKind::runtime: reading.runtime_block(cursor); break;
                case BlockKind::sites: reading.sites_block(cursor); break;
                case BlockKind::regions: reading.regions_block(cursor); break;
                case BlockKind::end: reading.end_block(cursor); break;
                case BlockKind::mpi: reading.mpi_block(cursor); break;
                case BlockKind::mpi_sums: reading.mpi_sums_block(cursor); break;
                default:
                    cursor.fail("a block's kind is " +
                                std::to_string(static_cast<std::uint8_t>(bytes[at])) +
                                ", not one known");
                }
                // Catches both a field that failed and bytes that the block's method left over.
                if (!cursor.whole()) {
                    reading.undo(mark);
                    why = "is damaged " + at_byte(at) + ": " + cursor.problem;
                }
            }
            if (why.empty()) {
                at += frame + length;
                continue;
            }
        }
        // The first bad block ends the reading, since the place of the next one depends on this
        // one's length.
        recording->ends_early_ = why;
        break;
    }
    // Only noted: the run itself is whole.
    if (reading.ended && at < bytes.size())
        recording->ends_early_ = "has bytes after the run's end " + at_byte(at);
    if (!reading.runtime) {
        problem = !recording->ends_early_.empty() ? recording->ends_early_
                  : reading.ended
                      ? "holds no run: it has no runtime"
                      : "has no end and nothing before it: the run was killed, or is still going";
        return nullptr;
    }
    // The bytes stopped just between two blocks, so nothing looked wrong on the way.
    if (!reading.ended && recording->ends_early_.empty())
        recording->ends_early_ = "has no end: the run was killed, or is still going";

    Records& records = recording->records_;
    if (!reading.ended) {
        // Before the parents are linked and the regions sorted, as it adds to both lists;
        // asked_for() below must come before them for the same reason.
        reading.sum_past();
        records.end = reading.past_latest;
    }
    if (asked != 0)
        reading.asked_for();
    // From the number that a region was recorded as to its record, for the links to parents.
    std::unordered_map<std::uint64_t, RegionRecord*> numbered;
    numbered.reserve(recording->regions_.size());
    for (RegionRecord& region : recording->regions_) {
        if (region.recorded_as != 0)
            numbered.emplace(region.recorded_as, &region);
        // Without the run's end, the run lasted as long as what it recorded.
        if (!reading.ended)
            records.end = std::max({records.end, region.fork,
                                    region.join.load(std::memory_order_relaxed)});
    }
    for (const Reading::Parent& parent : reading.parents) {
        const auto found = numbered.find(parent.parent);
        // A parent that was not read, or a member of it that was not written, leaves the region
        // without a parent rather than pointing past the array.
        if (found != numbered.end() && parent.member < found->second->capacity)
            parent.region->parent = &found->second->members[parent.member];
    }
    // In the order of publishing, then those that sites kept, in their order.
    sort_stably(records.regions, [](const RegionRecord* a, const RegionRecord* b) {
        return a->recorded_as != 0 && (b->recorded_as == 0 || a->recorded_as < b->recorded_as);
    });

    // The functions below refer to the Recording itself, not to the local pointer, which is gone
    // when this returns; they work as long as the Recording lives.
    Recording& self = *recording;
    std::sort(self.criticals_.begin(), self.criticals_.end());
    records.critical_name = [&self](std::uint64_t address) {
        // An empty text sorts before any other, so the search lands on the first entry of the
        // address, if it has one.
        const auto found = std::lower_bound(self.criticals_.begin(), self.criticals_.end(),
                                            std::make_pair(address, std::string()));
        return found != self.criticals_.end() && found->first == address ? found->second
                                                                          : std::string();
    };
    records.name_site = [&self](const SiteRecord& site, Site& apart) {
        const std::size_t index = site.address.load(std::memory_order_relaxed) - 1;
        // The end's names are in the order of the sites, so the index leads straight to them.
        if (index < self.names_.size()) {
            apart = self.apart_[index];
            return self.names_[index];
        }
        // Not named by the run's end: by what the modules' files say, where they are still
        // there, else by module and offset.
        return named_site(site, self.code_, apart);
    };
    return recording;
}

}  // namespace timeline

namespace timeline {

// Sets how sites are looked up that the recording has no names for. Does nothing once the run's
// end has named any.
void Recording::look_up_sites(CodeInFile code)
{
    if (!names_.empty())
        return;
    // Keeps `this` for the build ids, so the function must not outlive the recording.
    code_ = [this, code = std::move(code)](const SiteRecord& site) {
        const std::size_t index = site.address.load(std::memory_order_relaxed) - 1;
        // A site without a module has no file to look in, and gets an empty answer.
        return site.module != nullptr && index < build_ids_.size()
                   ? code(site.module, build_ids_[index], site.offset)
                   : Symbols::Code();
    };
}

}  // namespace timeline

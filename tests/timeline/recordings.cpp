// A run made by hand and written as a recording, as the recorder and the report write one, read
// back, whole and damaged, one case per argument:
//
//   forkjoin-timeline-recordings round-trip       the recording draws what the records draw
//   forkjoin-timeline-recordings damaged          each damaged recording read as its row says
//   forkjoin-timeline-recordings fuzz ITERATIONS  random damage: read and drawn, nothing more
//   forkjoin-timeline-recordings write FILE       the recording, for the command's cases
//
// exits with 0 if the case holds, else prints each fact that does not and exits with 1.
#include "capture/activity.h"
#include "capture/inside.h"
#include "capture/mpi_records.h"
#include "capture/recording_file.h"
#include "facts.h"
#include "hand_made.h"
#include "render/render.h"
#include "report/drawing.h"
#include "report/reading.h"
#include "report/recording_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace timeline;

using timeline_test::expect;
using timeline_test::expect_equal;
using timeline_test::failures;

constexpr Time origin = 5'000'000'000;
constexpr std::uint64_t named_lock = 4096;

// The run: two sites, the second inside the body of the first's regions; a region of three
// members that does one of everything inside, and a region nested in it; one seen by the other
// source too, as libomp's first fork of a GCC build is; a region without detail after regions
// summed only, one summed only that its site kept, and one that never joined.
struct HandRun {
    SiteRecord sites[2];
    RegionRecord* first = nullptr;   // interposition's view of it
    RegionRecord* region = nullptr;  // the one that does everything
    RegionRecord* nested = nullptr;
    RegionRecord* plain = nullptr;
    RegionRecord* unjoined = nullptr;
    RegionRecord* kept = nullptr;
    // Past the bound, in its ring: written, but in its site's sums only, not in the records.
    RegionRecord* past = nullptr;
    Records records;

    HandRun()
    {
        sites[0].address.store(0x401234);
        sites[0].module = "/usr/local/bin/program";
        sites[0].offset = 0x1234;
        sites[1].address.store(1);
        sites[1].inside = true;
        sites[1].around = &sites[0];
        // What the regions summed only added at their joins.
        sites[0].regions.store(3);
        sites[0].span.store(9'000);
        sites[0].member_time.store(17'000);
        sites[0].working.store(12'000);
        sites[0].starting.store(1'000);
        sites[0].barriers.store(4'000);
        sites[0].longest_bodies.store(5'000);
        sites[0].mean_bodies.store(4'000);

        first = joined(Source::interposition, 90, 10'000, 3, nullptr, nullptr);
        region = joined(Source::ompt, 100, 10'000, 3, nullptr, &sites[0]);
        nested = joined(Source::ompt, 2'000, 1'000, 2, &region->members[1], &sites[1]);
        inside_the_region();
        plain = joined(Source::ompt, 20'000, 5'000, 2, nullptr, &sites[0]);
        plain->summed_before = 3;
        plain->members[1].thread_began.store(origin + 19'000);
        unjoined = joined(Source::ompt, 60'000, 0, 2, nullptr, &sites[0]);
        kept = joined(Source::ompt, 30'000, 12'000, 2, nullptr, &sites[0]);
        kept->summed_only = true;
        kept->summed_before = 1;
        past = joined(Source::ompt, 40'000, 3'000, 2, nullptr, &sites[0]);
        past->summed_only = true;
        past->ringed = true;
        past->summed_before = 4;

        // Numbered in the order of publishing, as the recorder numbers them; the kept one is not
        // published.
        std::uint64_t number = 0;
        for (RegionRecord* published : {first, region, nested, plain, unjoined, past})
            published->recorded_as = ++number;
        records.regions = {first, region, nested, plain, unjoined, kept};
        records.sites = {&sites[0], &sites[1]};
        records.runtime = Runtime{Source::ompt, "/usr/lib/libomp.so.5", "LLVM OMP 14.0.6"};
        records.origin = origin;
        records.end = origin + 90'000;
        records.pid = 4242;
        records.host = "node-1";
        records.rank = 3;
        records.summed_only = 4;
        // The initial thread's MPI calls, as the MPI library hands them over: its initialisation,
        // a collective between the regions, one more than the bound's detail holds is not
        // needed for them all to be counted.
        record_mpi_call(mpi_Init_thread, origin + 10, origin + 80);
        record_mpi_call(mpi_Allreduce, origin + 12'000, origin + 12'700);
        record_mpi_call(mpi_Barrier, origin + 13'000, origin + 13'050);
        record_mpi_call(mpi_Allreduce, origin + 14'000, origin + 14'300);
        records.mpi_threads = newest_mpi_thread();
        records.mpi_initialised = mpi_initialised();
        records.critical_name = [](std::uint64_t address) {
            return address == named_lock ? std::string("totals") : std::string();
        };
        records.name_site = [this](const SiteRecord& site, Site& apart) {
            if (&site == &sites[1]) {
                apart = Site::inside_of(Site::at_place("compute", "program.cpp", 42));
                return apart;
            }
            apart = Site::at_place("compute", "program.cpp", 42);
            return apart;
        };
    }
    HandRun(const HandRun&) = delete;
    HandRun& operator=(const HandRun&) = delete;

    // A region forked at `fork` after the origin, joined `join` after it (0: never), whose
    // members start 10 ns apart, each body 500 ns long, released at the join.
    RegionRecord* joined(Source source, Time fork, Time join, unsigned team, MemberRecord* parent,
                         SiteRecord* site)
    {
        RegionRecord* record =
            timeline_test::hand_made(source, origin, fork, join, team, team, 500, join, parent);
        record->site = site;
        return record;
    }

    // Each kind of event: a loop and its chunks, task runs, locks (a named critical section), a
    // wait, a single and sections; and the nested region's members, a loop each.
    void inside_the_region()
    {
        const Time fork = region->fork;
        const auto at = [fork](Time time) { return fork + time; };
        const auto as = [](MemberRecord& member, Time barrier, Time join, auto does) {
            member_begins(&member);
            does();
            region_barrier_begins(barrier, false);
            region_barrier_ends(join);
            member_ends(&member);
        };
        const Schedule dynamic{Schedule::dynamic_kind, 2};
        as(region->members[0], at(600), at(10'000), [&] {
            loop_begins(at(20), 8, dynamic);
            chunk_begins(at(30), 0, 2);
            chunk_begins(at(60), 4, 2);
            chunk_ends(at(90));
            loop_ends(at(100));
            lock_requested(at(110), 77, LockKind::critical, named_lock);
            lock_acquired(at(150), 77);
            lock_released(at(200), 77);
            construct_begins(at(210), ConstructKind::single, 0);
            task_begins(at(220), 0xABC, 100);
            task_ends(at(300), 0xABC);
            construct_ends(at(320));
            wait_begins(at(330), WaitKind::explicit_barrier);
            wait_ends(at(400));
        });
        as(region->members[1], at(610), at(10'000), [&] {
            loop_begins(at(30), 8, dynamic);
            chunk_begins(at(40), 2, 2);
            chunk_begins(at(70), 6, 2);
            chunk_ends(at(100));
            loop_ends(at(110));
            lock_requested(at(120), 77, LockKind::critical, named_lock);
            lock_acquired(at(200), 77);
            lock_released(at(250), 77);
            wait_begins(at(260), WaitKind::taskwait);
            task_begins(at(270), 0xDEF, 101);
            task_ends(at(350), 0xDEF);
            wait_ends(at(400));
        });
        as(region->members[2], at(620), at(10'000), [&] {
            loop_begins(at(40), 8, dynamic);
            loop_ends(at(120));
            construct_begins(at(130), ConstructKind::section, 1);
            construct_begins(at(200), ConstructKind::section, 2);
            construct_ends(at(300));
            lock_requested(at(310), 78, LockKind::nest_lock, 0);
            lock_acquired(at(320), 78);
            lock_released(at(400), 78);
            untimed_tasks(3);
        });
        // Beyond the bound for records, as its events would have been.
        region->members[2].inside.load()->detail.dropped.store(5);
        for (unsigned number = 0; number < 2; ++number) {
            as(nested->members[number], nested->fork + 400, nested->fork + 1'000, [&] {
                loop_begins(nested->fork + 50, 4, Schedule{Schedule::static_kind, 0});
                chunk_begins(nested->fork + 60, std::uint64_t{number} * 2, 2);
                chunk_ends(nested->fork + 300);
                loop_ends(nested->fork + 310);
            });
        }
    }
};

HandRun& hand_run()
{
    static HandRun run;
    return run;
}

// The recording in its blocks, the file's start first, as the recorder writes them in three
// ticks of its thread and the report adds the end: a site and the region seen twice; the site
// inside and the two regions whose joins came by then, the nested one first; at the end, the
// rest and the kept region.
std::vector<std::string> recording_blocks()
{
    HandRun& run = hand_run();
    timeline_test::RecordingBlocks blocks(run.records);
    return {recording_start(),
            blocks.runtime(),
            blocks.sites(0, 1, "0123456789abcdef"),
            blocks.regions({run.first}),
            blocks.sites(1, 2),
            blocks.regions({run.nested, run.region}),
            blocks.regions({run.plain, run.unjoined, run.past, run.kept}),
            // The MPI calls, and at the end their sums, as the recorder writes them.
            blocks.mpi(true),
            // The end, with the sites named as the report names them for the reading.
            blocks.end()};
}

// The blocks [0, last) as a file.
std::string joined_blocks(const std::vector<std::string>& blocks, std::size_t last)
{
    std::string bytes;
    for (std::size_t index = 0; index < last; ++index)
        bytes += blocks[index];
    return bytes;
}

std::string recording()
{
    const std::vector<std::string> blocks = recording_blocks();
    return joined_blocks(blocks, blocks.size());
}

// The four renderings of a run, apart by a line that none of them holds.
std::string renderings(const Run& run)
{
    return chart(run) + "\n=====\n" + svg(run) + "\n=====\n" + trace(run) + "\n=====\n" +
           summary_json(run);
}

// The recording draws what the records draw, every renderer byte for byte; the run has all
// that it is made to have.
void round_trip()
{
    std::string problem;
    const std::unique_ptr<Recording> read = Recording::read(recording(), problem);
    if (!expect(read != nullptr, "the recording is read, not refused: " + problem))
        return;
    expect(read->ends_early().empty(), "the recording is whole, not: " + read->ends_early());
    const Run expected = read_run(hand_run().records);
    const Run run = read_run(read->records());
    expect(expected.regions.size() == 4 && expected.unjoined == 1 && expected.sites.size() == 2,
           "the run has four regions drawn, one that never joined, and two sites");
    const std::string drawn = renderings(run);
    const std::string made = renderings(expected);
    expect(made.find("totals") != std::string::npos && made.find("compute") != std::string::npos,
           "the renderings name the critical section and the site");
    expect(made.find("in MPI") != std::string::npos &&
               made.find("\"MPI_Allreduce\"") != std::string::npos,
           "the renderings say the time in MPI and draw its calls");
    // Region 8, past the bound, is read where it is asked for: after the three drawn ones forked
    // before it and the four summed only by then.
    const std::unique_ptr<Recording> asked = Recording::read(recording(), problem, 8);
    const Run with_past = read_light(asked->records());
    expect(std::any_of(with_past.regions.begin(), with_past.regions.end(),
                       [](const Region& region) {
                           return region.number == 8 && region.fork == 40'000 &&
                                  region.span == 3'000;
                       }),
           "region 8, past the bound, is read where it is asked for");
    if (drawn != made) {
        std::size_t at = 0;
        while (at < drawn.size() && at < made.size() && drawn[at] == made[at])
            ++at;
        const std::size_t from = at < 200 ? 0 : at - 200;
        expect(false, "the recording draws what the records draw; they part at byte " +
                          std::to_string(at) + ":\n--- records\n" + made.substr(from, 400) +
                          "\n--- recording\n" + drawn.substr(from, 400));
    }
}

// A recording read and, where it is, drawn each way, to memory: the regions drawn, and what the
// drawing said.
struct Drawn {
    std::unique_ptr<Recording> recording;
    std::string problem;  // why it is refused
    std::size_t regions = 0;
    std::string rendered;
    std::string said;
};

Drawn read_and_draw(const std::string& bytes)
{
    Drawn drawn;
    drawn.recording = Recording::read(bytes, drawn.problem);
    if (drawn.recording == nullptr)
        return drawn;
    const Run run = read_run(drawn.recording->records());
    drawn.regions = run.regions.size();
    // The renderers draw a run with regions, as the drawing asks them only for one.
    if (!run.regions.empty())
        drawn.rendered = renderings(run);
    Drawing drawing;
    drawing.say = [&drawn](std::string_view line) { drawn.said.append(line).append("\n"); };
    drawing.chart = [](std::string_view /*text*/) {};
    drawing.region = 2;
    (void)draw(drawn.recording->records(), drawing);
    return drawn;
}

void little_endian(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes[at++] = static_cast<char>((value >> shift) & 0xFFU);
}

// The CRC of the block at `at` made right for what its kind, length and payload now are, so
// that damage which the check would find reaches the decoder: the block's size, or 0 where it
// runs past the bytes.
std::size_t mend(std::string& bytes, std::size_t at)
{
    if (bytes.size() < at || bytes.size() - at < 9)
        return 0;
    std::uint32_t length = 0;
    for (std::size_t index = 0; index < 4; ++index)
        length |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1 + index])} << (8 * index);
    if (bytes.size() - at - 9 < length)
        return 0;
    little_endian(bytes, at + 5 + length, crc32(std::string_view(bytes).substr(at, 5 + length)));
    return 9 + std::size_t{length};
}

void mend_checks(std::string& bytes)
{
    for (std::size_t at = recording_header, size = 0; (size = mend(bytes, at)) != 0; at += size) {
    }
}

// A framed block with `count` bytes of its payload from `from` on replaced by `with`, its length
// and check made right.
std::string edited(std::string block, std::size_t from, std::size_t count, const std::string& with)
{
    block.replace(5 + from, count, with);
    little_endian(block, 1, static_cast<std::uint32_t>(block.size() - 9));
    mend(block, 0);
    return block;
}

// A regions block of one region, numbered 9, of OMPT at site `site`, level 1, forked `fork` ns
// after the run's start, joined 500 ns after, of a team of `team` and one member whose detail
// holds `events` events, the first of kind `kind`, written by hand so that any field can be
// wrong.
std::string region_by_hand(std::uint64_t site, Time fork, std::uint64_t events, std::uint8_t kind,
                           unsigned team = 1)
{
    BlockWriter block;
    block.number(9);       // its number
    block.byte(0);         // OMPT, not summed only
    block.number(1);       // level
    block.number(site);
    block.number(0);       // no parent
    block.number(0);
    block.number(0);       // none summed before it
    block.signed_number(fork);
    block.time(500, 0);    // the join, after the fork
    block.number(team);
    block.number(1);       // its members
    block.byte(2);         // the member has detail
    for (int time = 0; time < 4; ++time)
        block.time(10, 0);
    block.number(101);     // its thread
    block.number(0);       // no figures
    block.number(events);
    block.byte(kind);
    block.signed_number(20);
    block.time(30, 20);
    block.number(1);       // a wait's kind, or the first field of another's
    return block.frame(BlockKind::regions);
}

// The damaged recordings, each with what its reading says: why it is refused, or why it ends
// early and how many of its regions are drawn all the same.
void damaged()
{
    const std::vector<std::string> blocks = recording_blocks();
    const std::string whole = joined_blocks(blocks, blocks.size());
    // The last regions block, before the MPI calls' blocks and the end.
    const std::size_t last = blocks.size() - 3;
    // All that the recorder had written before the last regions block, and where that begins.
    const std::string before_last = joined_blocks(blocks, last);
    const std::string at_last = std::to_string(before_last.size());
    const std::string after_end = std::to_string(whole.size());

    std::string newer = whole;
    little_endian(newer, sizeof recording_magic, recording_version + 1);
    // A region past the bound, which only a recording of format 2 on has.
    const std::string past_bound = edited(region_by_hand(1, 2000, 1, 5), 1, 1, "\x06");
    std::string first_format = before_last + past_bound;
    little_endian(first_format, sizeof recording_magic, 1);
    std::string format_0 = whole;
    little_endian(format_0, sizeof recording_magic, 0);
    std::string flipped = whole;
    flipped[before_last.size() + 12] ^= 0x10;
    std::string longest = whole;
    little_endian(longest, before_last.size() + 1, 0xFFFFFFF0U);
    std::string too_long = whole;
    little_endian(too_long, before_last.size() + 1, largest_block + 1);
    const std::string& last_regions = blocks[last];
    std::string unknown_kind = last_regions;
    unknown_kind[0] = static_cast<char>(200);
    mend(unknown_kind, 0);
    // The first region's number, 4, in 11 bytes.
    const std::string long_number =
        edited(last_regions, 0, 1, std::string(10, '\x80') + std::string(1, '\0'));
    // The member's event without its last field.
    const std::string by_hand = region_by_hand(1, 2000, 1, 5);
    const std::string field_cut = edited(by_hand, by_hand.size() - 10, 1, "");
    BlockWriter block;
    write_runtime(block, Source::ompt, "/usr/lib/libomp.so.5", "", Process{1, "", -1, 0});
    const std::string other_start = block.frame(BlockKind::runtime);
    write_end(block, 1000, 0, 0, 0, {}, {}, {}, {});
    const std::string bare_end = block.frame(BlockKind::end);
    const std::string runtime_only = joined_blocks(blocks, 2);
    // Blocks damaged at their ends, after all that is taken from them.
    const std::string& end = blocks.back();
    const std::string end_damaged = edited(end, end.size() - 9, 0, "x");
    const std::string before_end = joined_blocks(blocks, blocks.size() - 1);
    write_runtime(block, Source::interposition, "/usr/lib/libgomp.so.1", "",
                  Process{1, "", -1, origin});
    const std::string second_runtime = block.frame(BlockKind::runtime);
    const std::string runtime_damaged =
        edited(second_runtime, second_runtime.size() - 9, 0, "x");

    // A thread's one MPI call, of number `call`, from 100 ns after the run's start to `to` after
    // it.
    const auto mpi_call = [](std::uint64_t call, Time to) {
        BlockWriter calls;
        calls.number(4242);
        calls.byte(1);
        calls.number(1);
        calls.number(call);
        calls.signed_number(100);
        calls.time(origin + to, origin + 100);
        return calls.frame(BlockKind::mpi);
    };

    struct Damage {
        const char* name;
        std::string bytes;
        std::string problem;  // why it is refused, or why it ends early
        int drawn;            // regions drawn; -1: refused
        std::string said;     // what the drawing says
        std::string same_as;  // the bytes of a recording that draws the same, where one does
    };
    const std::string damaged_at = "is damaged at byte " + at_last + ": ";
    const std::string cut_short = "is cut short at byte " + at_last + ", inside a block";
    const Damage damages[] = {
        {"an empty file", "", "is not a forkjoin-timeline recording", -1, "", ""},
        {"a text", "a text of some length\nof two lines\n", "is not a forkjoin-timeline recording",
         -1, "", ""},
        {"a file shorter than a start", std::string(recording_magic, 8) + "\1",
         "is not a forkjoin-timeline recording", -1, "", ""},
        {"a newer format", newer,
         "was recorded by a newer forkjoin-timeline (its format " +
             std::to_string(recording_version + 1) + "; this one reads up to " +
             std::to_string(recording_version) + ")",
         -1, "", ""},
        {"a region past the bound in format 1", first_format,
         damaged_at + "a region's flags are 6", 2, "", ""},
        {"a region past the bound not summed only",
         before_last + edited(region_by_hand(1, 2000, 1, 5), 1, 1, "\x04"),
         damaged_at + "a region past the bound is not summed only", 2, "", ""},
        {"format 0", format_0, "is damaged at byte 8: its format is 0", -1, "", ""},
        {"the start alone", recording_start(),
         "has no end and nothing before it: the run was killed, or is still going", -1, "", ""},
        {"cut inside the runtime's block", joined_blocks(blocks, 2).substr(0, 20),
         "is cut short at byte 12, inside a block", -1, "", ""},
        {"cut inside a block's frame", before_last + blocks[last].substr(0, 4),
         cut_short, 2, "", ""},
        {"cut inside a regions block", whole.substr(0, before_last.size() + 40), cut_short, 2,
         "", ""},
        // The region past the bound is drawn too, as its site's longest of those.
        {"cut before the end", joined_blocks(blocks, blocks.size() - 1),
         "has no end: the run was killed, or is still going", 5, "", ""},
        {"a byte flipped", flipped, damaged_at + "a block fails its check", 2, "", ""},
        {"a length larger than any", longest,
         damaged_at + "a block of 4294967280 bytes, more than any", 2, "", ""},
        {"a length one past the largest", too_long,
         damaged_at + "a block of " + std::to_string(largest_block + 1) + " bytes, more than any",
         2, "", ""},
        {"a block of a kind unknown", before_last + unknown_kind,
         damaged_at + "a block's kind is 200, not one known", 2, "", ""},
        {"a region's site past the sites", before_last + region_by_hand(3, 2000, 1, 5),
         damaged_at + "a region's site is 3, more than 2", 2, "", ""},
        {"an event of a kind unknown", before_last + region_by_hand(1, 2000, 1, 9),
         damaged_at + "an event's kind is 9, not one known", 2, "", ""},
        {"a count of events past what is left", before_last + region_by_hand(1, 2000, 1000, 5),
         damaged_at + "a member's count of events is 1000, more than 1", 2, "", ""},
        {"a time beyond a hundred days",
         before_last + region_by_hand(1, (Time{1} << 53) + 1, 1, 5),
         damaged_at + "a time lies beyond a hundred days", 2, "", ""},
        {"a number of 11 bytes", before_last + long_number,
         damaged_at + "a number has more bits than 64", 2, "", ""},
        {"a region whose last field is cut off", before_last + field_cut,
         damaged_at + "a field runs past its block's end", 2, "", ""},
        {"bytes after the end", whole + "x", "has bytes after the run's end at byte " + after_end,
         4, "", ""},
        {"a block after the end", whole + blocks[1],
         "has bytes after the run's end at byte " + after_end, 4, "", ""},
        {"regions before any runtime", recording_start() + blocks[3],
         "is damaged at byte 12: regions come before the runtime that ran them", -1, "", ""},
        {"another start of the run", before_last + other_start,
         damaged_at + "the run's start is 0, where it was " + std::to_string(origin), 2, "", ""},
        {"a chunk of a loop not begun", before_last + region_by_hand(1, 2000, 1, 2),
         damaged_at + "a loop's number is 1, more than 0", 2, "", ""},
        {"more members than the team", before_last + region_by_hand(1, 2000, 1, 5, 0),
         damaged_at + "a region's members are 1, more than its team of 0", 2, "", ""},
        {"an end with a byte after its fields", before_end + end_damaged,
         "is damaged at byte " + std::to_string(before_end.size()) +
             ": a block has bytes after its last field",
         5, "", before_end},
        {"another runtime with a byte after its fields", before_last + runtime_damaged,
         damaged_at + "a block has bytes after its last field", 2, "", before_last},
        {"an MPI call of a number unknown", before_last + mpi_call(mpi_call_count, 200),
         damaged_at + "an MPI call's number is " + std::to_string(mpi_call_count) +
             ", more than " + std::to_string(mpi_call_count - 1),
         2, "", ""},
        {"an MPI call that ends before it starts", before_last + mpi_call(mpi_Barrier, 50),
         damaged_at + "an MPI call ends before it starts", 2, "", ""},
        {"an end and no regions", runtime_only + bare_end, "", 0,
         "no parallel region joined, so there is nothing to draw\n", ""},
        {"an end and no runtime", recording_start() + bare_end, "holds no run: it has no runtime",
         -1, "", ""},
    };
    for (const Damage& damage : damages) {
        const Drawn drawn = read_and_draw(damage.bytes);
        const std::string what = std::string(damage.name) + ": ";
        if (damage.drawn < 0) {
            expect(drawn.recording == nullptr && drawn.problem == damage.problem,
                   what + "refused as \"" + damage.problem + "\", not " +
                       (drawn.recording != nullptr ? "read"
                                                   : "as \"" + drawn.problem + "\""));
            continue;
        }
        if (!expect(drawn.recording != nullptr,
                    what + "read, not refused as \"" + drawn.problem + "\""))
            continue;
        expect(drawn.recording->ends_early() == damage.problem,
               what + "said to end early as \"" + damage.problem + "\", not \"" +
                   drawn.recording->ends_early() + "\"");
        expect(drawn.regions == static_cast<std::size_t>(damage.drawn),
               what + std::to_string(damage.drawn) + " regions drawn, not " +
                   std::to_string(drawn.regions));
        if (!damage.said.empty())
            expect(drawn.said == damage.said, what + "the drawing says \"" + damage.said +
                                                  "\", not \"" + drawn.said + "\"");
        if (!damage.same_as.empty())
            expect(drawn.rendered == read_and_draw(damage.same_as).rendered,
                   what + "drawn as the recording without the damaged block is");
    }
}

// Random damage to the recording, as a disk or a copy might do it, half of the time with every
// block's check made right again so that the decoder meets what the check would have stopped:
// each is read and, where read, drawn; nothing more is asked than that the reading returns.
void fuzz(unsigned long iterations)
{
    const std::string whole = recording();
    // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same damage in every run, as a case's
    std::mt19937_64 random(20240611);
    const auto below = [&random](std::size_t bound) {
        return bound == 0 ? 0 : static_cast<std::size_t>(random() % bound);
    };
    std::size_t read = 0;
    for (unsigned long iteration = 0; iteration < iterations; ++iteration) {
        std::string bytes = whole;
        for (std::size_t damages = 1 + below(3); damages > 0; --damages) {
            const std::size_t at = below(bytes.size());
            switch (below(5)) {
            case 0:
                if (!bytes.empty())
                    bytes[at] = static_cast<char>(bytes[at] ^ (1U << below(8)));
                break;
            case 1:
                if (!bytes.empty())
                    bytes[at] = static_cast<char>(random());
                break;
            case 2:
                bytes.insert(at, 1 + below(8), static_cast<char>(random()));
                break;
            case 3:
                bytes.erase(at, 1 + below(8));
                break;
            default:
                if (bytes.size() > recording_header)
                    bytes.resize(recording_header + below(bytes.size() - recording_header));
            }
        }
        if (iteration % 2 == 0)
            mend_checks(bytes);
        read += read_and_draw(bytes).recording != nullptr ? 1 : 0;
    }
    // Damage that the check lets through is most of it: the damage must leave most readable.
    expect(read > iterations / 4, "more than a quarter of the damaged recordings read, not " +
                                      std::to_string(read) + " of " +
                                      std::to_string(iterations));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "";
    if (name == "round-trip" && argc == 2) {
        round_trip();
    } else if (name == "damaged" && argc == 2) {
        damaged();
    } else if (name == "fuzz" && argc == 3) {
        fuzz(std::strtoul(argv[2], nullptr, 10));
    } else if (name == "write" && argc == 3) {
        std::FILE* file = std::fopen(argv[2], "wb");
        const std::string bytes = recording();
        expect(file != nullptr &&
                   std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                   std::fclose(file) == 0,
               std::string("the recording written to ") + argv[2]);
    } else {
        (void)std::fprintf(stderr, "usage: forkjoin-timeline-recordings round-trip | damaged | "
                                   "fuzz ITERATIONS | write FILE\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}

// The recording's file: what a run writes as it goes, so that it can be drawn again afterwards,
// any region of it and in any of the ways the report draws, and read up to its last whole block
// when the process was killed. timeline/README.md documents the format; report/recording_reader.h
// reads it.
//
// A file is the magic and the version, then blocks: a kind (a byte), the length of what follows
// (4 bytes), that many bytes and a CRC-32 of all three. Numbers in blocks are LEB128 varints,
// signed ones zigzag-coded first; times are nanoseconds of the steady clock, most of them as
// differences from the region's fork.
#pragma once

#include "capture/recording.h"
#include "capture/sites.h"
#include "model/run.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace timeline {

constexpr char recording_magic[8] = {'F', 'J', 'T', 'L', 'R', 'E', 'C', '\n'};
// 2: regions past the bound for records are written too, and the end counts those that could
// not be. A reader reads every version up to its own.
constexpr std::uint32_t recording_version = 2;
constexpr std::size_t recording_header = sizeof recording_magic + 4;
// A block's payload at most: a longer length is a damaged one.
constexpr std::uint32_t largest_block = std::uint32_t{16} << 20;

enum class BlockKind : std::uint8_t {
    runtime = 1,  // the runtime and the source that reports it; a later one replaces it
    sites = 2,    // sites as they are first seen
    regions = 3,  // regions as they join
    end = 4,      // the run's end: its length, the sites' figures and names, critical sections
    mpi = 5,      // MPI calls, each thread's as they are made
    mpi_sums = 6, // each thread's exact sums of its MPI calls, and MPI's initialisation
};

std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// A block's payload as it is put together.
class BlockWriter {
public:
    void number(std::uint64_t value);
    void signed_number(std::int64_t value);
    void byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
    void text(std::string_view value);
    // A time that may be 0, "not seen", as 0, and any other relative to `base`.
    void time(Time value, Time base);

    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    // The block, framed: kind, length, payload, CRC. The payload is left empty.
    std::string frame(BlockKind kind);

private:
    std::string bytes_;
};

// The figures of a member's detail in the order in which a region's block has them, each
// present where its bit in the mask that leads them is set.
template <typename Detail, typename Visit>
void each_detail_figure(Detail& detail, Visit visit)
{
    visit(detail.task_runs);
    visit(detail.lock_uses);
    visit(detail.barrier_waits);
    visit(detail.task_waits);
    visit(detail.dropped);
    visit(detail.tasks);
    visit(detail.lock_waits);
    visit(detail.lock_held);
    visit(detail.explicit_barriers);
    visit(detail.implicit_barriers);
    visit(detail.unknown_barriers);
    visit(detail.taskwaits);
    visit(detail.untimed_tasks);
    visit(detail.tasks_at_body_end);
}
constexpr std::uint64_t detail_figures = 14;

// The file's start: its magic and version.
std::string recording_start();

// A region as it joined (or as the run ended inside it), by its number in the recording and its
// parent's (recorded_as), at its site `site` (its index + 1; 0 for none); the named critical
// sections its members took go to `named`.
void write_region(BlockWriter& block, const RegionRecord& region, std::uint64_t site, Time origin,
                  void (*named)(std::uint64_t address, void* context), void* context);

// Site number `index`, from 0: its module's file and build ID, its offset there, and for a site
// inside a region's body, the site around it (its index + 1; 0 for none).
void write_site(BlockWriter& block, std::uint64_t index, const SiteRecord& site,
                std::string_view build_id, std::uint64_t around);

// The runtime as it is named, the process that ran it (its id, its host and its rank in an MPI
// job, -1 for none) and the run's time zero.
struct Process {
    std::uint64_t pid = 0;
    std::string host;
    long long rank = -1;
    Time origin = 0;
};
void write_runtime(BlockWriter& block, Source source, std::string_view library,
                   std::string_view version, const Process& process);

// The run's end: its length, what stopped it, how many regions were summed only and how many of
// those are not in the recording, each site's sums of those and its parts as the reading named
// them (with those that tell it apart, as Records::name_site gives both), and the named critical
// sections, each lock's address and name.
struct NamedLock {
    std::uint64_t address;
    std::string name;
};
void write_end(BlockWriter& block, Time length, int stopped_by, std::uint64_t summed_only,
               std::uint64_t unrecorded, const std::vector<const SiteRecord*>& sites,
               const std::vector<Site>& names, const std::vector<Site>& apart,
               const std::vector<NamedLock>& locks);

}  // namespace timeline

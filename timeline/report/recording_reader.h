// A recording's file read back into records like those that the sources wrote, so that the
// reading and the renderers draw it as the live run drew itself. capture/recording_file.h
// writes it; timeline/README.md documents it.
//
// A file is outside input: every length and count in it is checked against what is left of it
// before it is used, and a block whose CRC does not match ends the reading there. What was whole
// up to then is kept.
#pragma once

#include "capture/mpi_records.h"
#include "capture/recording.h"
#include "capture/sites.h"
#include "model/run.h"
#include "report/reading.h"
#include "report/symbols.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace timeline {

// The whole of a file, or why not (the system's words).
bool read_bytes(const std::string& path, std::string& bytes, std::string& problem);

class Recording {
public:
    // Reads the bytes of a recording. Where they are no recording at all, or nothing in them
    // can be drawn, `problem` says why, in words that follow the file's name. The regions past
    // the bound for records are in their sites' figures only, as the run drew them, but for
    // region number `asked`, which is read too wherever it is.
    static std::unique_ptr<Recording> read(std::string_view bytes, std::string& problem,
                                           std::uint64_t asked = 0);

    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording();

    // The records, with the sites named as the run's end named them, or by their module and
    // offset where the recording has no end.
    Records& records() { return records_; }
    // Why the recording ends early, where it does: it was cut short (the run was killed) or
    // damaged. Empty for a whole one.
    const std::string& ends_early() const { return ends_early_; }
    // Where the run's end did not name the sites, they are named from the modules' files by
    // `code`: the code at an offset of a module, where the module's file has the build ID
    // given (Symbols::code_in_file).
    using CodeInFile = std::function<Symbols::Code(const std::string& module,
                                                   const std::string& build_id,
                                                   std::uint64_t offset)>;
    void look_up_sites(CodeInFile code);

private:
    Recording() = default;
    struct Reading;
    friend struct Reading;

    Records records_;
    std::string ends_early_;
    std::deque<RegionRecord> regions_;
    // The regions' members, each region's together, from chunks of many: a region at a time would
    // be an allocation each.
    struct Members {
        std::vector<std::pair<std::unique_ptr<MemberRecord[]>, std::size_t>> chunks;  // and size
        std::size_t used = 0;  // of the last chunk
        MemberRecord* take(std::size_t count);
        std::pair<std::size_t, std::size_t> mark() const { return {chunks.size(), used}; }
        void undo(std::pair<std::size_t, std::size_t> to);
    };
    Members members_;
    std::vector<std::unique_ptr<Inside>> insides_;
    std::vector<EventBlock*> events_;
    std::deque<SiteRecord> sites_;
    std::deque<MpiThreadRecord> mpi_threads_;
    std::vector<MpiBlock*> mpi_blocks_;
    std::deque<std::string> modules_;
    std::vector<Site> names_;  // with each site's parts apart from others after it
    std::vector<Site> apart_;
    std::vector<std::pair<std::uint64_t, std::string>> criticals_;
    std::vector<std::string> build_ids_;  // each site's module's
    std::function<Symbols::Code(const SiteRecord&)> code_ = [](const SiteRecord&) {
        return Symbols::Code();
    };
};

}  // namespace timeline

// The report at the end of a run: the records read into a run, the chart, the picture, the
// summary and the trace written. A library of its own, which the recording loads only at the end,
// so that its renderers and its C++ runtime cost a program's start nothing.
#include "capture/handover.h"
#include "capture/recording_file.h"
#include "message.h"
#include "report/drawing.h"
#include "report/naming.h"
#include "report/recording_reader.h"
#include "report/symbols.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace timeline {

namespace {

// The code at a site: at the return address less one, which is in the call that forked.
Symbols::Code code_at_site(const Symbols& symbols, const SiteRecord& site)
{
    return symbols.code(site.address.load(std::memory_order_relaxed) - 1);
}

// Adds the run's end to its recording: the sites named as the reading names them, the critical
// sections, the figures that only the end knows. False where it could not, which is said.
bool end_recording(const Handover& handover, const std::function<const Symbols&()>& named)
{
    const std::vector<const SiteRecord*> sites(handover.recorded_sites,
                                               handover.recorded_sites + handover.recorded_count);
    std::vector<Site> names(sites.size());
    std::vector<Site> apart(sites.size());
    for (std::size_t index = 0; index < sites.size(); ++index)
        names[index] = named_site(
            *sites[index], [&](const SiteRecord& at) { return code_at_site(named(), at); },
            apart[index]);
    std::vector<NamedLock> locks;
    for (std::size_t index = 0; index < handover.named_count; ++index) {
        const std::uint64_t address = handover.named_locks[index];
        locks.push_back({address, critical_name(named().symbol(address))});
    }
    BlockWriter end;
    write_end(end, handover.end - handover.origin, handover.stopped_by, handover.summed_only,
              handover.unrecorded, sites, names, apart, locks);
    const std::string block = end.frame(BlockKind::end);
    if (!write_all(handover.recording, block) || close(handover.recording) != 0) {
        handover.tell(std::string("cannot write ") + handover.settings->record + ": " +
                      std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

}  // namespace timeline

extern "C" __attribute__((visibility("default"))) void forkjoin_timeline_report(
    const timeline::Handover& handover)
{
    using namespace timeline;
    const Settings& settings = *handover.settings;
    // Loaded only where the run has something to name. Names come from the files on this
    // machine: libdw would otherwise ask the servers that DEBUGINFOD_URLS lists for the debug
    // information of every module without it, a download at the end of every run.
    std::optional<Symbols> symbols;
    const auto named = [&symbols]() -> const Symbols& {
        if (!symbols) {
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the program's threads are done, or stopped
            (void)unsetenv("DEBUGINFOD_URLS");
            symbols.emplace();
        }
        return *symbols;
    };
    Records records;
    // The published regions come newest first, each with the one published before it.
    for (const RegionRecord* region = handover.newest; region != nullptr; region = region->older)
        records.regions.push_back(region);
    std::reverse(records.regions.begin(), records.regions.end());
    for (std::size_t index = 0; index < handover.sites; ++index) {
        if (const SiteRecord* site = handover.site(index)) {
            records.sites.push_back(site);
            if (const RegionRecord* kept = site->kept.load(std::memory_order_acquire))
                records.regions.push_back(kept);
        }
    }
    records.runtime = Runtime{handover.source, handover.library, handover.version};
    records.origin = handover.origin;
    records.end = handover.end;
    records.pid = static_cast<std::uint64_t>(getpid());
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        records.host = host;
    records.rank = settings.rank;
    records.critical_name = [&](std::uint64_t address) {
        return critical_name(named().symbol(address));
    };
    records.name_site = [&](const SiteRecord& site, Site& apart) {
        return named_site(site, [&](const SiteRecord& at) { return code_at_site(named(), at); },
                          apart);
    };
    records.stopped_by = handover.stopped_by;
    records.summed_only = handover.summed_only;
    records.unrecorded = handover.unrecorded;
    records.mpi_threads = handover.mpi_threads;
    records.mpi_initialised = handover.mpi_initialised;
    Drawing drawing;
    drawing.json = settings.json;
    drawing.svg = settings.svg;
    drawing.summary = settings.summary;
    drawing.say = handover.tell;
    drawing.chart = handover.write_output;
    drawing.after_chart = settings.every_rank;
    // A run that a signal stopped is drawn from what it recorded, as the report draws the
    // recording: the members of a region still open run on while the records are read. Any
    // other run's members are done, and it is drawn from its records, which costs less.
    if (handover.recording < 0 || !end_recording(handover, named) || handover.stopped_by == 0) {
        (void)draw(records, drawing);
        return;
    }
    std::string bytes;
    std::string problem;
    std::unique_ptr<Recording> recording;
    if (read_bytes(settings.record, bytes, problem))
        recording = Recording::read(bytes, problem);
    if (recording == nullptr || !recording->ends_early().empty()) {
        handover.tell(std::string("cannot read ") + settings.record + " back: " +
                      (recording == nullptr ? problem : recording->ends_early()) +
                      "; the run is drawn from its records");
        (void)draw(records, drawing);
        return;
    }
    std::string().swap(bytes);
    (void)draw(recording->records(), drawing);
}

// The report at the end of a run: the records read into a run, the chart, the picture, the
// summary and the trace written. A library of its own, which the recording loads only at the end,
// so that its renderers and its C++ runtime cost a program's start nothing.
#include "capture/handover.h"
#include "render/render.h"
#include "render/selection.h"
#include "report/reading.h"
#include "report/symbols.h"

#include <algorithm>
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

// Where the report writes its lines: the recording's output, as the settings chose it.
const Handover* from = nullptr;

void say_line(std::string_view line)
{
    from->tell(line);
}

// A file that the tool writes: whether each part was written, and why not where it was not.
class Output {
public:
    explicit Output(const char* path) : path_(path)
    {
        if (path_ != nullptr && (file_ = std::fopen(path_, "wb")) == nullptr)
            error_ = errno;
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output()
    {
        if (path_ == nullptr)
            return;
        if (file_ != nullptr && std::fclose(file_) != 0 && error_ == 0)
            error_ = errno;
        if (error_ != 0)
            say_line(std::string("cannot write ") + path_ + ": " + std::strerror(error_));
    }

    void write(std::string_view text)
    {
        if (file_ != nullptr && error_ == 0 &&
            std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            error_ = errno;
    }

private:
    const char* path_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

void write_file(const char* path, const Run& run, std::string (*render)(const Run&))
{
    if (path != nullptr)
        Output(path).write(render(run));
}

// Each part of the trace is in full only while it is written: a thousand regions at most, and no
// more than it takes to hold 64 Ki events of what ran inside them (one region at least).
constexpr std::size_t regions_a_part = 1024;
constexpr std::size_t events_a_part = std::size_t{64} << 10;

void write_trace(const char* path, Reader& reader)
{
    if (path == nullptr)
        return;
    Output file(path);
    const Run& run = reader.run();
    TraceWriter writer(run, [&file](std::string_view piece) { file.write(piece); });
    for (std::size_t first = 0, last = 0; first < run.regions.size(); first = last) {
        std::size_t events = 0;
        for (last = first; last < run.regions.size() && last - first < regions_a_part &&
                           (last == first || events < events_a_part);
             ++last)
            events += reader.events(last);
        reader.read(first, last);
        writer.add(first, last);
        reader.empty(first, last);
    }
    writer.finish();
}

// Reads in full what the chart and the picture draw: the regions that they select, and the
// regions that forked those, whose bodies they are drawn in.
void read_drawn(Reader& reader)
{
    const std::vector<Region>& regions = reader.run().regions;
    for (std::size_t index : select_regions(reader.run()).drawn) {
        for (std::size_t at = index;;) {
            if (regions[at].lanes.empty())
                reader.read(at, at + 1);
            const unsigned parent = regions[at].parent;
            if (parent == 0)
                break;
            const auto found = std::lower_bound(
                regions.begin(), regions.end(), parent,
                [](const Region& region, unsigned number) { return region.number < number; });
            if (found == regions.end() || found->number != parent)
                break;
            at = static_cast<std::size_t>(found - regions.begin());
        }
    }
}

// A site's parts: its code, looked up at the return address less one, which is in the call that
// forked, and into `apart` the same with what tells it from another of its function, its offset
// there where it has no place; else its module and offset, both. A site inside a region's body
// is inside that region's site.
Site looked_up_site(const Symbols& symbols, const SiteRecord& record, Site& apart)
{
    if (record.inside) {
        Site around;  // none: a task outside any region
        Site around_apart;
        if (record.around != nullptr)
            around = looked_up_site(symbols, *record.around, around_apart);
        apart = Site::inside_of(around_apart);
        return Site::inside_of(around);
    }
    const Symbols::Code code = symbols.code(record.address.load(std::memory_order_relaxed) - 1);
    if (!code.function.empty() && code.line != 0) {
        apart = Site::at_place(code.function, code.file, code.line);
        return apart;
    }
    if (!code.function.empty()) {
        apart = Site::in_function(code.function, code.offset);
        return Site::in_function(code.function);
    }
    std::string module = record.module != nullptr ? record.module : "?";
    const std::size_t slash = module.rfind('/');
    if (slash != std::string::npos)
        module.erase(0, slash + 1);
    apart = Site::in_module(module, record.offset);
    return apart;
}

}  // namespace

}  // namespace timeline

extern "C" __attribute__((visibility("default"))) void forkjoin_timeline_report(
    const timeline::Handover& handover)
{
    using namespace timeline;
    from = &handover;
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
    records.critical_name = [&](std::uint64_t address) {
        return critical_name(named().symbol(address));
    };
    records.name_site = [&](const SiteRecord& site, Site& apart) {
        return looked_up_site(named(), site, apart);
    };
    records.chunks = settings.json != nullptr || settings.svg != nullptr;
    records.stopped_by = handover.stopped_by;
    records.summed_only = handover.summed_only;
    Reader reader(records);
    // The reader keeps the records in the order of their forks.
    std::vector<const RegionRecord*>().swap(records.regions);
    Run& run = reader.run();
    if (run.regions.empty()) {
        say_line("no parallel region joined, so there is nothing to draw");
        return;
    }
    read_drawn(reader);
    handover.write_output(chart(run));
    if (settings.every_rank != nullptr) {
        // A line each, so that each fits the terminal as the chart does.
        std::string_view lines = settings.every_rank;
        while (!lines.empty()) {
            const std::size_t end = std::min(lines.find('\n'), lines.size());
            say_line(lines.substr(0, end));
            lines.remove_prefix(std::min(end + 1, lines.size()));
        }
    }
    write_file(settings.svg, run, &svg);
    write_file(settings.summary, run, &summary_json);
    reader.empty(0, run.regions.size());
    write_trace(settings.json, reader);
}

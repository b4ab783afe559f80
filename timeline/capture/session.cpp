#include "capture/session.h"

#include "capture/reading.h"
#include "capture/recording.h"
#include "capture/settings.h"
#include "capture/sites.h"
#include "capture/symbols.h"
#include "render/render.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace timeline {

namespace {

// Renders the run into the file at `path`, if there is one.
void write_file(const char* path, const Run& run, std::string (*render)(const Run&))
{
    if (path == nullptr)
        return;
    const std::string text = render(run);
    std::FILE* file = std::fopen(path, "wb");
    bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        tell(std::string("cannot write ") + path + ": " + std::strerror(error));
}

// A site as the chart names it: its code, looked up at the return address less one, which is in
// the call that forked; else its module and offset.
std::string site_name(const Symbols& symbols, const SiteRecord& site)
{
    const std::string code = symbols.code(site.address.load(std::memory_order_relaxed) - 1);
    if (!code.empty())
        return code;
    std::string module = site.module != nullptr ? site.module : "?";
    const std::size_t slash = module.rfind('/');
    if (slash != std::string::npos)
        module.erase(0, slash + 1);
    const char* const hex = "0123456789abcdef";
    std::string offset;
    for (std::uint64_t rest = site.offset; offset.empty() || rest != 0; rest >>= 4)
        offset.insert(offset.begin(), hex[rest & 0xF]);
    return module + "+0x" + offset;
}

// Where the tools interface does not report the run, it ends when the library is unloaded at
// exit.
__attribute__((destructor)) void at_unload()
{
    if (!reported_by(Source::ompt))
        finish();
}

}  // namespace

namespace {
std::atomic<int> stopped_by{0};
}  // namespace

void finish_stopped(int signal)
{
    stopped_by.store(signal, std::memory_order_relaxed);
    finish();
}

void finish()
{
    static std::atomic<bool> finished{false};
    if (finished.exchange(true) || !drawn_here())
        return;
    const std::optional<Runtime> runtime = identified_runtime();
    if (!runtime) {
        tell("no OpenMP runtime reported to the tool (no parallel region ran, or the runtime is "
            "linked in statically, or OMP_TOOL=disabled)");
        return;
    }
    // Loaded only where the run has something to name.
    std::optional<Symbols> symbols;
    const auto named = [&symbols]() -> const Symbols& {
        if (!symbols)
            symbols.emplace();
        return *symbols;
    };
    Records records;
    records.regions = published_regions();
    records.sites = known_sites();
    records.runtime = *runtime;
    records.origin = loaded();
    records.end = now();
    records.pid = static_cast<std::uint64_t>(getpid());
    records.critical_name = [&](std::uint64_t address) {
        return critical_name(named().symbol(address));
    };
    records.site_name = [&](const SiteRecord& site) { return site_name(named(), site); };
    records.chunks = settings().json != nullptr || settings().svg != nullptr;
    records.stopped_by = stopped_by.load(std::memory_order_relaxed);
    const Run run = read_run(records);
    if (run.regions.empty()) {
        tell("no parallel region joined, so there is nothing to draw");
        return;
    }
    write_output(chart(run));
    write_file(settings().json, run, &trace);
    write_file(settings().svg, run, &svg);
    write_file(settings().summary, run, &summary_json);
}

}  // namespace timeline

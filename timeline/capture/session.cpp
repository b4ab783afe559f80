// The settings, read when the run ends:
//   FORKJOIN_TIMELINE_JSON  a file for the trace (Chrome Trace Event Format)
//   FORKJOIN_TIMELINE_SVG   a file for the picture
//   FORKJOIN_TIMELINE_PID   the process to draw, set by the launcher to its own id, which the
//                           program that it executes keeps: the program's own children, which
//                           inherit the preload, stay silent and leave the files alone
#include "capture/session.h"

#include "capture/reading.h"
#include "capture/recording.h"
#include "capture/symbols.h"
#include "message.h"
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

const char* setting(const char* name)
{
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at exit only
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool drawn_here()
{
    const char* pid = setting("FORKJOIN_TIMELINE_PID");
    return pid == nullptr || std::strtoll(pid, nullptr, 10) == static_cast<long long>(getpid());
}

// Renders the run into the file that the setting `name` gives, if it gives one.
void write_file(const char* name, const Run& run, std::string (*render)(const Run&))
{
    const char* path = setting(name);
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
        say(std::string("cannot write ") + path + ": " + std::strerror(error));
}

// Where the tools interface does not report the run, it ends when the library is unloaded at
// exit.
__attribute__((destructor)) void at_unload()
{
    if (!reported_by(Source::ompt))
        finish();
}

}  // namespace

void finish()
{
    static std::atomic<bool> finished{false};
    if (finished.exchange(true) || !drawn_here())
        return;
    const std::optional<Runtime> runtime = identified_runtime();
    if (!runtime) {
        say("no OpenMP runtime reported to the tool (no parallel region ran, or the runtime is "
            "linked in statically, or OMP_TOOL=disabled)");
        return;
    }
    // Loaded only where the run has something to name.
    std::optional<Symbols> symbols;
    const Run run = read_run({published_regions(), *runtime, loaded(), now(),
                              static_cast<std::uint64_t>(getpid()),
                              [&symbols](std::uint64_t address) {
                                  if (!symbols)
                                      symbols.emplace();
                                  return critical_name(symbols->symbol(address));
                              },
                              setting("FORKJOIN_TIMELINE_JSON") != nullptr ||
                                  setting("FORKJOIN_TIMELINE_SVG") != nullptr});
    if (run.regions.empty()) {
        say("no parallel region joined, so there is nothing to draw");
        return;
    }
    const std::string text = chart(run);
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    write_file("FORKJOIN_TIMELINE_JSON", run, &trace);
    write_file("FORKJOIN_TIMELINE_SVG", run, &svg);
}

}  // namespace timeline

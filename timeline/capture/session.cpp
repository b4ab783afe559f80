// The settings, read when the run ends:
//   FORKJOIN_TIMELINE_JSON  a file for the trace (Chrome Trace Event Format)
//   FORKJOIN_TIMELINE_SVG   a file for the picture
//   FORKJOIN_TIMELINE_PID   the process to draw, set by the launcher to its own id, which the
//                           program that it executes keeps: the program's own children, which
//                           inherit the preload, stay silent and leave the files alone
#include "capture/session.h"

#include "capture/ompt_source.h"
#include "capture/recording.h"
#include "render/render.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace timeline {

namespace {

const char* setting(const char* name)
{
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read at exit only
    return value != nullptr && *value != '\0' ? value : nullptr;
}

bool watched()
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
        say(std::string("forkjoin-timeline: cannot write ") + path + ": " + std::strerror(error) +
            "\n");
}

// Where the tools interface is not active, the run ends when the library is unloaded at exit.
__attribute__((destructor)) void at_unload()
{
    if (!ompt_active())
        finish();
}

}  // namespace

void say(const std::string& text)
{
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
}

void finish()
{
    static std::atomic<bool> finished{false};
    if (finished.exchange(true) || !watched())
        return;
    if (!runtime.known.load(std::memory_order_acquire)) {
        say("forkjoin-timeline: no OpenMP runtime reported to the tool (no parallel region ran, "
            "or the runtime is linked in statically, or OMP_TOOL=disabled)\n");
        return;
    }
    const Run run = finished_run();
    if (run.regions.empty()) {
        say("forkjoin-timeline: no parallel region joined, so there is nothing to draw\n");
        return;
    }
    say(chart(run));
    write_file("FORKJOIN_TIMELINE_JSON", run, &trace);
    write_file("FORKJOIN_TIMELINE_SVG", run, &svg);
}

}  // namespace timeline

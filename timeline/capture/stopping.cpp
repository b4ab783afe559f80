// A run stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP still gets its chart and files, then ends by
// the same signal, so that its status is what it would have been. Drawing is not safe in a signal
// handler: the handler only wakes a thread of the tool's, which draws, gives the signal back its
// default action and raises it again. The tool takes a signal only where its action is still the
// default: one that is ignored stays ignored (`nohup`, `cmd &` in a script), and a program's own
// handler, set before or after, takes precedence.
#include "capture/stopping.h"

#include "capture/session.h"

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace timeline {

namespace {

constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe that wakes the watcher: -1 until the first region starts it. A child that the program
// forks has no watcher, but would share the pipe with its parent's: the process that owns it.
std::atomic<int> wake{-1};
std::atomic<pid_t> watching{0};
std::atomic<bool> stopping{false};

// The default action, for the whole process: at once, before the watcher is there and for a
// second signal while it draws; and once it has drawn.
void end_by(int signal)
{
    (void)std::signal(signal, SIG_DFL);
    kill(getpid(), signal);
}

void on_signal(int signal)
{
    const int descriptor = wake.load(std::memory_order_acquire);
    if (descriptor < 0 || getpid() != watching.load(std::memory_order_relaxed) ||
        stopping.exchange(true)) {
        end_by(signal);
        return;
    }
    const auto number = static_cast<unsigned char>(signal);
    if (write(descriptor, &number, 1) != 1)
        end_by(signal);
}

// The pipe's end that the watcher reads.
int woken = -1;

void* watch(void* /*unused*/)
{
    unsigned char number = 0;
    while (read(woken, &number, 1) != 1) {
    }
    finish_stopped(number);
    end_by(number);
    return nullptr;
}

__attribute__((constructor)) void take_signals()
{
    for (const int signal : stopping_signals) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_DFL ||
            (action.sa_flags & SA_SIGINFO) != 0)
            continue;
        action.sa_handler = &on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

void watch_for_stops()
{
    static std::atomic<bool> started{false};
    if (started.load(std::memory_order_relaxed) || started.exchange(true))
        return;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return;
    // The watcher blocks every signal, so that the program's threads take them as before.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    woken = pipe_ends[0];
    const bool made = pthread_create(&thread, nullptr, &watch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!made)
        return;
    pthread_detach(thread);
    watching.store(getpid(), std::memory_order_relaxed);
    wake.store(pipe_ends[1], std::memory_order_release);
}

}  // namespace timeline

// The tool's own one-line messages, the launcher's and the library's alike.
#pragma once

#include <string>
#include <string_view>

#include <unistd.h>

namespace timeline {

// Writes "forkjoin-timeline: <line>" on standard error, in one write so that it does not
// interleave with what the program writes at the same time. A failure to write it has nowhere to
// be reported.
inline void say(std::string_view line)
{
    std::string text = "forkjoin-timeline: ";
    text.append(line);
    text += '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace timeline

// The tool's own one-line messages, the launcher's and the library's alike.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include <unistd.h>

namespace timeline {

// Writes all of `text` to `descriptor`, as few writes as it takes; false where it could not,
// with errno saying why.
inline bool write_all(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Writes "forkjoin-timeline: <line>" on standard error, or to `descriptor`, in one write so that
// it does not interleave with what the program writes at the same time.
inline void say(std::string_view line, int descriptor = STDERR_FILENO)
{
    std::string text = "forkjoin-timeline: ";
    text.append(line);
    text += '\n';
    // A line that cannot be written has nowhere else to be said.
    (void)write_all(descriptor, text);
}

}  // namespace timeline

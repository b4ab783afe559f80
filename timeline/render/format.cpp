#include "render/format.h"

#include <algorithm>

namespace timeline {

std::string microseconds(Time nanoseconds, int decimals)
{
    decimals = std::clamp(decimals, 0, 3);
    Time scale = 1;
    for (int digit = decimals; digit < 3; ++digit)
        scale *= 10;
    // Negative only where something went wrong, such as a body before its fork: shown all the same.
    const Time magnitude = nanoseconds < 0 ? -nanoseconds : nanoseconds;
    std::string digits = std::to_string((magnitude + scale / 2) / scale);
    if (decimals > 0) {
        const auto places = static_cast<std::size_t>(decimals);
        if (digits.size() <= places)
            digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    return nanoseconds < 0 ? "-" + digits : digits;
}

std::string right_aligned(const std::string& text, std::size_t width)
{
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

std::string left_aligned(const std::string& text, std::size_t width)
{
    return text + std::string(width - std::min(width, text.size()), ' ');
}

Time median(std::vector<Time> values)
{
    if (values.empty())
        return 0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                     values.end());
    const Time upper = values[middle];
    if (values.size() % 2 != 0)
        return upper;
    const Time lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return lower + (upper - lower) / 2;
}

std::string member_name(unsigned member)
{
    return "T" + std::to_string(member);
}

std::string counted(std::size_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace timeline

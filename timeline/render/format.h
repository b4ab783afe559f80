// Text helpers that every renderer shares. Plain integer arithmetic throughout: the printf
// family would follow the program's locale, and a decimal comma would break the JSON and SVG.
#pragma once

#include "render/run.h"

#include <cstddef>
#include <string>
#include <vector>

namespace timeline {

// Nanoseconds as microseconds with `decimals` (0 to 3) decimals, rounded half away from zero.
std::string microseconds(Time nanoseconds, int decimals);

std::string right_aligned(const std::string& text, std::size_t width);
std::string left_aligned(const std::string& text, std::size_t width);

// The median of values that need not be sorted; the mean of the two middle ones for an even
// count. Empty input has none: 0.
Time median(std::vector<Time> values);

// A member as every renderer names it: "T0" for the primary, "T1" for the first worker.
std::string member_name(unsigned member);

// "1 region", "2 regions".
std::string counted(std::size_t count, const std::string& noun);

}  // namespace timeline

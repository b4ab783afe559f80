// Writing JSON.
#pragma once

#include "model/run.h"

#include <optional>
#include <string>

namespace timeline {

// `text` as a JSON string, quotes included, shown as readable() shows it: valid JSON for any bytes.
std::string json_string(const std::string& text);

// `part` of `whole` as a ratio with six decimals, in integers, whatever the locale; null where
// there is no whole. In millionths, as it is written, and the same from them.
std::optional<Time> millionths(Time part, Time whole);
std::string json_millionths(std::optional<Time> value);

// The figures of a sum of regions as the summary by site writes them, the fields of an object
// without its braces: the sums in nanoseconds, and the shares (of `length`, the run's) and means
// that the chart shows, as ratios.
std::string figures_json(const Figures& figures, Time length);

// The fields of a run as the summary writes them, without braces: pid, length_ns, source,
// runtime, sites, and the figures of all its sites together.
std::string run_json(const Run& run);

}  // namespace timeline

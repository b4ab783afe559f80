/*
 * Builds JSON text by joining strings, with every number made by integer arithmetic. run_json()
 * sums its sites' figures and passes the total to figures_json(), which sends each ratio through
 * millionths() and then json_millionths(). Both return bare fields, so the caller adds the braces
 * and any comma between them.
 */
#include "render/json.h"

#include "model/figures.h"
#include "render/format.h"

namespace timeline {

std::string json_string(const std::string& text)
{
    std::string result = "\"";
    for (const char c : readable(text)) {
        // Control characters, which JSON also bars from strings, are left to readable().
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

std::optional<Time> millionths(Time part, Time whole)
{
    if (whole <= 0)
        return std::nullopt;
    // Digit by digit, so that no product overflows: a rank imbalance's part is a time times the
    // ranks.
    const Time magnitude = part < 0 ? -part : part;
    Time value = magnitude / whole;
    Time rest = magnitude % whole;
    // rest stays below whole, so each step yields one digit from 0 to 9, and only ten times whole
    // has to fit in Time. For 5 of 4, value goes 1, 12, 125 and ends at 1250000; further digits
    // are cut, not rounded.
    for (int digit = 0; digit < 6; ++digit) {
        rest *= 10;
        value = value * 10 + rest / whole;
        rest %= whole;
    }
    return part < 0 ? -value : value;
}

std::string json_millionths(std::optional<Time> value)
{
    // A millisecond is a million nanoseconds, so 1250000 millionths print as 1.250000.
    return value ? in_unit(*value, millisecond, 6) : "null";
}

std::string figures_json(const Figures& figures, Time length)
{
    const auto ratio = [](Time part, Time whole) { return json_millionths(millionths(part, whole)); };
    const auto count = static_cast<Time>(figures.regions);
    return "\"regions\":" + std::to_string(figures.regions) +
           ",\"open_at_stop\":" + std::to_string(figures.open) +
           ",\"span_ns\":" + std::to_string(figures.span) +
           ",\"mean_span_ns\":" + (count > 0 ? std::to_string(figures.span / count) : "null") +
           ",\"share_of_run\":" + ratio(figures.span, length) +
           ",\"member_ns\":" + std::to_string(figures.member_time) +
           ",\"working_ns\":" + std::to_string(figures.working) +
           ",\"working\":" + ratio(figures.working, figures.member_time) +
           ",\"starting_ns\":" + std::to_string(figures.starting) +
           ",\"starting\":" + ratio(figures.starting, figures.member_time) +
           ",\"barriers_ns\":" + std::to_string(figures.barriers) +
           ",\"barriers\":" + ratio(figures.barriers, figures.member_time) +
           ",\"barriers_inferred\":" + (figures.barriers_inferred ? "true" : "false") +
           ",\"imbalance\":" + ratio(figures.longest_bodies, figures.mean_bodies);
}

std::string run_json(const Run& run)
{
    // Ratios come from the summed times, so longer sites weigh more than in an average of the
    // sites' ratios.
    Figures all;
    for (const Site& site : run.sites)
        add_figures(all, site.figures);
    return "\"pid\":" + std::to_string(run.pid) +
           ",\"length_ns\":" + std::to_string(run.length) +
           ",\"source\":" + json_string(source_name(run.runtime.source)) +
           ",\"runtime\":" + json_string(run.runtime.library) +
           ",\"sites\":" + std::to_string(run.sites.size()) + "," + figures_json(all, run.length);
}

}  // namespace timeline

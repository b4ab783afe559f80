/*
 * Builds SVG text piece by piece: small helpers turn coordinates, kept as integers in tenths of a
 * unit, into attributes and elements, and larger ones compose them into a time line, a table row
 * and the whole document. A caller stacks the parts downwards by carrying one vertical position:
 * the time line returns where the next part may start, and the table row moves the position it is
 * given. Nothing is kept between calls. The fill for sites past the listed ones refers to a
 * pattern defined in the document's head, so drawn fragments need that wrapper.
 */
#include "render/drawing.h"

#include "render/selection.h"
#include "render/xml.h"

#include <algorithm>
#include <array>

namespace timeline {

// The sign is taken off first and put back last, since -5 / 10 is 0 and would lose it: -5 gives
// "-0.5", 1234 gives "123.4" and 120 gives "12".
std::string number(Tenths value)
{
    const Tenths magnitude = value < 0 ? -value : value;
    std::string text = std::to_string(magnitude / 10);
    if (magnitude % 10 != 0)
        text += "." + std::to_string(magnitude % 10);
    return value < 0 ? "-" + text : text;
}

std::string attribute(const char* name, Tenths value)
{
    return std::string(" ") + name + "=\"" + number(value) + "\"";
}

// Only `text` is escaped. `attributes` goes in as it is, so it must be valid markup that begins
// with its own space.
std::string text_at(Tenths x, Tenths y, const std::string& attributes, const std::string& text)
{
    return "<text" + attribute("x", x) + attribute("y", y) + attributes + ">" + xml_text(text) +
           "</text>\n";
}

std::string line(Tenths x1, Tenths y1, Tenths x2, Tenths y2, const std::string& attributes)
{
    return "<line" + attribute("x1", x1) + attribute("y1", y1) + attribute("x2", x2) +
           attribute("y2", y2) + attributes + "/>\n";
}

std::string stroke(const char* colour, Tenths width)
{
    return std::string(" stroke=\"") + colour + "\"" + attribute("stroke-width", width);
}

// 1, 2 or 5 times a power of ten nanoseconds, for at most 8 ticks after the fork.
Time tick_step(Time span)
{
    // The division rounds down, so a span just under nine steps still passes. For a span of 1000,
    // a step of 100 gives 10 and is refused, and 200 gives 5 and is taken.
    for (Time power = 1;; power *= 10) {
        for (const Time factor : {1, 2, 5}) {
            if (span / (factor * power) <= 8)
                return factor * power;
        }
    }
}

std::string site_colour(std::size_t row)
{
    // The array has most_sites places: if that grows, colours must be added too, as places left
    // out would be null pointers.
    constexpr std::array<const char*, most_sites> colours{
        "#225555", "#CCDDAA", "#666633", "#CCEEFF", "#663333",
        "#EEEEBB", "#222255", "#BBCCEE", "#225522", "#FFCCCC"};
    return row < colours.size() ? colours[row] : "url(#others)";
}

Tenths draw_time_line(std::string& text, Tenths top, const Run& run,
                      const std::vector<std::size_t>& colour_of, Time scale_length, Time start,
                      const std::string& heading)
{
    constexpr unsigned most_levels = 4;
    // At least 1, because every position below is divided by it.
    const Time length = std::max<Time>(scale_length, 1);
    // The run's own start and end, where its axis starts and stops: inside the scale's beside a
    // longer run.
    const Time start_of_run = std::clamp<Time>(start, 0, length);
    const Time end_of_run = std::clamp<Time>(start + std::max<Time>(run.length, 1), start_of_run, length);
    // A bin is 10 tenths, one unit of the picture, wide.
    const auto bins = static_cast<std::size_t>((join_x - fork_x) / 10);
    unsigned levels = 1;
    // The time in each bin of each level of each row of the summary, and of the others last.
    std::vector<Time> time(most_levels * bins * (most_sites + 1), 0);
    const auto at = [&](unsigned level, std::size_t bin, std::size_t row) -> Time& {
        return time[((level - 1) * bins + bin) * (most_sites + 1) + row];
    };
    for (const Region& region : run.regions) {
        // Levels count from 1, as the index in `at` subtracts one. Regions nested deeper than
        // most_levels are added to the deepest row.
        const unsigned level = std::min(region.level, most_levels);
        levels = std::max(levels, level);
        // A site number beyond the table falls in the row of the others, so the index into `time`
        // stays in range.
        const std::size_t row =
            region.site < colour_of.size() ? std::min(colour_of[region.site], most_sites) : most_sites;
        const Time from = std::clamp<Time>(start + region.fork, 0, length);
        const Time to = std::clamp<Time>(start + region.fork + region.span, from, length);
        // Each bin gets just its overlap with the region. With 100 bins over a length of 1000, a
        // region from 250 to 275 covers bins 25 to 27 and adds 10, 10 and 5. A region that starts
        // at or past the end of the scale has `first` equal to `bins`, above `last`, so the loop
        // adds nothing.
        const auto first = static_cast<std::size_t>(from * static_cast<Time>(bins) / length);
        const auto last = std::min(bins - 1, static_cast<std::size_t>(to * static_cast<Time>(bins) / length));
        for (std::size_t bin = first; bin <= last; ++bin) {
            const Time bin_from = static_cast<Time>(bin) * length / static_cast<Time>(bins);
            const Time bin_to = static_cast<Time>(bin + 1) * length / static_cast<Time>(bins);
            at(level, bin, row) += std::min(to, bin_to) - std::max(from, bin_from);
        }
    }
    text += "<g>\n" + text_at(left_edge, top + 150, heading_font, heading);
    // The colour that holds the most of a bin's time; most_sites + 1 for an empty bin.
    const auto busiest = [&](unsigned level, std::size_t bin) {
        std::size_t best = most_sites + 1;
        Time most = 0;
        for (std::size_t row = 0; row <= most_sites; ++row) {
            // The strict comparison gives a tie to the lower row and leaves a bin without time as
            // empty.
            if (at(level, bin, row) > most) {
                most = at(level, bin, row);
                best = row;
            }
        }
        return best;
    };
    const Tenths rows_top = top + 300;
    const Tenths pitch = 160;
    for (unsigned level = 1; level <= levels; ++level) {
        const Tenths y = rows_top + static_cast<Tenths>(level - 1) * pitch;
        text += text_at(left_edge, y + 100, small_font, "level " + std::to_string(level));
        for (std::size_t bin = 0; bin < bins;) {
            const std::size_t best = busiest(level, bin);
            std::size_t end = bin + 1;
            // Neighbouring bins of one colour become a single rectangle. Empty bins are stepped
            // over one at a time and draw nothing.
            while (end < bins && best <= most_sites && busiest(level, end) == best)
                ++end;
            if (best <= most_sites)
                text += "<rect" + attribute("x", fork_x + static_cast<Tenths>(bin) * 10) +
                        attribute("y", y) + attribute("width", static_cast<Tenths>(end - bin) * 10) +
                        attribute("height", pitch - 40) + " fill=\"" + site_colour(best) + "\"/>\n";
            bin = end;
        }
    }
    // The initial thread's MPI calls, in a row of their own under the regions', a bin drawn
    // where any call was under way in it.
    std::uint64_t initial = 0;
    // 0 stands for no initial thread, and then the loop below skips every call.
    for (const MpiThread& thread : run.mpi_threads)
        initial = thread.initial ? thread.os_thread : initial;
    std::vector<bool> in_mpi(bins, false);
    bool mpi = false;
    for (const MpiCall& call : run.mpi_calls) {
        if (call.os_thread != initial || initial == 0)
            continue;
        const Time from = std::clamp<Time>(start + call.from, 0, length);
        const Time to = std::clamp<Time>(start + call.to, from, length);
        const auto first = static_cast<std::size_t>(from * static_cast<Time>(bins) / length);
        const auto last = std::min(bins - 1, static_cast<std::size_t>(to * static_cast<Time>(bins) / length));
        // Even a very short call marks the whole bin it falls in, so it stays visible.
        for (std::size_t bin = first; bin <= last; ++bin)
            in_mpi[bin] = true;
        mpi = true;
    }
    if (mpi) {
        const Tenths y = rows_top + static_cast<Tenths>(levels) * pitch;
        text += text_at(left_edge, y + 100, small_font, "in MPI");
        for (std::size_t bin = 0; bin < bins;) {
            std::size_t end = bin + 1;
            while (end < bins && in_mpi[end] == in_mpi[bin])
                ++end;
            if (in_mpi[bin])
                text += "<rect" + attribute("x", fork_x + static_cast<Tenths>(bin) * 10) +
                        attribute("y", y) + attribute("width", static_cast<Tenths>(end - bin) * 10) +
                        attribute("height", pitch - 40) + " fill=\"" + mpi_colour + "\"/>\n";
            bin = end;
        }
    }
    const Tenths axis =
        rows_top + static_cast<Tenths>(levels + (mpi ? 1 : 0)) * pitch;
    const Scale scale(length);
    const Time step = tick_step(length);
    text += line(fork_x + start_of_run * (join_x - fork_x) / length, axis,
                 fork_x + end_of_run * (join_x - fork_x) / length, axis, stroke(ink, 10));
    // The first tick is the start rounded up to a multiple of the step: a start of 250 with a step
    // of 200 gives 400. Ticks thus fall at the same times for every run drawn to one scale.
    for (Time tick = (start_of_run + step - 1) / step * step; tick <= end_of_run; tick += step) {
        const Tenths x = fork_x + tick * (join_x - fork_x) / length;
        text += line(x, axis, x, axis + 40, stroke(ink, 10)) +
                text_at(x, axis + 150, std::string(small_font) + centred, scale.of(tick));
    }
    text += "</g>\n";
    // Leaves room below the tick labels, whose baseline is at axis + 150.
    return axis + 250;
}

// Moves `bottom` down a line before drawing, so repeated calls with the same variable stack rows.
// The first cell starts at its column's position, while the others end at theirs. There must be at
// least one cell and no more cells than columns. An empty `colour` draws no square.
std::string table_row_below(Tenths& bottom, const std::vector<Tenths>& columns,
                            const std::vector<std::string>& cells, const std::string& colour,
                            const char* font)
{
    bottom += line_height;
    const Tenths y = bottom;
    std::string text;
    if (!colour.empty())
        text += "<rect" + attribute("x", left_edge) + attribute("y", y - 100) +
                attribute("width", 100) + attribute("height", 100) + " fill=\"" + colour + "\"/>\n";
    text += text_at(columns[0], y, font, cells[0]);
    for (std::size_t column = 1; column < cells.size(); ++column)
        text += text_at(columns[column], y, std::string(font) + " text-anchor=\"end\"",
                        cells[column]);
    return text;
}

std::string runtime_line(const Runtime& runtime)
{
    return "Runtime " + (runtime.library.empty() ? "unknown" : runtime.library) + ", " +
           (runtime.version.empty() ? "no version reported" : runtime.version) + "; " +
           seen_through(runtime.source);
}

namespace {

// Stripes of `hatch` on `paper`: diagonal for what the runtime does not report, across for the
// sites past the busiest.
std::string pattern(const char* id, const char* paper, const char* hatch, int angle = 45)
{
    // The stripe fills half of a tile 6 wide and is upright before the rotation, so an angle of 90
    // lays it flat.
    return std::string("<pattern id=\"") + id +
           "\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(" + std::to_string(angle) +
           ")\"><rect width=\"6\" height=\"6\" fill=\"" + paper +
           "\"/><rect width=\"3\" height=\"6\" fill=\"" + hatch + "\"/></pattern>\n";
}

}  // namespace

// `body` is inserted unescaped and must already be markup; the title is escaped here. The height
// is rounded up to a whole unit, so 1234 tenths become 124 units.
std::string svg_document(const std::string& title, Tenths bottom, const std::string& body)
{
    const Tenths height = (bottom + 9) / 10 * 10;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
           attribute("width", picture_width) + attribute("height", height) + " viewBox=\"0 0 " +
           number(picture_width) + " " + number(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"" + ink + "\">\n<title>" +
           xml_text(title) + "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n" +
           "<defs>\n" + pattern("unseen", "#F2F2F2", "#999999") +
           pattern("inferred", "#FBE3B3", "#E69F00") +
           pattern("unreported", "#F8F2A8", "#8F8500") + pattern("others", "#FFFFFF", ink, 90) +
           "</defs>\n" + body + "</svg>\n";
}

}  // namespace timeline

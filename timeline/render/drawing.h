// What the pictures share: coordinates in whole tenths of a pixel, computed in integers and
// written with std::to_string, so that the same run gives the same bytes in any locale; text and
// lines; the scale of a span of time; the sites' colours and the whole run on one time line; and
// the document around a picture. Presentation is in attributes rather than a style sheet, which
// some code hosts strip.
#pragma once

#include "model/run.h"
#include "render/format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace timeline {

using Tenths = std::int64_t;  // a coordinate, in tenths of a pixel

// Across a picture: the labels from the left edge, and what is to scale from fork_x to join_x.
constexpr Tenths picture_width = 9600;
constexpr Tenths left_edge = 160;
constexpr Tenths fork_x = 2200;
constexpr Tenths join_x = 8400;

constexpr Tenths line_height = 170;

constexpr const char* ink = "#222222";
constexpr const char* faint = "#666666";
constexpr const char* title_font = " font-size=\"16\" font-weight=\"bold\"";
constexpr const char* heading_font = " font-size=\"13\" font-weight=\"bold\"";
constexpr const char* small_font = " font-size=\"10\"";
constexpr const char* centred = " text-anchor=\"middle\"";

// A coordinate as it is written, "12" or "12.5"; as an attribute, ` x="12.5"`.
std::string number(Tenths value);
std::string attribute(const char* name, Tenths value);
std::string text_at(Tenths x, Tenths y, const std::string& attributes, const std::string& text);
std::string line(Tenths x1, Tenths y1, Tenths x2, Tenths y2, const std::string& attributes);
std::string stroke(const char* colour, Tenths width);

// A region's times in the unit that fits its span, to four figures of the span: "12.34 ms".
struct Scale {
    Unit unit;
    int decimals;

    explicit Scale(Time span) : unit(unit_for(span)), decimals(0)
    {
        for (Time units = span / unit.nanoseconds; units < 1000 && decimals < 3; units *= 10)
            ++decimals;
    }

    std::string of(Time time) const { return in_unit(time, unit, decimals) + " " + unit.name; }
};

// 1, 2 or 5 times a power of ten nanoseconds, for at most 8 ticks after the fork.
Time tick_step(Time span);

// The colours of the busiest sites, in the order of the summary. A site must be read as neither
// a phase nor a strip's member: so the sites have Paul Tol's pale and dark colours, which no phase
// has and none of which is a grey, as every member is; pale and dark in turn, so that neighbours
// in the table differ in lightness to every eye, in the order that keeps rows two apart distinct
// to the common colour blindnesses. The others share stripes across, in ink darker than any
// member, which no phase has and which show in a stretch a pixel wide.
std::string site_colour(std::size_t row);
// The initial thread's time in MPI calls: Paul Tol's vibrant magenta, neither a site's (pale or
// dark), a phase's nor a member's.
constexpr const char* mpi_colour = "#EE3377";

// The whole run on one time line of `scale_length` nanoseconds, from `top` under `heading`: the
// run's length, or a longer run's beside which it is drawn to the same scale. The run's time zero
// is at `start` on it: 0, or where a rank of a job began on the job's time line. A row a level of
// nesting, each pixel the colour of the site that holds the most of its time there, among the
// regions that the run keeps: `colour_of` holds each site's row for site_colour() by the site's
// number (from 1), and a site past its end is striped with the others. Under them, where the run
// has MPI calls of its initial thread, a row of the time in them. Returns where the next part
// goes.
Tenths draw_time_line(std::string& text, Tenths top, const Run& run,
                      const std::vector<std::size_t>& colour_of, Time scale_length, Time start,
                      const std::string& heading);

// A row of a table a line below `bottom`, which moves down to it: a swatch of `colour` (none
// where empty), the first cell from the first column, each other ending at its own.
std::string table_row_below(Tenths& bottom, const std::vector<Tenths>& columns,
                            const std::vector<std::string>& cells, const std::string& colour,
                            const char* font);

// The runtime as a picture names it: "Runtime /usr/lib/libomp.so.5, LLVM OMP ...; seen through
// ...".
std::string runtime_line(const Runtime& runtime);

// The document around `body`, a picture drawn down to `bottom`, with `title` and the patterns
// that its parts fill with.
std::string svg_document(const std::string& title, Tenths bottom, const std::string& body);

}  // namespace timeline

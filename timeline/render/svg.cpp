// The fork-join picture as textbooks draw it, from the run's own measurements: the thread that
// forks comes in from the left, each member of the team has a lane to scale from the fork to the
// join, and the thread goes on after it.
#include "render/render.h"

#include "render/drawing.h"
#include "render/format.h"
#include "render/selection.h"
#include "render/xml.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timeline {
namespace {

// Across a region's picture, besides the lane labels and the region to scale: the stretch before
// the fork (shortened), and the stretch after the join (shortened).
constexpr Tenths lead_in = 1300;
constexpr Tenths lead_out = 9300;

// Up to roomy_lanes members, lanes of full height; a larger team shares the height of that many,
// but a lane is never less than 13 px high, where its label is still legible and its bar tall
// enough to show a body of a pixel and stripes that do not blur: beyond, the picture grows
// taller. Beyond most_lanes, only the notable members.
constexpr std::size_t roomy_lanes = 16;
constexpr Tenths roomy_pitch = 220;
constexpr Tenths least_pitch = 130;
constexpr std::size_t most_lanes = 256;


enum Phase : std::size_t {
    team, no_thread, waiting, unseen, body, wait, inferred, loop, chunk, other_chunk, unreported,
    forked, inner_wait, task, other_task, lock_wait, lock_held, phases
};

struct Look {
    const char* fill;
    const char* stroke;  // none if null
    const char* legend;  // none for a shade of the phase before
    const char* note;  // said under the legend where the phase is drawn; none if null
};

// Okabe and Ito's palette, which readers with the common colour blindnesses tell apart. What the
// runtime does not report is hatched, so that it reads as a guess in grey too.
constexpr std::array<Look, phases> looks{{
    {"#009E73", nullptr, "T0 forms the team, and ends it", nullptr},
    {"#FFFFFF", "#AAAAAA", "no thread yet", nullptr},
    {"#56B4E9", nullptr, "waits to start", nullptr},
    {"url(#unseen)", nullptr, "start not seen",
     "Start not seen: the runtime reports no thread start, so what a worker did before its body"
     " is unknown."},
    {"#0072B2", nullptr, "body (at least 1 px wide)", nullptr},
    {"#E69F00", nullptr, "waits at the implicit barrier", nullptr},
    {"url(#inferred)", nullptr, "waits at the barrier, inferred",
     "Wait inferred: the runtime reports no barrier exit, so each wait is drawn from the end of"
     " the body to the join."},
    {"#8F8500", nullptr, "in a loop, between chunks", nullptr},
    {"#F0E442", nullptr, "chunks of a loop, in two shades", nullptr},
    {"#C9BC2C", nullptr, nullptr, nullptr},
    {"url(#unreported)", nullptr, "in a loop, chunks not reported",
     "Chunks not reported: the runtime reports the loop on each member but not all of its chunks,"
     " so the loop is drawn as one span per member."},
    {"#000000", nullptr, "forks a nested region, from its fork to its join", nullptr},
    {"#F7CD80", nullptr, "waits at a barrier or taskwait in the body", nullptr},
    {"#CC79A7", nullptr, "runs a task, in two shades", nullptr},
    {"#A8588A", nullptr, nullptr, nullptr},
    {"#D55E00", nullptr, "waits for a lock", nullptr},
    {"#5C2800", nullptr, "holds a lock", nullptr},
}};

// Beyond this many chunks in a loop, a member's neighbouring chunks are drawn as one segment at
// least a pixel wide, with their count.
constexpr std::size_t many_chunks = 2000;

// Where a wait inside the body is, for its title.
std::string wait_name(WaitKind kind)
{
    switch (kind) {
    case WaitKind::explicit_barrier: return "at a barrier";
    case WaitKind::implicit_barrier: return "at the end of a worksharing construct";
    case WaitKind::unknown_barrier: return "at a barrier, explicit or a construct's end";
    case WaitKind::taskwait: return "at a taskwait";
    case WaitKind::taskgroup: return "at the end of a taskgroup";
    }
    return "";
}

// The colour of a member in an iteration strip. The phases have Okabe and Ito's colours, which
// readers with the common colour blindnesses tell apart, and a member's colour must not be read
// as a phase: so members are greys, which no phase is, from dark for T0 to light for the last,
// evenly apart. Lightness alone tells them apart to every eye, in their order, for a team of any
// size; the titles name the member of each stretch.
std::string member_colour(unsigned member, unsigned team)
{
    constexpr unsigned darkest = 0x30;
    constexpr unsigned lightest = 0xD8;
    const unsigned level =
        darkest + (team > 1 ? member * (lightest - darkest) / (team - 1) : 0);
    const char* const digits = "0123456789ABCDEF";
    const std::string grey{digits[level / 16], digits[level % 16]};
    return "#" + grey + grey + grey;
}

// A rectangle of one phase's look; with a title, which a browser shows on hover.
std::string rect(Tenths x, Tenths y, Tenths width, Tenths height, Phase phase,
                 const std::string& title)
{
    const Look& look = looks[phase];
    std::string text = "<rect" + attribute("x", x) + attribute("y", y) +
                       attribute("width", width) + attribute("height", height) + " fill=\"" +
                       look.fill + "\"";
    // An outline of a pixel would fill a thin bar of a large team.
    if (look.stroke != nullptr)
        text += stroke(look.stroke, std::min<Tenths>(10, height / 8));
    if (title.empty())
        return text + "/>\n";
    return text + "><title>" + xml_text(title) + "</title></rect>\n";
}

// On whole pixels, so that a bar's edges are sharp and a body of a pixel keeps its colour.
Tenths x_of(Time time, Time span)
{
    const Tenths x = std::clamp<Time>(time, 0, span) * (join_x - fork_x) / span;
    return fork_x + (x + 5) / 10 * 10;
}

// The picture as it is drawn, top down.
struct Picture {
    std::string text;
    Tenths bottom = 0;                     // where the next part goes
    std::array<bool, phases> drawn{};      // the phases drawn, for the legend
};

// What the thread that forks does just before the fork or just after the join: drawn shortened,
// with its length where the run tells it.
struct Stretch {
    std::string label;  // under the line
    std::string title;
    std::optional<Time> length;
};

// For a region of level 1, the initial thread alone since the previous join or the start, and
// until the next fork or the end; for a nested one, the body of the member that forked it.
std::array<Stretch, 2> stretches(const Run& run, std::size_t index)
{
    const Region& region = run.regions[index];
    const Time join = region.fork + region.span;
    if (region.level == 1) {
        const Region* previous = nullptr;
        const Region* next = nullptr;
        for (std::size_t other = 0; other < run.regions.size(); ++other) {
            if (run.regions[other].level != 1)
                continue;
            if (other < index)
                previous = &run.regions[other];
            else if (other > index && next == nullptr)
                next = &run.regions[other];
        }
        const std::string from = previous == nullptr
                                     ? "the start of the run"
                                     : "the join of region " + std::to_string(previous->number);
        const std::string to = next == nullptr
                                   ? "the end of the run"
                                   : "the fork of region " + std::to_string(next->number);
        return {{{"sequential", "The initial thread alone, from " + from + " to the fork",
                  region.fork - (previous == nullptr ? 0 : previous->fork + previous->span)},
                 {"sequential", "The initial thread alone, from the join to " + to,
                  (next == nullptr ? run.length : next->fork) - join}}};
    }
    const std::string forker =
        member_name(region.parent_member) + " of region " + std::to_string(region.parent);
    std::array<Stretch, 2> result{{{"in its body", forker + ", in its body before the fork", {}},
                                   {"in its body", forker + ", in its body after the join", {}}}};
    const auto parent = std::find_if(run.regions.begin(), run.regions.end(),
                                     [&](const Region& r) { return r.number == region.parent; });
    if (parent == run.regions.end())
        return result;
    const auto lane = std::find_if(parent->lanes.begin(), parent->lanes.end(), [&](const Lane& l) {
        return l.member == region.parent_member;
    });
    if (lane != parent->lanes.end()) {
        result[0].length = region.fork - (parent->fork + lane->started);
        result[1].length = parent->fork + lane->body_ended - join;
    }
    return result;
}

// The forking thread's line from `from` to `to` at height `y`, broken in the middle to say that
// it is not to scale, with its length above and its label below.
std::string shortened(const Stretch& stretch, Tenths from, Tenths to, Tenths y, Scale scale)
{
    const Tenths middle = (from + to) / 2;
    const std::string length =
        stretch.length ? scale.of(*stretch.length) : "unknown";
    const std::string title = stretch.title + ": " + length + ", drawn shortened";
    return "<g><title>" + xml_text(title) + "</title>\n" +
           line(from, y, middle - 30, y, stroke(ink, 20)) +
           line(middle + 30, y, to, y, stroke(ink, 20)) +
           line(middle - 60, y + 50, middle, y - 50, stroke(ink, 10)) +
           line(middle, y + 50, middle + 60, y - 50, stroke(ink, 10)) +
           text_at(middle, y - 70, std::string(small_font) + centred, length) +
           text_at(middle, y + 140, std::string(small_font) + centred + " fill=\"" + faint + "\"",
                   stretch.label) +
           "</g>\n";
}

// A span inside a member's body or barrier, drawn once all of the member's are known.
struct Inner {
    Time from;
    Time to;
    int rank;  // of two with the same bounds, the lower holds the other
    Phase phase;
    std::string what;
    Tenths least = 0;
    Tenths inset = 0;
    std::string label = {};  // written on it where it is wide enough
    std::size_t made = 0;    // its place among the lane's spans as they were gathered
};

enum Rank : int { loop_rank, chunk_rank, region_rank, wait_rank, task_rank, lock_rank };

// One lane's phases, each with its exact figures in its title.
struct Row {
    Picture& picture;
    Time span;
    Scale scale;
    Tenths top;
    Tenths height;

    // At least `least` wide, within the region; `inset` tenths of a pixel off the top and the
    // bottom of the bar.
    void phase(Phase phase, const std::string& what, Time from, Time to, Tenths least = 0,
               Tenths inset = 0, const std::string& label = "")
    {
        Tenths left = x_of(from, span);
        const Tenths right = std::min(std::max(x_of(to, span), left + least), join_x);
        left = std::min(left, right - least);
        if (right <= left)
            return;
        picture.drawn[phase] = true;
        picture.text += rect(left, top + inset, right - left, height - 2 * inset, phase,
                             what + ": " + scale.of(from) + " to " + scale.of(to) +
                                 " after the fork, " + scale.of(to - from));
        // About 6 px a character, and a margin; 9 px of height for its 10 px font's letters.
        if (!label.empty() && right - left >= static_cast<Tenths>(label.size()) * 60 + 80 &&
            height - 2 * inset >= 90)
            picture.text += text_at((left + right) / 2, top + height / 2 + 35,
                                    std::string(small_font) + centred + " fill=\"#FFFFFF\"",
                                    label);
    }

    // What the member did inside its body and at the barrier, over them: outer spans first, so
    // that what ran inside something (a task's taskwait, the child run in it) is drawn over it,
    // and a little thinner at each level, so that the one that holds it shows around it even
    // where they end together. Neighbours of a kind in two shades show apart, chunks and task
    // runs alike.
    void draw_inside(const Run& run, const Lane& lane, const Region& region,
                     const std::vector<const Region*>& forked_in_it)
    {
        const std::string who = member_name(lane.member);
        std::vector<Inner> inner;
        for (const LoopPart& part : lane.loops) {
            const Loop& loop = region.loops.at(part.loop - 1);
            std::string what = who + " in loop " + std::to_string(loop.number) + ", " +
                               schedule_words(loop);
            if (loop.chunks_complete) {
                inner.push_back({part.from, part.to, loop_rank, Phase::loop, what});
                continue;
            }
            if (loop.iterations)
                what += ", of " + counted(*loop.iterations, "iteration");
            inner.push_back({part.from, part.to, loop_rank, unreported,
                             what + (loop.chunks_dropped
                                         ? ", chunks past the tool's bound not kept"
                                         : ", chunks not reported by this runtime")});
        }
        add_chunks(inner, lane, region);
        // A nested region that the member forked, at least a pixel wide, as its body is, and
        // thinner than the body, which shows around it.
        const std::string forks = who + " forks ";
        for (const Region* other : forked_in_it) {
            if (other->parent_member != lane.member)
                continue;
            const std::string number = "region " + std::to_string(other->number);
            std::string what = forks + number;
            what += ", a team of " + std::to_string(other->team);
            if (!other->joined)
                what += ", not joined: stopped inside";
            inner.push_back({other->fork - region.fork, other->fork + other->span - region.fork,
                             region_rank, forked, what, 10, height / 8, number});
        }
        for (const Wait& wait : lane.waits)
            inner.push_back({wait.from, wait.to, wait_rank, inner_wait,
                             who + " waits, " + wait_name(wait.kind)});
        for (const TaskRun& task : lane.tasks)
            inner.push_back({task.from, task.to, task_rank, Phase::task,
                             who + " runs task " + std::to_string(task.task) + ", made by " +
                                 maker_name(run, region, task.created_by)});
        const std::string waits_for = who + " waits for ";
        const std::string holds = who + " holds ";
        for (const LockUse& lock : lane.locks) {
            std::string which = lock_kind_name(lock.kind);
            if (!lock.name.empty())
                which += " " + lock.name;
            inner.push_back({lock.requested, lock.acquired, lock_rank, lock_wait,
                             waits_for + which});
            inner.push_back({lock.acquired, lock.released, lock_rank, lock_held, holds + which,
                             0, height / 4});
        }
        // On every key down to the order of gathering, without std::stable_sort, whose buffer
        // clang 19 calls deprecated in libstdc++ 12.
        for (std::size_t index = 0; index < inner.size(); ++index)
            inner[index].made = index;
        std::sort(inner.begin(), inner.end(), [](const Inner& a, const Inner& b) {
            if (a.from != b.from)
                return a.from < b.from;
            if (a.to != b.to)
                return a.to > b.to;
            if (a.rank != b.rank)
                return a.rank < b.rank;
            return a.made < b.made;
        });
        std::size_t chunks = 0;
        std::size_t tasks = 0;
        std::vector<Time> open;  // the ends of the spans that hold the next, innermost last
        for (const Inner& at : inner) {
            while (!open.empty() && open.back() <= at.from)
                open.pop_back();
            const auto depth = static_cast<Tenths>(std::min<std::size_t>(open.size(), 3));
            open.push_back(at.to);
            Phase look = at.phase;
            if (look == chunk && chunks++ % 2 == 1)
                look = other_chunk;
            else if (look == Phase::task && tasks++ % 2 == 1)
                look = other_task;
            phase(look, at.what, at.from, at.to, at.least, depth * height / 8 + at.inset,
                  at.label);
        }
    }

    // A loop's chunks; beyond many_chunks in the loop, neighbouring chunks together, at least a
    // pixel each.
    void add_chunks(std::vector<Inner>& inner, const Lane& lane, const Region& region) const
    {
        const std::string who = member_name(lane.member);
        for (std::size_t at = 0; at < lane.chunks.size();) {
            const Chunk& first = lane.chunks[at];
            std::size_t end = at + 1;
            std::uint64_t iterations = first.count;
            if (const Loop* loop = loop_of(region, first.loop);
                loop != nullptr && loop->chunks > many_chunks) {
                while (end < lane.chunks.size() && lane.chunks[end].loop == first.loop &&
                       x_of(lane.chunks[end - 1].to, span) - x_of(first.from, span) < 10)
                    iterations += lane.chunks[end++].count;
            }
            const Chunk& last = lane.chunks[end - 1];
            const std::string loop = who + " in loop " + std::to_string(first.loop) + ", ";
            const std::string what =
                end - at == 1 ? loop + "iterations " + std::to_string(first.first) + " to " +
                                    std::to_string(first.first + first.count - 1) + " (" +
                                    std::to_string(first.count) + ")"
                              : loop + std::to_string(end - at) + " chunks of " +
                                    counted(iterations, "iteration");
            inner.push_back({first.from, last.to, chunk_rank, chunk, what});
            at = end;
        }
    }

    void draw(const Run& run, const Lane& lane, const Region& region,
              const std::vector<const Region*>& forked_in_it)
    {
        const Source source = run.runtime.source;
        const std::string who = member_name(lane.member);
        if (lane.member == 0) {
            phase(team, who + " forms the team", 0, lane.started);
        } else if (!lane.thread_began) {
            phase(unseen, who + " before its body, not seen", 0, lane.started);
        } else {
            const Time began = std::clamp<Time>(*lane.thread_began, 0, lane.started);
            phase(no_thread, who + " has no thread yet", 0, began);
            phase(waiting, who + " waits to start", began, lane.started);
        }
        if (source == Source::interposition)
            phase(inferred, who + " waits at the barrier, inferred", lane.body_ended,
                  lane.released);
        else
            phase(wait, who + " waits at the barrier", lane.body_ended, lane.released);
        if (lane.member == 0)
            phase(team, who + " ends the team", lane.released, span);
        // Over the others, and never narrower than a pixel: a short body must still show.
        phase(body, who + " body", lane.started, lane.body_ended, 10);
        draw_inside(run, lane, region, forked_in_it);
    }
};

std::vector<const Lane*> lanes_drawn(const Region& region)
{
    std::vector<const Lane*> lanes;
    if (region.lanes.size() <= most_lanes) {
        for (const Lane& lane : region.lanes)
            lanes.push_back(&lane);
        return lanes;
    }
    for (const unsigned member : notable_members(region)) {
        const auto lane = std::find_if(region.lanes.begin(), region.lanes.end(),
                                       [&](const Lane& l) { return l.member == member; });
        lanes.push_back(&*lane);
    }
    return lanes;
}

std::string heading(const Run& run, const Region& region)
{
    std::string text = "Region " + std::to_string(region.number) + " of " +
                       std::to_string(all_regions(run)) + " at " +
                       fitted_site(run, region, 60) +
                       ": level " + std::to_string(region.level);
    if (region.level > 1)
        text += ", forked by " + member_name(region.parent_member) + " of region " +
                std::to_string(region.parent);
    return text + ", team of " + std::to_string(region.team) + ", " +
           Scale(region.span).of(region.span) +
           (region.joined ? " from fork to join" : " from the fork, not joined: stopped inside");
}

// The iteration strip of a loop: its iterations from the first to the last, each coloured by the
// member that ran it, binned to the width of the region; or why there is none.
void draw_strip(Picture& picture, const Region& region, const Loop& loop)
{
    std::string& text = picture.text;
    std::string title = "Loop " + std::to_string(loop.number) + ", " + schedule_words(loop);
    if (loop.iterations)
        title += ", " + counted(*loop.iterations, "iteration");
    picture.bottom += 250;
    if (!loop.chunks_complete || !loop.iterations || *loop.iterations == 0) {
        text += text_at(fork_x, picture.bottom, small_font,
                        title + (loop.chunks_dropped
                                     ? ": its chunks past the tool's bound were not kept"
                                     : ": its chunks are not all reported by this runtime") +
                            ", so it has no strip of who ran which iteration.");
        picture.bottom += 100;
        return;
    }
    struct Owned {
        std::uint64_t first;
        std::uint64_t count;
        unsigned member;
    };
    std::vector<Owned> owned;
    for (const Lane& lane : region.lanes) {
        for (const Chunk& chunk : lane.chunks) {
            if (chunk.loop == loop.number)
                owned.push_back({chunk.first, chunk.count, lane.member});
        }
    }
    std::sort(owned.begin(), owned.end(),
              [](const Owned& a, const Owned& b) { return a.first < b.first; });
    text += text_at(fork_x, picture.bottom, small_font,
                    title + ": who ran each iteration, first to last");
    const std::uint64_t iterations = *loop.iterations;
    const Tenths strip_top = picture.bottom + 50;
    const Tenths strip_height = 100;
    // A bin a pixel wide, or an iteration wide where there are fewer: each takes the member that
    // ran its first iteration, and neighbours of one member make one rectangle.
    const auto bins = static_cast<std::uint64_t>(
        std::min<Tenths>(static_cast<Tenths>(iterations), (join_x - fork_x) / 10));
    const auto owner = [&](std::uint64_t iteration) -> const Owned* {
        auto after = std::upper_bound(
            owned.begin(), owned.end(), iteration,
            [](std::uint64_t value, const Owned& chunk) { return value < chunk.first; });
        if (after == owned.begin())
            return nullptr;
        --after;
        return iteration < after->first + after->count ? &*after : nullptr;
    };
    const auto x_at = [&](std::uint64_t bin) {
        return fork_x + static_cast<Tenths>(bin * static_cast<std::uint64_t>(join_x - fork_x) /
                                             bins / 10 * 10);
    };
    for (std::uint64_t bin = 0; bin < bins;) {
        const std::uint64_t first = bin * iterations / bins;
        const Owned* by = owner(first);
        std::uint64_t end = bin + 1;
        while (end < bins) {
            const Owned* next = owner(end * iterations / bins);
            if ((next == nullptr) != (by == nullptr) ||
                (next != nullptr && next->member != by->member))
                break;
            ++end;
        }
        const std::uint64_t last = end * iterations / bins - 1;
        const std::string range = "iterations " + std::to_string(first) + " to " +
                                  std::to_string(last) + ": ";
        const std::string fill = by != nullptr ? member_colour(by->member, region.team)
                                               : std::string("#FFFFFF");
        text += "<rect" + attribute("x", x_at(bin)) + attribute("y", strip_top) +
                attribute("width", x_at(end) - x_at(bin)) + attribute("height", strip_height) +
                " fill=\"" + fill + "\"><title>" +
                xml_text(range + (by != nullptr ? member_name(by->member) : "none")) +
                "</title></rect>\n";
        bin = end;
    }
    const Tenths below = strip_top + strip_height + 110;
    text += text_at(fork_x, below, small_font + std::string(" fill=\"") + faint + "\"", "0") +
            text_at(join_x, below,
                    small_font + std::string(" text-anchor=\"end\" fill=\"") + faint + "\"",
                    std::to_string(iterations - 1));
    // Which colour is which member: a swatch each for a small team, the ends of the greys for a
    // large one.
    Tenths x = fork_x + 300;
    const Tenths key = below;
    if (region.team <= roomy_lanes) {
        for (unsigned member = 0; member < region.team; ++member) {
            text += "<rect" + attribute("x", x) + attribute("y", key - 80) + attribute("width", 80) +
                    attribute("height", 80) + " fill=\"" + member_colour(member, region.team) +
                    "\"/>\n" + text_at(x + 110, key, small_font, member_name(member));
            x += 420;
        }
    } else {
        text += text_at(x, key, small_font,
                        "T0 darkest, through the greys, to " + member_name(region.team - 1) +
                            " lightest");
    }
    picture.bottom = below + 50;
}

void draw_region(Picture& picture, const Run& run, std::size_t index)
{
    const Region& region = run.regions[index];
    const Scale scale(region.span);
    const std::vector<const Lane*> lanes = lanes_drawn(region);
    const auto count = static_cast<Tenths>(lanes.size());
    const Tenths pitch =
        lanes.size() <= roomy_lanes
            ? roomy_pitch
            : std::max(least_pitch, roomy_pitch * static_cast<Tenths>(roomy_lanes) / count);
    const std::string label_font = std::string(" font-family=\"monospace\" font-size=\"") +
                                   (pitch >= 180 ? "11" : "10") + "\"";
    // A bar's gap to the next is at least 4 px.
    const Tenths height = pitch - std::max<Tenths>(40, pitch * 4 / 10);

    const Tenths top = picture.bottom;
    const Tenths lanes_top = top + 400;
    const Tenths lanes_bottom = lanes_top + count * pitch;
    const Tenths axis = lanes_bottom + 60;
    std::string& text = picture.text;
    text += "<g>\n" +
            text_at(left_edge, top + 150, heading_font, heading(run, region));
    // A region that a signal stopped ends at the stop, and nothing follows it.
    for (const auto& [x, name] :
         {std::pair{fork_x, "fork"}, std::pair{join_x, region.joined ? "join" : "stop"}}) {
        text += text_at(x, top + 320, std::string(small_font) + centred, name) +
                line(x, top + 350, x, axis, stroke(ink, 15));
    }

    // Regions that its members forked, each marked in its member's lane.
    std::vector<const Region*> forked_in_it;
    for (const Region& other : run.regions) {
        if (other.parent == region.number)
            forked_in_it.push_back(&other);
    }
    for (Tenths row = 0; row < count; ++row) {
        const Lane& lane = *lanes[static_cast<std::size_t>(row)];
        const Tenths centre = lanes_top + row * pitch + pitch / 2;
        text += text_at(left_edge, centre + 35, label_font,
                        member_name(lane.member) + " " + std::to_string(lane.os_thread));
        text += line(fork_x, centre, join_x, centre, stroke("#DDDDDD", 10));
        Row{picture, region.span, scale, centre - height / 2, height}.draw(run, lane, region,
                                                                              forked_in_it);
    }

    const Tenths first_centre = lanes_top + pitch / 2;
    const std::array<Stretch, 2> around = stretches(run, index);
    text += shortened(around[0], lead_in, fork_x, first_centre, scale);
    if (region.joined)
        text += shortened(around[1], join_x, lead_out, first_centre, scale) + "<polygon points=\"" +
                number(lead_out) + "," + number(first_centre - 40) + " " + number(lead_out + 80) +
                "," + number(first_centre) + " " + number(lead_out) + "," +
                number(first_centre + 40) + "\" fill=\"" + ink + "\"/>\n";

    // Ticks in the unit of the region, with as many decimals as the step takes.
    const Time step = tick_step(region.span);
    int tick_decimals = 0;
    for (Time part = step; part < scale.unit.nanoseconds; part *= 10)
        ++tick_decimals;
    text += line(fork_x, axis, join_x, axis, stroke(ink, 10));
    for (Time tick = 0; tick <= region.span; tick += step) {
        const Tenths x = x_of(tick, region.span);
        text += line(x, axis, x, axis + 40, stroke(ink, 10)) +
                text_at(x, axis + 150, std::string(small_font) + centred,
                        in_unit(tick, scale.unit, tick_decimals));
    }
    text += text_at((fork_x + join_x) / 2, axis + 300, std::string(small_font) + centred,
                    std::string(scale.unit.words) + " after the fork");
    picture.bottom = axis + 300;
    for (const Loop& loop : region.loops)
        draw_strip(picture, region, loop);
    std::uint64_t dropped = 0;
    for (const Lane& lane : region.lanes)
        dropped += lane.totals.dropped;
    std::vector<std::string> notes;
    if (region.untimed_tasks != 0)
        notes.push_back("Not drawn: " + counted(region.untimed_tasks, "task") +
                        " of taskloops, which interposition cannot time.");
    if (dropped != 0)
        notes.push_back("Not drawn: " + counted(dropped, "chunk or span") +
                        ", past the tool's bound for records.");
    for (const std::string& note : notes) {
        picture.bottom += line_height;
        text += text_at(fork_x, picture.bottom, small_font, note);
    }
    if (lanes.size() < region.lanes.size()) {
        picture.bottom += line_height;
        text += text_at(left_edge, picture.bottom, small_font,
                        "Drawn: " + std::to_string(lanes.size()) + " of " +
                            std::to_string(region.lanes.size()) +
                            " members, the primary, the first and the last to start, the "
                            "longest body and the longest wait.");
    }
    text += "</g>\n";
    picture.bottom += 300;
}

// The whole run on one time line, each site in the colour of its row in the summary.
void draw_run_view(Picture& picture, const Run& run, const SiteSummary& summary)
{
    std::vector<std::size_t> row_of(run.sites.size() + 1, most_sites);
    for (std::size_t row = 0; row < summary.rows.size() && row < most_sites; ++row) {
        if (const Site* site = summary.rows[row].site)
            row_of[static_cast<std::size_t>(site - run.sites.data()) + 1] = row;
    }
    picture.bottom = draw_time_line(picture.text, picture.bottom, run, row_of, run.length, 0,
                                    "The whole run: its regions by site, on one time line");
}

// Where the time went, by site: the chart's table, each row in its site's colour.
void draw_site_table(Picture& picture, const Run& run, const SiteSummary& summary)
{
    if (summary.rows.empty())
        return;
    std::string& text = picture.text;
    // The columns' right ends, the name's left one.
    const std::vector<Tenths> columns{left_edge + 160, 5400, 6200, 7000, 7600,
                                      8100,            8600, 9100, 9500};
    const auto row = [&](const std::vector<std::string>& cells, const std::string& colour,
                         const char* font) {
        text += table_row_below(picture.bottom, columns, cells, colour, font);
    };
    text += "<g>\n";
    picture.bottom += line_height;
    text += text_at(left_edge, picture.bottom, heading_font,
                    "Where the time went, by site: the members' shares of their time in regions");
    row({std::begin(site_headings), std::end(site_headings)}, "", " font-weight=\"bold\"");
    for (std::size_t index = 0; index < summary.rows.size(); ++index)
        row(site_cells(row_name(summary.rows[index], 72), summary.rows[index].figures, run.length),
            site_colour(index), "");
    if (summary.sites > 1)
        row(site_cells("all " + counted(summary.sites, "site"), summary.all, run.length), "", "");
    if (summary.all.barriers_inferred) {
        picture.bottom += line_height;
        text += text_at(left_edge, picture.bottom, small_font,
                        "~ inferred: each wait counted to the join, as libgomp reports no "
                        "barrier's end.");
    }
    if (summary.all.open != 0) {
        picture.bottom += line_height;
        text += text_at(left_edge, picture.bottom, small_font, open_note(summary.all) + ".");
    }
    text += "</g>\n";
    picture.bottom += 300;
}

void draw_summary(Picture& picture, const Run& run, const Selection& selection)
{
    const Summary summary = summarise(run);
    std::string drawn = "Drawn above:";
    for (std::size_t index : selection.drawn)
        drawn += std::string(index == selection.drawn.front() ? " " : ", and ") + "region " +
                 std::to_string(run.regions[index].number) + ", " + role(selection, index);
    drawn += ".";
    std::string inside = "Inside the outermost regions: " + duration(summary.inside) +
                         " of the run's " + duration(summary.length);
    if (summary.length > 0)
        inside += " (" + percent(summary.inside, summary.length) + ")";
    const std::vector<std::string> lines{
        "All " + counted(summary.regions, "region"),
        inside + ".",
        "From fork to join: shortest " + duration(summary.shortest) + ", median " +
            duration(summary.median) + ", longest " + duration(summary.longest) + ".",
        "Team sizes: " + team_sizes(summary) + "; deepest level " +
            std::to_string(summary.deepest) + ".",
        drawn,
    };
    picture.text += "<g>\n";
    for (const std::string& text : lines) {
        picture.bottom += line_height;
        const char* const font = text == lines.front() ? heading_font : "";
        picture.text += text_at(left_edge, picture.bottom, font, text);
    }
    picture.text += "</g>\n";
    picture.bottom += 300;
}

// The phases drawn, three to a row, with a note for each that is a guess; and the break mark.
void draw_legend(Picture& picture)
{
    std::string& text = picture.text;
    text += "<g>\n";
    Tenths entries = 0;
    Tenths x = 0;
    Tenths y = 0;
    const auto next_entry = [&] {
        x = left_edge + entries % 3 * 3000;
        y = picture.bottom + entries / 3 * 200;
        ++entries;
    };
    for (std::size_t phase = 0; phase < phases; ++phase) {
        // A phase without words of its own is a shade of the one before.
        if (!picture.drawn[phase] || looks[phase].legend == nullptr)
            continue;
        next_entry();
        text += rect(x, y, 160, 110, static_cast<Phase>(phase), "") +
                text_at(x + 240, y + 95, "", looks[phase].legend);
    }
    next_entry();
    text += line(x, y + 55, x + 50, y + 55, stroke(ink, 20)) +
            line(x + 110, y + 55, x + 160, y + 55, stroke(ink, 20)) +
            line(x + 20, y + 105, x + 80, y + 5, stroke(ink, 10)) +
            line(x + 80, y + 105, x + 140, y + 5, stroke(ink, 10)) +
            text_at(x + 240, y + 95, "",
                    "not to scale: the thread before the fork, after the join");
    picture.bottom = y + 200;
    for (std::size_t phase = 0; phase < phases; ++phase) {
        if (picture.drawn[phase] && looks[phase].note != nullptr) {
            picture.bottom += line_height;
            text += text_at(left_edge, picture.bottom, "", looks[phase].note);
        }
    }
    text += "</g>\n";
    picture.bottom += 200;
}

}  // namespace

std::string svg(const Run& run)
{
    const std::string title = "Fork-join of process " + std::to_string(run.pid) + ": " +
                              counted(all_regions(run), "parallel region") + " in a run of " +
                              duration(run.length);
    Picture picture;
    picture.text = text_at(left_edge, 260, title_font, title) +
                   text_at(left_edge, 460, " font-size=\"12\"", runtime_line(run.runtime));
    picture.bottom = 700;
    // What the run's regions lack, a line each.
    const std::string stopped = stopped_words(run);
    const std::string unjoined = unjoined_note(run);
    const std::string summed = summed_note(run);
    const std::string unrecorded = unrecorded_note(run);
    for (const std::string& note :
         {stopped.empty() ? stopped
                          : "The run was " + stopped + ": the regions still open are drawn to "
                                                       "the stop.",
          unjoined.empty() ? unjoined : "Not drawn: " + unjoined + ".",
          summed.empty() ? summed : "Summed only: " + summed + ".",
          unrecorded.empty() ? unrecorded : "Not recorded: " + unrecorded + "."}) {
        if (note.empty())
            continue;
        picture.text += text_at(left_edge, picture.bottom - 60, " font-size=\"12\"", note);
        picture.bottom += 200;
    }
    const Selection selection = select_regions(run);
    const SiteSummary sites = summarise_sites(run);
    if (selection.summarised) {
        draw_run_view(picture, run, sites);
        draw_site_table(picture, run, sites);
    }
    for (const std::size_t index : selection.drawn)
        draw_region(picture, run, index);
    if (selection.summarised)
        draw_summary(picture, run, selection);
    if (selection.drawn.empty()) {
        picture.text += text_at(left_edge, picture.bottom, "", "No parallel region joined.");
        picture.bottom += 300;
    } else {
        draw_legend(picture);
    }

    return svg_document(title, picture.bottom, picture.text);
}

}  // namespace timeline

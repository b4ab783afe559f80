#include "report/drawing.h"

#include "render/render.h"
#include "render/selection.h"

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace timeline {

namespace {

// A file that the tool writes: whether each part was written, and why not where it was not.
class Output {
public:
    Output(const char* path, const Drawing& drawing, bool& written)
        : path_(path), drawing_(drawing), written_(written)
    {
        if (path_ != nullptr && (file_ = std::fopen(path_, "wb")) == nullptr)
            error_ = errno;
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output()
    {
        if (path_ == nullptr)
            return;
        if (file_ != nullptr && std::fclose(file_) != 0 && error_ == 0)
            error_ = errno;
        if (error_ != 0) {
            drawing_.say(std::string("cannot write ") + path_ + ": " + std::strerror(error_));
            written_ = false;
        }
    }

    void write(std::string_view text)
    {
        if (file_ != nullptr && error_ == 0 &&
            std::fwrite(text.data(), 1, text.size(), file_) != text.size())
            error_ = errno;
    }

private:
    const char* path_;
    const Drawing& drawing_;
    bool& written_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

// Each part of the trace is in full only while it is written: a thousand regions at most, and no
// more than it takes to hold 64 Ki events of what ran inside them (one region at least).
constexpr std::size_t regions_a_part = 1024;
constexpr std::size_t events_a_part = std::size_t{64} << 10;

// Adds the run's regions to the trace a part at a time, each read in full only while it is.
void add_parts(TraceWriter& writer, Reader& reader)
{
    const Run& run = reader.run();
    for (std::size_t first = 0, last = 0; first < run.regions.size(); first = last) {
        std::size_t events = 0;
        for (last = first; last < run.regions.size() && last - first < regions_a_part &&
                           (last == first || events < events_a_part);
             ++last)
            events += reader.events(last);
        reader.read(first, last);
        writer.add(first, last);
        reader.empty(first, last);
    }
}

// Reads in full what the chart and the picture draw: the regions that they select, and the
// regions that forked those, whose bodies they are drawn in.
void read_drawn(Reader& reader)
{
    const std::vector<Region>& regions = reader.run().regions;
    for (std::size_t index : select_regions(reader.run()).drawn) {
        for (std::size_t at = index;;) {
            if (regions[at].lanes.empty())
                reader.read(at, at + 1);
            const unsigned parent = regions[at].parent;
            if (parent == 0)
                break;
            const auto found = std::lower_bound(
                regions.begin(), regions.end(), parent,
                [](const Region& region, unsigned number) { return region.number < number; });
            if (found == regions.end() || found->number != parent)
                break;
            at = static_cast<std::size_t>(found - regions.begin());
        }
    }
}

}  // namespace

bool draw(Records& records, const Drawing& drawing)
{
    records.chunks = drawing.json != nullptr || drawing.svg != nullptr;
    Reader reader(records);
    // The reader keeps the records in the order of their forks.
    std::vector<const RegionRecord*>().swap(records.regions);
    Run& run = reader.run();
    if (run.regions.empty()) {
        drawing.say("no parallel region joined, so there is nothing to draw");
        return false;
    }
    if (drawing.region != 0) {
        const auto found = std::find_if(run.regions.begin(), run.regions.end(),
                                        [&](const Region& region) {
                                            return region.number == drawing.region;
                                        });
        if (found == run.regions.end()) {
            drawing.say("there is no region " + std::to_string(drawing.region) +
                        " to draw: the run's regions are numbered from 1 to " +
                        std::to_string(run.regions.back().number) +
                        (run.summed_only != 0 ? ", and those past the bound for records are "
                                                "only counted"
                                              : ""));
            return false;
        }
        run.asked = drawing.region;
    }
    read_drawn(reader);
    drawing.chart(chart(run));
    if (drawing.after_chart != nullptr) {
        // A line each, so that each fits the terminal as the chart does.
        std::string_view lines = drawing.after_chart;
        while (!lines.empty()) {
            const std::size_t end = std::min(lines.find('\n'), lines.size());
            drawing.say(lines.substr(0, end));
            lines.remove_prefix(std::min(end + 1, lines.size()));
        }
    }
    bool written = true;
    if (drawing.svg != nullptr)
        Output(drawing.svg, drawing, written).write(svg(run));
    if (drawing.summary != nullptr)
        Output(drawing.summary, drawing, written).write(summary_json(run));
    reader.empty(0, run.regions.size());
    if (drawing.json != nullptr) {
        Output file(drawing.json, drawing, written);
        TraceWriter writer(run, [&file](std::string_view piece) { file.write(piece); });
        add_parts(writer, reader);
        writer.finish();
    }
    return written;
}

bool draw_job(const std::vector<Records*>& ranks, const Drawing& drawing)
{
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<const Run*> runs;
    readers.reserve(ranks.size());
    runs.reserve(ranks.size());
    for (Records* records : ranks) {
        records->chunks = drawing.json != nullptr;
        readers.push_back(std::make_unique<Reader>(*records));
        std::vector<const RegionRecord*>().swap(records->regions);
    }
    std::sort(readers.begin(), readers.end(), [](const auto& a, const auto& b) {
        return a->run().rank < b->run().rank;
    });
    for (const auto& reader : readers)
        runs.push_back(&reader->run());
    drawing.chart(ranks_chart(runs));
    bool written = true;
    if (drawing.svg != nullptr)
        Output(drawing.svg, drawing, written).write(ranks_svg(runs));
    if (drawing.summary != nullptr)
        Output(drawing.summary, drawing, written).write(ranks_summary_json(runs));
    if (drawing.json != nullptr) {
        Output file(drawing.json, drawing, written);
        TraceWriter writer([&file](std::string_view piece) { file.write(piece); });
        const std::vector<Time> starts = rank_starts(runs);
        for (std::size_t index = 0; index < readers.size(); ++index) {
            writer.begin(readers[index]->run(), rank_process(*runs[index], starts[index]));
            add_parts(writer, *readers[index]);
        }
        writer.finish();
    }
    return written;
}

}  // namespace timeline

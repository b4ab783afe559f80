/*
 * Chooses which of a run's regions and team members are drawn, and turns the run's figures into
 * sums, names and table cells. Site totals drive the choice: longest_first orders spans,
 * sites_by_time applies it to the sites, busiest_site takes the front one, and select_regions
 * looks for the longest region there. The resulting Selection is then read by role, as a Summary
 * is by team_sizes. Nothing is kept between calls, but a SiteSummary points into the run it was
 * made from.
 */
#include "render/selection.h"

#include "model/figures.h"
#include "render/format.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace timeline {

// A number asked for that the run lacks is no error: the choice goes on as if none had been asked
// for.
Selection select_regions(const Run& run)
{
    Selection selection;
    const auto& regions = run.regions;
    if (run.asked != 0) {
        // The binary search needs the regions in ascending order of number. It gives the first
        // number not below the one asked for, so equality must still be checked.
        const auto found = std::lower_bound(
            regions.begin(), regions.end(), run.asked,
            [](const Region& region, unsigned number) { return region.number < number; });
        if (found != regions.end() && found->number == run.asked) {
            selection.drawn.push_back(static_cast<std::size_t>(found - regions.begin()));
            // With a single region there are no others to sum up, and role then gives it no words.
            selection.summarised = regions.size() > 1;
            selection.asked = true;
            return selection;
        }
    }
    if (regions.size() <= few_regions) {
        for (std::size_t index = 0; index < regions.size(); ++index)
            selection.drawn.push_back(index);
        return selection;
    }
    // The longest of the busiest site's regions in the run, or of all where no site is known.
    const unsigned site = busiest_site(run);
    // Region::site counts from 1, as busiest_site does, so 0 is free to mean that any region
    // qualifies.
    const auto of_site = [site](const Region& region) { return site == 0 || region.site == site; };
    auto longest = regions.end();
    // The strict comparison keeps the earliest of equally long regions.
    for (auto region = regions.begin(); region != regions.end(); ++region) {
        if (of_site(*region) && (longest == regions.end() || region->span > longest->span))
            longest = region;
    }
    selection.drawn.push_back(0);
    // Where the first region is also the longest it is not listed twice, and role tells this case
    // by the single entry. Otherwise the longest has the higher index, so the order stays
    // ascending.
    if (longest != regions.end() && longest != regions.begin())
        selection.drawn.push_back(static_cast<std::size_t>(longest - regions.begin()));
    selection.summarised = true;
    return selection;
}

Summary summarise(const Run& run)
{
    Summary summary;
    summary.regions = run.regions.size();
    summary.length = run.length;
    std::vector<Time> spans;
    std::map<unsigned, std::size_t> teams;
    for (const Region& region : run.regions) {
        spans.push_back(region.span);
        // Only level 1 counts, since a nested region runs within the span of its parent and would
        // be added twice.
        if (region.level == 1)
            summary.inside += region.span;
        // The map keeps the team sizes ascending, the order in which team_sizes prints them.
        ++teams[region.team];
        summary.deepest = std::max(summary.deepest, region.level);
    }
    // Without regions there is no element to dereference, and the three figures stay 0.
    if (!spans.empty()) {
        summary.shortest = *std::min_element(spans.begin(), spans.end());
        summary.longest = *std::max_element(spans.begin(), spans.end());
        summary.median = median(spans);
    }
    summary.teams.assign(teams.begin(), teams.end());
    return summary;
}

// The index is that of the region in Run::regions, not its place in the drawn list. Beyond 0, the
// only index select_regions draws in a summarised run is the longest's, unless it was asked for.
std::string role(const Selection& selection, std::size_t index)
{
    if (!selection.summarised)
        return "";
    if (selection.asked)
        return "the one asked for";
    if (index != 0)
        return "the longest of the busiest site";
    return selection.drawn.size() == 1 ? "the first: the team's start-up, and the longest"
                                       : "the first: the team's start-up";
}

namespace {

// The function's name without its parameters and what qualifies the function after them.
std::string without_parameters(std::string function)
{
    // Goes round until a whole pass strips nothing, because qualifiers can follow one another in
    // an order other than the list's: "f(int) const &" loses " &" first and " const" in the next
    // pass.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const char* qualifier : {" const", " volatile", " &&", " &", " noexcept"}) {
            const std::size_t length = std::strlen(qualifier);
            if (function.size() > length &&
                function.compare(function.size() - length, length, qualifier) == 0) {
                function.erase(function.size() - length);
                stripped = true;
            }
        }
    }
    if (function.empty() || function.back() != ')')
        return function;
    std::size_t depth = 0;
    // Walks back from the last ')' to the '(' that matches it, so "f(int (*)(int))" is cut to "f"
    // and not at an inner pair. The first character read is a ')', so the unsigned depth is 1
    // before any '(' lowers it. Without a match the name stays whole.
    for (std::size_t at = function.size(); at-- > 0;) {
        depth += function[at] == ')' ? 1 : 0;
        depth -= function[at] == '(' ? 1 : 0;
        if (depth == 0) {
            function.erase(at);
            break;
        }
    }
    return function;
}

// The same without the arguments of its templates.
std::string without_templates(const std::string& function)
{
    std::string text;
    std::size_t depth = 0;
    // Depth rises before the character is copied and falls after it, so both brackets go with what
    // they enclose: "a<b<c>>::f" becomes "a::f".
    for (const char character : function) {
        if (character == '<')
            ++depth;
        if (depth == 0)
            text += character;
        if (character == '>' && depth > 0)
            --depth;
    }
    return text;
}

// The words of a site's name in `width` columns, a body that it is inside at a time.
std::string fitted_words(const std::string& inside, const std::string& code,
                         const std::string& where, std::size_t width)
{
    if (inside.size() + code.size() + where.size() <= width)
        return inside + code + where;
    // A site inside another's body says so whole, and fits the other's name in the rest.
    const std::size_t words = std::strlen(inside_words);
    // Each call takes one inside_words off the front and its length off the width, so the parts
    // together still keep to the width. The check also stops the unsigned subtraction from
    // wrapping, and leaves at least 4 columns for the rest.
    if (!inside.empty() && width > words + 3)
        return inside_words + fitted_words(inside.substr(words), code, where, width - words);
    std::string function = without_parameters(inside + code);
    if (function.size() + where.size() > width)
        function = without_templates(function);
    return ending(function + where, width);
}

}  // namespace

std::string fitted(const Site& site, std::size_t width)
{
    const SiteWords words = site_words(site);
    return fitted_words(readable(words.inside), readable(words.code), readable(words.where),
                        width);
}

std::string fitted_site(const Run& run, const Region& region, std::size_t width)
{
    const Site* site = region_site(run, region);
    const std::string name = site != nullptr ? fitted(*site, width) : "";
    return name.empty() ? "unknown" : name;
}

std::string row_name(const SiteRow& row, std::size_t width)
{
    return row.site != nullptr ? fitted(*row.site, width) : "other " + counted(row.others, "site");
}

// The cells must keep the order and number of site_headings, nine, as the picture sets them in
// nine fixed columns. The mean and the imbalance show "-" where they have no value.
std::vector<std::string> site_cells(const std::string& name, const Figures& figures,
                                    Time run_length)
{
    const auto count = static_cast<Time>(figures.regions);
    const std::optional<Time> imbalance = imbalance_hundredths(figures);
    return {name,
            std::to_string(figures.regions) + (figures.open != 0 ? "*" : ""),
            duration(figures.span),
            count > 0 ? duration(figures.span / count) : "-",
            percent(figures.span, run_length),
            percent(figures.working, figures.member_time),
            percent(figures.starting, figures.member_time),
            percent(figures.barriers, figures.member_time) + (figures.barriers_inferred ? "~" : ""),
            imbalance ? hundredths(*imbalance) : "-"};
}

std::string open_note(const Figures& all)
{
    return all.open == 0 ? ""
                         : "* " + std::to_string(all.open) + " open at the stop, counted up to it";
}

std::vector<std::size_t> longest_first(const std::vector<Time>& spans)
{
    // Sorted on the keys, without std::stable_sort, whose buffer clang 19 calls deprecated in
    // libstdc++ 12.
    std::vector<std::pair<Time, std::size_t>> keys;
    keys.reserve(spans.size());
    // The negated span makes an ascending sort put the longest first, and the index settles ties:
    // spans 5, 9, 5 give the keys (-5, 0), (-9, 1), (-5, 2) and so the order 1, 0, 2.
    for (std::size_t index = 0; index < spans.size(); ++index)
        keys.emplace_back(-spans[index], index);
    std::sort(keys.begin(), keys.end());
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const auto& [span, index] : keys)
        order.push_back(index);
    return order;
}

std::vector<std::size_t> sites_by_time(const Run& run)
{
    std::vector<Time> spans;
    spans.reserve(run.sites.size());
    for (const Site& site : run.sites)
        spans.push_back(site.figures.span);
    return longest_first(spans);
}

unsigned busiest_site(const Run& run)
{
    const std::vector<std::size_t> order = sites_by_time(run);
    // One more than the index, which leaves 0 for a run without sites.
    return order.empty() ? 0 : static_cast<unsigned>(order.front() + 1);
}

// The rows hold pointers into run.sites, so the run must outlive the summary and its sites must
// not move. The total takes in every site, also those without a row of their own.
SiteSummary summarise_sites(const Run& run)
{
    SiteSummary summary;
    summary.sites = run.sites.size();
    std::vector<const Site*> sites;
    for (std::size_t index : sites_by_time(run)) {
        sites.push_back(&run.sites[index]);
        add_figures(summary.all, run.sites[index].figures);
    }
    SiteRow other;
    for (std::size_t index = 0; index < sites.size(); ++index) {
        if (index < most_sites)
            summary.rows.push_back({sites[index], 0, sites[index]->figures});
        else
            add_figures(other.figures, sites[index]->figures);
    }
    // Twelve sites give ten rows and an eleventh that sums the other 2. Its null site is what
    // makes row_name write the count instead of a name.
    if (sites.size() > most_sites) {
        other.others = sites.size() - most_sites;
        summary.rows.push_back(other);
    }
    return summary;
}

std::string team_sizes(const Summary& summary)
{
    std::string text;
    // As the sizes are ascending, these are the smallest ones, not the most frequent. Seven sizes
    // give five entries and a count of the 2 left.
    for (std::size_t index = 0; index < summary.teams.size() && index < most_team_sizes; ++index)
        text += (index == 0 ? "" : ", ") + std::to_string(summary.teams[index].first) + " (" +
                counted(summary.teams[index].second, "region") + ")";
    if (summary.teams.size() > most_team_sizes)
        text += ", " + counted(summary.teams.size() - most_team_sizes, "other size");
    return text;
}

std::vector<unsigned> notable_members(const Region& region)
{
    const auto& lanes = region.lanes;
    if (lanes.empty())
        return {};
    // Takes a plain function pointer, so start_of must capture nothing in order to convert to one.
    const auto by = [](Time (*key)(const Part&)) {
        return [key](const Lane& a, const Lane& b) { return key(a) < key(b); };
    };
    const auto start_of = [](const Part& part) { return part.started; };
    // Member 0 is listed whatever its figures, and the search for the first worker skips the front
    // lane, so that lane has to be the primary's. With starts 0, 7, 5, 9 in members' order, the
    // first worker is 2 and the last to start is 3.
    std::vector<unsigned> shown{0};
    if (lanes.size() > 1)
        shown.push_back(std::min_element(lanes.begin() + 1, lanes.end(), by(start_of))->member);
    shown.push_back(std::max_element(lanes.begin(), lanes.end(), by(start_of))->member);
    shown.push_back(std::max_element(lanes.begin(), lanes.end(), by(body_of))->member);
    shown.push_back(std::max_element(lanes.begin(), lanes.end(), by(wait_of))->member);
    // One member can be picked for several reasons, and std::unique drops only neighbours, so the
    // sort must come first. At most five members remain.
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    return shown;
}

}  // namespace timeline

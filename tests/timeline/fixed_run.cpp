// Renders a fixed run, so that the renderers' output can be compared with expected files:
//
//   forkjoin-timeline-render ompt|interposition chart|trace|svg
//
// writes the text on standard output. The figures are those of a recorded run of forkjoin with
// libomp and a team of four, with a nested region of two added, forked by member 1; the
// interposition run is the same as its source would see it: no thread start, and every wait
// ending at the join.
#include "render/render.h"

#include <cstdio>
#include <string>

namespace {

using timeline::Lane;
using timeline::Region;
using timeline::Run;
using timeline::Source;

Run recorded(Source source)
{
    Run run;
    run.pid = 9142;
    run.length = 2'481'305;
    run.runtime.source = source;
    if (source == Source::ompt) {
        run.runtime.library = "/usr/lib/llvm-14/lib/libomp.so.5";
        run.runtime.version = "LLVM OMP version: 5.0.20140926";
    } else {
        run.runtime.library = "/usr/lib/x86_64-linux-gnu/libgomp.so.1.0.0";
    }

    Region outer;
    outer.number = 1;
    outer.level = 1;
    outer.team = 4;
    outer.fork = 1'203'117;
    outer.span = 567'412;
    //              member thread initial began      started  body_ended released
    outer.lanes = {{0, 9142, true, -1'190'004, 368'990, 375'702, 565'281},
                   {1, 9146, false, 201'377, 529'950, 530'788, 567'412},
                   {2, 9147, false, 189'020, 454'711, 459'134, 567'412},
                   {3, 9148, false, 530'102, 551'930, 557'461, 567'412}};

    Region inner;
    inner.number = 2;
    inner.level = 2;
    inner.parent = 1;
    inner.parent_member = 1;
    inner.team = 2;
    inner.fork = outer.fork + 529'990;
    inner.span = 412;
    inner.lanes = {{0, 9146, false, -529'990 + 201'377, 40, 318, 377},
                   {1, 9149, false, 12, 191, 250, 412}};

    for (Region* region : {&outer, &inner}) {
        for (Lane& lane : region->lanes) {
            if (source == Source::interposition) {
                lane.thread_began.reset();
                lane.released = region->span;
            }
        }
        run.regions.push_back(*region);
    }
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string source = argc == 3 ? argv[1] : "";
    const std::string kind = argc == 3 ? argv[2] : "";
    if ((source != "ompt" && source != "interposition") ||
        (kind != "chart" && kind != "trace" && kind != "svg")) {
        (void)std::fputs("usage: forkjoin-timeline-render ompt|interposition chart|trace|svg\n",
                         stderr);
        return 2;
    }
    const Run run = recorded(source == "ompt" ? Source::ompt : Source::interposition);
    const std::string text = kind == "chart"   ? timeline::chart(run)
                             : kind == "trace" ? timeline::trace(run)
                                               : timeline::svg(run);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}

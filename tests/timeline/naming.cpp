#include <cstdio>

// Regions forked from two functions of their own, one of C linkage and one whose name is mangled,
// for the ways the timeline names a call site: from debug information, from the symbol table, and
// in a stripped program. Neither function is inlined into main, and each writes a line after its
// join, so that the call that forks is not its last and is not turned into a jump, which would
// leave main's call as the return address. The teams come from the argument count, so that the
// compiler makes no clone of a function for a constant team, with a name of the clone's own. The
// case finds the line of each region by the mark at the end of its pragma.
extern "C" __attribute__((noinline)) void open_plain(int members)
{
#pragma omp parallel num_threads(members) default(none) // site of open_plain
    std::printf("plain region\n");
    std::printf("plain region joined\n");
}

namespace naming {

__attribute__((noinline)) void open_team(int members, const char* greeting)
{
#pragma omp parallel num_threads(members) default(none) shared(greeting) // site of open_team
    std::printf("%s\n", greeting);
    std::printf("team region joined\n");
}

}  // namespace naming

int main(int argc, char** /*argv*/)
{
    open_plain(argc + 2);
    naming::open_team(argc + 1, "team region");
    return 0;
}

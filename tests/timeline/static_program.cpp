// A program that no tool can be preloaded into, once linked statically: no dynamic loader reads
// LD_PRELOAD for it. Its line must come through the launcher all the same.
#include <cstdio>

int main()
{
    return std::puts("a statically linked program ran") < 0 ? 1 : 0;
}

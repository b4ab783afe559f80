// A program without OpenMP: the tool is loaded into it, but no runtime ever reports to it.
#include <cstdio>

int main()
{
    return std::puts("no parallel region here") < 0 ? 1 : 0;
}

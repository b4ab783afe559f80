#include <cstdio>

#include <dlfcn.h>

// A program with no OpenMP of its own that loads a library which has it into the library's own
// scope (RTLD_LOCAL), as Python loads an extension and the extension its runtime: the runtime is
// then not in the global scope, where the tool is. The library's path is the argument.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto* run = library != nullptr ? reinterpret_cast<int (*)()>(dlsym(library, "run_team"))
                                   : nullptr;
    if (run == nullptr) {
        (void)std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("a team of %d\n", run());
    return 0;
}

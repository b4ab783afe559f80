// The runtime's own definition of an entry point that this library defines too, to watch it.
#pragma once

#include "capture/settings.h"

#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace timeline {

// The definition of `name` in a loaded object other than this library, searched object by object
// with its own dependencies: for a runtime loaded into a library's own scope (dlopen with
// RTLD_LOCAL, as Python loads its extensions), which is not in the global one after this library.
void* defined_elsewhere(const char* name);

// The function of that name in the libraries loaded after this one, or elsewhere: the runtime's.
// A program that calls an entry point that no runtime defines could not have run without the
// tool either.
template <typename Function>
Function next(const char* name)
{
    void* function = dlsym(RTLD_NEXT, name);
    if (function == nullptr)
        function = defined_elsewhere(name);
    if (function == nullptr) {
        tell(std::string("the program calls ") + name +
            ", but no OpenMP runtime after the tool defines it");
        std::abort();
    }
    return reinterpret_cast<Function>(function);
}

}  // namespace timeline

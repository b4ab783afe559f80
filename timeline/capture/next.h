// The runtime's own definition of an entry point that this library defines too, to watch it.
#pragma once

#include "capture/settings.h"

#include <cstdlib>
#include <string>

#include <dlfcn.h>

namespace timeline {

// The function of that name in the libraries loaded after this one: the runtime's. A program
// that calls an entry point that no runtime defines could not have run without the tool either.
template <typename Function>
Function next(const char* name)
{
    void* const function = dlsym(RTLD_NEXT, name);
    if (function == nullptr) {
        tell(std::string("the program calls ") + name +
            ", but no OpenMP runtime after the tool defines it");
        std::abort();
    }
    return reinterpret_cast<Function>(function);
}

}  // namespace timeline

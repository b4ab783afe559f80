#include "capture/next.h"

#include <link.h>

namespace timeline {

namespace {

struct Search {
    const char* name;
    const void* own_base;  // this library's, whose definitions are the ones to pass on from
    void* found;
};

int search_object(dl_phdr_info* info, std::size_t /*size*/, void* data)
{
    auto& search = *static_cast<Search*>(data);
    if (info->dlpi_name == nullptr || *info->dlpi_name == '\0')
        return 0;
    // A handle of an object already loaded, for a lookup in its own scope, and let go again.
    void* object = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
    if (object == nullptr)
        return 0;
    void* function = dlsym(object, search.name);
    Dl_info where{};
    if (function != nullptr && dladdr(function, &where) != 0 && where.dli_fbase != search.own_base)
        search.found = function;
    dlclose(object);
    return search.found != nullptr ? 1 : 0;
}

}  // namespace

void* defined_elsewhere(const char* name)
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&defined_elsewhere), &self) == 0)
        return nullptr;
    Search search{name, self.dli_fbase, nullptr};
    dl_iterate_phdr(&search_object, &search);
    return search.found;
}

}  // namespace timeline

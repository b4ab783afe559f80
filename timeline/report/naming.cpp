/*
 * Turns a site record into two sites, the returned one and `apart`, falling back from function and
 * line to function and offset, then to module and offset, and calling itself for the site around
 * an inside one.
 */
#include "report/naming.h"

#include <string>

namespace timeline {

Site named_site(const SiteRecord& record,
                const std::function<Symbols::Code(const SiteRecord&)>& code, Site& apart)
{
    if (record.inside) {
        Site around;  // none: a task outside any region
        Site around_apart;
        if (record.around != nullptr)
            around = named_site(*record.around, code, around_apart);
        apart = Site::inside_of(around_apart);
        return Site::inside_of(around);
    }
    const Symbols::Code found = code(record);
    if (!found.function.empty() && found.line != 0) {
        apart = Site::at_place(found.function, found.file, found.line);
        return apart;
    }
    // Two places in one function without lines share the returned site, while their offsets keep
    // them different in `apart`.
    if (!found.function.empty()) {
        apart = Site::in_function(found.function, found.offset);
        return Site::in_function(found.function);
    }
    std::string module = record.module != nullptr ? record.module : "?";
    const std::size_t slash = module.rfind('/');
    if (slash != std::string::npos)
        module.erase(0, slash + 1);
    apart = Site::in_module(module, record.offset);
    return apart;
}

}  // namespace timeline

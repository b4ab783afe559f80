// Where the build has no elfutils' libdwfl: nothing is named.
#include "report/symbols.h"

namespace timeline {

Symbols::Symbols() : unavailable_("the tool was built without elfutils' libdwfl (libdw-dev)") {}

Symbols::~Symbols() = default;

std::string Symbols::symbol(std::uint64_t /*address*/, std::uint64_t* /*offset*/) const
{
    return "";
}

Symbols::Code Symbols::code(std::uint64_t /*address*/) const
{
    return {};
}

Symbols::Code Symbols::code_in_file(const std::string& /*path*/, const std::string& /*build_id*/,
                                    std::uint64_t /*offset*/) const
{
    return {};
}

}  // namespace timeline

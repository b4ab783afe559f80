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

}  // namespace timeline

// A site's parts from the code at it, for the live run, which looks its addresses up in the
// process, and for a recording, whose modules' files are looked up again.
#pragma once

#include "capture/sites.h"
#include "model/run.h"
#include "report/symbols.h"

#include <functional>

namespace timeline {

// A site's parts: its function and place where `code` gives them for it, and into `apart` the
// same with what tells it from another of its function, its offset there where it has no place;
// else its module and offset, both. A site inside a region's body is inside that region's site.
Site named_site(const SiteRecord& record,
                const std::function<Symbols::Code(const SiteRecord&)>& code, Site& apart);

}  // namespace timeline

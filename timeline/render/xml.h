// Writing XML.
#pragma once

#include <string>

namespace timeline {

// `text` as the content of an element or of a quoted attribute, shown as readable() shows it:
// well-formed XML for any bytes.
std::string xml_text(const std::string& text);

}  // namespace timeline

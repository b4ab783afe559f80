// Writing JSON.
#pragma once

#include <string>

namespace timeline {

// `text` as a JSON string, quotes included, shown as readable() shows it: valid JSON for any bytes.
std::string json_string(const std::string& text);

}  // namespace timeline

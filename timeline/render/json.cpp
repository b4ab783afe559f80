#include "render/json.h"

#include "render/format.h"

namespace timeline {

std::string json_string(const std::string& text)
{
    std::string result = "\"";
    for (const char c : readable(text)) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

}  // namespace timeline

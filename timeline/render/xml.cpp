/*
 * Passes the text through readable() first, then swaps the five characters that XML reserves for
 * their entities in a single pass, so `a<b` becomes `a&lt;b`.
 */
#include "render/xml.h"

#include "render/format.h"

namespace timeline {

std::string xml_text(const std::string& text)
{
    std::string result;
    for (const char c : readable(text)) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\'': result += "&apos;"; break;
        default: result += c;
        }
    }
    return result;
}

}  // namespace timeline

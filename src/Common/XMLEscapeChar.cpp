/*
 * Turns one code point into bounded XML text, testing the four named entities first and then
 * choosing the form by numeric range.
 */
#include "Common/XMLEscapeChar.h"

#include <cstdio>
#include <cstring>

namespace mvn {
namespace Common {

void XMLEscapeChar(std::uint32_t code_point, char* buffer)
{
    // Fits the longest reference, such as "&#x10FFFF;": ten characters and the terminating zero.
    constexpr std::size_t kSize = 11;
    switch (code_point) {
    case '"': std::memcpy(buffer, "&quot;", 7); return;
    case '&': std::memcpy(buffer, "&amp;", 6); return;
    case '<': std::memcpy(buffer, "&lt;", 5); return;
    case '>': std::memcpy(buffer, "&gt;", 5); return;
    default: break;
    }
    // Replaced before the range tests, so 0x110000 takes the four-digit branch and gives
    // "&#xFFFD;".
    if (code_point > 0x10FFFF) code_point = 0xFFFD;
    const unsigned value = code_point;
    if (value > 0xFFFE) {
        std::snprintf(buffer, kSize, "&#x%06X;", value);
    } else if (value >= 0xFF) {
        std::snprintf(buffer, kSize, "&#x%04X;", value);
    } else if (value >= 0x20 && value < 0x7F) {
        // Printable in the "C" locale, whatever locale the process has set.
        buffer[0] = static_cast<char>(value);
        buffer[1] = '\0';
    } else {
        std::snprintf(buffer, kSize, "&#x%02X;", value);
    }
}

}  // namespace Common
}  // namespace mvn

#pragma once
// Writing one character in XML-escaped form.

#include <cstdint>

namespace mvn {
namespace Common {

// Writes the zero-terminated XML text of one code point into `buffer`, which must hold 11
// bytes: the entity for " & < >, the character itself when it is below 0xFF and printable
// ASCII (the "C" classification), else a hexadecimal character reference of 2, 4 or 6 digits
// ("&#x09;", "&#x00FF;", "&#x01F600;"). Values beyond U+10FFFF are not characters and are
// written as U+FFFD.
void XMLEscapeChar(std::uint32_t code_point, char* buffer);

}  // namespace Common
}  // namespace mvn

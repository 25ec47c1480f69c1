#pragma once
// Unicode's line breaking algorithm (UAX #14), carried out by ICU in the strict form of the
// Japanese rules (no line begins with a small kana, the prolonged sound mark, an iteration mark
// or a closing bracket, nor with a leader or an ellipsis after any character, and none ends with
// an opening bracket): where a line of text may end. The library is loaded on the first call
// (Platform/IcuLibrary.h); where it cannot be, the call throws Common::Exception naming it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/IcuLibrary.h"

namespace mvn {
namespace Platform {
namespace linebreak {

// What the rules say of the place after a unit of UTF-16 text.
enum class After : std::uint8_t {
    e_must,     // a line ends there (after a line end, a line or paragraph separator, and after
                // the text's last unit)
    e_allowed,  // a line may end there
    e_none,     // a line may not end there (nor inside a pair of surrogates)
};

// The places after each of the `n` units of `text`.
std::vector<After> Breaks(const char16_t* text, std::size_t n, const IcuLibrary* library = Icu());

}  // namespace linebreak
}  // namespace Platform
}  // namespace mvn

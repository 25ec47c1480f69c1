#pragma once
// Unicode's line breaking algorithm (UAX #14), carried out by libunibreak: where a line of text
// may end. The library is loaded on the first call (Platform/UnibreakLibrary.h); where it is
// missing or lacks a call, the call returns false and leaves its output alone.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace Platform {

struct UnibreakLibrary;

namespace linebreak {

// The installed library (Unibreak()), null when there is none.
const UnibreakLibrary* Installed();

// What the rules say of the place after a unit of UTF-16 text.
enum class After : std::uint8_t {
    e_must,     // a line ends there (after a line end, and after the text's last unit)
    e_allowed,  // a line may end there
    e_none,     // a line may not end there (nor inside a pair of surrogates)
};

// The places after each of the `n` units of `text`, into `after` (n entries), with the rules'
// defaults for text of no particular language.
bool Breaks(const char16_t* text, std::size_t n, After* after,
            const UnibreakLibrary* library = Installed());

}  // namespace linebreak
}  // namespace Platform
}  // namespace mvn

#pragma once
// Unpredictable bytes from the system's random source, for initialisation vectors and file
// identifiers.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace Platform {

// Fills `count` bytes at `out` from the kernel's random source (getrandom, or /dev/urandom
// where that call does not exist). Throws mvn::Common::Exception when no random bytes can be
// had; the bytes are never made up from a predictable generator.
void RandomBytes(std::uint8_t* out, std::size_t count);

}  // namespace Platform
}  // namespace mvn

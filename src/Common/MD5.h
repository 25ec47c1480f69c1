#pragma once
// The MD5 message digest (RFC 1321), one-shot over one buffer.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace Common {

// Writes the 16-byte digest of `count` bytes at `input` to `output`. The output may overlap
// the input (buffers are often hashed into themselves). No allocation, no state.
void MD5(const std::uint8_t* input, std::size_t count, std::uint8_t* output);

}  // namespace Common
}  // namespace mvn

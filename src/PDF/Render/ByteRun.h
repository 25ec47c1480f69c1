#pragma once
// Runs of equal bytes, as the sweeps and the blenders meet them in rows of marks and covers.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

// How many of the n bytes from p on equal v before one does not (n when all do), eight at a
// time.
inline std::size_t EqualRun(const std::uint8_t* p, std::size_t n, std::uint8_t v)
{
    const std::uint64_t all = 0x0101010101010101ULL * v;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w != all) break;
    }
    for (; i < n; ++i)
        if (p[i] != v) return i;
    return n;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

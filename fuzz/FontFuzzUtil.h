#pragma once
// Checks shared by the font fuzz targets: a font the toolkit writes must be a well-formed
// sfnt whatever it was made from.

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mvn::fuzz {

inline std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Aborts unless the table directory of `font` lies inside it and every table lies inside it
// at a 4-byte aligned offset.
inline void CheckSfnt(const std::uint8_t* font, std::size_t size)
{
    if (size < 12) std::abort();
    const std::size_t n = std::size_t(font[4]) << 8 | font[5];
    if (12 + 16 * n > size) std::abort();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* rec = font + 12 + 16 * i;
        const std::uint64_t offset = Be32(rec + 8), length = Be32(rec + 12);
        if (offset % 4 || offset + length > size) std::abort();
    }
}

}  // namespace mvn::fuzz

#pragma once
// Small TIFF files built byte by byte, for the tests of the TIFF readers.

#include <cstdint>
#include <vector>

namespace mvn::test {

// A minimal little-endian TIFF: `w` x `h` 8-bit gray in one strip. The strip holds w x h
// bytes whatever `compression` (the Compression tag's value) says.
inline std::vector<std::uint8_t> GrayTiff(std::uint32_t w, std::uint32_t h,
                                          std::uint32_t compression = 1)
{
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::uint32_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const std::uint32_t data_offset = 8 + 2 + 9 * 12 + 4;
    const std::uint32_t pixels = w * h;
    const std::uint32_t entries[9][4] = {
        {256, 4, 1, w},           {257, 4, 1, h}, {258, 3, 1, 8},
        {259, 3, 1, compression}, {262, 3, 1, 1}, {273, 4, 1, data_offset},
        {277, 3, 1, 1},           {278, 4, 1, h}, {279, 4, 1, pixels},
    };
    put16(9);
    for (const auto& e : entries) {
        put16(e[0]);
        put16(e[1]);
        put32(e[2]);
        put32(e[3]);
    }
    put32(0);
    for (std::uint32_t i = 0; i < pixels && i < (1u << 20); ++i) out.push_back(std::uint8_t(i * 3));
    return out;
}

}  // namespace mvn::test

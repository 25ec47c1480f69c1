#pragma once
// Helpers shared by the compositing and fill tests: small premultiplied pixel buffers and
// random valid pixels.

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/RenderingBuffer.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

namespace mvn::test {

using mvn::PDF::Raster::DeviceColor;
using mvn::PDF::Raster::RenderingBuffer;

// A pixel buffer of width x height pixels of bpp bytes, rows padded to 4 bytes.
struct Image {
    unsigned width;
    unsigned height;
    unsigned bpp;
    int stride;
    std::vector<std::uint8_t> bytes;
    RenderingBuffer rbuf;

    Image(unsigned w, unsigned h, unsigned pixel_size, std::uint8_t fill = 0)
        : width(w),
          height(h),
          bpp(pixel_size),
          stride(static_cast<int>((w * pixel_size + 3) / 4 * 4)),
          bytes(static_cast<std::size_t>(stride) * h, fill),
          rbuf(bytes.data(), w, h, stride)
    {
    }
    Image(const Image&) = delete;

    std::uint8_t* At(int x, int y)
    {
        return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride + x * bpp;
    }
    const std::uint8_t* At(int x, int y) const
    {
        return bytes.data() + static_cast<std::ptrdiff_t>(y) * stride + x * bpp;
    }
    void Set(int x, int y, std::initializer_list<int> px)
    {
        std::uint8_t* p = At(x, y);
        for (int v : px) *p++ = static_cast<std::uint8_t>(v);
    }
    std::vector<int> Get(int x, int y) const
    {
        const std::uint8_t* p = At(x, y);
        return std::vector<int>(p, p + bpp);
    }
    void FillAll(std::initializer_list<int> px)
    {
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) Set(static_cast<int>(x), static_cast<int>(y), px);
    }
};

inline DeviceColor Color(std::initializer_list<int> bytes)
{
    DeviceColor c{};
    int i = 0;
    for (int v : bytes) c.c[i++] = static_cast<std::uint8_t>(v);
    return c;
}

// A random premultiplied pixel: alpha first, then colour bytes no greater than it.
inline void RandomPixel(std::mt19937& rng, std::uint8_t* px, unsigned n,
                        bool allow_zero_alpha = true)
{
    std::uniform_int_distribution<int> any(0, 255);
    int a = any(rng);
    // Favour the edges, where the arithmetic is most likely to go wrong.
    const int pick = any(rng) & 7;
    if (pick == 0) a = 255;
    if (pick == 1) a = allow_zero_alpha ? 0 : 1;
    if (!allow_zero_alpha && a == 0) a = 1;
    for (unsigned i = 0; i < n; ++i) {
        std::uniform_int_distribution<int> c(0, a);
        int v = c(rng);
        const int e = any(rng) & 7;
        if (e == 0) v = a;
        if (e == 1) v = 0;
        px[i] = static_cast<std::uint8_t>(v);
    }
    px[n] = static_cast<std::uint8_t>(a);
}

}  // namespace mvn::test

// Four-byte pixels packed into three-byte ones: every length around the four-pixel steps, into
// a separate buffer (nothing written past the packed pixels) and in place (rows shrinking).
// Runs of transparent or opaque pixels and of zero bytes: every length and every place of the
// pixel or byte that ends the run, around the sixteen-at-a-time steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "PDF/Render/PixelPacking.h"

namespace {

using mvn::PDF::Raster::AlphaRun;
using mvn::PDF::Raster::PackBGRA;
using mvn::PDF::Raster::ZeroRun;

std::vector<std::uint8_t> Pixels(std::size_t n)
{
    std::vector<std::uint8_t> v(4 * n);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return v;
}

std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& bgra, std::size_t n, bool rgb)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &bgra[4 * i];
        out.insert(out.end(), {rgb ? p[2] : p[0], p[1], rgb ? p[0] : p[2]});
    }
    return out;
}

TEST(PixelPacking, EveryLengthIntoASeparateBuffer)
{
    for (const bool rgb : {true, false}) {
        for (std::size_t n = 0; n <= 41; ++n) {
            const std::vector<std::uint8_t> in = Pixels(n);
            std::vector<std::uint8_t> out(3 * n + 16, 0xEE);
            PackBGRA(in.data(), out.data(), n, rgb);
            EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3 * n),
                      Expected(in, n, rgb))
                << rgb << " " << n;
            // Nothing past the packed pixels.
            for (std::size_t i = 3 * n; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xEE) << rgb << " " << n << " byte " << i;
        }
    }
}

TEST(PixelPacking, InPlaceAndIntoEarlierBytes)
{
    for (const bool rgb : {true, false}) {
        for (std::size_t n = 0; n <= 41; ++n) {
            for (std::size_t shift : {0, 1, 5, 64}) {
                // The pixels start `shift` bytes into the buffer and are packed to its start.
                const std::vector<std::uint8_t> in = Pixels(n);
                std::vector<std::uint8_t> buffer(shift, 0);
                buffer.insert(buffer.end(), in.begin(), in.end());
                PackBGRA(buffer.data() + shift, buffer.data(), n, rgb);
                EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3 * n),
                          Expected(in, n, rgb))
                    << rgb << " " << n << " " << shift;
            }
        }
    }
}

TEST(PixelPacking, RunsEndAtTheFirstOtherPixelOrByte)
{
    for (int n = 0; n <= 41; ++n) {
        // end == n: the run fills the length; else the pixel or byte at `end` breaks it.
        for (int end = 0; end <= n; ++end) {
            std::vector<std::uint8_t> bytes(n + 1, 0);
            if (end < n) bytes[end] = 1;
            bytes[n] = 9;  // past the length: never read as part of the run
            EXPECT_EQ(ZeroRun(bytes.data(), n), end) << n << " " << end;

            std::vector<std::uint8_t> clear(4 * (n + 1), 0x5A), opaque(4 * (n + 1), 0x5A);
            for (int i = 0; i <= n; ++i) {
                clear[4 * i + 3] = 0;
                opaque[4 * i + 3] = 255;
            }
            if (end < n) {
                clear[4 * end + 3] = 1;
                opaque[4 * end + 3] = 254;
            }
            clear[4 * n + 3] = 7;
            opaque[4 * n + 3] = 7;
            EXPECT_EQ(AlphaRun<0>(clear.data(), n), end) << n << " " << end;
            EXPECT_EQ(AlphaRun<255>(opaque.data(), n), end) << n << " " << end;
        }
    }
}

}  // namespace

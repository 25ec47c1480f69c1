#include "ComposeTestUtil.h"
#include "PDF/Render/RepeatWrap.h"
#include "PDF/Render/SpanInterpolator.h"
#include "PDF/Render/TileAccessor.h"
#include "PDF/Render/TileResampleSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::Common::Matrix2D;
using namespace mvn::test;

namespace {

TEST(RepeatWrap, MapsEveryPositionIntoTheTile)
{
    struct Case {
        unsigned size;
        double step;
        int v;
        unsigned index;
    };
    const double kInf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {10, 10.5, 21, 0},  // the third cell starts at 21: no drift
        {10, 10.5, 5, 5},   // 5 / 10.5 of a cell: 4.76 rounds to 5
        {10, 10.5, 31, 10 % 10}, {10, 10, 9, 9},
        {10, 10, 10, 0},         {10, 10.5, -1, 9},  // negative positions wrap into 0..size-1
        {10, 10, -10, 0},        {10, 10, -25, 5},
        {10, 10.5, 10, 0},  // 9.52 rounds to 10: wraps to 0
        {10, 20, 7, 4},     // step and size need not be equal: 3.5 rounds to 4
        {10, -10, 3, 7},         {10, 0, 1234, 0},   // no step: always the first pixel
        {10, NAN, 7, 0},                             // a step that is not a number counts as none
        {10, kInf, 7, 0},        {10, 1e12, -7, 0},  // beyond any page
        {10, 4e-320, 7, 0},                          // a quotient that overflows
    };
    for (const Case& t : cases) {
        RepeatWrap w(t.size, t.step);
        EXPECT_EQ(w.Map(t.v), t.index) << t.step << " " << t.v;
        EXPECT_EQ(w.GetValue(), t.index);
    }
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 2000; ++i) {
        const unsigned size = 1 + rng() % 40;
        RepeatWrap w(size, std::pow(10.0, u(rng)));
        ASSERT_LT(w.Map(static_cast<int>(rng())), size);
    }
}

TEST(RepeatWrap, NextWrapsAtTheSize)
{
    RepeatWrap w(3, 3);
    EXPECT_EQ(w.Map(1), 1u);
    EXPECT_EQ(w.Next(), 2u);
    EXPECT_EQ(w.Next(), 0u);
    EXPECT_EQ(w.Next(), 1u);
}

TEST(RepeatWrap, KeptIndicesAreTheIndicesMapped)
{
    // Positions met again, positions that share a slot of the kept table, and wraps that read
    // no step: each gives what a wrap that keeps nothing gives.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-2, 2);
    for (const unsigned kept : {1u, 7u, 64u, 70000u}) {
        for (int round = 0; round < 50; ++round) {
            const unsigned size = 1 + rng() % 40;
            const double step = round == 0 ? 0 : std::pow(10.0, u(rng));
            RepeatWrap keeping(size, step);
            RepeatWrap plain(size, step);
            keeping.KeepIndices(kept);
            for (int i = 0; i < 400; ++i) {
                const int v = static_cast<int>(rng() % 300) - 150 + (i % 3 == 0 ? 1 << 20 : 0);
                ASSERT_EQ(keeping.Map(v), plain.Map(v)) << kept << " " << step << " " << v;
                ASSERT_EQ(keeping.GetValue(), plain.GetValue());
            }
        }
    }
}

// A 2x2 tile of the page's BGRA pixels (premultiplied).
struct Tile {
    Image img{2, 2, 4, 0};
    Tile()
    {
        img.Set(0, 0, {0, 0, 200, 200});
        img.Set(1, 0, {100, 0, 0, 100});
        img.Set(0, 1, {0, 40, 0, 40});
        img.Set(1, 1, {8, 8, 8, 8});
    }
};

// The device position (x, y) maps to tile position (x + dx, y + dy); positions are pixel
// centres, so a shift of 0.5 puts the sample exactly between two tile pixels.
std::vector<int> Sample(const RenderingBuffer& tile, double dx, double dy, bool has_alpha, int n,
                        int pixel_width, int x = 0, int y = 0, double step = 2)
{
    const Matrix2D m(1, 0, 0, 1, dx, dy);
    SpanInterpolator it(m);
    TileAccessor acc(tile, step, step, pixel_width);
    TileResampleSpan g(acc, it, has_alpha, n);
    DeviceColor out;
    std::memset(&out, 7, sizeof out);
    g.Generate(&out, x, y, 1);
    return std::vector<int>(out.c, out.c + 5);
}

TEST(TileResampleSpan, FiltersTheFourNearestPixels)
{
    Tile t;
    // On a pixel: that pixel.
    EXPECT_EQ(Sample(t.img.rbuf, 0, 0, true, 3, 4), (std::vector<int>{0, 0, 200, 200, 7}));
    // Halfway between (0, 0) and (1, 0): equal weights.
    EXPECT_EQ(Sample(t.img.rbuf, 0.5, 0, true, 3, 4), (std::vector<int>{50, 0, 100, 150, 7}));
    // Centre of the four.
    EXPECT_EQ(Sample(t.img.rbuf, 0.5, 0.5, true, 3, 4), (std::vector<int>{27, 12, 52, 87, 7}));
    // Past the right edge the tile repeats: between (1, 0) and (0, 0) of the next cell.
    EXPECT_EQ(Sample(t.img.rbuf, 0.5, 0, true, 3, 4, 1, 0), (std::vector<int>{50, 0, 100, 150, 7}));
    // Negative positions wrap too.
    EXPECT_EQ(Sample(t.img.rbuf, 0, 0, true, 3, 4, -3, -1),
              Sample(t.img.rbuf, 0, 0, true, 3, 4, 1, 1));
    // Without an alpha channel in the page the alpha is 255.
    EXPECT_EQ(Sample(t.img.rbuf, 0.5, 0, false, 3, 3)[3], 255);
    // Other channel counts filter byte 0 only; the alpha goes at index n.
    Image gray(2, 1, 2, 0);
    gray.Set(0, 0, {10, 20});
    gray.Set(1, 0, {30, 40});
    EXPECT_EQ(Sample(gray.rbuf, 0.5, 0, true, 1, 2), (std::vector<int>{20, 30, 7, 7, 7}));
}

TEST(TileResampleSpan, CellsFarFromTheOriginRepeatAsNearIt)
{
    // A pattern whose matrix moves its origin millions of pixels off the page: every pixel
    // reads the tile as one whole cells nearer would. Positions were limited to 2^21 pixels,
    // past which every pixel read the same tile position (a flat fill of one colour).
    Tile t;
    for (const double far : {3e6, -5e6, 6e8}) {
        for (const double shift : {0.0, 0.5}) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(Sample(t.img.rbuf, far + shift, far + shift, true, 3, 4, x, x),
                          Sample(t.img.rbuf, shift, shift, true, 3, 4, x, x))
                    << far << " " << shift << " " << x;
            }
        }
    }
}

TEST(TileResampleSpan, TilesItCannotReadDrawNothing)
{
    Tile t;
    RenderingBuffer empty(t.img.bytes.data(), 0, 2, 8);
    struct Case {
        const RenderingBuffer* tile;
        bool has_alpha;
        int n;
        int pixel_width;
        bool empty;
    };
    const Case cases[] = {
        {&t.img.rbuf, true, 3, 4, false},  {&t.img.rbuf, true, 3, 3, true},
        {&t.img.rbuf, false, 4, 4, false}, {&t.img.rbuf, true, 4, 4, true},
        {&empty, true, 3, 4, true},        {&t.img.rbuf, true, 32, 4, true},
    };
    const Matrix2D m;
    for (const Case& c : cases) {
        SpanInterpolator it(m);
        TileAccessor acc(*c.tile, 2, 2, c.pixel_width);
        TileResampleSpan g(acc, it, c.has_alpha, c.n);
        EXPECT_EQ(g.IsEmpty(), c.empty) << c.n << " " << c.pixel_width;
    }
}

// Random matrices and steps (huge and degenerate ones included): reads stay in the tile
// (which is sized exactly) and colours stay under alpha.
TEST(TileResampleSpan, RandomMatricesReadInsideTheTile)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 300; ++i) {
        const unsigned w = 1 + rng() % 7, h = 1 + rng() % 7;
        std::vector<std::uint8_t> bytes(std::size_t(w) * h * 4);
        for (std::size_t k = 0; k < bytes.size(); k += 4) RandomPixel(rng, &bytes[k], 3);
        RenderingBuffer tile(bytes.data(), w, h, static_cast<int>(w * 4));
        const double k = std::pow(10.0, u(rng) * (i % 7 == 0 ? 200 : 3));
        const Matrix2D m(k * u(rng), k * u(rng), k * u(rng), k * u(rng), 1e4 * u(rng),
                         1e4 * u(rng));
        const double steps[] = {0.0, 1e-310, 1e300, w * (1.5 + u(rng)), -3.0};
        SpanInterpolator it(m);
        TileAccessor acc(tile, steps[rng() % 5], steps[rng() % 5], 4);
        TileResampleSpan g(acc, it, true, 3);
        DeviceColor out[40];
        g.Generate(out, static_cast<int>(rng() % 200) - 100, static_cast<int>(rng() % 200) - 100,
                   40);
        for (const DeviceColor& d : out)
            for (int c = 0; c < 3; ++c) ASSERT_LE(d.c[c], d.c[3]);
    }
}

}  // namespace

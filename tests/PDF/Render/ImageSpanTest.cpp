#include "Common/Exception.h"
#include "Common/Limits.h"
#include "ComposeTestUtil.h"
#include "PDF/Render/ByteSampleSource.h"
#include "PDF/Render/CacheLockList.h"
#include "PDF/Render/ImageFilterSpan.h"
#include "PDF/Render/ImageResampleSpan.h"
#include "PDF/Render/PixelRowSource.h"
#include "PDF/Render/StencilColorSource.h"
#include "PDF/Render/StencilMaskSpan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::Common::Matrix2D;
using namespace mvn::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Px = std::vector<int>;

// Pixel rows of w x h pixels of `size` bytes, tightly packed, in a vector of exactly that size
// (so that a read outside is an address error).
struct Rows {
    Bytes bytes;
    RenderingBuffer rbuf;
    Rows(unsigned w, unsigned h, unsigned size, const Bytes& data)
        : bytes(data), rbuf(bytes.data(), w, h, static_cast<int>(w * size))
    {
    }
};

template <class Generator>
std::vector<DeviceColor> Spans(Generator& g, int x, int y, unsigned len)
{
    std::vector<DeviceColor> out(len);
    g.Generate(out.data(), x, y, len);
    return out;
}

Px Bytes5(const DeviceColor& c) { return Px(c.c, c.c + 5); }

// ---- Channel rules ----

// One case: a 2x1 image, a layout, and what nearest, bilinear (at the midpoint of the two
// pixels) and resampling (a 2:1 reduction over both) give.
struct ChannelCase {
    const char* name;
    bool alpha;
    int c;
    int n;
    unsigned pixel_size;
    Bytes pixels;  // two pixels
    Px nearest;    // of the first pixel
    Px middle;     // bilinear halfway
};

TEST(ImageFilterSpan, ChannelRulesOfEachLayout)
{
    const ChannelCase cases[] = {
        {"gray", false, 1, 0, 1, {10, 30}, {10, 255, 0, 0, 0}, {20, 255, 0, 0, 0}},
        {"gray+alpha", true, 1, 0, 2, {10, 20, 30, 40}, {10, 20, 0, 0, 0}, {20, 30, 0, 0, 0}},
        {"bgr", false, 3, 0, 3, {1, 2, 3, 5, 6, 7}, {1, 2, 3, 255, 0}, {3, 4, 5, 255, 0}},
        {"bgra", true, 3, 0, 4, {1, 2, 3, 9, 5, 6, 7, 11}, {1, 2, 3, 9, 0}, {3, 4, 5, 10, 0}},
        // CMYK reads each byte as 255 - byte.
        {"cmyk",
         false,
         4,
         0,
         4,
         {255, 0, 100, 50, 253, 2, 98, 52},
         {0, 255, 155, 205, 255},
         {1, 254, 156, 204, 255}},
        // With alpha, a transparent pixel adds nothing to the colours (nearest still copies).
        {"cmyk+alpha, transparent neighbour",
         true,
         4,
         0,
         5,
         {55, 55, 55, 55, 200, 0, 0, 0, 0, 0},
         {200, 200, 200, 200, 200},
         {100, 100, 100, 100, 100}},
        // Colorant planes: read as 255 - byte, written back as 255 - value; nearest copies.
        {"planes",
         true,
         0,
         2,
         3,
         {50, 60, 200, 70, 80, 100},
         {50, 60, 200, 0, 0},
         {60, 70, 150, 0, 0}},
        // Another channel count: the alpha only, at index c.
        {"two channels", true, 2, 0, 3, {1, 2, 100, 3, 4, 50}, {0, 0, 100, 0, 0}, {0, 0, 75, 0, 0}},
    };
    for (const ChannelCase& t : cases) {
        SCOPED_TRACE(t.name);
        Rows rows(2, 1, t.pixel_size, t.pixels);
        PixelRowSource src(rows.rbuf, t.pixel_size, rows.bytes.size());
        const Matrix2D identity;
        SpanInterpolator it(identity);
        ImageFilterSpan<PixelRowSource, NearestFilter, PixelChannels> nearest(src, it, t.alpha, t.c,
                                                                              t.n);
        std::vector<DeviceColor> out(1);
        std::memset(out.data(), 0, sizeof(DeviceColor));
        nearest.Generate(out.data(), 0, 0, 1);
        EXPECT_EQ(Bytes5(out[0]), t.nearest);

        // Halfway between the two pixel centres: x = 1.0 in image space.
        const Matrix2D half(1, 0, 0, 1, 0.5, 0);
        SpanInterpolator ih(half);
        ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> mid(src, ih, t.alpha, t.c,
                                                                           t.n);
        std::memset(out.data(), 0, sizeof(DeviceColor));
        mid.Generate(out.data(), 0, 0, 1);
        EXPECT_EQ(Bytes5(out[0]), t.middle);

        // Resampling of a 2:1 reduction gives the same average here (no clamping needed).
        const Matrix2D reduce(2, 0, 0, 1, 0, 0);
        SpanInterpolator ir(reduce);
        ImageResampleSpan<PixelRowSource, PixelChannels> res(src, ir, t.alpha, t.c, t.n);
        res.Prepare();
        std::memset(out.data(), 0, sizeof(DeviceColor));
        res.Generate(out.data(), 0, 0, 1);
        const int ai = t.n > 0 ? t.n : t.c;
        EXPECT_NEAR(out[0].c[ai], t.middle[ai], 1);
    }
}

TEST(ImageFilterSpan, LayoutsASpanColourCannotHoldAreRefused)
{
    EXPECT_THROW(PixelChannels(true, 32, 0), mvn::Common::Exception);
    EXPECT_THROW(PixelChannels(true, 3, 32), mvn::Common::Exception);
    EXPECT_THROW(PixelChannels(false, -1, 0), mvn::Common::Exception);
}

// An identity matrix reproduces the source exactly with nearest and bilinear sampling (the
// half-pixel offsets cancel: fx = fy = 0), and edge pixels repeat outside the image.
TEST(ImageFilterSpan, IdentityReproducesAndEdgesRepeat)
{
    std::mt19937 rng(3);
    const unsigned w = 7, h = 5;
    Bytes data(w * h * 4);
    for (std::size_t i = 0; i < data.size(); i += 4) RandomPixel(rng, &data[i], 3);
    Rows rows(w, h, 4, data);
    PixelRowSource src(rows.rbuf, 4, data.size());
    const Matrix2D identity;
    SpanInterpolator it(identity);
    ImageFilterSpan<PixelRowSource, NearestFilter, PixelChannels> nearest(src, it, true, 3, 0);
    ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> bilinear(src, it, true, 3, 0);
    for (int y = -2; y < static_cast<int>(h) + 2; ++y) {
        const std::vector<DeviceColor> a = Spans(nearest, -3, y, w + 6);
        const std::vector<DeviceColor> b = Spans(bilinear, -3, y, w + 6);
        for (int x = -3; x < static_cast<int>(w) + 3; ++x) {
            const int cx = x < 0 ? 0 : (x >= int(w) ? int(w) - 1 : x);
            const int cy = y < 0 ? 0 : (y >= int(h) ? int(h) - 1 : y);
            const Px want(&data[(cy * w + cx) * 4], &data[(cy * w + cx) * 4] + 4);
            EXPECT_EQ(Px(a[x + 3].c, a[x + 3].c + 4), want) << x << "," << y;
            EXPECT_EQ(Px(b[x + 3].c, b[x + 3].c + 4), want) << x << "," << y;
        }
    }
}

// ---- Positions ----

// Every position of a run, from either rounding, on either path (stepped in fixed point, or
// transformed pixel by pixel where the run reaches past the fixed range) and under an offset, is
// the exact product rounded half away from zero or floored, less the offset. The matrices are
// dyadic, so both the stepping and the expected products are exact; the floored interpolator
// takes the matrix and the offset of the rounded one it is made from.
TEST(SpanInterpolator, RoundsOrFloorsTheExactPositionOnEitherPath)
{
    constexpr double u = 1.0 / SpanInterpolator::kSubpixelScale;  // 1/256 pixel, in pixels
    constexpr double kMax = static_cast<double>(SpanInterpolator::kMaxPosition);
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Matrix2D m;
        int x, y;
        unsigned len;
    };
    const Case cases[] = {
        // Each centre lies half a step past a whole one: ties, below zero and above.
        {"ties", Matrix2D(u, 0, 0, u, 0, 0), -6, -3, 12},
        {"skewed", Matrix2D(2.75 * u, -0.625 * u, 1.25 * u, 3.5 * u, -4.1875 * u, 7.03125 * u), -9,
         4, 23},
        {"skewed, below zero", Matrix2D(-2.75 * u, 0.625 * u, -1.25 * u, -3.5 * u, 0, 0), 3, 2, 17},
        // 2^25 pixels along: past the fixed range, transformed pixel by pixel.
        {"far", Matrix2D(2.75 * u, 0, 0, -1.5 * u, 33554432, -33554432.5), -2, 5, 9},
        {"limited", Matrix2D(1, 0, 0, 1, 1099511627776.0, -1099511627776.0), 0, 0, 4},
        {"not finite", Matrix2D(nan, 0, 0, 1, 0, 0), 0, 0, 3},
    };
    const auto exact = [](double p, bool floor) -> std::int64_t {
        if (!(p == p)) return 0;
        if (p >= kMax) return static_cast<std::int64_t>(kMax);
        if (p <= -kMax) return -static_cast<std::int64_t>(kMax);
        if (floor) return static_cast<std::int64_t>(std::floor(p));
        return static_cast<std::int64_t>(p < 0 ? -std::floor(0.5 - p) : std::floor(p + 0.5));
    };
    for (const Case& c : cases) {
        for (const std::int64_t offset : {0, 5}) {
            SpanInterpolator rounded(c.m);
            rounded.SetOffset(offset, offset / 2);
            FlooredSpanInterpolator floored(rounded);
            rounded.Begin(c.x + 0.5, c.y + 0.5, c.len);
            floored.Begin(c.x + 0.5, c.y + 0.5, c.len);
            for (unsigned i = 0; i < c.len; ++i) {
                SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(offset) +
                             ", pixel " + std::to_string(i));
                const double px = c.x + static_cast<int>(i) + 0.5, py = c.y + 0.5;
                const double x = (c.m.m_a * px + c.m.m_c * py + c.m.m_h) * 256;
                const double y = (c.m.m_b * px + c.m.m_d * py + c.m.m_v) * 256;
                EXPECT_EQ(rounded.GetX(), exact(x, false) - offset * 256);
                EXPECT_EQ(rounded.GetY(), exact(y, false) - offset / 2 * 256);
                EXPECT_EQ(floored.GetX(), exact(x, true) - offset * 256);
                EXPECT_EQ(floored.GetY(), exact(y, true) - offset / 2 * 256);
                rounded.Next();
                floored.Next();
            }
        }
    }
}

// A nearest generator over an image whose pixels span many device pixels reads floored
// positions without changing the interpolator it was given: a bilinear generator over the same
// interpolator reads the rounded ones, as over one of its own.
TEST(ImageFilterSpan, NearestSamplingLeavesTheSharedInterpolatorRounded)
{
    Bytes data{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    Rows rows(3, 1, 4, data);
    PixelRowSource src(rows.rbuf, 4, data.size());
    // A pixel of the image spans 100 device pixels.
    const Matrix2D m(0.01, 0, 0, 0.01, 0.003, 0);
    SpanInterpolator own(m), shared(m);
    ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> alone(src, own, true, 3, 0);
    ImageFilterSpan<PixelRowSource, NearestFilter, PixelChannels> nearest(src, shared, true, 3, 0);
    ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> beside(src, shared, true, 3, 0);
    const std::vector<DeviceColor> n = Spans(nearest, 0, 0, 300);
    const std::vector<DeviceColor> want = Spans(alone, 0, 0, 300);
    const std::vector<DeviceColor> got = Spans(beside, 0, 0, 300);
    int differ = 0;
    for (unsigned i = 0; i < want.size(); ++i)
        if (Bytes5(got[i]) != Bytes5(want[i]) && differ++ < 3)
            ADD_FAILURE() << "pixel " << i << ": " << int(got[i].c[0]) << " for "
                          << int(want[i].c[0]);
    // The nearest generator itself shows the middle pixel from the centre that lies in it on.
    for (int i = 99; i <= 100; ++i) EXPECT_EQ(n[i].c[0], i < 100 ? 0 : 255) << i;
}

// ---- The widest images ----

// Images as wide (or as tall) as the renderer draws, 2^24 samples, whose sample x reads
// x >> 16: the matrix puts device pixel i at sample 65536 i + 32768, so every generator reads
// i there. Positions were limited to 2^21 pixels: every pixel past that read sample 2^21 (32).
TEST(ImageSpans, EverySampleOfTheWidestImagesIsReached)
{
    constexpr int kSide = static_cast<int>(mvn::Limits::kMaxImageSide);
    Bytes values(kSide);
    for (int x = 0; x < kSide; ++x) values[x] = static_cast<std::uint8_t>(x >> 16);
    // One bit a sample, set where x >> 16 is odd (a set bit reads the first level, 0).
    Bytes bits(kSide / 8);
    for (int i = 0; i < kSide / 8; ++i) bits[i] = ((i * 8) >> 16) & 1 ? 0xFF : 0x00;
    std::vector<unsigned> ramp(256), odd_zero(256);
    for (unsigned i = 0; i < 256; ++i) {
        ramp[i] = i;
        odd_zero[i] = i & 1 ? 0 : 1;
    }
    // The first pixel that reads otherwise, or -1.
    const auto first_wrong = [](const std::vector<unsigned>& got,
                                const std::vector<unsigned>& want) {
        for (std::size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i]) return static_cast<int>(i);
        return -1;
    };
    for (const bool tall : {false, true}) {
        SCOPED_TRACE(tall ? "tall" : "wide");
        const unsigned w = tall ? 1 : kSide, h = tall ? kSide : 1;
        // Device x along the image's long side; device y 0 is inside its short side.
        const Matrix2D m = tall ? Matrix2D(0, 65536, 1, 0, 0, 0) : Matrix2D(65536, 0, 0, 1, 0, 0);
        SpanInterpolator it(m);
        RenderingBuffer rows(values.data(), w, h, tall ? 1 : kSide);
        ByteSampleSource bytes(rows, values.size());
        PixelRowSource pixels(rows, 1, values.size());
        const auto values_of = [](const auto& out) {
            std::vector<unsigned> r;
            for (const auto& c : out) r.push_back(c.c[0]);
            return r;
        };
        const auto gray_of = [](const std::vector<GrayColor>& out) {
            std::vector<unsigned> r;
            for (const GrayColor& c : out) r.push_back(c.v);
            return r;
        };
        std::vector<GrayColor> v(256);
        std::vector<DeviceColor> c(256);
        ImageFilterSpan<ByteSampleSource, NearestFilter, MaskOutput> nearest(bytes, it);
        nearest.Generate(v.data(), 0, 0, 256);
        EXPECT_EQ(first_wrong(gray_of(v), ramp), -1) << "nearest";
        ImageFilterSpan<ByteSampleSource, BilinearFilter, MaskOutput> bilinear(bytes, it);
        bilinear.Generate(v.data(), 0, 0, 256);
        EXPECT_EQ(first_wrong(gray_of(v), ramp), -1) << "bilinear";
        ImageResampleSpan<ByteSampleSource, MaskOutput> resample(bytes, it);
        resample.Prepare();
        resample.Generate(v.data(), 0, 0, 256);
        EXPECT_EQ(first_wrong(gray_of(v), ramp), -1) << "resample";
        ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> pixel_bilinear(pixels, it,
                                                                                      false, 1, 0);
        pixel_bilinear.Generate(c.data(), 0, 0, 256);
        EXPECT_EQ(first_wrong(values_of(c), ramp), -1) << "pixel bilinear";
        ImageResampleSpan<PixelRowSource, PixelChannels> pixel_resample(pixels, it, false, 1, 0);
        pixel_resample.Prepare();
        pixel_resample.Generate(c.data(), 0, 0, 256);
        EXPECT_EQ(first_wrong(values_of(c), ramp), -1) << "pixel resample";
        if (!tall) {
            StencilMaskSpan stencil(kSide, 1, kSide / 8, bits.data(), bits.size(), 0, 1);
            ImageFilterSpan<StencilMaskSpan, NearestFilter, MaskOutput> one_bit(stencil, it);
            one_bit.Generate(v.data(), 0, 0, 256);
            EXPECT_EQ(first_wrong(gray_of(v), odd_zero), -1) << "one bit";
        }
    }
}

// ---- Sources that cannot be read ----

TEST(ImageFilterSpan, SourcesThatDoNotCoverTheirImageDrawNothing)
{
    Bytes data(4 * 3 * 4, 200);
    RenderingBuffer rb(data.data(), 4, 3, 16);
    const Matrix2D identity;
    SpanInterpolator it(identity);
    struct Case {
        const char* name;
        std::size_t size;
        unsigned pixel_size;
        int c;
        bool drawn;
    };
    const Case cases[] = {
        {"complete", data.size(), 4, 3, true},
        {"one byte short", data.size() - 1, 4, 3, false},
        {"pixels narrower than the layout", data.size(), 3, 3, false},
        {"no bytes", 0, 4, 3, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        PixelRowSource src(rb, t.pixel_size, t.size);
        ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> g(src, it, true, t.c, 0);
        ImageResampleSpan<PixelRowSource, PixelChannels> r(src, it, true, t.c, 0);
        EXPECT_EQ(g.IsEmpty(), !t.drawn);
        EXPECT_EQ(r.IsEmpty(), !t.drawn);
        const std::vector<DeviceColor> a = Spans(g, 0, 0, 4);
        EXPECT_EQ(a[2].c[3], t.drawn ? 200 : 0);
    }
    // An empty image never covers.
    RenderingBuffer empty(data.data(), 0, 3, 16);
    EXPECT_FALSE(PixelRowSource(empty, 4, data.size()).IsComplete());

    // One-bit rows: bytes per row (width + 7) / 8, a negative stride refused.
    const std::uint8_t bits[3] = {0xFF, 0x00, 0xFF};
    EXPECT_TRUE(OneBitRows(9, 1, 2, bits, 2).IsComplete());
    EXPECT_FALSE(OneBitRows(17, 1, 3, bits, 2).IsComplete());
    EXPECT_TRUE(OneBitRows(8, 3, 1, bits, 3).IsComplete());
    EXPECT_FALSE(OneBitRows(8, 3, 1, bits, 2).IsComplete());
    EXPECT_FALSE(OneBitRows(8, 2, -1, bits + 1, 2).IsComplete());
}

// ---- One-bit sources ----

TEST(StencilMaskSpan, DecodeLevels)
{
    struct Case {
        bool pair;
        double d0, d1;
        bool invert;
        int level0, level1;
    };
    const Case cases[] = {
        {false, 0, 0, false, 0, 255},    {false, 0, 0, true, 255, 0},
        {true, 1, 0, false, 255, 0},     {true, 1, 0, true, 0, 255},
        {true, 0.5, 2, false, 127, 255}, {true, -3, 0.999, false, 0, 254},
        {true, NAN, 1, false, 0, 255},
    };
    for (const Case& t : cases) {
        std::uint8_t l0, l1;
        StencilMaskSpan::DecodeLevels(t.pair, t.d0, t.d1, t.invert, l0, l1);
        EXPECT_EQ(l0, t.level0) << t.d0 << " " << t.d1 << " " << t.invert;
        EXPECT_EQ(l1, t.level1) << t.d0 << " " << t.d1 << " " << t.invert;
    }
    double d0 = 5, d1 = -1;
    StencilColorSource::DecodeValues(true, d0, d1);
    EXPECT_EQ(d0, 1.0);
    EXPECT_EQ(d1, 0.0);
    StencilColorSource::DecodeValues(false, d0, d1);
    EXPECT_EQ(d0, 0.0);
    EXPECT_EQ(d1, 1.0);
}

// A set bit reads level 0 or colour 0, a clear bit level 1 or colour 1; pixels left of the
// image repeat column 0, below it the last row.
TEST(StencilMaskSpan, SetBitsReadTheFirstValue)
{
    const std::uint8_t bits[2] = {0xA0, 0x40};  // row 0: 1 0 1 0, row 1: 0 1 0 0
    const Matrix2D identity;
    SpanInterpolator it(identity);
    StencilMaskSpan mask(4, 2, 1, bits, 2, 10, 250);
    ImageFilterSpan<StencilMaskSpan, NearestFilter, MaskOutput> g(mask, it);
    GrayColor out[6];
    g.Generate(out, -2, 0, 6);
    const int row0[6] = {10, 10, 10, 250, 10, 250};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].v, row0[i]) << i;
        EXPECT_EQ(out[i].a, 255);
    }
    g.Generate(out, -2, 5, 6);
    const int row1[6] = {250, 250, 250, 10, 250, 250};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].v, row1[i]) << i;

    const DeviceColor c0 = Color({1, 2, 3, 255});
    const DeviceColor c1 = Color({7, 8, 9, 255});
    StencilColorSource colours(c0, c1, 4, 2, 1, bits, 2);
    ImageFilterSpan<StencilColorSource, NearestFilter, PixelChannels> n(colours, it, true, 3, 0);
    const std::vector<DeviceColor> a = Spans(n, -1, 0, 4);
    EXPECT_EQ(Px(a[0].c, a[0].c + 4), (Px{1, 2, 3, 255}));
    EXPECT_EQ(Px(a[1].c, a[1].c + 4), (Px{1, 2, 3, 255}));
    EXPECT_EQ(Px(a[2].c, a[2].c + 4), (Px{7, 8, 9, 255}));
}

// ---- Resampling ----

// A source that counts the pixels a footprint reads.
struct CountingSource {
    static constexpr bool kValueSource = true;
    int reads = 0;
    int rows = 0;
    int max_row_reads = 0;
    int row_reads = 0;
    bool IsComplete() const { return true; }
    unsigned Span(int, int, unsigned)
    {
        reads = rows = max_row_reads = 0;
        row_reads = 0;
        return Count(true);
    }
    unsigned NextX() { return Count(false); }
    unsigned NextY()
    {
        row_reads = 0;
        return Count(true);
    }
    unsigned Count(bool new_row)
    {
        ++reads;
        if (new_row) ++rows;
        if (++row_reads > max_row_reads) max_row_reads = row_reads;
        return 100;
    }
};

TEST(ImageResampleSpan, FootprintFollowsTheScale)
{
    struct Case {
        double scale;
        int rx;
        int rx_inv;
        int min_per_row;
        int max_per_row;
    };
    const Case cases[] = {
        {1.0, 256, 256, 2, 2},     // no down-scaling: two pixels per axis
        {0.5, 256, 256, 2, 2},     // magnification: the scale never drops below 1
        {10.0, 2560, 26, 19, 20},  // 19 or 20 by the sub-pixel position
    };
    for (const Case& t : cases) {
        int lo = 1000, hi = 0;
        // Every sub-pixel position of the footprint's start.
        for (int phase = 0; phase < 64; ++phase) {
            const Matrix2D m(t.scale, 0, 0, t.scale, phase / 64.0, 0);
            SpanInterpolator it(m);
            CountingSource src;
            ImageResampleSpan<CountingSource, MaskOutput> g(src, it);
            g.PrepareScale();
            EXPECT_EQ(g.GetRx(), t.rx);
            EXPECT_EQ(g.GetRy(), t.rx);
            EXPECT_EQ(g.GetRxInv(), t.rx_inv);
            GrayColor out;
            g.Generate(&out, 0, 3, 1);
            lo = std::min(lo, src.max_row_reads);
            hi = std::max(hi, src.max_row_reads);
            EXPECT_EQ(out.v, 100);
        }
        EXPECT_EQ(lo, t.min_per_row) << t.scale;
        EXPECT_EQ(hi, t.max_per_row) << t.scale;
    }
}

TEST(ImageResampleSpan, PrepareScaleLimits)
{
    struct Case {
        Matrix2D m;
        int rx;
        int ry;
    };
    const Case cases[] = {
        {Matrix2D(), 256, 256},
        {Matrix2D(0, 3, 2, 0, 0, 0), 512, 768},      // rows (a, c) and (b, d)
        {Matrix2D(100, 0, 0, 100, 0, 0), 512, 512},  // product over 200: each times 200/product
        {Matrix2D(1000, 0, 0, 0.001, 0, 0), 51200, 256},    // each at most 200, at least 1
        {Matrix2D(NAN, 0, 0, INFINITY, 0, 0), 256, 51200},  // NaN counts as 1, infinity as 200
    };
    for (const Case& t : cases) {
        SpanInterpolator it(t.m);
        CountingSource src;
        ImageResampleSpan<CountingSource, MaskOutput> g(src, it);
        g.PrepareScale();
        EXPECT_EQ(g.GetRx(), t.rx) << t.m.m_a;
        EXPECT_EQ(g.GetRy(), t.ry) << t.m.m_a;
    }
}

// The end pointer of pixel-row sources: reading stops at the first pixel whose guarded byte is
// not before it, so rows past the end take no part.
TEST(ImageResampleSpan, EndPointerLimitsTheReads)
{
    // 4x4 opaque pixels: rows 0 and 1 black, rows 2 and 3 white.
    Bytes data(4 * 4 * 4, 255);
    for (int i = 0; i < 32; ++i)
        if (i % 4 != 3) data[i] = 0;
    Rows rows(4, 4, 4, data);
    PixelRowSource src(rows.rbuf, 4, data.size());
    const Matrix2D reduce(4, 0, 0, 4, 0, 0);  // the whole image under one device pixel
    SpanInterpolator it(reduce);
    ImageResampleSpan<PixelRowSource, PixelChannels> g(src, it, true, 3, 0);
    g.Prepare();
    DeviceColor out;
    g.Generate(&out, 0, 0, 1);
    EXPECT_GT(out.c[0], 50);  // black and white mixed
    EXPECT_EQ(g.GetEnd(), nullptr);

    g.SetEnd(rows.bytes.data() + 2 * 16);  // data ends after row 1
    g.Generate(&out, 0, 0, 1);
    EXPECT_EQ(Px(out.c, out.c + 4), (Px{0, 0, 0, 255}));

    // An end inside row 0 ends the row at the last whole pixel.
    g.SetEnd(rows.bytes.data() + 6);
    g.Generate(&out, 0, 0, 1);
    EXPECT_EQ(out.c[3], 255);
    EXPECT_EQ(out.c[0], 0);
    EXPECT_EQ(src.GetDataEnd(), rows.bytes.data() + rows.bytes.size());
}

// A value source read only through its clamped walk (Span, NextX, NextY), without the direct
// rows of the source it wraps.
template <class Source>
struct WalkOnly {
    static constexpr bool kValueSource = true;
    Source& source;
    bool IsComplete() const { return source.IsComplete(); }
    unsigned Span(int x, int y, unsigned len) { return source.Span(x, y, len); }
    unsigned NextX() { return source.NextX(); }
    unsigned NextY() { return source.NextY(); }
};

// Footprints read one-bit and one-byte rows directly (clamped into the image at its edges), and
// a footprint of equal bits inside takes its value times the total weight; the values are those
// of the clamped walk, across byte boundaries, padded rows, edges, every down-scale, random bits
// and a blank page with marks.
TEST(ImageResampleSpan, DirectValueRowsReadAsTheWalk)
{
    std::mt19937 rng(77);
    const int w = 37, h = 23, stride = (w + 7) / 8 + 1;  // one byte of padding per row
    Bytes random_bits(std::size_t(stride) * h), marks(std::size_t(stride) * h, 0);
    Bytes samples(std::size_t(w) * h);
    for (auto& b : random_bits) b = static_cast<std::uint8_t>(rng());
    for (auto& b : samples) b = static_cast<std::uint8_t>(rng());
    for (int y = 6; y < 15; ++y) marks[std::size_t(y) * stride + 2] = 0xFF;  // a solid block
    marks[std::size_t(3) * stride + 1] = 0x10;                               // a lone dot
    marks[std::size_t(18) * stride + 0] = 0x81;
    RenderingBuffer srb(samples.data(), w, h, w);
    const Matrix2D matrices[] = {
        Matrix2D(1, 0, 0, 1, 0.3, 0.6),     Matrix2D(2.5, 0, 0, 3, -1.2, 0.4),
        Matrix2D(3.7, 0, 0, 3.7, 0.9, 0.1), Matrix2D(4, 0, 0, 4, 0, 0),
        Matrix2D(6, 0, 0, 1.5, 0, 0),       Matrix2D(2, 1.5, -1.5, 2, 18, -4.5),
        Matrix2D(4, 0, 0, -4, 0.5, 23),
    };
    for (const Bytes* bits : {&random_bits, &marks}) {
        for (const Matrix2D& m : matrices) {
            for (int y = -2; y < 14; ++y) {
                SCOPED_TRACE(::testing::Message() << (bits == &marks ? "marks" : "random")
                                                  << ", scale " << m.m_a << ", row " << y);
                const unsigned len = 24;
                SpanInterpolator it(m);
                StencilMaskSpan levels(w, h, stride, bits->data(), bits->size(), 30, 220);
                WalkOnly<StencilMaskSpan> levels_walk{levels};
                ImageResampleSpan<StencilMaskSpan, MaskOutput> direct_bits(levels, it);
                ImageResampleSpan<WalkOnly<StencilMaskSpan>, MaskOutput> walk_bits(levels_walk, it);
                ByteSampleSource bytes(srb, samples.size());
                WalkOnly<ByteSampleSource> bytes_walk{bytes};
                ImageResampleSpan<ByteSampleSource, MaskOutput> direct_bytes(bytes, it);
                ImageResampleSpan<WalkOnly<ByteSampleSource>, MaskOutput> walk_bytes(bytes_walk,
                                                                                     it);
                auto values = [&](auto& g) {
                    std::vector<GrayColor> out(len);
                    g.Prepare();
                    // Twice: the second span reuses the remembered total weights.
                    std::vector<int> v;
                    for (int pass = 0; pass < 2; ++pass) {
                        g.Generate(out.data(), -3, y, len);
                        for (const GrayColor& c : out) v.push_back(c.v);
                    }
                    return v;
                };
                EXPECT_EQ(values(direct_bits), values(walk_bits));
                EXPECT_EQ(values(direct_bytes), values(walk_bytes));
            }
        }
    }
}

// ---- Property: random matrices over small sources ----

// The lookup of the colour generators in this layer's tests: gray to (v, v / 2, 255 - v).
struct TestLookup {
    using Record = DeviceColor;
    void Write(DeviceColor& out, unsigned v) const
    {
        out.c[0] = static_cast<std::uint8_t>(v);
        out.c[1] = static_cast<std::uint8_t>(v / 2);
        out.c[2] = static_cast<std::uint8_t>(255 - v);
        out.c[3] = 255;
    }
};

template <class Record>
void CheckRecords(const std::vector<Record>& out, int alpha_index, const char* what)
{
    for (const Record& r : out) {
        if constexpr (std::is_same_v<Record, GrayColor>) {
            ASSERT_EQ(r.a, 255) << what;
        } else {
            for (int c = 0; c < alpha_index; ++c)
                ASSERT_LE(r.c[c], r.c[alpha_index]) << what << " channel " << c;
        }
    }
}

// Every generator over random matrices (huge and degenerate ones included) and sources sized
// exactly (a read outside is an address error): colours never exceed alpha, masks are opaque.
TEST(ImageSpans, RandomMatricesReadInsideAndKeepColoursUnderAlpha)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 150; ++i) {
        const unsigned w = 1 + rng() % 9, h = 1 + rng() % 9;
        const int c = i % 3 == 0 ? 1 : (i % 3 == 1 ? 3 : 4);
        const unsigned ps = static_cast<unsigned>(c) + 1;
        Bytes px(std::size_t(w) * h * ps);
        for (std::size_t k = 0; k < px.size(); k += ps) {
            RandomPixel(rng, &px[k], static_cast<unsigned>(c));
            if (c == 4)  // CMYK bytes are complements: valid when 255 - byte <= alpha
                for (int j = 0; j < 4; ++j) px[k + j] = static_cast<std::uint8_t>(255 - px[k + j]);
        }
        Rows rows(w, h, ps, px);
        Bytes samples(std::size_t(w) * h);
        for (auto& b : samples) b = static_cast<std::uint8_t>(rng());
        RenderingBuffer srb(samples.data(), w, h, static_cast<int>(w));
        Bytes bits(std::size_t((w + 7) / 8) * h);
        for (auto& b : bits) b = static_cast<std::uint8_t>(rng());

        double k = std::pow(10.0, u(rng) * (i % 10 == 0 ? 12 : 2));
        Matrix2D m(k * u(rng), k * u(rng), k * u(rng), k * u(rng), 1e3 * u(rng), 1e3 * u(rng));
        if (i % 17 == 0) m = Matrix2D(0, 0, 0, 0, 3, 4);
        SpanInterpolator it(m);

        PixelRowSource pixels(rows.rbuf, ps, px.size());
        ByteSampleSource bytes(srb, samples.size());
        StencilMaskSpan levels(static_cast<int>(w), static_cast<int>(h),
                               static_cast<int>((w + 7) / 8), bits.data(), bits.size(), 0, 255);
        DeviceColor c0 = Color({0, 0, 0, 0}), c1 = Color({0, 0, 0, 0});
        RandomPixel(rng, c0.c, 3);
        RandomPixel(rng, c1.c, 3);
        StencilColorSource two(c0, c1, static_cast<int>(w), static_cast<int>(h),
                               static_cast<int>((w + 7) / 8), bits.data(), bits.size());

        const int x0 = static_cast<int>(rng() % 40) - 20, y0 = static_cast<int>(rng() % 40) - 20;
        const unsigned len = 1 + rng() % 30;
        auto run = [&](auto& g, int ai, const char* what) {
            using G = std::remove_reference_t<decltype(g)>;
            std::vector<typename G::Record> out(len);
            g.Prepare();
            g.Generate(out.data(), x0, y0, len);
            CheckRecords(out, ai, what);
        };
        {
            ImageResampleSpan<PixelRowSource, PixelChannels> t1(pixels, it, true, c, 0);
            t1.SetEnd(pixels.GetDataEnd());
            run(t1, c, "type 1");
            ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> t2(pixels, it, true, c,
                                                                              0);
            run(t2, c, "type 2");
            ImageFilterSpan<PixelRowSource, NearestFilter, PixelChannels> t9(pixels, it, true, c,
                                                                             0);
            if (c != 4) run(t9, c, "type 9");  // nearest copies CMYK bytes unchecked
        }
        {
            ImageResampleSpan<StencilColorSource, PixelChannels> t3(two, it, true, 3, 0);
            run(t3, 3, "type 3");
            ImageFilterSpan<StencilColorSource, BilinearFilter, PixelChannels> t4(two, it, true, 3,
                                                                                  0);
            run(t4, 3, "type 4");
            ImageFilterSpan<StencilColorSource, NearestFilter, PixelChannels> t10(two, it, true, 3,
                                                                                  0);
            run(t10, 3, "type 10");
        }
        {
            ImageResampleSpan<StencilMaskSpan, TestLookup> t5(levels, it);
            run(t5, 3, "type 5");
            ImageFilterSpan<StencilMaskSpan, BilinearFilter, TestLookup> t6(levels, it);
            run(t6, 3, "type 6");
            ImageResampleSpan<ByteSampleSource, TestLookup> t7(bytes, it);
            run(t7, 3, "type 7");
            ImageFilterSpan<ByteSampleSource, BilinearFilter, TestLookup> t8(bytes, it);
            run(t8, 3, "type 8");
            ImageFilterSpan<StencilMaskSpan, NearestFilter, TestLookup> t11(levels, it);
            run(t11, 3, "type 11");
            ImageFilterSpan<ByteSampleSource, NearestFilter, TestLookup> t12(bytes, it);
            run(t12, 3, "type 12");
        }
        {
            ImageResampleSpan<StencilMaskSpan, MaskOutput> m1(levels, it);
            run(m1, 0, "mask 1");
            ImageFilterSpan<StencilMaskSpan, BilinearFilter, MaskOutput> m2(levels, it);
            run(m2, 0, "mask 2");
            ImageFilterSpan<StencilMaskSpan, NearestFilter, MaskOutput> m3(levels, it);
            run(m3, 0, "mask 3");
            ImageResampleSpan<ByteSampleSource, MaskOutput> m4(bytes, it);
            run(m4, 0, "mask 4");
            ImageFilterSpan<ByteSampleSource, BilinearFilter, MaskOutput> m5(bytes, it);
            run(m5, 0, "mask 5");
            ImageFilterSpan<ByteSampleSource, NearestFilter, MaskOutput> m6(bytes, it);
            run(m6, 0, "mask 6");
        }
    }
}

// ---- Cache locks ----

struct FakeCache {
    std::vector<std::uint32_t> released;
    void Release(std::uint32_t key) { released.push_back(key); }
};

TEST(CacheLockList, ReleasesItsKeysInOrderHoweverTheDrawEnds)
{
    FakeCache cache;
    {
        CacheLockList<FakeCache> unbound(nullptr);
        unbound.Add(5);
        EXPECT_TRUE(unbound.GetKeys().empty());
    }
    try {
        CacheLockList<FakeCache> locks(&cache);
        locks.Add(7);
        locks.Add(3);
        locks.Add(9);
        EXPECT_TRUE(cache.released.empty());
        throw std::runtime_error("draw failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(cache.released, (std::vector<std::uint32_t>{7, 3, 9}));
}

}  // namespace

namespace {

// The kernel walk can read more pixels per row than the footprint's nominal width (at scale 3,
// 7 pixels against 6; at scale 200, 512 against 400): footprints at the image's right edge
// must still read inside the data (which is sized exactly here).
// A pixel source read only through its clamping walk (no direct view).
template <class Source>
struct PixelWalkOnly {
    static constexpr bool kValueSource = false;
    Source& source;
    bool IsComplete() const { return source.IsComplete(); }
    unsigned GetPixelSize() const { return source.GetPixelSize(); }
    const std::uint8_t* Span(int x, int y, unsigned len) { return source.Span(x, y, len); }
    const std::uint8_t* NextX() { return source.NextX(); }
    const std::uint8_t* NextY() { return source.NextY(); }
};

// Footprints over an image's edges, and over images narrower or shorter than a footprint, read
// their rows directly, clamped into the image, exactly as the clamping walk reads them: pixel
// rows (with the end pointer the renderer sets), one-byte and one-bit rows.
TEST(ImageResampleSpan, DirectRowsReadAsTheClampedWalk)
{
    std::mt19937 rng(91);
    const Matrix2D matrices[] = {
        Matrix2D(2.5, 0, 0, 3, -1.2, 0.4), Matrix2D(7, 0, 0, 0.5, 0.3, -0.2),
        Matrix2D(0.5, 0, 0, 9, 0.8, 0.6), Matrix2D(2, 1.5, -1.5, 2, 18, -4.5),
        Matrix2D(200, 0, 0, 200, -50, 7)};
    struct Shape {
        int w, h;
    };
    for (const Shape s : {Shape{37, 23}, Shape{37, 1}, Shape{1, 23}, Shape{1, 1}, Shape{2, 3}}) {
        const std::size_t n = std::size_t(s.w) * s.h;
        const int stride = (s.w + 7) / 8;
        Bytes pixels(n * 4), samples(n), bits(std::size_t(stride) * s.h);
        for (std::size_t i = 0; i < pixels.size(); i += 4) RandomPixel(rng, &pixels[i], 3);
        for (auto& b : samples) b = static_cast<std::uint8_t>(rng());
        for (auto& b : bits) b = static_cast<std::uint8_t>(rng());
        RenderingBuffer prb(pixels.data(), s.w, s.h, s.w * 4);
        RenderingBuffer srb(samples.data(), s.w, s.h, s.w);
        for (const Matrix2D& m : matrices) {
            for (int y = -3; y < 12; ++y) {
                SCOPED_TRACE(::testing::Message()
                             << s.w << " x " << s.h << ", scale " << m.m_a << ", row " << y);
                const unsigned len = 24;
                SpanInterpolator it(m);
                PixelRowSource rows(prb, 4, pixels.size());
                PixelWalkOnly<PixelRowSource> rows_walk{rows};
                ImageResampleSpan<PixelRowSource, PixelChannels> direct(rows, it, true, 3, 0);
                ImageResampleSpan<PixelWalkOnly<PixelRowSource>, PixelChannels> walk(rows_walk, it,
                                                                                     true, 3, 0);
                direct.SetEnd(rows.GetDataEnd());
                walk.SetEnd(rows.GetDataEnd());
                std::vector<DeviceColor> a(len), b(len);
                direct.Prepare();
                walk.Prepare();
                direct.Generate(a.data(), -4, y, len);
                walk.Generate(b.data(), -4, y, len);
                for (unsigned i = 0; i < len; ++i)
                    ASSERT_EQ(Bytes5(a[i]), Bytes5(b[i])) << "pixels, " << i;

                ByteSampleSource bytes(srb, samples.size());
                WalkOnly<ByteSampleSource> bytes_walk{bytes};
                StencilMaskSpan levels(s.w, s.h, stride, bits.data(), bits.size(), 30, 220);
                WalkOnly<StencilMaskSpan> levels_walk{levels};
                ImageResampleSpan<ByteSampleSource, MaskOutput> direct_bytes(bytes, it);
                ImageResampleSpan<WalkOnly<ByteSampleSource>, MaskOutput> walk_bytes(bytes_walk,
                                                                                     it);
                ImageResampleSpan<StencilMaskSpan, MaskOutput> direct_bits(levels, it);
                ImageResampleSpan<WalkOnly<StencilMaskSpan>, MaskOutput> walk_bits(levels_walk, it);
                auto values = [&](auto& g) {
                    std::vector<GrayColor> out(len);
                    g.Prepare();
                    g.Generate(out.data(), -4, y, len);
                    std::vector<int> v;
                    for (const GrayColor& c : out) v.push_back(c.v);
                    return v;
                };
                ASSERT_EQ(values(direct_bytes), values(walk_bytes)) << "bytes";
                ASSERT_EQ(values(direct_bits), values(walk_bits)) << "bits";
            }
        }
    }
}

TEST(ImageResampleSpan, FootprintAtTheRightEdgeReadsInsideTheImage)
{
    for (const double scale : {3.0, 200.0}) {
        const unsigned w = 700, h = 3;
        Bytes data(std::size_t(w) * h * 4, 255);
        Rows rows(w, h, 4, data);
        PixelRowSource src(rows.rbuf, 4, data.size());
        for (int phase = 0; phase < 16; ++phase) {
            // Device pixel 0 of the last row: its footprint ends at the image's last column.
            const double x0 = w - scale - phase / 16.0;
            const Matrix2D m(scale, 0, 0, 1, x0 - scale / 2, h - 1.5);
            SpanInterpolator it(m);
            ImageResampleSpan<PixelRowSource, PixelChannels> g(src, it, true, 3, 0);
            g.Prepare();
            DeviceColor out;
            g.Generate(&out, 0, 0, 1);
            EXPECT_EQ(out.c[3], 255);
        }
    }
}

}  // namespace

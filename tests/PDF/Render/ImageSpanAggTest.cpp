// The image span generators against AGG's own on the same inputs: premultiplied BGRA pixel rows
// through span_image_filter_rgba_nn / _bilinear and span_image_resample_rgba_affine, one-byte
// samples through the gray generators, all over image_accessor_clone (edge pixels repeat) and
// span_interpolator_linear, run one pixel at a time: AGG's interpolator then transforms every
// pixel centre exactly, as ours does whatever run a pixel is in (its linear stepping between the
// run's ends would make a pixel's sample depend on where its run begins and ends). Nearest and
// RGBA bilinear must give the same bytes; resampling may
// differ by one level (AGG starts its accumulators at 0, the generators here at half a weight
// unit), and so may gray bilinear (AGG's gray variant truncates where every bilinear
// generator here rounds).

#include "PDF/Render/ByteSampleSource.h"
#include "PDF/Render/ImageFilterSpan.h"
#include "PDF/Render/ImageResampleSpan.h"
#include "PDF/Render/PixelRowSource.h"

#include <agg_image_accessors.h>
#include <agg_pixfmt_gray.h>
#include <agg_pixfmt_rgba.h>
#include <agg_span_image_filter_gray.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::Common::Matrix2D;

namespace {

// A random premultiplied image: pixel bytes B, G, R, A with every colour byte <= alpha.
struct BgraImage {
    unsigned w;
    unsigned h;
    std::vector<std::uint8_t> bytes;
    BgraImage(unsigned width, unsigned height, std::mt19937& rng) : w(width), h(height)
    {
        bytes.resize(std::size_t(w) * h * 4);
        std::uniform_int_distribution<int> u(0, 255);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            const int a = u(rng) < 40 ? 255 : u(rng);
            for (int c = 0; c < 3; ++c) bytes[i + c] = static_cast<std::uint8_t>(u(rng) * a / 255);
            bytes[i + 3] = static_cast<std::uint8_t>(a);
        }
    }
};

// Device-to-image matrices: rotation, scale from 1/8 (magnification) to 9 (reduction), an
// offset that puts parts of every span outside the image; the first cases are exact.
Matrix2D RandomMatrix(std::mt19937& rng, int i)
{
    if (i == 0) return Matrix2D();
    if (i == 1) return Matrix2D(1, 0, 0, 1, -3, -2);
    std::uniform_real_distribution<double> u(0, 1);
    const double angle = u(rng) * 6.2831853;
    const double sx = std::exp2(u(rng) * 6.2 - 3);
    const double sy = i % 3 == 0 ? sx : std::exp2(u(rng) * 6.2 - 3);
    const double shear = i % 4 == 0 ? u(rng) - 0.5 : 0;
    Matrix2D m(sx * std::cos(angle), sy * std::sin(angle), -sx * std::sin(angle) + shear,
               sy * std::cos(angle), u(rng) * 40 - 20, u(rng) * 40 - 20);
    return m;
}

agg::trans_affine ToAgg(const Matrix2D& m)
{
    return agg::trans_affine(m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
}

struct SpanRun {
    int x;
    int y;
    unsigned len;
};
const SpanRun kRuns[] = {{0, 0, 1}, {-7, 3, 40}, {5, 11, 17}, {-30, -9, 90}, {12, 25, 3}};

enum class Sampling { e_nearest, e_bilinear, e_resample };

// AGG's generator over the run, one pixel at a time.
template <class Generator, class Colour>
void GenerateEachPixel(Generator&& g, Colour* out, const SpanRun& r)
{
    for (unsigned k = 0; k < r.len; ++k) g.generate(out + k, r.x + static_cast<int>(k), r.y, 1);
}

// Runs AGG's RGBA generator and ours over the same spans and compares the bytes.
void CompareRgba(Sampling sampling, int tolerance)
{
    std::mt19937 rng(1234 + static_cast<int>(sampling));
    for (int i = 0; i < 40; ++i) {
        const unsigned w = 1 + rng() % 23;
        const unsigned h = 1 + rng() % 19;
        BgraImage img(w, h, rng);
        const Matrix2D m = RandomMatrix(rng, i);

        agg::rendering_buffer arb(img.bytes.data(), w, h, static_cast<int>(w * 4));
        agg::pixfmt_bgra32_pre apf(arb);
        agg::image_accessor_clone<agg::pixfmt_bgra32_pre> acc(apf);
        agg::trans_affine atm = ToAgg(m);
        agg::span_interpolator_linear<> ait(atm);
        agg::image_filter_lut lut(agg::image_filter_bilinear(), true);

        RenderingBuffer rb(img.bytes.data(), w, h, static_cast<int>(w * 4));
        PixelRowSource src(rb, 4, img.bytes.size());
        SpanInterpolator it(m);

        for (const SpanRun& r : kRuns) {
            std::vector<agg::rgba8> expected(r.len);
            std::vector<DeviceColor> got(r.len);
            switch (sampling) {
            case Sampling::e_nearest: {
                agg::span_image_filter_rgba_nn<decltype(acc), decltype(ait)> g(acc, ait);
                GenerateEachPixel(g, expected.data(), r);
                ImageFilterSpan<PixelRowSource, NearestFilter, PixelChannels> ours(src, it, true, 3,
                                                                                   0);
                ours.Generate(got.data(), r.x, r.y, r.len);
                break;
            }
            case Sampling::e_bilinear: {
                agg::span_image_filter_rgba_bilinear<decltype(acc), decltype(ait)> g(acc, ait);
                GenerateEachPixel(g, expected.data(), r);
                ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> ours(src, it, true,
                                                                                    3, 0);
                ours.Generate(got.data(), r.x, r.y, r.len);
                break;
            }
            case Sampling::e_resample: {
                agg::span_image_resample_rgba_affine<decltype(acc)> g(acc, ait, lut);
                g.prepare();
                GenerateEachPixel(g, expected.data(), r);
                ImageResampleSpan<PixelRowSource, PixelChannels> ours(src, it, true, 3, 0);
                ours.Prepare();
                ours.Generate(got.data(), r.x, r.y, r.len);
                break;
            }
            }
            for (unsigned k = 0; k < r.len; ++k) {
                const int e[4] = {expected[k].b, expected[k].g, expected[k].r, expected[k].a};
                for (int c = 0; c < 4; ++c)
                    ASSERT_LE(std::abs(got[k].c[c] - e[c]), tolerance)
                        << "case " << i << " run (" << r.x << ", " << r.y << ") pixel " << k
                        << " channel " << c;
            }
        }
    }
}

TEST(ImageSpanAgg, NearestRgbaMatchesAgg) { CompareRgba(Sampling::e_nearest, 0); }
TEST(ImageSpanAgg, BilinearRgbaMatchesAgg) { CompareRgba(Sampling::e_bilinear, 0); }
TEST(ImageSpanAgg, ResampleRgbaMatchesAggWithinOneLevel) { CompareRgba(Sampling::e_resample, 1); }

// One-byte samples through the mask generators against AGG's gray generators.
TEST(ImageSpanAgg, GraySamplesMatchAgg)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 30; ++i) {
        const unsigned w = 1 + rng() % 17;
        const unsigned h = 1 + rng() % 13;
        std::vector<std::uint8_t> bytes(std::size_t(w) * h);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        const Matrix2D m = RandomMatrix(rng, i);

        agg::rendering_buffer arb(bytes.data(), w, h, static_cast<int>(w));
        agg::pixfmt_gray8 apf(arb);
        agg::image_accessor_clone<agg::pixfmt_gray8> acc(apf);
        agg::trans_affine atm = ToAgg(m);
        agg::span_interpolator_linear<> ait(atm);
        agg::image_filter_lut lut(agg::image_filter_bilinear(), true);
        RenderingBuffer rb(bytes.data(), w, h, static_cast<int>(w));
        ByteSampleSource src(rb, bytes.size());
        SpanInterpolator it(m);

        for (const SpanRun& r : kRuns) {
            std::vector<agg::gray8> nn(r.len), bl(r.len), rs(r.len);
            GenerateEachPixel(
                agg::span_image_filter_gray_nn<decltype(acc), decltype(ait)>(acc, ait), nn.data(),
                r);
            GenerateEachPixel(
                agg::span_image_filter_gray_bilinear<decltype(acc), decltype(ait)>(acc, ait),
                bl.data(), r);
            agg::span_image_resample_gray_affine<decltype(acc)> ars(acc, ait, lut);
            ars.prepare();
            GenerateEachPixel(ars, rs.data(), r);

            std::vector<GrayColor> a(r.len), b(r.len), c(r.len);
            ImageFilterSpan<ByteSampleSource, NearestFilter, MaskOutput>(src, it).Generate(
                a.data(), r.x, r.y, r.len);
            ImageFilterSpan<ByteSampleSource, BilinearFilter, MaskOutput>(src, it).Generate(
                b.data(), r.x, r.y, r.len);
            ImageResampleSpan<ByteSampleSource, MaskOutput> res(src, it);
            res.Prepare();
            res.Generate(c.data(), r.x, r.y, r.len);
            for (unsigned k = 0; k < r.len; ++k) {
                ASSERT_EQ(a[k].v, nn[k].v) << i << " " << k;
                ASSERT_LE(std::abs(b[k].v - bl[k].v), 1) << i << " " << k;
                ASSERT_LE(std::abs(c[k].v - rs[k].v), 1) << i << " " << k;
                ASSERT_EQ(a[k].a, 255);
            }
        }
    }
}

}  // namespace

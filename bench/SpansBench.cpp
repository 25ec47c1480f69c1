// Span generators against AGG's (libagg) on the same work, each comparison running both sides
// once per iteration, alternating (Support/Alternate.h): ours_ms is the toolkit's generator,
// ref_ms AGG's, speed = ref / ours.
//
// - ImageBilinear_vs_Agg, ImageResample_vs_Agg: a 2000x2000 premultiplied BGRA image drawn to
//   700x700 under a rotation of 30 degrees (the spans of its rotated outline), against
//   span_image_filter_rgba_bilinear and span_image_resample_rgba_affine over
//   image_accessor_clone.
// - ImageResampleEnlarged_vs_Agg: the same image enlarged 1.5 times under the same rotation,
//   700x700 of its middle drawn: every footprint is 2 x 2 pixels (a scan drawn at a higher
//   resolution than its own), so the cost per device pixel around the walk shows.
// - Axial_vs_Agg: an axial shading over 2000x2000 pixels along the diagonal, against
//   span_gradient with gradient_x; both sides compute their n + 1 colours from the shading's
//   function in the timed run (ours lazily through the shading colour cache, AGG's into its
//   colour array).
// - Gouraud_vs_Agg: 10,000 triangles of 10 to 40 pixels, each prepared and generated over the
//   spans of its outline, against span_gouraud_rgba.
// The counter `same` is 1 when both sides produced the same bytes on the last run (bilinear and
// Gouraud; resampling and the axial sample index differ by design and report the largest
// difference of a channel as `max_diff`).

#include <benchmark/benchmark.h>

#include <agg_color_rgba.h>
#include <agg_image_accessors.h>
#include <agg_pixfmt_rgba.h>
#include <agg_span_gouraud_rgba.h>
#include <agg_span_gradient.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/GouraudSpan.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Render/ImageFilterSpan.h"
#include "PDF/Render/ImageResampleSpan.h"
#include "PDF/Render/PDFAGG/ShadingColorCache.h"
#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/PixelRowSource.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/ShadingGeometry.h"
#include "PDF/Shading.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"
#include "Support/Alternate.h"

using namespace mvn::PDF::Raster;
using mvn::Common::Matrix2D;

namespace {

struct Run {
    int x;
    int y;
    unsigned len;
};

// The spans of the shape held in the rasterizer.
std::vector<Run> Spans(ScanlineRasterizer& ras)
{
    std::vector<Run> runs;
    PackedScanline sl;
    if (!ras.RewindScanlines()) return runs;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    while (ras.SweepScanline(sl))
        for (const PackedScanline::Span& s : sl)
            runs.push_back({s.x, sl.GetY(), static_cast<unsigned>(s.len < 0 ? -s.len : s.len)});
    return runs;
}

unsigned Longest(const std::vector<Run>& runs)
{
    unsigned n = 1;
    for (const Run& r : runs) n = r.len > n ? r.len : n;
    return n;
}

agg::trans_affine ToAgg(const Matrix2D& m)
{
    return agg::trans_affine(m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
}

// ---- Images ----

struct ImageCase {
    static constexpr unsigned kSize = 2000;
    static constexpr unsigned kOut = 700;
    std::vector<std::uint8_t> pixels;
    Matrix2D to_device;
    Matrix2D to_image;
    std::vector<Run> runs;
    unsigned longest = 1;

    // scale 0 fits the rotated image into the output; another scale draws the image's middle.
    explicit ImageCase(double scale = 0) : pixels(std::size_t(kSize) * kSize * 4)
    {
        std::mt19937 rng(1);
        for (unsigned y = 0; y < kSize; ++y)
            for (unsigned x = 0; x < kSize; ++x) {
                std::uint8_t* p = &pixels[(std::size_t(y) * kSize + x) * 4];
                const unsigned a = (x / 50 + y / 70) % 3 == 0 ? 180 : 255;
                p[0] = static_cast<std::uint8_t>(((x * 7 + y) & 255) * a / 255);
                p[1] = static_cast<std::uint8_t>(((x + y * 3) & 255) * a / 255);
                p[2] = static_cast<std::uint8_t>((rng() & 255) * a / 255);
                p[3] = static_cast<std::uint8_t>(a);
            }
        const double angle = 30 * 3.14159265358979 / 180;
        const double c = std::cos(angle), s = std::sin(angle);
        const double k = scale > 0 ? scale : kOut / (kSize * (c + s));
        // Image centre to the origin, rotate, scale, to the output's centre.
        to_device = Matrix2D(1, 0, 0, 1, kOut / 2.0, kOut / 2.0) * Matrix2D(k, 0, 0, k, 0, 0) *
                    Matrix2D(c, s, -s, c, 0, 0) *
                    Matrix2D(1, 0, 0, 1, -(kSize / 2.0), -(kSize / 2.0));
        to_image = to_device.Inverse();
        ScanlineRasterizer ras;
        ras.SetClipBox(0, 0, kOut, kOut);
        const double corners[4][2] = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
        for (int i = 0; i < 4; ++i) {
            double x = corners[i][0], y = corners[i][1];
            to_device.Mult(x, y);
            i == 0 ? ras.MoveTo(x, y) : ras.LineTo(x, y);
        }
        runs = Spans(ras);
        longest = Longest(runs);
    }
};

const ImageCase& Image()
{
    static const ImageCase c;
    return c;
}

const ImageCase& EnlargedImage()
{
    static const ImageCase c(1.5);
    return c;
}

// One run of each side over the image's spans, its colours kept per run for the comparison.
struct ImageRuns {
    const ImageCase& c;
    RenderingBuffer rows{const_cast<std::uint8_t*>(c.pixels.data()), ImageCase::kSize,
                         ImageCase::kSize, ImageCase::kSize * 4};
    PixelRowSource src{rows, 4, c.pixels.size()};
    SpanInterpolator it{c.to_image};
    agg::rendering_buffer rbuf{const_cast<std::uint8_t*>(c.pixels.data()), ImageCase::kSize,
                               ImageCase::kSize, ImageCase::kSize * 4};
    agg::pixfmt_bgra32_pre pixf{rbuf};
    agg::image_accessor_clone<agg::pixfmt_bgra32_pre> acc{pixf};
    agg::trans_affine mtx = ToAgg(c.to_image);
    agg::span_interpolator_linear<> agg_it{mtx};
    agg::image_filter_lut lut{agg::image_filter_bilinear(), true};
    std::vector<DeviceColor> ours;
    std::vector<agg::rgba8> ref;
    explicit ImageRuns(const ImageCase& image = Image()) : c(image), ours(c.longest), ref(c.longest)
    {
    }

    template <bool Resample>
    void Ours()
    {
        if constexpr (Resample) {
            ImageResampleSpan<PixelRowSource, PixelChannels> g(src, it, true, 3, 0);
            g.SetEnd(src.GetDataEnd());
            g.Prepare();
            for (const Run& r : c.runs) g.Generate(ours.data(), r.x, r.y, r.len);
        } else {
            ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> g(src, it, true, 3, 0);
            g.Prepare();
            for (const Run& r : c.runs) g.Generate(ours.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    }
    template <bool Resample>
    void Agg()
    {
        if constexpr (Resample) {
            agg::span_image_resample_rgba_affine<decltype(acc)> g(acc, agg_it, lut);
            g.prepare();
            for (const Run& r : c.runs) g.generate(ref.data(), r.x, r.y, r.len);
        } else {
            agg::span_image_filter_rgba_bilinear<decltype(acc), decltype(agg_it)> g(acc, agg_it);
            g.prepare();
            for (const Run& r : c.runs) g.generate(ref.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(ref.data());
        benchmark::ClobberMemory();
    }
    // Largest difference of a channel between the two sides' last spans.
    int MaxDiff() const
    {
        const Run& r = c.runs.back();
        int d = 0;
        for (unsigned i = 0; i < r.len; ++i) {
            const int e[4] = {ref[i].b, ref[i].g, ref[i].r, ref[i].a};
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(ours[i].c[k] - e[k]));
        }
        return d;
    }
};

void ImageBilinear_vs_Agg(benchmark::State& state)
{
    ImageRuns runs;
    mvn::bench::Alternate(
        state, [&] { runs.Ours<false>(); }, [&] { runs.Agg<false>(); });
    state.counters["same"] = runs.MaxDiff() == 0;
}
BENCHMARK(ImageBilinear_vs_Agg)->Iterations(60)->Unit(benchmark::kMillisecond);

void ImageResample_vs_Agg(benchmark::State& state)
{
    ImageRuns runs;
    mvn::bench::Alternate(
        state, [&] { runs.Ours<true>(); }, [&] { runs.Agg<true>(); });
    state.counters["max_diff"] = runs.MaxDiff();
}
BENCHMARK(ImageResample_vs_Agg)->Iterations(20)->Unit(benchmark::kMillisecond);

void ImageResampleEnlarged_vs_Agg(benchmark::State& state)
{
    ImageRuns runs(EnlargedImage());
    mvn::bench::Alternate(
        state, [&] { runs.Ours<true>(); }, [&] { runs.Agg<true>(); });
    state.counters["max_diff"] = runs.MaxDiff();
}
BENCHMARK(ImageResampleEnlarged_vs_Agg)->Iterations(60)->Unit(benchmark::kMillisecond);

// ---- Axial shading ----

std::unique_ptr<mvn::SDF::Obj> ParseObj(const std::string& text)
{
    mvn::Filters::ExtBufInputFilter input(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size());
    mvn::SDF::Parser parser(&input, nullptr);
    if (!parser.GetObj()) return nullptr;
    return std::unique_ptr<mvn::SDF::Obj>(parser.PopObj());
}

// The page's fill conversion as far as these colours need it: DeviceRGB to BGRA bytes.
struct RgbToBgra {
    int operator()(const mvn::PDF::ColorSpace&, const mvn::Common::ColorValue& v, double, bool, int,
                   DeviceColor& out) const
    {
        for (int i = 0; i < 3; ++i)
            out.c[2 - i] = static_cast<std::uint8_t>(std::floor(v.Get(i) * 255 + 0.5));
        out.c[3] = 255;
        return 3;
    }
};

struct AxialCase {
    static constexpr unsigned kSize = 2000;
    std::unique_ptr<mvn::SDF::Obj> obj;
    mvn::PDF::Shading shading;
    GradientSetup setup;
    AxialCase()
        : obj(ParseObj("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [100 100 1900 1900] "
                       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0.9 0.1 0.2] "
                       "/C1 [0.1 0.3 1] /N 1.5 >> >>")),
          shading(obj.get()),
          setup(AxialGradient(100, 100, 1900, 1900, Matrix2D()))
    {
    }
};

AxialCase& Axial()
{
    static AxialCase c;
    return c;
}

// AGG's colour array of n + 1 colours.
struct ColorArray {
    std::vector<agg::rgba8> colours;
    unsigned size() const { return static_cast<unsigned>(colours.size()); }
    const agg::rgba8& operator[](unsigned i) const { return colours[i]; }
};

void Axial_vs_Agg(benchmark::State& state)
{
    AxialCase& c = Axial();
    RgbToBgra conv;
    std::vector<DeviceColor> ours(AxialCase::kSize);
    std::vector<agg::rgba8> ref(AxialCase::kSize);
    agg::trans_affine mtx = ToAgg(c.setup.matrix);
    agg::span_interpolator_linear<> it(mtx);
    agg::gradient_x shape;
    const mvn::PDF::ColorSpace rgb = mvn::PDF::ColorSpace::CreateDeviceRGB();
    mvn::Common::ColorValue value;
    auto run_ours = [&] {
        using Cache = ShadingColorCache<RgbToBgra>;
        Cache cache(c.setup.n, 0, 1, conv, false, c.shading);
        const DeviceColor start = cache.GetColor(0);
        const DeviceColor end = cache.GetColor(c.setup.n);
        GradientSpan<Cache> g(c.setup.matrix, c.setup.n, start, end, cache);
        for (unsigned y = 0; y < AxialCase::kSize; ++y)
            g.Generate(ours.data(), 0, static_cast<int>(y), AxialCase::kSize);
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    };
    auto run_agg = [&] {
        ColorArray lut;
        lut.colours.resize(static_cast<std::size_t>(c.setup.n) + 1);
        for (int i = 0; i <= c.setup.n; ++i) {
            c.shading.GetColor(static_cast<double>(i) / c.setup.n, value);
            DeviceColor d{};
            conv(rgb, value, 1.0, false, 1, d);
            lut.colours[static_cast<std::size_t>(i)] = agg::rgba8(d.c[2], d.c[1], d.c[0], d.c[3]);
        }
        agg::span_gradient<agg::rgba8, decltype(it), agg::gradient_x, ColorArray> g(it, shape, lut,
                                                                                    0, c.setup.n);
        for (unsigned y = 0; y < AxialCase::kSize; ++y)
            g.generate(ref.data(), 0, static_cast<int>(y), AxialCase::kSize);
        benchmark::DoNotOptimize(ref.data());
        benchmark::ClobberMemory();
    };
    mvn::bench::Alternate(state, run_ours, run_agg);
    int d = 0;
    for (unsigned i = 0; i < AxialCase::kSize; ++i) {
        const int e[4] = {ref[i].b, ref[i].g, ref[i].r, ref[i].a};
        for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(ours[i].c[k] - e[k]));
    }
    state.counters["max_diff"] = d;
}
BENCHMARK(Axial_vs_Agg)->Iterations(60)->Unit(benchmark::kMillisecond);

// ---- Gouraud triangles ----

struct Triangle {
    double x[3];
    double y[3];
    DeviceColor colour[3];
    std::vector<Run> runs;
};

struct GouraudCase {
    std::vector<Triangle> triangles;
    unsigned longest = 1;
    std::size_t pixels = 0;
    GouraudCase()
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> pos(0, 1960), size(10, 40), unit(0, 1);
        std::uniform_int_distribution<int> byte(0, 255);
        ScanlineRasterizer ras;
        ras.SetClipBox(0, 0, 2000, 2000);
        for (int i = 0; i < 10000; ++i) {
            Triangle t;
            const double cx = pos(rng), cy = pos(rng), s = size(rng);
            for (int k = 0; k < 3; ++k) {
                t.x[k] = cx + s * unit(rng);
                t.y[k] = cy + s * unit(rng);
                t.colour[k] = DeviceColor{};
                for (int ch = 0; ch < 3; ++ch)
                    t.colour[k].c[ch] = static_cast<std::uint8_t>(byte(rng));
                t.colour[k].c[3] = 255;
            }
            GouraudSpan g(3, t.colour[0], t.colour[1], t.colour[2], t.x[0], t.y[0], t.x[1], t.y[1],
                          t.x[2], t.y[2]);
            ras.Reset();
            ras.AddPath(g);
            t.runs = Spans(ras);
            longest = Longest(t.runs) > longest ? Longest(t.runs) : longest;
            for (const Run& r : t.runs) pixels += r.len;
            triangles.push_back(std::move(t));
        }
    }
};

const GouraudCase& Gouraud()
{
    static const GouraudCase c;
    return c;
}

void Gouraud_vs_Agg(benchmark::State& state)
{
    const GouraudCase& c = Gouraud();
    std::vector<DeviceColor> ours(c.longest);
    std::vector<agg::rgba8> ref(c.longest);
    auto rgba = [](const DeviceColor& d) { return agg::rgba8(d.c[0], d.c[1], d.c[2], d.c[3]); };
    auto run_ours = [&] {
        for (const Triangle& t : c.triangles) {
            GouraudSpan g(3, t.colour[0], t.colour[1], t.colour[2], t.x[0], t.y[0], t.x[1], t.y[1],
                          t.x[2], t.y[2]);
            g.Prepare();
            for (const Run& r : t.runs) g.Generate(ours.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    };
    auto run_agg = [&] {
        for (const Triangle& t : c.triangles) {
            agg::span_gouraud_rgba<agg::rgba8> g(rgba(t.colour[0]), rgba(t.colour[1]),
                                                 rgba(t.colour[2]), t.x[0], t.y[0], t.x[1], t.y[1],
                                                 t.x[2], t.y[2]);
            g.prepare();
            for (const Run& r : t.runs) g.generate(ref.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(ref.data());
        benchmark::ClobberMemory();
    };
    mvn::bench::Alternate(state, run_ours, run_agg);
    // The last triangle's last span, byte for byte.
    bool same = true;
    for (unsigned i = 0; i < c.triangles.back().runs.back().len; ++i)
        same &= ours[i].c[0] == ref[i].r && ours[i].c[1] == ref[i].g && ours[i].c[2] == ref[i].b &&
                ours[i].c[3] == ref[i].a;
    state.counters["same"] = same;
}
BENCHMARK(Gouraud_vs_Agg)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

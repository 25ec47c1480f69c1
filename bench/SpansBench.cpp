// Span generators against AGG's (libagg) on the same work. Each case generates the colours of
// the same spans on both sides, `<case>/ours` and `<case>/agg`, registered in pairs; by default
// the program repeats every benchmark 5 times with the repetitions randomly interleaved
// (override with the usual --benchmark_* flags).
//
// - image_bilinear, image_resample: a 2000x2000 premultiplied BGRA image drawn to 700x700 under
//   a rotation of 30 degrees (the spans of its rotated outline), against
//   span_image_filter_rgba_bilinear and span_image_resample_rgba_affine over
//   image_accessor_clone.
// - axial: an axial shading over 2000x2000 pixels along the diagonal, against span_gradient
//   with gradient_x; both sides compute their n + 1 colours from the shading's function inside
//   the timed loop (ours lazily through the shading colour cache, AGG's into its colour array).
// - gouraud: 10,000 triangles of 10 to 40 pixels, each prepared and generated over the spans of
//   its outline, against span_gouraud_rgba.

#include <benchmark/benchmark.h>

#include <agg_color_rgba.h>
#include <agg_image_accessors.h>
#include <agg_pixfmt_rgba.h>
#include <agg_span_gouraud_rgba.h>
#include <agg_span_gradient.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>

#include <cmath>
#include <cstdint>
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

    ImageCase() : pixels(std::size_t(kSize) * kSize * 4)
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
        const double k = kOut / (kSize * (c + s));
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

template <bool Resample>
void ImageOurs(benchmark::State& state)
{
    const ImageCase& c = Image();
    RenderingBuffer rows(const_cast<std::uint8_t*>(c.pixels.data()), ImageCase::kSize,
                         ImageCase::kSize, ImageCase::kSize * 4);
    PixelRowSource src(rows, 4, c.pixels.size());
    SpanInterpolator it(c.to_image);
    std::vector<DeviceColor> out(c.longest);
    std::size_t pixels = 0;
    for (auto _ : state) {
        if constexpr (Resample) {
            ImageResampleSpan<PixelRowSource, PixelChannels> g(src, it, true, 3, 0);
            g.SetEnd(src.GetDataEnd());
            g.Prepare();
            for (const Run& r : c.runs) g.Generate(out.data(), r.x, r.y, r.len);
        } else {
            ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> g(src, it, true, 3, 0);
            g.Prepare();
            for (const Run& r : c.runs) g.Generate(out.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        for (const Run& r : c.runs) pixels += r.len;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
}

template <bool Resample>
void ImageAgg(benchmark::State& state)
{
    const ImageCase& c = Image();
    agg::rendering_buffer rbuf(const_cast<std::uint8_t*>(c.pixels.data()), ImageCase::kSize,
                               ImageCase::kSize, ImageCase::kSize * 4);
    agg::pixfmt_bgra32_pre pixf(rbuf);
    agg::image_accessor_clone<agg::pixfmt_bgra32_pre> acc(pixf);
    agg::trans_affine mtx = ToAgg(c.to_image);
    agg::span_interpolator_linear<> it(mtx);
    agg::image_filter_lut lut(agg::image_filter_bilinear(), true);
    std::vector<agg::rgba8> out(c.longest);
    std::size_t pixels = 0;
    for (auto _ : state) {
        if constexpr (Resample) {
            agg::span_image_resample_rgba_affine<decltype(acc)> g(acc, it, lut);
            g.prepare();
            for (const Run& r : c.runs) g.generate(out.data(), r.x, r.y, r.len);
        } else {
            agg::span_image_filter_rgba_bilinear<decltype(acc), decltype(it)> g(acc, it);
            g.prepare();
            for (const Run& r : c.runs) g.generate(out.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        for (const Run& r : c.runs) pixels += r.len;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(pixels));
}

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

void AxialOurs(benchmark::State& state)
{
    AxialCase& c = Axial();
    RgbToBgra conv;
    std::vector<DeviceColor> out(AxialCase::kSize);
    for (auto _ : state) {
        using Cache = ShadingColorCache<RgbToBgra>;
        Cache cache(c.setup.n, 0, 1, conv, false, c.shading);
        const DeviceColor start = cache.GetColor(0);
        const DeviceColor end = cache.GetColor(c.setup.n);
        GradientSpan<Cache> g(c.setup.matrix, c.setup.n, start, end, cache);
        for (unsigned y = 0; y < AxialCase::kSize; ++y)
            g.Generate(out.data(), 0, static_cast<int>(y), AxialCase::kSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * AxialCase::kSize * AxialCase::kSize);
}

// AGG's colour array of n + 1 colours.
struct ColorArray {
    std::vector<agg::rgba8> colours;
    unsigned size() const { return static_cast<unsigned>(colours.size()); }
    const agg::rgba8& operator[](unsigned i) const { return colours[i]; }
};

void AxialAgg(benchmark::State& state)
{
    AxialCase& c = Axial();
    RgbToBgra conv;
    agg::trans_affine mtx = ToAgg(c.setup.matrix);
    agg::span_interpolator_linear<> it(mtx);
    agg::gradient_x shape;
    std::vector<agg::rgba8> out(AxialCase::kSize);
    const mvn::PDF::ColorSpace rgb = mvn::PDF::ColorSpace::CreateDeviceRGB();
    mvn::Common::ColorValue value;
    for (auto _ : state) {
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
            g.generate(out.data(), 0, static_cast<int>(y), AxialCase::kSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * AxialCase::kSize * AxialCase::kSize);
}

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

void GouraudOurs(benchmark::State& state)
{
    const GouraudCase& c = Gouraud();
    std::vector<DeviceColor> out(c.longest);
    for (auto _ : state) {
        for (const Triangle& t : c.triangles) {
            GouraudSpan g(3, t.colour[0], t.colour[1], t.colour[2], t.x[0], t.y[0], t.x[1], t.y[1],
                          t.x[2], t.y[2]);
            g.Prepare();
            for (const Run& r : t.runs) g.Generate(out.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.pixels));
}

void GouraudAgg(benchmark::State& state)
{
    const GouraudCase& c = Gouraud();
    std::vector<agg::rgba8> out(c.longest);
    auto rgba = [](const DeviceColor& d) { return agg::rgba8(d.c[0], d.c[1], d.c[2], d.c[3]); };
    for (auto _ : state) {
        for (const Triangle& t : c.triangles) {
            agg::span_gouraud_rgba<agg::rgba8> g(rgba(t.colour[0]), rgba(t.colour[1]),
                                                 rgba(t.colour[2]), t.x[0], t.y[0], t.x[1], t.y[1],
                                                 t.x[2], t.y[2]);
            g.prepare();
            for (const Run& r : t.runs) g.generate(out.data(), r.x, r.y, r.len);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.pixels));
}

}  // namespace

BENCHMARK(ImageOurs<false>)->Name("image_bilinear/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ImageAgg<false>)->Name("image_bilinear/agg")->Unit(benchmark::kMillisecond);
BENCHMARK(ImageOurs<true>)->Name("image_resample/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ImageAgg<true>)->Name("image_resample/agg")->Unit(benchmark::kMillisecond);
BENCHMARK(AxialOurs)->Name("axial/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(AxialAgg)->Name("axial/agg")->Unit(benchmark::kMillisecond);
BENCHMARK(GouraudOurs)->Name("gouraud/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(GouraudAgg)->Name("gouraud/agg")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Repetitions randomly interleaved unless the caller says otherwise (later flags win).
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

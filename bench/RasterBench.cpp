// Speed of the scanline rasterizer against AGG's rasterizer_scanline_aa with scanline_p8 on the
// same typical page paths: glyph outlines at 10-20 px, a large filled polygon, and a thin-line
// drawing with thousands of segments, the two sides alternating (Support/Alternate.h). Each run
// feeds the path, rewinds and sweeps every row into coverage spans, which are read (summed) the
// same way on both sides.
//
// Each side first runs the paths once untimed: the renderer keeps one rasterizer for a page, so
// what counts is the steady state with the rasterizer's storage already allocated.
//
// The clip benchmarks intersect a shape with a stored clip shape (the clipped-fill pattern) at
// growing sizes: the time should grow with the number of spans (about the size), not with the
// pixel area (the size squared).

#include <benchmark/benchmark.h>

#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_p.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/ScanlineBoolean.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/ScanlineStorage.h"
#include "Support/Alternate.h"

using namespace mvn::PDF::Raster;

namespace {

struct Pt {
    double x;
    double y;
};
using Contour = std::vector<Pt>;
using Path = std::vector<Contour>;

constexpr double kPageW = 2000;
constexpr double kPageH = 2600;

// ---- Paths ----

// Glyph-like outlines: a wavy outer contour (a flattened curved outline) with, for most
// glyphs, a counter of opposite orientation, some stems and bowls; 10 to 20 px high.
std::vector<Path> MakeGlyphs()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Path> glyphs;
    const int lines = 110, perLine = 90;  // a dense page of text
    for (int line = 0; line < lines; ++line) {
        const double size = 10 + 10 * u(rng);
        double x = 20;
        const double base = 30 + line * 23;
        for (int i = 0; i < perLine && x < kPageW - 30; ++i) {
            const double w = size * (0.45 + 0.3 * u(rng));
            const double cx = x + w / 2, cy = base - size * 0.35;
            Path g;
            Contour outer;
            const int n = 24 + int(24 * u(rng));
            const int lobes = 2 + int(3 * u(rng));
            const double phase = 6.28 * u(rng);
            for (int k = 0; k < n; ++k) {
                const double a = 6.283185307 * k / n;
                const double r = 1 + 0.15 * std::sin(lobes * a + phase);
                outer.push_back(
                    {cx + 0.5 * w * r * std::cos(a), cy + 0.5 * size * 0.7 * r * std::sin(a)});
            }
            g.push_back(outer);
            if (u(rng) < 0.7) {
                Contour inner;
                const int m = 16 + int(16 * u(rng));
                for (int k = 0; k < m; ++k) {
                    const double a = -6.283185307 * k / m;
                    inner.push_back({cx + 0.22 * w * std::cos(a), cy + 0.2 * size * std::sin(a)});
                }
                g.push_back(inner);
            }
            if (u(rng) < 0.5) {  // a stem
                const double sx = x + w * (u(rng) < 0.5 ? 0.05 : 0.8), sw = size * 0.1;
                g.push_back(
                    {{sx, base - size}, {sx + sw, base - size}, {sx + sw, base}, {sx, base}});
            }
            glyphs.push_back(g);
            x += w + size * 0.12;
        }
    }
    return glyphs;
}

// A large polygon: a star-shaped blob of 2000 vertices filling most of the page.
Path MakeLargePolygon()
{
    Contour c;
    const int n = 2000;
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307 * k / n;
        const double r = 1 + 0.08 * std::sin(7 * a) + 0.03 * std::sin(31 * a);
        c.push_back({kPageW / 2 + 900 * r * std::cos(a), kPageH / 2 + 1200 * r * std::sin(a)});
    }
    return {c};
}

// A thin-line drawing: 6000 line segments of 0.5 to 1.5 px width (as stroke outlines, one
// quadrilateral each), lengths 5 to 150 px, all in one path.
Path MakeThinLines()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    Path p;
    double x = kPageW / 2, y = kPageH / 2;
    for (int i = 0; i < 6000; ++i) {
        const double a = 6.283185307 * u(rng);
        const double len = 5 + 145 * u(rng);
        double x2 = x + len * std::cos(a), y2 = y + len * std::sin(a);
        if (x2 < 10 || x2 > kPageW - 10 || y2 < 10 || y2 > kPageH - 10) {
            x2 = x - len * std::cos(a);
            y2 = y - len * std::sin(a);
        }
        const double hw = 0.25 + 0.5 * u(rng);
        const double nx = -(y2 - y) / len * hw, ny = (x2 - x) / len * hw;
        p.push_back({{x + nx, y + ny}, {x2 + nx, y2 + ny}, {x2 - nx, y2 - ny}, {x - nx, y - ny}});
        x = x2;
        y = y2;
    }
    return p;
}

const std::vector<Path>& Glyphs()
{
    static const std::vector<Path> g = MakeGlyphs();
    return g;
}
const Path& LargePolygon()
{
    static const Path p = MakeLargePolygon();
    return p;
}
const Path& ThinLines()
{
    static const Path p = MakeThinLines();
    return p;
}

// ---- One rasterization on each side ----

std::uint64_t RunOurs(ScanlineRasterizer& ras, PackedScanline& sl, const Path& path)
{
    ras.Reset();
    for (const Contour& c : path) {
        ras.MoveTo(c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i) ras.LineTo(c[i].x, c[i].y);
        ras.ClosePolygon();
    }
    std::uint64_t sum = 0;
    if (ras.RewindScanlines()) {
        sl.Reset(ras.GetMinX(), ras.GetMaxX());
        while (ras.SweepScanline(sl)) {
            for (const PackedScanline::Span& s : sl)
                sum += unsigned(s.x) + unsigned(s.len) + s.covers[0];
        }
    }
    return sum;
}

using AggRasterizer = agg::rasterizer_scanline_aa<>;

std::uint64_t RunAgg(AggRasterizer& ras, agg::scanline_p8& sl, const Path& path)
{
    ras.reset();
    for (const Contour& c : path) {
        ras.move_to_d(c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i) ras.line_to_d(c[i].x, c[i].y);
        ras.close_polygon();
    }
    std::uint64_t sum = 0;
    if (ras.rewind_scanlines()) {
        sl.reset(ras.min_x(), ras.max_x());
        while (ras.sweep_scanline(sl)) {
            auto it = sl.begin();
            for (unsigned n = sl.num_spans(); n > 0; --n, ++it)
                sum += unsigned(it->x) + unsigned(it->len) + it->covers[0];
        }
    }
    return sum;
}

std::size_t Vertices(const Path& p)
{
    std::size_t n = 0;
    for (const Contour& c : p) n += c.size();
    return n;
}

// ---- Comparisons ----

// Each side keeps its rasterizer and scanline, warmed up by one untimed run, as the renderer
// keeps them for a page. `Paths` gives the paths rasterized per run.
struct OursSide {
    ScanlineRasterizer ras;
    PackedScanline sl;
    std::uint64_t sum = 0;
    OursSide() { ras.SetClipBox(0, 0, kPageW, kPageH); }
    void Run(const std::vector<const Path*>& paths)
    {
        for (const Path* p : paths) sum += RunOurs(ras, sl, *p);
        benchmark::DoNotOptimize(sum);
    }
};

struct AggSide {
    AggRasterizer ras;
    agg::scanline_p8 sl;
    std::uint64_t sum = 0;
    AggSide() { ras.clip_box(0, 0, kPageW, kPageH); }
    void Run(const std::vector<const Path*>& paths)
    {
        for (const Path* p : paths) sum += RunAgg(ras, sl, *p);
        benchmark::DoNotOptimize(sum);
    }
};

void Compare(benchmark::State& state, const std::vector<const Path*>& paths)
{
    OursSide ours;
    AggSide agg;
    ours.Run(paths);
    agg.Run(paths);
    mvn::bench::Alternate(
        state, [&] { ours.Run(paths); }, [&] { agg.Run(paths); });
    std::size_t vertices = 0;
    for (const Path* p : paths) vertices += Vertices(*p);
    state.counters["vertices"] = double(vertices);
}

void Glyphs_vs_Agg(benchmark::State& state)
{
    std::vector<const Path*> paths;
    for (const Path& g : Glyphs()) paths.push_back(&g);
    Compare(state, paths);
}

template <const Path& (*Get)()>
void Path_vs_Agg(benchmark::State& state)
{
    Compare(state, {&Get()});
}

BENCHMARK(Glyphs_vs_Agg)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Path_vs_Agg, LargePolygon)
    ->Name("LargePolygon_vs_Agg")
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(Path_vs_Agg, ThinLines)
    ->Name("ThinLines_vs_Agg")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// ---- Clip intersection scaling ----

Path Disc(double cx, double cy, double r)
{
    Contour c;
    const int n = 64 + int(r);
    for (int k = 0; k < n; ++k) {
        const double a = 6.283185307 * k / n;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return {c};
}

void Fill(ScanlineRasterizer& ras, const Path& p)
{
    ras.Reset();
    for (const Contour& c : p) {
        ras.MoveTo(c[0].x, c[0].y);
        for (size_t i = 1; i < c.size(); ++i) ras.LineTo(c[i].x, c[i].y);
        ras.ClosePolygon();
    }
}

// Two overlapping stored discs of radius r intersected into a storage.
void BM_ClipIntersect_Stored(benchmark::State& state)
{
    const double r = double(state.range(0));
    ScanlineRasterizer ras;
    ras.SetClipBox(-1, -1, 4 * r + 10, 4 * r + 10);
    PackedScanline sl, sl1, sl2;
    ScanlineStorage a, b, out;
    Fill(ras, Disc(r + 2, r + 2, r));
    a.RenderRasterizer(ras, sl);
    Fill(ras, Disc(1.6 * r + 2, 1.3 * r + 2, r));
    b.RenderRasterizer(ras, sl);
    IntersectShapes(a, b, sl1, sl2, sl, out);
    for (auto _ : state) {
        IntersectShapes(a, b, sl1, sl2, sl, out);
        benchmark::DoNotOptimize(out.GetNumSpans());
    }
    state.counters["spans"] = double(out.GetNumSpans());
    state.counters["area_px"] = double(std::lround(3.14159 * r * r));
    state.counters["ns/span"] = benchmark::Counter(
        double(out.GetNumSpans()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A rasterized disc clipped by a stored disc, drawn into a sink that reads the spans (the
// clipped fill of a renderer, without the pixels).
void BM_ClipIntersect_Fill(benchmark::State& state)
{
    const double r = double(state.range(0));
    ScanlineRasterizer ras;
    ras.SetClipBox(-1, -1, 4 * r + 10, 4 * r + 10);
    PackedScanline sl, sl1, sl2;
    ScanlineStorage clip;
    Fill(ras, Disc(r + 2, r + 2, r));
    clip.RenderRasterizer(ras, sl);
    const Path shape = Disc(1.6 * r + 2, 1.3 * r + 2, r);
    std::uint64_t spans = 0;
    auto sink = [&spans](const PackedScanline& row) { spans += row.GetNumSpans(); };
    Fill(ras, shape);
    IntersectShapes(ras, clip, sl1, sl2, sl, sink);
    for (auto _ : state) {
        spans = 0;
        Fill(ras, shape);
        IntersectShapes(ras, clip, sl1, sl2, sl, sink);
        benchmark::DoNotOptimize(spans);
    }
    state.counters["spans"] = double(spans);
    state.counters["area_px"] = double(std::lround(3.14159 * r * r));
}

BENCHMARK(BM_ClipIntersect_Stored)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Arg(6400)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipIntersect_Fill)
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Arg(6400)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

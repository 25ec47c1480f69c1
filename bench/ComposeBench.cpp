// Speed of the compositing runs and of whole stroke-and-fill pipelines against AGG, the two
// sides alternating (Support/Alternate.h).
//
// Runs: an opaque Normal line at full coverage (a plain row fill, compared with filling the row
// words directly), and Normal runs with per-pixel coverage (the anti-aliased edges of every
// fill) compared with AGG's premultiplied BGRA blend_solid_hspan on the same spans.
//
// Pipelines: a path of 10,000 line segments is stroked and filled into a BGRA page, once
// through the engine (path source, curve flattening, stroke generator, transform, scanline
// rasterizer, clipped solid fill) and once through AGG's own chain (conv_curve, conv_stroke,
// conv_transform, rasterizer_scanline_aa, scanline_p8, renderer_scanline_aa_solid over
// pixfmt_bgra32_pre).

#include <benchmark/benchmark.h>

#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/FillContext.h"
#include "PDF/Render/PathPipeline.h"
#include "PDF/Render/RenderState.h"
#include "Support/Alternate.h"

using namespace mvn::PDF;
using namespace mvn::PDF::Raster;

namespace {

constexpr unsigned kW = 1000;
constexpr unsigned kH = 1000;
constexpr int kStride = kW * 4;

// ---- Runs ----

struct Spans {
    std::vector<std::uint8_t> covers;  // kW covers per row
    Spans()
    {
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> any(0, 255);
        covers.resize(kW);
        // Edge-like coverage: mostly partial values, some full and some empty pixels.
        for (unsigned i = 0; i < kW; ++i) {
            const int r = any(rng);
            covers[i] = static_cast<std::uint8_t>(r < 32 ? 255 : r < 40 ? 0 : any(rng));
        }
    }
};

// A page with a varied, partly transparent premultiplied background.
std::vector<std::uint8_t> MakePage()
{
    std::vector<std::uint8_t> page(static_cast<std::size_t>(kStride) * kH);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> any(0, 255);
    for (std::size_t i = 0; i < page.size(); i += 4) {
        const int a = (i / 4) % 7 == 0 ? any(rng) : 255;
        for (int c = 0; c < 3; ++c) page[i + c] = static_cast<std::uint8_t>(any(rng) * a / 255);
        page[i + 3] = static_cast<std::uint8_t>(a);
    }
    return page;
}

// One side of a run comparison: a page of its own and one pass over all its rows.
struct EngineRuns {
    std::vector<std::uint8_t> page = MakePage();
    RenderingBuffer rbuf{page.data(), kW, kH, kStride};
    RenderState st{&rbuf, 4, 3};
    EngineRuns() { st.UpdateFastPath(); }
    void OpaqueLine(const std::uint8_t* colour)
    {
        for (unsigned y = 0; y < kH; ++y) st.BlendHLine(0, static_cast<int>(y), kW, colour, 255);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    void CoverageSpans(const std::uint8_t* colour, const std::uint8_t* covers)
    {
        for (unsigned y = 0; y < kH; ++y)
            st.BlendSolidHSpan(0, static_cast<int>(y), kW, colour, covers);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
};

struct AggRuns {
    std::vector<std::uint8_t> page = MakePage();
    agg::rendering_buffer rbuf{page.data(), kW, kH, kStride};
    agg::pixfmt_bgra32_pre pixf{rbuf};
    void OpaqueLine(const agg::rgba8& colour)
    {
        for (unsigned y = 0; y < kH; ++y) pixf.blend_hline(0, static_cast<int>(y), kW, colour, 255);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
    void CoverageSpans(const agg::rgba8& colour, const std::uint8_t* covers)
    {
        for (unsigned y = 0; y < kH; ++y)
            pixf.blend_solid_hspan(0, static_cast<int>(y), kW, colour, covers);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
};

// The row words filled directly: the floor for an opaque line.
void PlainFill(std::vector<std::uint8_t>& page, std::uint32_t v)
{
    for (unsigned y = 0; y < kH; ++y) {
        std::uint32_t* row =
            reinterpret_cast<std::uint32_t*>(page.data() + static_cast<std::size_t>(y) * kStride);
        for (unsigned x = 0; x < kW; ++x) row[x] = v;
    }
    benchmark::DoNotOptimize(page.data());
    benchmark::ClobberMemory();
}

const std::uint8_t kOpaque[4] = {10, 20, 30, 255};  // BGRA

void OpaqueLine_vs_Agg(benchmark::State& state)
{
    EngineRuns ours;
    AggRuns agg;
    const agg::rgba8 colour(kOpaque[2], kOpaque[1], kOpaque[0], 255);
    mvn::bench::Alternate(
        state, [&] { ours.OpaqueLine(kOpaque); }, [&] { agg.OpaqueLine(colour); });
    state.counters["same"] = ours.page == agg.page;
}
BENCHMARK(OpaqueLine_vs_Agg)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void OpaqueLine_vs_PlainFill(benchmark::State& state)
{
    EngineRuns ours;
    std::vector<std::uint8_t> plain = MakePage();
    std::uint32_t v;
    std::memcpy(&v, kOpaque, 4);
    mvn::bench::Alternate(
        state, [&] { ours.OpaqueLine(kOpaque); }, [&] { PlainFill(plain, v); });
    state.counters["same"] = ours.page == plain;
}
BENCHMARK(OpaqueLine_vs_PlainFill)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Argument 0: opaque colour; 1: colour alpha 160.
void CoverageSpan_vs_Agg(benchmark::State& state)
{
    const Spans spans;
    EngineRuns ours;
    AggRuns agg;
    const unsigned a = state.range(0) ? 160 : 255;
    const std::uint8_t colour[4] = {
        static_cast<std::uint8_t>(10 * a / 255), static_cast<std::uint8_t>(20 * a / 255),
        static_cast<std::uint8_t>(30 * a / 255), static_cast<std::uint8_t>(a)};
    const agg::rgba8 agg_colour(colour[2], colour[1], colour[0], colour[3]);
    mvn::bench::Alternate(
        state, [&] { ours.CoverageSpans(colour, spans.covers.data()); },
        [&] { agg.CoverageSpans(agg_colour, spans.covers.data()); });
}
BENCHMARK(CoverageSpan_vs_Agg)->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);

// ---- Stroke and fill of a 10,000-segment path ----

// A closed wandering polyline of 10,000 segments over the page: a spiral with a wobble, so
// that it crosses itself, turns both ways and has segments of every direction.
struct TestPath {
    std::vector<std::uint8_t> ops;
    std::vector<double> pts;
    TestPath()
    {
        constexpr int kSegments = 10000;
        for (int i = 0; i <= kSegments; ++i) {
            const double t = i / static_cast<double>(kSegments);
            const double angle = t * 2 * 3.14159265358979 * 12;
            const double r = 40 + 420 * t + 15 * std::sin(t * 900);
            ops.push_back(i == 0 ? 1 : 2);
            pts.push_back(500 + r * std::cos(angle));
            pts.push_back(500 + r * std::sin(angle));
        }
        ops.push_back(6);
    }
};

constexpr double kLineWidth = 3.0;

// Pixels of the two pipelines' pages that differ, and by how much at most.
struct Difference {
    int pixels = 0;
    int maxDelta = 0;
};
Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    Difference d;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        int m = 0;
        for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[i + c]) - int(b[i + c])));
        d.pixels += m != 0;
        d.maxDelta = std::max(d.maxDelta, m);
    }
    return d;
}
std::vector<std::uint8_t> EnginePage();
std::vector<std::uint8_t> AggPage();

// The engine's side: a white page, the path attached once, the clip set to the page.
struct EnginePipeline {
    const TestPath path;
    std::vector<std::uint8_t> page = std::vector<std::uint8_t>(std::size_t(kStride) * kH, 255);
    FillContext ctx;
    PathPipeline pipe;
    EnginePipeline()
    {
        ctx.AttachBuffer(page.data(), kW, kH, kStride, 4, 3);
        ctx.m_clip.Reset();
        ctx.m_clip.IntersectRect(ClipRect(0, 0, kW, kH), ctx.m_rasterizer);
        pipe.GetSource().Attach(path.ops.data(), path.ops.size(), path.pts.data(), path.pts.size());
        pipe.SetMatrix(mvn::Common::Matrix2D());
        pipe.GetStrokeParams().SetWidth(kLineWidth);
        pipe.GetStrokeParams().line_join = StrokeParams::e_miter_join;
        pipe.GetStrokeParams().line_cap = StrokeParams::e_butt_cap;
    }
    void Fill()
    {
        ctx.m_rasterizer.Reset();
        ctx.m_rasterizer.SetFillingRule(ScanlineRasterizer::e_fill_even_odd);
        pipe.AddFillPath(ctx.m_rasterizer);
        FillSolid(ctx, nullptr, DeviceColorSetup{DeviceColor{{40, 80, 120, 255}, 0}});
    }
    void Stroke()
    {
        ctx.m_rasterizer.Reset();
        ctx.m_rasterizer.SetFillingRule(ScanlineRasterizer::e_fill_non_zero);
        pipe.AddStrokePath(ctx.m_rasterizer);
        FillSolid(ctx, nullptr, DeviceColorSetup{DeviceColor{{0, 0, 100, 200}, 0}});
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
};

// AGG's side: the same path in a path_storage and AGG's converter chain over it.
struct AggPipeline {
    using Renderer = agg::renderer_base<agg::pixfmt_bgra32_pre>;
    agg::path_storage path;
    std::vector<std::uint8_t> page = std::vector<std::uint8_t>(std::size_t(kStride) * kH, 255);
    agg::rendering_buffer rbuf{page.data(), kW, kH, kStride};
    agg::pixfmt_bgra32_pre pixf{rbuf};
    Renderer rb{pixf};
    agg::renderer_scanline_aa_solid<Renderer> ren{rb};
    agg::rasterizer_scanline_aa<> ras;
    agg::scanline_p8 sl;
    agg::trans_affine mtx;
    agg::conv_transform<agg::path_storage> fill_transform{path, mtx};
    agg::conv_curve<agg::conv_transform<agg::path_storage>> fill_curve{fill_transform};
    agg::conv_curve<agg::path_storage> stroke_curve{path};
    agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke{stroke_curve};
    agg::conv_transform<agg::conv_stroke<agg::conv_curve<agg::path_storage>>> stroke_transform{
        stroke, mtx};
    AggPipeline()
    {
        const TestPath tp;
        for (std::size_t i = 0, c = 0; i < tp.ops.size(); ++i) {
            if (tp.ops[i] == 1)
                path.move_to(tp.pts[c], tp.pts[c + 1]);
            else if (tp.ops[i] == 2)
                path.line_to(tp.pts[c], tp.pts[c + 1]);
            else
                path.close_polygon();
            if (tp.ops[i] != 6) c += 2;
        }
        ras.clip_box(0, 0, kW, kH);
        stroke.width(kLineWidth);
        stroke.line_join(agg::miter_join);
        stroke.line_cap(agg::butt_cap);
    }
    void Fill()
    {
        ras.reset();
        ras.filling_rule(agg::fill_even_odd);
        ras.add_path(fill_curve);
        ren.color(agg::rgba8(120, 80, 40, 255));
        agg::render_scanlines(ras, sl, ren);
    }
    void Stroke()
    {
        ras.reset();
        ras.filling_rule(agg::fill_non_zero);
        ras.add_path(stroke_transform);
        ren.color(agg::rgba8(100, 0, 0, 200));
        agg::render_scanlines(ras, sl, ren);
        benchmark::DoNotOptimize(page.data());
        benchmark::ClobberMemory();
    }
};

void StrokeAndFill_vs_Agg(benchmark::State& state)
{
    EnginePipeline ours;
    AggPipeline agg;
    mvn::bench::Alternate(
        state,
        [&] {
            ours.Fill();
            ours.Stroke();
        },
        [&] {
            agg.Fill();
            agg.Stroke();
        });
}
BENCHMARK(StrokeAndFill_vs_Agg)->Iterations(100)->Unit(benchmark::kMillisecond);

// Both pipelines paint the same page: pixels that differ (by the rounding of edge coverage).
void StrokeAndFill_Difference(benchmark::State& state)
{
    const std::vector<std::uint8_t> a = EnginePage();
    const std::vector<std::uint8_t> b = AggPage();
    const Difference d = Compare(a, b);
    for (auto _ : state) benchmark::DoNotOptimize(d.pixels);
    int painted = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        painted += a[i] != 255 || a[i + 1] != 255 || a[i + 2] != 255;
    state.counters["painted"] = painted;
    state.counters["differing"] = d.pixels;
    state.counters["max_delta"] = d.maxDelta;
}
BENCHMARK(StrokeAndFill_Difference)->Iterations(1);

// The same, stroke only.
void Stroke_vs_Agg(benchmark::State& state)
{
    EnginePipeline ours;
    AggPipeline agg;
    mvn::bench::Alternate(
        state, [&] { ours.Stroke(); }, [&] { agg.Stroke(); });
}
BENCHMARK(Stroke_vs_Agg)->Iterations(100)->Unit(benchmark::kMillisecond);

// The page each side paints, for the comparison of the two.
std::vector<std::uint8_t> EnginePage()
{
    EnginePipeline e;
    e.Fill();
    e.Stroke();
    return e.page;
}

std::vector<std::uint8_t> AggPage()
{
    AggPipeline a;
    a.Fill();
    a.Stroke();
    return a.page;
}

}  // namespace

BENCHMARK_MAIN();

#pragma once
// Fills of a rasterized shape through the clip stack: with a clip shape, the shape is
// intersected with the top clip shape row by row and the result drawn (the cancel byte is
// tested after every row); without one the shape is swept directly. Solid fills draw one
// colour; span fills draw the colours of a span generator.
//
// The colour set-up of a fill depends on colour spaces and overprint, which the page renderer
// owns; it is passed in as a callable:
// - solid fills: setup(RenderState&, DeviceColor& fill_colour) records the overprint state of
//   the fill and writes its device colour;
// - span fills: setup(RenderState&) records the overprint state of the fill.
// The fast path is re-evaluated after the set-up, and the compositing state is reset at the
// end of every fill, also when the set-up, the generator or the drawing raises an error.

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/FillContext.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Render/ScanlineBoolean.h"
#include "PDF/Render/ScanlineRender.h"

namespace mvn {
namespace PDF {
namespace Raster {

// Resets the compositing state when a fill ends, however it ends.
class FillResetGuard {
public:
    explicit FillResetGuard(RenderState& state) : m_state(state) {}
    FillResetGuard(const FillResetGuard&) = delete;
    FillResetGuard& operator=(const FillResetGuard&) = delete;
    ~FillResetGuard() { m_state.Reset(); }

private:
    RenderState& m_state;
};

// Set-up of a solid fill whose device colour is already known: no overprint.
struct DeviceColorSetup {
    DeviceColor colour;
    void operator()(RenderState& state, DeviceColor& out) const
    {
        state.m_fill_overprint = 0;
        out = colour;
    }
};

// Set-up of a span fill without overprint (pre-rendered pattern tiles, masks).
struct NoOverprintSetup {
    void operator()(RenderState& state) const { state.m_fill_overprint = 0; }
};

// Fills the rasterizer's shape with one colour through the given renderer.
template <class Renderer, class ColorSetup>
void FillSolidClipped(ScanlineRasterizer& ras, FillContext& ctx, Renderer& ren, ColorSetup&& setup)
{
    FillResetGuard guard(ctx.m_state);
    setup(ctx.m_state, ctx.m_fill_color);
    ctx.m_state.UpdateFastPath();

    if (ScanlineStorage* shape = ctx.m_clip.GetTopShape()) {
        const DeviceColor colour = ctx.m_fill_color;
        if (ctx.m_anti_alias) {
            auto sink = [&](const PackedScanline& sl) { RenderScanlineSolid(sl, ren, colour.c); };
            IntersectShapes(ras, *shape, ctx.m_clip_scanline1, ctx.m_clip_scanline2, ctx.m_scanline,
                            sink, ctx.m_cancel);
        } else {
            auto sink = [&](const PackedScanline& sl) {
                RenderScanlineBinSolid(sl, ren, colour.c);
            };
            IntersectShapes(ras, *shape, ctx.m_clip_scanline1, ctx.m_clip_scanline2, ctx.m_scanline,
                            sink, ctx.m_cancel);
        }
    } else if (ctx.m_anti_alias) {
        RenderScanlinesSolid(ras, ctx.m_scanline, ren, ctx.m_fill_color.c);
    } else {
        RenderScanlinesBinSolid(ras, ctx.m_bin_scanline, ren, ctx.m_fill_color.c);
    }
}

// Fills the shape held in the rasterizer (the context's own when null) with one colour,
// through the multi-box renderer when the context draws through it, else the single-box one.
template <class ColorSetup>
void FillSolid(FillContext& ctx, ScanlineRasterizer* ras, ColorSetup&& setup)
{
    ScanlineRasterizer& r = ras ? *ras : ctx.m_rasterizer;
    if (ctx.m_use_multi_clip)
        FillSolidClipped(r, ctx, ctx.m_multi_clip, setup);
    else
        FillSolidClipped(r, ctx, ctx.m_renderer, setup);
}

// Fills the rasterizer's shape with a span generator's colours through the given renderer.
template <class Renderer, class Generator, class Setup>
void RenderSpansClipped(FillContext& ctx, ScanlineRasterizer& ras, Renderer& ren, Generator& gen,
                        Setup&& setup)
{
    FillResetGuard guard(ctx.m_state);
    setup(ctx.m_state);
    ctx.m_state.UpdateFastPath();
    if (IsEmptyGenerator(gen)) return;

    if (ScanlineStorage* shape = ctx.m_clip.GetTopShape()) {
        gen.Prepare();
        if (ctx.m_anti_alias) {
            auto sink = [&](const PackedScanline& sl) {
                RenderScanlineSpans<true>(sl, ren, ctx.m_span_colors, gen);
            };
            IntersectShapes(ras, *shape, ctx.m_clip_scanline1, ctx.m_clip_scanline2, ctx.m_scanline,
                            sink, ctx.m_cancel);
        } else {
            auto sink = [&](const PackedScanline& sl) {
                RenderScanlineSpans<false>(sl, ren, ctx.m_span_colors, gen);
            };
            IntersectShapes(ras, *shape, ctx.m_clip_scanline1, ctx.m_clip_scanline2, ctx.m_scanline,
                            sink, ctx.m_cancel);
        }
    } else {
        RenderScanlines(ras, ctx.m_scanline, ren, ctx.m_span_colors, gen, ctx.m_cancel,
                        ctx.m_anti_alias);
    }
}

// The span fill through the context's renderer of choice; a null rasterizer means the
// context's own.
template <class Generator, class Setup>
void DispatchSpansClipped(FillContext& ctx, ScanlineRasterizer* ras, Generator& gen, Setup&& setup)
{
    ScanlineRasterizer& r = ras ? *ras : ctx.m_rasterizer;
    if (ctx.m_use_multi_clip)
        RenderSpansClipped(ctx, r, ctx.m_multi_clip, gen, setup);
    else
        RenderSpansClipped(ctx, r, ctx.m_renderer, gen, setup);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

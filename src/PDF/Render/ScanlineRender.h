#pragma once
// Render loops: a shape is swept row by row into a scanline and every span of a row is drawn
// through a renderer (BaseRenderer or MultiClipRenderer), either in one colour or in colours
// that a span generator produces.
//
// A span generator has Prepare(), called once before the first row of a fill, and
// Generate(colours, x, y, len), which writes len colours for pixels x..x+len-1 of row y.

#include "PDF/Render/BaseRenderer.h"
#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/BlendModes.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/RenderingBuffer.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/SpanBuffer.h"

#include <atomic>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

inline unsigned SpanLength(std::int32_t len)
{
    return len < 0 ? 0u - static_cast<unsigned>(len) : static_cast<unsigned>(len);
}

inline bool IsCancelled(const std::atomic<std::uint8_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

// Whether a generator has nothing to draw (an image whose data does not cover it): the fill
// then ends without sweeping. Generators without IsEmpty() always draw.
template <class Generator>
inline bool IsEmptyGenerator(const Generator& gen)
{
    if constexpr (requires { gen.IsEmpty(); })
        return gen.IsEmpty();
    else
        return false;
}

// ---- One colour ----

// Solid runs as one line with their single cover, cell runs with their covers.
template <class Renderer>
void RenderScanlineSolid(const PackedScanline& sl, Renderer& ren, const std::uint8_t* colour)
{
    const int y = sl.GetY();
    for (const PackedScanline::Span& s : sl) {
        if (s.len < 0)
            ren.BlendHLine(s.x, y, s.x + static_cast<int>(SpanLength(s.len)) - 1, colour,
                           *s.covers);
        else
            ren.BlendSolidHSpan(s.x, y, s.len, colour, s.covers);
    }
}

// Every run at full cover (anti-aliasing off); for binary and packed scanlines.
template <class Scanline, class Renderer>
void RenderScanlineBinSolid(const Scanline& sl, Renderer& ren, const std::uint8_t* colour)
{
    const int y = sl.GetY();
    for (const auto& s : sl)
        ren.BlendHLine(s.x, y, s.x + static_cast<int>(SpanLength(s.len)) - 1, colour, 255);
}

// Sweeps the rasterizer's shape; nothing when it has no cells. No cancel test.
template <class Renderer>
void RenderScanlinesSolid(ScanlineRasterizer& ras, PackedScanline& sl, Renderer& ren,
                          const std::uint8_t* colour)
{
    if (!ras.RewindScanlines()) return;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    while (ras.SweepScanline(sl)) RenderScanlineSolid(sl, ren, colour);
}

template <class Renderer>
void RenderScanlinesBinSolid(ScanlineRasterizer& ras, BinaryScanline& sl, Renderer& ren,
                             const std::uint8_t* colour)
{
    if (!ras.RewindScanlines()) return;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    while (ras.SweepScanline(sl)) RenderScanlineBinSolid(sl, ren, colour);
}

// ---- Span generators ----

// One row: the generator fills the colours of each span, which are blended with the span's
// covers (Covers) or at full cover.
template <bool Covers, class Renderer, class Generator>
void RenderScanlineSpans(const PackedScanline& sl, Renderer& ren, SpanColorBuffer& buffer,
                         Generator& gen)
{
    const int y = sl.GetY();
    for (const PackedScanline::Span& s : sl) {
        const unsigned len = SpanLength(s.len);
        DeviceColor* colours = buffer.Allocate(len);
        gen.Generate(colours, s.x, y, len);
        if (!Covers)
            ren.BlendColorHSpan(s.x, y, static_cast<int>(len), colours, nullptr, 255);
        else if (s.len < 0)
            ren.BlendColorHSpan(s.x, y, static_cast<int>(len), colours, nullptr, *s.covers);
        else
            ren.BlendColorHSpan(s.x, y, static_cast<int>(len), colours, s.covers, 255);
    }
}

template <class Renderer, class Generator>
void RenderScanlineSpans(const PackedScanline& sl, Renderer& ren, SpanColorBuffer& buffer,
                         Generator& gen, bool covers)
{
    if (covers)
        RenderScanlineSpans<true>(sl, ren, buffer, gen);
    else
        RenderScanlineSpans<false>(sl, ren, buffer, gen);
}

// The render loop of span generators: rewind, prepare the generator once, then draw row by row;
// stops after the current row once the cancel byte is set.
template <bool Covers, class Renderer, class Generator>
void RenderScanlines(ScanlineRasterizer& ras, PackedScanline& sl, Renderer& ren,
                     SpanColorBuffer& buffer, Generator& gen,
                     const std::atomic<std::uint8_t>* cancel)
{
    if (IsEmptyGenerator(gen) || !ras.RewindScanlines()) return;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    gen.Prepare();
    while (ras.SweepScanline(sl)) {
        RenderScanlineSpans<Covers>(sl, ren, buffer, gen);
        if (IsCancelled(cancel)) return;
    }
}

template <class Renderer, class Generator>
void RenderScanlines(ScanlineRasterizer& ras, PackedScanline& sl, Renderer& ren,
                     SpanColorBuffer& buffer, Generator& gen,
                     const std::atomic<std::uint8_t>* cancel, bool covers)
{
    if (covers)
        RenderScanlines<true>(ras, sl, ren, buffer, gen, cancel);
    else
        RenderScanlines<false>(ras, sl, ren, buffer, gen, cancel);
}

// ---- One-channel 8-bit targets (masks) ----

// One row of (value, alpha) colours into an 8-bit buffer, cut to the box and to the columns
// columns(y, x1, x2) leaves of it (inclusive; they start as the box's): only the pixels drawn are
// generated.
template <bool Covers, class Generator, class Columns>
void RenderScanlineGray(const PackedScanline& sl, const RenderingBuffer& target,
                        const PixelBox& box, GraySpanBuffer& buffer, Generator& gen,
                        Columns& columns)
{
    const int y = sl.GetY();
    if (y < box.y1 || y > box.y2) {
        return;
    }
    int x1 = box.x1;
    int x2 = box.x2;
    columns(y, x1, x2);
    if (x1 > x2) return;
    for (const PackedScanline::Span& s : sl) {
        const unsigned len = SpanLength(s.len);
        int x = s.x;
        int n = static_cast<int>(len);
        const std::uint8_t* covers = Covers && s.len > 0 ? s.covers : nullptr;
        const unsigned cover = Covers && s.len < 0 ? *s.covers : 255;
        if (x < x1) {
            const int d = x1 - x;
            n -= d;
            if (n <= 0) continue;
            if (covers) covers += d;
            x = x1;
        }
        if (static_cast<long long>(x) + n > static_cast<long long>(x2) + 1) {
            n = x2 - x + 1;
            if (n <= 0) continue;
        }
        GrayColor* colours = buffer.Allocate(static_cast<unsigned>(n));
        gen.Generate(colours, x, y, static_cast<unsigned>(n));
        BlendGrayHSpan(target, colours, x, y, static_cast<unsigned>(n), covers, cover);
    }
}

// The render loop of one-channel generators into an 8-bit buffer, clipped to the box (which is
// cut to the buffer first) and to the columns `columns` leaves of each row (see
// RenderScanlineGray; by default all).
template <class Generator, class Columns>
void RenderScanlines(ScanlineRasterizer& ras, PackedScanline& sl, const RenderingBuffer& target,
                     PixelBox box, GraySpanBuffer& buffer, Generator& gen,
                     const std::atomic<std::uint8_t>* cancel, bool covers, Columns&& columns)
{
    if (box.x1 < 0) box.x1 = 0;
    if (box.y1 < 0) box.y1 = 0;
    if (box.x2 > static_cast<int>(target.GetWidth()) - 1)
        box.x2 = static_cast<int>(target.GetWidth()) - 1;
    if (box.y2 > static_cast<int>(target.GetHeight()) - 1)
        box.y2 = static_cast<int>(target.GetHeight()) - 1;
    if (box.IsEmpty() || IsEmptyGenerator(gen) || !ras.RewindScanlines()) return;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    gen.Prepare();
    while (ras.SweepScanline(sl)) {
        if (covers)
            RenderScanlineGray<true>(sl, target, box, buffer, gen, columns);
        else
            RenderScanlineGray<false>(sl, target, box, buffer, gen, columns);
        if (IsCancelled(cancel)) return;
    }
}

template <class Generator>
void RenderScanlines(ScanlineRasterizer& ras, PackedScanline& sl, const RenderingBuffer& target,
                     PixelBox box, GraySpanBuffer& buffer, Generator& gen,
                     const std::atomic<std::uint8_t>* cancel, bool covers)
{
    RenderScanlines(ras, sl, target, box, buffer, gen, cancel, covers, [](int, int&, int&) {});
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// The viewer's drawing of marks: closed polygons from its integer-coordinate rasterizer filled
// at full coverage through a marking format (tint or inversion) and a renderer, and one-pixel
// rectangle outlines. These loops do not test a cancel byte.

#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/IntegerScanlineRasterizer.h"

#include <agg_path_storage.h>

#include <algorithm>

namespace mvn {
namespace PDF {
namespace Raster {

// The viewer's path store: blocks of 256 vertices, each two doubles and a command byte.
using VertexBlockStorage = agg::path_storage;

// Sweeps the rasterizer's shape (closing an open polygon) into binary scanlines and paints
// every run through the renderer (BaseRenderer or MultiClipRenderer, which cut it to their
// boxes) and the marking format.
template <class Renderer, class Format>
void RenderScanlines(IntegerScanlineRasterizer& ras, BinaryScanline& sl, Renderer& ren,
                     Format& format)
{
    if (!ras.RewindScanlines()) return;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    while (ras.SweepScanline(sl)) {
        const int y = sl.GetY();
        for (const BinaryScanline::Span& s : sl) ren.PaintHLine(format, s.x, y, s.x + s.len - 1);
    }
}

// Fills the closed quadrilateral `pts` (four device points, x then y) at full coverage as the
// rasterizer would, through the renderer and the marking format; the rasterizer is reset and
// keeps its clip box. A quad whose sides alternate horizontal and vertical in 24.8 (the
// highlights of text on upright and quarter-turned pages) is a box, filled without the cell
// store: a pixel's coverage is the product of its overlaps with the box in 1/256 of a pixel
// each way, and the sweep rounds it to a level above 0 from a product of 128 on.
template <class Renderer, class Format>
void FillQuad(IntegerScanlineRasterizer& ras, BinaryScanline& sl, Renderer& ren, Format& format,
              const double pts[8])
{
    int p[8];
    for (int k = 0; k < 8; ++k) p[k] = IntegerLineClipper::FromDevice(pts[k]);
    const auto horizontal = [&](int k) { return p[2 * k + 1] == p[(2 * k + 3) % 8]; };
    const auto vertical = [&](int k) { return p[2 * k] == p[(2 * k + 2) % 8]; };
    const bool box = (horizontal(0) && vertical(1) && horizontal(2) && vertical(3)) ||
                     (vertical(0) && horizontal(1) && vertical(2) && horizontal(3));
    const IntegerLineClipper& clip = ras.GetClipper();
    if (!box || !clip.IsClipping()) {
        ras.Reset();
        ras.MoveTo(pts[0], pts[1]);
        for (int k = 2; k < 8; k += 2) ras.LineTo(pts[k], pts[k + 1]);
        RenderScanlines(ras, sl, ren, format);
        return;
    }
    // The box cut to the clip box, as the clipper cuts its sides.
    const int x1 = std::max(std::min({p[0], p[2], p[4]}), clip.GetX1());
    const int x2 = std::min(std::max({p[0], p[2], p[4]}), clip.GetX2());
    const int y1 = std::max(std::min({p[1], p[3], p[5]}), clip.GetY1());
    const int y2 = std::min(std::max({p[1], p[3], p[5]}), clip.GetY2());
    if (x1 >= x2 || y1 >= y2) return;
    const auto overlap = [](int lo, int hi, int cell) {
        return std::min(hi, (cell + 1) * kSubpixelScale) - std::max(lo, cell * kSubpixelScale);
    };
    constexpr int kLeast = kSubpixelScale * kSubpixelScale / 512;  // half a level
    const int first_col = x1 >> kSubpixelShift, last_col = (x2 - 1) >> kSubpixelShift;
    for (int y = y1 >> kSubpixelShift; y <= (y2 - 1) >> kSubpixelShift; ++y) {
        const int oy = overlap(y1, y2, y);
        int a = first_col, b = last_col;
        while (a <= b && overlap(x1, x2, a) * oy < kLeast) ++a;
        while (b >= a && overlap(x1, x2, b) * oy < kLeast) --b;
        if (a <= b) ren.PaintHLine(format, a, y, b);
    }
}

// One-pixel outline of the rectangle as four runs: top x1..x2-1 at y1, right y1..y2-1 at x2,
// bottom x1+1..x2 at y2, left y1+1..y2 at x1.
template <class Renderer, class Format, class Colour>
void DrawRectangleOutline(Renderer& ren, Format& format, int x1, int y1, int x2, int y2,
                          const Colour& c)
{
    ren.CopyHLine(format, x1, y1, x2 - 1, c);
    ren.CopyVLine(format, x2, y1, y2 - 1, c);
    ren.CopyHLine(format, x1 + 1, y2, x2, c);
    ren.CopyVLine(format, x1, y1 + 1, y2, c);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

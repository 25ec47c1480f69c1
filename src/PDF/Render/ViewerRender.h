#pragma once
// The viewer's drawing of marks: closed polygons from its integer-coordinate rasterizer filled
// at full coverage through a marking format (tint or inversion) and a renderer, and one-pixel
// rectangle outlines. These loops do not test a cancel byte.

#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/IntegerScanlineRasterizer.h"

#include <agg_path_storage.h>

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

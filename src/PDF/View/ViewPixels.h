#pragma once
// Small geometry shared by the viewer's source files: canvas rectangles in buffer pixels,
// half-open pixel rectangles and the viewer's colour words (0xRRGGBBAA).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "PDF/PageLayout.h"
#include "PDF/Rect.h"
#include "PDF/Render/PixelGrid.h"
#include "PDF/Render/ViewerPixelFormats.h"

namespace mvn {
namespace PDF {
namespace ViewPixels {

// Area of the overlap of two rectangles, 0 when they do not meet.
inline double OverlapArea(const Rect& a, const Rect& b)
{
    const double w = std::min(a.x2, b.x2) - std::max(a.x1, b.x1);
    const double h = std::min(a.y2, b.y2) - std::max(a.y1, b.y1);
    return w > 0 && h > 0 ? w * h : 0;
}

inline bool Meets(const Rect& a, const Rect& b) { return OverlapArea(a, b) > 0; }

inline Rect RectOf(const PageLayout::PageRect& r)
{
    return Rect(r.x, r.y, r.x + r.width, r.y + r.height);
}

// The colour bytes of a colour word.
inline Raster::ViewerColor ColorOf(std::uint32_t rgba)
{
    return Raster::ViewerColor{
        static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
        static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

inline std::uint32_t ColorWord(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
           static_cast<std::uint32_t>(b) << 8 | 0xffu;
}

// Whole-pixel width of an exposed strip: the truncated strip and the pixel it reaches into.
inline int StripPixels(double strip) { return strip > 0 ? static_cast<int>(strip) + 1 : 0; }

using PixelRect = std::array<int, 4>;  // x1, y1, x2, y2, half-open

inline bool Clip(PixelRect& r, const PixelRect& by)
{
    r[0] = std::max(r[0], by[0]);
    r[1] = std::max(r[1], by[1]);
    r[2] = std::min(r[2], by[2]);
    r[3] = std::min(r[3], by[3]);
    return r[0] < r[2] && r[1] < r[3];
}

// The pixel at or below a position, in the range of 32-bit pixel numbers: positions left of or
// above the origin round the same way as the others, and a position a rounding away from a
// pixel edge is on it (Raster::OnPixelGrid), so that what is drawn does not depend on where
// the window or a region begins, nor on the scrolls that brought it there.
inline int FloorPixel(double d)
{
    return static_cast<int>(
        std::clamp(std::floor(Raster::OnPixelGrid(d)), -2147483520.0, 2147483520.0));
}

// A rectangle already in pixels, normalised, widened by half a pixel and taken to the pixels
// at or below its corners.
inline PixelRect InflateToPixels(Rect r)
{
    r.Normalize();
    r.Inflate(0.5);
    return {FloorPixel(r.x1), FloorPixel(r.y1), FloorPixel(r.x2), FloorPixel(r.y2)};
}

// A canvas rectangle in buffer pixels: mapped, widened by half a pixel and taken to pixels.
inline PixelRect ToPixels(const Rect& area, double h, double v, double zoom)
{
    return InflateToPixels(Rect((area.x1 - h) * zoom, (area.y1 - v) * zoom, (area.x2 - h) * zoom,
                                (area.y2 - v) * zoom));
}

}  // namespace ViewPixels
}  // namespace PDF
}  // namespace mvn

#pragma once
// Device positions on a grid of 2^-20 pixel, for the decisions that take a position to whole
// pixels (a rectangle's edges aligned to the pixel grid, a page's cell in the view buffer).
//
// A position that lies on a pixel edge (or on another threshold of such a decision: the half
// pixel of a rounding, the tenth of a coverage rule) in exact arithmetic comes out of its
// matrix a rounding above or below it, and which one depends on the matrix's translation:
// where the drawn part of a page begins (a window, a strip exposed by scrolling, a tile) and
// the path the scroll position took to get there. Taken to the grid first, such a position is
// one and the same grid point whatever the translation, so a part of a page is aligned
// exactly as the whole page is. The grid is far below the 1/256 pixel the scanline engine
// resolves and far above the rounding of positions of millions of pixels. A position goes to
// one grid point or the next only at their midpoint, an odd multiple of 2^-21 pixel, where no
// threshold is.

#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

// The grid point nearest to v (pixels); v itself when it is not finite (from 2^32 pixels on,
// every position is a grid point).
inline double OnPixelGrid(double v)
{
    constexpr double kSteps = 1048576.0;  // 2^20: scaling by it is exact
    const double g = std::round(v * kSteps) / kSteps;
    return std::isfinite(g) ? g : v;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::Platform::Gdi::Pen: how Graphics strokes a path. Dash lengths and the dash offset are
// in pen widths (a length of 1 is one line width long); a width of 0 draws the thinnest line
// the device shows, one device pixel wide, and its dashes are measured in that pixel.

#include <cstdint>
#include <vector>

namespace mvn {
namespace Platform {
namespace Gdi {

enum class LineCap { e_flat, e_round, e_square };
enum class LineJoin { e_miter, e_round, e_bevel };

struct Pen {
    std::uint32_t argb = 0xFF000000u;  // straight alpha
    double width = 1;
    LineCap cap = LineCap::e_flat;
    LineJoin join = LineJoin::e_miter;
    double miter_limit = 10;
    std::vector<double> dashes;  // dash, gap, dash, gap, ... in pen widths; empty: solid
    double dash_offset = 0;      // in pen widths
};

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn

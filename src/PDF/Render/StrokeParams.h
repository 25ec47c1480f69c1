#pragma once
// The geometry of a stroke: half the line width, caps, joins, miter limits and the precision of
// round joins and caps.

#include <algorithm>

namespace mvn {
namespace PDF {
namespace Raster {

class StrokeParams {
public:
    enum LineCap { e_butt_cap = 0, e_square_cap = 1, e_round_cap = 2, e_triangle_cap = 3 };
    enum LineJoin {
        e_miter_join = 0,
        e_miter_join_revert = 1,  // miter reverting to bevel beyond the limit
        e_round_join = 2,
        e_bevel_join = 3,
        e_miter_join_round = 4,  // miter reverting to round beyond the limit
    };
    enum InnerJoin { e_inner_bevel = 0, e_inner_miter = 1, e_inner_jag = 2, e_inner_round = 3 };

    // w is the full line width; the stroke reaches w / 2 to each side.
    void SetWidth(double w)
    {
        width = w * 0.5;
        if (width < 0) {
            width_abs = -width;
            width_sign = -1;
        } else {
            width_abs = width;
            width_sign = 1;
        }
        width_eps = width / 1024.0;
    }

    // Width, miter limit, cap and join from a graphics state (GetMiterLimit, GetLineCap,
    // GetLineJoin): PDF caps 0 butt, 1 round, 2 square; joins 0 miter (reverting to bevel),
    // 1 round, 2 bevel. Other cap or join values keep the previous setting.
    template <class GState>
    void SetFromGState(double line_width, const GState& gs)
    {
        SetWidth(line_width);
        miter_limit = gs.GetMiterLimit();
        switch (gs.GetLineCap()) {
        case 0: line_cap = e_butt_cap; break;
        case 1: line_cap = e_round_cap; break;
        case 2: line_cap = e_square_cap; break;
        default: break;
        }
        switch (gs.GetLineJoin()) {
        case 0: line_join = e_miter_join_revert; break;
        case 1: line_join = e_round_join; break;
        case 2: line_join = e_bevel_join; break;
        default: break;
        }
    }

    // Round joins and caps keep within this distance (device pixels) of their arcs, at every
    // scale: a chord this far inside its arc takes at most 8 of 255 levels off a pixel of the
    // edge, and a dot of 4 pixels radius keeps 99% of its area.
    static constexpr double kArcPrecision = 1.0 / 32;

    // A wide stroke's outline is flattened to this share of its half width where that is
    // coarser than the device precision: only strokes some thousands of pixels wide, wider
    // than the drawn area, are flattened more coarsely, and their joins, caps and curves then
    // take as many points whatever the width.
    static constexpr double kWidePrecision = 1.0 / 16384;
    // The share for round joins and caps, which are flattened more finely (kArcPrecision): it
    // takes over from the same width of some 4096 pixels.
    static constexpr double kWideArcPrecision = kWidePrecision / 4;

    // The largest distance the chords of a round join or cap keep from their arc (the units
    // of the width).
    double ArcTolerance() const
    {
        return std::max(kArcPrecision / approx_scale, width_abs * kWideArcPrecision);
    }

    double width = 0.5;  // half the line width, signed
    double width_abs = 0.5;
    double width_eps = 0.5 / 1024.0;
    int width_sign = 1;
    double miter_limit = 4.0;
    double inner_miter_limit = 1.01;
    // The scale from the units of the width to device pixels (the path pipeline sets its
    // approximation scale), by which round joins and caps are flattened to the device.
    double approx_scale = 1.0;
    int line_cap = e_butt_cap;
    int line_join = e_miter_join;
    int inner_join = e_inner_miter;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

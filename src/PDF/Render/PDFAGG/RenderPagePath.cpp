// Path elements of the render context: fill, stroke and clip, the device path with its
// pixel alignment, and the fill-and-stroke knockout of translucent paths.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Common/ExactCrossing.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PixelGrid.h"
#include "PDF/Render/ScanlineBoolean.h"

namespace mvn {
namespace PDF {

using Raster::ScanlineRasterizer;

namespace {

// Rounded 1/sqrt(2), so (k, k) is a unit vector and the identity gives a scale of about 1. A
// matrix that scales by 3 and 4 gives sqrt(4.5 + 8), about 3.54, a value between its two factors.
constexpr double kDiagonal = 0.707106781;

// Length of the matrix applied to the diagonal (k, k): the scale of user lengths on the
// device.
double DiagonalScale(const Common::Matrix2D& m)
{
    const double x = kDiagonal * (m.m_a + m.m_c);
    const double y = kDiagonal * (m.m_b + m.m_d);
    return std::sqrt(x * x + y * y);
}

// Both entries zero, both non-zero with a ratio within 1 %, or (when one of them is zero) not
// uniform. The ratio of two zeros is taken as uniform, so that the identity, pure scales and
// quarter turns count as uniform.
bool RatioUniform(double p, double q)
{
    if (p == 0 && q == 0) return true;
    if (p == 0 || q == 0) return false;
    const double r = std::fabs(q / p);
    return r >= 0.99 && r <= 1.01;
}

// The ratios ignore signs, so mirrored matrices pass as well. AddStrokePath asks this before it
// strokes on the device, where a single number has to stand in for the whole matrix; a scale by 2
// and 3 has the ratio 1.5 and is refused.
bool IsUniform(const Common::Matrix2D& m)
{
    return RatioUniform(m.m_a, m.m_d) && RatioUniform(m.m_c, m.m_b);
}

// The equality test comes first so that dx is never 0 in the division; a segment of no length
// therefore counts as vertical. A lean of 0.4 pixel needs a height of at least 11.456 (0.4 *
// 28.64).
bool IsVerticalSegment(double x0, double y0, double x1, double y1)
{
    if (x0 == x1) return true;
    const double dx = std::fabs(x1 - x0);
    return dx <= 0.5 && std::fabs(y1 - y0) / dx >= 28.64;
}

// The mirror of the vertical test, written as rise over run. A rise of 0.3 pixel needs a width of
// about 8.6. With x0 == x1 and a rise, the division gives infinity and the test fails as it
// should.
bool IsHorizontalSegment(double x0, double y0, double x1, double y1)
{
    if (y0 == y1) return true;
    const double dy = std::fabs(y1 - y0);
    return dy <= 0.5 && dy / std::fabs(x1 - x0) <= 0.035;
}

// A box of at most 10 pixels in one direction, more than 3 in one, non-empty in both.
bool PassesBoxTest(double w, double h)
{
    return (w <= 10 || h <= 10) && (w > 3 || h > 3) && w > 0 && h > 0;
}

// Starts inside out, so the first Add sets all four sides. With no point added the width and
// height stay negative, which PassesBoxTest rejects.
struct Box {
    double x1 = DBL_MAX;
    double y1 = DBL_MAX;
    double x2 = -DBL_MAX;
    double y2 = -DBL_MAX;
    void Add(double x, double y)
    {
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
};

// Every vertex within 0.35 pixel of a vertical or a horizontal edge of the box.
bool VerticesOnBox(const double* c, std::size_t points, const Box& b)
{
    for (std::size_t i = 0; i < points; ++i) {
        const double x = c[2 * i];
        const double y = c[2 * i + 1];
        const bool on_x = std::fabs(x - b.x1) <= 0.35 || std::fabs(x - b.x2) <= 0.35;
        const bool on_y = std::fabs(y - b.y1) <= 0.35 || std::fabs(y - b.y2) <= 0.35;
        // Being near one side on one axis is enough, so a vertex in the middle of an edge passes;
        // only vertices inside the box fail.
        if (!on_x && !on_y) return false;
    }
    return true;
}

// The box snapped to whole pixels: the thin direction outward for clips and by coverage for
// fills, the other direction to the nearest pixel edge.
Box SnapBox(const Box& b, int kind)
{
    Box r;
    // A square counts as thin in x, since the comparison is strict.
    const bool thin_y = b.y2 - b.y1 < b.x2 - b.x1;
    auto thin = [kind](double lo_in, double hi_in, double& lo, double& hi) {
        // The clip box grows by half a pixel on both sides of its thin direction and is not
        // rounded here, so its thin edges may still be fractional.
        if (kind == RenderPage::e_align_clip) {
            lo = lo_in - 0.5;
            hi = hi_in + 0.5;
            return;
        }
        // A pixel is taken once the box reaches about a tenth into it. From 10.5 to 12.3 gives 10
        // to 13, which is at least a pixel longer than the real 1.8, so the far edge comes back to
        // 12. From 10.95 to 11.05 both ends give 11, and the last step widens that to one pixel so
        // that the shape does not vanish.
        lo = std::floor(lo_in + 0.1);
        hi = std::floor(hi_in + 0.9);
        if (hi - lo >= (hi_in - lo_in) + 1) hi -= 1;
        if (lo == hi) hi = lo + 1;
    };
    // This direction cannot collapse to nothing: the callers pass only boxes that met
    // PassesBoxTest, so the longer side is over 3 pixels.
    auto round = [](double lo_in, double hi_in, double& lo, double& hi) {
        lo = std::floor(lo_in + 0.5);
        hi = std::floor(hi_in + 0.5);
    };
    if (thin_y) {
        thin(b.y1, b.y2, r.y1, r.y2);
        round(b.x1, b.x2, r.x1, r.x2);
    } else {
        thin(b.x1, b.x2, r.x1, r.x2);
        round(b.y1, b.y2, r.y1, r.y2);
    }
    return r;
}

// Moves every vertex to the snapped coordinates of the box edge it lies on (the nearer one).
void MoveOntoBox(double* c, std::size_t points, const Box& from, const Box& to)
{
    for (std::size_t i = 0; i < points; ++i) {
        double& x = c[2 * i];
        double& y = c[2 * i + 1];
        // Both coordinates are always replaced, so each vertex ends on a corner of the target box,
        // and a tie goes to the low edge.
        x = std::fabs(x - from.x1) <= std::fabs(x - from.x2) ? to.x1 : to.x2;
        y = std::fabs(y - from.y1) <= std::fabs(y - from.y2) ? to.y1 : to.y2;
    }
}

// Twice the signed area of a polygon.
double PolygonArea2(const double* c, std::size_t points)
{
    // The sign tells the orientation and AlignSubpath uses it for that. The corners (0,0), (1,0),
    // (1,1), (0,1) add up to +2; in reverse order they give -2.
    double a = 0;
    for (std::size_t i = 0; i < points; ++i) {
        const std::size_t j = (i + 1) % points;
        a += c[2 * i] * c[2 * j + 1] - c[2 * j] * c[2 * i + 1];
    }
    return a;
}

// One axis of IsRectangle; v[i] is the coordinate of corner i on that axis.
bool SnapAxis(double* v)
{
    const int partner = std::fabs(v[0] - v[3]) >= std::fabs(v[0] - v[1]) ? 1 : 3;
    const int other1 = partner == 1 ? 2 : 1;
    const int other2 = partner == 1 ? 3 : 2;
    if (std::fabs(v[0] - v[partner]) > 0.5) return false;
    const double lo1 = std::min(v[0], v[partner]);
    const double hi1 = std::max(v[0], v[partner]);
    const double lo2 = std::min(v[other1], v[other2]);
    const double hi2 = std::max(v[other1], v[other2]);
    const bool second_close = hi2 - lo2 <= 0.5;
    if (hi1 <= lo2) {
        const double first = std::floor(lo1);
        v[0] = v[partner] = first;
        if (!second_close) return false;
        double second = std::floor(hi2 + 0.9);
        // Both edges can land on one pixel line, as with 10.0 and 10.05; the upper one then moves
        // up by 1 to keep a pixel of thickness.
        if (second == first) second += 1;
        v[other1] = v[other2] = second;
        return true;
    }
    // The same with corner 0 on the upper edge. The upper edge is again the one that gives way
    // when the two meet, which here is the first pair.
    if (lo1 >= hi2) {
        double first = std::floor(hi1 + 0.9);
        v[0] = v[partner] = first;
        if (!second_close) return false;
        const double second = std::floor(lo2);
        if (second == first) v[0] = v[partner] = first + 1;
        v[other1] = v[other2] = second;
        return true;
    }
    // The two edges overlap on this axis, so neither is the lower one; the values stay as they
    // were.
    return false;
}

}  // namespace

// An opaque stroke with normal blending and no soft mask simply covers the fill, so no extra work
// is needed. With a stroke opacity of 0.5 the fill would show through the inner half of the line,
// unless its own opacity is 0. Any other blend mode or a soft mask also makes the overlap visible.
bool RenderPage::NeedsFillStrokeKnockout(Element& e)
{
    GState* gs = e.GetGState();
    const int blend = gs->GetBlendMode();
    if (blend != GState::e_bl_compatible && blend != GState::e_bl_normal) return true;
    if (gs->GetFillOpacity() != 0 && gs->GetStrokeOpacity() != 1) return true;
    return gs->GetSoftMask() != nullptr;
}

// Stores the two matrices that the helpers below read from the members, then fills, strokes and
// clips in that order. The clip comes last so that the path's own painting sees only the clip that
// was in force before it. With clip_only set, nothing is painted but the clip is still applied.
void RenderPage::DrawPath(const Common::Matrix2D& device, Element& e, bool align, bool clip_only)
{
    m_path_matrix = device * e.GetCTM();
    m_device = device;
    StateGuard guard(&m_state);

    const bool filled = e.IsFilled();
    const bool stroked = e.IsStroked();
    const bool clip = e.IsClippingPath();
    // Fill, stroke and clip outlines are snapped by different rules, so a path that is stroked and
    // also filled or clipped stays unaligned; otherwise its outline could drift away from its
    // interior.
    if (!m_path_align || (stroked && (filled || clip))) align = false;

    // The stroke replaces the fill under it instead of compositing over it: the fill is drawn
    // through a clip of the fill area less the stroke area.
    const bool knockout = !clip_only && filled && stroked && NeedsFillStrokeKnockout(e);
    bool fill_aligned = false;
    bool stroke_aligned = false;
    if (knockout) {
        align = false;
        m_clip.ApplyTo(m_knock_fill);
        m_clip.ApplyTo(m_knock_stroke);
        AddFillPath(e, m_knock_fill, false, fill_aligned);
        AddStrokePath(e, m_knock_stroke, false, stroke_aligned, device.GetExpansionFactor());
        m_knock_fill_shape.RenderRasterizer(m_knock_fill, m_scanline);
        m_knock_stroke_shape.RenderRasterizer(m_knock_stroke, m_scanline);
        Raster::CombineShapes(Raster::e_shape_a_minus_b, m_knock_fill_shape, m_knock_stroke_shape,
                              m_clip_scanline1, m_clip_scanline2, m_scanline, m_knock_result);
        m_clip.PushLevel();
        m_clip.IntersectShape(m_knock_result);
        // The extra clip level may hold for the fill only. The destructor runs at the end of this
        // branch, before the stroke is painted, and also when painting throws, so the clip stack
        // stays balanced.
        struct PopLevel {
            RenderPage& page;
            ~PopLevel() { page.m_clip.PopLevel(page.m_rasterizer); }
        } pop{*this};
        PaintPath(e, m_knock_fill, false);
    } else if (filled && !clip_only) {
        AddFillPath(e, m_rasterizer, align, fill_aligned);
        PaintPath(e, m_rasterizer, false);
    }

    if (stroked && !clip_only) {
        if (knockout) {
            PaintPath(e, m_knock_stroke, true);
        } else {
            AddStrokePath(e, m_rasterizer, align, stroke_aligned, device.GetExpansionFactor());
            PaintPath(e, m_rasterizer, true);
        }
    }
    // AddStrokePath changes these two settings of the shared pipeline. They go back to 0 here so
    // that the clip outline below and later paths do not inherit the stroke's values.
    m_pipeline.SetApproximationScale(0);
    m_pipeline.SetAngleTolerance(0);

    if (clip) {
        bool clip_aligned = false;
        ClipPath(e, m_rasterizer, align, clip_aligned, fill_aligned);
    }
}

// Expects a rasterizer that already holds the outline and only chooses the paint, from the stroke
// or the fill half of the graphics state. A null colour space paints nothing. Patterns receive
// m_device, the matrix without the element's own CTM.
void RenderPage::PaintPath(Element& e, ScanlineRasterizer& ras, bool stroke)
{
    GState* gs = e.GetGState();
    const ColorSpace cs = stroke ? gs->GetStrokeColorSpace() : gs->GetFillColorSpace();
    const double alpha = stroke ? gs->GetStrokeOpacity() : gs->GetFillOpacity();
    const bool ais = gs->GetAISFlag();
    if (cs.IsNull()) return;
    if (cs.GetType() == ColorSpace::e_pattern) {
        SetAlpha(0, ais, alpha);
        FillWithPattern(e, !stroke, m_device, ras);
        return;
    }
    SetAlpha(1, ais, alpha);
    const Common::ColorValue& color = stroke ? gs->GetStrokeColor() : gs->GetFillColor();
    const bool overprint = stroke ? gs->GetStrokeOverprint() : gs->GetFillOverprint();
    Raster::FillSolid(
        *this, &ras,
        SolidColorSetup{cs, color, alpha, overprint, e_paint_path, gs->GetOverprintMode()});
}

// Rebuilds the element's path in m_dev_path as device points on the pixel grid, with quadratics
// and rectangles rewritten as cubics and lines. Strokes pass lone_moves as true and keep every
// move-to and closing line; fills and clips pass false and drop those that enclose nothing. A
// false result tells the caller to draw from the element itself, and m_dev_path must not be used
// then.
bool RenderPage::TransformPath(Element& e, bool lone_moves)
{
    DevicePath& out = m_dev_path;
    out.ops.clear();
    out.coords.clear();
    out.subpaths = 0;
    Box box;

    const std::uint8_t* ops = e.GetPathTypes();
    const int op_count = e.GetPathTypesCount();
    const double* pts = e.GetPathPoints();
    const std::size_t pt_count = static_cast<std::size_t>(std::max(0, e.GetPathPointsCount()));
    if (op_count <= 0 || pt_count < 2) return false;

    const Common::Matrix2D& m = m_path_matrix;
    std::size_t at = 0;
    // Zero means "no operator" both here and in next below, so the loop relies on real path codes
    // being non-zero.
    std::uint8_t last = 0;  // the last code written
    double start_x = 0;     // the start of the current subpath (user space)
    double start_y = 0;
    // The translation is the image of the user origin, so a path that opens with a curve and no
    // move-to starts at (0, 0) in user space.
    double dev_start_x = m.m_h;  // and on the device
    double dev_start_y = m.m_v;
    double cur_x = 0;  // the current device point
    double cur_y = 0;
    int lines = 0;  // segments of the current subpath, -1 once it holds a curve
    // The next n coordinates are there.
    auto has = [&](std::size_t n) { return at + n <= pt_count; };
    bool far = false;  // a point far out on the device
    // A device point into the path (and its box), on the grid the alignment decides on.
    auto put = [&](double x, double y) {
        // Tested before the rounding. One such point rejects the whole path at the end, though the
        // loop still runs through.
        if (Common::IsFarPoint(x, y)) far = true;
        x = Raster::OnPixelGrid(x);
        y = Raster::OnPixelGrid(y);
        out.coords.push_back(x);
        out.coords.push_back(y);
        box.Add(x, y);
        cur_x = x;
        cur_y = y;
    };
    auto emit = [&](std::uint8_t op, double x, double y) {
        if (op != Element::e_closepath) {
            m.Mult(x, y);
            put(x, y);
        }
        out.ops.push_back(op);
        last = op;
    };
    // A cubic segment of three device points.
    auto cubic = [&](const double* c) {
        out.ops.push_back(Element::e_cubicto);
        for (int k = 0; k < 3; ++k) put(c[2 * k], c[2 * k + 1]);
        last = Element::e_cubicto;
        lines = -1;
    };
    auto open_subpath_at_start = [&]() {
        // A segment after a close begins at the subpath's start.
        out.ops.push_back(Element::e_moveto);
        put(dev_start_x, dev_start_y);
        last = Element::e_moveto;
        lines = 0;
    };

    for (int i = 0; i < op_count; ++i) {
        const std::uint8_t op = ops[i];
        const std::uint8_t next = i + 1 < op_count ? ops[i + 1] : 0;
        switch (op) {
        case Element::e_moveto: {
            if (!has(2)) {
                // The break leaves only the switch; moving i to the end is what stops the loop. A
                // path whose points run out keeps the segments read so far.
                i = op_count;
                break;
            }
            const double x = pts[at];
            const double y = pts[at + 1];
            at += 2;
            const bool keep =
                lone_moves || (next != 0 && next != Element::e_moveto && next != Element::e_rect);
            // An open subpath is counted when the next move-to ends it; closed ones are counted at
            // their close.
            if ((last == Element::e_lineto || last == Element::e_cubicto) && keep) ++out.subpaths;
            start_x = x;
            start_y = y;
            dev_start_x = x;
            dev_start_y = y;
            m.Mult(dev_start_x, dev_start_y);
            lines = 0;
            if (keep) emit(op, x, y);
            break;
        }
        case Element::e_lineto: {
            if (!has(2)) {
                i = op_count;
                break;
            }
            const double x = pts[at];
            const double y = pts[at + 1];
            at += 2;
            const bool ends = next == 0 || next == Element::e_closepath;
            if (!lone_moves && ends) {
                // A last line after a close encloses no area and is dropped.
                if (last == Element::e_closepath) break;
                // The fourth side of a box, drawn back to the start, is dropped because filling
                // closes the outline anyway. Move, four lines and close thus become move, three
                // lines and close, the five operators that AlignSubpath recognises as a
                // quadrilateral. Strokes keep the line, since its ends and joins show.
                if (lines == 3 && x == start_x && y == start_y) break;
            }
            if (last == 0) {
                // A segment without a move-to only sets the current point.
                start_x = x;
                start_y = y;
                dev_start_x = x;
                dev_start_y = y;
                m.Mult(dev_start_x, dev_start_y);
                emit(Element::e_moveto, x, y);
                lines = 0;
                break;
            }
            if (last == Element::e_closepath) open_subpath_at_start();
            emit(op, x, y);
            if (lines >= 0) ++lines;
            break;
        }
        case Element::e_cubicto: {
            if (!has(6)) {
                i = op_count;
                break;
            }
            if (last == 0 || last == Element::e_closepath) open_subpath_at_start();
            double c[6];
            for (int k = 0; k < 6; k += 2) {
                c[k] = pts[at + k];
                c[k + 1] = pts[at + k + 1];
                m.Mult(c[k], c[k + 1]);
            }
            cubic(c);
            at += 6;
            break;
        }
        case Element::e_conicto: {
            // A quadratic segment becomes the cubic of the same curve.
            if (!has(4)) {
                i = op_count;
                break;
            }
            if (last == 0 || last == Element::e_closepath) open_subpath_at_start();
            double qx = pts[at];
            double qy = pts[at + 1];
            double ex = pts[at + 2];
            double ey = pts[at + 3];
            m.Mult(qx, qy);
            m.Mult(ex, ey);
            // Each control point lies two thirds of the way from an end point to the quadratic's
            // own. From (0, 0) over (3, 3) to (6, 0) they are (2, 2) and (4, 2). The current point
            // is the rounded device point, so the segment joins the one before without a gap.
            const double c[6] = {cur_x + 2.0 / 3 * (qx - cur_x),
                                 cur_y + 2.0 / 3 * (qy - cur_y),
                                 ex + 2.0 / 3 * (qx - ex),
                                 ey + 2.0 / 3 * (qy - ey),
                                 ex,
                                 ey};
            cubic(c);
            at += 4;
            break;
        }
        case Element::e_rect: {
            if (!has(4)) {
                i = op_count;
                break;
            }
            const double x = pts[at];
            const double y = pts[at + 1];
            const double w = pts[at + 2];
            const double h = pts[at + 3];
            at += 4;
            // Written in the same five-operator form as a hand-drawn box, so the alignment treats
            // both alike. The subpath is counted here because emit bypasses the close-path case. A
            // negative width or height only changes the orientation.
            emit(Element::e_moveto, x, y);
            emit(Element::e_lineto, x + w, y);
            emit(Element::e_lineto, x + w, y + h);
            emit(Element::e_lineto, x, y + h);
            emit(Element::e_closepath, 0, 0);
            ++out.subpaths;
            start_x = x;
            start_y = y;
            dev_start_x = x;
            dev_start_y = y;
            m.Mult(dev_start_x, dev_start_y);
            lines = 0;
            break;
        }
        case Element::e_closepath:
            // A close with nothing open is dropped, so two closes never follow each other in the
            // output.
            if (last == 0 || last == Element::e_closepath) break;
            if (last == Element::e_lineto || last == Element::e_cubicto) ++out.subpaths;
            emit(op, 0, 0);
            break;
        default: i = op_count; break;
        }
    }
    if (!lone_moves && (last == Element::e_lineto || last == Element::e_cubicto)) ++out.subpaths;
    out.x1 = box.x1;
    out.y1 = box.y1;
    out.x2 = box.x2;
    out.y2 = box.y2;
    // Far points have lost precision on the device (a translation added to 5e19 is gone): such
    // a path is drawn from its own units, where its far edges are cut exactly.
    return !out.coords.empty() && !far;
}

void RenderPage::AddDevicePolygons(ScanlineRasterizer& ras)
{
    const double* c = m_dev_path.coords.data();
    std::size_t at = 0;
    for (std::uint8_t op : m_dev_path.ops) {
        switch (op) {
        case Element::e_moveto:
            ras.MoveTo(c[at], c[at + 1]);
            at += 2;
            break;
        case Element::e_lineto:
            ras.LineTo(c[at], c[at + 1]);
            at += 2;
            break;
        case Element::e_cubicto:
            // Not met in aligned polygons; the end point keeps the outline closed.
            ras.LineTo(c[at + 4], c[at + 5]);
            at += 6;
            break;
        case Element::e_closepath: ras.ClosePolygon(); break;
        default: break;
        }
    }
}

void RenderPage::AddDevicePath(ScanlineRasterizer& ras)
{
    // The points are on the device already, so the pipeline gets the identity; m_path_matrix would
    // transform them a second time.
    m_pipeline.SetMatrix(Common::Matrix2D());
    m_pipeline.GetSource().Attach(m_dev_path.ops.data(), m_dev_path.ops.size(),
                                  m_dev_path.coords.data(), m_dev_path.coords.size());
    m_pipeline.AddFillPath(ras);
}

void RenderPage::AddFillPath(Element& e, ScanlineRasterizer& ras, bool align, bool& aligned)
{
    ras.Reset();
    ras.SetFillingRule(e.IsWindingFill() ? ScanlineRasterizer::e_fill_non_zero
                                         : ScanlineRasterizer::e_fill_even_odd);
    aligned = false;
    // Each subpath is snapped on its own. Under the even-odd rule two neighbours that come to
    // overlap by a pixel would cancel there and leave a gap, so such paths are not aligned.
    if (align && TransformPath(e, false) && !(m_dev_path.subpaths >= 2 && !e.IsWindingFill())) {
        int result = 0;
        double width = 0;
        // A path that also clips is snapped by the clip rules, the same kind that ClipPath uses
        // for it.
        const int kind = e.IsClippingPath() ? e_align_clip : e_align_fill;
        if (AlignPath(m_dev_path, kind, m_thin_line, result, width)) {
            aligned = true;
            if (result == e_align_path)
                AddDevicePath(ras);
            else
                AddDevicePolygons(ras);
            return;
        }
    }
    // Reached when alignment is off, was refused or found nothing to snap; whatever m_dev_path
    // holds is ignored and the element is drawn from its own units.
    m_pipeline.SetMatrix(m_path_matrix);
    m_pipeline.GetSource().Attach(e);
    m_pipeline.AddFillPath(ras);
}

void RenderPage::AddStrokePath(Element& e, ScanlineRasterizer& ras, bool align, bool& aligned,
                               double device_expansion)
{
    aligned = false;
    ras.Reset();
    ras.SetFillingRule(ScanlineRasterizer::e_fill_non_zero);

    const double s = DiagonalScale(m_path_matrix);
    // Written as a negation so that NaN is caught too. The rasterizer has been reset by now, so
    // the caller paints an empty outline.
    if (!(s > 0) || !std::isfinite(s)) return;  // a matrix that flattens everything
    m_pipeline.SetApproximationScale(s);

    GState* gs = e.GetGState();
    const double w = gs->GetLineWidth();
    // Shrinks the minimum widths below when the device matrix itself scales down: an expansion of
    // 0.25 gives 0.5.
    const double e_sqrt = device_expansion < 1 ? std::sqrt(device_expansion) : 1.0;
    double dw;
    double width;
    // dw is the width in device pixels and width the same in user units, hence the division by s.
    // A line width of 0 gives a hairline of 0.35 pixel; at a scale of 2 that is 0.175 user units.
    if (!(w > 0)) {
        dw = 0.35 * e_sqrt;
        width = dw / s;
    } else {
        dw = w * s;
        width = w;
        if (dw > 1) m_pipeline.SetAngleTolerance(0.2);
        // Lines under a pixel are widened to one. A width of 0.1 at a scale of 4 would be 0.4
        // pixel and becomes 0.25 user units, one pixel on the device.
        if (dw < 1 && m_min_line_width && !m_glyph_outline) {
            dw = e_sqrt;
            width = dw / s;
        }
    }

    gs->GetDashes(m_dashes);
    double phase = gs->GetPhase();

    // Thin strokes snapped to the pixel grid: stroked on the device from the aligned points.
    double scale = 1;  // user lengths to the stroking space
    bool device_space = false;
    // Stroking on the device replaces the matrix by one scale, hence the test for a uniform
    // matrix. TransformPath stands last because it rewrites m_dev_path and is worth its cost only
    // if all else holds.
    if (align && m_thin_line && w > 0 && dw <= 10 && !e.IsClippingPath() && !e.IsFilled() &&
        IsUniform(m_path_matrix) && TransformPath(e, true)) {
        int result = 0;
        double snapped = dw;
        if (AlignPath(m_dev_path, e_align_stroke, true, result, snapped)) {
            aligned = true;
            device_space = true;
            // From here the width is in device pixels, so the dash lengths and the phase must be
            // brought to the same units below.
            width = snapped;
            scale = s;
        }
    }

    Raster::StrokeParams& params = m_pipeline.GetStrokeParams();
    params.SetFromGState(width, *gs);
    if (device_space) {
        m_pipeline.SetMatrix(Common::Matrix2D());
        m_pipeline.SetApproximationScale(1);
        m_pipeline.GetSource().Attach(m_dev_path.ops.data(), m_dev_path.ops.size(),
                                      m_dev_path.coords.data(), m_dev_path.coords.size());
    } else {
        m_pipeline.SetMatrix(m_path_matrix);
        m_pipeline.GetSource().Attach(e);
    }

    if (m_dashes.empty()) {
        m_pipeline.AddStrokePath(ras);
        return;
    }
    // (dash, gap) pairs; an odd count takes the first entry as the last gap. A dash of length
    // 0 is drawn by the caps alone.
    const std::size_t n = m_dashes.size();
    if (n % 2 == 1) m_dashes.push_back(m_dashes[0]);
    // Only aligned strokes get here with a scale other than 1: at a scale of 2 a dash of 3 user
    // units becomes 6 pixels.
    if (scale != 1) {
        for (double& d : m_dashes) d *= scale;
        phase *= scale;
    }
    m_pipeline.AddDashedStrokePath(ras, m_dashes.data(), m_dashes.size(), phase);
}

void RenderPage::ClipPath(Element& e, ScanlineRasterizer& ras, bool align, bool& aligned,
                          bool fill_aligned)
{
    (void)fill_aligned;
    ras.Reset();
    ras.SetFillingRule(e.IsClipWindingFill() ? ScanlineRasterizer::e_fill_non_zero
                                             : ScanlineRasterizer::e_fill_even_odd);
    aligned = false;
    if (align && TransformPath(e, false)) {
        int result = 0;
        double width = 0;
        if (AlignPath(m_dev_path, e_align_clip, m_thin_line, result, width)) {
            aligned = true;
            if (result == e_align_rect) {
                Box b;
                // The box is taken again from the moved points, since the bounds stored in
                // m_dev_path are those from before the snapping. A lone rectangle needs no outline
                // in the rasterizer and is intersected as a box.
                for (std::size_t i = 0; i + 1 < m_dev_path.coords.size(); i += 2)
                    b.Add(m_dev_path.coords[i], m_dev_path.coords[i + 1]);
                m_clip.IntersectRect(Raster::ClipRect(b.x1, b.y1, b.x2, b.y2), ras);
                return;
            }
            if (result == e_align_polygons)
                AddDevicePolygons(ras);
            else
                AddDevicePath(ras);
            m_clip.ClipToRasterizer(ras);
            return;
        }
    }
    m_pipeline.SetMatrix(m_path_matrix);
    m_pipeline.GetSource().Attach(e);
    m_pipeline.AddFillPath(ras);
    m_clip.ClipToRasterizer(ras);
}

// Chooses the method by kind. The width matters only to strokes: it comes in as the device width
// and goes out snapped. On false the callers draw the path unaligned.
bool RenderPage::AlignPath(DevicePath& path, int kind, bool thin_line, int& result, double& width)
{
    result = e_align_path;
    if (path.coords.size() < 4) return false;
    if (kind == e_align_stroke) {
        if (!AlignStrokeSegments(path, width)) return false;
        result = e_align_path;
        return true;
    }
    const int r = AlignRectangles(path, kind, thin_line);
    if (r == 0) return false;
    result = r;
    return true;
}

bool RenderPage::AlignStrokeSegments(DevicePath& path, double& width)
{
    // Whole pixels, rounded up from a quarter: 1.2 stays 1, 1.3 becomes 2, and nothing goes below
    // 1.
    int snapped = static_cast<int>(std::floor(width + 0.75));
    if (snapped < 1) snapped = 1;
    if (path.ops.empty() || path.ops[0] != Element::e_moveto) return false;
    const std::size_t points = path.coords.size() / 2;
    const bool one_segment = points == 2;
    double* c = path.coords.data();
    int new_width = snapped;
    bool any = false;

    // Works on references into the coordinates, so moving a segment also moves the shared end of
    // its neighbours. In a box, the horizontal sides set y and the vertical ones set x, and the
    // corners stay joined.
    auto align_segment = [&](std::size_t i0, std::size_t i1) {
        double& x0 = c[2 * i0];
        double& y0 = c[2 * i0 + 1];
        double& x1 = c[2 * i1];
        double& y1 = c[2 * i1 + 1];
        // A segment of no length has no direction and would otherwise pass as vertical.
        if (x0 == x1 && y0 == y1) return;
        const bool vertical = IsVerticalSegment(x0, y0, x1, y1);
        const bool horizontal = !vertical && IsHorizontalSegment(x0, y0, x1, y1);
        if (!vertical && !horizontal) return;
        const double mid = vertical ? 0.5 * (x0 + x1) : 0.5 * (y0 + y1);
        double v;
        // Odd widths are centred on the middle of a pixel and even ones on a pixel edge, so both
        // sides of the line meet whole pixels. A width of 3 at 10.3 moves to 10.5 and covers 9 to
        // 12; a width of 2 at 10.6 moves to 11 and covers 10 to 12.
        if (one_segment) {
            const double half = snapped / 2.0;
            const double frac = std::fabs(half) - std::floor(std::fabs(half));
            if (std::fabs(frac - 0.5) < 0.25) {
                v = std::floor(mid) + 0.5;
                new_width = static_cast<int>((std::floor(half + 0.2) + 0.5) * 2);
            } else {
                v = std::floor(mid + 0.5);
                new_width = static_cast<int>(2 * std::floor(half + 0.2 + 0.5));
                if (new_width == 0) {
                    new_width = 1;
                    v = std::floor(mid) + 0.5;
                }
            }
        } else {
            v = snapped % 2 == 0 ? std::floor(mid + 0.5) : std::floor(mid) + 0.5;
        }
        if (vertical) {
            x0 = x1 = v;
        } else {
            y0 = y1 = v;
        }
        any = true;
    };

    std::size_t at = 0;  // the current point
    std::size_t start = 0;
    int segments = 0;
    // Here at is the index of the next point to read and at - 1 is the pen position. This relies
    // on TransformPath writing a move-to before any segment that follows a close.
    for (std::uint8_t op : path.ops) {
        if (at >= points && op != Element::e_closepath) break;
        switch (op) {
        case Element::e_moveto:
            start = at;
            segments = 0;
            ++at;
            break;
        case Element::e_lineto:
            if (at > 0) align_segment(at - 1, at);
            ++segments;
            ++at;
            break;
        case Element::e_cubicto:
            // Curve points are not snapped themselves, though an end point moves with a straight
            // segment that shares it.
            at += 3;
            ++segments;
            break;
        case Element::e_closepath:
            // The closing edge has no line-to of its own. After a single segment it only runs back
            // over that segment, so it is left out.
            if (segments >= 2 && at > 0) align_segment(at - 1, start);
            segments = 0;
            break;
        default: break;
        }
    }
    if (any) width = new_width;
    return any;
}

int RenderPage::AlignRectangles(DevicePath& path, int kind, bool thin_line)
{
    // Fills of at most 15 pixels in either direction are snapped only with thin_line set, and
    // their points are saved first because AlignSubpath moves them in place.
    const bool small = kind == e_align_fill && (path.x2 - path.x1 <= 15 || path.y2 - path.y1 <= 15);
    if (small && !thin_line) return 0;
    if (small) m_aligned = path.coords;

    // The subpaths: from each move-to up to the next one.
    const std::size_t ops = path.ops.size();
    std::size_t op = 0;
    std::size_t pt = 0;
    int subpaths = 0;
    int aligned = 0;
    int result = 0;
    std::size_t begin_count = 0;
    for (std::size_t i = 0; i < ops; ++i)
        if (path.ops[i] == Element::e_moveto) ++begin_count;
    while (op < ops) {
        std::size_t end = op + 1;
        std::size_t points = path.ops[op] == Element::e_closepath ? 0 : 1;
        while (end < ops && path.ops[end] != Element::e_moveto) {
            const std::uint8_t code = path.ops[end];
            points += code == Element::e_cubicto ? 3 : (code == Element::e_closepath ? 0 : 1);
            ++end;
        }
        // With the last argument true, AlignSubpath may replace the subpath and change the number
        // of operators and points, which would make ops, end and points stale. That is harmless
        // only because it means there is a single move-to, so the loop ends after this pass.
        const int r = AlignSubpath(path, op, end, pt, kind, thin_line, begin_count == 1);
        ++subpaths;
        if (r == e_align_rect || r == e_align_polygons) ++aligned;
        // The largest code wins, so the numeric order of the e_align constants matters.
        result = std::max(result, r);
        op = end;
        pt += 2 * points;
    }
    if (aligned == 0) {
        if (small) path.coords = m_aligned;
        return 0;
    }
    // A small shape with fewer than half of its subpaths aligned would look distorted, so all of
    // it goes back: one of three is undone, two of four are kept.
    if (small && 2 * aligned < subpaths) {
        path.coords = m_aligned;
        return 0;
    }
    // ClipPath reduces an e_align_rect path to one bounding box, which would be wrong for several
    // rectangles.
    if (result == e_align_rect && subpaths > 1) result = e_align_polygons;
    return result;
}

int RenderPage::AlignSubpath(DevicePath& path, std::size_t op_begin, std::size_t op_end,
                             std::size_t pt_begin, int kind, bool thin_line, bool single)
{
    const std::uint8_t* o = path.ops.data() + op_begin;
    const std::size_t n = op_end - op_begin;
    double* c = path.coords.data() + pt_begin;
    const bool quad = n == 5 && o[0] == Element::e_moveto && o[1] == Element::e_lineto &&
                      o[2] == Element::e_lineto && o[3] == Element::e_lineto &&
                      o[4] == Element::e_closepath;
    if (quad) {
        Box b;
        for (int i = 0; i < 4; ++i) b.Add(c[2 * i], c[2 * i + 1]);
        // Thin boxes are snapped as a whole, so that their thickness follows SnapBox. Other
        // quadrilaterals fall through to the corner rules of IsRectangle.
        if (thin_line && PassesBoxTest(b.x2 - b.x1, b.y2 - b.y1)) {
            bool edges = true;
            for (int i = 0; i < 4 && edges; ++i) {
                const int j = (i + 1) % 4;
                edges = IsVerticalSegment(c[2 * i], c[2 * i + 1], c[2 * j], c[2 * j + 1]) ||
                        IsHorizontalSegment(c[2 * i], c[2 * i + 1], c[2 * j], c[2 * j + 1]);
            }
            if (edges && VerticesOnBox(c, 4, b)) {
                MoveOntoBox(c, 4, b, SnapBox(b, kind));
                return e_align_rect;
            }
        }
        Point p[4] = {{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}};
        const bool both = IsRectangle(p[0], p[1], p[2], p[3]);
        // The corners are written back even when only one axis could be snapped; the shape is then
        // reported as polygons and not as a rectangle.
        for (int i = 0; i < 4; ++i) {
            c[2 * i] = p[i].x;
            c[2 * i + 1] = p[i].y;
        }
        return both ? e_align_rect : e_align_polygons;
    }

    // One subpath of at least three segments, nearly its own bounding box: the box.
    if (!thin_line || !single || n < 4 || o[0] != Element::e_moveto) return e_align_path;
    std::size_t points = 1;
    for (std::size_t i = 1; i < n; ++i) {
        if (o[i] == Element::e_lineto)
            ++points;
        else if (o[i] != Element::e_closepath)
            return e_align_path;
    }
    if (points < 4) return e_align_path;
    Box b;
    for (std::size_t i = 0; i < points; ++i) b.Add(c[2 * i], c[2 * i + 1]);
    const double bw = b.x2 - b.x1;
    const double bh = b.y2 - b.y1;
    if (!PassesBoxTest(bw, bh)) return e_align_path;
    // The vertex test alone is not enough: a diamond touching the middle of all four edges passes
    // it, yet covers only half the box. A 10 by 4 box needs an area of at least 36.
    const double area = std::fabs(PolygonArea2(c, points)) / 2;
    if (area < 0.9 * bw * bh || !VerticesOnBox(c, points, b)) return e_align_path;

    // The snapped box in the subpath's orientation replaces the subpath.
    const Box s = SnapBox(b, kind);
    const bool ccw = PolygonArea2(c, points) > 0;
    const double box[8] = {s.x1, s.y1, s.x2, s.y1, s.x2, s.y2, s.x1, s.y2};
    std::vector<double> coords(path.coords.begin(), path.coords.begin() + pt_begin);
    for (int i = 0; i < 4; ++i) {
        // The reverse order is 0, 3, 2, 1: the same first corner, walked the other way. Keeping
        // the orientation keeps the winding number of the subpath.
        const int k = ccw ? i : (4 - i) % 4;
        coords.push_back(box[2 * k]);
        coords.push_back(box[2 * k + 1]);
    }
    coords.insert(coords.end(), path.coords.begin() + pt_begin + 2 * points, path.coords.end());
    // From here on c and o no longer describe the path, so nothing may read it through them.
    path.coords.swap(coords);
    path.ops.erase(path.ops.begin() + op_begin, path.ops.begin() + op_end);
    const std::uint8_t quad_ops[5] = {Element::e_moveto, Element::e_lineto, Element::e_lineto,
                                      Element::e_lineto, Element::e_closepath};
    path.ops.insert(path.ops.begin() + op_begin, quad_ops, quad_ops + 5);
    return e_align_rect;
}

bool RenderPage::IsRectangle(Point& p0, Point& p1, Point& p2, Point& p3)
{
    const Point in[4] = {p0, p1, p2, p3};
    double x[4] = {Raster::OnPixelGrid(p0.x), Raster::OnPixelGrid(p1.x), Raster::OnPixelGrid(p2.x),
                   Raster::OnPixelGrid(p3.x)};
    double y[4] = {Raster::OnPixelGrid(p0.y), Raster::OnPixelGrid(p1.y), Raster::OnPixelGrid(p2.y),
                   Raster::OnPixelGrid(p3.y)};
    // Both axes are snapped before either result is tested, so a failure on one does not stop the
    // other.
    const bool sx = SnapAxis(x);
    const bool sy = SnapAxis(y);
    p0 = Point(x[0], y[0]);
    p1 = Point(x[1], y[1]);
    p2 = Point(x[2], y[2]);
    p3 = Point(x[3], y[3]);
    auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
    // Two opposite edges have shrunk to points and the shape is now a line. The corners go back to
    // their input values, from before the rounding to the grid, so that it does not vanish.
    if ((same(p1, p0) && same(p3, p2)) || (same(p3, p0) && same(p1, p2))) {
        p0 = in[0];
        p1 = in[1];
        p2 = in[2];
        p3 = in[3];
        return false;
    }
    return sx && sy;
}

}  // namespace PDF
}  // namespace mvn

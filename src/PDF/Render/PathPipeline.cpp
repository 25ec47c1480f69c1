#include "PDF/Render/PathPipeline.h"

#include "Common/Limits.h"
#include "PDF/Render/ScanlineRasterizer.h"

#include <algorithm>
#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

PathPipeline::PathPipeline()
    : m_fill_curve(m_source),
      m_stroke_curve(m_source),
      m_stroke(m_stroke_curve),
      m_stroke_transform(m_stroke, m_matrix),
      m_dash(m_stroke_curve),
      m_dash_stroke(m_dash),
      m_dash_stroke_transform(m_dash_stroke, m_matrix)
{
    // Fills are flattened on the device, to its pixels.
    m_fill_curve.SetOutputOnDevice(true);
    m_fill_curve.SetPrecision(1.0, 0.0);
    m_fill_curve.SetCutFarEdges(true);
}

void PathPipeline::SetMatrix(const Common::Matrix2D& m)
{
    m_matrix = agg::trans_affine(m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
}

void PathPipeline::PrepareStroke(StrokeGenerator& generator)
{
    double scale = m_approx_scale;
    if (!(scale > 0) || !std::isfinite(scale)) {
        // Device precision from the matrix: the length of its image of the unit diagonal.
        const double k = 0.707106781;
        const double x = (m_matrix.sx + m_matrix.shy) * k;
        const double y = (m_matrix.shx + m_matrix.sy) * k;
        scale = std::sqrt(x * x + y * y);
        if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    }
    m_stroke_curve.SetPrecision(scale, std::isfinite(m_angle_tolerance) ? m_angle_tolerance : 0.0);
    m_stroke_curve.SetDevice(m_matrix, m_params.width_abs);
    // Round joins and caps to the same device precision.
    generator.Params() = m_params;
    generator.Params().approx_scale = scale;
    generator.ForgetOverlaps();
}

const CellWindow* PathPipeline::WindowOf(const ScanlineRasterizer& ras)
{
    const LineClipper& clip = ras.GetClipper();
    return clip.IsClipping() ? &clip.GetWindow() : nullptr;
}

template <class VertexSource>
void PathPipeline::Feed(ScanlineRasterizer& ras, VertexSource& vs)
{
    ras.AddPath(vs);
}

template <class VertexSource>
void PathPipeline::FeedStroke(ScanlineRasterizer& ras, VertexSource& vs,
                              const StrokeGenerator& generator)
{
    // (Where the rasterizer holds another shape already, its edges are unknown.)
    if (!ras.StartsShape()) {
        ras.AddPath(vs);
        return;
    }
    // The generator finds the areas of each polygon before it gives the polygon's outline: the
    // edges are kept from the first polygon that has one on.
    const std::vector<StrokeGenerator::OverlapArea>& areas = generator.GetOverlapAreas();
    const bool missed = ras.AddPathKeepingOverlapEdges(vs, [&] { return !areas.empty(); });
    if (areas.empty()) return;
    // Each area in whole pixels on the device, one more about it; coordinates beyond the
    // rasterizer's reach are limited to it.
    constexpr double kFar = kMaxCellCoord >> kCellShift;
    const auto pixel = [&](double v, double d) {
        return static_cast<int>(v > -kFar ? (v < kFar ? std::floor(v) + d : kFar) : -kFar);
    };
    for (const StrokeGenerator::OverlapArea& a : areas) {
        double x1 = 1e308, y1 = 1e308, x2 = -1e308, y2 = -1e308;
        for (int corner = 0; corner < 4; ++corner) {
            double x = corner & 1 ? a.x2 : a.x1;
            double y = corner & 2 ? a.y2 : a.y1;
            m_matrix.transform(&x, &y);
            x1 = std::min(x1, x);
            y1 = std::min(y1, y);
            x2 = std::max(x2, x);
            y2 = std::max(y2, y);
        }
        if (std::isnan(x1 + y1 + x2 + y2)) {
            x1 = y1 = -kFar;
            x2 = y2 = kFar;
        }
        ras.UniteOverlapsIn(pixel(x1, -1), pixel(y1, -1), pixel(x2, 1), pixel(y2, 1));
    }
    ras.FinishOverlapEdges(vs, missed);
}

template <class VertexSource>
void PathPipeline::FeedStroke(Sink& sink, VertexSource& vs, const StrokeGenerator&)
{
    // The drawing library behind a sink fills the union of the layers itself.
    Feed(sink, vs);
}

template <class VertexSource>
void PathPipeline::Feed(Sink& sink, VertexSource& vs)
{
    vs.rewind(0);
    double x = 0;
    double y = 0;
    unsigned cmd;
    while ((cmd = vs.vertex(&x, &y)) != e_cmd_stop) sink.AddVertex(x, y, cmd);
}

const StrokeArea* PathPipeline::AreaOf(const CellWindow* window, const agg::trans_affine& matrix,
                                       double reach_x, double reach_y)
{
    if (!window || !std::isfinite(reach_x) || !std::isfinite(reach_y)) return nullptr;
    const CellWindow& w = *window;
    m_area.Set(matrix, w.x1 - reach_x, w.y1 - reach_y, w.x2 + reach_x, w.y2 + reach_y);
    return &m_area;
}

const StrokeArea* PathPipeline::StrokeAreaOf(const CellWindow* window)
{
    // The outline keeps within this many half widths of the centre line: a miter at the limit
    // or a square cap at a corner; round and butt ends and inner joins stay closer.
    const double limit = std::max(1.0, m_params.miter_limit);
    const double half_widths = std::sqrt(1 + limit * limit);
    // A displacement of length r in user space moves a device x by at most r times the length
    // of the matrix's first row, a device y by r times that of its second row. One pixel more
    // for the pixels an edge touches.
    const agg::trans_affine& m = m_matrix;
    const double half = m_params.width_abs * half_widths;
    return AreaOf(window, m_matrix, half * std::hypot(m.sx, m.shx) + 1,
                  half * std::hypot(m.shy, m.sy) + 1);
}

void PathPipeline::AddFillPath(ScanlineRasterizer& ras) { FillInto(ras, WindowOf(ras)); }

void PathPipeline::AddStrokePath(ScanlineRasterizer& ras) { StrokeInto(ras, WindowOf(ras)); }

bool PathPipeline::AddDashedStrokePath(ScanlineRasterizer& ras, const double* dashes,
                                       std::size_t count, double phase)
{
    return DashedStrokeInto(ras, WindowOf(ras), dashes, count, phase);
}

void PathPipeline::AddFillPath(Sink& sink, const CellWindow& window) { FillInto(sink, &window); }

void PathPipeline::AddStrokePath(Sink& sink, const CellWindow& window)
{
    StrokeInto(sink, &window);
}

bool PathPipeline::AddDashedStrokePath(Sink& sink, const CellWindow& window, const double* dashes,
                                       std::size_t count, double phase)
{
    return DashedStrokeInto(sink, &window, dashes, count, phase);
}

template <class Target>
void PathPipeline::FillInto(Target& target, const CellWindow* window)
{
    m_fill_curve.SetDevice(m_matrix, 0.0);
    // The area itself, and one pixel more for the pixels an edge touches.
    m_fill_curve.SetArea(AreaOf(window, m_matrix, 1, 1), false);
    m_last_curve = &m_fill_curve;
    Feed(target, m_fill_curve);
}

template <class Target>
void PathPipeline::StrokeInto(Target& target, const CellWindow* window)
{
    PrepareStroke(m_stroke.generator());
    m_stroke_curve.SetArea(StrokeAreaOf(window), false);
    m_stroke_curve.SetCutFarEdges(true);
    m_last_curve = &m_stroke_curve;
    FeedStroke(target, m_stroke_transform, m_stroke.generator());
}

template <class Target>
bool PathPipeline::DashedStrokeInto(Target& target, const CellWindow* window, const double* dashes,
                                    std::size_t count, double phase)
{
    std::size_t pairs = count / 2;
    if (pairs > kMaxDashPairs) pairs = kMaxDashPairs;
    double total = 0;
    double on = 0;
    for (std::size_t i = 0; i < 2 * pairs; ++i) {
        if (!std::isfinite(dashes[i]) || dashes[i] < 0) return false;
        total += dashes[i];
        if (i % 2 == 0) on += dashes[i];
    }
    if (!(total > 0) || !std::isfinite(total)) return false;
    // Dashes of length 0 are drawn by their caps alone: butt caps draw nothing of them.
    const bool zero_dashes = m_params.line_cap != StrokeParams::e_butt_cap;
    if (!(on > 0) && !zero_dashes) return true;

    // The dash generator walks the pattern piece by piece: a pattern far finer than a pixel
    // would make it emit pieces without end, so it is stroked as a whole line.
    const double k = 0.707106781;
    const double sx = (m_matrix.sx + m_matrix.shy) * k;
    const double sy = (m_matrix.shx + m_matrix.sy) * k;
    if (total * std::sqrt(sx * sx + sy * sy) < 1.0 / 256) {
        StrokeInto(target, window);
        return true;
    }

    PrepareStroke(m_dash_stroke.generator());
    // The phase within one period of the pattern (the generator would step through every
    // period before it).
    double start = std::isfinite(phase) ? std::fmod(phase, total) : 0.0;
    if (start < 0) start += total;
    if (!(start < total)) start = 0;
    const StrokeArea* area = StrokeAreaOf(window);
    // The dashes are laid along the parts of the centre line inside the area, which are cut
    // from it exactly (StrokeArea::Clip).
    m_stroke_curve.SetArea(area, true);
    m_stroke_curve.SetCutFarEdges(false);
    m_last_curve = &m_stroke_curve;
    m_dash.SetArea(area);
    m_dash.SetPattern(dashes, pairs, start);
    m_dash.SetZeroDashes(zero_dashes);
    m_dash.Prepare();
    if (m_dash.GetDashCount() > Limits::kMaxStrokeDashes) {
        StrokeInto(target, window);
        return true;
    }
    FeedStroke(target, m_dash_stroke_transform, m_dash_stroke.generator());
    return true;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

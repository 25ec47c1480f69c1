#pragma once
// The three ways a path reaches the rasterizer:
// - fill: path data -> affine transform to device space and curve flattening there (scale
//   1.0; a curve far larger than the rasterizer's clip box is halved in user space first);
// - stroke: path data -> curve flattening -> stroke generator -> affine transform;
// - dashed stroke: path data -> curve flattening -> dash generator -> stroke generator ->
//   affine transform.
// Strokes are built in user space, so the line width and the dash pattern are in user units;
// only the finished outline is transformed. The dash generator and the transform are Anti-Grain
// Geometry's; the stroke outline is the StrokeGenerator's. The curves of fills and the centre
// line of strokes are flattened by StrokeCenterline's converter, finely only near the
// rasterizer's clip box (widened by the stroke's reach), and the centre line is cut to it.
// Edges with both ends far out on the device get the points where they cross the box, computed
// exactly from the path's own units (a translation the device points have lost is kept), so
// that the rasterizer sees them where they really run (CurveConverter::SetCutFarEdges).
//
// The same outlines go to a Sink instead of a rasterizer for the second rasterizer, whose
// drawing library cannot take far points.
//
// One pipeline lives in a render context and is reused for every path; it allocates nothing
// per vertex once its blocks exist.

#include "Common/Matrix2D.h"
#include "PDF/Render/PathDataSource.h"
#include "PDF/Render/StrokeCenterline.h"
#include "PDF/Render/StrokeGenerator.h"
#include "PDF/Render/StrokeParams.h"

#include <agg_conv_adaptor_vcgen.h>
#include <agg_conv_transform.h>
#include <agg_trans_affine.h>

#include <cstddef>

namespace mvn {
namespace PDF {
namespace Raster {

class ScanlineRasterizer;
struct CellWindow;

class PathPipeline {
public:
    // A receiver of outlines other than the scanline rasterizer (the second rasterizer's
    // drawing library): every vertex, in device pixels, with its command.
    class Sink {
    public:
        virtual void AddVertex(double x, double y, unsigned cmd) = 0;

    protected:
        ~Sink() = default;
    };

    // Dash patterns of more (dash, gap) pairs than this keep their first pairs.
    static constexpr std::size_t kMaxDashPairs = DashedCenterline::kMaxPairs;

    PathPipeline();
    PathPipeline(const PathPipeline&) = delete;
    PathPipeline& operator=(const PathPipeline&) = delete;

    PathDataSource& GetSource() { return m_source; }

    // User space to device space.
    void SetMatrix(const Common::Matrix2D& m);
    const agg::trans_affine& GetMatrix() const { return m_matrix; }

    // The stroke geometry used by the next strokes (width in user units); its approx_scale is
    // replaced by the approximation scale below.
    StrokeParams& GetStrokeParams() { return m_params; }

    // Precision of the flattening of stroked curves and of round joins and caps (which happens
    // in user space): the scale from user to device units, so that curves and arcs are flat to
    // device precision. A scale that is not positive means the matrix's own expansion factor.
    void SetApproximationScale(double s) { m_approx_scale = s; }
    double GetApproximationScale() const { return m_approx_scale; }
    // Angle tolerance of stroked curves in radians; 0 ignores angles.
    void SetAngleTolerance(double a) { m_angle_tolerance = a; }

    // Adds the path (its fill area) to the rasterizer. Of curves that cannot reach the
    // rasterizer's clip box only the chord is added.
    void AddFillPath(ScanlineRasterizer& ras);
    // Adds the stroke outline of the path. Of curves that cannot reach the rasterizer's clip
    // box only the chord is stroked.
    void AddStrokePath(ScanlineRasterizer& ras);
    // Adds the outline of the dashed stroke: dashes holds count / 2 (dash, gap) pairs in user
    // units, the pattern starting phase units in. Adds nothing and returns false when the
    // pattern has a negative or non-finite entry, or its length is not positive. A dash of
    // length 0 is drawn by the caps alone, across the line where it lies: a dot with round caps,
    // a square with square caps, nothing with butt caps; a subpath of one point is drawn as
    // without a pattern where the pattern starts in a dash (DashedCenterline). A pattern shorter
    // than the rasterizer's resolution (1/256 pixel) is stroked undashed, and so is a path that
    // would give more than Limits::kMaxStrokeDashes dashes inside the clip box.
    bool AddDashedStrokePath(ScanlineRasterizer& ras, const double* dashes, std::size_t count,
                             double phase);
    // The same outlines into a sink, flattened and cut as for a scanline rasterizer that draws
    // the window (whole device pixels).
    void AddFillPath(Sink& sink, const CellWindow& window);
    void AddStrokePath(Sink& sink, const CellWindow& window);
    bool AddDashedStrokePath(Sink& sink, const CellWindow& window, const double* dashes,
                             std::size_t count, double phase);

    // For tests: the curve points of the last path added (filled or stroked) and the dash
    // count of the last stroke.
    std::size_t GetCurveSegments() const { return m_last_curve->GetCurveSegments(); }
    double GetDashCount() const { return m_dash.GetDashCount(); }

private:
    using Stroke = agg::conv_adaptor_vcgen<CurveConverter, StrokeGenerator>;
    using StrokeTransform = agg::conv_transform<Stroke, agg::trans_affine>;
    using DashStroke = agg::conv_adaptor_vcgen<DashedCenterline, StrokeGenerator>;
    using DashStrokeTransform = agg::conv_transform<DashStroke, agg::trans_affine>;

    // The window a rasterizer draws: null when it does not clip.
    static const CellWindow* WindowOf(const ScanlineRasterizer& ras);
    // Adds the outline from the vertex source to the rasterizer or the sink.
    template <class VertexSource>
    static void Feed(ScanlineRasterizer& ras, VertexSource& vs);
    template <class VertexSource>
    static void Feed(Sink& sink, VertexSource& vs);
    // Adds a stroke's outline; a rasterizer draws it as the union of its layers where the
    // generator found that they may overlap.
    template <class VertexSource>
    void FeedStroke(ScanlineRasterizer& ras, VertexSource& vs, const StrokeGenerator& generator);
    template <class VertexSource>
    void FeedStroke(Sink& sink, VertexSource& vs, const StrokeGenerator& generator);
    template <class Target>
    void FillInto(Target& target, const CellWindow* window);
    template <class Target>
    void StrokeInto(Target& target, const CellWindow* window);
    template <class Target>
    bool DashedStrokeInto(Target& target, const CellWindow* window, const double* dashes,
                          std::size_t count, double phase);

    // The centre line's flattening and the generator's parameters for the next stroke.
    void PrepareStroke(StrokeGenerator& generator);
    // The window widened by reach_x and reach_y device pixels, seen through the matrix from the
    // flattening space to the device; null without a window or when a reach is not finite.
    const StrokeArea* AreaOf(const CellWindow* window, const agg::trans_affine& matrix,
                             double reach_x, double reach_y);
    // The area with the reach of the stroke.
    const StrokeArea* StrokeAreaOf(const CellWindow* window);

    PathDataSource m_source;
    agg::trans_affine m_matrix;
    StrokeParams m_params;
    double m_approx_scale = 1.0;
    double m_angle_tolerance = 0.0;

    StrokeArea m_area;
    CurveConverter m_fill_curve;
    CurveConverter m_stroke_curve;
    const CurveConverter* m_last_curve = &m_stroke_curve;
    Stroke m_stroke;
    StrokeTransform m_stroke_transform;
    DashedCenterline m_dash;
    DashStroke m_dash_stroke;
    DashStrokeTransform m_dash_stroke_transform;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

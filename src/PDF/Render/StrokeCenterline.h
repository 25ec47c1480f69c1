#pragma once
// The centre line of a stroke on its way to the stroke generator: its curves flattened and, for
// a dashed stroke, the dash pattern laid along it. Both look at the area in which the stroke can
// still change a pixel (the drawn area widened by the stroke's reach), so that the work follows
// what is drawn rather than how far a path reaches:
// - a curve wholly to one side of the area becomes its chord (its stroke cannot reach the drawn
//   area, and neither can the joins at its ends); a huge curve is halved, and only the pieces
//   that may reach the area are flattened: a piece of ordinary size finely, a larger one until
//   its pieces are flat on the device, to a precision that a stroke far wider than a pixel and
//   the resolution of the piece's coordinates on the device both make coarser;
// - dashes are laid only along the parts of the line inside the area; the pattern keeps its
//   phase across the parts left out, so a dashed line crossing the edge keeps its pattern.
// A path that lies inside the area gives exactly the vertices it gave without one.
//
// A fill's curves go through the same flattening against the drawn area itself, and come out on
// the device: a curve wholly to one side of the area becomes its chord, which changes no pixel
// of it (the two differ only inside the curve's control box); a huge one is halved in the
// path's units, where its pieces keep their precision; a piece of ordinary size is flattened on
// the device.
//
// An edge with both ends far out on the device (Common::kFarCoordinate) is cut where it crosses
// the area, exactly, from its ends in the path's units: on the device a double holds 1e20 only
// to 16384 and has lost a translation of 200, and a stroke's sides around an end at 1e20 units
// cannot be told from its centre line.
//
// Past Limits::kMaxStrokeCurveSegments the curves of a path are flattened coarsely; past
// Limits::kMaxStrokeDashes the pipeline strokes the path solid.

#include "Common/ExactCrossing.h"
#include "PDF/Render/ClipSegment.h"
#include "PDF/Render/PathDataSource.h"
#include "PDF/Render/VertexSequence.h"

#include <agg_curves.h>
#include <agg_trans_affine.h>
#include <agg_vcgen_dash.h>

#include <cstddef>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

// A box in device space seen from the space a path is flattened in.
class StrokeArea {
public:
    // The matrix from the flattening space to the device, and the box (device pixels).
    void Set(const agg::trans_affine& matrix, double x1, double y1, double x2, double y2);

    // Clip flags (kClipRight ...) of a point of the flattening space.
    unsigned Flags(double x, double y) const;
    // False when the matrix cannot be inverted: then segments cannot be clipped.
    bool CanClip() const { return m_invertible; }
    // The part of the segment from a to b (flattening space) that lies inside the box: an end
    // outside is moved onto the box's edge and its flag set; false when no part lies inside. A
    // segment with an end the matrix takes beyond the double range is kept as it is. A segment
    // with a far end on the device (Common::kFarCoordinate) is cut exactly (Crossings).
    bool Clip(PointD& a, PointD& b, bool& a_moved, bool& b_moved) const;
    // The crossings of the device image of the segment with the lines of the box, computed
    // exactly from its ends and the matrix, in order from a to b (Common::CrossBoxLines).
    int Crossings(const PointD& a, const PointD& b, Common::LineCrossing out[4]) const;
    // The box (device pixels).
    const ClipBox<double>& GetBox() const { return m_box; }

private:
    // Clip for a segment with a far end, from its exact crossings.
    bool ClipFar(PointD& a, PointD& b, bool& a_moved, bool& b_moved) const;

    agg::trans_affine m_matrix;
    agg::trans_affine m_inverse;
    bool m_invertible = false;
    ClipBox<double> m_box;
};

// A vertex source over path data that flattens its cubic curves (the points of each curve after
// its start, as line-to vertices) and passes every other vertex on.
class CurveConverter {
public:
    explicit CurveConverter(PathDataSource& source) : m_source(&source) {}
    CurveConverter(const CurveConverter&) = delete;
    CurveConverter& operator=(const CurveConverter&) = delete;

    // Flatness: the scale from the path's units to device pixels, and the angle tolerance in
    // radians (0 ignores angles).
    void SetPrecision(double approximation_scale, double angle_tolerance);
    // The matrix from the path's units to device pixels and the stroke's half width (path
    // units), by which curves far larger than a page are flattened on the device.
    void SetDevice(const agg::trans_affine& matrix, double half_width);
    // Vertices given out on the device, through the SetDevice matrix, instead of in the path's
    // units; curves of ordinary size are then flattened on the device, to the precision of the
    // flatness scale in device pixels (a fill's curves).
    void SetOutputOnDevice(bool on) { m_on_device = on; }
    // The area the stroke may change; null flattens every curve as a whole. A curve wholly to one
    // side of it becomes its chord; with keep_length it keeps its length instead (fine when of
    // ordinary size, else a few chords), for a dash pattern along the path.
    void SetArea(const StrokeArea* area, bool keep_length);
    // Edges with both ends far on the device (Common::kFarCoordinate) that may cross the area
    // get the points where they cross it, computed exactly from their ends in the path's units
    // (where the matrix's translation is not lost yet): a fill's edges (vertices on the device)
    // at every line of the area's sides, also the edges that close its subpaths; a stroke's
    // centre line where it enters and leaves the area, so that the outline keeps its width
    // there (around an end at 1e20 units the stroker cannot place the sides of a thin stroke).
    // Pieces between the points then have an end near the area, from which the rasterizer
    // clips them precisely. Needs an area.
    void SetCutFarEdges(bool on) { m_cut_far = on; }

    void rewind(unsigned path_id = 0);
    unsigned vertex(double* x, double* y);

    // Points the curves of the path have given since the last rewind.
    std::size_t GetCurveSegments() const { return m_segments; }

private:
    struct Bezier {
        double x[4];
        double y[4];
    };

    void Flatten(const Bezier& c, int depth);
    // Flattens the curve as its points are given out (on the device for a fill's curves).
    void FlattenFine(const Bezier& given);
    void FlattenCoarse(const Bezier& c);
    // The larger side of the curve's control box.
    static double Extent(const Bezier& c);
    // The curve's control points on the device.
    Bezier OnDevice(const Bezier& c) const;
    // Whether the curve on the device keeps within the tolerance of its chord.
    bool FlatOnDevice(const Bezier& c) const;
    // Gives out a point of the path's units, or one already as it is given out.
    void Emit(double x, double y)
    {
        if (m_cut_far && m_area) {
            CutFarEdge(x, y);
            SetEdge(x, y);
            // SetEdge has taken the point to the device already.
            if (m_on_device) {
                x = m_edge_device.x;
                y = m_edge_device.y;
            }
        } else if (m_on_device) {
            m_device.transform(&x, &y);
        }
        EmitGiven(x, y);
    }
    void EmitGiven(double x, double y)
    {
        m_points.push_back(PointD{x, y});
        ++m_segments;
    }
    // With SetCutFarEdges: when the edge from m_edge to (x, y) (the path's units) is far, the
    // points where it crosses the area go into m_points. SetEdge sets the next edge's start.
    void CutFarEdge(double x, double y);
    void SetEdge(double x, double y);
    // Gives out the points in m_points (line-tos), then the command cmd at (x, y).
    unsigned GiveQueued(unsigned cmd, double* x, double* y);

    PathDataSource* m_source;
    agg::curve4_div m_curve;
    double m_scale = 1;
    agg::trans_affine m_device;
    bool m_on_device = false;
    double m_wide_tolerance = 0;  // device pixels
    const StrokeArea* m_area = nullptr;
    bool m_keep_length = false;
    std::vector<PointD> m_points;  // the curve being given out
    std::size_t m_next = 0;
    double m_last_x = 0;  // the start of the next curve, in the path's units
    double m_last_y = 0;
    std::size_t m_segments = 0;
    // Cutting far edges: the end of the last edge (path's units), on the device and whether it
    // is far there (false before the first point), the start of the subpath, and a command
    // given out after the points queued before it.
    bool m_cut_far = false;
    PointD m_edge{0, 0};
    PointD m_edge_device{0, 0};
    bool m_edge_far = false;
    PointD m_start{0, 0};
    bool m_pending = false;
    unsigned m_pending_cmd = 0;
    double m_pending_x = 0;
    double m_pending_y = 0;
};

// A vertex source of the dashes of a flattened centre line, grouped into subpaths as the stroke
// adaptor groups them. Prepare reads the whole line and keeps the parts inside the area;
// rewind and vertex then give the dashes of those parts.
//
// Each subpath begins at the start given to SetPattern (a part cut to the area where the
// pattern stands there), in a dash when that place of the pattern lies from a dash's start up
// to before its end, or on a dash of length 0; a dash's end belongs to the gap after it, so a
// subpath starting there begins with the gap (no dash of length 0 at its start). A subpath of
// one point (a line, lines or a curve to where it starts, closed or not) that begins in a dash
// is given out as a line from the point to itself, which the stroke draws as it draws the
// point without a pattern: a dot with round caps, nothing with the others. Begun in a gap it
// gives nothing, and so does a closed point without a line (`x y m h`), along which there is
// nothing to lay a dash.
class DashedCenterline {
public:
    explicit DashedCenterline(CurveConverter& source) : m_source(&source) {}
    DashedCenterline(const DashedCenterline&) = delete;
    DashedCenterline& operator=(const DashedCenterline&) = delete;

    static constexpr std::size_t kMaxPairs = 16;

    // pairs (dash, gap) pairs of finite, non-negative lengths with a positive sum, at most
    // kMaxPairs; start: where in the pattern each subpath begins, in [0, sum).
    void SetPattern(const double* dashes, std::size_t pairs, double start);
    // The area the stroke may change; null keeps the whole line.
    void SetArea(const StrokeArea* area) { m_area = area; }
    // Whether dashes of length 0 are given out or left out. Given out, each is a piece far
    // shorter than a pixel in the direction the line runs where it lies (the next part of the
    // line, else the part before it), so that round caps draw a dot and square caps a square
    // across the line; butt caps draw nothing of them.
    void SetZeroDashes(bool given) { m_zero_dashes = given; }

    // Reads the source (rewound) and cuts its subpaths to the area.
    void Prepare();
    // An upper bound of the dashes the prepared line gives.
    double GetDashCount() const;

    void rewind(unsigned path_id = 0);
    unsigned vertex(double* x, double* y);

private:
    // A run of the kept line: its points in m_points, and where in the pattern it begins.
    struct Piece {
        std::size_t first;
        std::size_t count;
        bool closed;
        double start;
    };

    // A vertex given out by the dash generator and not yet passed on.
    struct Ahead {
        double x;
        double y;
        unsigned cmd;
    };

    void AddSubpath(bool closed);
    void CutSubpath(bool closed);
    void AddSegment(const PointD& a, const PointD& b, double& along, bool& open);
    // The next vertex of the dash generator, the ones looked ahead at first.
    unsigned Next(double* x, double* y);
    // The i-th vertex after the one last taken by Next.
    const Ahead& Peek(std::size_t i);
    // The length of the piece a dash of length 0 at (x, y) is given out as; ends of a dash
    // nearer together than that make a dash of length 0.
    double ZeroDashPiece(double x, double y) const;
    // A line-to at (or next to) the point of the move-to before it: false when it is a dash of
    // length 0 that is left out; otherwise the point given out for it.
    bool PlaceZeroDash(double* x, double* y);
    // Whether the place `start` (in [0, period)) of the pattern lies in a dash; gap_start: it is
    // the start of a gap of length right after a dash of length, which the dash generator takes
    // for the end of that dash and gives out as a dash of length 0.
    bool InDashAt(double start, bool* gap_start) const;

    CurveConverter* m_source;
    const StrokeArea* m_area = nullptr;
    agg::vcgen_dash m_dash;
    double m_pattern[2 * kMaxPairs] = {};
    double m_period = 0;
    double m_start = 0;
    std::size_t m_pairs = 0;

    std::vector<PointD> m_subpath;
    std::vector<PointD> m_points;
    std::vector<Piece> m_pieces;
    double m_length = 0;   // of the kept line
    double m_start_x = 0;  // start of the next subpath, as the stroke adaptor keeps it
    double m_start_y = 0;

    std::size_t m_piece = 0;
    bool m_in_piece = false;
    // Of the piece being given out: whether the dash generator has given a vertex of it, whether
    // it begins in a dash, and whether its first dash is the end of the dash before its start
    // (InDashAt's gap_start), left out.
    bool m_piece_given = false;
    bool m_starts_in_dash = false;
    bool m_skip_first_dash = false;
    // Vertices left of the line from the point to itself of a piece of one point.
    int m_point_line = 0;
    PointD m_point{0, 0};
    bool m_zero_dashes = true;
    bool m_has_zero_dash = false;  // in the pattern
    std::vector<Ahead> m_ahead;
    std::size_t m_ahead_next = 0;
    // The last two vertices given out in the piece and the command of the last one.
    PointD m_last{0, 0};
    PointD m_before_last{0, 0};
    unsigned m_last_cmd = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

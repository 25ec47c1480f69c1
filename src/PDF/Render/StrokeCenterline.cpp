#include "PDF/Render/StrokeCenterline.h"

#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/StrokeParams.h"

#include <algorithm>
#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

// Curves up to this size (device pixels) that may reach the area are flattened in one piece,
// as every curve of a page up to some 50 inches is at 1200 dpi; that takes a few hundred
// points at most. Larger ones are halved first, so that only their parts near the area are
// flattened.
constexpr double kMaxFineExtent = 65536.0;
// Curves up to this size that cannot reach the area but must keep their length are flattened
// finely too; larger ones coarsely.
constexpr double kMaxFineLengthExtent = 1048576.0;
// A larger piece is flat when its control points keep this far (device pixels, summed) from
// its chord, as the fine flattening's distance tolerance asks...
constexpr double kDeviceTolerance = 0.5;
// ... or within this share of the size of its device coordinates: rounding makes up any shape
// finer than that (a piece 1e30 pixels out is not placed to the pixel), and halving it further
// would only add points.
constexpr double kDeviceResolution = 1.0 / (1ull << 40);
// Device coordinates up to this size are measured as they are: their squares and products stay
// finite.
constexpr double kMaxPlainSize = 1e150;
// Halvings of one curve: past them a piece is flattened coarsely whatever its size.
constexpr int kMaxSplitDepth = 200;
// Chords of a coarsely flattened curve.
constexpr int kCoarseChords = 16;
// The length of the piece a dash of length 0 is given out as, a share of the size of its
// coordinates and of the pattern's period: the direction of so long a piece holds to a
// millionth of a radian (coordinates are rounded to 2^-52 of their size), and it adds nothing
// that a device shows. Vertices ahead of the dash nearer than that give it no direction.
constexpr double kZeroDashPiece = 1.0 / (1u << 30);
// And never shorter than this: the stroke takes ends nearer together than 2e-14 for one point,
// which only round caps draw, and gives it no direction.
constexpr double kMinZeroDashPiece = 1e-13;
// The vertices ahead of a dash of length 0 looked at for its direction.
constexpr std::size_t kZeroDashLookAhead = 64;

// hypot: the squares of a far-reaching segment's sides would overflow.
double Length(const PointD& a, const PointD& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// ---- StrokeArea -------------------------------------------------------------------------------

void StrokeArea::Set(const agg::trans_affine& matrix, double x1, double y1, double x2, double y2)
{
    m_matrix = matrix;
    m_inverse = matrix;
    m_inverse.invert();
    m_invertible = std::isfinite(m_inverse.sx) && std::isfinite(m_inverse.shy) &&
                   std::isfinite(m_inverse.shx) && std::isfinite(m_inverse.sy) &&
                   std::isfinite(m_inverse.tx) && std::isfinite(m_inverse.ty);
    m_box.Set(x1, y1, x2, y2);
}

unsigned StrokeArea::Flags(double x, double y) const
{
    m_matrix.transform(&x, &y);
    return m_box.Flags(x, y);
}

bool StrokeArea::Clip(PointD& a, PointD& b, bool& a_moved, bool& b_moved) const
{
    a_moved = false;
    b_moved = false;
    PointD p[2] = {a, b};
    for (PointD& q : p) {
        m_matrix.transform(&q.x, &q.y);
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return true;  // kept as it is
    }
    unsigned f[2] = {m_box.Flags(p[0].x, p[0].y), m_box.Flags(p[1].x, p[1].y)};
    if ((f[0] | f[1]) && !(f[0] & f[1]) &&
        (Common::IsFarPoint(p[0].x, p[0].y) || Common::IsFarPoint(p[1].x, p[1].y)))
        return ClipFar(a, b, a_moved, b_moved);
    bool moved[2] = {false, false};
    // An end beyond a side moves onto it, one side at a time (at most two per end; the bound
    // only guards against rounding). The crossing is computed from the segment's ends, never
    // from a parameter along it: along a segment of 1e30 units the box is far below the
    // resolution of a parameter.
    for (int moves = 0; (f[0] | f[1]) && moves < 8; ++moves) {
        if (f[0] & f[1]) return false;
        const int i = f[0] ? 0 : 1;
        PointD& q = p[i];
        const PointD& o = p[1 - i];
        if (f[i] & kClipXFlags) {
            const double x = (f[i] & kClipLeft) ? m_box.x1 : m_box.x2;
            q.y += (x - q.x) * ((o.y - q.y) / (o.x - q.x));
            q.x = x;
        } else {
            const double y = (f[i] & kClipBelow) ? m_box.y1 : m_box.y2;
            q.x += (y - q.y) * ((o.x - q.x) / (o.y - q.y));
            q.y = y;
        }
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
        moved[i] = true;
        // Now on that side; it may still be beyond one of the other axis.
        f[i] = m_box.Flags(q.x, q.y);
    }
    if (moved[0]) {
        m_inverse.transform(&p[0].x, &p[0].y);
        a = p[0];
    }
    if (moved[1]) {
        m_inverse.transform(&p[1].x, &p[1].y);
        b = p[1];
    }
    a_moved = moved[0];
    b_moved = moved[1];
    return true;
}

int StrokeArea::Crossings(const PointD& a, const PointD& b, Common::LineCrossing out[4]) const
{
    const agg::trans_affine& m = m_matrix;
    return Common::CrossBoxLines(Common::Matrix2D(m.sx, m.shy, m.shx, m.sy, m.tx, m.ty), a.x, a.y,
                                 b.x, b.y, m_box.x1, m_box.y1, m_box.x2, m_box.y2, out);
}

bool StrokeArea::ClipFar(PointD& a, PointD& b, bool& a_moved, bool& b_moved) const
{
    Common::LineCrossing c[4];
    const int n = Crossings(a, b, c);
    PointD da = a;
    PointD db = b;
    m_matrix.transform(&da.x, &da.y);
    m_matrix.transform(&db.x, &db.y);
    // The pieces over the box follow each other (a segment meets a box in one piece).
    int first = -1;
    int last = -1;
    ForEachPiece(m_box, da.x, da.y, db.x, db.y, c, n,
                 [&](int i, double, double, double, double, unsigned f) {
                     if (f != 0) return;
                     if (first < 0) first = i;
                     last = i;
                 });
    if (first < 0) return false;
    if (first > 0) {
        a = PointD{c[first - 1].ux, c[first - 1].uy};
        a_moved = true;
    }
    if (last < n) {
        b = PointD{c[last].ux, c[last].uy};
        b_moved = true;
    }
    return true;
}

// ---- CurveConverter ---------------------------------------------------------------------------

void CurveConverter::SetPrecision(double approximation_scale, double angle_tolerance)
{
    m_scale = approximation_scale;
    m_curve.approximation_scale(approximation_scale);
    m_curve.angle_tolerance(angle_tolerance);
}

void CurveConverter::SetDevice(const agg::trans_affine& matrix, double half_width)
{
    m_device = matrix;
    // The stroke reaches at least the half width times the matrix's smallest stretch, which is
    // at least |det| / (root of the sum of the squared entries).
    const double sum = matrix.sx * matrix.sx + matrix.shx * matrix.shx + matrix.shy * matrix.shy +
                       matrix.sy * matrix.sy;
    const double det = matrix.sx * matrix.sy - matrix.shx * matrix.shy;
    const double reach = std::fabs(half_width) * std::fabs(det) / std::sqrt(sum);
    m_wide_tolerance = std::isfinite(reach) ? reach * StrokeParams::kWidePrecision : 0.0;
}

void CurveConverter::SetArea(const StrokeArea* area, bool keep_length)
{
    m_area = area;
    m_keep_length = keep_length;
}

void CurveConverter::rewind(unsigned path_id)
{
    m_source->rewind(path_id);
    m_last_x = 0;
    m_last_y = 0;
    m_points.clear();
    m_next = 0;
    m_segments = 0;
    m_edge_far = false;
    m_pending = false;
}

void CurveConverter::SetEdge(double x, double y)
{
    m_edge = PointD{x, y};
    m_edge_device = m_edge;
    m_device.transform(&m_edge_device.x, &m_edge_device.y);
    m_edge_far = Common::IsFarPoint(m_edge_device.x, m_edge_device.y);
}

void CurveConverter::CutFarEdge(double x, double y)
{
    if (!m_edge_far) return;
    PointD a = m_edge;
    PointD b{x, y};
    PointD db = b;
    m_device.transform(&db.x, &db.y);
    if (!Common::IsFarPoint(db.x, db.y)) return;
    const ClipBox<double>& box = m_area->GetBox();
    if (box.Flags(m_edge_device.x, m_edge_device.y) & box.Flags(db.x, db.y)) return;
    if (m_on_device) {
        Common::LineCrossing c[4];
        const int n = m_area->Crossings(a, b, c);
        for (int i = 0; i < n; ++i) m_points.push_back(PointD{c[i].x, c[i].y});
        return;
    }
    bool a_moved = false;
    bool b_moved = false;
    if (!m_area->Clip(a, b, a_moved, b_moved)) return;
    if (a_moved) m_points.push_back(a);
    if (b_moved) m_points.push_back(b);
}

unsigned CurveConverter::GiveQueued(unsigned cmd, double* x, double* y)
{
    m_pending = true;
    m_pending_cmd = cmd;
    m_pending_x = *x;
    m_pending_y = *y;
    *x = m_points[0].x;
    *y = m_points[0].y;
    m_next = 1;
    if (!m_on_device) {
        m_last_x = *x;
        m_last_y = *y;
    }
    return e_cmd_line_to;
}

unsigned CurveConverter::vertex(double* x, double* y)
{
    if (m_next < m_points.size()) {
        *x = m_points[m_next].x;
        *y = m_points[m_next].y;
        ++m_next;
        if (!m_on_device) {
            m_last_x = *x;
            m_last_y = *y;
        }
        return e_cmd_line_to;
    }
    if (m_pending) {
        m_pending = false;
        *x = m_pending_x;
        *y = m_pending_y;
        if (!m_on_device) {
            m_last_x = *x;
            m_last_y = *y;
        }
        return m_pending_cmd;
    }
    unsigned cmd = m_source->vertex(x, y);
    bool at_edge = false;  // m_edge_device holds (x, y) on the device
    if (m_cut_far && m_area && cmd != e_cmd_curve4) {
        // The edge this command adds: a line-to's, or the one that closes the subpath (a
        // fill's at every new subpath and at the end; a stroke's only when it is closed).
        const bool close = (cmd & e_cmd_end_poly) == e_cmd_end_poly && (cmd & e_flag_close);
        const bool fill_close = m_on_device && (cmd == e_cmd_move_to || cmd == e_cmd_stop);
        m_points.clear();
        m_next = 0;
        if (cmd == e_cmd_line_to) {
            CutFarEdge(*x, *y);
            SetEdge(*x, *y);
        } else if (close || fill_close) {
            CutFarEdge(m_start.x, m_start.y);
            SetEdge(m_start.x, m_start.y);
        }
        if (cmd == e_cmd_move_to) {
            m_start = PointD{*x, *y};
            SetEdge(*x, *y);
        }
        at_edge = IsVertexCommand(cmd);
        if (!m_points.empty()) {
            if (m_on_device && at_edge) {
                m_last_x = *x;
                m_last_y = *y;
                *x = m_edge_device.x;
                *y = m_edge_device.y;
            }
            return GiveQueued(cmd, x, y);
        }
    }
    if (cmd == e_cmd_curve4) {
        Bezier c{{m_last_x, *x, 0, 0}, {m_last_y, *y, 0, 0}};
        m_source->vertex(&c.x[2], &c.y[2]);
        m_source->vertex(&c.x[3], &c.y[3]);
        m_points.clear();
        if (m_cut_far && m_area) SetEdge(c.x[0], c.y[0]);
        Flatten(c, 0);
        *x = m_points[0].x;
        *y = m_points[0].y;
        m_next = 1;
        cmd = e_cmd_line_to;
        if (m_on_device) {
            // The curve's last point is given out last.
            m_last_x = c.x[3];
            m_last_y = c.y[3];
            return cmd;
        }
    } else if (m_on_device) {
        if (IsVertexCommand(cmd)) {
            m_last_x = *x;
            m_last_y = *y;
            if (at_edge) {
                *x = m_edge_device.x;
                *y = m_edge_device.y;
            } else {
                m_device.transform(x, y);
            }
        }
        return cmd;
    }
    // Like every vertex source of the pipeline, the curve's start is the last point given out,
    // whatever the command.
    m_last_x = *x;
    m_last_y = *y;
    return cmd;
}

double CurveConverter::Extent(const Bezier& c)
{
    const auto [x1, x2] = std::minmax({c.x[0], c.x[1], c.x[2], c.x[3]});
    const auto [y1, y2] = std::minmax({c.y[0], c.y[1], c.y[2], c.y[3]});
    return std::max(x2 - x1, y2 - y1);
}

CurveConverter::Bezier CurveConverter::OnDevice(const Bezier& c) const
{
    Bezier d = c;
    for (int i = 0; i < 4; ++i) m_device.transform(&d.x[i], &d.y[i]);
    return d;
}

void CurveConverter::Flatten(const Bezier& c, int depth)
{
    Bezier d;
    if (m_on_device) d = OnDevice(c);
    const Bezier& given = m_on_device ? d : c;  // as the points are given out
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(given.x[i]) || !std::isfinite(given.y[i])) {
            // Nothing to flatten: the control points go on as they are (and the rasterizer
            // refuses the path).
            for (int j = 1; j < 4; ++j) EmitGiven(given.x[j], given.y[j]);
            return;
        }
    }
    const double extent = m_on_device ? Extent(d) : Extent(c) * m_scale;
    if (m_area) {
        unsigned outside = ~0u;
        for (int i = 0; i < 4; ++i) outside &= m_area->Flags(c.x[i], c.y[i]);
        if (outside) {
            // Wholly to one side of the area: no part of the stroke reaches it.
            if (!m_keep_length) {
                Emit(c.x[3], c.y[3]);
                return;
            }
            if (!(extent <= kMaxFineLengthExtent)) {
                FlattenCoarse(c);
                return;
            }
            if (m_segments < Limits::kMaxStrokeCurveSegments) {
                FlattenFine(given);
                if (m_cut_far && m_area) SetEdge(c.x[3], c.y[3]);
                return;
            }
        }
    }
    if (m_segments >= Limits::kMaxStrokeCurveSegments || depth >= kMaxSplitDepth) {
        FlattenCoarse(c);
        return;
    }
    if (extent <= kMaxFineExtent) {
        FlattenFine(given);
        if (m_cut_far && m_area) SetEdge(c.x[3], c.y[3]);
        return;
    }
    if (FlatOnDevice(c)) {
        Emit(c.x[3], c.y[3]);
        return;
    }
    // Halves (de Casteljau at 1/2), each looked at again.
    Bezier a;
    Bezier b;
    auto split = [](const double* p, double* l, double* r) {
        const double p01 = p[0] * 0.5 + p[1] * 0.5;
        const double p12 = p[1] * 0.5 + p[2] * 0.5;
        const double p23 = p[2] * 0.5 + p[3] * 0.5;
        const double p012 = p01 * 0.5 + p12 * 0.5;
        const double p123 = p12 * 0.5 + p23 * 0.5;
        const double mid = p012 * 0.5 + p123 * 0.5;
        l[0] = p[0];
        l[1] = p01;
        l[2] = p012;
        l[3] = mid;
        r[0] = mid;
        r[1] = p123;
        r[2] = p23;
        r[3] = p[3];
    };
    split(c.x, a.x, b.x);
    split(c.y, a.y, b.y);
    Flatten(a, depth + 1);
    Flatten(b, depth + 1);
}

bool CurveConverter::FlatOnDevice(const Bezier& c) const
{
    const agg::trans_affine& m = m_device;
    PointD p[4];
    double size_x = 0;  // of the device coordinates, before rounding
    double size_y = 0;
    for (int i = 0; i < 4; ++i) {
        p[i] = PointD{c.x[i], c.y[i]};
        m.transform(&p[i].x, &p[i].y);
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) return false;
        size_x = std::max(size_x,
                          std::fabs(m.sx * c.x[i]) + std::fabs(m.shx * c.y[i]) + std::fabs(m.tx));
        size_y = std::max(size_y,
                          std::fabs(m.shy * c.x[i]) + std::fabs(m.sy * c.y[i]) + std::fabs(m.ty));
    }
    // Each device axis has its own resolution: a matrix may stretch one axis far more.
    const double tolerance = std::max(kDeviceTolerance, m_wide_tolerance);
    double tolerance_x = std::max(tolerance, size_x * kDeviceResolution);
    double tolerance_y = std::max(tolerance, size_y * kDeviceResolution);
    const double size = std::max(size_x, size_y);
    if (!(size <= kMaxPlainSize)) {
        // Measured in units of a power of two near the coordinates' size, so that no square
        // overflows; every ratio below stays exactly as it is.
        if (!std::isfinite(size)) return true;  // nothing finer to show
        const int e = std::ilogb(size);
        for (PointD& q : p) {
            q.x = std::ldexp(q.x, -e);
            q.y = std::ldexp(q.y, -e);
        }
        tolerance_x = std::ldexp(tolerance_x, -e);
        tolerance_y = std::ldexp(tolerance_y, -e);
    }
    // How far the inner control points are from the chord (as a segment: a curve may run past
    // the ends of its chord), each axis by its tolerance.
    const double dx = p[3].x - p[0].x;
    const double dy = p[3].y - p[0].y;
    const double chord = dx * dx + dy * dy;
    double distance = 0;
    for (int i = 1; i < 3; ++i) {
        double t = chord > 0 ? ((p[i].x - p[0].x) * dx + (p[i].y - p[0].y) * dy) / chord : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        distance += std::hypot((p[i].x - (p[0].x + t * dx)) / tolerance_x,
                               (p[i].y - (p[0].y + t * dy)) / tolerance_y);
    }
    return distance <= 1;
}

void CurveConverter::FlattenFine(const Bezier& given)
{
    m_curve.init(given.x[0], given.y[0], given.x[1], given.y[1], given.x[2], given.y[2], given.x[3],
                 given.y[3]);
    m_curve.rewind(0);
    double x;
    double y;
    m_curve.vertex(&x, &y);  // the start
    while (m_curve.vertex(&x, &y) != e_cmd_stop) EmitGiven(x, y);
}

void CurveConverter::FlattenCoarse(const Bezier& c)
{
    for (int i = 1; i < kCoarseChords; ++i) {
        const double t = static_cast<double>(i) / kCoarseChords;
        const double s = 1 - t;
        const double k0 = s * s * s;
        const double k1 = 3 * s * s * t;
        const double k2 = 3 * s * t * t;
        const double k3 = t * t * t;
        Emit(k0 * c.x[0] + k1 * c.x[1] + k2 * c.x[2] + k3 * c.x[3],
             k0 * c.y[0] + k1 * c.y[1] + k2 * c.y[2] + k3 * c.y[3]);
    }
    Emit(c.x[3], c.y[3]);
}

// ---- DashedCenterline -------------------------------------------------------------------------

void DashedCenterline::SetPattern(const double* dashes, std::size_t pairs, double start)
{
    m_dash.remove_all_dashes();
    m_period = 0;
    m_has_zero_dash = false;
    pairs = std::min(pairs, kMaxPairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        m_dash.add_dash(dashes[2 * i], dashes[2 * i + 1]);
        m_pattern[2 * i] = dashes[2 * i];
        m_pattern[2 * i + 1] = dashes[2 * i + 1];
        m_period += dashes[2 * i] + dashes[2 * i + 1];
        if (dashes[2 * i] == 0) m_has_zero_dash = true;
    }
    m_pairs = pairs;
    m_start = start;
}

void DashedCenterline::Prepare()
{
    m_points.clear();
    m_pieces.clear();
    m_length = 0;
    m_source->rewind(0);
    // Subpaths as the stroke adaptor makes them: a start point, the vertices up to the next
    // move-to, and the close flag of an end of polygon.
    unsigned cmd = m_source->vertex(&m_start_x, &m_start_y);
    while (cmd != e_cmd_stop) {
        m_subpath.clear();
        m_subpath.push_back(PointD{m_start_x, m_start_y});
        bool closed = false;
        for (;;) {
            double x = 0;
            double y = 0;
            cmd = m_source->vertex(&x, &y);
            if (IsVertexCommand(cmd)) {
                if (cmd == e_cmd_move_to) {
                    m_start_x = x;
                    m_start_y = y;
                    break;
                }
                m_subpath.push_back(PointD{x, y});
            } else if (cmd == e_cmd_stop) {
                break;
            } else if ((cmd & e_cmd_end_poly) == e_cmd_end_poly) {
                closed = (cmd & e_flag_close) != 0;
                break;
            }
        }
        AddSubpath(closed);
    }
    rewind(0);
}

void DashedCenterline::AddSubpath(bool closed)
{
    const std::vector<PointD>& s = m_subpath;
    bool inside = true;
    if (m_area && m_area->CanClip()) {
        for (const PointD& p : s) {
            if (m_area->Flags(p.x, p.y)) {
                inside = false;
                break;
            }
        }
    }
    if (!inside) {
        CutSubpath(closed);
        return;
    }
    // Kept whole, exactly as it came.
    m_pieces.push_back(Piece{m_points.size(), s.size(), closed, m_start});
    m_points.insert(m_points.end(), s.begin(), s.end());
    for (std::size_t i = 1; i < s.size(); ++i) m_length += Length(s[i - 1], s[i]);
    if (closed && s.size() >= 2) m_length += Length(s.back(), s.front());
}

void DashedCenterline::CutSubpath(bool closed)
{
    const std::vector<PointD>& s = m_subpath;
    double along = 0;  // from the subpath's start
    bool open = false;
    for (std::size_t i = 1; i < s.size(); ++i) AddSegment(s[i - 1], s[i], along, open);
    if (closed && s.size() >= 2) AddSegment(s.back(), s.front(), along, open);
}

void DashedCenterline::AddSegment(const PointD& a, const PointD& b, double& along, bool& open)
{
    const double length = Length(a, b);
    PointD p0 = a;
    PointD p1 = b;
    bool cut0 = false;
    bool cut1 = false;
    if (m_area->Clip(p0, p1, cut0, cut1)) {
        if (!open || cut0) {
            // A new piece, beginning where the pattern stands at its first point.
            double start = std::fmod(m_start + along + (cut0 ? Length(a, p0) : 0.0), m_period);
            if (!(start >= 0 && start < m_period)) start = 0;
            m_pieces.push_back(Piece{m_points.size(), 1, false, start});
            m_points.push_back(p0);
            open = true;
        }
        m_points.push_back(p1);
        ++m_pieces.back().count;
        m_length += Length(p0, p1);
        if (cut1) open = false;
    } else {
        open = false;
    }
    along += length;
}

double DashedCenterline::GetDashCount() const
{
    return (m_length / m_period + static_cast<double>(m_pieces.size())) *
           static_cast<double>(m_pairs);
}

void DashedCenterline::rewind(unsigned)
{
    m_piece = 0;
    m_in_piece = false;
    m_point_line = 0;
}

unsigned DashedCenterline::Next(double* x, double* y)
{
    if (m_ahead_next < m_ahead.size()) {
        const Ahead& a = m_ahead[m_ahead_next++];
        *x = a.x;
        *y = a.y;
        return a.cmd;
    }
    return m_dash.vertex(x, y);
}

const DashedCenterline::Ahead& DashedCenterline::Peek(std::size_t i)
{
    if (m_ahead_next == m_ahead.size()) {
        m_ahead.clear();
        m_ahead_next = 0;
    }
    while (m_ahead.size() <= m_ahead_next + i) {
        // A stop stays the last vertex.
        if (!m_ahead.empty() && m_ahead.back().cmd == e_cmd_stop) return m_ahead.back();
        Ahead a{0, 0, 0};
        a.cmd = m_dash.vertex(&a.x, &a.y);
        m_ahead.push_back(a);
    }
    return m_ahead[m_ahead_next + i];
}

double DashedCenterline::ZeroDashPiece(double x, double y) const
{
    return std::max(kZeroDashPiece * (std::fabs(x) + std::fabs(y) + m_period), kMinZeroDashPiece);
}

bool DashedCenterline::PlaceZeroDash(double* x, double* y)
{
    // The dash goes on along the line: not of length 0.
    if (Peek(0).cmd == e_cmd_line_to) return true;
    if (!m_zero_dashes) return false;
    // From the move-to: the generator's end of the dash may be off it by the rounding of its
    // coordinates.
    const double px = m_last.x;
    const double py = m_last.y;
    const double piece = ZeroDashPiece(px, py);
    const auto away = [&](double qx, double qy) {
        return std::fabs(qx - px) + std::fabs(qy - py) > piece;
    };
    double dx = 0;
    double dy = 0;
    for (std::size_t i = 0; i < kZeroDashLookAhead; ++i) {
        const Ahead& a = Peek(i);
        if (a.cmd == e_cmd_stop) break;
        if (away(a.x, a.y)) {
            dx = a.x - px;
            dy = a.y - py;
            break;
        }
    }
    if (dx == 0 && dy == 0 && away(m_before_last.x, m_before_last.y)) {
        dx = px - m_before_last.x;
        dy = py - m_before_last.y;
    }
    // Without a direction (the line is no longer than the piece) it stays a point.
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) {
        *x = px;
        *y = py;
        return true;
    }
    *x = px + dx / length * piece;
    *y = py + dy / length * piece;
    return true;
}

bool DashedCenterline::InDashAt(double start, bool* gap_start) const
{
    // Walked as the dash generator walks it, subtracting one length after the other, so that a
    // start on the end of a dash is found where the generator finds it.
    *gap_start = false;
    double rest = start;
    for (std::size_t i = 0; i < 2 * m_pairs; ++i) {
        const double length = m_pattern[i];
        const bool dash = i % 2 == 0;
        if (dash && length == 0 && rest == 0) return true;
        if (rest < length) {
            *gap_start = !dash && rest == 0;
            return dash;
        }
        rest -= length;
    }
    // Rounded past the period's end: the start of the next one.
    return true;
}

unsigned DashedCenterline::vertex(double* x, double* y)
{
    for (;;) {
        if (m_point_line > 0) {
            *x = m_point.x;
            *y = m_point.y;
            return m_point_line-- == 2 ? e_cmd_move_to : e_cmd_line_to;
        }
        if (m_in_piece) {
            if (!m_has_zero_dash && !m_skip_first_dash) {
                const unsigned cmd = m_dash.vertex(x, y);
                if (cmd != e_cmd_stop) {
                    m_piece_given = true;
                    return cmd;
                }
            } else {
                const unsigned cmd = Next(x, y);
                if (cmd != e_cmd_stop) {
                    m_piece_given = true;
                    // A dash of length 0 comes as a line-to at the point of its move-to, or off
                    // it by the rounding of the generator's arithmetic (at the start of a
                    // segment).
                    if (cmd == e_cmd_line_to && m_last_cmd == e_cmd_move_to &&
                        std::fabs(*x - m_last.x) + std::fabs(*y - m_last.y) <=
                            ZeroDashPiece(m_last.x, m_last.y) &&
                        (m_skip_first_dash || !PlaceZeroDash(x, y))) {
                        m_skip_first_dash = false;
                        continue;
                    }
                    if (cmd == e_cmd_line_to) m_skip_first_dash = false;
                    m_before_last = m_last;
                    m_last = PointD{*x, *y};
                    m_last_cmd = cmd;
                    return cmd;
                }
            }
            m_in_piece = false;
            // The generator gives nothing of a subpath of one point.
            const Piece& p = m_pieces[m_piece - 1];
            if (!m_piece_given && m_starts_in_dash && p.count >= 2) {
                m_point = m_points[p.first];
                m_point_line = 2;
            }
            continue;
        }
        if (m_piece >= m_pieces.size()) return e_cmd_stop;
        const Piece& p = m_pieces[m_piece++];
        m_dash.remove_all();
        m_ahead.clear();
        m_ahead_next = 0;
        m_piece_given = false;
        m_starts_in_dash = InDashAt(p.start, &m_skip_first_dash);
        const PointD* pts = m_points.data() + p.first;
        m_last = m_before_last = pts[0];
        m_last_cmd = e_cmd_stop;
        m_dash.add_vertex(pts[0].x, pts[0].y, e_cmd_move_to);
        for (std::size_t i = 1; i < p.count; ++i)
            m_dash.add_vertex(pts[i].x, pts[i].y, e_cmd_line_to);
        if (p.closed) m_dash.add_vertex(0, 0, e_cmd_end_poly | e_flag_close);
        m_dash.dash_start(p.start);
        m_dash.rewind(0);
        m_in_piece = true;
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

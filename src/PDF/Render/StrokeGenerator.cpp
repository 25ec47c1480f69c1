#include "PDF/Render/StrokeGenerator.h"

#include "Common/Limits.h"
#include "PDF/Render/ScanlineRasterizer.h"

#include <algorithm>
#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kIntersectionEpsilon = 1e-30;

// Number of intermediate points for an angle range divided by the step; never negative, never
// more than Limits::kMaxArcSteps, 0 for a range that is not a number.
inline int ArcSteps(double ratio)
{
    if (!(ratio > 0)) return 0;
    if (ratio > Limits::kMaxArcSteps) return Limits::kMaxArcSteps;
    return static_cast<int>(ratio);
}

// The turn by a at v1 from the segment v0 - v1 to v1 - v2: sin(a), and tan(a / 2) =
// sin(a) / (1 + cos(a)), without bound where the path turns back on itself.
struct Turn {
    double sine;
    double tan_half;
};
inline Turn TurnAt(const VertexDist& v0, const VertexDist& v1, const VertexDist& v2)
{
    const double ax = v1.x - v0.x;
    const double ay = v1.y - v0.y;
    const double bx = v2.x - v1.x;
    const double by = v2.y - v1.y;
    const double lens = v0.dist * v1.dist;
    const double cross = std::fabs(ax * by - ay * bx);
    const double cosine = ax * bx + ay * by;
    return Turn{cross / lens, lens + cosine > 0 ? cross / (lens + cosine) : 1e300};
}

// Where the lines (a, b) and (c, d) meet; false when they are parallel. b and c are the
// lines' points beside the join's vertex, and the point is measured from b: a and d may lie
// so far out that their coordinates hold no more than the lines' directions, and a point
// measured from there would be off by as much as the far coordinates' precision.
inline bool Intersection(double ax, double ay, double bx, double by, double cx, double cy,
                         double dx, double dy, double* x, double* y)
{
    const double num = (by - cy) * (dx - cx) - (bx - cx) * (dy - cy);
    const double den = (bx - ax) * (dy - cy) - (by - ay) * (dx - cx);
    if (std::fabs(den) < kIntersectionEpsilon) return false;
    const double r = num / den;
    *x = bx + r * (bx - ax);
    *y = by + r * (by - ay);
    return true;
}

// Which side of the line (x1, y1) -> (x2, y2) the point (x, y) lies on.
inline double CrossProduct(double x1, double y1, double x2, double y2, double x, double y)
{
    return (x - x2) * (y2 - y1) - (y - y2) * (x2 - x1);
}

inline double Distance(double x1, double y1, double x2, double y2)
{
    const double dx = x2 - x1;
    const double dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// A y just above y, far enough for the two points to stay distinct.
inline double Nudge(double y) { return std::nextafter(y, 1e14) + 2e-14; }

// Points too near together for a segment between them to have a direction.
inline bool Coincident(const VertexDist& a, const VertexDist& b)
{
    return Distance(a.x, a.y, b.x, b.y) <= 2e-14;
}

}  // namespace

void StrokeGenerator::remove_all()
{
    m_src.RemoveAll();
    m_closed = 0;
    m_status = e_initial;
}

void StrokeGenerator::add_vertex(double x, double y, unsigned cmd)
{
    m_status = e_initial;
    if (cmd == e_cmd_move_to) {
        if (m_src.Size())
            m_src.ModifyLast(VertexDist{x, y, 0});
        else
            m_src.Add(VertexDist{x, y, 0});
    } else if (IsVertexCommand(cmd)) {
        m_src.Add(VertexDist{x, y, 0});
    } else {
        m_closed = cmd & e_flag_close;
        // A closed single point (given once or twice) is a dot with round caps, and nothing
        // with the others.
        if (m_src.Size() == 2 && Coincident(m_src[0], m_src[1])) m_src.RemoveLast();
        if (m_src.Size() == 1 && m_params.line_cap == StrokeParams::e_round_cap)
            m_src.Add(VertexDist{m_src[0].x, Nudge(m_src[0].y), 0});
    }
}

void StrokeGenerator::rewind(unsigned)
{
    if (m_status == e_initial) {
        const unsigned n = m_src.Size();
        if (!m_closed && n == 2 && Coincident(m_src[0], m_src[1])) {
            // An open path of one point (a zero-length line) is a dot with round caps: both
            // points are kept, nudged apart. Other caps draw nothing of it. (A repeated last
            // point of a longer path is merged with the one before it, so that the end cap
            // keeps the direction of the path.)
            if (m_params.line_cap == StrokeParams::e_round_cap)
                m_src[1].y = Nudge(m_src[1].y);
            else
                m_src.RemoveAll();
        }
        m_src.Close(m_closed != 0);
        if (m_src.Size() < 3) m_closed = 0;
        m_inner_via_vertex = m_closed && InnerJoinsMeet();
        FindOverlaps();
    }
    m_status = e_ready;
    m_src_vertex = 0;
    m_out_vertex = 0;
}

unsigned StrokeGenerator::vertex(double* x, double* y)
{
    unsigned cmd = e_cmd_line_to;
    while (cmd != e_cmd_stop) {
        switch (m_status) {
        case e_initial: rewind(0); [[fallthrough]];
        case e_ready:
            if (m_src.Size() < 2u + (m_closed ? 1u : 0u)) {
                cmd = e_cmd_stop;
                break;
            }
            m_status = m_closed ? e_outline1 : e_cap1;
            cmd = e_cmd_move_to;
            m_src_vertex = 0;
            m_out_vertex = 0;
            break;

        case e_cap1:
            CalcCap(m_src[0], m_src[1], m_src[0].dist);
            m_src_vertex = 1;
            m_prev_status = e_outline1;
            m_status = e_out_vertices;
            m_out_vertex = 0;
            break;

        case e_cap2:
            CalcCap(m_src[m_src.Size() - 1], m_src[m_src.Size() - 2], m_src[m_src.Size() - 2].dist);
            m_prev_status = e_outline2;
            m_status = e_out_vertices;
            m_out_vertex = 0;
            break;

        case e_outline1:
            if (m_closed) {
                if (m_src_vertex >= m_src.Size()) {
                    m_prev_status = e_close_first;
                    m_status = e_end_poly1;
                    break;
                }
            } else if (m_src_vertex >= m_src.Size() - 1) {
                m_status = e_cap2;
                break;
            }
            CalcJoin(m_src.Prev(m_src_vertex), m_src.Curr(m_src_vertex), m_src.Next(m_src_vertex),
                     m_src.Prev(m_src_vertex).dist, m_src.Curr(m_src_vertex).dist);
            ++m_src_vertex;
            m_prev_status = m_status;
            m_status = e_out_vertices;
            m_out_vertex = 0;
            break;

        case e_close_first:
            m_status = e_outline2;
            cmd = e_cmd_move_to;
            [[fallthrough]];
        case e_outline2:
            if (m_src_vertex <= (m_closed ? 0u : 1u)) {
                m_status = e_end_poly2;
                m_prev_status = e_stop;
                break;
            }
            --m_src_vertex;
            CalcJoin(m_src.Next(m_src_vertex), m_src.Curr(m_src_vertex), m_src.Prev(m_src_vertex),
                     m_src.Curr(m_src_vertex).dist, m_src.Prev(m_src_vertex).dist);
            m_prev_status = m_status;
            m_status = e_out_vertices;
            m_out_vertex = 0;
            break;

        case e_out_vertices:
            if (m_out_vertex >= m_out.Size()) {
                m_status = m_prev_status;
            } else {
                const PointD& p = m_out[m_out_vertex++];
                *x = p.x;
                *y = p.y;
                return cmd;
            }
            break;

        case e_end_poly1:
            m_status = m_prev_status;
            return static_cast<unsigned>(e_cmd_end_poly) | e_flag_close | e_flag_ccw;

        case e_end_poly2:
            m_status = m_prev_status;
            return static_cast<unsigned>(e_cmd_end_poly) | e_flag_close | e_flag_cw;

        case e_stop:
        default: cmd = e_cmd_stop; break;
        }
    }
    return cmd;
}

void StrokeGenerator::CalcCap(const VertexDist& v0, const VertexDist& v1, double len)
{
    const StrokeParams& p = m_params;
    m_out.RemoveAll();
    const double dx1 = p.width * (v1.y - v0.y) / len;
    const double dy1 = p.width * (v1.x - v0.x) / len;

    switch (p.line_cap) {
    case StrokeParams::e_square_cap: {
        const double dx2 = dy1 * p.width_sign;
        const double dy2 = dx1 * p.width_sign;
        AddPoint(v0.x - dx1 - dx2, v0.y + dy1 - dy2);
        AddPoint(v0.x + dx1 - dx2, v0.y - dy1 - dy2);
        break;
    }
    case StrokeParams::e_triangle_cap:
        AddPoint(v0.x - dx1, v0.y + dy1);
        AddPoint(v0.x - dy1 * p.width_sign, v0.y - dx1 * p.width_sign);
        AddPoint(v0.x + dx1, v0.y - dy1);
        break;
    case StrokeParams::e_round_cap: {
        double da = 2 * std::acos(p.width_abs / (p.width_abs + p.ArcTolerance()));
        const int n = ArcSteps(kPi / da);
        da = kPi / (n + 1);
        AddPoint(v0.x - dx1, v0.y + dy1);
        if (p.width_sign > 0)
            AddArcPoints(v0.x, v0.y, std::atan2(dy1, -dx1), da, n);
        else
            AddArcPoints(v0.x, v0.y, std::atan2(-dy1, dx1), -da, n);
        AddPoint(v0.x + dx1, v0.y - dy1);
        break;
    }
    default:  // butt
        AddPoint(v0.x - dx1, v0.y + dy1);
        AddPoint(v0.x + dx1, v0.y - dy1);
        break;
    }
}

void StrokeGenerator::CalcArc(double x, double y, double dx1, double dy1, double dx2, double dy2)
{
    const StrokeParams& p = m_params;
    double a1 = std::atan2(dy1 * p.width_sign, dx1 * p.width_sign);
    double a2 = std::atan2(dy2 * p.width_sign, dx2 * p.width_sign);
    const double da = 2 * std::acos(p.width_abs / (p.width_abs + p.ArcTolerance()));

    AddPoint(x + dx1, y + dy1);
    if (p.width_sign > 0) {
        if (a1 > a2) a2 += 2 * kPi;
        const int n = ArcSteps((a2 - a1) / da);
        AddArcPoints(x, y, a1, (a2 - a1) / (n + 1), n);
    } else {
        if (a1 < a2) a2 -= 2 * kPi;
        const int n = ArcSteps((a1 - a2) / da);
        AddArcPoints(x, y, a1, -(a1 - a2) / (n + 1), n);
    }
    AddPoint(x + dx2, y + dy2);
}

void StrokeGenerator::AddArcPoints(double x, double y, double a, double step, int n)
{
    // Each point is the one before turned by the step about the centre: one rotation per point
    // instead of a sine and a cosine.
    if (n <= 0) return;
    const double c = std::cos(step);
    const double s = std::sin(step);
    double dx = std::cos(a + step) * m_params.width;
    double dy = std::sin(a + step) * m_params.width;
    for (int i = 0; i < n; ++i) {
        AddPoint(x + dx, y + dy);
        const double turned = dx * c - dy * s;
        dy = dx * s + dy * c;
        dx = turned;
    }
}

void StrokeGenerator::CalcMiter(const VertexDist& v0, const VertexDist& v1, const VertexDist& v2,
                                double dx1, double dy1, double dx2, double dy2, int join,
                                double limit, double dbevel)
{
    const StrokeParams& p = m_params;
    double xi = v1.x;
    double yi = v1.y;
    double di = 1;
    const double lim = p.width_abs * limit;
    bool limitExceeded = true;
    bool intersectionFailed = true;

    if (Intersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2,
                     v2.x + dx2, v2.y - dy2, &xi, &yi)) {
        di = Distance(v1.x, v1.y, xi, yi);
        if (di <= lim) {
            AddPoint(xi, yi);
            limitExceeded = false;
        }
        intersectionFailed = false;
    } else {
        // Parallel offset lines: when the next segment continues the previous one, the offset
        // point itself is the join.
        const double x2 = v1.x + dx1;
        const double y2 = v1.y - dy1;
        if ((CrossProduct(v0.x, v0.y, v1.x, v1.y, x2, y2) < 0) ==
            (CrossProduct(v1.x, v1.y, v2.x, v2.y, x2, y2) < 0)) {
            AddPoint(v1.x + dx1, v1.y - dy1);
            limitExceeded = false;
        }
    }

    if (!limitExceeded) return;
    switch (join) {
    case StrokeParams::e_miter_join_revert:
        AddPoint(v1.x + dx1, v1.y - dy1);
        AddPoint(v1.x + dx2, v1.y - dy2);
        break;
    case StrokeParams::e_miter_join_round: CalcArc(v1.x, v1.y, dx1, -dy1, dx2, -dy2); break;
    default:
        if (intersectionFailed) {
            const double m = limit * p.width_sign;
            AddPoint(v1.x + dx1 + dy1 * m, v1.y - dy1 + dx1 * m);
            AddPoint(v1.x + dx2 - dy2 * m, v1.y - dy2 - dx2 * m);
        } else {
            const double x1 = v1.x + dx1;
            const double y1 = v1.y - dy1;
            const double x2 = v1.x + dx2;
            const double y2 = v1.y - dy2;
            const double d = (lim - dbevel) / (di - dbevel);
            AddPoint(x1 + (xi - x1) * d, y1 + (yi - y1) * d);
            AddPoint(x2 + (xi - x2) * d, y2 + (yi - y2) * d);
        }
        break;
    }
}

bool StrokeGenerator::ReachesPast(unsigned k, double d) const
{
    const unsigned n = m_src.Size();
    if (!m_closed && (k == 0 || k == n - 1))
        return m_params.line_cap != StrokeParams::e_butt_cap && m_params.width_abs > d;
    // The inner offset lines meet the half width times tan(a / 2) along the segments, for a turn
    // by a.
    return m_params.width_abs * TurnAt(m_src.Prev(k), m_src[k], m_src.Next(k)).tan_half > d;
}

void StrokeGenerator::FindOverlaps()
{
    // The joins at the two ends of a segment each take a corner from its band (InnerJoinsMeet).
    // Where both reach past its middle, the outline turns back over the segment at both ends and
    // winds round parts of the stroke more than once: a polyline zigzagging within its width, a
    // curve tighter than the half width. At the end of an open path a round or square cap takes
    // the place of a join, reaching the half width. Each run of such segments gives an area: the
    // box of its vertices and their neighbours, whose bands are those that overlap, widened by
    // what a band (or a square cap's corner) reaches from the centre line: every point where
    // they overlap lies in one of these bands. (A single sharp turn between long segments also
    // doubles the stroke back over itself, but over only two layers.)
    const unsigned n = m_src.Size();
    if (n < 3) return;
    const VertexSequence& v = m_src;
    const double reach_out = m_params.width_abs * std::sqrt(2.0);
    // Vertex k + d, round a closed path, else limited to the path.
    auto at = [&](unsigned k, int d) -> const VertexDist& {
        const long long i = static_cast<long long>(k) + d;
        if (m_closed) return v[static_cast<unsigned>((i % n + n) % n)];
        return v[static_cast<unsigned>(std::clamp<long long>(i, 0, n - 1))];
    };
    const unsigned segments = m_closed ? n : n - 1;
    bool in_run = false;
    OverlapArea area{};
    for (unsigned i = 0; i < segments; ++i) {
        const double half = v[i].dist / 2;
        const bool overlaps = ReachesPast(i, half) && ReachesPast(i + 1 == n ? 0 : i + 1, half);
        if (overlaps) {
            for (int d = -1; d <= 2; ++d) {
                const VertexDist& u = at(i, d);
                if (!in_run) {
                    area = OverlapArea{u.x, u.y, u.x, u.y};
                    in_run = true;
                }
                area.x1 = std::min(area.x1, u.x);
                area.y1 = std::min(area.y1, u.y);
                area.x2 = std::max(area.x2, u.x);
                area.y2 = std::max(area.y2, u.y);
            }
        }
        if (in_run && (!overlaps || i + 1 == segments)) {
            AddOverlapArea(OverlapArea{area.x1 - reach_out, area.y1 - reach_out,
                                       area.x2 + reach_out, area.y2 + reach_out});
            in_run = false;
        }
    }
}

void StrokeGenerator::AddOverlapArea(const OverlapArea& a)
{
    if (m_overlaps.size() < kMaxOverlapAreas) {
        m_overlaps.push_back(a);
        return;
    }
    // So many: one box round them all.
    OverlapArea all = a;
    for (const OverlapArea& b : m_overlaps) {
        all.x1 = std::min(all.x1, b.x1);
        all.y1 = std::min(all.y1, b.y1);
        all.x2 = std::max(all.x2, b.x2);
        all.y2 = std::max(all.y2, b.y2);
    }
    m_overlaps.assign(1, all);
}

bool StrokeGenerator::InnerJoinsMeet() const
{
    // An inner join's shortcut (miter point or bevel) leaves out a corner that both segments'
    // bands cover; the corner reaches along each segment by the half width times the larger of
    // tan(a / 2) and sin(a), for a turn by a. When the corners from the two ends of every segment
    // overlap, all of them may share a spot, which the outline then leaves out although the
    // stroke covers it: a thick stroke round a small polygon gets a hole in its middle.
    const unsigned n = m_src.Size();
    const double w = m_params.width_abs;
    double first = 0;
    double prev = 0;
    for (unsigned i = 0; i < n; ++i) {
        const VertexDist& v0 = m_src.Prev(i);
        const Turn turn = TurnAt(v0, m_src.Curr(i), m_src.Next(i));
        const double reach = w * std::max(turn.tan_half, turn.sine);
        if (i == 0)
            first = reach;
        else if (prev + reach <= v0.dist)
            return false;
        prev = reach;
    }
    return prev + first > m_src[n - 1].dist;
}

void StrokeGenerator::CalcInnerMiter(const VertexDist& v0, const VertexDist& v1,
                                     const VertexDist& v2, double dx1, double dy1, double dx2,
                                     double dy2, double len1, double len2, double limit)
{
    if (!m_inner_via_vertex) {
        double xi;
        double yi;
        if (Intersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2,
                         v2.x + dx2, v2.y - dy2, &xi, &yi) &&
            Distance(v1.x, v1.y, xi, yi) <= m_params.width_abs * limit) {
            AddPoint(xi, yi);
            return;
        }
        // A bevel leaves out the triangle between the vertex and the two offset points, which
        // both bands cover only while each offset point lies beside the other segment: its
        // distance along that segment, the half width times sin(a), is within the segment.
        const double sine =
            std::fabs((v1.x - v0.x) * (v2.y - v1.y) - (v1.y - v0.y) * (v2.x - v1.x)) /
            (len1 * len2);
        if (m_params.width_abs * sine <= std::min(len1, len2)) {
            AddPoint(v1.x + dx1, v1.y - dy1);
            AddPoint(v1.x + dx2, v1.y - dy2);
            return;
        }
    }
    // Through the vertex itself: the outline then keeps both segments' whole bands.
    AddPoint(v1.x + dx1, v1.y - dy1);
    AddPoint(v1.x, v1.y);
    AddPoint(v1.x + dx2, v1.y - dy2);
}

void StrokeGenerator::CalcJoin(const VertexDist& v0, const VertexDist& v1, const VertexDist& v2,
                               double len1, double len2)
{
    const StrokeParams& p = m_params;
    m_out.RemoveAll();
    const double dx1 = p.width * (v1.y - v0.y) / len1;
    const double dy1 = p.width * (v1.x - v0.x) / len1;
    const double dx2 = p.width * (v2.y - v1.y) / len2;
    const double dy2 = p.width * (v2.x - v1.x) / len2;
    const double cp = (v2.x - v1.x) * (v1.y - v0.y) - (v2.y - v1.y) * (v1.x - v0.x);

    if (cp != 0 && (cp > 0) == (p.width > 0)) {
        // Inner join.
        double limit = (len1 < len2 ? len1 : len2) / p.width_abs;
        if (limit < p.inner_miter_limit) limit = p.inner_miter_limit;
        switch (p.inner_join) {
        case StrokeParams::e_inner_bevel:
            AddPoint(v1.x + dx1, v1.y - dy1);
            AddPoint(v1.x + dx2, v1.y - dy2);
            break;
        case StrokeParams::e_inner_jag:
        case StrokeParams::e_inner_round: {
            const double d = (dx1 - dx2) * (dx1 - dx2) + (dy1 - dy2) * (dy1 - dy2);
            if (!m_inner_via_vertex && d < len1 * len1 && d < len2 * len2) {
                CalcMiter(v0, v1, v2, dx1, dy1, dx2, dy2, StrokeParams::e_miter_join_revert, limit,
                          0);
            } else if (p.inner_join == StrokeParams::e_inner_jag) {
                AddPoint(v1.x + dx1, v1.y - dy1);
                AddPoint(v1.x, v1.y);
                AddPoint(v1.x + dx2, v1.y - dy2);
            } else {
                AddPoint(v1.x + dx1, v1.y - dy1);
                AddPoint(v1.x, v1.y);
                CalcArc(v1.x, v1.y, dx2, -dy2, dx1, -dy1);
                AddPoint(v1.x, v1.y);
                AddPoint(v1.x + dx2, v1.y - dy2);
            }
            break;
        }
        default:  // miter
            CalcInnerMiter(v0, v1, v2, dx1, dy1, dx2, dy2, len1, len2, limit);
            break;
        }
        return;
    }

    // Outer join.
    const double mx = (dx1 + dx2) / 2;
    const double my = (dy1 + dy2) / 2;
    const double dbevel = std::sqrt(mx * mx + my * my);

    if (p.line_join == StrokeParams::e_round_join || p.line_join == StrokeParams::e_bevel_join) {
        // Nearly straight: one point is enough where the bevel keeps within the precision of
        // the arcs and within 1/1024 of the half width of it.
        if (p.width_abs - dbevel < std::min(p.width_eps, p.ArcTolerance())) {
            double x, y;
            if (Intersection(v0.x + dx1, v0.y - dy1, v1.x + dx1, v1.y - dy1, v1.x + dx2, v1.y - dy2,
                             v2.x + dx2, v2.y - dy2, &x, &y))
                AddPoint(x, y);
            else
                AddPoint(v1.x + dx1, v1.y - dy1);
            return;
        }
    }

    switch (p.line_join) {
    case StrokeParams::e_miter_join:
    case StrokeParams::e_miter_join_revert:
    case StrokeParams::e_miter_join_round:
        CalcMiter(v0, v1, v2, dx1, dy1, dx2, dy2, p.line_join, p.miter_limit, dbevel);
        break;
    case StrokeParams::e_round_join: CalcArc(v1.x, v1.y, dx1, -dy1, dx2, -dy2); break;
    default:  // bevel
        AddPoint(v1.x + dx1, v1.y - dy1);
        AddPoint(v1.x + dx2, v1.y - dy2);
        break;
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

/*
 * Joins quads of four corners into one box aligned with their common direction. MergeQuads
 * averages the edge directions into u and v, in strict mode tests the pair for parallel edges and
 * adjacency, then has BoundingQuadInFrame overwrite the first quad. Both geometric steps work in
 * Frame coordinates, where the box sides follow the axes.
 */
#include "Common/QuadGeometry.h"

#include <algorithm>

#include "Common/Matrix2D.h"

namespace mvn {
namespace Common {

namespace {

using PDF::Point;

// Coordinates (x', y') of page points in the frame of the unit vectors u and v, where
// P = x' * u + y' * v. A frame close to the axes is taken as the identity.
class Frame {
public:
    Frame(const Point& u, const Point& v) : m_u(u), m_v(v)
    {
        m_identity = !(std::fabs(u.x - 1) >= 0.0001 ||
                       (std::fabs(u.y) >= 0.0001 && std::fabs(v.x) >= 0.0001) ||
                       std::fabs(v.y - 1) >= 0.0001);
        // The matrix with columns u and v takes frame coordinates to the page, so its inverse
        // takes page points to the frame.
        if (!m_identity) m_to_frame = Matrix2D(u.x, u.y, v.x, v.y, 0, 0).Inverse();
    }

    bool IsIdentity() const { return m_identity; }

    // In the identity frame the point as it is.
    Point ToFrame(const Point& p) const
    {
        if (m_identity) return p;
        return Project(p);
    }
    // In the identity frame the projections on u and v.
    Point ToFrameProjected(const Point& p) const
    {
        // Dot products keep the small tilt that ToFrame drops: with u = (1, 0.00005), the point
        // (0, 1000) gets x' = 0.05, not 0.
        if (m_identity) return Point(m_u.x * p.x + m_u.y * p.y, m_v.x * p.x + m_v.y * p.y);
        return Project(p);
    }
    Point FromFrame(double x, double y) const
    {
        if (m_identity) return Point(x, y);
        return Point(x * m_u.x + y * m_v.x, x * m_u.y + y * m_v.y);
    }

private:
    Point Project(const Point& p) const
    {
        double x = p.x;
        double y = p.y;
        m_to_frame.Mult(x, y);
        return Point(x, y);
    }

    Point m_u;
    Point m_v;
    bool m_identity;
    Matrix2D m_to_frame;
};

struct Extent {
    double low;
    double high;
};

Extent Span(double a, double b) { return {std::min(a, b), std::max(a, b)}; }

}  // namespace

// Every corner is read before quad is written. The result runs from the low corner along u, then
// across along v; a count of 0 gives the box of quad alone.
void BoundingQuadInFrame(Point* quad, const Point* others, int count, const Point& u,
                         const Point& v)
{
    const Frame frame(u, v);
    Point first = frame.ToFrame(quad[0]);
    double min_x = first.x, max_x = first.x, min_y = first.y, max_y = first.y;
    auto take = [&](const Point& page) {
        const Point p = frame.ToFrame(page);
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    };
    for (int i = 1; i < 4; ++i) take(quad[i]);
    for (int i = 0; i < 4 * count; ++i) take(others[i]);
    quad[0] = frame.FromFrame(min_x, min_y);
    quad[1] = frame.FromFrame(max_x, min_y);
    quad[2] = frame.FromFrame(max_x, max_y);
    quad[3] = frame.FromFrame(min_x, max_y);
}

bool AreQuadsAdjacent(const Point& u, const Point& v, const Point* a, const Point* b,
                      double gap_tolerance, double alignment_tolerance)
{
    const Frame frame(u, v);
    Point fa[4];
    Point fb[4];
    for (int i = 0; i < 4; ++i) {
        fa[i] = frame.ToFrameProjected(a[i]);
        fb[i] = frame.ToFrameProjected(b[i]);
    }
    // Along u: the baseline P0..P1.
    const Extent ax = Span(fa[0].x, fa[1].x);
    const Extent bx = Span(fb[0].x, fb[1].x);
    // Overlapping extents make both differences negative and pass for a tolerance of 0 or more.
    // Extents 0..10 and 12..20 are 2 apart: a tolerance of 3 accepts them, 1 does not.
    if (bx.low - ax.high > gap_tolerance || ax.low - bx.high > gap_tolerance) return false;
    // Across: the right side P1..P2.
    const Extent ay = Span(fa[1].y, fa[2].y);
    const Extent by = Span(fb[1].y, fb[2].y);
    // Both ends must agree, so quads on one baseline but of different heights are refused.
    return std::fabs(ay.low - by.low) <= alignment_tolerance &&
           std::fabs(ay.high - by.high) <= alignment_tolerance;
}

// Strict mode takes exactly one other quad. Each false return comes before the quad is written, so
// a refused merge leaves it as it was; without strict, a count of 0 succeeds and changes nothing.
bool MergeQuads(Point* quad, const Point* others, int count, bool strict, double tolerance)
{
    static const double kCosTwoDegrees = std::cos(0.034906585);
    if (strict && count != 1) return false;
    if (count == 0) return true;

    Point u(0, 0);
    Point v(0, 0);
    for (int i = 0; i < 4; ++i) {
        // Edges 0 and 2 run along the baseline (2 backwards), edges 1 and 3 across it.
        const double sign = i < 2 ? 1 : -1;
        Point& sum = (i & 1) ? v : u;
        Point edge;
        QuadEdge(i, quad, edge);
        if (!NormalizeVector(edge) && strict) return false;
        // The sign turns the backward edges round so that opposite sides add up instead of
        // cancelling: edges (1, 0) and (-1, 0) sum to (2, 0).
        sum.x += sign * edge.x;
        sum.y += sign * edge.y;
        for (int q = 0; q < count; ++q) {
            Point other;
            QuadEdge(i, others + 4 * q, other);
            if (!NormalizeVector(other) && strict) return false;
            // The absolute value lets edges pointing opposite ways count as parallel.
            if (strict && std::fabs(other.x * edge.x + other.y * edge.y) < kCosTwoDegrees)
                return false;
            sum.x += sign * other.x;
            sum.y += sign * other.y;
        }
    }
    u.x /= count + 1;
    u.y /= count + 1;
    v.x /= count + 1;
    v.y /= count + 1;
    if (!NormalizeVector(u) && strict) return false;
    if (!NormalizeVector(v) && strict) return false;
    // Alignment is held ten times tighter than the gap: a tolerance of 5 allows a gap of 5 along
    // the baseline but an offset of only 0.5 across it.
    if (strict && !AreQuadsAdjacent(u, v, quad, others, tolerance, tolerance / 10)) return false;
    BoundingQuadInFrame(quad, others, count, u, v);
    return true;
}

}  // namespace Common
}  // namespace mvn

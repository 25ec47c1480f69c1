#pragma once
// Free functions on points and quadrilaterals. A quad is four points P0..P3 in order; edge i
// runs from Pi to P(i+1 mod 4). For text, edge 0 runs along the baseline, edge 1 up the right
// side, edge 2 back along the top and edge 3 down the left side.

#include <cmath>

#include "Common/AreClose.h"
#include "PDF/Point.h"

namespace mvn {
namespace Common {

// Scales the vector to length 1 and returns true; a zero vector is left as it is (false).
inline bool NormalizeVector(PDF::Point& v)
{
    const double length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length == 0) return false;
    v.x /= length;
    v.y /= length;
    return true;
}

inline double Distance(const PDF::Point& a, const PDF::Point& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

inline bool ArePointsClose(const PDF::Point& a, const PDF::Point& b)
{
    return AreClose(a.x, b.x) && AreClose(a.y, b.y);
}

// Stores value and returns destination.
inline int* StoreInt(int* destination, int value)
{
    *destination = value;
    return destination;
}

// Edge i (0..3) of the quad: P(i+1 mod 4) - Pi.
inline void QuadEdge(int i, const PDF::Point* quad, PDF::Point& edge)
{
    const PDF::Point& from = quad[i & 3];
    const PDF::Point& to = quad[(i + 1) & 3];
    edge.x = to.x - from.x;
    edge.y = to.y - from.y;
}

// Replaces quad by the bounding box, in the frame of the unit vectors u and v, of it and of
// the `count` quads at `others` (4 * count points).
void BoundingQuadInFrame(PDF::Point* quad, const PDF::Point* others, int count, const PDF::Point& u,
                         const PDF::Point& v);

// True when, in the frame of u and v, quad b starts no more than gap_tolerance after quad a
// ends along u (and the other way round), and their lower and upper ends along v each differ
// by at most alignment_tolerance.
bool AreQuadsAdjacent(const PDF::Point& u, const PDF::Point& v, const PDF::Point* a,
                      const PDF::Point* b, double gap_tolerance, double alignment_tolerance);

// Replaces quad by the bounding quad of it and the `count` quads at `others`, oriented along
// their average edge directions, and returns true. Strict: only for one other quad whose edges
// are parallel to quad's within 2 degrees and which lies beside it on the same line (gap at
// most tolerance, ends across at most tolerance / 10 apart); false, quad unchanged, otherwise.
bool MergeQuads(PDF::Point* quad, const PDF::Point* others, int count, bool strict,
                double tolerance);

}  // namespace Common
}  // namespace mvn

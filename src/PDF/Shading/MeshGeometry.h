#pragma once
// Geometry of meshes and patches: the orientation of three points (also used by the
// renderer's mesh drawing) and the segment crossing tests of the fold detection.

#include <cstdint>
#include <vector>

#include "PDF/Point.h"

namespace mvn {
namespace PDF {
namespace Shd {

// The sign of the cross product of (p2 - p1) and (p3 - p1): +1 when p1, p2, p3 turn
// counter-clockwise (in a y-up space), -1 clockwise, 0 when they are collinear.
inline int TriangleOrientation(double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double cross = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

inline int TriangleOrientation(const Point& p1, const Point& p2, const Point& p3)
{
    return TriangleOrientation(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

// A segment of one polyline (`line` names it).
struct Segment {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    std::int32_t line = 0;
};

// True for a proper crossing of a and b: their directions are not parallel (the magnitude of
// their cross product exceeds `det_tolerance`) and the crossing lies strictly inside both,
// more than `margin` (a fraction of each segment) away from every end, so that segments that
// only touch do not count. `ta` and `tb` receive the crossing's parameters along a and b.
bool SegmentsCross(const Segment& a, const Segment& b, double det_tolerance, double margin,
                   double& ta, double& tb);

// True when two segments of different lines cross (SegmentsCross with tolerance 0.001 and
// margin 0.01). Every pair is tested: the fold test hands in at most 56 segments.
bool AnySegmentsCross(const std::vector<Segment>& segments);

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

#pragma once
// Geometry of meshes and patches shared by the patch meshing and the renderer's mesh drawing.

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

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

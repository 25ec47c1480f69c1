#pragma once
// mvn::PDF::QuadPoint: a quadrilateral of four points, as "QuadPoints" arrays hold them (eight
// numbers per quad).

#include "PDF/Point.h"
#include "PDF/Rect.h"

namespace mvn {
namespace PDF {

class QuadPoint {
public:
    QuadPoint() = default;
    QuadPoint(const Point& a, const Point& b, const Point& c, const Point& d)
        : p1(a), p2(b), p3(c), p4(d)
    {
    }
    // Counter-clockwise from the lower left: (x1, y1), (x2, y1), (x2, y2), (x1, y2).
    explicit QuadPoint(const Rect& r)
        : p1(r.x1, r.y1), p2(r.x2, r.y1), p3(r.x2, r.y2), p4(r.x1, r.y2)
    {
    }

    // Files commonly store quads in "Z" order (upper left, upper right, lower left, lower
    // right). When the diagonals p2 p3 and p1 p4 cross, as they do in that order, the points
    // become the cycle lower left, lower right, upper right, upper left; otherwise they stay.
    void FixOrder();

    Point p1, p2, p3, p4;
};

}  // namespace PDF
}  // namespace mvn

#include "PDF/QuadPoint.h"

namespace mvn {
namespace PDF {

namespace {

// Which side of the line through a and b the point c lies on.
bool Side(const Point& a, const Point& b, const Point& c)
{
    return (b.y - a.y) * (c.x - b.x) - (c.y - b.y) * (b.x - a.x) < 0;
}

}  // namespace

void QuadPoint::FixOrder()
{
    const bool p1_p4_apart = Side(p2, p3, p1) != Side(p2, p3, p4);
    const bool p2_p3_apart = Side(p4, p1, p2) != Side(p4, p1, p3);
    if (p1_p4_apart && p2_p3_apart) {
        const QuadPoint z = *this;
        p1 = z.p3;
        p2 = z.p4;
        p3 = z.p2;
        p4 = z.p1;
    }
}

}  // namespace PDF
}  // namespace mvn

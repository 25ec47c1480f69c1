/*
 * Measures, compares and unites the upright boxes and page-space quads that text grouping works
 * with. Functions with an `into` or `box` reference overwrite that argument, so a caller that
 * still needs the old value must copy it first.
 */
#include "PDF/Text/TextGeometry.h"

#include <algorithm>
#include <cmath>

#include "Common/Matrix2D.h"
#include "Common/QuadGeometry.h"
#include "PDF/Point.h"

namespace mvn {
namespace PDF {

namespace {

// Expects a1 <= a2 and b1 <= b2. Intervals 0..10 and 12..20 give 2, while 0..10 and 6..20 give 6 -
// 10 = -4. If one lies inside the other, the result is minus the inner length, which
// TLine::MergeIntoLine uses to recognise a run within the line.
double Gap(double a1, double a2, double b1, double b2)
{
    if (a1 >= b2) return a1 - b2;
    if (b1 >= a2) return b1 - a2;
    return std::max(a1, b1) - std::min(a2, b2);
}

void ToPoints(const Quad& quad, Point* points)
{
    for (int i = 0; i < 4; ++i) points[i] = Point(quad[2 * i], quad[2 * i + 1]);
}

}  // namespace

double HorizontalGap(const Rect& a, const Rect& b) { return Gap(a.x1, a.x2, b.x1, b.x2); }

double VerticalGap(const Rect& a, const Rect& b) { return Gap(a.y1, a.y2, b.y1, b.y2); }

bool IsBoxNear(const Rect& a, const Rect& b, double tx, double ty)
{
    // The comparisons are strict, so a tolerance of 0 rejects even identical boxes.
    return std::fabs(a.x1 - b.x1) < tx && std::fabs(a.x2 - b.x2) < tx &&
           std::fabs(a.y1 - b.y1) < ty && std::fabs(a.y2 - b.y2) < ty;
}

void UniteBox(const Rect& from, Rect& into) { into.Unite(from); }

void UniteQuad(const Quad& from, Quad& into)
{
    Point merged[4];
    Point other[4];
    ToPoints(into, merged);
    ToPoints(from, other);
    Common::MergeQuads(merged, other, 1, false, 0);
    for (int i = 0; i < 4; ++i) {
        into[2 * i] = merged[i].x;
        into[2 * i + 1] = merged[i].y;
    }
}

Rect QuadBox(const Quad& quad)
{
    // Starting from a real corner makes the result normalised for any corner order or rotation.
    Rect box(quad[0], quad[1], quad[0], quad[1]);
    for (int i = 1; i < 4; ++i) {
        box.x1 = std::min(box.x1, quad[2 * i]);
        box.x2 = std::max(box.x2, quad[2 * i]);
        box.y1 = std::min(box.y1, quad[2 * i + 1]);
        box.y2 = std::max(box.y2, quad[2 * i + 1]);
    }
    return box;
}

void TransformBoxToQuad(const Common::Matrix2D& matrix, Quad& quad, Rect& box)
{
    // The corners must be read before `box` is replaced below. A quarter turn (x, y) -> (-y, x)
    // takes the box (0, 0, 4, 1) to (-1, 0, 0, 4).
    quad = {box.x1, box.y1, box.x2, box.y1, box.x2, box.y2, box.x1, box.y2};
    for (int i = 0; i < 4; ++i) matrix.Mult(quad[2 * i], quad[2 * i + 1]);
    box = QuadBox(quad);
}

bool IsAxisAlignedQuad(const Quad& quad, const Rect& box)
{
    constexpr double kTolerance = 0.001;
    for (int i = 0; i < 3; ++i) {
        const double dx = quad[2 * i + 2] - quad[2 * i];
        const double dy = quad[2 * i + 3] - quad[2 * i + 1];
        // An edge fails only if it moves along both axes: (100, 0.0005) passes, (100, 0.01) does
        // not, and an edge of no length passes.
        if (std::fabs(dx) > kTolerance && std::fabs(dy) > kTolerance) return false;
    }
    const Rect bounds = QuadBox(quad);
    return std::fabs(box.x1 - bounds.x1) < kTolerance &&
           std::fabs(box.y1 - bounds.y1) < kTolerance &&
           std::fabs(box.x2 - bounds.x2) < kTolerance && std::fabs(box.y2 - bounds.y2) < kTolerance;
}

}  // namespace PDF
}  // namespace mvn

/*
 * Strokes one segment as a path and adds an ending shape at its second point. The direction is
 * worked out once from the two points, and the corners of the shapes are then found by stepping a
 * distance along an angle from a point already known. The stem and the shape normally share one
 * path, so one stroke and fill setting covers both; the circle alone writes its stem as a separate
 * element first.
 */
#include "PDF/Annots/LineEnding.h"

#include <algorithm>
#include <cmath>

#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

// The angles of the endings, as the drawings have always used them.
constexpr double kHalfTurn = 3.1415926;
constexpr double kQuarterTurn = 1.5707963;
constexpr double kEighthTurn = 0.78539815;
constexpr double kTwelfthTurn = 0.5235987666666667;

// The point `distance` away from `from` in direction `angle`, in radians. A negative distance
// steps the opposite way, which the closed arrow uses for its second base corner.
Point Along(const Point& from, double distance, double angle)
{
    return Point(from.x + distance * std::cos(angle), from.y + distance * std::sin(angle));
}

}  // namespace

Rect DrawLineWithEnding(const Point& p1, const Point& p2, double w, ElementBuilder& builder,
                        int style, bool fill, ElementWriter& writer)
{
    const double theta = std::atan2(p2.y - p1.y, p2.x - p1.x);
    // The direction from p2 back to p1, half a turn from theta.
    const double back = theta > kHalfTurn ? theta - kHalfTurn : theta + kHalfTurn;
    const double length = std::hypot(p2.x - p1.x, p2.y - p1.y);
    // A line of width 1 gives 7, but on a segment 5 long the cap gives 3.5, so the shape cannot
    // swallow the stem. A segment of no length gives 0 and the shape shrinks to a point.
    double s = std::min(5 * w + 2, 0.7 * length);
    bool closed = false;

    builder.PathBegin();
    builder.MoveTo(p1.x, p1.y);
    switch (style) {
    case e_square: {
        const Point q = Along(p2, s, back);
        builder.LineTo(q.x, q.y);
        // From the middle of the near side, half a side across, then round the corners and back to
        // that middle. With p2 at (100, 0), theta 0 and s = 7 the path runs (93, 0), (93, -3.5),
        // (100, -3.5), (100, 3.5), (93, 3.5), (93, 0).
        Point c = Along(q, s / 2, theta - kQuarterTurn);
        builder.LineTo(c.x, c.y);
        for (const auto& [d, a] : {std::pair{s, theta}, std::pair{s, theta + kQuarterTurn},
                                   std::pair{s, back}, std::pair{s / 2, theta - kQuarterTurn}}) {
            c = Along(c, d, a);
            builder.LineTo(c.x, c.y);
        }
        closed = true;
        break;
    }
    case e_circle: {
        s = 3 * w + 1;
        const Point end = Along(p2, 2 * s, back);
        builder.LineTo(end.x, end.y);
        // Ending the stem here leaves the circle in a path of its own, so the fill and the
        // returned box concern the circle alone.
        Element* stem = builder.PathEnd();
        stem->SetPathStroke(true);
        stem->SetPathFill(false);
        writer.WriteElement(*stem);
        const Point c = Along(p2, s, back);
        builder.PathBegin();
        builder.MoveTo(c.x + s, c.y);
        builder.ArcTo(c.x - s, c.y - s, 2 * s, 2 * s, 0, 360);
        closed = true;
        break;
    }
    case e_diamond: {
        // The diagonal of a square of side s, so the second of the four steps lands on p2 and the
        // fourth returns here.
        Point c = Along(p2, std::sqrt(2.0) * s, back);
        builder.LineTo(c.x, c.y);
        for (double a :
             {theta + kEighthTurn, theta - kEighthTurn, back + kEighthTurn, back - kEighthTurn}) {
            c = Along(c, s, a);
            builder.LineTo(c.x, c.y);
        }
        closed = true;
        break;
    }
    case e_open_arrow: {
        builder.LineTo(p2.x, p2.y);
        const Point a = Along(p2, s, back + kTwelfthTurn);
        const Point b = Along(p2, s, back - kTwelfthTurn);
        // A second subpath, barb to tip to barb, apart from the stem.
        builder.MoveTo(a.x, a.y);
        builder.LineTo(p2.x, p2.y);
        builder.LineTo(b.x, b.y);
        break;
    }
    case e_closed_arrow: {
        // Height of a triangle with sides s: for s = 7 the base lies 6.06 behind the tip and
        // reaches 3.5 to each side.
        const Point a = Along(p2, s * std::cos(kTwelfthTurn), back);
        const Point b = Along(a, s / 2, theta - kQuarterTurn);
        const Point c = Along(a, -s / 2, theta - kQuarterTurn);
        builder.LineTo(a.x, a.y);
        builder.LineTo(b.x, b.y);
        builder.LineTo(p2.x, p2.y);
        builder.LineTo(c.x, c.y);
        builder.LineTo(a.x, a.y);
        closed = true;
        break;
    }
    case e_butt:
    case e_slash: {
        // The tilt turns both half bars by the same angle, so the bar stays straight and centred
        // on p2.
        const double tilt = style == e_slash ? kTwelfthTurn : 0;
        builder.LineTo(p2.x, p2.y);
        const Point a = Along(p2, s / 1.5, theta - kQuarterTurn + tilt);
        const Point b = Along(p2, s / 1.5, theta + kQuarterTurn + tilt);
        builder.MoveTo(a.x, a.y);
        builder.LineTo(b.x, b.y);
        break;
    }
    case e_r_open_arrow:
    case e_r_closed_arrow: {
        // The point of the reversed arrow sits back from p2 so that its arms, opening forward, end
        // level with p2.
        const Point a = Along(p2, s * std::cos(kTwelfthTurn), back);
        const Point b = Along(a, s, theta + kTwelfthTurn);
        const Point c = Along(a, s, theta - kTwelfthTurn);
        builder.LineTo(a.x, a.y);
        builder.LineTo(b.x, b.y);
        if (style == e_r_open_arrow) {
            builder.MoveTo(a.x, a.y);
            builder.LineTo(c.x, c.y);
        } else {
            builder.LineTo(c.x, c.y);
            builder.LineTo(a.x, a.y);
            closed = true;
        }
        break;
    }
    default: builder.LineTo(p2.x, p2.y); break;
    }
    Element* path = builder.PathEnd();
    path->SetPathStroke(true);
    path->SetPathFill(closed && fill);
    Rect box;
    // Without a box from the path, the segment's own two points serve.
    if (!path->GetBBox(box)) box = Rect(p1.x, p1.y, p2.x, p2.y);
    writer.WriteElement(*path);
    return box;
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

#pragma once
// Clipping of one polygon edge against a box, shared by the page rasterizer's clipper (double
// coordinates) and the viewer's (24.8 integers). Parts of the edge above or below the box are
// dropped; parts left or right of it become vertical runs on the box edge, so that they still
// carry their winding. Every remaining piece goes to line(x1, y1, x2, y2).

#include "Common/ExactCrossing.h"

namespace mvn {
namespace PDF {
namespace Raster {

// Clip flags of a point.
inline constexpr unsigned kClipRight = 1;  // x > box.x2
inline constexpr unsigned kClipAbove = 2;  // y > box.y2
inline constexpr unsigned kClipLeft = 4;   // x < box.x1
inline constexpr unsigned kClipBelow = 8;  // y < box.y1
inline constexpr unsigned kClipYFlags = kClipAbove | kClipBelow;
inline constexpr unsigned kClipXFlags = kClipRight | kClipLeft;

// A clip box, normalised so that x1 <= x2 and y1 <= y2.
template <class T>
struct ClipBox {
    T x1 = 0;
    T y1 = 0;
    T x2 = 0;
    T y2 = 0;

    void Set(T ax, T ay, T bx, T by)
    {
        x1 = ax <= bx ? ax : bx;
        x2 = ax <= bx ? bx : ax;
        y1 = ay <= by ? ay : by;
        y2 = ay <= by ? by : ay;
    }
    unsigned Flags(T x, T y) const
    {
        return (x > x2 ? kClipRight : 0u) | (y > y2 ? kClipAbove : 0u) | (x < x1 ? kClipLeft : 0u) |
               (y < y1 ? kClipBelow : 0u);
    }
};

// The edge (x1, y1)-(x2, y2) with the clip flags f1 and f2 of its ends, against the box. cross(a,
// b, c) computes a * b / c in the coordinate type: a crossing of a box edge at X has y = y1 +
// cross(X - x1, y2 - y1, x2 - x1), one of an edge at Y has x = x1 + cross(Y - y1, x2 - x1, y2 -
// y1), each from the piece's own unclipped ends.
template <class T, class Cross, class Line>
void ClipSegment(const ClipBox<T>& box, T x1, T y1, T x2, T y2, unsigned f1, unsigned f2,
                 Cross cross, Line line)
{
    const T bx1 = box.x1, by1 = box.y1, bx2 = box.x2, by2 = box.y2;
    auto y_flags = [&](T y) { return (y > by2 ? kClipAbove : 0u) | (y < by1 ? kClipBelow : 0u); };
    // A piece clipped in y: drawn whole when inside, dropped when wholly above or below,
    // else its outside ends moved onto the box's horizontal edges.
    auto clip_y = [&](T ax, T ay, T bx, T by, unsigned fa, unsigned fb) {
        fa &= kClipYFlags;
        fb &= kClipYFlags;
        if ((fa | fb) == 0) {
            line(ax, ay, bx, by);
            return;
        }
        if (fa == fb) return;
        T tx1 = ax, ty1 = ay, tx2 = bx, ty2 = by;
        if (fa & kClipBelow) {
            tx1 = ax + cross(by1 - ay, bx - ax, by - ay);
            ty1 = by1;
        }
        if (fa & kClipAbove) {
            tx1 = ax + cross(by2 - ay, bx - ax, by - ay);
            ty1 = by2;
        }
        if (fb & kClipBelow) {
            tx2 = ax + cross(by1 - ay, bx - ax, by - ay);
            ty2 = by1;
        }
        if (fb & kClipAbove) {
            tx2 = ax + cross(by2 - ay, bx - ax, by - ay);
            ty2 = by2;
        }
        line(tx1, ty1, tx2, ty2);
    };

    if ((f1 & kClipYFlags) == (f2 & kClipYFlags) && (f1 & kClipYFlags) != 0) return;
    T y3, y4;
    unsigned f3, f4;
    switch (((f1 & kClipXFlags) << 1) | (f2 & kClipXFlags)) {
    case 0:  // both inside in x
        clip_y(x1, y1, x2, y2, f1, f2);
        break;
    case 1:  // end right of the box
        y3 = y1 + cross(bx2 - x1, y2 - y1, x2 - x1);
        f3 = y_flags(y3);
        clip_y(x1, y1, bx2, y3, f1, f3);
        clip_y(bx2, y3, bx2, y2, f3, f2);
        break;
    case 2:  // start right of the box
        y3 = y1 + cross(bx2 - x1, y2 - y1, x2 - x1);
        f3 = y_flags(y3);
        clip_y(bx2, y1, bx2, y3, f1, f3);
        clip_y(bx2, y3, x2, y2, f3, f2);
        break;
    case 3:  // both right
        clip_y(bx2, y1, bx2, y2, f1, f2);
        break;
    case 4:  // end left
        y3 = y1 + cross(bx1 - x1, y2 - y1, x2 - x1);
        f3 = y_flags(y3);
        clip_y(x1, y1, bx1, y3, f1, f3);
        clip_y(bx1, y3, bx1, y2, f3, f2);
        break;
    case 6:  // start right, end left
        y3 = y1 + cross(bx2 - x1, y2 - y1, x2 - x1);
        y4 = y1 + cross(bx1 - x1, y2 - y1, x2 - x1);
        f3 = y_flags(y3);
        f4 = y_flags(y4);
        clip_y(bx2, y1, bx2, y3, f1, f3);
        clip_y(bx2, y3, bx1, y4, f3, f4);
        clip_y(bx1, y4, bx1, y2, f4, f2);
        break;
    case 8:  // start left
        y3 = y1 + cross(bx1 - x1, y2 - y1, x2 - x1);
        f3 = y_flags(y3);
        clip_y(bx1, y1, bx1, y3, f1, f3);
        clip_y(bx1, y3, x2, y2, f3, f2);
        break;
    case 9:  // start left, end right
        y3 = y1 + cross(bx1 - x1, y2 - y1, x2 - x1);
        y4 = y1 + cross(bx2 - x1, y2 - y1, x2 - x1);
        f3 = y_flags(y3);
        f4 = y_flags(y4);
        clip_y(bx1, y1, bx1, y3, f1, f3);
        clip_y(bx1, y3, bx2, y4, f3, f4);
        clip_y(bx2, y4, bx2, y2, f4, f2);
        break;
    case 12:  // both left
        clip_y(bx1, y1, bx1, y2, f1, f2);
        break;
    default: break;
    }
}

// The pieces of the edge from (ax, ay) to (bx, by) between its n crossings `c` of the box's
// lines (Common::CrossBoxLines, in order from a to b): piece(i, x1, y1, x2, y2, flags) for i = 0
// to n, with the clip flags of the piece's middle. Each piece lies on one side of every line, so
// that its middle tells where all of it lies.
template <class Piece>
void ForEachPiece(const ClipBox<double>& box, double ax, double ay, double bx, double by,
                  const Common::LineCrossing* c, int n, Piece&& piece)
{
    for (int i = 0; i <= n; ++i) {
        const double x = i < n ? c[i].x : bx;
        const double y = i < n ? c[i].y : by;
        piece(i, ax, ay, x, y, box.Flags(ax * 0.5 + x * 0.5, ay * 0.5 + y * 0.5));
        ax = x;
        ay = y;
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// Where a straight segment, seen through an affine map, crosses vertical and horizontal lines,
// computed from the exact image of its ends: the map's products and sums are carried without
// rounding (floating-point expansions) and each result is rounded once. An edge whose ends lie
// far out (a double holds a coordinate of 1e20 only to 16384) still crosses the lines near the
// page where it really runs, and so does one whose rounded image has lost the map's
// translation (200 + 5e19 rounds to 5e19), since its ends are taken through the map here.
//
// Both rasterizers cut their far edges with it: the built-in one in its clipper (device
// coordinates, the identity map) and in its path pipeline (the path's own units and the page
// matrix), the second one before its drawing library, whose 24.8 fixed point cannot hold a
// far point, sees a path.

namespace mvn {
namespace Common {

class Matrix2D;

// Device coordinates beyond this (2^40 pixels) are far. Up to it, a crossing of a box side
// computed in doubles from an end that is not far is within 2^-11 pixel, below what the
// rasterizers resolve; beyond it edges are cut with CrossBoxLines.
inline constexpr double kFarCoordinate = 1099511627776.0;

// True when |x| or |y| is beyond kFarCoordinate (or not a number).
inline bool IsFarPoint(double x, double y)
{
    return !(x >= -kFarCoordinate && x <= kFarCoordinate && y >= -kFarCoordinate &&
             y <= kFarCoordinate);
}

struct LineCrossing {
    double x;  // the crossing in the map's image: one of x and y is exactly the line's
    double y;
    double ux;  // the point of the segment the map takes there (the segment's own units)
    double uy;
};

// The crossings of the image under m of the segment from (px, py) to (qx, qy) with the lines
// x = x1, x = x2, y = y1 and y = y2 (a line given twice counts once) that it crosses strictly,
// the exact images of its ends lying on either side, in order from p to q. Returns their
// number, at most 4; none when a product of the map with an end is not finite.
int CrossBoxLines(const Matrix2D& m, double px, double py, double qx, double qy, double x1,
                  double y1, double x2, double y2, LineCrossing out[4]);

}  // namespace Common
}  // namespace mvn

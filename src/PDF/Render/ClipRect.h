#pragma once
// A clip rectangle in device pixels (doubles), as the clip stack keeps it. The corners are
// not required to be ordered.

namespace mvn {
namespace PDF {
namespace Raster {

struct ClipRect {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;

    ClipRect() = default;
    ClipRect(double ax1, double ay1, double ax2, double ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}

    void Normalize()
    {
        if (x1 > x2) {
            const double t = x1;
            x1 = x2;
            x2 = t;
        }
        if (y1 > y2) {
            const double t = y1;
            y1 = y2;
            y2 = t;
        }
    }

    bool operator==(const ClipRect& o) const
    {
        return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }

    // The overlap of a and b (each taken in either orientation). True when it has non-zero
    // width and height; otherwise result becomes (0, 0, 0, 0) and the answer is false.
    static bool IntersectRect(ClipRect& result, const ClipRect& a, const ClipRect& b)
    {
        ClipRect na = a;
        ClipRect nb = b;
        na.Normalize();
        nb.Normalize();
        const double rx1 = na.x1 > nb.x1 ? na.x1 : nb.x1;
        const double ry1 = na.y1 > nb.y1 ? na.y1 : nb.y1;
        const double rx2 = na.x2 < nb.x2 ? na.x2 : nb.x2;
        const double ry2 = na.y2 < nb.y2 ? na.y2 : nb.y2;
        if (rx1 <= rx2 && ry1 <= ry2) {
            result = ClipRect(rx1, ry1, rx2, ry2);
            if (rx1 != rx2 && ry1 != ry2) return true;
        }
        result = ClipRect();
        return false;
    }
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::Rect: a rectangle of four doubles x1, y1, x2, y2 (not required to be ordered),
// together with the PDF array it was read from, if any. The array is not owned. A plain value:
// copying copies the coordinates and the array pointer.

#include <algorithm>
#include <cmath>
#include <utility>

#include "Common/AreClose.h"
#include "Common/Matrix2D.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Rect {
public:
    // All four coordinates 0, no array.
    constexpr Rect() = default;
    // Those coordinates, no array.
    constexpr Rect(double px1, double py1, double px2, double py2)
        : x1(px1), y1(py1), x2(px2), y2(py2)
    {
    }
    // Read from a PDF array (see Attach); a null array gives the zero rectangle with no array.
    explicit Rect(SDF::Obj* array) { Attach(array); }

    // Remembers the array and reads its elements 0 to 3, each as a number, into x1, y1, x2, y2.
    // A null array sets the four coordinates to 0 and leaves the attached array as it was.
    void Attach(SDF::Obj* array);

    // A new PDF array of four numbers in that order; the caller owns it.
    static SDF::Obj* CreateSDFArray(double px1, double py1, double px2, double py2);
    // A new PDF array of the four coordinates (CreateSDFArray); the caller owns it.
    SDF::Obj* GetSDFArray() const { return CreateSDFArray(x1, y1, x2, y2); }

    // Sets the coordinates; the array stays as it was.
    constexpr void Set(double px1, double py1, double px2, double py2)
    {
        x1 = px1;
        y1 = py1;
        x2 = px2;
        y2 = py2;
    }

    // Swaps so that x1 <= x2 and y1 <= y2.
    constexpr void Normalize()
    {
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
    }

    double Width() const { return std::fabs(x2 - x1); }
    double Height() const { return std::fabs(y2 - y1); }

    // Normalises, then moves the sides out by dx horizontally and dy vertically (in when
    // negative).
    constexpr void Inflate(double dx, double dy)
    {
        Normalize();
        x1 -= dx;
        x2 += dx;
        y1 -= dy;
        y2 += dy;
    }
    constexpr void Inflate(double d) { Inflate(d, d); }

    // Grows to take in other, comparing corresponding coordinates as stored (no normalising).
    constexpr void Unite(const Rect& other)
    {
        x1 = std::min(x1, other.x1);
        y1 = std::min(y1, other.y1);
        x2 = std::max(x2, other.x2);
        y2 = std::max(y2, other.y2);
    }

    // The overlap of r1 and r2 (each taken in either orientation) into result; true when it
    // has non-zero width and height. Otherwise result becomes (0, 0, 0, 0) and the answer is
    // false. result may be r1 or r2; its array is never changed.
    static constexpr bool IntersectRect(const Rect& r1, const Rect& r2, Rect& result)
    {
        Rect a(r1.x1, r1.y1, r1.x2, r1.y2);
        Rect b(r2.x1, r2.y1, r2.x2, r2.y2);
        a.Normalize();
        b.Normalize();
        if (a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2) {
            const double nx1 = std::max(a.x1, b.x1);
            const double ny1 = std::max(a.y1, b.y1);
            const double nx2 = std::min(a.x2, b.x2);
            const double ny2 = std::min(a.y2, b.y2);
            if (nx1 != nx2 && ny1 != ny2) {
                result.Set(nx1, ny1, nx2, ny2);
                return true;
            }
        }
        result.Set(0, 0, 0, 0);
        return false;
    }

    // True when (x, y) lies inside, borders included, whatever the orientation.
    constexpr bool Contains(double x, double y) const
    {
        return std::min(x1, x2) <= x && x <= std::max(x1, x2) && std::min(y1, y2) <= y &&
               y <= std::max(y1, y2);
    }

    // Normalised copies compared coordinate by coordinate with AreClose.
    bool IsClose(const Rect& other) const
    {
        Rect a(x1, y1, x2, y2);
        Rect b(other.x1, other.y1, other.x2, other.y2);
        a.Normalize();
        b.Normalize();
        return Common::AreClose(a.x1, b.x1) && Common::AreClose(a.y1, b.y1) &&
               Common::AreClose(a.x2, b.x2) && Common::AreClose(a.y2, b.y2);
    }

    // An identity matrix gives an unchanged copy (array included); any other the bounding box
    // of the four transformed corners, with no array.
    Rect Transform(const Common::Matrix2D& m) const
    {
        if (m.IsIdentity()) return *this;
        double xs[4] = {x1, x1, x2, x2};
        double ys[4] = {y1, y2, y1, y2};
        for (int i = 0; i < 4; ++i) m.Mult(xs[i], ys[i]);
        Rect r(xs[0], ys[0], xs[0], ys[0]);
        for (int i = 1; i < 4; ++i) {
            r.x1 = std::min(r.x1, xs[i]);
            r.y1 = std::min(r.y1, ys[i]);
            r.x2 = std::max(r.x2, xs[i]);
            r.y2 = std::max(r.y2, ys[i]);
        }
        return r;
    }

    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    SDF::Obj* mp_array = nullptr;  // the array it was read from, or null (not owned)
};

}  // namespace PDF
}  // namespace mvn

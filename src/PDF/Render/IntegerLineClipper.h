#pragma once
// The viewer's line clipper: the clip box and the points are 24.8 fixed-point integers, and the
// crossings of box edges are computed in double precision and rounded half away from zero.
// Parts of an edge above or below the box are dropped; parts left or right of it become
// vertical runs on the box edge, so that they still carry their winding.

#include "PDF/Render/CellStorage.h"
#include "PDF/Render/ClipSegment.h"

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class IntegerLineClipper {
public:
    using Coord = int;

    // A device coordinate in 24.8, rounded half away from zero and limited to what the cell
    // store takes.
    static int FromDevice(double v)
    {
        constexpr double kMax = kMaxCellCoord / (kCellScale / kSubpixelScale);
        const double p = v * kSubpixelScale;
        if (p >= kMax) return static_cast<int>(kMax);
        if (p <= -kMax) return -static_cast<int>(kMax);
        return static_cast<int>(p < 0 ? p - 0.5 : p + 0.5);
    }

    // Stores the box (24.8) normalised and switches clipping on.
    void SetClipBox(int x1, int y1, int x2, int y2);
    bool IsClipping() const { return m_clipping; }
    int GetX1() const { return m_box.x1; }
    int GetY1() const { return m_box.y1; }
    int GetX2() const { return m_box.x2; }
    int GetY2() const { return m_box.y2; }

    void MoveTo(int x, int y)
    {
        m_x1 = x;
        m_y1 = y;
        m_f1 = m_clipping ? Flags(x, y) : 0u;
    }

    // Draws from the last point to (x, y) into the store; (x, y) becomes the last point.
    void LineTo(CellStorage& cells, int x, int y);

    unsigned Flags(int x, int y) const { return m_box.Flags(x, y); }

    // a * b / c in double precision, rounded half away from zero.
    static int MulDiv(double a, double b, double c)
    {
        const double v = a * b / c;
        return static_cast<int>(v < 0 ? v - 0.5 : v + 0.5);
    }

private:
    ClipBox<int> m_box;
    int m_x1 = 0;
    int m_y1 = 0;
    unsigned m_f1 = 0;
    bool m_clipping = false;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// Clips the edges of a polygon against a box in double precision before they reach the cell
// store. Parts of an edge above or below the box are dropped; parts left or right of it become
// vertical runs on the box edge, so that they still carry their winding.

#include "PDF/Render/CellStorage.h"

namespace mvn {
namespace PDF {
namespace Raster {

class LineClipper {
public:
    // Clip flags of a point.
    static constexpr unsigned kRight = 1;  // x > box.x2
    static constexpr unsigned kAbove = 2;  // y > box.y2
    static constexpr unsigned kLeft = 4;   // x < box.x1
    static constexpr unsigned kBelow = 8;  // y < box.y1
    static constexpr unsigned kYFlags = kAbove | kBelow;
    static constexpr unsigned kXFlags = kRight | kLeft;

    LineClipper() = default;

    // Stores the box normalised (x1 <= x2, y1 <= y2) and switches clipping on.
    void SetClipBox(double x1, double y1, double x2, double y2);
    bool IsClipping() const { return m_clipping; }
    double GetX1() const { return m_clip_x1; }
    double GetY1() const { return m_clip_y1; }
    double GetX2() const { return m_clip_x2; }
    double GetY2() const { return m_clip_y2; }

    // The last point becomes (x, y).
    void MoveTo(double x, double y)
    {
        m_x1 = x;
        m_y1 = y;
        m_fx1 = ToFixed(x);
        m_fy1 = ToFixed(y);
        m_f1 = m_clipping ? Flags(x, y) : 0u;
    }

    // Draws from the last point to (x, y) into the store; (x, y) becomes the last point.
    void LineTo(CellStorage& cells, double x, double y)
    {
        const int fx2 = ToFixed(x);
        const int fy2 = ToFixed(y);
        const unsigned f2 = m_clipping ? Flags(x, y) : 0u;
        if ((m_f1 | f2) == 0) {
            // Unclipped, or wholly inside the box: both ends are already converted.
            cells.LineFine(m_fx1, m_fy1, fx2, fy2);
        } else {
            LineToClipped(cells, x, y, f2);
        }
        m_f1 = f2;
        m_x1 = x;
        m_y1 = y;
        m_fx1 = fx2;
        m_fy1 = fy2;
    }

    unsigned Flags(double x, double y) const
    {
        return (x > m_clip_x2 ? kRight : 0u) | (y > m_clip_y2 ? kAbove : 0u) |
               (x < m_clip_x1 ? kLeft : 0u) | (y < m_clip_y1 ? kBelow : 0u);
    }

    // Device pixels to the cell store's fixed point, rounded half away from zero and limited
    // to its range (a NaN produced by overflowing arithmetic ends at its low end).
    static int ToFixed(double v)
    {
        double p = v * kCellScale;
        p = p < 0 ? p - 0.5 : p + 0.5;
        if (!(p > -kMaxCellCoord)) return -kMaxCellCoord;
        if (p > kMaxCellCoord) return kMaxCellCoord;
        return static_cast<int>(p);
    }

private:
    void LineToClipped(CellStorage& cells, double x2, double y2, unsigned f2) const;
    unsigned YFlags(double y) const
    {
        return (y > m_clip_y2 ? kAbove : 0u) | (y < m_clip_y1 ? kBelow : 0u);
    }
    void LineClipY(CellStorage& cells, double x1, double y1, double x2, double y2, unsigned f1,
                   unsigned f2) const;

    double m_clip_x1 = 0;
    double m_clip_y1 = 0;
    double m_clip_x2 = 0;
    double m_clip_y2 = 0;
    double m_x1 = 0;
    double m_y1 = 0;
    int m_fx1 = 0;  // the last point in fixed point
    int m_fy1 = 0;
    unsigned m_f1 = 0;
    bool m_clipping = false;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// Clips the edges of a polygon against a box in double precision before they reach the cell
// store. Parts of an edge above or below the box are dropped; parts left or right of it become
// vertical runs on the box edge, so that they still carry their winding.
//
// Sides of the box on whole pixels (the page, the buffer, a band, a pixel-aligned clip) cut no
// edge: they limit the cell store to a window of whole pixels instead, so that every pixel
// inside comes out exactly as without the side, and a part of a page equals the same pixels of
// the whole page. The same holds for an optional drawn area (whole pixels) that lies over the
// box without being part of the clip. Edges stay cut at kWindowMargin pixels outside the window
// (coordinates must stay within the cell store's range), and at sides between pixels.
//
// Every edge adds inside the box the winding it has there, whatever the distance of its ends:
// the box's sides are crossed from an end that is not far, and an edge whose ends are both far
// (or reach beyond kPlainCoordinate) is cut at the lines of the box exactly first
// (Common::CrossBoxLines). Coordinates are taken as they are, any finite value.

#include "PDF/Render/CellStorage.h"
#include "PDF/Render/ClipSegment.h"

namespace mvn {
namespace PDF {
namespace Raster {

class LineClipper {
public:
    using Coord = double;

    // Crossings of the box are computed in doubles from an edge's end that is not far
    // (Common::kFarCoordinate) while its other end stays within this: products of their
    // differences then stay finite. An edge with both ends far, or an end beyond this, is cut
    // at the lines of the box exactly (Common::CrossBoxLines) first, so that every edge adds
    // inside the box the winding it has there, whatever the distance of its ends.
    static constexpr double kPlainCoordinate = 1e150;
    // A device coordinate as the clipper keeps it: any finite value, as it is.
    static double FromDevice(double v) { return v; }

    // Clip flags of a point.
    static constexpr unsigned kRight = kClipRight;
    static constexpr unsigned kAbove = kClipAbove;
    static constexpr unsigned kLeft = kClipLeft;
    static constexpr unsigned kBelow = kClipBelow;
    static constexpr unsigned kYFlags = kClipYFlags;
    static constexpr unsigned kXFlags = kClipXFlags;

    LineClipper() = default;

    // How far outside the window edges are still cut (pixels).
    static constexpr double kWindowMargin = 65536;

    // Stores the box normalised (x1 <= x2, y1 <= y2) and switches clipping on; no drawn area.
    void SetClipBox(double x1, double y1, double x2, double y2);
    // The same, with nothing drawn outside the area (whole pixels).
    void SetClipBox(double x1, double y1, double x2, double y2, const CellWindow& area);
    const CellWindow& GetWindow() const { return m_window; }
    bool IsClipping() const { return m_clipping; }
    double GetX1() const { return m_box.x1; }
    double GetY1() const { return m_box.y1; }
    double GetX2() const { return m_box.x2; }
    double GetY2() const { return m_box.y2; }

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
            if (m_clipping)
                cells.LineWindowed(m_window, m_fx1, m_fy1, fx2, fy2);
            else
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

    // Clip flags against the box edges are cut at.
    unsigned Flags(double x, double y) const { return m_cut.Flags(x, y); }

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
    // An edge with far ends, cut at the lines of the box exactly before it is clipped.
    void LineToFar(CellStorage& cells, double x2, double y2, unsigned f2) const;
    // How far the point lies outside the box edges are cut at (pixels; not positive inside).
    double Outside(double x, double y) const;

    void SetBoxes(double x1, double y1, double x2, double y2, const CellWindow* area);

    ClipBox<double> m_box;  // as given
    ClipBox<double> m_cut;  // the box edges are cut at
    CellWindow m_window;    // the whole pixels cells are limited to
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

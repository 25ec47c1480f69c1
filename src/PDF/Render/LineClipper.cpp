#include "PDF/Render/LineClipper.h"

#include "Common/ExactCrossing.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/CellStorage.h"
#include "PDF/Render/ClipSegment.h"

#include <algorithm>
#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

// The window's limit: whole pixels the cell store holds with the margin to spare.
constexpr double kWindowLimit = kMaxCellCoord / kCellScale - LineClipper::kWindowMargin - 2;

bool OnWholePixel(double v) { return v == std::floor(v); }

}  // namespace

void LineClipper::SetClipBox(double x1, double y1, double x2, double y2)
{
    SetBoxes(x1, y1, x2, y2, nullptr);
}

void LineClipper::SetClipBox(double x1, double y1, double x2, double y2, const CellWindow& area)
{
    SetBoxes(x1, y1, x2, y2, &area);
}

void LineClipper::SetBoxes(double x1, double y1, double x2, double y2, const CellWindow* area)
{
    m_box.Set(x1, y1, x2, y2);
    const ClipBox<double>& b = m_box;
    // The window: the box widened to whole pixels, inside the drawn area.
    double wx1 = std::clamp(std::floor(b.x1), -kWindowLimit, kWindowLimit);
    double wy1 = std::clamp(std::floor(b.y1), -kWindowLimit, kWindowLimit);
    double wx2 = std::clamp(std::ceil(b.x2), -kWindowLimit, kWindowLimit);
    double wy2 = std::clamp(std::ceil(b.y2), -kWindowLimit, kWindowLimit);
    if (area) {
        wx1 = std::max(wx1, std::clamp<double>(area->x1, -kWindowLimit, kWindowLimit));
        wy1 = std::max(wy1, std::clamp<double>(area->y1, -kWindowLimit, kWindowLimit));
        wx2 = std::min(wx2, std::clamp<double>(area->x2, -kWindowLimit, kWindowLimit));
        wy2 = std::min(wy2, std::clamp<double>(area->y2, -kWindowLimit, kWindowLimit));
    }
    m_window = CellWindow{static_cast<int>(wx1), static_cast<int>(wy1), static_cast<int>(wx2),
                          static_cast<int>(wy2)};
    // Edges are cut at the sides between pixels, and well outside the window.
    const double m = kWindowMargin;
    m_cut.x1 = OnWholePixel(b.x1) ? wx1 - m : std::max(b.x1, wx1 - m);
    m_cut.y1 = OnWholePixel(b.y1) ? wy1 - m : std::max(b.y1, wy1 - m);
    m_cut.x2 = OnWholePixel(b.x2) ? wx2 + m : std::min(b.x2, wx2 + m);
    m_cut.y2 = OnWholePixel(b.y2) ? wy2 + m : std::min(b.y2, wy2 + m);
    m_clipping = true;
    m_f1 = Flags(m_x1, m_y1);
}

double LineClipper::Outside(double x, double y) const
{
    const ClipBox<double>& b = m_cut;
    return std::max({b.x1 - x, x - b.x2, b.y1 - y, y - b.y2});
}

void LineClipper::LineToClipped(CellStorage& cells, double x2, double y2, unsigned f2) const
{
    const auto cross = [](double a, double b, double c) { return a * b / c; };
    const auto line = [&](double ax, double ay, double bx, double by) {
        cells.LineWindowed(m_window, ToFixed(ax), ToFixed(ay), ToFixed(bx), ToFixed(by));
    };
    // Ends on one side of the box need no crossing; otherwise an edge whose ends are both far,
    // or one of them beyond the plain range, is cut exactly first.
    if ((m_f1 & f2) == 0) {
        const double reach =
            std::max({std::fabs(m_x1), std::fabs(m_y1), std::fabs(x2), std::fabs(y2)});
        if ((Common::IsFarPoint(m_x1, m_y1) && Common::IsFarPoint(x2, y2)) ||
            !(reach <= kPlainCoordinate)) {
            LineToFar(cells, x2, y2, f2);
            return;
        }
    }
    // The crossings of the box's edges are computed from the edge's first end. From an end far
    // outside, the difference of two huge coordinates would lose them (a coordinate of 1e20
    // pixels is held to 16384): such an edge is clipped from its other end when that is
    // nearer, and its pieces are turned back. Ends within the margin give the crossings to far
    // below the store's resolution.
    const double outside = Outside(m_x1, m_y1);
    if (outside > kWindowMargin && outside > Outside(x2, y2)) {
        ClipSegment(m_cut, x2, y2, m_x1, m_y1, f2, m_f1, cross,
                    [&](double ax, double ay, double bx, double by) { line(bx, by, ax, ay); });
        return;
    }
    ClipSegment(m_cut, m_x1, m_y1, x2, y2, m_f1, f2, cross, line);
}

void LineClipper::LineToFar(CellStorage& cells, double x2, double y2, unsigned f2) const
{
    const auto cross = [](double a, double b, double c) { return a * b / c; };
    const auto line = [&](double ax, double ay, double bx, double by) {
        cells.LineWindowed(m_window, ToFixed(ax), ToFixed(ay), ToFixed(bx), ToFixed(by));
    };
    const ClipBox<double>& b = m_cut;
    Common::LineCrossing c[4];
    const int n =
        Common::CrossBoxLines(Common::Matrix2D(), m_x1, m_y1, x2, y2, b.x1, b.y1, b.x2, b.y2, c);
    // A piece above or below the box adds nothing, one left or right of it the run of its ends'
    // heights on that side, and one over the box (its ends at most on the box's edges) is
    // clipped as ever.
    ForEachPiece(b, m_x1, m_y1, x2, y2, c, n,
                 [&](int i, double ax, double ay, double bx, double by, unsigned f) {
                     if (f & kYFlags) return;
                     if (f & kXFlags) {
                         const double x = (f & kLeft) ? b.x1 : b.x2;
                         line(x, std::clamp(ay, b.y1, b.y2), x, std::clamp(by, b.y1, b.y2));
                         return;
                     }
                     ClipSegment(b, ax, ay, bx, by, Flags(ax, ay), i < n ? Flags(bx, by) : f2,
                                 cross, line);
                 });
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

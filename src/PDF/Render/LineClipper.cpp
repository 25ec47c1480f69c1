#include "PDF/Render/LineClipper.h"

#include "PDF/Render/CellStorage.h"

namespace mvn {
namespace PDF {
namespace Raster {

void LineClipper::SetClipBox(double x1, double y1, double x2, double y2)
{
    m_clip_x1 = x1 <= x2 ? x1 : x2;
    m_clip_x2 = x1 <= x2 ? x2 : x1;
    m_clip_y1 = y1 <= y2 ? y1 : y2;
    m_clip_y2 = y1 <= y2 ? y2 : y1;
    m_clipping = true;
    m_f1 = Flags(m_x1, m_y1);
}

void LineClipper::LineClipY(CellStorage& cells, double x1, double y1, double x2, double y2,
                            unsigned f1, unsigned f2) const
{
    f1 &= kYFlags;
    f2 &= kYFlags;
    if ((f1 | f2) == 0) {
        cells.LineFine(ToFixed(x1), ToFixed(y1), ToFixed(x2), ToFixed(y2));
        return;
    }
    if (f1 == f2) return;  // wholly above or wholly below the box

    // Move each end that lies outside onto the box edge it crosses, computed from the piece's
    // own unclipped ends.
    double tx1 = x1, ty1 = y1, tx2 = x2, ty2 = y2;
    if (f1 & kBelow) {
        tx1 = x1 + (m_clip_y1 - y1) * (x2 - x1) / (y2 - y1);
        ty1 = m_clip_y1;
    }
    if (f1 & kAbove) {
        tx1 = x1 + (m_clip_y2 - y1) * (x2 - x1) / (y2 - y1);
        ty1 = m_clip_y2;
    }
    if (f2 & kBelow) {
        tx2 = x1 + (m_clip_y1 - y1) * (x2 - x1) / (y2 - y1);
        ty2 = m_clip_y1;
    }
    if (f2 & kAbove) {
        tx2 = x1 + (m_clip_y2 - y1) * (x2 - x1) / (y2 - y1);
        ty2 = m_clip_y2;
    }
    cells.LineFine(ToFixed(tx1), ToFixed(ty1), ToFixed(tx2), ToFixed(ty2));
}

void LineClipper::LineToClipped(CellStorage& cells, double x2, double y2, unsigned f2) const
{
    const unsigned f1 = m_f1;
    const double x1 = m_x1;
    const double y1 = m_y1;

    if ((f1 & kYFlags) != (f2 & kYFlags) || (f1 & kYFlags) == 0) {
        const double bx1 = m_clip_x1;
        const double bx2 = m_clip_x2;
        double y3, y4;
        unsigned f3, f4;
        switch (((f1 & kXFlags) << 1) | (f2 & kXFlags)) {
        case 0:  // both inside in x
            LineClipY(cells, x1, y1, x2, y2, f1, f2);
            break;
        case 1:  // end right of the box
            y3 = y1 + (bx2 - x1) * (y2 - y1) / (x2 - x1);
            f3 = YFlags(y3);
            LineClipY(cells, x1, y1, bx2, y3, f1, f3);
            LineClipY(cells, bx2, y3, bx2, y2, f3, f2);
            break;
        case 2:  // start right of the box
            y3 = y1 + (bx2 - x1) * (y2 - y1) / (x2 - x1);
            f3 = YFlags(y3);
            LineClipY(cells, bx2, y1, bx2, y3, f1, f3);
            LineClipY(cells, bx2, y3, x2, y2, f3, f2);
            break;
        case 3:  // both right
            LineClipY(cells, bx2, y1, bx2, y2, f1, f2);
            break;
        case 4:  // end left
            y3 = y1 + (bx1 - x1) * (y2 - y1) / (x2 - x1);
            f3 = YFlags(y3);
            LineClipY(cells, x1, y1, bx1, y3, f1, f3);
            LineClipY(cells, bx1, y3, bx1, y2, f3, f2);
            break;
        case 6:  // start right, end left
            y3 = y1 + (bx2 - x1) * (y2 - y1) / (x2 - x1);
            y4 = y1 + (bx1 - x1) * (y2 - y1) / (x2 - x1);
            f3 = YFlags(y3);
            f4 = YFlags(y4);
            LineClipY(cells, bx2, y1, bx2, y3, f1, f3);
            LineClipY(cells, bx2, y3, bx1, y4, f3, f4);
            LineClipY(cells, bx1, y4, bx1, y2, f4, f2);
            break;
        case 8:  // start left
            y3 = y1 + (bx1 - x1) * (y2 - y1) / (x2 - x1);
            f3 = YFlags(y3);
            LineClipY(cells, bx1, y1, bx1, y3, f1, f3);
            LineClipY(cells, bx1, y3, x2, y2, f3, f2);
            break;
        case 9:  // start left, end right
            y3 = y1 + (bx1 - x1) * (y2 - y1) / (x2 - x1);
            y4 = y1 + (bx2 - x1) * (y2 - y1) / (x2 - x1);
            f3 = YFlags(y3);
            f4 = YFlags(y4);
            LineClipY(cells, bx1, y1, bx1, y3, f1, f3);
            LineClipY(cells, bx1, y3, bx2, y4, f3, f4);
            LineClipY(cells, bx2, y4, bx2, y2, f4, f2);
            break;
        case 12:  // both left
            LineClipY(cells, bx1, y1, bx1, y2, f1, f2);
            break;
        default: break;
        }
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

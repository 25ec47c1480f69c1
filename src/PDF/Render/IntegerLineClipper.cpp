/*
 * Sends each edge from the last point on to the cell store, and cuts it at the box only when
 * either end has a clip flag set.
 */
#include "PDF/Render/IntegerLineClipper.h"

#include "PDF/Render/ClipSegment.h"

namespace mvn {
namespace PDF {
namespace Raster {

void IntegerLineClipper::SetClipBox(int x1, int y1, int x2, int y2)
{
    m_box.Set(x1, y1, x2, y2);
    m_clipping = true;
    // LineTo reuses these flags for the start of the next edge, so a point set before this box
    // needs them taken anew.
    m_f1 = Flags(m_x1, m_y1);
}

void IntegerLineClipper::LineTo(CellStorage& cells, int x2, int y2)
{
    const unsigned f2 = m_clipping ? Flags(x2, y2) : 0u;
    if ((m_f1 | f2) == 0) {
        cells.Line(m_x1, m_y1, x2, y2);
    } else {
        ClipSegment(m_box, m_x1, m_y1, x2, y2, m_f1, f2, MulDiv,
                    [&](int ax, int ay, int bx, int by) { cells.Line(ax, ay, bx, by); });
    }
    m_f1 = f2;
    m_x1 = x2;
    m_y1 = y2;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

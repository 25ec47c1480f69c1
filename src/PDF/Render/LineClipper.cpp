#include "PDF/Render/LineClipper.h"

#include "PDF/Render/CellStorage.h"
#include "PDF/Render/ClipSegment.h"

namespace mvn {
namespace PDF {
namespace Raster {

void LineClipper::SetClipBox(double x1, double y1, double x2, double y2)
{
    m_box.Set(x1, y1, x2, y2);
    m_clipping = true;
    m_f1 = Flags(m_x1, m_y1);
}

void LineClipper::LineToClipped(CellStorage& cells, double x2, double y2, unsigned f2) const
{
    ClipSegment(
        m_box, m_x1, m_y1, x2, y2, m_f1, f2, [](double a, double b, double c) { return a * b / c; },
        [&](double ax, double ay, double bx, double by) {
            cells.LineFine(ToFixed(ax), ToFixed(ay), ToFixed(bx), ToFixed(by));
        });
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

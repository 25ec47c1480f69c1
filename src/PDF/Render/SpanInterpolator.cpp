#include "PDF/Render/SpanInterpolator.h"

namespace mvn {
namespace PDF {
namespace Raster {

void SpanInterpolator::NextExact()
{
    m_px += 1;
    m_x = Position(ScaledX(m_px)) - m_ox;
    m_y = Position(ScaledY(m_px)) - m_oy;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

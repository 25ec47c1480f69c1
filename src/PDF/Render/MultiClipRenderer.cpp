/*
 * Keeps the list of boxes that drawing repeats over; each is cut to the buffer attached at that
 * moment, so Attach comes first and drops the boxes of an earlier buffer.
 */
#include "PDF/Render/MultiClipRenderer.h"

#include <algorithm>

namespace mvn {
namespace PDF {
namespace Raster {

void MultiClipRenderer::Attach(RenderState& target)
{
    m_ren.Attach(target);
    ResetClipping();
}

void MultiClipRenderer::ResetClipping()
{
    m_boxes.RemoveAll();
    m_current = 0;
    m_bounds = m_ren.BufferBox();
    // Drawing leaves its last box set here, and an empty list draws through whatever box is set.
    m_ren.SetClipBoxUnchecked(m_bounds);
}

void MultiClipRenderer::AddClipBox(int x1, int y1, int x2, int y2)
{
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const PixelBox b = m_ren.BufferBox();
    // With buffer columns 0 to 99, x1 = 120 and x2 = 90 are swapped, then cut to 90 to 99.
    const PixelBox r{std::max(x1, b.x1), std::max(y1, b.y1), std::min(x2, b.x2),
                     std::min(y2, b.y2)};
    if (r.IsEmpty()) return;
    m_bounds.x1 = std::min(m_bounds.x1, r.x1);
    m_bounds.y1 = std::min(m_bounds.y1, r.y1);
    m_bounds.x2 = std::max(m_bounds.x2, r.x2);
    m_bounds.y2 = std::max(m_bounds.y2, r.y2);
    m_boxes.PushBack(r);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

/*
 * Tracks the current clip as a rectangle, a coverage shape and per-level flags that record what a
 * level has added. A clip first narrows or pushes the rectangle, then builds the new shape in a
 * spare pool slot from the incoming shape and the top one, and installs it. As a stacked shape
 * already contains the clips below it, a fill needs only the top one. Popping undoes at most one
 * rectangle and one shape, so repeated clips in a level must replace its own entries instead of
 * adding more.
 */
#include "PDF/Render/ClipStack.h"

#include "Common/Exception.h"
#include "PDF/Render/ScanlineBoolean.h"
#include "PDF/Render/ScanlineRasterizer.h"

#include <cmath>
#include <utility>

namespace mvn {
namespace PDF {
namespace Raster {

ClipStack::ClipStack() : m_levels(1, 0) {}

void ClipStack::Reset()
{
    m_has_area = false;
    // Only the count drops; the storages stay in m_shapes for reuse.
    m_num_shapes = 0;
    m_rects.clear();
    m_levels.assign(1, 0);
}

void ClipStack::SetDrawnArea(const ClipRect& area)
{
    m_area = area;
    m_area.Normalize();
    m_has_area = true;
}

void ClipStack::ApplyTo(ScanlineRasterizer& ras) const
{
    const ClipRect top = m_rects.empty() ? m_base : m_rects.back();
    if (m_has_area) {
        // Rounded outwards so that partly covered pixels stay in the window: 10.2 to 19.5 becomes
        // 10 to 20.
        const CellWindow area{
            static_cast<int>(std::floor(m_area.x1)), static_cast<int>(std::floor(m_area.y1)),
            static_cast<int>(std::ceil(m_area.x2)), static_cast<int>(std::ceil(m_area.y2))};
        ras.SetClipBox(top.x1, top.y1, top.x2, top.y2, area);
    } else {
        ras.SetClipBox(top.x1, top.y1, top.x2, top.y2);
    }
}

ClipRect ClipStack::GetClipRect() const
{
    ClipRect top = m_rects.empty() ? m_base : m_rects.back();
    // The top may be both input and result, because IntersectRect copies its operands before
    // writing.
    if (m_has_area) ClipRect::IntersectRect(top, top, m_area);
    return top;
}

std::uint8_t& ClipStack::CurrentLevel()
{
    // PopLevel can remove even level 0, after which no clip may be added until Reset.
    MVN_ASSERT(!m_levels.empty(), "mvn::PDF::Raster::ClipStack::CurrentLevel",
               "No clip level is open");
    return m_levels.back();
}

ClipRect ClipStack::BoundsRect(int min_x, int min_y, int max_x, int max_y)
{
    // Cell bounds are inclusive pixel indices; the rectangle ends after the last pixel, so
    // that the partly covered last column and row stay inside the clip box.
    if (max_x < min_x || max_y < min_y) return ClipRect();
    // Columns 3 to 5 give x from 3 to 6. Converting before adding 1 keeps the largest int from
    // overflowing.
    return ClipRect(min_x, min_y, static_cast<double>(max_x) + 1, static_cast<double>(max_y) + 1);
}

bool ClipStack::NarrowOrPushRect(const ClipRect& rect, bool& pushed)
{
    const std::uint8_t flags = CurrentLevel();
    pushed = false;
    if (flags == 0 || m_rects.empty()) {
        ClipRect r = rect;
        bool ok = true;
        if (!m_rects.empty())
            ok = ClipRect::IntersectRect(r, m_rects.back(), rect);
        else if (flags != 0)
            ok = ClipRect::IntersectRect(r, m_base, rect);
        // Pushed even when the overlap is empty, so that the flag the caller sets matches an entry
        // for PopLevel to remove.
        m_rects.push_back(r);
        pushed = true;
        return ok && MeetsArea(r);
    }
    // The level already owns the top rectangle, so it is narrowed in place and the outer levels'
    // rectangles stay intact.
    ClipRect& top = m_rects.back();
    return ClipRect::IntersectRect(top, top, rect) && MeetsArea(top);
}

bool ClipStack::MeetsArea(const ClipRect& r) const
{
    ClipRect overlap;
    return !m_has_area || ClipRect::IntersectRect(overlap, r, m_area);
}

ScanlineStorage& ClipStack::SpareShape()
{
    // The slot just above the active shapes is the spare; the pool grows only when all its slots
    // are active.
    if (m_shapes.size() <= m_num_shapes) m_shapes.push_back(std::make_unique<ScanlineStorage>());
    ScanlineStorage& spare = *m_shapes[m_num_shapes];
    spare.Prepare();
    return spare;
}

void ClipStack::InstallSpare(bool replace)
{
    if (replace && m_num_shapes > 0)
        std::swap(m_shapes[m_num_shapes - 1], m_shapes[m_num_shapes]);
    else
        ++m_num_shapes;
}

void ClipStack::Swap(ClipStack& other)
{
    std::swap(m_shapes, other.m_shapes);
    std::swap(m_num_shapes, other.m_num_shapes);
    std::swap(m_rects, other.m_rects);
    std::swap(m_levels, other.m_levels);
    std::swap(m_base, other.m_base);
    std::swap(m_area, other.m_area);
    std::swap(m_has_area, other.m_has_area);
}

void ClipStack::PopLevel(ScanlineRasterizer& ras)
{
    if (m_levels.empty()) return;
    const std::uint8_t flags = m_levels.back();
    if ((flags & e_level_shape) && m_num_shapes > 0) --m_num_shapes;
    if ((flags & e_level_rect) && !m_rects.empty()) {
        m_rects.pop_back();
        if (!m_rects.empty()) ApplyTo(ras);
    }
    m_levels.pop_back();
}

bool ClipStack::IntersectRect(const ClipRect& rect, ScanlineRasterizer& ras)
{
    bool pushed;
    const bool ok = NarrowOrPushRect(rect, pushed);
    ApplyTo(ras);
    CurrentLevel() |= e_level_rect;
    return ok;
}

bool ClipStack::ClipToRasterizer(ScanlineRasterizer& ras)
{
    ras.ClosePolygon();
    // Read before the flags are updated below, since it decides between replacing and pushing.
    const bool hadShape = (CurrentLevel() & e_level_shape) != 0;
    bool pushed;
    const bool ok = NarrowOrPushRect(
        BoundsRect(ras.GetMinX(), ras.GetMinY(), ras.GetMaxX(), ras.GetMaxY()), pushed);

    // The result needs a storage of its own because the top shape is still being read while it is
    // written.
    ScanlineStorage& target = SpareShape();
    if (m_num_shapes > 0) {
        IntersectShapes(ras, *m_shapes[m_num_shapes - 1], m_sl1, m_sl2, m_sl, target);
        InstallSpare(hadShape);
    } else {
        target.RenderRasterizer(ras, m_sl);
        InstallSpare(false);
    }

    CurrentLevel() |= static_cast<std::uint8_t>(e_level_shape | (pushed ? e_level_rect : 0));
    // Comes last: the new clip box ends the use of the rasterizer's shape, which the steps above
    // still read.
    ApplyTo(ras);
    return ok;
}

bool ClipStack::IntersectShape(ScanlineStorage& shape)
{
    const bool hadShape = (CurrentLevel() & e_level_shape) != 0;
    bool pushed;
    const bool ok = NarrowOrPushRect(
        BoundsRect(shape.GetMinX(), shape.GetMinY(), shape.GetMaxX(), shape.GetMaxY()), pushed);

    // The bounds were taken first, and the given shape must not be the spare itself, which is
    // emptied here.
    ScanlineStorage& target = SpareShape();
    if (m_num_shapes > 0) {
        CombineShapes(e_shape_and, shape, *m_shapes[m_num_shapes - 1], m_sl1, m_sl2, m_sl, target);
        InstallSpare(hadShape);
    } else {
        target.CopyFrom(shape, m_sl);
        InstallSpare(false);
    }

    CurrentLevel() |= static_cast<std::uint8_t>(e_level_shape | (pushed ? e_level_rect : 0));
    return ok;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// A renderer over the compositing state with one clip box: every run is cut to the box (in
// inclusive pixel indices) and handed to the state's run operations, which require runs that
// lie inside the buffer. The box is therefore always kept inside the buffer.

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/RenderState.h"

#include <cstdint>
#include <utility>

namespace mvn {
namespace PDF {
namespace Raster {

// A box of whole pixels, inclusive; empty when x1 > x2 or y1 > y2.
struct PixelBox {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;

    bool IsEmpty() const { return x1 > x2 || y1 > y2; }
};

class BaseRenderer {
public:
    BaseRenderer() = default;
    explicit BaseRenderer(RenderState& target) { Attach(target); }

    // Draws into the state's buffer; the box becomes the whole buffer.
    void Attach(RenderState& target)
    {
        m_target = &target;
        m_box = BufferBox();
    }

    RenderState* GetTarget() const { return m_target; }

    // (0, 0, width - 1, height - 1) of the target's buffer; empty without one.
    PixelBox BufferBox() const
    {
        if (!m_target || !m_target->m_target) return PixelBox{0, 0, -1, -1};
        return PixelBox{0, 0, static_cast<std::int32_t>(m_target->m_target->GetWidth()) - 1,
                        static_cast<std::int32_t>(m_target->m_target->GetHeight()) - 1};
    }

    // Sets the box, normalised and cut to the buffer; false (and an empty box) when nothing of
    // it lies in the buffer.
    bool SetClipBox(int x1, int y1, int x2, int y2)
    {
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        const PixelBox b = BufferBox();
        PixelBox r{x1 > b.x1 ? x1 : b.x1, y1 > b.y1 ? y1 : b.y1, x2 < b.x2 ? x2 : b.x2,
                   y2 < b.y2 ? y2 : b.y2};
        if (r.IsEmpty()) r = PixelBox{0, 0, -1, -1};
        m_box = r;
        return !r.IsEmpty();
    }
    // Sets a box already known to lie inside the buffer.
    void SetClipBoxUnchecked(const PixelBox& box) { m_box = box; }
    const PixelBox& GetClipBox() const { return m_box; }

    // Run x1..x2 (either order) on row y in one colour with one cover.
    void BlendHLine(int x1, int y, int x2, const std::uint8_t* colour, unsigned cover)
    {
        if (x1 > x2) std::swap(x1, x2);
        if (y < m_box.y1 || y > m_box.y2 || x1 > m_box.x2 || x2 < m_box.x1) return;
        if (x1 < m_box.x1) x1 = m_box.x1;
        if (x2 > m_box.x2) x2 = m_box.x2;
        m_target->BlendHLine(x1, y, static_cast<unsigned>(x2 - x1 + 1), colour, cover);
    }

    // len pixels from (x, y) in one colour with one cover byte each.
    void BlendSolidHSpan(int x, int y, int len, const std::uint8_t* colour,
                         const std::uint8_t* covers)
    {
        if (!Cut(x, y, len, covers)) return;
        m_target->BlendSolidHSpan(x, y, static_cast<unsigned>(len), colour, covers);
    }

    // len pixels from (x, y) with per-pixel colours and covers (or the single cover when covers
    // is null).
    void BlendColorHSpan(int x, int y, int len, const DeviceColor* colours,
                         const std::uint8_t* covers, unsigned cover)
    {
        if (y < m_box.y1 || y > m_box.y2) return;
        if (x < m_box.x1) {
            const int d = m_box.x1 - x;
            len -= d;
            if (len <= 0) return;
            if (covers) covers += d;
            colours += d;
            x = m_box.x1;
        }
        if (static_cast<long long>(x) + len > static_cast<long long>(m_box.x2) + 1) {
            len = m_box.x2 - x + 1;
            if (len <= 0) return;
        }
        m_target->BlendColorHSpan(x, y, static_cast<unsigned>(len), colours, covers, cover);
    }

private:
    bool Cut(int& x, int y, int& len, const std::uint8_t*& covers) const
    {
        if (y < m_box.y1 || y > m_box.y2) return false;
        if (x < m_box.x1) {
            const int d = m_box.x1 - x;
            len -= d;
            if (len <= 0) return false;
            covers += d;
            x = m_box.x1;
        }
        if (static_cast<long long>(x) + len > static_cast<long long>(m_box.x2) + 1) {
            len = m_box.x2 - x + 1;
            if (len <= 0) return false;
        }
        return true;
    }

    RenderState* m_target = nullptr;
    PixelBox m_box{0, 0, -1, -1};
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

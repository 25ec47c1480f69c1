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

    // ---- Viewer drawing through a pixel format (ViewerPixelFormats.h) ----

    // Horizontal run x1..x2 (either order) of one colour on row y, cut to the box.
    template <class Format, class Colour>
    void CopyHLine(Format& format, int x1, int y, int x2, const Colour& c) const
    {
        if (CutRun(x1, x2, y, m_box.x1, m_box.x2, m_box.y1, m_box.y2))
            format.HLine(x1, y, static_cast<unsigned>(x2 - x1 + 1), c);
    }
    // Vertical run y1..y2 (either order) of one colour in column x, cut to the box.
    template <class Format, class Colour>
    void CopyVLine(Format& format, int x, int y1, int y2, const Colour& c) const
    {
        if (CutRun(y1, y2, x, m_box.y1, m_box.y2, m_box.x1, m_box.x2))
            format.VLine(x, y1, static_cast<unsigned>(y2 - y1 + 1), c);
    }
    // The rectangle (corners in any order) cut to the box, one run per row.
    template <class Format, class Colour>
    void CopyBar(Format& format, int x1, int y1, int x2, int y2, const Colour& c) const
    {
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        const int bx1 = x1 > m_box.x1 ? x1 : m_box.x1;
        const int bx2 = x2 < m_box.x2 ? x2 : m_box.x2;
        const int by1 = y1 > m_box.y1 ? y1 : m_box.y1;
        const int by2 = y2 < m_box.y2 ? y2 : m_box.y2;
        if (bx1 > bx2 || by1 > by2) return;
        for (int y = by1; y <= by2; ++y)
            format.HLine(bx1, y, static_cast<unsigned>(bx2 - bx1 + 1), c);
    }
    // Run x1..x2 (either order) on row y through a marking format (tint, inversion).
    template <class Format>
    void PaintHLine(Format& format, int x1, int y, int x2) const
    {
        if (CutRun(x1, x2, y, m_box.x1, m_box.x2, m_box.y1, m_box.y2))
            format.Run(x1, y, static_cast<unsigned>(x2 - x1 + 1));
    }

    // Clipping of a copy from a source of src_width x src_height pixels: dst and src are
    // rectangles with exclusive ends (x2, y2). The source is cut to the source size (moving the
    // destination start by as much), the destination start moved into the box (moving the
    // source start by as much) and the destination end limited to the box end + 1. Returns
    // (0, 0, width, height) of what can be copied: the smaller extents of the two.
    PixelBox ClipRectArea(PixelBox& dst, PixelBox& src, int src_width, int src_height) const
    {
        const long long cx1 = m_box.x1, cy1 = m_box.y1;
        const long long cx2 = static_cast<long long>(m_box.x2) + 1;
        const long long cy2 = static_cast<long long>(m_box.y2) + 1;
        if (src.x1 < 0) {
            dst.x1 -= src.x1;
            src.x1 = 0;
        }
        if (src.y1 < 0) {
            dst.y1 -= src.y1;
            src.y1 = 0;
        }
        if (src.x2 > src_width) src.x2 = src_width;
        if (src.y2 > src_height) src.y2 = src_height;
        if (dst.x1 < cx1) {
            src.x1 += static_cast<std::int32_t>(cx1 - dst.x1);
            dst.x1 = static_cast<std::int32_t>(cx1);
        }
        if (dst.y1 < cy1) {
            src.y1 += static_cast<std::int32_t>(cy1 - dst.y1);
            dst.y1 = static_cast<std::int32_t>(cy1);
        }
        if (dst.x2 > cx2) dst.x2 = static_cast<std::int32_t>(cx2);
        if (dst.y2 > cy2) dst.y2 = static_cast<std::int32_t>(cy2);
        PixelBox rc{0, 0, dst.x2 - dst.x1, dst.y2 - dst.y1};
        if (rc.x2 > src.x2 - src.x1) rc.x2 = src.x2 - src.x1;
        if (rc.y2 > src.y2 - src.y1) rc.y2 = src.y2 - src.y1;
        return rc;
    }

private:
    // Orders a run a..b at position p and cuts it to lo..hi; false when it misses the box
    // (p outside plo..phi, or the run outside lo..hi).
    static bool CutRun(int& a, int& b, int p, int lo, int hi, int plo, int phi)
    {
        if (a > b) std::swap(a, b);
        if (p < plo || p > phi || a > hi || b < lo) return false;
        if (a < lo) a = lo;
        if (b > hi) b = hi;
        return true;
    }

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

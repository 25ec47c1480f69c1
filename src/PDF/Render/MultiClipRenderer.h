#pragma once
// A renderer with a list of clip boxes: every drawing operation is repeated once per box, the
// base renderer's box set to that box, so a run is drawn in every box it meets (boxes that
// overlap draw the overlap twice; the render context adds disjoint boxes). With no box it draws
// once through the base renderer's current box.

#include "PDF/Render/BaseRenderer.h"
#include "PDF/Render/BlockVector.h"

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class MultiClipRenderer {
public:
    MultiClipRenderer() = default;
    explicit MultiClipRenderer(RenderState& target) { Attach(target); }

    // The base renderer draws into the state's buffer with the whole buffer as its box; all
    // clip boxes are removed.
    void Attach(RenderState& target);

    // Adds a box, normalised and cut to the buffer; nothing when that leaves it empty.
    void AddClipBox(int x1, int y1, int x2, int y2);

    // Removes every clip box; the base renderer's box becomes the whole buffer.
    void ResetClipping();

    unsigned GetNumBoxes() const { return m_boxes.Size(); }
    const PixelBox& GetBox(unsigned i) const { return m_boxes[i]; }
    unsigned GetCurrentBox() const { return m_current; }
    // The whole buffer after Attach, grown by every box added.
    const PixelBox& GetBounds() const { return m_bounds; }
    BaseRenderer& GetBaseRenderer() { return m_ren; }
    RenderState* GetTarget() const { return m_ren.GetTarget(); }

    void BlendHLine(int x1, int y, int x2, const std::uint8_t* colour, unsigned cover)
    {
        ForEachBox([&] { m_ren.BlendHLine(x1, y, x2, colour, cover); });
    }

    void BlendSolidHSpan(int x, int y, int len, const std::uint8_t* colour,
                         const std::uint8_t* covers)
    {
        ForEachBox([&] { m_ren.BlendSolidHSpan(x, y, len, colour, covers); });
    }

    void BlendColorHSpan(int x, int y, int len, const DeviceColor* colours,
                         const std::uint8_t* covers, unsigned cover)
    {
        ForEachBox([&] { m_ren.BlendColorHSpan(x, y, len, colours, covers, cover); });
    }

    // Viewer drawing (see BaseRenderer), once per box.
    template <class Format, class Colour>
    void CopyHLine(Format& format, int x1, int y, int x2, const Colour& c)
    {
        ForEachBox([&] { m_ren.CopyHLine(format, x1, y, x2, c); });
    }
    template <class Format, class Colour>
    void CopyVLine(Format& format, int x, int y1, int y2, const Colour& c)
    {
        ForEachBox([&] { m_ren.CopyVLine(format, x, y1, y2, c); });
    }
    template <class Format, class Colour>
    void CopyBar(Format& format, int x1, int y1, int x2, int y2, const Colour& c)
    {
        ForEachBox([&] { m_ren.CopyBar(format, x1, y1, x2, y2, c); });
    }
    template <class Format>
    void PaintHLine(Format& format, int x1, int y, int x2)
    {
        ForEachBox([&] { m_ren.PaintHLine(format, x1, y, x2); });
    }

private:
    // Box 0 first, then each next box, leaving the last one current; with none, once.
    template <class Draw>
    void ForEachBox(Draw draw)
    {
        const unsigned n = m_boxes.Size();
        if (n == 0) {
            draw();
            return;
        }
        for (unsigned i = 0; i < n; ++i) {
            m_current = i;
            m_ren.SetClipBoxUnchecked(m_boxes[i]);
            draw();
        }
    }

    BaseRenderer m_ren;
    BlockVector<PixelBox, 4> m_boxes{16};
    unsigned m_current = 0;
    PixelBox m_bounds{0, 0, -1, -1};
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

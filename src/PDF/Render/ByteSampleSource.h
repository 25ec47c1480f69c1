#pragma once
// Image source of one-byte samples (gray or indexed images drawn through a colour lookup,
// 8-bit masks), read with the image sources' clamping to the nearest edge pixel.

#include "PDF/Render/PixelRowSource.h"
#include "PDF/Render/RenderingBuffer.h"

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class ByteSampleSource {
public:
    static constexpr bool kValueSource = true;

    // size is the number of bytes available from rows.GetBuffer() (see PixelRowSource).
    ByteSampleSource(const RenderingBuffer& rows, std::size_t size) : m_pixels(rows, 1, size) {}

    bool IsComplete() const { return m_pixels.IsComplete(); }

    // Rows read byte by byte.
    struct ValueView {
        PixelRowSource::View pixels;
        int Width() const { return pixels.width; }
        int Height() const { return pixels.height; }
        struct Row {
            const std::uint8_t* p;
            unsigned Value() const { return *p; }
            void Next() { ++p; }
        };
        bool Contains(int x, int y, int w, int h) const { return pixels.Contains(x, y, w, h); }
        Row RowAt(int x, int y) const { return Row{pixels.PixelAt(x, y)}; }
    };
    ValueView GetValueView() const { return ValueView{m_pixels.GetView()}; }

    unsigned Span(int x, int y, unsigned len) { return *m_pixels.Span(x, y, len); }
    unsigned NextX() { return *m_pixels.NextX(); }
    unsigned NextY() { return *m_pixels.NextY(); }

private:
    PixelRowSource m_pixels;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

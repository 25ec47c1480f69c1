#pragma once
// Span generator over a pre-rendered buffer (a tiling pattern drawn aligned with the page): the
// colour of pixel (x, y) is the source pixel at column x + dx, row y + dy.

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/RenderingBuffer.h"

namespace mvn {
namespace PDF {
namespace Raster {

class BufferColorSpan {
public:
    // channels colour bytes per pixel followed, when bytes_per_pixel exceeds channels, by the
    // alpha byte. Raises an exception for layouts a span colour cannot hold.
    BufferColorSpan(const RenderingBuffer& source, int dx, int dy, unsigned channels,
                    unsigned bytes_per_pixel);

    void Prepare() {}

    // Pixels outside the source are transparent; a source without an alpha byte is opaque.
    void Generate(DeviceColor* colours, int x, int y, unsigned len);

private:
    const RenderingBuffer& m_source;
    int m_dx;
    int m_dy;
    unsigned m_channels;
    unsigned m_bytes_per_pixel;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

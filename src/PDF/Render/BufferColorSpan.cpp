/*
 * Copies spans of pixels from an already rendered buffer at a fixed offset, using the pixel layout
 * checked at construction and clearing whatever falls outside the source.
 */
#include "PDF/Render/BufferColorSpan.h"

#include "Common/Exception.h"

#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

BufferColorSpan::BufferColorSpan(const RenderingBuffer& source, int dx, int dy, unsigned channels,
                                 unsigned bytes_per_pixel)
    : m_source(source), m_dx(dx), m_dy(dy), m_channels(channels), m_bytes_per_pixel(bytes_per_pixel)
{
    // Strictly below kMaxChannels, because Generate stores alpha at index channels, right after
    // the colour bytes.
    MVN_ASSERT(channels >= 1 && channels < DeviceColor::kMaxChannels && bytes_per_pixel >= channels,
               "mvn::PDF::Raster::BufferColorSpan::BufferColorSpan", "Unsupported pixel layout");
}

void BufferColorSpan::Generate(DeviceColor* colours, int x, int y, unsigned len)
{
    // Widened before adding, so an extreme y plus offset cannot overflow int.
    const long long row = static_cast<long long>(y) + m_dy;
    const long long width = m_source.GetWidth();
    const bool rowInside = row >= 0 && row < static_cast<long long>(m_source.GetHeight());
    const std::uint8_t* base = rowInside ? m_source.RowPtr(static_cast<int>(row)) : nullptr;
    const bool hasAlpha = m_bytes_per_pixel > m_channels;
    long long col = static_cast<long long>(x) + m_dx;
    for (unsigned i = 0; i < len; ++i, ++col, ++colours) {
        // Tested per pixel, so a span may straddle an edge: x = 1, m_dx = -3, len = 4 gives
        // columns -2 to 1, two cleared, then two copied if the source is that wide.
        if (!rowInside || col < 0 || col >= width) {
            std::memset(colours, 0, sizeof(DeviceColor));
            continue;
        }
        const std::uint8_t* p = base + col * m_bytes_per_pixel;
        std::memcpy(colours->c, p, m_channels);
        colours->c[m_channels] = hasAlpha ? p[m_channels] : 255;
        colours->flag = 0;
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

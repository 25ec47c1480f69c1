#pragma once
// Rows of a one-bit image (most significant bit first, row y at data + y * stride) read with
// the image sources' clamping: positions outside the image read the nearest edge pixel. Both
// one-bit sources (two levels, two device colours) read their bits through it.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class OneBitRows {
public:
    // size is the number of bytes available from data. Rows that need more, a negative
    // stride, or an image without pixels make the rows incomplete: the generators then draw
    // nothing from them.
    OneBitRows(int width, int height, int stride, const std::uint8_t* data, std::size_t size)
        : m_width(width), m_height(height), m_stride(stride), mp_data(data)
    {
        if (width > 0 && height > 0 && stride >= 0 && data) {
            const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) + 7) / 8;
            const std::uint64_t need =
                static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height - 1) +
                row_bytes;
            m_complete = need <= size;
        }
    }

    bool IsComplete() const { return m_complete; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    const std::uint8_t* GetData() const { return mp_data; }

    // The bit at (x, y), the position clamped into the image.
    bool Bit(int x, int y) const
    {
        x = x < 0 ? 0 : (x >= m_width ? m_width - 1 : x);
        y = y < 0 ? 0 : (y >= m_height ? m_height - 1 : y);
        const std::uint8_t byte = mp_data[static_cast<std::ptrdiff_t>(y) * m_stride + (x >> 3)];
        return (byte >> (7 - (x & 7))) & 1;
    }

private:
    int m_width;
    int m_height;
    int m_stride;
    const std::uint8_t* mp_data;
    bool m_complete = false;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

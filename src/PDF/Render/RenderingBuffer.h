/*
 * Turns row numbers into addresses within pixel memory that the caller supplies and keeps
 * ownership of; Attach works out where row 0 lies once, so RowPtr needs no test for direction.
 */
#pragma once
// Row accessor of a pixel buffer: row y starts at first_row + y * stride. A negative stride
// addresses the image bottom-up.

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class RenderingBuffer {
public:
    RenderingBuffer() = default;
    RenderingBuffer(std::uint8_t* buffer, unsigned width, unsigned height, int stride)
    {
        Attach(buffer, width, height, stride);
    }

    void Attach(std::uint8_t* buffer, unsigned width, unsigned height, int stride)
    {
        m_buffer = buffer;
        m_first_row = buffer;
        m_width = width;
        m_height = height;
        m_stride = stride;
        // The buffer pointer is the lowest address in either direction, so with a negative stride
        // row 0 is the last row in memory: height 3 and stride -16 give buffer + 32, and row 2
        // lands on buffer. Height 0 is excluded because height - 1 would move the pointer before
        // the buffer.
        if (stride < 0 && height > 0)
            m_first_row = buffer - static_cast<std::ptrdiff_t>(stride) *
                                       (static_cast<std::ptrdiff_t>(height) - 1);
    }

    std::uint8_t* GetBuffer() const { return m_buffer; }
    // Does no range check: y must lie in 0..height-1.
    std::uint8_t* RowPtr(int y) const
    {
        return m_first_row + static_cast<std::ptrdiff_t>(y) * m_stride;
    }
    unsigned GetWidth() const { return m_width; }
    unsigned GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    unsigned GetStrideAbs() const
    {
        // Negating as unsigned stays defined for INT_MIN, where -m_stride would overflow.
        return m_stride < 0 ? 0u - static_cast<unsigned>(m_stride)
                            : static_cast<unsigned>(m_stride);
    }

private:
    std::uint8_t* m_buffer = nullptr;
    std::uint8_t* m_first_row = nullptr;
    unsigned m_width = 0;
    unsigned m_height = 0;
    int m_stride = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

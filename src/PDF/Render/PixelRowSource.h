#pragma once
// Image source over decoded pixel rows (a rendering buffer and the pixel size in bytes).
// Coordinates are clamped to the image: a position left of column 0 reads column 0, one at or
// beyond the width reads the last column, and likewise for rows, so edge pixels repeat outside
// the image.
//
// Span(x, y, len) starts a footprint at (x, y) and returns its first pixel; NextX() and NextY()
// move one pixel right, or down to the footprint's first column. While a footprint lies wholly
// inside the image the pixels are read through a direct pointer, else through clamping.

#include "PDF/Render/RenderingBuffer.h"

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class PixelRowSource {
public:
    static constexpr bool kValueSource = false;

    // size is the number of bytes available from rows.GetBuffer(); a source whose rows need
    // more (or that has no pixel) is incomplete, and the generators draw nothing from it.
    PixelRowSource(const RenderingBuffer& rows, unsigned pixel_size, std::size_t size)
        : m_rows(rows),
          m_width(static_cast<int>(rows.GetWidth())),
          m_height(static_cast<int>(rows.GetHeight())),
          m_pixel_size(pixel_size),
          m_complete(
              CoversRows(rows, static_cast<std::uint64_t>(rows.GetWidth()) * pixel_size, size) &&
              pixel_size > 0 && rows.GetWidth() <= 0x7FFFFFFFu && rows.GetHeight() <= 0x7FFFFFFFu)
    {
    }

    bool IsComplete() const { return m_complete; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    unsigned GetPixelSize() const { return m_pixel_size; }
    // First byte after the source's data (the rows' last byte + 1).
    const std::uint8_t* GetDataEnd() const
    {
        if (m_height == 0) return m_rows.GetBuffer();
        return m_rows.GetBuffer() +
               static_cast<std::ptrdiff_t>(m_rows.GetStrideAbs()) * (m_height - 1) +
               static_cast<std::ptrdiff_t>(m_width) * m_pixel_size;
    }

    // The source's geometry as a value, for loops that address pixels directly while a
    // footprint lies inside the image (kept in registers, unlike the source's reading state).
    struct View {
        const std::uint8_t* first_row;
        std::ptrdiff_t stride;
        int width;
        int height;
        unsigned pixel_size;

        // Whether the w x h pixels from (x, y) lie inside the image.
        bool Contains(int x, int y, int w, int h) const
        {
            return x >= 0 && y >= 0 && x <= width - w && y <= height - h;
        }
        const std::uint8_t* PixelAt(int x, int y) const
        {
            return first_row + y * stride + static_cast<std::ptrdiff_t>(x) * pixel_size;
        }
    };
    View GetView() const
    {
        return View{m_rows.RowPtr(0), m_rows.GetStride(), m_width, m_height, m_pixel_size};
    }

    const std::uint8_t* Span(int x, int y, unsigned len)
    {
        m_x = m_x0 = x;
        m_y = y;
        if (y >= 0 && y < m_height && x >= 0 && x <= m_width - static_cast<int>(len))
            return mp_pixel = m_rows.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * m_pixel_size;
        mp_pixel = nullptr;
        return Pixel();
    }

    const std::uint8_t* NextX()
    {
        if (mp_pixel) return mp_pixel += m_pixel_size;
        ++m_x;
        return Pixel();
    }

    const std::uint8_t* NextY()
    {
        ++m_y;
        m_x = m_x0;
        if (mp_pixel && m_y < m_height)
            return mp_pixel = m_rows.RowPtr(m_y) + static_cast<std::ptrdiff_t>(m_x) * m_pixel_size;
        mp_pixel = nullptr;
        return Pixel();
    }

    // Whether rows of row_bytes each fit in size bytes from the buffer's lowest address.
    static bool CoversRows(const RenderingBuffer& rows, std::uint64_t row_bytes, std::size_t size)
    {
        if (rows.GetWidth() == 0 || rows.GetHeight() == 0) return false;
        const std::uint64_t need =
            static_cast<std::uint64_t>(rows.GetStrideAbs()) * (rows.GetHeight() - 1) + row_bytes;
        return need <= size;
    }

private:
    const std::uint8_t* Pixel() const
    {
        const int x = m_x < 0 ? 0 : (m_x >= m_width ? m_width - 1 : m_x);
        const int y = m_y < 0 ? 0 : (m_y >= m_height ? m_height - 1 : m_y);
        return m_rows.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * m_pixel_size;
    }

    RenderingBuffer m_rows;
    int m_width;
    int m_height;
    unsigned m_pixel_size;
    bool m_complete;
    int m_x = 0;
    int m_x0 = 0;
    int m_y = 0;
    const std::uint8_t* mp_pixel = nullptr;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

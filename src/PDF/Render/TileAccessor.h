#pragma once
// Reads a pattern tile with wrapping: positions in whole tile-space pixels go through the
// repeat rules of both axes. Span(x, y) gives the pixel of (x, y); NextX() the one right of the
// last, wrapping; NextY() the one below at the remembered x.

#include "PDF/Render/RenderingBuffer.h"
#include "PDF/Render/RepeatWrap.h"

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class TileAccessor {
public:
    // The tile must outlive the accessor; pixel_width is the bytes of a tile pixel.
    TileAccessor(const RenderingBuffer& tile, double step_x, double step_y, int pixel_width)
        : mp_tile(&tile),
          m_wrap_x(tile.GetWidth(), step_x),
          m_wrap_y(tile.GetHeight(), step_y),
          m_pixel_width(pixel_width)
    {
    }

    // Keeps the tile pixel of every column and row read, for at least so many consecutive
    // columns and rows at once (RepeatWrap::KeepIndices).
    void KeepIndices(unsigned columns, unsigned rows)
    {
        m_wrap_x.KeepIndices(columns);
        m_wrap_y.KeepIndices(rows);
    }

    const RenderingBuffer& GetTile() const { return *mp_tile; }
    int GetPixelWidth() const { return m_pixel_width; }
    const RepeatWrap& GetWrapX() const { return m_wrap_x; }
    const RepeatWrap& GetWrapY() const { return m_wrap_y; }

    const std::uint8_t* Span(int x, int y)
    {
        m_x = x;
        mp_row = mp_tile->RowPtr(static_cast<int>(m_wrap_y.Map(y)));
        return mp_row + Offset(m_wrap_x.Map(x));
    }
    const std::uint8_t* NextX() { return mp_row + Offset(m_wrap_x.Next()); }
    const std::uint8_t* NextY()
    {
        mp_row = mp_tile->RowPtr(static_cast<int>(m_wrap_y.Next()));
        return mp_row + Offset(m_wrap_x.Map(m_x));
    }

private:
    std::ptrdiff_t Offset(unsigned i) const
    {
        return static_cast<std::ptrdiff_t>(i) * m_pixel_width;
    }

    const RenderingBuffer* mp_tile;
    const std::uint8_t* mp_row = nullptr;
    int m_x = 0;
    RepeatWrap m_wrap_x;
    RepeatWrap m_wrap_y;
    int m_pixel_width;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::image_conv::Bitmap: the bitmap an image becomes when it is handed out whole (the
// image element's decoded data, the bitmap conversion of image XObjects): width, height, rows
// of `stride` bytes (a multiple of 4) top row first, a pixel format, and for the indexed
// formats a palette of ARGB entries.

#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace image_conv {

class Bitmap {
public:
    enum Format {
        e_indexed1,  // 1 bit per pixel, most significant bit first
        e_indexed4,  // 4 bits per pixel, high nibble first
        e_indexed8,  // 1 byte per pixel
        e_bgr24,     // blue, green, red
        e_bgra32     // blue, green, red, alpha (not premultiplied)
    };
    // What the palette holds (indexed formats).
    enum PaletteFlags { e_palette_plain = 0, e_palette_has_alpha = 1, e_palette_gray = 2 };

    // All pixels zero. The caller bounds width x height (Limits::kMaxImagePixels).
    Bitmap(std::int32_t width, std::int32_t height, Format format);

    std::int32_t GetWidth() const { return m_width; }
    std::int32_t GetHeight() const { return m_height; }
    Format GetFormat() const { return m_format; }
    // Bytes per row: the row's bits rounded up to whole 32-bit words.
    std::size_t GetStride() const { return m_stride; }
    std::uint8_t* GetRow(std::int32_t y) { return m_pixels.data() + m_stride * y; }
    const std::uint8_t* GetRow(std::int32_t y) const { return m_pixels.data() + m_stride * y; }
    // Bits per pixel of a format.
    static int BitsPerPixel(Format format);

    // ARGB entries (alpha in the high byte).
    std::vector<std::uint32_t>& GetPalette() { return m_palette; }
    const std::vector<std::uint32_t>& GetPalette() const { return m_palette; }
    int GetPaletteFlags() const { return m_palette_flags; }
    void SetPaletteFlags(int flags) { m_palette_flags = flags; }

private:
    std::int32_t m_width;
    std::int32_t m_height;
    Format m_format;
    std::size_t m_stride;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::uint32_t> m_palette;
    int m_palette_flags = e_palette_plain;
};

}  // namespace image_conv
}  // namespace PDF
}  // namespace mvn

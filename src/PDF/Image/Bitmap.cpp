/*
 * Sizes and allocates the zeroed pixel store of a bitmap, treating negative dimensions as zero.
 */
#include "PDF/Image/Bitmap.h"

#include <algorithm>

namespace mvn {
namespace PDF {
namespace image_conv {

int Bitmap::BitsPerPixel(Format format)
{
    switch (format) {
    case e_indexed1: return 1;
    case e_indexed4: return 4;
    case e_indexed8: return 8;
    case e_bgr24: return 24;
    case e_bgra32: return 32;
    }
    return 8;
}

Bitmap::Bitmap(std::int32_t width, std::int32_t height, Format format)
    : m_width(std::max(0, width)), m_height(std::max(0, height)), m_format(format)
{
    const std::size_t bits = static_cast<std::size_t>(m_width) * BitsPerPixel(format);
    // Rounds the row up to 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes.
    m_stride = (bits + 31) / 32 * 4;
    m_pixels.assign(m_stride * static_cast<std::size_t>(m_height), 0);
}

}  // namespace image_conv
}  // namespace PDF
}  // namespace mvn

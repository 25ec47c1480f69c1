/*
 * Unpacks image samples to one byte each as the buffered filter asks for more. Process reads
 * through m_reader, fills the buffer from its start and returns the bytes produced; m_end, once
 * set, makes later calls return nothing. For packed depths m_row_pos carries the position within
 * the row from one call to the next, so a row may span several buffers.
 */
#include "PDF/Image/ImageByteNormalizer.h"

#include <algorithm>
#include <cstring>

namespace mvn {
namespace PDF {

ImageByteNormalizer::ImageByteNormalizer(Filters::Filter* data, std::int64_t width, int components,
                                         bool scale, int bits_per_component)
    : BufFilter(data, true, 1024),
      m_bits(bits_per_component),
      m_samples_per_row(std::max<std::int64_t>(0, width) * std::max(0, components)),
      m_scale(scale),
      m_reader(data)
{
    if (m_bits == 1 || m_bits == 2 || m_bits == 4) {
        m_per_byte = 8 / m_bits;
    } else if (m_bits != 8 && m_bits != 16) {
        m_end = true;
    }
    // With no samples in a row the unpacking loop would read the whole source without producing a
    // byte.
    if (m_samples_per_row == 0) m_end = true;
}

ImageByteNormalizer::~ImageByteNormalizer() = default;

void ImageByteNormalizer::AttachFilter(Filters::Filter* filter)
{
    // Process reads through m_reader, so the reader must follow the new source along with the base
    // class.
    m_reader.AttachFilter(filter);
    BufFilter::AttachFilter(filter);
}

const char* ImageByteNormalizer::GetName() const { return "ImageByteNormalizer"; }

void ImageByteNormalizer::Flush() { m_reader.Flush(); }

std::size_t ImageByteNormalizer::Process()
{
    if (m_end) return 0;
    std::uint8_t* out = mp_buf_begin;
    if (m_bits == 8) {
        const std::size_t n = m_reader.Read(out, m_buf_size);
        if (n < m_buf_size) m_end = true;
        return n;
    }
    if (m_bits == 16) {
        // The high byte of each sample.
        std::uint8_t pairs[2048];
        const std::size_t want = std::min<std::size_t>(m_buf_size, sizeof pairs / 2);
        // The division drops an odd last byte, which is half a sample.
        const std::size_t n = m_reader.Read(pairs, 2 * want) / 2;
        if (n < want) m_end = true;
        for (std::size_t i = 0; i < n; ++i) out[i] = pairs[2 * i];
        return n;
    }
    const int shift = m_bits;
    const unsigned mask = (1u << m_bits) - 1;
    // 255 divides evenly by 1, 3 and 15, so the largest sample becomes exactly 255.
    const unsigned factor = m_scale ? 255 / mask : 1;
    // Stop while a whole byte's samples still fit.
    std::uint8_t* const limit = mp_buf_end - m_per_byte;
    while (out <= limit) {
        const int c = m_reader.Get();
        if (c < 0) {
            m_end = true;
            break;
        }
        // The samples of this byte that belong to the row.
        int count = m_per_byte;
        // A row of 10 one-bit samples takes 8 from its first byte and 2 from its second, whose
        // other 6 bits are skipped; the next byte then starts a new row.
        const std::int64_t left = m_samples_per_row - m_row_pos;
        if (left < count) count = static_cast<int>(left);
        int pos = 8;
        for (int i = 0; i < count; ++i) {
            pos -= shift;
            *out++ = static_cast<std::uint8_t>(((static_cast<unsigned>(c) >> pos) & mask) * factor);
        }
        m_row_pos += count;
        if (m_row_pos >= m_samples_per_row) m_row_pos = 0;
    }
    return static_cast<std::size_t>(out - mp_buf_begin);
}

}  // namespace PDF
}  // namespace mvn

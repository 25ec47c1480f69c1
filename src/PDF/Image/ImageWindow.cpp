#include "PDF/Image/ImageWindow.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "Filters/BufFilter.h"

namespace mvn {
namespace PDF {

namespace {

// The bytes of a window of packed rows: `rows` rows of `bytes` bytes each, from byte
// `first_byte` of the rows of `row_bytes` bytes of `data` after its first `top` rows.
class WindowRows : public Filters::BufFilter {
public:
    WindowRows(Filters::Filter* data, std::uint64_t row_bytes, std::uint64_t top,
               std::uint64_t rows, std::uint64_t first_byte, std::uint64_t bytes)
        : BufFilter(data, true, kBufferBytes),
          m_row_bytes(row_bytes),
          m_bytes(bytes),
          m_rows_left(rows),
          m_skip(top * row_bytes + first_byte),
          m_copy(bytes)
    {
        m_end = rows == 0 || bytes == 0;
    }

    const char* GetName() const override { return "ImageWindow"; }
    void Flush() override {}

    std::size_t Process() override
    {
        Filters::Filter* source = GetAttachedFilter();
        std::uint8_t* out = mp_buf_begin;
        while (out < mp_buf_end && !m_end) {
            if (m_skip == 0 && m_copy == 0) {
                // The window's part of this row is done: the rest of the row and the start of
                // the next are skipped, unless it was the last.
                if (--m_rows_left == 0) {
                    m_end = true;
                    break;
                }
                m_skip = m_row_bytes - m_bytes;
                m_copy = m_bytes;
                continue;
            }
            const std::size_t available = source ? source->Size() : 0;
            if (available == 0) {
                m_end = true;
                break;
            }
            if (m_skip > 0) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, available));
                source->Consume(n);
                m_skip -= n;
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
                {m_copy, available, static_cast<std::uint64_t>(mp_buf_end - out)}));
            std::memcpy(out, source->Begin(), n);
            source->Consume(n);
            out += n;
            m_copy -= n;
        }
        return static_cast<std::size_t>(out - mp_buf_begin);
    }

private:
    static constexpr std::size_t kBufferBytes = 16384;
    std::uint64_t m_row_bytes;
    std::uint64_t m_bytes;
    std::uint64_t m_rows_left;
    std::uint64_t m_skip;  // bytes to drop before the next copied one
    std::uint64_t m_copy;  // bytes of this row's window still to copy
    bool m_end = false;
};

}  // namespace

ImageWindow::ImageWindow(ImageBase& image, int left, int top, int right, int bottom, bool as_mask)
    : m_image(image), m_as_mask(as_mask)
{
    const int width = std::max(0, image.GetImageWidth());
    const int height = std::max(0, image.GetImageHeight());
    m_left = std::clamp(left, 0, width);
    m_top = std::clamp(top, 0, height);
    m_right = std::clamp(right, m_left, width);
    m_bottom = std::clamp(bottom, m_top, height);
    const std::int64_t bits = PixelBits();
    if (bits < 1) {
        // Rows that cannot be cut: the whole image.
        m_left = m_top = 0;
        m_right = width;
        m_bottom = height;
        return;
    }
    // The first column of the byte the left edge is in.
    const std::int64_t per_byte = 8 / std::gcd<std::int64_t>(bits, 8);
    m_left -= static_cast<int>(m_left % per_byte);
}

std::int64_t ImageWindow::PixelBits()
{
    if (m_image.IsImageMask()) return 1;
    const std::int64_t components = m_as_mask ? 1 : m_image.GetComponentNum();
    const std::int64_t bits = m_image.GetBitsPerComponent();
    return components < 1 || bits < 1 ? 0 : components * bits;
}

Filters::Filter* ImageWindow::GetImageData()
{
    Filters::Filter* data = m_image.GetImageData();
    if (!data || (m_left == 0 && m_top == 0 && m_right == m_image.GetImageWidth() &&
                  m_bottom == m_image.GetImageHeight()))
        return data;
    const auto bits = static_cast<std::uint64_t>(PixelBits());
    const std::uint64_t row_bytes =
        (bits * static_cast<std::uint64_t>(m_image.GetImageWidth()) + 7) / 8;
    const std::uint64_t first_byte = bits * static_cast<std::uint64_t>(m_left) / 8;
    const std::uint64_t bytes = (bits * static_cast<std::uint64_t>(m_right - m_left) + 7) / 8;
    return new WindowRows(data, row_bytes, static_cast<std::uint64_t>(m_top),
                          static_cast<std::uint64_t>(m_bottom - m_top), first_byte, bytes);
}

std::int64_t ImageWindow::GetImageDataSize()
{
    const std::int64_t bits = PixelBits();
    return bits < 1 ? m_image.GetImageDataSize()
                    : ImageDataSize(1, bits, GetImageWidth(), GetImageHeight());
}

}  // namespace PDF
}  // namespace mvn

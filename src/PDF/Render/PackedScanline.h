#pragma once
// One pixel row of an anti-aliased shape as a list of spans. A span with len > 0 is a run of
// len pixels, each with its own coverage byte; a span with len < 0 is a solid run of -len
// pixels sharing one coverage byte. Positions and lengths are 32-bit, so rows of any width
// the rasterizer can produce are representable.
//
// The scanline is sized once per shape (Reset) to the shape's x range; adding never
// allocates, and the caller keeps every row within that range.

#include <cstdint>
#include <cstring>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class PackedScanline {
public:
    struct Span {
        std::int32_t x;
        std::int32_t len;  // > 0: cell run, < 0: solid run of -len pixels
        std::uint8_t* covers;
    };
    using const_iterator = const Span*;

    static constexpr int kNoLastX = 0x7FFFFFF0;

    PackedScanline() = default;
    PackedScanline(const PackedScanline&) = delete;
    PackedScanline& operator=(const PackedScanline&) = delete;

    // Sizes the scanline for rows whose pixels lie in min_x..max_x, then empties it.
    void Reset(int min_x, int max_x);

    // Empties the row (start of every row); the arrays are kept.
    void ResetSpans()
    {
        m_last_x = kNoLastX;
        m_cover_ptr = m_covers.data();
        m_cur_span = m_spans.data();
    }

    void AddCell(int x, unsigned cover)
    {
        *m_cover_ptr = static_cast<std::uint8_t>(cover);
        if (x == m_last_x + 1 && m_cur_span->len > 0) {
            ++m_cur_span->len;
        } else {
            ++m_cur_span;
            m_cur_span->x = x;
            m_cur_span->len = 1;
            m_cur_span->covers = m_cover_ptr;
        }
        ++m_cover_ptr;
        m_last_x = x;
    }

    void AddCells(int x, unsigned len, const std::uint8_t* covers)
    {
        std::memcpy(m_cover_ptr, covers, len);
        TakeCells(x, len);
    }

    // len cells of one coverage: a cell run as from AddCell len times (AddSpan makes a solid run).
    void AddEqualCells(int x, unsigned len, unsigned cover)
    {
        std::memset(m_cover_ptr, static_cast<int>(cover), len);
        TakeCells(x, len);
    }

    void AddSpan(int x, unsigned len, unsigned cover)
    {
        if (x == m_last_x + 1 && m_cur_span->len < 0 && cover == *m_cur_span->covers) {
            m_cur_span->len -= static_cast<std::int32_t>(len);
        } else {
            *m_cover_ptr = static_cast<std::uint8_t>(cover);
            ++m_cur_span;
            m_cur_span->x = x;
            m_cur_span->len = -static_cast<std::int32_t>(len);
            m_cur_span->covers = m_cover_ptr++;
        }
        m_last_x = x + static_cast<int>(len) - 1;
    }

    void Finalize(int y) { m_y = y; }

    int GetY() const { return m_y; }
    unsigned GetNumSpans() const { return static_cast<unsigned>(m_cur_span - m_spans.data()); }
    const_iterator begin() const { return m_spans.data() + 1; }
    const_iterator end() const { return m_cur_span + 1; }

    // Capacity in spans (without the dummy entry); for tests and assertions.
    std::size_t GetSpanCapacity() const { return m_spans.empty() ? 0 : m_spans.size() - 1; }

private:
    // The len covers just written at m_cover_ptr as cells from x on: the current cell run goes
    // on where they follow it, else a run begins.
    void TakeCells(int x, unsigned len)
    {
        if (x == m_last_x + 1 && m_cur_span->len > 0) {
            m_cur_span->len += static_cast<std::int32_t>(len);
        } else {
            ++m_cur_span;
            m_cur_span->x = x;
            m_cur_span->len = static_cast<std::int32_t>(len);
            m_cur_span->covers = m_cover_ptr;
        }
        m_cover_ptr += len;
        m_last_x = x + static_cast<int>(len) - 1;
    }

    int m_last_x = kNoLastX;
    int m_y = 0;
    std::vector<std::uint8_t> m_covers = std::vector<std::uint8_t>(4);
    std::uint8_t* m_cover_ptr = m_covers.data();
    std::vector<Span> m_spans = std::vector<Span>(4);
    Span* m_cur_span = m_spans.data();
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

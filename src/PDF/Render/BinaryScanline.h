/*
 * Merges the cells and spans of one row into runs held in a vector, with m_cur_span pointing at
 * the open run. Reset sizes the vector for a shape's column range, ResetSpans empties it for
 * another row, and Finalize stamps the row number. Record 0 is a placeholder, so iteration starts
 * at record 1.
 */
#pragma once
// One pixel row of a shape as runs of pixels without coverage (drawing with anti-aliasing
// off). Sized once per shape like PackedScanline; positions and lengths are 32-bit.

#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class BinaryScanline {
public:
    struct Span {
        std::int32_t x;
        std::int32_t len;
    };
    using const_iterator = const Span*;

    // Adding 1 to this neither overflows nor gives a realistic column, so the first cell after a
    // reset opens a new run.
    static constexpr int kNoLastX = 0x7FFFFFF0;

    BinaryScanline() = default;
    BinaryScanline(const BinaryScanline&) = delete;
    BinaryScanline& operator=(const BinaryScanline&) = delete;

    void Reset(int min_x, int max_x)
    {
        // The row is max_x - min_x + 1 wide, and the two extra records include the placeholder.
        // For 10..12 n is 5.
        long long n = static_cast<long long>(max_x) - min_x + 3;
        if (n < 3) n = 3;
        if (static_cast<unsigned long long>(n) > m_spans.size())
            m_spans.assign(static_cast<std::size_t>(n), Span{0, 0});
        m_spans[0] = Span{0, 0};
        ResetSpans();
    }

    void ResetSpans()
    {
        m_last_x = kNoLastX;
        m_cur_span = m_spans.data();
    }

    void AddCell(int x)
    {
        if (x == m_last_x + 1) {
            ++m_cur_span->len;
        } else {
            ++m_cur_span;
            m_cur_span->x = x;
            m_cur_span->len = 1;
        }
        m_last_x = x;
    }

    void AddSpan(int x, unsigned len)
    {
        if (x == m_last_x + 1) {
            m_cur_span->len += static_cast<std::int32_t>(len);
        } else {
            ++m_cur_span;
            m_cur_span->x = x;
            m_cur_span->len = static_cast<std::int32_t>(len);
        }
        m_last_x = x + static_cast<int>(len) - 1;
    }

    void Finalize(int y) { m_y = y; }

    int GetY() const { return m_y; }
    unsigned GetNumSpans() const { return static_cast<unsigned>(m_cur_span - m_spans.data()); }
    const_iterator begin() const { return m_spans.data() + 1; }
    const_iterator end() const { return m_cur_span + 1; }

private:
    int m_last_x = kNoLastX;
    int m_y = 0;
    std::vector<Span> m_spans = std::vector<Span>(4);
    Span* m_cur_span = m_spans.data();
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

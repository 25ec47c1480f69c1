#pragma once
// One-bit image source with two levels: a set bit reads level 0, a clear bit level 1. Image
// masks and one-bit images drawn through a colour lookup read their samples from it.

#include "PDF/Render/OneBitRows.h"

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class StencilMaskSpan {
public:
    static constexpr bool kValueSource = true;

    StencilMaskSpan(int width, int height, int stride, const std::uint8_t* data, std::size_t size,
                    std::uint8_t level0, std::uint8_t level1)
        : m_bits(width, height, stride, data, size), m_level{level0, level1}
    {
    }

    // The levels of a Decode pair: trunc(clamp(d, 0, 1) * 255) each, 0 and 255 without a pair,
    // exchanged when inverted.
    static void DecodeLevels(bool has_pair, double d0, double d1, bool invert, std::uint8_t& level0,
                             std::uint8_t& level1)
    {
        level0 = has_pair ? Level(d0) : 0;
        level1 = has_pair ? Level(d1) : 255;
        if (invert) {
            const std::uint8_t t = level0;
            level0 = level1;
            level1 = t;
        }
    }

    bool IsComplete() const { return m_bits.IsComplete(); }
    std::uint8_t GetLevel0() const { return m_level[0]; }
    std::uint8_t GetLevel1() const { return m_level[1]; }

    // Rows read bit by bit.
    struct ValueView {
        const std::uint8_t* data;
        std::ptrdiff_t stride;
        int width;
        int height;
        const std::uint8_t* level;
        struct Row {
            const std::uint8_t* p;
            unsigned mask;
            const std::uint8_t* level;
            unsigned Value() const { return level[(*p & mask) ? 0 : 1]; }
            void Next()
            {
                mask >>= 1;
                if (mask == 0) {
                    mask = 0x80;
                    ++p;
                }
            }
        };
        int Width() const { return width; }
        int Height() const { return height; }
        bool Contains(int x, int y, int w, int h) const
        {
            return x >= 0 && y >= 0 && x <= width - w && y <= height - h;
        }
        Row RowAt(int x, int y) const
        {
            return Row{data + y * stride + (x >> 3), 0x80u >> (x & 7), level};
        }
        // Whether the w x h bits from (x, y) (inside the image, w at most 57) are all equal:
        // then `value` is their level.
        bool Uniform(int x, int y, int w, int h, unsigned& value) const
        {
            const int shift = x & 7;
            const int n = (shift + w + 7) >> 3;  // bytes a row spans, at most 8
            const std::uint64_t ones = (~std::uint64_t(0) >> (64 - w)) << (64 - w - shift);
            const std::uint8_t* row = data + y * stride + (x >> 3);
            std::uint64_t first = 0;
            for (int r = 0; r < h; ++r, row += stride) {
                std::uint64_t bits = 0;
                for (int i = 0; i < n; ++i) bits |= std::uint64_t(row[i]) << (56 - 8 * i);
                bits &= ones;
                if (r == 0) {
                    if (bits != 0 && bits != ones) return false;
                    first = bits;
                } else if (bits != first) {
                    return false;
                }
            }
            value = level[first != 0 ? 0 : 1];
            return true;
        }
    };
    ValueView GetValueView() const
    {
        return ValueView{m_bits.GetData(), m_bits.GetStride(), m_bits.GetWidth(),
                         m_bits.GetHeight(), m_level};
    }

    unsigned Span(int x, int y, unsigned)
    {
        m_x = m_x0 = x;
        m_y = y;
        return Value();
    }
    unsigned NextX()
    {
        ++m_x;
        return Value();
    }
    unsigned NextY()
    {
        ++m_y;
        m_x = m_x0;
        return Value();
    }

private:
    static std::uint8_t Level(double d)
    {
        if (!(d > 0)) return 0;
        if (d >= 1) return 255;
        return static_cast<std::uint8_t>(d * 255);
    }

    unsigned Value() const { return m_level[m_bits.Bit(m_x, m_y) ? 0 : 1]; }

    OneBitRows m_bits;
    std::uint8_t m_level[2];
    int m_x = 0;
    int m_x0 = 0;
    int m_y = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

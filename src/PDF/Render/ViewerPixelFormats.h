#pragma once
// The pixel formats through which the page viewer draws its marks over a rendered page (32-bit
// BGRA rows): format A blends a colour over runs, format B copies one (or a checkerboard
// background), and two marking formats tint or invert the pixels of a run. The renderers clip
// the runs to their boxes before they reach a format (BaseRenderer, MultiClipRenderer).

#include "PDF/Render/RenderingBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

// A viewer colour, given as red, green, blue and alpha bytes.
struct ViewerColor {
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    std::uint8_t a;
};

// Format A: blends a colour over a run. Alpha 0 changes nothing; alpha 255 writes (B, G, R,
// 255); otherwise each colour byte c becomes (A * (src - c) + 256 * c) >> 8 and the pixel's
// alpha a becomes A + a - ((a * A + 255) >> 8).
class ViewerBlendFormat {
public:
    explicit ViewerBlendFormat(const RenderingBuffer& buffer) : m_buffer(buffer) {}

    void HLine(int x, int y, unsigned len, const ViewerColor& c)
    {
        std::uint8_t* p = Pixel(x, y);
        for (unsigned i = 0; i < len; ++i, p += 4) Blend(p, c);
    }
    void VLine(int x, int y, unsigned len, const ViewerColor& c)
    {
        for (unsigned i = 0; i < len; ++i) Blend(Pixel(x, y + static_cast<int>(i)), c);
    }

private:
    std::uint8_t* Pixel(int x, int y) const
    {
        return m_buffer.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * 4;
    }
    static void Blend(std::uint8_t* p, const ViewerColor& c)
    {
        const int a = c.a;
        if (a == 0) return;
        if (a == 255) {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 255;
            return;
        }
        const int src[3] = {c.b, c.g, c.r};
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<std::uint8_t>((a * (src[i] - p[i]) + 256 * p[i]) >> 8);
        p[3] = static_cast<std::uint8_t>(a + p[3] - ((p[3] * a + 255) >> 8));
    }

    RenderingBuffer m_buffer;
};

// Stores one pixel word `count` times from `p`. Long runs (a page backdrop's rows) go through
// the string store, which writes whole cache lines without reading them first: about half the
// time of a vector loop when the rows are not in the cache. Sanitizer builds keep the loop,
// whose stores they check.
inline void FillPixelWords(std::uint8_t* p, std::size_t count, std::uint32_t word)
{
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (count >= 64) {
        void* dest = p;
        asm volatile("rep stosl" : "+D"(dest), "+c"(count) : "a"(word) : "memory");
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i, p += 4) std::memcpy(p, &word, 4);
}

// Format B: copies a colour as (B, G, R, 255). With the checkerboard on, every written pixel
// instead gets an opaque gray of 7-pixel squares from the origin: 253 where (y - origin y)
// mod 14 < 7 differs from (x - origin x) mod 14 < 7, else 204.
class ViewerCopyFormat {
public:
    explicit ViewerCopyFormat(const RenderingBuffer& buffer) : m_buffer(buffer) {}

    void SetCheckerboard(bool on, int origin_x = 0, int origin_y = 0)
    {
        m_checkerboard = on;
        m_origin_x = origin_x;
        m_origin_y = origin_y;
    }
    bool IsCheckerboard() const { return m_checkerboard; }
    std::uint8_t GetLastGray() const { return m_gray; }

    // Runs are the bulk of a frame pass (the area around the pages, each page's backdrop):
    // one pixel word stored along the run, or the checkerboard's column walked without a
    // division per pixel.
    void HLine(int x, int y, unsigned len, const ViewerColor& c)
    {
        if (len == 0) return;
        std::uint8_t* p = Pixel(x, y);
        if (!m_checkerboard) {
            const std::uint8_t bytes[4] = {c.b, c.g, c.r, 255};
            std::uint32_t word;
            std::memcpy(&word, bytes, 4);
            FillPixelWords(p, len, word);
            return;
        }
        const bool top = Mod14(static_cast<long long>(y) - m_origin_y) < 7;
        int cx = Mod14(static_cast<long long>(x) - m_origin_x);
        for (unsigned i = 0; i < len; ++i, p += 4) {
            m_gray = top != (cx < 7) ? 253 : 204;
            p[0] = p[1] = p[2] = m_gray;
            p[3] = 255;
            if (++cx == 14) cx = 0;
        }
    }
    void VLine(int x, int y, unsigned len, const ViewerColor& c)
    {
        for (unsigned i = 0; i < len; ++i) {
            const int yi = y + static_cast<int>(i);
            Copy(Pixel(x, yi), x, yi, c);
        }
    }

private:
    std::uint8_t* Pixel(int x, int y) const
    {
        return m_buffer.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * 4;
    }
    static int Mod14(long long v)
    {
        const long long m = v % 14;
        return static_cast<int>(m < 0 ? m + 14 : m);
    }
    void Copy(std::uint8_t* p, int x, int y, const ViewerColor& c)
    {
        if (m_checkerboard) {
            const int cx = Mod14(static_cast<long long>(x) - m_origin_x);
            const int cy = Mod14(static_cast<long long>(y) - m_origin_y);
            m_gray = (cy < 7) != (cx < 7) ? 253 : 204;
            p[0] = p[1] = p[2] = m_gray;
        } else {
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
        p[3] = 255;
    }

    RenderingBuffer m_buffer;
    bool m_checkerboard = false;
    int m_origin_x = 0;
    int m_origin_y = 0;
    std::uint8_t m_gray = 0;
};

// Highlight tint: a pixel of a run whose mark byte is 0 is marked and its red, green and blue
// scaled by 153, 193 and 218 (c * k / 255 rounded), so overlapping highlights tint it once.
// The mark buffer has one byte per page pixel (row stride given); without one nothing is drawn.
class TintFormat {
public:
    TintFormat(const RenderingBuffer& buffer, std::uint8_t* marks, int mark_stride)
        : m_buffer(buffer), mp_marks(marks), m_mark_stride(mark_stride)
    {
    }

    void Run(int x, int y, unsigned len)
    {
        if (!mp_marks) return;
        std::uint8_t* p = m_buffer.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * 4;
        std::uint8_t* m = mp_marks + static_cast<std::ptrdiff_t>(y) * m_mark_stride + x;
        for (unsigned i = 0; i < len; ++i, p += 4, ++m) {
            if (*m) continue;
            *m = 1;
            p[0] = Scale(p[0], 218);
            p[1] = Scale(p[1], 193);
            p[2] = Scale(p[2], 153);
        }
    }

private:
    static std::uint8_t Scale(unsigned c, unsigned k)
    {
        const unsigned t = c * k + 128;
        return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    }

    RenderingBuffer m_buffer;
    std::uint8_t* mp_marks;
    int m_mark_stride;
};

// Inversion: blue, green and red of every pixel of a run inverted (bitwise not), alpha kept.
class InvertFormat {
public:
    explicit InvertFormat(const RenderingBuffer& buffer) : m_buffer(buffer) {}

    // One exclusive-or of the pixel word with the three colour bytes set, which the compiler
    // turns into a few vector operations per run (byte by byte it was not).
    void Run(int x, int y, unsigned len)
    {
        std::uint8_t* p = m_buffer.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * 4;
        static constexpr std::uint8_t kColourBytes[4] = {255, 255, 255, 0};
        std::uint32_t mask;
        std::memcpy(&mask, kColourBytes, 4);
        for (unsigned i = 0; i < len; ++i, p += 4) {
            std::uint32_t word;
            std::memcpy(&word, p, 4);
            word ^= mask;
            std::memcpy(p, &word, 4);
        }
    }

private:
    RenderingBuffer m_buffer;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::Platform::Gdi::Bitmap: pixels Graphics can draw, held as premultiplied 32-bit BGRA
// (the drawing library's own layout on little-endian machines). Indexed, 24-bit and straight
// 32-bit rows are expanded once when the bitmap is made, so that every later draw (cached
// bitmaps are drawn many times) reads ready pixels. The library draws bitmaps of at most
// kMaxSide pixels a side (fewer where a drawing reaches far in them:
// Graphics::GetMostBitmapSides): a picture with more is made into a bitmap with fewer, each
// pixel the average of the picture's pixels it stands for (Spans).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace mvn {
namespace Platform {
namespace Gdi {

class Bitmap {
public:
    // The most pixels a side of a bitmap has: the library draws none with a side of 32767 or
    // more (it holds them, but leaves every drawing of them out).
    static constexpr int kMaxSide = 32766;
    // The side a bitmap of a picture side of `samples` pixels gets: `samples` when it fits in
    // `most` (at most kMaxSide), else the fewest pixels of the same whole number of samples
    // each (the last fewer).
    static int FittedSide(int samples, int most = kMaxSide);

    // How a side of `cells` bitmap pixels reads a picture side of `samples` pixels: pixel i
    // takes `count[i]` samples from `first[i]`, the samples of its span (averaged) when there
    // are fewer pixels than samples, and the sample under its middle when there are more.
    struct Spans {
        Spans(int samples, int cells);
        // Only the pixels [from, to) of the side: entry i is pixel from + i.
        Spans(int samples, int cells, int from, int to);
        std::vector<int> first;
        std::vector<int> count;
    };

    enum Format {
        e_indexed1,  // 1 bit per pixel, most significant bit first
        e_indexed4,  // 4 bits per pixel, high nibble first
        e_indexed8,  // 1 byte per pixel
        e_bgr24,     // blue, green, red
        e_bgra32     // blue, green, red, alpha (straight)
    };

    // A bitmap from rows `stride` bytes apart (first row first), of FittedSide(width,
    // most_width) x FittedSide(height, most_height) pixels. Indexed pixels take their colour
    // from `palette` (straight ARGB, alpha in the high byte); indices past its end are
    // transparent. Null when the library cannot hold the size.
    static std::unique_ptr<Bitmap> Create(Format format, int width, int height,
                                          const std::uint8_t* rows, std::size_t stride,
                                          const std::uint32_t* palette, int palette_size,
                                          int most_width = kMaxSide, int most_height = kMaxSide);
    // A transparent bitmap to draw into (Graphics over GetPixels). Null as above.
    static std::unique_ptr<Bitmap> CreateBlank(int width, int height);

    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    // Premultiplied B, G, R, A bytes.
    std::uint8_t* GetPixels();
    // Bytes the pixels take.
    std::size_t GetByteSize() const
    {
        return static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_height);
    }
    // Call after writing pixels through GetPixels.
    void MarkDirty();

    cairo_surface_t* GetSurface() const { return mp_surface; }

private:
    Bitmap(cairo_surface_t* surface, int width, int height, int stride)
        : mp_surface(surface), m_width(width), m_height(height), m_stride(stride)
    {
    }

    cairo_surface_t* mp_surface;
    int m_width;
    int m_height;
    int m_stride;
};

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn

/*
 * Builds the pixel store that drawing reads: rows of five input formats become premultiplied
 * 32-bit pixels in a cairo image surface that the object owns. Create picks the output size with
 * FittedSide, gets an empty surface from CreateBlank and fills it through ExpandRow. At full size
 * the rows go straight into the surface; otherwise each passes through a line buffer and is
 * averaged over the ranges that Spans gives. Direct access to the pixels sits between a flush and
 * a mark-dirty call, in Create as well as for callers of GetPixels and MarkDirty.
 */
#include "Platform/Gdi/Bitmap.h"

#include <cairo.h>

#include <algorithm>

namespace mvn {
namespace Platform {
namespace Gdi {

namespace {

inline std::uint32_t Premultiply(std::uint32_t argb)
{
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto mul = [a](std::uint32_t c) {
        // Divides c * a by 255, rounded to nearest, without a division: c = 200 and a = 128 give t
        // = 25728, then (25728 + 100) >> 8 = 100, where 200 * 128 / 255 is 100.4.
        const std::uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
           mul(argb & 0xFF);
}

// Expands row `s` of `width` pixels of the format into premultiplied pixels.
void ExpandRow(Bitmap::Format format, const std::uint8_t* s, int width, const std::uint32_t* table,
               std::uint32_t* d)
{
    switch (format) {
    case Bitmap::e_indexed1:
        // Pixel 10 is in byte 10 >> 3 = 1 and is shifted down by 7 - 2 = 5 bits.
        for (int x = 0; x < width; ++x) d[x] = table[(s[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case Bitmap::e_indexed4:
        for (int x = 0; x < width; ++x) d[x] = table[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
        break;
    case Bitmap::e_indexed8:
        for (int x = 0; x < width; ++x) d[x] = table[s[x]];
        break;
    case Bitmap::e_bgr24:
        // Bytes are combined one by one, so the source row needs no alignment.
        for (int x = 0; x < width; ++x, s += 3)
            d[x] = 0xFF000000u | (std::uint32_t(s[2]) << 16) | (std::uint32_t(s[1]) << 8) | s[0];
        break;
    case Bitmap::e_bgra32:
        for (int x = 0; x < width; ++x, s += 4)
            d[x] = Premultiply((std::uint32_t(s[3]) << 24) | (std::uint32_t(s[2]) << 16) |
                               (std::uint32_t(s[1]) << 8) | s[0]);
        break;
    }
}

}  // namespace

int Bitmap::FittedSide(int samples, int most)
{
    // A limit of zero or less counts as 1, which keeps the division below defined.
    most = std::clamp(most, 1, kMaxSide);
    if (samples <= most) return samples;
    // Both divisions round up: 10 samples in at most 4 pixels need 3 samples each, which gives 4
    // pixels.
    const int each = (samples + most - 1) / most;
    return (samples + each - 1) / each;
}

Bitmap::Spans::Spans(int samples, int cells) : Spans(samples, cells, 0, cells) {}

Bitmap::Spans::Spans(int samples, int cells, int from, int to)
    : first(static_cast<std::size_t>(std::max(to - from, 0))),
      count(static_cast<std::size_t>(std::max(to - from, 0)), 1)
{
    // The products below can pass 32 bits for long sides, so they are formed in 64.
    const std::int64_t n = samples;
    const std::int64_t c = cells;
    for (std::int64_t i = from; i < to; ++i) {
        const std::size_t at = static_cast<std::size_t>(i - from);
        if (c >= n) {
            // The sample under the pixel's middle, (i + 0.5) * n / c, in whole numbers: 2 samples
            // over 4 cells read 0, 0, 1, 1. The count stays 1.
            first[at] = static_cast<int>((2 * i + 1) * n / (2 * c));
        } else {
            // Each span ends where the next begins, so no sample is skipped or taken twice: 10
            // samples in 4 cells start at 0, 2, 5, 7 and count 2, 3, 2, 3.
            first[at] = static_cast<int>(i * n / c);
            count[at] = static_cast<int>((i + 1) * n / c - first[at]);
        }
    }
}

std::unique_ptr<Bitmap> Bitmap::CreateBlank(int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // On failure cairo returns a surface in an error state rather than null, so the status is what
    // must be tested.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<Bitmap>(
        new Bitmap(surface, width, height, cairo_image_surface_get_stride(surface)));
}

std::unique_ptr<Bitmap> Bitmap::Create(Format format, int width, int height,
                                       const std::uint8_t* rows, std::size_t stride,
                                       const std::uint32_t* palette, int palette_size,
                                       int most_width, int most_height)
{
    if (width <= 0 || height <= 0) return nullptr;
    const int out_width = FittedSide(width, most_width);
    const int out_height = FittedSide(height, most_height);
    std::unique_ptr<Bitmap> bitmap = CreateBlank(out_width, out_height);
    if (!bitmap) return nullptr;
    // The palette premultiplied once, 256 entries so that any index can be looked up.
    std::uint32_t table[256] = {};
    for (int i = 0; i < palette_size && i < 256; ++i) table[i] = Premultiply(palette[i]);

    cairo_surface_flush(bitmap->mp_surface);
    std::uint8_t* out = cairo_image_surface_get_data(bitmap->mp_surface);
    const auto out_row = [&](int y) {
        return reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(bitmap->m_stride) *
                                                          static_cast<std::size_t>(y));
    };
    if (out_width == width && out_height == height) {
        for (int y = 0; y < height; ++y)
            ExpandRow(format, rows + stride * static_cast<std::size_t>(y), width, table,
                      out_row(y));
    } else {
        // Each pixel the average of the picture's pixels it stands for.
        const Spans columns(width, out_width);
        const Spans lines(height, out_height);
        std::vector<std::uint32_t> line(static_cast<std::size_t>(width));
        // 64 bits: a pixel may stand for up to the bitmap bound's samples.
        std::vector<std::uint64_t> sum(static_cast<std::size_t>(out_width) * 4);
        for (int y = 0; y < out_height; ++y) {
            std::fill(sum.begin(), sum.end(), 0);
            for (int k = 0; k < lines.count[y]; ++k) {
                ExpandRow(format, rows + stride * static_cast<std::size_t>(lines.first[y] + k),
                          width, table, line.data());
                for (int x = 0; x < out_width; ++x) {
                    std::uint64_t* to = &sum[static_cast<std::size_t>(x) * 4];
                    const std::uint32_t* from = &line[static_cast<std::size_t>(columns.first[x])];
                    for (int j = 0; j < columns.count[x]; ++j) {
                        const std::uint32_t p = from[j];
                        to[0] += p & 0xFF;
                        to[1] += (p >> 8) & 0xFF;
                        to[2] += (p >> 16) & 0xFF;
                        to[3] += p >> 24;
                    }
                }
            }
            std::uint32_t* d = out_row(y);
            for (int x = 0; x < out_width; ++x) {
                const std::uint64_t n =
                    static_cast<std::uint64_t>(lines.count[y]) * std::uint64_t(columns.count[x]);
                const std::uint64_t* v = &sum[static_cast<std::size_t>(x) * 4];
                // Adding n / 2 rounds to nearest. Averaging premultiplied values keeps transparent
                // pixels from tinting the result: an opaque red and a transparent pixel give red
                // 128 with alpha 128, and no colour exceeds its alpha.
                d[x] = static_cast<std::uint32_t>(
                    ((v[0] + n / 2) / n) | (((v[1] + n / 2) / n) << 8) |
                    (((v[2] + n / 2) / n) << 16) | (((v[3] + n / 2) / n) << 24));
            }
        }
    }
    cairo_surface_mark_dirty(bitmap->mp_surface);
    return bitmap;
}

// Gives up this object's reference only; a Graphics drawing into the bitmap holds its own.
Bitmap::~Bitmap() { cairo_surface_destroy(mp_surface); }

std::uint8_t* Bitmap::GetPixels()
{
    // Finishes pending drawing so that the memory holds it before the caller reads or writes.
    cairo_surface_flush(mp_surface);
    return cairo_image_surface_get_data(mp_surface);
}

void Bitmap::MarkDirty() { cairo_surface_mark_dirty(mp_surface); }

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn

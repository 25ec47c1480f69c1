#include "Platform/Gdi/Bitmap.h"

#include <cairo.h>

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
        const std::uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
           mul(argb & 0xFF);
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::CreateBlank(int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<Bitmap>(
        new Bitmap(surface, width, height, cairo_image_surface_get_stride(surface)));
}

std::unique_ptr<Bitmap> Bitmap::Create(Format format, int width, int height,
                                       const std::uint8_t* rows, std::size_t stride,
                                       const std::uint32_t* palette, int palette_size)
{
    std::unique_ptr<Bitmap> bitmap = CreateBlank(width, height);
    if (!bitmap) return nullptr;
    // The palette premultiplied once, 256 entries so that any index can be looked up.
    std::uint32_t table[256] = {};
    for (int i = 0; i < palette_size && i < 256; ++i) table[i] = Premultiply(palette[i]);

    cairo_surface_flush(bitmap->mp_surface);
    std::uint8_t* out = cairo_image_surface_get_data(bitmap->mp_surface);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = rows + stride * static_cast<std::size_t>(y);
        auto* d = reinterpret_cast<std::uint32_t*>(
            out + static_cast<std::size_t>(bitmap->m_stride) * static_cast<std::size_t>(y));
        switch (format) {
        case e_indexed1:
            for (int x = 0; x < width; ++x) d[x] = table[(s[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case e_indexed4:
            for (int x = 0; x < width; ++x) d[x] = table[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
            break;
        case e_indexed8:
            for (int x = 0; x < width; ++x) d[x] = table[s[x]];
            break;
        case e_bgr24:
            for (int x = 0; x < width; ++x, s += 3)
                d[x] =
                    0xFF000000u | (std::uint32_t(s[2]) << 16) | (std::uint32_t(s[1]) << 8) | s[0];
            break;
        case e_bgra32:
            for (int x = 0; x < width; ++x, s += 4)
                d[x] = Premultiply((std::uint32_t(s[3]) << 24) | (std::uint32_t(s[2]) << 16) |
                                   (std::uint32_t(s[1]) << 8) | s[0]);
            break;
        }
    }
    cairo_surface_mark_dirty(bitmap->mp_surface);
    return bitmap;
}

Bitmap::~Bitmap() { cairo_surface_destroy(mp_surface); }

std::uint8_t* Bitmap::GetPixels()
{
    cairo_surface_flush(mp_surface);
    return cairo_image_surface_get_data(mp_surface);
}

void Bitmap::MarkDirty() { cairo_surface_mark_dirty(mp_surface); }

}  // namespace Gdi
}  // namespace Platform
}  // namespace mvn

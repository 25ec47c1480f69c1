// The copy of the render context's internal buffer into the caller's buffer: compositing over
// a backdrop where the caller's pixels are not transparent, conversion between BGRA, CMYKA and
// grey with alpha, the alpha union and un-premultiplying. Rows are copied one by one at the
// caller's stride (top row first, also for bottom-up buffers) and the copy stops between rows
// when a waiting thread raises the abort byte or the cancel byte is set.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "PDF/Color/CMSBase.h"
#include "PDF/ColorSpace.h"
#include "PDF/Quintrel.h"
#include "PDF/Render/BlendModes.h"
#include "PDF/Render/PDFAGG/RasterizerBase.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PixelPacking.h"

namespace mvn {
namespace PDF {

using Raster::Div255;

namespace {

inline unsigned Min255(unsigned v) { return v > 255 ? 255 : v; }
inline unsigned Max0(int v) { return v < 0 ? 0u : static_cast<unsigned>(v); }

// a over b: 255 when either is, else a + b - a b / 255.
inline unsigned AlphaUnion(unsigned a, unsigned b)
{
    if (a == 255 || b == 255) return 255;
    return a + b - Div255(a * b);
}

// c x 255 / a, truncated and limited to 255 (a > 0).
inline unsigned Unpremultiply(unsigned c, unsigned a) { return Min255(c * 255 / a); }

// Grey of an RGB colour: the three weighted parts, each divided by 255 on its own.
inline unsigned Grey(unsigned r, unsigned g, unsigned b)
{
    return Min255(Div255(r * 76) + Div255(g * 150) + Div255(b * 29));
}

// Converts rows of pixels between CMYK inks and RGB bytes: through the default transform of
// the colour-management engine when one is installed (holding the toolkit mutex for as long
// as the converter lives), else through the device colour space's own conversion.
class RowConverter {
public:
    explicit RowConverter(bool cmyk_to_rgb) : m_cmyk_to_rgb(cmyk_to_rgb)
    {
        if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine()) {
            m_lock = std::unique_lock<std::recursive_mutex>(Quintrel::GetMutex());
            mp_transform =
                cmyk_to_rgb ? engine->GetCMYK2RGBTransform() : engine->GetRGB2CMYKTransform();
            if (!mp_transform) m_lock.unlock();
        }
        if (!mp_transform)
            m_cs = cmyk_to_rgb ? ColorSpace::CreateDeviceCMYK() : ColorSpace::CreateDeviceRGB();
    }

    // `pixels` pixels of 4 inks (or 3 RGB bytes) to 3 RGB bytes (or 4 inks).
    void Convert(const std::uint8_t* in, std::size_t pixels, std::uint8_t* out)
    {
        const std::size_t len = pixels * (m_cmyk_to_rgb ? 4 : 3);
        if (mp_transform)
            mp_transform->TransformBuffer(in, len, out);
        else if (m_cmyk_to_rgb)
            m_cs.ConvertBufferToRGB(in, len, out);
        else
            m_cs.ConvertBufferToCMYK(in, len, out);
    }

private:
    bool m_cmyk_to_rgb;
    std::unique_lock<std::recursive_mutex> m_lock;
    CMS::ColorTransform* mp_transform = nullptr;
    ColorSpace m_cs;
};

// The frame shared by the copy routines: geometry, backdrop, flags and the row walk.
struct Copy {
    const std::uint8_t* internal;
    int in_stride;
    std::uint8_t* out_first;  // the output's top row
    int out_stride;
    int width;
    int height;
    int backdrop;
    const std::uint8_t* background;  // R, G, B
    bool composite;
    bool demultiply;
    int origin_x;
    int origin_y;
    const std::atomic<std::uint8_t>* abort;
    const std::atomic<std::uint8_t>* cancel;
    const ColorantTable* planes;                 // spot colorants of overprint simulation, or null
    const RenderPage::DeferredOutput* deferred;  // the output's backdrop is still to be written
    mutable std::size_t discarded = 0;           // bytes of the internal buffer given back
    bool packed = false;  // the row writer writes every output byte: no backdrop before it

    bool Stopped() const
    {
        return (abort && abort->load(std::memory_order_relaxed)) ||
               (cancel && cancel->load(std::memory_order_relaxed));
    }
    unsigned Checker(int x, int y) const
    {
        return static_cast<unsigned>(
            RasterizerBase::GetCheckerboardValue(y - origin_y, x - origin_x));
    }
    // The backdrop value under colour byte `channel` (0 R, 1 G, 2 B) at a pixel.
    unsigned Backdrop(int channel, int x, int y) const
    {
        switch (backdrop) {
        case 1: return background[channel];
        case 2: return Checker(x, y);
        default: return 255;
        }
    }
    // A premultiplied colour byte over the backdrop (with the output opaque there).
    unsigned OverBackdrop(unsigned c, unsigned a, int channel, int x, int y) const
    {
        if (backdrop == 0) return Min255(c + 255 - a);
        return Min255(c + Div255(Backdrop(channel, x, y) * (255 - a)));
    }

    // Multiplies R, G, B results (in `order`: 0 for R, G, B; 1 for B, G, R) by the colour the
    // colorant planes give the pixel.
    template <class T>
    void RgbPlanes(T* rgb, int x, int y, unsigned a, int order) const
    {
        std::uint8_t p[4];
        if (!planes || !planes->Compose(p, Index(x, y), a)) return;
        for (int i = 0; i < 3; ++i) {
            T& v = rgb[order ? 2 - i : i];
            v = static_cast<T>(Div255(v * p[i]));
        }
    }
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }

    // Writes the deferred backdrop over output row y (its padding 0).
    void FillRow(int y) const
    {
        std::uint8_t* d = out_first + static_cast<std::ptrdiff_t>(y) * out_stride;
        const std::size_t n = static_cast<std::size_t>(deferred->bytes);
        const std::uint8_t* px = deferred->pixel;
        const std::size_t bytes = n * static_cast<std::size_t>(width);
        if (std::all_of(px + 1, px + n, [px](std::uint8_t v) { return v == px[0]; })) {
            std::memset(d, px[0], bytes);  // white or transparent: one value throughout
            d += bytes;
        } else if (n == 4) {
            for (int x = 0; x < width; ++x, d += 4) std::memcpy(d, px, 4);
        } else {
            for (int x = 0; x < width; ++x, d += n)
                for (std::size_t i = 0; i < n; ++i) d[i] = px[i];
        }
        const std::size_t step =
            static_cast<std::size_t>(out_stride < 0 ? -out_stride : out_stride);
        std::memset(d, 0, step - n * static_cast<std::size_t>(width));
    }

    template <class Row>
    void Rows(Row row) const
    {
        for (int y = 0; y < height; ++y) {
            if (Stopped()) {
                // Rows not copied keep the backdrop.
                if (deferred)
                    for (; y < height; ++y) FillRow(y);
                return;
            }
            if (deferred && !packed) FillRow(y);
            row(internal + static_cast<std::ptrdiff_t>(y) * in_stride,
                out_first + static_cast<std::ptrdiff_t>(y) * out_stride, y);
            if (deferred && deferred->spent) {
                const std::size_t done =
                    static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(in_stride);
                if (done - discarded >= Common::kLargeBlockBytes) {
                    deferred->spent->Discard(discarded, done);
                    discarded = done / Common::kLargeBlockBytes * Common::kLargeBlockBytes;
                }
            }
        }
    }
};

// BGRA input over an opaque backdrop, written straight as packed pixels: R G B (kPack 0),
// B G R (1) or grey (2). The output is opaque throughout, so each pixel is the one the copy to
// four bytes and the conversion after it would give, in one pass and without the four-byte
// rows. `c.deferred` holds the backdrop as a packed pixel.
template <int kPack>
void CopyBGRAToPacked(const Copy& c)
{
    constexpr int n = kPack == 2 ? 1 : 3;
    const std::uint8_t* backdrop = c.deferred->pixel;
    const bool flat = n == 1 || (backdrop[0] == backdrop[1] && backdrop[1] == backdrop[2]);
    auto put = [](std::uint8_t* d, unsigned b, unsigned g, unsigned r) {
        if constexpr (kPack == 0) {
            d[0] = static_cast<std::uint8_t>(r);
            d[1] = static_cast<std::uint8_t>(g);
            d[2] = static_cast<std::uint8_t>(b);
        } else if constexpr (kPack == 1) {
            d[0] = static_cast<std::uint8_t>(b);
            d[1] = static_cast<std::uint8_t>(g);
            d[2] = static_cast<std::uint8_t>(r);
        } else {
            d[0] = static_cast<std::uint8_t>(Grey(r, g, b));
        }
    };
    c.Rows([&](const std::uint8_t* s, std::uint8_t* d, int y) {
        for (int x = 0; x < c.width;) {
            const unsigned a = s[4 * x + 3];
            if (a == 255) {
                const int run = Raster::AlphaRun<255>(s + 4 * x, c.width - x);
                const std::uint8_t* p = s + 4 * x;
                std::uint8_t* q = d + n * x;
                if constexpr (kPack == 2) {
                    for (int i = 0; i < run; ++i, p += 4, q += n) put(q, p[0], p[1], p[2]);
                } else {
                    Raster::PackBGRA(p, q, static_cast<std::size_t>(run), kPack == 0);
                }
                x += run;
                continue;
            }
            if (a == 0) {
                const int run = Raster::AlphaRun<0>(s + 4 * x, c.width - x);
                std::uint8_t* q = d + n * x;
                if (flat) {
                    std::memset(q, backdrop[0], static_cast<std::size_t>(run) * n);
                } else {
                    for (int i = 0; i < run; ++i, q += n) std::memcpy(q, backdrop, n);
                }
                x += run;
                continue;
            }
            const std::uint8_t* p = s + 4 * x;
            put(d + n * x, c.OverBackdrop(p[0], a, 2, x, y), c.OverBackdrop(p[1], a, 1, x, y),
                c.OverBackdrop(p[2], a, 0, x, y));
            ++x;
        }
        // Row padding, as the backdrop fill writes it.
        const std::size_t step = static_cast<std::size_t>(c.out_stride);
        std::memset(d + static_cast<std::size_t>(c.width) * n, 0,
                    step - static_cast<std::size_t>(c.width) * n);
    });
}

void CopyBGRAToBGRA(const Copy& c)
{
    if (!c.composite) {
        c.Rows([&](const std::uint8_t* s, std::uint8_t* d, int y) {
            std::memcpy(d, s, static_cast<std::size_t>(c.width) * 4);
            if (c.planes)
                for (int x = 0; x < c.width; ++x) c.RgbPlanes(d + 4 * x, x, y, d[4 * x + 3], 1);
        });
        return;
    }
    c.Rows([&](const std::uint8_t* s, std::uint8_t* d, int y) {
        for (int x = 0; x < c.width; ++x, s += 4, d += 4) {
            const unsigned a = s[3];
            if (a == 0) continue;
            const unsigned da = d[3];
            if (a == 255) {
                if (!c.planes) {
                    // A run of opaque pixels (most of a page drawn over its background) is
                    // copied in one piece.
                    const int run = Raster::AlphaRun<255>(s, c.width - x);
                    std::memcpy(d, s, static_cast<std::size_t>(run) * 4);
                    x += run - 1;
                    s += 4 * (run - 1);
                    d += 4 * (run - 1);
                    continue;
                }
                std::memcpy(d, s, 4);
                c.RgbPlanes(d, x, y, a, 1);
                continue;
            }
            unsigned out[3];
            for (int i = 0; i < 3; ++i)
                out[i] = da == 0 ? s[i] : c.OverBackdrop(s[i], a, 2 - i, x, y);
            c.RgbPlanes(out, x, y, a, 1);
            const unsigned alpha = AlphaUnion(a, da);
            for (int i = 0; i < 3; ++i)
                d[i] = static_cast<std::uint8_t>(
                    c.demultiply && alpha < 255 ? Unpremultiply(out[i], alpha) : out[i]);
            d[3] = static_cast<std::uint8_t>(alpha);
        }
    });
}

void CopyBGRAToGray(const Copy& c)
{
    if (!c.composite) return;
    c.Rows([&](const std::uint8_t* s, std::uint8_t* d, int y) {
        for (int x = 0; x < c.width; ++x, s += 4, d += 2) {
            const unsigned a = s[3];
            if (a == 0) continue;
            const unsigned da = d[1];
            unsigned rgb[3];  // R, G, B
            for (int i = 0; i < 3; ++i)
                rgb[i] = da == 0 || a == 255 ? s[2 - i] : c.OverBackdrop(s[2 - i], a, i, x, y);
            c.RgbPlanes(rgb, x, y, a, 0);
            const unsigned alpha = AlphaUnion(a, da);
            const unsigned g = Grey(rgb[0], rgb[1], rgb[2]);
            d[0] = static_cast<std::uint8_t>(c.demultiply && alpha < 255 ? Unpremultiply(g, alpha)
                                                                         : g);
            d[1] = static_cast<std::uint8_t>(alpha);
        }
    });
}

void CopyBGRAToCMYKA(const Copy& c)
{
    RowConverter convert(false);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(c.width) * 3);
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(c.width) * 4);
    c.Rows([&](const std::uint8_t* s, std::uint8_t* d, int y) {
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = s + 4 * x;
            const unsigned a = p[3];
            const unsigned da = d[5 * x + 4];
            for (int i = 0; i < 3; ++i) {
                unsigned v = p[2 - i];
                if (c.composite && da != 0 && a != 255 && a != 0) v = c.OverBackdrop(v, a, i, x, y);
                rgb[3 * x + i] = static_cast<std::uint8_t>(v);
            }
            c.RgbPlanes(&rgb[3 * x], x, y, a, 0);
        }
        convert.Convert(rgb.data(), static_cast<std::size_t>(c.width), cmyk.data());
        for (int x = 0; x < c.width; ++x, s += 4, d += 5) {
            const unsigned a = s[3];
            if (a == 0) {
                if (!c.composite) std::memset(d, 0, 5);
                continue;
            }
            const unsigned alpha = c.composite ? AlphaUnion(a, d[4]) : a;
            for (int i = 0; i < 4; ++i) {
                unsigned ink = std::max<unsigned>(cmyk[4 * x + i], 255 - alpha);
                if (c.demultiply && alpha < 255) ink = 255 - Min255((255 - ink) * 255 / alpha);
                d[i] = static_cast<std::uint8_t>(ink);
            }
            d[4] = static_cast<std::uint8_t>(alpha);
        }
    });
}

// The ink of CMYKA input value v (a complement, premultiplied by a) over the output with
// alpha da, with the backdrop's ink i under it.
inline unsigned InkOver(const Copy& c, unsigned v, unsigned a, unsigned da, unsigned i, int x,
                        int y)
{
    if (da == 0) return a == 255 ? 255 - v : 255 - Unpremultiply(v, a);
    switch (c.backdrop) {
    case 1:
        return Max0(255 - static_cast<int>(Div255((255 - i) * (255 - a))) - static_cast<int>(v));
    case 2:
        return Max0(255 - static_cast<int>(v) -
                    static_cast<int>(Div255(c.Checker(x, y) * (255 - a))));
    default: return Max0(static_cast<int>(a) - static_cast<int>(v));
    }
}

// The background colour as inks, for backdrop kind 1 under CMYKA input or output.
void BackgroundInks(const std::uint8_t* background, std::uint8_t* inks)
{
    ColorSpace::CreateDeviceRGB().ConvertBufferToCMYK(background, 3, inks);
}

// CMYKA input to RGB-based output (BGRA or grey with alpha): the inks of each row, converted.
template <class Write>
void CopyCMYKAToRGB(const Copy& c, Write write)
{
    std::uint8_t bg_inks[4] = {0, 0, 0, 0};
    if (c.backdrop == 1) BackgroundInks(c.background, bg_inks);
    RowConverter convert(true);
    std::vector<std::uint8_t> inks(static_cast<std::size_t>(c.width) * 4);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(c.width) * 3);
    c.Rows([&](const std::uint8_t* s, std::uint8_t* d, int y) {
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = s + 5 * x;
            const unsigned a = p[4];
            const unsigned da = write.OutputAlpha(d, x);
            for (int i = 0; i < 4; ++i) {
                unsigned ink = 0;
                if (a == 0)
                    ink = 0;
                else if (c.composite)
                    ink = InkOver(c, p[i], a, da, bg_inks[i], x, y);
                else
                    ink = 255 - Unpremultiply(p[i], a);
                inks[4 * x + i] = static_cast<std::uint8_t>(ink);
            }
        }
        convert.Convert(inks.data(), static_cast<std::size_t>(c.width), rgb.data());
        for (int x = 0; x < c.width; ++x, s += 5) {
            const unsigned a = s[4];
            if (a == 0 && c.composite) continue;
            const unsigned da = write.OutputAlpha(d, x);
            unsigned out[3] = {rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]};
            // Over a transparent output (or without compositing) the colour is premultiplied
            // again by the pixel's own alpha.
            if ((!c.composite || da == 0) && a < 255)
                for (unsigned& v : out) v = Div255(v * a);
            if (a == 0) out[0] = out[1] = out[2] = 0;
            c.RgbPlanes(out, x, y, a, 0);
            const unsigned alpha = c.composite ? AlphaUnion(a, da) : a;
            write(d, x, out, alpha);
        }
    });
}

struct WriteBGRA {
    const Copy& c;
    unsigned OutputAlpha(const std::uint8_t* d, int x) const { return d[4 * x + 3]; }
    void operator()(std::uint8_t* d, int x, const unsigned* rgb, unsigned alpha) const
    {
        std::uint8_t* p = d + 4 * x;
        for (int i = 0; i < 3; ++i) {
            const unsigned v = rgb[2 - i];
            p[i] = static_cast<std::uint8_t>(
                c.demultiply && alpha < 255 && alpha > 0 ? Unpremultiply(v, alpha) : v);
        }
        p[3] = static_cast<std::uint8_t>(alpha);
    }
};

struct WriteGray {
    const Copy& c;
    unsigned OutputAlpha(const std::uint8_t* d, int x) const { return d[2 * x + 1]; }
    void operator()(std::uint8_t* d, int x, const unsigned* rgb, unsigned alpha) const
    {
        const unsigned g = Grey(rgb[0], rgb[1], rgb[2]);
        d[2 * x] = static_cast<std::uint8_t>(
            c.demultiply && alpha < 255 && alpha > 0 ? Unpremultiply(g, alpha) : g);
        d[2 * x + 1] = static_cast<std::uint8_t>(alpha);
    }
};

void CopyCMYKAToBGRA(const Copy& c) { CopyCMYKAToRGB(c, WriteBGRA{c}); }

// Grey output takes composited pixels only; without compositing nothing is written.
void CopyCMYKAToGray(const Copy& c)
{
    if (c.composite) CopyCMYKAToRGB(c, WriteGray{c});
}

void CopyCMYKAToCMYKA(const Copy& c)
{
    std::uint8_t bg_inks[4] = {0, 0, 0, 0};
    if (c.backdrop == 1) BackgroundInks(c.background, bg_inks);
    c.Rows([&](const std::uint8_t* row, std::uint8_t* d, int y) {
        std::uint8_t with_planes[5];
        for (int x = 0; x < c.width; ++x, row += 5, d += 5) {
            const std::uint8_t* s = row;
            const unsigned a = s[4];
            // The colorants' inks taken from the complements.
            std::uint8_t p[4];
            if (c.planes && c.planes->Compose(p, c.Index(x, y), a)) {
                for (int i = 0; i < 4; ++i)
                    with_planes[i] = static_cast<std::uint8_t>(
                        Max0(static_cast<int>(s[i]) - p[i] + 255 - static_cast<int>(a)));
                with_planes[4] = static_cast<std::uint8_t>(a);
                s = with_planes;
            }
            if (!c.composite) {
                if (a == 0) {
                    std::memset(d, 0, 5);
                    continue;
                }
                for (int i = 0; i < 4; ++i) d[i] = static_cast<std::uint8_t>(255 - s[i]);
                d[4] = static_cast<std::uint8_t>(a);
                continue;
            }
            if (a == 0) continue;
            const unsigned da = d[4];
            for (int i = 0; i < 4; ++i) {
                const int v = s[i];
                int ink;
                if (da == 0)
                    ink = 255 - v;
                else if (c.backdrop == 1)
                    ink = 255 - static_cast<int>(Div255((255u - bg_inks[i]) * (255 - a))) - v;
                else
                    ink = static_cast<int>(a) - v;
                d[i] = static_cast<std::uint8_t>(Max0(ink));
            }
            d[4] = static_cast<std::uint8_t>(AlphaUnion(a, da));
        }
    });
}

}  // namespace

int RenderPage::GetBackdropKind() const
{
    if (m_page_transparent) return 2;
    if (m_background[0] != 255 || m_background[1] != 255 || m_background[2] != 255) return 1;
    return 0;
}

bool RenderPage::CopyToOutput(bool priority, bool composite, bool demultiply, bool force)
{
    if (m_copied.load()) return false;
    std::unique_lock<std::mutex> lock =
        priority ? LockWithPriority() : std::unique_lock<std::mutex>(m_buffer_mutex);
    if (!force && !m_dirty.load()) return false;
    if (m_internal.empty() || !mp_output || mp_output == m_internal.data()) return false;
    // A deferred backdrop is written by this copy, which is then the internal buffer's last
    // reader: its memory goes back as the copy passes and the rest after it.
    const bool deferred = force && m_deferred_bytes != 0 && mp_deferred == mp_output &&
                          m_deferred_bytes == m_out_channels && m_deferred_width == m_out_width &&
                          m_deferred_height == m_out_height && m_deferred_stride == m_out_stride;
    if (deferred && m_deferred_pack != e_pack_none && composite && !demultiply && m_in_kind == 4 &&
        m_out_channels == 4 && m_out_stride > 0 && m_deferred_pixel[3] == 255 &&
        m_colorants.IsEmpty() && m_in_width == m_out_width && m_in_height == m_out_height) {
        CopyPacked();
        return true;
    }
    const DeferredOutput spend{m_deferred_pixel, m_deferred_bytes, &m_internal};
    const bool copied = ConvertBuffer(
        m_internal.data(), mp_output, m_out_stride, m_out_width, m_out_height, m_out_channels,
        GetBackdropKind(), m_background, m_in_width, m_in_height, m_in_kind, composite, demultiply,
        m_checker_x, m_checker_y, &m_abort_copy, m_cancel,
        force && !m_colorants.IsEmpty() ? &m_colorants : nullptr, deferred ? &spend : nullptr);
    if (deferred && copied) {
        m_deferred_bytes = 0;
        m_internal.clear();
    }
    return copied;
}

void RenderPage::CopyPacked()
{
    const int n = m_deferred_pack == e_pack_gray ? 1 : 3;
    const std::uint8_t b = m_deferred_pixel[0], g = m_deferred_pixel[1], r = m_deferred_pixel[2];
    std::uint8_t pixel[3] = {r, g, b};
    if (m_deferred_pack == e_pack_bgr) {
        pixel[0] = b;
        pixel[2] = r;
    } else if (m_deferred_pack == e_pack_gray) {
        pixel[0] = static_cast<std::uint8_t>(Grey(r, g, b));
    }
    const DeferredOutput spend{pixel, n, &m_internal};
    Copy c{m_internal.data(),
           m_in_stride,
           mp_output,
           (m_out_width * n + 3) / 4 * 4,
           m_out_width,
           m_out_height,
           GetBackdropKind(),
           m_background,
           true,
           false,
           m_checker_x,
           m_checker_y,
           &m_abort_copy,
           m_cancel,
           nullptr,
           &spend};
    c.packed = true;
    switch (m_deferred_pack) {
    case e_pack_rgb: CopyBGRAToPacked<0>(c); break;
    case e_pack_bgr: CopyBGRAToPacked<1>(c); break;
    default: CopyBGRAToPacked<2>(c); break;
    }
    m_output_packed = true;
    m_deferred_bytes = 0;
    m_internal.clear();
}

void RenderPage::DeferBackdrop(std::uint8_t* buffer, int width, int height, int stride,
                               const std::uint8_t* pixel, int bytes, int pack)
{
    m_deferred_pack = pack;
    m_output_packed = false;
    mp_deferred = buffer;
    m_deferred_width = width;
    m_deferred_height = height;
    m_deferred_stride = stride;
    m_deferred_bytes = buffer && width > 0 && height > 0 && bytes >= 1 && bytes <= 5 &&
                               (stride < 0 ? -stride : stride) >= width * bytes
                           ? bytes
                           : 0;
    if (m_deferred_bytes) std::memcpy(m_deferred_pixel, pixel, static_cast<std::size_t>(bytes));
}

void RenderPage::FillDeferredBackdrop()
{
    if (m_deferred_bytes == 0) return;
    std::uint8_t* first = mp_deferred;
    if (m_deferred_stride < 0)
        first -= static_cast<std::ptrdiff_t>(m_deferred_stride) * (m_deferred_height - 1);
    const DeferredOutput fill{m_deferred_pixel, m_deferred_bytes, nullptr};
    Copy c{};
    c.out_first = first;
    c.out_stride = m_deferred_stride;
    c.width = m_deferred_width;
    c.deferred = &fill;
    for (int y = 0; y < m_deferred_height; ++y) c.FillRow(y);
    m_deferred_bytes = 0;
}

bool RenderPage::ConvertBuffer(const std::uint8_t* internal, std::uint8_t* output,
                               int output_stride, int output_width, int output_height,
                               int output_channels, int backdrop, const std::uint8_t* background,
                               int internal_width, int internal_height, int internal_kind,
                               bool composite, bool demultiply, int origin_x, int origin_y,
                               const std::atomic<std::uint8_t>* abort,
                               const std::atomic<std::uint8_t>* cancel, ColorantTable* planes,
                               const DeferredOutput* deferred)
{
    if (!output || output_stride == 0 || output_height <= 0 || output == internal ||
        output_width != internal_width || output_height != internal_height)
        return false;
    if (internal_kind != 4 && internal_kind != 5) return false;

    std::uint8_t* first = output;
    if (output_stride < 0)
        first = output - static_cast<std::ptrdiff_t>(output_stride) * (output_height - 1);
    const int in_stride = (internal_width * internal_kind + 3) / 4 * 4;
    if (planes && (planes->GetWidth() != internal_width || planes->IsEmpty())) planes = nullptr;
    // Tint tables in inks only where inks stay inks; RGB where the result is RGB (a BGRA
    // internal buffer converted to inks goes through its RGB colours first).
    if (planes) planes->PrepareLuts(internal_kind == 5 && output_channels == 5 ? 4 : 3);
    if (deferred && deferred->bytes != output_channels) deferred = nullptr;
    const Copy c{internal, in_stride,  first,     output_stride, output_width, output_height,
                 backdrop, background, composite, demultiply,    origin_x,     origin_y,
                 abort,    cancel,     planes,    deferred};
    // A pair that copies no row still gets its deferred backdrop.
    const bool copies_rows =
        output_channels == 4 || output_channels == 5 || (output_channels == 2 && composite);
    if (deferred && !copies_rows)
        for (int y = 0; y < output_height; ++y) c.FillRow(y);
    if (internal_kind == 4) {
        switch (output_channels) {
        case 2: CopyBGRAToGray(c); break;
        case 4: CopyBGRAToBGRA(c); break;
        case 5: CopyBGRAToCMYKA(c); break;
        default: break;
        }
    } else {
        switch (output_channels) {
        case 2: CopyCMYKAToGray(c); break;
        case 4: CopyCMYKAToBGRA(c); break;
        case 5: CopyCMYKAToCMYKA(c); break;
        default: break;
        }
    }
    return true;
}

void RenderPage::DemultiplyOutput()
{
    const std::unique_lock<std::mutex> lock = LockWithPriority();
    if (!mp_output || (m_out_channels != 4 && m_out_channels != 5)) return;
    const int n = m_out_channels;
    const std::size_t row_step =
        static_cast<std::size_t>(m_out_stride < 0 ? -m_out_stride : m_out_stride);
    std::uint8_t* row = mp_output;
    for (int y = 0; y < m_out_height; ++y, row += row_step) {
        std::uint8_t* p = row;
        for (int x = 0; x < m_out_width; ++x, p += n) {
            const unsigned a = p[n - 1];
            if (a == 0 || a == 255) continue;
            for (int i = 0; i < n - 1; ++i)
                p[i] = static_cast<std::uint8_t>(Unpremultiply(p[i], a));
        }
    }
}

}  // namespace PDF
}  // namespace mvn

#include "PDF/Render/RenderState.h"

#include "Common/Exception.h"
#include "PDF/Render/ByteRun.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mvn {
namespace PDF {

using Raster::BlendFunction;
using Raster::Div255;

namespace {

// The routines SetBlendFunction can choose, in one numbering the run loops dispatch on.
enum BlendCase {
    k_none,
    k_normal1,
    k_normal3,
    k_normal4,
    k_normal,
    k_multiply,
    k_screen,
    k_overlay,
    k_darken,
    k_lighten,
    k_color_dodge,
    k_color_burn,
    k_hard_light,
    k_soft_light,
    k_difference,
    k_exclusion,
    k_luminosity,
    k_hue,
    k_saturation,
    k_color,
    k_custom,
    k_case_count
};

// Blend code - 3 -> routine; 0 selects Normal by channel count, the four non-separable modes
// need three or four channels.
constexpr std::uint8_t kIndexToCase[29] = {
    k_normal,  // 0 Normal
    k_none,       k_none,       k_none,       k_none,       k_none,      k_none,
    k_none,       k_none,       k_none,       k_none,  // 1..10
    k_multiply,   k_screen,     k_overlay,    k_darken,     k_lighten,   k_color_dodge,
    k_color_burn, k_hard_light, k_soft_light, k_difference, k_exclusion,  // 11..21
    k_none,       k_none,       k_none,                                   // 22..24
    k_luminosity, k_hue,        k_saturation, k_color,                    // 25..28
};

constexpr BlendFunction kCaseFunction[k_case_count] = {
    nullptr,
    Raster::BlendNormal1,
    Raster::BlendNormal3,
    Raster::BlendNormal4,
    Raster::BlendNormal,
    Raster::BlendMultiply,
    Raster::BlendScreen,
    Raster::BlendOverlay,
    Raster::BlendDarken,
    Raster::BlendLighten,
    Raster::BlendColorDodge,
    Raster::BlendColorBurn,
    Raster::BlendHardLight,
    Raster::BlendSoftLight,
    Raster::BlendDifference,
    Raster::BlendExclusion,
    Raster::BlendLuminosity,
    Raster::BlendHue,
    Raster::BlendSaturation,
    Raster::BlendColor,
    nullptr,
};

inline unsigned Mul(unsigned a, unsigned b) { return Div255(a * b); }

// ---- The fast path: plain Normal compositing of N colour channels and an alpha byte ----

// Source already scaled by its cover (alpha a > 0) over one pixel.
template <unsigned N>
inline void NormalOver(std::uint8_t* d, const std::uint8_t* s, unsigned a)
{
    if (d[N] == 0) {
        std::memcpy(d, s, N + 1);
        return;
    }
    const unsigned da = d[N];
    Raster::BlendNormalChannels(d, s, N, a);
    d[N] = static_cast<std::uint8_t>(a + da - Div255(a * da));
}

// Four bytes at once, two lanes of 16 bits per word: the same arithmetic as NormalOver<3>
// (each byte becomes s + d * (255 - a) / 255, limited to 255; for the alpha byte that equals
// a + da - da * a / 255).
inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Every byte of v times k / 255, rounded; lanes kept apart (0x00FF00FF form, not shifted).
inline std::uint32_t ScaleLanes(std::uint32_t lanes, unsigned k)
{
    std::uint32_t t = lanes * k + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

inline std::uint32_t SaturateLanes(std::uint32_t sum)
{
    const std::uint32_t over = sum & 0x01000100u;
    return (sum | (over - (over >> 8))) & 0x00FF00FFu;
}

inline std::uint32_t ScaleBytes(std::uint32_t v, unsigned k)
{
    return ScaleLanes(v & 0x00FF00FFu, k) | (ScaleLanes((v >> 8) & 0x00FF00FFu, k) << 8);
}

// s (four bytes, alpha a > 0, already scaled) over d.
inline std::uint32_t NormalOverBGRA(std::uint32_t s, std::uint32_t d, unsigned a)
{
    const unsigned inv = 255 - a;
    const std::uint32_t rb = SaturateLanes((s & 0x00FF00FFu) + ScaleLanes(d & 0x00FF00FFu, inv));
    const std::uint32_t ag =
        SaturateLanes(((s >> 8) & 0x00FF00FFu) + ScaleLanes((d >> 8) & 0x00FF00FFu, inv));
    return rb | (ag << 8);
}

// A plain row fill: the pixel is replicated into a block once, then the row is written in
// block-sized copies.
template <unsigned N>
inline void FillPixels(std::uint8_t* p, const std::uint8_t* colour, unsigned len)
{
    constexpr unsigned kSize = N + 1;
    constexpr unsigned kBlockPixels = 64;
    std::uint8_t block[kBlockPixels * kSize];
    const unsigned first = len < kBlockPixels ? len : kBlockPixels;
    for (unsigned i = 0; i < first; ++i) std::memcpy(block + i * kSize, colour, kSize);
    unsigned done = 0;
    while (len - done >= kBlockPixels) {
        std::memcpy(p + static_cast<std::size_t>(done) * kSize, block, sizeof(block));
        done += kBlockPixels;
    }
    if (done < len)
        std::memcpy(p + static_cast<std::size_t>(done) * kSize, block,
                    static_cast<std::size_t>(len - done) * kSize);
}

// One colour, one cover, fast path.
template <unsigned N>
void FastHLine(std::uint8_t* p, unsigned len, const std::uint8_t* colour, unsigned cover)
{
    constexpr unsigned kSize = N + 1;
    unsigned a = colour[N];
    if (a == 255 && cover == 255) {
        FillPixels<N>(p, colour, len);
        return;
    }
    std::uint8_t s[kSize];
    if (cover == 255) {
        std::memcpy(s, colour, kSize);
    } else {
        a = Mul(a, cover);
        for (unsigned i = 0; i < N; ++i) s[i] = static_cast<std::uint8_t>(Mul(colour[i], cover));
        s[N] = static_cast<std::uint8_t>(a);
    }
    if (a == 0) return;
    if constexpr (kSize == 4) {
        const std::uint32_t sv = Load32(s);
        for (unsigned i = 0; i < len; ++i, p += 4) {
            if (p[3] == 0)
                Store32(p, sv);
            else
                Store32(p, NormalOverBGRA(sv, Load32(p), a));
        }
    } else {
        for (unsigned i = 0; i < len; ++i, p += kSize) NormalOver<N>(p, s, a);
    }
}

// One pixel of a run with per-pixel colours or covers, fast path (layouts other than BGRA,
// which goes four bytes at once through CoverOverBGRA).
template <unsigned N>
inline void FastPixel(std::uint8_t* p, const std::uint8_t* colour, unsigned cover)
{
    constexpr unsigned kSize = N + 1;
    const unsigned ca = colour[N];
    if (cover == 255) {
        if (ca == 255)
            std::memcpy(p, colour, kSize);
        else if (ca != 0)
            NormalOver<N>(p, colour, ca);
        return;
    }
    if (cover == 0) return;
    const unsigned a = Mul(ca, cover);
    if (a == 0) return;
    std::uint8_t s[kSize];
    for (unsigned i = 0; i < N; ++i) s[i] = static_cast<std::uint8_t>(Mul(colour[i], cover));
    s[N] = static_cast<std::uint8_t>(a);
    NormalOver<N>(p, s, a);
}

// The alpha byte of a pixel word.
inline unsigned AlphaOf(std::uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return v >> 24;
    else
        return v & 0xFFu;
}

// One BGRA pixel of colour sv with cover c over the word d, without branches: d itself when
// the scaled alpha is 0, the scaled colour where d is transparent, else the scaled colour over
// d. At cover 255 and alpha 255 that is the copy.
inline std::uint32_t CoverOverBGRA(std::uint32_t sv, std::uint32_t d, unsigned c)
{
    const std::uint32_t scaled = ScaleBytes(sv, c);
    const unsigned a = AlphaOf(scaled);
    const std::uint32_t over = NormalOverBGRA(scaled, d, a);
    const std::uint32_t painted = AlphaOf(d) == 0 ? scaled : over;
    return a == 0 ? d : painted;
}

template <unsigned N>
void FastSolidHSpan(std::uint8_t* p, unsigned len, const std::uint8_t* colour,
                    const std::uint8_t* covers)
{
    if constexpr (N == 3) {
        const std::uint32_t sv = Load32(colour);
        if (colour[3] == 0) return;
        if (colour[3] < 255) {
            for (unsigned i = 0; i < len; ++i, p += 4)
                Store32(p, CoverOverBGRA(sv, Load32(p), covers[i]));
            return;
        }
        // An opaque colour: a run of full covers is a plain fill (what CoverOverBGRA gives
        // each of its pixels).
        unsigned i = 0;
        while (i < len) {
            if (covers[i] == 255) {
                const unsigned n =
                    static_cast<unsigned>(Raster::EqualRun(covers + i, len - i, 255));
                FillPixels<3>(p + static_cast<std::size_t>(i) * 4, colour, n);
                i += n;
                continue;
            }
            std::uint8_t* q = p + static_cast<std::size_t>(i) * 4;
            Store32(q, CoverOverBGRA(sv, Load32(q), covers[i]));
            ++i;
        }
    } else {
        for (unsigned i = 0; i < len; ++i, p += N + 1) FastPixel<N>(p, colour, covers[i]);
    }
}

template <unsigned N>
void FastColorHSpan(std::uint8_t* p, unsigned len, const Raster::DeviceColor* colours,
                    const std::uint8_t* covers, unsigned cover)
{
    if constexpr (N == 3) {
        if (covers) {
            for (unsigned i = 0; i < len; ++i, p += 4)
                Store32(p, CoverOverBGRA(Load32(colours[i].c), Load32(p), covers[i]));
        } else {
            for (unsigned i = 0; i < len; ++i, p += 4)
                Store32(p, CoverOverBGRA(Load32(colours[i].c), Load32(p), cover));
        }
    } else if (covers) {
        for (unsigned i = 0; i < len; ++i, p += N + 1) FastPixel<N>(p, colours[i].c, covers[i]);
    } else {
        for (unsigned i = 0; i < len; ++i, p += N + 1) FastPixel<N>(p, colours[i].c, cover);
    }
}

}  // namespace

// ---- The general composite, with the blend routine fixed per run ----

struct RenderStateAccess {
    // How a run finds its blend routine: fixed at compile time, none, or the state's pointer.
    static constexpr int kFixed = 0;
    static constexpr int kNone = 1;
    static constexpr int kCustom = 2;

    // colours advance by stride bytes per pixel (0: one colour); covers per pixel or the single
    // cover. CopyOpaque: the fast-path copy of opaque, fully covered pixels.
    using Run = void (*)(RenderState& st, std::uint8_t* p, int x, int y, unsigned len,
                         const std::uint8_t* colours, std::size_t stride,
                         const std::uint8_t* covers, unsigned cover, bool copy_opaque);

    // The run's blend routine over d; false when there is none.
    template <BlendFunction F, int Kind>
    static inline bool Blend(RenderState& st, std::uint8_t* d, const std::uint8_t* s, unsigned n)
    {
        if constexpr (Kind == kCustom) {
            if (!st.m_blend) return false;
            st.m_blend(d, s, n);
            return true;
        } else if constexpr (Kind == kNone) {
            return false;
        } else {
            F(d, s, n);
            return true;
        }
    }

    template <BlendFunction F, int Kind>
    static inline void Pixel(RenderState& st, std::uint8_t* d, const std::uint8_t* s, unsigned c,
                             int x, int y)
    {
        const unsigned n = st.m_channels;
        // Paint mode 0: the source holds k colorant tints (255 minus the premultiplied amount
        // of no ink) and its alpha at index k.
        const bool colorants =
            st.m_paint_mode == 0 && st.m_source_components > 0 && st.mp_colorants;
        const unsigned ai = colorants ? static_cast<unsigned>(st.m_source_components) : n;
        // Inside a knockout group even an object of alpha 0 replaces what the earlier objects
        // left under its shape, and inside a group that keeps its shape such an object still
        // adds its shape to the group's.
        if (c == 0 || (s[ai] == 0 && !st.m_knockout && !st.m_group_shape)) return;

        unsigned m = 255;
        if (st.m_soft_mask) m = st.SoftMaskAt(x, y);
        if (st.m_knockout) {
            KnockoutPixel<F, Kind>(st, d, s, c, m, x, y);
            return;
        }
        const bool planes = st.m_group_shape || st.m_group_alpha;
        std::ptrdiff_t index = 0;
        if (planes) index = static_cast<std::ptrdiff_t>(y) * st.m_target->GetWidth() + x;

        if (st.m_group_shape) {
            // The shape of what is painted, whatever its alpha: the coverage (for a group's
            // result also the group's own shape), and under alpha-is-shape also the mask and
            // the constant alpha.
            unsigned v = c;
            if (st.m_object_shape) v = Mul(v, st.ObjectShapeAt(x, y));
            if (st.m_alpha_is_shape) {
                if (m < 255) v = Mul(v, m);
                if (st.m_const_alpha < 255) v = Mul(v, st.m_const_alpha);
            }
            std::uint8_t& p = st.m_group_shape[index];
            if (p < 255) {
                const unsigned r = v == 255 ? 255 : p + v - Mul(p, v);
                p = static_cast<std::uint8_t>(r > 255 ? 255 : r);
            }
            if (s[ai] == 0) return;
        }

        if (m < 255) c = Mul(c, m);
        if (!st.m_alpha_in_color && st.m_const_alpha < 255) c = Mul(c, st.m_const_alpha);
        if (c == 0) return;

        std::uint8_t scaled[Raster::DeviceColor::kMaxChannels];
        unsigned a = s[ai];
        if (c < 255) {
            a = Mul(a, c);
            if (a == 0) return;
            for (unsigned i = 0; i < ai; ++i)
                scaled[i] =
                    static_cast<std::uint8_t>(colorants ? 255 - Mul(255 - s[i], c) : Mul(s[i], c));
            scaled[ai] = static_cast<std::uint8_t>(a);
            s = scaled;
        }

        if (st.m_group_alpha) {
            std::uint8_t& p = st.m_group_alpha[index];
            if (p == 0) {
                p = static_cast<std::uint8_t>(a);
            } else {
                const unsigned r = a + p - Mul(a, p);
                p = static_cast<std::uint8_t>(r > 255 ? 255 : r);
            }
        }

        // A buffer without an alpha byte counts as opaque everywhere.
        const bool hasAlpha = st.m_bytes_per_pixel > n;
        const unsigned da = hasAlpha ? d[n] : 255;
        const bool spots = st.mp_colorants && st.HasColorants();
        std::ptrdiff_t pi = 0;
        if (spots) {
            pi = static_cast<std::ptrdiff_t>(y) * st.mp_colorants->GetWidth() + x;
            if (colorants) {
                ColorantPixel<F, Kind>(st, d, s, n, da, hasAlpha, pi);
                return;
            }
            // Process paint removes the spot inks under it.
            if (!st.m_fill_overprint) KnockoutSpotPlanes(st, pi, a);
        }
        if (da == 0) {
            std::memcpy(d, s, n + 1);
            return;
        }
        if (st.m_fill_overprint) {
            if (!OverprintColors<F, Kind>(st, d, s, n, da)) return;
        } else if (!Blend<F, Kind>(st, d, s, n)) {
            return;
        }
        const unsigned t = a + da - Mul(a, da);
        if (hasAlpha) d[n] = static_cast<std::uint8_t>(t);
        // An overprinting fill leaves the spot inks; where the backdrop was not opaque they
        // are covered in proportion.
        if (spots && st.m_fill_overprint &&
            !(da == 255 && st.m_blend_code == RenderState::e_blend_normal)) {
            ColorantTable& cp = *st.mp_colorants;
            for (std::size_t r = 0; r < cp.GetCount(); ++r) {
                if (cp[r].plane.empty()) continue;
                std::uint8_t& v = cp[r].plane[pi];
                const unsigned o = v ? 255 - v : da;
                v = static_cast<std::uint8_t>(255 - std::min(t, Mul(255 - da, a) + o));
            }
        }
    }

    // Every spot plane at the pixel scaled by what the source leaves (0 under an opaque source).
    static void KnockoutSpotPlanes(RenderState& st, std::ptrdiff_t index, unsigned sa)
    {
        ColorantTable& cp = *st.mp_colorants;
        for (std::size_t r = 0; r < cp.GetCount(); ++r) {
            if (cp[r].kind >= 0 || cp[r].plane.empty()) continue;
            std::uint8_t& v = cp[r].plane[index];
            v = static_cast<std::uint8_t>(sa == 255 ? 0 : v - Mul(v, sa));
        }
    }

    // Paint mode 0: the colour's colorants go to their planes (process colorants on CMYKA to
    // their channels); the colour bytes of the pixel get white (no ink). s holds k tints and
    // the alpha at index k.
    template <BlendFunction F, int Kind>
    static void ColorantPixel(RenderState& st, std::uint8_t* d, const std::uint8_t* s, unsigned n,
                              unsigned da, bool hasAlpha, std::ptrdiff_t index)
    {
        ColorantTable& cp = *st.mp_colorants;
        const unsigned k = static_cast<unsigned>(st.m_source_components);
        const unsigned sa = s[k];
        const bool cmyk = n == 4;
        if (da == 0) {
            for (unsigned i = 0; i <= n; ++i) d[i] = static_cast<std::uint8_t>(sa);
            for (unsigned i = 0; i < k; ++i) {
                if (st.m_separation.component_map[i] >= cp.GetCount()) continue;
                ColorantRecord& r = cp[st.m_separation.component_map[i]];
                if (r.none) continue;
                const unsigned src = 255u - s[i];
                if (!r.plane.empty())
                    r.plane[index] = static_cast<std::uint8_t>(255 - src);
                else if (r.kind >= 0 && r.kind < 4)
                    d[r.kind] = static_cast<std::uint8_t>(src);
            }
            return;
        }

        // The colour bytes: blended as an overprinting fill with no ink, or white over the
        // backdrop on BGRA (the inks themselves go to their planes).
        const bool op = st.m_fill_overprint != 0;
        if (op) {
            if (!(st.m_blend_code == RenderState::e_blend_normal && da == 255)) {
                const unsigned c = Mul(255 - da, sa);
                if (st.m_blend_code == RenderState::e_blend_normal || Kind == kNone) {
                    for (unsigned i = 0; i < n; ++i)
                        d[i] = static_cast<std::uint8_t>(std::min(255u, d[i] + c));
                } else {
                    std::uint8_t t[Raster::DeviceColor::kMaxChannels + 1];
                    for (unsigned i = 0; i < n; ++i)
                        t[i] = static_cast<std::uint8_t>(
                            sa == 255 ? d[i] : std::min(255u, Mul(d[i], sa) + c));
                    t[n] = static_cast<std::uint8_t>(sa);
                    const std::uint8_t keep = hasAlpha ? d[n] : 255;
                    Blend<F, Kind>(st, d, t, n);
                    if (hasAlpha) d[n] = keep;
                }
            }
        } else if (!cmyk) {
            for (unsigned i = 0; i < n; ++i)
                d[i] = static_cast<std::uint8_t>(std::min(255u, d[i] + Mul(255 - d[i], sa)));
        }
        const unsigned A = std::min(255u, sa + da - Mul(sa, da));

        // The colour's own colorants.
        std::uint8_t painted[4] = {0, 0, 0, 0};
        std::fill(st.m_separation.used.begin(), st.m_separation.used.end(), 0);
        for (unsigned i = 0; i < k; ++i) {
            const unsigned ri = st.m_separation.component_map[i];
            if (ri >= cp.GetCount()) continue;
            if (ri < st.m_separation.used.size()) st.m_separation.used[ri] = 1;
            ColorantRecord& r = cp[ri];
            if (r.none) continue;
            const unsigned src = 255u - s[i];
            if (!r.plane.empty()) {
                std::uint8_t& v = r.plane[index];
                const unsigned o = v ? 255 - v : da;
                v = static_cast<std::uint8_t>(255 - std::min(A, Mul(o, 255 - sa) + src));
            } else if (cmyk && r.kind >= 0 && r.kind < 4) {
                d[r.kind] = static_cast<std::uint8_t>(std::min(A, Mul(d[r.kind], 255 - sa) + src));
                painted[r.kind] = 1;
            }
        }

        // The colorants the colour does not paint: knocked out, or left under overprint.
        for (std::size_t ri = 0; ri < cp.GetCount(); ++ri) {
            ColorantRecord& r = cp[ri];
            if (r.none || (ri < st.m_separation.used.size() && st.m_separation.used[ri])) continue;
            if (!r.plane.empty()) {
                std::uint8_t& v = r.plane[index];
                const unsigned o = v ? 255 - v : da;
                if (op)
                    v = static_cast<std::uint8_t>(255 - std::min(A, o + Mul(255 - da, sa)));
                else
                    v = static_cast<std::uint8_t>(
                        sa == 255 ? 0 : 255 - std::min(255u, o + Mul(255 - o, sa)));
            } else if (cmyk && r.kind >= 0 && r.kind < 4) {
                const unsigned ch = d[r.kind];
                d[r.kind] = static_cast<std::uint8_t>(op ? std::min(A, ch + Mul(255 - da, sa))
                                                         : std::min(255u, ch + Mul(255 - ch, sa)));
                painted[r.kind] = 1;
            }
        }
        // Without overprint the process inks the colour does not name are covered too.
        if (!op && cmyk) {
            for (unsigned q = 0; q < 4; ++q)
                if (!painted[q])
                    d[q] = static_cast<std::uint8_t>(std::min(255u, d[q] + Mul(255 - d[q], sa)));
        }
        if (hasAlpha) d[n] = static_cast<std::uint8_t>(A);
    }

    // The colour bytes of an overprinting fill over a pixel with alpha da: under overprint mode
    // 1 a DeviceCMYK component of 0 (its stored complement equals the source alpha) leaves the
    // channel below as it is where that is opaque; every other channel is painted as usual.
    template <BlendFunction F, int Kind>
    static bool OverprintColors(RenderState& st, std::uint8_t* d, const std::uint8_t* s, unsigned n,
                                unsigned da)
    {
        const unsigned sa = s[n];
        const unsigned o = 255 - da;
        const bool zero_rule = st.m_paint_mode == 3 && st.m_overprint_mode == 1;
        if (st.m_blend_code == RenderState::e_blend_normal && Kind != kNone) {
            for (unsigned i = 0; i < n; ++i) {
                unsigned v;
                if (zero_rule && s[i] == sa)
                    v = d[i] + Mul(s[i], o);
                else
                    v = Mul(d[i], 255 - sa) + s[i];
                d[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
            return true;
        }
        std::uint8_t t[Raster::DeviceColor::kMaxChannels + 1];
        std::memcpy(t, s, n + 1);
        if (zero_rule) {
            for (unsigned i = 0; i < n; ++i) {
                if (s[i] != sa) continue;
                const unsigned v = sa == 255 ? d[i] : Mul(d[i], sa) + Mul(s[i], o);
                t[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }
        return Blend<F, Kind>(st, d, t, n);
    }

    // Inside a knockout group: the target holds the group's initial backdrop and stays as it
    // is; the object is composited against it and the result replaces, by the object's shape,
    // what earlier objects left in the same pixel of the knockout buffer.
    template <BlendFunction F, int Kind>
    static void KnockoutPixel(RenderState& st, const std::uint8_t* d, const std::uint8_t* src,
                              unsigned c, unsigned m, int x, int y)
    {
        const unsigned n = st.m_channels;
        std::uint8_t s[Raster::DeviceColor::kMaxChannels + 1];
        std::memcpy(s, src, n + 1);

        // The shape of the object, and its source un-scaled by it where the shape is already
        // in the colour.
        unsigned divisor = 255;
        unsigned shape;
        if (st.m_object_shape) {
            shape = st.ObjectShapeAt(x, y);
            if (shape == 0) return;
            divisor = shape;
        } else {
            shape = c;
            if (st.m_alpha_is_shape) {
                if (m < 255) shape = Mul(shape, m);
                if (st.m_const_alpha < 255) shape = Mul(shape, st.m_const_alpha);
                if (st.m_alpha_in_color && st.m_const_alpha < 255) divisor = st.m_const_alpha;
            }
            if (shape == 0) return;
        }
        if (divisor < 255 && divisor > 0) {
            for (unsigned i = 0; i <= n; ++i) {
                const unsigned v = s[i] * 255u / divisor;
                s[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }

        unsigned h = m;
        if (!st.m_alpha_in_color && st.m_const_alpha < 255) h = Mul(h, st.m_const_alpha);
        if (h < 255) {
            s[n] = static_cast<std::uint8_t>(Mul(s[n], h));
            for (unsigned i = 0; i < n; ++i) s[i] = static_cast<std::uint8_t>(Mul(s[i], h));
        }

        // The object over the backdrop.
        const bool hasAlpha = st.m_bytes_per_pixel > n;
        const unsigned da = hasAlpha ? d[n] : 255;
        std::uint8_t r[Raster::DeviceColor::kMaxChannels + 1];
        if (da == 0) {
            std::memcpy(r, s, n + 1);
        } else {
            std::memcpy(r, d, n);
            r[n] = static_cast<std::uint8_t>(da);
            // A source of alpha 0 leaves the backdrop's colour, whatever the blend mode.
            if (s[n] != 0 && !Blend<F, Kind>(st, r, s, n)) return;
            r[n] = s[n];
        }

        std::uint8_t* k = st.m_knockout + (d - st.m_target->GetBuffer());
        const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(y) * st.m_target->GetWidth() + x;
        // The alpha the group's objects leave at the pixel, the earlier ones replaced by the
        // shape of this one. Without an alpha plane the knockout buffer's own alpha stands for
        // what the earlier objects left.
        const unsigned before = st.m_group_alpha ? st.m_group_alpha[index] : (hasAlpha ? k[n] : 0);
        const unsigned g = Mul(r[n], shape) + Mul(before, 255 - shape);
        if (st.m_group_alpha) st.m_group_alpha[index] = static_cast<std::uint8_t>(g);
        unsigned a = da + g - Mul(da, g);
        if (a > 255) a = 255;
        if (hasAlpha) k[n] = static_cast<std::uint8_t>(a);
        for (unsigned i = 0; i < n; ++i) {
            const unsigned v = Mul(r[i], shape) + Mul(k[i], 255 - shape);
            k[i] = static_cast<std::uint8_t>(v > a ? a : v);
        }

        if (st.m_group_shape) {
            std::uint8_t& p = st.m_group_shape[index];
            if (p < 255) {
                const unsigned v = shape == 255 ? 255 : p + shape - Mul(p, shape);
                p = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }
    }

    template <BlendFunction F, int Kind>
    static void RunLoop(RenderState& st, std::uint8_t* p, int x, int y, unsigned len,
                        const std::uint8_t* colours, std::size_t stride, const std::uint8_t* covers,
                        unsigned cover, bool copy_opaque)
    {
        const unsigned n = st.m_channels;
        const unsigned size = st.m_bytes_per_pixel;
        for (unsigned i = 0; i < len; ++i, p += size, colours += stride) {
            const unsigned c = covers ? covers[i] : cover;
            if (copy_opaque && c == 255 && colours[n] == 255) {
                std::memcpy(p, colours, size);
                continue;
            }
            Pixel<F, Kind>(st, p, colours, c, x + static_cast<int>(i), y);
        }
    }

    static constexpr Run kRuns[k_case_count] = {
        RunLoop<nullptr, kNone>,
        RunLoop<Raster::BlendNormal1, kFixed>,
        RunLoop<Raster::BlendNormal3, kFixed>,
        RunLoop<Raster::BlendNormal4, kFixed>,
        RunLoop<Raster::BlendNormal, kFixed>,
        RunLoop<Raster::BlendMultiply, kFixed>,
        RunLoop<Raster::BlendScreen, kFixed>,
        RunLoop<Raster::BlendOverlay, kFixed>,
        RunLoop<Raster::BlendDarken, kFixed>,
        RunLoop<Raster::BlendLighten, kFixed>,
        RunLoop<Raster::BlendColorDodge, kFixed>,
        RunLoop<Raster::BlendColorBurn, kFixed>,
        RunLoop<Raster::BlendHardLight, kFixed>,
        RunLoop<Raster::BlendSoftLight, kFixed>,
        RunLoop<Raster::BlendDifference, kFixed>,
        RunLoop<Raster::BlendExclusion, kFixed>,
        RunLoop<Raster::BlendLuminosity, kFixed>,
        RunLoop<Raster::BlendHue, kFixed>,
        RunLoop<Raster::BlendSaturation, kFixed>,
        RunLoop<Raster::BlendColor, kFixed>,
        RunLoop<nullptr, kCustom>,
    };

    static void Generic(RenderState& st, std::uint8_t* p, int x, int y, unsigned len,
                        const std::uint8_t* colours, std::size_t stride, const std::uint8_t* covers,
                        unsigned cover)
    {
        kRuns[st.m_blend_case](st, p, x, y, len, colours, stride, covers, cover,
                               st.m_fast_path != 0);
    }

    // The fast path for the usual layouts: 0 none, else the channel count.
    static unsigned FastLayout(const RenderState& st)
    {
        if (!st.m_fast_path || st.m_bytes_per_pixel != st.m_channels + 1) return 0;
        return st.m_channels;
    }
};

// ---- RenderState ----

RenderState::RenderState()
{
    Init();
    SetBlendFunction(0);
}

RenderState::RenderState(Raster::RenderingBuffer* target, unsigned bytes_per_pixel,
                         unsigned channels)
{
    SetTarget(target, bytes_per_pixel, channels);
    Init();
    SetBlendFunction(0);
}

void RenderState::Init()
{
    m_alpha_in_color = 1;
    m_paint_mode = 1;
    m_source_components = -1;
    m_fast_path = 0;
    m_soft_mask = nullptr;
    m_soft_mask_x = 0;
    m_soft_mask_y = 0;
    m_soft_mask_width = 0;
    m_soft_mask_height = 0;
    m_soft_mask_active = 0;
    m_soft_mask_outside = 0;
    m_const_alpha = 255;
    m_alpha_is_shape = 0;
    m_knockout = nullptr;
    m_group_alpha = nullptr;
    m_group_shape = nullptr;
    m_overprint_sim = 0;
    m_fill_overprint = 0;
    m_overprint_mode = 0;
    m_colorant_count = 0;
    mp_colorants = nullptr;
    m_object_shape = nullptr;
    m_object_shape_x = 0;
    m_object_shape_y = 0;
    m_object_shape_width = 0;
    m_object_shape_height = 0;
    m_saved.clear();
    m_saved.reserve(50);
}

void RenderState::Push()
{
    m_saved.push_back(Saved{
        static_cast<std::uint8_t>(m_channels), static_cast<std::uint8_t>(m_bytes_per_pixel),
        m_const_alpha, m_alpha_in_color, m_alpha_is_shape, m_soft_mask_active, m_soft_mask_outside,
        m_knockout, m_group_alpha, m_group_shape, m_soft_mask, m_colorant_count});
}

void RenderState::Pop()
{
    MVN_ASSERT(!m_saved.empty(), "mvn::PDF::RenderState::Pop", "Nothing was saved");
    const Saved& v = m_saved.back();
    m_channels = v.channels;
    m_bytes_per_pixel = v.bytes_per_pixel;
    m_const_alpha = v.const_alpha;
    m_alpha_in_color = v.alpha_in_color;
    m_alpha_is_shape = v.alpha_is_shape;
    m_soft_mask_active = v.soft_mask_active;
    m_soft_mask_outside = v.soft_mask_outside;
    m_knockout = v.knockout;
    m_group_alpha = v.group_alpha;
    m_group_shape = v.group_shape;
    m_soft_mask = v.soft_mask;
    m_colorant_count = v.colorant_count;
    m_saved.pop_back();
}

void RenderState::Reset()
{
    m_fill_overprint = 0;
    m_overprint_mode = 0;
    m_paint_mode = 1;
    m_source_components = -1;
}

void RenderState::SetTarget(Raster::RenderingBuffer* target, unsigned bytes_per_pixel,
                            unsigned channels)
{
    MVN_ASSERT(channels >= 1 && channels < Raster::DeviceColor::kMaxChannels &&
                   bytes_per_pixel >= channels &&
                   bytes_per_pixel <= Raster::DeviceColor::kMaxChannels,
               "mvn::PDF::RenderState::SetTarget", "Unsupported pixel layout");
    m_target = target;
    m_bytes_per_pixel = bytes_per_pixel;
    m_channels = channels;
}

void RenderState::SetBlendFunction(int index)
{
    int c =
        index >= 0 && index < 29 ? static_cast<int>(kIndexToCase[index]) : static_cast<int>(k_none);
    if (c == k_normal) {
        if (m_channels == 1)
            c = k_normal1;
        else if (m_channels == 3)
            c = k_normal3;
        else if (m_channels == 4)
            c = k_normal4;
    } else if (c >= k_luminosity && c <= k_color && m_channels != 3 && m_channels != 4) {
        c = k_none;
    }
    m_blend_case = c;
    m_blend = kCaseFunction[c];
}

void RenderState::SetBlendCallback(BlendFunction f)
{
    m_blend = f;
    m_blend_case = k_custom;
    for (int c = 0; c < k_custom; ++c) {
        if (kCaseFunction[c] == f) {
            m_blend_case = c;
            break;
        }
    }
}

void RenderState::UpdateFastPath()
{
    const bool normal = (m_blend_case == k_normal1 && m_channels == 1) ||
                        (m_blend_case == k_normal3 && m_channels == 3) ||
                        (m_blend_case == k_normal4 && m_channels == 4);
    const bool fast = m_fill_overprint == 0 && m_paint_mode != 0 && !HasColorants() &&
                      !m_soft_mask && !m_knockout && !m_group_shape && !m_group_alpha &&
                      m_alpha_is_shape == 0 && (m_alpha_in_color || m_const_alpha == 255) && normal;
    m_fast_path = fast ? 1 : 0;
}

void RenderState::BlendHLine(int x, int y, unsigned len, const std::uint8_t* colour, unsigned cover)
{
    if (cover == 0) return;
    std::uint8_t* p = m_target->RowPtr(y) + static_cast<std::ptrdiff_t>(x) * m_bytes_per_pixel;
    switch (RenderStateAccess::FastLayout(*this)) {
    case 3: FastHLine<3>(p, len, colour, cover); return;
    case 4: FastHLine<4>(p, len, colour, cover); return;
    case 1: FastHLine<1>(p, len, colour, cover); return;
    default: RenderStateAccess::Generic(*this, p, x, y, len, colour, 0, nullptr, cover);
    }
}

void RenderState::BlendSolidHSpan(int x, int y, unsigned len, const std::uint8_t* colour,
                                  const std::uint8_t* covers)
{
    std::uint8_t* p = m_target->RowPtr(y) + static_cast<std::ptrdiff_t>(x) * m_bytes_per_pixel;
    switch (RenderStateAccess::FastLayout(*this)) {
    case 3: FastSolidHSpan<3>(p, len, colour, covers); return;
    case 4: FastSolidHSpan<4>(p, len, colour, covers); return;
    case 1: FastSolidHSpan<1>(p, len, colour, covers); return;
    default: RenderStateAccess::Generic(*this, p, x, y, len, colour, 0, covers, 0);
    }
}

void RenderState::BlendColorHSpan(int x, int y, unsigned len, const Raster::DeviceColor* colours,
                                  const std::uint8_t* covers, unsigned cover)
{
    if (!covers && cover == 0) return;
    std::uint8_t* p = m_target->RowPtr(y) + static_cast<std::ptrdiff_t>(x) * m_bytes_per_pixel;
    switch (RenderStateAccess::FastLayout(*this)) {
    case 3: FastColorHSpan<3>(p, len, colours, covers, cover); return;
    case 4: FastColorHSpan<4>(p, len, colours, covers, cover); return;
    case 1: FastColorHSpan<1>(p, len, colours, covers, cover); return;
    default:
        RenderStateAccess::Generic(*this, p, x, y, len, colours->c, sizeof(Raster::DeviceColor),
                                   covers, cover);
    }
}

void RenderState::CompositePixel(std::uint8_t* dst, const std::uint8_t* src, unsigned cover)
{
    const std::ptrdiff_t offset = dst - m_target->RowPtr(0);
    const int stride = m_target->GetStride();
    std::ptrdiff_t row = stride ? offset / stride : 0;
    std::ptrdiff_t rest = offset - row * stride;
    if (rest < 0) {  // a bottom-up buffer: the division rounded toward zero
        row += stride > 0 ? -1 : 1;
        rest = offset - row * stride;
    }
    const int x = static_cast<int>(rest / static_cast<std::ptrdiff_t>(m_bytes_per_pixel));
    RenderStateAccess::kRuns[m_blend_case](*this, dst, x, static_cast<int>(row), 1, src, 0, nullptr,
                                           cover, false);
}

}  // namespace PDF
}  // namespace mvn

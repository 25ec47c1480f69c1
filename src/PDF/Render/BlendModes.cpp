/*
 * Turns a premultiplied source and destination pixel into new destination colour bytes, one
 * routine per blend mode, leaving the alpha byte alone. The separable modes pass a per-channel
 * formula to Separable; several add Outside to a term for the overlap of both alphas. The
 * non-separable modes share BlendNonSeparable, which un-premultiplies both colours, shapes them
 * with SetLuminosity and SetSaturation, and weights the result back by alpha in
 * CompositeBlendResult. BlendGrayHSpan stands apart: it mixes values that are not premultiplied
 * into a buffer without alpha.
 */
#include "PDF/Render/BlendModes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

inline std::uint8_t Byte(unsigned v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); }

// The separable routines share one loop: f(s, d, sa, da) gives the new destination byte.
template <class Formula>
inline void Separable(std::uint8_t* d, const std::uint8_t* s, unsigned n, Formula f)
{
    const int sa = s[n];
    const int da = d[n];
    for (unsigned i = 0; i < n; ++i)
        d[i] = f(static_cast<int>(s[i]), static_cast<int>(d[i]), sa, da);
}

// s (255 - da) + d (255 - sa): the parts of source and destination outside the other's alpha.
inline int Outside(int s, int d, int sa, int da) { return s * (255 - da) + d * (255 - sa); }

// HardLight with the roles given: a is the byte that selects the branch against its alpha aa.
inline std::uint8_t HardLightTerm(int a, int aa, int b, int ba)
{
    // The lower branch is 2ab plus the Outside terms, gathered into two products. With both alphas
    // 255, a = 64 and b = 200 give 200 * 128 / 255 = 100, while a = 200 and b = 100 take the other
    // branch and give 188.
    if (2 * a < aa) return Div255Clamp(b * (255 - aa + 2 * a) + a * (255 - ba));
    return Div255Clamp(Outside(a, b, aa, ba) + aa * ba - 2 * (ba - b) * (aa - a));
}

}  // namespace

void BlendNormal1(std::uint8_t* d, const std::uint8_t* s, unsigned)
{
    BlendNormalChannels(d, s, 1, s[1]);
}
void BlendNormal3(std::uint8_t* d, const std::uint8_t* s, unsigned)
{
    BlendNormalChannels(d, s, 3, s[3]);
}
void BlendNormal4(std::uint8_t* d, const std::uint8_t* s, unsigned)
{
    BlendNormalChannels(d, s, 4, s[4]);
}

void BlendNormal(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    if (s[n] == 0) return;
    BlendNormalChannels(d, s, n, s[n]);
}

void BlendMultiply(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    // This is s * d plus Outside, with s * d folded into the first product. A white source of half
    // alpha (s = sa = 128) over an opaque 100 gives 100 * 255 / 255, so the destination stays 100.
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        return Div255Clamp(s * (d + 255 - da) + d * (255 - sa));
    });
}

void BlendScreen(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    // The alphas cancel out of this formula. The rounded product never exceeds s or d, so the
    // unsigned subtraction cannot wrap.
    Separable(d, s, n, [](int s, int d, int, int) {
        return Byte(static_cast<unsigned>(s + d) - Div255(static_cast<unsigned>(s * d)));
    });
}

void BlendOverlay(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    // HardLight with source and destination exchanged.
    Separable(d, s, n, [](int s, int d, int sa, int da) { return HardLightTerm(d, da, s, sa); });
}

void BlendDarken(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    // Cross-multiplying by the other alpha compares the two colours at a common scale without
    // dividing.
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        return Div255Clamp(Outside(s, d, sa, da) + std::min(s * da, d * sa));
    });
}

void BlendLighten(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        return Div255Clamp(Outside(s, d, sa, da) + std::max(s * da, d * sa));
    });
}

void BlendColorDodge(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        // A destination without colour stays without it: only the source part outside the
        // destination's alpha remains.
        if (d == 0) return Div255Clamp(s * (255 - da));
        // True when the colours s / sa and d / da add up to less than 1. It keeps q below sa * da,
        // and s < sa keeps the divisor above 0. Opaque s = 100 and d = 50 give q = 20975, which
        // becomes 82.
        if (s * da + d * sa < sa * da && s < sa) {
            const unsigned q = static_cast<unsigned>(sa * sa * d) / static_cast<unsigned>(sa - s);
            return Div255Clamp(static_cast<int>(q) + Outside(s, d, sa, da));
        }
        return Div255Clamp(sa * da + Outside(s, d, sa, da));
    });
}

void BlendColorBurn(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        if (d == 255) return static_cast<std::uint8_t>(255);
        // The first test makes the bracket below positive before its unsigned cast, and the second
        // protects the division. Opaque s = 200 and d = 100 give q = 255 * 11475 / 200 = 14630,
        // which becomes 57.
        if (s * da + d * sa > sa * da && s > 0) {
            const unsigned q =
                static_cast<unsigned>(sa * (d * sa + s * da - sa * da)) / static_cast<unsigned>(s);
            return Div255Clamp(static_cast<int>(q) + Outside(s, d, sa, da));
        }
        return Div255Clamp(Outside(s, d, sa, da));
    });
}

void BlendHardLight(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n, [](int s, int d, int sa, int da) { return HardLightTerm(s, sa, d, da); });
}

void BlendSoftLight(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        const double S = s / 255.0;
        const double D = d / 255.0;
        const double as = sa / 255.0;
        const double ab = da / 255.0;
        const double Dn = ab > 0 ? D / ab : 0.0;  // the destination colour, not premultiplied
        double T;
        // At 2 * S == as the terms in (2 * S - as) vanish and T is D * as, so over an opaque
        // destination such a source changes nothing.
        if (2 * S < as)
            T = D * (as + (2 * S - as) * (1 - Dn));
        else if (8 * D <= ab)
            T = D * (as + (2 * S - as) * (1 - Dn) * (3 - 8 * Dn));
        else
            T = D * as + (ab * std::sqrt(Dn) - D) * (2 * S - as);
        const double R = S * (1 - ab) + T + D * (1 - as);
        const double v = 255 * R + 0.5;
        if (!(v > 0)) return static_cast<std::uint8_t>(0);
        return static_cast<std::uint8_t>(v >= 255 ? 255 : static_cast<int>(v));
    });
}

void BlendDifference(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n, [](int s, int d, int sa, int da) {
        // m is the smaller colour weighted by both alphas. Opaque 200 and 50 give m = 50 and 200 +
        // 50 - 100 = 150.
        const int m = Div255Clamp(std::min(s * da, d * sa));
        const int v = s + d - 2 * m;
        return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    });
}

void BlendExclusion(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    Separable(d, s, n,
              [](int s, int d, int, int) { return Div255Clamp(255 * (s + d) - 2 * s * d); });
}

// ---- Non-separable ----

void SetLuminosity(int* out, const int* q, const int* p)
{
    // The weights are those of Lum and add up to 256, so adding delta to every channel moves the
    // luminosity by about delta.
    const int delta = ((p[0] - q[0]) * 28 + (p[1] - q[1]) * 151 + (p[2] - q[2]) * 77 + 128) >> 8;
    int g[3];
    for (int i = 0; i < 3; ++i) g[i] = q[i] + delta;
    // Each g lies in -255..510, where bit 8 is set exactly for values below 0 or above 255, so one
    // test covers both sides of all three channels.
    if (((g[0] | g[1] | g[2]) & 0x100) == 0) {
        for (int i = 0; i < 3; ++i) out[i] = g[i];
        return;
    }
    // One side overflows; scale the colour toward its luminosity until it fits. The side that
    // overflows is the side delta moved to, so the divisor is never 0.
    const int l = Lum(p);
    long long r;
    if (delta > 0)
        r = (static_cast<long long>(255 - l) << 16) / (std::max({g[0], g[1], g[2]}) - l);
    else
        r = (static_cast<long long>(l) << 16) / (l - std::min({g[0], g[1], g[2]}));
    // r is a 16.16 factor and 0x8000 rounds. For q = (0, 0, 255) and p = (128, 128, 128), delta is
    // 51, g is (51, 51, 306) and the result is (73, 73, 255), again of luminosity 128.
    for (int i = 0; i < 3; ++i) out[i] = l + static_cast<int>(((g[i] - l) * r + 0x8000) >> 16);
}

void SetSaturation(int* out, const int* c, const int* s)
{
    const int cmax = std::max({c[0], c[1], c[2]});
    const int cmin = std::min({c[0], c[1], c[2]});
    // A grey has no spread to stretch, and the division by cmax - cmin below would fail.
    if (cmax == cmin) {
        out[0] = out[1] = out[2] = c[1];
        return;
    }
    const int smax = std::max({s[0], s[1], s[2]});
    const int smin = std::min({s[0], s[1], s[2]});
    // Ratio of the wanted spread to the present one; scaling around l changes the spread but holds
    // the luminosity.
    const long long r = (static_cast<long long>(smax - smin) << 16) / (cmax - cmin);
    const int l = Lum(c);
    int g[3];
    for (int i = 0; i < 3; ++i) g[i] = l + static_cast<int>(((c[i] - l) * r + 0x8000) >> 16);
    if (((g[0] | g[1] | g[2]) & 0x100) == 0) {
        for (int i = 0; i < 3; ++i) out[i] = g[i];
        return;
    }
    const int gmax = std::max({g[0], g[1], g[2]});
    const int gmin = std::min({g[0], g[1], g[2]});
    long long k1 = 0x10000;
    long long k2 = 0x10000;
    if (gmin < 0) k1 = (static_cast<long long>(l) << 16) / (l - gmin);
    if (gmax > 255) k2 = (static_cast<long long>(255 - l) << 16) / (gmax - l);
    // Both ends can overflow at once, so the stricter factor is used. For c = (50, 100, 150) and a
    // spread of 200, g is (-10, 90, 190), and k pulls it to (0, 92, 183).
    const long long k = std::min(k1, k2);
    for (int i = 0; i < 3; ++i) out[i] = l + static_cast<int>(((g[i] - l) * k + 0x8000) >> 16);
}

void CompositeBlendResult(std::uint8_t* d, const std::uint8_t* s, const int* b, unsigned count)
{
    const int sa = s[count == 4 ? 4 : 3];
    const int da = d[count == 4 ? 4 : 3];
    // b is not premultiplied, so it is weighted by the product of both alphas, while s and d
    // already carry their own.
    const unsigned c = Div255(static_cast<unsigned>(sa * da));
    for (unsigned i = 0; i < count; ++i) {
        const int bi = b[i] < 0 ? 0 : (b[i] > 255 ? 255 : b[i]);
        const unsigned v =
            Div255Clamp(Outside(s[i], d[i], sa, da)) + Div255(static_cast<unsigned>(bi) * c);
        d[i] = Byte(v);
    }
}

namespace {

enum class NonSeparable { luminosity, hue, saturation, color };

// Un-premultiplies the first three bytes: c * 255 / a (low byte kept), unchanged when a = 255.
inline void Unpremultiply(int* out, const std::uint8_t* px, int a)
{
    for (int i = 0; i < 3; ++i)
        out[i] =
            a == 255
                ? px[i]
                : static_cast<int>(
                      (static_cast<unsigned>(px[i]) * 255u / static_cast<unsigned>(a)) & 0xFFu);
}

template <NonSeparable Mode>
void BlendNonSeparable(std::uint8_t* d, const std::uint8_t* src, unsigned n)
{
    if (n != 3 && n != 4) return;
    // Work on copies in the routines' channel order: for CMYKA, bytes 0 and 2 exchanged.
    std::uint8_t s[5];
    std::uint8_t t[5];
    for (unsigned i = 0; i <= n; ++i) {
        s[i] = src[i];
        t[i] = d[i];
    }
    if (n == 4) {
        std::swap(s[0], s[2]);
        std::swap(t[0], t[2]);
    }
    const int sa = s[n];
    const int da = t[n];
    // Leaves the destination untouched and keeps zero out of the divisions by alpha that follow.
    if (sa == 0 || da == 0) return;

    int cb[3];
    int cs[3];
    Unpremultiply(cb, t, da);
    Unpremultiply(cs, s, sa);

    int b[4];
    if constexpr (Mode == NonSeparable::luminosity) {
        SetLuminosity(b, cb, cs);
    } else if constexpr (Mode == NonSeparable::hue) {
        int tmp[3];
        SetLuminosity(tmp, cs, cb);
        // SetSaturation holds the luminosity it is given, so the destination luminosity set in tmp
        // survives this step.
        SetSaturation(b, tmp, cb);
    } else if constexpr (Mode == NonSeparable::saturation) {
        SetSaturation(b, cb, cs);
    } else {
        SetLuminosity(b, cs, cb);
    }
    if (n == 4) {
        const bool fromSource = Mode == NonSeparable::luminosity;
        // The black byte is divided by the alpha of the pixel it came from, because
        // CompositeBlendResult multiplies by alpha again.
        const unsigned k = fromSource ? s[3] : t[3];
        const unsigned a = fromSource ? static_cast<unsigned>(sa) : static_cast<unsigned>(da);
        b[3] = static_cast<int>(std::min(255u, k * 255u / a));
    }
    CompositeBlendResult(t, s, b, n);
    if (n == 4) std::swap(t[0], t[2]);

    // No colour byte may exceed the alpha the pixel will get.
    const unsigned u = static_cast<unsigned>(sa + da) - Div255(static_cast<unsigned>(sa * da));
    // Rounding in the separate terms could push a byte past u. Two alphas of 128 give u = 256 - 64
    // = 192.
    for (unsigned i = 0; i < n; ++i) d[i] = t[i] > u ? static_cast<std::uint8_t>(u) : t[i];
}

}  // namespace

void BlendLuminosity(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    BlendNonSeparable<NonSeparable::luminosity>(d, s, n);
}
void BlendHue(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    BlendNonSeparable<NonSeparable::hue>(d, s, n);
}
void BlendSaturation(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    BlendNonSeparable<NonSeparable::saturation>(d, s, n);
}
void BlendColor(std::uint8_t* d, const std::uint8_t* s, unsigned n)
{
    BlendNonSeparable<NonSeparable::color>(d, s, n);
}

// ---- One-channel targets ----

void BlendGrayHSpan(const RenderingBuffer& buffer, const GrayColor* colours, int x, int y,
                    unsigned len, const std::uint8_t* covers, unsigned cover)
{
    std::uint8_t* p = buffer.RowPtr(y) + x;
    const bool scale = covers != nullptr || cover != 255;
    for (unsigned i = 0; i < len; ++i, ++p, ++colours) {
        const unsigned a = colours->a;
        if (a == 0) {
            // Skipped pixels must still use up their cover, or later covers would shift onto the
            // wrong pixels.
            if (covers) ++covers;
            continue;
        }
        unsigned alpha = a;
        if (scale) {
            const unsigned c = covers ? *covers++ : cover;
            // Using c + 1 lets full cover keep the alpha exactly: 256 * a >> 8 is a. A cover of 0
            // gives 0.
            alpha = ((c + 1) * a) >> 8;
        }
        // The mix below divides by 256, so at alpha 255 it would turn 0 into 254 for a value of
        // 255; full alpha is copied instead.
        if (alpha == 255) {
            *p = colours->v;
        } else {
            const int v = colours->v;
            const int old = *p;
            *p = static_cast<std::uint8_t>(((v - old) * static_cast<int>(alpha) + (old << 8)) >> 8);
        }
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

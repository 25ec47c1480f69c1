#pragma once
// Per-pixel blend routines of the engine's premultiplied buffers. A routine combines one
// source colour with one destination pixel: both are n colour bytes followed by the alpha byte
// at index n, every colour byte no greater than its alpha. It rewrites the destination's colour
// bytes 0..n-1 and never writes the alpha byte; the compositing state (RenderState) calls it
// only when both alphas are non-zero, with the source already scaled by its coverage, and
// computes the destination alpha itself.
//
// Four-channel (CMYKA) buffers hold each ink as 255 - ink, so the routines treat them exactly
// like three-channel (BGRA) ones. All separable arithmetic is integer with the rounding
// division Div255; only SoftLight uses floating point.

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/RenderingBuffer.h"

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

using BlendFunction = void (*)(std::uint8_t* dst, const std::uint8_t* src, unsigned n);

// Rounding division by 255 of a product of two bytes (or a sum of such products).
inline unsigned Div255(unsigned x)
{
    const unsigned t = x + 128;
    return (t + (t >> 8)) >> 8;
}

// Signed variant, limited to 0..255 (negative sums only arise from invalid pixels).
inline std::uint8_t Div255Clamp(int x)
{
    if (x <= 0) return 0;
    const unsigned r = Div255(static_cast<unsigned>(x));
    return static_cast<std::uint8_t>(r > 255 ? 255 : r);
}

// ---- Separable routines ----

// Normal: s + d * (255 - sa) / 255, for one, three, four and any number of channels.
inline void BlendNormalChannels(std::uint8_t* d, const std::uint8_t* s, unsigned n, unsigned sa)
{
    const unsigned inv = 255 - sa;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned v = s[i] + Div255(d[i] * inv);
        d[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
}
void BlendNormal1(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendNormal3(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendNormal4(std::uint8_t* d, const std::uint8_t* s, unsigned n);
// The generic variant; returns at once for a source alpha of 0.
void BlendNormal(std::uint8_t* d, const std::uint8_t* s, unsigned n);

void BlendMultiply(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendScreen(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendOverlay(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendDarken(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendLighten(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendColorDodge(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendColorBurn(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendHardLight(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendSoftLight(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendDifference(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendExclusion(std::uint8_t* d, const std::uint8_t* s, unsigned n);

// ---- Non-separable routines (n = 3 or 4 only) ----
//
// For n = 4 the complemented cyan takes the place of red and the complemented yellow that of
// blue; the black byte is carried from the destination (Hue, Saturation, Color) or from the
// source (Luminosity). The source is never modified.
void BlendLuminosity(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendHue(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendSaturation(std::uint8_t* d, const std::uint8_t* s, unsigned n);
void BlendColor(std::uint8_t* d, const std::uint8_t* s, unsigned n);

// Luminosity of a three-byte colour (blue, green, red order): (28 C0 + 151 C1 + 77 C2 + 128) >> 8.
inline int Lum(const int* c) { return (28 * c[0] + 151 * c[1] + 77 * c[2] + 128) >> 8; }

// q gets the luminosity of p; result in out (0..255 each).
void SetLuminosity(int* out, const int* q, const int* p);
// c gets the saturation of s, keeping its own luminosity; result in out (0..255 each).
void SetSaturation(int* out, const int* c, const int* s);

// Composites a non-separable blend result b (three bytes, or four when n = 4) of source s and
// destination d into d, in the complemented-channel order the routines work in.
void CompositeBlendResult(std::uint8_t* d, const std::uint8_t* s, const int* b, unsigned count);

// ---- One-channel targets ----

// Blends len (value, alpha) colours into row y of an 8-bit buffer without alpha, from column x
// on, with per-pixel covers, or the single cover when covers is null. Not premultiplied.
void BlendGrayHSpan(const RenderingBuffer& buffer, const GrayColor* colours, int x, int y,
                    unsigned len, const std::uint8_t* covers, unsigned cover);

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

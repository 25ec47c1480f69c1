#pragma once
// Conversion formulas shared by the colour spaces, used when no colour-management engine (or
// no engine transform) is there, and the one rule for storing a component as a byte.

#include <algorithm>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Color {

// A component in 0..1 as a byte: v × 255 truncated toward zero. Values outside 0..1 (a tint
// transform or an operand may produce them) are clamped first, NaN counts as 0.
inline std::uint8_t ToByte(double v)
{
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return static_cast<std::uint8_t>(v * 255.0);
}

inline double Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// Luminance weights of RGB to gray (not clamped).
inline double RGBToGray(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

inline double CMYKToGray(const double* cmyk)
{
    return Clamp01(1.0 - cmyk[3] - 0.299 * cmyk[0] - 0.587 * cmyk[1] - 0.114 * cmyk[2]);
}

// Full black removal; `rgb` and `cmyk` may overlap.
inline void RGBToCMYK(const double* rgb, double* cmyk)
{
    const double c = Clamp01(1.0 - rgb[0]);
    const double m = Clamp01(1.0 - rgb[1]);
    const double y = Clamp01(1.0 - rgb[2]);
    const double k = std::min(c, std::min(m, y));
    cmyk[0] = c - k;
    cmyk[1] = m - k;
    cmyk[2] = y - k;
    cmyk[3] = k;
}

// The blend of the RGB values of the sixteen corners of the CMYK cube, each weighted by the
// product of the inks present at the corner and one minus those absent; clamped to 0..1.
// `cmyk` and `rgb` may overlap.
void CMYKToRGB(const double* cmyk, double* rgb);

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

/*
 * Single CalGray colours are taken through CIE XYZ to RGB, and the gray and CMYK conversions start
 * from that RGB result. The constructor must fill the white point and factors first, as they have
 * no initial values. The buffer conversions work on the bytes directly and use neither gamma nor
 * white point.
 */
#include "PDF/Color/CalGray.h"

#include <cmath>

#include "PDF/Color/CIEUtil.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/Color/ColorUtil.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

CalGray::CalGray(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    SDF::Obj* dict = obj->GetAt(1);
    ReadWhitePoint(dict, m_white, m_factors);
    ReadNumbers(dict, "BlackPoint", 3, m_black);
    ReadNumbers(dict, "Gamma", 1, &m_gamma);
}

ColorSpace::Type CalGray::GetType() { return ColorSpace::e_cal_gray; }

int CalGray::GetComponentNum() { return 1; }

void CalGray::InitColor(Common::ColorValue& color) { color.Set(0, 0.0); }

void CalGray::ToRGB(double a, double rgb[3]) const
{
    // Clamping comes first because a negative base with a fractional gamma would give NaN. With
    // gamma 2, an input of 0.5 gives t = 0.25, a quarter of the white point's X, Y and Z.
    const double t = std::pow(Clamp01(a), m_gamma);
    XYZToRGB(m_white[0] * t, m_white[1] * t, m_white[2] * t, m_factors, rgb);
}

void CalGray::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    double rgb[3];
    ToRGB(in.Get(0), rgb);
    for (int i = 0; i < 3; ++i) out.Set(i, rgb[i]);
}

void CalGray::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    double rgb[3];
    ToRGB(in.Get(0), rgb);
    out.Set(0, RGBToGray(rgb[0], rgb[1], rgb[2]));
}

void CalGray::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    double rgb[3];
    ToRGB(in.Get(0), rgb);
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetRGB2CMYKTransform()) {
            t->Transform(rgb, out.Data());
            return;
        }
    RGBToCMYK(rgb, out.Data());
}

void CalGray::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    for (std::size_t i = 0; i < len; ++i, out += 3) out[0] = out[1] = out[2] = in[i];
}

void CalGray::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    // Output grows fourfold, so the buffers must not overlap: the first pixel would overwrite the
    // next three input bytes.
    for (std::size_t i = 0; i < len; ++i, out += 4) {
        out[0] = out[1] = out[2] = 0;
        out[3] = static_cast<std::uint8_t>(255 - in[i]);
    }
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

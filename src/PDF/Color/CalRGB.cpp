/*
 * CalRGB colours become RGB by applying a gamma to each component, then the matrix to XYZ, and
 * CMYK is made from that RGB through the engine's transform or, without one, by formula. Gray is
 * weighed from the input values directly. Among the buffer conversions, RGB is a plain copy, while
 * CMYK prefers one engine call for the whole buffer to a loop over pixels.
 */
#include "PDF/Color/CalRGB.h"

#include <cmath>
#include <cstring>

#include "PDF/Color/CIEUtil.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/Color/ColorUtil.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

CalRGB::CalRGB(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    SDF::Obj* dict = obj->GetAt(1);
    ReadWhitePoint(dict, m_white, m_factors);
    ReadNumbers(dict, "BlackPoint", 3, m_black);
    ReadNumbers(dict, "Gamma", 3, m_gamma);
    ReadNumbers(dict, "Matrix", 9, m_matrix);
}

ColorSpace::Type CalRGB::GetType() { return ColorSpace::e_cal_rgb; }

int CalRGB::GetComponentNum() { return 3; }

void CalRGB::InitColor(Common::ColorValue& color)
{
    color.Set(0, 0.0);
    color.Set(1, 0.0);
    color.Set(2, 0.0);
}

void CalRGB::ToRGB(const double* abc, double rgb[3]) const
{
    const double a = std::pow(Clamp01(abc[0]), m_gamma[0]);
    const double b = std::pow(Clamp01(abc[1]), m_gamma[1]);
    const double c = std::pow(Clamp01(abc[2]), m_gamma[2]);
    const double* m = m_matrix;
    // The matrix is read in triples, one per component: input (1, 0, 0) gives X, Y, Z = m[0],
    // m[1], m[2] whatever the gammas, since 1 to a power stays 1.
    XYZToRGB(m[0] * a + m[3] * b + m[6] * c, m[1] * a + m[4] * b + m[7] * c,
             m[2] * a + m[5] * b + m[8] * c, m_factors, rgb);
}

void CalRGB::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    out.Set(0, Clamp01(RGBToGray(in.Get(0), in.Get(1), in.Get(2))));
}

void CalRGB::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    double rgb[3];
    ToRGB(in.Data(), rgb);
    for (int i = 0; i < 3; ++i) out.Set(i, rgb[i]);
}

void CalRGB::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    double rgb[3];
    ToRGB(in.Data(), rgb);
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetRGB2CMYKTransform()) {
            t->Transform(rgb, out.Data());
            return;
        }
    RGBToCMYK(rgb, out.Data());
}

void CalRGB::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    // The regions may overlap, hence memmove; identical pointers need no work.
    if (in != out) std::memmove(out, in, len);
}

void CalRGB::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetRGB2CMYKTransform()) {
            t->TransformBuffer(in, len, out);
            return;
        }
    Common::ColorValue v;
    // A trailing partial pixel is dropped: 7 input bytes give two pixels and 8 output bytes.
    for (std::size_t pixels = len / 3; pixels > 0; --pixels, in += 3, out += 4) {
        v.Set(0, in[0] / 255.0);
        v.Set(1, in[1] / 255.0);
        v.Set(2, in[2] / 255.0);
        // Passing v as both input and output works because ToRGB fills a local array before the
        // result is written.
        ConvertToCMYK(v, v);
        for (int i = 0; i < 4; ++i) out[i] = ToByte(v.Get(i));
    }
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

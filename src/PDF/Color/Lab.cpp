/*
 * Converts L*, a*, b* colours to RGB, gray and CMYK. Each conversion first asks GetTransform for
 * an engine transform and, when there is none, falls back: RGB to the CIE formulas, gray and CMYK
 * to the RGB result. Buffer conversions decode each pixel to Lab values and then take the
 * single-colour path. The white point and ranges are read in the constructor; the profile and
 * transforms are made on demand and owned by the object.
 */
#include "PDF/Color/Lab.h"

#include "PDF/Color/CIEUtil.h"
#include "PDF/Color/CMSBase.h"
#include "PDF/Color/ColorUtil.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Color {

namespace {

double ClampTo(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The inverse of the CIE Lab function: a cube from 6/29 up and a straight line below, which meet
// at about 0.008856.
double LabG(double t) { return t >= 6.0 / 29.0 ? t * t * t : (108.0 / 841.0) * (t - 4.0 / 29.0); }

}  // namespace

Lab::Lab(SDF::Obj* obj) : ColorSpaceImpl(obj)
{
    SDF::Obj* dict = obj->GetAt(1);
    ReadWhitePoint(dict, m_white, m_factors);
    ReadNumbers(dict, "BlackPoint", 3, m_black);
    double range[4];
    if (ReadNumbers(dict, "Range", 4, range)) {
        m_amin = range[0];
        m_amax = range[1];
        m_bmin = range[2];
        m_bmax = range[3];
    }
}

Lab::~Lab()
{
    for (CMS::ColorTransform* t : mp_transform) delete t;
    delete mp_profile;
}

ColorSpace::Type Lab::GetType() { return ColorSpace::e_lab; }

int Lab::GetComponentNum() { return 3; }

void Lab::InitColor(Common::ColorValue& color)
{
    color.Set(0, 0.0);
    color.Set(1, 0.0);
    color.Set(2, 0.0);
}

void Lab::InitComponentRanges(std::vector<double>& low, std::vector<double>& width)
{
    low = {0.0, m_amin, m_bmin};
    width = {100.0, m_amax - m_amin, m_bmax - m_bmin};
}

CMS::ColorTransform* Lab::GetTransform(Target target)
{
    // A failed attempt counts as tried too, so later colours go straight to the fallback without
    // asking the engine again.
    if (m_tried[target]) return mp_transform[target];
    m_tried[target] = true;
    CMS::CMSBase* engine = CMS::CMSBase::GetEngine();
    if (engine == nullptr) return nullptr;
    CMS::ColorProfile* profile = engine->CreateLabProfile(m_white[0], m_white[1], m_white[2]);
    // Each target makes a profile of its own and drops the previous one, so transforms made
    // earlier must not depend on it.
    delete mp_profile;
    mp_profile = profile;
    if (profile == nullptr) return nullptr;
    CMS::ColorProfile* dest = target == k_rgb    ? engine->GetDefaultRGBProfile()
                              : target == k_cmyk ? engine->GetDefaultCMYKProfile()
                                                 : engine->GetDefaultGrayProfile();
    if (dest) mp_transform[target] = engine->CreateTransform(profile, dest);
    return mp_transform[target];
}

void Lab::TransformScaled(CMS::ColorTransform* t, const Common::ColorValue& in,
                          Common::ColorValue& out) const
{
    const double scaled[3] = {in.Get(0) / 100.0, (in.Get(1) - m_amin) / (m_amax - m_amin),
                              (in.Get(2) - m_bmin) / (m_bmax - m_bmin)};
    t->Transform(scaled, out.Data());
}

void Lab::FormulaToRGB(const double* lab, double rgb[3]) const
{
    const double l = ClampTo(lab[0], 0.0, 100.0);
    const double a = ClampTo(lab[1], m_amin, m_amax);
    const double b = ClampTo(lab[2], m_bmin, m_bmax);
    // For L = 50 and a = b = 0, m is 66 / 116 = 0.569, and its cube gives 0.184 of the white point
    // in X, Y and Z alike.
    const double m = (l + 16.0) / 116.0;
    XYZToRGB(m_white[0] * LabG(m + a / 500.0), m_white[1] * LabG(m),
             m_white[2] * LabG(m - b / 200.0), m_factors, rgb);
}

void Lab::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::ColorTransform* t = GetTransform(k_rgb)) {
        TransformScaled(t, in, out);
        return;
    }
    double rgb[3];
    FormulaToRGB(in.Data(), rgb);
    for (int i = 0; i < 3; ++i) out.Set(i, rgb[i]);
}

void Lab::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::ColorTransform* t = GetTransform(k_gray)) {
        TransformScaled(t, in, out);
        return;
    }
    Common::ColorValue rgb;
    ConvertToRGB(in, rgb);
    out.Set(0, RGBToGray(rgb.Get(0), rgb.Get(1), rgb.Get(2)));
}

void Lab::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::ColorTransform* t = GetTransform(k_cmyk)) {
        TransformScaled(t, in, out);
        return;
    }
    ConvertToRGB(in, out);
    // From here out holds RGB, which either way to CMYK reads and overwrites in place.
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetRGB2CMYKTransform()) {
            t->Transform(out.Data(), out.Data());
            return;
        }
    RGBToCMYK(out.Data(), out.Data());
}

void Lab::PixelToLab(const std::uint8_t* in, Common::ColorValue& lab) const
{
    // The factor is 100 / 255, so byte 255 gives an L of 100 but for rounding. With the default
    // range, byte 0 of a or b gives -100 and byte 128 about 0.39.
    lab.Set(0, in[0] * 0.39215686274509);
    lab.Set(1, in[1] * (m_amax - m_amin) / 255.0 + m_amin);
    lab.Set(2, in[2] * (m_bmax - m_bmin) / 255.0 + m_bmin);
}

void Lab::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    Common::ColorValue v;
    for (std::size_t pixels = len / 3; pixels > 0; --pixels, in += 3, out += 3) {
        PixelToLab(in, v);
        // Input and output are the same value here, so the conversions must take the components
        // into locals before they write, as TransformScaled and FormulaToRGB do.
        ConvertToRGB(v, v);
        for (int i = 0; i < 3; ++i) out[i] = ToByte(v.Get(i));
    }
}

void Lab::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    Common::ColorValue v;
    for (std::size_t pixels = len / 3; pixels > 0; --pixels, in += 3, out += 4) {
        PixelToLab(in, v);
        ConvertToCMYK(v, v);
        for (int i = 0; i < 4; ++i) out[i] = ToByte(v.Get(i));
    }
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

#include "PDF/Color/DeviceCMYK.h"

#include <cstring>

#include "PDF/Color/CMSBase.h"
#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace PDF {
namespace Color {

namespace {

// The RGB values of the corners of the CMYK cube, indexed by the inks present: cyan 8,
// magenta 4, yellow 2, black 1.
constexpr double k_corners[16][3] = {
    {1, 1, 1},                 // paper
    {0.1373, 0.1216, 0.1255},  // K
    {1, 0.949, 0},             // Y
    {0.1098, 0.102, 0},        // Y K
    {0.9255, 0, 0.549},        // M
    {0.1412, 0, 0},            // M K
    {0.9294, 0.1098, 0.1412},  // M Y
    {0.1333, 0, 0},            // M Y K
    {0, 0.6784, 0.9373},       // C
    {0, 0.0588, 0.1412},       // C K
    {0, 0.651, 0.3137},        // C Y
    {0, 0.0745, 0},            // C Y K
    {0.1804, 0.1922, 0.5725},  // C M
    {0, 0, 0.0078},            // C M K
    {0.2118, 0.2119, 0.2235},  // C M Y
    {0, 0, 0},                 // C M Y K
};

}  // namespace

void CMYKToRGB(const double* cmyk, double* rgb)
{
    const double ink[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
    double r = 0, g = 0, b = 0;
    for (int corner = 0; corner < 16; ++corner) {
        double w = 1.0;
        for (int i = 0; i < 4; ++i) w *= (corner & (8 >> i)) ? ink[i] : 1.0 - ink[i];
        r += w * k_corners[corner][0];
        g += w * k_corners[corner][1];
        b += w * k_corners[corner][2];
    }
    rgb[0] = Clamp01(r);
    rgb[1] = Clamp01(g);
    rgb[2] = Clamp01(b);
}

ColorSpace::Type DeviceCMYK::GetType() { return ColorSpace::e_device_cmyk; }

int DeviceCMYK::GetComponentNum() { return 4; }

void DeviceCMYK::InitColor(Common::ColorValue& color)
{
    color.Set(0, 0.0);
    color.Set(1, 0.0);
    color.Set(2, 0.0);
    color.Set(3, 1.0);
}

// Never through the engine.
void DeviceCMYK::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    out.Set(0, CMYKToGray(in.Data()));
}

void DeviceCMYK::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetCMYK2RGBTransform()) {
            t->Transform(in.Data(), out.Data());
            return;
        }
    CMYKToRGB(in.Data(), out.Data());
}

void DeviceCMYK::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    for (int i = 0; i < 4; ++i) out.Set(i, in.Get(i));
}

void DeviceCMYK::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetCMYK2RGBTransform()) {
            t->TransformBuffer(in, len, out);
            return;
        }
    // Runs of equal pixels are common in images: the last conversion is kept.
    std::uint8_t last_in[4] = {0, 0, 0, 0};
    std::uint8_t last_out[3] = {0, 0, 0};
    bool have_last = false;
    double v[4];
    for (std::size_t pixels = len / 4; pixels > 0; --pixels, in += 4, out += 3) {
        if (!have_last || std::memcmp(in, last_in, 4) != 0) {
            for (int i = 0; i < 4; ++i) v[i] = in[i] / 255.0;
            CMYKToRGB(v, v);
            for (int i = 0; i < 3; ++i) last_out[i] = ToByte(v[i]);
            std::memcpy(last_in, in, 4);
            have_last = true;
        }
        out[0] = last_out[0];
        out[1] = last_out[1];
        out[2] = last_out[2];
    }
}

void DeviceCMYK::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    if (in != out) std::memmove(out, in, len);
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

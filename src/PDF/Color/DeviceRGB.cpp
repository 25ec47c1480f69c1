/*
 * Converts RGB colours and 8-bit RGB buffers: to RGB by copying, to gray by a formula, and to CMYK
 * through the engine's transform or, without one, through RGBToCMYK. The engine is asked again on
 * each CMYK conversion, so nothing is cached here.
 */
#include "PDF/Color/DeviceRGB.h"

#include <cstring>

#include "PDF/Color/CMSBase.h"
#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace PDF {
namespace Color {

ColorSpace::Type DeviceRGB::GetType() { return ColorSpace::e_device_rgb; }

int DeviceRGB::GetComponentNum() { return 3; }

void DeviceRGB::InitColor(Common::ColorValue& color)
{
    color.Set(0, 0.0);
    color.Set(1, 0.0);
    color.Set(2, 0.0);
}

// Never through the engine.
void DeviceRGB::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    out.Set(0, RGBToGray(in.Get(0), in.Get(1), in.Get(2)));
}

void DeviceRGB::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    const double r = in.Get(0), g = in.Get(1), b = in.Get(2);
    out.Set(0, r);
    out.Set(1, g);
    out.Set(2, b);
}

void DeviceRGB::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetRGB2CMYKTransform()) {
            t->Transform(in.Data(), out.Data());
            return;
        }
    RGBToCMYK(in.Data(), out.Data());
}

void DeviceRGB::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    // memmove allows the two buffers to overlap, and identical pointers need no copy at all.
    if (in != out) std::memmove(out, in, len);
}

void DeviceRGB::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetRGB2CMYKTransform()) {
            t->TransformBuffer(in, len, out);
            return;
        }
    // Four elements, because the array takes three RGB inputs and then receives four inks.
    double v[4];
    // Only whole pixels are converted: 8 bytes make 2 pixels, which read 6 bytes and write 8.
    for (std::size_t pixels = len / 3; pixels > 0; --pixels, in += 3, out += 4) {
        v[0] = in[0] / 255.0;
        v[1] = in[1] / 255.0;
        v[2] = in[2] / 255.0;
        // Input and output are the same array, so RGBToCMYK must read all three inputs before it
        // stores its first result.
        RGBToCMYK(v, v);
        for (int i = 0; i < 4; ++i) out[i] = ToByte(v[i]);
    }
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

/*
 * Converts single gray values and 8-bit gray samples to gray, RGB and CMYK. A conversion that can
 * use the engine looks it up again on each call and falls back to plain arithmetic when there is
 * no engine or no transform. Buffers bound for CMYK use arithmetic only, so with an engine the
 * same gray can give different inks as a buffer sample and as a single colour.
 */
#include "PDF/Color/DeviceGray.h"

#include <cstdint>

#include "PDF/Color/CMSBase.h"
#include "PDF/Color/ColorUtil.h"

namespace mvn {
namespace PDF {
namespace Color {

ColorSpace::Type DeviceGray::GetType() { return ColorSpace::e_device_gray; }

int DeviceGray::GetComponentNum() { return 1; }

void DeviceGray::InitColor(Common::ColorValue& color) { color.Set(0, 0.0); }

void DeviceGray::ConvertToGray(const Common::ColorValue& in, Common::ColorValue& out)
{
    out.Set(0, in.Get(0));
}

void DeviceGray::ConvertToRGB(const Common::ColorValue& in, Common::ColorValue& out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine()) {
        // Black and white, as the transform sees them (one byte), come out unchanged.
        const std::uint8_t byte = ToByte(in.Get(0));
        // The test is made on the byte, so a gray that only rounds to an extreme also leaves here,
        // as exactly 0.0 or 1.0 and not as its own value.
        if ((byte == 0 || byte == 255) && engine->KeepsGrayExtremes()) {
            const double g = byte / 255.0;
            out.Set(0, g);
            out.Set(1, g);
            out.Set(2, g);
            return;
        }
        if (CMS::ColorTransform* t = engine->GetGray2RGBTransform()) {
            t->Transform(in.Data(), out.Data());
            return;
        }
    }
    const double g = in.Get(0);
    out.Set(0, g);
    out.Set(1, g);
    out.Set(2, g);
}

void DeviceGray::ConvertToCMYK(const Common::ColorValue& in, Common::ColorValue& out)
{
    // The gray is copied before out is written, since the formula below clears component 0 before
    // it uses g for black.
    const double g = in.Get(0);
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetGray2CMYKTransform()) {
            t->Transform(&g, out.Data());
            return;
        }
    out.Set(0, 0.0);
    out.Set(1, 0.0);
    out.Set(2, 0.0);
    out.Set(3, 1.0 - g);
}

void DeviceGray::ConvertBufferToRGB(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    if (CMS::CMSBase* engine = CMS::CMSBase::GetEngine())
        if (CMS::ColorTransform* t = engine->GetGray2RGBTransform()) {
            t->TransformBuffer(in, len, out);
            return;
        }
    // One input byte makes three, so out needs 3 * len bytes: samples 0 and 128 become 0 0 0 128
    // 128 128.
    for (std::size_t i = 0; i < len; ++i, out += 3) out[0] = out[1] = out[2] = in[i];
}

// Never through the engine: gray becomes black ink.
void DeviceGray::ConvertBufferToCMYK(const std::uint8_t* in, std::size_t len, std::uint8_t* out)
{
    for (std::size_t i = 0; i < len; ++i, out += 4) {
        out[0] = out[1] = out[2] = 0;
        // Black ink is the complement of gray: 255 gives no ink, 200 gives 55 and 0 gives 255.
        out[3] = static_cast<std::uint8_t>(255 - in[i]);
    }
}

}  // namespace Color
}  // namespace PDF
}  // namespace mvn

#include "PDF/Render/PDFAGG/FillColor.h"

#include <cmath>
#include <cstdint>

#include "Common/Exception.h"
#include "PDF/Render/BlendModes.h"

namespace mvn {
namespace PDF {

std::uint8_t ComponentByte(double v)
{
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::floor(v * 255 + 0.5));
}

namespace {

// The base space and base colour of an Indexed colour; other spaces stay as they are.
void ResolveIndexed(const ColorSpace*& cs, const Common::ColorValue*& color, ColorSpace& base,
                    Common::ColorValue& base_color)
{
    if (cs->GetType() != ColorSpace::e_indexed) return;
    base = cs->GetBaseColorSpace();
    if (base.IsNull()) return;
    const double v = std::floor(color->Get(0) + 0.5);
    const std::uint8_t index = !(v > 0) ? 0 : (v >= 255 ? 255 : static_cast<std::uint8_t>(v));
    base_color.SetColorantCount(base.GetComponentNum());
    for (int i = 0; i < base.GetComponentNum(); ++i) base_color.Set(i, 0.0);
    cs->GetBaseColor(index, base_color);
    cs = &base;
    color = &base_color;
}

bool IsNoneSpace(const ColorSpace& cs)
{
    const ColorSpace::Type t = cs.GetType();
    return (t == ColorSpace::e_separation || t == ColorSpace::e_device_n) && cs.IsNone();
}

}  // namespace

int IsOverprintSeparation(const RenderState&, const ColorSpace&) { return 0; }

int GetOverprintMode(const RenderState& state, const ColorSpace& cs, int paint_kind)
{
    if (state.m_channels != 4) return 1;
    ColorSpace space = cs;
    if (space.GetType() == ColorSpace::e_indexed && space.GetBaseColorSpace().IsNotNull())
        space = space.GetBaseColorSpace();
    const bool cmyk = space.GetType() == ColorSpace::e_device_cmyk;
    return cmyk && paint_kind != 0 && paint_kind != 1 && paint_kind != 2 ? 3 : 4;
}

int SetFillColor(RenderState& state, const ColorSpace& cs_in, const Common::ColorValue& color_in,
                 Raster::DeviceColor& pixel, Common::ColorValue* device, double alpha,
                 bool overprint, int paint_kind)
{
    const ColorSpace* cs = &cs_in;
    const Common::ColorValue* color = &color_in;
    ColorSpace base;
    Common::ColorValue base_color;
    ResolveIndexed(cs, color, base, base_color);

    const unsigned n = state.m_channels;
    Common::ColorValue converted;
    switch (n) {
    case 1:
        cs->ConvertToGray(*color, converted);
        pixel.c[0] = ComponentByte(converted.Get(0));
        state.m_paint_mode = 1;
        break;
    case 3:
        cs->ConvertToRGB(*color, converted);
        pixel.c[0] = ComponentByte(converted.Get(2));
        pixel.c[1] = ComponentByte(converted.Get(1));
        pixel.c[2] = ComponentByte(converted.Get(0));
        state.m_paint_mode = overprint ? GetOverprintMode(state, *cs, paint_kind) : 1;
        break;
    case 4:
        if (cs->GetType() == ColorSpace::e_device_cmyk) {
            converted = *color;
            state.m_paint_mode = overprint ? GetOverprintMode(state, *cs, paint_kind) : 3;
        } else {
            cs->ConvertToCMYK(*color, converted);
            state.m_paint_mode = overprint ? GetOverprintMode(state, *cs, paint_kind) : 4;
        }
        for (unsigned i = 0; i < 4; ++i)
            pixel.c[i] = static_cast<std::uint8_t>(255 - ComponentByte(converted.Get(i)));
        break;
    default: MVN_ASSERT(false, "mvn::PDF::SetFillColor", "Unsupported pixel layout");
    }
    state.m_source_components = -1;
    if (device) *device = converted;

    const unsigned a = IsNoneSpace(*cs) ? 0 : (alpha == 1.0 ? 255 : ComponentByte(alpha));
    pixel.c[n] = static_cast<std::uint8_t>(a);
    if (a == 0) {
        for (unsigned i = 0; i < n; ++i) pixel.c[i] = 0;
    } else if (a < 255) {
        for (unsigned i = 0; i < n; ++i)
            pixel.c[i] = static_cast<std::uint8_t>(Raster::Div255(pixel.c[i] * a));
    }
    return 0;
}

}  // namespace PDF
}  // namespace mvn

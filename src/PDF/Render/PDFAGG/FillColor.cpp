/*
 * Turns a colour of a PDF colour space into the bytes of a source pixel and records in the
 * RenderState how that pixel is to be painted. SetFillColor normally converts to the output's
 * gray, RGB or CMYK. For Separation and DeviceN fills under overprint simulation it instead checks
 * with IsOverprintSeparation, reserves planes with PrepareColorantPlanes and writes tints with
 * SetColorantTints, falling back to conversion when the planes cannot be had. PrepareSpanColorants
 * does the check and the reservation alone.
 */
#include "PDF/Render/PDFAGG/FillColor.h"

#include <cmath>
#include <cstdint>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Render/BlendModes.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

std::uint8_t ComponentByte(double v)
{
    // Written so that NaN gives 0 as well. Values between round to the nearest byte: 0.5 gives
    // 128.
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::floor(v * 255 + 0.5));
}

namespace {

// The base space and base colour of an Indexed colour; other spaces stay as they are.
void ResolveIndexed(const ColorSpace*& cs, const Common::ColorValue*& color, ColorSpace& base,
                    Common::ColorValue& base_color)
{
    // On success the caller's pointers are redirected to `base` and `base_color`, which must
    // therefore live as long as the pointers are used.
    if (cs->GetType() != ColorSpace::e_indexed) return;
    base = cs->GetBaseColorSpace();
    if (base.IsNull()) return;
    // The index is rounded and clamped to a byte: 3.4 gives 3, 300 gives 255, negative values and
    // NaN give 0.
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
    // The colorant None leaves no marks, so callers give such colours an alpha of 0.
    const ColorSpace::Type t = cs.GetType();
    return (t == ColorSpace::e_separation || t == ColorSpace::e_device_n) && cs.IsNone();
}

}  // namespace

// The name of colorant i of a Separation or DeviceN space; empty when the array is damaged.
std::string_view ColorantName(const ColorSpace& cs, int i)
{
    // Element 1 of the colour space array is the name itself for Separation and an array of names
    // for DeviceN.
    SDF::Obj* o = cs.GetSDFObj();
    if (!o || !o->IsArray() || o->Size() < 2) return {};
    SDF::Obj* names = o->GetAt(1);
    if (!names) return {};
    if (cs.GetType() == ColorSpace::e_device_n) {
        if (!names->IsArray() || static_cast<int>(names->Size()) <= i) return {};
        names = names->GetAt(i);
    }
    return names && names->IsName() ? std::string_view(names->GetName()) : std::string_view();
}

int IsOverprintSeparation(const RenderState& state, const ColorSpace& cs_in)
{
    // Returns the number of colorants to paint into planes, or 0 when the colour must be converted
    // as usual. An Indexed space is judged by its base.
    if (!state.mp_colorants || !state.IsOverprintActive()) return 0;
    if (state.m_channels != 3 && state.m_channels != 4) return 0;
    ColorSpace cs = cs_in;
    if (cs.GetType() == ColorSpace::e_indexed && cs.GetBaseColorSpace().IsNotNull())
        cs = cs.GetBaseColorSpace();
    const bool cmyk = state.m_channels == 4;
    int n = 0;
    if (cs.GetType() == ColorSpace::e_separation) {
        // On RGB output a space with process colorants is converted; on CMYK output it can still
        // use planes.
        if (!cmyk && cs.GetProcessColorantMap()) return 0;
        n = 1;
    } else if (cs.GetType() == ColorSpace::e_device_n) {
        if (!cmyk && cs.GetProcessColorants()) return 0;
        n = cs.GetComponentNum();
    }
    // The source pixel holds a bounded number of colorant bytes; more go through the
    // alternate space.
    if (n <= 0 || n > Limits::kMaxPlaneComponents) return 0;
    // A single unreadable name sends the whole colour through conversion, since planes are found
    // by name.
    for (int i = 0; i < n; ++i)
        if (ColorantName(cs, i).empty()) return 0;
    return n;
}

int PrepareColorantPlanes(RenderState& state, const ColorSpace& cs)
{
    // The table is used without a null check, so IsOverprintSeparation must have accepted the
    // space first.
    ColorantTable& planes = *state.mp_colorants;
    const int n = cs.GetComponentNum();
    if (n <= 0 || n > Limits::kMaxPlaneComponents) return 0;
    const std::int32_t* process = cs.GetProcessColorantMap();
    const bool cmyk = state.m_channels == 4;
    // The process ink, 0 to 3, that colorant i stands for on CMYK output, else -1. A Separation
    // has one colorant and so reads entry 0.
    auto kind_of = [&](int i) {
        if (!cmyk || !process) return -1;
        const int k = cs.GetType() == ColorSpace::e_device_n ? static_cast<int>(process[i])
                                                             : static_cast<int>(process[0]);
        return k >= 0 && k < 4 ? k : -1;
    };

    // Colours needing more planes than the page has room for go through the alternate space.
    std::size_t missing = 0;
    // Counted before anything is added, so that a colour gets all its planes or adds none. Process
    // inks do not count towards the room needed.
    for (int i = 0; i < n; ++i)
        if (planes.Find(ColorantName(cs, i)) < 0 && kind_of(i) < 0) ++missing;
    if (!planes.HasRoomFor(missing)) return 0;

    // The components keep the colour space's order, so image samples map as colours do.
    for (int i = 0; i < n; ++i) {
        const std::string_view name = ColorantName(cs, i);
        // A plane is shared by name, so a colorant already met in another colour space is reused.
        // A new one is described by its look at full strength with the others at 0: for i = 1 of 3
        // the tints are (0, 1, 0).
        int r = planes.Find(name);
        if (r < 0) {
            Common::ColorValue full, rgb, ink;
            full.SetColorantCount(n);
            for (int j = 0; j < n; ++j) full.Set(j, j == i ? 1.0 : 0.0);
            cs.ConvertToRGB(full, rgb);
            cs.ConvertToCMYK(full, ink);
            std::uint8_t rgb_bytes[3], cmyk_bytes[4];
            for (int j = 0; j < 3; ++j) rgb_bytes[j] = ComponentByte(rgb.Get(j));
            for (int j = 0; j < 4; ++j) cmyk_bytes[j] = ComponentByte(ink.Get(j));
            r = planes.Add(name, kind_of(i), rgb_bytes, cmyk_bytes);
        }
        state.m_separation.component_map[i] = static_cast<std::uint8_t>(r);
    }
    // Taken after the loop, as the additions above may have raised the count.
    state.m_colorant_count = planes.GetCount();
    state.m_separation.used.resize(planes.GetCount());
    return n;
}

ColorSpace ColorantSpace(const ColorSpace& cs)
{
    if (cs.GetType() == ColorSpace::e_indexed && cs.GetBaseColorSpace().IsNotNull())
        return cs.GetBaseColorSpace();
    return cs;
}

int PrepareSpanColorants(RenderState& state, const ColorSpace& cs)
{
    if (IsOverprintSeparation(state, cs) <= 0) return 0;
    // The base is passed because an Indexed space has one component of its own, while planes
    // follow the colorants of its base.
    return PrepareColorantPlanes(state, ColorantSpace(cs));
}

int SetColorantTints(const ColorSpace& cs_in, const Common::ColorValue& color_in,
                     Raster::DeviceColor& pixel, double alpha, int k)
{
    const ColorSpace* cs = &cs_in;
    const Common::ColorValue* color = &color_in;
    ColorSpace base;
    Common::ColorValue base_color;
    ResolveIndexed(cs, color, base, base_color);
    // The tints, premultiplied as amounts of no ink, and the alpha after them.
    const unsigned a = IsNoneSpace(*cs) ? 0 : (alpha == 1.0 ? 255 : ComponentByte(alpha));
    // At full alpha the byte is the tint itself, 0.25 giving 64. At an alpha byte of 128 a tint of
    // 0 gives 127 and a tint of 1 stays 255. The pixel needs room for k tints and the alpha after
    // them.
    for (int i = 0; i < k; ++i) {
        const unsigned b = ComponentByte(color->Get(i));
        pixel.c[i] = static_cast<std::uint8_t>(a == 0 ? 0 : 255 - Raster::Div255((255 - b) * a));
    }
    pixel.c[k] = static_cast<std::uint8_t>(a);
    return k;
}

int GetOverprintMode(const RenderState& state, const ColorSpace& cs, int paint_kind)
{
    // Outputs other than four-channel ones get mode 1. On CMYK, mode 3 needs a DeviceCMYK colour,
    // directly or as an Indexed base, and a paint kind other than 0, 1 and 2; the rest get 4.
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
    // Separation and DeviceN colours of solid fills under overprint simulation paint their
    // colorants into planes; the colour bytes carry no ink.
    if (paint_kind == e_paint_path && !device && IsOverprintSeparation(state, *cs) > 0) {
        // A result of 0 means the planes did not fit, and the colour falls through to the
        // conversion below.
        const int k = PrepareColorantPlanes(state, *cs);
        if (k > 0) {
            state.m_paint_mode = 0;
            state.m_source_components = k;
            return SetColorantTints(*cs, *color, pixel, alpha, k);
        }
    }
    Common::ColorValue converted;
    switch (n) {
    case 1:
        cs->ConvertToGray(*color, converted);
        pixel.c[0] = ComponentByte(converted.Get(0));
        state.m_paint_mode = 1;
        break;
    case 3:
        cs->ConvertToRGB(*color, converted);
        // Colour bytes are stored blue first, so the converted components are taken in reverse.
        pixel.c[0] = ComponentByte(converted.Get(2));
        pixel.c[1] = ComponentByte(converted.Get(1));
        pixel.c[2] = ComponentByte(converted.Get(0));
        state.m_paint_mode = overprint ? GetOverprintMode(state, *cs, paint_kind) : 1;
        break;
    case 4:
        if (cs->GetType() == ColorSpace::e_device_cmyk) {
            // DeviceCMYK components are taken as they are, without a conversion that could shift
            // them.
            converted = *color;
            state.m_paint_mode = overprint ? GetOverprintMode(state, *cs, paint_kind) : 3;
        } else {
            cs->ConvertToCMYK(*color, converted);
            state.m_paint_mode = overprint ? GetOverprintMode(state, *cs, paint_kind) : 4;
        }
        // Inks are held as complements: full ink is 0, no ink 255.
        for (unsigned i = 0; i < 4; ++i)
            pixel.c[i] = static_cast<std::uint8_t>(255 - ComponentByte(converted.Get(i)));
        break;
    default: MVN_ASSERT(false, "mvn::PDF::SetFillColor", "Unsupported pixel layout");
    }
    // -1 marks a pixel without colorant tints, undoing the count an earlier plane fill may have
    // left.
    state.m_source_components = -1;
    if (device) *device = converted;

    // The alpha byte decides, not the alpha: 0.001 rounds to 0 and counts as fully transparent.
    // `device` was set before this and stays free of alpha.
    const unsigned a = IsNoneSpace(*cs) ? 0 : (alpha == 1.0 ? 255 : ComponentByte(alpha));
    pixel.c[n] = static_cast<std::uint8_t>(a);
    // Colour bytes are premultiplied, so a transparent pixel is all zeros, and 200 at an alpha
    // byte of 128 becomes 100.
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

#pragma once
// The colour of a solid fill as the compositing state paints it: a colour in its colour space
// becomes the source pixel of the state's buffer (premultiplied; blue, green, red for BGRA,
// the complements of the inks for CMYKA, grey for one-channel buffers; the alpha byte after
// the colour bytes), with the paint mode of the fill.
//
// SolidColorSetup is the set-up callable of the engine's solid fills (Raster::FillSolid): it
// converts the colour when the fill starts.

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/RenderState.h"

namespace mvn {
namespace PDF {

// What the fill paints, for the overprint rules of DeviceCMYK: 3 paths and glyphs, 1 shadings,
// 0 images.
enum PaintKind { e_paint_image = 0, e_paint_shading = 1, e_paint_path = 3 };

// A colour component as a byte: floor(v x 255 + 0.5), the component first limited to 0..1
// (NaN counts as 0).
std::uint8_t ComponentByte(double v);

// The number of colorant components a colour space paints into separation planes under
// overprint simulation; 0 when it is painted as process colour (no planes attached, a process
// Separation or DeviceN on BGRA, more components than a source pixel holds).
int IsOverprintSeparation(const RenderState& state, const ColorSpace& cs);

// Finds or adds the colorant records of a Separation or DeviceN space (process colorants on
// a CMYKA buffer go to their channels) and sets the state's component map, in component
// order. Returns the number of components, or 0 when the page has no room for the planes the
// space needs (its colours are then drawn through its alternate space).
int PrepareColorantPlanes(RenderState& state, const ColorSpace& cs);

// The space whose components a colour of `cs` carries as colorants: the base of an Indexed
// space, else `cs` itself.
ColorSpace ColorantSpace(const ColorSpace& cs);

// Under overprint simulation, the number of colorant components a span fill (image samples,
// shading colours) in `cs` paints into separation planes, with the state's colorant map
// prepared for them; 0 when its colours are device colours (not a separation space, or no room
// for its planes: then they go through the alternate space).
int PrepareSpanColorants(RenderState& state, const ColorSpace& cs);

// Writes a Separation or DeviceN colour (an Indexed one through its base) as a paint-mode-0
// source of k components, in the order of the state's colorant map: each tint premultiplied as
// an amount of no ink by `alpha` (0..1), the alpha byte at index k (0 when every colorant is
// None). Returns k.
int SetColorantTints(const ColorSpace& cs, const Common::ColorValue& color,
                     Raster::DeviceColor& pixel, double alpha, int k);

// The paint mode of a fill that carries the overprint flag: 1 for BGRA; for CMYKA 3 when the
// space (after an Indexed base) is DeviceCMYK and the paint kind is neither image nor shading,
// else 4.
int GetOverprintMode(const RenderState& state, const ColorSpace& cs, int paint_kind);

// The colour-space questions of the overprint set-up of span fills (Raster::OverprintSpanSetup)
// for images and shadings in `cs`: `spot_planes` colorant components painted into planes, as
// PrepareSpanColorants gave them (0: device colours).
struct ColorantConversions {
    const RenderState& state;
    const ColorSpace& cs;
    int spot_planes;
    int IsOverprintSeparation() const { return spot_planes; }
    // The colorant map of the space's colorants (the base of an Indexed one).
    void SetSpanColor(RenderState& st) const { PrepareColorantPlanes(st, ColorantSpace(cs)); }
    int GetOverprintMode(int flag) const { return PDF::GetOverprintMode(state, cs, flag); }
};

// Converts `color` of `cs` into the source pixel `pixel` for the state's buffer, with `alpha`
// (0..1) as its opacity, and sets the state's paint mode. `device` receives the converted
// colour (0..1 per channel; ink values for CMYKA) when given. Returns the number of colorant
// components in paint mode 0, else 0. The alpha is 0 for Separation and DeviceN colours whose
// colorants are all None.
int SetFillColor(RenderState& state, const ColorSpace& cs, const Common::ColorValue& color,
                 Raster::DeviceColor& pixel, Common::ColorValue* device, double alpha,
                 bool overprint, int paint_kind);

// The set-up of a solid fill in one colour.
struct SolidColorSetup {
    const ColorSpace& cs;
    const Common::ColorValue& color;
    double alpha;
    bool overprint;
    int paint_kind;
    int overprint_mode = 0;  // OPM of the graphics state

    void operator()(RenderState& state, Raster::DeviceColor& pixel) const
    {
        // Overprinting applies only under overprint simulation, and not under a soft mask or
        // inside a knockout group.
        const bool active = overprint && state.IsOverprintActive();
        state.m_fill_overprint = active ? 1 : 0;
        state.m_overprint_mode = active ? overprint_mode : 0;
        SetFillColor(state, cs, color, pixel, nullptr, alpha, active, paint_kind);
    }
};

}  // namespace PDF
}  // namespace mvn

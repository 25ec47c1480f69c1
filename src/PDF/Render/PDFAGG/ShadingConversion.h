#pragma once
// mvn::PDF::ShadingConversion: the colour conversion of shading drawing. A shading colour (in
// the shading's colour space) becomes a device colour of the compositing state's buffer through
// SetFillColor, as the colour samples and colour sources of the shading generators call it; a
// shading that paints colorant planes under overprint simulation gives its colorant tints.
//
// mvn::PDF::ShadingPaint: how one shading drawing paints, decided once when it starts: the
// conversion, the overprint set-up of its span fills and the channel count of its span colours.

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Render/SpanFillSetup.h"

namespace mvn {
namespace PDF {

struct ShadingConversion {
    RenderState& state;
    int colorants = 0;  // colorant components painted into planes; 0: device colours

    int operator()(const ColorSpace& cs, const Common::ColorValue& value, double alpha,
                   bool overprint, int paint_kind, Raster::DeviceColor& out) const
    {
        if (colorants > 0) return SetColorantTints(cs, value, out, alpha, colorants);
        return SetFillColor(state, cs, value, out, nullptr, alpha, overprint, paint_kind);
    }
};

struct ShadingPaint {
    // A shading in `cs` drawn with the graphics state's overprint flag and mode. Under overprint
    // simulation a Separation or DeviceN shading paints its colorants into planes (through its
    // alternate space when the page has no room for them), and the flag takes effect.
    ShadingPaint(RenderState& state, const ColorSpace& cs, bool overprint_flag, int overprint_mode)
        : space(cs),
          colorants(PrepareSpanColorants(state, cs)),
          overprint(overprint_flag && state.IsOverprintActive()),
          conversion{state, colorants},
          conversions{state, space, colorants},
          setup(Raster::ShadingSpanSetup(&conversions, overprint, overprint_mode))
    {
    }
    ShadingPaint(const ShadingPaint&) = delete;
    ShadingPaint& operator=(const ShadingPaint&) = delete;

    // Colour channels of the span colours (the alpha byte follows them).
    int GetChannels() const
    {
        return colorants > 0 ? colorants : static_cast<int>(conversion.state.m_channels);
    }

    const ColorSpace space;
    const int colorants;
    const bool overprint;  // the overprint flag, when overprint simulation is in effect
    ShadingConversion conversion;
    ColorantConversions conversions;
    Raster::OverprintSpanSetup<ColorantConversions> setup;
};

}  // namespace PDF
}  // namespace mvn

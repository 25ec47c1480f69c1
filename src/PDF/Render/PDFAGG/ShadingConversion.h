#pragma once
// mvn::PDF::ShadingConversion: the colour conversion of shading drawing. A shading colour (in
// the shading's colour space) becomes a device colour of the compositing state's buffer through
// SetFillColor, as the colour samples and colour sources of the shading generators call it.

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/RenderState.h"

namespace mvn {
namespace PDF {

struct ShadingConversion {
    RenderState& state;

    int operator()(const ColorSpace& cs, const Common::ColorValue& value, double alpha,
                   bool overprint, int paint_kind, Raster::DeviceColor& out) const
    {
        return SetFillColor(state, cs, value, out, nullptr, alpha, overprint, paint_kind);
    }
};

}  // namespace PDF
}  // namespace mvn

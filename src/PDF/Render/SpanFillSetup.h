#pragma once
// Compositing set-up of the image and shading span fills (overprint simulation). It runs as
// the set-up callable of RenderSpansClipped / DispatchSpansClipped, before the fast path is
// re-evaluated.
//
// When a colour space is given and the compositing state simulates overprint
// (IsOverprintActive), the fill's overprint flag and the graphics state's overprint mode are
// recorded in the state; when the colour space is drawn into separation planes (k of them), the
// state's span colour is set from the space with no components, the paint mode becomes 0 and
// the source component count k; otherwise, for an overprinting fill, the paint mode becomes the
// space's overprint handling code. Without a colour space, or without overprint simulation,
// only the fill's overprint flag is cleared.
//
// The conversions of the colour space belong to the page renderer and come in as an object:
//   int IsOverprintSeparation()      separation planes the space is drawn into (0: process)
//   void SetSpanColor(RenderState&)  the state's span colour from the space, no components
//   int GetOverprintMode(int flag)   the space's overprint handling code (1, 3 or 4)
// Images ask GetOverprintMode with flag 0, shadings (Gouraud triangles included) with 1.

#include "PDF/Render/RenderState.h"

namespace mvn {
namespace PDF {
namespace Raster {

template <class Conversions>
class OverprintSpanSetup {
public:
    // conversions is null when the fill has no colour space.
    OverprintSpanSetup(Conversions* conversions, bool overprint, int overprint_mode, int mode_flag)
        : mp_conversions(conversions),
          m_overprint(overprint),
          m_overprint_mode(overprint_mode),
          m_mode_flag(mode_flag)
    {
    }

    void operator()(RenderState& state) const
    {
        if (!mp_conversions || !state.IsOverprintActive()) {
            state.m_fill_overprint = 0;
            return;
        }
        state.m_fill_overprint = m_overprint ? 1 : 0;
        state.m_overprint_mode = m_overprint_mode;
        const int planes = mp_conversions->IsOverprintSeparation();
        if (planes > 0) {
            mp_conversions->SetSpanColor(state);
            state.m_paint_mode = 0;
            state.m_source_components = planes;
        } else if (m_overprint) {
            state.m_paint_mode = mp_conversions->GetOverprintMode(m_mode_flag);
        }
    }

private:
    Conversions* mp_conversions;
    bool m_overprint;
    int m_overprint_mode;
    int m_mode_flag;
};

// The set-up of image fills (types 1 to 12).
template <class Conversions>
OverprintSpanSetup<Conversions> ImageSpanSetup(Conversions* conversions, bool overprint,
                                               int overprint_mode)
{
    return OverprintSpanSetup<Conversions>(conversions, overprint, overprint_mode, 0);
}

// The set-up of shading fills: axial, radial, function-based, Gouraud triangles and solid
// shading colour. Gouraud triangles pass the graphics state's fill overprint flag.
template <class Conversions>
OverprintSpanSetup<Conversions> ShadingSpanSetup(Conversions* conversions, bool overprint,
                                                 int overprint_mode)
{
    return OverprintSpanSetup<Conversions>(conversions, overprint, overprint_mode, 1);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// The colour samples of an axial or radial shading for one draw: sample i (0..n) is the
// shading's colour at t = i * (t1 - t0) / n + t0, converted to a device colour by the page's
// fill-colour conversion, computed the first time it is asked and kept for the rest of the draw.
// The shading's function is thus evaluated at most n + 1 times per draw.
//
// Conversion is the renderer's fill-colour conversion, called as
//   int conversion(const ColorSpace& space, const Common::ColorValue& value, double alpha,
//                  bool overprint, int mode, DeviceColor& out)
// (the result, the index of the alpha byte, is not used here). Its exceptions, and those of the
// shading's function, leave GetColor.

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Shading.h"

#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

template <class Conversion>
class ShadingColorCache {
public:
    // n is limited to 1..kMaxShadingSamples like the generators' counts; the shading and the
    // conversion must outlive the cache.
    ShadingColorCache(int n, double start, double span, Conversion& conversion, bool overprint,
                      const Shading& shading)
        : mp_shading(&shading),
          mp_conversion(&conversion),
          m_overprint(overprint),
          m_color_space(shading.GetColorSpace()),
          m_span(span),
          m_start(start),
          m_value(0, 0, 0, 0),
          m_count(static_cast<unsigned>(LimitSampleCount(n))),
          m_colours(m_count + 1),
          m_filled(m_count + 1, 0)
    {
    }
    ShadingColorCache(const ShadingColorCache&) = delete;
    ShadingColorCache& operator=(const ShadingColorCache&) = delete;

    unsigned GetCount() const { return m_count; }
    int GetConversionMode() const { return m_conversion_mode; }
    bool IsFilled(int i) const { return m_filled[Clamp(i)] != 0; }

    // The colour of sample i; indices outside 0..n read the nearest end.
    const DeviceColor& GetColor(int i)
    {
        const unsigned k = Clamp(i);
        if (!m_filled[k]) Fill(k);
        return m_colours[k];
    }

private:
    unsigned Clamp(int i) const
    {
        return i < 0 ? 0u
                     : (static_cast<unsigned>(i) > m_count ? m_count : static_cast<unsigned>(i));
    }

    void Fill(unsigned k)
    {
        const double t = static_cast<double>(k) * m_span / static_cast<double>(m_count) + m_start;
        mp_shading->GetColor(t, m_value);
        m_colour = DeviceColor{};
        (*mp_conversion)(m_color_space, m_value, 1.0, m_overprint, m_conversion_mode, m_colour);
        m_colours[k] = m_colour;
        m_filled[k] = 1;
    }

    const Shading* mp_shading;
    Conversion* mp_conversion;
    bool m_overprint;
    int m_conversion_mode = 1;
    ColorSpace m_color_space;
    double m_span;
    double m_start;
    Common::ColorValue m_value;
    DeviceColor m_colour{};
    unsigned m_count;
    // Samples 0..n and whether each is computed yet; a dense table, as n follows the device
    // size of the gradient.
    std::vector<DeviceColor> m_colours;
    std::vector<std::uint8_t> m_filled;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

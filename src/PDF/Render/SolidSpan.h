#pragma once
// Span generator of one colour: every pixel of a span gets the same span colour (a shading of
// unknown type is filled this way with its Background colour, or a default gray).

#include "PDF/Render/DeviceColor.h"

namespace mvn {
namespace PDF {
namespace Raster {

class SolidSpan {
public:
    explicit SolidSpan(const DeviceColor& colour) : m_colour(colour) {}

    const DeviceColor& GetColor() const { return m_colour; }

    void Prepare() {}

    void Generate(DeviceColor* colours, int, int, unsigned len)
    {
        for (unsigned i = 0; i < len; ++i) colours[i] = m_colour;
    }

private:
    DeviceColor m_colour;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

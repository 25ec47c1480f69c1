#pragma once
// One-bit image source with two device colours: a set bit reads colour 0, a clear bit
// colour 1. The generators read the chosen record like a pixel of decoded rows (its colour
// bytes, then the alpha byte at the colour channel count).

#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/OneBitRows.h"

#include <cstddef>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class StencilColorSource {
public:
    static constexpr bool kValueSource = false;

    StencilColorSource(const DeviceColor& colour0, const DeviceColor& colour1, int width,
                       int height, int stride, const std::uint8_t* data, std::size_t size)
        : m_bits(width, height, stride, data, size), m_colour{colour0, colour1}
    {
    }

    // The Decode pair of the two colours: 0 and 1 without one, else each clamped to 0..1.
    static void DecodeValues(bool has_pair, double& d0, double& d1)
    {
        if (!has_pair) {
            d0 = 0;
            d1 = 1;
            return;
        }
        d0 = Clamp(d0);
        d1 = Clamp(d1);
    }

    bool IsComplete() const { return m_bits.IsComplete(); }
    const DeviceColor& GetColor0() const { return m_colour[0]; }
    const DeviceColor& GetColor1() const { return m_colour[1]; }

    const std::uint8_t* Span(int x, int y, unsigned)
    {
        m_x = m_x0 = x;
        m_y = y;
        return Value();
    }
    const std::uint8_t* NextX()
    {
        ++m_x;
        return Value();
    }
    const std::uint8_t* NextY()
    {
        ++m_y;
        m_x = m_x0;
        return Value();
    }

private:
    static double Clamp(double d) { return !(d > 0) ? 0.0 : (d > 1 ? 1.0 : d); }

    const std::uint8_t* Value() const { return m_colour[m_bits.Bit(m_x, m_y) ? 0 : 1].c; }

    OneBitRows m_bits;
    DeviceColor m_colour[2];
    int m_x = 0;
    int m_x0 = 0;
    int m_y = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

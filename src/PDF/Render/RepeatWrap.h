#pragma once
// The repeat rule of one axis of a tiling pattern's tile: a cell repeats every `step` units of
// the interpolated space while the tile holds `size` pixels per cell (step and size need not be
// equal). Map(v) gives the tile pixel of position v: the fractional part f of v / step, then
// floor(f * size + 0.5), an index equal to size wrapping to 0, so every v (negative ones
// included) lands in 0..size-1.
//
// A step of 0, a non-finite step or one beyond Limits::kMaxTileStep counts as no step: every
// position reads index 0. So does a position whose quotient is not finite.

#include "Common/Limits.h"

#include <cmath>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

class RepeatWrap {
public:
    RepeatWrap(unsigned size, double step)
        : m_size(size),
          m_step(step),
          m_zero_step(!(std::fabs(step) > 0 && std::fabs(step) <= Limits::kMaxTileStep))
    {
    }

    unsigned GetSize() const { return m_size; }
    double GetStep() const { return m_step; }
    bool IsZeroStep() const { return m_zero_step; }
    unsigned GetValue() const { return m_value; }

    unsigned Map(int v)
    {
        m_value = 0;
        if (m_zero_step) return 0;
        const double w = v / m_step;
        const double f = w - std::floor(w);
        const double index = std::floor(f * m_size + 0.5);
        if (index >= 0 && index < m_size) m_value = static_cast<unsigned>(index);
        return m_value;
    }

    unsigned Next()
    {
        if (++m_value >= m_size) m_value = 0;
        return m_value;
    }

private:
    unsigned m_size;
    unsigned m_value = 0;
    double m_step;
    bool m_zero_step;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

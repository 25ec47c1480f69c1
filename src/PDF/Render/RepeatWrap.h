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
#include <vector>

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
        Kept* kept = m_kept.empty() ? nullptr : &m_kept[static_cast<unsigned>(v) & m_kept_mask];
        if (kept && kept->index >= 0 && kept->v == v) return m_value = kept->index;
        m_value = 0;
        if (!m_zero_step) {
            const double w = v / m_step;
            const double f = w - std::floor(w);
            const double index = std::floor(f * m_size + 0.5);
            if (index >= 0 && index < m_size) m_value = static_cast<unsigned>(index);
        }
        if (kept) *kept = Kept{v, static_cast<std::int32_t>(m_value)};
        return m_value;
    }

    // Keeps the index of every position mapped, for at least `positions` consecutive positions
    // at once (at most 65536): a fill maps the same positions on row after row, and every
    // pixel maps its column twice.
    void KeepIndices(unsigned positions)
    {
        unsigned n = 1;
        while (n < positions && n < kMostKept) n *= 2;
        m_kept.assign(n, Kept{0, -1});
        m_kept_mask = n - 1;
    }

    unsigned Next()
    {
        if (++m_value >= m_size) m_value = 0;
        return m_value;
    }

private:
    static constexpr unsigned kMostKept = 65536;
    struct Kept {
        std::int32_t v;
        std::int32_t index;  // -1: none kept
    };

    unsigned m_size;
    unsigned m_value = 0;
    std::vector<Kept> m_kept;  // by position modulo its size
    unsigned m_kept_mask = 0;
    double m_step;
    bool m_zero_step;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

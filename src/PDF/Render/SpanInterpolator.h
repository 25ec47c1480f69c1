#pragma once
// Interpolator of pixel positions along a span: each pixel centre of a run is transformed
// exactly by an affine matrix (device pixels to the generator's space) and rounded to 1/256
// pixel. Span generators begin it at the centre of the first pixel of every run and advance it
// once per pixel. A pixel's position depends on the pixel alone, not on where its run begins or
// ends: a part of a page (an exposed strip, a tile, a band) samples images and shadings exactly
// as the whole page does.
//
// Positions are 64-bit, limited to +-kMaxPosition (2^30 pixels: a whole-pixel coordinate and
// the footprint around it stay within int), and a matrix that yields a non-finite position
// gives 0, so that no integer conversion overflows whatever the matrix.
//
// The rounding is part of the type: SpanInterpolator rounds to the nearest 1/256 step (half away
// from zero), FlooredSpanInterpolator takes the step at or below the exact position. Nearest
// sampling reads the pixel the centre lies in through floored positions however many device
// pixels a pixel of the generator's space spans (rounded, a centre within 1/512 of a pixel
// before an edge reads the pixel past it, which moves the edge by 1/512 of that span). A
// generator picks the rounding when it is set up, so that its stepping loops test none.

#include "Common/Limits.h"
#include "Common/Matrix2D.h"

#include <cmath>
#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

template <bool kFloor>
class BasicSpanInterpolator {
public:
    static constexpr int kSubpixelShift = 8;
    static constexpr int kSubpixelScale = 1 << kSubpixelShift;
    static constexpr int kSubpixelMask = kSubpixelScale - 1;
    static constexpr std::int64_t kMaxPosition = std::int64_t{1} << 38;
    // Every sample of the largest image the renderer draws has a position of its own.
    static_assert(Limits::kMaxImageSide * kSubpixelScale < kMaxPosition);

    // The matrix must outlive the interpolator.
    explicit BasicSpanInterpolator(const Common::Matrix2D& matrix) : mp_matrix(&matrix) {}
    // An interpolator of the other rounding over `other`'s matrix and offset (to be begun).
    template <bool kOther>
    explicit BasicSpanInterpolator(const BasicSpanInterpolator<kOther>& other)
        : mp_matrix(other.mp_matrix), m_ox(other.m_ox), m_oy(other.m_oy)
    {
    }

    const Common::Matrix2D& GetMatrix() const { return *mp_matrix; }
    void SetMatrix(const Common::Matrix2D& matrix) { mp_matrix = &matrix; }

    // Positions from the next Begin on are those of the matrix less (x, y) whole pixels of the
    // generator's space, taken off after rounding: a generator reading a part of an image that
    // starts at (x, y) reads each pixel as one reading the whole image does.
    void SetOffset(std::int64_t x, std::int64_t y)
    {
        m_ox = x * kSubpixelScale;
        m_oy = y * kSubpixelScale;
    }

    // Whether a pixel of the space `matrix` maps device pixels into spans more than
    // kFloorSpan device pixels along one of its axes, so that rounding its positions to 1/256
    // of it moves its edges by more than 1/8 pixel.
    static bool SpansManyPixels(const Common::Matrix2D& matrix)
    {
        const double across = std::hypot(matrix.m_a, matrix.m_c);
        const double down = std::hypot(matrix.m_b, matrix.m_d);
        return across * kFloorSpan < 1 || down * kFloorSpan < 1;
    }

    // Starts a run of len pixels at (x, y) (device pixels, usually a pixel centre).
    void Begin(double x, double y, unsigned len)
    {
        // The matrix scaled to 1/256 pixel: scaling by a power of two is exact, so the sums
        // below are the matrix product times 256 to the bit.
        const Common::Matrix2D& m = *mp_matrix;
        constexpr double s = kSubpixelScale;
        m_ax = m.m_a * s;
        m_bx = m.m_b * s;
        m_cy_x = m.m_c * s * y;
        m_cy_y = m.m_d * s * y;
        m_hx = m.m_h * s;
        m_hy = m.m_v * s;
        m_px = x;
        // The positions are linear along the run: when both ends are finite and in range, so is
        // every pixel between them. They are then stepped in fixed point from the row's
        // position at column 0 (same fraction of a pixel as x), which makes each position a
        // function of its column whatever run it is in.
        const double column = std::floor(x);
        const double last = x + (len > 0 ? len - 1 : 0);
        m_fixed = std::fabs(column) < kMaxColumn && std::fabs(m_ax) < kMaxStep &&
                  std::fabs(m_bx) < kMaxStep && InFixedRange(ScaledX(x)) &&
                  InFixedRange(ScaledX(last)) && InFixedRange(ScaledY(x)) &&
                  InFixedRange(ScaledY(last));
        if (!m_fixed) {
            m_x = Position(ScaledX(x)) - m_ox;
            m_y = Position(ScaledY(x)) - m_oy;
            return;
        }
        const double fraction = x - column;
        const auto start = [column](double origin, double step, std::int64_t& fixed_step) {
            fixed_step = static_cast<std::int64_t>(step * kFixedScale);
            const __int128 at =
                static_cast<__int128>(origin * kFixedScale) +
                static_cast<__int128>(fixed_step) * static_cast<std::int64_t>(column);
            return static_cast<std::int64_t>(at);
        };
        m_fx = start(m_ax * fraction + m_cy_x + m_hx, m_ax, m_step_x);
        m_fy = start(m_bx * fraction + m_cy_y + m_hy, m_bx, m_step_y);
        m_x = FromFixed(m_fx) - m_ox;
        m_y = FromFixed(m_fy) - m_oy;
    }

    // The position of the current pixel in 1/256 pixel.
    std::int64_t GetX() const { return m_x; }
    std::int64_t GetY() const { return m_y; }

    // On to the next pixel. (Inlined into every stepping loop: a call would take the address
    // of the generator's local copy, which then lives in memory that each colour byte written
    // may alias.)
    [[gnu::always_inline]] void Next()
    {
        if (m_fixed) {
            m_fx += m_step_x;
            m_fy += m_step_y;
            m_x = FromFixed(m_fx) - m_ox;
            m_y = FromFixed(m_fy) - m_oy;
        } else {
            m_px += 1;
            m_x = Position(ScaledX(m_px)) - m_ox;
            m_y = Position(ScaledY(m_px)) - m_oy;
        }
    }
    // On to the next pixel for generators that read only x (GetY is then stale).
    [[gnu::always_inline]] void NextX()
    {
        if (m_fixed) {
            m_fx += m_step_x;
            m_x = FromFixed(m_fx) - m_ox;
        } else {
            m_px += 1;
            m_x = Position(ScaledX(m_px)) - m_ox;
        }
    }

    // A coordinate in 1/256 pixel, rounded half away from zero and limited.
    static std::int64_t ToSubpixel(double v) { return Limit(v * kSubpixelScale); }

private:
    // Fixed point of the stepped positions: 32 bits below 1/256 pixel. Columns and steps are
    // limited so that a position at column 0 and every product stay within 128 bits, and the
    // positions of a run within +-kMaxFixedPosition (2^21 pixels) so that they stay within 64;
    // runs that reach further transform each pixel in double precision.
    static constexpr double kFixedScale = 4294967296.0;
    static constexpr double kMaxColumn = 1 << 30;
    static constexpr double kMaxStep = 1 << 28;
    static constexpr double kMaxFixedPosition = 1 << 29;

    template <bool>
    friend class BasicSpanInterpolator;

    // The product of the matrix and the point (px, the run's y), times 256.
    double ScaledX(double px) const { return m_ax * px + m_cy_x + m_hx; }
    double ScaledY(double px) const { return m_bx * px + m_cy_y + m_hy; }

    // Pixels of the generator's space spanning more device pixels than this along an axis are
    // worth floored positions for nearest sampling.
    static constexpr double kFloorSpan = 64;

    static bool InFixedRange(double p) { return p > -kMaxFixedPosition && p < kMaxFixedPosition; }
    // A fixed-point position in 1/256 pixel, rounded half away from zero (below zero a tie goes
    // down: the sign word, -1, takes one unit off the half), or floored.
    static std::int64_t FromFixed(std::int64_t f)
    {
        if constexpr (kFloor)
            return f >> 32;
        else
            return (f + (std::int64_t{1} << 31) + (f >> 63)) >> 32;
    }
    // A position in 1/256 pixel from double precision, rounded or floored, and limited.
    static std::int64_t Position(double p)
    {
        if constexpr (kFloor) {
            if (p == p && std::fabs(p) < static_cast<double>(kMaxPosition))
                return static_cast<std::int64_t>(std::floor(p));
        }
        return Limit(p);
    }
    static std::int64_t Limit(double p)
    {
        if (!(p == p)) return 0;
        if (p >= static_cast<double>(kMaxPosition)) return kMaxPosition;
        if (p <= -static_cast<double>(kMaxPosition)) return -kMaxPosition;
        return static_cast<std::int64_t>(p < 0 ? p - 0.5 : p + 0.5);
    }

    const Common::Matrix2D* mp_matrix;
    double m_px = 0;  // the current pixel centre's x
    double m_ax = 0;  // the matrix in 1/256 pixel, with the run's y applied
    double m_bx = 0;
    double m_cy_x = 0;
    double m_cy_y = 0;
    double m_hx = 0;
    double m_hy = 0;
    std::int64_t m_ox = 0;  // the offset, in 1/256 pixel
    std::int64_t m_oy = 0;
    bool m_fixed = false;   // stepping in fixed point
    std::int64_t m_fx = 0;  // the current position in fixed point
    std::int64_t m_fy = 0;
    std::int64_t m_step_x = 0;
    std::int64_t m_step_y = 0;
    std::int64_t m_x = 0;
    std::int64_t m_y = 0;
};

using SpanInterpolator = BasicSpanInterpolator<false>;
using FlooredSpanInterpolator = BasicSpanInterpolator<true>;

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

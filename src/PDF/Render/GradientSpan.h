#pragma once
// Span generator of axial shadings. The matrix maps device pixels into gradient space, where
// the axis runs along x from 0 to n (n colour samples of the shading); every pixel centre is
// reduced to a sample index i = trunc((gx - d1) * n / (d2 - d1)) with gx its gradient x in
// 1/16 units, d1 = 0 and d2 = round(16 n). Indices below 0 get the start colour, above n the
// end colour, the others the colour of sample i from the colour source.
//
// ColorSource: const DeviceColor& GetColor(int i) for 0 <= i <= n (ShadingColorCache).

#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/SpanInterpolator.h"

#include <cstdint>

namespace mvn {
namespace PDF {
namespace Raster {

// The sample count of a gradient limited to 1..kMaxShadingSamples (0 for NaN included).
inline int LimitSampleCount(double n)
{
    if (!(n >= 1)) return 1;
    if (n > Limits::kMaxShadingSamples) return Limits::kMaxShadingSamples;
    return static_cast<int>(n);
}

template <class ColorSource>
class GradientSpan {
public:
    // The matrix (device pixels to gradient space) and the source must outlive the generator.
    // n is limited to 1..kMaxShadingSamples.
    GradientSpan(const Common::Matrix2D& matrix, int n, const DeviceColor& start_colour,
                 const DeviceColor& end_colour, ColorSource& source)
        : m_interpolator(matrix),
          mp_source(&source),
          m_count(LimitSampleCount(n)),
          m_d1(0),
          m_d2(16 * m_count),
          m_start_colour(start_colour),
          m_end_colour(end_colour)
    {
    }

    int GetCount() const { return m_count; }
    int GetD1() const { return m_d1; }
    int GetD2() const { return m_d2; }

    void Prepare() {}

    void Generate(DeviceColor* colours, int x, int y, unsigned len)
    {
        if (len == 0) return;
        // i = (gx - d1) * n / dd truncated toward zero. With d1 = 0 and d2 = 16 n that is
        // exactly (gx - d1) / 16 in integers (-16 < gx - d1 < 0 still reads sample 0).
        const int count = m_count;
        m_interpolator.Begin(x + 0.5, y + 0.5, len);
        SpanInterpolator it = m_interpolator;  // kept in registers while bytes are written
        do {
            const std::int64_t i = ((it.GetX() >> 4) - m_d1) / 16;
            if (i < 0)
                *colours = m_start_colour;
            else if (i > count)
                *colours = m_end_colour;
            else
                *colours = mp_source->GetColor(static_cast<int>(i));
            ++colours;
            it.NextX();
        } while (--len);
    }

private:
    SpanInterpolator m_interpolator;
    ColorSource* mp_source;
    int m_count;
    std::int32_t m_d1;
    std::int32_t m_d2;
    DeviceColor m_start_colour;
    DeviceColor m_end_colour;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#pragma once
// Span generator of radial shadings. Each pixel, at its integer coordinates (no half-pixel
// offset), is mapped by the matrix into gradient space (start centre at the origin, n units per
// shading unit) and RadialParams::Calculate decides its colour: the start colour for -n, the end
// colour above n, the background for any other negative result, else sample d of the colour
// source.
//
// ColorSource: const DeviceColor& GetColor(int i) for 0 <= i <= n (ShadingColorCache).

#include "Common/Matrix2D.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Render/RadialParams.h"

namespace mvn {
namespace PDF {
namespace Raster {

template <class ColorSource>
class RadialSpan {
public:
    // dx, dy: the end centre less the start centre; n is limited to 1..kMaxShadingSamples. The
    // matrix (device pixels to gradient space) is copied; the source must outlive the generator.
    RadialSpan(double r0, double dx, double dy, double r1, const Common::Matrix2D& matrix,
               ColorSource& source, int n, const DeviceColor& start_colour,
               const DeviceColor& end_colour, const DeviceColor& background, bool extend_start,
               bool extend_end)
        : m_params(LimitSampleCount(n), r0, dx, dy, r1, extend_start, extend_end),
          mp_source(&source),
          m_start_colour(start_colour),
          m_end_colour(end_colour),
          m_background(background),
          m_count(LimitSampleCount(n)),
          m_matrix(matrix)
    {
    }

    const RadialParams& GetParams() const { return m_params; }
    int GetCount() const { return m_count; }

    void Prepare() {}

    void Generate(DeviceColor* colours, int x, int y, unsigned len)
    {
        const Common::Matrix2D& m = m_matrix;
        for (unsigned i = 0; i < len; ++i, ++x) {
            const double px = m.m_a * x + m.m_c * y + m.m_h;
            const double py = m.m_b * x + m.m_d * y + m.m_v;
            const int d = m_params.Calculate(m_count, px, py);
            if (d == -m_count)
                colours[i] = m_start_colour;
            else if (d < 0)
                colours[i] = m_background;
            else if (d > m_count)
                colours[i] = m_end_colour;
            else
                colours[i] = mp_source->GetColor(d);
        }
    }

private:
    RadialParams m_params;
    ColorSource* mp_source;
    DeviceColor m_start_colour;
    DeviceColor m_end_colour;
    DeviceColor m_background;
    int m_count;
    Common::Matrix2D m_matrix;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

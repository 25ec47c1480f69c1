/*
 * Turns shading coordinates and the shading-to-device matrix into a sample count and an inverse
 * matrix for gradient generators. Both set-ups first measure the gradient in device pixels to
 * choose n, then build the gradient-to-device matrix with a scale based on n, and finally invert
 * it. The count must therefore be limited before the scale is derived, or samples and geometry
 * would disagree.
 */
#include "PDF/Render/ShadingGeometry.h"

#include "Common/Limits.h"

#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

constexpr double kMinSamples = 50;

// At least 50, at most the limit; NaN gives 50.
int LimitSamples(double n)
{
    // The negated comparison also catches NaN, and the cap below keeps the cast within int.
    if (!(n >= kMinSamples)) return static_cast<int>(kMinSamples);
    if (n > Limits::kMaxShadingSamples) return Limits::kMaxShadingSamples;
    return static_cast<int>(n);
}

}  // namespace

double MatrixAverageScale(const Common::Matrix2D& m)
{
    const double x = 0.707106781 * (m.m_a + m.m_c);
    const double y = 0.707106781 * (m.m_b + m.m_d);
    return std::sqrt(x * x + y * y);
}

void NormalizeVector(double v[2])
{
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    if (len == 0) return;
    v[0] /= len;
    v[1] /= len;
}

GradientSetup AxialGradient(double x0, double y0, double x1, double y1,
                            const Common::Matrix2D& shading_to_device)
{
    double dx0 = x0, dy0 = y0, dx1 = x1, dy1 = y1;
    shading_to_device.Mult(dx0, dy0);
    shading_to_device.Mult(dx1, dy1);
    GradientSetup s;
    s.n = LimitSamples(std::ceil(std::hypot(dx1 - dx0, dy1 - dy0)));

    const double length = std::hypot(x1 - x0, y1 - y0);
    const double angle = std::atan2(y1 - y0, x1 - x0);
    // An axis 10 units long that covers 200 pixels gives n = 200 and k = 0.05, so gradient x = 200
    // lands on the axis end.
    const double k = length / s.n;
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    // Scaling first, then rotation, then translation, then the shading-to-device matrix.
    const Common::Matrix2D to_device = shading_to_device * Common::Matrix2D(1, 0, 0, 1, x0, y0) *
                                       Common::Matrix2D(cs, sn, -sn, cs, 0, 0) *
                                       Common::Matrix2D(k, 0, 0, k, 0, 0);
    s.matrix = to_device.Inverse();
    return s;
}

GradientSetup RadialGradient(double x0, double y0, double r0, double x1, double y1, double r1,
                             const Common::Matrix2D& shading_to_device)
{
    double dx0 = x0, dy0 = y0, dx1 = x1, dy1 = y1;
    shading_to_device.Mult(dx0, dy0);
    shading_to_device.Mult(dx1, dy1);
    // Centres 30 pixels apart with radii 10 and 25.1 at scale 2 give 30 + 30.2, so n = 60.
    // Concentric circles still get samples from the radius term.
    const double n = std::ceil(std::hypot(dx1 - dx0, dy1 - dy0)) +
                     std::fabs(r1 - r0) * MatrixAverageScale(shading_to_device);
    GradientSetup s;
    s.n = LimitSamples(std::trunc(n));
    const double k = 1.0 / s.n;
    // No rotation here: the line between the centres keeps its shading-space direction.
    const Common::Matrix2D to_device = shading_to_device * Common::Matrix2D(1, 0, 0, 1, x0, y0) *
                                       Common::Matrix2D(k, 0, 0, k, 0, 0);
    s.matrix = to_device.Inverse();
    return s;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

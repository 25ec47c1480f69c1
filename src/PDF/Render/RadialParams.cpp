/*
 * Solves, for one point, which circle between a start and an end circle passes through it, and
 * turns that circle's parameter t into a colour index. The constructor derives every coefficient
 * that does not depend on the point, so Calculate changes no state and only adds the point's own
 * terms.
 */
#include "PDF/Render/RadialParams.h"

#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

double Round(double v) { return std::trunc(v < 0 ? v - 0.5 : v + 0.5); }

// round(t n) as an index; values beyond the int range (or NaN) are limited, which keeps their
// meaning: far above n is the end colour, far below 0 no colour at all.
int Index(double t, int n)
{
    const double v = Round(t * n);
    if (v > 1073741824.0) return 1073741824;
    if (!(v > -1073741824.0)) return -1073741824;
    return static_cast<int>(v);
}

}  // namespace

RadialParams::RadialParams(double n, double r0, double dx, double dy, double r1, bool extend_start_,
                           bool extend_end_)
    : A(Round(n * r0)),
      B(Round(n * r1)),
      C(Round(n * dx)),
      D(Round(n * dy)),
      extend_start(extend_start_),
      extend_end(extend_end_)
{
    AA = A * A;
    dr = B - A;
    dr2 = dr * dr;
    Adr = A * dr;
    // Whole-number inputs keep this exact at ordinary sizes, which the a == 0 test in Calculate
    // relies on.
    a = dr2 - (C * C + D * D);
    same = dr == 0 && C == 0 && D == 0;
}

int RadialParams::Calculate(int n, double px, double py) const
{
    const int start = -n;
    const int end = 2 * n;
    const int background = Background(n);
    const double b = C * px + D * py + Adr;
    const double q = px * px + py * py;
    auto r = [&](double t) { return A + (B - A) * t; };

    if (same) return q <= AA ? start : end;

    if (a == 0) {
        // No t is left in the equation: all circles pass through the point or none does.
        if (b == 0) return q == AA ? start : background;
        const double t = (q - AA) / (2 * b);
        if (t >= 0 && t <= 1) return Index(t, n);
        if (t > 1) return extend_end && r(t) >= 0 ? Index(t, n) : background;
        if (t < 0) return extend_start && r(t) >= 0 ? start : background;
        return background;
    }

    // The equation is a t^2 + 2 b t + (AA - q) = 0. With A = 0, B = n = 100, C = D = 0 and point
    // (50, 0), disc is 25000000, t is 0.5 or -0.5, and the index is 50.
    const double disc = b * b - a * (AA - q);
    if (!(disc >= 0)) return background;
    const double s = std::sqrt(disc);
    const double t1 = (-b + s) / a;
    const double t2 = (-b - s) / a;
    // The sign of a decides which root is larger.
    const double tmax = t1 > t2 ? t1 : t2;
    const double tmin = t1 > t2 ? t2 : t1;

    // The larger t wins because later circles paint over earlier ones.
    if (tmax >= 0 && tmax <= 1) return Index(tmax, n);
    if (tmax > 1) {
        if (extend_end && r(tmax) >= 0) return end;
        if (tmin >= 0 && tmin <= 1) return Index(tmin, n);
        if (extend_end && tmin > 1 && r(tmin) >= 0) return end;
        if (tmin < 0 && r(tmin) >= 0 && extend_start) return start;
        return background;
    }
    if (tmax < 0) return extend_start && (r(tmax) >= 0 || r(tmin) >= 0) ? start : background;
    return background;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

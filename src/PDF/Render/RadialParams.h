#pragma once
// The two-circle geometry of a radial shading in gradient space, where the start circle's
// centre is the origin and the space holds n units per shading unit: radii A = round(n r0) and
// B = round(n r1), end centre (C, D) = (round(n (x1 - x0)), round(n (y1 - y0))), rounded half
// away from zero and kept as doubles.
//
// Calculate(n, px, py) solves |p - t (C, D)| = A + t (B - A) for t and gives: a sample index
// 0..n, -n for the start colour, a value above n for the end colour, or kBackground(n) for the
// background.

namespace mvn {
namespace PDF {
namespace Raster {

class RadialParams {
public:
    RadialParams() = default;
    RadialParams(double n, double r0, double dx, double dy, double r1, bool extend_start,
                 bool extend_end);

    // The background result of Calculate.
    static int Background(int n) { return -1000 - n; }

    int Calculate(int n, double px, double py) const;

    double A = 0;
    double B = 0;
    double C = 0;
    double D = 0;
    double AA = 0;
    double dr = 0;
    double dr2 = 0;
    double Adr = 0;
    double a = 0;
    bool same = false;
    bool extend_start = false;
    bool extend_end = false;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

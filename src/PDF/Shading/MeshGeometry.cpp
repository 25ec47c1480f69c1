/*
 * Finds where two segments meet by solving for the crossing's parameter on each, and runs that
 * test over pairs from different lines until one crosses.
 */
#include "PDF/Shading/MeshGeometry.h"

#include <cmath>

namespace mvn {
namespace PDF {
namespace Shd {

bool SegmentsCross(const Segment& a, const Segment& b, double det_tolerance, double margin,
                   double& ta, double& tb)
{
    const double d1x = a.x2 - a.x1;
    const double d1y = a.y2 - a.y1;
    const double d2x = b.x2 - b.x1;
    const double d2y = b.y2 - b.y1;
    const double den = d1x * d2y - d1y * d2x;
    // Parallel (or nearly so): no single crossing.
    if (!(std::fabs(den) > det_tolerance)) return false;
    const double wx = b.x1 - a.x1;
    const double wy = b.y1 - a.y1;
    // Solves a1 + ta * d1 = b1 + tb * d2 by cross products. For (0,0)-(2,0) and (1,-1)-(1,1), den
    // is 4 and both parameters are 0.5. A parallel pair returns earlier and leaves ta and tb
    // unset.
    ta = (wx * d2y - wy * d2x) / den;
    tb = (wx * d1y - wy * d1x) / den;
    return ta > margin && ta < 1 - margin && tb > margin && tb < 1 - margin;
}

bool AnySegmentsCross(const std::vector<Segment>& segments)
{
    double ta, tb;
    for (std::size_t i = 0; i < segments.size(); ++i)
        for (std::size_t j = i + 1; j < segments.size(); ++j)
            if (segments[i].line != segments[j].line &&
                SegmentsCross(segments[i], segments[j], 0.001, 0.01, ta, tb))
                return true;
    return false;
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

/*
 * Reports the radial type tag and unpacks the six Coords numbers, read afresh from the dictionary
 * on each call: centre and radius of the first circle, then the same three for the second.
 */
#include "PDF/Shading/RadialShading.h"

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

RadialShading::Type RadialShading::GetType() { return Shading::e_radial_shading; }

void RadialShading::GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1,
                              double& r1)
{
    SDF::Obj* coords = GetSDFObj()->Get("Coords").Value();
    x0 = coords->GetAt(0)->GetNumber();
    y0 = coords->GetAt(1)->GetNumber();
    r0 = coords->GetAt(2)->GetNumber();
    x1 = coords->GetAt(3)->GetNumber();
    y1 = coords->GetAt(4)->GetNumber();
    r1 = coords->GetAt(5)->GetNumber();
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

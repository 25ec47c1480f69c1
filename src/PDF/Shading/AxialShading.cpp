/*
 * Reports the axial type and reads the axis from the shading dictionary on each call, keeping no
 * copy.
 */
#include "PDF/Shading/AxialShading.h"

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

AxialShading::Type AxialShading::GetType() { return Shading::e_axial_shading; }

void AxialShading::GetCoords(double& x0, double& y0, double& x1, double& y1)
{
    // Coords [0 0 100 50] gives the axis (0, 0) to (100, 50).
    SDF::Obj* coords = GetSDFObj()->Get("Coords").Value();
    x0 = coords->GetAt(0)->GetNumber();
    y0 = coords->GetAt(1)->GetNumber();
    x1 = coords->GetAt(2)->GetNumber();
    y1 = coords->GetAt(3)->GetNumber();
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

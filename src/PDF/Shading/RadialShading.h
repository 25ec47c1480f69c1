#pragma once
// mvn::PDF::Shd::RadialShading: a radial shading (ShadingType 3).

#include "PDF/Shading/ParametricShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

// ShadingType 3: colours between the circles (x0, y0, r0) and (x1, y1, r1).
class RadialShading : public ParametricShading {
public:
    explicit RadialShading(SDF::Obj* shading_obj) : ParametricShading(shading_obj, 3) {}

    Type GetType() override;
    using ParametricShading::GetCoords;
    void GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1, double& r1) override;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

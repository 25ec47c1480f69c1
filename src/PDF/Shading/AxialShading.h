#pragma once
// mvn::PDF::Shd::AxialShading: an axial shading (ShadingType 2).

#include "PDF/Shading/ParametricShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

// ShadingType 2: colours along the axis from (x0, y0) to (x1, y1).
class AxialShading : public ParametricShading {
public:
    explicit AxialShading(SDF::Obj* shading_obj) : ParametricShading(shading_obj, 2) {}

    Type GetType() override;
    using ParametricShading::GetCoords;
    void GetCoords(double& x0, double& y0, double& x1, double& y1) override;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::Shd::FunctionShading: a function-based shading (ShadingType 1): the colour at each
// point (x, y) of the Domain is the value of the shading's function(s) of two inputs.

#include "PDF/Shading/ShadingFunctions.h"
#include "PDF/Shading/ShadingImpl.h"

namespace mvn {
namespace PDF {
namespace Shd {

class FunctionShading : public ShadingImpl {
public:
    // Reads the required Function entry; throws "Bad Function entry in Type 1 shading" unless
    // its shape fits two inputs and the colour space.
    explicit FunctionShading(SDF::Obj* shading_obj);

    Type GetType() override;
    using ShadingImpl::GetColor;
    void GetColor(double x, double y, Common::ColorValue& out) override;
    void GetDomain(double& x0, double& x1, double& y0, double& y1) override;
    Common::Matrix2D GetMatrix() override;

private:
    ShadingFunctions m_functions;
    // The input of the last evaluation.
    double m_point[2] = {0, 0};
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

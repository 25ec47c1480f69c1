#pragma once
// mvn::PDF::Shd::ParametricShading: what axial (ShadingType 2) and radial (3) shadings share:
// a colour that is a function of one parameter t, its Domain and the Extend flags.
// mvn::PDF::Shd::AxialShading and mvn::PDF::Shd::RadialShading add their geometry.

#include "PDF/Shading/ShadingFunctions.h"
#include "PDF/Shading/ShadingImpl.h"

namespace mvn {
namespace PDF {
namespace Shd {

class ParametricShading : public ShadingImpl {
public:
    double GetParamStart() override;
    double GetParamEnd() override;
    bool IsExtendStart() override;
    bool IsExtendEnd() override;
    using ShadingImpl::GetColor;
    void GetColor(double t, Common::ColorValue& out) override;

protected:
    // Reads the required Function entry; throws "Bad Function entry in Type <shading_type>
    // shading" unless its shape fits one input and the colour space.
    ParametricShading(SDF::Obj* shading_obj, int shading_type);

private:
    ShadingFunctions m_functions;
};
}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

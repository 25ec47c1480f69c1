#pragma once
// mvn::PDF::Shd::CoonsShading: a Coons patch mesh shading (ShadingType 6).

#include "PDF/Shading/PatchShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

class CoonsShading : public PatchShading {
public:
    explicit CoonsShading(SDF::Obj* shading_obj) : PatchShading(shading_obj) {}

    Type GetType() override;

protected:
    void Parse() override;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

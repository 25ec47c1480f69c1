#pragma once
// mvn::PDF::Shd::TensorShading: a tensor-product patch mesh shading (ShadingType 7).

#include "PDF/Shading/PatchShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

class TensorShading : public PatchShading {
public:
    explicit TensorShading(SDF::Obj* shading_obj) : PatchShading(shading_obj) {}

    Type GetType() override;

protected:
    void Parse() override;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

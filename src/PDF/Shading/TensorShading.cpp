/*
 * Gives the shared patch reader what is particular to this shading: type number 7, sixteen control
 * points and a TensorPatch factory.
 */
#include "PDF/Shading/TensorShading.h"

#include <memory>

#include "PDF/Shading/TensorPatch.h"

namespace mvn {
namespace PDF {
namespace Shd {

TensorShading::Type TensorShading::GetType() { return Shading::e_tensor_shading; }

void TensorShading::Parse()
{
    ReadPatches(7, 16,
                []() -> std::unique_ptr<ShadingPatch> { return std::make_unique<TensorPatch>(); });
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

/*
 * Plugs Coons patches into the inherited mesh reader: Parse passes a factory, and each call yields
 * a new, caller-owned CoonsPatch.
 */
#include "PDF/Shading/CoonsShading.h"

#include <memory>

#include "PDF/Shading/CoonsPatch.h"

namespace mvn {
namespace PDF {
namespace Shd {

CoonsShading::Type CoonsShading::GetType() { return Shading::e_coons_shading; }

void CoonsShading::Parse()
{
    ReadPatches(6, 12,
                []() -> std::unique_ptr<ShadingPatch> { return std::make_unique<CoonsPatch>(); });
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

#include "PDF/Shading/PatchShading.h"

namespace mvn {
namespace PDF {
namespace Shd {

PatchShading::PatchShading(SDF::Obj* shading_obj) : ShadingImpl(shading_obj) {}

PatchShading::~PatchShading() = default;

void PatchShading::GetGouraudMeshes(std::vector<GouraudMesh>& meshes, const Common::Matrix2D&,
                                    const Rect&, double, bool)
{
    meshes.clear();
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

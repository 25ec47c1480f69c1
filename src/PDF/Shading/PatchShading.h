#pragma once
// mvn::PDF::Shd::PatchShading: what Coons (ShadingType 6) and tensor-product (7) patch
// shadings share: the patches read from the bit-packed stream and their subdivision into one
// triangle mesh per visible patch for a device matrix, clip rectangle and flatness.

#include <vector>

#include "PDF/Shading/ShadingImpl.h"

namespace mvn {
namespace PDF {
namespace Shd {

class PatchShading : public ShadingImpl {
public:
    ~PatchShading() override;

    void GetGouraudMeshes(std::vector<GouraudMesh>& meshes, const Common::Matrix2D& device_mtx,
                          const Rect& clip, double flatness, bool fold_treatment) override;

protected:
    explicit PatchShading(SDF::Obj* shading_obj);
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::Shd::PatchShading: what Coons (ShadingType 6) and tensor-product (7) patch
// shadings share: the patches read from the bit-packed stream and, for each device matrix,
// clip rectangle and flatness the renderer asks for, one triangle mesh per visible patch.
//
// Meshes are rebuilt only as far as the request needs: a new flatness, a new scale (matrix a
// or d) or a new fold treatment cuts every visible patch again; a move, rotation, shear or new
// clip rectangle reuses the cuts and only rebuilds the triangles (and subdivides patches that
// come into view); an unchanged request hands out the same meshes. All patches together leave
// at most Limits::kMaxShadingQuads quads (each patch at least one).

#include <cstdint>
#include <memory>
#include <vector>

#include "PDF/Shading/MeshStreamFormat.h"
#include "PDF/Shading/ShadingFunctions.h"
#include "PDF/Shading/ShadingImpl.h"
#include "PDF/Shading/ShadingPatch.h"

namespace mvn {
namespace PDF {
namespace Shd {

class PatchShading : public ShadingImpl {
public:
    ~PatchShading() override;

    // Reads the patches on the first request (again after a failed one). Throws the format
    // errors of MeshStreamFormat::Read, "Invalid edge flag in type N shading" for a flag
    // outside 0..3 or a first patch whose flag is not 0, "BitsPerSample per sample is not
    // valid." for a stream that ends inside a patch, and the meshing errors ("Color value
    // invalid", "Bad parameter values").
    void GetGouraudMeshes(std::vector<GouraudMesh>& meshes, const Common::Matrix2D& device_mtx,
                          const Rect& clip, double flatness, bool fold_treatment) override;

    // Cuts the patch's four edges until every piece is straight to within the flatness in
    // device space (an edge whose ends meet in one pixel: until its colours are close); a tiny
    // patch is cut only at its corners.
    void subdPatchEdges(ShadingPatch& patch, bool tiny);

    // The patches read so far, in stream order.
    const std::vector<std::unique_ptr<ShadingPatch>>& GetPatches() const { return m_patches; }

protected:
    explicit PatchShading(SDF::Obj* shading_obj);

    // Reads the stream into the patch list.
    virtual void Parse() = 0;
    // Reads patches of `points` control points (12 or 16) in stream order, each made by
    // `make_patch`; `shading_type` names the type in messages.
    void ReadPatches(int shading_type, int points, std::unique_ptr<ShadingPatch> (*make_patch)());

private:
    // Gives the patch the request's matrix, clip and tolerance and decides its visibility;
    // true when it is tiny (less than half a pixel each way).
    bool Place(ShadingPatch& patch);
    // Cuts, grids and refines a visible patch within its quad budget.
    void Subdivide(ShadingPatch& patch, bool tiny, std::int64_t& budget);

    bool m_built = false;
    std::vector<std::unique_ptr<ShadingPatch>> m_patches;
    ShadingFunctions m_functions;
    std::int32_t m_comps = 0;
    Common::Matrix2D m_matrix;
    Rect m_clip;
    double m_flatness = 1.0;
    double m_color_tolerance = 1.0 / 128;
    bool m_fold_treatment = true;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::Shd::GouraudShading: free-form (ShadingType 4) and lattice-form (5) Gouraud-shaded
// triangle meshes. The bit-packed stream is read once, on the first request for the mesh,
// into vertices, triangles and edges with their neighbours; every request after that hands
// out a view of the same arrays.

#include <cstdint>
#include <vector>

#include "PDF/Shading/GouraudMesh.h"
#include "PDF/Shading/ShadingFunctions.h"
#include "PDF/Shading/ShadingImpl.h"

namespace mvn {
namespace PDF {
namespace Shd {

class GouraudShading : public ShadingImpl {
public:
    GouraudShading(SDF::Obj* shading_obj, bool lattice);

    Type GetType() override;
    // Reads the stream on the first call (and again after a failed read, from empty arrays).
    // Throws the format errors of MeshStreamFormat::Read and, for a stream that ends inside a
    // vertex, "BitsPerSample per sample is not valid.". Streams with more than
    // Limits::kMaxMeshVertices vertices are read up to that many.
    GouraudMesh GetGouraudMesh() override;

private:
    void Parse();
    // Free-form: the triangle that vertex `a` completes or extends by `flag`.
    void AddFreeFormVertex(std::int32_t a, std::uint32_t flag);
    void BuildLattice(std::int32_t per_row);
    std::int32_t AddTriangle(std::int32_t a, std::int32_t b, std::int32_t c);
    std::int32_t AddEdge(std::int32_t v1, std::int32_t v2, std::int32_t triangle1,
                         std::int32_t triangle2);

    ShadingFunctions m_functions;
    bool m_lattice;
    bool m_parsed = false;
    std::vector<MeshVertex> m_vertices;
    std::vector<MeshTriangle> m_triangles;
    std::vector<MeshEdge> m_edges;

    // Free-form reading state: vertices still needed by the triangle being begun, and the
    // edges (a-b, b-c, c-a) of the last complete triangle.
    int m_pending = 0;
    std::int32_t m_last_edges[3] = {-1, -1, -1};
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

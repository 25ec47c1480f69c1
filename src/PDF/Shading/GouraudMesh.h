#pragma once
// mvn::PDF::Shd::GouraudMesh: the triangles in which every mesh shading reaches the renderer.
// Free-form and lattice-form shadings hand out their whole mesh; patch shadings one mesh per
// visible patch, with the edges of the patch outline listed in the index list.
//
// The mesh is a non-owning view: its arrays belong to the shading that produced it and stay
// valid until that shading rebuilds its meshes or is destroyed. Copying a view copies no data.

#include <cstdint>

#include "Common/ColorValue.h"

namespace mvn {
namespace PDF {
namespace Shd {

// One corner of the mesh.
struct MeshVertex {
    // Position in shading space.
    double x = 0;
    double y = 0;
    // Colour in the shading's colour space (for an Indexed space: in its base space).
    Common::ColorValue color;
    // Patch shadings: the outline edges that start and end at this vertex, -1 for none.
    std::int32_t outline_out = -1;
    std::int32_t outline_in = -1;
    // Patch shadings: the patch parameters of the vertex.
    double u = -1.0;
    double v = -1.0;
    // Patch shadings: the vertex is a corner of a quad that reached the mesh.
    bool in_use = false;
};

// Three vertex indices; patch shadings set the flag on every triangle they make.
struct MeshTriangle {
    std::int32_t v[3] = {0, 0, 0};
    std::uint8_t flag = 0;
};

// An edge between two vertices with the triangles on its two sides (-1 for a side without a
// triangle) and, for patch shadings, the vertex opposite the edge in its triangle (-1 in
// free-form and lattice-form meshes). Patch shadings put the edge's own triangle first.
struct MeshEdge {
    std::int32_t v1 = -1;
    std::int32_t v2 = -1;
    std::int32_t triangle1 = -1;
    std::int32_t triangle2 = -1;
    std::int32_t opposite = -1;
};

class GouraudMesh {
public:
    // An empty mesh.
    GouraudMesh() = default;
    GouraudMesh(const MeshVertex* vertices, std::int32_t vertex_count,
                const MeshTriangle* triangles, std::int32_t triangle_count, const MeshEdge* edges,
                std::int32_t edge_count, const std::int32_t* indices, std::int32_t index_count)
        : m_vertex_count(vertex_count),
          m_triangle_count(triangle_count),
          m_edge_count(edge_count),
          mp_vertices(vertices),
          mp_triangles(triangles),
          mp_edges(edges),
          m_index_count(index_count),
          mp_indices(indices)
    {
    }

    std::int32_t GetVertexCount() const { return m_vertex_count; }
    const MeshVertex& GetVertex(std::int32_t i) const { return mp_vertices[i]; }
    std::int32_t GetTriangleCount() const { return m_triangle_count; }
    const MeshTriangle& GetTriangle(std::int32_t i) const { return mp_triangles[i]; }
    std::int32_t GetEdgeCount() const { return m_edge_count; }
    const MeshEdge& GetEdge(std::int32_t i) const { return mp_edges[i]; }
    // The outline edges of a patch (indices into the edges); none for triangle meshes.
    std::int32_t GetIndexCount() const { return m_index_count; }
    std::int32_t GetIndex(std::int32_t i) const { return mp_indices[i]; }

private:
    std::int32_t m_vertex_count = 0;
    std::int32_t m_triangle_count = 0;
    std::int32_t m_edge_count = 0;
    const MeshVertex* mp_vertices = nullptr;
    const MeshTriangle* mp_triangles = nullptr;
    const MeshEdge* mp_edges = nullptr;
    std::int32_t m_index_count = 0;
    const std::int32_t* mp_indices = nullptr;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

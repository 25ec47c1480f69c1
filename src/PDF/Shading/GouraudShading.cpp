/*
 * Turns a packed vertex stream into triangles and a list of edges that name the triangles on both
 * sides. GetGouraudMesh runs Parse, which appends vertices in stream order, so an index is a
 * position in the stream. Free-form vertices pass one at a time through AddFreeFormVertex, with
 * m_pending and m_last_edges carrying the state between calls. Lattice vertices are collected
 * first and joined by BuildLattice, which needs the row count. The returned view points into the
 * member vectors, so they must not change after a successful read.
 */
#include "PDF/Shading/GouraudShading.h"

#include <memory>

#include "Common/Limits.h"
#include "Filters/BitStreamReader.h"
#include "Filters/Filter.h"
#include "PDF/Shading/MeshStreamFormat.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

GouraudShading::GouraudShading(SDF::Obj* shading_obj, bool lattice)
    : ShadingImpl(shading_obj), m_lattice(lattice)
{
}

GouraudShading::Type GouraudShading::GetType()
{
    return m_lattice ? Shading::e_lattice_gouraud_shading : Shading::e_free_gouraud_shading;
}

GouraudMesh GouraudShading::GetGouraudMesh()
{
    if (!m_parsed) {
        Parse();
        // Set only after Parse returns: if it throws, the next call reads the stream again.
        m_parsed = true;
    }
    return GouraudMesh(m_vertices.data(), static_cast<std::int32_t>(m_vertices.size()),
                       m_triangles.data(), static_cast<std::int32_t>(m_triangles.size()),
                       m_edges.data(), static_cast<std::int32_t>(m_edges.size()), nullptr, 0);
}

void GouraudShading::Parse()
{
    // A failed earlier read leaves nothing behind.
    m_vertices.clear();
    m_triangles.clear();
    m_edges.clear();
    m_pending = 0;
    m_last_edges[0] = m_last_edges[1] = m_last_edges[2] = -1;

    SDF::Obj* shading_obj = GetSDFObj();
    MeshStreamFormat format;
    int per_row = 0;
    format.Read(shading_obj, m_base_cs, m_lattice ? 5 : 4, m_functions, &per_row);

    std::unique_ptr<Filters::Filter> data(shading_obj->GetDecodedStream());
    Filters::BitStreamReader reader(data.get(), 8);
    while (reader.Peek() >= 0 &&
           m_vertices.size() < static_cast<std::size_t>(Limits::kMaxMeshVertices)) {
        const std::uint32_t flag = m_lattice ? 0 : reader.ReadBits(format.GetBitsPerFlag());
        MeshVertex vertex;
        format.ReadPoint(reader, vertex.x, vertex.y);
        format.ReadColor(reader, m_base_cs, m_functions, vertex.color);
        m_vertices.push_back(std::move(vertex));
        // Every vertex begins on a byte boundary.
        reader.AlignToByte();
        if (!m_lattice) AddFreeFormVertex(static_cast<std::int32_t>(m_vertices.size() - 1), flag);
    }
    if (m_lattice) BuildLattice(per_row);
}

std::int32_t GouraudShading::AddTriangle(std::int32_t a, std::int32_t b, std::int32_t c)
{
    MeshTriangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    m_triangles.push_back(t);
    return static_cast<std::int32_t>(m_triangles.size() - 1);
}

std::int32_t GouraudShading::AddEdge(std::int32_t v1, std::int32_t v2, std::int32_t triangle1,
                                     std::int32_t triangle2)
{
    MeshEdge e;
    e.v1 = v1;
    e.v2 = v2;
    e.triangle1 = triangle1;
    e.triangle2 = triangle2;
    m_edges.push_back(e);
    return static_cast<std::int32_t>(m_edges.size() - 1);
}

void GouraudShading::AddFreeFormVertex(std::int32_t a, std::uint32_t flag)
{
    // Vertex 0 sets m_pending to 2, vertex 1 lowers it to 1 and vertex 2 completes triangle (0, 1,
    // 2). The three follow each other in the stream, so a - 2 and a - 1 are the other corners.
    if (m_pending > 0) {
        // The second or third vertex of a new triangle, whatever its flag.
        if (--m_pending > 0) return;
        const std::int32_t t = AddTriangle(a - 2, a - 1, a);
        m_last_edges[0] = AddEdge(a - 2, a - 1, t, -1);
        m_last_edges[1] = AddEdge(a - 1, a, t, -1);
        m_last_edges[2] = AddEdge(a, a - 2, t, -1);
        return;
    }
    // Flags 1 and 2 need a previous triangle to extend. Without one, or with another flag value,
    // this vertex begins a new triangle.
    if (m_triangles.empty() || (flag != 1 && flag != 2)) {
        m_pending = 2;
        return;
    }
    const MeshTriangle prev = m_triangles.back();
    const std::int32_t va = prev.v[0];
    const std::int32_t vb = prev.v[1];
    const std::int32_t vc = prev.v[2];
    if (flag == 1) {
        // (vb, vc, a) across the previous triangle's edge b-c.
        const std::int32_t t = AddTriangle(vb, vc, a);
        // The shared edge was added with -1 for its second side and gets the new triangle there.
        // It is edge a-b of that triangle, which keeps m_last_edges in order for the next vertex.
        const std::int32_t shared = m_last_edges[1];
        m_edges[shared].triangle2 = t;
        const std::int32_t bc = AddEdge(a, vc, t, -1);
        const std::int32_t ca = AddEdge(vb, a, t, -1);
        m_last_edges[0] = shared;
        m_last_edges[1] = bc;
        m_last_edges[2] = ca;
    } else {
        // (va, vc, a) across the previous triangle's edge c-a.
        const std::int32_t t = AddTriangle(va, vc, a);
        const std::int32_t shared = m_last_edges[2];
        m_edges[shared].triangle2 = t;
        const std::int32_t bc = AddEdge(vc, a, t, -1);
        const std::int32_t ca = AddEdge(a, va, t, -1);
        m_last_edges[0] = shared;
        m_last_edges[1] = bc;
        m_last_edges[2] = ca;
    }
}

void GouraudShading::BuildLattice(std::int32_t per_row)
{
    const std::int32_t n = per_row;
    // The division drops an incomplete last row: 11 vertices at 4 per row make 2 rows, and the
    // last 3 join no triangle.
    const std::int32_t rows = static_cast<std::int32_t>(m_vertices.size()) / n;
    if (rows < 2) return;
    const std::int32_t cells_per_row = n - 1;
    // T1 of cell (r, c) is triangle 2 * (r * (n - 1) + c), T2 the one after it.
    auto t1_of = [cells_per_row](std::int32_t r, std::int32_t c) {
        return 2 * (r * cells_per_row + c);
    };
    m_triangles.reserve(static_cast<std::size_t>(2) * (rows - 1) * cells_per_row);
    for (std::int32_t r = 0; r + 1 < rows; ++r) {
        for (std::int32_t c = 0; c < cells_per_row; ++c) {
            const std::int32_t v = r * n + c;
            const std::int32_t t1 = AddTriangle(v, v + 1, v + n);
            const std::int32_t t2 = AddTriangle(v + 1, v + n, v + n + 1);
            // Neighbours are computed, not looked up, because the cell to the right has no
            // triangles yet. With 3 vertices per row, cell (1, 0) makes triangles 4 and 5, and its
            // top edge borders triangle 1 above.
            AddEdge(v, v + 1, r == 0 ? -1 : t1_of(r - 1, c) + 1, t1);
            AddEdge(v + 1, v + n, t2, t1);
            AddEdge(v + 1, v + n + 1, c + 1 == cells_per_row ? -1 : t1_of(r, c + 1), t2);
            // Left and bottom edges are the right and top edges of neighbouring cells, so they are
            // added only at the lattice border. Otherwise inner edges would be listed twice.
            if (c == 0) AddEdge(v, v + n, t1, -1);
            if (r + 2 == rows) AddEdge(v + n, v + n + 1, t2, -1);
        }
    }
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

// Mesh shadings drawn by the render context: free-form and lattice-form triangle meshes, and
// Coons and tensor-product patches cut into triangles by the shading. Every triangle is
// rasterized on its own and filled with colours interpolated between its corners; the outline
// of a patch is pushed outward by up to 0.75 pixel so that neighbouring patches leave no gaps.

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/GouraudSpan.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PDFAGG/ShadingConversion.h"
#include "PDF/Render/ScanlineRender.h"
#include "PDF/Shading.h"
#include "PDF/Shading/MeshGeometry.h"

namespace mvn {
namespace PDF {

namespace {

using Raster::ScanlineRasterizer;

// Coverage of 35 % or more counts as full, so that the triangles' shared edges leave no seams.
constexpr double kMeshGammaHigh = 0.35;
// The curve flatness (device pixels) to which patches are cut into triangles.
constexpr double kPatchFlatness = 2.0;
// Outline edges shorter than this (device pixels) have no direction.
constexpr double kShortEdge = 0.1;

// The sign is tested before the cast, since a negative index turned into an unsigned one would
// become a huge number. With a count of 0 no index passes.
bool ValidIndex(std::int32_t i, std::size_t count)
{
    return i >= 0 && static_cast<std::size_t>(i) < count;
}

}  // namespace

// A linear ramp between two constants, continuous at both ends because 3.05 is 3.5 - 0.45. A patch
// of size 2 gives 0.75 * 1.55 / 3.05, about 0.38 pixel.
double RenderPage::PatchDilation(double s)
{
    // Written as a negated comparison so that a NaN size gives 0 as well.
    if (!(s > 0.45)) return 0;
    if (s >= 3.5) return 0.75;
    return 0.75 * (s - 0.45) / 3.05;
}

// The limit itself counts as short. With a limit of 0 or more, coincident points are short too, so
// a caller that has passed this test can divide by the edge's length.
bool RenderPage::IsShortEdge(const Point& a, const Point& b, double distance)
{
    return std::hypot(b.x - a.x, b.y - a.y) <= distance;
}

// Positions come from `points`, colours from m_mesh_colors under the same indices. The indices are
// checked against `points` alone, so m_mesh_colors must be at least as long. A triangle with a bad
// index is dropped and the rest of the mesh goes on.
void RenderPage::DrawMeshTriangle(int a, int b, int c, const std::vector<Point>& points,
                                  ShadingPaint& paint, ScanlineRasterizer& ras)
{
    const std::size_t count = points.size();
    if (!ValidIndex(a, count) || !ValidIndex(b, count) || !ValidIndex(c, count)) return;
    const Point& pa = points[static_cast<std::size_t>(a)];
    const Point& pb = points[static_cast<std::size_t>(b)];
    const Point& pc = points[static_cast<std::size_t>(c)];
    // The span has two roles: it is the path that gives the rasterizer the triangle's outline, and
    // the generator that gives each scanline its colours.
    Raster::GouraudSpan span(paint.GetChannels(), m_mesh_colors[static_cast<std::size_t>(a)],
                             m_mesh_colors[static_cast<std::size_t>(b)],
                             m_mesh_colors[static_cast<std::size_t>(c)], pa.x, pa.y, pb.x, pb.y,
                             pc.x, pc.y);
    // Without the reset the earlier triangles would still be in the rasterizer and would be
    // painted again with this triangle's colours. The non-zero rule fills the triangle whichever
    // way its corners run.
    ras.Reset();
    ras.SetFillingRule(ScanlineRasterizer::e_fill_non_zero);
    ras.AddPath(span);
    Raster::DispatchSpansClipped(*this, &ras, span, paint.setup);
}

// Gouraud types give one mesh, whose vertices are mapped and converted once and then shared by its
// triangles through their indices. The other types give a list of meshes, each passed to
// DrawPatchMesh. An exception is reported and ends the shading, but triangles already painted
// stay.
void RenderPage::DrawMeshShading(const Shading& shading, const Common::Matrix2D& m,
                                 ShadingPaint& paint, ScanlineRasterizer& ras)
{
    // Set once for all triangles and not put back here, so the caller has to keep the earlier
    // gamma if it needs it afterwards.
    ras.SetGammaLinear(0.0, kMeshGammaHigh);
    // Vertex colours of an Indexed shading are held in its base space.
    ColorSpace cs = shading.GetColorSpace();
    if (cs.IsNotNull() && cs.GetType() == ColorSpace::e_indexed &&
        cs.GetBaseColorSpace().IsNotNull())
        cs = cs.GetBaseColorSpace();
    if (cs.IsNull()) cs = ColorSpace::CreateDeviceGray();

    const Shading::Type type = shading.GetType();
    if (type == Shading::e_free_gouraud_shading || type == Shading::e_lattice_gouraud_shading) {
        try {
            const Shd::GouraudMesh mesh = shading.GetGouraudMesh();
            // A negative count is taken as 0 before the cast, which would otherwise ask for an
            // enormous array.
            const std::size_t count = static_cast<std::size_t>(std::max(0, mesh.GetVertexCount()));
            m_mesh_points.resize(count);
            m_mesh_colors.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const Shd::MeshVertex& v = mesh.GetVertex(static_cast<std::int32_t>(i));
                Point& p = m_mesh_points[i];
                p = Point(v.x, v.y);
                m.Mult(p.x, p.y);
                // The resize above keeps entries from the mesh drawn before, so the colour is
                // cleared before the conversion writes into it.
                m_mesh_colors[i] = Raster::DeviceColor{};
                paint.conversion(cs, v.color, 1.0, paint.overprint, e_paint_shading,
                                 m_mesh_colors[i]);
            }
            for (std::int32_t t = 0; t < mesh.GetTriangleCount(); ++t) {
                const Shd::MeshTriangle& tri = mesh.GetTriangle(t);
                DrawMeshTriangle(tri.v[0], tri.v[1], tri.v[2], m_mesh_points, paint, ras);
                if (Raster::IsCancelled(m_cancel)) break;
            }
        } catch (const Common::Exception&) {
            ReportError("Rendering Gouraud Shading");
        }
        return;
    }

    try {
        Raster::ClipRect c = m_clip.GetClipRect();
        c.Normalize();
        // The matrix is passed because the flatness is in device pixels, yet the vertices come
        // back in shading space: DrawPatchMesh maps them by m itself.
        shading.GetGouraudMeshes(m_meshes, m, Rect(c.x1, c.y1, c.x2, c.y2), kPatchFlatness);
        for (const Shd::GouraudMesh& mesh : m_meshes) {
            DrawPatchMesh(mesh, cs, m, paint, ras);
            if (Raster::IsCancelled(m_cancel)) break;
        }
    } catch (const Common::Exception&) {
        // The try block encloses the whole loop, so a failure in one patch also leaves out the
        // patches after it.
        ReportPlain("shading error");
    }
}

// Works in passes: map and convert the vertices, find the outline normals, move the outline
// vertices, draw the triangles. Normals are computed from m_mesh_points while the moves go into
// the copy m_mesh_drawn, so no result depends on the order in which vertices are moved.
void RenderPage::DrawPatchMesh(const Shd::GouraudMesh& mesh, const ColorSpace& cs,
                               const Common::Matrix2D& m, ShadingPaint& paint,
                               ScanlineRasterizer& ras)
{
    const std::size_t count = static_cast<std::size_t>(std::max(0, mesh.GetVertexCount()));
    m_mesh_points.assign(count, Point());
    m_mesh_colors.assign(count, Raster::DeviceColor{});
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Shd::MeshVertex& v = mesh.GetVertex(static_cast<std::int32_t>(i));
        // Unused vertices keep the zero point from the assign above and must stay out of the
        // bounding box, which they would stretch to the device origin.
        if (!v.in_use) continue;
        Point& p = m_mesh_points[i];
        p = Point(v.x, v.y);
        m.Mult(p.x, p.y);
        paint.conversion(cs, v.color, 1.0, paint.overprint, e_paint_shading, m_mesh_colors[i]);
        // The first vertex in use starts the box. If there is none, the size stays 0 and nothing
        // is dilated.
        if (!any) {
            x1 = x2 = p.x;
            y1 = y2 = p.y;
            any = true;
        }
        x1 = std::min(x1, p.x);
        y1 = std::min(y1, p.y);
        x2 = std::max(x2, p.x);
        y2 = std::max(y2, p.y);
    }
    m_mesh_drawn = m_mesh_points;

    // The longer side decides, so a sliver of 10 by 0.2 pixels still gets the full 0.75.
    const double size = std::max(x2 - x1, y2 - y1);
    const double grow = size > 0 ? PatchDilation(size) : 0;
    if (grow != 0) {
        // Outward unit normals of the outline edges (zero for edges too short to have a
        // direction): the edge's own triangle lies on the inner side.
        const std::size_t edges = static_cast<std::size_t>(std::max(0, mesh.GetEdgeCount()));
        m_mesh_normals.assign(edges, Point());
        m_mesh_outline.assign(count, 0);
        for (std::int32_t k = 0; k < mesh.GetIndexCount(); ++k) {
            const std::int32_t index = mesh.GetIndex(k);
            if (!ValidIndex(index, edges)) continue;
            const Shd::MeshEdge& edge = mesh.GetEdge(index);
            if (!ValidIndex(edge.v1, count) || !ValidIndex(edge.v2, count)) continue;
            m_mesh_outline[static_cast<std::size_t>(edge.v1)] = 1;
            m_mesh_outline[static_cast<std::size_t>(edge.v2)] = 1;
            const Point& a = m_mesh_points[static_cast<std::size_t>(edge.v1)];
            const Point& b = m_mesh_points[static_cast<std::size_t>(edge.v2)];
            // The skipped edge keeps its zero normal, which the vertex pass reads as having no
            // direction. Passing the test also keeps the length divided by below above zero.
            if (IsShortEdge(a, b, kShortEdge) || !ValidIndex(edge.opposite, count)) continue;
            const Point& inner = m_mesh_points[static_cast<std::size_t>(edge.opposite)];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            double n[2] = {-dy, dx};
            // For an edge from (0, 0) to (10, 0) the two candidates are (0, 10) and (0, -10). With
            // the opposite vertex at (5, 5) the second points outward and becomes (0, -1). The
            // test uses device points, so a mirroring matrix needs no special case.
            if (Shd::TriangleOrientation(a, b, inner) > 0) {
                n[0] = dy;
                n[1] = -dx;
            }
            const double length = std::hypot(n[0], n[1]);
            m_mesh_normals[static_cast<std::size_t>(index)] = Point(n[0] / length, n[1] / length);
        }
        // A vertex between two outline edges with directions moves along their mean.
        for (std::size_t i = 0; i < count; ++i) {
            if (!m_mesh_outline[i]) continue;
            const Shd::MeshVertex& v = mesh.GetVertex(static_cast<std::int32_t>(i));
            if (!v.in_use || !ValidIndex(v.outline_out, edges) || !ValidIndex(v.outline_in, edges))
                continue;
            const Point& na = m_mesh_normals[static_cast<std::size_t>(v.outline_out)];
            const Point& nb = m_mesh_normals[static_cast<std::size_t>(v.outline_in)];
            // A vertex next to an edge without direction stays where it is.
            if ((na.x == 0 && na.y == 0) || (nb.x == 0 && nb.y == 0)) continue;
            const double mx = (na.x + nb.x) / 2;
            const double my = (na.y + nb.y) / 2;
            // The mean is scaled back to unit length, so each moved vertex travels exactly `grow`.
            // Normals (0, -1) and (1, 0) have the mean (0.5, -0.5); with a grow of 0.75 the vertex
            // moves by about (0.53, -0.53).
            const double length = std::hypot(mx, my);
            if (!(length > 0)) continue;  // opposite normals: no outward direction
            Point& d = m_mesh_drawn[i];
            d.x += grow * mx / length;
            d.y += grow * my / length;
        }
    }

    for (std::int32_t t = 0; t < mesh.GetTriangleCount(); ++t) {
        const Shd::MeshTriangle& tri = mesh.GetTriangle(t);
        if (!tri.flag) continue;
        // Triangles sharing a vertex read the same moved point, so the dilation opens no gaps
        // inside the patch.
        DrawMeshTriangle(tri.v[0], tri.v[1], tri.v[2], m_mesh_drawn, paint, ras);
        if (Raster::IsCancelled(m_cancel)) return;
    }
}

}  // namespace PDF
}  // namespace mvn

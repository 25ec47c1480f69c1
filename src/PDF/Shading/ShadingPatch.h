#pragma once
// mvn::PDF::Shd::ShadingPatch: one Coons or tensor-product patch of a patch shading with its
// subdivision into a triangle mesh for one device matrix and clip rectangle.
//
// Meshing runs in stages: the patch shading cuts the four boundary curves until each piece is
// straight enough in device space (PatchShading::subdPatchEdges); the cut parameters span a
// grid of quads (BuildGrid), which are split further until the colour inside each is close to
// linear; a folded patch gets its overlapping quads split and put into paint order
// (ResolveFolds); BuildMesh turns the quads that meet the clip into triangles, edges and the
// patch outline. Positions are evaluated in shading space, straightness and thinness are
// judged after the matrix.
//
// Every stage is bounded: at most Limits::kMaxEdgePieces pieces per edge and a quad budget per
// patch (Limits::kMaxPatchQuads, less when the shading's budget runs short); what was built
// when a bound is reached is drawn.

#include <cstdint>
#include <set>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "PDF/Rect.h"
#include "PDF/Shading/GouraudMesh.h"

namespace mvn {
namespace PDF {
namespace Shd {

// A quad of the patch grid. Corners: c0 at the smaller u and v, c1 at the larger u and smaller
// v, c2 at the larger u and v, c3 at the smaller u and larger v. Border flags tell which sides
// lie on the patch outline (c0-c1 on the first v, c1-c2 on the last u, c2-c3 on the last v,
// c3-c0 on the first u). u and v are those of c0: the paint-order key.
struct PatchQuad {
    std::int32_t corners[4] = {-1, -1, -1, -1};
    bool border[4] = {false, false, false, false};
    double u = -1.0;
    double v = -1.0;
    bool split = false;
    // -1 not chosen yet, 1 the diagonal c0-c2, 0 the diagonal c1-c3.
    std::int32_t diagonal = -1;
};

class ShadingPatch {
public:
    static constexpr int k_corners = 4;

    virtual ~ShadingPatch();

    // The box of the control points after the matrix.
    virtual Rect GetBBox() const = 0;
    // The patch at (u, v): with `color`, the vertex colour gets `comps` components, bilinear
    // in the four corner colours; with `position`, x and y are the surface point in shading
    // space (the corner points exactly at the corners).
    virtual void Eval(MeshVertex& out, double u, double v, int comps, bool color,
                      bool position) const = 0;

    // Control points: 4 by 4, p[i][j] with i along u and j along v (Coons patches use the
    // twelve on the boundary).
    double m_px[4][4] = {};
    double m_py[4][4] = {};
    // Corner colours at (0, 0), (0, 1), (1, 1), (1, 0): the order in which a stream gives
    // them.
    Common::ColorValue m_colors[k_corners];
    std::int32_t m_comps = 3;

    // Subdivision state.
    std::int32_t m_fold = -1;  // -1 not tested, 0 does not fold, 1 folds
    bool m_visible = false;
    bool m_fold_pass_complete = false;
    double m_color_tolerance = -1.0;
    Common::Matrix2D m_matrix;
    Rect m_clip;
    std::set<double> m_u_values;
    std::set<double> m_v_values;

    // Empties both parameter sets and every vector.
    void Clear();
    // The largest perpendicular and parametric deviation, in device pixels, of the patch
    // surface between parameters (su, sv) and (eu, ev) from the straight piece between its
    // end points `start` and `end` (shading space). Throws "Bad parameter values" for a
    // parameter outside 0..1.
    void evalEdgeDistortion(const MeshVertex& start, const MeshVertex& end, double su, double sv,
                            double eu, double ev, double& perpendicular, double& parametric) const;
    // Thins the parameter sets until the grid has at most `max_quads` quads.
    void LimitCuts(std::int32_t max_quads);
    // Vertices and quads of the grid of the parameter sets; with `refine`, quads are split
    // until their colour is close to linear, within the quad budget.
    void BuildGrid(bool refine);
    bool AcceptQuad(PatchQuad& quad);
    // Splits the quad into four (appended to the quads; the quad is marked split) and returns
    // their indices in `children`.
    void SplitQuad(std::int32_t quad, std::int32_t (&children)[4]);
    // The diagonal of the quad: c1-c3 when c3 lies strictly inside the triangle c0 c1 c2,
    // else c0-c2.
    void ChooseDiagonal(PatchQuad& quad) const;
    // Triangles, edges and the outline of the quads that meet the clip.
    void BuildMesh();
    GouraudMesh GetMesh() const;

    // Folded patches: detects a fold once, then splits overlapping quads until they are thin
    // (`thin_limit` device pixels) and sorts the quads into paint order. True when a quad was
    // split.
    bool ResolveFolds(double thin_limit);
    bool TestFold() const;
    // Adds midpoints of the widest gaps until `set` holds n values.
    static void EqualiseCuts(std::set<double>& set, std::size_t n);
    bool SeparateOverlaps(double thin_limit);
    bool QuadsSeparated(const PatchQuad& earlier, const PatchQuad& later) const;
    bool IsQuadThin(const PatchQuad& quad, double limit) const;

    // The quads a build may leave (split quads do not count); set before each build.
    std::int32_t m_quad_budget = 0;
    // The pairs of quads the overlap pass may still examine; it ends when none are left.
    std::int64_t m_test_budget = 0;
    // Quads that are not split.
    std::int32_t GetLeafCount() const { return m_leaves; }

    const std::vector<MeshVertex>& GetVertices() const { return m_vertices; }
    const std::vector<PatchQuad>& GetQuads() const { return m_quads; }
    const std::vector<MeshTriangle>& GetTriangles() const { return m_triangles; }
    const std::vector<MeshEdge>& GetEdges() const { return m_edges; }
    const std::vector<std::int32_t>& GetOutline() const { return m_outline; }
    const std::vector<std::int32_t>& GetBorderVertices() const { return m_border; }

protected:
    ShadingPatch() = default;

private:
    std::int32_t AddVertex(double u, double v, bool position);
    void MapCorners(const PatchQuad& quad, double (&x)[4], double (&y)[4]) const;
    bool QuadVisible(const PatchQuad& quad) const;
    std::int32_t AddEdge(std::int32_t v1, std::int32_t v2, std::int32_t triangle,
                         std::int32_t opposite, bool outline);

    std::vector<MeshVertex> m_vertices;
    std::vector<MeshEdge> m_edges;
    std::vector<MeshTriangle> m_triangles;
    std::vector<PatchQuad> m_quads;
    std::vector<std::int32_t> m_border;
    std::vector<std::int32_t> m_outline;
    std::int32_t m_leaves = 0;
    // Scratch of the colour evaluations.
    mutable MeshVertex m_scratch;
};

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

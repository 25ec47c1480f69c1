#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "Common/Limits.h"
#include "PDF/Shading/PatchShading.h"
#include "PDF/Shading/PatchTestUtil.h"

using mvn::Common::Matrix2D;
using mvn::PDF::Rect;
using mvn::PDF::Shd::GouraudMesh;
using mvn::PDF::Shd::PatchQuad;
using mvn::PDF::Shd::PatchShading;
using mvn::PDF::Shd::ShadingPatch;
using mvn::test::Catch;
using mvn::test::Flat100;
using mvn::test::GridPatch;

namespace {

// A gray patch shading with nothing in its stream, for cutting patches built in memory at
// flatness 2.
struct Cutter {
    Cutter() : sh(mvn::test::PatchShadingOf(7, "/DeviceGray", 1, {}))
    {
        std::vector<GouraudMesh> meshes;
        sh.Get().GetGouraudMeshes(meshes, Matrix2D(), Rect(0, 0, 1, 1), 2.0);
        impl = mvn::test::PatchImpl(sh);
    }
    mvn::test::TestShading sh;
    PatchShading* impl = nullptr;
};

// The bottom edge (v = 0) bulges by 0.75 h at its middle; everything else is straight.
auto Bulge(double h)
{
    return [h](int i, int j) {
        auto p = Flat100(i, j);
        if (j == 0 && (i == 1 || i == 2)) p.second += h;
        return p;
    };
}

TEST(PatchMeshing, StraightUniformPatchIsOneQuad)
{
    Cutter cutter;
    auto patch = GridPatch(Flat100, 0.5, 0.5, 0.5, 0.5);
    cutter.impl->subdPatchEdges(*patch, false);
    EXPECT_EQ(patch->m_u_values, (std::set<double>{0, 1}));
    EXPECT_EQ(patch->m_v_values, (std::set<double>{0, 1}));
    patch->BuildGrid(true);
    ASSERT_EQ(patch->GetQuads().size(), 1u);
    EXPECT_EQ(patch->GetBorderVertices().size(), 4u);
    patch->BuildMesh();
    const GouraudMesh m = patch->GetMesh();
    EXPECT_EQ(m.GetVertexCount(), 4);
    ASSERT_EQ(m.GetTriangleCount(), 2);
    EXPECT_EQ(m.GetTriangle(0).flag, 1);
    ASSERT_EQ(m.GetEdgeCount(), 6);

    // The four sides are the outline, each vertex linked to the outline edges at it; each edge
    // names its triangle and the vertex opposite it.
    ASSERT_EQ(m.GetIndexCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto& e = m.GetEdge(m.GetIndex(i));
        EXPECT_EQ(m.GetVertex(e.v1).outline_out, m.GetIndex(i));
        EXPECT_EQ(m.GetVertex(e.v2).outline_in, m.GetIndex(i));
    }
    for (int i = 0; i < 6; ++i) {
        const auto& e = m.GetEdge(i);
        EXPECT_EQ(e.triangle2, -1);
        const auto& t = m.GetTriangle(e.triangle1);
        std::set<int> corners{t.v[0], t.v[1], t.v[2]};
        EXPECT_EQ(corners, (std::set<int>{e.v1, e.v2, e.opposite}));
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(m.GetVertex(i).in_use);
}

TEST(PatchMeshing, BulgingEdgesAreCutAtTheirMiddleFirst)
{
    struct Case {
        double h;
        std::set<double> u;
    };
    const Case cases[] = {
        {0.5, {0, 1}},                 // 0.375 pixel: straight enough
        {1, {0, 0.5, 1}},              // 0.75, then 0.19 per half
        {4, {0, 0.25, 0.5, 0.75, 1}},  // 3, then 0.75, then 0.19
    };
    Cutter cutter;
    for (const Case& c : cases) {
        auto patch = GridPatch(Bulge(c.h));
        cutter.impl->subdPatchEdges(*patch, false);
        EXPECT_EQ(patch->m_u_values, c.u) << c.h;
        EXPECT_EQ(patch->m_v_values, (std::set<double>{0, 1})) << c.h;
    }

    // The matrix decides: the same patch at four times the size needs finer pieces.
    auto scaled = GridPatch(Bulge(1), 0, 0, 0, 0, Matrix2D(4, 0, 0, 4, 0, 0));
    cutter.impl->subdPatchEdges(*scaled, false);
    EXPECT_EQ(scaled->m_u_values, (std::set<double>{0, 0.25, 0.5, 0.75, 1}));
}

TEST(PatchMeshing, EdgeCuttingIsBounded)
{
    // A surface that never gets straight enough at this scale.
    Cutter cutter;
    auto patch = GridPatch(Bulge(50), 0, 0, 0, 0, Matrix2D(1e9, 0, 0, 1e9, 0, 0));
    cutter.impl->subdPatchEdges(*patch, false);
    EXPECT_EQ(patch->m_u_values.size(), static_cast<std::size_t>(mvn::Limits::kMaxEdgePieces) + 1);
    // The grid is thinned to the quad budget before it is built.
    patch->LimitCuts(patch->m_quad_budget);
    patch->BuildGrid(true);
    EXPECT_LE(patch->GetLeafCount(), patch->m_quad_budget);
}

// An edge whose ends fall into one pixel (a loop) is cut on colour alone.
auto Loop(int i, int j)
{
    const double xs[4] = {10.2, 60, 60, 10.6};
    const double ys[4] = {10.2, -40, 60, 10.7};
    return std::pair<double, double>{xs[i], ys[i] + 30 * j};
}

TEST(PatchMeshing, ClosedEdgesAreCutOnColour)
{
    Cutter cutter;
    // Gray 0 to 0.02 along the loop: halved until within 1/128.
    auto patch = GridPatch(Loop, 0, 0, 0, 0.02);
    cutter.impl->subdPatchEdges(*patch, false);
    EXPECT_EQ(patch->m_u_values, (std::set<double>{0, 0.25, 0.5, 0.75, 1}));

    // Gray 0 to 1 would need 128 pieces: the box allows one per flatness step.
    auto wide = GridPatch(Loop, 0, 0, 0, 1);
    cutter.impl->subdPatchEdges(*wide, false);
    const double steps = std::floor(wide->GetBBox().Width() / 2.0);
    EXPECT_EQ(wide->m_u_values.size(), static_cast<std::size_t>(steps) + 2);

    // Colours outside 0..1 cannot be compared.
    auto bad = GridPatch(Loop, 0, 0, 0, 2);
    const auto raised = Catch([&] { cutter.impl->subdPatchEdges(*bad, false); });
    EXPECT_EQ(raised.message, "Color value invalid");
    EXPECT_EQ(raised.condition,
              "str_color.c[i]>=0 && str_color.c[i]<=1 && end_color.c[i]>=0 && end_color.c[i]<=1");
}

TEST(PatchMeshing, ColourTwistIsRefinedUntilLinear)
{
    // Gray 1 at one corner: a quad's centre misses the diagonal mean by a quarter of the
    // twist times its parameter area, so three levels of splitting get under 1/128.
    auto patch = GridPatch(Flat100, 0, 0, 1, 0);
    patch->m_u_values = {0, 1};
    patch->m_v_values = {0, 1};
    patch->BuildGrid(true);
    EXPECT_EQ(patch->GetQuads().size(), 64u);
    EXPECT_EQ(patch->GetLeafCount(), 64);
    for (const PatchQuad& q : patch->GetQuads()) EXPECT_FALSE(q.split);
    patch->BuildMesh();
    EXPECT_EQ(patch->GetTriangles().size(), 128u);
    // Split quads keep their borders: each side of the patch is now eight outline edges.
    EXPECT_EQ(patch->GetOutline().size(), 32u);

    // A negative tolerance accepts every quad.
    auto any = GridPatch(Flat100, 0, 0, 1, 0);
    any->m_color_tolerance = -1;
    any->m_u_values = {0, 1};
    any->m_v_values = {0, 1};
    any->BuildGrid(true);
    EXPECT_EQ(any->GetQuads().size(), 1u);

    // Colours far outside the space's range stop at the quad budget.
    auto huge = GridPatch(Flat100, 0, 0, 1e9, 0);
    huge->m_u_values = {0, 1};
    huge->m_v_values = {0, 1};
    huge->m_quad_budget = 5000;
    huge->BuildGrid(true);
    EXPECT_LE(huge->GetLeafCount(), 5000);
    EXPECT_GT(huge->GetLeafCount(), 4000);
    EXPECT_EQ(static_cast<int>(huge->GetQuads().size()), huge->GetLeafCount());
}

TEST(PatchMeshing, SplitQuadMakesFourChildrenFromSideMidpoints)
{
    auto patch = GridPatch(mvn::test::BowTie, 0, 0.25, 0.5, 0.75);
    patch->m_u_values = {0, 1};
    patch->m_v_values = {0, 1};
    patch->BuildGrid(false);
    std::int32_t children[4];
    patch->SplitQuad(0, children);
    const auto& quads = patch->GetQuads();
    const auto& vs = patch->GetVertices();
    EXPECT_TRUE(quads[0].split);
    ASSERT_EQ(quads.size(), 5u);
    // Children in order: at (0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5).
    const double keys[4][2] = {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quads[children[k]].u, keys[k][0]);
        EXPECT_EQ(quads[children[k]].v, keys[k][1]);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(quads[children[k]].border[s], s == k || s == (k + 3) % 4) << k << s;
    }
    // The midpoint of side c0-c1 lies on the straight side; the centre on the surface.
    const auto& m0 = vs[quads[children[0]].corners[1]];
    EXPECT_EQ(m0.x, (vs[0].x + vs[1].x) / 2);
    EXPECT_EQ(m0.u, 0.5);
    EXPECT_EQ(m0.v, 0);
    EXPECT_DOUBLE_EQ(m0.color.Get(0), 0.375);
    const auto& centre = vs[quads[children[0]].corners[2]];
    EXPECT_DOUBLE_EQ(centre.x, 50);  // the bow-tie's middle
    EXPECT_DOUBLE_EQ(centre.y, 50);
}

TEST(PatchMeshing, DiagonalAvoidsAConcaveCorner)
{
    struct Case {
        double c3x;
        double c3y;
        int diagonal;
        std::vector<int> triangles;  // corner indices: c0 0, c1 1, c3 2, c2 3
    };
    const Case cases[] = {
        {0, 10, 1, {0, 1, 3, 0, 3, 2}},  // a square: c0-c2
        {6, 4, 0, {1, 2, 0, 1, 3, 2}},   // c3 inside c0 c1 c2: c1-c3
        {5, 5, 1, {0, 1, 3, 0, 3, 2}},   // c3 on the diagonal: not strictly inside
    };
    for (const Case& c : cases) {
        auto corners = [&](int i, int j) {
            const double u = i / 3.0;
            const double v = j / 3.0;
            // Bilinear between c0 (0, 0), c1 (10, 0), c2 (10, 10) and c3.
            const double x =
                (1 - u) * (1 - v) * 0 + u * (1 - v) * 10 + u * v * 10 + (1 - u) * v * c.c3x;
            const double y =
                (1 - u) * (1 - v) * 0 + u * (1 - v) * 0 + u * v * 10 + (1 - u) * v * c.c3y;
            return std::pair<double, double>{x, y};
        };
        auto patch = GridPatch(corners);
        patch->m_u_values = {0, 1};
        patch->m_v_values = {0, 1};
        patch->BuildGrid(false);
        patch->BuildMesh();
        EXPECT_EQ(patch->GetQuads()[0].diagonal, c.diagonal) << c.c3x;
        std::vector<int> got;
        for (const auto& t : patch->GetTriangles()) got.insert(got.end(), t.v, t.v + 3);
        EXPECT_EQ(got, c.triangles) << c.c3x;
    }
}

TEST(PatchMeshing, OnlyQuadsInTheClipReachTheMesh)
{
    auto patch = GridPatch(Flat100);
    patch->m_u_values = {0, 0.5, 1};
    patch->m_v_values = {0, 0.5, 1};
    patch->BuildGrid(false);
    patch->m_clip = Rect(0, 0, 40, 40);
    patch->m_fold_pass_complete = true;
    patch->BuildMesh();
    EXPECT_EQ(patch->GetTriangles().size(), 2u);
    EXPECT_FALSE(patch->m_fold_pass_complete);
    int in_use = 0;
    for (const auto& v : patch->GetVertices()) in_use += v.in_use;
    EXPECT_EQ(in_use, 4);
    // Two sides of that quad lie on the outline.
    EXPECT_EQ(patch->GetOutline().size(), 2u);
}

}  // namespace

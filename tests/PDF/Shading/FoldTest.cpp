#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "Common/Limits.h"
#include "PDF/Shading/CellGrid.h"
#include "PDF/Shading/MeshGeometry.h"
#include "PDF/Shading/PatchTestUtil.h"

using mvn::Common::Matrix2D;
using mvn::PDF::Rect;
using mvn::PDF::Shd::CellGrid;
using mvn::PDF::Shd::GouraudMesh;
using mvn::PDF::Shd::PatchQuad;
using mvn::PDF::Shd::Segment;
using mvn::PDF::Shd::ShadingPatch;
using mvn::test::BowTie;
using mvn::test::Flat100;
using mvn::test::GridPatch;

namespace {

bool InPaintOrder(const std::vector<PatchQuad>& quads)
{
    return std::is_sorted(quads.begin(), quads.end(), [](const PatchQuad& a, const PatchQuad& b) {
        return a.v < b.v || (a.v == b.v && a.u < b.u);
    });
}

TEST(FoldedPatches, BowTieFoldsAndFlatPatchDoesNot)
{
    EXPECT_TRUE(GridPatch(BowTie)->TestFold());
    EXPECT_TRUE(GridPatch(mvn::test::Folded)->TestFold());
    EXPECT_FALSE(GridPatch(Flat100)->TestFold());
    // A curved but convex patch does not fold either.
    auto curved = GridPatch([](int i, int j) {
        auto p = Flat100(i, j);
        if (j == 0 && (i == 1 || i == 2)) p.second -= 20;
        return p;
    });
    EXPECT_FALSE(curved->TestFold());

    // A flat patch keeps its grid order; its fold state is decided once.
    auto flat = GridPatch(Flat100);
    flat->m_u_values = {0, 0.5, 1};
    flat->m_v_values = {0, 0.5, 1};
    flat->BuildGrid(false);
    const std::vector<PatchQuad> before = flat->GetQuads();
    EXPECT_FALSE(flat->ResolveFolds(1.0));
    EXPECT_EQ(flat->m_fold, 0);
    ASSERT_EQ(flat->GetQuads().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(flat->GetQuads()[i].corners[0], before[i].corners[0]);

    // Sets of two values are not tested.
    auto plain = GridPatch(BowTie);
    plain->m_u_values = {0, 1};
    plain->m_v_values = {0, 1};
    plain->BuildGrid(false);
    plain->ResolveFolds(1.0);
    EXPECT_EQ(plain->m_fold, -1);
}

TEST(FoldedPatches, CutsAreEqualisedBeforeTheOverlapPass)
{
    std::set<double> v{0, 1};
    ShadingPatch::EqualiseCuts(v, 3);
    EXPECT_EQ(v, (std::set<double>{0, 0.5, 1}));
    std::set<double> w{0, 0.75, 1};
    ShadingPatch::EqualiseCuts(w, 4);
    EXPECT_EQ(w, (std::set<double>{0, 0.375, 0.75, 1}));

    auto patch = GridPatch(mvn::test::Folded);
    patch->m_u_values = {0, 0.5, 1};
    patch->m_v_values = {0, 1};
    patch->BuildGrid(false);
    patch->ResolveFolds(1.0);
    EXPECT_EQ(patch->m_fold, 1);
    EXPECT_EQ(patch->m_v_values, (std::set<double>{0, 0.5, 1}));
    EXPECT_EQ(patch->GetQuads().size(), 4u);
}

TEST(FoldedPatches, OverlappingQuadsAreSplitAndPaintedInOrder)
{
    // Along v the patch rises to 56.8 at v = 0.4, falls to 43.2 at 0.6 and rises again: the
    // middle rows lie over each other.
    auto patch = GridPatch(mvn::test::Folded);
    patch->m_u_values = {0, 0.2, 0.4, 0.6, 0.8, 1};
    patch->m_v_values = {0, 0.2, 0.4, 0.6, 0.8, 1};
    patch->BuildGrid(false);
    EXPECT_TRUE(patch->ResolveFolds(1.0));
    EXPECT_EQ(patch->m_fold, 1);
    for (const PatchQuad& q : patch->GetQuads()) EXPECT_FALSE(q.split);
    EXPECT_TRUE(InPaintOrder(patch->GetQuads()));
    EXPECT_GT(patch->GetQuads().size(), 25u);
    EXPECT_EQ(static_cast<int>(patch->GetQuads().size()), patch->GetLeafCount());
    EXPECT_TRUE(patch->m_fold_pass_complete);
    // Rows below the fold are not split.
    int bottom_row = 0;
    for (const PatchQuad& q : patch->GetQuads()) bottom_row += q.v == 0;
    EXPECT_EQ(bottom_row, 5);

    // The quad budget ends the splitting; what was split is kept.
    auto bounded = GridPatch(mvn::test::Folded, 0, 0, 0, 0, Matrix2D(100, 0, 0, 100, 0, 0));
    bounded->m_u_values = patch->m_u_values;
    bounded->m_v_values = patch->m_v_values;
    bounded->m_quad_budget = 200;
    bounded->BuildGrid(false);
    EXPECT_TRUE(bounded->ResolveFolds(1.0));
    EXPECT_LE(bounded->GetLeafCount(), 200);
    EXPECT_EQ(static_cast<int>(bounded->GetQuads().size()), bounded->GetLeafCount());
    EXPECT_TRUE(InPaintOrder(bounded->GetQuads()));

    // So does the budget of quad pairs to examine.
    auto few_tests = GridPatch(mvn::test::Folded, 0, 0, 0, 0, Matrix2D(100, 0, 0, 100, 0, 0));
    few_tests->m_u_values = patch->m_u_values;
    few_tests->m_v_values = patch->m_v_values;
    few_tests->m_test_budget = 500;
    few_tests->BuildGrid(false);
    EXPECT_TRUE(few_tests->ResolveFolds(1.0));
    EXPECT_LE(few_tests->m_test_budget, 0);
    EXPECT_LT(few_tests->GetLeafCount(), 200);
    EXPECT_TRUE(InPaintOrder(few_tests->GetQuads()));
}

TEST(FoldedPatches, QuadsWhoseParametersDoNotInterleaveAreSeparated)
{
    auto patch = GridPatch(BowTie);
    patch->m_u_values = {0, 1.0 / 3, 2.0 / 3, 1};
    patch->m_v_values = {0, 1.0 / 3, 2.0 / 3, 1};
    patch->BuildGrid(false);
    const auto& q = patch->GetQuads();  // row by row, three per row
    // Rows 0 and 2 overlap on the page, but row 0 is painted wholly before row 2.
    EXPECT_TRUE(patch->QuadsSeparated(q[0], q[6]));
    EXPECT_TRUE(patch->QuadsSeparated(q[1], q[8]));
    // The two outer quads of the middle row cross each other.
    EXPECT_FALSE(patch->QuadsSeparated(q[3], q[5]));

    // Side by side on a flat patch: an axis separates them.
    auto flat = GridPatch(Flat100);
    flat->m_u_values = patch->m_u_values;
    flat->m_v_values = patch->m_v_values;
    flat->BuildGrid(false);
    const auto& f = flat->GetQuads();
    EXPECT_TRUE(flat->QuadsSeparated(f[3], f[5]));
    EXPECT_TRUE(flat->QuadsSeparated(f[3], f[4]));
}

TEST(FoldedPatches, ThinQuads)
{
    struct Case {
        double height;
        double slant;
        bool thin;
    };
    const Case cases[] = {
        {0.5, 0, true},  // two sides shorter than a pixel
        {0.8, 5, true},  // long slanted sides, but the far corners lie within a pixel
        {2, 5, false},
        {100, 0, false},
    };
    for (const Case& c : cases) {
        auto patch = GridPatch([&](int i, int j) {
            return std::pair<double, double>{i * 100.0 / 3 + j * c.slant / 3, j * c.height / 3};
        });
        patch->m_u_values = {0, 1};
        patch->m_v_values = {0, 1};
        patch->BuildGrid(false);
        EXPECT_EQ(patch->IsQuadThin(patch->GetQuads()[0], 1.0), c.thin) << c.height;
    }
    // Thinness is judged in device pixels.
    auto small = GridPatch(Flat100, 0, 0, 0, 0, Matrix2D(0.005, 0, 0, 0.005, 0, 0));
    small->m_u_values = {0, 1};
    small->m_v_values = {0, 1};
    small->BuildGrid(false);
    EXPECT_TRUE(small->IsQuadThin(small->GetQuads()[0], 1.0));
}

TEST(FoldedPatches, SegmentCrossings)
{
    struct Case {
        Segment a;
        Segment b;
        bool cross;
    };
    const Case cases[] = {
        {{0, 0, 10, 10, 0}, {0, 10, 10, 0, 1}, true},       // an X
        {{0, 0, 10, 0, 0}, {10, 0, 20, 5, 1}, false},       // touching at an end
        {{0, 0, 10, 0, 0}, {5, 0, 5, 10, 1}, false},        // one ends on the other
        {{0, 0, 10, 0, 0}, {0.05, -5, 0.05, 5, 1}, false},  // within 1 % of an end
        {{0, 0, 10, 0, 0}, {0.2, -5, 0.2, 5, 1}, true},     // 2 % in
        {{0, 0, 10, 0, 0}, {0, 1, 10, 1, 1}, false},        // parallel
        {{0, 0, 10, 0, 0}, {20, -5, 20, 5, 1}, false},      // the lines meet beyond the end
    };
    for (const Case& c : cases) {
        double ta, tb;
        EXPECT_EQ(mvn::PDF::Shd::SegmentsCross(c.a, c.b, 0.001, 0.01, ta, tb), c.cross)
            << c.b.x1 << " " << c.b.y1;
        EXPECT_EQ(mvn::PDF::Shd::AnySegmentsCross({c.a, c.b}), c.cross);
    }
    // Crossings within one line do not count.
    Segment a{0, 0, 10, 10, 3};
    Segment b{0, 10, 10, 0, 3};
    EXPECT_FALSE(mvn::PDF::Shd::AnySegmentsCross({a, b}));
}

TEST(FoldedPatches, CellGrid)
{
    CellGrid grid(0, 0, 100, 100);
    EXPECT_EQ(grid.CellOf(0, 0), 0);
    EXPECT_EQ(grid.CellOf(100, 100), 99 * 100 + 99);
    EXPECT_EQ(grid.CellOf(55.5, 12.3), 12 * 100 + 55);
    EXPECT_EQ(grid.CellOf(-1, 50), -1);
    EXPECT_EQ(grid.CellOf(50, 100.5), -1);

    // Quads share a cell through their outlines or their insides.
    const double ax[4] = {0, 50, 50, 0}, ay[4] = {0, 0, 50, 50};
    const double bx[4] = {10, 20, 20, 10}, by[4] = {10, 10, 20, 20};  // inside a
    const double cx[4] = {70, 90, 90, 70}, cy[4] = {70, 70, 90, 90};
    grid.AddQuad(0, ax, ay, 25, 25);
    grid.AddQuad(1, bx, by, 15, 15);
    grid.AddQuad(2, cx, cy, 80, 80);
    EXPECT_EQ(grid.GetNeighbours(0), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(grid.GetNeighbours(1), (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(grid.GetNeighbours(2).empty());

    // A box of no extent puts every point in one cell.
    CellGrid line(5, 0, 5, 100);
    EXPECT_EQ(line.CellOf(5, 0), 0);
    EXPECT_EQ(line.CellOf(5, 100), 99);
    CellGrid point(5, 5, 5, 5);
    EXPECT_EQ(point.CellOf(5, 5), 0);
    const double px[4] = {5, 5, 5, 5}, py[4] = {5, 5, 5, 5};
    point.AddQuad(0, px, py, 5, 5);
    point.AddQuad(1, px, py, 5, 5);
    EXPECT_EQ(point.GetNeighbours(0), (std::vector<std::int32_t>{1}));
}

TEST(FoldedPatches, MeshedFoldsArePaintedInOrderAndBounded)
{
    // A folded patch through the whole request, at page size and very much enlarged.
    std::vector<mvn::test::PatchSpec> spec(1);
    const int order[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                              {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
    for (const auto& o : order) {
        const auto [x, y] = mvn::test::Folded(o[0], o[1]);
        spec[0].points.push_back({x * 3 + 200, y * 3 + 200});
    }
    spec[0].colors = {0, 0.5, 1, 0.25};
    for (double scale : {1.0, 50.0}) {
        auto sh = mvn::test::PatchShadingOf(7, "/DeviceGray", 1, spec);
        std::vector<GouraudMesh> meshes;
        sh.Get().GetGouraudMeshes(meshes, Matrix2D(scale, 0, 0, scale, 0, 0),
                                  Rect(0, 0, 700 * scale, 700 * scale), 2.0);
        ASSERT_EQ(meshes.size(), 1u);
        const ShadingPatch& p = *mvn::test::PatchImpl(sh)->GetPatches()[0];
        EXPECT_EQ(p.m_fold, 1);
        EXPECT_TRUE(InPaintOrder(p.GetQuads()));
        EXPECT_LE(p.GetLeafCount(), mvn::Limits::kMaxPatchQuads);
        EXPECT_EQ(meshes[0].GetTriangleCount(), 2 * static_cast<int>(p.GetQuads().size()));
    }
}

}  // namespace

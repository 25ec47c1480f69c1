#include "PDF/Shading/PatchShading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDF/Shading.h"
#include "PDF/Shading/CoonsPatch.h"
#include "PDF/Shading/PatchTestUtil.h"

using mvn::Common::Matrix2D;
using mvn::PDF::Rect;
using mvn::PDF::Shading;
using mvn::PDF::Shd::GouraudMesh;
using mvn::PDF::Shd::MeshVertex;
using mvn::PDF::Shd::ShadingPatch;
using mvn::test::BitWriter;
using mvn::test::Catch;
using mvn::test::PatchImpl;
using mvn::test::PatchShadingOf;
using mvn::test::PatchSpec;
using mvn::test::RectPoints;
using mvn::test::TestShading;

namespace {

const Rect k_page(0, 0, 1000, 1000);

// The grid point (i, j) of a patch as a pair.
std::pair<double, double> P(const ShadingPatch& p, int i, int j)
{
    return {p.m_px[i][j], p.m_py[i][j]};
}

std::vector<GouraudMesh> Meshes(TestShading& sh, const Matrix2D& m = Matrix2D(),
                                const Rect& clip = k_page, double flatness = 2.0)
{
    std::vector<GouraudMesh> meshes;
    sh.Get().GetGouraudMeshes(meshes, m, clip, flatness);
    return meshes;
}

// The second patch takes the edge and the two colours of the first that its flag names.
TEST(PatchShading, EdgeFlagsShareThePreviousPatchsEdge)
{
    struct Case {
        int flag;
        int shared[4][2];  // the first patch's grid points that become p00, p01, p02, p03
        int colors[2];     // the first patch's corners that become corners 0 and 1
    };
    const Case cases[] = {
        {1, {{0, 3}, {1, 3}, {2, 3}, {3, 3}}, {1, 2}},
        {2, {{3, 3}, {3, 2}, {3, 1}, {3, 0}}, {2, 3}},
        {3, {{3, 0}, {2, 0}, {1, 0}, {0, 0}}, {3, 0}},
    };
    for (int type : {6, 7}) {
        for (const Case& c : cases) {
            PatchSpec first{0, RectPoints(0, 0, 300, 300), {0.2, 0.4, 0.6, 0.8}};
            if (type == 7)
                first.points.insert(first.points.end(),
                                    {{100, 100}, {100, 200}, {200, 200}, {200, 100}});
            PatchSpec second{c.flag, {}, {0.1, 0.3}};
            for (int k = 0; k < (type == 6 ? 8 : 12); ++k)
                second.points.push_back({1000 + k, 2000 + k});
            auto sh = PatchShadingOf(type, "/DeviceGray", 1, {first, second});
            Meshes(sh);
            const auto& patches = PatchImpl(sh)->GetPatches();
            ASSERT_EQ(patches.size(), 2u);
            const ShadingPatch& a = *patches[0];
            const ShadingPatch& b = *patches[1];
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(P(b, 0, s), P(a, c.shared[s][0], c.shared[s][1]))
                    << type << " flag " << c.flag << " point " << s;
            EXPECT_EQ(b.m_colors[0].Get(0), a.m_colors[c.colors[0]].Get(0));
            EXPECT_EQ(b.m_colors[1].Get(0), a.m_colors[c.colors[1]].Get(0));
            EXPECT_DOUBLE_EQ(b.m_colors[2].Get(0), 26 / 255.0);  // 0.1 as a byte
            EXPECT_DOUBLE_EQ(b.m_colors[3].Get(0), 77 / 255.0);  // 0.3
            // The points that follow in the stream fill the rest in stream order.
            EXPECT_EQ(P(b, 1, 3), (std::pair<double, double>{1000, 2000}));
            EXPECT_EQ(P(b, 1, 0), (std::pair<double, double>{1007, 2007}));
            if (type == 7) {
                EXPECT_EQ(P(b, 1, 1), (std::pair<double, double>{1008, 2008}));
                EXPECT_EQ(P(b, 2, 1), (std::pair<double, double>{1011, 2011}));
                EXPECT_EQ(P(a, 1, 2), (std::pair<double, double>{100, 200}));
            }
        }
    }
}

TEST(PatchShading, PatchesAreNotAlignedToBytes)
{
    // 2-bit flags, 4-bit coordinates, 4-bit colours: two Coons patches of 2 + 96 + 16 bits.
    BitWriter w;
    for (int patch = 0; patch < 2; ++patch) {
        w.Put(0, 2);
        for (int k = 0; k < 12; ++k) w.Put((k + patch) % 16, 4).Put(15 - k, 4);
        for (int c = 0; c < 4; ++c) w.Put(c * 5, 4);
    }
    auto sh = TestShading(mvn::test::MakeStream(
        "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerFlag 2 /BitsPerCoordinate 4 "
        "/BitsPerComponent 4 /Decode [0 15 0 15 0 1] >>",
        w.Bytes()));
    Meshes(sh);
    const auto& patches = PatchImpl(sh)->GetPatches();
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(P(*patches[1], 0, 0), (std::pair<double, double>{1, 15}));
    EXPECT_EQ(P(*patches[1], 1, 0), (std::pair<double, double>{12, 4}));
    EXPECT_DOUBLE_EQ(patches[1]->m_colors[3].Get(0), 1.0);
}

TEST(PatchShading, StreamsThatCannotBeReadAreRefused)
{
    const PatchSpec flat{0, RectPoints(0, 0, 100, 100), {0, 0, 0, 0}};
    struct Case {
        int type;
        std::vector<PatchSpec> patches;
        const char* message;
        const char* condition;
    };
    PatchSpec flag4 = flat;
    flag4.flag = 4;
    PatchSpec shared{1, std::vector<std::pair<double, double>>(8, {1, 1}), {0, 0}};
    const Case cases[] = {
        {6, {flat, flag4}, "Invalid edge flag in type 6 shading", "false"},
        {6, {flag4}, "Invalid edge flag in type 6 shading", "false"},
        // A first patch cannot share an edge with a patch before it.
        {6, {shared}, "Invalid edge flag in type 6 shading", "!m_patches.empty()"},
        {6, {flat, shared}, "", ""},
    };
    for (const Case& c : cases) {
        auto sh = PatchShadingOf(c.type, "/DeviceGray", 1, c.patches);
        const auto raised = Catch([&] { Meshes(sh); });
        EXPECT_EQ(raised.message, c.message);
        EXPECT_EQ(raised.condition, c.condition);
    }

    // The decode arrays' messages differ between the two types.
    for (const auto& [type, message] :
         {std::pair{6, "Bad Decode Array"}, {7, "Bad Decode array"}}) {
        auto sh = TestShading(mvn::test::MakeStream(
            "<< /ShadingType " + std::to_string(type) +
                " /ColorSpace /DeviceGray /BitsPerFlag 8 /BitsPerCoordinate 8 "
                "/BitsPerComponent 8 /Decode [0 1 0 1] >>",
            std::string()));
        EXPECT_EQ(Catch([&] { Meshes(sh); }).message, message);
    }

    // With functions the stream carries one value per corner.
    auto two_values = PatchShadingOf(
        7, "/DeviceRGB", 2, {},
        "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >>");
    const auto raised = Catch([&] { Meshes(two_values); });
    EXPECT_EQ(raised.message, "Invalid parameter in type 7 shading");
    EXPECT_EQ(raised.condition, "comps==1");
    auto wrong_outputs = PatchShadingOf(6, "/DeviceRGB", 1, {},
                                        "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>");
    EXPECT_EQ(Catch([&] { Meshes(wrong_outputs); }).message,
              "Bad Function entry in Type 6 shading");

    // A stream that ends inside a patch; the next request reads again from the start.
    PatchSpec cut = flat;
    cut.colors.pop_back();
    auto short_stream = PatchShadingOf(6, "/DeviceGray", 1, {flat, cut});
    EXPECT_EQ(Catch([&] { Meshes(short_stream); }).message,
              "BitsPerSample per sample is not valid.");
    EXPECT_EQ(Catch([&] { Meshes(short_stream); }).message,
              "BitsPerSample per sample is not valid.");
}

TEST(PatchShading, FunctionsAndIndexedSpacesColourTheCorners)
{
    const PatchSpec flat{0, RectPoints(0, 0, 100, 100), {0, 0.2, 0.6, 1}};
    auto by_function = PatchShadingOf(
        6, "/DeviceRGB", 1, {flat},
        "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 1 0] /C1 [1 0 0] >>");
    Meshes(by_function);
    const ShadingPatch& p = *PatchImpl(by_function)->GetPatches()[0];
    EXPECT_EQ(p.m_comps, 3);
    EXPECT_NEAR(p.m_colors[1].Get(0), 0.2, 0.002);
    EXPECT_NEAR(p.m_colors[1].Get(1), 0.8, 0.002);

    // Indices are truncated and kept within the palette: 0, 0.2 * 2, 0.6 * 2, 2 of hival 1.
    PatchSpec tensor = flat;
    tensor.points.insert(tensor.points.end(), {{30, 30}, {30, 60}, {60, 60}, {60, 30}});
    auto idx = PatchShadingOf(7, "[/Indexed /DeviceRGB 1 <FF0000 0000FF>]", 1, {tensor});
    idx.obj->Put("Decode", mvn::test::ParseObj("[0 65535 0 65535 0 2]").release());
    Meshes(idx);
    const ShadingPatch& q = *PatchImpl(idx)->GetPatches()[0];
    EXPECT_EQ(q.m_comps, 3);
    const double reds[4] = {1, 1, 0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(q.m_colors[k].Get(0), reds[k]) << k;
}

TEST(PatchShading, EvaluationIsExactAtTheCorners)
{
    PatchSpec bent{0, RectPoints(100, 0, 90, 90), {0, 0, 0, 0}};
    bent.points[1] = {80, 40};    // the u = 0 side bulges
    bent.points[5] = {170, 130};  // and the v = 1 side
    for (int type : {6, 7}) {
        PatchSpec spec = bent;
        if (type == 7)
            spec.points.insert(spec.points.end(), {{25, 25}, {25, 70}, {70, 70}, {70, 25}});
        auto sh = PatchShadingOf(type, "/DeviceGray", 1, {spec});
        Meshes(sh);
        const ShadingPatch& p = *PatchImpl(sh)->GetPatches()[0];
        MeshVertex v;
        const double corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (const auto& c : corners) {
            p.Eval(v, c[0], c[1], 1, false, true);
            EXPECT_EQ(v.x, p.m_px[c[0] == 0 ? 0 : 3][c[1] == 0 ? 0 : 3]);
            EXPECT_EQ(v.y, p.m_py[c[0] == 0 ? 0 : 3][c[1] == 0 ? 0 : 3]);
        }
        // Along u = 0 the surface is the boundary curve: at v = 0.5 the cubic through
        // (100, 0), (80, 40), (100, 60), (100, 90).
        p.Eval(v, 0, 0.5, 1, false, true);
        EXPECT_NEAR(v.x, 0.125 * 100 + 0.375 * 80 + 0.375 * 100 + 0.125 * 100, 1e-9) << type;
        EXPECT_NEAR(v.y, 0.375 * 40 + 0.375 * 60 + 0.125 * 90, 1e-9) << type;
    }

    // A flat patch is linear inside; colours are bilinear in the corners.
    mvn::PDF::Shd::CoonsPatch coons;
    const auto pts = RectPoints(0, 0, 90, 30);
    const int order[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                              {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    for (int k = 0; k < 12; ++k) {
        coons.m_px[order[k][0]][order[k][1]] = pts[k].first;
        coons.m_py[order[k][0]][order[k][1]] = pts[k].second;
    }
    for (int k = 0; k < 4; ++k) coons.m_colors[k] = mvn::Common::ColorValue(k * 0.25);
    MeshVertex v;
    coons.Eval(v, 0.25, 0.5, 1, true, true);
    EXPECT_NEAR(v.x, 22.5, 1e-9);
    EXPECT_NEAR(v.y, 15, 1e-9);
    // 0.375 x 0 + 0.375 x 0.25 + 0.125 x 0.5 + 0.125 x 0.75
    EXPECT_NEAR(v.color.Get(0), 0.25, 1e-12);
}

TEST(PatchShading, RequestsRebuildOnlyWhatChanged)
{
    // A patch whose bottom edge bulges, so that it is cut.
    PatchSpec bulge{0, RectPoints(0, 0, 300, 300), {0, 0, 0, 0}};
    bulge.points[10] = {200, 60};
    bulge.points[11] = {100, 60};
    auto sh = PatchShadingOf(6, "/DeviceGray", 1, {bulge});
    auto meshes = Meshes(sh);
    ASSERT_EQ(meshes.size(), 1u);
    const ShadingPatch& p = *PatchImpl(sh)->GetPatches()[0];
    const std::set<double> cuts = p.m_u_values;
    EXPECT_GT(cuts.size(), 2u);
    const MeshVertex* vertices = &meshes[0].GetVertex(0);
    const int triangles = meshes[0].GetTriangleCount();

    // The same request: the same meshes.
    auto again = Meshes(sh);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(&again[0].GetVertex(0), vertices);
    EXPECT_EQ(again[0].GetTriangleCount(), triangles);

    // A move keeps the cuts and the grid, and rebuilds the triangles.
    auto moved = Meshes(sh, Matrix2D(1, 0, 0, 1, 50, 50));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(&moved[0].GetVertex(0), vertices);
    EXPECT_EQ(p.m_u_values, cuts);
    EXPECT_EQ(moved[0].GetTriangleCount(), triangles);

    // A larger scale cuts again, more finely.
    Meshes(sh, Matrix2D(4, 0, 0, 4, 0, 0), Rect(0, 0, 4000, 4000));
    EXPECT_GT(p.m_u_values.size(), cuts.size());

    // A clip that leaves out part of the patch draws only the quads that meet it.
    auto clipped = Meshes(sh, Matrix2D(4, 0, 0, 4, 0, 0), Rect(0, 0, 100, 100));
    ASSERT_EQ(clipped.size(), 1u);
    EXPECT_GT(clipped[0].GetTriangleCount(), 0);
    EXPECT_LT(clipped[0].GetTriangleCount(), 2 * static_cast<int>(p.GetQuads().size()));
}

TEST(PatchShading, PatchesOutsideTheClipAreSubdividedWhenTheyComeIntoView)
{
    const PatchSpec near{0, RectPoints(0, 0, 100, 100), {0, 0, 0, 0}};
    const PatchSpec far{0, RectPoints(2000, 0, 100, 100), {0, 0, 0, 0}};
    auto sh = PatchShadingOf(6, "/DeviceGray", 1, {near, far});
    EXPECT_EQ(Meshes(sh).size(), 1u);
    const ShadingPatch& f = *PatchImpl(sh)->GetPatches()[1];
    EXPECT_FALSE(f.m_visible);
    EXPECT_TRUE(f.GetQuads().empty());
    EXPECT_TRUE(f.m_u_values.empty());

    // A move brings the far patch into the clip and takes the near one out of it.
    auto moved = Meshes(sh, Matrix2D(1, 0, 0, 1, -1950, 0), Rect(0, 0, 1000, 1000));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(f.m_visible);
    EXPECT_EQ(f.GetQuads().size(), 1u);
    EXPECT_EQ(moved[0].GetTriangleCount(), 2);
}

TEST(PatchShading, TinyPatchesAreCutOnlyAtTheirCorners)
{
    // Half a pixel or less each way after the matrix, with a bulge and a colour twist that
    // would otherwise be cut and refined.
    PatchSpec small{0, RectPoints(0, 0, 40, 40), {0, 0, 1, 0}};
    small.points[10] = {30, 30};
    auto sh = PatchShadingOf(6, "/DeviceGray", 1, {small});
    auto meshes = Meshes(sh, Matrix2D(0.01, 0, 0, 0.01, 0, 0), Rect(0, 0, 10, 10));
    ASSERT_EQ(meshes.size(), 1u);
    const ShadingPatch& p = *PatchImpl(sh)->GetPatches()[0];
    EXPECT_EQ(p.m_u_values, (std::set<double>{0, 1}));
    EXPECT_EQ(p.m_v_values, (std::set<double>{0, 1}));
}

}  // namespace

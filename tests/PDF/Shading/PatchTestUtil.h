#pragma once
// Generated patch fixtures: patch shading streams built from control points and colours, and
// single patches built in memory for the meshing steps.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Limits.h"
#include "PDF/Shading/PatchShading.h"
#include "PDF/Shading/ShadingTestUtil.h"
#include "PDF/Shading/TensorPatch.h"

namespace mvn {
namespace test {

// One patch of a stream: its flag, its points in stream order (12 or 16 for flag 0, 8 or 12
// otherwise) and its colours (four or two corners of `comps` values each, 0..1).
struct PatchSpec {
    int flag = 0;
    std::vector<std::pair<double, double>> points;
    std::vector<double> colors;
};

// A type 6 or 7 stream in `cs`: 8-bit flags, 16-bit coordinates that are the points
// themselves (Decode 0..65535) and 8-bit colour values over 0..1.
inline TestShading PatchShadingOf(int type, const std::string& cs, int comps,
                                  const std::vector<PatchSpec>& patches,
                                  const std::string& extra = "")
{
    BitWriter w;
    for (const PatchSpec& p : patches) {
        w.Put(p.flag, 8);
        for (const auto& [x, y] : p.points)
            w.Put(static_cast<std::uint32_t>(x), 16).Put(static_cast<std::uint32_t>(y), 16);
        for (double c : p.colors) w.Put(static_cast<std::uint32_t>(c * 255 + 0.5), 8);
    }
    std::string decode = "0 65535 0 65535";
    for (int i = 0; i < comps; ++i) decode += " 0 1";
    return TestShading(MakeStream("<< /ShadingType " + std::to_string(type) + " /ColorSpace " + cs +
                                      " /BitsPerFlag 8 /BitsPerCoordinate 16 /BitsPerComponent 8 "
                                      "/Decode [" +
                                      decode + "] " + extra + " >>",
                                  w.Bytes()));
}

inline PDF::Shd::PatchShading* PatchImpl(TestShading& sh)
{
    return dynamic_cast<PDF::Shd::PatchShading*>(sh.Get().GetImpl());
}

// The twelve boundary points of a w by h rectangle at (x, y), in stream order, evenly spaced
// along the sides (a flat patch whose surface is linear).
inline std::vector<std::pair<double, double>> RectPoints(double x, double y, double w, double h)
{
    std::vector<std::pair<double, double>> p;
    auto at = [&](int i, int j) { p.push_back({x + i * w / 3, y + j * h / 3}); };
    const int order[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                              {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
    for (const auto& o : order) at(o[0], o[1]);
    return p;
}

// A tensor patch in memory over the grid p[i][j] = f(i, j), gray corner colours c00, c01, c11,
// c10, placed by `m`, clipped to a large box.
template <typename F>
std::unique_ptr<PDF::Shd::TensorPatch> GridPatch(F f, double c00 = 0, double c01 = 0,
                                                 double c11 = 0, double c10 = 0,
                                                 const Common::Matrix2D& m = Common::Matrix2D())
{
    auto patch = std::make_unique<PDF::Shd::TensorPatch>();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const auto [x, y] = f(i, j);
            patch->m_px[i][j] = x;
            patch->m_py[i][j] = y;
        }
    const double colors[4] = {c00, c01, c11, c10};
    for (int k = 0; k < 4; ++k) patch->m_colors[k] = Common::ColorValue(colors[k]);
    patch->m_comps = 1;
    patch->m_matrix = m;
    patch->m_clip = PDF::Rect(-1e9, -1e9, 1e9, 1e9);
    patch->m_color_tolerance = 1.0 / 128;
    patch->m_quad_budget = Limits::kMaxPatchQuads;
    patch->m_test_budget = Limits::kMaxOverlapTests;
    return patch;
}

inline std::pair<double, double> Flat100(int i, int j) { return {i * 100.0 / 3, j * 100.0 / 3}; }

// A bow-tie: the v = 1 side runs backwards over the v = 0 side's span, so the lines of
// constant u cross.
inline std::pair<double, double> BowTie(int i, int j)
{
    const double u = i / 3.0;
    const double v = j / 3.0;
    return {(1 - v) * 100 * u + v * 100 * (1 - u), 100 * v};
}

// A patch folded over itself: along v it rises, falls back over half its height and rises
// again, swaying sideways, so that parts of it lie on top of others.
inline std::pair<double, double> Folded(int i, int j)
{
    const double ys[4] = {0, 150, -50, 100};
    const double sway[4] = {0, 40, -40, 0};
    return {i * 100.0 / 3 + sway[j], ys[j]};
}

}  // namespace test
}  // namespace mvn

/*
 * Reads patches from a packed stream and turns the visible ones into triangle meshes for a given
 * matrix, clip and flatness. GetGouraudMeshes compares each request with the last one and does
 * only the work that the change calls for. Place has to run first, because the cuts depend on the
 * matrix and tolerance it stores in the patch. Subdivide then cuts the edges and builds the grid,
 * folds are resolved if asked for, and BuildMesh comes last. Quads and overlap tests are drawn
 * from budgets that all patches of a request share, so patch order matters.
 */
#include "PDF/Shading/PatchShading.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <utility>

#include "Common/AreClose.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Filters/BitStreamReader.h"
#include "Filters/Filter.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Shd {

namespace {

// Stream order of the control points, as (i, j) of the grid: the twelve boundary points
// counter-clockwise from (0, 0) up the u = 0 side, then the four inner points of a tensor
// patch.
constexpr int k_stream_order[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                       {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0},
                                       {1, 1}, {1, 2}, {2, 2}, {2, 1}};

// clang-format off
constexpr const char* k_color_condition =
    "str_color.c[i]>=0 && str_color.c[i]<=1 && end_color.c[i]>=0 && end_color.c[i]<=1";
// clang-format on

const char* InvalidEdgeFlag(int shading_type)
{
    return shading_type == 6 ? "Invalid edge flag in type 6 shading"
                             : "Invalid edge flag in type 7 shading";
}

// One piece of an edge's parameter range, longest first out of the work heap.
struct Piece {
    double t0;
    double t1;
    // The heap gives the longest piece first, so if a limit stops the cutting early, the cuts made
    // so far are spread over the edge.
    bool operator<(const Piece& other) const { return t1 - t0 < other.t1 - other.t0; }
};

}  // namespace

PatchShading::PatchShading(SDF::Obj* shading_obj) : ShadingImpl(shading_obj) {}

PatchShading::~PatchShading() = default;

// A patch with flag 0 reads all `points` points and all corner colours. Flags 1 to 3 take four
// points and two colours from the patch before, so with 12 points only 8 are read. `points` must
// not exceed the 16 entries of k_stream_order.
void PatchShading::ReadPatches(int shading_type, int points,
                               std::unique_ptr<ShadingPatch> (*make_patch)())
{
    m_patches.clear();
    SDF::Obj* shading_obj = GetSDFObj();
    MeshStreamFormat format;
    format.Read(shading_obj, m_base_cs, shading_type, m_functions);
    m_comps = format.GetColorComponents();

    std::unique_ptr<Filters::Filter> data(shading_obj->GetDecodedStream());
    Filters::BitStreamReader reader(data.get(), 8);
    // Patches follow each other without realignment to bytes.
    while (reader.Peek() >= 0 &&
           m_patches.size() < static_cast<std::size_t>(Limits::kMaxShadingPatches)) {
        const std::uint32_t flag = reader.ReadBits(format.GetBitsPerFlag());
        if (flag > 3)
            throw Common::Exception(InvalidEdgeFlag(shading_type), "false", __LINE__, __FILE__,
                                    "mvn::PDF::Shd::PatchShading::Parse");
        std::unique_ptr<ShadingPatch> patch = make_patch();
        int first_point = 0;
        int first_color = 0;
        if (flag != 0) {
            // The shared edge comes from the previous patch; a first patch has none.
            MVN_ASSERT(!m_patches.empty(), "mvn::PDF::Shd::PatchShading::Parse",
                       InvalidEdgeFlag(shading_type));
            const ShadingPatch& prev = *m_patches.back();
            for (int s = 0; s < 4; ++s) {
                // The first four stream positions are the new patch's u = 0 side. Flag 1 copies
                // positions 3 to 6 of the previous patch, its v = 1 side; flag 3 copies 9, 10, 11
                // and, through the modulo, 0.
                const int* from = k_stream_order[(3 * flag + s) % 12];
                const int* to = k_stream_order[s];
                patch->m_px[to[0]][to[1]] = prev.m_px[from[0]][from[1]];
                patch->m_py[to[0]][to[1]] = prev.m_py[from[0]][from[1]];
            }
            // Corner colours follow the same turn as the points: flag 3 takes colours 3 and 0.
            patch->m_colors[0] = prev.m_colors[flag];
            patch->m_colors[1] = prev.m_colors[(flag + 1) % 4];
            first_point = 4;
            first_color = 2;
        }
        for (int p = first_point; p < points; ++p) {
            const int* at = k_stream_order[p];
            format.ReadPoint(reader, patch->m_px[at[0]][at[1]], patch->m_py[at[0]][at[1]]);
        }
        for (int c = first_color; c < ShadingPatch::k_corners; ++c)
            format.ReadColor(reader, m_base_cs, m_functions, patch->m_colors[c]);
        patch->m_comps = m_comps;
        m_patches.push_back(std::move(patch));
    }
}

bool PatchShading::Place(ShadingPatch& patch)
{
    // The box is measured through the patch's own matrix, so the matrix must be stored before
    // GetBBox.
    patch.m_matrix = m_matrix;
    patch.m_clip = m_clip;
    patch.m_color_tolerance = m_color_tolerance;
    const Rect box = patch.GetBBox();
    Rect overlap;
    patch.m_visible = Rect::IntersectRect(box, m_clip, overlap);
    // True for a patch under half a unit in both directions after the matrix; it then gets no cuts
    // beyond its corners.
    return box.Width() < 0.5 && box.Height() < 0.5;
}

void PatchShading::Subdivide(ShadingPatch& patch, bool tiny, std::int64_t& budget)
{
    // Every patch may leave at least one quad.
    patch.m_quad_budget = static_cast<std::int32_t>(
        std::max<std::int64_t>(1, std::min<std::int64_t>(Limits::kMaxPatchQuads, budget)));
    // The order matters: the edges supply the cuts, LimitCuts holds them to the budget set above,
    // and the grid is built from what is left. The caller charges the resulting quads to the
    // shared budget.
    subdPatchEdges(patch, tiny);
    patch.LimitCuts(patch.m_quad_budget);
    patch.BuildGrid(true);
}

void PatchShading::GetGouraudMeshes(std::vector<GouraudMesh>& meshes,
                                    const Common::Matrix2D& device_mtx, const Rect& clip,
                                    double flatness, bool fold_treatment)
{
    // Cleared first and filled only at the end, so a request that throws leaves the list empty.
    meshes.clear();
    // All comparisons must come before the members are overwritten below. A change of m_a or m_d
    // cuts every visible patch again, while a change of the other four matrix entries keeps
    // existing cuts.
    const bool flatness_changed = flatness != m_flatness;
    bool scale_changed = device_mtx.m_a != m_matrix.m_a || device_mtx.m_d != m_matrix.m_d;
    const bool placement_changed = device_mtx.m_b != m_matrix.m_b ||
                                   device_mtx.m_c != m_matrix.m_c ||
                                   device_mtx.m_h != m_matrix.m_h || device_mtx.m_v != m_matrix.m_v;
    const bool clip_changed = !clip.IsClose(m_clip);
    const bool fold_changed = fold_treatment != m_fold_treatment;
    m_matrix = device_mtx;
    m_clip = clip;
    m_flatness = flatness;
    m_fold_treatment = fold_treatment;

    if (!m_built) {
        Parse();
        // Newly read patches have no cuts yet, so the full pass must run even if the request
        // equals the last one.
        scale_changed = true;
    }
    // Set again only when the request succeeds: a failure reads everything again next time.
    m_built = false;

    // The overlap passes of all folded patches share one budget of quad pairs.
    std::int64_t tests = Limits::kMaxOverlapTests;
    // Lends the patch what is left of the shared test budget and takes back the remainder, never
    // below zero, for the next patch.
    auto resolve_folds = [&](ShadingPatch& patch) {
        patch.m_test_budget = tests;
        patch.ResolveFolds(1.0);
        tests = std::max<std::int64_t>(0, patch.m_test_budget);
    };
    if (flatness_changed || scale_changed || fold_changed) {
        std::int64_t budget = Limits::kMaxShadingQuads;
        for (const auto& patch : m_patches) {
            const bool tiny = Place(*patch);
            if (!patch->m_visible) {
                // Drops the cuts of a patch outside the clip. If it comes into view later without
                // quads, the placement pass below subdivides it.
                patch->Clear();
                continue;
            }
            Subdivide(*patch, tiny, budget);
            if (m_fold_treatment) resolve_folds(*patch);
            patch->BuildMesh();
            budget -= patch->GetLeafCount();
        }
    } else if (placement_changed || clip_changed) {
        std::int64_t budget = Limits::kMaxShadingQuads;
        // Starts from what the existing quads leave over, including those of patches now out of
        // view. Each visible patch then returns its own share before taking a new one: with a
        // limit of 100 and patches of 30 and 20 leaves, 50 are free and the first patch may use
        // 80.
        for (const auto& patch : m_patches) budget -= patch->GetLeafCount();
        for (const auto& patch : m_patches) {
            const bool tiny = Place(*patch);
            if (!patch->m_visible) continue;
            const std::int32_t before = patch->GetLeafCount();
            budget += before;
            if (patch->GetQuads().empty()) Subdivide(*patch, tiny, budget);
            // Never less than the patch already holds, so quads that are kept always fit their
            // budget.
            patch->m_quad_budget = static_cast<std::int32_t>(std::max<std::int64_t>(
                patch->GetLeafCount(), std::min<std::int64_t>(Limits::kMaxPatchQuads, budget)));
            // With the cuts kept, a finished fold pass still holds; only an unfinished one is run
            // again with the new budget.
            if (m_fold_treatment && !patch->m_fold_pass_complete) resolve_folds(*patch);
            patch->BuildMesh();
            budget -= patch->GetLeafCount();
        }
    }
    // When nothing has changed, both passes above are skipped and the meshes of the last request
    // are handed out again.
    for (const auto& patch : m_patches)
        if (patch->m_visible) meshes.push_back(patch->GetMesh());
    m_built = true;
}

void PatchShading::subdPatchEdges(ShadingPatch& patch, bool tiny)
{
    // Cuts from an earlier request must go, or they would mix with those made for the new matrix
    // and flatness.
    patch.Clear();
    if (tiny) {
        patch.m_u_values = {0.0, 1.0};
        patch.m_v_values = {0.0, 1.0};
        return;
    }
    // Closed edges compare colours in RGB, through the base of an Indexed space.
    const ColorSpace rgb_cs =
        m_base_cs.GetType() == ColorSpace::e_indexed ? m_base_cs.GetBaseColorSpace() : m_base_cs;
    const Rect box = patch.GetBBox();
    const int comps = patch.m_comps;
    // The four edges: v = 0 and v = 1 along u, then u = 0 and u = 1 along v.
    const double edges[4][4] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}, {1, 0, 1, 1}};
    MeshVertex start;
    MeshVertex end;
    Common::ColorValue start_rgb;
    Common::ColorValue end_rgb;
    for (int e = 0; e < 4; ++e) {
        // Opposite edges share one set, because a cut runs across the whole patch. A value added
        // for either edge therefore becomes a grid line for both.
        std::set<double>& set = e < 2 ? patch.m_u_values : patch.m_v_values;
        const double su = edges[e][0];
        const double sv = edges[e][1];
        const double eu = edges[e][2];
        const double ev = edges[e][3];
        std::priority_queue<Piece> heap;
        if (e % 2 == 0) {
            set.insert(0.0);
            set.insert(1.0);
            heap.push({0.0, 1.0});
        } else {
            // The opposite edge starts from the cuts already made.
            for (auto it = set.begin(), next = std::next(it); next != set.end(); ++it, ++next)
                heap.push({*it, *next});
        }

        patch.Eval(start, su, sv, comps, true, true);
        patch.Eval(end, eu, ev, comps, true, true);
        double x0 = start.x, y0 = start.y, x1 = end.x, y1 = end.y;
        patch.m_matrix.Mult(x0, y0);
        patch.m_matrix.Mult(x1, y1);
        // An edge counts as closed when both ends truncate to the same whole coordinates after the
        // matrix, as (10.2, 5.9) and (10.8, 5.1) do. Its end points then say little about its
        // course.
        const bool closed = std::trunc(x0) == std::trunc(x1) && std::trunc(y0) == std::trunc(y1);
        double cap = 0;
        if (closed) {
            // Cut on colour alone, into at most as many pieces as the box has flatness steps.
            const double extent = e < 2 ? box.Width() : box.Height();
            if (!(extent > 0)) {
                // Nothing to cut along: every edge stays at its corners.
                patch.m_u_values.insert({0.0, 1.0});
                // Both sets are filled here because a return while the u edges are being cut would
                // otherwise leave the v set empty.
                patch.m_v_values.insert({0.0, 1.0});
                return;
            }
            // An extent of 20 at a flatness of 0.5 gives a cap of 40.
            cap = std::floor(extent / m_flatness);
        }

        while (!heap.empty()) {
            // Stopping early is harmless to the grid: the ends of the pieces still in the heap are
            // already in the set.
            if (set.size() > static_cast<std::size_t>(Limits::kMaxEdgePieces)) break;
            const Piece piece = heap.top();
            heap.pop();
            // Maps the piece from the edge's own 0 to 1 range to patch parameters: on the edge v =
            // 1, t = 0.25 is the point (0.25, 1).
            const double pu0 = su + piece.t0 * (eu - su);
            const double pv0 = sv + piece.t0 * (ev - sv);
            const double pu1 = su + piece.t1 * (eu - su);
            const double pv1 = sv + piece.t1 * (ev - sv);
            patch.Eval(start, pu0, pv0, comps, true, true);
            patch.Eval(end, pu1, pv1, comps, true, true);
            bool split = false;
            if (closed) {
                if (static_cast<double>(set.size()) > cap + 1) break;
                rgb_cs.ConvertToRGB(start.color, start_rgb);
                rgb_cs.ConvertToRGB(end.color, end_rgb);
                for (int i = 0; i < 3 && !split; ++i) {
                    const double s = start_rgb.Get(i);
                    const double t = end_rgb.Get(i);
                    // Written as a negation so that NaN is rejected too. The exception leaves
                    // m_built false, so the next request parses the stream again.
                    if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1))
                        throw Common::Exception("Color value invalid", k_color_condition, __LINE__,
                                                __FILE__,
                                                "mvn::PDF::Shd::PatchShading::subdPatchEdges");
                    // One component that differs by more than the tolerance is enough, and the
                    // loop ends there.
                    split = std::fabs(s - t) > patch.m_color_tolerance;
                }
            } else {
                double perpendicular;
                double parametric;
                patch.evalEdgeDistortion(start, end, pu0, pv0, pu1, pv1, perpendicular, parametric);
                // The limit along the edge follows the requested flatness, while the one across it
                // is fixed at half a unit.
                split = parametric >= m_flatness || perpendicular >= 0.5;
            }
            // The closeness test ends the halving once the two ends are practically equal. Without
            // it, an edge that never gets flat enough would be cut at one spot until the piece
            // limit.
            if (!split || Common::AreClose(piece.t0, piece.t1)) continue;
            const double mid = (piece.t0 + piece.t1) / 2;
            // Both halves go back on the heap and are judged anew: [0, 1] adds 0.5 and leaves [0,
            // 0.5] and [0.5, 1] to test.
            set.insert(mid);
            heap.push({piece.t0, mid});
            heap.push({mid, piece.t1});
        }
    }
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

/*
 * Turns one patch into a triangle mesh in stages: the cuts in u and v become a grid of vertices
 * and quads, quads are split further for colour or folds, and the visible quads become triangles,
 * edges and an outline. Vertices keep the shading's own coordinates; the matrix is applied to
 * copies when device sizes or visibility matter. Quads and vertices refer to each other by index
 * because both vectors grow during a split, and m_leaves is held against m_quad_budget. Several
 * const methods evaluate into the shared m_scratch, so one patch must not be used by two threads.
 */
#include "PDF/Shading/ShadingPatch.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <queue>
#include <utility>

#include "Common/Exception.h"
#include "PDF/Shading/CellGrid.h"
#include "PDF/Shading/MeshGeometry.h"

namespace mvn {
namespace PDF {
namespace Shd {

namespace {

// True when quad a comes before quad b in paint order: by the v of the first corner, then by
// its u.
bool PaintsBefore(double av, double au, double bv, double bu)
{
    // The order is strict: equal corners give false both ways, as the sort in ResolveFolds()
    // requires, and SeparateOverlaps() relies on it to test a pair from one side only.
    return av < bv || (av == bv && au < bu);
}

// Removes every other value between the first and the last.
void ThinCuts(std::set<double>& set)
{
    if (set.size() <= 2) return;
    auto it = std::next(set.begin());
    const auto last = std::prev(set.end());
    // Starting with an erasure makes sure that a set of three or more shrinks, so the loops that
    // call this come to an end. For example {0, 0.25, 0.5, 0.75, 1} becomes {0, 0.5, 1}, and the
    // next call leaves {0, 1}.
    bool erase = true;
    while (it != last) {
        if (erase)
            it = set.erase(it);
        else
            ++it;
        erase = !erase;
    }
}

}  // namespace

ShadingPatch::~ShadingPatch() = default;

void ShadingPatch::Clear()
{
    // The fold verdict in m_fold is not reset: TestFold() looks at the surface in its own
    // coordinates, so neither new cuts nor a new matrix can change the answer.
    m_u_values.clear();
    m_v_values.clear();
    m_vertices.clear();
    m_edges.clear();
    m_triangles.clear();
    m_quads.clear();
    m_border.clear();
    m_outline.clear();
    m_leaves = 0;
    m_fold_pass_complete = false;
}

// Measures how far the surface strays from the straight line between two vertices, in device
// space, and returns the largest deviation found in each of two senses. The result overwrites
// m_scratch.
void ShadingPatch::evalEdgeDistortion(const MeshVertex& start, const MeshVertex& end, double su,
                                      double sv, double eu, double ev, double& perpendicular,
                                      double& parametric) const
{
    // clang-format off
    MVN_ASSERT(su>=0 && su<=1 && sv>=0 && sv<=1 && eu>=0 && eu<=1 && ev>=0 && ev<=1,
               "mvn::PDF::Shd::ShadingPatch::evalEdgeDistortion", "Bad parameter values");
    // clang-format on
    double x0 = start.x;
    double y0 = start.y;
    double x1 = end.x;
    double y1 = end.y;
    m_matrix.Mult(x0, y0);
    m_matrix.Mult(x1, y1);
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    perpendicular = 0;
    parametric = 0;
    // The ends lie on the chord by definition, so the samples are the nine inner tenths.
    for (int k = 1; k <= 9; ++k) {
        const double f = k / 10.0;
        Eval(m_scratch, su + f * (eu - su), sv + f * (ev - sv), 0, false, true);
        double sx = m_scratch.x;
        double sy = m_scratch.y;
        m_matrix.Mult(sx, sy);
        // The distance to the point at the same fraction of the chord also shows uneven speed
        // along a straight edge. With a chord from (0,0) to (10,0) and the halfway sample at
        // (7,0), parametric is 2 while perpendicular stays 0.
        const double chord = std::hypot(sx - (x0 + f * dx), sy - (y0 + f * dy));
        if (chord > parametric) parametric = chord;
        // The cross product divided by the chord length is the distance to the chord's line. When
        // both ends coincide there is no line, and the distance to the start is used instead.
        const double off = length > 0 ? std::fabs(dx * (sy - y0) - dy * (sx - x0)) / length
                                      : std::hypot(sx - x0, sy - y0);
        if (off > perpendicular) perpendicular = off;
    }
}

// Thins the cuts until the grid fits, halving the direction with more values, u on a tie. With 9 u
// and 5 v values (32 quads) and a limit of 10, u drops to 5 (16 quads) and then to 3 (8 quads). A
// single quad is left alone even if the limit is 0.
void ShadingPatch::LimitCuts(std::int32_t max_quads)
{
    auto quads = [this] {
        return static_cast<std::int64_t>(m_u_values.size() - 1) *
               static_cast<std::int64_t>(m_v_values.size() - 1);
    };
    while ((m_u_values.size() > 2 || m_v_values.size() > 2) && quads() > max_quads)
        ThinCuts(m_u_values.size() >= m_v_values.size() ? m_u_values : m_v_values);
}

// Evaluates the surface at every crossing of the cuts and replaces all earlier vertices, quads and
// mesh data. With refine set, quads whose colours are not close enough to linear are split as
// well.
void ShadingPatch::BuildGrid(bool refine)
{
    m_vertices.clear();
    m_quads.clear();
    m_border.clear();
    m_triangles.clear();
    m_edges.clear();
    m_outline.clear();
    // Copied into vectors because rows and columns are addressed by index.
    const std::vector<double> us(m_u_values.begin(), m_u_values.end());
    const std::vector<double> vs(m_v_values.begin(), m_v_values.end());
    const std::size_t nu = us.size();
    const std::size_t nv = vs.size();
    m_vertices.reserve(nu * nv);
    // Vertices are stored row by row, so the one at row r and column c has index r * nu + c; the
    // corner indices below depend on this order.
    for (std::size_t r = 0; r < nv; ++r) {
        for (std::size_t c = 0; c < nu; ++c) {
            MeshVertex vertex;
            Eval(vertex, us[c], vs[r], m_comps, true, true);
            vertex.u = us[c];
            vertex.v = vs[r];
            m_vertices.push_back(std::move(vertex));
            if (r == 0 || r + 1 == nv || c == 0 || c + 1 == nu)
                m_border.push_back(static_cast<std::int32_t>(m_vertices.size() - 1));
        }
    }
    for (std::size_t r = 0; r + 1 < nv; ++r) {
        for (std::size_t c = 1; c < nu; ++c) {
            PatchQuad quad;
            // Corners run round the quad from low u and low v, and side k joins corner k to the
            // next. With nu = 3 the first quad has corners 0, 1, 4, 3. Every later split, edge and
            // border flag assumes this order.
            quad.corners[0] = static_cast<std::int32_t>(r * nu + c - 1);
            quad.corners[1] = static_cast<std::int32_t>(r * nu + c);
            quad.corners[2] = static_cast<std::int32_t>((r + 1) * nu + c);
            quad.corners[3] = static_cast<std::int32_t>((r + 1) * nu + c - 1);
            quad.border[0] = r == 0;
            quad.border[1] = c + 1 == nu;
            quad.border[2] = r + 2 == nv;
            quad.border[3] = c == 1;
            quad.u = us[c - 1];
            quad.v = vs[r];
            m_quads.push_back(quad);
        }
    }
    // Counts the quads that will be drawn; from here on each split raises it by 3.
    m_leaves = static_cast<std::int32_t>(m_quads.size());
    if (!refine) return;

    // Colour refinement, breadth first so that a quad budget that runs out leaves the patch
    // evenly refined.
    std::deque<std::int32_t> queue;
    for (std::size_t i = 0; i < m_quads.size(); ++i) queue.push_back(static_cast<std::int32_t>(i));
    std::vector<PatchQuad> kept;
    kept.reserve(m_quads.size());
    while (!queue.empty()) {
        const std::int32_t q = queue.front();
        queue.pop_front();
        // A split replaces one quad by four, hence the 3. Once the budget is reached AcceptQuad()
        // is skipped, and the remaining quads go through without a chosen diagonal; BuildMesh()
        // picks it then.
        if (m_leaves + 3 > m_quad_budget || AcceptQuad(m_quads[q])) {
            kept.push_back(m_quads[q]);
            continue;
        }
        std::int32_t children[4];
        SplitQuad(q, children);
        for (const std::int32_t child : children) queue.push_back(child);
    }
    // Drops the split parents, which were kept in place so that the queued indices stayed valid.
    // Indices taken before this line no longer fit.
    m_quads = std::move(kept);
}

// Compares the true colour in the middle of the quad with what drawing would give there, the mean
// of the two ends of the diagonal. It also fixes the quad's diagonal, which the accepted copy
// carries on to BuildMesh().
bool ShadingPatch::AcceptQuad(PatchQuad& quad)
{
    // A negative tolerance turns colour refinement off.
    if (m_color_tolerance < 0) return true;
    double u = 0;
    double v = 0;
    for (const std::int32_t c : quad.corners) {
        u += m_vertices[c].u;
        v += m_vertices[c].v;
    }
    Eval(m_scratch, u / 4, v / 4, m_comps, true, false);
    ChooseDiagonal(quad);
    // Diagonal 1 joins corners 0 and 2, diagonal 0 joins corners 1 and 3.
    const MeshVertex& a = m_vertices[quad.corners[quad.diagonal == 1 ? 0 : 1]];
    const MeshVertex& b = m_vertices[quad.corners[quad.diagonal == 1 ? 2 : 3]];
    for (int i = 0; i < m_comps; ++i) {
        const double mean = (a.color.Get(i) + b.color.Get(i)) / 2;
        // One component out of tolerance is enough. With ends 0.2 and 0.4, a middle of 0.31 and a
        // tolerance of 1/128, the difference 0.01 exceeds 0.0078 and the quad is split.
        if (std::fabs(m_scratch.color.Get(i) - mean) > m_color_tolerance) return false;
    }
    return true;
}

// Replaces a quad by four children around its centre and returns their indices. It adds five
// vertices and four quads at the end of the vectors, so references into either vector do not
// survive the call, while indices do. Callers check the quad budget beforehand.
void ShadingPatch::SplitQuad(std::int32_t quad, std::int32_t (&children)[4])
{
    // A copy, because the child quads pushed below may move the vector's storage.
    const PatchQuad parent = m_quads[quad];
    std::int32_t mid[4];
    for (int k = 0; k < 4; ++k) {
        // Side midpoints lie on the straight side: no surface evaluation.
        const MeshVertex& a = m_vertices[parent.corners[k]];
        const MeshVertex& b = m_vertices[parent.corners[(k + 1) % 4]];
        MeshVertex vertex;
        vertex.u = (a.u + b.u) / 2;
        vertex.v = (a.v + b.v) / 2;
        // Keeping the midpoint on the straight side avoids a gap next to a neighbour that is not
        // split. The colour, in contrast, is evaluated at the midpoint's own parameters.
        vertex.x = (a.x + b.x) / 2;
        vertex.y = (a.y + b.y) / 2;
        Eval(vertex, vertex.u, vertex.v, m_comps, true, false);
        m_vertices.push_back(std::move(vertex));
        mid[k] = static_cast<std::int32_t>(m_vertices.size() - 1);
    }
    double u = 0;
    double v = 0;
    for (const std::int32_t c : parent.corners) {
        u += m_vertices[c].u;
        v += m_vertices[c].v;
    }
    MeshVertex centre;
    centre.u = u / 4;
    centre.v = v / 4;
    // The centre touches no neighbour, so it can take its true position on the surface.
    Eval(centre, centre.u, centre.v, m_comps, true, true);
    m_vertices.push_back(std::move(centre));
    const std::int32_t ctr = static_cast<std::int32_t>(m_vertices.size() - 1);

    // The parent stays in the vector, marked, so that indices held by callers remain valid;
    // BuildGrid() and ResolveFolds() remove such quads at their end.
    m_quads[quad].split = true;
    const std::int32_t c0 = parent.corners[0];
    const std::int32_t c1 = parent.corners[1];
    const std::int32_t c2 = parent.corners[2];
    const std::int32_t c3 = parent.corners[3];
    // Child k has the parent's corner k at its own position k, so each child keeps the corner
    // order and its corner 0 has the lowest u and v.
    const std::int32_t corners[4][4] = {{c0, mid[0], ctr, mid[3]},
                                        {mid[0], c1, mid[1], ctr},
                                        {ctr, mid[1], c2, mid[2]},
                                        {mid[3], ctr, mid[2], c3}};
    for (int k = 0; k < 4; ++k) {
        PatchQuad child;
        for (int i = 0; i < 4; ++i) child.corners[i] = corners[k][i];
        // Child k keeps the parent's side k and side k - 1.
        child.border[k] = parent.border[k];
        child.border[(k + 3) % 4] = parent.border[(k + 3) % 4];
        // Corner 0 gives the key for the paint order, which places each child within the parent's
        // parameter range.
        child.u = m_vertices[child.corners[0]].u;
        child.v = m_vertices[child.corners[0]].v;
        m_quads.push_back(child);
        children[k] = static_cast<std::int32_t>(m_quads.size() - 1);
    }
    m_leaves += 3;
}

void ShadingPatch::ChooseDiagonal(PatchQuad& quad) const
{
    const MeshVertex& p0 = m_vertices[quad.corners[0]];
    const MeshVertex& p1 = m_vertices[quad.corners[1]];
    const MeshVertex& p2 = m_vertices[quad.corners[2]];
    const MeshVertex& p3 = m_vertices[quad.corners[3]];
    // Three equal, non-zero orientations mean that corner 3 lies inside the triangle of the other
    // three, as with (0,0), (4,0), (0,4) and (1,1). The line between corners 0 and 2 would then
    // run outside the quad, so corners 1 and 3 are joined instead.
    const int o1 = TriangleOrientation(p0.x, p0.y, p1.x, p1.y, p3.x, p3.y);
    const int o2 = TriangleOrientation(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    const int o3 = TriangleOrientation(p2.x, p2.y, p0.x, p0.y, p3.x, p3.y);
    quad.diagonal = o1 != 0 && o1 == o2 && o2 == o3 ? 0 : 1;
}

void ShadingPatch::MapCorners(const PatchQuad& quad, double (&x)[4], double (&y)[4]) const
{
    for (int k = 0; k < 4; ++k) {
        x[k] = m_vertices[quad.corners[k]].x;
        y[k] = m_vertices[quad.corners[k]].y;
        m_matrix.Mult(x[k], y[k]);
    }
}

// Tests the device-space bounding box of the corners, so a slanted quad beside the clip can still
// count as visible; that costs extra triangles but drops nothing whose corners span the clip.
bool ShadingPatch::QuadVisible(const PatchQuad& quad) const
{
    double x[4];
    double y[4];
    MapCorners(quad, x, y);
    const Rect box(*std::min_element(x, x + 4), *std::min_element(y, y + 4),
                   *std::max_element(x, x + 4), *std::max_element(y, y + 4));
    Rect overlap;
    return Rect::IntersectRect(box, m_clip, overlap);
}

std::int32_t ShadingPatch::AddEdge(std::int32_t v1, std::int32_t v2, std::int32_t triangle,
                                   std::int32_t opposite, bool outline)
{
    MeshEdge edge;
    edge.v1 = v1;
    edge.v2 = v2;
    edge.triangle1 = triangle;
    edge.opposite = opposite;
    m_edges.push_back(edge);
    const std::int32_t index = static_cast<std::int32_t>(m_edges.size() - 1);
    if (outline) {
        // Border edges are also chained through their vertices: outline_out at the start and
        // outline_in at the end let a reader walk the outline from edge to edge. This works
        // because all border sides run in corner order.
        m_outline.push_back(index);
        m_vertices[v1].outline_out = index;
        m_vertices[v2].outline_in = index;
    }
    return index;
}

// Rebuilds triangles, edges and outline from the current quads, without evaluating the surface. It
// can therefore be repeated after a change of matrix or clip rectangle that leaves the cuts valid.
void ShadingPatch::BuildMesh()
{
    m_triangles.clear();
    m_edges.clear();
    m_outline.clear();
    // A vertex may have been used by a quad that is now out of view, so marks and outline links
    // from the previous build have to go.
    for (MeshVertex& vertex : m_vertices) {
        vertex.in_use = false;
        vertex.outline_out = -1;
        vertex.outline_in = -1;
    }
    bool all_visible = true;
    for (PatchQuad& quad : m_quads) {
        if (quad.split) continue;
        if (!QuadVisible(quad)) {
            all_visible = false;
            continue;
        }
        for (const std::int32_t c : quad.corners) m_vertices[c].in_use = true;
        // Still unset for quads that never went through AcceptQuad()'s colour test.
        if (quad.diagonal < 0) ChooseDiagonal(quad);
        const std::int32_t c0 = quad.corners[0];
        const std::int32_t c1 = quad.corners[1];
        const std::int32_t c2 = quad.corners[2];
        const std::int32_t c3 = quad.corners[3];
        const bool* b = quad.border;
        const std::int32_t t = static_cast<std::int32_t>(m_triangles.size());
        MeshTriangle first;
        MeshTriangle second;
        first.flag = 1;
        second.flag = 1;
        if (quad.diagonal == 0) {
            first.v[0] = c1, first.v[1] = c3, first.v[2] = c0;
            second.v[0] = c1, second.v[1] = c2, second.v[2] = c3;
            m_triangles.push_back(first);
            m_triangles.push_back(second);
            AddEdge(c0, c1, t, c3, b[0]);
            AddEdge(c3, c0, t, c1, b[3]);
            // The diagonal is entered twice, once for each triangle and in opposite directions,
            // because an edge records one triangle and its opposite vertex. Sides between
            // neighbouring quads are doubled in the same way.
            AddEdge(c1, c3, t, c0, false);
            AddEdge(c3, c1, t + 1, c2, false);
            AddEdge(c1, c2, t + 1, c3, b[1]);
            AddEdge(c2, c3, t + 1, c1, b[2]);
        } else {
            first.v[0] = c0, first.v[1] = c1, first.v[2] = c2;
            second.v[0] = c0, second.v[1] = c2, second.v[2] = c3;
            m_triangles.push_back(first);
            m_triangles.push_back(second);
            AddEdge(c0, c1, t, c2, b[0]);
            AddEdge(c1, c2, t, c0, b[1]);
            AddEdge(c2, c0, t, c1, false);
            AddEdge(c0, c2, t + 1, c3, false);
            AddEdge(c2, c3, t + 1, c0, b[2]);
            AddEdge(c3, c0, t + 1, c2, b[3]);
        }
    }
    // Can withdraw the flag but never set it: quads left out of view have not had their full share
    // of the fold pass.
    m_fold_pass_complete = m_fold_pass_complete && all_visible;
}

GouraudMesh ShadingPatch::GetMesh() const
{
    // The pointers lead into the patch's own vectors, so the mesh must not be used once Clear(),
    // BuildGrid() or BuildMesh() has run again.
    return GouraudMesh(m_vertices.data(), static_cast<std::int32_t>(m_vertices.size()),
                       m_triangles.data(), static_cast<std::int32_t>(m_triangles.size()),
                       m_edges.data(), static_cast<std::int32_t>(m_edges.size()), m_outline.data(),
                       static_cast<std::int32_t>(m_outline.size()));
}

// Splits quads of a folded patch where they overlap, then puts the quads in paint order. Returns
// true when at least one was split. BuildMesh() has to follow, since the triangles may no longer
// match the quads.
bool ShadingPatch::ResolveFolds(double thin_limit)
{
    // The test runs at most once per patch, and -1 means not yet tested. A patch of a single quad
    // is left untested and counts as not folded.
    if (m_fold == -1 && (m_u_values.size() > 2 || m_v_values.size() > 2))
        m_fold = TestFold() ? 1 : 0;
    if (m_fold != 1) return false;

    std::size_t n = std::max(m_u_values.size(), m_v_values.size());
    // The fold pass wants equally many cuts both ways. With 9 u and 3 v values and a budget of 30,
    // 8 by 8 quads are too many, so u is thinned to 5 and v is then filled up to 5, giving 16.
    if (m_u_values.size() < n || m_v_values.size() < n) {
        // An n by n grid must stay within the quad budget.
        while (n > 2 && static_cast<std::int64_t>(n - 1) * static_cast<std::int64_t>(n - 1) >
                            m_quad_budget) {
            ThinCuts(m_u_values.size() >= m_v_values.size() ? m_u_values : m_v_values);
            n = std::max(m_u_values.size(), m_v_values.size());
        }
        EqualiseCuts(m_u_values, n);
        EqualiseCuts(m_v_values, n);
        // Starts again from a plain grid, so earlier colour splits are discarded.
        BuildGrid(false);
    }
    try {
        SeparateOverlaps(thin_limit);
    } catch (const Common::Exception&) {
        // What was split so far stays split.
    }
    // Read from the quads and not from the return value above, which is lost when the pass ends in
    // an exception.
    const bool split =
        std::any_of(m_quads.begin(), m_quads.end(), [](const PatchQuad& q) { return q.split; });
    if (split)
        m_quads.erase(std::remove_if(m_quads.begin(), m_quads.end(),
                                     [](const PatchQuad& q) { return q.split; }),
                      m_quads.end());
    // Children were appended at the end of the vector; sorting returns them to their place, and
    // BuildMesh() emits triangles in this order.
    std::stable_sort(m_quads.begin(), m_quads.end(), [](const PatchQuad& a, const PatchQuad& b) {
        return PaintsBefore(a.v, a.u, b.v, b.u);
    });
    return split;
}

// Samples 8 lines of 8 points in each direction, at most 56 segments a pass, and reports a fold
// when AnySegmentsCross() finds a crossing among them.
bool ShadingPatch::TestFold() const
{
    static constexpr double k_values[8] = {0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1.0};
    std::vector<Segment> segments;
    for (int pass = 0; pass < 2; ++pass) {
        // First lines of constant v, then lines of constant u.
        segments.clear();
        for (int k = 0; k < 8; ++k) {
            double px = 0;
            double py = 0;
            for (int m = 0; m < 8; ++m) {
                const double u = pass == 0 ? k_values[m] : k_values[k];
                const double v = pass == 0 ? k_values[k] : k_values[m];
                Eval(m_scratch, u, v, 0, false, true);
                const double x = m_scratch.x;
                const double y = m_scratch.y;
                // Steps of almost no length are left out. Written as a negation, the test keeps a
                // segment whose length is not a number.
                if (m > 0 && !(std::hypot(x - px, y - py) <= 1e-6))
                    segments.push_back(Segment{px, py, x, y, k});
                px = x;
                py = y;
            }
        }
        if (AnySegmentsCross(segments)) return true;
    }
    return false;
}

// Adds cuts by halving the widest gap until the set has n values; existing cuts stay. For {0, 0.5,
// 1} and n = 4 the gaps tie, the one with the higher start wins, and 0.75 is added.
void ShadingPatch::EqualiseCuts(std::set<double>& set, std::size_t n)
{
    if (set.size() < 2) return;
    // The widest gap first.
    std::priority_queue<std::pair<double, std::pair<double, double>>> gaps;
    for (auto it = set.begin(), next = std::next(it); next != set.end(); ++it, ++next)
        gaps.push({*next - *it, {*it, *next}});
    while (set.size() < n && !gaps.empty()) {
        // Copies the ends, since pop() destroys the element they come from.
        const auto [lo, hi] = gaps.top().second;
        gaps.pop();
        const double mid = (lo + hi) / 2;
        // Two neighbouring doubles have no value between them. Such a gap is dropped for good, so
        // the loop ends even if n is not reached.
        if (!(mid > lo && mid < hi) || !set.insert(mid).second) continue;
        gaps.push({mid - lo, {lo, mid}});
        gaps.push({hi - mid, {mid, hi}});
    }
}

// Works in rounds: the visible quads are compared pairwise through a cell grid, overlapping ones
// are split, and the next round looks at the children alone. It ends when nothing overlaps, all
// children are thin, or the quad or pair budget is used up.
bool ShadingPatch::SeparateOverlaps(double thin_limit)
{
    std::vector<std::int32_t> candidates;
    std::size_t leaves = 0;
    double box[4] = {0, 0, 0, 0};
    bool have_box = false;
    auto widen_box = [&](const PatchQuad& quad) {
        for (const std::int32_t c : quad.corners) {
            const MeshVertex& p = m_vertices[c];
            if (!have_box) {
                box[0] = box[2] = p.x;
                box[1] = box[3] = p.y;
                have_box = true;
            }
            box[0] = std::min(box[0], p.x);
            box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x);
            box[3] = std::max(box[3], p.y);
        }
    };
    for (std::size_t i = 0; i < m_quads.size(); ++i) {
        if (m_quads[i].split) continue;
        ++leaves;
        if (!QuadVisible(m_quads[i])) continue;
        candidates.push_back(static_cast<std::int32_t>(i));
        widen_box(m_quads[i]);
    }
    // The pass sees every quad only when every quad is visible.
    m_fold_pass_complete = candidates.size() == leaves;

    bool any_split = false;
    bool first = true;
    std::vector<std::int32_t> added;
    std::vector<std::int32_t> to_split;
    std::vector<std::int32_t> next;
    while (!candidates.empty()) {
        // The box never shrinks between rounds, so it covers the corners of every candidate,
        // including children whose centre lies outside the parent.
        CellGrid grid(box[0], box[1], box[2], box[3]);
        added.clear();
        for (const std::int32_t q : candidates) {
            const PatchQuad& quad = m_quads[q];
            // Needed in the first round only; children are checked for thinness before they enter
            // the next one.
            if (first && IsQuadThin(quad, thin_limit)) continue;
            double x[4];
            double y[4];
            double u = 0;
            double v = 0;
            for (int k = 0; k < 4; ++k) {
                const MeshVertex& p = m_vertices[quad.corners[k]];
                x[k] = p.x;
                y[k] = p.y;
                u += p.u;
                v += p.v;
            }
            // The position is taken from the surface and not from the corners; m_scratch holds it
            // just until the next evaluation.
            Eval(m_scratch, u / 4, v / 4, 0, false, true);
            grid.AddQuad(q, x, y, m_scratch.x, m_scratch.y);
            added.push_back(q);
        }
        to_split.clear();
        bool exhausted = false;
        for (const std::int32_t a : added) {
            const PatchQuad& qa = m_quads[a];
            bool found = false;
            const std::vector<std::int32_t> neighbours = grid.GetNeighbours(a);
            // Quads piled on each other make many pairs: the pass has a budget of them.
            m_test_budget -= static_cast<std::int64_t>(neighbours.size());
            for (const std::int32_t b : neighbours) {
                const PatchQuad& qb = m_quads[b];
                // Neighbours see each other, so a pair can turn up twice; the order test leaves it
                // to the quad painted first.
                if (PaintsBefore(qa.v, qa.u, qb.v, qb.u) && !QuadsSeparated(qa, qb)) {
                    to_split.push_back(b);
                    found = true;
                }
            }
            if (found) to_split.push_back(a);
            // Checked after all neighbours of this quad, so the budget may be overrun by one
            // quad's pairs. Overlaps found so far are still split below.
            if (m_test_budget <= 0) {
                exhausted = true;
                break;
            }
        }
        std::sort(to_split.begin(), to_split.end());
        // A quad may overlap several others; splitting it twice would duplicate its children and
        // count its leaves wrongly.
        to_split.erase(std::unique(to_split.begin(), to_split.end()), to_split.end());

        next.clear();
        for (const std::int32_t q : to_split) {
            // The quad budget ends the pass; what was split so far is drawn.
            if (m_leaves + 3 > m_quad_budget) {
                next.clear();
                break;
            }
            std::int32_t children[4];
            SplitQuad(q, children);
            any_split = true;
            for (const std::int32_t child : children) {
                // A thin child is still drawn but is not split again, which is what ends the
                // rounds when overlaps persist.
                if (IsQuadThin(m_quads[child], thin_limit)) continue;
                next.push_back(child);
                widen_box(m_quads[child]);
            }
        }
        if (exhausted) next.clear();
        candidates.swap(next);
        first = false;
    }
    return any_split;
}

// Looks for a line that separates the two quads, trying the normal of each of the eight sides.
// False means that none was found and the pair is treated as overlapping.
bool ShadingPatch::QuadsSeparated(const PatchQuad& earlier, const PatchQuad& later) const
{
    const MeshVertex& a2 = m_vertices[earlier.corners[2]];
    const MeshVertex& b0 = m_vertices[later.corners[0]];
    // Parameter ranges that do not interleave never overlap in paint order.
    if (PaintsBefore(a2.v, a2.u, b0.v, b0.u)) return true;

    const PatchQuad* quads[2] = {&earlier, &later};
    for (const PatchQuad* owner : quads) {
        for (int k = 0; k < 4; ++k) {
            const MeshVertex& p = m_vertices[owner->corners[k]];
            const MeshVertex& q = m_vertices[owner->corners[(k + 1) % 4]];
            const double dx = q.x - p.x;
            const double dy = q.y - p.y;
            const double length = std::hypot(dx, dy);
            // A side of no length gives no axis.
            if (!(length > 0)) continue;
            // With a unit normal, the projections below are true distances, whatever the length of
            // the side.
            const double nx = -dy / length;
            const double ny = dx / length;
            double lo[2];
            double hi[2];
            for (int s = 0; s < 2; ++s) {
                for (int i = 0; i < 4; ++i) {
                    const MeshVertex& c = m_vertices[quads[s]->corners[i]];
                    const double d = c.x * nx + c.y * ny;
                    if (i == 0 || d < lo[s]) lo[s] = d;
                    if (i == 0 || d > hi[s]) hi[s] = d;
                }
            }
            // Overlap up to a fiftieth of the combined extent counts as apart, so quads that
            // barely cross are not split. Ranges 0 to 10 and 9.9 to 20 give a margin of 0.4, and
            // 10 is below 10.3.
            const double margin = (std::max(hi[0], hi[1]) - std::min(lo[0], lo[1])) / 50;
            const bool apart = hi[0] <= lo[1] + margin || hi[1] <= lo[0] + margin;
            // The margin alone would let a small quad near the rim of a large one pass: 9.9 to
            // 9.95 within 0 to 10 has a margin of 0.2. An earlier quad strictly inside the later
            // one's range is therefore not accepted on this axis.
            const bool a_inside_b = lo[1] < lo[0] && hi[0] < hi[1];
            if (apart && !a_inside_b) return true;
        }
    }
    return false;
}

// Measures in device space whether a quad is too narrow to be worth splitting: two sides shorter
// than the limit, or both remaining corners within the limit of the longest side's line.
bool ShadingPatch::IsQuadThin(const PatchQuad& quad, double limit) const
{
    double x[4];
    double y[4];
    MapCorners(quad, x, y);
    double length[4];
    int short_sides = 0;
    int longest = 0;
    for (int k = 0; k < 4; ++k) {
        length[k] = std::hypot(x[(k + 1) % 4] - x[k], y[(k + 1) % 4] - y[k]);
        if (length[k] < limit) ++short_sides;
        if (length[k] > length[longest]) longest = k;
    }
    if (short_sides >= 2) return true;
    const int a = longest;
    const int b = (longest + 1) % 4;
    const double dx = x[b] - x[a];
    const double dy = y[b] - y[a];
    const double len2 = dx * dx + dy * dy;
    const double limit2 = limit * limit;
    for (const int p : {(longest + 2) % 4, (longest + 3) % 4}) {
        const double px = x[p] - x[a];
        const double py = y[p] - y[a];
        const double cross = dx * py - dy * px;
        // Squares are compared to avoid a root. For (0,0), (10,0), (6,0.5), (3,0.5) and limit 1,
        // no side is short, but the cross product 5 gives 25 / 100 = 0.25 for both corners, so the
        // quad is thin.
        const double dist2 = len2 > 0 ? cross * cross / len2 : px * px + py * py;
        if (dist2 > limit2) return false;
    }
    return true;
}

}  // namespace Shd
}  // namespace PDF
}  // namespace mvn

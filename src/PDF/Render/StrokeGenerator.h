#pragma once
// Turns a flattened centre line into the outline of a stroke with line caps, line joins and a
// miter limit. It follows the vertex-generator protocol (remove_all, add_vertex, rewind,
// vertex), so that the path pipeline's adaptor feeds it one source polygon at a time.
//
// An open polygon yields one closed outline: a cap, the joins along one side, the other cap and
// the joins back along the other side. A closed polygon yields two closed outlines in opposite
// orientation, the outer one ending with end_poly | close | ccw (0x5F) and the inner one with
// end_poly | close | cw (0x6F).

#include "PDF/Render/BlockVector.h"
#include "PDF/Render/StrokeParams.h"
#include "PDF/Render/VertexSequence.h"

#include <cstddef>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class StrokeGenerator {
public:
    enum Status {
        e_initial = 0,
        e_ready = 1,
        e_cap1 = 2,
        e_cap2 = 3,
        e_outline1 = 4,
        e_close_first = 5,
        e_outline2 = 6,
        e_out_vertices = 7,
        e_end_poly1 = 8,
        e_end_poly2 = 9,
        e_stop = 10,
    };

    StrokeGenerator() = default;

    StrokeParams& Params() { return m_params; }
    const StrokeParams& Params() const { return m_params; }

    // ---- The vertex-generator protocol ----
    void remove_all();
    void add_vertex(double x, double y, unsigned cmd);
    void rewind(unsigned path_id = 0);
    unsigned vertex(double* x, double* y);

    // A box (in the units of the vertices) where the outline may cover parts of itself more
    // than once beside its edge: about segments that the joins (or a join and a cap) at both
    // their ends reach past the middle of. A rasterizer that adds up the areas of the layers
    // draws the stroke's edge too dark there (see OverlapCoverage).
    struct OverlapArea {
        double x1, y1, x2, y2;
    };
    // Boxes beyond this many are merged into one.
    static constexpr std::size_t kMaxOverlapAreas = 4096;
    // The boxes of the polygons since the last ForgetOverlaps.
    const std::vector<OverlapArea>& GetOverlapAreas() const { return m_overlaps; }
    void ForgetOverlaps() { m_overlaps.clear(); }

    // For tests: the source vertices after rewind.
    const VertexSequence& GetSourceVertices() const { return m_src; }

private:
    void CalcCap(const VertexDist& v0, const VertexDist& v1, double len);
    void CalcJoin(const VertexDist& v0, const VertexDist& v1, const VertexDist& v2, double len1,
                  double len2);
    void CalcMiter(const VertexDist& v0, const VertexDist& v1, const VertexDist& v2, double dx1,
                   double dy1, double dx2, double dy2, int join, double limit, double dbevel);
    // The inside of a turn: the miter point within the limit, else a bevel while the bands of
    // both segments cover what it leaves out, else a detour through the vertex.
    void CalcInnerMiter(const VertexDist& v0, const VertexDist& v1, const VertexDist& v2,
                        double dx1, double dy1, double dx2, double dy2, double len1, double len2,
                        double limit);
    void CalcArc(double x, double y, double dx1, double dy1, double dx2, double dy2);
    // n points of the circle of the half width (signed) about (x, y), at the angles a + step,
    // a + 2 step, ...
    void AddArcPoints(double x, double y, double a, double step, int n);
    // Whether the closed contour's inner joins may all cut into one common spot: every segment
    // is shorter than what the joins at its two ends take from it.
    bool InnerJoinsMeet() const;
    // Whether the corner the join at vertex k takes from its segments' bands (where their inner
    // offset lines meet) lies further than d along them, or, at an end of an open path, its
    // round or square cap reaches further than d.
    bool ReachesPast(unsigned k, double d) const;
    // Adds the boxes about the polygon's segments that the joins at both ends reach past the
    // middle of.
    void FindOverlaps();
    void AddOverlapArea(const OverlapArea& a);
    void AddPoint(double x, double y) { m_out.PushBack(PointD{x, y}); }

    StrokeParams m_params;
    VertexSequence m_src;
    BlockVector<PointD, 6> m_out{64};
    unsigned m_closed = 0;
    // The inner joins of this closed contour go through their vertices (see InnerJoinsMeet).
    bool m_inner_via_vertex = false;
    std::vector<OverlapArea> m_overlaps;
    int m_status = e_initial;
    int m_prev_status = e_initial;
    unsigned m_src_vertex = 0;
    unsigned m_out_vertex = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

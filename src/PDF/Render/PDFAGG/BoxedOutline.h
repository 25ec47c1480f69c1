#pragma once
// mvn::PDF::BoxedOutline: a device outline (the built-in rasterizer's path pipeline's) made
// into a path for the second rasterizer's drawing library, whose 24.8 fixed point cannot hold
// a far point. Every edge is cut at the lines of a box around the drawn area (exactly,
// Common::CrossBoxLines); each piece then lies on one side of every line, and a piece outside
// the box is moved onto the box's edge, which leaves the winding inside the box as it was.
//
// What runs outside between two visits of the box only counts by how often it goes round the
// box: such a run becomes the shorter way along the box's edge between its ends, and the
// turns it made become whole loops round the box, gathered over the path. Where the loops
// outnumber everything else of the path, every point of the box is wound whatever the rest
// does, and fewer loops than that paint the same (under the even-odd rule, their parity does):
// a far path that winds round the page 10,000 times costs a few loops, not 40,000 edges.
//
// Subpaths are closed as the scanline rasterizer closes them (at a move-to and at the end).
// Coordinates that are not finite make the outline unusable (IsFinite).

#include <vector>

#include "PDF/Render/ClipSegment.h"
#include "PDF/Render/PathPipeline.h"
#include "PDF/Render/VertexSequence.h"
#include "Platform/Gdi/Path.h"

namespace mvn {
namespace PDF {

class BoxedOutline : public Raster::PathPipeline::Sink {
public:
    // Clears the path; the box in device pixels, not empty; the fill rule the path is drawn with.
    BoxedOutline(Platform::Gdi::Path& path, double x1, double y1, double x2, double y2,
                 bool winding);

    void AddVertex(double x, double y, unsigned cmd) override;
    // Closes the last subpath and adds the loops.
    void Finish();
    bool IsFinite() const { return m_finite; }

private:
    // Adds the edge from the last point to (x, y), cut at the lines of the box.
    void Line(double x, double y);
    // Closes an open subpath that has an edge and gives it to the path; a line-to after it
    // starts at its start.
    void Close();
    // Where on the box's edge a point of it lies: the length along the edge from (x1, y1),
    // going first along y1.
    double Along(const Raster::PointD& p) const;
    // The way along the box's edge from `from` (on it) by `length` (less than once round).
    void Walk(const Raster::PointD& from, double length);

    Platform::Gdi::Path& m_path;
    Raster::ClipBox<double> m_box;
    double m_perimeter;
    bool m_winding;
    bool m_finite = true;

    // The subpath: its points moved onto the box, and for each edge (to the point of the same
    // index) whether it lies outside the box.
    std::vector<Raster::PointD> m_points;
    std::vector<char> m_outside;
    double m_start_x = 0;
    double m_start_y = 0;
    double m_x = 0;  // the last point, where it is
    double m_y = 0;
    bool m_open = false;

    long long m_loops = 0;      // whole turns round the box, counted positive along Along
    long long m_elsewhere = 0;  // edges inside the box and runs outside it: what else winds
};

}  // namespace PDF
}  // namespace mvn

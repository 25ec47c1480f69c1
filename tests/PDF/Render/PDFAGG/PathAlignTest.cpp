// The device path of a path element and its snapping to the pixel grid: redundant segments,
// subpath counts, corner snapping of quadrilaterals, thin strokes, fills and clips.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "PDF/ElementBuilderImpl.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace {

using mvn::PDF::Element;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::Point;
using mvn::PDF::RenderPage;

// A path element with the given codes and coordinates.
struct PathElement {
    ElementBuilderImpl e;
    // The defaults make a fill without a stroke. The codes come as ints, so that the short
    // constants below can be listed directly, and are narrowed to the bytes the builder takes.
    PathElement(std::initializer_list<int> codes, std::initializer_list<double> coords,
                bool fill = true, bool stroke = false)
    {
        e.Reset();
        // Stroke is passed ahead of fill here, although the constructor takes fill first.
        e.PaintPath(false, stroke, fill, true);
        std::vector<std::uint8_t> c;
        for (int v : codes) c.push_back(static_cast<std::uint8_t>(v));
        const std::vector<double> p(coords);
        e.SetPathTypes(c.data(), static_cast<int>(c.size()));
        // The count is of numbers, not of points: one rectangle passes 4, and a move with a line
        // also passes 4.
        e.SetPathPoints(p.data(), static_cast<int>(p.size()));
    }
};

// Plain ints, so that one set of names serves the input lists and the expected operations. R and Q
// appear only in inputs: a device path holds a rectangle as M, L, L, L, H and a quadratic as a
// cubic.
constexpr int M = Element::e_moveto;
constexpr int L = Element::e_lineto;
constexpr int C = Element::e_cubicto;
constexpr int Q = Element::e_conicto;
constexpr int R = Element::e_rect;
constexpr int H = Element::e_closepath;

// The coordinates are consumed in the order of the codes: two numbers for M and L, four for Q, six
// for C, none for H, and x, y, width and height for R.
struct TransformCase {
    const char* name;
    std::vector<int> codes;
    std::vector<double> coords;
    // Passed as the second argument of TransformPath. Besides keeping moves that no segment
    // follows, it keeps a line back to the start that a close would draw anyway.
    bool lone_moves;
    bool result;
    std::vector<int> ops;
    // Counts subpaths that have a segment, not moves: two kept lone moves give two operations and
    // a count of 0.
    int subpaths;
};

TEST(TransformPath, RedundantSegmentsAndSubpaths)
{
    // In the first case the fourth line returns to 0, 0, where the close would go anyway, so it is
    // dropped and four corners remain, the same M, L, L, L, H that a rectangle gives. In the last
    // case five numbers feed a move and one line; the second line finds a single number left, so
    // the path ends there and the call still returns true.
    const TransformCase cases[] = {
        {"a quad closed by a line back to its start",
         {M, L, L, L, L, H},
         {0, 0, 10, 0, 10, 10, 0, 10, 0, 0},
         false,
         true,
         {M, L, L, L, H},
         1},
        {"the same line kept for lone moves",
         {M, L, L, L, L, H},
         {0, 0, 10, 0, 10, 10, 0, 10, 0, 0},
         true,
         true,
         {M, L, L, L, L, H},
         1},
        {"a move followed by a move is dropped",
         {M, M, L},
         {0, 0, 5, 5, 10, 10},
         false,
         true,
         {M, L},
         1},
        {"a lone move makes nothing", {M}, {1, 1}, false, false, {}, 0},
        {"lone moves kept", {M, M}, {0, 0, 5, 5}, true, true, {M, M}, 0},
        {"rectangles",
         {R, R},
         {0, 0, 1, 1, 5, 5, 2, 2},
         false,
         true,
         {M, L, L, L, H, M, L, L, L, H},
         2},
        {"a line after a close at the end",
         {M, L, L, H, L},
         {0, 0, 9, 0, 9, 9, 20, 0},
         false,
         true,
         {M, L, L, H},
         1},
        {"a close after a close",
         {M, L, L, H, H},
         {0, 0, 9, 0, 9, 9},
         false,
         true,
         {M, L, L, H},
         1},
        {"two open subpaths", {M, L, M, L}, {0, 0, 1, 0, 5, 5, 6, 5}, false, true, {M, L, M, L}, 2},
        {"a curve", {M, C, H}, {0, 0, 1, 1, 2, 2, 3, 0}, false, true, {M, C, H}, 1},
        {"a quadratic becomes a cubic", {M, Q}, {0, 0, 3, 3, 6, 0}, false, true, {M, C}, 1},
        {"a segment without its points ends the path",
         {M, L, L},
         {0, 0, 1, 1, 2},
         false,
         true,
         {M, L},
         1},
    };
    for (const TransformCase& c : cases) {
        // A new page for each case, so that no device path is carried over from the case before.
        RenderPage page;
        // Built by hand rather than with PathElement, whose constructor takes initializer lists
        // while the cases hold vectors.
        ElementBuilderImpl e;
        e.Reset();
        e.PaintPath(false, false, true, true);
        std::vector<std::uint8_t> codes(c.codes.begin(), c.codes.end());
        e.SetPathTypes(codes.data(), static_cast<int>(codes.size()));
        e.SetPathPoints(c.coords.data(), static_cast<int>(c.coords.size()));
        // The return value says only whether there is a path; the path itself is left in the
        // page's m_dev_path, which the next checks read.
        EXPECT_EQ(page.TransformPath(e, c.lone_moves), c.result) << c.name;
        EXPECT_EQ(std::vector<int>(page.m_dev_path.ops.begin(), page.m_dev_path.ops.end()), c.ops)
            << c.name;
        EXPECT_EQ(page.m_dev_path.subpaths, c.subpaths) << c.name;
    }
}

TEST(TransformPath, MapsByThePathTransformAndBoundsThePoints)
{
    RenderPage page;
    PathElement p({R}, {1, 2, 3, 4});
    // Maps x to 2x + 10 and y to 100 - y. The rectangle from 1, 2 to 4, 6 therefore goes to 12, 98
    // and 18, 94, and its corners keep the order in which they were made.
    page.m_path_matrix = mvn::Common::Matrix2D(2, 0, 0, -1, 10, 100);
    ASSERT_TRUE(page.TransformPath(p.e, false));
    EXPECT_EQ(page.m_dev_path.coords, (std::vector<double>{12, 98, 18, 98, 18, 94, 12, 94}));
    EXPECT_EQ(page.m_dev_path.x1, 12);
    // The flip makes the first corner the one with the largest y, so the box has to be a true
    // minimum and maximum, not the first and third corners.
    EXPECT_EQ(page.m_dev_path.y1, 94);
    EXPECT_EQ(page.m_dev_path.x2, 18);
    EXPECT_EQ(page.m_dev_path.y2, 98);
}

// A page corner 8 pixels into the canvas and a drawn part beginning at canvas pixel 800, both
// kept in canvas units (pixels / 1.2) as the viewer keeps them: the translation comes out as
// -792.0000000000001, and an edge at 675 units (pixel 18) at 17.999999999999886. Its device
// point is pixel 18 all the same, and so is the aligned edge.
TEST(TransformPath, APointARoundingOffAPixelEdgeIsOnIt)
{
    RenderPage page;
    PathElement p({R}, {675, 10, 100, 50});
    // Keep the translation as this expression: written as -792 it would lose the rounding error
    // under test. Exactly, 675 * 1.2 - 792 is 18, and the width of 100 units ends at 18 + 120 =
    // 138.
    page.m_path_matrix = mvn::Common::Matrix2D(1.2, 0, 0, 1.2, (8 / 1.2 - 800 / 1.2) * 1.2, 0);
    ASSERT_TRUE(page.TransformPath(p.e, false));
    // An exact comparison on purpose: the point has to be put on 18 by TransformPath, before any
    // alignment. A floor of 17.999999999999886 would give 17 and widen the rectangle by a column.
    EXPECT_EQ(page.m_dev_path.coords[0], 18);
    EXPECT_EQ(page.m_dev_path.x1, 18);
    int result = 0;
    double width = 0;
    // Aligns the page's own device path in place, so the coordinates checked below are those
    // TransformPath left, after snapping.
    ASSERT_TRUE(page.AlignPath(page.m_dev_path, RenderPage::e_align_fill, false, result, width));
    EXPECT_EQ(result, RenderPage::e_align_rect);
    EXPECT_EQ(page.m_dev_path.coords, (std::vector<double>{18, 12, 138, 12, 138, 72, 18, 72}));
}

// The corners are in path order, so neighbours share an edge and the last joins the first. The
// expected corners count for a false result too, since some of them may have moved by then.
struct QuadCase {
    const char* name;
    Point in[4];
    bool result;
    Point out[4];
};

TEST(IsRectangle, SnapsCornersOutwardToWholePixels)
{
    // The lower edge of an axis goes down and the upper one up: 10.2 to 30.6 becomes 10 to 31.
    // Where both edges land on one pixel line, the second pair moves on by one, as 5 and 5 become
    // 5 and 6. In the parallelogram the y pairs agree, so 10.3 becomes 11, while the x values 0
    // and 2 differ too much to be one edge and stay.
    const QuadCase cases[] = {
        {"fractional rectangle grows to the pixels it touches",
         {{10.2, 20.3}, {30.6, 20.3}, {30.6, 40.7}, {10.2, 40.7}},
         true,
         {{10, 20}, {31, 20}, {31, 41}, {10, 41}}},
        {"the other orientation",
         {{30.6, 40.7}, {10.2, 40.7}, {10.2, 20.3}, {30.6, 20.3}},
         true,
         {{31, 41}, {10, 41}, {10, 20}, {31, 20}}},
        {"a sub-pixel width keeps one column",
         {{10.2, 0}, {10.4, 0}, {10.4, 50}, {10.2, 50}},
         true,
         {{10, 0}, {11, 0}, {11, 50}, {10, 50}}},
        {"whole pixels of zero width open one column",
         {{5, 0}, {5, 30}, {5, 30}, {5, 0}},
         true,
         {{5, 0}, {5, 30}, {6, 30}, {6, 0}}},
        {"a quarter-turned square keeps its corners",
         {{10, 0}, {20, 10}, {10, 20}, {0, 10}},
         false,
         {{10, 0}, {20, 10}, {10, 20}, {0, 10}}},
        {"a parallelogram snaps only its straight axis",
         {{0, 0}, {10, 0}, {12, 10.3}, {2, 10.3}},
         false,
         {{0, 0}, {10, 0}, {12, 11}, {2, 11}}},
        {"a first pair stays snapped when the second fails",
         {{0.3, 0}, {20, 0}, {21, 10}, {0.1, 10}},
         false,
         {{0, 0}, {20, 0}, {21, 10}, {0, 10}}},
        {"a result that collapses gives back the corners",
         {{0, 0}, {0.2, 0.2}, {10.2, 10.2}, {10, 10}},
         false,
         {{0, 0}, {0.2, 0.2}, {10.2, 10.2}, {10, 10}}},
        // Corners a rounding off 10, 30.1 and 40, as a matrix's translation leaves them: they
        // snap as the exact corners do, not to the pixel below 10 nor short of the tenth
        // that takes the right edge to 31.
        {"corners a rounding off pixel edges and tenths",
         {{9.999999999999886, 20},
          {30.099999999999998, 20},
          {30.099999999999998, 40.000000000000114},
          {9.999999999999886, 40.000000000000114}},
         true,
         {{10, 20}, {31, 20}, {31, 40}, {10, 40}}},
        {"the same corners exactly",
         {{10, 20}, {30.1, 20}, {30.1, 40}, {10, 40}},
         true,
         {{10, 20}, {31, 20}, {31, 40}, {10, 40}}},
    };
    for (const QuadCase& c : cases) {
        // IsRectangle writes the snapped corners back into its arguments, so it gets copies of the
        // constant case.
        Point p[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_EQ(RenderPage::IsRectangle(p[0], p[1], p[2], p[3]), c.result) << c.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(p[i].x, c.out[i].x) << c.name << " corner " << i;
            EXPECT_EQ(p[i].y, c.out[i].y) << c.name << " corner " << i;
        }
    }
}

// A device path from codes and points, with its bounding box.
RenderPage::DevicePath Device(std::initializer_list<int> codes, std::initializer_list<double> c)
{
    RenderPage::DevicePath p;
    for (int v : codes) p.ops.push_back(static_cast<std::uint8_t>(v));
    p.coords = c;
    // The box starts inside out, so that the first point sets all four sides; with no points it
    // stays that way.
    p.x1 = p.y1 = 1e300;
    p.x2 = p.y2 = -1e300;
    // Written as i + 1 < size rather than i < size - 1, which would wrap around for an empty list.
    // A last number without its partner is skipped.
    for (std::size_t i = 0; i + 1 < p.coords.size(); i += 2) {
        p.x1 = std::min(p.x1, p.coords[i]);
        p.x2 = std::max(p.x2, p.coords[i]);
        p.y1 = std::min(p.y1, p.coords[i + 1]);
        p.y2 = std::max(p.y2, p.coords[i + 1]);
    }
    return p;
}

struct StrokeCase {
    const char* name;
    RenderPage::DevicePath path;
    // The line width in pixels going in; snapped is the width expected back.
    double width;
    bool aligned;
    std::vector<double> coords;
    double snapped;
};

TEST(AlignPath, ThinStrokesMoveToPixelCentresOrEdges)
{
    // The single-segment rule rounds the snapped width floor(w + 0.75) once more with the
    // coordinate, so that 1.3 gives 2 pixels as longer paths do.
    const StrokeCase cases[] = {
        {"one pixel wide: to the pixel centre",
         Device({M, L}, {10.3, 0, 10.3, 50}),
         1,
         true,
         {10.5, 0, 10.5, 50},
         1},
        {"two pixels wide: to the nearest edge",
         Device({M, L}, {10.3, 0, 10.3, 50}),
         2,
         true,
         {10, 0, 10, 50},
         2},
        {"1.3 is drawn two pixels wide",
         Device({M, L}, {10.3, 0, 10.3, 50}),
         1.3,
         true,
         {10, 0, 10, 50},
         2},
        {"0.2 is drawn one pixel wide",
         Device({M, L}, {10.3, 0, 10.3, 50}),
         0.2,
         true,
         {10.5, 0, 10.5, 50},
         1},
        {"nearly horizontal", Device({M, L}, {0, 10.3, 20, 10.6}), 1, true, {0, 10.5, 20, 10.5}, 1},
        {"a rise above half a pixel stays",
         Device({M, L}, {0, 10.3, 20, 11.1}),
         1,
         false,
         {0, 10.3, 20, 11.1},
         1},
        {"a steep segment counts as vertical",
         Device({M, L}, {4.2, 0, 4.4, 20}),
         1,
         true,
         {4.5, 0, 4.5, 20},
         1},
        {"longer paths snap by the width, the closing segment too",
         Device({M, L, L, L, H}, {1.2, 1.2, 9.7, 1.2, 9.7, 9.2, 1.3, 9.3}),
         1.3,
         true,
         {1, 1, 10, 1, 10, 9, 1, 9},
         2},
        {"a curve alone is left",
         Device({M, C}, {0, 0, 1, 5, 2, 5, 3, 0}),
         1,
         false,
         {0, 0, 1, 5, 2, 5, 3, 0},
         1},
    };
    for (const StrokeCase& c : cases) {
        RenderPage page;
        // AlignPath changes the path in place and replaces the width, so both are copied from the
        // case.
        RenderPage::DevicePath path = c.path;
        int result = 0;
        double width = c.width;
        EXPECT_EQ(page.AlignPath(path, RenderPage::e_align_stroke, true, result, width), c.aligned)
            << c.name;
        EXPECT_EQ(path.coords, c.coords) << c.name;
        // For a path left alone only its coordinates are checked; the case's snapped width is not
        // used.
        if (c.aligned) {
            EXPECT_EQ(width, c.snapped) << c.name;
        }
    }
}

TEST(AlignPath, ThinRectanglesOfFillsAndClips)
{
    RenderPage page;
    // Shared by the calls below, each of which may overwrite them, so a check of the result has to
    // come before the next call.
    int result = 0;
    double width = 0;
    // 40 pixels wide, from y 10.2 to 10.8.
    const RenderPage::DevicePath thin =
        Device({M, L, L, L, H}, {5.3, 10.2, 45.3, 10.2, 45.3, 10.8, 5.3, 10.8});

    RenderPage::DevicePath fill = thin;
    ASSERT_TRUE(page.AlignPath(fill, RenderPage::e_align_fill, true, result, width));
    EXPECT_EQ(result, RenderPage::e_align_rect);
    // With thin lines on, edges go to the nearest pixel line, not outward: 45.3 becomes 45, and
    // 10.2 to 10.8 becomes the one row from 10 to 11.
    EXPECT_EQ(fill.coords, (std::vector<double>{5, 10, 45, 10, 45, 11, 5, 11}));

    RenderPage::DevicePath clip = thin;
    ASSERT_TRUE(page.AlignPath(clip, RenderPage::e_align_clip, true, result, width));
    EXPECT_EQ(result, RenderPage::e_align_rect);
    // Along its length the clip rounds as the fill does, but across it reaches half a pixel beyond
    // each edge: 10.2 - 0.5 = 9.7 and 10.8 + 0.5 = 11.3.
    EXPECT_EQ(clip.coords, (std::vector<double>{5, 9.7, 45, 9.7, 45, 11.3, 5, 11.3}));

    // Without thin-line mode a small fill is left to anti-aliasing...
    RenderPage::DevicePath plain = thin;
    EXPECT_FALSE(page.AlignPath(plain, RenderPage::e_align_fill, false, result, width));
    EXPECT_EQ(plain.coords, thin.coords);
    // ...a large one snaps its corners...
    RenderPage::DevicePath large =
        Device({M, L, L, L, H}, {5.3, 10.2, 45.3, 10.2, 45.3, 60.8, 5.3, 60.8});
    ASSERT_TRUE(page.AlignPath(large, RenderPage::e_align_fill, false, result, width));
    EXPECT_EQ(result, RenderPage::e_align_rect);
    // Outward, as in the IsRectangle cases: 45.3 goes to 46 here, where thin-line mode gave 45.
    EXPECT_EQ(large.coords, (std::vector<double>{5, 10, 46, 10, 46, 61, 5, 61}));
    // ...and so does a clip of any size.
    RenderPage::DevicePath small_clip = thin;
    ASSERT_TRUE(page.AlignPath(small_clip, RenderPage::e_align_clip, false, result, width));
    // The same input as the thin-line clip above, but without the extra half pixels: 10.2 to 10.8
    // takes just row 10, and the right edge goes out to 46.
    EXPECT_EQ(small_clip.coords, (std::vector<double>{5, 10, 46, 10, 46, 11, 5, 11}));

    // Two quads: polygons, even when each one is a rectangle.
    RenderPage::DevicePath two =
        Device({M, L, L, L, H, M, L, L, L, H}, {0.2, 0.2, 30.2, 0.2, 30.2, 30.2, 0.2, 30.2,  //
                                                40.2, 0.2, 70.2, 0.2, 70.2, 30.2, 40.2, 30.2});
    ASSERT_TRUE(page.AlignPath(two, RenderPage::e_align_fill, false, result, width));
    // Only the kind of result is checked here, not where the corners of the two quads end up.
    EXPECT_EQ(result, RenderPage::e_align_polygons);

    // One thin subpath of more than four points that is nearly its box becomes the box.
    RenderPage::DevicePath ragged =
        Device({M, L, L, L, L, H}, {2.1, 3.1, 12.1, 3.1, 12.2, 3.9, 7, 3.9, 2.1, 3.8});
    ASSERT_TRUE(page.AlignPath(ragged, RenderPage::e_align_fill, true, result, width));
    EXPECT_EQ(result, RenderPage::e_align_rect);
    // The operations have to shrink together with the coordinates: five points become four, so one
    // line goes. The box from 2.1, 3.1 to 12.2, 3.9 rounds to 2, 3 and 12, 4.
    EXPECT_EQ(ragged.ops, (std::vector<std::uint8_t>{M, L, L, L, H}));
    EXPECT_EQ(ragged.coords, (std::vector<double>{2, 3, 12, 3, 12, 4, 2, 4}));
}

}  // namespace

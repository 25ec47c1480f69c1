// The device outline of the second rasterizer's far paths: edges cut exactly at the lines of
// the box, what lies outside moved onto its edge, runs round it kept as their turns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PDF/Render/PDFAGG/BoxedOutline.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "Platform/Gdi/Path.h"

namespace {

using mvn::PDF::BoxedOutline;
using mvn::Platform::Gdi::Path;
namespace R = mvn::PDF::Raster;

struct Pt {
    double x;
    double y;
};

// The outline of closed polygons in the box (0, 0)-(300, 200).
Path Outline(const std::vector<std::vector<Pt>>& polygons, bool winding = true)
{
    Path path;
    BoxedOutline outline(path, 0, 0, 300, 200, winding);
    for (const std::vector<Pt>& poly : polygons) {
        for (std::size_t i = 0; i < poly.size(); ++i)
            outline.AddVertex(poly[i].x, poly[i].y, i == 0 ? R::e_cmd_move_to : R::e_cmd_line_to);
        outline.AddVertex(0, 0, R::e_cmd_end_poly | R::e_flag_close);
    }
    outline.Finish();
    EXPECT_TRUE(outline.IsFinite());
    return path;
}

// The winding number of the path's closed figures round (x, y), a point off its edges.
int Winding(const Path& path, double x, double y)
{
    int w = 0;
    const std::vector<double>& p = path.GetPoints();
    std::size_t at = 0;
    double sx = 0, sy = 0, cx = 0, cy = 0;
    const auto edge = [&](double ax, double ay, double bx, double by) {
        if ((ay <= y) != (by <= y)) {
            const double t = (y - ay) / (by - ay);
            if (ax + t * (bx - ax) > x) w += by > ay ? 1 : -1;
        }
    };
    for (Path::Op op : path.GetOps()) {
        switch (op) {
        case Path::e_move:
            sx = cx = p[at];
            sy = cy = p[at + 1];
            at += 2;
            break;
        case Path::e_line:
            edge(cx, cy, p[at], p[at + 1]);
            cx = p[at];
            cy = p[at + 1];
            at += 2;
            break;
        case Path::e_close:
            edge(cx, cy, sx, sy);
            cx = sx;
            cy = sy;
            break;
        default: ADD_FAILURE() << "a curve"; break;
        }
    }
    return w;
}

bool InsideTheBox(const Path& path)
{
    const std::vector<double>& p = path.GetPoints();
    for (std::size_t i = 0; i + 1 < p.size(); i += 2)
        if (!(p[i] >= 0 && p[i] <= 300 && p[i + 1] >= 0 && p[i + 1] <= 200)) return false;
    return true;
}

// A far edge over the box is cut where it really crosses it: y = x / 2 from 1e20 on either
// side, closed far below.
TEST(BoxedOutline, FarEdgesAreCutWhereTheyCrossTheBox)
{
    const Path path = Outline({{{-1e20, -5e19}, {1e20, 5e19}, {1e20, -1e21}}});
    EXPECT_TRUE(InsideTheBox(path));
    for (double x : {0.5, 100.5, 299.5}) {
        EXPECT_EQ(Winding(path, x, x / 2 - 0.01), -1) << x;
        EXPECT_EQ(Winding(path, x, x / 2 + 0.01), 0) << x;
    }
    // The points on y = x / 2 inside the box, exact.
    const std::vector<double>& p = path.GetPoints();
    int on_line = 0;
    for (std::size_t i = 0; i + 1 < p.size(); i += 2)
        if (p[i + 1] == p[i] / 2 && p[i] > 0 && p[i] <= 300) ++on_line;
    EXPECT_GE(on_line, 1);
}

// Runs outside keep their turns round the box, gathered into loops; under the non-zero rule
// loops beyond what the rest of the path winds are not drawn, under the even-odd rule their
// parity is.
TEST(BoxedOutline, TurnsRoundTheBoxBecomeFewLoops)
{
    const double f = 1e20;
    const std::vector<Pt> square{{-f, -f}, {f, -f}, {f, f}, {-f, f}};
    const std::vector<Pt> back{{20, 20}, {20, 60}, {60, 60}, {60, 20}};  // wound the other way
    EXPECT_EQ(Winding(Outline({square, square, square, back}), 40, 40), 2);
    EXPECT_EQ(Winding(Outline({square, square, square, back}), 100, 100), 3);
    EXPECT_EQ(Winding(Outline({square, back}), 40, 40), 0);
    EXPECT_EQ(Winding(Outline({square, square}, false), 40, 40) % 2, 0);
    EXPECT_EQ(std::abs(Winding(Outline({square, square, square}, false), 40, 40)) % 2, 1);

    // A star of far points each the 10,000th after the last winds 10,000 times round the box:
    // a loop or two.
    const int n = 20001;
    const int k = 10000;
    std::vector<Pt> star;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * ((static_cast<long long>(i) * k) % n) / n;
        star.push_back({150 + f * std::cos(a), 100 + f * std::sin(a)});
    }
    const Path wound = Outline({star});
    EXPECT_LE(wound.GetOps().size(), 20u);
    EXPECT_NE(Winding(wound, 150, 100), 0);
    EXPECT_TRUE(InsideTheBox(wound));
    const Path even = Outline({star}, false);
    EXPECT_EQ(Winding(even, 150, 100) % 2, 0);
    // With the square wound back inside, that square stays wound too.
    const Path both = Outline({star, back});
    EXPECT_NE(Winding(both, 40, 40), 0);
    EXPECT_NE(Winding(both, 150, 100), 0);
}

TEST(BoxedOutline, PointsThatAreNotFiniteMakeItUnusable)
{
    Path path;
    BoxedOutline outline(path, 0, 0, 300, 200, true);
    outline.AddVertex(0, 0, R::e_cmd_move_to);
    outline.AddVertex(std::numeric_limits<double>::infinity(), 5, R::e_cmd_line_to);
    outline.Finish();
    EXPECT_FALSE(outline.IsFinite());
}

}  // namespace

/*
 * Pins down the box and quad helpers with small boxes whose results can be worked out by hand. Gap
 * and nearness cases pass plain boxes and compare a number or a yes/no. The quad cases go through
 * a matrix, since TransformBoxToQuad fills a quad and replaces the box it was given with the
 * bounds of the result. Exact comparison is kept for whole-number inputs, and turned shapes get a
 * small tolerance.
 */
#include "PDF/Text/TextGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Common/Matrix2D.h"

namespace {

using namespace mvn::PDF;
using mvn::Common::Matrix2D;

struct GapCase {
    const char* name;
    Rect a;
    Rect b;
    // The larger left edge less the smaller right edge: 14 - 10 = 4 when apart, 7 - 10 = -3 when
    // overlapping.
    double gap;
};

TEST(TextGeometry, GapsAreDistancesOrMinusTheOverlap)
{
    const GapCase cases[] = {
        {"b right of a", Rect(0, 0, 10, 5), Rect(14, 0, 20, 5), 4},
        {"b left of a", Rect(14, 0, 20, 5), Rect(0, 0, 10, 5), 4},
        {"touching", Rect(0, 0, 10, 5), Rect(10, 0, 20, 5), 0},
        {"overlapping by 3", Rect(0, 0, 10, 5), Rect(7, 0, 20, 5), -3},
        {"nested: minus the inner width", Rect(0, 0, 10, 5), Rect(2, 0, 6, 5), -4},
        {"nested the other way", Rect(2, 0, 6, 5), Rect(0, 0, 10, 5), -4},
        {"equal", Rect(0, 0, 10, 5), Rect(0, 0, 10, 5), -10},
    };
    for (const GapCase& c : cases) {
        EXPECT_EQ(HorizontalGap(c.a, c.b), c.gap) << c.name;
        // The same boxes turned a quarter: the vertical gap is the same.
        const Rect ta(c.a.y1, c.a.x1, c.a.y2, c.a.x2);
        const Rect tb(c.b.y1, c.b.x1, c.b.y2, c.b.x2);
        EXPECT_EQ(VerticalGap(ta, tb), c.gap) << c.name;
    }
}

TEST(TextGeometry, BoxNearnessIsStrictOnEverySide)
{
    // The last two arguments are the x and y tolerances, and each edge must differ by less than
    // its own: here 0.9, 0.9, 0.9 and 1.9 against 1 and 2.
    const Rect a(10, 20, 30, 40);
    EXPECT_TRUE(IsBoxNear(a, Rect(10.9, 20.9, 30.9, 41.9), 1, 2));
    EXPECT_FALSE(IsBoxNear(a, Rect(11, 20, 30, 40), 1, 2));  // exactly tx away
    EXPECT_FALSE(IsBoxNear(a, Rect(10, 20, 31.5, 40), 1, 2));
    EXPECT_FALSE(IsBoxNear(a, Rect(10, 22, 30, 40), 1, 2));
    EXPECT_FALSE(IsBoxNear(a, Rect(10, 20, 30, 37.5), 1, 2));
}

TEST(TextGeometry, QuadBoxAndUniteBox)
{
    // No corner of the diamond is a corner of its box, so the bounds must come from all four
    // points.
    const Quad diamond{5, 0, 10, 5, 5, 10, 0, 5};
    const Rect box = QuadBox(diamond);
    EXPECT_EQ(box.x1, 0);
    EXPECT_EQ(box.y1, 0);
    EXPECT_EQ(box.x2, 10);
    EXPECT_EQ(box.y2, 10);

    Rect into(0, 0, 10, 10);
    UniteBox(Rect(-5, 3, 4, 12), into);
    EXPECT_EQ(into.x1, -5);
    EXPECT_EQ(into.y1, 0);
    EXPECT_EQ(into.x2, 10);
    EXPECT_EQ(into.y2, 12);
}

TEST(TextGeometry, TransformBoxToQuadKeepsTheBaselineFirst)
{
    // A quarter turn: the baseline runs up the page.
    Rect box(0, 0, 10, 2);
    Quad quad{};
    // The matrix sends (x, y) to (100 - y, 200 + x), so the baseline end (10, 0) lands on (100,
    // 210).
    TransformBoxToQuad(Matrix2D(0, 1, -1, 0, 100, 200), quad, box);
    const Quad expected{100, 200, 100, 210, 98, 210, 98, 200};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(quad[i], expected[i], 1e-12) << i;
    EXPECT_NEAR(box.x1, 98, 1e-12);
    EXPECT_NEAR(box.y1, 200, 1e-12);
    EXPECT_NEAR(box.x2, 100, 1e-12);
    EXPECT_NEAR(box.y2, 210, 1e-12);
}

TEST(TextGeometry, UniteQuadFollowsTheTextDirection)
{
    // Two character quads on a line turned by 30 degrees: the union is the turned box around
    // both, not their axis-aligned bounds.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    auto turned = [&](double x1, double y1, double x2, double y2) {
        Rect box(x1, y1, x2, y2);
        Quad q{};
        TransformBoxToQuad(Matrix2D(c, s, -s, c, 0, 0), q, box);
        return q;
    };
    Quad into = turned(0, 0, 5, 10);
    // In text coordinates the union fills the gap from 5 to 6 and takes the taller height, 12.
    UniteQuad(turned(6, 0, 11, 12), into);
    const Quad expected = turned(0, 0, 11, 12);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(into[i], expected[i], 1e-9) << i;
}

TEST(TextGeometry, AxisAlignedQuads)
{
    struct Case {
        const char* name;
        Quad quad;
        Rect box;
        bool aligned;
    };
    const Case cases[] = {
        {"upright", {0, 0, 10, 0, 10, 5, 0, 5}, Rect(0, 0, 10, 5), true},
        {"quarter turn", {10, 0, 10, 10, 5, 10, 5, 0}, Rect(5, 0, 10, 10), true},
        {"within 0.001", {0, 0, 10, 0.0009, 10, 5, 0, 5}, Rect(0, 0, 10, 5), true},
        {"slanted edge", {0, 0, 10, 0.002, 10, 5, 0, 5}, Rect(0, 0, 10, 5), false},
        {"box off by 0.0011", {0, 0, 10, 0, 10, 5, 0, 5}, Rect(0, 0, 10.0011, 5), false},
        {"box off by less", {0, 0, 10, 0, 10, 5, 0, 5}, Rect(0, 0, 10.0009, 5), true},
        {"sheared", {0, 0, 10, 0, 12, 5, 2, 5}, Rect(0, 0, 12, 5), false},
    };
    // Both the quad's edges and its fit to the box count: the sheared quad fills its bounds
    // exactly but has slanted sides.
    for (const Case& c : cases) EXPECT_EQ(IsAxisAlignedQuad(c.quad, c.box), c.aligned) << c.name;
}

}  // namespace

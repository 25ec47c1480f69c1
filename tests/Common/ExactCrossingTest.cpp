#include "Common/ExactCrossing.h"
#include "Common/Matrix2D.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using mvn::Common::CrossBoxLines;
using mvn::Common::IsFarPoint;
using mvn::Common::kFarCoordinate;
using mvn::Common::LineCrossing;
using mvn::Common::Matrix2D;

namespace {

// The crossings of the segment with the lines of the box (x, y from -100 to 100).
int Cross(const Matrix2D& m, double px, double py, double qx, double qy, LineCrossing out[4])
{
    return CrossBoxLines(m, px, py, qx, qy, -100, -100, 100, 100, out);
}

TEST(ExactCrossing, FarPoints)
{
    EXPECT_FALSE(IsFarPoint(0, 0));
    EXPECT_FALSE(IsFarPoint(kFarCoordinate, -kFarCoordinate));
    EXPECT_TRUE(IsFarPoint(2 * kFarCoordinate, 0));
    EXPECT_TRUE(IsFarPoint(0, -1e300));
    EXPECT_TRUE(IsFarPoint(std::numeric_limits<double>::quiet_NaN(), 0));
}

// y = x / 2 from 1e20 on either side: in doubles, a crossing computed from an end loses what
// lies below 16384; here every crossing is exact, in order from the first end.
TEST(ExactCrossing, CrossingsOfAFarSegmentAreExactAndInOrder)
{
    LineCrossing c[4];
    ASSERT_EQ(Cross(Matrix2D(), -1e20, -5e19, 1e20, 5e19, c), 4);
    const double xs[4] = {-200, -100, 100, 200};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].x, xs[i]) << i;
        EXPECT_EQ(c[i].y, xs[i] / 2) << i;
        EXPECT_EQ(c[i].ux, c[i].x) << i;
        EXPECT_EQ(c[i].uy, c[i].y) << i;
    }
    ASSERT_EQ(Cross(Matrix2D(), 1e20, 5e19, -1e20, -5e19, c), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i].x, xs[3 - i]) << i;
    // A steep one: y = 4 x.
    ASSERT_EQ(Cross(Matrix2D(), -1e20, -4e20, 1e20, 4e20, c), 4);
    const double ys[4] = {-400, -100, 100, 400};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].y, ys[i]) << i;
        EXPECT_EQ(c[i].x, ys[i] / 4) << i;
    }
}

// The image under a page matrix (a flip and a translation of 200): 200 + 5e19 rounds to 5e19,
// so the rounded images of the ends lie on y = -x / 2; the crossings keep the translation
// (y = 200 - x / 2), and give the points of the segment that go there.
TEST(ExactCrossing, TheMapsTranslationIsKept)
{
    const Matrix2D page(1, 0, 0, -1, 0, 200);
    LineCrossing c[4];
    ASSERT_EQ(CrossBoxLines(page, -1e20, -5e19, 1e20, 5e19, 0, 0, 300, 200, c), 4);
    const double xs[4] = {0, 0, 300, 400};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[i].x, xs[i]) << i;
        EXPECT_EQ(c[i].y, 200 - xs[i] / 2) << i;
        EXPECT_EQ(c[i].ux, xs[i]) << i;
        EXPECT_EQ(c[i].uy, xs[i] / 2) << i;
    }
}

// A rank-one map takes every point onto one line: the crossings lie exactly on it.
TEST(ExactCrossing, ARankOneMapKeepsItsLine)
{
    const Matrix2D m(1e20, -1e20, 1e20, -1e20, 0, 200);  // onto y = 200 - x
    LineCrossing c[4];
    ASSERT_EQ(CrossBoxLines(m, 3.25, -1.5, -2.75, 1.5, 0, 0, 300, 200, c), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i].y, 200 - c[i].x) << i;
    // And with entries near 1e170, whose products a plain crossing would overflow.
    const Matrix2D big(1e170, 2e170, 1e170, 2e170, 0, 0);  // onto y = 2 x
    ASSERT_EQ(CrossBoxLines(big, 3.25, -1.5, -2.75, 1.5, -100, -100, 100, 100, c), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i].y, 2 * c[i].x) << i;
}

TEST(ExactCrossing, NoCrossingWithoutEndsOnEitherSide)
{
    LineCrossing c[4];
    // Right of the box from below it to above it: the horizontal lines only, far right.
    ASSERT_EQ(Cross(Matrix2D(), 1e20, -1e20, 2e20, 1e20, c), 2);
    EXPECT_EQ(c[0].y, -100);
    EXPECT_EQ(c[1].y, 100);
    EXPECT_NEAR(c[0].x, 1.5e20, 1e5);
    // An end on a line crosses nothing there.
    EXPECT_EQ(Cross(Matrix2D(), 100, 0, 1e20, 0, c), 0);
    EXPECT_EQ(Cross(Matrix2D(), 1e20, 1e20, 2e20, 3e20, c), 0);
    EXPECT_EQ(Cross(Matrix2D(), 0, 0, 0, 0, c), 0);
}

// The largest doubles: every product of the map stays finite, and the crossings are exact.
TEST(ExactCrossing, LargestCoordinates)
{
    const double big = DBL_MAX / 2;
    LineCrossing c[4];
    ASSERT_EQ(Cross(Matrix2D(), -big, -big / 2, big, big / 2, c), 4);
    EXPECT_EQ(c[1].x, -100);
    EXPECT_EQ(c[1].y, -50);
    EXPECT_EQ(c[2].x, 100);
    EXPECT_EQ(c[2].y, 50);
    // With a translation: y = (x - 10) / 2 + 20.
    ASSERT_EQ(Cross(Matrix2D(1, 0, 0, 1, 10, 20), -big, -big / 2, big, big / 2, c), 4);
    EXPECT_EQ(c[1].x, -100);
    EXPECT_EQ(c[1].y, -35);
    EXPECT_EQ(c[1].ux, -110);
    EXPECT_EQ(c[2].x, 100);
    EXPECT_EQ(c[2].y, 65);
    // A product of the map beyond the double range gives nothing.
    EXPECT_EQ(Cross(Matrix2D(1e300, 0, 0, 1e300, 0, 0), -1e10, -1, 1e10, 1, c), 0);
}

}  // namespace

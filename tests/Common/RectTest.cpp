// Rect and Point are header-only values; their array-reading parts are tested with the PDF
// objects.
#include "PDF/Point.h"
#include "PDF/Rect.h"
#include "PDF/SDFMatrix.h"

#include <gtest/gtest.h>

#include <numbers>
#include <type_traits>

using mvn::Common::Matrix2D;
using mvn::PDF::Rect;

namespace {

// These types can be copied byte by byte. Adding a user-written copy operation or destructor to
// one of them stops the build here.
static_assert(std::is_trivially_copyable_v<Rect>);
static_assert(std::is_trivially_copyable_v<mvn::PDF::Point>);
static_assert(std::is_trivially_copyable_v<mvn::PDF::SDFMatrix>);
static_assert(std::is_trivially_copyable_v<Matrix2D>);

// The static variable gives the same address on each call, so pointers from separate calls can be
// compared.
mvn::SDF::Obj* FakeArray()
{
    // Never dereferenced: the rectangle only carries the pointer.
    static int storage;
    return reinterpret_cast<mvn::SDF::Obj*>(&storage);
}

// Compares the coordinates as stored, without normalising, so a flipped rectangle differs from its
// upright twin. The array pointer is not looked at; tests that care check it separately.
void ExpectRect(const Rect& r, double x1, double y1, double x2, double y2, double tolerance = 0)
{
    EXPECT_NEAR(r.x1, x1, tolerance);
    EXPECT_NEAR(r.y1, y1, tolerance);
    EXPECT_NEAR(r.x2, x2, tolerance);
    EXPECT_NEAR(r.y2, y2, tolerance);
}

TEST(Rect, ConstructionSetAndCopyKeepTheArray)
{
    ExpectRect(Rect(), 0, 0, 0, 0);
    EXPECT_EQ(Rect().mp_array, nullptr);
    Rect r(5, 6, 1, 2);  // not normalised
    ExpectRect(r, 5, 6, 1, 2);
    r.mp_array = FakeArray();
    // Set replaces the coordinates only; the link to the array survives it, as it does copying and
    // assignment, which share the pointer.
    r.Set(1, 2, 3, 4);
    ExpectRect(r, 1, 2, 3, 4);
    EXPECT_EQ(r.mp_array, FakeArray());
    Rect copy(r);
    EXPECT_EQ(copy.mp_array, FakeArray());
    Rect assigned;
    assigned = r;
    EXPECT_EQ(assigned.mp_array, FakeArray());
}

TEST(Rect, NormalizeWidthHeightInflate)
{
    Rect r(10, 20, 0, 5);
    // Width and height are absolute differences, so they are right even before Normalize puts the
    // smaller coordinates first.
    EXPECT_EQ(r.Width(), 10);
    EXPECT_EQ(r.Height(), 15);
    r.Normalize();
    ExpectRect(r, 0, 5, 10, 20);

    Rect g(10, 20, 0, 5);
    // The flipped rectangle has to be put in order before it grows: (0, 5, 10, 20) becomes (-1, 3,
    // 11, 22). Moving the stored corners as they are would shrink it to (9, 18, 1, 7).
    g.Inflate(1, 2);
    ExpectRect(g, -1, 3, 11, 22);
    // One argument serves for both axes, and a negative one shrinks.
    g.Inflate(-1);
    ExpectRect(g, 0, 4, 10, 21);
}

TEST(Rect, UniteComparesStoredCoordinates)
{
    Rect r(0, 0, 10, 10);
    r.Unite(Rect(5, -5, 20, 8));
    ExpectRect(r, 0, -5, 20, 10);
    // No normalising: a flipped rectangle is taken coordinate by coordinate.
    Rect s(0, 0, 10, 10);
    // The minimum of 0 and 30 is 0 and the maximum of 10 and -5 is 10, so nothing changes.
    // Normalising first would give (-5, -5, 30, 30).
    s.Unite(Rect(30, 30, -5, -5));
    ExpectRect(s, 0, 0, 10, 10);
}

struct IntersectCase {
    Rect a;
    Rect b;
    bool overlap;
    Rect expected;
};

class IntersectTable : public ::testing::TestWithParam<IntersectCase> {};

TEST_P(IntersectTable, OverlapOrZero)
{
    const IntersectCase& c = GetParam();
    // The sevens and the array pointer show what gets written: the coordinates are replaced even
    // without an overlap, and the pointer is left as it was.
    Rect result(7, 7, 7, 7);
    result.mp_array = FakeArray();
    EXPECT_EQ(Rect::IntersectRect(c.a, c.b, result), c.overlap);
    ExpectRect(result, c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2);
    EXPECT_EQ(result.mp_array, FakeArray());
    // The same with the result in place of the first rectangle.
    Rect in_place = c.a;
    // The output is also an input here, so the function must finish reading a coordinate's old
    // values before it overwrites them.
    EXPECT_EQ(Rect::IntersectRect(in_place, c.b, in_place), c.overlap);
    ExpectRect(in_place, c.expected.x1, c.expected.y1, c.expected.x2, c.expected.y2);
}

// Both inputs are normalised first: (20, 0, 5, 5) counts as (5, 0, 20, 5) and leaves (5, 0, 10,
// 5). An overlap needs a positive width and height, so rectangles that only share an edge, or one
// of zero width, give false and zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntersectTable,
    ::testing::Values(
        IntersectCase{Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), false, Rect(0, 0, 0, 0)},
        IntersectCase{Rect(0, 0, 10, 10), Rect(20, 0, 5, 5), true, Rect(5, 0, 10, 5)},
        IntersectCase{Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), true, Rect(2, 3, 4, 5)},
        IntersectCase{Rect(10, 10, 0, 0), Rect(5, 15, 15, 5), true, Rect(5, 5, 10, 10)},
        IntersectCase{Rect(0, 0, 10, 10), Rect(11, 0, 20, 10), false, Rect(0, 0, 0, 0)},
        IntersectCase{Rect(0, 0, 10, 10), Rect(0, 10, 10, 20), false, Rect(0, 0, 0, 0)},
        IntersectCase{Rect(0, 0, 10, 10), Rect(3, 3, 3, 8), false, Rect(0, 0, 0, 0)}));

TEST(Rect, ContainsIncludesBordersInEitherOrientation)
{
    // The second rectangle is the first with its corners swapped, so the same answers show that
    // the order of the corners is irrelevant.
    for (const Rect& r : {Rect(0, 0, 10, 5), Rect(10, 5, 0, 0)}) {
        EXPECT_TRUE(r.Contains(0, 0));
        EXPECT_TRUE(r.Contains(10, 5));
        EXPECT_TRUE(r.Contains(3, 2));
        EXPECT_FALSE(r.Contains(-0.001, 2));
        EXPECT_FALSE(r.Contains(3, 5.001));
    }
}

TEST(Rect, IsCloseNormalisesFirst)
{
    EXPECT_TRUE(Rect(0, 0, 1, 1).IsClose(Rect(1, 1, 0, 0)));
    EXPECT_TRUE(Rect(0, 0, 1, 1).IsClose(Rect(0, 0, 1 + std::ldexp(1.0, -52), 1)));
    EXPECT_FALSE(Rect(0, 0, 1, 1).IsClose(Rect(0, 0, 1 + 1e-12, 1)));
    // The comparison is relative, so next to 0 even 1e-300 counts as different.
    EXPECT_FALSE(Rect(0, 0, 1, 1).IsClose(Rect(1e-300, 0, 1, 1)));
}

TEST(Rect, TransformTakesTheBoundingBoxOfTheCorners)
{
    Rect r(0, 0, 1, 1);
    r.mp_array = FakeArray();

    const Rect same = r.Transform(Matrix2D());
    ExpectRect(same, 0, 0, 1, 1);
    // The identity returns the rectangle with its array; a real transform gives new coordinates
    // that no longer match the array, so the pointer is null below.
    EXPECT_EQ(same.mp_array, FakeArray());

    // This matrix sends (x, y) to (-y, x), so the unit square lands on x from -1 to 0.
    const Rect turned = r.Transform(Matrix2D(0, 1, -1, 0, 0, 0));
    ExpectRect(turned, -1, 0, 0, 1);
    EXPECT_EQ(turned.mp_array, nullptr);

    // RotationMatrix turns the other way, (x, y) to (y, -x). The tolerance is needed because the
    // cosine of the rounded pi / 2 is not exactly 0.
    ExpectRect(r.Transform(Matrix2D::RotationMatrix(std::numbers::pi / 2)), 0, -1, 1, 0, 1e-15);
    // x becomes 2x + 10, giving 12 and 16. y becomes 10 - y, giving 8 and 5, which must be put
    // back in ascending order.
    ExpectRect(Rect(1, 2, 3, 5).Transform(Matrix2D(2, 0, 0, -1, 10, 10)), 12, 5, 16, 8);
    // A 45-degree turn of the unit square.
    const double h = std::sqrt(0.5);
    // The corners go to (0, 0), (h, h), (0, 2h) and (-h, h), so the box is wider than the square.
    ExpectRect(r.Transform(Matrix2D(h, h, -h, h, 0, 0)), -h, 0, h, 2 * h, 1e-15);
}

TEST(SDFMatrix, IsAMatrixWithNoArray)
{
    const mvn::PDF::SDFMatrix m(2, 0, 0, 3, 4, 5);
    EXPECT_EQ(m.mp_array, nullptr);
    double x = 1, y = 1;
    m.Mult(x, y);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 8);
    EXPECT_TRUE(mvn::PDF::SDFMatrix().IsIdentity());
}

}  // namespace

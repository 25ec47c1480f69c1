/*
 * Checks the point and quad helpers that join neighbouring boxes, such as words on a line, into
 * one. A quad is four consecutive points, and several quads lie back to back in one flat array
 * with a count of quads. MergeQuads writes its result into the first quad and leaves it alone when
 * it returns false. In strict mode it takes a single neighbour that is aligned and near enough; in
 * loose mode it takes the bounding box whatever the gaps. The frame helpers do the same kind of
 * work along two given axes, which lets turned text be handled like level text.
 */
#include "Common/QuadGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using mvn::PDF::Point;
namespace geo = mvn::Common;

namespace {

using Quad = std::vector<Point>;

// Corners run from (x1, y1) along the lower edge and round, so edge 0 points along x. The order
// matters because ExpectQuad compares corner by corner.
Quad Box(double x1, double y1, double x2, double y2)
{
    return {Point(x1, y1), Point(x2, y1), Point(x2, y2), Point(x1, y2)};
}

// The quad turned by `angle` radians about the origin.
Quad Turned(const Quad& q, double angle)
{
    Quad r;
    for (const Point& p : q)
        r.emplace_back(p.x * std::cos(angle) - p.y * std::sin(angle),
                       p.x * std::sin(angle) + p.y * std::cos(angle));
    return r;
}

// Both quads must hold four points, as the sizes are not checked. The corner order is part of the
// expectation, not just the outline.
void ExpectQuad(const Quad& got, const Quad& want, double tolerance = 1e-12)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "point " << i;
    }
}

TEST(PointGeometry, NormalizeDistanceCloseness)
{
    Point v(3, 4);
    EXPECT_TRUE(geo::NormalizeVector(v));
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.y, 0.8);
    Point zero(0, 0);
    // A zero vector has no direction: the call reports false and must not divide, so the
    // coordinates stay 0.
    EXPECT_FALSE(geo::NormalizeVector(zero));
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);

    EXPECT_EQ(geo::Distance(Point(1, 1), Point(4, 5)), 5);
    EXPECT_TRUE(geo::ArePointsClose(Point(1, 2), Point(1 + std::ldexp(1.0, -52), 2)));
    // Closeness is relative to the coordinates, about one unit in the last place, so 1e-9 next to
    // 2 is already too far.
    EXPECT_FALSE(geo::ArePointsClose(Point(1, 2), Point(1, 2 + 1e-9)));

    int slot = 0;
    EXPECT_EQ(geo::StoreInt(&slot, 42), &slot);
    EXPECT_EQ(slot, 42);
}

TEST(QuadGeometry, EdgesWrapAround)
{
    const Quad q = Box(0, 0, 10, 5);
    Point e;
    geo::QuadEdge(0, q.data(), e);
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 0);
    // Edge 3 closes the outline, from point 3 at (0, 5) back to point 0 at (0, 0), which gives (0,
    // -5).
    geo::QuadEdge(3, q.data(), e);
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, -5);
}

// One strict merge against Box(0, 0, 10, 10). The expected quad is empty for refused cases and is
// only read when merged is true.
struct StrictCase {
    const char* name;
    Quad second;
    double tolerance;
    bool merged;
    Quad expected;  // when merged
};

class MergeStrict : public ::testing::TestWithParam<StrictCase> {};

TEST_P(MergeStrict, MergesOnlyAlignedNeighbours)
{
    const StrictCase& c = GetParam();
    Quad q = Box(0, 0, 10, 10);
    EXPECT_EQ(geo::MergeQuads(q.data(), c.second.data(), 1, true, c.tolerance), c.merged) << c.name;
    if (c.merged) {
        ExpectQuad(q, c.expected);
    } else {
        ExpectQuad(q, Box(0, 0, 10, 10), 0);  // unchanged
    }
}

// The tolerance limits the gap along the line, and a tenth of it limits how far the tops and
// bottoms may differ: 5 allows 0.5. The second quad may lie on either side, and an overlap of 5
// merges even with a tolerance of 0.5. The 5 degree turn lifts the near lower corner to about
// (11.95, 1.05), well past 0.5. In the collapsed case the first edge has length 0 and so no
// direction.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeStrict,
    ::testing::Values(
        StrictCase{"gap 2 within 5", Box(12, 0, 20, 10), 5, true, Box(0, 0, 20, 10)},
        StrictCase{"gap 2 beyond 1", Box(12, 0, 20, 10), 1, false, {}},
        StrictCase{"top off by 0.5, allowed 0.5", Box(12, 0, 20, 10.5), 5, true,
                   Box(0, 0, 20, 10.5)},
        StrictCase{"top off by 0.5, allowed 0.1", Box(12, 0, 20, 10.5), 1, false, {}},
        StrictCase{"bottom off by 0.6, allowed 0.5", Box(12, 0.6, 20, 10), 5, false, {}},
        StrictCase{"second before the first", Box(-8, 0, -2, 10), 5, true, Box(-8, 0, 10, 10)},
        StrictCase{"second far before the first", Box(-8, 0, -6, 10), 5, false, {}},
        StrictCase{"overlapping", Box(5, 0, 20, 10), 0.5, true, Box(0, 0, 20, 10)},
        StrictCase{"turned 5 degrees",
                   Turned(Box(12, 0, 20, 10), 5 * 3.14159265358979 / 180),
                   5,
                   false,
                   {}},
        StrictCase{"collapsed edge",
                   Quad{Point(12, 0), Point(12, 0), Point(20, 10), Point(12, 10)},
                   5,
                   false,
                   {}}));

TEST(MergeQuads, StrictNeedsExactlyOneOtherQuad)
{
    Quad q = Box(0, 0, 10, 10);
    const Quad others[2] = {Box(12, 0, 20, 10), Box(22, 0, 30, 10)};
    // The count passed below is in quads, so these eight points are passed as 2.
    std::vector<Point> flat(others[0]);
    flat.insert(flat.end(), others[1].begin(), others[1].end());
    EXPECT_FALSE(geo::MergeQuads(q.data(), flat.data(), 2, true, 5));
    EXPECT_FALSE(geo::MergeQuads(q.data(), nullptr, 0, true, 5));
    ExpectQuad(q, Box(0, 0, 10, 10), 0);
    // A loose merge with nothing to add succeeds and keeps the box, and the null pointer is
    // allowed because the count is 0.
    EXPECT_TRUE(geo::MergeQuads(q.data(), nullptr, 0, false, 5));
    ExpectQuad(q, Box(0, 0, 10, 10), 0);
}

TEST(MergeQuads, LooseMergeTakesTheCommonBoundingBox)
{
    Quad q = Box(0, 0, 10, 10);
    std::vector<Point> others = Box(40, -5, 50, 3);
    const Quad third = Box(15, 2, 18, 30);
    others.insert(others.end(), third.begin(), third.end());
    // The tolerance is 0 although the nearest gap is 5, which shows that the loose mode does not
    // look at distances.
    EXPECT_TRUE(geo::MergeQuads(q.data(), others.data(), 2, false, 0));
    ExpectQuad(q, Box(0, -5, 50, 30));
}

TEST(MergeQuads, TurnedLineMergesInItsOwnFrame)
{
    // Two words on a line turned by 30 degrees: the merged quad is turned with them.
    const double angle = 30 * 3.14159265358979323846 / 180;
    Quad q = Turned(Box(0, 0, 10, 10), angle);
    const Quad second = Turned(Box(12, 0, 20, 10), angle);
    EXPECT_TRUE(geo::MergeQuads(q.data(), second.data(), 1, true, 5));
    // A box along the page axes would be larger. Here the far corner (20, 10) has to land at about
    // (12.32, 18.66), the same turn as its words.
    ExpectQuad(q, Turned(Box(0, 0, 20, 10), angle), 1e-9);

    Quad far = Turned(Box(0, 0, 10, 10), angle);
    // The gap is 16 - 10 = 6 when measured along the turned line, just over the limit of 5.
    const Quad distant = Turned(Box(16, 0, 20, 10), angle);
    EXPECT_FALSE(geo::MergeQuads(far.data(), distant.data(), 1, true, 5));
}

TEST(BoundingQuadInFrame, IdentityFrameKeepsCoordinates)
{
    Quad q = Box(1, 1, 2, 2);
    const Quad other = Box(-1, 0, 0, 5);
    geo::BoundingQuadInFrame(q.data(), other.data(), 1, Point(1, 0), Point(0, 1));
    ExpectQuad(q, Box(-1, 0, 2, 5), 0);
}

TEST(AreQuadsAdjacent, GapAndAlignmentAlongTheFrame)
{
    const Quad a = Box(0, 0, 10, 10);
    const Quad b = Box(13, 0.2, 20, 10.2);
    const Point u(1, 0), v(0, 1);
    // Both limits are inclusive: the gap is 13 - 10 = 3 and the vertical offset 0.2. The next two
    // calls tighten one limit at a time, and the last swaps the quads to show that their order
    // does not matter.
    EXPECT_TRUE(geo::AreQuadsAdjacent(u, v, a.data(), b.data(), 3, 0.2));
    EXPECT_FALSE(geo::AreQuadsAdjacent(u, v, a.data(), b.data(), 2.9, 0.2));
    EXPECT_FALSE(geo::AreQuadsAdjacent(u, v, a.data(), b.data(), 3, 0.19));
    EXPECT_TRUE(geo::AreQuadsAdjacent(u, v, b.data(), a.data(), 3, 0.2));
}

}  // namespace

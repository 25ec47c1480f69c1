// The pieces of tiling-pattern cells shared by both rasterizers: the orders of a cell's tiles,
// periods that come out a rounding error off a whole number of pixels, the cache of cells
// letting go of the cells used longest ago, and a pattern's origin taken near the page.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/PDFAGG/PatternCells.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::PatternCell;
using mvn::PDF::PatternCellCache;
using mvn::PDF::PatternCellKey;
using mvn::PDF::TileIndices;

std::vector<double> Walk(double first, double last, bool centre_out)
{
    TileIndices indices(first, last, centre_out);
    std::vector<double> out;
    for (double v; indices.Next(v);) out.push_back(v);
    return out;
}

TEST(PatternCells, TileOrders)
{
    EXPECT_EQ(Walk(-2, 3, true), (std::vector<double>{0, -1, 1, -2, 2, 3}));
    EXPECT_EQ(Walk(2, 4, true), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(Walk(-4, -2, true), (std::vector<double>{-2, -3, -4}));
    EXPECT_EQ(Walk(-2, 3, false), (std::vector<double>{-2, -1, 0, 1, 2, 3}));
    EXPECT_TRUE(Walk(1, 0, false).empty());
}

TEST(PatternCells, PeriodsARoundingErrorOffAWholeNumber)
{
    struct Case {
        double step;
        int pixels;
    };
    const Case cases[] = {
        {40 * (1 + 1e-15), 40}, {40 * (1 - 1e-15), 40}, {40, 40}, {9.5, 10}, {40.001, 41},
    };
    for (const Case& c : cases) {
        PatternCell cell;
        cell.xs = cell.ys = c.step;
        ASSERT_TRUE(cell.FitPeriod()) << c.step;
        EXPECT_EQ(cell.width, c.pixels) << c.step;
        EXPECT_EQ(cell.FitsIn(c.pixels, c.pixels), true) << c.step;
        EXPECT_EQ(cell.FitsIn(c.pixels - 1, c.pixels), false) << c.step;
    }
}

TEST(PatternCells, TheCacheLetsTheCellsUsedLongestAgoGoButNeverTheNewest)
{
    // Cells of a third of the byte budget each: the fourth lets the oldest go, unless it was
    // used since.
    const std::size_t third = mvn::Limits::kMaxPatternCellBytes / 3;
    PatternCellCache<int> cache;
    std::vector<PatternCellKey> keys(5);
    for (int i = 0; i < 5; ++i) keys[i].width = i + 1;
    for (int i = 0; i < 3; ++i) cache.Add(keys[i], std::make_shared<int>(i), third, false);
    ASSERT_NE(cache.Find(keys[0]), nullptr);
    cache.Add(keys[3], std::make_shared<int>(3), third, false);
    EXPECT_EQ(cache.Find(keys[1]), nullptr);
    EXPECT_NE(cache.Find(keys[0]), nullptr);
    EXPECT_NE(cache.Find(keys[2]), nullptr);
    EXPECT_NE(cache.Find(keys[3]), nullptr);

    // A cell larger than the budget is kept alone, until the next one.
    cache.Add(keys[4], std::make_shared<int>(4), 4 * third, true);
    const PatternCellCache<int>::Entry* kept = cache.Find(keys[4]);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept->image, 4);
    EXPECT_TRUE(kept->too_deep);
    EXPECT_EQ(cache.Find(keys[3]), nullptr);
    cache.Add(keys[0], std::make_shared<int>(0), 1, false);
    EXPECT_EQ(cache.Find(keys[4]), nullptr);
}

// A pattern's origin is taken by whole steps to the lattice point nearest a device point: the
// matrix keeps its linear part and the point lies within half a step of the new origin along
// each step, and an origin any whole number of steps from another gives the matrix that one
// gives, to the bit, however far it lies, turned, mirrored or slanted.
::testing::AssertionResult Same(const Matrix2D& a, const Matrix2D& b)
{
    if (!(a != b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "[" << a.m_a << " " << a.m_b << " " << a.m_c << " " << a.m_d << " " << a.m_h << " "
           << a.m_v << "] is not [" << b.m_a << " " << b.m_b << " " << b.m_c << " " << b.m_d << " "
           << b.m_h << " " << b.m_v << "]";
}

// The matrix PatternToDevice gives for a pattern's `matrix` under `device`, checked to keep the
// linear part of device * matrix and to take the origin to within `reach` steps of (x, y).
Matrix2D TakenNear(const Matrix2D& device, const Matrix2D& matrix, double xstep, double ystep,
                   double x, double y, double reach)
{
    const Matrix2D near = mvn::PDF::PatternToDevice(device, matrix, xstep, ystep, x, y);
    const Matrix2D plain = device * matrix;
    EXPECT_TRUE(Same(Matrix2D(near.m_a, near.m_b, near.m_c, near.m_d, 0, 0),
                     Matrix2D(plain.m_a, plain.m_b, plain.m_c, plain.m_d, 0, 0)));
    near.Inverse().Mult(x, y);
    EXPECT_LE(std::fabs(x), reach * xstep + 1e-9) << x;
    EXPECT_LE(std::fabs(y), reach * ystep + 1e-9) << y;
    return near;
}

TEST(PatternCells, AFarOriginIsTakenByWholeStepsToTheLatticePointNearAPoint)
{
    const Matrix2D device(300.0 / 72, 0, 0, -300.0 / 72, 0, 833);
    const double x = 416;  // the middle of a 200-point page at 300 dpi
    const double y = 416;
    struct Case {
        Matrix2D near;  // the matrix of the pattern whose origin is near
        double xstep;
        double ystep;
    };
    const Case cases[] = {
        {Matrix2D(1, 0, 0, 1, 7, 3), 20, 20},       {Matrix2D(0, 1, -1, 0, 7, 3), 20, 20},
        {Matrix2D(-1, 0, 0, 1, 7, 3), 20, 20},      {Matrix2D(1, 0, 0.5, 1, 7, 3), 20, 20},
        {Matrix2D(2, 0, 0, 3, -5, 0.5), 0.5, 0.25}, {Matrix2D(1, 0, 0, 1, 0, 0), 500, 700},
    };
    for (const Case& c : cases) {
        const Matrix2D near = TakenNear(device, c.near, c.xstep, c.ystep, x, y, 0.5);
        for (const double k : {1.0, -3.0, 1e7, -3e9, 1e13}) {
            SCOPED_TRACE(k);
            Matrix2D far = c.near;
            far.m_h += c.near.m_a * k * c.xstep + c.near.m_c * 2 * k * c.ystep;
            far.m_v += c.near.m_b * k * c.xstep + c.near.m_d * 2 * k * c.ystep;
            EXPECT_TRUE(Same(mvn::PDF::PatternToDevice(device, far, c.xstep, c.ystep, x, y), near));
        }
    }
    // Nothing to take the origin to: the matrix as it is.
    const Matrix2D far(1, 0, 0, 1, 1e9, 1e9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Same(mvn::PDF::PatternToDevice(device, far, 20, 20, nan, y), device * far));
    EXPECT_TRUE(Same(mvn::PDF::PatternToDevice(device, far, 0, 20, x, y), device * far));
    EXPECT_TRUE(Same(mvn::PDF::PatternToDevice(device, Matrix2D(1, 1, 1, 1, 1e9, 0), 20, 20, x, y),
                     device * Matrix2D(1, 1, 1, 1, 1e9, 0)));
}

// An origin more than 2^53 steps away, where the product of the steps taken is rounded, is
// still taken to within a step and a half of the point (taken back once it was left as far as
// the rounding: 1.5e20 units from 1e36), with the matrix's linear part kept; an origin that a
// double cannot hold nearer than a step (1e300 units of 1e-300) is taken as near as it goes.
TEST(PatternCells, AnOriginPastExactStepProductsIsTakenNearThePoint)
{
    const Matrix2D device(600.0 / 72, 0, 0, -600.0 / 72, 0, 1666);
    const double x = 833;
    const double y = 833;
    struct Case {
        Matrix2D matrix;
        double xstep;
        double ystep;
    };
    const Case cases[] = {
        {Matrix2D(1, 0, 0, 1, 1e36, 1e36), 20, 20},
        {Matrix2D(1, 0, 0, 1, -1e37, 3e30), 20, 20},
        {Matrix2D(1, 0, 0, 1, 1.2345678901234568e25, 0), 20, 20},
        {Matrix2D(0.6, 0.8, -0.8, 0.6, 1e26, -1e26), 20, 20},
        {Matrix2D(-1, 0, 0.5, 1, 1e200, -1e250), 9.7, 0.001},
        {Matrix2D(1e-20, 0, 0, 1e-20, 1e30, 1e30), 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix.m_h);
        TakenNear(device, c.matrix, c.xstep, c.ystep, x, y, 1.5);
    }
    // Steps below what a double can resolve at the origin: as near as they go, and finite.
    const Matrix2D tiny =
        mvn::PDF::PatternToDevice(device, Matrix2D(1, 0, 0, 1, 1e300, 0), 1e-300, 1e-300, x, y);
    EXPECT_TRUE(std::isfinite(tiny.m_h) && std::isfinite(tiny.m_v));
}

}  // namespace

// The pieces of tiling-pattern cells shared by both rasterizers: the orders of a cell's tiles,
// periods that come out a rounding error off a whole number of pixels, and the cache of cells
// letting go of the cells used longest ago.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/Limits.h"
#include "PDF/Render/PDFAGG/PatternCells.h"

namespace {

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

}  // namespace

// Shapes whose outline covers parts of itself more than once, drawn as the union of their layers
// where the rasterizer is told they may overlap (ScanlineRasterizer::UniteOverlapsIn and
// AddOverlapEdges), against a union sampled in the test.
#include "PDF/Render/CellStorage.h"
#include "PDF/Render/OverlapCoverage.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using mvn::PDF::Raster::e_cmd_end_poly;
using mvn::PDF::Raster::e_cmd_line_to;
using mvn::PDF::Raster::e_cmd_move_to;
using mvn::PDF::Raster::e_cmd_stop;
using mvn::PDF::Raster::e_flag_close;
using mvn::PDF::Raster::ScanlineRasterizer;
using namespace mvn::test;

namespace {

// A polygon as a vertex source, each contour closed.
struct PolygonSource {
    const Polygon& poly;
    std::size_t contour = 0;
    std::size_t point = 0;
    int rewinds = 0;

    void rewind(unsigned)
    {
        contour = 0;
        point = 0;
        ++rewinds;
    }
    unsigned vertex(double* x, double* y)
    {
        while (contour < poly.size()) {
            const Contour& c = poly[contour];
            if (point < c.size()) {
                *x = c[point].x;
                *y = c[point].y;
                return point++ ? e_cmd_line_to : e_cmd_move_to;
            }
            ++contour;
            point = 0;
            if (!c.empty()) return e_cmd_end_poly | e_flag_close;
        }
        return e_cmd_stop;
    }
};

Contour Rect(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

// The same rectangle the other way round.
Contour ReversedRect(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}};
}

// The polygon's coverage; with areas, drawn as the union of its layers inside them.
CoverageMap Draw(const Polygon& poly, const std::vector<std::vector<int>>& areas)
{
    ScanlineRasterizer ras;
    PolygonSource source{poly};
    ras.AddPath(source);
    for (const std::vector<int>& a : areas) ras.UniteOverlapsIn(a[0], a[1], a[2], a[3]);
    ras.AddOverlapEdges(source);
    return Collect(ras);
}

// Nonzero winding of the polygon at a point.
int Winding(const Polygon& poly, double x, double y)
{
    int w = 0;
    for (const Contour& c : poly)
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Pt& a = c[i];
            const Pt& b = c[(i + 1) % c.size()];
            if ((a.y <= y) == (b.y <= y)) continue;
            const double cx = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (cx < x) w += b.y > a.y ? 1 : -1;
        }
    return w;
}

// The share of pixel (x, y) inside the polygon (nonzero), sampled 128 x 128, as a level.
double UnionLevel(const Polygon& poly, int x, int y)
{
    constexpr int kN = 128;
    int in = 0;
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i)
            in += Winding(poly, x + (i + 0.5) / kN, y + (j + 0.5) / kN) != 0;
    return 255.0 * in / (kN * kN);
}

// Where layers overlap inside a pixel the shape does not wholly cover, their areas add up
// (coverage is the integral of the winding number), or cancel where their windings are opposite:
// drawn as their union, every pixel keeps within 8 levels (a 32nd of a pixel) of the union's
// share, where the integral is at least an eighth of a pixel off. Outside the areas the layers
// still add up.
TEST(OverlapCoverage, LayersTakeTheCoverageOfTheirUnion)
{
    struct Case {
        const char* name;
        Polygon poly;
        int x1, y1, x2, y2;  // pixels to check
    };
    const Case cases[] = {
        {"a rectangle traced twice",
         {Rect(10, 10.25, 20, 10.75), Rect(10, 10.25, 20, 10.75)},
         9,
         9,
         21,
         11},
        {"layers stacked down a row",
         {Rect(10, 10.1, 20, 10.5), Rect(10, 10.3, 20, 10.7), Rect(10, 10.5, 20, 10.9)},
         9,
         9,
         21,
         11},
        {"layers side by side along a row",
         {Rect(10.1, 5, 10.5, 15), Rect(10.3, 5, 10.7, 15), Rect(10.5, 5, 10.9, 15)},
         9,
         4,
         12,
         16},
        {"opposite windings cancelling in their overlap",
         {Rect(10.2, 5, 10.6, 15), ReversedRect(10.4, 5, 10.8, 15)},
         9,
         4,
         12,
         16},
        {"opposite windings meeting inside a pixel",
         {Rect(2.2, 2.7, 6.6, 7.1), ReversedRect(6.6, 2.1, 12.9, 7.3)},
         1,
         1,
         14,
         8},
        {"slanted layers",
         {{{10, 10}, {20, 12.3}, {20, 12.8}, {10, 10.5}},
          {{10, 10.2}, {20, 12.5}, {20, 13}, {10, 10.7}}},
         9,
         9,
         21,
         14},
        // The row through the layers goes on past them: what follows is drawn from the winding
        // of all the cells before it, those under the layers included.
        {"layers left of a shape drawn once",
         {Rect(10, 10.25, 40, 10.75), Rect(10, 10.25, 40, 10.75), Rect(50.3, 5, 70.6, 15)},
         9,
         4,
         72,
         16},
        {"layers through a shape drawn once",
         {Rect(5.5, 10.25, 45, 10.75), Rect(5.5, 10.25, 45, 10.75), Rect(20.3, 5, 30.6, 15)},
         4,
         4,
         47,
         16},
    };
    for (const Case& c : cases) {
        const CoverageMap plain = Draw(c.poly, {});
        const CoverageMap united = Draw(c.poly, {{-100, -100, 100, 100}});
        double worst_plain = 0;
        for (int y = c.y1; y <= c.y2; ++y)
            for (int x = c.x1; x <= c.x2; ++x) {
                const double level = UnionLevel(c.poly, x, y);
                EXPECT_NEAR(united.At(x, y), level, 8) << c.name << " at " << x << ", " << y;
                worst_plain = std::max(worst_plain, std::fabs(plain.At(x, y) - level));
            }
        EXPECT_GT(worst_plain, 32) << c.name << ": the plain coverage is right already";
    }

    // Only the areas' pixels change.
    const Polygon twice = {Rect(10, 10.25, 20, 10.75), Rect(10, 10.25, 20, 10.75)};
    const CoverageMap part = Draw(twice, {{8, 5, 14, 15}, {18, 10, 18, 10}});
    for (int x = 10; x < 20; ++x) {
        const bool inside = x <= 14 || x == 18;
        EXPECT_NEAR(part.At(x, 10), inside ? 128 : 255, 8) << "column " << x;
    }
}

// Every row is sampled through the columns its areas reach, however the areas are given: apart,
// overlapping, side by side, in any order and cut at other rows, areas whose union reaches the
// same columns in each row draw the same.
TEST(OverlapCoverage, AreasReachingTheSameColumnsDrawTheSame)
{
    const Polygon poly = {{{4, 10}, {26, 12.3}, {26, 12.8}, {4, 10.5}},
                          {{4, 10.2}, {26, 12.5}, {26, 13}, {4, 10.7}},
                          Rect(8.1, 3, 8.5, 18),
                          Rect(8.3, 3, 8.7, 18),
                          Rect(16.2, 9.5, 16.6, 14),
                          Rect(16.4, 9.5, 16.8, 14)};
    using Areas = std::vector<std::vector<int>>;
    const std::vector<Areas> groups[] = {
        {{{5, 0, 25, 20}},
         {{15, 0, 25, 20}, {5, 0, 14, 20}},
         {{5, 0, 12, 20}, {10, 0, 25, 10}, {10, 11, 25, 20}},
         {{20, 0, 25, 20}, {12, 3, 13, 8}, {5, 0, 20, 5}, {5, 6, 20, 20}, {6, 2, 24, 17}}},
        {{{5, 0, 10, 20}, {14, 0, 25, 20}},
         {{14, 0, 20, 20}, {5, 0, 10, 9}, {21, 0, 25, 20}, {5, 10, 10, 20}},
         {{14, 12, 25, 20}, {7, 4, 9, 15}, {14, 0, 25, 11}, {5, 0, 10, 20}, {15, 3, 15, 18}}},
    };
    for (std::size_t g = 0; g < std::size(groups); ++g) {
        const CoverageMap first = Draw(poly, groups[g][0]);
        for (std::size_t n = 1; n < groups[g].size(); ++n)
            EXPECT_EQ(Draw(poly, groups[g][n]).px, first.px) << "group " << g << ", areas " << n;
    }
}

// Layers by the thousand draw as two of them, as many as the windings and the counts of
// crossings can take in 16 bits (the edges through a row no more than 32767) and more: a
// rectangle traced many times, and rectangles sharing their left side, ending in two columns
// (their left sides more crossings in one column than 16 bits hold).
TEST(OverlapCoverage, ManyLayersDrawAsTwo)
{
    const Contour shorter = Rect(10, 10.25, 18, 10.75);
    const Contour longer = Rect(10, 10.25, 20, 10.75);
    const std::vector<std::vector<int>> areas = {{-100, -100, 100, 100}};
    const CoverageMap twice = Draw({longer, longer}, areas);
    EXPECT_NEAR(twice.At(15, 10), 128, 1);
    const CoverageMap both = Draw({shorter, longer}, areas);
    for (const std::size_t layers : {std::size_t{16383}, std::size_t{16384}, std::size_t{40000}}) {
        const Polygon traced(layers, longer);
        EXPECT_EQ(Draw(traced, areas).px, twice.px) << layers << " layers";
        Polygon sharing(layers / 2, shorter);
        sharing.insert(sharing.end(), layers / 2, longer);
        EXPECT_EQ(Draw(sharing, areas).px, both.px) << layers << " layers sharing a side";
    }
}

// Edges wholly left or right of every area are left out of the rows' sweeps but for the winding
// those left of them add and the heights where they end, which cut the rows: layers whose sides
// lie far outside a narrow area, ending inside its rows, still take the coverage of their union
// there, and the pixels outside the area keep the plain coverage.
TEST(OverlapCoverage, EdgesBeyondTheAreasKeepTheirWinding)
{
    struct Case {
        const char* name;
        Polygon poly;
    };
    const Case cases[] = {
        {"a rectangle traced twice", {Rect(2, 10.3, 30, 12.6), Rect(2, 10.3, 30, 12.6)}},
        {"layers ending at other heights",
         {Rect(2, 10.3, 30, 12.6), Rect(3.5, 10.45, 28.2, 12.2), Rect(1.2, 10.8, 29.4, 13.1)}},
        {"slanted sides",
         {{{1, 9.6}, {28, 10.3}, {31, 12.7}, {4, 12.9}},
          {{2, 10.2}, {29, 9.9}, {30, 13.2}, {3, 12.4}}}},
        {"opposite windings meeting inside a row",
         {Rect(2, 10.3, 30, 10.6), ReversedRect(1.5, 10.6, 29, 10.9), Rect(2.5, 11.1, 30.5, 12.4)}},
    };
    for (const Case& c : cases) {
        const CoverageMap plain = Draw(c.poly, {});
        const CoverageMap united = Draw(c.poly, {{12, 0, 18, 20}});
        double worst_plain = 0;
        for (int y = 8; y <= 14; ++y)
            for (int x = 0; x <= 32; ++x) {
                if (x < 12 || x > 18) {
                    EXPECT_EQ(united.At(x, y), plain.At(x, y))
                        << c.name << " at " << x << ", " << y;
                    continue;
                }
                const double level = UnionLevel(c.poly, x, y);
                EXPECT_NEAR(united.At(x, y), level, 8) << c.name << " at " << x << ", " << y;
                worst_plain = std::max(worst_plain, std::fabs(plain.At(x, y) - level));
            }
        EXPECT_GT(worst_plain, 32) << c.name << ": the plain coverage is right already";
    }
}

// Shapes whose winding is 0 or 1 (or 0 and -1) throughout keep the exact coverage of the cells,
// pixel for pixel, when drawn as the union of their layers.
TEST(OverlapCoverage, ShapesWithoutOverlapsKeepTheirCoverage)
{
    struct Case {
        const char* name;
        Polygon poly;
    };
    const Case cases[] = {
        {"a triangle", {{{3.3, 2.1}, {17.9, 5.7}, {8.2, 19.4}}}},
        {"a ring", {Rect(2.2, 2.7, 18.6, 17.1), ReversedRect(6.4, 6.1, 12.9, 11.3)}},
        {"a sliver inside one pixel", {{{5.1, 5.2}, {5.9, 5.3}, {5.8, 5.35}}}},
        {"both windings apart", {Rect(2.2, 2.7, 6.6, 7.1), ReversedRect(8.4, 2.1, 12.9, 7.3)}},
        {"a thin line", {{{1.5, 1.5}, {19.5, 14.2}, {19.6, 14.1}, {1.6, 1.4}}}},
    };
    for (const Case& c : cases) {
        const CoverageMap plain = Draw(c.poly, {});
        const CoverageMap united = Draw(c.poly, {{-100, -100, 100, 100}});
        EXPECT_EQ(united.px, plain.px) << c.name;
    }
}

// A stroke's outline is added once: the edges that follow the first area found are kept as the
// cells take them, and only where edges came before that is the outline read again. Either way
// every pixel comes out as where the outline is read again for its edges.
TEST(OverlapCoverage, EdgesKeptAsTheShapeIsAddedDrawTheSame)
{
    const Polygon shapes[] = {
        {Rect(10, 10.25, 20, 10.75), Rect(10, 10.25, 20, 10.75)},
        {Rect(10.1, 5, 10.5, 15), Rect(10.3, 5, 10.7, 15), Rect(10.5, 5, 10.9, 15)},
        {Rect(2.2, 2.7, 6.6, 7.1), ReversedRect(6.6, 2.1, 12.9, 7.3)},
        {{{10, 10}, {20, 12.3}, {20, 12.8}, {10, 10.5}},
         {{10, 10.2}, {20, 12.5}, {20, 13}, {10, 10.7}},
         // An open contour, closed by the rasterizer.
         {{3.5, 1.2}, {17.25, 15.5}, {4.75, 13.1}}},
    };
    const std::vector<std::vector<int>> areas = {{8, 0, 14, 20}, {16, 9, 30, 14}};
    for (std::size_t n = 0; n < std::size(shapes); ++n) {
        const Polygon& poly = shapes[n];
        const CoverageMap again = Draw(poly, areas);
        // Areas found from the first vertex on, or from the second contour's.
        for (const std::size_t found_at : {std::size_t{0}, poly[0].size()}) {
            ScanlineRasterizer ras;
            PolygonSource source{poly};
            std::size_t vertices = 0;
            const bool missed =
                ras.AddPathKeepingOverlapEdges(source, [&] { return vertices++ >= found_at; });
            EXPECT_EQ(missed, found_at > 0) << "shape " << n;
            for (const std::vector<int>& a : areas) ras.UniteOverlapsIn(a[0], a[1], a[2], a[3]);
            ras.FinishOverlapEdges(source, missed);
            EXPECT_EQ(source.rewinds, found_at > 0 ? 2 : 1) << "shape " << n;
            EXPECT_EQ(Collect(ras).px, again.px) << "shape " << n << ", found at " << found_at;
        }
    }
}

// An edge in the store's units, and a closed loop of them by its points.
struct StoreEdge {
    int x1, y1, x2, y2;
};
using Loop = std::vector<std::pair<int, int>>;

void AddLoop(std::vector<StoreEdge>& edges, const Loop& points, bool reversed)
{
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        edges.push_back(reversed ? StoreEdge{b.first, b.second, a.first, a.second}
                                 : StoreEdge{a.first, a.second, b.first, b.second});
    }
}

// Samples rows 0..last of both (made ready alike), which must come out the same: whether they
// overlap, the pixels touched, and their levels and marks.
void ExpectSameRows(mvn::PDF::Raster::OverlapCoverage& a, mvn::PDF::Raster::OverlapCoverage& b,
                    int last, const std::string& name)
{
    for (int y = 0; y <= last; ++y) {
        const std::string where = name + ", row " + std::to_string(y);
        const bool overlapped = a.SampleRow(y);
        ASSERT_EQ(overlapped, b.SampleRow(y)) << where;
        ASSERT_EQ(a.GetFirstTouched(), b.GetFirstTouched()) << where;
        ASSERT_EQ(a.GetLastTouched(), b.GetLastTouched()) << where;
        for (int x = a.GetFirstTouched(); x <= a.GetLastTouched(); ++x) {
            ASSERT_EQ(a.Level(x), b.Level(x)) << where << ", column " << x;
            ASSERT_EQ(a.Overlapped(x), b.Overlapped(x)) << where << ", column " << x;
        }
    }
}

// Columns crossed by one or two pieces of edges are swept by shortcuts: every row comes out as
// where each column is swept in full, with edges crossing the lines at the same points (sides of
// layers traced twice or lying on each other, whose order the lines before decide), ending
// inside rows (pieces that start and end there) at heights that cut the rows unevenly, and
// passing from column to column.
TEST(OverlapCoverage, ColumnsOfFewPiecesComeOutAsSweptInFull)
{
    using mvn::PDF::Raster::kCellScale;
    using mvn::PDF::Raster::OverlapCoverage;
    constexpr int kWidth = 8;
    constexpr int kHeight = 4;
    const auto check = [](const std::vector<StoreEdge>& edges, const std::string& name) {
        OverlapCoverage shortcuts;
        OverlapCoverage in_full;
        in_full.SweepEveryColumnInFull(true);
        for (OverlapCoverage* coverage : {&shortcuts, &in_full}) {
            for (const StoreEdge& e : edges) coverage->AddEdge(e.x1, e.y1, e.x2, e.y2);
            coverage->AddArea(0, 0, kWidth + 1, kHeight + 1);
            coverage->Prepare(0, 0, kWidth + 1, kHeight + 1);
        }
        ExpectSameRows(shortcuts, in_full, kHeight, name);
    };
    constexpr int kEighth = kCellScale / 8;
    // A layer twice as deep in its left part, meeting another layer beside it (both ways round,
    // added before or after it) that starts lower down on the layer's side, upright or slanted
    // at 45 degrees: where the two sides cross a line at the same point, the one that crossed the
    // lines before comes first, and the order of the crossings decides whether the run goes on
    // and how far its deep part reaches.
    for (const int lean : {0, 6 * kEighth}) {
        for (const bool beside_first : {false, true}) {
            for (const bool reversed : {false, true}) {
                const int top = 9 * kEighth;
                const int bottom = 15 * kEighth;
                const int lower = 11 * kEighth;
                const int shift = lean / 3;  // the side's x at the lower top
                const Loop layer = {{8 * kEighth, top},
                                    {40 * kEighth, top},
                                    {40 * kEighth + lean, bottom},
                                    {8 * kEighth + lean, bottom}};
                const Loop deep = {{8 * kEighth, top},
                                   {24 * kEighth, top},
                                   {24 * kEighth + lean, bottom},
                                   {8 * kEighth + lean, bottom}};
                const Loop beside = {{40 * kEighth + shift, lower},
                                     {56 * kEighth + shift, lower},
                                     {56 * kEighth + lean, bottom},
                                     {40 * kEighth + lean, bottom}};
                std::vector<StoreEdge> edges;
                if (beside_first) AddLoop(edges, beside, reversed);
                AddLoop(edges, layer, false);
                AddLoop(edges, deep, false);
                if (!beside_first) AddLoop(edges, beside, reversed);
                check(edges, "beside, lean " + std::to_string(lean) +
                                 (beside_first ? ", first" : "") + (reversed ? ", reversed" : ""));
            }
        }
    }
    // Rectangles and slanted ones on a grid of eighths of a pixel (either way round, some
    // twice), and triangles with their corners anywhere.
    std::mt19937 random(12345);
    const auto on_grid = [&](int pixels) {
        return std::uniform_int_distribution<int>(0, pixels * 8)(random) * kEighth;
    };
    const auto anywhere = [&](int pixels) {
        return std::uniform_int_distribution<int>(0, pixels * kCellScale)(random);
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<StoreEdge> edges;
        const int shapes = 2 + round % 4;
        for (int k = 0; k < shapes; ++k) {
            const unsigned kind = random() % 3;
            if (kind < 2) {
                const int x1 = on_grid(kWidth - 1);
                const int x2 = on_grid(kWidth - 1);
                const int y1 = on_grid(kHeight);
                const int y2 = on_grid(kHeight);
                const int lean = kind == 1 ? on_grid(1) : 0;
                const bool reversed = random() % 2;
                const int times = 1 + static_cast<int>(random() % 2);
                for (int t = 0; t < times; ++t)
                    AddLoop(edges, {{x1, y1}, {x2, y1}, {x2 + lean, y2}, {x1 + lean, y2}},
                            reversed);
            } else {
                AddLoop(edges,
                        {{anywhere(kWidth), anywhere(kHeight)},
                         {anywhere(kWidth), anywhere(kHeight)},
                         {anywhere(kWidth), anywhere(kHeight)}},
                        false);
            }
        }
        check(edges, "round " + std::to_string(round));
    }
}

// An edge that keeps to one pixel column for many rows is counted there once for all of them:
// every row comes out as where each edge is counted in every row it crosses, with such edges
// inside the areas, left of them (where they only add their winding) and right of them, either
// way round, some traced twice, passing to the next column after many rows, in rows sampled
// one after another or past rows no area reaches, in shapes wider than the blocks their
// windings are summed in, and in shapes drawn after others (some left half way) by the same
// coverage.
TEST(OverlapCoverage, EdgesStayingInTheirColumnsComeOutAsCountedInEachRow)
{
    using mvn::PDF::Raster::kCellScale;
    using mvn::PDF::Raster::OverlapCoverage;
    constexpr int kWidth = 150;
    constexpr int kHeight = 60;
    std::mt19937 random(4321);
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const std::vector<std::vector<std::vector<int>>> area_sets = {
        {{0, 0, kWidth, kHeight}},
        // Several spans in a row, and rows no area reaches.
        {{5, 2, 40, 25}, {30, 12, 90, 45}, {100, 0, 145, 20}, {100, 35, 145, 58}},
        {{70, 0, 75, 59}, {120, 30, 149, 50}},
    };
    OverlapCoverage staying;
    OverlapCoverage each_row;
    each_row.SweepEveryColumnInFull(true);
    for (int round = 0; round < 60; ++round) {
        std::vector<StoreEdge> edges;
        const int shapes = 3 + round % 6;
        for (int k = 0; k < shapes; ++k) {
            // Tall layers whose sides lean by up to a few pixels over their height.
            const int x1 = pick(0, (kWidth - 12) * kCellScale);
            const int x2 = x1 + pick(kCellScale / 8, 10 * kCellScale);
            const int y1 = pick(0, kHeight / 2 * kCellScale);
            const int y2 = y1 + pick(9 * kCellScale, (kHeight - 1) * kCellScale - y1);
            const int lean = k % 3 == 0 ? 0 : pick(-3 * kCellScale, 3 * kCellScale);
            const bool reversed = random() % 2;
            const int times = 1 + static_cast<int>(random() % 2);
            for (int t = 0; t < times; ++t)
                AddLoop(edges, {{x1, y1}, {x2, y1}, {x2 + lean, y2}, {x1 + lean, y2}}, reversed);
        }
        const auto& areas = area_sets[static_cast<std::size_t>(round) % area_sets.size()];
        for (OverlapCoverage* coverage : {&staying, &each_row}) {
            coverage->Clear();
            for (const StoreEdge& e : edges) coverage->AddEdge(e.x1, e.y1, e.x2, e.y2);
            for (const std::vector<int>& a : areas) coverage->AddArea(a[0], a[1], a[2], a[3]);
            coverage->Prepare(0, 0, kWidth + 3, kHeight + 1);
        }
        // Every fifth shape is left half way; every third is sampled again from the top.
        const int rows = round % 5 == 4 ? kHeight / 2 : kHeight;
        for (int pass = 0; pass < (round % 3 == 1 ? 2 : 1); ++pass) {
            if (pass == 1)
                for (OverlapCoverage* coverage : {&staying, &each_row})
                    coverage->Prepare(0, 0, kWidth + 3, kHeight + 1);
            ExpectSameRows(staying, each_row, pass == 0 ? rows : kHeight,
                           "round " + std::to_string(round) + ", pass " + std::to_string(pass));
            if (HasFatalFailure()) return;
        }
    }
}

}  // namespace

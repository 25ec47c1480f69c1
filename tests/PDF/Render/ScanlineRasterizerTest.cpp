#include "PDF/Render/ScanlineRasterizer.h"

#include "Common/Exception.h"
#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/PackedScanline.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

using mvn::Common::Exception;
using mvn::PDF::Raster::BinaryScanline;
using mvn::PDF::Raster::CellWindow;
using mvn::PDF::Raster::PackedScanline;
using mvn::PDF::Raster::ScanlineRasterizer;
using namespace mvn::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Contour Rect(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

CoverageMap Rasterize(const Polygon& poly, bool evenOdd = false)
{
    ScanlineRasterizer ras;
    ras.SetFillingRule(evenOdd ? ScanlineRasterizer::e_fill_even_odd
                               : ScanlineRasterizer::e_fill_non_zero);
    FeedPolygon(ras, poly);
    return Collect(ras);
}

TEST(ScanlineRasterizer, UnitSquareIsOneSolidPixelOfFullCoverage)
{
    ScanlineRasterizer ras;
    FeedPolygon(ras, {Rect(10, 10, 11, 11)});
    ASSERT_TRUE(ras.RewindScanlines());
    PackedScanline sl;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    ASSERT_TRUE(ras.SweepScanline(sl));
    EXPECT_EQ(sl.GetY(), 10);
    ASSERT_EQ(sl.GetNumSpans(), 1u);
    EXPECT_EQ(sl.begin()->x, 10);
    EXPECT_EQ(sl.begin()->len, -1);  // a solid run of one pixel
    EXPECT_EQ(sl.begin()->covers[0], 255);
    EXPECT_FALSE(ras.SweepScanline(sl));
}

struct PixelCase {
    const char* name;
    Polygon poly;
    bool evenOdd;
    std::vector<std::tuple<int, int, int>> expected;  // x, y, coverage
    int pixels;                                       // pixels emitted in all
};

class RasterizerPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(RasterizerPixels, GivesExpectedCoverage)
{
    const PixelCase& c = GetParam();
    const CoverageMap map = Rasterize(c.poly, c.evenOdd);
    for (const auto& [x, y, v] : c.expected)
        EXPECT_EQ(map.At(x, y), v) << "pixel " << x << ", " << y;
    EXPECT_EQ(int(map.px.size()), c.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RasterizerPixels,
    ::testing::Values(PixelCase{"HalfPixel", {Rect(10.5, 10, 11, 11)}, false, {{10, 10, 128}}, 1},
                      PixelCase{"QuarterPixel", {Rect(3.5, 7.5, 4, 8)}, false, {{3, 7, 64}}, 1},
                      // Two squares of the same orientation overlapping in 2x2 pixels.
                      PixelCase{"OverlapNonZero",
                                {Rect(0, 0, 4, 4), Rect(2, 2, 6, 6)},
                                false,
                                {{2, 2, 255}, {3, 3, 255}, {0, 0, 255}},
                                28},
                      PixelCase{"OverlapEvenOdd",
                                {Rect(0, 0, 4, 4), Rect(2, 2, 6, 6)},
                                true,
                                {{2, 2, 0}, {3, 3, 0}, {0, 0, 255}},
                                24},
                      // A hole of opposite orientation empties its pixels under both rules.
                      PixelCase{"HoleNonZero",
                                {Rect(0, 0, 6, 6), {{2, 2}, {2, 4}, {4, 4}, {4, 2}}},
                                false,
                                {{2, 2, 0}, {3, 3, 0}, {1, 1, 255}},
                                32},
                      // A triangle with a vertical left edge: areas 3/4 and 1/4 in each row.
                      PixelCase{"Triangle",
                                {{{0, 0}, {2, 1}, {0, 2}}},
                                false,
                                {{0, 0, 192}, {1, 0, 64}, {0, 1, 192}, {1, 1, 64}},
                                4}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

TEST(ScanlineRasterizer, HorizontalSegmentAddsNothing)
{
    ScanlineRasterizer ras;
    ras.MoveTo(0, 5.5);
    ras.LineTo(100, 5.5);
    ras.LineTo(3, 5.5);
    EXPECT_FALSE(ras.RewindScanlines());
    EXPECT_EQ(ras.GetNumCells(), 0u);
}

TEST(ScanlineRasterizer, ClipBoxDropsPartsAboveAndBelowAndFoldsSidesOntoEdges)
{
    ScanlineRasterizer ras;
    ras.SetClipBox(10, 10, 50, 50);

    // Wholly above and wholly below the box: no cell.
    FeedPolygon(ras, {Rect(0, 0, 60, 8), Rect(0, 52, 60, 70)});
    EXPECT_FALSE(ras.RewindScanlines());

    // Wholly left of the box: cells on the left edge whose covers cancel, nothing swept.
    ras.Reset();
    FeedPolygon(ras, {Rect(0, 20, 5, 30)});
    EXPECT_TRUE(ras.RewindScanlines());
    EXPECT_GT(ras.GetNumCells(), 0u);
    EXPECT_EQ(ras.GetMinX(), 10);
    EXPECT_EQ(ras.GetMaxX(), 10);
    EXPECT_EQ(Collect(ras).px.size(), 0u);

    // A shape larger than the box fills exactly the box.
    ras.Reset();
    FeedPolygon(ras, {Rect(-1e6, -3e5, 2e7, 1e6)});
    const CoverageMap map = Collect(ras);
    EXPECT_EQ(map.px.size(), 40u * 40u);
    EXPECT_EQ(map.At(10, 10), 255);
    EXPECT_EQ(map.At(49, 49), 255);
    EXPECT_EQ(map.rows, 40);
}

TEST(ScanlineRasterizer, FarCoordinatesAreClippedNotRasterized)
{
    ScanlineRasterizer ras;
    ras.SetClipBox(0, 0, 100, 100);
    const double big[] = {1e9, 1e15, 1e300, std::numeric_limits<double>::max()};
    for (double b : big) {
        ras.Reset();
        ras.MoveTo(-b, -b);
        ras.LineTo(b, -b / 3);
        ras.LineTo(b / 7, b);
        ras.LineTo(50.5, 50.5);
        const bool any = ras.RewindScanlines();
        if (any) {
            EXPECT_GE(ras.GetMinX(), 0) << b;
            EXPECT_LE(ras.GetMaxX(), 100) << b;
            EXPECT_GE(ras.GetMinY(), 0) << b;
            EXPECT_LE(ras.GetMaxY(), 100) << b;
        }
        const CoverageMap map = Collect(ras);
        for (const auto& [yx, v] : map.px) {
            EXPECT_TRUE(yx.first >= 0 && yx.first < 100 && yx.second >= 0 && yx.second < 100) << b;
        }
    }
    // Without a clip box, coordinates are limited to the store's range instead of overflowing.
    ScanlineRasterizer unclipped;
    FeedPolygon(unclipped, {{{0, 0}, {1e12, 1}, {0, 2}}});
    ASSERT_TRUE(unclipped.RewindScanlines());
    EXPECT_LT(unclipped.GetMaxX(), 300000);
    EXPECT_EQ(unclipped.GetMaxY(), 2);
}

// Wedges from a point in the box to two points far outside: each edge crosses the box where it
// runs, whichever of its ends comes first (from a far end, the difference of two huge
// coordinates would lose the crossing). The same wedge with its far points 1000 pixels out
// gives the expected pixels.
TEST(ScanlineRasterizer, EdgesFromFarPointsCrossTheBoxWhereTheyRun)
{
    struct Case {
        const char* name;
        Pt a;  // directions of the two sides
        Pt b;
    };
    const Case cases[] = {
        {"right", {1, 0.3}, {1, -0.2}},   {"left", {-1, 0.25}, {-1, -0.5}},
        {"up", {0.3, 1}, {-0.2, 1}},      {"down", {0.4, -1}, {-0.1, -1}},
        {"diagonal", {1, 1.5}, {1.5, 1}},
    };
    const Pt n{100.5, 100.25};
    for (const Case& k : cases) {
        for (double far : {1e17, 1e20, 1e25}) {
            for (bool reversed : {false, true}) {
                const Pt a = reversed ? k.b : k.a;
                const Pt b = reversed ? k.a : k.b;
                const Polygon poly{
                    {n, {n.x + far * a.x, n.y + far * a.y}, {n.x + far * b.x, n.y + far * b.y}}};
                const Polygon near{{n,
                                    {n.x + 1000 * a.x, n.y + 1000 * a.y},
                                    {n.x + 1000 * b.x, n.y + 1000 * b.y}}};
                ScanlineRasterizer ras;
                ras.SetClipBox(0, 0, 200, 200);
                FeedPolygon(ras, poly);
                const CoverageMap map = Collect(ras);
                Oracle oracle(0, 0, 200, 200);
                oracle.AddPolygon(near);
                int failures = 0;
                for (int y = 0; y < 200; ++y)
                    for (int x = 0; x < 200; ++x) {
                        const double exact = oracle.Level(x, y, false);
                        if (std::fabs(map.At(x, y) - exact) > 1.0 && ++failures <= 3)
                            ADD_FAILURE()
                                << k.name << " " << far << " " << reversed << ": pixel " << x
                                << ", " << y << " is " << map.At(x, y) << ", exact " << exact;
                    }
            }
        }
    }
}

// Edges with both ends far outside the box: each still adds inside the box the winding it has
// there, whatever the distance of its ends (from one of them, the crossing of a box side would
// lose everything below its unit in the last place: 16384 pixels at 1e20). Polygons whose
// corners all lie far out, on lines through the box; the same polygon with its corners 1000
// pixels out gives the expected pixels, and points on one line paint nothing.
TEST(ScanlineRasterizer, EdgesWithBothEndsFarCrossTheBoxWhereTheyRun)
{
    // Powers of two (every corner exact), from beyond 2^40 pixels to beyond the largest
    // coordinate products of two doubles can hold.
    const double fars[] = {0x1p45, 0x1p57, 0x1p66, 0x1p100, 0x1p500, 0x1p900, 0x1p1020};
    struct Case {
        const char* name;
        Contour corners;  // in units of the far distance; the line y = x / 2 and y = 100 - x
    };
    const Case cases[] = {
        {"below y = x / 2", {{-1, -0.5}, {1, 0.5}, {1, -4}}},
        {"below y = x / 2, reversed", {{-1, -0.5}, {1, -4}, {1, 0.5}}},
        {"right of y = x / 2, steep side", {{-1, -0.5}, {1, 0.5}, {0.25, -1}}},
        {"above y = x / 2 and below y = 2 x", {{-1, -0.5}, {1, 0.5}, {0.5, 1}, {-0.5, -1}}},
    };
    for (const Case& k : cases) {
        for (double far : fars) {
            Polygon poly{{}};
            Polygon near{{}};
            for (const Pt& p : k.corners) {
                poly[0].push_back({p.x * far, p.y * far});
                near[0].push_back({p.x * 4000, p.y * 4000});
            }
            ScanlineRasterizer ras;
            ras.SetClipBox(-100, -100, 100, 100);
            FeedPolygon(ras, poly);
            const CoverageMap map = Collect(ras);
            Oracle oracle(-100, -100, 200, 200);
            oracle.AddPolygon(near);
            int failures = 0;
            for (int y = -100; y < 100; ++y)
                for (int x = -100; x < 100; ++x) {
                    const double exact = oracle.Level(x, y, false);
                    if (std::fabs(map.At(x, y) - exact) > 1.0 && ++failures <= 3)
                        ADD_FAILURE() << k.name << " at " << far << ": pixel " << x << ", " << y
                                      << " is " << map.At(x, y) << ", exact " << exact;
                }
        }
    }
    // Points on one line through the box, far out on both sides: no area.
    for (double far : fars) {
        for (bool reversed : {false, true}) {
            Contour line{
                {far, far / 2}, {-far, -far / 2}, {far / 4, far / 8}, {-far / 2, -far / 4}};
            if (reversed) std::swap(line[1], line[3]);
            ScanlineRasterizer ras;
            ras.SetClipBox(-100, -100, 100, 100);
            FeedPolygon(ras, {line});
            const CoverageMap map = Collect(ras);
            int painted = 0;
            for (const auto& [yx, v] : map.px) painted += v != 0;
            EXPECT_EQ(painted, 0) << far << " " << reversed;
        }
    }
}

TEST(ScanlineRasterizer, NonFiniteCoordinatesAreRejected)
{
    ScanlineRasterizer ras;
    FeedPolygon(ras, {Rect(1, 1, 3, 3)});
    for (double bad : {kNaN, kInf, -kInf}) {
        EXPECT_THROW(ras.MoveTo(bad, 1), Exception);
        EXPECT_THROW(ras.MoveTo(1, bad), Exception);
        EXPECT_THROW(ras.LineTo(bad, 2), Exception);
        EXPECT_THROW(ras.LineTo(2, bad), Exception);
        EXPECT_THROW(ras.AddVertex(bad, bad, 2), Exception);
        EXPECT_THROW(ras.SetClipBox(0, 0, bad, 10), Exception);
    }
    // The shape drawn before is untouched.
    const CoverageMap map = Collect(ras);
    EXPECT_EQ(map.px.size(), 4u);
    EXPECT_EQ(map.At(2, 2), 255);
}

// A vertex source of the engine's protocol over a list of (x, y, cmd).
struct ListSource {
    struct V {
        double x, y;
        unsigned cmd;
    };
    std::vector<V> v;
    size_t pos = 0;
    void rewind(unsigned) { pos = 0; }
    unsigned vertex(double* x, double* y)
    {
        if (pos >= v.size()) return mvn::PDF::Raster::e_cmd_stop;
        *x = v[pos].x;
        *y = v[pos].y;
        return v[pos++].cmd;
    }
};

TEST(ScanlineRasterizer, AddPathRejectsTheWholePathOnANonFiniteVertex)
{
    ScanlineRasterizer ras;
    ListSource bad{{{0, 0, 1}, {10, 0, 2}, {10, 10, 2}, {kNaN, 5, 2}, {0, 10, 2}}};
    EXPECT_THROW(ras.AddPath(bad), Exception);
    EXPECT_FALSE(ras.RewindScanlines());  // nothing of the path is left

    ListSource good{{{0, 0, 1}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}, {0, 0, 0x4F}}};
    ras.AddPath(good);
    EXPECT_EQ(Collect(ras).px.size(), 16u);
    // A second AddPath after the sweep starts a new shape.
    ListSource other{{{10, 10, 1}, {11, 10, 2}, {11, 11, 2}, {10, 11, 2}}};
    ras.AddPath(other);
    const CoverageMap map = Collect(ras);
    EXPECT_EQ(map.px.size(), 1u);
    EXPECT_EQ(map.At(10, 10), 255);
}

TEST(ScanlineRasterizer, AddVertexDispatchesCommands)
{
    struct Case {
        unsigned cmd;
        int status;  // status after a move-to and a line-to followed by cmd
    };
    const Case cases[] = {
        {2, ScanlineRasterizer::e_status_line_to},    {3, ScanlineRasterizer::e_status_line_to},
        {4, ScanlineRasterizer::e_status_line_to},    {0x0E, ScanlineRasterizer::e_status_line_to},
        {0x4F, ScanlineRasterizer::e_status_closed},  {0x5F, ScanlineRasterizer::e_status_closed},
        {0x6F, ScanlineRasterizer::e_status_closed},  {0x0F, ScanlineRasterizer::e_status_line_to},
        {0x1F, ScanlineRasterizer::e_status_line_to}, {0, ScanlineRasterizer::e_status_line_to},
        {0x40, ScanlineRasterizer::e_status_line_to},
    };
    for (const Case& c : cases) {
        ScanlineRasterizer ras;
        ras.AddVertex(0, 0, 1);
        EXPECT_EQ(ras.GetStatus(), ScanlineRasterizer::e_status_move_to);
        ras.AddVertex(5, 0, 2);
        ras.AddVertex(5, 5, c.cmd);
        EXPECT_EQ(ras.GetStatus(), c.status) << "command " << c.cmd;
    }
}

TEST(ScanlineRasterizer, MoveToAfterSweepStartsANewShapeAndLineToContinuesFromLastPoint)
{
    ScanlineRasterizer ras;
    FeedPolygon(ras, {Rect(0, 0, 3, 3)});
    EXPECT_EQ(Collect(ras).px.size(), 9u);

    // LineTo after the sweep adds nothing to the finished shape...
    ras.LineTo(20, 20);
    EXPECT_EQ(Collect(ras).px.size(), 9u);

    // ...and MoveTo discards it.
    ras.MoveTo(5, 5);
    ras.LineTo(6, 5);
    ras.LineTo(6, 6);
    ras.LineTo(5, 6);
    const CoverageMap map = Collect(ras);
    EXPECT_EQ(map.px.size(), 1u);
    EXPECT_EQ(map.At(5, 5), 255);

    // Without a MoveTo, LineTo draws from the clipper's last point (here the start point that
    // the closing edge returned to).
    ScanlineRasterizer cont;
    cont.MoveTo(0, 0);
    cont.LineTo(2, 0);
    cont.LineTo(2, 2);
    cont.ClosePolygon();  // back to (0, 0)
    cont.LineTo(0, 2);    // from (0, 0): a segment along x = 0 that only touches cells
    cont.LineTo(1, 2);
    const CoverageMap m2 = Collect(cont);
    EXPECT_GT(m2.At(0, 0), 0);
}

TEST(ScanlineRasterizer, SegmentWiderThan16384PixelsMatchesItsHalves)
{
    // The long edge ends and its midpoint lie on the fixed-point grid, so both draw the same line.
    const Polygon whole{{{0, 0.5}, {40000, 3.5}, {0, 6}}};
    const Polygon halves{{{0, 0.5}, {20000, 2}, {40000, 3.5}, {0, 6}}};
    const CoverageMap a = Rasterize(whole);
    const CoverageMap b = Rasterize(halves);
    ASSERT_EQ(a.px.size(), b.px.size());
    int maxDiff = 0;
    for (const auto& [yx, v] : a.px)
        maxDiff = std::max(maxDiff, std::abs(v - b.At(yx.second, yx.first)));
    EXPECT_LE(maxDiff, 1);
    EXPECT_GT(a.At(39000, 3), 0);
}

// A comb of thin teeth over `rows` rows, one every `pitch` pixels, each leaning by `lean`
// pixels from its tip to its foot: about two cells per tooth and row.
Contour Comb(int teeth, double pitch, double lean, int rows)
{
    Contour comb;
    comb.push_back({0, double(rows)});
    for (int i = 0; i < teeth; ++i) {
        comb.push_back({pitch * i + 0.25, 0.5});
        comb.push_back({pitch * i + 0.25 + lean, rows - 0.5});
    }
    comb.push_back({pitch * teeth, double(rows)});
    return comb;
}

TEST(ScanlineRasterizer, ShapeOfMoreThan256BlocksRasterizesCompletely)
{
    // 1800 thin teeth over 300 rows: about a million cells, more than 256 blocks of 4096.
    const Polygon poly{Comb(1800, 2, 0.5, 300)};

    ScanlineRasterizer ras;
    FeedPolygon(ras, poly);
    ASSERT_TRUE(ras.RewindScanlines());
    EXPECT_GT(ras.GetNumCells(), 256u * 4096u);
    EXPECT_GT(ras.GetNumBlocks(), 256u);

    // Every pixel within one level of the exact area.
    Oracle oracle(0, 0, 3601, 301);
    oracle.AddPolygon(poly);
    PackedScanline sl;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    std::vector<int> row(3601);
    int rows = 0, failures = 0;
    while (ras.SweepScanline(sl)) {
        ++rows;
        std::fill(row.begin(), row.end(), 0);
        for (const PackedScanline::Span& s : sl) {
            const int n = std::abs(s.len);
            for (int i = 0; i < n; ++i)
                row[size_t(s.x + i)] = s.len < 0 ? s.covers[0] : s.covers[i];
        }
        for (int x = 0; x <= 3600; ++x) {
            const double exact = oracle.Level(x, sl.GetY(), false);
            if (std::fabs(row[size_t(x)] - exact) > 1.0 && ++failures <= 5)
                ADD_FAILURE() << "pixel " << x << ", " << sl.GetY() << " is " << row[size_t(x)]
                              << ", exact " << exact;
        }
    }
    // Row 0 holds only the tips of the teeth (below half a level per pixel).
    EXPECT_EQ(rows, 299);
}

// The spans of every row, flattened (y, x, len, coverage bytes...).
std::vector<int> Fingerprint(ScanlineRasterizer& ras)
{
    std::vector<int> f;
    if (!ras.RewindScanlines()) return f;
    PackedScanline sl;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    while (ras.SweepScanline(sl)) {
        f.push_back(sl.GetY());
        for (const PackedScanline::Span& s : sl) {
            f.push_back(s.x);
            f.push_back(s.len);
            for (int i = 0; i < (s.len < 0 ? 1 : s.len); ++i) f.push_back(s.covers[i]);
        }
    }
    return f;
}

TEST(ScanlineRasterizer, StorageIsReusedAcrossShapes)
{
    // A shape of a few blocks, and one of 300 teeth over 400 rows (about 240,000 cells: blocks
    // past the first sixteen, which come in chunks of mapped memory, and a sorted array of over
    // 2 MB).
    const Polygon shapes[] = {{Rect(0.5, 0.5, 3000.5, 2000.5), {{0, 0}, {3000, 2000}, {0, 1999}}},
                              {Comb(300, 3, 1.5, 400)}};
    for (const Polygon& big : shapes) {
        ScanlineRasterizer ras;
        FeedPolygon(ras, big);
        const std::vector<int> first = Fingerprint(ras);
        const unsigned blocks = ras.GetNumBlocks();
        EXPECT_GT(blocks, &big == &shapes[0] ? 1u : 16u);
        for (int i = 0; i < 3; ++i) {
            ras.Reset();
            FeedPolygon(ras, {Rect(1, 1, 2, 2)});  // a small shape in between
            Fingerprint(ras);
            ras.Reset();
            FeedPolygon(ras, big);
            EXPECT_EQ(Fingerprint(ras), first);
            EXPECT_EQ(ras.GetNumBlocks(), blocks);  // no new blocks for the same shape
        }
    }
}

// Stores made after others were gone, or while another draws (a soft mask drawn inside a
// group), take over blocks whose cells those left: every shape draws as in the first store.
TEST(ScanlineRasterizer, StoresMadeAfterOthersDrawAsTheFirst)
{
    const Polygon shapes[] = {{Rect(0.5, 0.5, 3000.5, 2000.5), {{0, 0}, {3000, 2000}, {0, 1999}}},
                              {Comb(300, 3, 1.5, 400)},
                              {Rect(1.25, 1.25, 40.75, 30.5)}};
    std::vector<std::vector<int>> first;
    for (const Polygon& shape : shapes) {
        ScanlineRasterizer ras;
        FeedPolygon(ras, shape);
        first.push_back(Fingerprint(ras));
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(shapes); ++i) {
            ScanlineRasterizer outer;
            FeedPolygon(outer, shapes[(i + 1) % std::size(shapes)]);
            {
                ScanlineRasterizer inner;
                FeedPolygon(inner, shapes[i]);
                EXPECT_EQ(Fingerprint(inner), first[i]) << "shape " << i << " round " << round;
            }
            ScanlineRasterizer after;
            FeedPolygon(after, shapes[i]);
            EXPECT_EQ(Fingerprint(after), first[i]) << "shape " << i << " round " << round;
            EXPECT_EQ(Fingerprint(outer), first[(i + 1) % std::size(shapes)]);
        }
    }
}

TEST(ScanlineRasterizer, GammaTables)
{
    ScanlineRasterizer ras;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(ras.GetGammaTable()[i], i);

    ras.SetGammaPower(2.2);
    EXPECT_EQ(ras.GetGammaTable()[128], 56);
    EXPECT_EQ(ras.GetGammaTable()[255], 255);
    EXPECT_EQ(ras.GetGammaTable()[0], 0);
    ras.SetGammaPower(0.5);
    EXPECT_EQ(ras.GetGammaTable()[64], 128);

    ras.SetGammaLinear(0.0, 0.35);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(ras.GetGammaTable()[i] == 255, i >= 90) << i;
    EXPECT_EQ(ras.GetGammaTable()[0], 0);
    EXPECT_EQ(ras.GetGammaTable()[45], int(0.5 + 255 * (45 / 255.0) / 0.35));
    ras.SetGammaLinear(0.5, 0.5);  // a step
    EXPECT_EQ(ras.GetGammaTable()[127], 0);
    EXPECT_EQ(ras.GetGammaTable()[128], 255);

    // The sweep emits the mapped coverage.
    ras.SetGammaPower(2.2);
    FeedPolygon(ras, {Rect(10.5, 10, 11, 11)});
    EXPECT_EQ(Collect(ras).At(10, 10), 56);
}

TEST(ScanlineRasterizer, BinarySweepMarksEveryCoveredPixel)
{
    const Polygon poly{{{0.2, 0.1}, {30.7, 4.3}, {12.1, 19.9}}, Rect(40, 2, 44.5, 6)};
    ScanlineRasterizer ras;
    FeedPolygon(ras, poly);
    const CoverageMap packed = Collect(ras);

    ASSERT_TRUE(ras.RewindScanlines());
    BinaryScanline bl;
    bl.Reset(ras.GetMinX(), ras.GetMaxX());
    std::map<std::pair<int, int>, int> bin;
    while (ras.SweepScanline(bl)) {
        int lastEnd = -1000;
        for (const BinaryScanline::Span& s : bl) {
            EXPECT_GT(s.len, 0);
            EXPECT_GT(s.x, lastEnd + 1);  // adjacent pixels extend the run
            lastEnd = s.x + s.len - 1;
            for (int i = 0; i < s.len; ++i) bin[{bl.GetY(), s.x + i}] = 1;
        }
    }
    std::map<std::pair<int, int>, int> expected;
    for (const auto& [yx, v] : packed.px)
        if (v) expected[yx] = 1;
    EXPECT_EQ(bin, expected);
}

// Part of a shape drawn through a smaller clip box, or a drawn area, gives exactly the pixels
// of the whole shape there: edges that cross the box's whole-pixel sides or the area are not
// cut at a rounded crossing point. The shapes have slanted edges in every direction, steep and
// shallow, some long enough to take the wide-edge path, with ends off the fixed-point grid.
// (Edges reaching further than LineClipper::kWindowMargin outside are still cut there.)
TEST(ScanlineRasterizer, PartsOfAShapeEqualTheWholeShape)
{
    const Polygon shapes[] = {
        {{{3.3, 1.7}, {187.1, 23.9}, {95.2, 151.3}}},
        {{{0.37, 148.11}, {199.71, 0.29}, {121.53, 149.87}, {61.07, 3.33}}},
        {{{-50.13, 77.71}, {260.49, 80.93}, {150.77, -40.31}}},
        {{{-3.1e3, -12.3}, {3.2e3, 160.7}, {1.1e3, 170.9}}},
        {{{40.5, 10.25}, {41.5, 140.75}, {160.125, 141.5}, {159.875, 9.75}}},
    };
    struct Part {
        double x1, y1, x2, y2;  // the clip box
        bool area;              // given as a drawn area inside the whole box instead
    };
    const Part parts[] = {
        {0, 0, 200, 75, false},   {0, 75, 200, 150, false},  {0, 0, 97, 150, false},
        {97, 0, 200, 150, false}, {13, 29, 151, 122, false}, {13, 29, 151, 122, true},
        {0, 149, 200, 150, true}, {199, 0, 200, 150, true},
    };
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        ScanlineRasterizer whole_ras;
        whole_ras.SetClipBox(0, 0, 200, 150);
        FeedPolygon(whole_ras, shapes[i]);
        const CoverageMap whole = Collect(whole_ras);
        ASSERT_GT(whole.px.size(), 100u) << i;
        for (const Part& part : parts) {
            ScanlineRasterizer ras;
            if (part.area)
                ras.SetClipBox(0, 0, 200, 150,
                               CellWindow{static_cast<int>(part.x1), static_cast<int>(part.y1),
                                          static_cast<int>(part.x2), static_cast<int>(part.y2)});
            else
                ras.SetClipBox(part.x1, part.y1, part.x2, part.y2);
            FeedPolygon(ras, shapes[i]);
            const CoverageMap piece = Collect(ras);
            int differ = 0;
            int outside = 0;
            for (const auto& [yx, v] : piece.px) {
                const bool in = yx.second >= part.x1 && yx.second < part.x2 &&
                                yx.first >= part.y1 && yx.first < part.y2;
                if (!in && v) ++outside;
            }
            for (int y = static_cast<int>(part.y1); y < part.y2; ++y)
                for (int x = static_cast<int>(part.x1); x < part.x2; ++x)
                    if (piece.At(x, y) != whole.At(x, y)) ++differ;
            EXPECT_EQ(differ, 0) << "shape " << i << " part " << part.x1 << "," << part.y1;
            EXPECT_EQ(outside, 0) << "shape " << i << " part " << part.x1 << "," << part.y1;
        }
    }
}

// A clip side between pixels still cuts edges (its partial pixels are anti-aliased), and a
// drawn area does not move that cut: the area's pixels equal those drawn without it.
TEST(ScanlineRasterizer, DrawnAreaKeepsTheCutsOfAClipBetweenPixels)
{
    const Polygon star{{{2.3, 60.1}, {190.7, 5.3}, {120.9, 140.2}, {60.6, 1.9}, {170.2, 120.4}}};
    ScanlineRasterizer whole_ras;
    whole_ras.SetClipBox(10.5, 7.25, 180.75, 130.5);
    FeedPolygon(whole_ras, star);
    const CoverageMap whole = Collect(whole_ras);
    EXPECT_EQ(whole.At(9, 60), 0);          // left of the cut
    EXPECT_NEAR(whole.At(10, 60), 128, 2);  // half the pixel lies right of the cut
    EXPECT_EQ(whole.At(11, 60), 255);

    ScanlineRasterizer ras;
    ras.SetClipBox(10.5, 7.25, 180.75, 130.5, CellWindow{40, 30, 120, 90});
    FeedPolygon(ras, star);
    const CoverageMap piece = Collect(ras);
    for (const auto& [yx, v] : piece.px)
        EXPECT_TRUE(yx.second >= 40 && yx.second < 120 && yx.first >= 30 && yx.first < 90);
    for (int y = 30; y < 90; ++y)
        for (int x = 40; x < 120; ++x) ASSERT_EQ(piece.At(x, y), whole.At(x, y)) << x << "," << y;
}

}  // namespace

#include "PDF/Render/ClipStack.h"

#include "Common/Exception.h"
#include "PDF/Render/ScanlineBoolean.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mvn::PDF::Raster;
using mvn::test::Collect;
using mvn::test::Contour;
using mvn::test::CoverageMap;
using mvn::test::FeedPolygon;
using mvn::test::Polygon;

namespace {

Contour Box(double x1, double y1, double x2, double y2)
{
    return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
}

Contour Disc(double cx, double cy, double r)
{
    Contour c;
    for (int k = 0; k < 64; ++k) {
        const double a = 2 * M_PI * k / 64;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

ClipRect ClipBoxOf(const ScanlineRasterizer& ras)
{
    const LineClipper& c = ras.GetClipper();
    return ClipRect(c.GetX1(), c.GetY1(), c.GetX2(), c.GetY2());
}

// A page: level 0 clipped to the page rectangle.
struct Page {
    ClipStack clip;
    ScanlineRasterizer ras;
    PackedScanline sl1, sl2, sl;
    Page()
    {
        clip.Reset();
        clip.IntersectRect(ClipRect(0, 0, 200, 100), ras);
    }
    bool ClipPath(const Polygon& poly)
    {
        FeedPolygon(ras, poly);
        return clip.ClipToRasterizer(ras);
    }
    // What a fill of the polygon leaves after clipping: the clipped-fill pattern.
    CoverageMap Fill(const Polygon& poly)
    {
        FeedPolygon(ras, poly);
        if (clip.GetShapeCount() == 0) return Collect(ras);
        CoverageMap map;
        auto sink = [&map](const PackedScanline& row) { mvn::test::AddRow(map, row); };
        IntersectShapes(ras, *clip.GetTopShape(), sl1, sl2, sl, sink);
        return map;
    }
};

TEST(ClipStack, RectanglesOfOneLevelNarrowOneEntryAndPoppingRestoresThePage)
{
    Page p;
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(0, 0, 200, 100));
    EXPECT_EQ(ClipBoxOf(p.ras), ClipRect(0, 0, 200, 100));

    p.clip.PushLevel();
    EXPECT_TRUE(p.clip.IntersectRect(ClipRect(150, 20, 10, 80), p.ras));  // either orientation
    EXPECT_TRUE(p.clip.IntersectRect(ClipRect(50, 0, 300, 60), p.ras));
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(50, 20, 150, 60));
    EXPECT_EQ(ClipBoxOf(p.ras), ClipRect(50, 20, 150, 60));

    // One rectangle for the level: popping it goes straight back to the page.
    p.clip.PopLevel(p.ras);
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(0, 0, 200, 100));
    EXPECT_EQ(ClipBoxOf(p.ras), ClipRect(0, 0, 200, 100));
    EXPECT_EQ(p.clip.GetLevelCount(), 1u);
}

TEST(ClipStack, EmptyRectangleClipIsZeroAndFalse)
{
    Page p;
    p.clip.PushLevel();
    EXPECT_FALSE(p.clip.IntersectRect(ClipRect(300, 10, 400, 20), p.ras));
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect());
    EXPECT_FALSE(p.clip.IntersectRect(ClipRect(0, 0, 10, 10), p.ras));  // stays empty
    p.clip.PopLevel(p.ras);
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(0, 0, 200, 100));
}

TEST(ClipStack, PathClipRectangleEndsAfterTheLastPixel)
{
    // Cells in columns 5..6 and rows 10..11: the clip rectangle is 5..7 x 10..12, so the partly
    // covered last column and row stay inside the rasterizer's clip box.
    Page p;
    p.clip.PushLevel();
    EXPECT_TRUE(p.ClipPath({Box(5.2, 10.3, 6.7, 11.6)}));
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(5, 10, 7, 12));
    EXPECT_EQ(ClipBoxOf(p.ras), ClipRect(5, 10, 7, 12));

    // One column wide (an edge lying on a pixel border, here y = 4, touches the row below it).
    Page q;
    q.clip.PushLevel();
    EXPECT_TRUE(q.ClipPath({Box(5.25, 3, 5.75, 4)}));
    EXPECT_EQ(q.clip.GetClipRect(), ClipRect(5, 3, 6, 5));
}

TEST(ClipStack, PathClipKeepsItsLastColumnAndRow)
{
    // A disc clip: filling a large rectangle through it gives back the clip's own coverage on
    // every pixel, including its partly covered right column and bottom row.
    Page p;
    p.clip.PushLevel();
    const Polygon disc{Disc(50.5, 40.5, 20.3)};
    ASSERT_TRUE(p.ClipPath(disc));
    ScanlineRasterizer plain;
    FeedPolygon(plain, disc);
    const CoverageMap expected = Collect(plain);

    const CoverageMap got = p.Fill({Box(-10, -10, 500, 500)});
    EXPECT_EQ(got.px.size(), expected.px.size());
    int maxX = 0, maxY = 0;
    for (const auto& [yx, v] : expected.px) {
        EXPECT_EQ(got.At(yx.second, yx.first), v) << yx.second << ", " << yx.first;
        maxX = std::max(maxX, yx.second);
        maxY = std::max(maxY, yx.first);
    }
    EXPECT_GT(got.At(maxX, 40), 0);
    EXPECT_GT(got.At(50, maxY), 0);
}

TEST(ClipStack, TwoPathClipsOfOneLevelLeaveOneShape)
{
    Page p;
    p.clip.PushLevel();
    p.ClipPath({Box(10, 10, 60, 60)});
    EXPECT_EQ(p.clip.GetShapeCount(), 1u);

    p.clip.PushLevel();
    p.ClipPath({Box(20.5, 0, 100, 100)});
    p.ClipPath({Box(0, 30, 100, 45.5)});
    EXPECT_EQ(p.clip.GetShapeCount(), 2u);  // one for each level
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(20, 30, 61, 46));

    const CoverageMap both = p.Fill({Box(0, 0, 200, 100)});
    EXPECT_EQ(both.At(20, 40), 128);  // cells pass full solid runs unchanged
    EXPECT_EQ(both.At(59, 40), 255);
    EXPECT_EQ(both.At(30, 45), 126);  // solid runs multiply: 128 x 255 -> 127, x 255 -> 126
    EXPECT_EQ(both.At(60, 40), 0);
    EXPECT_EQ(both.At(30, 29), 0);
    EXPECT_EQ(both.rows, 16);

    // Popping restores the shape of the level below.
    p.clip.PopLevel(p.ras);
    EXPECT_EQ(p.clip.GetShapeCount(), 1u);
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(10, 10, 61, 61));
    const CoverageMap first = p.Fill({Box(0, 0, 200, 100)});
    EXPECT_EQ(first.px.size(), 50u * 50u);
    EXPECT_EQ(first.At(10, 10), 255);

    p.clip.PopLevel(p.ras);
    EXPECT_EQ(p.clip.GetShapeCount(), 0u);
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(0, 0, 200, 100));
    EXPECT_EQ(ClipBoxOf(p.ras), ClipRect(0, 0, 200, 100));
}

TEST(ClipStack, EmptyPathClipMakesEveryFillEmpty)
{
    Page p;
    p.clip.PushLevel();
    EXPECT_FALSE(p.ClipPath({}));  // no cells
    EXPECT_EQ(p.clip.GetShapeCount(), 1u);
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect());
    EXPECT_EQ(p.Fill({Box(0, 0, 200, 100)}).px.size(), 0u);

    // Popping gives the page back, and a later clip does not see the old content.
    p.clip.PopLevel(p.ras);
    p.clip.PushLevel();
    p.ClipPath({Box(0, 0, 3, 3)});
    p.clip.PopLevel(p.ras);
    p.clip.PushLevel();
    p.ClipPath({Box(100, 50, 102, 52)});
    EXPECT_EQ(Collect(*p.clip.GetTopShape()).px.size(), 4u);
}

TEST(ClipStack, StoredShapeClip)
{
    Page p;
    ScanlineRasterizer r;
    PackedScanline sl;
    ScanlineStorage s1, s2;
    FeedPolygon(r, {Box(10, 10, 30, 30)});
    s1.RenderRasterizer(r, sl);
    FeedPolygon(r, {Box(20, 0, 40, 20.5)});
    s2.RenderRasterizer(r, sl);

    p.clip.PushLevel();
    EXPECT_TRUE(p.clip.IntersectShape(s1));  // a copy of s1
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(10, 10, 30, 30));
    EXPECT_EQ(Collect(*p.clip.GetTopShape()).px, Collect(s1).px);
    EXPECT_EQ(ClipBoxOf(p.ras), ClipRect(0, 0, 200, 100));  // not touched

    EXPECT_TRUE(p.clip.IntersectShape(s2));  // intersected, replacing the level's shape
    EXPECT_EQ(p.clip.GetShapeCount(), 1u);
    EXPECT_EQ(p.clip.GetClipRect(), ClipRect(20, 10, 30, 21));
    const CoverageMap m = Collect(*p.clip.GetTopShape());
    EXPECT_EQ(m.px.size(), 10u * 11u);
    EXPECT_EQ(m.At(25, 20), 127);  // solid 128 x solid 255
    EXPECT_EQ(m.At(25, 15), 255);

    // The source shapes are unchanged.
    EXPECT_EQ(Collect(s1).px.size(), 400u);
}

TEST(ClipStack, LevelsOutOfBalance)
{
    ClipStack clip;
    ScanlineRasterizer ras;
    clip.PopLevel(ras);  // removes level 0
    EXPECT_EQ(clip.GetLevelCount(), 0u);
    clip.PopLevel(ras);  // nothing open: nothing happens
    EXPECT_THROW(clip.IntersectRect(ClipRect(0, 0, 1, 1), ras), mvn::Common::Exception);
    EXPECT_THROW(clip.ClipToRasterizer(ras), mvn::Common::Exception);
    clip.Reset();
    EXPECT_EQ(clip.GetLevelCount(), 1u);
    EXPECT_TRUE(clip.IntersectRect(ClipRect(0, 0, 1, 1), ras));
}

// A drawn area limits what is drawn and what the clip rectangle reports, but the rasterizer
// keeps cutting edges where the clips are: a clip between pixels left of the area still cuts,
// so the area's pixels equal those of the same fill drawn without it; a clip that misses the
// area reports false, and popping back restores the window.
TEST(ClipStack, DrawnAreaIsKeptApartFromTheClips)
{
    const Polygon slant{{{-30.3, 5.1}, {230.7, 20.9}, {180.2, 97.4}, {-10.1, 70.3}}};
    Page whole;
    whole.clip.PushLevel();
    ASSERT_TRUE(whole.clip.IntersectRect(ClipRect(20.5, 2.25, 190.5, 95.75), whole.ras));
    const CoverageMap expected = whole.Fill(slant);

    ScanlineRasterizer ras;
    ClipStack clip;
    clip.Reset();
    clip.SetDrawnArea(ClipRect(60, 30, 140, 80));
    clip.IntersectRect(ClipRect(0, 0, 200, 100), ras);
    EXPECT_EQ(clip.GetClipRect(), ClipRect(60, 30, 140, 80));
    EXPECT_EQ(ClipBoxOf(ras), ClipRect(0, 0, 200, 100));
    clip.PushLevel();
    ASSERT_TRUE(clip.IntersectRect(ClipRect(20.5, 2.25, 190.5, 95.75), ras));
    EXPECT_EQ(ClipBoxOf(ras), ClipRect(20.5, 2.25, 190.5, 95.75));
    FeedPolygon(ras, slant);
    const CoverageMap part = Collect(ras);
    for (const auto& [yx, v] : part.px)
        EXPECT_TRUE(yx.second >= 60 && yx.second < 140 && yx.first >= 30 && yx.first < 80);
    for (int y = 30; y < 80; ++y)
        for (int x = 60; x < 140; ++x) ASSERT_EQ(part.At(x, y), expected.At(x, y)) << x << "," << y;

    clip.PushLevel();
    EXPECT_FALSE(clip.IntersectRect(ClipRect(150.5, 10, 180, 90), ras));  // beside the area
    clip.PopLevel(ras);
    EXPECT_EQ(clip.GetClipRect(), ClipRect(60, 30, 140, 80));
    EXPECT_EQ(ras.GetClipper().GetWindow().x1, 60);
    EXPECT_EQ(ras.GetClipper().GetWindow().x2, 140);
}

}  // namespace

// The viewer's marks: its pixel formats, runs, bars, outlines and copy-area clipping through
// both renderers, and highlight polygons from the integer-coordinate rasterizer.

#include "ComposeTestUtil.h"
#include "PDF/Render/BaseRenderer.h"
#include "PDF/Render/MultiClipRenderer.h"
#include "PDF/Render/ViewerPixelFormats.h"
#include "PDF/Render/ViewerRender.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using mvn::PDF::RenderState;
using namespace mvn::PDF::Raster;
using namespace mvn::test;

namespace {

using Px = std::vector<int>;

// A BGRA page with its compositing state, so that the renderers know the buffer's box.
struct Page {
    Image img;
    RenderState state;
    BaseRenderer base;
    MultiClipRenderer multi;
    Page(unsigned w, unsigned h)
        : img(w, h, 4, 0), state(&img.rbuf, 4, 3), base(state), multi(state)
    {
    }
};

TEST(ViewerFormats, BlendFormat)
{
    Page p(4, 1);
    p.img.FillAll({100, 50, 0, 128});
    ViewerBlendFormat a(p.img.rbuf);
    a.HLine(0, 0, 1, ViewerColor{200, 0, 10, 0});  // alpha 0: unchanged
    EXPECT_EQ(p.img.Get(0, 0), (Px{100, 50, 0, 128}));
    a.HLine(1, 0, 1, ViewerColor{200, 0, 10, 255});  // opaque: (B, G, R, 255)
    EXPECT_EQ(p.img.Get(1, 0), (Px{10, 0, 200, 255}));
    a.VLine(2, 0, 1, ViewerColor{200, 0, 10, 64});
    // (64 * (src - c) + 256 c) >> 8; alpha 64 + 128 - ((128 * 64 + 255) >> 8).
    EXPECT_EQ(p.img.Get(2, 0), (Px{77, 37, 50, 160}));
}

TEST(ViewerFormats, CheckerboardOfCopyFormat)
{
    Page p(30, 20);
    ViewerCopyFormat b(p.img.rbuf);
    const ViewerColor red{255, 0, 0, 255};
    b.HLine(0, 0, 2, red);
    EXPECT_EQ(p.img.Get(1, 0), (Px{0, 0, 255, 255}));
    b.SetCheckerboard(true, 3, 2);
    p.base.CopyBar(b, 0, 0, 29, 19, red);
    struct Case {
        int dx, dy, gray;
    };
    // Relative to the origin; negative offsets wrap into the same squares.
    const Case cases[] = {{0, 0, 204},   {7, 0, 253},  {6, 6, 204},  {7, 7, 204},  {0, 7, 253},
                          {13, 13, 204}, {14, 0, 204}, {-1, 0, 253}, {-3, -2, 204}};
    for (const Case& c : cases)
        EXPECT_EQ(p.img.Get(3 + c.dx, 2 + c.dy), (Px{c.gray, c.gray, c.gray, 255}))
            << c.dx << "," << c.dy;
    b.VLine(5, 2, 1, red);
    EXPECT_EQ(b.GetLastGray(), 204);
}

// Runs long enough for the string store (64 pixels on) and short ones, at odd starts: exactly
// the run's pixels get the colour.
TEST(ViewerFormats, CopyFormatRunsOfEveryLength)
{
    const ViewerColor c{1, 2, 3, 255};
    for (const unsigned len : {1u, 63u, 64u, 65u, 150u}) {
        Page p(160, 3);
        p.img.FillAll({9, 9, 9, 9});
        ViewerCopyFormat b(p.img.rbuf);
        b.HLine(5, 1, len, c);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 160; ++x) {
                const bool in = y == 1 && x >= 5 && x < 5 + static_cast<int>(len);
                ASSERT_EQ(p.img.Get(x, y), in ? (Px{3, 2, 1, 255}) : (Px{9, 9, 9, 9}))
                    << "run of " << len << " at " << x << "," << y;
            }
    }
}

TEST(ViewerRenderers, RunsBarsAndOutlines)
{
    Page p(20, 12);
    ASSERT_TRUE(p.base.SetClipBox(2, 1, 17, 10));
    ViewerBlendFormat a(p.img.rbuf);
    const ViewerColor c{0, 0, 255, 128};

    // A bar given with its corners reversed draws as the ordered one.
    Page q(20, 12);
    ASSERT_TRUE(q.base.SetClipBox(2, 1, 17, 10));
    ViewerBlendFormat qa(q.img.rbuf);
    p.base.CopyBar(a, 0, 0, 8, 5, c);
    q.base.CopyBar(qa, 8, 5, 0, 0, c);
    EXPECT_EQ(p.img.bytes, q.img.bytes);
    EXPECT_EQ(p.img.Get(2, 1)[3], 128);
    EXPECT_EQ(p.img.Get(1, 1)[3], 0);  // cut to the box
    EXPECT_EQ(p.img.Get(8, 5)[3], 128);
    EXPECT_EQ(p.img.Get(9, 5)[3], 0);

    // Runs in either order, cut to the box.
    Page r(20, 12);
    ASSERT_TRUE(r.base.SetClipBox(2, 1, 17, 10));
    ViewerBlendFormat ra(r.img.rbuf);
    r.base.CopyHLine(ra, 19, 3, 0, c);
    r.base.CopyVLine(ra, 4, 11, 0, c);
    for (int x = 0; x < 20; ++x) {
        if (x == 4) continue;
        EXPECT_EQ(r.img.Get(x, 3)[3], x >= 2 && x <= 17 ? 128 : 0) << x;
    }
    for (int y = 0; y < 12; ++y) {
        if (y == 3) continue;
        EXPECT_EQ(r.img.Get(4, y)[3], y >= 1 && y <= 10 ? 128 : 0) << y;
    }
    EXPECT_EQ(r.img.Get(4, 3)[3], 192);  // both runs

    // The outline blends every pixel of its border exactly once.
    Page o(20, 12);
    ViewerBlendFormat oa(o.img.rbuf);
    DrawRectangleOutline(o.base, oa, 3, 2, 12, 9, c);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool border = ((y == 2 || y == 9) && x >= 3 && x <= 12) ||
                                ((x == 3 || x == 12) && y >= 2 && y <= 9);
            EXPECT_EQ(o.img.Get(x, y)[3], border ? 128 : 0) << x << "," << y;
        }
}

TEST(ViewerRenderers, MultiClipRepeatsPerBox)
{
    Page p(20, 4);
    p.multi.AddClipBox(0, 0, 9, 3);
    p.multi.AddClipBox(5, 0, 14, 3);  // overlaps the first at 5..9
    ViewerBlendFormat a(p.img.rbuf);
    p.multi.CopyHLine(a, 0, 1, 19, ViewerColor{0, 0, 0, 128});
    EXPECT_EQ(p.img.Get(2, 1)[3], 128);
    EXPECT_EQ(p.img.Get(7, 1)[3], 192);  // blended twice
    EXPECT_EQ(p.img.Get(17, 1)[3], 0);
    DrawRectangleOutline(p.multi, a, 1, 0, 3, 2, ViewerColor{0, 0, 0, 255});
    EXPECT_EQ(p.img.Get(1, 0)[3], 255);
}

TEST(ViewerRenderers, ClipRectArea)
{
    struct Case {
        PixelBox box;
        PixelBox dst, src;
        int w, h;
        PixelBox want_dst, want_src;
        int width, height;
    };
    const Case cases[] = {
        // Everything inside: the smaller extents.
        {{0, 0, 99, 99},
         {10, 10, 40, 30},
         {0, 0, 20, 50},
         50,
         50,
         {10, 10, 40, 30},
         {0, 0, 20, 50},
         20,
         20},
        // Source starting left of 0: the destination start moves with it.
        {{0, 0, 99, 99},
         {10, 10, 40, 30},
         {-5, -3, 20, 20},
         50,
         50,
         {15, 13, 40, 30},
         {0, 0, 20, 20},
         20,
         17},
        // Source beyond its size.
        {{0, 0, 99, 99},
         {0, 0, 90, 90},
         {10, 10, 80, 70},
         50,
         60,
         {0, 0, 90, 90},
         {10, 10, 50, 60},
         40,
         50},
        // Destination starting before the clip box: the source start moves with it; the end
        // is limited to the box end + 1.
        {{5, 6, 29, 24},
         {0, 0, 40, 40},
         {0, 0, 100, 100},
         100,
         100,
         {5, 6, 30, 25},
         {5, 6, 100, 100},
         25,
         19},
    };
    for (const Case& t : cases) {
        Page p(100, 100);
        ASSERT_TRUE(p.base.SetClipBox(t.box.x1, t.box.y1, t.box.x2, t.box.y2));
        PixelBox dst = t.dst, src = t.src;
        const PixelBox rc = p.base.ClipRectArea(dst, src, t.w, t.h);
        EXPECT_EQ(rc.x2, t.width);
        EXPECT_EQ(rc.y2, t.height);
        EXPECT_EQ((Px{dst.x1, dst.y1, dst.x2, dst.y2}),
                  (Px{t.want_dst.x1, t.want_dst.y1, t.want_dst.x2, t.want_dst.y2}));
        EXPECT_EQ((Px{src.x1, src.y1, src.x2, src.y2}),
                  (Px{t.want_src.x1, t.want_src.y1, t.want_src.x2, t.want_src.y2}));
    }
}

// ---- Highlight polygons ----

void Feed(IntegerScanlineRasterizer& ras, std::initializer_list<mvn::test::Pt> pts)
{
    VertexBlockStorage path;
    bool first = true;
    for (const mvn::test::Pt& p : pts) {
        if (first)
            path.move_to(p.x, p.y);
        else
            path.line_to(p.x, p.y);
        first = false;
    }
    path.close_polygon();
    ras.AddPath(path);
}

TEST(ViewerHighlights, OverlappingTintsTintOnce)
{
    Page p(30, 20);
    p.img.FillAll({200, 200, 200, 255});
    std::vector<std::uint8_t> marks(30 * 20, 0);
    TintFormat tint(p.img.rbuf, marks.data(), 30);
    IntegerScanlineRasterizer ras;
    BinaryScanline sl;
    Feed(ras, {{2, 2}, {20, 2}, {20, 12}, {2, 12}});
    RenderScanlines(ras, sl, p.base, tint);
    Feed(ras, {{10, 5}, {28, 5}, {28, 18}, {10, 18}});
    RenderScanlines(ras, sl, p.base, tint);
    // 200 * 218 / 255 = 171, * 193 / 255 = 151, * 153 / 255 = 120.
    const Px tinted{171, 151, 120, 255};
    EXPECT_EQ(p.img.Get(5, 5), tinted);
    EXPECT_EQ(p.img.Get(15, 8), tinted);  // in both shapes
    EXPECT_EQ(p.img.Get(25, 15), tinted);
    EXPECT_EQ(p.img.Get(1, 1), (Px{200, 200, 200, 255}));
    EXPECT_EQ(marks[8 * 30 + 15], 1);

    // Without a mark buffer nothing is drawn.
    Page q(30, 20);
    TintFormat none(q.img.rbuf, nullptr, 0);
    Feed(ras, {{2, 2}, {20, 2}, {20, 12}, {2, 12}});
    RenderScanlines(ras, sl, q.base, none);
    EXPECT_EQ(q.img.bytes, std::vector<std::uint8_t>(q.img.bytes.size(), 0));
}

TEST(ViewerHighlights, InversionThroughOverlappingBoxesRestoresTheOverlap)
{
    Page p(30, 10);
    p.img.FillAll({10, 20, 30, 200});
    p.multi.AddClipBox(0, 0, 15, 9);
    p.multi.AddClipBox(10, 0, 29, 9);
    InvertFormat inv(p.img.rbuf);
    IntegerScanlineRasterizer ras;
    BinaryScanline sl;
    Feed(ras, {{0, 0}, {30, 0}, {30, 10}, {0, 10}});
    RenderScanlines(ras, sl, p.multi, inv);
    EXPECT_EQ(p.img.Get(5, 5), (Px{245, 235, 225, 200}));
    EXPECT_EQ(p.img.Get(12, 5), (Px{10, 20, 30, 200}));  // inverted twice
    EXPECT_EQ(p.img.Get(20, 5), (Px{245, 235, 225, 200}));

    // Through the single box: once.
    Page q(30, 10);
    q.img.FillAll({10, 20, 30, 200});
    InvertFormat qinv(q.img.rbuf);
    Feed(ras, {{0.4, 0.4}, {30, 0.4}, {30, 10}, {0.4, 10}});
    RenderScanlines(ras, sl, q.base, qinv);
    EXPECT_EQ(q.img.Get(12, 5), (Px{245, 235, 225, 200}));
    EXPECT_EQ(q.img.Get(0, 0), (Px{245, 235, 225, 200}));  // any coverage: the whole pixel
}

// The integer rasterizer covers what the page rasterizer covers (both with binary scanlines)
// for shapes on the 1/256 grid inside the box, and clips to its box like it.
TEST(ViewerHighlights, IntegerRasterizerMatchesThePageRasterizer)
{
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> u(-5 * 256, 45 * 256);
    for (int i = 0; i < 60; ++i) {
        mvn::test::Contour c;
        const int n = 3 + i % 5;
        for (int k = 0; k < n; ++k) c.push_back({u(rng) / 256.0, u(rng) / 256.0});
        const bool clip = i % 2 == 0;
        IntegerScanlineRasterizer a;
        ScanlineRasterizer b;
        if (clip) {
            a.SetClipBox(0, 0, 40, 40);
            b.SetClipBox(0, 0, 40, 40);
        }
        mvn::test::FeedPolygon(a, mvn::test::Polygon{c});
        mvn::test::FeedPolygon(b, mvn::test::Polygon{c});
        const mvn::test::CoverageMap ma = mvn::test::Collect(a);
        const mvn::test::CoverageMap mb = mvn::test::Collect(b);
        // Crossings of the box edges are rounded to 1/256 pixel here, kept finer there, so
        // clipped shapes may differ by a level or two on the box edges.
        const int tolerance = clip ? 2 : 0;
        int differ = 0;
        for (const auto& [key, cover] : mb.px) {
            if (clip) {
                ASSERT_GE(key.second, 0);
                ASSERT_LT(key.second, 40);
            }
            if (std::abs(ma.At(key.second, key.first) - cover) > tolerance) ++differ;
        }
        for (const auto& [key, cover] : ma.px)
            if (std::abs(mb.At(key.second, key.first) - cover) > tolerance) ++differ;
        EXPECT_EQ(differ, 0) << "polygon " << i;
    }
}

// Boxes are filled from their pixel overlaps instead of through the cell store: the same
// pixels as the rasterizer for every corner order and winding, thin and sub-pixel boxes at the
// half-level threshold, boxes reaching past the clip box or far off, and the quads that are
// not boxes (a slanted side, sides in the order horizontal, horizontal, vertical, vertical).
TEST(ViewerHighlights, BoxQuadsFillWhatTheRasterizerFills)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grid(-8 * 256, 40 * 256);
    std::uniform_int_distribution<int> small(0, 300);
    std::uniform_real_distribution<double> any(-8, 40);
    const auto draw = [](const double pts[8], bool fast, bool clip) {
        Page p(32, 24);
        p.img.FillAll({10, 20, 30, 200});
        InvertFormat inv(p.img.rbuf);
        IntegerScanlineRasterizer ras;
        BinaryScanline sl;
        if (clip) ras.SetClipBox(-1, -1, 33, 25);
        if (fast) {
            FillQuad(ras, sl, p.base, inv, pts);
        } else {
            ras.Reset();
            ras.MoveTo(pts[0], pts[1]);
            for (int k = 2; k < 8; k += 2) ras.LineTo(pts[k], pts[k + 1]);
            RenderScanlines(ras, sl, p.base, inv);
        }
        return p.img.bytes;
    };
    Page blank(32, 24);
    blank.img.FillAll({10, 20, 30, 200});
    int drawn = 0;
    for (int i = 0; i < 4000; ++i) {
        double x1, y1, x2, y2;
        switch (i % 4) {
        case 0:  // on the 1/256 grid
            x1 = grid(rng) / 256.0, y1 = grid(rng) / 256.0;
            x2 = grid(rng) / 256.0, y2 = grid(rng) / 256.0;
            break;
        case 1:  // thin: a few 1/256 steps one way or both
            x1 = grid(rng) / 256.0, y1 = grid(rng) / 256.0;
            x2 = x1 + small(rng) / 256.0, y2 = y1 + (i % 8 == 1 ? small(rng) / 256.0 : any(rng));
            break;
        case 2: x1 = any(rng), y1 = any(rng), x2 = any(rng), y2 = any(rng); break;
        default:  // far off on one side
            x1 = any(rng) * 1e7, y1 = any(rng), x2 = any(rng), y2 = any(rng) * 1e8;
            break;
        }
        const double corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        const int start = i % 4;
        const int step = (i / 4) % 2 == 0 ? 1 : 3;  // both windings
        double pts[8];
        for (int k = 0; k < 4; ++k) {
            pts[2 * k] = corners[(start + k * step) % 4][0];
            pts[2 * k + 1] = corners[(start + k * step) % 4][1];
        }
        const bool clip = i % 10 != 0;
        const std::vector<std::uint8_t> fast = draw(pts, true, clip);
        ASSERT_EQ(fast, draw(pts, false, clip))
            << "box " << i << ": " << x1 << " " << y1 << " " << x2 << " " << y2;
        drawn += fast != blank.img.bytes;
    }
    EXPECT_GT(drawn, 1000);

    const double not_boxes[][8] = {
        {2, 2, 20, 3, 20, 12, 2, 12},      // one slanted side
        {2, 2, 12, 2, 2, 2, 2, 12},        // horizontal, horizontal, vertical, vertical
        {2.5, 2, 2.5, 2, 9, 10, 2.5, 10},  // a repeated corner and a diagonal
    };
    for (const auto& pts : not_boxes) EXPECT_EQ(draw(pts, true, true), draw(pts, false, true));
}

}  // namespace

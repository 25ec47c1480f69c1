#include "Common/Exception.h"
#include "ComposeTestUtil.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/DeviceColorVector.h"
#include "PDF/Render/FillContext.h"
#include "PDF/Render/GouraudSpan.h"

#include <agg_color_rgba.h>
#include <agg_span_gouraud_rgba.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace mvn::PDF::Raster;
using namespace mvn::test;

namespace {

struct Corner {
    double x;
    double y;
    std::array<int, 4> c;  // channels 0..2 and alpha
};
struct Triangle {
    Corner p[3];
};

DeviceColor Rec(const std::array<int, 4>& c) { return Color({c[0], c[1], c[2], c[3]}); }

// Rows and spans of a generator over the triangle's bounding box widened by a few pixels, so
// that every run starts left of the left edge and ends right of the right one.
template <class F>
void ForEachRow(const Triangle& t, F f)
{
    const double x0 = std::min({t.p[0].x, t.p[1].x, t.p[2].x});
    const double x1 = std::max({t.p[0].x, t.p[1].x, t.p[2].x});
    const double y0 = std::min({t.p[0].y, t.p[1].y, t.p[2].y});
    const double y1 = std::max({t.p[0].y, t.p[1].y, t.p[2].y});
    const int xs = static_cast<int>(std::floor(x0)) - 3;
    const unsigned len = static_cast<unsigned>(std::ceil(x1) - xs + 4);
    for (int y = static_cast<int>(std::floor(y0)) - 1; y <= static_cast<int>(std::ceil(y1)); ++y)
        f(xs, y, len);
}

// Triangles with the shapes the edge rules care about: horizontal top and bottom edges, the
// middle corner exactly on a row, very flat and very thin ones, middle corner on either side.
std::vector<Triangle> Triangles()
{
    std::vector<Triangle> ts = {
        {{{2, 2, {255, 0, 0, 255}}, {30, 2, {0, 255, 0, 255}}, {10, 25, {0, 0, 255, 255}}}},
        {{{2, 20, {200, 10, 0, 255}}, {30, 20, {0, 100, 50, 128}}, {14, 1.5, {9, 9, 9, 9}}}},
        {{{5, 3, {255, 255, 255, 255}}, {25, 9, {0, 0, 0, 255}}, {8, 30, {128, 64, 32, 200}}}},
        {{{1.2, 4.7, {10, 20, 30, 40}},
          {40.9, 5.1, {250, 240, 230, 250}},
          {3.3, 5.0, {0, 0, 0, 0}}}},
        {{{7, 1, {90, 0, 90, 90}}, {7.4, 33, {0, 90, 0, 90}}, {6.9, 17.25, {30, 30, 30, 255}}}},
        {{{20, 0.5, {255, 0, 0, 255}},
          {0.5, 12.5, {0, 255, 0, 255}},
          {36.5, 24.5, {0, 0, 255, 255}}}},
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0, 40);
    std::uniform_int_distribution<int> b(0, 255);
    for (int i = 0; i < 60; ++i) {
        Triangle t;
        for (Corner& c : t.p) {
            c.x = u(rng);
            c.y = i % 5 == 0 ? std::floor(u(rng)) : u(rng);
            c.c[3] = b(rng);
            for (int k = 0; k < 3; ++k) c.c[k] = b(rng) * c.c[3] / 255;
        }
        ts.push_back(t);
    }
    return ts;
}

// The shading drawer converts vertex colours with alpha 1, so the generator sees opaque
// corners: four colour channels (CMYKA output) are compared with AGG's red, green, blue and
// alpha interpolation, which treats all four alike.
TEST(GouraudSpanAgg, RowsMatchAggGouraud)
{
    auto cmyka = [](const std::array<int, 4>& c) { return Color({c[0], c[1], c[2], c[3], 255}); };
    for (const Triangle& t : Triangles()) {
        const Corner* p = t.p;
        GouraudSpan ours(4, cmyka(p[0].c), cmyka(p[1].c), cmyka(p[2].c), p[0].x, p[0].y, p[1].x,
                         p[1].y, p[2].x, p[2].y);
        ours.Prepare();
        using Agg = agg::span_gouraud_rgba<agg::rgba8>;
        auto ac = [](const Corner& c) {
            return agg::rgba8(static_cast<agg::int8u>(c.c[0]), static_cast<agg::int8u>(c.c[1]),
                              static_cast<agg::int8u>(c.c[2]), static_cast<agg::int8u>(c.c[3]));
        };
        Agg agg(ac(p[0]), ac(p[1]), ac(p[2]), p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        agg.prepare();
        ForEachRow(t, [&](int x, int y, unsigned len) {
            std::vector<agg::rgba8> e(len);
            std::vector<DeviceColor> g(len);
            agg.generate(e.data(), x, y, len);
            ours.Generate(g.data(), x, y, len);
            for (unsigned i = 0; i < len; ++i) {
                const int want[5] = {e[i].r, e[i].g, e[i].b, e[i].a, 255};
                for (int c = 0; c < 5; ++c)
                    ASSERT_EQ(g[i].c[c], want[c]) << "row " << y << " pixel " << x + int(i);
            }
        });
    }
}

TEST(GouraudSpan, OutlineIsTheTriangle)
{
    const DeviceColor c{};
    GouraudSpan g(3, c, c, c, 1, 2, 3, 4, 5, 6);
    g.rewind(0);
    double x, y;
    EXPECT_EQ(g.vertex(&x, &y), e_cmd_move_to);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(g.vertex(&x, &y), e_cmd_line_to);
    EXPECT_EQ(g.vertex(&x, &y), e_cmd_line_to);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(g.vertex(&x, &y), e_cmd_stop);
    g.SetTriangle(10, 20, 30, 40, 50, 60);
    g.rewind(0);
    EXPECT_EQ(g.vertex(&x, &y), e_cmd_move_to);
    EXPECT_EQ(x, 10);

    EXPECT_THROW(GouraudSpan(32, c, c, c, 0, 0, 1, 1, 2, 0), mvn::Common::Exception);
    EXPECT_THROW(GouraudSpan(-1, c, c, c, 0, 0, 1, 1, 2, 0), mvn::Common::Exception);
}

// Filled through the engine: one colour at three corners gives exactly that colour, alpha
// included, on every fully covered pixel; with anti-aliasing off every touched pixel is full.
TEST(GouraudSpan, FlatTriangleFillsItsColour)
{
    for (const bool aa : {true, false}) {
        Image img(40, 40, 4, 0);
        FillContext ctx;
        ctx.AttachBuffer(img.bytes.data(), 40, 40, img.stride, 4, 3);
        ctx.m_anti_alias = aa;
        const DeviceColor colour = Color({40, 80, 120, 160});
        GouraudSpan g(3, colour, colour, colour, 3.3, 2.1, 35.7, 9.9, 12.5, 36.2);
        ctx.m_rasterizer.AddPath(g);
        RenderSpansClipped(ctx, ctx.m_rasterizer, ctx.m_renderer, g, NoOverprintSetup{});
        int full = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::vector<int> px = img.Get(x, y);
                if (px[3] == 160) {
                    EXPECT_EQ(px, (std::vector<int>{40, 80, 120, 160})) << x << "," << y;
                    ++full;
                } else if (px[3] != 0) {
                    EXPECT_TRUE(aa) << "aliased pixel " << x << "," << y << " alpha " << px[3];
                    EXPECT_LE(px[0], px[3]);
                }
            }
        EXPECT_GT(full, 300);
    }
}

// Listing the corners in another order changes nothing when no two share a row.
TEST(GouraudSpan, CornerOrderDoesNotMatter)
{
    const Corner p[3] = {{3.5, 2.25, {255, 0, 0, 255}},
                         {37.5, 14.75, {0, 255, 0, 200}},
                         {11.25, 33.5, {0, 0, 255, 128}}};
    const Triangle t{{p[0], p[1], p[2]}};
    int order[3] = {0, 1, 2};
    std::vector<std::vector<int>> first;
    do {
        const Corner& a = p[order[0]];
        const Corner& b = p[order[1]];
        const Corner& c = p[order[2]];
        GouraudSpan g(3, Rec(a.c), Rec(b.c), Rec(c.c), a.x, a.y, b.x, b.y, c.x, c.y);
        g.Prepare();
        std::vector<std::vector<int>> rows;
        ForEachRow(t, [&](int x, int y, unsigned len) {
            std::vector<DeviceColor> out(len);
            g.Generate(out.data(), x, y, len);
            std::vector<int> row;
            for (const DeviceColor& d : out) row.insert(row.end(), d.c, d.c + 4);
            rows.push_back(row);
        });
        if (first.empty())
            first = rows;
        else
            EXPECT_EQ(rows, first) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order, order + 3));
}

// Channels interpolate independently of their count: with CMYKA output five channels, and with
// 31 colour channels (colorant planes) all 32, each as a one-channel triangle would (opaque
// corners, as the drawer converts them).
TEST(GouraudSpan, EveryChannelOfWideOutputsIsInterpolated)
{
    const double xy[6] = {1.5, 0.5, 30.5, 8.25, 9.75, 27.5};
    for (const int n : {4, 31}) {
        DeviceColor corner[3] = {};
        for (int k = 0; k <= n; ++k)
            for (int v = 0; v < 3; ++v)
                corner[v].c[k] =
                    k == n ? 255 : static_cast<std::uint8_t>((k * 37 + v * 101 + 13) % 256);
        GouraudSpan wide(n, corner[0], corner[1], corner[2], xy[0], xy[1], xy[2], xy[3], xy[4],
                         xy[5]);
        wide.Prepare();
        for (int k = 0; k <= n; ++k) {
            DeviceColor single[3] = {};
            for (int v = 0; v < 3; ++v) single[v].c[0] = corner[v].c[k];
            GouraudSpan one(0, single[0], single[1], single[2], xy[0], xy[1], xy[2], xy[3], xy[4],
                            xy[5]);
            one.Prepare();
            for (int y = 0; y < 29; y += 4) {
                DeviceColor a[36], b[36];
                wide.Generate(a, -2, y, 36);
                one.Generate(b, -2, y, 36);
                for (int i = 0; i < 36; ++i)
                    ASSERT_EQ(a[i].c[k], b[i].c[0])
                        << "n " << n << " channel " << k << " row " << y << " pixel " << i;
            }
        }
    }
}

// Corners far outside any page (file coordinates through a huge matrix) give finite
// arithmetic: the run is clamped to the edge values and nothing overflows.
TEST(GouraudSpan, HugeCoordinatesStayDefined)
{
    const DeviceColor a = Color({255, 0, 0, 255});
    const DeviceColor b = Color({0, 255, 0, 255});
    const DeviceColor c = Color({0, 0, 255, 255});
    const double cases[][6] = {{-1e15, -1e15, 1e15, 5, 3, 1e15},
                               {1e300, 0, -1e300, 10, 0, 1e300},
                               {0, 0, 1e-300, 1e-300, 5e6, 1e9}};
    for (const auto& v : cases) {
        GouraudSpan g(3, a, b, c, v[0], v[1], v[2], v[3], v[4], v[5]);
        g.Prepare();
        DeviceColor out[64];
        for (int y : {-5, 0, 7, 100000}) {
            g.Generate(out, -20, y, 64);
            for (const DeviceColor& d : out) EXPECT_EQ(d.c[3], 255);
        }
    }
}

TEST(DeviceColorVector, NewEntriesAreZero)
{
    DeviceColorVector v(2);
    EXPECT_EQ(v.GetSize(), 2u);
    v[1].c[0] = 7;
    v.Resize(5);
    EXPECT_EQ(v[1].c[0], 7);
    for (std::size_t i = 2; i < 5; ++i)
        for (std::uint8_t b : v[i].c) EXPECT_EQ(b, 0);
}

}  // namespace

namespace {

// Random triangles with premultiplied corner colours: every pixel of every row keeps its colour
// bytes under its alpha (CMYKA and BGRA outputs alike).
TEST(GouraudSpan, RandomTrianglesKeepColoursUnderAlpha)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-5, 45);
    for (int i = 0; i < 400; ++i) {
        const int n = i % 2 ? 3 : 4;
        DeviceColor c[3] = {};
        for (DeviceColor& d : c) RandomPixel(rng, d.c, static_cast<unsigned>(n));
        Triangle t;
        for (int k = 0; k < 3; ++k) t.p[k] = Corner{u(rng), u(rng), {0, 0, 0, 0}};
        GouraudSpan g(n, c[0], c[1], c[2], t.p[0].x, t.p[0].y, t.p[1].x, t.p[1].y, t.p[2].x,
                      t.p[2].y);
        g.Prepare();
        ForEachRow(t, [&](int x, int y, unsigned len) {
            std::vector<DeviceColor> out(len);
            g.Generate(out.data(), x, y, len);
            for (unsigned k = 0; k < len; ++k)
                for (int ch = 0; ch < n; ++ch)
                    ASSERT_LE(out[k].c[ch], out[k].c[n])
                        << "triangle " << i << " row " << y << " pixel " << k << " channel " << ch;
        });
    }
}

}  // namespace

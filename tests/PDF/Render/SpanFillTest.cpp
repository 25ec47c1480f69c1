// Image, shading and pattern generators filled through the clip: the overprint set-up of the
// fills, the clip shape with and without anti-aliasing, the choice of renderer.

#include "ComposeTestUtil.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/FillContext.h"
#include "PDF/Render/GouraudSpan.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Render/ImageFilterSpan.h"
#include "PDF/Render/ImageResampleSpan.h"
#include "PDF/Render/PixelRowSource.h"
#include "PDF/Render/SolidSpan.h"
#include "PDF/Render/SpanFillSetup.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using mvn::Common::Matrix2D;
using mvn::PDF::RenderState;
using namespace mvn::PDF::Raster;
using namespace mvn::test;

namespace {

struct Context {
    Image img;
    FillContext ctx;
    explicit Context(unsigned w = 40, unsigned h = 30) : img(w, h, 4, 0)
    {
        ctx.AttachBuffer(img.bytes.data(), w, h, img.stride, 4, 3);
        ctx.m_clip.Reset();
        ctx.m_clip.IntersectRect(ClipRect(0, 0, w, h), ctx.m_rasterizer);
    }
};

void Polygon(ScanlineRasterizer& ras, std::initializer_list<mvn::test::Pt> pts)
{
    mvn::test::FeedPolygon(ras, mvn::test::Polygon{mvn::test::Contour(pts)});
}

// ---- Overprint set-up ----

// The renderer's conversions of one colour space, recording what is asked.
struct FakeConversions {
    int planes = 0;
    int mode = 4;
    std::string calls;
    int IsOverprintSeparation()
    {
        calls += "S";
        return planes;
    }
    void SetSpanColor(RenderState&) { calls += "C"; }
    int GetOverprintMode(int flag)
    {
        calls += "M" + std::to_string(flag);
        return mode;
    }
};

// Records the compositing state as the fill's first row sees it.
struct StateProbe {
    RenderState* state;
    int fill_overprint = -1, overprint_mode = -1, paint_mode = -1, source_components = -1;
    int fast_path = -1;
    void Prepare() {}
    void Generate(DeviceColor* colours, int, int, unsigned len)
    {
        if (fill_overprint < 0) {
            fill_overprint = state->m_fill_overprint;
            overprint_mode = state->m_overprint_mode;
            paint_mode = state->m_paint_mode;
            source_components = state->m_source_components;
            fast_path = state->m_fast_path;
        }
        for (unsigned i = 0; i < len; ++i) colours[i] = Color({0, 0, 0, 255});
    }
};

TEST(SpanFillSetup, OverprintPreparationOfImageAndShadingFills)
{
    struct Case {
        const char* name;
        bool simulate;   // the state simulates overprint
        bool has_space;  // a colour space is given
        bool overprint;  // the fill overprints
        int planes;      // separation planes of the space
        int mode_flag;   // 0 images, 1 shadings
        int fill_overprint, overprint_mode, paint_mode, source_components;
        const char* calls;
    };
    const Case cases[] = {
        {"no simulation", false, true, true, 2, 0, 0, 0, 1, -1, ""},
        {"no colour space", true, false, true, 2, 0, 0, 0, 1, -1, ""},
        {"separation planes", true, true, true, 2, 0, 1, 1, 0, 2, "SC"},
        {"separation planes, no overprint", true, true, false, 3, 1, 0, 1, 0, 3, "SC"},
        {"process colour, image", true, true, true, 0, 0, 1, 1, 4, -1, "SM0"},
        {"process colour, shading", true, true, true, 0, 1, 1, 1, 4, -1, "SM1"},
        {"process colour, no overprint", true, true, false, 0, 1, 0, 1, 1, -1, "S"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Context c;
        c.ctx.m_state.m_overprint_sim = t.simulate;
        FakeConversions conv;
        conv.planes = t.planes;
        Polygon(c.ctx.m_rasterizer, {{2, 2}, {10, 2}, {10, 5}, {2, 5}});
        StateProbe probe{&c.ctx.m_state};
        OverprintSpanSetup<FakeConversions> setup(t.has_space ? &conv : nullptr, t.overprint,
                                                  /*overprint_mode=*/1, t.mode_flag);
        DispatchSpansClipped(c.ctx, nullptr, probe, setup);
        EXPECT_EQ(probe.fill_overprint, t.fill_overprint);
        EXPECT_EQ(probe.overprint_mode, t.overprint_mode);
        EXPECT_EQ(probe.paint_mode, t.paint_mode);
        EXPECT_EQ(probe.source_components, t.source_components);
        EXPECT_EQ(conv.calls, t.calls);
        // The fill ends with the per-fill fields reset.
        EXPECT_EQ(c.ctx.m_state.m_fill_overprint, 0);
        EXPECT_EQ(c.ctx.m_state.m_paint_mode, 1);
        EXPECT_EQ(c.ctx.m_state.m_source_components, -1);
    }
    // The helpers choose the overprint code's flag.
    FakeConversions conv;
    Context c;
    c.ctx.m_state.m_overprint_sim = 1;
    ImageSpanSetup(&conv, true, 0)(c.ctx.m_state);
    ShadingSpanSetup(&conv, true, 0)(c.ctx.m_state);
    EXPECT_EQ(conv.calls, "SM0SM1");
}

// Without a colour space only the fill's overprint flag is touched.
TEST(SpanFillSetup, WithoutAColourSpaceOtherFieldsStay)
{
    RenderState st;
    st.m_overprint_sim = 1;
    st.m_fill_overprint = 1;
    st.m_overprint_mode = 1;
    st.m_paint_mode = 4;
    st.m_source_components = 3;
    ImageSpanSetup<FakeConversions>(nullptr, true, 0)(st);
    EXPECT_EQ(st.m_fill_overprint, 0);
    EXPECT_EQ(st.m_overprint_mode, 1);
    EXPECT_EQ(st.m_paint_mode, 4);
    EXPECT_EQ(st.m_source_components, 3);
}

// ---- Images through the clip ----

// A 4x4 opaque image scaled to 32x24 device pixels at (4, 3).
struct ImageFixture {
    std::vector<std::uint8_t> bytes;
    RenderingBuffer rows;
    Matrix2D matrix;  // device to image
    ImageFixture() : bytes(4 * 4 * 4)
    {
        std::mt19937 rng(4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            for (int c = 0; c < 3; ++c) bytes[i + c] = static_cast<std::uint8_t>(rng());
            bytes[i + 3] = 255;
        }
        rows.Attach(bytes.data(), 4, 4, 16);
        matrix = Matrix2D(8, 0, 0, 6, 4, 3).Inverse();
    }
    void Outline(ScanlineRasterizer& ras) const
    {
        Polygon(ras, {{4, 3}, {36, 3}, {36, 27}, {4, 27}});
    }
};

// With a clip shape and anti-aliasing off, image pixels are drawn at full cover wherever both
// the outline and the clip have coverage, and nowhere else.
TEST(ImageFill, ClipShapeWithoutAntiAliasing)
{
    const ImageFixture f;
    Context c;
    c.ctx.m_anti_alias = false;
    Polygon(c.ctx.m_rasterizer, {{0.3, 0.3}, {30.6, 6.2}, {9.5, 29.4}});
    ScanlineRasterizer clip_copy;
    Polygon(clip_copy, {{0.3, 0.3}, {30.6, 6.2}, {9.5, 29.4}});
    const mvn::test::CoverageMap clip = mvn::test::Collect(clip_copy);
    c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);

    f.Outline(c.ctx.m_rasterizer);
    PixelRowSource src(f.rows, 4, f.bytes.size());
    SpanInterpolator it(f.matrix);
    ImageFilterSpan<PixelRowSource, BilinearFilter, PixelChannels> g(src, it, true, 3, 0);
    DispatchSpansClipped(c.ctx, nullptr, g, NoOverprintSetup{});

    ScanlineRasterizer outline;
    f.Outline(outline);
    const mvn::test::CoverageMap image = mvn::test::Collect(outline);
    int drawn = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool both = clip.At(x, y) > 0 && image.At(x, y) > 0;
            EXPECT_EQ(c.img.Get(x, y)[3], both ? 255 : 0) << x << "," << y;
            drawn += both;
        }
    EXPECT_GT(drawn, 100);
}

// The same image through the multi-box renderer with one box equal to the single box gives the
// same pixels, with and without a clip shape.
TEST(ImageFill, MultiClipWithOneBoxEqualsTheSingleBox)
{
    const ImageFixture f;
    for (const bool clipped : {false, true}) {
        Context a, b;
        for (Context* c : {&a, &b}) {
            if (clipped) {
                Polygon(c->ctx.m_rasterizer, {{1.5, 0.5}, {38.2, 12.7}, {5.1, 29.9}});
                c->ctx.m_clip.ClipToRasterizer(c->ctx.m_rasterizer);
            }
            f.Outline(c->ctx.m_rasterizer);
        }
        b.ctx.m_use_multi_clip = true;
        b.ctx.m_multi_clip.AddClipBox(0, 0, 39, 29);
        for (Context* c : {&a, &b}) {
            PixelRowSource src(f.rows, 4, f.bytes.size());
            SpanInterpolator it(f.matrix);
            ImageResampleSpan<PixelRowSource, PixelChannels> g(src, it, true, 3, 0);
            DispatchSpansClipped(c->ctx, nullptr, g, NoOverprintSetup{});
        }
        EXPECT_EQ(a.img.bytes, b.img.bytes);
        EXPECT_NE(a.img.bytes, std::vector<std::uint8_t>(a.img.bytes.size(), 0));
    }
}

// An image whose data does not cover it ends the fill without drawing or preparing.
TEST(ImageFill, IncompleteSourceDrawsNothing)
{
    const ImageFixture f;
    Context c;
    f.Outline(c.ctx.m_rasterizer);
    PixelRowSource src(f.rows, 4, f.bytes.size() - 1);
    SpanInterpolator it(f.matrix);
    ImageResampleSpan<PixelRowSource, PixelChannels> g(src, it, true, 3, 0);
    DispatchSpansClipped(c.ctx, nullptr, g, NoOverprintSetup{});
    EXPECT_EQ(c.img.bytes, std::vector<std::uint8_t>(c.img.bytes.size(), 0));
    EXPECT_EQ(g.GetRx(), 256);  // never prepared
}

// ---- Shadings through the clip ----

struct OpaqueWhite {
    DeviceColor colour = Color({255, 255, 255, 255});
    const DeviceColor& GetColor(int) { return colour; }
};

// An axial shading clipped by a path draws only where both shapes have coverage, with the
// product a * b >> 8 of the two coverages (255 where both are 255).
TEST(ShadingFill, ClippedAxialCoverageIsTheProduct)
{
    const std::initializer_list<mvn::test::Pt> clip_pts = {{2.3, 1.7}, {37.8, 4.4}, {20.2, 28.6}};
    const std::initializer_list<mvn::test::Pt> shape_pts = {
        {0.5, 10.25}, {39.5, 10.75}, {39.5, 20.5}, {0.5, 19.5}};
    Context c;
    Polygon(c.ctx.m_rasterizer, clip_pts);
    c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
    Polygon(c.ctx.m_rasterizer, shape_pts);
    const Matrix2D m;
    OpaqueWhite src;
    const DeviceColor white = Color({255, 255, 255, 255});
    GradientSpan<OpaqueWhite> g(m, 100, white, white, src);
    DispatchSpansClipped(c.ctx, nullptr, g, NoOverprintSetup{});

    ScanlineRasterizer ra, rb;
    Polygon(ra, clip_pts);
    Polygon(rb, shape_pts);
    const mvn::test::CoverageMap a = mvn::test::Collect(ra);
    const mvn::test::CoverageMap b = mvn::test::Collect(rb);
    int full = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int p = a.At(x, y) * b.At(x, y);
            const int want = p == 65025 ? 255 : p >> 8;
            // A fully covered solid run passes the other shape's cells through unscaled, so
            // the product may come out one level higher there.
            const int got = c.img.Get(x, y)[3];
            if (p == 0 || want == 255)
                EXPECT_EQ(got, want) << x << "," << y;
            else
                EXPECT_TRUE(got == want || got == want + 1) << x << "," << y << ": " << got;
            full += want == 255;
        }
    EXPECT_GT(full, 50);
}

TEST(ShadingFill, SolidSpanPaintsItsColour)
{
    Context c;
    c.ctx.m_use_multi_clip = true;
    c.ctx.m_multi_clip.AddClipBox(0, 0, 19, 29);
    Polygon(c.ctx.m_rasterizer, {{5, 5}, {35, 5}, {35, 6}, {5, 6}});
    SolidSpan g(Color({191, 191, 191, 255}));
    DispatchSpansClipped(c.ctx, nullptr, g, NoOverprintSetup{});
    EXPECT_EQ(c.img.Get(19, 5), (std::vector<int>{191, 191, 191, 255}));
    EXPECT_EQ(c.img.Get(20, 5)[3], 0);  // outside the only box
}

}  // namespace

namespace {

// Sets the cancel byte while generating its first row.
template <class Generator>
struct Cancelling {
    Generator& g;
    std::atomic<std::uint8_t>& cancel;
    void Prepare() { g.Prepare(); }
    void Generate(DeviceColor* colours, int x, int y, unsigned len)
    {
        cancel = 1;
        g.Generate(colours, x, y, len);
    }
};

int RowsPainted(const Image& img)
{
    int rows = 0;
    for (unsigned y = 0; y < img.height; ++y) {
        bool any = false;
        for (unsigned x = 0; x < img.width; ++x)
            any |= img.Get(static_cast<int>(x), static_cast<int>(y))[3] != 0;
        rows += any;
    }
    return rows;
}

// A cancel byte set during an image, shading or triangle fill stops it after the current row,
// with and without a clip shape.
TEST(SpanFill, CancelStopsEveryGeneratorAfterTheRow)
{
    const ImageFixture f;
    for (const bool clipped : {false, true}) {
        for (int kind = 0; kind < 3; ++kind) {
            Context c;
            std::atomic<std::uint8_t> cancel{0};
            c.ctx.m_cancel = &cancel;
            if (clipped) {
                Polygon(c.ctx.m_rasterizer, {{0, 0}, {40, 0}, {40, 30}, {0, 30}});
                c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
            }
            f.Outline(c.ctx.m_rasterizer);
            PixelRowSource src(f.rows, 4, f.bytes.size());
            SpanInterpolator it(f.matrix);
            ImageResampleSpan<PixelRowSource, PixelChannels> image(src, it, true, 3, 0);
            OpaqueWhite white;
            const Matrix2D m;
            GradientSpan<OpaqueWhite> axial(m, 50, white.colour, white.colour, white);
            GouraudSpan tri(3, white.colour, white.colour, white.colour, 4, 3, 36, 3, 20, 27);
            if (kind == 2) {
                c.ctx.m_rasterizer.Reset();
                c.ctx.m_rasterizer.AddPath(tri);
            }
            switch (kind) {
            case 0: {
                Cancelling<decltype(image)> g{image, cancel};
                DispatchSpansClipped(c.ctx, nullptr, g, NoOverprintSetup{});
                break;
            }
            case 1: {
                Cancelling<decltype(axial)> g{axial, cancel};
                DispatchSpansClipped(c.ctx, nullptr, g, NoOverprintSetup{});
                break;
            }
            default: {
                Cancelling<GouraudSpan> g{tri, cancel};
                RenderSpansClipped(c.ctx, c.ctx.m_rasterizer, c.ctx.m_renderer, g,
                                   NoOverprintSetup{});
                break;
            }
            }
            EXPECT_EQ(RowsPainted(c.img), 1) << "kind " << kind << " clipped " << clipped;
        }
    }
}

}  // namespace

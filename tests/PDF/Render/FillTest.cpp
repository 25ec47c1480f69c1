/*
 * Exercises the fill path from rasterized shape to pixels: clip renderers first, then solid fills,
 * stroked paths, generator-driven spans and blend codes. Fill tests put a path in a rasterizer,
 * optionally turn it into a clip shape, run a fill and read the bytes back from the image the
 * context draws into. Order matters there: the clip is built before the shape to be painted,
 * because both usually go through the context's one rasterizer. Colours are premultiplied with
 * alpha in the last byte, so a transparent zeroed buffer shows coverage directly as alpha.
 */
#include "Common/Matrix2D.h"
#include "ComposeTestUtil.h"
#include "PDF/Render/BaseRenderer.h"
#include "PDF/Render/BufferColorSpan.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/FillContext.h"
#include "PDF/Render/MultiClipRenderer.h"
#include "PDF/Render/PathPipeline.h"
#include "PDF/Render/ScanlineRender.h"
#include "PDF/Render/SpanBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

using mvn::PDF::RenderState;
using namespace mvn::PDF::Raster;
using namespace mvn::test;

namespace {

using Px = std::vector<int>;

// A BGRA context over a white-free transparent buffer, clipped to the buffer.
struct Context {
    // Declared before ctx because ctx draws into its bytes: the image must exist first and be
    // destroyed last. Copying a Context would leave the copy's ctx attached to the original's
    // pixels.
    Image img;
    FillContext ctx;
    explicit Context(unsigned w = 40, unsigned h = 30, unsigned bpp = 4) : img(w, h, bpp, 0)
    {
        // The last argument is the index of the alpha byte, the final one of each pixel: 3 for
        // BGRA, 4 for five-byte CMYKA.
        ctx.AttachBuffer(img.bytes.data(), w, h, img.stride, bpp, bpp - 1);
        ctx.m_clip.Reset();
        // A plain rectangle does not count as a clip shape. Tests that need the clip-shape path
        // add one with ClipToRasterizer.
        ctx.m_clip.IntersectRect(ClipRect(0, 0, w, h), ctx.m_rasterizer);
    }
    // Only adds the outline; nothing is painted until a fill runs. The far edges are exclusive for
    // whole coordinates: x from 5 to 25 covers pixels 5 to 24.
    void Rect(double x1, double y1, double x2, double y2, ScanlineRasterizer* ras = nullptr)
    {
        ScanlineRasterizer& r = ras ? *ras : ctx.m_rasterizer;
        r.MoveTo(x1, y1);
        r.LineTo(x2, y1);
        r.LineTo(x2, y2);
        r.LineTo(x1, y2);
        r.ClosePolygon();
    }
    // The null rasterizer selects the context's own, which is where Rect puts its outline by
    // default.
    void Fill(const DeviceColor& c) { FillSolid(ctx, nullptr, DeviceColorSetup{c}); }
    // Judges by the alpha byte alone, so a pixel painted with alpha 0 counts as unpainted.
    int CountPainted() const
    {
        int n = 0;
        for (unsigned y = 0; y < img.height; ++y)
            for (unsigned x = 0; x < img.width; ++x)
                n += img.At(static_cast<int>(x), static_cast<int>(y))[img.bpp - 1] != 0;
        return n;
    }
    // Counts rows with at least one non-zero alpha, which tells how far a cancelled or failed fill
    // got.
    int RowsPainted() const
    {
        int rows = 0;
        for (unsigned y = 0; y < img.height; ++y) {
            bool any = false;
            for (unsigned x = 0; x < img.width; ++x)
                any |= img.At(static_cast<int>(x), static_cast<int>(y))[img.bpp - 1] != 0;
            rows += any;
        }
        return rows;
    }
};

// Bytes run blue, green, red, alpha, so red is the third value.
const DeviceColor kRed = Color({0, 0, 255, 255});

// ---- Renderers ----

TEST(BaseRenderer, CutsRunsToTheBoxKeepingCoversAligned)
{
    Image img(20, 5, 4, 0);
    RenderState st(&img.rbuf, 4, 3);
    BaseRenderer ren(st);
    // The corners come swapped and end up as columns 5 to 15 and rows 1 to 3, both ends inclusive.
    EXPECT_TRUE(ren.SetClipBox(15, 3, 5, 1));  // normalised
    const std::uint8_t covers[10] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    const DeviceColor white = Color({255, 255, 255, 255});

    // The run spans columns 2 to 11. Cutting three pixels must also skip three covers, so column 5
    // gets covers[3] = 40; without the skip it would get 10.
    ren.BlendSolidHSpan(2, 2, 10, white.c, covers);  // starts 3 left of the box
    EXPECT_EQ(img.Get(4, 2)[3], 0);
    EXPECT_EQ(img.Get(5, 2)[3], 40);
    EXPECT_EQ(img.Get(11, 2)[3], 100);
    EXPECT_EQ(img.Get(12, 2)[3], 0);

    // The run spans columns 10 to 19. Cutting the right end leaves the start of the covers alone,
    // so column 15 gets covers[5] = 60.
    ren.BlendSolidHSpan(10, 3, 10, white.c, covers);  // ends past the right edge
    EXPECT_EQ(img.Get(10, 3)[3], 10);
    EXPECT_EQ(img.Get(15, 3)[3], 60);
    EXPECT_EQ(img.Get(16, 3)[3], 0);

    // Outside rows, or wholly left or right: nothing.
    const std::vector<std::uint8_t> before = img.bytes;
    // Rows 0 and 4 lie just outside the box, and the later calls end before column 5 or start
    // after column 15. The last line is also given right to left, so rejection has to work for
    // swapped ends.
    ren.BlendSolidHSpan(5, 0, 10, white.c, covers);
    ren.BlendSolidHSpan(5, 4, 10, white.c, covers);
    ren.BlendSolidHSpan(-10, 2, 10, white.c, covers);
    ren.BlendSolidHSpan(16, 2, 10, white.c, covers);
    ren.BlendHLine(0, 2, 4, white.c, 255);
    ren.BlendHLine(19, 2, 16, white.c, 255);
    EXPECT_EQ(img.bytes, before);

    // Lines come in either order and are cut at both ends.
    ren.BlendHLine(18, 1, 0, white.c, 255);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(img.Get(x, 1)[3], x >= 5 && x <= 15 ? 255 : 0) << x;

    // Colour spans advance their colours with the covers.
    DeviceColor colours[10];
    for (int i = 0; i < 10; ++i) colours[i] = Color({i, i, i, 255});
    // With null covers the last argument is the cover of the whole run. Column 5 must show
    // colours[5], not colours[0].
    ren.BlendColorHSpan(0, 2, 10, colours, nullptr, 255);
    EXPECT_EQ(img.Get(5, 2), (Px{5, 5, 5, 255}));
    EXPECT_EQ(img.Get(9, 2), (Px{9, 9, 9, 255}));
}

TEST(BaseRenderer, BoxStaysInsideTheBuffer)
{
    Image img(10, 10, 4, 0);
    RenderState st(&img.rbuf, 4, 3);
    BaseRenderer ren(st);
    // Box edges are inclusive, so a 10-pixel buffer ends at 9.
    EXPECT_EQ(ren.GetClipBox().x2, 9);
    EXPECT_TRUE(ren.SetClipBox(-100, -100, 100, 100));
    EXPECT_EQ(ren.GetClipBox().x1, 0);
    EXPECT_EQ(ren.GetClipBox().y2, 9);
    // False means that nothing of the box lies in the buffer. The box then becomes empty instead
    // of keeping its former value, which is why the line across row 5 below leaves no trace.
    EXPECT_FALSE(ren.SetClipBox(20, 20, 30, 30));
    const DeviceColor white = Color({255, 255, 255, 255});
    ren.BlendHLine(-5, 5, 50, white.c, 255);
    EXPECT_EQ(img.bytes, std::vector<std::uint8_t>(img.bytes.size(), 0));
}

TEST(MultiClipRenderer, DrawsOncePerBox)
{
    Image img(20, 4, 4, 0);
    RenderState st(&img.rbuf, 4, 3);
    MultiClipRenderer ren(st);
    EXPECT_EQ(ren.GetNumBoxes(), 0u);
    const DeviceColor half = Color({0, 0, 0, 128});

    // No box: the whole buffer.
    ren.BlendHLine(-3, 0, 30, half.c, 255);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(img.Get(x, 0)[3], 128);

    // Becomes columns 2 to 8.
    ren.AddClipBox(8, 1, 2, 3);     // normalised
    ren.AddClipBox(6, 1, 12, 3);    // overlaps the first at 6..8
    ren.AddClipBox(30, 0, 40, 3);   // outside the buffer: dropped
    ren.AddClipBox(15, -5, 25, 5);  // cut to 15..19, 0..3
    EXPECT_EQ(ren.GetNumBoxes(), 3u);
    ren.BlendHLine(0, 1, 19, half.c, 255);
    // The current box is left at the last index after drawing, here 2 of 0 to 2.
    EXPECT_EQ(ren.GetCurrentBox(), 2u);
    for (int x = 0; x < 20; ++x) {
        // Boxes are not merged, so columns 6 to 8 are blended twice: 128 + 128 - 128 * 128 / 255,
        // about 64, gives 192. Columns 13 and 14 fall between boxes and stay empty.
        const int expected = x < 2     ? 0
                             : x < 6   ? 128
                             : x <= 8  ? 128 + 128 - 64
                             : x <= 12 ? 128
                             : x < 15  ? 0
                                       : 128;
        EXPECT_EQ(img.Get(x, 1)[3], expected) << x;
    }

    // Per-box cutting works on copies: a span starting 5 left of a box is drawn from the box's
    // edge with colours and covers advanced by 5 in every box.
    ren.ResetClipping();
    // Row 2 has not been drawn on yet, so any alpha found there comes from the span below. Both
    // boxes are one row high.
    ren.AddClipBox(5, 2, 9, 2);
    ren.AddClipBox(12, 2, 14, 2);
    DeviceColor colours[15];
    std::uint8_t covers[15];
    for (int i = 0; i < 15; ++i) {
        colours[i] = Color({i, i, i, 255});
        covers[i] = static_cast<std::uint8_t>(255);
    }
    // The uniform cover of 0 has no effect because a covers array is given; if it were used,
    // nothing would appear.
    ren.BlendColorHSpan(0, 2, 15, colours, covers, 0);
    EXPECT_EQ(img.Get(4, 2)[3], 0);
    EXPECT_EQ(img.Get(5, 2), (Px{5, 5, 5, 255}));
    EXPECT_EQ(img.Get(9, 2), (Px{9, 9, 9, 255}));
    EXPECT_EQ(img.Get(10, 2)[3], 0);
    // Would show a wrong colour if cutting the span for the first box had moved the start or the
    // colour pointer used for the second.
    EXPECT_EQ(img.Get(12, 2), (Px{12, 12, 12, 255}));
    EXPECT_EQ(img.Get(14, 2), (Px{14, 14, 14, 255}));
}

// ---- Solid fills ----

TEST(FillSolid, FillsThroughEitherRenderer)
{
    for (bool multi : {false, true}) {
        Context c;
        c.ctx.m_use_multi_clip = multi;
        if (multi) {
            // Leaves columns 10 to 19 uncovered, so the rectangle from 5 to 25 must come out in
            // two pieces.
            c.ctx.m_multi_clip.AddClipBox(0, 0, 9, 29);
            c.ctx.m_multi_clip.AddClipBox(20, 0, 39, 29);
        }
        c.Rect(5, 5, 25, 7);
        c.Fill(kRed);
        for (int x = 0; x < 40; ++x) {
            // Pixel 25 is outside because the shape ends at its left edge. For the same reason row
            // 7 stays empty.
            const bool inside = x >= 5 && x < 25 && (!multi || x <= 9 || x >= 20);
            EXPECT_EQ(c.img.Get(x, 5), inside ? (Px{0, 0, 255, 255}) : (Px{0, 0, 0, 0}))
                << multi << " " << x;
            EXPECT_EQ(c.img.Get(x, 7), (Px{0, 0, 0, 0}));
        }
    }
}

TEST(FillSolid, AntiAliasingOffDrawsEveryTouchedPixelFully)
{
    for (bool clipped : {false, true}) {
        Context c;
        if (clipped) {  // a clip shape covering everything
            // The clip changes no pixel; it only sends the fill through the code that combines a
            // shape with the clip.
            c.Rect(0, 0, 40, 30);
            c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
            ASSERT_EQ(c.ctx.m_clip.GetShapeCount(), 1u);
        }
        c.ctx.m_anti_alias = false;
        // Pixel 10 is covered by 1/255 of its area.
        c.Rect(11 - 1.0 / 255, 3, 14, 4);
        // Without anti-aliasing even the faint cover of pixel 10 must become full strength. Pixels
        // 9 and 14 are only bordered by the shape, so they stay empty.
        c.Fill(kRed);
        EXPECT_EQ(c.img.Get(10, 3), (Px{0, 0, 255, 255})) << clipped;
        EXPECT_EQ(c.img.Get(13, 3), (Px{0, 0, 255, 255}));
        EXPECT_EQ(c.img.Get(9, 3)[3], 0);
        EXPECT_EQ(c.img.Get(14, 3)[3], 0);
    }
    // With anti-aliasing the same pixel gets its coverage.
    Context c;
    c.Rect(10.5, 3, 14, 4);
    c.Fill(kRed);
    // Half cover scales colour and alpha together, since the bytes are premultiplied: 255 becomes
    // 128 in both red and alpha.
    EXPECT_EQ(c.img.Get(10, 3), (Px{0, 0, 128, 128}));
}

TEST(FillSolid, ClipShapeLimitsTheFill)
{
    Context c;
    // Clip to a triangle, then fill the whole buffer.
    ScanlineRasterizer& ras = c.ctx.m_rasterizer;
    ras.MoveTo(0, 0);
    ras.LineTo(20, 0);
    ras.LineTo(0, 20);
    ras.ClosePolygon();
    c.ctx.m_clip.PushLevel();
    // Takes the outline now in the rasterizer as a clip shape. The rasterizer is then free to
    // receive the shape to be painted.
    c.ctx.m_clip.ClipToRasterizer(ras);
    c.Rect(0, 0, 40, 30);
    c.Fill(kRed);
    EXPECT_EQ(c.img.Get(0, 0), (Px{0, 0, 255, 255}));
    EXPECT_EQ(c.img.Get(5, 5), (Px{0, 0, 255, 255}));
    // The far corner of this pixel is (10, 10), which just touches the diagonal, so the whole
    // pixel is inside.
    EXPECT_EQ(c.img.Get(9, 9)[3], 255);   // below the diagonal x + y = 20
    // Its corners run from (9, 10), sum 19, to (10, 11), sum 21, so the diagonal x + y = 20 splits
    // it evenly.
    EXPECT_EQ(c.img.Get(9, 10)[3], 128);  // on it: half
    EXPECT_EQ(c.img.Get(12, 12)[3], 0);
    EXPECT_EQ(c.img.Get(30, 2)[3], 0);
    EXPECT_EQ(c.img.Get(2, 25)[3], 0);
}

TEST(FillSolid, CancelStopsClippedFillsOnly)
{
    // Set before any fill starts, so the number of painted rows shows when the flag is looked at.
    const std::atomic<std::uint8_t> cancel{1};
    {
        Context c;
        c.ctx.m_cancel = &cancel;
        c.Rect(2, 2, 20, 12);
        c.Fill(kRed);
        // The shape covers rows 2 to 11.
        EXPECT_EQ(c.RowsPainted(), 10);  // no clip shape: runs to its end
    }
    {
        Context c;
        c.Rect(0, 0, 40, 30);
        c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
        c.ctx.m_cancel = &cancel;
        c.Rect(2, 2, 20, 12);
        c.Fill(kRed);
        // The flag does not prevent the first row, so callers must expect a cancelled fill to
        // leave a partial result.
        EXPECT_EQ(c.RowsPainted(), 1);  // stopped after the first row
        EXPECT_EQ(c.img.Get(5, 2), (Px{0, 0, 255, 255}));
    }
}

TEST(FillSolid, EmptyShapesDrawNothingAndResetTheState)
{
    Context c;
    // Every value differs from the one expected after the fill, so a missing reset cannot go
    // unnoticed.
    auto setup = [](RenderState& st, DeviceColor& out) {
        st.m_fill_overprint = 1;
        st.m_overprint_mode = 1;
        st.m_paint_mode = 4;
        st.m_source_components = 2;
        out = kRed;
    };
    FillSolid(c.ctx, nullptr, setup);  // no cells
    EXPECT_EQ(c.CountPainted(), 0);
    // These are the resting values each fill has to leave behind: no overprint, overprint mode 0,
    // paint mode 1 and -1 source components.
    EXPECT_EQ(c.ctx.m_state.m_fill_overprint, 0);
    EXPECT_EQ(c.ctx.m_state.m_overprint_mode, 0);
    EXPECT_EQ(c.ctx.m_state.m_paint_mode, 1);
    EXPECT_EQ(c.ctx.m_state.m_source_components, -1);

    // An empty clip shape: nothing either.
    c.ctx.m_clip.PushLevel();
    // The rasterizer holds no cells here. Clipping to it must give an empty clip that blocks
    // everything, not a missing clip that lets everything through.
    c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
    c.Rect(0, 0, 10, 10);
    FillSolid(c.ctx, nullptr, setup);
    EXPECT_EQ(c.CountPainted(), 0);
    EXPECT_EQ(c.ctx.m_state.m_paint_mode, 1);

    // A set-up that fails still leaves the state reset.
    auto failing = [](RenderState& st, DeviceColor&) {
        st.m_fill_overprint = 1;
        throw std::runtime_error("colour");
    };
    // The empty clip is still in force, yet the exception arrives: the set-up runs even when
    // nothing could be painted. The reset has to happen while the exception passes through.
    EXPECT_THROW(FillSolid(c.ctx, nullptr, failing), std::runtime_error);
    EXPECT_EQ(c.ctx.m_state.m_fill_overprint, 0);
}

TEST(FillSolid, OwnRasterizerArgument)
{
    Context c;
    ScanlineRasterizer other;
    c.Rect(1, 1, 3, 2, &other);
    // The context's own rasterizer is empty, so using it by mistake would paint 0 pixels instead
    // of the two at columns 1 and 2.
    FillSolid(c.ctx, &other, DeviceColorSetup{kRed});
    EXPECT_EQ(c.CountPainted(), 2);
}

TEST(FillSolid, CmykaBuffer)
{
    Context c(10, 4, 5);
    c.Rect(1, 1, 5, 2);
    // DeviceCMYK (0, 0, 0, 1): inks complemented, black full.
    c.Fill(Color({255, 255, 255, 0, 255}));
    EXPECT_EQ(c.img.Get(2, 1), (Px{255, 255, 255, 0, 255}));
    EXPECT_EQ(c.img.Get(0, 1), (Px{0, 0, 0, 0, 0}));
}

// ---- Strokes painted ----

TEST(FillSolid, StrokedAndDashedLines)
{
    // One command per point, giving a single line segment. Both arrays live outside the blocks
    // because the pipelines are handed raw pointers to them.
    std::vector<std::uint8_t> ops = {1, 2};
    std::vector<double> pts = {10, 10, 20, 10};
    {
        Context c;
        PathPipeline pipe;
        pipe.GetSource().Attach(ops.data(), ops.size(), pts.data(), pts.size());
        pipe.GetStrokeParams().SetWidth(2);
        // The stroke is turned into an outline in the rasterizer and then painted like any other
        // shape.
        pipe.AddStrokePath(c.ctx.m_rasterizer);
        c.Fill(kRed);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // Width 2 reaches one unit to each side of y = 10, which is rows 9 and 10. The
                // ends are not extended, so the columns stop at 10 and 19.
                const bool inside = y >= 9 && y <= 10 && x >= 10 && x <= 19;
                ASSERT_EQ(c.img.Get(x, y), inside ? (Px{0, 0, 255, 255}) : (Px{0, 0, 0, 0}))
                    << x << "," << y;
            }
    }
    {
        Context c;
        pts = {10, 10, 30, 10};
        PathPipeline pipe;
        pipe.GetSource().Attach(ops.data(), ops.size(), pts.data(), pts.size());
        pipe.GetStrokeParams().SetWidth(2);
        // Three on and two off over 20 units gives dashes at 10-13, 15-18, 20-23 and 25-28. The
        // last gap ends exactly at 30, so no fifth dash starts.
        const double dash[2] = {3, 2};
        ASSERT_TRUE(pipe.AddDashedStrokePath(c.ctx.m_rasterizer, dash, 2, 0));
        c.Fill(kRed);
        int runs = 0;
        bool in = false;
        for (int x = 0; x < 40; ++x) {
            const bool on = c.img.Get(x, 10)[3] != 0;
            // Counts the changes from unpainted to painted, that is, the left end of each dash.
            runs += on && !in;
            in = on;
        }
        EXPECT_EQ(runs, 4);
    }
}

// ---- Span fills ----

// Colours by column: (x, y, 0, 255); counts its calls.
struct ColumnGenerator {
    int prepared = 0;
    int rows = 0;
    // The row count starts at 0 and grows, so -1 never matches and the generator does not fail.
    int throwAtRow = -1;
    void Prepare() { ++prepared; }
    void Generate(DeviceColor* colours, int x, int y, unsigned len)
    {
        // Compares the count before this call: with 3, three calls succeed and the fourth throws
        // before writing a colour. Calls equal rows only while each row of the shape is a single
        // span.
        if (rows++ == throwAtRow) throw std::runtime_error("generator");
        for (unsigned i = 0; i < len; ++i) colours[i] = Color({x + static_cast<int>(i), y, 0, 255});
    }
};

TEST(SpanFill, GeneratorColoursWithAndWithoutCovers)
{
    for (bool aa : {true, false}) {
        Context c;
        c.ctx.m_anti_alias = aa;
        c.Rect(2.5, 1, 6, 3);
        ColumnGenerator gen;
        DispatchSpansClipped(c.ctx, nullptr, gen, NoOverprintSetup{});
        // Prepare belongs to the fill, not to the row: the shape has two rows but one call is
        // expected.
        EXPECT_EQ(gen.prepared, 1);
        EXPECT_EQ(c.img.Get(4, 2), (Px{4, 2, 0, 255}));
        // The half-covered edge pixel: scaled by its cover with anti-aliasing, full without.
        EXPECT_EQ(c.img.Get(2, 1), aa ? (Px{1, 1, 0, 128}) : (Px{2, 1, 0, 255}));
        EXPECT_EQ(c.img.Get(6, 1)[3], 0);
    }
}

TEST(SpanFill, ClipShapeAndCancel)
{
    const std::atomic<std::uint8_t> cancel{1};
    for (bool clipped : {false, true}) {
        Context c;
        if (clipped) {
            c.Rect(0, 0, 40, 30);
            c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
        }
        c.Rect(2, 2, 20, 12);
        ColumnGenerator gen;
        DispatchSpansClipped(c.ctx, nullptr, gen, NoOverprintSetup{});
        EXPECT_EQ(c.RowsPainted(), 10);
        EXPECT_EQ(c.img.Get(7, 11), (Px{7, 11, 0, 255}));

        // The same fill with the flag set. Unlike FillSolid, span fills stop after the first row
        // with or without a clip shape.
        Context d;
        if (clipped) {
            d.Rect(0, 0, 40, 30);
            d.ctx.m_clip.ClipToRasterizer(d.ctx.m_rasterizer);
        }
        d.ctx.m_cancel = &cancel;
        d.Rect(2, 2, 20, 12);
        ColumnGenerator g2;
        DispatchSpansClipped(d.ctx, nullptr, g2, NoOverprintSetup{});
        EXPECT_EQ(d.RowsPainted(), 1) << clipped;
    }
}

TEST(SpanFill, ThrowingGeneratorResetsTheState)
{
    for (bool clipped : {false, true}) {
        Context c;
        if (clipped) {
            c.Rect(0, 0, 40, 30);
            c.ctx.m_clip.ClipToRasterizer(c.ctx.m_rasterizer);
        }
        c.Rect(2, 2, 20, 12);
        ColumnGenerator gen;
        gen.throwAtRow = 3;
        // Takes only the state, since the colours come from the generator.
        auto setup = [](RenderState& st) {
            st.m_fill_overprint = 1;
            st.m_paint_mode = 0;
            st.m_source_components = 2;
        };
        // Rows 2, 3 and 4 are painted and row 5 throws. The exception must reach the caller with
        // the state already reset.
        EXPECT_THROW(DispatchSpansClipped(c.ctx, nullptr, gen, setup), std::runtime_error);
        EXPECT_EQ(c.ctx.m_state.m_fill_overprint, 0);
        EXPECT_EQ(c.ctx.m_state.m_paint_mode, 1);
        EXPECT_EQ(c.ctx.m_state.m_source_components, -1);
        EXPECT_EQ(c.RowsPainted(), 3);  // the rows before the failure stay
    }
}

TEST(SpanFill, BufferGrowsInStepsOf256)
{
    SpanColorBuffer buf;
    EXPECT_EQ(buf.GetCapacity(), 0u);
    buf.Allocate(300);
    // 300 is rounded up to the next multiple of 256. An exact fit such as 512 needs no further
    // step, while 513 takes one more and gives 768.
    EXPECT_EQ(buf.GetCapacity(), 512u);
    DeviceColor* p = buf.Allocate(512);
    EXPECT_EQ(buf.GetCapacity(), 512u);
    EXPECT_EQ(p, buf.GetData());
    buf.Allocate(513);
    EXPECT_EQ(buf.GetCapacity(), 768u);
    buf.Allocate(10);
    EXPECT_EQ(buf.GetCapacity(), 768u);  // never shrinks

    // A fill of a 300-pixel span grows the context's buffer the same way.
    Context c(320, 4);
    c.Rect(5, 1, 305, 2);
    ColumnGenerator gen;
    DispatchSpansClipped(c.ctx, nullptr, gen, NoOverprintSetup{});
    // The span covers columns 5 to 304, so 300 colours are requested in one piece.
    EXPECT_EQ(c.ctx.m_span_colors.GetCapacity(), 512u);
}

TEST(SpanFill, PatternTileFromABuffer)
{
    // A 3-pixel BGRA tile row, and a tile without alpha bytes.
    Image tile(4, 2, 4, 0);
    tile.Set(0, 1, {1, 2, 3, 255});
    tile.Set(1, 1, {4, 5, 6, 128});
    // The offsets are added to the target position: column -2 reads source column -1, and row 2
    // reads source row 1.
    BufferColorSpan span(tile.rbuf, 1, -1, 3, 4);
    DeviceColor out[6];
    span.Generate(out, -2, 2, 6);  // columns -1..4 of row 1
    EXPECT_EQ(out[0].c[3], 0);     // left of the source: transparent
    EXPECT_EQ(Px(out[1].c, out[1].c + 4), (Px{1, 2, 3, 255}));
    EXPECT_EQ(Px(out[2].c, out[2].c + 4), (Px{4, 5, 6, 128}));
    // Index 5 maps to column -2 + 5 + 1 = 4, one past the 4-pixel tile. Outside pixels are
    // transparent; the tile does not repeat.
    EXPECT_EQ(out[5].c[3], 0);    // right of the source
    span.Generate(out, 0, 5, 1);  // row 4: below the source
    EXPECT_EQ(out[0].c[3], 0);

    Image rgb(2, 1, 3, 0);
    rgb.Set(1, 0, {7, 8, 9});
    // Three bytes per pixel leave no room for alpha, so the span supplies 255 itself.
    BufferColorSpan opaque(rgb.rbuf, 0, 0, 3, 3);
    opaque.Generate(out, 1, 0, 1);
    EXPECT_EQ(Px(out[0].c, out[0].c + 4), (Px{7, 8, 9, 255}));

    // Through the clipped span fill.
    Context c(8, 4);
    Image page(8, 4, 4, 0);
    page.FillAll({10, 20, 30, 255});
    BufferColorSpan pageSpan(page.rbuf, 0, 0, 3, 4);
    c.Rect(1, 1, 4, 3);
    DispatchSpansClipped(c.ctx, nullptr, pageSpan, NoOverprintSetup{});
    EXPECT_EQ(c.img.Get(2, 2), (Px{10, 20, 30, 255}));
    // Three columns by two rows.
    EXPECT_EQ(c.CountPainted(), 6);
}

// (value, 255) by column for one-channel targets.
struct GrayGenerator {
    void Prepare() {}
    // The row is ignored, so differences between rows in the results come from the box and the
    // covers. Values stay within a byte up to column 25.
    void Generate(GrayColor* colours, int x, int, unsigned len)
    {
        for (unsigned i = 0; i < len; ++i)
            colours[i] = GrayColor{static_cast<std::uint8_t>(10 * (x + static_cast<int>(i))), 255};
    }
};

TEST(SpanFill, OneChannelMaskTarget)
{
    Image mask(10, 3, 1, 0);
    ScanlineRasterizer ras;
    ras.MoveTo(0.5, 0);
    ras.LineTo(9, 0);
    ras.LineTo(9, 2);
    ras.LineTo(0.5, 2);
    ras.ClosePolygon();
    PackedScanline sl;
    GraySpanBuffer buf;
    GrayGenerator gen;
    // The box is inclusive and keeps columns 2 to 20 of row 0. On the right the shape ends first,
    // at x = 9, so column 8 is the last one written.
    RenderScanlines(ras, sl, mask.rbuf, PixelBox{2, 0, 20, 0}, buf, gen, nullptr, true);
    EXPECT_EQ(mask.Get(1, 0)[0], 0);  // left of the box
    EXPECT_EQ(mask.Get(2, 0)[0], 20);
    EXPECT_EQ(mask.Get(8, 0)[0], 80);
    EXPECT_EQ(mask.Get(9, 0)[0], 0);
    EXPECT_EQ(mask.Get(5, 1)[0], 0);  // below the box

    Image mask2(10, 3, 1, 0);
    // The same rasterizer is rendered again without adding the path anew, so rendering must not
    // use up its cells.
    RenderScanlines(ras, sl, mask2.rbuf, PixelBox{0, 0, 9, 2}, buf, gen, nullptr, true);
    EXPECT_EQ(mask2.Get(0, 1)[0], 0);  // half covered: ((128 + 1) * 255) >> 8 = 128 of value 0
    EXPECT_EQ(mask2.Get(3, 1)[0], 30);
    // Starts at 200 because the colour of column 0 is 0, which could not be told from an untouched
    // pixel on a zeroed mask.
    Image mask3(10, 3, 1, 200);
    RenderScanlines(ras, sl, mask3.rbuf, PixelBox{0, 0, 9, 2}, buf, gen, nullptr, true);
    EXPECT_EQ(mask3.Get(0, 1)[0], 100);  // half way from 200 to 0
    // Draws over the previous result: the pixel goes from 100 to 0, so the half cover is ignored
    // completely.
    RenderScanlines(ras, sl, mask3.rbuf, PixelBox{0, 0, 9, 2}, buf, gen, nullptr, false);
    EXPECT_EQ(mask3.Get(0, 1)[0], 0);  // covers off: full strength
}

TEST(FillContext, BlendModeMapping)
{
    Context c;
    // Indexed by mode. Modes 0 and 1 share code 3, and the codes do not follow the order of the
    // modes, so a new mode needs its own entry.
    const int expected[17] = {3, 3, 14, 15, 23, 17, 18, 19, 20, 24, 21, 16, 22, 28, 29, 30, 31};
    for (int mode = 0; mode <= 16; ++mode) {
        c.ctx.SetBlendMode(mode);
        EXPECT_EQ(c.ctx.m_state.m_blend_code, expected[mode]) << mode;
    }
    c.ctx.SetBlendMode(17);
    // Modes outside 0 to 16 leave the code at 31, the value mode 16 set last.
    EXPECT_EQ(c.ctx.m_state.m_blend_code, 31);
    c.ctx.SetBlendMode(-1);
    EXPECT_EQ(c.ctx.m_state.m_blend_code, 31);

    // Red with /Color over an opaque gray 128.
    c.ctx.SetBlendMode(1);
    c.Rect(0, 0, 4, 4);
    c.Fill(Color({128, 128, 128, 255}));
    c.ctx.SetBlendMode(16);
    c.Rect(0, 0, 2, 2);
    c.Fill(kRed);
    // Red takes on the backdrop's luminosity. Red's own is 0.3 * 255 = 76.5, so 51.5 is added to
    // each channel, giving 306.5 and 51.5. Pulling the excess back towards 128 by 127 / 178.5
    // gives 255 for red and about 73.6 for the others, stored as 73.
    EXPECT_EQ(c.img.Get(1, 1), (Px{73, 73, 255, 255}));
    EXPECT_EQ(c.img.Get(3, 3), (Px{128, 128, 128, 255}));
}

}  // namespace

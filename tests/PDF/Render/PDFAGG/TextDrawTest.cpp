// Text drawing of the render context: the render modes (painting, the text clip at the end of
// the text object and which glyphs join it), Type 3 glyph procedures by render mode (their clip
// outlines, the text colour of d1 glyphs) with their nesting bound, the widths of glyph strokes
// beside the hairlines around them, the codes of a TrueType font without a program or an
// encoding, glyph culling, and the outline cache with its two limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Common/Limits.h"
#include "PDF/ElementReader.h"
#include "PDF/Font.h"
#include "PDF/Font/Base14.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Quintrel.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/GlyphCache.h"
#include "SDF/SDFDoc.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::GlyphCache;

// Standard fonts draw from the toolkit's resource document.
class TextDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mvn::Quintrel::LoadResourceDoc();
        mvn::PDF::Fnt::InitBase14Metrics();
    }
};
using GlyphCacheTest = TextDraw;

std::string Stream(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A Type 3 font whose code 'a' paints its whole 1 x 1 em cell and advances two ems; its glyph
// procedure is object 7, its resources `resources`.
std::string SquareFont(const std::string& resources)
{
    return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
           "0.001 0 0] /CharProcs << /sq 7 0 R >> /Encoding << /Type /Encoding /Differences [97 "
           "/sq] >> /FirstChar 97 /LastChar 97 /Widths [2000] /Resources " +
           resources + " >>";
}

// The glyph procedure of the square Type 3 font: its whole cell.
constexpr const char* kSquareProcedure = "2000 0 0 0 1000 1000 d1 0 0 1000 1000 re f";

// A 100 x 100 point page (or 100 x `height`) drawn at 72 dpi (row 0 is the top of the page):
// content object 4, Helvetica as F1 (object 5), the square Type 3 font as T3 (object 6,
// procedure 7, or the font `t3_font`), then the objects `extra` from 8 on.
struct TextPage {
    int height = 100;
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    mvn::PDF::Page page;
    std::vector<std::uint8_t> out;
    BuiltInRasterizer rasterizer;
    std::vector<std::string> errors;

    explicit TextPage(const std::string& content,
                      const std::string& glyph_procedure = kSquareProcedure,
                      const std::string& t3_resources = "<< >>", const std::string& t3_font = "",
                      const std::vector<std::string>& extra = {})
        : TextPage(100, content, glyph_procedure, t3_resources, t3_font, extra)
    {
    }
    TextPage(int page_height, const std::string& content,
             const std::string& glyph_procedure = kSquareProcedure,
             const std::string& t3_resources = "<< >>", const std::string& t3_font = "",
             const std::vector<std::string>& extra = {})
        : height(page_height), out(static_cast<std::size_t>(100 * page_height * 4), 255)
    {
        mvn::test::PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 " + std::to_string(height) +
                     "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R /T3 6 0 R >> >> >>");
        b.Obj(4, Stream("", content));
        b.Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.Obj(6, t3_font.empty() ? SquareFont(t3_resources) : t3_font);
        b.Obj(7, Stream("", glyph_procedure));
        for (std::size_t i = 0; i < extra.size(); ++i) b.Obj(static_cast<int>(8 + i), extra[i]);
        doc = mvn::test::OpenPdf(b.Build());
        page = *doc->GetPageIterator(1);
        rasterizer.SetErrorReportProc(&Collect, &errors);
    }
    static void Collect(const char* message, void* data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
    }
    void Draw(bool caching = true)
    {
        rasterizer.SetCaching(caching);
        mvn::PDF::ElementReader reader;
        rasterizer.Rasterize(reader, page, nullptr, -1, out.data(), 100, height, 400, 4, false,
                             Matrix2D(1, 0, 0, -1, 0, height), nullptr, nullptr, nullptr, nullptr,
                             false);
    }
    // 255 - blue at page point (x, y).
    int Ink(int x, int y) const { return 255 - out[((height - 1 - y) * 100 + x) * 4]; }
    int TotalInk() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 100; ++x) n += Ink(x, y);
        return n;
    }
};

// Helvetica's H at 60 points from (10, 30): its left stem covers x 14.7 .. 19.9 and y 30 .. 73;
// (30, 60) lies between the stems above the bar, (90, 10) far from the glyph.
std::string ShowH(int mode, const std::string& after = "")
{
    return "q BT /F1 60 Tf " + std::to_string(mode) + " Tr 10 30 Td (H) Tj ET " + after + " Q";
}

TEST_F(TextDraw, RenderModesPaintAndClip)
{
    struct Case {
        int mode;
        bool stem_centre;  // the inside of the stem is filled
        bool stem_edge;    // its left edge is painted
        bool clipped;      // a fill after the text object stays inside the glyph
    };
    const Case cases[] = {
        {0, true, true, false},   {1, false, true, false}, {2, true, true, false},
        {3, false, false, false}, {4, true, true, true},   {5, false, true, true},
        {6, true, true, true},    {7, false, false, true},
    };
    for (const Case& c : cases) {
        TextPage text(ShowH(c.mode));
        text.Draw();
        EXPECT_EQ(text.Ink(17, 50) > 128, c.stem_centre) << c.mode;
        EXPECT_EQ(text.Ink(14, 50) > 0, c.stem_edge) << c.mode;
        EXPECT_EQ(text.Ink(30, 60), 0) << c.mode;
        if (c.mode == 3) {
            EXPECT_EQ(text.TotalInk(), 0);
        }

        // A grey fill after the text object: clipped to the glyph in modes 4 to 7.
        TextPage filled(ShowH(c.mode, "0.5 g 0 0 100 100 re f"));
        filled.Draw();
        EXPECT_EQ(filled.Ink(90, 10) == 0, c.clipped) << c.mode;
        EXPECT_EQ(filled.Ink(30, 60) == 0, c.clipped) << c.mode;
        EXPECT_GT(filled.Ink(17, 50), 100) << c.mode;
        EXPECT_TRUE(text.errors.empty() && filled.errors.empty())
            << c.mode << (text.errors.empty() ? "" : text.errors[0]);
    }
}

TEST_F(TextDraw, OnlyGlyphsOfClippingModesJoinTheClip)
{
    // H in mode 4, then I in mode 0 in the same text object, then a grey fill: H is painted
    // and clips; I is painted black and does not widen the clip, so the grey stays off it.
    TextPage text("q BT /F1 60 Tf 4 Tr 10 30 Td (H) Tj 0 Tr (I) Tj ET 0.5 g 0 0 100 100 re f Q");
    text.Draw();
    EXPECT_NEAR(text.Ink(17, 50), 128, 2);  // H: black, then grey over it
    EXPECT_EQ(text.Ink(61, 50), 255);       // I: black, no grey over it
    EXPECT_EQ(text.Ink(90, 10), 0);
    // The clip is gone after Q.
    TextPage restored(ShowH(7) + " 0 0 5 5 re f");
    restored.Draw();
    EXPECT_EQ(restored.Ink(2, 2), 255);
}

TEST_F(TextDraw, CachingChangesNoPixel)
{
    const std::string content =
        "BT /F1 30 Tf 5 50 Td (Hag) Tj 2 Tr 0 -30 Td (Hag) Tj ET "
        "BT /F1 30 Tf -40 80 Td (Hag) Tj ET";
    TextPage cached(content);
    cached.Draw(true);
    TextPage plain(content);
    plain.Draw(false);
    EXPECT_GT(cached.TotalInk(), 0);
    EXPECT_EQ(cached.out, plain.out);
}

TEST_F(TextDraw, Type3GlyphsPaintAndClipByRenderMode)
{
    // Two squares at x 10..20 and 30..40, y 10..20: painted in the modes that fill or stroke;
    // in modes 4 to 7 a grey fill after the text object stays inside them.
    struct Case {
        int mode;
        bool painted;
        bool clipped;
    };
    const Case cases[] = {{0, true, false}, {1, true, false}, {2, true, false}, {3, false, false},
                          {4, true, true},  {5, true, true},  {6, true, true},  {7, false, true}};
    for (const Case& c : cases) {
        const std::string show =
            "BT /T3 10 Tf " + std::to_string(c.mode) + " Tr 10 10 Td (aa) Tj ET";
        TextPage text(show);
        text.Draw();
        EXPECT_EQ(text.Ink(15, 15), c.painted ? 255 : 0) << c.mode;
        EXPECT_EQ(text.Ink(35, 15), c.painted ? 255 : 0) << c.mode;
        EXPECT_EQ(text.Ink(25, 15), 0) << c.mode;
        if (!c.painted) {
            EXPECT_EQ(text.TotalInk(), 0) << c.mode;
        }

        TextPage filled(show + " 0.5 g 0 0 100 100 re f");
        filled.Draw();
        EXPECT_NEAR(filled.Ink(35, 15), 128, 1) << c.mode;
        EXPECT_EQ(filled.Ink(25, 15) == 0, c.clipped) << c.mode;
        EXPECT_EQ(filled.Ink(90, 90) == 0, c.clipped) << c.mode;
        EXPECT_TRUE(text.errors.empty() && filled.errors.empty()) << c.mode;
    }
}

TEST_F(TextDraw, Type3ClipsFollowTheFilledPathsImagesAndFormsOfTheGlyph)
{
    // One glyph at 10..20 in mode 7, then a grey fill: the grey shows where the procedure
    // fills, draws an image or draws a form that fills.
    struct Case {
        const char* procedure;
        bool lower;  // the grey at (15, 12)
        bool upper;  // at (15, 18)
    };
    const Case cases[] = {
        {"2000 0 0 0 1000 1000 d1 0 0 1000 500 re f", true, false},
        {"2000 0 0 0 1000 1000 d1 0 500 m 1000 500 l 1000 1000 l 0 1000 l h f", false, true},
        {"2000 0 0 0 1000 1000 d1 q 1000 0 0 500 0 500 cm BI /IM true /W 1 /H 1 ID \0 EI Q", false,
         true},
        {"2000 0 0 0 1000 1000 d1 /Fm Do", true, false},
    };
    const std::string form =
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]", "0 0 1000 500 re f");
    for (const Case& c : cases) {
        TextPage text("q BT /T3 10 Tf 7 Tr 10 10 Td (a) Tj ET 0.5 g 0 0 100 100 re f Q",
                      c.procedure, "<< /XObject << /Fm 8 0 R >> >>", "", {form});
        text.Draw();
        EXPECT_EQ(text.Ink(15, 12) > 100, c.lower) << c.procedure;
        EXPECT_EQ(text.Ink(15, 18) > 100, c.upper) << c.procedure;
        EXPECT_EQ(text.Ink(50, 50), 0) << c.procedure;
        EXPECT_TRUE(text.errors.empty()) << c.procedure;
    }
}

TEST_F(TextDraw, Type3GlyphsOfD1PaintInTheTextColour)
{
    // Blue text: a glyph begun with d1 is a shape, its own colours ignored, also in a form it
    // draws; one begun with d0 paints in its own colours.
    struct Case {
        const char* procedure;
        std::vector<int> rgb;  // at the middle of the first glyph
    };
    const Case cases[] = {
        {"2000 0 0 0 1000 1000 d1 1 1 1 rg 0 0 1000 1000 re f", {0, 0, 255}},
        {"2000 0 0 0 1000 1000 d1 0 1 0 RG 1000 w 500 0 m 500 1000 l S", {0, 0, 255}},
        {"2000 0 0 0 1000 1000 d1 /Fm Do", {0, 0, 255}},
        {"2000 0 d0 1 1 1 rg 0 0 1000 1000 re f", {255, 255, 255}},
        {"2000 0 d0 /Fm Do", {255, 0, 0}},
    };
    const std::string form = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]",
                                    "1 0 0 rg 0 0 1000 1000 re f");
    for (const Case& c : cases) {
        TextPage text("BT /T3 10 Tf 0 0 1 rg 10 10 Td (a) Tj ET", c.procedure,
                      "<< /XObject << /Fm 8 0 R >> >>", "", {form});
        text.Draw();
        const std::uint8_t* px = &text.out[((99 - 15) * 100 + 15) * 4];
        EXPECT_EQ((std::vector<int>{px[2], px[1], px[0]}), c.rgb) << c.procedure;
        EXPECT_TRUE(text.errors.empty()) << c.procedure;
    }
}

TEST_F(TextDraw, Type3ProceduresThatShowThemselvesAreDrawnOnce)
{
    // The glyph shows itself twice, a tenth the size, before painting its square: without a
    // guard the work doubles at every level.
    TextPage text("BT /T3 10 Tf 10 10 Td (a) Tj ET",
                  "2000 0 0 0 1000 1000 d1 BT /T3 100 Tf (aa) Tj ET 0 0 1000 1000 re f",
                  "<< /Font << /T3 6 0 R >> >>");
    text.Draw();
    EXPECT_EQ(text.Ink(15, 15), 255);
    EXPECT_TRUE(text.errors.empty());
}

TEST_F(TextDraw, Type3ProceduresStopAtTheNestingBound)
{
    // Glyph A + i shows glyph A + i + 1 before painting its square: a chain deeper than the
    // bound is cut with one report, and the outer glyphs are still drawn.
    const int depth = mvn::Limits::kMaxContentNesting + 8;
    std::string procs;
    std::string names;
    std::string widths;
    std::vector<std::string> streams;
    for (int i = 0; i < depth; ++i) {
        procs += "/g" + std::to_string(i) + " " + std::to_string(8 + i) + " 0 R ";
        names += "/g" + std::to_string(i) + " ";
        widths += "1000 ";
        char next[8];
        std::snprintf(next, sizeof next, "\\%03o", 'A' + i + 1);  // as an octal escape
        streams.push_back(Stream("", "1000 0 0 0 1000 1000 d1 BT /T3 1 Tf (" + std::string(next) +
                                         ") Tj ET 0 0 1000 1000 re f"));
    }
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << " +
        procs + ">> /Encoding << /Differences [65 " + names + "] >> /FirstChar 65 /LastChar " +
        std::to_string(64 + depth) + " /Widths [" + widths +
        "] /Resources << /Font << /T3 6 0 R >> >> >>";
    TextPage text("BT /T3 10 Tf 10 10 Td (A) Tj ET", "", "", font, streams);
    text.Draw();
    EXPECT_EQ(text.Ink(15, 15), 255);
    ASSERT_EQ(text.errors.size(), 1u);
    EXPECT_EQ(text.errors[0], "Error: Content nested too deeply; the inner levels are skipped");
}

TEST_F(TextDraw, HairlinesAfterTextAreWidenedAndGlyphStrokesAreNot)
{
    // On a 100 x 30 page, a quarter-point line at y 25.5 before a text object and one at y 15.5
    // after it: both are drawn one pixel wide, whatever the text's render mode.
    for (const char* text : {"BT /F1 12 Tf 10 5 Td (H) Tj ET",
                             "BT /F1 12 Tf 1 Tr 10 5 Td (H) Tj ET BT /F1 12 Tf 40 5 Td (H) Tj ET",
                             "q BT /F1 12 Tf 7 Tr 10 5 Td (H) Tj ET Q"}) {
        TextPage page(
            30, "0.25 w 10 25.5 m 60 25.5 l S " + std::string(text) + " 10 15.5 m 60 15.5 l S");
        page.Draw();
        EXPECT_EQ(page.Ink(30, 25), 255) << text;
        EXPECT_EQ(page.Ink(30, 15), 255) << text;
        EXPECT_EQ(page.Ink(30, 16) + page.Ink(30, 14), 0) << text;
    }

    // Stroked glyphs keep their width: half a point strokes about half the ink of one point
    // (outside the filled glyph, in mode 2).
    for (const char* mode : {"1 Tr", "2 Tr"}) {
        const std::string show = std::string(" BT /F1 20 Tf ") + mode + " 5 10 Td (HHHHHHHH) Tj ET";
        TextPage half(30, "0.5 w" + show);
        half.Draw();
        TextPage whole(30, "1 w" + show);
        whole.Draw();
        TextPage fill(30, "BT /F1 20 Tf 5 10 Td (HHHHHHHH) Tj ET");
        fill.Draw();
        const int filled = mode[0] == '2' ? fill.TotalInk() : 0;
        const int stroke_half = half.TotalInk() - filled;
        const int stroke_whole = whole.TotalInk() - filled;
        EXPECT_GT(stroke_half, 0) << mode;
        EXPECT_LT(stroke_half, stroke_whole * 7 / 10) << mode;
    }
}

TEST_F(TextDraw, NonsymbolicTrueTypeWithoutEncodingShowsStandardEncodingCharacters)
{
    // ArialMT without a program, flagged nonsymbolic, naming no encoding (shown here as T3):
    // (\361\371) is "ae oslash" as StandardEncoding reads it, the glyphs WinAnsiEncoding puts at
    // \346\370, not its "ntilde ugrave".
    const auto draw = [](const std::string& encoding, const std::string& codes) {
        TextPage page(30, "BT /T3 12 Tf 10 10 Td (" + codes + ") Tj ET", kSquareProcedure, "<< >>",
                      "<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + encoding +
                          " /FontDescriptor 8 0 R >>",
                      {"<< /Type /FontDescriptor /FontName /ArialMT /Flags 32 >>"});
        page.Draw();
        EXPECT_TRUE(page.errors.empty());
        return page.out;
    };
    const std::vector<std::uint8_t> recipe = draw("", "\\361\\371");
    const std::vector<std::uint8_t> ae_oslash = draw("/Encoding /WinAnsiEncoding", "\\346\\370");
    // (Compared whole: a page's bytes are too many to print.)
    EXPECT_TRUE(ae_oslash != std::vector<std::uint8_t>(ae_oslash.size(), 255));
    EXPECT_TRUE(recipe == ae_oslash);
    EXPECT_TRUE(draw("/Encoding /WinAnsiEncoding", "\\361\\371") != ae_oslash);
}

TEST_F(TextDraw, GlyphsOutsideTheClipAreCulledWithoutChangingThePicture)
{
    // Glyphs left and right of a narrow clip: only those inside paint.
    TextPage text("q 40 0 20 100 re W n BT /F1 20 Tf 0 40 Td (HHHHHHHH) Tj ET Q");
    text.Draw();
    int outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if (x < 40 || x >= 60) outside += text.Ink(x, y);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(text.TotalInk(), 0);
}

// Fonts for the cache: `count` Helvetica dictionaries of their own.
struct FontSet {
    mvn::test::TestPDF pdf;
    std::unique_ptr<mvn::SDF::SDFDoc> doc;
    std::vector<mvn::PDF::Font> fonts;
    explicit FontSet(int count)
    {
        for (int i = 0; i < count; ++i)
            pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        doc = pdf.Open();
        for (int i = 0; i < count; ++i) fonts.emplace_back(doc->GetObj(i + 1));
    }
};

TEST_F(GlyphCacheTest, TheOldestGlyphGoesAtTheLimit)
{
    FontSet set(1);
    const mvn::PDF::Font& font = set.fonts[0];
    GlyphCache cache;
    cache.SelectFont(font);
    GlyphCache::FontGlyphs& glyphs = *cache.Current();
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    mvn::PDF::Rect box;
    const std::uint32_t limit = static_cast<std::uint32_t>(mvn::Limits::kMaxCachedGlyphs);
    ASSERT_EQ(limit, 257u);
    for (std::uint32_t code = 0; code < limit; ++code)
        glyphs.GetGlyph(font, code, ops, points, Matrix2D(), box);
    EXPECT_EQ(glyphs.Size(), 257u);
    EXPECT_TRUE(glyphs.Has(0));
    glyphs.GetGlyph(font, 1000, ops, points, Matrix2D(), box);
    EXPECT_EQ(glyphs.Size(), 257u);
    EXPECT_FALSE(glyphs.Has(0));
    EXPECT_TRUE(glyphs.Has(1));
    EXPECT_TRUE(glyphs.Has(1000));

    // A hit gives the outline mapped by the matrix and the unmapped box; a code without a
    // glyph is invalid with a zero box.
    ASSERT_TRUE(glyphs.GetGlyph(font, 'H', ops, points, Matrix2D(), box));
    const std::vector<double> plain = points;
    const mvn::PDF::Rect plain_box = box;
    EXPECT_GT(box.x2 - box.x1, 0);
    ASSERT_TRUE(glyphs.GetGlyph(font, 'H', ops, points, Matrix2D(2, 0, 0, 2, 5, 0), box));
    ASSERT_EQ(points.size(), plain.size());
    EXPECT_DOUBLE_EQ(points[0], plain[0] * 2 + 5);
    EXPECT_DOUBLE_EQ(points[1], plain[1] * 2);
    EXPECT_EQ(box.x1, plain_box.x1);
    EXPECT_EQ(box.x2, plain_box.x2);
    EXPECT_FALSE(glyphs.GetGlyph(font, 0, ops, points, Matrix2D(), box));
    EXPECT_EQ(box.x1, 0);
    EXPECT_EQ(box.x2, 0);
}

TEST_F(GlyphCacheTest, TheLeastRecentlyUsedFontGoesAtTheLimit)
{
    FontSet set(32);
    GlyphCache cache;
    for (int i = 0; i < 31; ++i) cache.SelectFont(set.fonts[i]);
    EXPECT_EQ(cache.FontCount(), 31u);
    // Using the first font again makes the second the least recently used.
    cache.SelectFont(set.fonts[0]);
    cache.SelectFont(set.fonts[31]);
    EXPECT_EQ(cache.FontCount(), 31u);
    EXPECT_TRUE(cache.HasFont(set.fonts[0].GetSDFObj()));
    EXPECT_FALSE(cache.HasFont(set.fonts[1].GetSDFObj()));
    EXPECT_TRUE(cache.HasFont(set.fonts[31].GetSDFObj()));
    cache.Clear();
    EXPECT_EQ(cache.FontCount(), 0u);
    EXPECT_EQ(cache.Current(), nullptr);
}

}  // namespace

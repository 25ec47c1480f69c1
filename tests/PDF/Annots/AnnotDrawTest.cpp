// Annotations as the pages show them, drawn by both rasterizers: widgets that give no colours
// leave the page under them as it is, borders are dashed only when their style is dashed,
// borders of width 0 are not drawn while lines of width 0 are, an annotation that cannot be
// drawn leaves the others drawn, and NoRotate annotations stay upright on turned pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::PDFDraw;
using Rgb = std::vector<int>;

const Rgb kWhite{255, 255, 255};
const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kYellow{255, 255, 0};

const int kRasterizers[] = {0, 1};  // the built-in one and the simpler graphics one

// A one-page document: the page's entries, its content (object 4) and more objects from 5.
std::unique_ptr<mvn::PDF::PDFDoc> PageDoc(const std::string& page_entries,
                                          const std::string& content,
                                          const std::vector<std::string>& objects = {})
{
    mvn::test::PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page_entries + " >>");
    b.Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                 "\nendstream");
    for (std::size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<int>(5 + i), objects[i]);
    return mvn::test::OpenPdf(b.Build());
}

// The first page drawn as RGB pixels, rows from the top.
struct Drawn {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    Drawn(mvn::PDF::PDFDoc& doc, int rasterizer, double dpi = 72, bool annotations = true)
    {
        const mvn::PDF::Page page = *doc.GetPageIterator(1);
        PDFDraw draw(dpi);
        draw.SetRasterizerType(rasterizer);
        draw.SetDrawAnnotations(annotations);
        int stride = 0;
        double used = 0;
        const std::uint8_t* p = draw.GetBitmap(page, PDFDraw::e_rgb, width, height, stride, used);
        for (int y = 0; y < height; ++y)
            rgb.insert(rgb.end(), p + y * stride, p + y * stride + width * 3);
    }
    Rgb At(int x, int y) const
    {
        const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return Rgb(p, p + 3);
    }
    int Count(const Rgb& colour) const
    {
        return CountIf([&colour](const Rgb& p) { return p == colour; });
    }
    template <class Test>
    int CountIf(Test test) const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += test(At(x, y));
        return n;
    }
};

// Ink of the blue labels, anti-aliased edges included.
bool Bluish(const Rgb& p) { return p[2] > p[0] + 64 && p[2] > p[1] + 64; }
// Ink of a black caption.
bool Dark(const Rgb& p) { return p[0] < 64 && p[1] < 64 && p[2] < 64; }

// --- Widgets without colours --------------------------------------------------------------

// Nine push buttons of a form, each with a JavaScript action and neither an appearance nor
// appearance characteristics, laid over the blue labels and the lines of a table.
std::unique_ptr<mvn::PDF::PDFDoc> ButtonsOverLabels(const std::string& mk)
{
    const char* const labels[] = {"classe d'impot", "revenus", "charges",
                                  "deductions",     "enfants", "pensions",
                                  "frais reels",    "dons",    "emploi"};
    std::string content = "0 0 1 rg BT /F1 11 Tf ";
    std::string annots;
    std::vector<std::string> objects = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int i = 0; i < 9; ++i) {
        const int y = 400 - 40 * i;
        content += "1 0 0 1 40 " + std::to_string(y) + " Tm (" + labels[i] + ") Tj ";
        annots += std::to_string(6 + i) + " 0 R ";
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (b" +
                          std::to_string(i) + ") /F 4 /Rect [35 " + std::to_string(y - 4) +
                          " 190 " + std::to_string(y + 12) +
                          "] /A << /S /JavaScript /JS (app.alert\\(1\\);) >> " + mk + ">>");
    }
    content += "ET 0.5 G 0.5 w 30 30 m 30 420 l S 200 30 m 200 420 l S";
    for (int i = 0; i < 10; ++i) {
        const std::string y = std::to_string(410 - 40 * i);
        content += " 30 " + y + " m 200 " + y + " l S";
    }
    return PageDoc(
        "/MediaBox [0 0 300 440] /Resources << /Font << /F1 5 0 R >> >> /Annots [" + annots + "]",
        content, objects);
}

TEST(AnnotDraw, PushButtonsWithoutColoursLeaveThePageAsItIs)
{
    mvn::test::UseStandardFonts();
    const auto doc = ButtonsOverLabels("");
    for (const int rasterizer : kRasterizers) {
        SCOPED_TRACE(rasterizer);
        const Drawn page(*doc, rasterizer, 72, false);
        const Drawn drawn(*doc, rasterizer);
        EXPECT_GT(page.CountIf(Bluish), 300);
        EXPECT_TRUE(drawn.rgb == page.rgb)
            << drawn.CountIf(Bluish) << " bluish pixels of " << page.CountIf(Bluish);
    }
    // The same buttons with colours keep their boxes: the background over the label, the
    // border at the rectangle's edge (x 35, y 412 from the bottom for the first).
    const auto coloured = ButtonsOverLabels("/MK << /BG [1 1 0] /BC [1 0 0] >> ");
    for (const int rasterizer : kRasterizers) {
        SCOPED_TRACE(rasterizer);
        const Drawn drawn(*coloured, rasterizer);
        EXPECT_EQ(drawn.CountIf(Bluish), 0);
        EXPECT_EQ(drawn.At(100, 440 - 404), kYellow);
        EXPECT_EQ(drawn.At(35, 440 - 404), kRed);
    }
}

// A caption without colours is drawn over the page: the button's box shows the blue under it
// and the caption's ink.
TEST(AnnotDraw, ACaptionWithoutColoursIsDrawnOverThePage)
{
    mvn::test::UseStandardFonts();
    const auto doc = PageDoc(
        "/MediaBox [0 0 100 40] /Annots [5 0 R]", "0 0 1 rg 0 0 100 40 re f",
        {"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /F 4 /Rect [10 10 90 30] "
         "/MK << /CA (Go) >> >>"});
    for (const int rasterizer : kRasterizers) {
        SCOPED_TRACE(rasterizer);
        const Drawn drawn(*doc, rasterizer);
        EXPECT_EQ(drawn.At(11, 11), kBlue);
        EXPECT_EQ(drawn.At(88, 28), kBlue);
        EXPECT_GT(drawn.CountIf(Dark), 20);
    }
}

// --- Dashed and solid borders -------------------------------------------------------------

// An ink annotation without an appearance along y = 50 from x = 10 to 190, and a link without
// one whose border's lower side runs there, drawn at 144 dpi: solid, some pixel row near y = 50
// is inked all along; dashed, every row has gaps. A dash array that cannot be a pattern (all
// zero, an entry below zero or no number) draws the border solid. The simpler rasterizer draws
// no borders of links without an appearance.
TEST(AnnotDraw, BordersAreDashedOnlyByADashedStyle)
{
    const struct {
        const char* entries;
        std::vector<int> rasterizers;
    } kinds[] = {
        {"/Subtype /Ink /Rect [0 0 200 100] /InkList [[10 50 190 50]] /C [0 0 1] ", {0, 1}},
        {"/Subtype /Link /Rect [10 48.5 190 90] /C [0 0 1] ", {0}},
    };
    const struct {
        const char* border;
        bool dashed;
    } cases[] = {
        {"/BS << /D [3] >>", false},
        {"/BS << /S /S /D [3] >>", false},
        {"/BS << /S /U /D [3] >>", false},
        {"/BS << /S /D /D [3] >>", true},
        {"/BS << /S /D >>", true},
        {"/Border [0 0 1 [3]]", true},
        {"/Border [0 0 1]", false},
        {"/BS << /S /D /D [0 0] >>", false},
        {"/BS << /S /D /D [-3 2] >>", false},
        {"/BS << /S /D /D [3 (x)] >>", false},
        {"/Border [0 0 1 [3 /x]]", false},
        {"/Border [0 0 1 [-1]]", false},
    };
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            const auto doc =
                PageDoc("/MediaBox [0 0 200 100] /Annots [5 0 R]", "",
                        {std::string("<< /Type /Annot /F 4 ") + kind.entries + c.border + " >>"});
            for (const int rasterizer : kind.rasterizers) {
                SCOPED_TRACE(std::string(kind.entries) + c.border + " " +
                             std::to_string(rasterizer));
                const Drawn drawn(*doc, rasterizer, 144);
                int fewest = 1000;
                for (int y = 90; y < 110; ++y) {
                    int gaps = 0;
                    for (int x = 24; x < 376; ++x) gaps += drawn.At(x, y) == kWhite;
                    fewest = std::min(fewest, gaps);
                }
                if (c.dashed)
                    EXPECT_GT(fewest, 100);
                else
                    EXPECT_EQ(fewest, 0);
            }
        }
    }
}

// --- Borders of no width ------------------------------------------------------------------

// Reddish ink, anti-aliased edges included.
bool Reddish(const Rgb& p) { return p[0] > p[1] + 64 && p[0] > p[2] + 64; }

// Annotations and fields without an appearance, each with a red border colour ("C", or "BC" of
// "MK") and a border of width 0, given by "BS" or by "Border", drawn at 100 dpi on a page of
// 200 by 200: no border, in either rasterizer, where a stroke of width 0 would be the thinnest
// line. What the annotation fills ("IC", "BG") is drawn whole, out to the edge of the shape.
// A width below 0 is no border either.
TEST(AnnotDraw, BordersOfNoWidthAreNotDrawn)
{
    mvn::test::UseStandardFonts();
    const Rgb kCyan{0, 255, 255};
    const std::string tx =
        "/Subtype /Widget /FT /Tx /T (t) /V (abc) /DA (/Helv 12 Tf 0 g) /Rect [40 60 160 100] ";
    const std::string check =
        "/Subtype /Widget /FT /Btn /T (c) /V /Yes /AS /Yes "
        "/Rect [70 70 130 130] /MK << /BC [1 0 0] /BG [1 1 0] /CA (4) >> ";
    struct Pixel {
        int x = 0, y = 0;
    };
    const struct {
        std::string entries;
        Rgb fill;            // white: none, and the page stays white
        Pixel inside, edge;  // pixels of the fill, inside the shape and at its edge
    } cases[] = {
        {"/Subtype /Square /Rect [40 40 160 120] /C [1 0 0] /BS << /W 0 >>", kWhite, {}, {}},
        {"/Subtype /Square /Rect [40 40 160 120] /C [1 0 0] /BS << /W 0 /S /D /D [3 2] >> "
         "/IC [1 1 0]",
         kYellow,
         {139, 166},
         {56, 112}},
        {"/Subtype /Square /Rect [40 40 160 120] /C [1 0 0] /BS << /W -2 >>", kWhite, {}, {}},
        {"/Subtype /Circle /Rect [40 40 160 160] /C [1 0 0] /Border [0 0 0]", kWhite, {}, {}},
        {"/Subtype /Circle /Rect [40 40 160 160] /C [1 0 0] /Border [0 0 0] /IC [0 1 1]",
         kCyan,
         {139, 139},
         {56, 139}},
        {"/Subtype /Polygon /Rect [20 20 180 180] /Vertices [30 30 100 170 170 30] /C [1 0 0] "
         "/IC [1 1 0] /BS << /W 0 >>",
         kYellow,
         {139, 200},
         {139, 235}},
        {"/Subtype /Polygon /Rect [20 20 180 180] /Vertices [30 30 100 170 170 30] /C [1 0 0] "
         "/Border [0 0 0]",
         kWhite,
         {},
         {}},
        {tx + "/MK << /BC [1 0 0] /BG [1 1 0] >> /BS << /W 0 >>", kYellow, {200, 166}, {56, 139}},
        {tx + "/MK << /BC [1 0 0] /BG [1 1 0] >> /Border [0 0 0]", kYellow, {200, 166}, {56, 139}},
        {tx + "/MK << /BC [1 0 0] /BG [0 1 1] >> /BS << /W 0 /S /B >>",
         kCyan,
         {200, 166},
         {56, 139}},
        {tx + "/MK << /BC [1 0 0] /BG [0 1 1] >> /BS << /W 0 /S /I >>",
         kCyan,
         {200, 166},
         {221, 193}},
        {tx + "/MK << /BC [1 0 0] /BG [0 1 1] >> /BS << /W 0 /S /U >>",
         kCyan,
         {200, 166},
         {100, 193}},
        {tx + "/Ff 16777216 /MaxLen 5 /MK << /BC [1 0 0] /BG [1 1 0] >> /BS << /W 0 >>",
         kYellow,
         {205, 166},
         {56, 139}},
        {"/Subtype /Widget /FT /Btn /Ff 65536 /T (p) /Rect [40 60 160 100] "
         "/MK << /BC [1 0 0] /BG [1 1 0] /CA (Go) >> /BS << /W 0 >>",
         kYellow,
         {60, 166},
         {57, 140}},
        {check + "/BS << /W 0 >>", kYellow, {100, 100}, {98, 98}},
        {check + "/Border [0 0 0]", kYellow, {100, 100}, {98, 98}},
    };
    for (const auto& c : cases) {
        const auto doc = PageDoc("/MediaBox [0 0 200 200] /Annots [5 0 R]", "",
                                 {"<< /Type /Annot /F 4 " + c.entries + " >>"});
        for (const int rasterizer : kRasterizers) {
            SCOPED_TRACE(c.entries + " rasterizer " + std::to_string(rasterizer));
            const Drawn drawn(*doc, rasterizer, 100);
            EXPECT_EQ(drawn.CountIf(Reddish), 0);
            if (c.fill == kWhite) {
                EXPECT_EQ(drawn.Count(kWhite), drawn.width * drawn.height);
                continue;
            }
            EXPECT_EQ(drawn.At(c.inside.x, c.inside.y), c.fill);
            EXPECT_EQ(drawn.At(c.edge.x, c.edge.y), c.fill);
        }
    }
}

// The line of a line, polyline or ink annotation of width 0 is the thinnest line, not taken
// for a border to leave out: each is still drawn, in its colour.
TEST(AnnotDraw, LinesOfNoWidthAreStillDrawn)
{
    const char* const lines[] = {
        "/Subtype /Line /Rect [20 90 180 110] /L [30 100 170 100] /C [1 0 0] /BS << /W 0 >>",
        "/Subtype /PolyLine /Rect [20 20 180 180] /Vertices [30 30 100 170 170 30] /C [1 0 0] "
        "/Border [0 0 0]",
        "/Subtype /Ink /Rect [20 20 180 180] /InkList [[30 30 60 150 100 40 170 170]] /C [1 0 0] "
        "/BS << /W 0 >>",
    };
    for (const char* entries : lines) {
        const auto doc = PageDoc("/MediaBox [0 0 200 200] /Annots [5 0 R]", "",
                                 {std::string("<< /Type /Annot /F 4 ") + entries + " >>"});
        for (const int rasterizer : kRasterizers) {
            SCOPED_TRACE(std::string(entries) + " rasterizer " + std::to_string(rasterizer));
            const Drawn drawn(*doc, rasterizer, 100);
            EXPECT_GT(drawn.CountIf(Reddish), 150);
        }
    }
}

// --- Annotations that cannot be drawn ----------------------------------------------------

// A page whose first annotation has an entry of the wrong kind where a number is read, and
// whose second is a blue square without border at [110 10 190 90]: the first is left out, the
// square is still drawn, by both rasterizers.
TEST(AnnotDraw, AnnotationsAfterOneThatCannotBeDrawnAreStillDrawn)
{
    const char* const broken[] = {
        "/Subtype /Square /Rect [10 10 90 90] /F 4 /C [1 0 0] /Border [0 0 (x)]",
        "/Subtype /Square /Rect [10 10 90 90] /F 4 /C [(x) 0 0]",
        "/Subtype /Square /Rect [10 10 90 90] /F (x) /C [1 0 0]",
        "/Subtype /Link /Rect [10 10 90 90] /F 4 /C [1 0 0] /Border [0 (r) 1]",
        "/Subtype /Widget /FT /Btn /Ff 65536 /Rect [10 10 90 90] /F 4 "
        "/MK << /BG [(a) 1 0] /CA (Go) >>",
    };
    for (const char* entries : broken) {
        const auto doc =
            PageDoc("/MediaBox [0 0 200 100] /Annots [5 0 R 6 0 R]", "",
                    {std::string("<< /Type /Annot ") + entries + " >>",
                     "<< /Type /Annot /Subtype /Square /Rect [110 10 190 90] /F 4 /IC [0 0 1] "
                     "/BS << /W 0 >> >>"});
        for (const int rasterizer : kRasterizers) {
            SCOPED_TRACE(std::string(entries) + " rasterizer " + std::to_string(rasterizer));
            const Drawn drawn(*doc, rasterizer);
            EXPECT_EQ(drawn.Count(kBlue), 80 * 80);
        }
    }
}

// --- NoRotate on turned pages -------------------------------------------------------------

// A page of 200 by 200 turned by each quarter turn, drawn at 72 dpi, with a note (the
// speech-bubble icon, 30 by 30, at [60 40 90 70]) whose appearance is yellow with a red square
// in its upper-left corner, and a square without appearance (blue, [100 100 160 120]), both
// flagged Print, NoZoom and NoRotate, or Print alone.
TEST(AnnotDraw, NoRotateAnnotationsStayUprightOnTurnedPages)
{
    struct Point {
        int x, y;
    };
    const struct {
        int rotate;
        Point note;    // where the note's upper-left corner lands, upright
        Point square;  // where the square's upper-left corner lands, upright
        Point red;     // the red square's middle, turned with the page
        Point yellow;  // the far corner of the note, turned with the page
    } cases[] = {
        {0, {60, 130}, {100, 80}, {65, 135}, {85, 155}},
        {90, {70, 60}, {120, 100}, {65, 65}, {45, 85}},
        {180, {140, 70}, {100, 120}, {135, 65}, {115, 45}},
        {270, {130, 140}, {80, 100}, {135, 135}, {155, 115}},
    };
    const std::string appearance = "1 1 0 rg 0 0 30 30 re f 1 0 0 rg 0 20 10 10 re f";
    for (const auto& c : cases) {
        for (const int flags : {28, 4}) {
            const std::string f = " /F " + std::to_string(flags);
            const auto doc =
                PageDoc("/MediaBox [0 0 200 200] /Rotate " + std::to_string(c.rotate) +
                            " /Annots [5 0 R 7 0 R]",
                        "",
                        {"<< /Type /Annot /Subtype /Text /Name /Comment" + f +
                             " /Rect [60 40 90 70] /C [1 1 0] /AP << /N 6 0 R >> >>",
                         "<< /Type /XObject /Subtype /Form /BBox [0 0 30 30] /Length " +
                             std::to_string(appearance.size()) + " >>\nstream\n" + appearance +
                             "\nendstream",
                         "<< /Type /Annot /Subtype /Square" + f +
                             " /Rect [100 100 160 120] /IC [0 0 1] /BS << /W 0 >> >>"});
            for (const int rasterizer : kRasterizers) {
                SCOPED_TRACE("/Rotate " + std::to_string(c.rotate) + f + " rasterizer " +
                             std::to_string(rasterizer));
                const Drawn drawn(*doc, rasterizer);
                if (flags == 4 && c.rotate != 0) {
                    EXPECT_EQ(drawn.At(c.red.x, c.red.y), kRed);
                    EXPECT_EQ(drawn.At(c.yellow.x, c.yellow.y), kYellow);
                    continue;
                }
                // Upright: the red square at the top left, the note 30 wide and 30 high
                // from the corner of its rectangle, the square 60 wide and 20 high.
                EXPECT_EQ(drawn.At(c.note.x + 5, c.note.y + 5), kRed);
                EXPECT_EQ(drawn.At(c.note.x + 25, c.note.y + 5), kYellow);
                EXPECT_EQ(drawn.At(c.note.x + 25, c.note.y + 25), kYellow);
                EXPECT_EQ(drawn.At(c.note.x + 5, c.note.y + 25), kYellow);
                EXPECT_EQ(drawn.At(c.note.x + 5, c.note.y + 31), kWhite);
                EXPECT_EQ(drawn.At(c.square.x + 55, c.square.y + 15), kBlue);
                EXPECT_EQ(drawn.At(c.square.x + 5, c.square.y + 25), kWhite);
                EXPECT_EQ(drawn.Count(kBlue), 60 * 20);
            }
        }
    }
}

}  // namespace

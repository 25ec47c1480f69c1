// Annotations as the pages show them, drawn by both rasterizers: widgets that give no colours
// leave the page under them as it is, and borders are dashed only when their style is dashed.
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
// is inked all along; dashed, every row has gaps. The simpler rasterizer draws no borders of
// links without an appearance.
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
        {"/BS << /D [3] >>", false},       {"/BS << /S /S /D [3] >>", false},
        {"/BS << /S /U /D [3] >>", false}, {"/BS << /S /D /D [3] >>", true},
        {"/BS << /S /D >>", true},         {"/Border [0 0 1 [3]]", true},
        {"/Border [0 0 1]", false},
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

}  // namespace

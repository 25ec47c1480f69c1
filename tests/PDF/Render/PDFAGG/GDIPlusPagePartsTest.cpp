// Pages of the second rasterizer with a side past the most pixels its drawing library draws
// into: drawn whole, wide, tall and turned, in parts that join as one drawing would (clips,
// strokes, tiling patterns, images, text and annotations across the join, the checkerboard of a
// transparent page), with the errors of the page reported once; and a buffer the library
// cannot draw into is an error, never a blank page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/ElementReader.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/PDFAGG/PDFDrawGDI.h"
#include "Platform/Gdi/Graphics.h"
#include "Platform/RasterDevice.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::GDIPlusRasterizer;
using mvn::PDF::PDFDraw;
using mvn::test::StreamObj;
using Page = mvn::test::BasicDocPage<GDIPlusRasterizer>;

constexpr int kSide = mvn::Platform::Gdi::Graphics::kMaxSide;

// A one-page document of the page dictionary's entries, its content and objects from 5 on.
std::unique_ptr<mvn::PDF::PDFDoc> OnePage(const std::string& entries, const std::string& content,
                                          const std::vector<std::string>& objects = {})
{
    mvn::test::PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + entries + " >>");
    b.Obj(4, StreamObj("", content));
    for (std::size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<int>(5 + i), objects[i]);
    return mvn::test::OpenPdf(b.Build());
}

TEST(GDIPlusPageParts, PagesPastTheLibrarysSideAreDrawnWhole)
{
    // A red square 50 units across at (x, y) on a page of w x h units, drawn at 72 dpi as the
    // converter draws it, by both rasterizers; turned pages by their Rotate.
    struct Case {
        int w;
        int h;
        int rotate;
        int x;
        int y;
    };
    const Case cases[] = {
        {kSide + 1, 100, 0, 10, 10},   // the first width past the bound
        {kSide, 100, 0, 10, 10},       // the widest drawn in one go
        {100, kSide + 1, 0, 10, 10},   // the first height past it
        {32768, 100, 0, 10, 10},       // a page 32768 units wide, its square in the first part
        {32768, 100, 0, 16360, 30},    // across the join of the two parts
        {100, 40000, 0, 30, 19990},    // across the join, tall
        {100, 32768, 90, 30, 16360},   // turned: 32768 wide on the device
        {32768, 100, 270, 16360, 30},  // turned: 32768 tall
        {70000, 60, 0, 69940, 5},      // three parts, at the far end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " turned " +
                     std::to_string(c.rotate));
        char square[64];
        std::snprintf(square, sizeof square, "1 0 0 rg %d %d 50 50 re f", c.x, c.y);
        const auto doc = OnePage("/MediaBox [0 0 " + std::to_string(c.w) + " " +
                                     std::to_string(c.h) + "] /Rotate " + std::to_string(c.rotate),
                                 square);
        const mvn::PDF::Page page = *doc->GetPageIterator(1);
        std::vector<std::uint8_t> drawn[2];
        for (int type : {0, 1}) {
            PDFDraw draw(72);
            draw.SetRasterizerType(type);
            int w = 0;
            int h = 0;
            int stride = 0;
            double dpi = 0;
            const std::uint8_t* p = draw.GetBitmap(page, PDFDraw::e_rgb, w, h, stride, dpi);
            const bool turned = c.rotate % 180 != 0;
            ASSERT_EQ(w, turned ? c.h : c.w);
            ASSERT_EQ(h, turned ? c.w : c.h);
            std::size_t red = 0;
            std::size_t other = 0;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* q = p + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < w; ++x, q += 3) {
                    red += q[0] == 255 && q[1] == 0 && q[2] == 0;
                    other += !(q[0] == 255 && q[1] == 255 && q[2] == 255) &&
                             !(q[0] == 255 && q[1] == 0 && q[2] == 0);
                }
            }
            EXPECT_EQ(red, 2500u) << "rasterizer " << type;
            EXPECT_EQ(other, 0u) << "rasterizer " << type;
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* q = p + static_cast<std::size_t>(y) * stride;
                drawn[type].insert(drawn[type].end(), q, q + static_cast<std::size_t>(w) * 3);
            }
        }
        EXPECT_TRUE(drawn[0] == drawn[1]);
    }
}

TEST(GDIPlusPageParts, ImagesOverWholePartsAreDrawn)
{
    // Bands across the whole page, each over whole parts: an image of stripes 8 samples wide, a
    // red stencil, a stencil filled with a tiling pattern, and a stroke of that pattern; the
    // page 32767 units wide (the widest pixels the library takes, where it leaves out every
    // bitmap drawn up to their last column), 65534 (two parts of that width when drawn in parts
    // of up to 32767), and 120000 with the image and stencils of 20000 samples enlarged six
    // times (four parts, the later ones far into the samples). The bands read as the built-in
    // rasterizer draws them: no band or part of one left white.
    struct Case {
        int width;
        int samples;
    };
    for (const Case& c : {Case{32767, 2000}, Case{65534, 2000}, Case{120000, 20000}}) {
        SCOPED_TRACE(c.width);
        std::string gray(static_cast<std::size_t>(c.samples), '\0');
        for (int i = 0; i < c.samples; ++i) gray[i] = static_cast<char>((i / 8) % 2 ? 200 : 40);
        std::string bits(static_cast<std::size_t>(c.samples) / 8, '\x0f');
        const std::string w = std::to_string(c.width);
        const std::string n = std::to_string(c.samples);
        const auto doc = OnePage(
            "/MediaBox [0 0 " + w +
                " 48] /Resources << /XObject << /I 5 0 R /M 6 0 R >> "
                "/Pattern << /P 7 0 R >> >>",
            "q " + w + " 0 0 10 0 0 cm /I Do Q q 1 0 0 rg " + w + " 0 0 10 0 12 cm /M Do Q " +
                "q /Pattern cs /P scn " + w + " 0 0 10 0 24 cm /M Do Q " +
                "q /Pattern CS /P SCN 6 w 0 41 m " + w + " 41 l S Q",
            {StreamObj("/Type /XObject /Subtype /Image /Width " + n +
                           " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                       gray),
             StreamObj("/Type /XObject /Subtype /Image /Width " + n +
                           " /Height 1 /ImageMask true /BitsPerComponent 1",
                       bits),
             StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 9 "
                       "/YStep 7 /Resources << >>",
                       "0 0.6 0 rg 0 0 6 6 re f")});
        const mvn::PDF::Page page = *doc->GetPageIterator(1);
        std::vector<std::uint8_t> drawn[2];
        int w_px = 0;
        int h_px = 0;
        for (int type : {0, 1}) {
            PDFDraw draw(72);
            draw.SetRasterizerType(type);
            int stride = 0;
            double dpi = 0;
            const std::uint8_t* p = draw.GetBitmap(page, PDFDraw::e_rgb, w_px, h_px, stride, dpi);
            for (int y = 0; y < h_px; ++y) {
                const std::uint8_t* q = p + static_cast<std::size_t>(y) * stride;
                drawn[type].insert(drawn[type].end(), q, q + static_cast<std::size_t>(w_px) * 3);
            }
        }
        ASSERT_EQ(w_px, c.width);
        // The middle row of each band, as pixels painted in one rasterizer and white in the
        // other: at most a few where the stripes' edges round apart.
        for (int band : {5, 17, 29, 40}) {
            SCOPED_TRACE(band);
            const std::size_t row = static_cast<std::size_t>(h_px - 1 - band) * w_px * 3;
            int painted = 0;
            int apart = 0;
            for (int x = 0; x < w_px; ++x) {
                const std::uint8_t* b = &drawn[0][row + 3 * static_cast<std::size_t>(x)];
                const std::uint8_t* g = &drawn[1][row + 3 * static_cast<std::size_t>(x)];
                const bool b_white = b[0] == 255 && b[1] == 255 && b[2] == 255;
                const bool g_white = g[0] == 255 && g[1] == 255 && g[2] == 255;
                painted += !b_white;
                apart += b_white != g_white;
            }
            EXPECT_GT(painted, w_px / 4);
            EXPECT_LT(apart, w_px / 200);
        }
    }
}

// Content across the line x = 16384 (the join of the parts of a page 32768 wide): a circle's clip
// around a fill, a dashed diagonal stroke, a tiling pattern, an image upright and turned a
// quarter, text, a translucent fill, and a square annotation whose appearance is a ring.
const std::string kAcross =
    "q 16419 40 m 16419 60 16403 75 16384 75 c 16365 75 16349 60 16349 40 c "
    "16349 20 16365 5 16384 5 c 16403 5 16419 20 16419 40 c h W n "
    "0 0 1 rg 16300 0 200 100 re f Q "
    "q 1 0 0 RG 3 w [7 3] 2 d 16200 5 m 16560 115 l S Q "
    "q /Pattern cs /P scn 16340 2 90 30 re f Q "
    "q 81 0 0 33 16343.3 82.6 cm /I Do Q "
    "q 0 40 -60 0 16420 125 cm /I Do Q "
    "BT /F 30 Tf 16350 130 Td (Wide) Tj ET "
    "q /G gs 1 1 0 rg 16250 150 280 25 re f Q";
const std::vector<std::string> kAcrossObjects = {
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 9 /YStep 7 "
              "/Resources << >>",
              "0 0.6 0 rg 0 0 6 6 re f 1 g 2 2 2 2 re f"),
    StreamObj("/Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB "
              "/BitsPerComponent 8 /Interpolate true /Filter /ASCIIHexDecode",
              "ff0000 00ff00 0000ff 000000 ffff00 00ffff ff00ff 808080 "
              "102030 a0b0c0 405060 f0e0d0>"),
    "<< /Type /Annot /Subtype /Square /Rect [16370 140 16400 170] /AP << /N 9 0 R >> >>",
    StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "0 0 1 RG 5 w 4 4 22 22 re S"),
    "<< /ca 0.4 >>",
};
const std::string kAcrossPage =
    "/Resources << /Font << /F 5 0 R >> /Pattern << /P 6 0 R >> /XObject << /I 7 0 R >> "
    "/ExtGState << /G 10 0 R >> >> /Annots [8 0 R]";

class GDIPlusPagePartsText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mvn::test::UseStandardFonts(); }
};

TEST_F(GDIPlusPagePartsText, PartsJoinAsOneDrawing)
{
    // The page 32768 units wide (two parts) against one kSide wide (drawn in one go): the
    // columns around the join are alike, but for the library's rounding where the edge of the
    // pixels it draws into changes its arithmetic (an image's placement, a dashed stroke's
    // anti-aliased edges near the join: a few levels). Tall pages the same, with the content
    // turned onto y. A transparent page's checkerboard goes on across the join.
    struct Case {
        bool tall;
        bool transparent;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.tall ? "tall" : "wide") +
                     (c.transparent ? ", transparent" : ""));
        const int across = 180;
        std::vector<std::string> objects = kAcrossObjects;
        std::string content = kAcross;
        if (c.tall) {
            // x and y swapped, the annotation's rectangle as well.
            content = "0 1 1 0 0 0 cm " + content;
            objects[3] =
                "<< /Type /Annot /Subtype /Square /Rect [140 16370 170 16400] /AP << /N 9 0 R "
                ">> >>";
        }
        Page parts(content, kAcrossPage, objects, c.tall ? across : 32768, c.tall ? 32768 : across);
        Page whole(content, kAcrossPage, objects, c.tall ? across : kSide, c.tall ? kSide : across);
        for (Page* p : {&parts, &whole}) {
            p->rasterizer.SetPageTransparent(c.transparent);
            p->Draw();
            EXPECT_TRUE(p->errors.empty());
            EXPECT_EQ(p->rasterizer.GetPageError(), nullptr);
        }
        int painted = 0;
        int differing = 0;
        for (int a = 16100; a < 16700; ++a) {
            for (int b = 0; b < across; ++b) {
                const int x = c.tall ? b : a;
                const int y = c.tall ? a : b;
                const std::vector<int> one = parts.Px(x, y);
                const std::vector<int> other = whole.Px(x, y);
                for (std::size_t i = 0; i < one.size(); ++i)
                    differing += std::abs(one[i] - other[i]) > 16;
                painted += !parts.IsWhite(x, y);
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(painted, 15000);
        // The clipped fill on both sides of the join.
        for (int a : {16380, 16390})
            EXPECT_EQ(c.tall ? parts.Rgb(40, a) : parts.Rgb(a, 40), (std::vector<int>{0, 0, 255}));
    }
}

TEST(GDIPlusPageParts, DevicesGetPagesPastTheLibrarysSideWhole)
{
    // The bitmap of the device's pixels is drawn in parts too: a red square across the join.
    Page p("1 0 0 rg 16370 5 30 10 re f", "", {}, 32768, 20);
    mvn::Platform::RecordingRasterDevice device;
    mvn::PDF::ElementReader reader;
    p.rasterizer.Rasterize(reader, p.page, device, mvn::Common::Matrix2D(), nullptr, 72, nullptr,
                           nullptr);
    ASSERT_EQ(device.blits.size(), 1u);
    const auto& blit = device.blits[0];
    ASSERT_EQ(blit.w, 32768);
    int red = 0;
    for (int y = 0; y < blit.h; ++y) {
        const std::uint8_t* q = blit.data.data() + static_cast<std::size_t>(y) * blit.stride;
        for (int x = 0; x < blit.w; ++x, q += 4) red += q[2] == 255 && q[1] == 0 && q[0] == 0;
    }
    EXPECT_EQ(red, 300);
}

TEST(GDIPlusPageParts, ErrorsOfAPageDrawnInPartsAreReportedOnce)
{
    // An unknown XObject, an image whose data cannot be decoded, and a broken operator, each
    // met by every part (the image spans the join).
    const std::string content =
        "/Missing Do q 200 0 0 20 16300 10 cm /I Do Q 10 10 m 20 20 l 30 k S 1 2 3 re f";
    const std::vector<std::string> objects = {
        StreamObj("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8 /Filter /FlateDecode",
                  "not flate data")};
    const std::string entries = "/Resources << /XObject << /I 5 0 R >> >>";
    Page parts(content, entries, objects, 32768, 40);
    Page whole(content, entries, objects, kSide, 40);
    parts.Draw();
    whole.Draw();
    EXPECT_FALSE(whole.errors.empty());
    EXPECT_EQ(parts.errors, whole.errors);
    // The report reaches the caller's own procedure again after the page.
    parts.errors.clear();
    Page small(content, entries, objects);
    small.rasterizer.SetErrorReportProc(&Page::Collect, &parts.errors);
    small.Draw();
    EXPECT_EQ(parts.errors, whole.errors);
}

TEST(GDIPlusPageParts, PixelsTheLibraryCannotDrawIntoAreAnError)
{
    // Drawn straight (not as a page): a side past the bound cannot be drawn, and no pixel is
    // left as if the page were blank.
    Page p("0 0 10 10 re f", "");
    std::vector<std::uint8_t> row(static_cast<std::size_t>(kSide + 1) * 4, 255);
    mvn::PDF::ElementReader reader;
    reader.Begin(p.page);
    const mvn::PDF::Rect clip(0, 0, 40, 40);
    EXPECT_THROW(p.rasterizer.GetDrawer().Render((kSide + 1) * 4, 1, row.data(), kSide + 1, reader,
                                                 mvn::Common::Matrix2D(), clip, nullptr),
                 mvn::Common::Exception);
    reader.End();
}

}  // namespace

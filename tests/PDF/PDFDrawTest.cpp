// Page to image: sizes in resolution and size mode with their limits, rotation, strides of the
// pixel formats, grey weights, transparent pages and the CMYK backdrop.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Render/BlendModes.h"
#include "Support/Errors.h"
#include "Support/PdfBuilder.h"

namespace {

using mvn::PDF::PDFDraw;
using mvn::PDF::Raster::Div255;
using mvn::test::ExpectError;
using mvn::test::OnePageDoc;

// Keeps a document and its first page together, so that the document lives as long as the page
// taken from it.
struct Doc {
    // Must stay declared before page: members are initialized in declaration order, and page is
    // read from doc.
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    mvn::PDF::Page page;
    explicit Doc(const std::string& entries)
        : doc(OnePageDoc(entries)), page(*doc->GetPageIterator(1))
    {
    }
};

// A one-page document whose page, of `media`, draws `content`.
std::unique_ptr<mvn::PDF::PDFDoc> ContentPageDoc(const std::string& media,
                                                 const std::string& content)
{
    // Length counts the content alone; the line breaks after the stream keyword and before
    // endstream are not part of it.
    return mvn::test::OpenPdf(
        mvn::test::PdfBuilder()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /Contents 4 0 R >>")
            .Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                        "\nendstream")
            .Build());
}

TEST(PDFDraw, SizesInResolutionMode)
{
    Doc letter("/MediaBox [0 0 612 792]");
    struct Case {
        double dpi;
        int rotation;
        int width, height;
    };
    // Sizes are points x dpi / 72 with the fraction cut off: at 92 dpi 612 becomes 782, while at 1
    // dpi 612 gives 8.5 and so 8. Rotation counts quarter turns, so 1 and 3 swap the sides and the
    // last step turns 8 x 11 into 11 x 8.
    const Case cases[] = {{92, 0, 782, 1012}, {92, 1, 1012, 782}, {72, 0, 612, 792},
                          {72, 2, 612, 792},  {1, 3, 11, 8},      {10, 0, 85, 110}};
    for (const Case& c : cases) {
        PDFDraw draw(c.dpi);
        draw.SetRotate(c.rotation);
        // CalcDevMtx sets the width, the height and the effective resolution, so it has to run
        // before they are read.
        draw.CalcDevMtx(letter.page);
        EXPECT_EQ(draw.GetWidth(), c.width) << c.dpi << " " << c.rotation;
        EXPECT_EQ(draw.GetHeight(), c.height) << c.dpi << " " << c.rotation;
        EXPECT_EQ(draw.GetEffectiveDPI(), c.dpi);
    }
    // A page rotated by itself is already turned.
    Doc turned("/MediaBox [0 0 612 792] /Rotate 90");
    // The drawing's own rotation stays at 0 here, so the swapped sides come from the page's Rotate
    // entry alone.
    PDFDraw draw(72);
    draw.CalcDevMtx(turned.page);
    EXPECT_EQ(draw.GetWidth(), 792);
    EXPECT_EQ(draw.GetHeight(), 612);
}

TEST(PDFDraw, SizeModeCentresThePage)
{
    Doc letter("/MediaBox [0 0 612 792]");
    PDFDraw draw(92);
    draw.SetImageSize(1000, 1000);
    const mvn::Common::Matrix2D m = draw.CalcDevMtx(letter.page);
    // The page is scaled to fit inside the image, so the smaller of 1000 / 612 (1.634) and 1000 /
    // 792 (1.263) is used.
    const double s = 1000.0 / 792;
    EXPECT_NEAR(m.m_a, s, 1e-12);
    EXPECT_NEAR(m.m_d, -s, 1e-12);  // the first row is the top of the page
    // The scaled page is 772.73 pixels wide, which leaves 227.27; half of that on each side gives
    // the offset of 113.636.
    EXPECT_NEAR(m.m_h, (1000 - 612 * s) / 2, 1e-9);
    EXPECT_NEAR(m.m_h, 113.636, 1e-3);
    // With the vertical scale negative, the page's bottom edge, y = 0, maps to 1000 and its top,
    // 792 x s = 1000, maps to row 0.
    EXPECT_NEAR(m.m_v, 1000, 1e-9);
    // The resolution passed to the constructor no longer counts: fitting the page gives about 90.9
    // dpi instead of 92.
    EXPECT_NEAR(draw.GetEffectiveDPI(), 72 * s, 1e-12);
    // The image keeps the full requested size, with the margins beside the page included.
    EXPECT_EQ(draw.GetWidth(), 1000);
    EXPECT_EQ(draw.GetHeight(), 1000);
    // Back to resolution mode.
    draw.SetDPI(72);
    draw.CalcDevMtx(letter.page);
    EXPECT_EQ(draw.GetWidth(), 612);
}

// The errors are told apart by message and, where given, by the text of the failed condition and
// the function name. These strings are part of what callers see, so rewording a check changes this
// test.
TEST(PDFDraw, SizeErrors)
{
    Doc letter("/MediaBox [0 0 612 792]");
    const char* fn = "mvn::PDF::PDFDraw::CalcDevMtx";
    // 3000 dpi needs 25500 x 33000 pixels, which at four bytes each is 3,366,000,000 bytes, over
    // the limit of 2^30 = 1,073,741,824.
    PDFDraw big(3000);
    ExpectError([&] { big.CalcDevMtx(letter.page); },
                "DPI parameter is too large. Consider using tiled rasterizer instead.",
                "double(_width)*_height*4.0<pow(double(2), 30)", fn);
    // Sizes from this resolution do not fit an int, and still the too-large error must come out. A
    // test made on sizes already forced into int could not be relied on.
    PDFDraw huge(1e300);
    ExpectError([&] { huge.CalcDevMtx(letter.page); },
                "DPI parameter is too large. Consider using tiled rasterizer instead.");
    // 612 x 0.05 / 72 is 0.425 and 792 gives 0.55; both are cut to 0 pixels.
    PDFDraw tiny(0.05);
    ExpectError([&] { tiny.CalcDevMtx(letter.page); }, "Bad image dimensions",
                "_width>0 && _height>0", fn);
    PDFDraw zero(0);
    ExpectError([&] { zero.CalcDevMtx(letter.page); }, "DPI must be larger than 0.", "_dpi>0", fn);
    // Comparisons with NaN are false, so a check written as _dpi>0 rejects it, while one written
    // as _dpi<=0 would let it through.
    PDFDraw nan(std::nan(""));
    ExpectError([&] { nan.CalcDevMtx(letter.page); }, "DPI must be larger than 0.");
    PDFDraw negative(-3);  // size mode without a size
    ExpectError([&] { negative.CalcDevMtx(letter.page); }, "Bad image dimensions",
                "_width>0 && _height>0 && pg_w>0 && pg_h>0", fn);
    // The resolution of big is too large as well, yet the error is about the page: the page is
    // checked before any size is worked out.
    ExpectError([&] { big.CalcDevMtx(mvn::PDF::Page()); }, "Page was not specified.",
                "page.GetSDFObj()", fn);

    // A requested size is bounded as a resolution is.
    PDFDraw sized(92);
    // 40000 x 40000 x 4 is 6,400,000,000 bytes. Size mode has a message of its own, as there is no
    // resolution to blame.
    sized.SetImageSize(40000, 40000);
    ExpectError([&] { sized.CalcDevMtx(letter.page); }, "The requested image size is too large.");
    // 16384 x 16383 x 4 is 1,073,676,288, just 65,536 bytes under 2^30, so the largest sizes must
    // still pass.
    sized.SetImageSize(16384, 16383);
    EXPECT_NO_THROW(sized.CalcDevMtx(letter.page));
}

TEST(PDFDraw, FormatsAndStrides)
{
    Doc page("/MediaBox [0 0 5 2]");
    struct Case {
        int format;
        int stride;
        std::vector<int> first;  // the first pixel of a white page
    };
    // A stride is the pixel bytes of a row rounded up to a multiple of four. With five pixels, RGB
    // goes from 15 to 16, grey from 5 to 8 and grey with alpha from 10 to 12; the four-byte
    // formats stay at 20. White is 0 in CMYK, where the values are amounts of ink.
    const Case cases[] = {
        {PDFDraw::e_rgba, 20, {255, 255, 255, 255}},
        {PDFDraw::e_bgra, 20, {255, 255, 255, 255}},
        {PDFDraw::e_rgb, 16, {255, 255, 255}},
        {PDFDraw::e_bgr, 16, {255, 255, 255}},
        {PDFDraw::e_gray, 8, {255}},
        {PDFDraw::e_gray_alpha, 12, {255, 255}},
        {PDFDraw::e_cmyk, 20, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PDFDraw draw(72);
        int w = 0, h = 0, stride = 0;
        double dpi = 0;
        const std::uint8_t* p = draw.GetBitmap(page.page, c.format, w, h, stride, dpi);
        EXPECT_EQ(w, 5);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(stride, c.stride) << c.format;
        EXPECT_EQ(dpi, 72);
        EXPECT_EQ(std::vector<int>(p, p + c.first.size()), c.first) << c.format;
    }
    // A format outside the seven draws nothing and leaves the buffer.
    PDFDraw draw(72);
    int w = 0, h = 0, stride = 0;
    double dpi = 0;
    draw.GetBitmap(page.page, PDFDraw::e_gray, w, h, stride, dpi);
    // A fresh render of the white page would write 255 here, so a 7 that survives the next call
    // shows that nothing was drawn.
    draw.GetBuffer()[0] = 7;
    const std::uint8_t* p = draw.GetBitmap(page.page, 9, w, h, stride, dpi);
    EXPECT_EQ(p[0], 7);
}

// The larger black page goes first, so that stale bytes would lie inside the area the smaller page
// uses. The backdrop is 255 in the formats of light and 0 in CMYK, where no ink means white.
TEST(PDFDraw, AReusedBufferHoldsOnlyTheNewPage)
{
    // A black 7 x 3 page, then a blank 5 x 2 page drawn by the same object in the same format:
    // every pixel byte of the second is the backdrop's.
    const std::string content = "0 g 0 0 7 3 re f";
    auto black = ContentPageDoc("[0 0 7 3]", content);
    Doc blank("/MediaBox [0 0 5 2]");
    struct Case {
        int format;
        int channels;
        int backdrop;
    };
    const Case cases[] = {
        {PDFDraw::e_bgra, 4, 255},       {PDFDraw::e_rgb, 3, 255}, {PDFDraw::e_gray, 1, 255},
        {PDFDraw::e_gray_alpha, 2, 255}, {PDFDraw::e_cmyk, 4, 0},
    };
    for (const Case& c : cases) {
        // One object serves both pages of a case; a new one for the second page would have no old
        // content to leave behind.
        PDFDraw draw(72);
        int w = 0, h = 0, stride = 0;
        double dpi = 0;
        const std::uint8_t* p =
            draw.GetBitmap(*black->GetPageIterator(1), c.format, w, h, stride, dpi);
        ASSERT_EQ(w, 7);
        // The black page was drawn.
        EXPECT_NE(std::vector<int>(p, p + c.channels), std::vector<int>(c.channels, c.backdrop))
            << c.format;
        // The returned pointer and the stride replace the earlier ones: the second page is
        // narrower, so its rows lie at other distances.
        p = draw.GetBitmap(blank.page, c.format, w, h, stride, dpi);
        ASSERT_EQ(w, 5);
        ASSERT_EQ(h, 2);
        // Just the pixel bytes of each row are checked. The padding up to the stride is not
        // covered by this rule.
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * c.channels; ++i)
                ASSERT_EQ(p[y * stride + i], c.backdrop)
                    << c.format << " row " << y << " byte " << i;
    }
}

// Every pixel of every row in each format carries the colour drawn, in the format's order:
// the rows shrunk in place from the four-byte page keep each pixel whole.
TEST(PDFDraw, PixelsInTheOrderOfEachFormat)
{
    const std::string content = "0.8 0.4 0.2 rg 0 0 5 3 re f";
    auto doc = ContentPageDoc("[0 0 5 3]", content);
    const mvn::PDF::Page page = *doc->GetPageIterator(1);
    int w = 0, h = 0, stride = 0;
    double dpi = 0;
    // The RGBA render serves as the reference, and its values are copied to ints, so each format
    // below can be checked by its own PDFDraw.
    PDFDraw reference(72);
    const std::uint8_t* rgba = reference.GetBitmap(page, PDFDraw::e_rgba, w, h, stride, dpi);
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    const int r = rgba[0], g = rgba[1], b = rgba[2];
    // Three clearly different channels are needed: with two equal ones a swap of red and blue, for
    // example, could go unnoticed.
    EXPECT_GT(r, g);
    EXPECT_GT(g, b);
    EXPECT_EQ(rgba[3], 255);
    PDFDraw grey_draw(72);
    const int grey = grey_draw.GetBitmap(page, PDFDraw::e_gray, w, h, stride, dpi)[0];
    // The weights 29, 150 and 76 add up to 255, so white stays 255. With r, g, b near 204, 102 and
    // 51 the sum is 32283, which gives about 126.6; the tolerance of 2 allows for rounding in the
    // conversion.
    EXPECT_NEAR(grey, (29 * b + 150 * g + 76 * r) / 255.0, 2);
    struct Case {
        int format;
        std::vector<int> pixel;
    };
    const Case cases[] = {
        {PDFDraw::e_rgba, {r, g, b, 255}}, {PDFDraw::e_bgra, {b, g, r, 255}},
        {PDFDraw::e_rgb, {r, g, b}},       {PDFDraw::e_bgr, {b, g, r}},
        {PDFDraw::e_gray, {grey}},         {PDFDraw::e_gray_alpha, {grey, 255}},
    };
    for (const Case& c : cases) {
        PDFDraw draw(72);
        const std::uint8_t* p = draw.GetBitmap(page, c.format, w, h, stride, dpi);
        const std::size_t n = c.pixel.size();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The cast has the row offset worked out in pointer width instead of int.
                const std::uint8_t* px = p + static_cast<std::ptrdiff_t>(y) * stride + x * n;
                EXPECT_EQ(std::vector<int>(px, px + n), c.pixel)
                    << c.format << " " << x << "," << y;
            }
        }
    }
}

// Columns of nine different colours: every pixel of the three-byte formats is the four-byte
// page's pixel in its order, so none is taken from a neighbour while the rows shrink.
TEST(PDFDraw, ThreeBytePixelsKeepTheirOwnColour)
{
    std::string content;
    // Red rises from 0 to 1 in steps of 1/8, so no two columns are alike. Green falls and blue
    // cycles through 0, 0.5 and 1, which makes a byte taken from the wrong channel or the next
    // column show up. Each rectangle is one unit wide, one pixel at 72 dpi.
    for (int x = 0; x < 9; ++x)
        content += std::to_string(x / 8.0) + " " + std::to_string((8 - x) / 9.0) + " " +
                   std::to_string((x % 3) / 2.0) + " rg " + std::to_string(x) + " 0 1 3 re f ";
    auto doc = ContentPageDoc("[0 0 9 3]", content);
    const mvn::PDF::Page page = *doc->GetPageIterator(1);
    int w = 0, h = 0, stride = 0, bgra_stride = 0;
    double dpi = 0;
    PDFDraw reference(72);
    // The pointer refers to the buffer of reference, which is not used for another render while
    // the loops below read from it.
    const std::uint8_t* bgra = reference.GetBitmap(page, PDFDraw::e_bgra, w, h, bgra_stride, dpi);
    ASSERT_EQ(w, 9);
    ASSERT_EQ(h, 3);
    for (const bool swap : {true, false}) {
        PDFDraw draw(72);
        const std::uint8_t* p =
            draw.GetBitmap(page, swap ? PDFDraw::e_rgb : PDFDraw::e_bgr, w, h, stride, dpi);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* in = bgra + y * bgra_stride + 4 * x;
                const std::uint8_t* out = p + y * stride + 3 * x;
                // The source pixel is stored as B, G, R, A, so RGB takes its bytes in reverse and
                // BGR takes them as they are; alpha is dropped.
                const std::vector<int> want = swap ? std::vector<int>{in[2], in[1], in[0]}
                                                   : std::vector<int>{in[0], in[1], in[2]};
                EXPECT_EQ(std::vector<int>(out, out + 3), want) << swap << " " << x << "," << y;
            }
    }
    // The colours differ from column to column.
    EXPECT_NE(std::vector<int>(bgra, bgra + 4), std::vector<int>(bgra + 4, bgra + 8));
}

// The opaque formats are written by the page copy itself, straight from the page's pixels, when
// no annotation is drawn after the page: each pixel must be the four-byte page's, converted,
// where the page is opaque, half covered (edges, a fill of alpha 0.5) and empty, with and
// without an annotation drawn after the page.
TEST(PDFDraw, OpaqueFormatsEqualTheFourBytePage)
{
    // The red rectangle is opaque. No q or Q surrounds the gs operator, so the alpha of 0.5 holds
    // for the blue triangle and for the green one after it. Their slanted sides add partly covered
    // pixels on top of that.
    const std::string content =
        "0.9 0.3 0.1 rg 0 0 13 5 re f /Half gs 0.1 0.2 0.9 rg 4 1 m 21.5 9.7 l 9 9 l f "
        "0 0.6 0.3 rg 15.3 0.4 m 22.7 3.1 l 17 6.6 l f";
    // The same page is drawn with and without an annotation, because an annotation drawn after the
    // page rules out writing the opaque format directly. Both routes must give the same bytes.
    for (const bool annotated : {false, true}) {
        const std::string annots =
            annotated ? " /Annots [<< /Type /Annot /Subtype /Square /Rect [2 2 8 8] /C [0 0 1] "
                        "/F 4 /AP << /N 6 0 R >> >>]"
                      : "";
        // The form's box is 6 x 6 and the annotation's Rect is 6 x 6 too, so the appearance is
        // moved by (2, 2) without scaling.
        const std::string appearance = "0 0 1 RG 1 w 0.5 0.5 5 5 re S";
        auto doc = mvn::test::OpenPdf(
            mvn::test::PdfBuilder()
                .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                .Obj(3,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 23 11] /Contents 4 0 R "
                     "/Resources << /ExtGState << /Half 5 0 R >> >>" +
                         annots + " >>")
                .Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                            "\nendstream")
                .Obj(5, "<< /Type /ExtGState /ca 0.5 >>")
                .Obj(6, "<< /Type /XObject /Subtype /Form /BBox [0 0 6 6] /Length " +
                            std::to_string(appearance.size()) + " >>\nstream\n" + appearance +
                            "\nendstream")
                .Build());
        const mvn::PDF::Page page = *doc->GetPageIterator(1);
        int w = 0, h = 0, bgra_stride = 0;
        double dpi = 0;
        PDFDraw reference(144);
        const std::uint8_t* bgra =
            reference.GetBitmap(page, PDFDraw::e_bgra, w, h, bgra_stride, dpi);
        // 144 dpi is two pixels a point, which turns 23 x 11 into 46 x 22.
        ASSERT_EQ(w, 46);
        ASSERT_EQ(h, 22);
        // The page holds white, opaque colours and blends of them with white.
        std::set<int> blues;
        // Byte 0 of a BGRA pixel is blue. The index i is split into row i / w and column i % w so
        // that the stride is respected. More than six different values show that the page really
        // has blended pixels, without which the comparison below would prove little.
        for (int i = 0; i < w * h; ++i) blues.insert(bgra[(i / w) * bgra_stride + 4 * (i % w)]);
        EXPECT_GT(blues.size(), 6u) << annotated;
        struct Case {
            int format;
            int bytes;
        };
        for (const Case c :
             {Case{PDFDraw::e_rgb, 3}, Case{PDFDraw::e_bgr, 3}, Case{PDFDraw::e_gray, 1}}) {
            PDFDraw draw(144);
            int stride = 0;
            const std::uint8_t* p = draw.GetBitmap(page, c.format, w, h, stride, dpi);
            // The padded width: RGB needs 46 x 3 = 138 bytes and gets 140, grey needs 46 and gets
            // 48.
            ASSERT_EQ(stride, (w * c.bytes + 3) / 4 * 4);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* in = bgra + y * bgra_stride + 4 * x;
                    const std::uint8_t* out = p + y * stride + c.bytes * x;
                    std::vector<int> want;
                    if (c.format == PDFDraw::e_rgb) want = {in[2], in[1], in[0]};
                    if (c.format == PDFDraw::e_bgr) want = {in[0], in[1], in[2]};
                    // Each weighted channel is divided by 255 on its own and then added. Dividing
                    // the sum once can round differently, and this comparison is exact. For white
                    // the terms are 29, 150 and 76, giving 255.
                    if (c.format == PDFDraw::e_gray)
                        want = {static_cast<int>(Div255(29u * in[0]) + Div255(150u * in[1]) +
                                                 Div255(76u * in[2]))};
                    ASSERT_EQ(std::vector<int>(out, out + c.bytes), want)
                        << annotated << " " << c.format << " " << x << "," << y;
                }
        }
    }
}

TEST(PDFDraw, LayersSwitchedOffAreNotDrawn)
{
    // The left square is in layer 5 (on), the right one in layer 6 (off by default).
    const std::string content = "/OC /On BDC 0 0 2 2 re f EMC /OC /Off BDC 2 0 2 2 re f EMC";
    // Just the catalog changes between the two runs. The marked content and the page's Properties
    // are the same, so a difference in the result comes from OCProperties alone.
    for (bool with_layers : {true, false}) {
        const std::string catalog =
            with_layers ? "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >>" : "";
        auto doc = mvn::test::OpenPdf(
            mvn::test::PdfBuilder()
                .Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>")
                .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                .Obj(3,
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 4 2] /Contents 4 0 R "
                     "/Resources << /Properties << /On 5 0 R /Off 6 0 R >> >> >>")
                .Obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                            "\nendstream")
                .Obj(5, "<< /Type /OCG /Name (On) >>")
                .Obj(6, "<< /Type /OCG /Name (Off) >>")
                .Build());
        PDFDraw draw(72);
        int w = 0, h = 0, stride = 0;
        double dpi = 0;
        const std::uint8_t* p =
            draw.GetBitmap(*doc->GetPageIterator(1), PDFDraw::e_gray, w, h, stride, dpi);
        ASSERT_EQ(w, 4);
        // At 72 dpi a unit is one pixel: column 0 lies in the left square and column 3 in the
        // right one. The fill colour is never set, so it is the default black, grey value 0.
        EXPECT_EQ(p[0], 0);
        // Without optional-content properties the marks name no layer and both squares show.
        EXPECT_EQ(p[3], with_layers ? 255 : 0) << with_layers;
    }
}

TEST(PDFDraw, TransparentPages)
{
    Doc page("/MediaBox [0 0 4 4]");
    struct Case {
        int format;
        std::vector<int> first;
    };
    // Formats with an alpha channel start from zero in every byte. RGB and grey cannot express
    // transparency and keep the white backdrop even though the flag is set, and the zeros of CMYK
    // mean no ink.
    const Case cases[] = {
        {PDFDraw::e_rgba, {0, 0, 0, 0}}, {PDFDraw::e_bgra, {0, 0, 0, 0}},
        {PDFDraw::e_gray_alpha, {0, 0}}, {PDFDraw::e_rgb, {255, 255, 255}},
        {PDFDraw::e_gray, {255}},        {PDFDraw::e_cmyk, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PDFDraw draw(72);
        draw.SetPageTransparent(true);
        int w = 0, h = 0, stride = 0;
        double dpi = 0;
        const std::uint8_t* p = draw.GetBitmap(page.page, c.format, w, h, stride, dpi);
        EXPECT_EQ(std::vector<int>(p, p + c.first.size()), c.first) << c.format;
    }
    // Forced opaque, as export renders palette images, the backdrop is there again.
    for (int format : {PDFDraw::e_rgba, PDFDraw::e_gray_alpha}) {
        PDFDraw draw(72);
        draw.SetPageTransparent(true);
        // The arguments of this call win over the transparent setting made just before it.
        draw.RenderToBuffer(page.page, format, true, false);
        // Alpha is the last byte of the pixel: index 3 in RGBA and index 1 in grey with alpha.
        EXPECT_EQ(draw.GetBuffer()[format == PDFDraw::e_rgba ? 3 : 1], 255) << format;
    }
}

}  // namespace

// The second (graphics) rasterizer: dash lengths in pen widths, the bitmap cache and its bound,
// images that cannot be converted, images of more samples than its drawing library holds,
// masks of other sizes than their images, images too large to hold whole (with their masks) and
// the bound in bytes within which they are held whole, upright images on whole pixels, the
// interpolation rule, culling that leaves the transform alone, image soft masks, stencil masks
// and colour keys as alpha, rows past the end of an image's data, forms that draw themselves,
// what it leaves undrawn by design, text, tiling patterns and the copy over a background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <zlib.h>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/JBIG2/Jbig2TestEncoder.h"
#include "Filters/JPEGCompress.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ElementReader.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/PDFAGG/PDFDrawGDI.h"
#include "Platform/RasterDevice.h"
#include "SDF/SDFDoc.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::GDIPlusRasterizer;
using mvn::PDF::PDFDrawGDI;
using mvn::test::StreamObj;
using Page = mvn::test::BasicDocPage<GDIPlusRasterizer>;
using Rgb = std::vector<int>;

const Rgb kWhite{255, 255, 255};
const Rgb kRed{255, 0, 0};
const Rgb kBlack{0, 0, 0};

std::string HexImage(const std::string& entries, const std::string& hex)
{
    return StreamObj("/Type /XObject /Subtype /Image /Filter /ASCIIHexDecode " + entries,
                     hex + ">");
}

TEST(GDIPlusRasterizer, DashesAreConvertedToPenWidths)
{
    struct Case {
        std::vector<double> dashes;
        double phase;
        double width;
        double hairline;
        std::vector<double> expected;
        double offset;
    };
    const Case cases[] = {
        {{6, 2}, 0, 2, 1, {3, 1}, 0},
        {{0, 4}, 0, 2, 1, {0, 2}, 0},
        {{3}, 0, 1, 1, {3, 3}, 0},
        {{4, 2}, 3, 2, 1, {2, 1}, 1.5},
        // Width 0: measured in the hairline (one device pixel of half a user unit), never
        // divided by the zero width.
        {{6, 2}, 1, 0, 0.5, {12, 4}, 2},
        {{}, 5, 2, 1, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> out;
        double offset = -1;
        PDFDrawGDI::ConvertDashes(c.dashes, c.phase, c.width, c.hairline, out, offset);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(offset, c.offset);
    }
}

TEST(GDIPlusRasterizer, TheCacheKeepsThirtyOneBitmapsAndDropsTheOldest)
{
    std::string names;
    std::string content;
    std::vector<std::string> objects;
    for (int i = 0; i < 32; ++i) {
        names += " /I" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
        content += "/I" + std::to_string(i) + " Do ";
        objects.push_back(
            HexImage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "00"));
    }
    Page p("10 0 0 10 5 5 cm " + content, "/Resources << /XObject <<" + names + " >> >>", objects);
    p.Draw();
    PDFDrawGDI& drawer = p.rasterizer.GetDrawer();
    mvn::SDF::SDFDoc* doc = p.doc->GetSDFDoc();
    EXPECT_EQ(drawer.GetCachedBitmapCount(), 31u);
    EXPECT_FALSE(drawer.IsCached(doc->GetObj(5)->Resolve()));
    EXPECT_TRUE(drawer.IsCached(doc->GetObj(6)->Resolve()));
    EXPECT_TRUE(drawer.IsCached(doc->GetObj(36)->Resolve()));
    EXPECT_EQ(p.Rgb(10, 10), kBlack);
    p.rasterizer.SetCaching(false);
    EXPECT_EQ(drawer.GetCachedBitmapCount(), 0u);
}

TEST(GDIPlusRasterizer, AnImageThatCannotBeConvertedShowsAsTranslucentGrey)
{
    // Each is left undrawn, its data never read: a side longer than the built-in rasterizer
    // draws, an image of more than 2^31 pixels, a stencil of more than 2 GiB of packed samples
    // and an image under a soft mask of more than 2 GiB of samples.
    const std::string mask =
        HexImage("/Width 46341 /Height 46341 /ColorSpace /DeviceGray /BitsPerComponent 8", "00");
    const std::vector<std::vector<std::string>> kImages = {
        {HexImage("/Width 20000000 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", "00")},
        {HexImage("/Width 46341 /Height 46341 /ColorSpace /DeviceGray /BitsPerComponent 8", "00")},
        {HexImage("/Width 16777216 /Height 1025 /ImageMask true /BitsPerComponent 1", "00")},
        {HexImage("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R",
                  "00000000"),
         mask},
    };
    for (const auto& objects : kImages) {
        SCOPED_TRACE(objects[0].substr(0, 80));
        Page p("0 g 20 0 0 20 10 10 cm /I Do", "/Resources << /XObject << /I 5 0 R >> >>", objects);
        p.Draw();
        // 191 grey at alpha 191 over white.
        for (int v : p.Rgb(20, 20)) EXPECT_NEAR(v, 207, 1);
        EXPECT_TRUE(p.IsWhite(5, 5));
        EXPECT_TRUE(p.errors.empty());
    }
}

// The share of pixels of two pages of one size that differ by more than 64 in a channel.
template <class A, class B>
double OffShare(const A& a, const B& b)
{
    return mvn::test::OffShare(a.out.data(), b.out.data(),
                               static_cast<std::size_t>(a.width) * a.height, 4);
}

// A page of `width` x `height` points drawn by the built-in rasterizer and by this one.
struct BothPages {
    BothPages(const std::string& content, const std::string& resources,
              const std::vector<std::string>& objects, int width, int height)
        : builtin(content, resources, objects, width, height),
          graphics(content, resources, objects, width, height)
    {
        builtin.Draw();
        graphics.Draw();
    }
    mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin;
    Page graphics;
};

// Rows of width x height R, G, B samples (first row first): red across, green in bands of
// `band` samples, blue down.
std::string Bands(int width, int height, int band)
{
    std::string rows(static_cast<std::size_t>(width) * height * 3, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* p = &rows[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<char>(x * 255 / width);
            p[1] = static_cast<char>((x / band) % 2 ? 200 : 40);
            p[2] = static_cast<char>(y * 255 / height);
        }
    }
    return rows;
}

TEST(GDIPlusRasterizer, ImagesOfMoreSamplesThanTheLibraryHoldsAreDrawnAsByTheBuiltInRasterizer)
{
    // A side past the drawing library's 32767 pixels: the image is drawn from fewer pixels,
    // each the average of the samples it stands for, not left out (a grey square). A 40000 x
    // 512 JPEG on a 500 x 125 page (as written), the same samples deflated upright, with a soft
    // mask of its size, and a stencil mask 40000 samples wide.
    const std::string rgb = Bands(40000, 512, 2000);
    std::string gray(static_cast<std::size_t>(40000) * 512, '\0');
    for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = rgb[3 * i + 1];
    std::string tall(static_cast<std::size_t>(512) * 40000 * 3, '\0');
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 40000; ++x)
            for (int k = 0; k < 3; ++k)
                tall[(static_cast<std::size_t>(x) * 512 + y) * 3 + k] =
                    rgb[(static_cast<std::size_t>(y) * 40000 + x) * 3 + k];
    std::string stencil(static_cast<std::size_t>(5000) * 8, '\0');
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40000; ++x)
            if ((x / 1000 + y / 4) % 2)
                stencil[static_cast<std::size_t>(y) * 5000 + x / 8] |=
                    static_cast<char>(0x80 >> (x % 8));
    const std::string wide = "/Type /XObject /Subtype /Image /Width 40000 /Height 512 ";
    const std::string rgb8 = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"a JPEG",
         "500 0 0 125 0 0 cm /I Do",
         {StreamObj(wide + rgb8 + " /Filter /DCTDecode", mvn::test::Jpeg(rgb, 40000, 512))}},
        {"the same samples upright",
         "0 125 -500 0 500 0 cm /I Do",
         {StreamObj("/Type /XObject /Subtype /Image /Width 512 /Height 40000 " + rgb8, tall)}},
        {"with a soft mask of its size",
         "500 0 0 125 0 0 cm /I Do",
         {StreamObj(wide + rgb8 + " /SMask 6 0 R", rgb),
          StreamObj(wide + "/ColorSpace /DeviceGray /BitsPerComponent 8", gray)}},
        {"a stencil mask",
         "0 0 1 rg 500 0 0 125 0 0 cm /I Do",
         {StreamObj("/Type /XObject /Subtype /Image /Width 40000 /Height 8 /ImageMask true",
                    stencil)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(
            c.content, "/Resources << /XObject << /I 5 0 R >> >>", c.objects, 500, 125);
        Page graphics(c.content, "/Resources << /XObject << /I 5 0 R >> >>", c.objects, 500, 125);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        EXPECT_GT(builtin.Painted(), 500 * 125 / 3);
        EXPECT_TRUE(graphics.errors.empty());
    }
}

// Samples of a grey ramp `width` x `height` along its longer side: one byte each, or as bits
// of a stencil, set over the middle half.
std::string Ramp(int width, int height, bool bits)
{
    const int row = bits ? (width + 7) / 8 : width;
    std::string out(static_cast<std::size_t>(row) * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int t = width >= height ? x : y;
            const int n = std::max(width, height);
            if (!bits)
                out[static_cast<std::size_t>(y) * row + x] = static_cast<char>(t * 255 / (n - 1));
            else if (t >= n / 4 && t < 3 * n / 4)
                out[static_cast<std::size_t>(y) * row + x / 8] |=
                    static_cast<char>(0x80 >> (x % 8));
        }
    }
    return out;
}

TEST(GDIPlusRasterizer, ImagesOfSidesTheLibraryLeavesOutWhereTheyArePlacedAreDrawnAveraged)
{
    // The drawing library draws no bitmap of 32767 pixels a side, nor one whose pixels it would
    // reach past 32767 in drawing it: a few device pixels past a side of 32726 over 500 pixels,
    // more where a device pixel spans many samples. Such images are drawn from fewer pixels, each
    // the average of the samples it stands for, as the built-in rasterizer draws them, not left
    // out: a 32767 x 40 grey ramp on a letter page (as written), then on a smaller page grey,
    // colour, indexed, decoded, colour-keyed, stencil (in a colour and with a pattern), soft-masked
    // and stencil-masked images of sides from 32727 to 32767, upright, turned, slanted, and 30000
    // samples one point wide.
    const auto image = [](int w, int h, const std::string& entries, const std::string& data) {
        return StreamObj("/Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                             " /Height " + std::to_string(h) + " " + entries,
                         data);
    };
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    const auto ramp = [&](int w, int h, const std::string& more = "") {
        return image(w, h, gray + more, Ramp(w, h, false));
    };
    const auto rgb = [&](int w, int h) {
        std::string samples;
        for (char v : Ramp(w, h, false)) samples += {v, static_cast<char>(255 - v), '\x80'};
        return image(w, h, "/ColorSpace /DeviceRGB /BitsPerComponent 8", samples);
    };
    const auto stencil = [&](int w, int h) {
        return image(w, h, "/ImageMask true", Ramp(w, h, true));
    };
    // Entry i: red i, blue 255 - i.
    std::string palette;
    for (int i = 0; i < 256; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x00%02x", i, 255 - i);
        palette += hex;
    }
    const std::string indexed =
        "/ColorSpace [/Indexed /DeviceRGB 255 <" + palette + ">] /BitsPerComponent 8";
    const std::string upright = "500 0 0 100 50 100 cm /I Do";
    const std::string turned = "0.866025 0.5 -0.5 0.866025 120 60 cm 500 0 0 100 0 0 cm /I Do";
    const std::string slanted = "1 0 0.5 1 0 0 cm 450 0 0 100 20 100 cm /I Do";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
        int width = 600;
        int height = 400;
        std::string patterns = "";
    };
    const Case cases[] = {
        {"grey 32767 x 40 on a letter page",
         "q 500 0 0 100 50 600 cm /I Do Q",
         {ramp(32767, 40)},
         612,
         792},
        {"grey 32727 wide", upright, {ramp(32727, 8)}},
        {"grey 32766 wide", upright, {ramp(32766, 8)}},
        {"grey 8 x 32767", "100 0 0 350 250 25 cm /I Do", {ramp(8, 32767)}},
        {"grey 32764 wide turned", turned, {ramp(32764, 8)}},
        {"grey 32767 wide turned", turned, {ramp(32767, 8)}},
        {"grey 32766 wide slanted", slanted, {ramp(32766, 8)}},
        {"grey 30000 wide one point wide", "1 0 0 100 50 100 cm /I Do", {ramp(30000, 8)}},
        {"colour 32766 wide", upright, {rgb(32766, 8)}},
        {"indexed 32766 wide", upright, {image(32766, 8, indexed, Ramp(32766, 8, false))}},
        {"decoded 32766 wide", upright, {ramp(32766, 8, " /Decode [1 0]")}},
        {"colour-keyed 32766 wide", upright, {ramp(32766, 8, " /Mask [0 40]")}},
        {"a stencil 32750 x 8", "0 0 1 rg " + upright, {stencil(32750, 8)}},
        {"a stencil 32767 x 8 turned", "0 0 1 rg " + turned, {stencil(32767, 8)}},
        {"a stencil 32750 x 8 turned, painted with a pattern",
         "/Pattern cs /P scn " + turned,
         {stencil(32750, 8),
          StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                    "/XStep 20 /YStep 20 /Resources << >>",
                    "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f")},
         600,
         400,
         "/Pattern << /P 6 0 R >>"},
        {"grey 32766 wide under a soft mask of its size",
         upright,
         {ramp(32766, 8, " /SMask 6 0 R"), ramp(32766, 8)}},
        {"grey 32766 wide under a stencil mask of its size",
         slanted,
         {ramp(32766, 8, " /Mask 6 0 R"), stencil(32766, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resources = "/Resources << /XObject << /I 5 0 R >> " + c.patterns + " >>";
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(c.content, resources,
                                                                     c.objects, c.width, c.height);
        Page graphics(c.content, resources, c.objects, c.width, c.height);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.001);
        const int painted = builtin.Painted();
        EXPECT_GT(painted, 90);
        EXPECT_NEAR(graphics.Painted(), painted, painted / 50 + 10);
        EXPECT_TRUE(graphics.errors.empty());
    }
}

TEST(GDIPlusRasterizer, OneBitImagesOfMoreSamplesThanABitmapHoldsAreDrawnAveraged)
{
    // A one-bit image of more samples than a bitmap is made of whole (2^28) showed a grey
    // square; it is read row by row into the pixels of its placement and drawn as the built-in
    // rasterizer draws it: a checker of 16400 x 16400 samples (squares of 1640) as a stencil in
    // blue, decoded the other way and turned a quarter, painted with a pattern, and as a grey
    // image turned a quarter.
    const int side = 16400;
    const int row_bytes = side / 8;
    std::string checker(static_cast<std::size_t>(row_bytes) * side, '\0');
    for (int y = 0; y < side; ++y) {
        for (int b = 0; b < row_bytes; ++b)
            checker[static_cast<std::size_t>(y) * row_bytes + b] =
                ((b * 8 / 1640) + (y / 1640)) % 2 ? '\xff' : '\0';
    }
    const auto image = [&](const std::string& entries) {
        return StreamObj("/Type /XObject /Subtype /Image /Width 16400 /Height 16400 " + entries,
                         checker);
    };
    const std::string upright = "500 0 0 350 50 25 cm /I Do";
    const std::string turned = "0 350 -500 0 550 25 cm /I Do";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
        std::string patterns = "";
    };
    const Case cases[] = {
        {"a stencil", "0 0 1 rg " + upright, {image("/ImageMask true")}},
        {"a stencil decoded 1 0 turned",
         "0 0 1 rg " + turned,
         {image("/ImageMask true /Decode [1 0]")}},
        {"a stencil painted with a pattern",
         "/Pattern cs /P scn " + upright,
         {image("/ImageMask true"),
          StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
                    "/XStep 20 /YStep 20 /Resources << >>",
                    "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f")},
         "/Pattern << /P 6 0 R >>"},
        {"a grey image turned", turned, {image("/ColorSpace /DeviceGray /BitsPerComponent 1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resources = "/Resources << /XObject << /I 5 0 R >> " + c.patterns + " >>";
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(c.content, resources,
                                                                     c.objects, 600, 400);
        Page graphics(c.content, resources, c.objects, 600, 400);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        EXPECT_GT(builtin.Painted(), 40000);
        EXPECT_TRUE(graphics.errors.empty());
    }
}

TEST(GDIPlusRasterizer, ImagesDeclaringMoreSamplesThanTheirDataHoldsTakeNoLongerThanTheirData)
{
    // A few bytes of a file declare billions of samples: sizes the built-in rasterizer refuses
    // are refused (they took 49 s, or hundreds of megabytes for one row), and an image whose data
    // ends early takes the rows after its end at once (a stencil's samples there are 1, which do
    // not paint); the square drawn after the image is drawn.
    const std::string data(1000, '\x55');
    const struct {
        const char* entries;
    } cases[] = {
        {"/ImageMask true /Width 8 /Height 2000000000"},
        {"/ImageMask true /Width 1000 /Height 16000000"},
        {"/ColorSpace /DeviceGray /BitsPerComponent 8 /Width 100000000 /Height 3"},
        {"/ColorSpace /DeviceGray /BitsPerComponent 8 /Width 1 /Height 2000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        Page graphics("q 100 0 0 100 0 0 cm /I Do Q 1 0 0 rg 150 0 50 50 re f",
                      "/Resources << /XObject << /I 5 0 R >> >>",
                      {StreamObj(std::string("/Type /XObject /Subtype /Image ") + c.entries, data)},
                      200, 100);
        const std::clock_t start = std::clock();
        graphics.Draw();
        EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
        EXPECT_GE(graphics.Painted(), 50 * 50);
    }
}

// A JBIG2 stream of a page of open height whose one region, `rows` rows of black 64 wide, ends
// the page: it decodes to those rows only.
std::string OpenHeightJbig2(int rows)
{
    namespace jb = mvn::test::jbig2;
    jb::Image black(64, rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 64; ++x) black.Set(x, y, 1);
    jb::Segment page;
    page.type = 48;
    page.data = jb::PageInfo(64, 0xFFFFFFFFu, 0, 0x8000 | 64);
    jb::Segment region;
    region.number = 1;
    region.type = 38;
    region.data = jb::GenericRegionData(black, 0, 0, 0, false);
    jb::Segment stripe;
    stripe.number = 2;
    stripe.type = 50;
    jb::Put32(stripe.data, static_cast<std::uint32_t>(rows - 1));
    jb::Segment end;
    end.number = 3;
    end.type = 49;
    jb::Bytes b;
    for (const jb::Segment* seg : {&page, &region, &stripe, &end})
        jb::Append(b, jb::SegmentBytes(*seg));
    return std::string(b.begin(), b.end());
}

TEST(GDIPlusRasterizer, RowsPastTheEndOfAnImagesDataAreDrawnAsByTheBuiltInRasterizer)
{
    // An image (or its mask) whose data holds its first rows only, drawn over a blue square,
    // stencils in red. The built-in rasterizer takes the missing samples of one bit as 1 (its
    // packed bits all set: white for gray, palette entry 1, no paint for a stencil, a mask
    // that hides or shows all) and the missing colours of deeper images as 0 (black); so
    // must the second one, whole, read row by row, or under a mask. The image's top rows (pixel
    // rows 120 to 180) hold data, the rest (20 to 120) none.
    const std::string bits(8 * 24, '\0');  // 24 rows of 64 samples of 0
    const std::string gray(64 * 24, '\x80');
    std::string rgb;
    for (int i = 0; i < 64 * 64; ++i) rgb += "\xC8\x64\x32";
    const std::string image = "/Type /XObject /Subtype /Image /Width 64 /Height 64 ";
    const std::string gray1_entries = "/ColorSpace /DeviceGray /BitsPerComponent 1";
    const std::string indexed1_entries =
        "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /BitsPerComponent 1";
    const std::string gray1 = image + gray1_entries;
    const std::string rgb8 = image + "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    // 5000 x 4000 samples are more than are held whole: read row by row.
    const std::string large = "/Type /XObject /Subtype /Image /Width 5000 /Height 4000 ";
    const std::string large_bits(625 * 1000, '\0');
    const Rgb blue{0, 0, 255};
    const Rgb green{0, 255, 0};
    const Rgb shown{200, 100, 50};
    const struct {
        const char* name;
        std::vector<std::string> objects;  // the image, then its mask
        Rgb missing;                       // the colour where the data is missing
        Rgb present;                       // and where it is not
    } cases[] = {
        {"gray, 1 bit", {StreamObj(gray1, bits)}, kWhite, kBlack},
        {"gray, 1 bit, Decode 1 0", {StreamObj(gray1 + " /Decode [1 0]", bits)}, kBlack, kWhite},
        {"stencil", {StreamObj(image + "/ImageMask true", bits)}, blue, kRed},
        {"stencil, Decode 1 0",
         {StreamObj(image + "/ImageMask true /Decode [1 0]", bits)},
         kRed,
         blue},
        {"Indexed, 1 bit", {StreamObj(image + indexed1_entries, bits)}, green, kRed},
        {"Separation, 1 bit",
         {StreamObj(image + "/ColorSpace [/Separation /Spot /DeviceRGB << /FunctionType 2 "
                            "/Domain [0 1] /C0 [0 0 0] /C1 [0 1 0] /N 1 >>] /BitsPerComponent 1",
                    bits)},
         green,
         kBlack},
        {"gray, 8 bits",
         {StreamObj(image + "/ColorSpace /DeviceGray /BitsPerComponent 8", gray)},
         kBlack,
         {128, 128, 128}},
        {"RGB, 8 bits", {StreamObj(rgb8, rgb.substr(0, 64 * 24 * 3))}, kBlack, shown},
        {"JBIG2 of open height",
         {StreamObj(gray1 + " /Filter /JBIG2Decode", OpenHeightJbig2(24))},
         kWhite,
         kBlack},
        {"gray, 1 bit, under a soft mask",
         {StreamObj(gray1 + " /SMask 6 0 R", bits),
          StreamObj(image + "/ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string(64 * 64, '\xFF'))},
         kWhite,
         kBlack},
        {"soft mask, 1 bit",
         {StreamObj(rgb8 + " /SMask 6 0 R", rgb), StreamObj(gray1, std::string(8 * 24, '\xFF'))},
         shown,
         shown},
        {"Mask stream",
         {StreamObj(rgb8 + " /Mask 6 0 R", rgb), StreamObj(image + "/ImageMask true", bits)},
         blue,
         shown},
        {"stencil, read row by row",
         {StreamObj(large + "/ImageMask true", large_bits)},
         blue,
         kRed},
        {"gray, 1 bit, read row by row",
         {StreamObj(large + gray1_entries, large_bits)},
         kWhite,
         kBlack},
        {"Indexed, 1 bit, read row by row",
         {StreamObj(large + indexed1_entries, large_bits)},
         green,
         kRed},
        {"Mask stream, read row by row",
         {StreamObj(rgb8 + " /Mask 6 0 R", rgb),
          StreamObj("/Type /XObject /Subtype /Image /Width 17000 /Height 16000 /ImageMask true",
                    std::string(2125 * 6000, '\0'))},
         blue,
         shown},
    };
    const std::string content = "0 0 1 rg 10 10 180 180 re f 1 0 0 rg 160 0 0 160 20 20 cm /I Do";
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page graphics(content, resources, c.objects, 200, 200);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(content, resources, c.objects,
                                                                     200, 200);
        graphics.Draw();
        builtin.Draw();
        EXPECT_EQ(builtin.Rgb(100, 60), c.missing);
        EXPECT_EQ(builtin.Rgb(100, 160), c.present);
        EXPECT_EQ(graphics.Rgb(100, 60), c.missing);
        EXPECT_EQ(graphics.Rgb(100, 160), c.present);
        EXPECT_LE(OffShare(graphics, builtin), 0.001);
        EXPECT_TRUE(graphics.errors.empty());
    }
}

TEST(GDIPlusRasterizer, AKeptBitmapServesOtherPlacementsOnlyWhereItIsDrawnAndNoLarger)
{
    // A 200 x 8 image of black and white columns by turns drawn a thousandth of a point wide
    // (a device pixel spans 200000 samples: the library draws it from 13 pixels) and 400
    // points wide (two pixels a column), in both orders: the bitmap for the thin placement
    // serves not the wide one (whose columns it has averaged away), nor the one for the wide
    // placement the thin one (where the library leaves it out).
    std::string columns(200 * 8, '\0');
    for (int i = 0; i < 200 * 8; ++i) columns[i] = (i % 200) % 2 ? '\xff' : '\0';
    const std::vector<std::string> objects = {
        StreamObj("/Type /XObject /Subtype /Image /Width 200 /Height 8 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8",
                  columns)};
    const std::string thin = "q 0.001 0 0 50 20.5 10 cm /I Do Q ";
    const std::string wide = "q 400 0 0 50 100 10 cm /I Do Q ";
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    for (const std::string& content : {thin + wide, wide + thin}) {
        SCOPED_TRACE(content);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(content, resources, objects,
                                                                     600, 80);
        Page graphics(content, resources, objects, 600, 80);
        builtin.Draw();
        graphics.Draw();
        int thin_painted = 0;
        int wide_off = 0;
        for (int y = 10; y < 60; ++y) {
            thin_painted += !graphics.IsWhite(20, y);
            for (int x = 100; x < 500; ++x) {
                const Rgb a = graphics.Rgb(x, y);
                const Rgb b = builtin.Rgb(x, y);
                wide_off += std::abs(a[0] - b[0]) > 64;
            }
        }
        EXPECT_EQ(thin_painted, 50);
        EXPECT_LE(wide_off, 400 * 50 / 100);
    }
}

// A 1000 x 800 mask of a ring and slanted bars (1 where `hidden`), as bits of a stencil or as
// grey samples.
std::string RingAndBars(int width, int height, bool bits)
{
    std::string out(bits ? static_cast<std::size_t>((width + 7) / 8) * height
                         : static_cast<std::size_t>(width) * height,
                    '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width - 0.5;
            const double v = ((y + 0.5) / height - 0.5) * height / width;
            const double r = std::hypot(u, v);
            const bool shown =
                (r > 0.2 && r < 0.3) || static_cast<int>((u + v) * 40 + 100) % 3 == 0;
            if (bits) {
                if (!shown)
                    out[static_cast<std::size_t>(y) * ((width + 7) / 8) + x / 8] |=
                        static_cast<char>(0x80 >> (x % 8));
            } else {
                out[static_cast<std::size_t>(y) * width + x] = shown ? '\xff' : '\0';
            }
        }
    }
    return out;
}

TEST(GDIPlusRasterizer, ImageMasksOfOtherSizesAreSeenAtTheirOwnResolution)
{
    // A 50 x 40 indexed image (four colours in blocks of 5 x 4 samples) on a 500 x 400 page
    // under masks of other sizes: each is seen at its own resolution, as in the built-in
    // rasterizer (a mask of more samples than the image is not cut to the image's blocks).
    std::string samples(50 * 40, '\0');
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) samples[y * 50 + x] = static_cast<char>((x / 5 + y / 4) % 4);
    const std::string image =
        "/Type /XObject /Subtype /Image /Width 50 /Height 40 /ColorSpace [/Indexed /DeviceRGB 3 "
        "<c81e1e1e78c8f0c814141414>] /BitsPerComponent 8 ";
    const auto mask = [](int w, int h, bool stencil) {
        return StreamObj(
            "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                std::to_string(h) +
                (stencil ? " /ImageMask true" : " /ColorSpace /DeviceGray /BitsPerComponent 8"),
            RingAndBars(w, h, stencil));
    };
    struct Case {
        const char* name;
        std::string entry;
        std::string mask;
    };
    const Case cases[] = {
        {"a 1000 x 800 stencil mask", "/Mask 6 0 R", mask(1000, 800, true)},
        {"a 1000 x 800 soft mask", "/SMask 6 0 R", mask(1000, 800, false)},
        {"a 730 x 130 soft mask", "/SMask 6 0 R", mask(730, 130, false)},
        {"a 25 x 20 stencil mask", "/Mask 6 0 R", mask(25, 20, true)},
        {"a 2000 x 30 stencil mask", "/Mask 6 0 R", mask(2000, 30, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> objects = {StreamObj(image + c.entry, samples), c.mask};
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(
            "500 0 0 400 0 0 cm /I Do", "/Resources << /XObject << /I 5 0 R >> >>", objects, 500,
            400);
        Page graphics("500 0 0 400 0 0 cm /I Do", "/Resources << /XObject << /I 5 0 R >> >>",
                      objects, 500, 400);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        EXPECT_GT(builtin.Painted(), 500 * 400 / 10);
    }
}

TEST(GDIPlusRasterizer, AMaskOfMoreSamplesThanTheDeviceShowsIsReadAtTheDevicesResolution)
{
    // A 2 x 2 image under a 1-bit soft mask of 20000 x 6000 samples (bars 1000 samples wide,
    // turning over every 1500 rows), drawn small a dozen times and then large: each drawing is
    // as the built-in rasterizer's, and none makes a bitmap of the mask's 120 million samples
    // (which took seconds and half a gigabyte a drawing).
    const int w = 20000;
    const int h = 6000;
    std::string bits(static_cast<std::size_t>(w / 8) * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 8)
            if ((x / 1000 + y / 1500) % 2)
                bits[static_cast<std::size_t>(y) * (w / 8) + x / 8] = '\xff';
    const std::vector<std::string> objects = {
        StreamObj("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace [/Indexed "
                  "/DeviceRGB 1 <c81e1e1e78c8>] /BitsPerComponent 8 /SMask 6 0 R",
                  std::string("\0\1\1\0", 4)),
        StreamObj("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                      std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 1",
                  bits)};
    std::string small;
    for (int i = 0; i < 12; ++i)
        small += "q 40 0 0 12 " + std::to_string(10 + (i % 4) * 45) + " " +
                 std::to_string(10 + (i / 4) * 15) + " cm /I Do Q ";
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"drawn small a dozen times", small},
        {"then large", small + "q 180 0 0 60 0 70 cm /I Do Q"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(
            c.content, "/Resources << /XObject << /I 5 0 R >> >>", objects, 200, 140);
        Page graphics(c.content, "/Resources << /XObject << /I 5 0 R >> >>", objects, 200, 140);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        EXPECT_GT(builtin.Painted(), 12 * 40 * 12 / 3);
        EXPECT_TRUE(graphics.errors.empty());
    }
}

// Rows of samples `row(y)` for y from 0 to `height`, deflated (FlateDecode) as they come.
template <class Row>
std::string DeflateRows(int height, const Row& row)
{
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::string out;
    char chunk[65536];
    const auto put = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.append(chunk, sizeof chunk - z.avail_out);
        } while (z.avail_out == 0);
    };
    for (int y = 0; y < height; ++y) put(row(y), Z_NO_FLUSH);
    put(std::string(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// An image XObject of deflated rows.
template <class Row>
std::string DeflatedImage(int width, int height, const std::string& entries, const Row& row)
{
    return StreamObj("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                         " /Height " + std::to_string(height) + " /Filter /FlateDecode " + entries,
                     DeflateRows(height, row));
}

// A row of `width` bytes rising from 0 to 255.
std::string RampRow(int width)
{
    std::string row(static_cast<std::size_t>(width), '\0');
    for (int x = 0; x < width; ++x) row[x] = static_cast<char>(x * 255 / (width - 1));
    return row;
}

TEST(GDIPlusRasterizer, LargeImagesAreDrawnAveragedUnderTheirMasks)
{
    // An image too large to hold whole that has a mask showed a grey square; it is read row by
    // row into the pixels of its placement with its mask alongside, as the built-in rasterizer
    // draws it: a 17000 x 16000 grey ramp under a 1000 x 1000 ramp as its soft mask over a blue
    // square (as written); a 4200 x 3300 ramp (too large still) under that mask running down and
    // decoded 1 0, under a stencil Mask of another size, colour-keyed, and preblended with a
    // matte under a soft mask of its size; and a small image under a mask too large (of more
    // samples than the image is drawn on, the image of fewer).
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
    const auto ramp = [&](int w, int h, const std::string& entries) {
        return DeflatedImage(w, h, gray + entries, [row = RampRow(w)](int) { return row; });
    };
    const auto down = [&](int w, int h, const std::string& entries) {
        return DeflatedImage(w, h, gray + entries, [w, h](int y) {
            return std::string(static_cast<std::size_t>(w), static_cast<char>(y * 255 / (h - 1)));
        });
    };
    // 4200 x 3300 samples of grey 200 blended with a matte of 0.5 by a mask rising across.
    const int mw = 4200;
    const int mh = 3300;
    const std::string opacity = RampRow(mw);
    std::string blended(static_cast<std::size_t>(mw), '\0');
    for (int x = 0; x < mw; ++x)
        blended[x] = static_cast<char>(
            std::lround(127.5 + (200 - 127.5) * static_cast<std::uint8_t>(opacity[x]) / 255));
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int most_off = 255;  // levels off the built-in rasterizer along the middle row
    };
    const Case cases[] = {
        {"17000 x 16000 under a soft mask of 1000 x 1000",
         {ramp(17000, 16000, "/SMask 6 0 R"), ramp(1000, 1000, "")}},
        {"under a soft mask running down, decoded 1 0",
         {ramp(mw, mh, "/SMask 6 0 R"), down(1000, 1000, "/Decode [1 0]")}},
        {"under a stencil mask of 3000 x 2000",
         {ramp(mw, mh, "/Mask 6 0 R"),
          StreamObj("/Type /XObject /Subtype /Image /Width 3000 /Height 2000 /ImageMask true",
                    RingAndBars(3000, 2000, true))}},
        {"colour-keyed", {ramp(mw, mh, "/Mask [0 100]")}},
        // The matte taken out of the samples it was blended into.
        {"preblended with a matte",
         {DeflatedImage(mw, mh, gray + "/SMask 6 0 R", [&](int) { return blended; }),
          DeflatedImage(mw, mh, gray + "/Matte [0.5]", [&](int) { return opacity; })},
         8},
        {"300 x 200 under a soft mask of 8000 x 6500",
         {StreamObj("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace "
                    "/DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                    Bands(300, 200, 30)),
          down(8000, 6500, "")}},
    };
    const std::string content = "0 0 1 rg 100 100 300 300 re f 400 0 0 400 50 50 cm /I Do";
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(content, resources, c.objects,
                                                                     500, 500);
        Page graphics(content, resources, c.objects, 500, 500);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        EXPECT_TRUE(graphics.errors.empty());
        int most = 0;
        for (int x = 50; x < 450; ++x) {
            const Rgb a = graphics.Rgb(x, 250);
            const Rgb b = builtin.Rgb(x, 250);
            for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(a[i] - b[i]));
        }
        EXPECT_LE(most, c.most_off);
    }
}

TEST(GDIPlusRasterizer, ImagesAreHeldWholeOnlyWhileTheirBitmapsAreSmall)
{
    // An image that would take more than 64 MB held whole, converted and as a bitmap of four
    // bytes a pixel, is read row by row into the pixels of its placement: a 16383 x 16384
    // one-bit image (just under 2^28 samples, held whole in more than a gigabyte, which took 15
    // s), and images just over the bound of one bit, eight bits of grey, RGB and CMYK a pixel
    // (4096 x 3972, 4096 x 3277, 4096 x 2341). Each is drawn as the built-in rasterizer draws
    // it and kept in a bitmap of the pixels it is drawn on; one just under the bound (RGB 4096 x
    // 2340) is kept whole.
    const auto checker = [](int w, int h, const std::string& entries) {
        const int bytes = (w + 7) / 8;
        std::string rows[2] = {std::string(static_cast<std::size_t>(bytes), '\0'),
                               std::string(static_cast<std::size_t>(bytes), '\0')};
        for (int b = 0; b < bytes; ++b) (b * 8 / (w / 2) % 2 ? rows[0] : rows[1])[b] = '\xff';
        return DeflatedImage(w, h, entries, [&, h](int y) { return rows[y / (h / 2) % 2]; });
    };
    const auto colour = [](int w, int h, const std::string& space, int components) {
        return DeflatedImage(w, h, "/ColorSpace " + space + " /BitsPerComponent 8", [=](int y) {
            std::string row(static_cast<std::size_t>(w) * components, '\0');
            for (int x = 0; x < w; ++x) {
                char* p = &row[static_cast<std::size_t>(x) * components];
                p[0] = static_cast<char>(x * 255 / (w - 1));
                p[1] = static_cast<char>(y * 255 / (h - 1));
                p[2] = static_cast<char>(x / 256 % 2 ? 200 : 40);
            }
            return row;
        });
    };
    const std::string one_bit = "/ColorSpace /DeviceGray /BitsPerComponent 1";
    struct Case {
        const char* name;
        std::string image;
        std::size_t kept;  // bytes of the bitmap kept for it
    };
    const std::size_t placed = 4 * 381 * 381;
    const Case cases[] = {
        {"one bit 16383 x 16384", checker(16383, 16384, one_bit), placed},
        {"one bit 4096 x 3972", checker(4096, 3972, one_bit), placed},
        {"grey 4096 x 3277",
         DeflatedImage(4096, 3277, "/ColorSpace /DeviceGray /BitsPerComponent 8",
                       [row = RampRow(4096)](int) { return row; }),
         placed},
        {"RGB 4096 x 2341", colour(4096, 2341, "/DeviceRGB", 3), placed},
        {"CMYK 4096 x 2341", colour(4096, 2341, "/DeviceCMYK", 4), placed},
        {"RGB 4096 x 2340", colour(4096, 2340, "/DeviceRGB", 3), std::size_t(4) * 4096 * 2340},
    };
    const std::string content = "380 0 0 380 10 10 cm /I Do";
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(content, resources, {c.image},
                                                                     400, 400);
        Page graphics(content, resources, {c.image}, 400, 400);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        EXPECT_GT(builtin.Painted(), 380 * 380 / 3);
        EXPECT_EQ(graphics.rasterizer.GetDrawer().GetCachedBitmapBytes(), c.kept);
    }
    // The same 16383 x 16384 samples as a stencil, never kept: drawn as quickly as one column
    // more is.
    const std::string stencil = checker(16383, 16384, "/ImageMask true");
    mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin("0 0 1 rg " + content, resources,
                                                                 {stencil}, 400, 400);
    Page graphics("0 0 1 rg " + content, resources, {stencil}, 400, 400);
    builtin.Draw();
    const std::clock_t start = std::clock();
    graphics.Draw();
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
    EXPECT_LE(OffShare(graphics, builtin), 0.01);
    EXPECT_GT(builtin.Painted(), 380 * 380 / 3);
}

TEST(GDIPlusRasterizer, AnImageReadRowByRowDrawsAsAloneAfterPlacementsOfOtherSizes)
{
    // A grey image just over the bytes held whole (4096 x 3277), read row by row into the
    // pixels of each placement, of stripes 40 samples wide under rows that change every 13,
    // drawn at several sizes: each placement draws as it does alone. A bitmap read into more
    // pixels for a larger placement served the smaller one after it, which then took 9,808 of
    // its 10,000 pixels up to 57 levels off (300 points wide then 100). The bitmaps of each
    // size are kept side by side, so that drawing the sizes by turns reads the image once a size.
    const int w = 4096;
    const int h = 3277;
    const std::string image =
        DeflatedImage(w, h, "/ColorSpace /DeviceGray /BitsPerComponent 8", [](int y) {
            std::string row(static_cast<std::size_t>(w), '\0');
            for (int x = 0; x < w; ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<char>((x * 255 / w + y / 13 * 37 + x / 40 % 2 * 60) & 255);
            return row;
        });
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    // Placed `side` points wide (four fifths of it high) at (x, 10).
    const auto placed = [](int side, int x) {
        return "q " + std::to_string(side) + " 0 0 " + std::to_string(side * 4 / 5) + " " +
               std::to_string(x) + " 10 cm /I Do Q ";
    };
    struct Case {
        std::vector<int> sides;
        std::size_t kept;
    };
    const Case cases[] = {
        {{300, 100}, 2}, {{120, 90}, 2}, {{100, 300}, 2}, {{300, 100, 300, 100, 50}, 3}};
    for (const Case& c : cases) {
        // The last at the left, the others beside it.
        std::string content;
        for (std::size_t i = 0; i + 1 < c.sides.size(); ++i) content += placed(c.sides[i], 330);
        content += placed(c.sides.back(), 10);
        SCOPED_TRACE(content);
        Page p(content, resources, {image}, 640, 260);
        p.Draw();
        EXPECT_TRUE(p.errors.empty());
        EXPECT_EQ(p.rasterizer.GetDrawer().GetCachedBitmapCount(), c.kept);
        // The last placement alone.
        Page alone(placed(c.sides.back(), 10), resources, {image}, 640, 260);
        alone.Draw();
        int differing = 0;
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 320; ++x)
                if (alone.Rgb(x, y) != p.Rgb(x, y)) ++differing;
        EXPECT_GT(alone.Painted(), c.sides.back() * c.sides.back() * 4 / 5 / 2);
        EXPECT_EQ(differing, 0);
    }
}

TEST(GDIPlusRasterizer, AMaskedImageDrawsAsAloneAfterPlacementsOfOtherSizes)
{
    // A 300 x 200 grey image under a 1000 x 700 soft mask of rings, whose pixels are cut to
    // four times the device's for each placement: drawn 600 x 500, 50 x 300 and then 200 x 150,
    // the last placement draws as it does alone. The bitmap of the first, kept beside that of
    // the second, served the last, which took 27,794 pixels up to 31 levels off.
    const std::string image = DeflatedImage(
        300, 200, "/ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 6 0 R", [](int y) {
            std::string row(300, '\0');
            for (int x = 0; x < 300; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<char>((x * 7 + y * 3) & 255);
            return row;
        });
    const std::string mask =
        DeflatedImage(1000, 700, "/ColorSpace /DeviceGray /BitsPerComponent 8", [](int y) {
            std::string row(1000, '\0');
            for (int x = 0; x < 1000; ++x)
                row[static_cast<std::size_t>(x)] =
                    static_cast<char>(((x - 500) * (x - 500) + (y - 350) * (y - 350)) & 255);
            return row;
        });
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    // The last at the left, the others beside it.
    const std::string last = "q 200 0 0 150 20 20 cm /I Do Q ";
    const std::string content =
        "q 600 0 0 500 660 20 cm /I Do Q q 50 0 0 300 300 20 cm /I Do Q " + last;
    Page p(content, resources, {image, mask}, 1280, 540);
    Page alone(last, resources, {image, mask}, 1280, 540);
    p.Draw();
    alone.Draw();
    EXPECT_TRUE(p.errors.empty());
    int differing = 0;
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 260; ++x)
            if (alone.Rgb(x, y) != p.Rgb(x, y)) ++differing;
    EXPECT_GT(alone.Painted(), 200 * 150 / 2);
    EXPECT_EQ(differing, 0);
}

// Row `y` of a one-bit image `width` samples wide in bands that widen across and down, so that
// no two places of it look alike: sample (x, y) is set where isqrt((x + shift) / 32) +
// isqrt(y / 32) is odd (bands at least 32 samples wide).
std::string WideningBands(int width, int y, int shift = 0)
{
    const auto isqrt = [](int v) { return static_cast<int>(std::sqrt(static_cast<double>(v))); };
    std::string row(static_cast<std::size_t>(width + 7) / 8, '\0');
    const int down = isqrt(y / 32);
    for (int x = 0; x < width; ++x)
        if ((isqrt((x + shift) / 32) + down) % 2)
            row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    return row;
}

TEST(GDIPlusRasterizer, ImagesReadRowByRowAreReadOnlyWhereThePageAndTheClipShowThem)
{
    // 5000 x 4000 one-bit images, more samples than are held whole, over a blue square: placed
    // 2000 x 1600 points of which 150 x 150 lie on a 200 x 200 page (upright, flipped, turned a
    // quarter, slanted), and on the page inside a clip or a form's box of 50 x 50. Each was read
    // into a bitmap of its whole placement (2001 x 1601 pixels, 12.8 MB, or 181 x 181 on the
    // page); it is read only where the page and the clip show it, with a margin, and drawn as the
    // built-in rasterizer draws it. Kinds: grey, colour-keyed, under a soft mask or a Mask stream
    // (which are read alongside only there too), a stencil, an inline stencil and a stencil
    // painted with a pattern (never kept).
    // A bitmap kept for one clip is not drawn for another that shows other pixels, and an image
    // outside the clip or the form's box is not read at all.
    const std::string image = "/ColorSpace /DeviceGray /BitsPerComponent 1";
    const auto bands = [](int w, int h, const std::string& entries, int shift = 0) {
        return DeflatedImage(w, h, entries, [=](int y) { return WideningBands(w, y, shift); });
    };
    const std::string grey = bands(5000, 4000, image);
    const std::string keyed = bands(5000, 4000, image + " /Mask [0 0]");
    const std::string soft = bands(5000, 4000, image + " /SMask 6 0 R");
    const std::string ramp =
        DeflatedImage(2500, 2000, "/ColorSpace /DeviceGray /BitsPerComponent 8",
                      [row = RampRow(2500)](int) { return row; });
    const std::string masked = bands(5000, 4000, image + " /Mask 6 0 R");
    const std::string mask = bands(5000, 4000, "/ImageMask true", 700);
    const std::string stencil = bands(5000, 4000, "/ImageMask true");
    const std::string inline_stencil =
        "BI /W 5000 /H 4000 /IM true /F /Fl ID " +
        DeflateRows(4000, [](int y) { return WideningBands(5000, y); }) + " EI";
    const std::string cell = StreamObj(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] "
        "/XStep 20 /YStep 20 /Resources << >>",
        "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 10 10 re f");
    // 4200 x 3300 samples of grey 200 blended with a matte of 0.5 by a soft mask rising and
    // falling across between 0 and 255 every 510 samples (every part of it shows the half
    // opacities where a matte left in is seen most), whose matte is taken out along the mask's
    // rows from the first.
    std::string opacity(4200, '\0');
    for (int x = 0; x < 4200; ++x)
        opacity[x] = static_cast<char>(x % 510 < 255 ? x % 510 : 510 - x % 510);
    std::string blended(4200, '\0');
    for (int x = 0; x < 4200; ++x)
        blended[x] = static_cast<char>(
            std::lround(127.5 + (200 - 127.5) * static_cast<std::uint8_t>(opacity[x]) / 255));
    const std::string grey8 = "/ColorSpace /DeviceGray /BitsPerComponent 8 ";
    const std::vector<std::string> matte = {
        DeflatedImage(4200, 3300, grey8 + "/SMask 6 0 R", [&](int) { return blended; }),
        DeflatedImage(4200, 3300, grey8 + "/Matte [0.5]", [&](int) { return opacity; })};
    const std::string off = "2000 0 0 1600 -1850 -1450 cm ";
    const std::string flipped = "2000 0 0 -1600 -1850 150 cm ";
    const std::string turned = "0 1600 -2000 0 150 -1450 cm ";
    const std::string slanted = "2000 0 500 1600 -2300 -1450 cm ";
    const std::string clipped = "60 60 50 50 re W n 180 0 0 180 10 10 cm ";
    const std::string form = "/F Do";
    // One placement in two clips, the second showing other pixels than the first kept.
    const std::string two_clips =
        "0 0 60 60 re W n 180 0 0 180 10 10 cm /I Do Q q 120 120 60 60 "
        "re W n 180 0 0 180 10 10 cm ";
    struct Case {
        const char* name;
        std::string placement;  // ends in a cm, or draws the form
        std::vector<std::string> objects;
        std::size_t most_kept;  // bytes of the bitmap kept
        std::string drawn = "/I Do";
        std::string fill = "";
        std::string form_box = "[60 60 110 110]";
        int most_off = 255;  // levels off the built-in rasterizer
    };
    const std::size_t page = 4 * 240 * 240;
    const std::size_t box = 4 * 100 * 100;
    const Case cases[] = {
        {"grey, off the page", off, {grey}, page},
        {"grey, off the page flipped", flipped, {grey}, page},
        {"grey, off the page turned", turned, {grey}, page},
        {"grey, off the page slanted", slanted, {grey}, 4 * 400 * 240},
        {"grey, in a clip", clipped, {grey}, box},
        {"grey, in a form's box", form, {grey}, box},
        {"grey, in two clips", two_clips, {grey}, box},
        // Nothing of it is read, nor kept.
        {"grey, outside a form's box", form, {grey}, 0, "/I Do", "", "[160 160 190 190]"},
        {"grey, outside the clip", "170 0 30 30 re W n 100 0 0 100 10 10 cm ", {grey}, 0},
        {"colour-keyed, off the page", off, {keyed}, page},
        {"colour-keyed, in a clip", clipped, {keyed}, box},
        {"under a soft mask, off the page flipped", flipped, {soft, ramp}, page},
        {"under a soft mask, in a form's box", form, {soft, ramp}, box},
        {"under a Mask stream, off the page turned", turned, {masked, mask}, page},
        {"under a Mask stream, in a clip", clipped, {masked, mask}, box},
        {"a stencil, off the page slanted", slanted, {stencil}, 0, "/I Do", "0 0.5 0 rg "},
        {"a stencil, in a form's box", form, {stencil}, 0, "/I Do", "0 0.5 0 rg "},
        {"an inline stencil, off the page flipped", flipped, {}, 0, inline_stencil, "0 0.5 0 rg "},
        {"an inline stencil, in a clip", clipped, {}, 0, inline_stencil, "0 0.5 0 rg "},
        {"a stencil painted with a pattern, off the page flipped",
         flipped,
         {stencil},
         0,
         "/I Do",
         "/Pattern cs /P scn "},
        {"preblended with a matte, off the page turned", turned, matte, page, "/I Do", "", "", 8},
        {"preblended with a matte, in a clip", clipped, matte, box, "/I Do", "", "", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> objects = c.objects;
        std::string content = "0 0 1 rg 20 20 160 160 re f " + c.fill + "q " + c.placement;
        std::string xobjects = "/I 5 0 R";
        if (c.placement == form) {
            // The form after the image's objects.
            xobjects = "/F " + std::to_string(5 + objects.size()) + " 0 R";
            objects.push_back(StreamObj("/Type /XObject /Subtype /Form /BBox " + c.form_box +
                                            " /Resources << /XObject << /I 5 0 R >> >>",
                                        c.fill + "140 0 0 140 10 10 cm /I Do"));
        } else {
            content += c.drawn;
        }
        // The pattern last.
        const std::string resources = "/Resources << /XObject << " + xobjects +
                                      " >> /Pattern << /P " + std::to_string(5 + objects.size()) +
                                      " 0 R >> >>";
        objects.push_back(cell);
        content += " Q";
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(content, resources, objects,
                                                                     200, 200);
        Page graphics(content, resources, objects, 200, 200);
        builtin.Draw();
        graphics.Draw();
        EXPECT_LE(OffShare(graphics, builtin), 0.01);
        int most = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const Rgb a = graphics.Rgb(x, y);
                const Rgb b = builtin.Rgb(x, y);
                for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(a[i] - b[i]));
            }
        }
        EXPECT_LE(most, c.most_off);
        EXPECT_TRUE(graphics.errors.empty());
        EXPECT_LE(graphics.rasterizer.GetDrawer().GetCachedBitmapBytes(), c.most_kept);
        if (c.most_kept > 0) {
            EXPECT_EQ(graphics.rasterizer.GetDrawer().GetCachedBitmapCount(), 1u);
        }
    }
}

TEST(GDIPlusRasterizer, APartOfAnImageReadRowByRowIsDrawnAsTheWholeImageIs)
{
    // The bitmap of the part the page shows, with its margin, is drawn where the whole image's
    // pixels would be: a 5000 x 4000 grey image (smoothed, a sample being 0.4 pixels) placed
    // mostly off the page, upright, flipped, turned a quarter and slanted, drawn from the part
    // read for it and from the bitmap of the whole image kept from a drawing of all of it on
    // the page before: the two within a few levels of each other everywhere, also at the
    // page's edges, which a drawing of too small a part reads past.
    // Samples of every shade, no two neighbours alike, so that a pixel read from the wrong
    // place shows.
    const std::vector<std::string> grey = {
        DeflatedImage(5000, 4000, "/ColorSpace /DeviceGray /BitsPerComponent 8", [](int y) {
            std::string row(5000, '\0');
            for (int x = 0; x < 5000; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<char>((x * 97 + y * 57) % 251);
            return row;
        })};
    struct Case {
        const char* name;
        std::string whole;  // a placement of all of it on the page
        std::string off;    // the same mostly off the page
        int width;          // the page's
    };
    const Case cases[] = {
        {"upright", "2000 0 0 1600 0 0", "2000 0 0 1600 -1850 -1450", 2000},
        {"flipped", "2000 0 0 -1600 0 1600", "2000 0 0 -1600 -1850 150", 2000},
        {"turned", "0 1600 -2000 0 2000 0", "0 1600 -2000 0 150 -1450", 2000},
        {"slanted", "2000 0 500 1600 0 0", "2000 0 500 1600 -2300 -1450", 2500},
    };
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string drawn = "0 0 1 rg 20 20 160 160 re f q " + c.off + " cm /I Do Q";
        Page part(drawn, resources, grey, c.width, 1600);
        Page whole("q " + c.whole + " cm /I Do Q 1 1 1 rg 0 0 " + std::to_string(c.width) +
                       " 1600 re f " + drawn,
                   resources, grey, c.width, 1600);
        part.Draw();
        whole.Draw();
        // The second drawing of `whole` was made from the bitmap of all the image's pixels (2001
        // x 1601 or so), that of `part` from a bitmap of the shown part.
        EXPECT_GT(whole.rasterizer.GetDrawer().GetCachedBitmapBytes(), std::size_t(12) << 20);
        EXPECT_LT(part.rasterizer.GetDrawer().GetCachedBitmapBytes(), std::size_t(1) << 20);
        int most = 0;
        for (int y = 0; y < 1600; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const Rgb a = part.Rgb(x, y);
                const Rgb b = whole.Rgb(x, y);
                for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(a[i] - b[i]));
            }
        }
        EXPECT_LE(most, 2);
        EXPECT_GT(part.Painted(), 150 * 150 / 4);
    }
}

TEST(GDIPlusRasterizer, AMaskStreamThatIsAnImageMaskIsReadAtOneBitASampleWhateverItsDepthSays)
{
    // A 5000 x 4000 one-bit image under a Mask stream that is an image mask of the same size,
    // read row by row off the page: its samples are single bits, also where the stream says
    // /BitsPerComponent 8, as mutool and pdftoppm read it (their pictures agree). Its window's
    // rows of bits were read as bytes, a sample each: 34% of the page off both peers.
    const std::string image = "/ColorSpace /DeviceGray /BitsPerComponent 1 /Mask 6 0 R";
    const auto bands = [](const std::string& entries, int shift) {
        return DeflatedImage(5000, 4000, entries,
                             [=](int y) { return WideningBands(5000, y, shift); });
    };
    const std::string grey = bands(image, 0);
    const std::string drawn =
        "0 0 1 rg 20 20 160 160 re f q 2000 0 0 1600 -1851.3 -1450 cm /I Do Q";
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    Page plain(drawn, resources, {grey, bands("/ImageMask true", 700)}, 200, 200);
    plain.Draw();
    for (const char* depth : {"/BitsPerComponent 8", "/BitsPerComponent 4"}) {
        SCOPED_TRACE(depth);
        Page deep(drawn, resources, {grey, bands(std::string("/ImageMask true ") + depth, 700)},
                  200, 200);
        deep.Draw();
        EXPECT_TRUE(deep.errors.empty());
        EXPECT_LE(OffShare(deep, plain), 0.0);
    }
}

TEST(GDIPlusRasterizer, AHugeImageMostlyOffThePageTakesWhatItsShownPartTakes)
{
    // A 16000 x 16000 one-bit image over an 18000-point square of which 110 x 110 points lie on
    // a 110 x 110 page was read into a bitmap of the whole square: 7 s and 984 MB (colour-keyed
    // 13 s, under a soft mask 10 s, under a Mask stream 9 s). Only the rows and columns the page
    // shows are converted now, and no row after the last of them is read: its first rows
    // (upright) or its last (flipped, all its data decoded) take a fraction of a second.
    // Checkers of squares of 10 samples (11.25 points), the mask's a quarter square aside.
    const int side = 16000;
    const auto checker_row = [side](int phase) {
        std::string row(static_cast<std::size_t>(side / 8), '\0');
        for (int x = 0; x < side; ++x)
            if ((x / 10 + phase) % 2) row[static_cast<std::size_t>(x / 8)] |= char(0x80 >> (x % 8));
        return row;
    };
    const std::string rows[2] = {checker_row(0), checker_row(1)};
    const auto image = [&](const std::string& entries, int shift) {
        return DeflatedImage(side, side, entries,
                             [&, shift](int y) { return rows[((y + shift) / 10) % 2]; });
    };
    const std::string grey = "/ColorSpace /DeviceGray /BitsPerComponent 1";
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        std::string fill = "";
    };
    const Case cases[] = {
        {"grey", {image(grey, 0)}},
        {"colour-keyed", {image(grey + " /Mask [0 0]", 0)}},
        {"under a soft mask", {image(grey + " /SMask 6 0 R", 0), image(grey, 3)}},
        {"under a Mask stream", {image(grey + " /Mask 6 0 R", 0), image("/ImageMask true", 3)}},
        {"a stencil", {image("/ImageMask true", 0)}, "0 0 1 rg "},
    };
    for (const Case& c : cases) {
        for (const char* placement :
             {"18000 0 0 18000 -17890 -17890 cm", "18000 0 0 -18000 -17890 110 cm"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + placement);
            Page graphics("1 0 0 rg 0 0 110 110 re f " + c.fill + placement + " /I Do",
                          "/Resources << /XObject << /I 5 0 R >> >>", c.objects, 110, 110);
            const std::clock_t start = std::clock();
            graphics.Draw();
            EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 5.0);
            EXPECT_TRUE(graphics.errors.empty());
            // The squares are drawn: two colours at least (the image's, or the red beneath where
            // it is clear), each on a tenth of the page or more.
            std::map<Rgb, int> colours;
            for (int y = 0; y < 110; ++y)
                for (int x = 0; x < 110; ++x) ++colours[graphics.Rgb(x, y)];
            EXPECT_GE(std::count_if(colours.begin(), colours.end(),
                                    [](const auto& c) { return c.second >= 110 * 110 / 10; }),
                      2);
        }
    }
}

TEST(GDIPlusRasterizer, TheEndOfAVeryLongImageIsReadAtTheDevicesResolution)
{
    // An image of a side longer than the library draws whole was read into at most 32766
    // pixels over the whole side, however little of it the page shows: the last 150 samples of
    // a W x 1 image, one a point, orange but for its last 100 samples, black, showed the black
    // blended into the orange on a band of 31 pixels at W = 10^6, 64 at 2^21, and at 4 x 10^6
    // not at all. The part shown is read at the device's resolution: orange on pixels 0-49 and
    // black from 50, as the built-in rasterizer draws it; across, down and turned, a stencil
    // mask, a colour-keyed image and one under a soft mask.
    const std::string orange("\xff\x8c\x00", 3);
    const std::string black(3, '\0');
    const std::string rgb8 = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const auto across = [&](int w, const std::string& more = "") {
        std::string samples;
        samples.reserve(static_cast<std::size_t>(w) * 3);
        for (int x = 0; x < w; ++x) samples += x < w - 100 ? orange : black;
        return DeflatedImage(w, 1, rgb8 + more, [&](int) { return samples; });
    };
    const auto down = [&](int h) {
        return DeflatedImage(1, h, rgb8, [&](int y) { return y < h - 100 ? orange : black; });
    };
    // One bit a sample: 0 paints, the last 100 samples (W a multiple of 8).
    const auto stencil = [&](int w) {
        std::string samples(static_cast<std::size_t>(w / 8), '\xff');
        for (int x = w - 100; x < w; ++x)
            samples[static_cast<std::size_t>(x / 8)] &= static_cast<char>(~(0x80 >> (x % 8)));
        return DeflatedImage(w, 1, "/ImageMask true", [&](int) { return samples; });
    };
    const auto opaque = [&](int w) {
        const std::string samples(static_cast<std::size_t>(w), '\xff');
        return DeflatedImage(w, 1, "/ColorSpace /DeviceGray /BitsPerComponent 8",
                             [&](int) { return samples; });
    };
    const auto placed = [](int w) {
        return "q " + std::to_string(w) + " 0 0 100 " + std::to_string(150 - w) + " 50 cm /I Do Q";
    };
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> objects;
        bool upright = false;
    };
    const Case cases[] = {
        {"10^6 across", placed(1000000), {across(1000000)}},
        {"10^6 across twice, the second from the kept bitmap",
         placed(1000000) + " " + placed(1000000),
         {across(1000000)}},
        {"2^21 across", placed(2097152), {across(2097152)}},
        {"4 x 10^6 across", placed(4000000), {across(4000000)}},
        {"10^6 down", "q 100 0 0 1000000 50 50 cm /I Do Q", {down(1000000)}, true},
        {"4 x 10^6 down", "q 100 0 0 4000000 50 50 cm /I Do Q", {down(4000000)}, true},
        {"10^6 across turned a quarter",
         "q 0 -1000000 -100 0 150 1000050 cm /I Do Q",
         {across(1000000)},
         true},
        {"a stencil of 2^21",
         "1 0.549 0 rg 0 50 150 100 re f 0 g " + placed(2097152),
         {stencil(2097152)}},
        {"colour-keyed, 10^6", placed(1000000), {across(1000000, " /Mask [1 1 1 1 1 1]")}},
        {"under a soft mask, 10^6",
         placed(1000000),
         {across(1000000, " /SMask 6 0 R"), opaque(1000000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BothPages both(c.content, "/Resources << /XObject << /I 5 0 R >> >>", c.objects, 200, 200);
        EXPECT_LE(OffShare(both.graphics, both.builtin), 0.001);
        for (const auto* page : {&both.builtin.out, &both.graphics.out}) {
            const auto at = [&](int along) {
                const int x = c.upright ? 100 : along;
                // Rows from the page's foot.
                const int y = c.upright ? 199 - along : 100;
                const std::uint8_t* p = page->data() + (static_cast<std::size_t>(y) * 200 + x) * 4;
                return Rgb{p[2], p[1], p[0]};
            };
            EXPECT_NEAR(at(49)[1], 140, 2);
            EXPECT_EQ(at(50), kBlack);
        }
        EXPECT_TRUE(both.graphics.errors.empty());
        // The part read is kept for the image's next placements that show no more of it.
        EXPECT_EQ(both.graphics.rasterizer.GetDrawer().GetCachedBitmapCount(),
                  c.objects[0].find("/ImageMask") == std::string::npos ? 1u : 0u);
    }
}

// Whether sample i along a side of the grid of the issue's recipe lies on one of its black
// lines, two samples wide every 25.
bool OnGridLine(int i) { return i % 25 < 2; }

// The rows of an n x n grid (first row first), each kind made once: `repeat` bytes `on` a sample
// on the lines and `off` between them; or one bit a sample, set between the lines (`bits`).
class GridRows {
public:
    GridRows(int n, char on, char off, int repeat = 1, bool bits = false)
    {
        for (int k = 0; k < 2; ++k) {
            std::string& row = k ? m_open : m_line;
            row.assign(static_cast<std::size_t>(bits ? (n + 7) / 8 : n * repeat), '\0');
            for (int x = 0; x < n; ++x) {
                const bool line = k == 0 || OnGridLine(x);
                if (bits && !line)
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
                for (int i = 0; !bits && i < repeat; ++i)
                    row[static_cast<std::size_t>(x * repeat + i)] = line ? on : off;
            }
        }
    }
    const std::string& operator()(int y) const { return OnGridLine(y) ? m_line : m_open; }

private:
    std::string m_line;
    std::string m_open;
};

TEST(GDIPlusRasterizer, ImagesDrawnManyTimesSmallerAverageTheSamplesUnderEachPixel)
{
    // The library's smoothing averages at most 16 bitmap pixels a device pixel along a side,
    // about its middle, and none of the rest of a wider footprint: a 2000 x 2000 grey image of
    // black lines 2 samples wide every 25 drawn 30 points wide at 72 dpi (as written, 67 samples
    // a pixel) showed as a coarse grid, pixels up to 39 levels off the grid's mean of 215.8
    // (the built-in rasterizer within 3); drawn exactly 20 times smaller (100 points), pixels
    // up to 48 levels off the mean of the 20 x 20 samples each covers. Such an image is read
    // reduced into blocks the library averages whole: each pixel is the mean of its footprint,
    // for every source: grey of 1, 8 and 16 bits, RGB, Indexed, JPEG, JBIG2, colour-keyed, an
    // inline image, a stencil mask, an image under a soft mask or a stencil Mask; turned,
    // slanted, clipped, and again from the kept bitmap, which is kept beside one of the image
    // drawn larger.
    const int n = 2000;
    const std::string size = "/Width 2000 /Height 2000 ";
    const GridRows gray_rows(n, '\0', '\xff');
    const GridRows bit_rows(n, '\0', '\0', 1, true);
    const GridRows rgb_rows(n, '\0', '\xff', 3);
    const auto gray = [&](const std::string& entries) {
        return DeflatedImage(n, n, size + "/ColorSpace /DeviceGray /BitsPerComponent 8 " + entries,
                             gray_rows);
    };
    const auto bits = [&](const std::string& entries) {
        return DeflatedImage(n, n, size + entries, bit_rows);
    };
    std::string rgb;
    for (int y = 0; y < n; ++y) rgb += rgb_rows(y);
    // JBIG2 sets the black samples.
    namespace jb = mvn::test::jbig2;
    jb::Image lines(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) lines.Set(x, y, OnGridLine(x) || OnGridLine(y));
    jb::Segment page;
    page.type = 48;
    page.data = jb::PageInfo(n, n);
    jb::Segment region;
    region.number = 1;
    region.type = 38;
    region.data = jb::GenericRegionData(lines, 0, 0, 0, true);
    jb::Bytes jbig2;
    for (const jb::Segment* seg : {&page, &region}) jb::Append(jbig2, jb::SegmentBytes(*seg));
    // The grid's opacity: the lines opaque.
    const std::string opacity = DeflatedImage(
        n, n, size + "/ColorSpace /DeviceGray /BitsPerComponent 8", GridRows(n, '\xff', '\0'));
    const auto black = [&](const std::string& entries) {
        return DeflatedImage(n, n, size + "/ColorSpace /DeviceGray /BitsPerComponent 8 " + entries,
                             GridRows(n, '\0', '\0'));
    };
    const std::string inline_image =
        "BI /W 2000 /H 2000 /CS /G /BPC 1 /F /Fl ID " + DeflateRows(n, bit_rows) + " EI";
    struct Source {
        const char* name;
        std::vector<std::string> objects;  // the image is 5 0 R
        std::string inline_image;          // drawn in its place
        int tolerance;                     // levels off a footprint's mean
    };
    const Source sources[] = {
        {"grey, 8 bits (as written)", {gray("")}, "", 1},
        {"grey, 1 bit", {bits("/ColorSpace /DeviceGray /BitsPerComponent 1")}, "", 1},
        {"grey, 16 bits",
         {DeflatedImage(n, n, size + "/ColorSpace /DeviceGray /BitsPerComponent 16",
                        GridRows(n, '\0', '\xff', 2))},
         "",
         1},
        {"RGB",
         {DeflatedImage(n, n, size + "/ColorSpace /DeviceRGB /BitsPerComponent 8", rgb_rows)},
         "",
         1},
        {"Indexed",
         {DeflatedImage(n, n,
                        size + "/ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] "
                               "/BitsPerComponent 8",
                        GridRows(n, '\0', '\1'))},
         "",
         1},
        {"JPEG",
         {StreamObj("/Type /XObject /Subtype /Image " + size +
                        "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                    mvn::test::Jpeg(rgb, n, n))},
         "",
         4},
        {"JBIG2",
         {StreamObj("/Type /XObject /Subtype /Image " + size +
                        "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                    std::string(jbig2.begin(), jbig2.end()))},
         "",
         1},
        {"colour-keyed", {gray("/Mask [200 255]")}, "", 1},
        {"inline", {}, inline_image, 1},
        {"a stencil mask", {bits("/ImageMask true")}, "", 1},
        {"under a soft mask", {black("/SMask 6 0 R"), opacity}, "", 1},
        {"under a stencil Mask", {black("/Mask 6 0 R"), bits("/ImageMask true")}, "", 1},
    };
    const std::string resources = "/Resources << /XObject << /I 5 0 R >> >>";
    const auto draw = [](const Source& s, const std::string& cm) {
        return "q " + cm + " cm " + (s.inline_image.empty() ? "/I Do" : s.inline_image) + " Q ";
    };
    // The mean of the footprint of pixel (x, y) (rows from the page's foot) of the image drawn
    // over a 100-point page: the 20 x 20 samples under it (rows from the image's top).
    const auto footprint = [](int x, int y) {
        double across = 0;
        double down = 0;
        for (int i = 0; i < 20; ++i) {
            across += OnGridLine(20 * x + i);
            down += OnGridLine(20 * (99 - y) + i);
        }
        return 255 * (1 - across / 20) * (1 - down / 20);
    };
    // The pixels of a 100-point page (rows from its foot) whose centres lie within the image's
    // square placed by `cm`, away from its edges (and inside `clip`, a box on the device).
    const auto inside = [](const mvn::Common::Matrix2D& cm, const std::vector<double>& clip, int x,
                           int y) {
        double u = x + 0.5;
        double v = y + 0.5;
        if (!clip.empty() && (u < clip[0] || u > clip[2] || v < clip[1] || v > clip[3]))
            return false;
        cm.Inverse().Mult(u, v);
        return u > 0.1 && u < 0.9 && v > 0.1 && v < 0.9;
    };
    // The grid's mean: 215.8.
    const double mean = 255 * (23.0 / 25) * (23.0 / 25);
    const auto off_mean = [&](const Page& p, const mvn::Common::Matrix2D& cm,
                              const std::vector<double>& clip) {
        int worst = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (inside(cm, clip, x, y))
                    for (const int c : p.Rgb(x, y))
                        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(c - mean))));
        return worst;
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        Page small("0 g " + draw(s, "30 0 0 30 35 35"), resources, s.objects, 100, 100);
        small.Draw();
        EXPECT_TRUE(small.errors.empty());
        EXPECT_LE(off_mean(small, mvn::Common::Matrix2D(30, 0, 0, 30, 35, 35), {}),
                  std::max(10, s.tolerance));
        Page exact("0 g " + draw(s, "100 0 0 100 0 0"), resources, s.objects, 100, 100);
        exact.Draw();
        int worst = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                for (const int c : exact.Rgb(x, y))
                    worst = std::max(worst,
                                     static_cast<int>(std::lround(std::fabs(c - footprint(x, y)))));
        EXPECT_LE(worst, s.tolerance);
    }
    // Placements of the recipe's image, of a stencil mask and of an image under a soft mask:
    // each drawn in turn (the page painted white between), the last checked.
    const auto cm = [](const mvn::Common::Matrix2D& m) {
        char text[200];
        std::snprintf(text, sizeof text, "%.6f %.6f %.6f %.6f %.6f %.6f", m.m_a, m.m_b, m.m_c,
                      m.m_d, m.m_h, m.m_v);
        return std::string(text);
    };
    const double c = 30 * std::cos(std::numbers::pi / 6);
    const double t = 30 * std::sin(std::numbers::pi / 6);
    const mvn::Common::Matrix2D upright(30, 0, 0, 30, 35, 35);
    const mvn::Common::Matrix2D turned(c, t, -t, c, 50 - (c - t) / 2, 50 - (c + t) / 2);
    const mvn::Common::Matrix2D slanted(30, 0, 15, 30, 28, 35);
    const mvn::Common::Matrix2D lifted(30, 15, 0, 30, 35, 28);
    struct Placement {
        const char* name;
        std::vector<mvn::Common::Matrix2D> drawn;
        std::vector<double> clip;  // x1 y1 x2 y2 on the device, or none
        std::size_t kept;          // bitmaps kept after
    };
    const mvn::Common::Matrix2D larger(150, 0, 0, 150, -25, -25);
    const Placement placements[] = {
        {"turned", {turned}, {}, 1},
        {"slanted", {slanted}, {}, 1},
        {"slanted up", {lifted}, {}, 1},
        {"clipped", {upright}, {40, 42, 53, 53}, 1},
        // The bitmap kept for a placement 5 times larger, which the library would average
        // only in part here, does not serve; both are kept, and each serves its placement
        // again.
        {"after one 5 times larger", {larger, upright}, {}, 2},
        {"after one 5 times larger and both again", {larger, upright, larger, upright}, {}, 2},
        // One of the same size serves; one read reduced for a size half again as large (or
        // twice as large) does not, its blocks fitting the pixels of that size, and the image is
        // read again, so that each draws as it does alone; the bitmaps of both sizes are kept.
        {"twice", {upright, upright}, {}, 1},
        {"after one twice as large", {mvn::Common::Matrix2D(60, 0, 0, 60, 20, 20), upright}, {}, 2},
        {"after one half again as large",
         {mvn::Common::Matrix2D(45, 0, 0, 45, 27.5, 27.5), upright},
         {},
         2},
    };
    for (const std::size_t source : {0u, 9u, 10u}) {
        const Source& s = sources[source];
        for (const Placement& at : placements) {
            SCOPED_TRACE(std::string(s.name) + ", " + at.name);
            const auto placed = [&](const mvn::Common::Matrix2D& m) {
                std::string content = "1 g 0 0 100 100 re f 0 g ";
                if (!at.clip.empty())
                    content += "q " + std::to_string(at.clip[0]) + " " +
                               std::to_string(at.clip[1]) + " " +
                               std::to_string(at.clip[2] - at.clip[0]) + " " +
                               std::to_string(at.clip[3] - at.clip[1]) + " re W n ";
                content += draw(s, cm(m));
                if (!at.clip.empty()) content += "Q ";
                return content;
            };
            std::string content;
            for (const mvn::Common::Matrix2D& m : at.drawn) content += placed(m);
            Page p(content, resources, s.objects, 100, 100);
            p.Draw();
            EXPECT_TRUE(p.errors.empty());
            EXPECT_LE(off_mean(p, at.drawn.back(), at.clip), 10);
            // The last placement draws as it does alone.
            if (at.drawn.size() > 1) {
                Page a(placed(at.drawn.back()), resources, s.objects, 100, 100);
                a.Draw();
                int differing = 0;
                for (int y = 0; y < 100; ++y)
                    for (int x = 0; x < 100; ++x)
                        if (a.Rgb(x, y) != p.Rgb(x, y)) ++differing;
                EXPECT_EQ(differing, 0);
            }
            // Stencil masks are not kept.
            EXPECT_EQ(p.rasterizer.GetDrawer().GetCachedBitmapCount(), source == 9 ? 0u : at.kept);
        }
    }
}

TEST(GDIPlusRasterizer, UprightImagesCoverTheWholePixelsTheirEdgesReach)
{
    // An image standing upright, or nearly, covers whole pixels as in the built-in rasterizer:
    // from the pixel its low edge is in to the one its high edge reaches a tenth into, at least
    // one, its samples staying where they fall. A line drawn as an image one sample high,
    // thinner than a pixel or off whole pixels, stays black. The inline mask under
    // 180 0 0 -0.48 10 25 cm (as written; rows 24.52 to 25 on the device, which is the page
    // here) paints row 24 from column 10 to 189.
    const std::string mask = std::string("BI /W 8 /H 1 /IM true ID ") + '\0' + " EI";
    const std::string gray = "BI /W 8 /H 1 /CS /G /BPC 8 ID " + std::string(8, '\0') + " EI";
    // White, black, black, white: samples of two pixels from column 10.6.
    const std::string framed =
        "BI /W 4 /H 1 /CS /G /BPC 8 ID \xff" + std::string(2, '\0') + "\xff EI";
    const std::string pattern = "/Resources << /Pattern << /P 5 0 R >> >>";
    const std::vector<std::string> cell = {
        StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
                  "/Resources << >>",
                  "0 g 0 0 4 4 re f")};
    struct Case {
        const char* name;
        std::string content;
        int x1, y1, x2, y2;  // the pixels painted black, inclusive
        int slant = 0;       // columns beyond x1 and x2 on a slanted edge, left unchecked
        std::string resources = "";
        std::vector<std::string> objects = {};
    };
    const Case cases[] = {
        {"a mask one sample high (as written)", "0 g q 180 0 0 -0.48 10 25 cm " + mask + " Q", 10,
         24, 189, 24},
        {"the same upside down", "0 g q 180 0 0 0.48 10 24.52 cm " + mask + " Q", 10, 24, 189, 24},
        {"straddling two rows", "0 g q 180 0 0 0.48 10 24.8 cm " + mask + " Q", 10, 24, 189, 25},
        {"reaching less than a tenth into the next row",
         "0 g q 180 0 0 0.3 10 24.75 cm " + mask + " Q", 10, 24, 189, 24},
        {"one pixel high from the middle of a row", "0 g q 180 0 0 1 10 24.5 cm " + mask + " Q", 10,
         24, 189, 25},
        {"two and a half pixels high from the middle of a row",
         "0 g q 180 0 0 2.5 10.5 20.5 cm " + mask + " Q", 10, 20, 190, 22},
        {"a gray image one sample high", "q 180 0 0 -0.48 10 25 cm " + gray + " Q", 10, 24, 189,
         24},
        {"samples where they fall, the edge ones over the pixels added",
         "q 8 0 0 19.6 10.6 10.2 cm " + framed + " Q", 13, 10, 16, 29},
        {"a mask painted with a pattern",
         "/Pattern cs /P scn q 180 0 0 -0.48 10 25 cm " + mask + " Q", 10, 24, 189, 24, 0, pattern,
         cell},
        {"a mask one sample wide", "0 g q 0 40 0.3 0 99.6 5 cm " + mask + " Q", 99, 5, 99, 44},
        {"a mask turned a quarter", "0 g q 0 0.4 -180 0 190 25.3 cm " + mask + " Q", 10, 25, 189,
         25},
        {"a mask all but upright", "0 g q 180 0.000001 0 -0.48 10 25 cm " + mask + " Q", 10, 24,
         189, 24},
        {"a mask sheared along its length", "0 g q 180 0 2 0.48 10 24.52 cm " + mask + " Q", 12, 24,
         189, 24, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::BasicDocPage<mvn::PDF::BuiltInRasterizer> builtin(c.content, c.resources,
                                                                     c.objects, 200, 50);
        Page graphics(c.content, c.resources, c.objects, 200, 50);
        builtin.Draw();
        graphics.Draw();
        int wrong = 0;
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 200; ++x) {
                const bool row = y >= c.y1 && y <= c.y2;
                const int beyond = x < c.x1 ? c.x1 - x : x - c.x2;  // columns past the ends
                if (row && beyond > 0 && beyond <= c.slant) continue;
                const bool black = row && beyond <= 0;
                const Rgb rgb = graphics.Rgb(x, y);
                if (black ? rgb[0] > 64 : rgb != kWhite) {
                    if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(OffShare(graphics, builtin), 0);
    }
}

TEST(GDIPlusRasterizer, ImagesAreSmoothedByTheInterpolationRule)
{
    // A black and a white sample drawn 20 pixels each: sharp at the seam or a ramp.
    const std::string two = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    struct Case {
        bool interpolate;
        bool smoothing;
        bool ramp;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, true}}) {
        Page p("40 0 0 40 0 0 cm /I Do", "/Resources << /XObject << /I 5 0 R >> >>",
               {HexImage(two + (c.interpolate ? " /Interpolate true" : ""), "00ff")});
        p.rasterizer.SetImageSmoothing(c.smoothing);
        p.Draw();
        const int left = p.Rgb(18, 20)[0];
        const int right = p.Rgb(21, 20)[0];
        if (c.ramp) {
            EXPECT_GT(left, 0);
            EXPECT_LT(right, 255);
        } else {
            EXPECT_EQ(left, 0);
            EXPECT_EQ(right, 255);
        }
    }
}

TEST(GDIPlusRasterizer, CulledElementsLeaveTheTransformAndClipAsTheyWere)
{
    struct Case {
        const char* content;
        std::vector<int> painted;  // x, y of pixels painted black
        std::vector<int> white;
    };
    const Case cases[] = {
        // The scale applies once to the path after a culled one.
        {"2 0 0 2 0 0 cm 100 100 5 5 re f 5 5 5 5 re f", {15, 15}, {7, 7, 25, 25}},
        // A clip outside the page skips to the end of its group; what follows is drawn.
        {"q 100 100 5 5 re W n 0 0 40 40 re f Q 0 0 5 5 re f", {2, 2}, {20, 20}},
        // Without an enclosing group nothing after it can be seen.
        {"100 100 5 5 re W n 0 0 5 5 re f", {}, {2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Page p(c.content, "");
        p.Draw();
        for (std::size_t i = 0; i < c.painted.size(); i += 2)
            EXPECT_EQ(p.Rgb(c.painted[i], c.painted[i + 1]), kBlack);
        for (std::size_t i = 0; i < c.white.size(); i += 2)
            EXPECT_TRUE(p.IsWhite(c.white[i], c.white[i + 1]));
    }
}

TEST(GDIPlusRasterizer, ImageMasksBecomeAlpha)
{
    const std::string red4 = "/Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    struct Case {
        const char* name;
        std::string image;
        std::string mask;
        Rgb left;
        Rgb right;
    };
    const Case cases[] = {
        // A soft mask of half the image's width is stretched over it: 0 left, 255 right.
        {"soft mask", HexImage(red4 + "/SMask 6 0 R", "ff0000ff0000ff0000ff0000"),
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "00ff"), kWhite,
         kRed},
        // A stencil mask hides where its samples are 1.
        {"stencil", HexImage(red4 + "/Mask 6 0 R", "ff0000ff0000ff0000ff0000"),
         HexImage("/Width 2 /Height 1 /ImageMask true", "40"), kRed, kWhite},
        // A mask that is no stencil is read as a soft mask: its samples of 1 show the image.
        {"gray mask of bits", HexImage(red4 + "/Mask 6 0 R", "ff0000ff0000ff0000ff0000"),
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", "40"), kWhite,
         kRed},
        {"gray mask of bytes", HexImage(red4 + "/Mask 6 0 R", "ff0000ff0000ff0000ff0000"),
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "00ff"), kWhite,
         kRed},
        // A colour key hides the samples within its ranges.
        {"colour key",
         HexImage("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 16]",
                  "0080"),
         HexImage("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "00"), kWhite,
         Rgb{128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p("40 0 0 40 0 0 cm /I Do", "/Resources << /XObject << /I 5 0 R >> >>",
               {c.image, c.mask});
        p.Draw();
        EXPECT_EQ(p.Rgb(8, 20), c.left);
        EXPECT_EQ(p.Rgb(32, 20), c.right);
        EXPECT_TRUE(p.errors.empty());
    }
}

TEST(GDIPlusRasterizer, StencilImagesPaintInTheFillColour)
{
    struct Case {
        std::string setup;
        std::string decode;
        Rgb left;
        Rgb right;
    };
    const Case cases[] = {
        {"1 0 0 rg", "", kRed, kWhite},
        {"1 0 0 rg", " /Decode [1 0]", kWhite, kRed},
        // A tiling pattern (stripes 2 wide, red then blue, from x 0) painted through the mask.
        {"/Pattern cs /P scn", "", kRed, kWhite},
        // Shading patterns are not drawn, through a mask or not.
        {"/Pattern cs /S scn", "", kWhite, kWhite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup + c.decode);
        Page p(c.setup + " 40 0 0 40 0 0 cm /I Do",
               "/Resources << /XObject << /I 5 0 R >> /Pattern << /P 6 0 R /S 7 0 R >> >>",
               {HexImage("/Width 2 /Height 1 /ImageMask true" + c.decode, "40"),
                StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] "
                          "/XStep 4 /YStep 4 /Resources << >>",
                          "1 0 0 rg 0 0 2 4 re f 0 0 1 rg 2 0 2 4 re f"),
                "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 "
                "40 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> >> >>"});
        p.Draw();
        EXPECT_EQ(p.Rgb(8, 20), c.left);
        EXPECT_EQ(p.Rgb(32, 20), c.right);
        if (c.setup.find("/P ") != std::string::npos) {
            EXPECT_EQ(p.Rgb(10, 20), (Rgb{0, 0, 255}));
        }
    }
}

TEST(GDIPlusRasterizer, ImagesAreDrawnAtTheConstantOpacityOfFills)
{
    // Images were drawn opaque whatever the fill's constant opacity (/ca): red at /ca 0.5 over
    // a blue fill stayed red. Every kind of image takes it as the built-in rasterizer does,
    // and the stroke's (/CA) leaves an image opaque.
    const std::string red2 = "/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    const std::string red = "ff0000ff0000ff0000ff0000";
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    // 40000 x 2 red samples: more across than the library draws whole.
    std::string samples(static_cast<std::size_t>(40000) * 2 * 3, '\0');
    for (std::size_t i = 0; i < samples.size(); i += 3) samples[i] = '\xff';
    struct Case {
        const char* name;
        std::string gs;
        std::string draw;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"an image", "/A gs", "/I Do", {HexImage(red2, red)}},
        {"an inline image",
         "/A gs",
         "BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID " + red + "> EI",
         {HexImage(red2, red)}},
        {"a stencil mask",
         "/A gs 1 0 0 rg",
         "/I Do",
         {HexImage("/Width 2 /Height 2 /ImageMask true", "4040")}},
        {"under a soft mask",
         "/A gs",
         "/I Do",
         {HexImage(red2 + "/SMask 6 0 R", red),
          HexImage("/Width 2 /Height 2 " + gray, "ff80ff80")}},
        {"under a Mask stream",
         "/A gs",
         "/I Do",
         {HexImage(red2 + "/Mask 6 0 R", red),
          HexImage("/Width 2 /Height 2 /ImageMask true", "4040")}},
        {"colour-keyed",
         "/A gs",
         "/I Do",
         {HexImage("/Width 2 /Height 1 " + gray + " /Mask [0 16]", "0080")}},
        {"read row by row",
         "/A gs",
         "/I Do",
         {StreamObj("/Type /XObject /Subtype /Image /Width 40000 /Height 2 "
                    "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                    samples)}},
        {"at /ca 0", "/Z gs", "/I Do", {HexImage(red2, red)}},
        {"under /CA 0.5 only", "/S gs", "/I Do", {HexImage(red2, red)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BothPages both(
            "0.2 0.4 0.9 rg 20 20 160 160 re f " + c.gs + " 100 0 0 100 50 50 cm " + c.draw,
            "/Resources << /XObject << /I 5 0 R >> /ExtGState << /A << /ca 0.5 >> /Z << /ca 0 "
            ">> /S << /CA 0.5 >> >> >>",
            c.objects, 200, 200);
        EXPECT_LE(OffShare(both.graphics, both.builtin), 0.001);
        for (const auto& [x, y] : {std::pair{75, 100}, {125, 100}, {100, 75}, {100, 125}}) {
            const Rgb expected = both.builtin.Rgb(x, y);
            const Rgb drawn = both.graphics.Rgb(x, y);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(drawn[k], expected[k], 2) << x << ", " << y;
        }
        EXPECT_TRUE(both.graphics.errors.empty());
    }
}

TEST(GDIPlusRasterizer, AFormThatDrawsItselfStopsAtItsSecondEntry)
{
    Page p("/X Do 30 0 5 5 re f", "/Resources << /XObject << /X 5 0 R >> >>",
           {StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 40 40] "
                      "/Resources << /XObject << /X 5 0 R >> >>",
                      "0 0 10 10 re f /X Do 20 20 10 10 re f")});
    p.Draw();
    EXPECT_EQ(p.Rgb(5, 5), kBlack);
    EXPECT_TRUE(p.IsWhite(25, 25));   // after the second entry, in the first drawing
    EXPECT_EQ(p.Rgb(32, 2), kBlack);  // the page goes on
}

TEST(GDIPlusRasterizer, ShadingsAreNotDrawn)
{
    const std::string shading =
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 40 0] /Function << "
        "/FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> /Extend [true true] >>";
    for (const char* content : {"/Sh sh", "/Pattern cs /P scn 0 0 40 40 re f"}) {
        SCOPED_TRACE(content);
        Page p(content, "/Resources << /Shading << /Sh 5 0 R >> /Pattern << /P 6 0 R >> >>",
               {shading, "<< /PatternType 2 /Shading 5 0 R >>"});
        p.Draw();
        EXPECT_EQ(p.Painted(), 0);
    }
}

TEST(GDIPlusRasterizer, TilingPatternsRepeatTheirCells)
{
    Page p("/Pattern cs /P scn 0 0 40 40 re f", "/Resources << /Pattern << /P 5 0 R >> >>",
           {StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] "
                      "/XStep 10 /YStep 10 /Resources << >>",
                      "0 0 20 20 re f")});
    p.Draw();
    EXPECT_EQ(p.Rgb(2, 2), kBlack);
    EXPECT_EQ(p.Rgb(32, 12), kBlack);
    // The cell shows only its box, although its content reaches further.
    EXPECT_TRUE(p.IsWhite(7, 7));
    EXPECT_TRUE(p.IsWhite(17, 33));
}

class GraphicsText : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mvn::test::UseStandardFonts(); }
};

TEST_F(GraphicsText, GlyphsPaintAndClipByRenderMode)
{
    const std::string res = "/Resources << /Font << /F 5 0 R >> >>";
    const std::vector<std::string> font = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    Page filled("BT /F 36 Tf 4 6 Td (H) Tj ET", res, font);
    filled.Draw();
    Page clipped("BT 7 Tr /F 36 Tf 4 6 Td (H) Tj ET 0 0 40 40 re f", res, font);
    clipped.Draw();
    Page invisible("BT 3 Tr /F 36 Tf 4 6 Td (H) Tj ET", res, font);
    invisible.Draw();
    EXPECT_GT(filled.Painted(), 100);
    // The clip of the glyph lets the rectangle through exactly where the glyph is.
    EXPECT_NEAR(clipped.Painted(), filled.Painted(), filled.Painted() / 20);
    EXPECT_EQ(invisible.Painted(), 0);

    // Both rasterizers put the glyph in the same place.
    mvn::test::DocPage built_in("BT /F 36 Tf 4 6 Td (H) Tj ET", res, font);
    built_in.Draw();
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            differing += std::abs(built_in.Rgb(x, y)[0] - filled.Rgb(x, y)[0]) > 128;
    EXPECT_LT(differing, 8);
}

TEST_F(GraphicsText, Type3GlyphsPaintAndClipByRenderMode)
{
    // A square glyph at 10..20 (its procedure begun with d1, so its white is the text's black),
    // then a grey fill: painted in the modes that fill, clipping the fill in modes 4 to 7.
    const std::string res = "/Resources << /Font << /T 5 0 R >> >>";
    const std::vector<std::string> font = {
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /sq 6 0 R >> /Encoding << /Differences [97 /sq] >> /FirstChar 97 "
        "/LastChar 97 /Widths [1000] >>",
        StreamObj("", "1000 0 0 0 1000 1000 d1 1 1 1 rg 0 0 1000 1000 re f")};
    struct Case {
        int mode;
        bool painted;
        bool clipped;
    };
    for (const Case& c :
         {Case{0, true, false}, Case{3, false, false}, Case{4, true, true}, Case{7, false, true}}) {
        SCOPED_TRACE(c.mode);
        const std::string show = "BT /T 10 Tf " + std::to_string(c.mode) + " Tr 10 10 Td (a) Tj ET";
        Page text(show, res, font);
        text.Draw();
        EXPECT_EQ(text.Rgb(15, 15), c.painted ? kBlack : kWhite);
        EXPECT_EQ(text.Painted(), c.painted ? 100 : 0);
        Page filled(show + " 0.5 g 0 0 40 40 re f", res, font);
        filled.Draw();
        EXPECT_EQ(filled.IsWhite(30, 30), c.clipped);
        EXPECT_FALSE(filled.IsWhite(15, 15));
    }
}

TEST_F(GraphicsText, AnElementThatFailsIsReportedAndThePageGoesOn)
{
    // A CID font without its descriptor cannot be loaded.
    Page p("q BT /F 12 Tf 5 5 Td <0001> Tj ET Q 20 20 10 10 re f",
           "/Resources << /Font << /F 5 0 R >> >>",
           {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H "
            "/DescendantFonts [6 0 R] >>",
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry "
            "(Adobe) /Ordering (Identity) /Supplement 0 >> >>"});
    p.Draw();
    EXPECT_FALSE(p.errors.empty());
    EXPECT_EQ(p.rasterizer.GetPageError(), nullptr);
    EXPECT_EQ(p.Rgb(25, 25), kBlack);
}

// Ink in the columns x0 .. x1 - 1 of a page.
template <class P>
int InkBetween(const P& page, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = x0; x < x1; ++x) n += !page.IsWhite(x, y);
    return n;
}

// Pixels of the 20 columns from x0 that differ from those of the 20 columns from x1.
template <class P>
int CellsDiffering(const P& page, int x0, int x1)
{
    int n = 0;
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < 20; ++x) n += page.IsWhite(x0 + x, y) != page.IsWhite(x1 + x, y);
    return n;
}

TEST_F(GraphicsText, CompositeTextWithoutAProgramIsDrawnWholeByBothRasterizers)
{
    // Fonts whose names no installed face has: the Japanese faces lack the last two Chinese
    // characters and the Hangul, which other installed faces show.
    mvn::test::PinnedSystemFonts fonts;
    if (!mvn::test::PinnedSystemFonts::JapaneseInstalled()) GTEST_SKIP() << "no CJK faces";
    const struct {
        const char* name;
        const char* encoding;
        const char* ordering;
        const char* text;  // six characters
    } cases[] = {
        // 中文字体测试
        {"STSong-Light", "UniGB-UCS2-H", "GB1", "4E2D65875B574F536D4B8BD5"},
        // 한국어 漢字 (a space between)
        {"HYSMyeongJo-Medium", "UniKS-UCS2-H", "Korea1", "D55CAD6DC5B400206F225B57"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string res = "/Resources << /Font << /F 5 0 R >> >>";
        const std::vector<std::string> font = {
            "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" + c.encoding +
                " /DescendantFonts [6 0 R] >>",
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name +
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + c.ordering +
                ") /Supplement 2 >> /FontDescriptor 7 0 R >>",
            "<< /Type /FontDescriptor /FontName /" + name +
                " /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 "
                "/CapHeight 700 /StemV 80 >>"};
        // At 20 points, one character per 20 columns from x 4.
        const std::string show = "BT /F 20 Tf 4 12 Td <" + std::string(c.text) + "> Tj ET";
        Page graphics(show, res, font, 130, 40);
        graphics.Draw();
        mvn::test::DocPage built_in(show, res, font, 130, 40);
        built_in.Draw();
        for (int i = 0; i < 6; ++i) {
            const bool space = std::string(c.text + 4 * i, 4) == "0020";
            EXPECT_EQ(InkBetween(graphics, 4 + 20 * i, 24 + 20 * i) > 30, !space) << i;
            EXPECT_EQ(InkBetween(built_in, 4 + 20 * i, 24 + 20 * i) > 30, !space) << i;
            // Each character has a glyph of its own: the missing glyph would draw them alike.
            if (i > 0 && !space && std::string(c.text + 4 * i - 4, 4) != "0020") {
                EXPECT_GT(CellsDiffering(built_in, 4 + 20 * (i - 1), 4 + 20 * i), 30) << i;
            }
        }
        int differing = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 130; ++x)
                differing += std::abs(built_in.Rgb(x, y)[0] - graphics.Rgb(x, y)[0]) > 128;
        EXPECT_LT(differing, 40);
    }
}

TEST(GDIPlusRasterizer, TranslucentPaintIsCopiedOverTheBackgroundColour)
{
    Page p("/G gs 0 g 0 0 10 10 re f", "/Resources << /ExtGState << /G 5 0 R >> >>",
           {"<< /ca 0.5 >>"});
    p.rasterizer.SetBackgroundColor(0, 0, 255);
    p.Draw();
    const Rgb half = p.Rgb(5, 5);
    EXPECT_EQ(half[0], 0);
    EXPECT_EQ(half[1], 0);
    EXPECT_NEAR(half[2], 127, 1);
    EXPECT_TRUE(p.IsWhite(30, 30));  // nothing drawn: the caller's pixels stay
}

TEST(GDIPlusRasterizer, DevicesGetThePageAndItsAnnotationsInOneBitmap)
{
    // A page with a square annotation whose appearance draws at its top right.
    Page p(
        "0 0 10 10 re f", "/Annots [5 0 R]",
        {"<< /Type /Annot /Subtype /Square /Rect [30 30 40 40] /AP << /N 6 0 R >> >>",
         StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f")});
    mvn::Platform::RecordingRasterDevice device;
    mvn::PDF::ElementReader reader;
    const mvn::PDF::Rect clip(0, 0, 40, 20);
    const int rows =
        p.rasterizer.Rasterize(reader, p.page, device, mvn::Common::Matrix2D(1, 0, 0, 1, 5, 0),
                               &clip, 72, nullptr, nullptr);
    ASSERT_EQ(device.blits.size(), 1u);
    const auto& blit = device.blits[0];
    EXPECT_EQ(rows, 20);
    EXPECT_EQ((std::vector<int>{blit.x, blit.y, blit.w, blit.h}), (std::vector<int>{5, 0, 40, 20}));
    auto px = [&](int x, int y) {
        const std::uint8_t* q =
            blit.data.data() + static_cast<std::size_t>(y) * blit.stride + x * 4;
        return Rgb{q[2], q[1], q[0]};
    };
    EXPECT_EQ(px(5, 5), kBlack);
    EXPECT_EQ(px(20, 5), kWhite);  // the background under the page
    // Outside the clip the annotation is not drawn; inside the page it is.
    Page whole(
        "", "/Annots [5 0 R]",
        {"<< /Type /Annot /Subtype /Square /Rect [30 30 40 40] /AP << /N 6 0 R >> >>",
         StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f")});
    mvn::Platform::RecordingRasterDevice all;
    whole.rasterizer.Rasterize(reader, whole.page, all, mvn::Common::Matrix2D(), nullptr, 72,
                               nullptr, nullptr);
    ASSERT_EQ(all.blits.size(), 1u);
    const std::uint8_t* q = all.blits[0].data.data() + 35 * all.blits[0].stride + 35 * 4;
    EXPECT_EQ((Rgb{q[2], q[1], q[0]}), kRed);
}

}  // namespace

// Export of a rendered page to image files: format names and hints, the layouts of each format,
// and files that read back as the pixels GetBitmap gives for the same page.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/Page.h"
#include "SDF/Dict.h"
#include "Support/ImageFiles.h"
#include "Support/PdfBuilder.h"

using mvn::PDF::PDFDraw;
using mvn::test::Bytes;

namespace {

// A 36 x 18 point page (5 x 2 pixels at 10 dpi) with three colours on whole pixels.
std::string TinyDocument()
{
    mvn::test::PdfWriter w("%PDF-1.4\n");
    w.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 18] /Contents 4 0 R >>");
    // At 10 dpi a pixel is 7.2 points wide. The red fill, 14.4 points, covers columns 0 and 1 over
    // the full height; the blue one starts at 21.6 and so covers column 3 in the lower half.
    // Columns 2 and 4 stay empty.
    w.Stream(4, "", "1 0 0 rg 0 0 14.4 18 re f 0 0 1 rg 21.6 0 7.2 9 re f");
    w.ClassicXRef("/Root 1 0 R");
    return w.Data();
}

// Both helpers render the same page at 10 dpi, each with a PDFDraw of its own, so a file made by
// Export can be compared with Pixels byte for byte. The transparent flag has to be the same in
// both calls for that to hold.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_doc = std::make_unique<mvn::PDF::PDFDoc>(mvn::test::MemoryInput(TinyDocument()));
        m_page = *m_doc->GetPageIterator(1);
    }

    // The bytes Export writes for the format and hints.
    Bytes Export(const char* format, mvn::SDF::Obj* hints = nullptr, bool transparent = false)
    {
        PDFDraw draw(10);
        draw.SetPageTransparent(transparent);
        // The false makes this a filter for output; it grows from size 0 as the writer fills it.
        mvn::Filters::MemoryFilter out(0, false);
        mvn::Filters::FilterWriter writer(out);
        draw.Export(m_page, writer, format, hints);
        // Bytes the writer still holds must reach the memory filter before its buffer and count
        // are read.
        writer.Flush();
        return Bytes(out.GetBuffer(), out.GetBuffer() + out.Count());
    }
    // GetBitmap's rows in the format, without their padding.
    Bytes Pixels(int format, int bytes_per_pixel, bool transparent = false)
    {
        PDFDraw draw(10);
        draw.SetPageTransparent(transparent);
        int width = 0, height = 0, stride = 0;
        double dpi = 0;
        const std::uint8_t* p = draw.GetBitmap(m_page, format, width, height, stride, dpi);
        // These are EXPECT checks because the ASSERT macros return without a value and would not
        // compile in a function that returns Bytes.
        EXPECT_EQ(width, 5);
        EXPECT_EQ(height, 2);
        EXPECT_EQ(dpi, 10);
        // Rows are copied one by one to drop the padding: an RGB row has 5 x 3 = 15 pixel bytes in
        // a stride of 16. The copy also outlives draw, which goes away when the function returns.
        Bytes rows;
        for (int y = 0; y < height; ++y)
            rows.insert(rows.end(), p + y * stride, p + y * stride + width * bytes_per_pixel);
        return rows;
    }

    // Members are destroyed in reverse order, so being declared first keeps the document alive
    // until after m_page is gone.
    std::unique_ptr<mvn::PDF::PDFDoc> m_doc;
    mvn::PDF::Page m_page;
};

TEST(ExportFormatTest, NamesAndQualities)
{
    // A name must match in all capitals or all small letters. Mixed case, a trailing space, an
    // empty name and a null pointer give 7, the code for an unsupported format.
    const struct {
        const char* name;
        int code;
    } names[] = {{"PNG8", 0}, {"png8", 0}, {"PNG", 1},   {"png", 1},   {"JPEG", 2}, {"jpeg", 2},
                 {"JPG", 2},  {"jpg", 2},  {"TIFF8", 3}, {"tiff8", 3}, {"TIF8", 3}, {"tif8", 3},
                 {"TIFF", 4}, {"tiff", 4}, {"TIF", 4},   {"tif", 4},   {"BMP", 5},  {"bmp", 5},
                 {"RAW", 6},  {"raw", 6},  {"Png", 7},   {"gif", 7},   {"", 7},     {"png ", 7}};
    for (const auto& n : names) EXPECT_EQ(PDFDraw::GetExportFormat(n.name), n.code) << n.name;
    EXPECT_EQ(PDFDraw::GetExportFormat(nullptr), 7);

    mvn::SDF::Dict hints;
    EXPECT_EQ(PDFDraw::GetExportQuality(nullptr), 60);
    EXPECT_EQ(PDFDraw::GetExportQuality(&hints), 60);
    // The value is cut to a whole number and held between 10 and 100: 75.9 gives 75, 5 and -3 give
    // 10, and 250 gives 100. With no hints or no Quality entry the result is 60.
    const struct {
        double value;
        int quality;
    } qualities[] = {{5, 10}, {250, 100}, {75.9, 75}, {-3, 10}, {10, 10}, {100, 100}};
    for (const auto& q : qualities) {
        hints.PutNumber("Quality", q.value);
        EXPECT_EQ(PDFDraw::GetExportQuality(&hints), q.quality) << q.value;
    }
    // The name takes the place of the number stored before. A Quality of the wrong type is an
    // error, not a reason to use the default of 60.
    hints.PutName("Quality", "High");
    EXPECT_THROW(PDFDraw::GetExportQuality(&hints), mvn::Common::Exception);
}

// Each format is decoded by test helpers and compared with a separate GetBitmap render of the
// page. The lossless formats must match exactly.
TEST_F(ExportTest, FilesReadBackAsTheRenderedPixels)
{
    const Bytes rgb = Pixels(PDFDraw::e_rgb, 3);
    const Bytes grey = Pixels(PDFDraw::e_gray, 1);

    // Raw: rows without padding.
    EXPECT_EQ(Export("raw"), rgb);
    mvn::SDF::Dict grey_hints;
    grey_hints.PutName("ColorSpace", "Gray");
    EXPECT_EQ(Export("RAW", &grey_hints), grey);

    // BMP: a 54-byte header, then rows of 16 bytes from the bottom, B, G, R.
    const Bytes bmp = Export("bmp");
    // The size is 54 + 2 x 16 = 86, as each row of 15 pixel bytes is padded to a multiple of four.
    ASSERT_EQ(bmp.size(), 86u);
    // Multi-byte fields are little-endian: file size 86, pixel data at 54, an information header
    // of 40 bytes, width 5, height 2, one plane, 24 bits. A positive height means that rows are
    // stored from the bottom up. The array covers the first 29 bytes of the header.
    const std::uint8_t header[] = {'B', 'M', 86, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40,
                                   0,   0,   0,  5, 0, 0, 0, 2, 0, 0, 0,  1, 0, 24};
    EXPECT_EQ(std::memcmp(bmp.data(), header, sizeof header), 0);
    for (int y = 0; y < 2; ++y) {
        // Page row 0 is the last one in the file: for y = 0 the offset is 54 + 16 = 70, and for y
        // = 1 it is 54.
        const std::uint8_t* row = &bmp[54 + 16 * (1 - y)];
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(row[3 * x], rgb[15 * y + 3 * x + 2]);
            EXPECT_EQ(row[3 * x + 1], rgb[15 * y + 3 * x + 1]);
            EXPECT_EQ(row[3 * x + 2], rgb[15 * y + 3 * x]);
        }
        EXPECT_EQ(row[15], 0);
    }
    const Bytes grey_bmp = Export("BMP", &grey_hints);
    ASSERT_EQ(grey_bmp.size(), 86u);
    // Grey BMPs still use three bytes a pixel, hence the same 86 bytes. The first stored row is
    // the bottom one, which is why grey is read from index 5; the middle byte of each pixel stands
    // for all three.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(grey_bmp[54 + 3 * x + 1], grey[5 + x]);

    mvn::test::DecodedPNG png;
    ASSERT_TRUE(mvn::test::DecodePNG(Export("png"), png));
    // PNG colour types: 2 is RGB, 0 is grey, 3 is a palette and 6 is RGB with alpha.
    EXPECT_EQ(png.color_type, 2);
    EXPECT_EQ(png.rows, rgb);
    // A grey palette image is a grey image.
    ASSERT_TRUE(mvn::test::DecodePNG(Export("png8", &grey_hints), png));
    EXPECT_EQ(png.color_type, 0);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.rows, grey);
    // A palette image of few colours keeps them exactly.
    ASSERT_TRUE(mvn::test::DecodePNG(Export("PNG8"), png));
    ASSERT_EQ(png.color_type, 3);
    // The ten pixels are one-byte indexes. Each is looked up in the palette, whose entries take
    // three bytes, and compared as a colour, so the order of the palette does not matter.
    for (std::size_t i = 0; i < 10; ++i) {
        const std::uint8_t* entry = &png.palette[3 * png.rows[i]];
        EXPECT_EQ(Bytes(entry, entry + 3), Bytes(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3));
    }

    std::vector<mvn::test::DecodedTIFF> tiff;
    ASSERT_TRUE(mvn::test::DecodeTIFF(Export("tif"), tiff));
    ASSERT_EQ(tiff.size(), 1u);
    EXPECT_EQ(tiff[0].rows, rgb);

    mvn::test::DecodedJPEG jpeg;
    ASSERT_TRUE(mvn::test::DecodeJPEG(Export("jpg"), jpeg));
    // JPEG is lossy, so the pixels are not compared; the check is on the component count and on
    // the density, which must carry the 10 dpi of the render.
    EXPECT_EQ(jpeg.components, 3);
    EXPECT_EQ(jpeg.x_density, 10);
}

TEST_F(ExportTest, OneBitAndCmykHints)
{
    mvn::SDF::Dict mono;
    mono.PutNumber("BPC", 1);
    const Bytes grey = Pixels(PDFDraw::e_gray, 1);
    // One bit for PNG and TIFF: grey 127 and above is white.
    mvn::test::DecodedPNG png;
    ASSERT_TRUE(mvn::test::DecodePNG(Export("png", &mono), png));
    EXPECT_EQ(png.bit_depth, 1);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) {
            // Pixels fill a byte from its high bit, so x = 0 is read with a shift of 7 and x = 4
            // with a shift of 3. Each row starts on a new byte, and five pixels need just the
            // first one.
            const int bit = (png.rows[y * png.rowbytes] >> (7 - x)) & 1;
            EXPECT_EQ(bit, grey[5 * y + x] >= 127 ? 1 : 0) << x << "," << y;
        }
    }
    std::vector<mvn::test::DecodedTIFF> tiff;
    ASSERT_TRUE(mvn::test::DecodeTIFF(Export("tiff", &mono), tiff));
    EXPECT_EQ(tiff[0].bits, 1);
    // Other formats give eight-bit grey.
    EXPECT_EQ(Export("raw", &mono), grey);
    mvn::test::DecodedJPEG jpeg;
    ASSERT_TRUE(mvn::test::DecodeJPEG(Export("jpg", &mono), jpeg));
    EXPECT_EQ(jpeg.components, 1);

    // CMYK is a TIFF matter, and wins over one bit.
    mvn::SDF::Dict cmyk;
    cmyk.PutName("ColorSpace", "CMYK");
    cmyk.PutNumber("BPC", 1);
    std::vector<mvn::test::DecodedTIFF> separated;
    ASSERT_TRUE(mvn::test::DecodeTIFF(Export("tif", &cmyk), separated));
    EXPECT_EQ(separated[0].samples, 4);
    // Matching the CMYK bitmap byte for byte shows that the BPC entry had no effect on the
    // samples.
    EXPECT_EQ(separated[0].rows, Pixels(PDFDraw::e_cmyk, 4));
    mvn::SDF::Dict cmyk_only;
    cmyk_only.PutName("ColorSpace", "CMYK");
    ASSERT_TRUE(mvn::test::DecodePNG(Export("png", &cmyk_only), png));
    // For PNG the CMYK hint falls back to RGB, and no error is raised.
    EXPECT_EQ(png.color_type, 2);
}

TEST_F(ExportTest, TransparentPagesKeepTheirAlpha)
{
    // Nothing drawn in the top right pixel: alpha 0 in both files; PNG alpha is straight, TIFF
    // alpha premultiplied and marked associated.
    mvn::test::DecodedPNG png;
    ASSERT_TRUE(mvn::test::DecodePNG(Export("png", nullptr, true), png));
    ASSERT_EQ(png.color_type, 6);
    // The top right pixel is x = 4 in row 0; its alpha is the last of its four bytes, at index 19.
    EXPECT_EQ(png.rows[4 * 4 + 3], 0);
    std::vector<mvn::test::DecodedTIFF> tiff;
    ASSERT_TRUE(mvn::test::DecodeTIFF(Export("tif", nullptr, true), tiff));
    EXPECT_EQ(tiff[0].extra_samples, std::vector<int>{1});
    // GetBitmap's RGBA is premultiplied as well, so TIFF and raw can be compared with it directly.
    // The PNG cannot wherever alpha is partial, as its colours are divided by alpha.
    EXPECT_EQ(tiff[0].rows, Pixels(PDFDraw::e_rgba, 4, true));
    EXPECT_EQ(Export("raw", nullptr, true), Pixels(PDFDraw::e_rgba, 4, true));
}

TEST_F(ExportTest, UnsupportedFormatsAndBadHintsWriteNothing)
{
    try {
        // Mixed case is one of the names GetExportFormat does not know. The rejected name itself
        // comes back as the condition of the error.
        Export("Png");
        ADD_FAILURE() << "no error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "The specified file format is not supported.");
        EXPECT_EQ(e.GetCondition(), "Png");
        EXPECT_EQ(e.GetFunction(), "Export");
        EXPECT_EQ(e.GetFileName(), "PDFDraw");
        EXPECT_EQ(e.GetLineNumber(), 0);
    }

    // The six X's are replaced in place by mkdtemp, so the template must be writable and dir may
    // be built from it only afterwards. A fresh directory also makes the file count at the end
    // meaningful.
    std::string tmpl = (boost::filesystem::temp_directory_path() / "mvn-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const boost::filesystem::path dir(tmpl);
    const mvn::UString earlier((dir / "page.png").string(), mvn::UString::e_utf8_bytes);
    PDFDraw draw(10);
    draw.Export(m_page, earlier, "png");
    const Bytes first = mvn::test::ReadFileBytes((dir / "page.png").string());
    // A PNG begins with an 8-byte signature whose second byte is P, so this shows that a real file
    // stands there before the failing exports.
    EXPECT_EQ(first.size() > 8 && first[1] == 'P', true);
    // A bad format, a bad hint or a failed render leaves the earlier file as it was and no other.
    mvn::SDF::Dict bad;
    bad.PutName("Quality", "High");
    EXPECT_THROW(draw.Export(m_page, earlier, "gif"), mvn::Common::Exception);
    EXPECT_THROW(draw.Export(m_page, earlier, "jpg", &bad), mvn::Common::Exception);
    // At 100000 dpi the 36 x 18 point page would need 50000 x 25000 pixels, or 5,000,000,000 bytes
    // at four a pixel, far over the limit of 2^30. This error comes from the render, after the
    // format and hints were accepted.
    draw.SetDPI(100000);
    EXPECT_THROW(draw.Export(m_page, earlier, "png"), mvn::Common::Exception);
    EXPECT_EQ(mvn::test::ReadFileBytes((dir / "page.png").string()), first);
    std::size_t files = 0;
    // Every entry of the directory is counted, so a temporary file left behind by a failed export
    // would raise the total above 1.
    for (const auto& e : boost::filesystem::directory_iterator(dir)) files += !e.path().empty();
    EXPECT_EQ(files, 1u);
    boost::filesystem::remove_all(dir);
}

}  // namespace

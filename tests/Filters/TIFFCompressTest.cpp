/*
 * Checks the TIFF writers by generating pixels, writing them, decoding the result and comparing
 * tags and pixels with the input. A single image goes from a reader through TIFFCompress into a
 * filter, held in memory or in a file. Multi-page files are built on an open TIFF handle instead:
 * for each page the tags come first, then the rows, then the directory, and the handle is closed
 * after the last page. SetPageCount is then tried on such files once they are closed. The failure
 * tests also capture stderr, since errors have to arrive as exceptions or return values and not as
 * printed text.
 */
#include "Filters/TIFFCompress.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "Common/UString.h"
#include "FilterTestUtil.h"
#include "Filters/FilterWriter.h"
#include "Filters/StdFile.h"
#include "ImageWriterTestUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

// ExpectCompressError compares this text in full, so a change of wording in TIFFCompress has to be
// made here too.
constexpr const char* kCompressError =
    "TIFFCompress: An error occurred while compressing the image";

// A palette of 256 entries whose first entry is (255, 0, 128).
Bytes TestPalette()
{
    // 256 entries of three bytes. Red falls, green rises and blue moves in steps of 5 modulo 256
    // (entry 26 has blue 258 & 0xFF = 2), so swapped channels or shifted entries show up in the
    // colour map checks.
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(255 - i);
        p[3 * i + 1] = static_cast<std::uint8_t>(i);
        p[3 * i + 2] = static_cast<std::uint8_t>((128 + 5 * i) & 0xFF);
    }
    return p;
}

// Bytes in one row without padding, with the bit count rounded up to whole bytes: 37 one-bit
// pixels take (37 + 7) / 8 = 5 bytes, 37 RGB pixels take 111. The cast comes first so that the
// product is computed in std::size_t and not in int.
std::size_t Scanline(int width, int samples, int bits)
{
    return (static_cast<std::size_t>(width) * samples * bits + 7) / 8;
}

// The leading `scanline` bytes of each row, with the unused low bits of the last byte cleared
// (the fax codec does not keep them).
Bytes Used(const Bytes& rows, int height, int stride, std::size_t scanline, int width, int bits,
           bool invert = false)
{
    // The result is packed: the stride - scanline bytes at the end of each input row are dropped,
    // which is how the decoded rows are laid out. The stride must therefore be at least the
    // scanline.
    Bytes b;
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < scanline; ++i) {
            const std::uint8_t v = rows[y * stride + i];
            b.push_back(invert ? static_cast<std::uint8_t>(~v) : v);
        }
        const int pad = static_cast<int>(scanline * 8) - width * bits;
        // The mask is applied after the inversion, so the unused bits end up zero whether or not
        // the row was inverted. With width 37 and a scanline of 5 bytes, pad is 3 and the last
        // byte is masked with 0xF8.
        if (bits == 1 && pad > 0) {
            b.back() &= static_cast<std::uint8_t>(0xFF << pad);
        }
    }
    return b;
}

// Clears the unused low bits in decoded one-bit rows, so that they can be compared with the result
// of Used. The rows must be packed: the index starts at the last byte of the first row and moves
// on by one scanline at a time. With no unused bits the rows come back unchanged.
Bytes MaskPad(Bytes rows, std::size_t scanline, int width)
{
    const int pad = static_cast<int>(scanline * 8) - width;
    for (std::size_t i = scanline - 1; pad > 0 && i < rows.size(); i += scanline) {
        rows[i] &= static_cast<std::uint8_t>(0xFF << pad);
    }
    return rows;
}

// The bytes as TIFFCompress wrote them, along with the pages decoded from those same bytes.
struct TIFFOut {
    Bytes file;
    std::vector<DecodedTIFF> pages;
};

// Runs one image from memory to memory and decodes it at once. A decoding failure is recorded but
// does not stop the test, so callers assert the number of pages before they index into them. The
// palette may be null for formats other than the palette one.
TIFFOut WriteTIFF(const Bytes& rows, int height, int width, int stride, int format, int bits,
                  const std::uint8_t* palette, double dpi)
{
    Source src(rows);
    MemoryFilter out(0, false);
    FilterWriter writer(out);
    TIF::TIFFCompress(writer, src.reader, height, width, stride, format, bits, palette, dpi);
    TIFFOut r;
    r.file = Contents(out);
    EXPECT_TRUE(DecodeTIFF(r.file, r.pages));
    return r;
}

// One pixel format with the tags expected for it. An empty `extra` stands for no extra samples,
// and an ink_set of -1 for a file without that tag.
struct FormatCase {
    const char* what;
    int format, bits;
    int samples, photometric, compression;
    std::vector<int> extra;
    int ink_set;
};

class TIFFFormats : public ::testing::TestWithParam<FormatCase> {};

// Every pixel format with its tags; the pixels come back as written.
TEST_P(TIFFFormats, TagsAndPixels)
{
    const FormatCase& c = GetParam();
    const int width = 37, height = 300;
    const std::size_t scanline = Scanline(width, c.samples, c.bits);
    // Three surplus bytes per row: a writer that took the stride for the row length, or ignored
    // it, would shift all rows after the first.
    const int stride = static_cast<int>(scanline) + 3;
    const Bytes rows = Pattern(height, stride, 17);
    const Bytes palette = TestPalette();
    const TIFFOut r = WriteTIFF(rows, height, width, stride, c.format, c.bits, palette.data(), 300);
    ASSERT_EQ(r.pages.size(), 1u);
    const DecodedTIFF& t = r.pages[0];
    EXPECT_EQ(t.width, 37u);
    EXPECT_EQ(t.height, 300u);
    EXPECT_EQ(t.bits, c.bits);
    EXPECT_EQ(t.samples, c.samples);
    EXPECT_EQ(t.photometric, c.photometric);
    EXPECT_EQ(t.compression, c.compression);
    EXPECT_EQ(t.extra_samples, c.extra);
    EXPECT_EQ(t.ink_set, c.ink_set);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(t.res_unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(t.x_res, 300);
    EXPECT_FLOAT_EQ(t.y_res, 300);
    // As many whole rows as fit in 8192 bytes, but at least one. Gray has 37 bytes a row, so 8192
    // / 37 = 221 rows and the 300 rows need a second strip; RGB has 111 bytes a row and gets 73.
    EXPECT_EQ(t.rows_per_strip, std::max<std::size_t>(1, 8192 / scanline));
    EXPECT_EQ(t.subfile_type, -1);  // no page tags in a single image
    EXPECT_EQ(t.page_name, "");
    EXPECT_EQ(t.page_number, -1);
    ASSERT_EQ(t.scanline, scanline);
    const bool one_bit = c.bits == 1;
    // One-bit images are stored with white as zero, so the expected bytes are the complement of
    // the input. Both sides have their unused bits cleared before they are compared.
    EXPECT_EQ(one_bit ? MaskPad(t.rows, scanline, width) : t.rows,
              Used(rows, height, stride, scanline, width, c.bits, one_bit));
    if (c.format == TIF::e_palette) {
        ASSERT_EQ(t.colormap_r.size(), 256u);
        // TIFF colour maps hold 16-bit values. Multiplying by 257 repeats the byte in both halves,
        // so 255 becomes 65535 and 128 becomes 128 * 257 = 32896.
        EXPECT_EQ(t.colormap_r[0], 65535);
        EXPECT_EQ(t.colormap_g[0], 0);
        EXPECT_EQ(t.colormap_b[0], 32896);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(t.colormap_r[i], palette[3 * i] * 257);
            EXPECT_EQ(t.colormap_g[i], palette[3 * i + 1] * 257);
            EXPECT_EQ(t.colormap_b[i], palette[3 * i + 2] * 257);
        }
    } else {
        EXPECT_TRUE(t.colormap_r.empty());
    }
}

// Format 0 appears at two depths because the depth alone changes the photometric tag and the
// compression: eight bits give LZW with black as zero, one bit gives fax G4 with white as zero.
INSTANTIATE_TEST_SUITE_P(
    All, TIFFFormats,
    ::testing::Values(FormatCase{"gray", 0, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, {}, -1},
                      FormatCase{"one-bit gray, stored inverted",
                                 0,
                                 1,
                                 1,
                                 PHOTOMETRIC_MINISWHITE,
                                 COMPRESSION_CCITTFAX4,
                                 {},
                                 -1},
                      FormatCase{"gray with alpha",
                                 1,
                                 8,
                                 2,
                                 PHOTOMETRIC_MINISBLACK,
                                 COMPRESSION_LZW,
                                 {EXTRASAMPLE_ASSOCALPHA},
                                 -1},
                      FormatCase{"RGB", 2, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, {}, -1},
                      FormatCase{"RGB with alpha",
                                 3,
                                 8,
                                 4,
                                 PHOTOMETRIC_RGB,
                                 COMPRESSION_LZW,
                                 {EXTRASAMPLE_ASSOCALPHA},
                                 -1},
                      FormatCase{
                          "CMYK", 4, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, {}, INKSET_CMYK},
                      FormatCase{"palette", 5, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW, {}, -1}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, and the
        // descriptions contain spaces and commas, so the index is used.
        return "Format" + std::to_string(info.index);
    });

// A resolution of zero or less means unknown: the file is still written, with no unit and with
// both resolutions decoded as 0.
TEST(TIFFCompress, NoResolution)
{
    for (double dpi : {0.0, -3.0}) {
        const TIFFOut r = WriteTIFF(Bytes(16, 7), 4, 4, 4, 0, 8, nullptr, dpi);
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_EQ(r.pages[0].res_unit, RESUNIT_NONE);
        EXPECT_EQ(r.pages[0].x_res, 0);
        EXPECT_EQ(r.pages[0].y_res, 0);
    }
}

// Rows wider than the default strip size give one row per strip.
TEST(TIFFCompress, WideRowsOneRowPerStrip)
{
    // A row takes 3000 * 3 = 9000 bytes, so 8192 / 9000 is 0 and has to be raised to 1. The later
    // comparison relies on Pattern giving the same bytes for the same arguments.
    const TIFFOut r = WriteTIFF(Pattern(3, 3000 * 3), 3, 3000, 3000 * 3, 2, 8, nullptr, 72);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].rows_per_strip, 1u);
    EXPECT_EQ(r.pages[0].rows, Pattern(3, 3000 * 3));
}

// The client seeks back to rewrite offsets: through a file filter the result is the same file.
TEST(TIFFCompress, IntoAFile)
{
    TempDir dir;
    const std::string path = dir.File("image.tif");
    const Bytes rows = Pattern(150, 90, 31);
    {
        // The inner block ends the lifetime of the writer and the file object before the path is
        // opened again for decoding.
        Source src(rows);
        StdFile file(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), StdFile::e_open_write);
        FilterWriter writer(file);
        // The stride of 90 is exactly 30 RGB pixels, so the decoded rows can be compared with the
        // input without going through Used.
        TIF::TIFFCompress(writer, src.reader, 150, 30, 90, 2, 8, nullptr, 96);
    }
    std::vector<DecodedTIFF> read;
    ASSERT_TRUE(DecodeTIFFFile(path, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].rows, rows);
    EXPECT_FLOAT_EQ(read[0].x_res, 96);
}

// A reader that runs dry leaves the rest of the image zero (not stale or uninitialised bytes).
TEST(TIFFCompress, ShortReaderGivesZeroBytes)
{
    // The image needs 3 * 4 = 12 bytes and the source holds 6: the first row is complete, the
    // second gets two bytes and the third none. Running dry is not an error, unlike a reader that
    // fails.
    const TIFFOut r = WriteTIFF(Bytes(6, 9), 3, 4, 4, 0, 8, nullptr, 72);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].rows, (Bytes{9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0}));
}

// Every failure after the open becomes the one message, with no location.
void ExpectCompressError(const std::function<void()>& f)
{
    // GoogleTest allows one stderr capture at a time, so `f` must not start its own.
    testing::internal::CaptureStderr();
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const mvn::Common::Exception& e) {
        // The details of the original error are dropped on the way out: condition, file and
        // function are empty and the line is 0, whichever step failed.
        EXPECT_STREQ(e.GetMessage(), kCompressError);
        EXPECT_EQ(e.GetCondition(), "");
        EXPECT_EQ(e.GetFileName(), "");
        EXPECT_EQ(e.GetFunction(), "");
        EXPECT_EQ(e.GetLineNumber(), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // libtiff prints nothing
}

TEST(TIFFCompress, Failures)
{
    const Bytes rows = Pattern(64, 64 * 3);
    // The writer lives only as long as one call, so each case starts with a fresh one. The sink
    // and the reader belong to the caller, which can still examine them after the failure.
    const auto compress = [&](mvn::Filters::Filter& sink, FilterReader& reader, int format,
                              int bits, const std::uint8_t* palette) {
        FilterWriter writer(sink);
        TIF::TIFFCompress(writer, reader, 64, 64, 64 * 3, format, bits, palette, 72);
    };
    {
        SCOPED_TRACE("unknown pixel format: no samples per pixel, refused");
        Source src(rows);
        MemoryFilter out(0, false);
        ExpectCompressError([&] { compress(out, src.reader, 6, 8, nullptr); });
        // The source has not moved, so the format was refused before any pixels were read.
        EXPECT_EQ(src.filter.Tell(), 0);
    }
    {
        SCOPED_TRACE("palette image without a palette");
        Source src(rows);
        MemoryFilter out(0, false);
        ExpectCompressError([&] { compress(out, src.reader, 5, 8, nullptr); });
    }
    {
        SCOPED_TRACE("output that cannot seek");
        Source src(rows);
        // A limit of SIZE_MAX rules out the amount of output as the cause, which leaves the
        // missing seek.
        TestSink sink(SIZE_MAX, false, false);
        ExpectCompressError([&] { compress(sink, src.reader, 2, 8, nullptr); });
    }
    // The input is 64 * 192 = 12288 bytes, and the three limits let the output break off at
    // different points. Even with a limit of 0 the compress message is expected; the sink in
    // OutputWithNoRoomAtAllFailsToOpen, with its extra arguments, fails earlier, in the open.
    for (std::size_t limit : {std::size_t(0), std::size_t(100), std::size_t(3000)}) {
        for (bool no_room : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "output fails after " << limit << (no_room ? " (no room)" : ""));
            Source src(Pattern(64, 64 * 3));
            TestSink sink(limit, no_room);
            ExpectCompressError([&] { compress(sink, src.reader, 2, 8, nullptr); });
        }
    }
    {
        SCOPED_TRACE("reader fails");
        // A source that raises an error must fail the whole image. It must not be treated like one
        // that runs dry, where the remaining rows are filled with zeros.
        FailingSource source(1000);
        FilterReader reader(source);
        MemoryFilter out(0, false);
        ExpectCompressError([&] { compress(out, reader, 2, 8, nullptr); });
    }
}

// A failed open is reported with its own message, condition and function. Only what goes wrong
// after the open is replaced by the bare message that ExpectCompressError looks for.
TEST(TIFFCompress, OutputWithNoRoomAtAllFailsToOpen)
{
    Source src(Pattern(4, 4));
    TestSink sink(0, true, true, 0);  // never any room
    FilterWriter writer(sink);
    testing::internal::CaptureStderr();
    ExpectError([&] { TIF::TIFFCompress(writer, src.reader, 4, 4, 4, 0, 8, nullptr, 72); },
                "TIFFCompress: Failed to open the image.", "tif",
                "mvn::Filters::TIF::TIFFCompress");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// --- Multi-page files -------------------------------------------------------------------------

struct Page {
    // The samples have to agree with the format. They are used here to work out row sizes and
    // expected tags and are not passed to the page writer.
    int format, bits, samples;
};

// Writes the pages tagged with the page count `count` (0: the number of pages).
void WritePages(TIFF* tif, const std::vector<Page>& pages, int width, int height,
                std::vector<Bytes>& written, std::vector<int>& strides, int count = 0)
{
    // `written` and `strides` are appended to, so callers pass them in empty to keep index i in
    // step with page i. The four extra bytes in each stride must not reach the file, and the seed
    // i + 3 varies with the page so that mixed-up pages are noticed.
    const Bytes palette = TestPalette();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        const int stride = static_cast<int>(Scanline(width, p.samples, p.bits)) + 4;
        written.push_back(Pattern(height, stride, static_cast<unsigned>(i + 3)));
        strides.push_back(stride);
        // The tags must be set before the rows, because libtiff needs the size and layout to
        // accept a scan line. WriteDirectory then finishes the page, and the next round starts a
        // new one on the same handle.
        TIF::WritePageDirectory(
            tif, static_cast<int>(i + 1), count > 0 ? count : static_cast<int>(pages.size()), width,
            height, p.format, p.bits, p.format == TIF::e_palette ? palette.data() : nullptr, 200);
        TIF::WriteRows(written.back().data(), height, tif, stride);
        TIF::WriteDirectory(tif);
    }
}

TEST(TIFFPages, TagsPerPage)
{
    TempDir dir;
    const std::string path = dir.File("pages.tif");
    const std::vector<Page> pages = {{0, 8, 1}, {0, 1, 1}, {2, 8, 3}, {3, 8, 4}, {5, 8, 1}};
    const int width = 45, height = 70;
    std::vector<Bytes> written;
    std::vector<int> strides;
    TIFF* tif = TIF::OpenTIFF(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), "w");
    ASSERT_NE(tif, nullptr);
    WritePages(tif, pages, width, height, written, strides);
    TIF::Close(tif);

    std::vector<DecodedTIFF> read;
    ASSERT_TRUE(DecodeTIFFFile(path, read));
    ASSERT_EQ(read.size(), pages.size());
    // The second page has one bit per pixel and still has black as zero, whereas TIFFCompress
    // stores such an image with white as zero.
    const int photometric[] = {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB,
                               PHOTOMETRIC_RGB, PHOTOMETRIC_PALETTE};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        const DecodedTIFF& t = read[i];
        const Page& p = pages[i];
        EXPECT_EQ(t.subfile_type, FILETYPE_PAGE);
        EXPECT_EQ(t.page_name, "Page " + std::to_string(i + 1));
        // WritePageDirectory alone uses the number it is given for both the name and the page
        // number tag, so here the numbers start at 1.
        EXPECT_EQ(t.page_number, static_cast<int>(i + 1));
        EXPECT_EQ(t.page_count, 5);
        EXPECT_EQ(t.width, 45u);
        EXPECT_EQ(t.height, 70u);
        EXPECT_EQ(t.bits, p.bits);
        EXPECT_EQ(t.samples, p.samples);
        EXPECT_EQ(t.photometric, photometric[i]);
        EXPECT_EQ(t.compression, p.bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
        EXPECT_EQ(t.extra_samples,
                  p.format == 3 ? std::vector<int>{EXTRASAMPLE_ASSOCALPHA} : std::vector<int>{});
        EXPECT_EQ(t.ink_set, -1);
        EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(t.orientation, ORIENTATION_TOPLEFT);
        EXPECT_EQ(t.res_unit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(t.x_res, 200);
        EXPECT_FLOAT_EQ(t.y_res, 200);
        const std::size_t scanline = Scanline(width, p.samples, p.bits);
        EXPECT_EQ(t.rows_per_strip, std::max<std::size_t>(1, 8192 / scanline));
        EXPECT_EQ(p.bits == 1 ? MaskPad(t.rows, scanline, width) : t.rows,
                  Used(written[i], height, strides[i], scanline, width, p.bits));  // not inverted
        // Only the palette page may carry a colour map; one left over from another page on the
        // shared handle would fail here.
        EXPECT_EQ(t.colormap_r.empty(), p.format != 5);
    }
    EXPECT_EQ(read[4].colormap_r[0], 65535);
    EXPECT_EQ(read[4].colormap_g[0], 0);
    EXPECT_EQ(read[4].colormap_b[0], 32896);
}

// A one-bit page looks the same in a single image (white is zero, bytes inverted) and in a
// multi-page file (black is zero, bytes as given).
TEST(TIFFPages, PageNumberByPlaceKeepsPageName)
{
    // Pages 3 and 7 of a document as the two pages of a file.
    TempDir dir;
    const std::string path = dir.File("places.tif");
    TIFF* tif = TIF::OpenTIFF(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), "w");
    ASSERT_NE(tif, nullptr);
    const Bytes rows = Pattern(2, 4, 5);
    const int numbers[] = {3, 7};
    for (int i = 0; i < 2; ++i) {
        TIF::WritePageDirectory(tif, numbers[i], 2, 4, 2, 0, 8, nullptr, 72);
        // Replaces the page number set by WritePageDirectory but leaves the name alone, so it has
        // to come after that call and before WriteDirectory. The first page ends up as "Page 3"
        // with number 0, the second as "Page 7" with number 1.
        TIF::SetPageNumber(tif, i, 2);
        TIF::WriteRows(rows.data(), 2, tif, 4);
        TIF::WriteDirectory(tif);
    }
    TIF::Close(tif);
    std::vector<DecodedTIFF> read;
    ASSERT_TRUE(DecodeTIFFFile(path, read));
    ASSERT_EQ(read.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read[i].page_name, "Page " + std::to_string(numbers[i]));
        EXPECT_EQ(read[i].page_number, i);
        EXPECT_EQ(read[i].page_count, 2);
    }
}

// A file that cannot be opened gives an empty result and no error, which lets the test for a
// missing file use the same comparison as the others.
Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `pages` into a new file at `path` as the converter does: each tagged with its number
// in the document (from 1) and its place in the file (from 0), and the count `count`.
void WriteNumberedPages(const std::string& path, const char* mode, const std::vector<Page>& pages,
                        int width, int height, int count, std::vector<Bytes>& written,
                        std::vector<int>& strides)
{
    // The count is separate from the number of pages so that a file can be given one that is too
    // large. The assertion returns from this helper only, and the caller carries on.
    TIFF* tif = TIF::OpenTIFF(path, mode);
    ASSERT_NE(tif, nullptr);
    const Bytes palette = TestPalette();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const Page& p = pages[i];
        const int stride = static_cast<int>(Scanline(width, p.samples, p.bits));
        written.push_back(Pattern(height, stride, static_cast<unsigned>(i + 3)));
        strides.push_back(stride);
        TIF::WritePageDirectory(tif, static_cast<int>(i + 1), count, width, height, p.format,
                                p.bits, p.format == TIF::e_palette ? palette.data() : nullptr, 200);
        TIF::SetPageNumber(tif, static_cast<int>(i), count);
        TIF::WriteRows(written.back().data(), height, tif, stride);
        TIF::WriteDirectory(tif);
    }
    TIF::Close(tif);
}

// Pages written with a count that turned out too large (a page of the document failed) are
// counted again by what the file holds: the file is then the one that the right count would
// have made, byte for byte (its tags changed where they are: it neither grows nor moves its
// pages, however many there are), in either byte order, classic or big. Pages tall enough to
// keep their strip offsets outside their directories are among them.
TEST(TIFFPages, PageCountSetAfterTheLastPage)
{
    // Each round takes the first `held` kinds, from one page up to four, so the last page, and
    // with it the end of the file, is of a different kind each time.
    const std::vector<Page> kinds = {{0, 8, 1}, {0, 1, 1}, {2, 8, 3}, {5, 8, 1}};
    // In libtiff modes `b` asks for big-endian order and `8` for BigTIFF, so the four modes cover
    // both layouts, with the byte order left to the library or set to big-endian.
    const char* modes[] = {"w", "wb", "w8", "wb8"};
    // At width 9 a gray strip holds 8192 / 9 = 910 rows, so 3000 rows make four strips. Their four
    // offsets do not fit in the value field of a directory entry and are stored elsewhere. With 5
    // rows there is one strip and its offset fits in the entry.
    const int heights[] = {5, 3000};
    for (const char* mode : modes) {
        for (int height : heights) {
            for (std::size_t held = 1; held <= kinds.size(); ++held) {
                SCOPED_TRACE(std::string(mode) + " height " + std::to_string(height) + " held " +
                             std::to_string(held));
                TempDir dir;
                const std::vector<Page> pages(kinds.begin(),
                                              kinds.begin() + static_cast<long>(held));
                const int count = static_cast<int>(held);
                std::vector<Bytes> written, expected_rows;
                std::vector<int> strides, expected_strides;
                // Both files get the same pixels, since the seeds depend only on the page index.
                // They differ in the count alone: 7 here, which is more than any round holds, and
                // the true number in the other file.
                WriteNumberedPages(dir.File("fewer.tif"), mode, pages, 9, height, 7, written,
                                   strides);
                WriteNumberedPages(dir.File("right.tif"), mode, pages, 9, height, count,
                                   expected_rows, expected_strides);
                ASSERT_TRUE(TIF::SetPageCount(dir.File("fewer.tif"), count));
                EXPECT_EQ(FileBytes(dir.File("fewer.tif")), FileBytes(dir.File("right.tif")));
                std::vector<DecodedTIFF> read;
                ASSERT_TRUE(DecodeTIFFFile(dir.File("fewer.tif"), read));
                ASSERT_EQ(read.size(), held);
                for (std::size_t i = 0; i < held; ++i) {
                    EXPECT_EQ(read[i].page_number, static_cast<int>(i));
                    EXPECT_EQ(read[i].page_count, count);
                    EXPECT_EQ(read[i].page_name, "Page " + std::to_string(i + 1));
                    const std::size_t scanline = Scanline(9, pages[i].samples, pages[i].bits);
                    EXPECT_EQ(
                        pages[i].bits == 1 ? MaskPad(read[i].rows, scanline, 9) : read[i].rows,
                        Used(written[i], height, strides[i], scanline, 9, pages[i].bits));
                }
            }
        }
    }
}

// A file that cannot be opened, is not a TIFF, or holds fewer pages (or pages without the tag)
// than the count given is refused and left as it is; errno says why when the system refused.
TEST(TIFFPages, PageCountOfAFileThatCannotHoldIt)
{
    TempDir dir;
    std::vector<Bytes> written;
    std::vector<int> strides;
    // Two pages marked as belonging to five. The counts 3 and 9 below both exceed what the file
    // holds, one of them lying under the stored count and the other over it.
    WriteNumberedPages(dir.File("two.tif"), "w", {{0, 8, 1}, {0, 8, 1}}, 4, 2, 5, written, strides);
    {
        TIFF* tif = TIF::OpenTIFF(dir.File("untagged.tif"), "w");
        ASSERT_NE(tif, nullptr);
        // Tagged through libtiff directly, because WritePageDirectory would add the page number
        // tag that this file has to lack.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        std::uint8_t row[4] = {};
        TIFFWriteScanline(tif, row, 0, 0);
        TIF::Close(tif);
    }
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the cases open it.
    std::ofstream(dir.File("text.tif")) << "not a picture at all";
    // An error of 0 means that the file could be opened but its content did not allow the count;
    // only the missing file has a system error to report.
    const struct {
        const char* name;
        int count;
        int error;
    } cases[] = {
        {"two.tif", 3, 0},  {"two.tif", 9, 0},          {"untagged.tif", 1, 0},
        {"text.tif", 1, 0}, {"missing.tif", 1, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.count));
        const std::string path = dir.File(c.name);
        const Bytes before = FileBytes(path);
        // Cleared after the first FileBytes, because opening the missing file there may already
        // set errno. It is also checked before the file is read again, for the same reason.
        errno = 0;
        EXPECT_FALSE(TIF::SetPageCount(path, c.count));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(FileBytes(path), before);
    }
}

TEST(TIFFPages, OneBitPicturesAgree)
{
    // 21 pixels take three bytes, so each input row has one surplus byte and each stored row three
    // unused bits. The comparison goes pixel by pixel and never looks at either.
    const int width = 21, height = 9, stride = 4;
    const Bytes rows = Pattern(height, stride, 29);
    const TIFFOut single = WriteTIFF(rows, height, width, stride, 0, 1, nullptr, 72);

    TempDir dir;
    const std::string path = dir.File("one.tif");
    TIFF* tif = TIF::OpenTIFF(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), "w");
    ASSERT_NE(tif, nullptr);
    TIF::WritePageDirectory(tif, 1, 1, width, height, 0, 1, nullptr, 72);
    TIF::WriteRows(rows.data(), height, tif, stride);
    TIF::WriteDirectory(tif);
    TIF::Close(tif);
    std::vector<DecodedTIFF> multi;
    ASSERT_TRUE(DecodeTIFFFile(path, multi));
    ASSERT_EQ(multi.size(), 1u);
    ASSERT_EQ(single.pages.size(), 1u);

    // Tells whether a pixel is white whatever the photometric tag says, which makes the inverted
    // and the plain file comparable. The leftmost pixel is the highest bit: x = 10 is in byte 1,
    // shifted right by 7 - 2 = 5.
    const auto white = [](const DecodedTIFF& t, int x, int y) {
        const bool bit = (t.rows[y * t.scanline + x / 8] >> (7 - x % 8)) & 1;
        return t.photometric == PHOTOMETRIC_MINISWHITE ? !bit : bit;
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool input_bit = (rows[y * stride + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(white(single.pages[0], x, y), input_bit) << x << "," << y;
            EXPECT_EQ(white(multi[0], x, y), input_bit) << x << "," << y;
        }
    }
}

// The page writer knows gray, RGB, RGB with alpha and palette; anything else is refused by
// libtiff, raised as the empty-message error of the handler.
TEST(TIFFPages, UnsupportedFormatsRefused)
{
    TempDir dir;
    // Formats 1 and 4, gray with alpha and CMYK, are accepted by TIFFCompress but not by the page
    // writer.
    for (int format : {1, 4, 9, -1}) {
        SCOPED_TRACE(format);
        // Adding 1 keeps the minus sign of format -1 out of the file name: the names run bad2,
        // bad5, bad10 and bad0.
        const std::string path = dir.File("bad" + std::to_string(format + 1) + ".tif");
        TIFF* tif = TIF::OpenTIFF(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), "w");
        ASSERT_NE(tif, nullptr);
        testing::internal::CaptureStderr();
        ExpectError([&] { TIF::WritePageDirectory(tif, 1, 1, 8, 8, format, 8, nullptr, 72); }, "",
                    "false", "mvn::Filters::TIF::_tiffErrorProc");
        // Closing a half-tagged file may raise an error of its own; the test accepts either
        // outcome, as long as nothing is printed.
        try {
            TIF::Close(tif);  // the caller decides whether to close; nothing must leak
        } catch (const mvn::Common::Exception&) {
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(TIFFPages, ErrorsOfLaterCalls)
{
    TempDir dir;
    const std::string path = dir.File("rows.tif");
    TIFF* tif = TIF::OpenTIFF(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), "w");
    ASSERT_NE(tif, nullptr);
    // Rows before any tags: libtiff refuses the scan line.
    const Bytes row(64, 0);
    testing::internal::CaptureStderr();
    // The error handler throws out of the libtiff call, so the refusal reaches the caller as an
    // exception and not as a return value.
    ExpectError([&] { TIF::WriteRows(row.data(), 1, tif, 64); }, "", "false",
                "mvn::Filters::TIF::_tiffErrorProc");
    // The file is still usable afterwards.
    TIF::WritePageDirectory(tif, 1, 1, 8, 1, 0, 8, nullptr, 72);
    // The image is 8 gray pixels wide, so only the first 8 of the 64 bytes are used; the stride
    // does not matter for a single row.
    TIF::WriteRows(row.data(), 1, tif, 64);
    TIF::WriteDirectory(tif);
    TIF::Close(tif);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<DecodedTIFF> read;
    ASSERT_TRUE(DecodeTIFFFile(path, read));
    // The refused rows must not leave a page behind: only the one written afterwards counts.
    EXPECT_EQ(read.size(), 1u);
}

// A file that cannot be opened gives a null handle and no exception, so callers have to test for
// null. This covers writing into a folder that does not exist and reading a file that does not
// exist.
TEST(OpenTIFF, MissingFolderGivesNull)
{
    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TIF::OpenTIFF(mvn::UString((dir.File("no/such/folder.tif")).c_str(),
                                         mvn::UString::e_utf8_bytes),
                            "w"),
              nullptr);
    EXPECT_EQ(TIF::OpenTIFF(
                  mvn::UString((dir.File("missing.tif")).c_str(), mvn::UString::e_utf8_bytes), "r"),
              nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(OpenTIFF, NonAsciiPath)
{
    TempDir dir;
    // The name is spelled as UTF-8 bytes. A hex escape takes in every hex digit that follows, so
    // the dot after \xA5 matters: a digit or a letter from a to f there would become part of the
    // escape.
    const std::string path = dir.File("Seiten \xC3\xBC\xE6\x97\xA5.tif");  // "Seiten ü日"
    TIFF* tif = TIF::OpenTIFF(mvn::UString(path.c_str(), mvn::UString::e_utf8_bytes), "w");
    ASSERT_NE(tif, nullptr);
    const Bytes row(3 * 5, 90);
    TIF::WritePageDirectory(tif, 1, 1, 5, 1, 2, 8, nullptr, 72);
    TIF::WriteRows(row.data(), 1, tif, 15);
    TIF::WriteDirectory(tif);
    TIF::Close(tif);
    std::vector<DecodedTIFF> read;
    // Decoding through the same path shows that the file was created under exactly this name and
    // not under a converted one.
    ASSERT_TRUE(DecodeTIFFFile(path, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].rows, row);
}

}  // namespace

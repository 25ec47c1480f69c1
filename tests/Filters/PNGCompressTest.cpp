#include "Filters/PNGCompress.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FilterTestUtil.h"
#include "Filters/FilterWriter.h"
#include "ImageWriterTestUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

constexpr const char* kFunction = "mvn::Filters::PNG::PNGCompress";

struct PNGOut {
    Bytes file;
    DecodedPNG png;
};

// Writes `rows` (height rows of stride bytes) and reads the file back with libpng.
PNGOut WritePNG(const Bytes& rows, int height, int width, int stride, int bit_depth, int format,
                double dpi, const Bytes& palette = {}, int palette_count = 0)
{
    Source src(rows);
    MemoryFilter out(0, false);
    FilterWriter writer(out);
    PNG::PNGCompress(writer, height, width, stride, bit_depth,
                     palette.empty() ? nullptr : palette.data(), palette_count, dpi, src.reader,
                     format);
    PNGOut r;
    r.file = Contents(out);
    EXPECT_TRUE(DecodePNG(r.file, r.png));
    return r;
}

// The leading `rowbytes` of each row of `rows`.
Bytes Packed(const Bytes& rows, int height, int stride, std::size_t rowbytes)
{
    Bytes b(std::size_t(height) * rowbytes);
    for (int y = 0; y < height; ++y) {
        std::memcpy(b.data() + std::size_t(y) * rowbytes, rows.data() + std::size_t(y) * stride,
                    rowbytes);
    }
    return b;
}

struct FormatCase {
    int format;
    int channels;
    int color_type;
};

class PNGFormats : public ::testing::TestWithParam<FormatCase> {};

// Each pixel format gives its colour type; padded rows are cut to the PNG row.
TEST_P(PNGFormats, ColourTypeAndRows)
{
    const FormatCase c = GetParam();
    const int width = 7, height = 5;
    const int stride = width * c.channels + 3;  // padded
    const Bytes rows = Pattern(height, stride, 7);
    const PNGOut r = WritePNG(rows, height, width, stride, 8, c.format, 96);
    EXPECT_EQ(r.png.color_type, c.color_type);
    EXPECT_EQ(r.png.bit_depth, 8);
    EXPECT_EQ(r.png.width, 7u);
    EXPECT_EQ(r.png.height, 5u);
    ASSERT_EQ(r.png.rowbytes, static_cast<std::size_t>(width * c.channels));
    EXPECT_EQ(r.png.rows, Packed(rows, height, stride, r.png.rowbytes));
    EXPECT_TRUE(r.png.palette.empty());
}

INSTANTIATE_TEST_SUITE_P(All, PNGFormats,
                         ::testing::Values(FormatCase{0, 1, PNG_COLOR_TYPE_GRAY},
                                           FormatCase{1, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
                                           FormatCase{2, 3, PNG_COLOR_TYPE_RGB},
                                           FormatCase{3, 4, PNG_COLOR_TYPE_RGB_ALPHA},
                                           FormatCase{5, 1, PNG_COLOR_TYPE_GRAY},  // unknown: gray
                                           FormatCase{-1, 1,
                                                      PNG_COLOR_TYPE_GRAY}));  // unknown: gray

TEST(PNGCompress, ResolutionGivesPixelsPerMetre)
{
    struct {
        double dpi;
        std::uint32_t ppm;
        int unit;
    } cases[] = {
        {72, 2835, PNG_RESOLUTION_METER},                                      // 2834.64 rounded
        {300, 11811, PNG_RESOLUTION_METER}, {96, 3780, PNG_RESOLUTION_METER},  // 3779.52
        {0.01, 0, PNG_RESOLUTION_METER},  // 0.39 rounds to 0, still in metres
        {0, 0, PNG_RESOLUTION_UNKNOWN},   // no resolution: pHYs 0 x 0, unit unknown
        {-300, 0, PNG_RESOLUTION_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const PNGOut r = WritePNG(Bytes(4, 0x80), 2, 2, 2, 8, 0, c.dpi);
        EXPECT_TRUE(r.png.has_phys);
        EXPECT_EQ(r.png.phys_x, c.ppm);
        EXPECT_EQ(r.png.phys_y, c.ppm);
        EXPECT_EQ(r.png.phys_unit, c.unit);
    }
}

// One-bit gray: packed rows of (width + 7) / 8 bytes, passed as they are.
TEST(PNGCompress, OneBitGray)
{
    const int width = 13, height = 4, stride = 4;  // 2 bytes used per row
    const Bytes rows = Pattern(height, stride, 3);
    const PNGOut r = WritePNG(rows, height, width, stride, 1, 0, 300);
    EXPECT_EQ(r.png.color_type, PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(r.png.bit_depth, 1);
    ASSERT_EQ(r.png.rowbytes, 2u);
    // libpng keeps the unused low bits of the last byte of each row as they come
    Bytes expected = Packed(rows, height, stride, 2);
    Bytes got = r.png.rows;
    for (int y = 0; y < height; ++y) {
        expected[y * 2 + 1] &= 0xF8;
        got[y * 2 + 1] &= 0xF8;
    }
    EXPECT_EQ(got, expected);
}

// Palettes of 16 entries at 4 bits (packed indices) and 256 entries at 8 bits.
TEST(PNGCompress, Palette)
{
    struct {
        int bit_depth;
        int count;
    } cases[] = {{4, 16}, {8, 256}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes palette(3 * c.count);
        for (int i = 0; i < c.count; ++i) {
            palette[3 * i] = static_cast<std::uint8_t>(i * 7);
            palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
            palette[3 * i + 2] = static_cast<std::uint8_t>(i * 3 + 1);
        }
        const int width = 8, height = 3;
        const int rowbytes = (width * c.bit_depth + 7) / 8;
        const Bytes rows = Pattern(height, rowbytes, 11);
        const PNGOut r =
            WritePNG(rows, height, width, rowbytes, c.bit_depth, 4, 72, palette, c.count);
        EXPECT_EQ(r.png.color_type, PNG_COLOR_TYPE_PALETTE);
        EXPECT_EQ(r.png.bit_depth, c.bit_depth);
        EXPECT_EQ(r.png.palette, palette);
        EXPECT_EQ(r.png.rows, rows);
    }
}

// The image data is deflated at level 9: the zlib header of the first IDAT says "maximum
// compression" (FLEVEL 3; the default level would give 2).
TEST(PNGCompress, CompressionLevelNine)
{
    const PNGOut r = WritePNG(Pattern(16, 48), 16, 16, 48, 8, 2, 72);
    const std::string file(r.file.begin(), r.file.end());
    const std::size_t idat = file.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const std::uint8_t cmf = r.file[idat + 4], flg = r.file[idat + 5];
    EXPECT_EQ(cmf & 0x0F, 8);  // deflate
    EXPECT_EQ(flg >> 6, 3);
}

// A reader that runs dry leaves the rest of the image zero (not stale or uninitialised bytes).
TEST(PNGCompress, ShortReaderGivesZeroRows)
{
    const int width = 4, height = 3;
    const Bytes rows = Pattern(1, 6, 5);  // one and a half rows
    const PNGOut r = WritePNG(rows, height, width, width, 8, 0, 0);
    Bytes expected(12, 0);
    std::copy(rows.begin(), rows.end(), expected.begin());
    EXPECT_EQ(r.png.rows, expected);
}

// A stride shorter than the PNG row (or 0) never lets libpng read past the row.
TEST(PNGCompress, StrideShorterThanRow)
{
    const PNGOut r = WritePNG(Bytes{1, 2, 3, 4}, 2, 3, 2, 8, 2, 0);
    EXPECT_EQ(r.png.rows, (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0}));
    const PNGOut z = WritePNG(Bytes{}, 2, 3, 0, 8, 0, 0);
    EXPECT_EQ(z.png.rows, Bytes(6, 0));
}

void Compress(FilterWriter& writer, FilterReader& reader, int height, int width, int bit_depth,
              int format, const Bytes& palette = {}, int count = 0)
{
    PNG::PNGCompress(writer, height, width, width * 3, bit_depth,
                     palette.empty() ? nullptr : palette.data(), count, 72, reader, format);
}

// Values libpng refuses while the header is written are reported as "Error in PNG module".
TEST(PNGCompress, InvalidHeaderValues)
{
    const Bytes palette(3 * 300, 1);
    struct {
        const char* what;
        int height, width, bit_depth, format, count;
        bool with_palette;
    } cases[] = {
        {"height 0", 0, 4, 8, 0, 0, false},
        {"width 0", 4, 0, 8, 0, 0, false},
        {"negative width", 4, -2, 8, 0, 0, false},
        {"bit depth 3", 4, 4, 3, 0, 0, false},
        {"RGB at 4 bits", 4, 4, 4, 2, 0, false},
        {"palette of 300 entries", 4, 4, 8, 4, 300, true},
        {"17 entries at 4 bits", 4, 4, 4, 4, 17, true},
        {"palette entries but no palette", 4, 4, 8, 4, 16, false},
        {"palette of no entries", 4, 4, 8, 4, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Source src(Pattern(4, 12));
        MemoryFilter out(0, false);
        FilterWriter writer(out);
        testing::internal::CaptureStderr();
        ExpectError(
            [&] {
                Compress(writer, src.reader, c.height, c.width, c.bit_depth, c.format,
                         c.with_palette ? palette : Bytes{}, c.count);
            },
            "Error in PNG module", "false", kFunction);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // libpng prints nothing
        EXPECT_EQ(src.filter.Tell(), 0);                        // no row was read
    }
}

// An output chain that fails while the header goes out: "Error in PNG module".
TEST(PNGCompress, SinkFailsInHeader)
{
    for (bool no_room : {false, true}) {
        SCOPED_TRACE(no_room);
        Source src(Pattern(8, 24));
        TestSink sink(20, no_room, true, 8);
        FilterWriter writer(sink);
        ExpectError([&] { Compress(writer, src.reader, 8, 8, 8, 2); }, "Error in PNG module",
                    "false", kFunction);
    }
}

// An output chain that fails while rows are written: its error reaches the caller unchanged.
TEST(PNGCompress, SinkFailsInRows)
{
    const int width = 300, height = 200;
    Source src(Pattern(height, width * 3));  // noise: compresses badly
    {
        TestSink sink(5000);
        FilterWriter writer(sink);
        ExpectError([&] { Compress(writer, src.reader, height, width, 8, 2); }, "sink failed",
                    "false", "mvn::test::TestSink::Process");
    }
    Source src2(Pattern(height, width * 3));
    TestSink full(5000, true);
    FilterWriter writer(full);
    ExpectError([&] { Compress(writer, src2.reader, height, width, 8, 2); },
                "Output stream is corrupt", "false", "mvn::Filters::FilterWriter::WriteBuffer");
}

// The reader's errors reach the caller unchanged.
TEST(PNGCompress, ReaderFails)
{
    FailingSource source(100);
    FilterReader reader(source);
    MemoryFilter out(0, false);
    FilterWriter writer(out);
    ExpectError([&] { Compress(writer, reader, 10, 10, 8, 2); }, "source failed", "m_good > 0",
                "mvn::test::FailingSource::Process");
}

// The chain is flushed at the end: a sink that buffers output holds the whole image.
TEST(PNGCompress, FlushesTheChain)
{
    const Bytes rows = Pattern(20, 60, 9);
    Source src(rows);
    TestSink sink;  // buffers 16 bytes until flushed
    FilterWriter writer(sink);
    PNG::PNGCompress(writer, 20, 20, 60, 8, nullptr, 0, 150, src.reader, 2);
    DecodedPNG png;
    ASSERT_TRUE(DecodePNG(sink.Data(), png));
    EXPECT_EQ(png.rows, rows);
    EXPECT_EQ(png.phys_x, 5906u);  // 5905.5 rounded
}

}  // namespace

namespace {

// The zlib stream of a PNG file: its IDAT chunks joined, then inflated (the filtered rows).
Bytes InflatedImageData(const Bytes& file)
{
    Bytes stream;
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        const std::uint32_t n = (std::uint32_t(file[pos]) << 24) | (file[pos + 1] << 16) |
                                (file[pos + 2] << 8) | file[pos + 3];
        if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), file.begin() + pos + 8, file.begin() + pos + 8 + n);
        pos += 12 + n;
    }
    Bytes out(1 << 20);
    z_stream z{};
    inflateInit(&z);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    Bytes all;
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        all.insert(all.end(), out.data(), out.data() + (out.size() - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(result, Z_STREAM_END);
    return all;
}

void AppendToBytes(png_structp png, png_bytep data, std::size_t n)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}

// libpng with its default filter choice at level 9.
Bytes LibpngFile(const Bytes& rows, int height, int width, int stride, int color_type)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToBytes, NoFlush);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rows.data() + std::size_t(y) * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A page-like picture: flat areas, sharp edges, gradients and noise, so every filter wins
// somewhere.
Bytes PagePicture(int height, int stride, int channels)
{
    Bytes rows(std::size_t(height) * stride, 255);
    std::uint32_t seed = 11;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride / channels; ++x) {
            for (int c = 0; c < channels; ++c) {
                std::uint8_t& v = rows[std::size_t(y) * stride + x * channels + c];
                seed = seed * 1664525u + 1013904223u;
                if (y % 40 < 8 && x % 13 < 9)
                    v = static_cast<std::uint8_t>(seed >> 27);
                else if (y > height / 2)
                    v = static_cast<std::uint8_t>(x * 3 + y + c * 40);
                else if (x > stride / channels / 2)
                    v = static_cast<std::uint8_t>(seed >> 24);
            }
        }
    }
    return rows;
}

// The filter bytes of the inflated image data, one per row.
std::vector<int> FilterBytes(const Bytes& data, int height, std::size_t rowbytes)
{
    std::vector<int> f;
    for (int y = 0; y < height && (rowbytes + 1) * y < data.size(); ++y)
        f.push_back(data[(rowbytes + 1) * y]);
    return f;
}

// Smooth pictures in every format, where each row shrinks far more than tenfold under its best
// filter: a ramp and rows of noise each one above the row before. The rows are filtered
// exactly as libpng filters them (the inflated image data is the same bytes).
TEST(PNGCompress, SmoothPicturesFilterAsLibpngChooses)
{
    const struct {
        int format, channels, color_type;
    } cases[] = {{0, 1, PNG_COLOR_TYPE_GRAY},
                 {1, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
                 {2, 3, PNG_COLOR_TYPE_RGB},
                 {3, 4, PNG_COLOR_TYPE_RGB_ALPHA}};
    for (const auto& c : cases) {
        const int width = 97, height = 120, stride = width * c.channels + 2;
        for (bool ramp : {true, false}) {
            SCOPED_TRACE(std::to_string(c.format) + (ramp ? " ramp" : " noise"));
            Bytes rows(std::size_t(height) * stride, 0);
            std::uint32_t seed = 3;
            for (int x = 0; x < width * c.channels; ++x) {
                seed = seed * 1664525u + 1013904223u;
                for (int y = 0; y < height; ++y)
                    rows[std::size_t(y) * stride + x] =
                        static_cast<std::uint8_t>(ramp ? x / c.channels + y + (x % c.channels) * 40
                                                       : static_cast<int>(seed >> 24) + y);
            }
            const PNGOut ours = WritePNG(rows, height, width, stride, 8, c.format, 72);
            EXPECT_EQ(ours.png.rows, Packed(rows, height, stride, std::size_t(width) * c.channels));
            // From the second row on (the first has no row above to take after, and noise
            // does not shrink tenfold under Sub).
            const std::size_t line = std::size_t(width) * c.channels + 1;
            const Bytes data = InflatedImageData(ours.file);
            const Bytes libpng =
                InflatedImageData(LibpngFile(rows, height, width, stride, c.color_type));
            ASSERT_EQ(data.size(), libpng.size());
            EXPECT_TRUE(std::equal(data.begin() + line, data.end(), libpng.begin() + line));
            for (std::size_t y = 1; y < std::size_t(height); ++y) EXPECT_NE(data[y * line], 0);
        }
    }
}

// Lines of anti-aliased "text" on white, the bulk of rendered pages: rows with text stay
// unfiltered, so that each glyph repeated along its line is found again by the deflater, and the
// file is smaller than libpng's with its own filter choice. Pictures where every filter wins
// somewhere are read back unchanged.
TEST(PNGCompress, PageRowsKeepTheirBytesUnfiltered)
{
    const int width = 400, height = 120, stride = width * 3;
    // Four 6 x 8 glyphs in anti-aliasing grays, one of them every 9 pixels as a random text
    // picks it, a line of text every 12 rows.
    static const char* const kGlyphs[4][8] = {
        {"..##..", ".#..#.", "#....#", "######", "#....#", "#....#", "#....#", "......"},
        {"#####.", "#....#", "#....#", "#####.", "#....#", "#....#", "#####.", "......"},
        {".####.", "#....#", "#.....", "#.....", "#.....", "#....#", ".####.", "......"},
        {"######", "#.....", "#.....", "####..", "#.....", "#.....", "######", "......"}};
    Bytes rows(std::size_t(height) * stride, 255);
    std::uint32_t seed = 5;
    std::vector<int> text(std::size_t(height / 12 + 1) * (width / 9 + 1));
    for (int& c : text) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<int>(seed >> 30);
    }
    for (int y = 0; y < height; ++y) {
        const int gy = y % 12 - 2;
        if (gy < 0 || gy >= 8) continue;
        for (int x = 0; x < width; ++x) {
            const int gx = x % 9 - 1;
            const int c = text[std::size_t(y / 12) * (width / 9 + 1) + x / 9];
            if (gx < 0 || gx >= 6 || kGlyphs[c][gy][gx] != '#') continue;
            for (int ch = 0; ch < 3; ++ch)
                rows[std::size_t(y) * stride + x * 3 + ch] =
                    static_cast<std::uint8_t>(30 + gx * 20);
        }
    }
    const PNGOut ours = WritePNG(rows, height, width, stride, 8, 2, 150);
    EXPECT_EQ(ours.png.rows, rows);
    const Bytes data = InflatedImageData(ours.file);
    // Rows of text unlike the row above are left as they are; a row that repeats the one above
    // (blank rows, the glyph's legs) may take a filter that makes it zeros.
    const std::vector<int> filters = FilterBytes(data, height, std::size_t(width) * 3);
    ASSERT_EQ(filters.size(), std::size_t(height));
    for (int y = 0; y < height; ++y) {
        if (y % 12 >= 2 && y % 12 < 7) {
            EXPECT_EQ(filters[y], 0) << y;
        }
    }
    const Bytes libpng = LibpngFile(rows, height, width, stride, PNG_COLOR_TYPE_RGB);
    EXPECT_LT(ours.file.size(), libpng.size());

    for (int channels : {1, 2, 3, 4}) {
        const int w = 97, h = 120, s = w * channels + 2;
        const Bytes picture = PagePicture(h, s, channels);
        const PNGOut back = WritePNG(picture, h, w, s, 8, channels - 1, 72);
        EXPECT_EQ(back.png.rows, Packed(picture, h, s, std::size_t(w) * channels)) << channels;
    }
}

// Large images are deflated in blocks on worker threads: the file does not depend on the
// number of threads, and both ways of deflating give the same image. libdeflate's segments are
// streams of their own joined into one (images of several heights end their segments at
// different bits of their last bytes), and each segment's rows are filtered either as the
// zlib blocks filter them or as libpng does.
TEST(PNGCompress, ThreadsAndDeflatersGiveTheSameImage)
{
    const int width = 700, stride = width * 3;
    const std::size_t line = std::size_t(stride) + 1;
    for (const int height : {600, 611, 640, 777}) {
        const Bytes rows = PagePicture(height, stride, 3);
        auto write = [&](PNG::Deflater deflater, int threads) {
            MemoryFilter out(0, false);
            FilterWriter writer(out);
            PNG::PNGCompressRows(writer, rows.data(), height, width, stride, 8, nullptr, 0, 150, 2,
                                 PNG::Encoding{deflater, threads});
            return Contents(out);
        };
        const Bytes one = write(PNG::e_zlib_blocks, 1);
        DecodedPNG png;
        ASSERT_TRUE(DecodePNG(one, png));
        EXPECT_EQ(png.rows, rows);
        for (int threads : {2, 3, 8})
            EXPECT_EQ(write(PNG::e_zlib_blocks, threads), one) << height << " " << threads;
        const Bytes segments = write(PNG::e_libdeflate, 1);
        ASSERT_TRUE(DecodePNG(segments, png)) << height;
        EXPECT_EQ(png.rows, rows) << height;
        for (int threads : {3, 8})
            EXPECT_EQ(write(PNG::e_libdeflate, threads), segments) << height << " " << threads;
        const Bytes data = InflatedImageData(segments);
        const Bytes own = InflatedImageData(one);
        const Bytes libpng = InflatedImageData(LibpngFile(rows, height, width, stride, 2));
        ASSERT_EQ(data.size(), own.size());
        ASSERT_EQ(data.size(), libpng.size());
        for (std::size_t y = 1; y < std::size_t(height); ++y) {
            const auto row = data.begin() + std::ptrdiff_t(y * line);
            EXPECT_TRUE(std::equal(row, row + std::ptrdiff_t(line), own.begin() + y * line) ||
                        std::equal(row, row + std::ptrdiff_t(line), libpng.begin() + y * line))
                << height << " row " << y;
        }
    }
}

// Rows through noisy pictures beside white, where no filter shrinks the row tenfold: the
// zlib blocks keep them unfiltered, libdeflate's segments find libpng's filters smaller and
// take them.
TEST(PNGCompress, PicturesBesideWhiteTakeLibpngsFilters)
{
    const int width = 600, height = 600, stride = width * 3;
    Bytes rows(std::size_t(height) * stride, 255);
    std::uint32_t seed = 7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if ((x / 100 + y / 100) % 2 == 0) continue;  // white squares between the pictures
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = static_cast<int>(seed >> 27) - 16;
                rows[std::size_t(y) * stride + x * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp((x + y) / 5 + c * 30 + noise, 0, 255));
            }
        }
    auto write = [&](PNG::Deflater deflater) {
        MemoryFilter out(0, false);
        FilterWriter writer(out);
        PNG::PNGCompressRows(writer, rows.data(), height, width, stride, 8, nullptr, 0, 150, 2,
                             PNG::Encoding{deflater, 4});
        return Contents(out);
    };
    const Bytes own = write(PNG::e_zlib_blocks);
    const Bytes segments = write(PNG::e_libdeflate);
    DecodedPNG png;
    ASSERT_TRUE(DecodePNG(segments, png));
    EXPECT_EQ(png.rows, rows);
    const std::vector<int> own_filters =
        FilterBytes(InflatedImageData(own), height, std::size_t(stride));
    const std::vector<int> filters =
        FilterBytes(InflatedImageData(segments), height, std::size_t(stride));
    ASSERT_EQ(filters.size(), std::size_t(height));
    int unfiltered = 0, filtered = 0;
    for (int y = 1; y < height; ++y) {
        unfiltered += own_filters[y] == 0;
        filtered += filters[y] != 0;
    }
    EXPECT_GT(unfiltered, height * 9 / 10);
    EXPECT_GT(filtered, height * 9 / 10);
    EXPECT_LT(segments.size(), own.size() * 9 / 10);
}

}  // namespace

#include "Filters/JPEGCompress.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include <cstdlib>

#include "FilterTestUtil.h"
#include "ImageWriterTestUtil.h"

using namespace mvn::Filters;
using namespace mvn::test;

namespace {

constexpr const char* kFunction = "mvn::Filters::JPEG::JPEGCompress";
constexpr const char* kError = "An error encountered during JPEG compression";

// A smooth image (JPEG keeps it close): height rows of stride bytes, the first
// width x components of each used.
Bytes Smooth(int height, int width, int components, int stride)
{
    Bytes b(static_cast<std::size_t>(height) * stride, 0xEE);  // padding
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                b[y * stride + x * components + c] =
                    static_cast<std::uint8_t>(40 + 3 * x + 5 * y + 30 * c);
            }
        }
    }
    return b;
}

Bytes WriteJPEG(const Bytes& rows, unsigned height, int width, int stride, int color_type,
                int quality, double dpi)
{
    Source src(rows);
    MemoryFilter out(0, false);
    JPEG::JPEGCompress(src.reader, height, width, stride, color_type, quality, dpi, out);
    return Contents(out);
}

struct ColorCase {
    int color_type;
    int components;
    int jpeg_color_space;
    bool adobe;
};

class JPEGColorTypes : public ::testing::TestWithParam<ColorCase> {};

// Gray, RGB (coded as YCbCr) and CMYK (with the Adobe marker); padded rows; pixels survive.
TEST_P(JPEGColorTypes, ComponentsAndPixels)
{
    const ColorCase c = GetParam();
    const int width = 24, height = 16, stride = width * c.components + 5;
    const Bytes rows = Smooth(height, width, c.components, stride);
    DecodedJPEG jpg;
    ASSERT_TRUE(DecodeJPEG(WriteJPEG(rows, height, width, stride, c.color_type, 95, 150), jpg));
    EXPECT_EQ(jpg.width, width);
    EXPECT_EQ(jpg.height, height);
    EXPECT_EQ(jpg.components, c.components);
    EXPECT_EQ(jpg.jpeg_color_space, c.jpeg_color_space);
    EXPECT_EQ(jpg.saw_adobe, c.adobe);
    ASSERT_EQ(jpg.pixels.size(), static_cast<std::size_t>(width * height * c.components));
    int worst = 0;
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * c.components; ++i) {
            worst = std::max(worst, std::abs(int(jpg.pixels[y * width * c.components + i]) -
                                             int(rows[y * stride + i])));
        }
    }
    EXPECT_LE(worst, 6);
}

INSTANTIATE_TEST_SUITE_P(All, JPEGColorTypes,
                         ::testing::Values(ColorCase{0, 1, JCS_GRAYSCALE, false},
                                           ColorCase{1, 3, JCS_YCbCr, false},
                                           ColorCase{2, 4, JCS_CMYK, true}));

TEST(JPEGCompress, Density)
{
    struct {
        double dpi;
        int unit, x;
    } cases[] = {
        {299.9, 1, 299},                                  // truncated
        {72, 1, 72},     {0.5, 1, 0}, {70000, 1, 65535},  // the fields are 16 bits wide
        {0, 0, 1},                                        // library default: aspect ratio 1:1
        {-10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        DecodedJPEG jpg;
        ASSERT_TRUE(DecodeJPEG(WriteJPEG(Smooth(8, 8, 3, 24), 8, 8, 24, 1, 75, c.dpi), jpg));
        EXPECT_TRUE(jpg.saw_jfif);
        EXPECT_EQ(jpg.density_unit, c.unit);
        EXPECT_EQ(jpg.x_density, c.x);
        EXPECT_EQ(jpg.y_density, c.x);
    }
}

// Quality -1 keeps the library's default (75); 0 goes to the library's scale as it is (the
// coarsest baseline tables).
TEST(JPEGCompress, Quality)
{
    const Bytes rows = Smooth(16, 16, 1, 16);
    struct {
        int quality;
        int dc;  // first luminance quantiser: 16 scaled by the quality
    } cases[] = {{-1, 8}, {75, 8}, {50, 16}, {100, 1}, {0, 255}, {150, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        DecodedJPEG jpg;
        ASSERT_TRUE(DecodeJPEG(WriteJPEG(rows, 16, 16, 16, 0, c.quality, 72), jpg));
        EXPECT_EQ(jpg.luma_dc_quant, c.dc);
    }
    EXPECT_EQ(WriteJPEG(rows, 16, 16, 16, 0, -1, 72), WriteJPEG(rows, 16, 16, 16, 0, 75, 72));
}

// The library refuses these before any row is read.
TEST(JPEGCompress, RefusedByTheLibrary)
{
    struct {
        const char* what;
        unsigned height;
        int width, color_type;
    } cases[] = {
        {"color type 3", 8, 8, 3},    {"color type -1", 8, 8, -1},
        {"height 0", 0, 8, 1},        {"width 0", 8, 0, 1},
        {"negative width", 8, -4, 1}, {"width beyond the format", 8, 70000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Source src(Pattern(8, 64));
        MemoryFilter out(0, false);
        testing::internal::CaptureStderr();
        ExpectError(
            [&] {
                JPEG::JPEGCompress(src.reader, c.height, c.width, 64, c.color_type, 80, 72, out);
            },
            kError, "!err", kFunction);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(src.filter.Tell(), 0);
    }
}

// Errors of the output chain reach the caller unchanged, wherever they happen.
TEST(JPEGCompress, SinkFails)
{
    const Bytes rows = Pattern(64, 64 * 3);
    struct {
        std::size_t limit;
        bool no_room;
        const char* message;
    } cases[] = {
        {0, false, "sink failed"},  // at the first window
        {300, false, "sink failed"},
        {4000, false, "sink failed"},
        {0, true, "Output stream is corrupt"},
        {300, true, "Output stream is corrupt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        Source src(rows);
        TestSink sink(c.limit, c.no_room, true, 16);
        try {
            JPEG::JPEGCompress(src.reader, 64, 64, 64 * 3, 1, 90, 72, sink);
            ADD_FAILURE() << "no error";
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), c.message);
        }
    }
}

TEST(JPEGCompress, ReaderFails)
{
    FailingSource source(500);
    mvn::Filters::FilterReader reader(source);
    MemoryFilter out(0, false);
    ExpectError([&] { JPEG::JPEGCompress(reader, 32, 32, 96, 1, 80, 72, out); }, "source failed");
}

// Short reads leave zero bytes, and the chain is flushed at the end.
TEST(JPEGCompress, ShortReaderAndFlush)
{
    Source src(Bytes(12, 200));  // one row and a half of an 8 x 16 gray image
    TestSink sink;
    JPEG::JPEGCompress(src.reader, 16, 8, 8, 0, 100, 72, sink);
    DecodedJPEG jpg;
    ASSERT_TRUE(DecodeJPEG(sink.Data(), jpg));
    ASSERT_EQ(jpg.pixels.size(), 8u * 16u);
    EXPECT_NEAR(jpg.pixels[0], 200, 4);
    for (int i = 8 * 8; i < 8 * 16; ++i) {  // the second block row had zero input
        EXPECT_LE(jpg.pixels[i], 1) << i;
    }
}

}  // namespace

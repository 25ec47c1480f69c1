// Pages sent to a raster device: the drawing resolution and the destination rectangle, a page
// of one colour as one fill, grey pages and monochrome printers as 8-bit grey (optionally run-
// length encoded), other pages as 24-bit rows, and the device's failures.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "Platform/RasterDevice.h"
#include "Support/Errors.h"
#include "Support/ScriptReader.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::BuiltInRasterizer;
using mvn::Platform::RasterDevice;
using mvn::Platform::RecordingRasterDevice;
using mvn::test::ScriptReader;

// A one-inch page (72 x 72 points) with the given content, drawn onto the device.
struct DeviceFixture {
    std::unique_ptr<mvn::PDF::PDFDoc> doc = mvn::test::OnePageDoc("/MediaBox [0 0 72 72]");
    // Built from doc, so doc must stay declared above it: members are initialised in the order of
    // declaration and destroyed in reverse, which also lets the page go before its document.
    mvn::PDF::Page page = *doc->GetPageIterator(1);
    ScriptReader reader;
    BuiltInRasterizer rasterizer;
    RecordingRasterDevice device;

    explicit DeviceFixture(const std::string& script)
    {
        // The content is handed to the reader as a script with the page's dictionary; the document
        // itself is asked for nothing but a MediaBox.
        reader.SetScript(page.GetSDFObj(), script);
    }
    // Turns PDF's upward y into rows counted from the top, y' = 72 - y: the page's top edge at 72
    // lands on 0 and its bottom edge on 72, still in points.
    const Matrix2D flip = Matrix2D(1, 0, 0, -1, 0, 72);
};

TEST(DeviceOutput, ResolutionIsTheDevicesUpTo600)
{
    // `resolution` is the argument given to Rasterize, `bitmap` the side in pixels of the square
    // drawn, and `dest` the side of the rectangle it is stretched to on the device.
    struct Case {
        int device_dpi;
        double resolution;
        int bitmap;
        int dest;
    };
    // At 1200 dpi the bitmap stops at 600 pixels but still covers 1200 on the device; asking for
    // 300 shrinks the bitmap and not the rectangle. Both -1 and 0.5 leave the choice to the
    // device's own dpi.
    const Case cases[] = {
        {1200, -1, 600, 1200}, {300, -1, 300, 300}, {1200, 300, 300, 1200}, {96, 0.5, 96, 96}};
    for (const Case& c : cases) {
        DeviceFixture f("1 0 0 rg 0 0 36 72 re f");
        // The page is one inch square, so its side in device pixels equals the dpi, which is why
        // `dest` repeats `device_dpi`.
        f.device.caps.dpi_x = f.device.caps.dpi_y = c.device_dpi;
        EXPECT_EQ(f.rasterizer.Rasterize(f.reader, f.page, f.device, f.flip, nullptr, c.resolution,
                                         nullptr, nullptr),
                  c.bitmap);
        ASSERT_EQ(f.device.blits.size(), 1u);
        const RecordingRasterDevice::Blit& b = f.device.blits[0];
        EXPECT_EQ(b.width, c.bitmap);
        EXPECT_EQ(b.height, c.bitmap);
        EXPECT_EQ(b.format, RasterDevice::e_bgrx32);
        EXPECT_EQ(b.w, c.dest);
        EXPECT_EQ(b.h, c.dest);
        // The left half is red, the right half white.
        EXPECT_EQ(b.data[2], 255);
        // Blue comes first of the four bytes. It is what tells red (0) from white (255), since
        // both have 255 in the red byte checked before.
        EXPECT_EQ(b.data[0], 0);
        // Blue byte of the last pixel in the first row, for a 96-pixel bitmap byte 380.
        EXPECT_EQ(b.data[4 * (c.bitmap - 1)], 255);
    }
}

TEST(DeviceOutput, PrinterDecisions)
{
    // `mono` and `rle_device` describe the device, the three flags go to SetFlags. A page ends
    // either as a fill or as one blit, so a format of -1 goes with one fill.
    struct Case {
        const char* name;
        std::string script;
        bool mono, flag_mono, flag_rle, flag_grey, rle_device;
        std::size_t fills;
        int format;  // of the blit, -1 none
    };
    // Some rows differ in one input to isolate it: the two on a monochrome device in `flag_mono`,
    // the last two in `rle_device`. The 24-bit colour page has `flag_mono` set on a colour device,
    // where it must change nothing.
    const Case cases[] = {
        {"an empty page is one white fill", "", false, true, false, false, false, 1, -1},
        {"a page of one colour", "0 0 1 rg 0 0 72 72 re f", false, true, false, false, false, 1,
         -1},
        {"a grey page is 8-bit grey", "0.5 g 0 0 36 72 re f", false, false, false, false, false, 0,
         RasterDevice::e_index8},
        {"a colour page is 24-bit", "1 0 0 rg 0 0 36 72 re f", false, true, false, false, false, 0,
         RasterDevice::e_bgr24},
        {"a monochrome printer gets grey", "1 0 0 rg 0 0 36 72 re f", true, true, false, false,
         false, 0, RasterDevice::e_index8},
        {"unless its flag is off", "1 0 0 rg 0 0 36 72 re f", true, false, false, false, false, 0,
         RasterDevice::e_bgr24},
        {"grey always", "1 0 0 rg 0 0 36 72 re f", false, false, false, true, false, 0,
         RasterDevice::e_index8},
        {"run-length encoded for devices that take it", "0.5 g 0 0 36 72 re f", false, false, true,
         false, true, 0, RasterDevice::e_rle8},
        {"not for devices that do not", "0.5 g 0 0 36 72 re f", false, false, true, false, false, 0,
         RasterDevice::e_index8},
    };
    for (const Case& c : cases) {
        DeviceFixture f(c.script);
        // At 72 dpi a point is a pixel, so the bitmap is 72 x 72 and the sizes and indices below
        // hold.
        f.device.caps.dpi_x = f.device.caps.dpi_y = 72;
        f.device.caps.rle = c.rle_device;
        if (c.mono) {
            f.device.caps.colors = 2;
            f.device.caps.bits_per_pixel = 1;
        }
        f.rasterizer.SetFlags(c.flag_mono, c.flag_rle, c.flag_grey);
        f.rasterizer.RasterizeToPrinter(f.reader, f.page, f.device, f.flip, nullptr, -1, nullptr);
        EXPECT_EQ(f.device.fills.size(), c.fills) << c.name;
        EXPECT_EQ(f.device.blits.size(), c.format < 0 ? 0u : 1u) << c.name;
        // The check for no blits is needed because the EXPECT above reports a failure and carries
        // on, and blits[0] would then read past the end.
        if (c.format < 0 || f.device.blits.empty()) continue;
        const RecordingRasterDevice::Blit& b = f.device.blits[0];
        EXPECT_EQ(b.format, c.format) << c.name;
        if (c.format == RasterDevice::e_index8 || c.format == RasterDevice::e_rle8) {
            // 256 entries of three bytes. Entry 200 starts at byte 600 and must hold 200: an index
            // stands for its own grey level.
            ASSERT_EQ(b.palette.size(), 768u) << c.name;
            EXPECT_EQ(b.palette[3 * 200], 200);
            std::vector<std::uint8_t> rows;
            if (c.format == RasterDevice::e_rle8) {
                ASSERT_TRUE(mvn::Platform::DecodeRle8(b.data.data(), b.data.size(), 72, 72, rows));
            } else {
                // Drops the padding at the end of each row, so that both formats are compared as
                // rows of exactly 72 bytes.
                for (int y = 0; y < 72; ++y)
                    rows.insert(rows.end(), b.data.begin() + y * b.stride,
                                b.data.begin() + y * b.stride + 72);
            }
            // Grey (29 B + 150 G + 77 R + 128) >> 8 of the left half; white on the right.
            const int left = c.script.find("rg") != std::string::npos ? 77 : 128;
            // Red gives (77 * 255 + 128) >> 8 = 19763 >> 8 = 77. The weights add up to 256, so a
            // grey of 128 stays (32768 + 128) >> 8 = 128.
            EXPECT_EQ(rows[0], left) << c.name;
            EXPECT_EQ(rows[71], 255) << c.name;
            // First pixel of the last row: a row length that is off by even one byte would shift
            // it.
            EXPECT_EQ(rows[71 * 72], left) << c.name;
        } else {
            // 72 pixels of three bytes are 216, already a multiple of four, so no padding is
            // added.
            EXPECT_EQ(b.stride, 216);
            EXPECT_EQ(b.data[0], 0);
            EXPECT_EQ(b.data[2], 255);
        }
    }
    DeviceFixture white("");
    white.device.caps.dpi_x = white.device.caps.dpi_y = 72;
    white.rasterizer.RasterizeToPrinter(white.reader, white.page, white.device, white.flip, nullptr,
                                        -1, nullptr);
    ASSERT_EQ(white.device.fills.size(), 1u);
    const RecordingRasterDevice::Fill& fill = white.device.fills[0];
    EXPECT_EQ(fill.right - fill.left, 72);
    EXPECT_EQ(fill.bottom - fill.top, 72);
    // The AND is 255 when each channel has its eight bits set; a single 254 would make it 254.
    EXPECT_EQ(fill.r & fill.g & fill.b, 255);
}

TEST(DeviceOutput, DeviceFailures)
{
    DeviceFixture short_answer("1 0 0 rg 0 0 36 72 re f");
    short_answer.device.caps.dpi_x = short_answer.device.caps.dpi_y = 72;
    // The device answers 10 rows for a bitmap of 72, which breaks the condition named below. The
    // page has two colours because one of a single colour would be a fill and send no bitmap.
    short_answer.device.rows_answer = 10;
    mvn::test::ExpectError(
        [&] {
            short_answer.rasterizer.RasterizeToPrinter(short_answer.reader, short_answer.page,
                                                       short_answer.device, short_answer.flip,
                                                       nullptr, -1, nullptr);
        },
        "Could not write bitmap to printer", "ret == srcHeight");

    // An empty page would need just a white fill, yet both entry points must refuse the device:
    // the capability is required whatever the page holds.
    DeviceFixture no_stretch("");
    no_stretch.device.caps.stretch_blit = false;
    mvn::test::ExpectError(
        [&] {
            no_stretch.rasterizer.Rasterize(no_stretch.reader, no_stretch.page, no_stretch.device,
                                            no_stretch.flip, nullptr, -1, nullptr, nullptr);
        },
        "The printer does not support StretchDIBits()", "false");
    mvn::test::ExpectError(
        [&] {
            no_stretch.rasterizer.RasterizeToPrinter(no_stretch.reader, no_stretch.page,
                                                     no_stretch.device, no_stretch.flip, nullptr,
                                                     -1, nullptr);
        },
        "The printer does not support StretchDIBits, unable to use PrintAPI", "false");
}

TEST(DeviceOutput, RunLengthEncoding)
{
    // Runs, literal groups of one, two and more bytes, odd literal groups padded.
    const std::vector<std::uint8_t> row = {7, 7, 7, 1, 2, 3, 4, 4, 5, 6, 9};
    const std::vector<std::uint8_t> rle = mvn::Platform::EncodeRle8(row.data(), 11, 1, 11);
    // 3,7 is a run; 0,3 opens three literal bytes, followed by a 0 that pads them to an even
    // count; 0,1 ends the bitmap. Literal groups start at three, since 0 followed by 0, 1 or 2 is
    // an escape code.
    EXPECT_EQ(rle,
              (std::vector<std::uint8_t>{3, 7, 0, 3, 1, 2, 3, 0, 2, 4, 0, 3, 5, 6, 9, 0, 0, 1}));

    // A fixed seed repeats the same sequence, so a failing round can be reproduced.
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        const int width = 1 + static_cast<int>(rng() % 600);
        const int height = 1 + static_cast<int>(rng() % 5);
        // Rounded up to a multiple of four: a width of 5 gives 8, and 8 stays 8.
        const int stride = (width + 3) / 4 * 4;
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(stride) * height);
        // About three bytes in four are 42, which mixes runs with literals. The padding is filled
        // too, so padding that slipped into the output would show.
        for (std::uint8_t& b : rows) b = (rng() % 4 == 0) ? static_cast<std::uint8_t>(rng()) : 42;
        bool success = false;
        std::vector<std::uint8_t> out;
        BuiltInRasterizer::CompressPageWithRle(rows.data(), width, height, stride, out, success);
        ASSERT_TRUE(success);
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(mvn::Platform::DecodeRle8(out.data(), out.size(), width, height, back));
        // The decoded rows are packed at `width` while the source rows lie `stride` apart, hence
        // the two different indices.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(back[y * width + x], rows[y * stride + x]) << round << " " << x;
    }
    std::vector<std::uint8_t> back;
    // Announces five literal bytes and holds two.
    const std::uint8_t truncated[] = {0, 5, 1, 2};
    EXPECT_FALSE(mvn::Platform::DecodeRle8(truncated, sizeof truncated, 8, 1, back));
    // A run of nine in a row of eight; the end marker is in place, so the overlong run alone must
    // cause the refusal.
    const std::uint8_t too_long[] = {9, 1, 0, 1};
    EXPECT_FALSE(mvn::Platform::DecodeRle8(too_long, sizeof too_long, 8, 1, back));
}

}  // namespace

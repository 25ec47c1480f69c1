// The Leptonica holder: palette quantisation of RGBA rows and one-bit conversion of grey rows.
#include "PDF/PixImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using mvn::PDF::PixImage;

namespace {

// Bit x of a one-bit row (most significant bit first).
int Bit(const std::uint8_t* row, int x) { return (row[x / 8] >> (7 - x % 8)) & 1; }

TEST(PixImageTest, EmptyHolderAnswersZero)
{
    PixImage pix;
    EXPECT_EQ(pix.GetWidth(), 0);
    EXPECT_EQ(pix.GetHeight(), 0);
    EXPECT_EQ(pix.GetBytesPerLine(), 0);
    EXPECT_EQ(pix.GetDataSize(), 0u);
    EXPECT_EQ(pix.GetData(), nullptr);
    EXPECT_EQ(pix.GetPaletteSize(), 0);
    std::uint8_t r = 1, g = 1, b = 1;
    pix.GetPaletteColor(0, r, g, b);
    EXPECT_EQ(r + g + b, 0);
}

TEST(PixImageTest, ThresholdMakesGreyBelow127BlackAndSetBitsWhite)
{
    // Width 10 at one bit per pixel fills one 32-bit word per row; the grey rows are padded to
    // a stride of 12 bytes and the padding must not be read as pixels.
    const int width = 10, height = 2, stride = 12;
    std::vector<std::uint8_t> grey(stride * height, 0xEE);
    const std::uint8_t values[width] = {0, 126, 127, 128, 255, 126, 127, 0, 255, 200};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) grey[y * stride + x] = values[x];
    }
    const std::vector<std::uint8_t> before = grey;

    PixImage pix;
    PixImage::CreateBinary(width, height, pix, grey.data(), stride, false);
    ASSERT_NE(pix.GetData(), nullptr);
    EXPECT_EQ(pix.GetWidth(), width);
    EXPECT_EQ(pix.GetHeight(), height);
    EXPECT_EQ(pix.GetBytesPerLine(), 4);
    EXPECT_EQ(pix.GetDataSize(), 8u);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pix.GetData() + y * pix.GetBytesPerLine();
        for (int x = 0; x < width; ++x) {
            EXPECT_EQ(Bit(row, x), values[x] >= 127 ? 1 : 0) << "x " << x << " y " << y;
        }
    }
    EXPECT_EQ(grey, before);
}

TEST(PixImageTest, DitheringMixesBlackAndWhiteForMidGrey)
{
    const int width = 32, height = 32;
    std::vector<std::uint8_t> grey(width * height, 128);
    PixImage pix;
    PixImage::CreateBinary(width, height, pix, grey.data(), width, true);
    ASSERT_NE(pix.GetData(), nullptr);
    int white = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) white += Bit(pix.GetData() + y * pix.GetBytesPerLine(), x);
    }
    EXPECT_GT(white, width * height / 4);
    EXPECT_LT(white, width * height * 3 / 4);
}

TEST(PixImageTest, QuantisationKeepsFewColoursExactlyInByteOrder)
{
    // Five distinct colours laid out so that each row starts differently: the indices must come
    // back left to right and each must name its pixel's colour.
    struct Rgb {
        std::uint8_t r, g, b;
    };
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    const int width = 7, height = 3, stride = width * 4;
    std::vector<std::uint8_t> rgba(stride * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb& c = colours[(x + y) % 5];
            std::uint8_t* p = &rgba[y * stride + x * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
    const std::vector<std::uint8_t> before = rgba;

    PixImage pix;
    PixImage::CreateQuantized(width, height, pix, rgba.data(), stride, false);
    ASSERT_NE(pix.GetData(), nullptr);
    EXPECT_EQ(pix.GetDepth(), 8);
    EXPECT_GE(pix.GetPaletteSize(), 5);
    EXPECT_LE(pix.GetPaletteSize(), 256);
    EXPECT_EQ(pix.GetBytesPerLine(), 8);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = pix.GetData()[y * pix.GetBytesPerLine() + x];
            std::uint8_t r, g, b;
            pix.GetPaletteColor(index, r, g, b);
            const Rgb& c = colours[(x + y) % 5];
            EXPECT_EQ(r, c.r) << x << "," << y;
            EXPECT_EQ(g, c.g) << x << "," << y;
            EXPECT_EQ(b, c.b) << x << "," << y;
        }
    }
    // The caller's rows are read in place and handed back unchanged.
    EXPECT_EQ(rgba, before);

    std::uint8_t r = 9, g = 9, b = 9;
    pix.GetPaletteColor(pix.GetPaletteSize(), r, g, b);
    EXPECT_EQ(r + g + b, 0);
    pix.GetPaletteColor(-1, r, g, b);
    EXPECT_EQ(r + g + b, 0);

    pix.Destroy();
    EXPECT_EQ(pix.GetData(), nullptr);
}

}  // namespace

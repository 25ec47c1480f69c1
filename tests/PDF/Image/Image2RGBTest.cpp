#include "PDF/Image/Image2RGB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/Image/Image2CMYK.h"
#include "PDF/Image/ImageByteNormalizer.h"
#include "PDF/Image/ImageTestUtil.h"

using mvn::PDF::Image2CMYK;
using mvn::PDF::Image2RGB;
using mvn::PDF::ImageByteNormalizer;
using mvn::test::Bytes;
using mvn::test::Drain;
using mvn::test::ErrorOf;
using mvn::test::TestImage;
using Buf = std::vector<std::uint8_t>;

namespace {

TEST(ImageByteNormalizer, UnpacksRowsOfSamples)
{
    struct Case {
        int bits;
        bool scale;
        int width;
        Buf in;
        Buf out;
    };
    const Case cases[] = {
        {1, true, 8, Bytes({0xA5}), Bytes({255, 0, 255, 0, 0, 255, 0, 255})},
        {1, false, 8, Bytes({0xA5}), Bytes({1, 0, 1, 0, 0, 1, 0, 1})},
        // Three samples per row: the five padding bits of each row byte are dropped.
        {1, false, 3, Bytes({0xBF, 0x40}), Bytes({1, 0, 1, 0, 1, 0})},
        {2, true, 4, Bytes({0x1B}), Bytes({0, 85, 170, 255})},
        {2, false, 3, Bytes({0x1B, 0xE4}), Bytes({0, 1, 2, 3, 2, 1})},
        {4, true, 2, Bytes({0x0F, 0x81}), Bytes({0, 255, 136, 17})},
        {4, false, 1, Bytes({0x5F, 0xA0}), Bytes({5, 10})},
        {8, true, 3, Bytes({7, 8, 9}), Bytes({7, 8, 9})},
        // The high byte of each 16-bit sample; a trailing half sample is dropped.
        {16, true, 2, Bytes({0x12, 0x34, 0xAB, 0xCD, 0x99}), Bytes({0x12, 0xAB})},
        {3, true, 2, Bytes({0xFF, 0xFF}), Bytes({})},
    };
    for (const Case& c : cases) {
        auto* data = new mvn::Filters::ExtBufInputFilter(c.in.data(), c.in.size());
        ImageByteNormalizer norm(data, c.width, 1, c.scale, c.bits);
        EXPECT_STREQ(norm.GetName(), "ImageByteNormalizer");
        EXPECT_EQ(Drain(norm), c.out) << c.bits << " bits, width " << c.width;
    }

    // Rows of three RGB samples at 4 bits: 9 samples, so each row ends in half a byte.
    const Buf in = Bytes({0x12, 0x34, 0x56, 0x78, 0x9F, 0xAB, 0xCD, 0xEF, 0x01, 0x2F});
    auto* data = new mvn::Filters::ExtBufInputFilter(in.data(), in.size());
    ImageByteNormalizer rgb(data, 3, 3, false, 4);
    EXPECT_EQ(Drain(rgb), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2}));
}

TEST(Image2RGB, GrayAndMaskLookups)
{
    TestImage gray("/DeviceGray", 4, 1, 1, Bytes({0x50}));
    Image2RGB a(gray);
    EXPECT_STREQ(a.GetName(), "Image2RGB");
    EXPECT_EQ(a.GetDeclaredLength(), 12u);
    EXPECT_EQ(Drain(a), Bytes({0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}));

    // An image mask is DeviceGray with the mask's Decode array.
    TestImage mask("", 2, 1, 1, Bytes({0x40}));
    mask.image_mask = true;
    mask.Decode("[1 0]");
    Image2RGB m(mask);
    EXPECT_EQ(Drain(m), Bytes({255, 255, 255, 0, 0, 0}));

    // A 4-bit gray image with Decode: each level through the table.
    TestImage levels("/DeviceGray", 2, 1, 4, Bytes({0x0F}));
    levels.Decode("[0.25 0.75]");
    Image2RGB l(levels);
    EXPECT_EQ(Drain(l), Bytes({63, 63, 63, 191, 191, 191}));
}

TEST(Image2RGB, DecodeArraysAndDepths)
{
    TestImage inverted("/DeviceRGB", 2, 1, 8, Bytes({0, 10, 200, 255, 128, 1}));
    inverted.Decode("[1 0 1 0 1 0]");
    Image2RGB a(inverted);
    EXPECT_EQ(Drain(a), Bytes({255, 245, 55, 0, 127, 254}));

    // 16 bits per component: the high bytes.
    TestImage deep("/DeviceRGB", 1, 2, 16, Bytes({1, 2, 3, 4, 5, 6, 0xFF, 0, 0x80, 0, 0, 0xFF}));
    Image2RGB b(deep);
    EXPECT_EQ(Drain(b), Bytes({1, 3, 5, 255, 128, 0}));

    // Packed rows: 3 pixels at 2 bits per component are 18 bits, so rows are 3 bytes.
    TestImage packed("/DeviceRGB", 3, 2, 2, Bytes({0xE4, 0x1B, 0x00, 0xFF, 0xFF, 0xC0}));
    Image2RGB c(packed);
    EXPECT_EQ(Drain(c), Bytes({255, 170, 85, 0, 0, 85, 170, 255, 0, 255, 255, 255, 255, 255, 255,
                               255, 255, 255}));

    // Lab with Decode: each pixel through the space's conversion.
    TestImage lab("[/Lab << /WhitePoint [0.9505 1 1.089] >>]", 2, 1, 8,
                  Bytes({255, 128, 128, 0, 128, 128}));
    lab.Decode("[0 100 -128 127 -128 127]");
    Image2RGB d(lab);
    const Buf out = Drain(d);
    ASSERT_EQ(out.size(), 6u);
    mvn::Common::ColorValue white(100, 0, 0);
    lab.cs.ConvertToRGB(white, white);
    EXPECT_EQ(out[0], mvn::PDF::Color::ToByte(white.Get(0)));
    EXPECT_GE(out[0], 250);
    EXPECT_EQ(out[3], 0);
}

TEST(Image2RGB, IndexedImages)
{
    const std::string palette = "[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]";
    struct Case {
        int bits;
        const char* decode;
        Buf data;
        Buf rgb;
    };
    const Case cases[] = {
        {8, "", Bytes({0, 1, 2}), Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255})},
        {8, "[0 255]", Bytes({2, 1, 0}), Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0})},
        {8, "[2 0]", Bytes({0, 255, 128}), Bytes({0, 0, 255, 255, 0, 0, 0, 255, 0})},
        // A remapping Decode array covers every sample value.
        {8, "[255 0]", Bytes({255, 254, 253, 0}),
         Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255})},
        // Indices past the palette have no colour: zero bytes.
        {8, "", Bytes({3, 200, 1}), Bytes({0, 0, 0, 0, 0, 0, 0, 255, 0})},
        {2, "", Bytes({0x18}), Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255})},
        {2, "", Bytes({0x6C}), Bytes({0, 255, 0, 0, 0, 255, 0, 0, 0})},
        {1, "[1 0]", Bytes({0x80}), Bytes({255, 0, 0, 0, 255, 0, 0, 255, 0})},
        // 16 bits: the high byte is the index.
        {16, "", Bytes({1, 0xFF, 2, 0, 0, 9}), Bytes({0, 255, 0, 0, 0, 255, 255, 0, 0})},
    };
    for (const Case& c : cases) {
        const int width = static_cast<int>(c.rgb.size() / 3);
        TestImage image(palette, width, 1, c.bits, c.data);
        if (*c.decode) image.Decode(c.decode);
        Image2RGB conv(image);
        EXPECT_EQ(Drain(conv), c.rgb) << c.bits << " " << c.decode;
    }

    for (const char* decode : {"[-1 2]", "[0 256]", "[255 -1]"}) {
        TestImage image(palette, 1, 1, 8, Bytes({0}));
        image.Decode(decode);
        try {
            Image2RGB conv(image);
            FAIL() << decode;
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "Invalid image decode array");
            EXPECT_EQ(e.GetCondition(),
                      "m_decode_low[0]>=0 && m_decode_low[0]<256 && m_decode_low[0] + "
                      "m_decode_range[0] >=0 && m_decode_low[0] + m_decode_range[0] < 256");
            EXPECT_EQ(e.GetFunction(), "mvn::PDF::Image2RGB::Init");
        }
    }
}

TEST(Image2RGB, SeparationTintsAtEveryDepth)
{
    // A tint t gives gray 1 - t.
    const std::string sep =
        "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 "
        ">>]";
    TestImage eight(sep, 3, 1, 8, Bytes({0, 51, 255}));
    Image2RGB a(eight);
    EXPECT_EQ(Drain(a), Bytes({255, 255, 255, 204, 204, 204, 0, 0, 0}));
    // 16-bit tints keep their full range: 0x8000 is half.
    TestImage deep(sep, 2, 1, 16, Bytes({0x80, 0x00, 0xFF, 0xFF}));
    Image2RGB b(deep);
    const Buf out = Drain(b);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_NEAR(out[0], 127, 1);
    EXPECT_EQ(out[3], 0);
}

TEST(Image2RGB, ShortDataEndsInZeroBytes)
{
    // Buffer conversion and lookup alike: the declared length, zero past the samples.
    const int width = 2000;
    Buf half(width * 3 * 2, 200);
    TestImage rgb("/DeviceRGB", width, 4, 8, half);
    Image2RGB a(rgb);
    const Buf out = Drain(a);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(width) * 4 * 3);
    EXPECT_EQ(out[half.size() - 1], 200);
    EXPECT_EQ(out[half.size()], 0);
    EXPECT_EQ(out.back(), 0);

    TestImage gray("/DeviceGray", 3000, 2, 8, Buf(4000, 255));
    Image2RGB b(gray);
    const Buf g = Drain(b);
    ASSERT_EQ(g.size(), 18000u);
    EXPECT_EQ(g[4000 * 3 - 1], 255);
    EXPECT_EQ(g[4000 * 3], 0);

    // A partial pixel at the end is no pixel.
    TestImage partial("/DeviceRGB", 2, 1, 8, Bytes({9, 9, 9, 9}));
    Image2RGB c(partial);
    EXPECT_EQ(Drain(c), Bytes({9, 9, 9, 0, 0, 0}));

    // Too much data: the stream still ends at the declared length.
    TestImage extra("/DeviceGray", 2, 1, 8, Bytes({1, 2, 3, 4}));
    Image2RGB d(extra);
    EXPECT_EQ(Drain(d), Bytes({1, 1, 1, 2, 2, 2}));
}

TEST(Image2RGB, PaddedWithOnesPastTheSamplesOfOneBitLookups)
{
    // Told to, a converter of 1-bit samples by lookup gives the colour of a sample of 1 past the
    // data's end, read in pieces that start and end inside pixels; deeper samples and other
    // converters keep their zero bytes.
    const std::string palette = "[/Indexed /DeviceRGB 1 <FF0000 00FF00>]";
    const std::string separation =
        "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 1] "
        "/N 1 >>]";
    struct Case {
        const char* cs;
        int bits;
        int comps;
        const char* decode;
        Buf zero;  // the pixel of the samples held, all 0
        Buf pad;   // the pixel past them
    };
    const Case cases[] = {
        {palette.c_str(), 1, 1, nullptr, {255, 0, 0}, {0, 255, 0}},
        {"/DeviceGray", 1, 1, nullptr, {0, 0, 0}, {255, 255, 255}},
        {"/DeviceGray", 1, 1, "[1 0]", {255, 255, 255}, {0, 0, 0}},
        {separation.c_str(), 1, 1, nullptr, {255, 255, 255}, {0, 0, 255}},
        {palette.c_str(), 8, 1, nullptr, {255, 0, 0}, {0, 0, 0}},
        {"/DeviceGray", 4, 1, "[1 0]", {255, 255, 255}, {0, 0, 0}},
        {"/DeviceRGB", 8, 3, nullptr, {0, 0, 0}, {0, 0, 0}},
    };
    // 3003 bytes a row: buffers end inside pixels.
    const int width = 1001;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cs) + " " + std::to_string(c.bits));
        // Two rows and a byte of samples of 0: the second row's samples in that byte (none of
        // RGB, whose byte is no pixel) are the last the data holds.
        const std::size_t row = (static_cast<std::size_t>(width) * c.bits * c.comps + 7) / 8;
        TestImage image(c.cs, width, 9, c.bits, Buf(row * 2 + 1, 0));
        if (c.decode) image.Decode(c.decode);
        Image2RGB a(image);
        a.PadWithOnes();
        mvn::Filters::FilterReader reader(a);
        Buf got;
        const std::size_t steps[] = {5, 4095, 1, 7000, 2};
        for (std::size_t k = 0;; ++k) {
            Buf piece(steps[k % 5]);
            const std::size_t n = reader.Read(piece.data(), piece.size());
            got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
            if (n < piece.size()) break;
        }
        ASSERT_EQ(got.size(), static_cast<std::size_t>(width) * 9 * 3);
        const std::size_t held = 2 * static_cast<std::size_t>(width) +
                                 (c.comps == 1 ? static_cast<std::size_t>(8 / c.bits) : 0);
        for (std::size_t p = 0; p < got.size() / 3; ++p) {
            const Buf pixel(got.begin() + static_cast<std::ptrdiff_t>(p * 3),
                            got.begin() + static_cast<std::ptrdiff_t>(p * 3 + 3));
            ASSERT_EQ(pixel, p < held ? c.zero : c.pad) << p;
        }
    }
}

TEST(Image2RGB, LargeImagesConvertChunkByChunk)
{
    // CMYK pixels spanning many fills, against the space's own buffer conversion.
    const int width = 1237;
    Buf data(width * 3 * 4);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 % 251);
    TestImage cmyk("/DeviceCMYK", width, 3, 8, data);
    Image2RGB a(cmyk);
    Buf expected(width * 3 * 3);
    cmyk.cs.ConvertBufferToRGB(data.data(), data.size(), expected.data());
    EXPECT_EQ(Drain(a), expected);

    // CMYK output of CMYK samples without Decode: unchanged.
    Image2CMYK b(cmyk);
    EXPECT_STREQ(b.GetName(), "Image2CMYK");
    EXPECT_EQ(Drain(b), data);
}

// Large reads fill the caller's memory straight from the samples; small ones pass through the
// filter's buffer. Mixed, they deliver the same bytes, the declared length and no more.
TEST(Image2RGB, ReadsOfAnySizeDeliverTheSameStream)
{
    const std::string palette = "[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]";
    Buf samples(3000 * 7);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i % 5);
    const Buf short_samples(samples.begin(), samples.begin() + 9000);
    Buf wide(3000 * 7 * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint8_t>(i * 13);
    struct Case {
        const char* cs;
        int bits;
        const Buf* data;
    };
    // 16-bit RGB comes through the normaliser, whose windows end inside pixels.
    const Case cases[] = {{palette.c_str(), 8, &samples}, {palette.c_str(), 8, &short_samples},
                          {"/DeviceGray", 8, &samples},   {"/DeviceRGB", 8, &samples},
                          {"/DeviceRGB", 16, &wide},      {"/DeviceCMYK", 8, &short_samples}};
    for (const Case& c : cases) {
        const int width = c.bits == 16 ? 1500 : 3000;
        TestImage a(c.cs, width, 7, c.bits, *c.data);
        Image2RGB small(a);
        const Buf expected = Drain(small);
        ASSERT_EQ(expected.size(), small.GetDeclaredLength());
        TestImage b(c.cs, width, 7, c.bits, *c.data);
        Image2RGB mixed(b);
        mvn::Filters::FilterReader reader(mixed);
        Buf got(expected.size() + 100, 0xEE);
        std::size_t pos = 0;
        const std::size_t steps[] = {5, 9000, 1, 4095, 20000, 3, 64000};
        for (std::size_t k = 0; pos < got.size(); ++k) {
            const std::size_t want = std::min(steps[k % 7], got.size() - pos);
            const std::size_t n = reader.Read(got.data() + pos, want);
            pos += n;
            if (n < want) break;
        }
        EXPECT_EQ(pos, expected.size()) << c.cs;
        got.resize(pos);
        EXPECT_EQ(got, expected) << c.cs;
    }
}

TEST(Image2RGB, RefusedImages)
{
    TestImage none("", 1, 1, 8, Bytes({0}));
    EXPECT_EQ(ErrorOf([&] { Image2RGB conv(none); }), "Bad cs");
    EXPECT_EQ(ErrorOf([&] { Image2CMYK conv(none); }), "Bad cs");
    // More than 2^31 pixels are refused before anything is sized for them.
    TestImage huge("/DeviceGray", 65536, 32769, 8, Bytes({0}));
    EXPECT_EQ(ErrorOf([&] { Image2RGB conv(huge); }), "Image is too large");
    TestImage edge("/DeviceGray", 65536, 32768, 8, Bytes({0}));
    Image2RGB at_bound(edge);
    EXPECT_EQ(at_bound.GetDeclaredLength(), 3ull << 31);
    // A size below one pixel delivers nothing.
    TestImage empty("/DeviceGray", 0, 5, 8, Bytes({1, 2}));
    Image2RGB e(empty);
    EXPECT_TRUE(Drain(e).empty());
}

TEST(Image2CMYK, LookupsAndDecode)
{
    TestImage gray("/DeviceGray", 2, 1, 8, Bytes({0, 255}));
    Image2CMYK a(gray);
    EXPECT_EQ(Drain(a), Bytes({0, 0, 0, 255, 0, 0, 0, 0}));
    TestImage idx("[/Indexed /DeviceCMYK 1 <FF000000 000000FF>]", 3, 1, 8, Bytes({1, 0, 7}));
    Image2CMYK b(idx);
    EXPECT_EQ(Drain(b), Bytes({0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0}));
    TestImage inv("/DeviceCMYK", 1, 1, 8, Bytes({0, 255, 100, 5}));
    inv.Decode("[1 0 1 0 1 0 1 0]");
    Image2CMYK c(inv);
    EXPECT_EQ(Drain(c), Bytes({255, 0, 155, 250}));
}

}  // namespace

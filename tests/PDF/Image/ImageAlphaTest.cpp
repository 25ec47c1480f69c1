#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Image/Image2CMYKA.h"
#include "PDF/Image/Image2DeviceN.h"
#include "PDF/Image/Image2RGBA.h"
#include "PDF/Image/ImageTestUtil.h"

using mvn::PDF::Image2CMYKA;
using mvn::PDF::Image2DeviceN;
using mvn::PDF::Image2RGBA;
using mvn::test::Bytes;
using mvn::test::Drain;
using mvn::test::ErrorOf;
using mvn::test::TestImage;
using Buf = std::vector<std::uint8_t>;

namespace {

const Buf k_rgb3 = Bytes({5, 10, 0, 5, 11, 0, 200, 100, 50});

// DeviceN [/A /B] into DeviceGray.
std::unique_ptr<mvn::SDF::Obj> DeviceN()
{
    auto cs = mvn::test::ParseObj("[/DeviceN [/A /B] /DeviceGray null]");
    cs->Replace(3, mvn::test::MakeStream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1] >>",
                                         std::string("{ pop }"))
                       .release());
    return cs;
}

TEST(Image2RGBA, ColourKeyMasksPixelsWithinAllRanges)
{
    struct Case {
        const char* mask;  // "" for none
        bool clear;
        Buf out;
    };
    const Case cases[] = {
        {"[0 10 0 10 0 10]", true, Bytes({0, 0, 0, 0, 5, 11, 0, 255, 200, 100, 50, 255})},
        {"[0 10 0 10 0 10]", false, Bytes({5, 10, 0, 0, 5, 11, 0, 255, 200, 100, 50, 255})},
        {"", true, Bytes({5, 10, 0, 255, 5, 11, 0, 255, 200, 100, 50, 255})},
        // A Mask that does not give a range per component is no colour key.
        {"[0 10 0 10]", true, Bytes({5, 10, 0, 255, 5, 11, 0, 255, 200, 100, 50, 255})},
        {"[0 10 0 10 0 10 0]", true, Bytes({5, 10, 0, 255, 5, 11, 0, 255, 200, 100, 50, 255})},
        {"[200 255 0 255 50 50]", true, Bytes({5, 10, 0, 255, 5, 11, 0, 255, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        TestImage image("/DeviceRGB", 3, 1, 8, k_rgb3);
        if (*c.mask) image.Mask(c.mask);
        Image2RGBA conv(image, c.clear);
        EXPECT_STREQ(conv.GetName(), "Image2RGBA");
        EXPECT_EQ(conv.GetDeclaredLength(), 12u);
        EXPECT_EQ(Drain(conv), c.out) << c.mask << " " << c.clear;
    }

    TestImage image("/DeviceRGB", 3, 1, 8, k_rgb3);
    Image2RGBA blue_first(image, true);
    blue_first.SetBlueFirst(true);
    EXPECT_EQ(Drain(blue_first), Bytes({0, 10, 5, 255, 0, 11, 5, 255, 50, 100, 200, 255}));
}

TEST(Image2RGBA, BlueFirstReordersEveryKindOfPixel)
{
    // Blue first gives each pixel's first and third bytes exchanged, whatever road the pixels
    // take: copied, converted pixel by pixel, or looked up (Indexed and Separation images,
    // keyed or not, a key that masks nothing).
    const std::string red_spot =
        "[/Separation /Red /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] "
        "/N 1 >>]";
    struct Case {
        const char* name;
        std::string cs;
        int bits;
        Buf data;
        const char* decode;  // "" for none
        const char* mask;    // "" for none
    };
    const Case cases[] = {
        {"rgb", "/DeviceRGB", 8, k_rgb3, "", "[0 10 0 10 0 10]"},
        {"rgb decode", "/DeviceRGB", 8, k_rgb3, "[1 0 1 0 1 0]", "[0 10 0 10 0 10]"},
        {"indexed 8", "[/Indexed /DeviceRGB 2 <FF0000 00FF00 800000>]", 8, Bytes({0, 1, 2}), "",
         "[1 1]"},
        {"indexed 8 unkeyed", "[/Indexed /DeviceRGB 2 <FF0000 00FF00 800000>]", 8, Bytes({0, 1, 2}),
         "", ""},
        {"indexed 8 key matching none", "[/Indexed /DeviceRGB 2 <FF0000 00FF00 800000>]", 8,
         Bytes({0, 1, 2}), "", "[200 200]"},
        {"indexed 8 decode", "[/Indexed /DeviceRGB 2 <FF0000 00FF00 800000>]", 8, Bytes({0, 1, 2}),
         "[0 255]", "[1 1]"},
        {"indexed 2", "[/Indexed /DeviceRGB 2 <FF0000 00FF00 800000>]", 2, Bytes({0x18}), "",
         "[1 1]"},
        {"indexed cmyk", "[/Indexed /DeviceCMYK 1 <00FFFF00 FFFF0000>]", 8, Bytes({0, 1, 0}), "",
         "[1 1]"},
        {"separation", red_spot, 8, Bytes({255, 0, 128}), "", "[0 0]"},
    };
    for (const Case& c : cases) {
        TestImage image(c.cs, 3, 1, c.bits, c.data);
        if (*c.decode) image.Decode(c.decode);
        if (*c.mask) image.Mask(c.mask);
        Image2RGBA plain(image, true);
        Buf want = Drain(plain);
        ASSERT_EQ(want.size(), 12u) << c.name;
        for (std::size_t i = 0; i < want.size(); i += 4) std::swap(want[i], want[i + 2]);
        Image2RGBA blue_first(image, true);
        blue_first.SetBlueFirst(true);
        EXPECT_EQ(Drain(blue_first), want) << c.name;
        // Set and taken back: as made.
        Image2RGBA back(image, true);
        back.SetBlueFirst(true);
        back.SetBlueFirst(false);
        Image2RGBA again(image, true);
        EXPECT_EQ(Drain(back), Drain(again)) << c.name;
    }
}

TEST(Image2RGBA, KeysCompareSampleValuesAtEveryDepth)
{
    // 4-bit RGB: the key is in 4-bit values (0..3 here), whatever scale the samples take on
    // the way.
    TestImage four("/DeviceRGB", 2, 1, 4, Bytes({0x12, 0x3F, 0x00}));
    four.Mask("[0 3 0 3 0 3]");
    Image2RGBA a(four, false);
    EXPECT_EQ(Drain(a), Bytes({17, 34, 51, 0, 255, 0, 0, 255}));

    // A 2-bit gray lookup compares the samples themselves.
    TestImage gray("/DeviceGray", 4, 1, 2, Bytes({0x1B}));
    gray.Mask("[1 2]");
    Image2RGBA b(gray, true);
    EXPECT_EQ(Drain(b), Bytes({0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}));

    // 16 bits: the high bytes against the key's high bytes.
    TestImage deep("/DeviceGray", 2, 1, 16, Bytes({0x00, 0x80, 0xFF, 0x00}));
    deep.Mask("[0 255]");
    Image2RGBA c(deep, false);
    EXPECT_EQ(Drain(c), Bytes({0, 0, 0, 0, 255, 255, 255, 255}));
}

TEST(Image2RGBA, ConvertsPixelByPixelOutsideItsOwnSpace)
{
    // Gray at 16 bits is no lookup: each pixel through the space.
    TestImage gray("/DeviceGray", 2, 1, 16, Bytes({0xFF, 0xFF, 0x00, 0x00}));
    Image2RGBA a(gray, false);
    EXPECT_EQ(Drain(a), Bytes({255, 255, 255, 255, 0, 0, 0, 255}));
    // A Decode array in the device space itself.
    TestImage inv("/DeviceRGB", 1, 1, 8, Bytes({0, 255, 0}));
    inv.Decode("[1 0 1 0 1 0]");
    Image2RGBA b(inv, false);
    EXPECT_EQ(Drain(b), Bytes({255, 0, 255, 255}));
    // Indexed images take their lookup; an index past the palette is a zero pixel.
    TestImage idx("[/Indexed /DeviceRGB 1 <FF0000 0000FF>]", 3, 1, 8, Bytes({1, 9, 0}));
    idx.Mask("[0 0]");
    Image2RGBA c(idx, true);
    EXPECT_EQ(Drain(c), Bytes({0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Image2CMYKA, ColourAndAlpha)
{
    TestImage cmyk("/DeviceCMYK", 2, 1, 8, Bytes({1, 2, 3, 4, 200, 0, 0, 0}));
    cmyk.Mask("[0 10 0 10 0 10 0 10]");
    Image2CMYKA a(cmyk, true);
    EXPECT_STREQ(a.GetName(), "Image2CMYKA");
    EXPECT_EQ(a.GetDeclaredLength(), 10u);
    EXPECT_EQ(Drain(a), Bytes({0, 0, 0, 0, 0, 200, 0, 0, 0, 255}));

    TestImage gray("/DeviceGray", 2, 1, 8, Bytes({0, 255}));
    Image2CMYKA b(gray, false);
    EXPECT_EQ(Drain(b), Bytes({0, 0, 0, 255, 255, 0, 0, 0, 0, 255}));

    // Short data: the rest of the declared length is zero.
    TestImage cut("/DeviceCMYK", 3, 1, 8, Bytes({9, 9, 9, 9, 9}));
    Image2CMYKA c(cut, false);
    EXPECT_EQ(Drain(c), Bytes({9, 9, 9, 9, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Image2DeviceN, OnlySeparationsAreAccepted)
{
    TestImage rgb("/DeviceRGB", 1, 1, 8, Bytes({0, 0, 0}));
    try {
        Image2DeviceN conv(rgb);
        FAIL();
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(),
                     "Only DeviceN/Separation or Indexed DeviceN/Separation color space is "
                     "supported in Image2DeviceN.");
        EXPECT_EQ(e.GetCondition(),
                  "base_cs_type == ColorSpace::e_device_n || base_cs_type == "
                  "ColorSpace::e_separation");
    }
    TestImage indexed_rgb("[/Indexed /DeviceRGB 0 <000000>]", 1, 1, 8, Bytes({0}));
    EXPECT_NE(ErrorOf([&] { Image2DeviceN conv(indexed_rgb); }), "");
    TestImage mask("", 1, 1, 1, Bytes({0}));
    mask.image_mask = true;
    EXPECT_NE(ErrorOf([&] { Image2DeviceN conv(mask); }), "");
}

TEST(Image2DeviceN, ColorantValues)
{
    const std::string tint_to_cmyk =
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.5 1 0] /N 1 >>";
    // A Separation's value is its tint, whatever the tint transform makes of it.
    TestImage sep("[/Separation /Spot /DeviceCMYK " + tint_to_cmyk + "]", 3, 1, 8,
                  Bytes({0, 128, 255}));
    Image2DeviceN a(sep);
    EXPECT_STREQ(a.GetName(), "Image2DeviceN");
    EXPECT_EQ(a.GetColorantCount(), 1);
    EXPECT_EQ(Drain(a), Bytes({0, 128, 255}));
    // An identity into DeviceGray yields the samples themselves.
    TestImage gray_sep("[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]",
                       2, 1, 8, Bytes({7, 250}));
    Image2DeviceN b(gray_sep);
    EXPECT_EQ(Drain(b), Bytes({7, 250}));

    // DeviceN samples pass through; Decode maps them.
    TestImage plain(DeviceN(), 2, 1, 8, Bytes({1, 2, 3, 4}));
    Image2DeviceN c(plain);
    EXPECT_EQ(c.GetColorantCount(), 2);
    EXPECT_EQ(Drain(c), Bytes({1, 2, 3, 4}));
    TestImage inv(DeviceN(), 2, 1, 8, Bytes({1, 2, 3, 4}));
    inv.Decode("[1 0 0 1]");
    Image2DeviceN d(inv);
    EXPECT_EQ(Drain(d), Bytes({254, 2, 252, 4}));

    // Indexed over a Separation: the palette's tint.
    TestImage idx("[/Indexed [/Separation /Spot /DeviceCMYK " + tint_to_cmyk + "] 1 <40FF>]", 3, 1,
                  8, Bytes({1, 0, 5}));
    Image2DeviceN e(idx);
    EXPECT_EQ(Drain(e), Bytes({255, 64, 0}));
}

TEST(Image2DeviceN, ColourKeyAddsAnAlphaByteToEveryPixel)
{
    TestImage image(DeviceN(), 3, 1, 8, Bytes({1, 2, 30, 40, 5, 5}));
    image.Mask("[0 10 0 10]");
    Image2DeviceN conv(image);
    EXPECT_TRUE(conv.HasAlpha());
    // (k + 1) bytes per pixel, all of them delivered.
    EXPECT_EQ(conv.GetDeclaredLength(), 9u);
    EXPECT_EQ(Drain(conv), Bytes({0, 0, 0, 30, 40, 255, 0, 0, 0}));

    TestImage sep("[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]", 2, 1,
                  8, Bytes({3, 200}));
    sep.Mask("[0 9]");
    Image2DeviceN s(sep);
    EXPECT_EQ(Drain(s), Bytes({0, 0, 200, 255}));
}

}  // namespace

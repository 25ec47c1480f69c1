/*
 * Checks the bitmaps that CreateBitmap and CreateFromImage build from small images whose bytes are
 * written out in the tests. Each test sets up a TestImage, converts it and compares the format,
 * palette, stride or stored rows with values worked out by hand. Samples with a palette keep their
 * values where the format allows, and Decode shows up in the palette, while RGB and CMYK become
 * 24-bit pixels without one. Refused input is recognised by its exception text, and a cancelled
 * conversion by a null result.
 */
#include "PDF/Image/ImageConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Image/ImageTestUtil.h"

using mvn::PDF::image_conv::Bitmap;
using mvn::PDF::image_conv::CreateBitmap;
using mvn::test::Bytes;
using mvn::test::ErrorOf;
using mvn::test::TestImage;

namespace {

// Here y counts stored rows, so 0 is the bottom row of the image. The count n is in bytes, not
// pixels, and must stay within the stride.
std::vector<std::uint8_t> Row(const Bitmap& b, int y, std::size_t n)
{
    return std::vector<std::uint8_t>(b.GetRow(y), b.GetRow(y) + n);
}

TEST(CreateBitmap, ChoosesTheBuilderByColourSpace)
{
    struct Case {
        const char* cs;
        int bits;
        Bitmap::Format format;
        std::size_t palette;
    };
    // Gray at 2 and 16 bits ends in the 8-bit format with 256 entries, like 8-bit gray. The 1-bit
    // Indexed case has three colours but expects two entries, as a one-bit sample can select no
    // more.
    const Case cases[] = {
        {"/DeviceGray", 8, Bitmap::e_indexed8, 256},
        {"/DeviceGray", 1, Bitmap::e_indexed1, 2},
        {"/DeviceGray", 4, Bitmap::e_indexed4, 16},
        {"/DeviceGray", 2, Bitmap::e_indexed8, 256},
        {"/DeviceGray", 16, Bitmap::e_indexed8, 256},
        {"[/CalGray << /WhitePoint [0.9505 1 1.089] >>]", 8, Bitmap::e_indexed8, 256},
        {"[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]", 8, Bitmap::e_indexed8, 3},
        {"[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]", 1, Bitmap::e_indexed1, 2},
        {"/DeviceRGB", 8, Bitmap::e_bgr24, 0},
        {"/DeviceCMYK", 8, Bitmap::e_bgr24, 0},
    };
    for (const Case& c : cases) {
        // 64 bytes cover the largest case: CMYK needs 5 x 4 x 3 = 60.
        TestImage image(c.cs, 5, 3, c.bits, std::vector<std::uint8_t>(64, 0));
        auto bitmap = CreateBitmap(image);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetFormat(), c.format) << c.cs << " " << c.bits;
        EXPECT_EQ(bitmap->GetPalette().size(), c.palette) << c.cs << " " << c.bits;
        EXPECT_EQ(bitmap->GetWidth(), 5);
        // Rows are padded to four bytes: five 24-bit pixels take 15 bytes and so need a stride of
        // at least 16. The next check compares bits, because a pixel may be smaller than a byte.
        EXPECT_EQ(bitmap->GetStride() % 4, 0u);
        EXPECT_GE(bitmap->GetStride() * 8, 5u * Bitmap::BitsPerPixel(c.format));
    }
    // No colour space and not an image mask either, which is an error; the mask further down also
    // lacks one but converts.
    TestImage none("", 1, 1, 8, Bytes({0}));
    EXPECT_EQ(ErrorOf([&] { CreateBitmap(none); }), "Bad cs");
    // 65536 x 65536 is 2^32 pixels, one more than 32 unsigned bits can count.
    TestImage huge("/DeviceGray", 65536, 65536, 8, Bytes({0}));
    EXPECT_EQ(ErrorOf([&] { CreateBitmap(huge); }), "Image is too large");
}

TEST(CreateBitmap, RowsAreStoredBottomUp)
{
    // RGB: the first image row is the last bitmap row, in B, G, R order.
    TestImage rgb("/DeviceRGB", 2, 2, 8, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    auto a = CreateBitmap(rgb);
    // Two pixels take 6 bytes, padded to 8; the rows below are read for 6 bytes to leave the
    // padding out.
    EXPECT_EQ(a->GetStride(), 8u);
    EXPECT_EQ(Row(*a, 1, 6), Bytes({3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(Row(*a, 0, 6), Bytes({9, 8, 7, 12, 11, 10}));

    // Gray samples stay samples, decoded by the palette.
    TestImage gray("/DeviceGray", 3, 2, 8, Bytes({0, 128, 255, 10, 20, 30}));
    gray.Decode("[1 0]");
    auto b = CreateBitmap(gray);
    EXPECT_EQ(Row(*b, 1, 3), Bytes({0, 128, 255}));
    EXPECT_EQ(Row(*b, 0, 3), Bytes({10, 20, 30}));
    EXPECT_EQ(b->GetPaletteFlags(), Bitmap::e_palette_gray);
    // Decode 1 0 turns the palette round instead of the samples: entry 0 is opaque white and entry
    // 255 opaque black.
    EXPECT_EQ(b->GetPalette()[0], 0xFFFFFFFFu);
    EXPECT_EQ(b->GetPalette()[255], 0xFF000000u);

    // 2-bit gray is scaled to the 256-entry palette; 2-bit indices keep their values.
    TestImage two("/DeviceGray", 4, 1, 2, Bytes({0x1B}));
    // 0x1B is 00 01 10 11 in bits, so the samples are 0, 1, 2, 3; times 85 they become 0, 85, 170,
    // 255.
    EXPECT_EQ(Row(*CreateBitmap(two), 0, 4), Bytes({0, 85, 170, 255}));
    TestImage idx2("[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>]", 4, 1, 2, Bytes({0x1B}));
    auto c = CreateBitmap(idx2);
    EXPECT_EQ(Row(*c, 0, 4), Bytes({0, 1, 2, 3}));
    EXPECT_EQ(c->GetPalette()[1], 0xFFFF0000u);
    EXPECT_EQ(c->GetPalette()[3], 0xFF0000FFu);

    // 1-bit rows keep their packed bytes; the bytes the data does not reach have all bits set
    // (white), those of deeper samples stay zero.
    TestImage bits("/DeviceGray", 10, 3, 1, Bytes({0xAB, 0xC0, 0x12}));
    // Ten 1-bit pixels take two bytes, so three rows need six and only three are given. The second
    // row gets 0x12 and one filled byte, the third is filled entirely.
    auto d = CreateBitmap(bits);
    EXPECT_EQ(Row(*d, 2, 2), Bytes({0xAB, 0xC0}));
    EXPECT_EQ(Row(*d, 1, 2), Bytes({0x12, 0xFF}));
    EXPECT_EQ(Row(*d, 0, 2), Bytes({0xFF, 0xFF}));
    TestImage bytes("/DeviceGray", 2, 2, 8, Bytes({7}));
    auto e = CreateBitmap(bytes);
    EXPECT_EQ(Row(*e, 1, 2), Bytes({7, 0}));
    EXPECT_EQ(Row(*e, 0, 2), Bytes({0, 0}));
}

TEST(CreateBitmap, IndexedPaletteFollowsDecode)
{
    // Decode 1 0 maps sample 0 to index 1 and sample 1 to index 0, so the two palette colours
    // change places: blue comes first, then red.
    TestImage inv("[/Indexed /DeviceRGB 1 <FF0000 0000FF>]", 2, 1, 1, Bytes({0x40}));
    inv.Decode("[1 0]");
    auto a = CreateBitmap(inv);
    ASSERT_EQ(a->GetPalette().size(), 2u);
    EXPECT_EQ(a->GetPalette()[0], 0xFF0000FFu);
    EXPECT_EQ(a->GetPalette()[1], 0xFFFF0000u);

    TestImage bad("[/Indexed /DeviceRGB 1 <FF0000 0000FF>]", 1, 1, 8, Bytes({0}));
    // Low 0 and range 300 reach index 300, which breaks the last part of the condition, a sum
    // below 256.
    bad.Decode("[0 300]");
    try {
        CreateBitmap(bad);
        FAIL();
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Invalid image decode array");
        EXPECT_EQ(e.GetFunction(), "mvn::PDF::image_conv::CreateIndexed");
        EXPECT_EQ(e.GetCondition(),
                  "decode_low[0]>=0 && decode_low[0]<256 && decode_low[0] + decode_range[0] >=0 "
                  "&& decode_low[0] + decode_range[0] < 256");
    }
}

TEST(CreateBitmap, MasksAndCancelling)
{
    // An image mask drawn in a colour: 0 paints, 1 is transparent; Decode 1 0 swaps them.
    const std::vector<std::uint8_t> bits = Bytes({0x40});
    const std::uint32_t red = 0xFFFF0000u;
    for (const char* decode : {"[0 1]", "[1 0]"}) {
        auto d = mvn::test::ParseObj(decode);
        auto bitmap = mvn::PDF::image_conv::CreateFromImage(
            2, 1, 1, d.get(), &red,
            std::make_unique<mvn::Filters::ExtBufInputFilter>(bits.data(), bits.size()), nullptr);
        EXPECT_EQ(bitmap->GetPaletteFlags(), Bitmap::e_palette_has_alpha);
        // The character after the opening bracket tells the two Decode arrays apart.
        const bool swapped = decode[1] == '1';
        // The transparent entry is 0 in all four bytes, alpha included, while the painted one is
        // the given colour unchanged.
        EXPECT_EQ(bitmap->GetPalette()[0], swapped ? 0u : red);
        EXPECT_EQ(bitmap->GetPalette()[1], swapped ? red : 0u);
    }

    // An image mask without a colour: a gray palette.
    TestImage mask("", 8, 1, 1, Bytes({0x0F}));
    mask.image_mask = true;
    auto m = CreateBitmap(mask);
    EXPECT_EQ(m->GetFormat(), Bitmap::e_indexed1);
    EXPECT_EQ(Row(*m, 0, 1), Bytes({0x0F}));

    // The flag is already set when the conversion starts. Both an RGB and a gray image are tried,
    // since they lead to different bitmap formats, and each must give null rather than throw.
    const std::uint8_t cancel = 1;
    TestImage rgb("/DeviceRGB", 2, 2, 8, std::vector<std::uint8_t>(12, 1));
    EXPECT_EQ(CreateBitmap(rgb, &cancel), nullptr);
    TestImage gray("/DeviceGray", 2, 2, 8, std::vector<std::uint8_t>(4, 1));
    EXPECT_EQ(CreateBitmap(gray, &cancel), nullptr);
}

}  // namespace

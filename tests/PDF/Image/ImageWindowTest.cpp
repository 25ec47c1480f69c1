#include "PDF/Image/ImageWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PDF/Image/ImageTestUtil.h"

using mvn::PDF::ImageWindow;
using mvn::test::Bytes;
using mvn::test::Drain;
using mvn::test::TestImage;
using Buf = std::vector<std::uint8_t>;

namespace {

// Columns [x1, x2) of rows [y1, y2).
struct Box {
    int x1, y1, x2, y2;
};
Box B(int x1, int y1, int x2, int y2) { return Box{x1, y1, x2, y2}; }

TEST(ImageWindow, CutsThePackedRowsAtTheBytesOfItsFirstColumn)
{
    struct Case {
        const char* name;
        std::string cs;
        int bits;
        int width;
        int height;
        Buf data;
        Box asked;
        Box given;
        Buf out;
        bool image_mask = false;
        bool as_mask = false;
    };
    const Buf twelve = Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    const Buf rows_1bit = Bytes({0xAB, 0xC0, 0x12, 0x30});
    const Case cases[] = {
        {"gray, 8 bits", "/DeviceGray", 8, 4, 3, twelve, B(1, 1, 3, 3), B(1, 1, 3, 3),
         Bytes({5, 6, 9, 10})},
        // Column 9 is in the second byte, which starts at column 8.
        {"gray, 1 bit", "/DeviceGray", 1, 12, 2, rows_1bit, B(9, 1, 11, 2), B(8, 1, 11, 2),
         Bytes({0x30})},
        {"stencil", "", 1, 12, 2, rows_1bit, B(9, 0, 12, 1), B(8, 0, 12, 1), Bytes({0xC0}), true},
        {"gray, 4 bits", "/DeviceGray", 4, 5, 2, Bytes({0x01, 0x23, 0x40, 0x56, 0x78, 0x90}),
         B(3, 0, 5, 2), B(2, 0, 5, 2), Bytes({0x23, 0x40, 0x78, 0x90})},
        // Three bits a pixel: only every eighth column starts a byte.
        {"RGB, 1 bit", "/DeviceRGB", 1, 6, 2, Bytes({0xAA, 0xBB, 0xCC, 0x11, 0x22, 0x33}),
         B(5, 0, 6, 1), B(0, 0, 6, 1), Bytes({0xAA, 0xBB, 0xCC})},
        {"gray, 16 bits", "/DeviceGray", 16, 3, 1, Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}),
         B(1, 0, 2, 1), B(1, 0, 2, 1), Bytes({0x33, 0x44})},
        {"RGB, 8 bits", "/DeviceRGB", 8, 3, 2,
         Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}), B(2, 1, 3, 2),
         B(2, 1, 3, 2), Bytes({16, 17, 18})},
        // A mask in a colour space of three components is read one component a sample.
        {"mask, 8 bits", "/DeviceRGB", 8, 4, 2, Bytes({0, 1, 2, 3, 4, 5, 6, 7}), B(1, 0, 3, 2),
         B(1, 0, 3, 2), Bytes({1, 2, 5, 6}), false, true},
        // Cut to the image: all of it, as it is.
        {"all", "/DeviceGray", 8, 4, 3, twelve, B(-5, -1, 100, 100), B(0, 0, 4, 3), twelve},
        // The data end in its second row: the window's end at the same sample.
        {"data ending early", "/DeviceGray", 8, 4, 3, Bytes({0, 1, 2, 3, 4, 5}), B(1, 1, 4, 3),
         B(1, 1, 4, 3), Bytes({5})},
        {"data ending before it", "/DeviceGray", 8, 4, 3, Bytes({0, 1, 2, 3}), B(1, 1, 4, 3),
         B(1, 1, 4, 3), Bytes({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image(c.cs, c.width, c.height, c.bits, c.data);
        image.image_mask = c.image_mask;
        ImageWindow window(image, c.asked.x1, c.asked.y1, c.asked.x2, c.asked.y2, c.as_mask);
        EXPECT_EQ(window.GetLeft(), c.given.x1);
        EXPECT_EQ(window.GetTop(), c.given.y1);
        EXPECT_EQ(window.GetImageWidth(), c.given.x2 - c.given.x1);
        EXPECT_EQ(window.GetImageHeight(), c.given.y2 - c.given.y1);
        std::unique_ptr<mvn::Filters::Filter> data(window.GetImageData());
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(Drain(*data), c.out);
    }
}

TEST(ImageWindow, ReadsNoRowAfterItsLast)
{
    // Rows of 4000 bytes read through a window of 10 bytes of the first: the source is left
    // after the window's last byte.
    const int width = 4000;
    TestImage image("/DeviceGray", width, 50, 8, Buf(static_cast<std::size_t>(width) * 50, 7));
    ImageWindow window(image, 10, 0, 20, 1);
    std::unique_ptr<mvn::Filters::Filter> data(window.GetImageData());
    EXPECT_EQ(Drain(*data), Buf(10, 7));
    EXPECT_EQ(data->GetAttachedFilter()->Count(), 20u);
}

}  // namespace

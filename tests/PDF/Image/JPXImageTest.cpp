// JPEG 2000 images drawn on a page, from data built in the test: the decode chain learns the
// image's colour component count from the document, so that a one-component image (an image,
// an SMask) keeps one byte a pixel; palette indices under an Indexed space; the opacity channel
// of an image whose SMaskInData asks for it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "Support/Bytes.h"
#include "Support/Jp2Fixtures.h"

namespace {

using mvn::test::DocPage;
using Rgb = std::vector<int>;

// Image samples; each is drawn as a square of kScale x kScale pixels from the page's corner.
constexpr int kW = 6;
constexpr int kH = 4;
constexpr int kScale = 4;

std::string Text(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// An image XObject of kW x kH samples over `data`.
std::string ImageObj(const std::string& entries, const std::string& data)
{
    return mvn::test::StreamObj("/Type /XObject /Subtype /Image /Width " + std::to_string(kW) +
                                    " /Height " + std::to_string(kH) + " " + entries,
                                data);
}

// A page filled with `background` and image object 5 drawn over it.
std::unique_ptr<DocPage> DrawPage(const std::string& background,
                                  const std::vector<std::string>& objects)
{
    const std::string place = std::to_string(kW * kScale) + " 0 0 " + std::to_string(kH * kScale);
    auto d =
        std::make_unique<DocPage>(background + " 0 0 40 40 re f q " + place + " 0 0 cm /Im5 Do Q",
                                  "/Resources << /XObject << /Im5 5 0 R >> >>", objects);
    d->Draw();
    return d;
}

// The colour drawn for sample (x, y), row 0 being the image's top.
Rgb At(const DocPage& d, int x, int y)
{
    return d.Rgb(x * kScale + kScale / 2, (kH - 1 - y) * kScale + kScale / 2);
}

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

std::string Show(const Rgb& c)
{
    return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

int GrayAt(int x, int y) { return 20 + 37 * x + 9 * y; }

// A one-component image stays one byte a pixel, as an image in DeviceGray, as one whose own
// header decides its space, and as the SMask of another image; it once came out as RGB, three
// bytes a pixel read as three gray pixels (horizontal stripes).
TEST(JPXImage, OneComponentImagesKeepOneBytePerPixel)
{
    std::vector<int> samples;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) samples.push_back(GrayAt(x, y));
    const std::string jp2 = Text(
        mvn::test::Jp2File(mvn::test::EncodeCodestream(kW, kH, 1, 8, samples), kW, kH, 1, 8, 17));
    ASSERT_GT(jp2.size(), 100u);
    std::string red_hex;
    for (int i = 0; i < kW * kH; ++i) red_hex += "ff0000";

    struct Case {
        const char* name;
        std::vector<std::string> objects;
        bool mask;  // the samples are the SMask of a red image over white
    };
    const Case cases[] = {
        {"DeviceGray",
         {ImageObj("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode", jp2)},
         false},
        {"no ColorSpace", {ImageObj("/Filter /JPXDecode", jp2)}, false},
        {"SMask",
         {ImageObj(
              "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /ASCIIHexDecode /SMask 6 0 R",
              red_hex + ">"),
          ImageObj("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode", jp2)},
         true},
    };
    for (const Case& c : cases) {
        const auto page = DrawPage("1 g", c.objects);
        const DocPage& d = *page;
        EXPECT_TRUE(d.errors.empty()) << c.name;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const int v = GrayAt(x, y);
                const Rgb want = c.mask ? Rgb{255, 255 - v, 255 - v} : Rgb{v, v, v};
                EXPECT_TRUE(Near(At(d, x, y), want, 2))
                    << c.name << " at " << x << ", " << y << ": " << Show(At(d, x, y));
            }
        }
    }
}

// A palette file under a PDF Indexed space: the samples are the index component's values,
// looked up in the PDF's palette, whatever their precision; 4-bit indices once came out scaled
// to 0..255, beyond the palette.
TEST(JPXImage, PaletteIndicesUnderAnIndexedSpace)
{
    std::vector<int> index;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) index.push_back((x + 4 * y) % 16);
    auto entry = [](int i) { return Rgb{i * 16, 255 - i * 9, (i * 40) % 256}; };
    // The file's own palette is all black: the PDF's decides.
    const std::vector<std::array<std::uint8_t, 3>> file_palette(16, {0, 0, 0});
    std::vector<std::uint8_t> palette;
    for (int i = 0; i < 16; ++i)
        for (int v : entry(i)) palette.push_back(static_cast<std::uint8_t>(v));
    const std::string lookup = mvn::test::ToHex(palette);
    for (int bits : {4, 8}) {
        const std::string jp2 =
            Text(mvn::test::Jp2File(mvn::test::EncodeCodestream(kW, kH, 1, bits, index), kW, kH, 1,
                                    bits, 16, mvn::test::PaletteBoxes(file_palette)));
        const auto page =
            DrawPage("0.5 g", {ImageObj("/ColorSpace [/Indexed /DeviceRGB 15 <" + lookup +
                                            ">] /BitsPerComponent 4 /Filter /JPXDecode",
                                        jp2)});
        const DocPage& d = *page;
        EXPECT_TRUE(d.errors.empty()) << bits;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(At(d, x, y), entry(index[std::size_t(y * kW + x)]))
                    << bits << " bits at " << x << ", " << y;
    }
}

// SMaskInData 1 (and 2): the opacity channel inside the data is the image's soft mask; with 0,
// or in a file without such a channel, the image is opaque. It was always drawn opaque.
TEST(JPXImage, SMaskInDataUsesTheOpacityChannel)
{
    auto colour = [](int x, int y) { return Rgb{200, 30 + 40 * y, 250 - 30 * x}; };
    auto alpha = [](int x, int y) { return (x * 51 + y * 13) % 256; };
    std::vector<int> rgba, rgb;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int v : colour(x, y)) {
                rgba.push_back(v);
                rgb.push_back(v);
            }
            rgba.push_back(alpha(x, y));
        }
    }
    const std::string with_alpha =
        Text(mvn::test::Jp2File(mvn::test::EncodeCodestream(kW, kH, 4, 8, rgba), kW, kH, 4, 8, 16,
                                mvn::test::ChannelDefinitionBox({0, 0, 0, 1})));
    const std::string without =
        Text(mvn::test::Jp2File(mvn::test::EncodeCodestream(kW, kH, 3, 8, rgb), kW, kH, 3, 8, 16));
    struct Case {
        const char* name;
        const std::string* data;
        const char* entries;
        bool masked;
    };
    const Case cases[] = {
        {"SMaskInData 1", &with_alpha, "/SMaskInData 1", true},
        {"SMaskInData 2", &with_alpha, "/SMaskInData 2", true},
        {"SMaskInData 0", &with_alpha, "/SMaskInData 0", false},
        {"no SMaskInData", &with_alpha, "", false},
        {"no opacity channel", &without, "/SMaskInData 1", false},
    };
    const int background = 128;
    for (const Case& c : cases) {
        const auto page =
            DrawPage("0.5 g", {ImageObj(std::string("/ColorSpace /DeviceRGB /BitsPerComponent 8 ") +
                                            c.entries + " /Filter /JPXDecode",
                                        *c.data)});
        const DocPage& d = *page;
        EXPECT_TRUE(d.errors.empty()) << c.name;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                Rgb want = colour(x, y);
                if (c.masked) {
                    const int a = alpha(x, y);
                    for (int& v : want) v = (v * a + background * (255 - a) + 127) / 255;
                }
                EXPECT_TRUE(Near(At(d, x, y), want, 2))
                    << c.name << " at " << x << ", " << y << ": " << Show(At(d, x, y));
            }
        }
    }
}

}  // namespace

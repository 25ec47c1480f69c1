// Images preblended with the matte colour of their SMask (its Matte entry) are unblended before
// they are drawn: over a background b, a pixel of preblended colour c' and mask value a shows
// c' + (1 - a)(b - m), not the preblended colour composited again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/Render/PDFAGG/DocPageUtil.h"

namespace {

using mvn::test::DocPage;

// Four pixels in a row, each drawn as a 10 x 10 square, over blue; their mask values.
const int kAlpha[4] = {255, 128, 85, 64};
const double kBackground[3] = {0, 0, 1};

struct Case {
    const char* name;
    int components;            // 1 gray, 3 RGB
    int bits;                  // 8 or 4
    bool inverted;             // the image's Decode is 1 0 for each component
    std::vector<int> samples;  // the preblended samples, pixel after pixel
    std::vector<double> matte;
    bool mask_inverted;  // the mask's Decode is 1 0
};

std::string HexOf(const std::vector<int>& samples, int bits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int v : samples) {
        if (bits == 8) hex += kDigits[(v >> 4) & 15];
        hex += kDigits[v & 15];
    }
    return hex;
}

TEST(ImageMatte, PreblendedSamplesAreUnblended)
{
    // Samples are chosen so that every unblended colour stays within 0..1 (checked below).
    const Case cases[] = {
        {"RGB, white matte",
         3,
         8,
         false,
         {200, 40, 30, 214, 150, 140, 230, 200, 180, 245, 210, 200},
         {1, 1, 1},
         false},
        {"gray", 1, 8, false, {60, 120, 90, 80}, {0.2}, false},
        {"gray, 4 bits", 1, 4, false, {5, 13, 12, 12}, {1}, false},
        {"RGB, inverted by Decode",
         3,
         8,
         true,
         {55, 215, 225, 155, 127, 55, 195, 135, 55, 215, 127, 35},
         {0, 0.5, 1},
         false},
        {"mask inverted by Decode", 1, 8, false, {60, 120, 90, 80}, {0.2}, true},
    };
    for (const Case& c : cases) {
        std::vector<int> mask;
        for (int a : kAlpha) mask.push_back(c.mask_inverted ? 255 - a : a);
        std::string decode;
        for (int i = 0; c.inverted && i < c.components; ++i) decode += " 1 0";
        std::string matte;
        for (double m : c.matte) matte.append(" ").append(std::to_string(m));
        const std::string image =
            mvn::test::StreamObj("/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace " +
                                     std::string(c.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
                                     " /BitsPerComponent " + std::to_string(c.bits) +
                                     (decode.empty() ? "" : " /Decode [" + decode + " ]") +
                                     " /Filter /ASCIIHexDecode /SMask 6 0 R",
                                 HexOf(c.samples, c.bits) + ">");
        const std::string smask = mvn::test::StreamObj(
            "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /ASCIIHexDecode /Matte [" +
                matte + " ]" + (c.mask_inverted ? " /Decode [1 0]" : ""),
            HexOf(mask, 8) + ">");
        DocPage d("0 0 1 rg 0 0 40 40 re f q 40 0 0 10 0 0 cm /Im5 Do Q",
                  "/Resources << /XObject << /Im5 5 0 R >> >>", {image, smask});
        d.Draw();
        EXPECT_TRUE(d.errors.empty()) << c.name;
        const double top = (1 << c.bits) - 1;
        const std::size_t n = static_cast<std::size_t>(c.components);
        for (std::size_t p = 0; p < 4; ++p) {
            const double a = kAlpha[p] / 255.0;
            const std::vector<int> got = d.Rgb(static_cast<int>(p) * 10 + 5, 5);
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t i = n == 1 ? 0 : k;
                double v = c.samples[p * n + i] / top;  // the preblended colour value
                if (c.inverted) v = 1 - v;
                const double unblended = c.matte[i] + (v - c.matte[i]) / a;
                ASSERT_TRUE(unblended > -0.01 && unblended < 1.01) << c.name << ", pixel " << p;
                const double want = (v + (1 - a) * (kBackground[k] - c.matte[i])) * 255;
                EXPECT_NEAR(got[k], want, 3) << c.name << ", pixel " << p << ", channel " << k;
            }
        }
    }
}

// A Matte on an SMask of another size than the image is not used: the samples are drawn as
// they are, masked.
TEST(ImageMatte, MaskOfAnotherSizeLeavesTheSamples)
{
    const std::string image = mvn::test::StreamObj(
        "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /ASCIIHexDecode /SMask 6 0 R",
        "3c785a50>");
    // Each mask value twice in a row, two rows.
    std::string mask_hex;
    for (int row = 0; row < 2; ++row)
        for (int a : kAlpha) mask_hex += HexOf({a, a}, 8);
    const std::string smask = mvn::test::StreamObj(
        "/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /ASCIIHexDecode /Matte [0.2]",
        mask_hex + ">");
    DocPage d("0 0 1 rg 0 0 40 40 re f q 40 0 0 10 0 0 cm /Im5 Do Q",
              "/Resources << /XObject << /Im5 5 0 R >> >>", {image, smask});
    d.Draw();
    const int samples[4] = {0x3c, 0x78, 0x5a, 0x50};
    for (int p = 0; p < 4; ++p) {
        const double a = kAlpha[p] / 255.0;
        const std::vector<int> got = d.Rgb(p * 10 + 5, 5);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(got[k], samples[p] * a + kBackground[k] * 255 * (1 - a), 3)
                << "pixel " << p << ", channel " << k;
    }
}

}  // namespace

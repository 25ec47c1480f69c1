// ICCBased spaces drawn with colour management on, by both rasterizers: a space whose profile
// has another channel count than /N draws its images, fills, strokes, shadings and Indexed
// images exactly as its alternate does (the device space of /N unless /Alternate has /N
// components), samples and operands read as /N components.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"

namespace {

using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::GDIPlusRasterizer;
using mvn::test::BasicDocPage;
using mvn::test::StreamObj;

constexpr int kWidth = 160;
constexpr int kHeight = 64;

// Operands of n components.
std::string Operands(int n, const double (&values)[4])
{
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(values[i]) + " ";
    return s;
}

// A page in the space `cs` of n components (/CS0; object 5 is a profile stream of /N n and the
// alternate given, which `cs` may refer to): a
// 64 x 64 image whose components are x × 4, y × 4, 128 and 32 (a grey ramp for one component),
// a fill and a stroke, an axial shading, and a four-entry Indexed image over the space.
template <class Rasterizer>
struct SpacePage : BasicDocPage<Rasterizer> {
    SpacePage(int n, const std::string& cs, const std::vector<std::uint8_t>& profile,
              const std::string& alternate = "")
        : BasicDocPage<Rasterizer>(Content(n), Resources(cs), Objects(n, cs, profile, alternate),
                                   kWidth, kHeight)
    {
    }

    static std::string Content(int n)
    {
        static const double fill[4] = {0.3, 0.5, 0.8, 0.1};
        static const double stroke[4] = {0.9, 0.1, 0.2, 0.4};
        return "q 64 0 0 64 0 0 cm /Im Do Q /CS0 cs " + Operands(n, fill) +
               "sc 64 0 32 32 re f /CS0 CS " + Operands(n, stroke) +
               "SC 4 w 70 40 20 16 re S q 96 0 32 64 re W n /Sh sh Q "
               "q 32 0 0 64 128 0 cm /Ix Do Q";
    }
    static std::string Resources(const std::string& cs)
    {
        return "/Resources << /ColorSpace << /CS0 " + cs +
               " >> /XObject << /Im 6 0 R /Ix 7 0 R >> /Shading << /Sh 8 0 R >> >>";
    }
    static std::vector<std::string> Objects(int n, const std::string& cs,
                                            const std::vector<std::uint8_t>& profile,
                                            const std::string& alternate)
    {
        std::string samples;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int v[4] = {x * 4, y * 4, 128, 32};
                for (int i = 0; i < n; ++i) samples += static_cast<char>(v[i]);
            }
        std::string palette;
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < n; ++i) palette += static_cast<char>((e * 85 + i * 40) & 255);
        const std::string image = "/Type /XObject /Subtype /Image /BitsPerComponent 8 ";
        static const double c1[4] = {1, 0.5, 0.2, 0.1};
        return {
            StreamObj(
                "/N " + std::to_string(n) + (alternate.empty() ? "" : " /Alternate ") + alternate,
                std::string(profile.begin(), profile.end())),
            StreamObj(image + "/Width 64 /Height 64 /ColorSpace " + cs, samples),
            StreamObj(image + "/Width 4 /Height 1 /ColorSpace [/Indexed " + cs + " 3 9 0 R]",
                      std::string("\x00\x01\x02\x03", 4)),
            "<< /ShadingType 2 /ColorSpace " + cs +
                " /Coords [96 0 128 0] /Function << "
                "/FunctionType 2 /Domain [0 1] /C0 [" +
                Operands(n, {0, 0, 0, 0}) + "] /C1 [" + Operands(n, c1) + "] /N 1 >> >>",
            StreamObj("", palette),
        };
    }
};

struct Case {
    int n;
    const char* profile;    // of the ICCBased space
    const char* alternate;  // its /Alternate entry (and the entries after it), or empty
    const char* drawn_as;   // the space whose page it equals
};

const Case kCases[] = {
    // A grey ramp, grey fills: the three squeezed copies over black were of an RGB profile.
    {1, "rgb", "", "/DeviceGray"},
    // A smooth RGB ramp: the noise was of a CMYK profile reading three bytes as four.
    {3, "cmyk", "", "/DeviceRGB"},
    {4, "rgb", "", "/DeviceCMYK"},
    {1, "cmyk", "", "/DeviceGray"},
    {1, "lab", "", "/DeviceGray"},
    {3, "gray", "", "/DeviceRGB"},
    {4, "gray", "", "/DeviceCMYK"},
    {4, "lab", "", "/DeviceCMYK"},
    // An alternate of /N components draws; one of another count gives way to the device space.
    {1, "rgb", "/DeviceGray", "/DeviceGray"},
    {3, "cmyk", "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]",
     "[/CalRGB << /WhitePoint [0.9505 1 1.089] /Gamma [2.2 2.2 2.2] >>]"},
    {3, "gray",
     "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] "
     "/Range [0 100 -128 127 -128 127]",
     "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]"},
    {3, "cmyk", "/DeviceGray", "/DeviceRGB"},
    {4, "rgb", "/DeviceRGB", "/DeviceCMYK"},
};

template <class Rasterizer>
void Check(const char* rasterizer)
{
    mvn::test::ColorManagement on(true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(rasterizer) + ": /N " + std::to_string(c.n) + " over " +
                     c.profile + " " + c.alternate);
        const std::vector<std::uint8_t> profile = mvn::test::ProfileOf(c.profile);
        SpacePage<Rasterizer> icc(c.n, "[/ICCBased 5 0 R]", profile, c.alternate);
        SpacePage<Rasterizer> device(c.n, c.drawn_as, profile);
        icc.Draw();
        device.Draw();
        EXPECT_EQ(icc.errors, std::vector<std::string>());
        EXPECT_EQ(device.errors, std::vector<std::string>());
        EXPECT_EQ(icc.out, device.out);
    }

    // The first case as seen: a grey ramp rising across the image, grey fills, strokes, shading
    // and Indexed image.
    SpacePage<Rasterizer> page(1, "[/ICCBased 5 0 R]", mvn::test::SRGBProfile());
    page.Draw();
    int not_grey = 0, falling = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::vector<int> p = page.Rgb(x, y);
            not_grey += p[0] != p[1] || p[1] != p[2];
            falling += x > 0 && x < 64 && p[0] < page.Rgb(x - 1, y)[0];
        }
    }
    EXPECT_EQ(not_grey, 0);
    EXPECT_EQ(falling, 0);
    EXPECT_LE(page.Rgb(0, 32)[0], 4);
    EXPECT_GE(page.Rgb(63, 32)[0], 248);
    EXPECT_NEAR(page.Rgb(80, 16)[0], 0.3 * 255, 4);
}

TEST(ICCSpaceDraw, ProfileOfAnotherChannelCountDrawsAsTheAlternate)
{
    Check<BuiltInRasterizer>("builtin");
    Check<GDIPlusRasterizer>("gdiplus");
}

}  // namespace

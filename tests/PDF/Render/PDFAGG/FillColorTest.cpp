// The source pixel of a solid fill: colour conversion by the layout of the buffer painted,
// the alpha byte, premultiplication, Indexed bases and colorants that paint nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace {

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::PDF::RenderState;
using mvn::test::TestCS;

// One row of the SourcePixelByLayout table: a colour in a given space goes through SetFillColor
// into a buffer of the given channel count, and the bytes written and the paint mode left in the
// state are compared with the row.
struct FillCase {
    const char* name;
    std::string space;  // PDF syntax
    ColorValue color;
    double alpha;
    unsigned channels;  // of the buffer painted
    // Holds channels + 1 values: the colour bytes, already multiplied by alpha, then the alpha
    // byte. Three-channel rows run blue, green, red, so opaque red is 0, 0, 255, 255.
    std::vector<int> pixel;
    int paint_mode;
};

TEST(FillColor, SourcePixelByLayout)
{
    // The tint function maps tint 1 to grey 1, so painting through the alternate would give opaque
    // white; the all-zero pixel expected below shows that the alternate is not used.
    const std::string none =
        "[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 "
        ">>]";
    // Here tint 1 maps to grey 0, so full tint must come out as opaque black.
    const std::string spot =
        "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 "
        ">>]";
    // Components are clamped, scaled by 255 and rounded: 0.5 gives 127.5, hence 128, and 0.2 gives
    // 51. Indexed 0.6 must pick entry 1, green; truncation would pick red. CMYK bytes hold 255
    // minus the ink, so ink 0.2 is stored as 204, and alpha 0 still clears them all through
    // premultiplication.
    const FillCase cases[] = {
        {"rgb red", "/DeviceRGB", ColorValue(1, 0, 0), 1, 3, {0, 0, 255, 255}, 1},
        {"rgb red, alpha rounded", "/DeviceRGB", ColorValue(1, 0, 0), 0.5, 3, {0, 0, 128, 128}, 1},
        {"grey halfway rounds up", "/DeviceGray", ColorValue(0.5), 1, 3, {128, 128, 128, 255}, 1},
        {"components beyond 0..1",
         "/DeviceRGB",
         ColorValue(2, -1, 0.2),
         1,
         3,
         {51, 0, 255, 255},
         1},
        {"indexed takes its base colour",
         "[/Indexed /DeviceRGB 1 <ff0000 00ff00>]",
         ColorValue(0.6),
         1,
         3,
         {0, 255, 0, 255},
         1},
        {"colorant None paints nothing", none, ColorValue(1), 1, 3, {0, 0, 0, 0}, 1},
        {"a spot through its alternate", spot, ColorValue(1), 1, 3, {0, 0, 0, 255}, 1},
        {"cmyk keeps its inks",
         "/DeviceCMYK",
         ColorValue(0, 0, 0, 1),
         1,
         4,
         {255, 255, 255, 0, 255},
         3},
        {"cmyk inks as complements",
         "/DeviceCMYK",
         ColorValue(0.2, 0.4, 0.6, 0.8),
         1,
         4,
         {204, 153, 102, 51, 255},
         3},
        {"cmyk at alpha 0", "/DeviceCMYK", ColorValue(0, 0, 0, 1), 0, 4, {0, 0, 0, 0, 0}, 3},
        {"grey buffer", "/DeviceRGB", ColorValue(1, 1, 1), 1, 1, {255, 255}, 1},
    };
    for (const FillCase& c : cases) {
        TestCS cs(c.space);
        RenderState state;
        state.m_channels = c.channels;
        // One byte for each channel plus one for alpha.
        state.m_bytes_per_pixel = c.channels + 1;
        mvn::PDF::Raster::DeviceColor pixel{};
        mvn::PDF::SetFillColor(state, cs.cs, c.color, pixel, nullptr, c.alpha, false,
                               mvn::PDF::e_paint_path);
        // Only the bytes of this layout are compared; anything in the pixel after them is left
        // unchecked.
        EXPECT_EQ(std::vector<int>(pixel.c, pixel.c + c.channels + 1), c.pixel) << c.name;
        EXPECT_EQ(state.m_paint_mode, c.paint_mode) << c.name;
    }
}

TEST(FillColor, DeviceColourAndCmykOfOtherSpaces)
{
    RenderState state;
    state.m_channels = 4;
    state.m_bytes_per_pixel = 5;
    mvn::PDF::Raster::DeviceColor pixel{};
    ColorValue device;
    // The device colour is requested this time, so the stored bytes can be checked against the
    // inks the conversion reported.
    mvn::PDF::SetFillColor(state, ColorSpace::CreateDeviceGray(), ColorValue(0), pixel, &device, 1,
                           false, mvn::PDF::e_paint_path);
    EXPECT_EQ(state.m_paint_mode, 4);  // converted to inks
    // Computed from the reported ink, so the check holds even if the conversion yields slightly
    // less than full black; ink 1 gives 255 - 255 = 0.
    EXPECT_EQ(pixel.c[3], 255 - static_cast<int>(device.Get(3) * 255 + 0.5));
    EXPECT_EQ(pixel.c[4], 255);
    EXPECT_GT(device.Get(3), 0.99);  // black is black ink
}

TEST(FillColor, OverprintModeOfAFill)
{
    RenderState cmyk;
    cmyk.m_channels = 4;
    RenderState bgra;
    TestCS indexed("[/Indexed /DeviceCMYK 0 <00000000>]");
    // Mode 3 survives only when a four-channel buffer meets DeviceCMYK or an Indexed space based
    // on it; the other requests on that buffer below give 4.
    EXPECT_EQ(mvn::PDF::GetOverprintMode(cmyk, ColorSpace::CreateDeviceCMYK(), 3), 3);
    EXPECT_EQ(mvn::PDF::GetOverprintMode(cmyk, indexed.cs, 3), 3);
    EXPECT_EQ(mvn::PDF::GetOverprintMode(cmyk, ColorSpace::CreateDeviceCMYK(), 1), 4);
    EXPECT_EQ(mvn::PDF::GetOverprintMode(cmyk, ColorSpace::CreateDeviceCMYK(), 0), 4);
    EXPECT_EQ(mvn::PDF::GetOverprintMode(cmyk, ColorSpace::CreateDeviceRGB(), 3), 4);
    // With a state left at its defaults the result is 1, even for a CMYK colour and a request of
    // 3.
    EXPECT_EQ(mvn::PDF::GetOverprintMode(bgra, ColorSpace::CreateDeviceCMYK(), 3), 1);
}

TEST(FillColor, ConstantAlphaIsTruncatedWhereTheColourAlphaIsRounded)
{
    mvn::PDF::RenderPage page;
    // 0.5 * 255 = 127.5 is cut to 127, while the same alpha in SourcePixelByLayout becomes 128.
    page.SetAlpha(1, false, 0.5);
    EXPECT_EQ(page.m_state.m_const_alpha, 127);
    EXPECT_EQ(page.m_state.m_alpha_in_color, 1);
    page.SetAlpha(0, true, 1.5);
    EXPECT_EQ(page.m_state.m_const_alpha, 255);
    EXPECT_EQ(page.m_state.m_alpha_in_color, 0);
    EXPECT_EQ(page.m_state.m_alpha_is_shape, 0) << "kept only with a group shape plane";
    std::uint8_t shape = 0;
    // The plane's presence alone changes the outcome: the same true flag was dropped above while
    // the pointer was unset.
    page.m_state.m_group_shape = &shape;
    // NaN has no defined conversion to an integer, so it must be caught before the cast; it ends
    // up fully opaque.
    page.SetAlpha(0, true, std::nan(""));
    EXPECT_EQ(page.m_state.m_const_alpha, 255);
    EXPECT_EQ(page.m_state.m_alpha_is_shape, 1);
}

}  // namespace

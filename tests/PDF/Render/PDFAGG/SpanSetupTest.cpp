// The span generators' pieces that need colour spaces and shadings: the colour lookup of
// one-byte images, the one-bit sources built from Decode arrays, the colour samples of axial and
// radial shadings and the function-based shading generator.

#include "Common/Matrix2D.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Render/PDFAGG/ColorLookupTable.h"
#include "PDF/Render/PDFAGG/ImageSpanSetup.h"
#include "PDF/Render/PDFAGG/ShadingColorCache.h"
#include "PDF/Render/PDFAGG/ShadingColorSource.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Render/ShadingGeometry.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::Common::ColorValue;
using mvn::Common::Matrix2D;
using mvn::PDF::ColorSpace;
using mvn::PDF::RenderState;
using mvn::test::ColorManagement;
using mvn::test::ParseObj;
using mvn::test::TestCS;
using mvn::test::TestShading;

namespace {

using Px = std::vector<int>;
Px Bytes(const DeviceColor& d, int n) { return Px(d.c, d.c + n); }

DeviceColor Color3(int b, int g, int r)
{
    DeviceColor d{};
    d.c[0] = static_cast<std::uint8_t>(b);
    d.c[1] = static_cast<std::uint8_t>(g);
    d.c[2] = static_cast<std::uint8_t>(r);
    d.c[3] = 255;
    return d;
}

// ---- Colour lookup ----

TEST(ColorLookupTable, ConvertsEachSampleOnFirstUse)
{
    const ColorManagement off(false);
    TestCS indexed("[/Indexed /DeviceRGB 2 <ff0000 00ff00 0000ff>]");
    struct Case {
        const char* name;
        int m;
        Px first;   // sample 0
        Px second;  // sample 2
    };
    const Case cases[] = {
        {"rgb", 3, {255, 0, 0, 255}, {0, 0, 255, 255}},
        // CMYK entries are held as complements of the inks.
        {"cmyk", 4, {255, 0, 0, 255, 255}, {0, 0, 255, 255, 255}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        ColorLookupTable lut(indexed.cs, t.m, false);
        ASSERT_NE(lut.GetTable(), nullptr);
        EXPECT_FALSE(lut.IsFilled(0));
        DeviceColor out{};
        lut.Write(out, 0);
        EXPECT_EQ(Bytes(out, t.m + 1), t.first);
        lut.Write(out, 2);
        EXPECT_EQ(Bytes(out, t.m + 1), t.second);
        EXPECT_TRUE(lut.IsFilled(0));
        EXPECT_TRUE(lut.IsFilled(2));
        EXPECT_FALSE(lut.IsFilled(1));  // never used, never converted
    }
    // Gray output: the colour space's own gray of the sample.
    ColorLookupTable lut(indexed.cs, 1, false);
    for (std::uint8_t v = 0; v < 3; ++v) {
        std::uint8_t want;
        indexed.cs.ConvertPixelToGray(&v, &want);
        DeviceColor out{};
        lut.Write(out, v);
        EXPECT_EQ(Bytes(out, 2), (Px{want, 255}));
    }
}

TEST(ColorLookupTable, PassThroughNeverConverts)
{
    // A colour space that cannot convert would raise; pass-through never asks it.
    TestCS pattern("/Pattern");
    ColorLookupTable lut(pattern.cs, 3, true);
    EXPECT_EQ(lut.GetTable(), nullptr);
    DeviceColor out{};
    lut.Write(out, 77);
    EXPECT_EQ(Bytes(out, 3), (Px{77, 255, 0}));
    EXPECT_FALSE(lut.IsFilled(77));

    // No colour space: DeviceGray.
    ColorLookupTable gray(ColorSpace(), 3, false);
    EXPECT_EQ(gray.GetColorSpace().GetType(), ColorSpace::e_device_gray);
    gray.Write(out, 90);
    EXPECT_EQ(Bytes(out, 4), (Px{90, 90, 90, 255}));
    EXPECT_THROW(ColorLookupTable(ColorSpace(), 32, false), mvn::Common::Exception);
}

// Types 12 and 7 over an indexed image: the palette colours at the sample positions.
TEST(ColorLookupTable, DrivesTheLookupGenerators)
{
    const ColorManagement off(false);
    TestCS indexed("[/Indexed /DeviceRGB 2 <ff0000 00ff00 0000ff>]");
    std::vector<std::uint8_t> samples = {0, 1, 2, 2, 1, 0};
    RenderingBuffer rows(samples.data(), 3, 2, 3);
    ByteSampleSource src(rows, samples.size());
    const Matrix2D identity;
    SpanInterpolator it(identity);
    ImageSpanType12 nearest(src, it, indexed.cs, 3, false);
    DeviceColor out[3];
    nearest.Generate(out, 0, 1, 3);
    EXPECT_EQ(Bytes(out[0], 4), (Px{0, 0, 255, 255}));
    EXPECT_EQ(Bytes(out[2], 4), (Px{255, 0, 0, 255}));
    ImageSpanType7 resample(src, it, indexed.cs, 3, false);
    resample.Prepare();
    resample.Generate(out, 0, 0, 3);
    EXPECT_EQ(Bytes(out[1], 4), (Px{0, 255, 0, 255}));
}

// ---- One-bit sources from Decode arrays ----

TEST(ImageSpanSetup, StencilLevelsFromDecode)
{
    struct Case {
        const char* decode;  // empty: none
        bool invert;
        int level0, level1;
    };
    const Case cases[] = {
        {"", false, 0, 255},          {"[1 0]", false, 255, 0},    {"[1 0]", true, 0, 255},
        {"[0.5 2]", false, 127, 255}, {"[1]", false, 0, 255},      {"[/a 1]", false, 0, 255},
        {"1", false, 0, 255},         {"[0 1 0 1]", true, 255, 0},
    };
    const std::uint8_t bits[1] = {0x80};
    for (const Case& t : cases) {
        auto decode = std::string(t.decode).empty() ? nullptr : ParseObj(t.decode);
        const StencilMaskSpan s = MakeStencilMaskSpan(1, 1, 1, bits, 1, decode.get(), t.invert);
        EXPECT_EQ(s.GetLevel0(), t.level0) << t.decode << " " << t.invert;
        EXPECT_EQ(s.GetLevel1(), t.level1) << t.decode << " " << t.invert;
    }
}

// The renderer's fill conversion as the tests see it: gray value v to (v, v, v) bytes with
// the alpha index it was told to report.
struct FakeFill {
    int alpha_index = 3;
    std::vector<double> values;
    std::vector<int> modes;
    int operator()(const ColorSpace&, const ColorValue& v, double alpha, bool, int mode,
                   DeviceColor& out)
    {
        EXPECT_EQ(alpha, 1.0);
        values.push_back(v.Get(0));
        modes.push_back(mode);
        const int b = static_cast<int>(v.Get(0) * 255 + 0.5);
        out.c[0] = out.c[1] = out.c[2] = static_cast<std::uint8_t>(b);
        return alpha_index;
    }
};

TEST(ImageSpanSetup, StencilColoursFromDecode)
{
    RenderState state;  // 3 colour channels
    const std::uint8_t bits[1] = {0x80};
    const ColorSpace gray = ColorSpace::CreateDeviceGray();
    struct Case {
        const char* decode;
        int alpha_index;  // what the conversion reports
        Px colour0, colour1;
    };
    const Case cases[] = {
        {"", 3, {0, 0, 0, 255}, {255, 255, 255, 255}},
        {"[1 0]", 0, {255, 255, 255, 255}, {0, 0, 0, 255}},  // 0: the state's channel count
        {"[-1 0.5]", -2, {0, 0, 0, 255}, {128, 128, 128, 255}},
    };
    for (const Case& t : cases) {
        auto decode = std::string(t.decode).empty() ? nullptr : ParseObj(t.decode);
        FakeFill fill;
        fill.alpha_index = t.alpha_index;
        const StencilColorSource s =
            MakeStencilColorSource(state, fill, gray, false, 1, 1, 1, bits, 1, decode.get());
        EXPECT_EQ(Bytes(s.GetColor0(), 4), t.colour0) << t.decode;
        EXPECT_EQ(Bytes(s.GetColor1(), 4), t.colour1) << t.decode;
        EXPECT_EQ(fill.values.size(), 2u);
    }
}

// ---- Shading colours ----

// An axial shading from black to (1, 0.5, 0.25) in DeviceRGB over t in 0..1.
TestShading RgbRamp(const std::string& extra = "")
{
    return TestShading(ParseObj(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Function << /FunctionType "
        "2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >> " +
        extra + " >>"));
}

TEST(ShadingColorCache, EvaluatesEachSampleOnce)
{
    TestShading sh = RgbRamp("/Domain [0.5 1]");
    FakeFill fill;
    const mvn::PDF::Shading& shading = sh.Get();
    ShadingColorCache<FakeFill> cache(50, shading.GetParamStart(),
                                      shading.GetParamEnd() - shading.GetParamStart(), fill, false,
                                      shading);
    EXPECT_EQ(cache.GetCount(), 50u);
    EXPECT_EQ(cache.GetColor(0).c[0], 128);   // t = 0.5
    EXPECT_EQ(cache.GetColor(50).c[0], 255);  // t = 1
    EXPECT_EQ(cache.GetColor(25).c[0], 191);  // t = 0.75
    for (int i = 0; i < 3; ++i) cache.GetColor(25);
    EXPECT_EQ(fill.values.size(), 3u);
    EXPECT_EQ(fill.modes, (std::vector<int>{1, 1, 1}));
    EXPECT_FALSE(cache.IsFilled(24));
    // Indices outside 0..n read the ends.
    EXPECT_EQ(cache.GetColor(-5).c[0], 128);
    EXPECT_EQ(cache.GetColor(999).c[0], 255);
    EXPECT_EQ(fill.values.size(), 3u);
}

// A 10-pixel axis still uses 51 samples, each evaluated at most once over the whole draw.
TEST(ShadingColorCache, ShortAxisUsesFiftyOneSamples)
{
    TestShading sh = RgbRamp();
    FakeFill fill;
    const GradientSetup g = AxialGradient(0, 0, 10, 0, Matrix2D());
    ASSERT_EQ(g.n, 50);
    ShadingColorCache<FakeFill> cache(g.n, 0, 1, fill, false, sh.Get());
    const DeviceColor none{};
    GradientSpan<ShadingColorCache<FakeFill>> span(g.matrix, g.n, none, none, cache);
    DeviceColor out[14];
    for (int y = 0; y < 5; ++y) span.Generate(out, -2, y, 14);
    EXPECT_LE(fill.values.size(), 51u);
    EXPECT_GE(fill.values.size(), 10u);
    EXPECT_EQ(out[2].c[0], 10);  // pixel 0: gradient x 2.5, sample 2 (t = 0.04)
    EXPECT_EQ(out[0].c[3], 0);   // before the axis: the (transparent) start colour
    EXPECT_EQ(out[13].c[3], 0);  // beyond it: the end colour
}

// Function-based shading: pixel centres mapped into the domain; its borders are inside.
TEST(ShadingColorSource, DomainBordersAreInside)
{
    TestShading sh(ParseObj("<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 4 0 2] >>"));
    sh.obj->Put("Function", mvn::test::CalcFunction("0 4 0 2", "0 1", "{ pop 100 div }").release());
    // Gray = x / 100: device pixel x lies at domain x - 0.5 (centres at 0, 1, 2, ...).
    const Matrix2D to_domain(1, 0, 0, 1, -0.5, -0.5);
    FakeFill fill;
    const DeviceColor background = Color3(9, 9, 9);
    ShadingColorSource<FakeFill> g(to_domain, background, fill, false, 1, sh.Get(), 0, 4, 0, 2);
    DeviceColor out[7];
    g.Generate(out, -1, 0, 7);
    EXPECT_EQ(out[0].c[0], 9);  // x = -0.5: outside
    EXPECT_EQ(fill.values.front(), 0.0);
    EXPECT_EQ(fill.values.back(), 0.04);  // x = 4 exactly on the border
    EXPECT_EQ(fill.values.size(), 5u);
    EXPECT_EQ(out[6].c[0], 9);  // x = 5: outside
    g.Generate(out, 0, 3, 1);   // row 3 lies at y = 2.5, below the domain
    EXPECT_EQ(out[0].c[0], 9);
}

}  // namespace

/*
 * Builds CalGray, CalRGB and Lab colour spaces from their PDF array text and checks how they
 * convert single colours and byte buffers to RGB, gray and CMYK. Single colours and buffers can
 * take different paths, so expectations for one do not carry over to the other. The plain tests
 * compare with the formulas, while the parameterised fixture runs its checks with colour
 * management off and on. That setting lies outside the colour space, and a Lab space settles on
 * its path at the first conversion to a target, so the order of switching and converting matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PDF/Color/ColorTestUtil.h"
#include "PDF/ColorSpace.h"

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::test::CV;
using mvn::test::ErrorOf;
using mvn::test::TestCS;

namespace {

// The array `w` in the CalRGB test repeats these three numbers; change both together.
const char* k_white = "/WhitePoint [0.9505 1 1.089]";

// `extra` goes inside the dictionary. Left empty, the gamma is 1, which the expected values of the
// CalGray test rely on.
std::string CalGray(const std::string& extra = "")
{
    return std::string("[/CalGray << ") + k_white + " " + extra + " >>]";
}

TEST(CIE, CalGray)
{
    TestCS t(CalGray());
    EXPECT_EQ(t.cs.GetType(), ColorSpace::e_cal_gray);
    EXPECT_EQ(t.cs.GetComponentNum(), 1);
    ColorValue out;
    t.cs.ConvertToRGB(CV(1), out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 1, 1e-6);
    t.cs.ConvertToRGB(CV(0.25), out);
    // With gamma 1 the value stays 0.25, and the encoding to RGB is a square root: sqrt(0.25) =
    // 0.5.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 0.5, 1e-4);
    t.cs.ConvertToRGB(CV(7), out);  // clamped to 1
    EXPECT_NEAR(out.Get(0), 1, 1e-6);
    t.cs.ConvertToGray(CV(0.25), out);
    EXPECT_NEAR(out.Get(0), 0.5, 1e-4);
    t.cs.ConvertToCMYK(CV(0.25), out);
    // The encoded gray of 0.5 turns into black ink, 1 - 0.5, with no cyan.
    EXPECT_NEAR(out.Get(3), 0.5, 1e-4);
    EXPECT_NEAR(out.Get(0), 0, 1e-4);
}

TEST(CIE, CalGrayBuffersSkipTheGamma)
{
    TestCS t(CalGray("/Gamma 2.2"));
    ColorValue out;
    t.cs.ConvertToRGB(CV(0.5), out);
    // Gamma comes first and the square root after it: 0.5 to the power 2.2 is about 0.218, and its
    // root about 0.467.
    EXPECT_NEAR(out.Get(0), std::sqrt(std::pow(0.5, 2.2)), 1e-4);
    const std::uint8_t in[] = {0, 128, 255};
    std::uint8_t rgb[9];
    // Byte 128 stays 128 in all three channels, whereas the single-colour path above would put the
    // same gray near 119. The test holds both results in place.
    t.cs.ConvertBufferToRGB(in, 3, rgb);
    const std::uint8_t expected[] = {0, 0, 0, 128, 128, 128, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(rgb, expected, 9));
    std::uint8_t ink[12];
    t.cs.ConvertBufferToCMYK(in, 3, ink);
    // Indexes 3, 7 and 11 are the black bytes of the three pixels, each 255 minus the gray: 255,
    // 127 and 0.
    EXPECT_EQ(ink[3], 255);
    EXPECT_EQ(ink[7], 127);
    EXPECT_EQ(ink[11], 0);
}

TEST(CIE, CalRGB)
{
    TestCS t(std::string("[/CalRGB << ") + k_white + " >>]");
    EXPECT_EQ(t.cs.GetType(), ColorSpace::e_cal_rgb);
    ColorValue out;
    // The identity matrix: (1, 1, 1) is the XYZ point (1, 1, 1) in the white point's RGB.
    t.cs.ConvertToRGB(CV(1, 1, 1), out);
    const double m[3][3] = {{3.240449, -1.537136, -0.498531},
                            {-0.969265, 1.876011, 0.041556},
                            {0.055643, -0.204026, 1.057229}};
    const double w[3] = {0.9505, 1, 1.089};
    for (int i = 0; i < 3; ++i) {
        // `f` scales the matrix row so that the white point itself gives 1. The point (1, 1, 1) is
        // not the white point, so its channels differ: the first row sums to about 1.205 and is
        // clamped to 1, the second to about 0.948, whose square root is about 0.974.
        const double f = 1 / (m[i][0] * w[0] + m[i][1] * w[1] + m[i][2] * w[2]);
        const double v = f * (m[i][0] + m[i][1] + m[i][2]);
        EXPECT_NEAR(out.Get(i), std::sqrt(std::min(1.0, std::max(0.0, v))), 1e-9) << i;
    }
    // Gray from the input values themselves, clamped.
    t.cs.ConvertToGray(CV(1, 0, 0), out);
    // This is the red weight of the usual luma sum, applied to the input directly; neither the
    // matrix nor the square root takes part.
    EXPECT_DOUBLE_EQ(out.Get(0), 0.299);
    t.cs.ConvertToGray(CV(2, 2, 2), out);
    EXPECT_DOUBLE_EQ(out.Get(0), 1);
    // Buffers to RGB are copies.
    const std::uint8_t in[] = {10, 20, 30};
    std::uint8_t copy[3];
    t.cs.ConvertBufferToRGB(in, 3, copy);
    EXPECT_EQ(0, std::memcmp(in, copy, 3));
}

TEST(CIE, CalRGBMatrixAndGamma)
{
    // A matrix that swaps X and Z, gamma 2 on A.
    TestCS t(std::string("[/CalRGB << ") + k_white +
             " /Gamma [2 1 1] /Matrix [0 0 1 0 1 0 1 0 0] /BlackPoint [0 0 0] >>]");
    TestCS plain(std::string("[/CalRGB << ") + k_white + " >>]");
    ColorValue a, b;
    t.cs.ConvertToRGB(CV(0.5, 0.2, 0.3), a);
    // The same XYZ point written for the identity matrix. Gamma 2 turns A from 0.5 into 0.25, and
    // the matrix then sends A to Z and C to X, which gives (0.3, 0.2, 0.25).
    plain.cs.ConvertToRGB(CV(0.3, 0.2, 0.25), b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.Get(i), b.Get(i), 1e-12);
}

TEST(CIE, Lab)
{
    TestCS t(std::string("[/Lab << ") + k_white + " >>]");
    EXPECT_EQ(t.cs.GetType(), ColorSpace::e_lab);
    ColorValue out;
    t.cs.ConvertToRGB(CV(100, 0, 0), out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 1, 1e-6);
    t.cs.ConvertToRGB(CV(0, 0, 0), out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 0, 1e-6);
    // Values outside the ranges are clamped first.
    ColorValue clamped, limit;
    t.cs.ConvertToRGB(CV(150, 300, -300), clamped);
    // Without a Range entry, a and b run from -100 to 100, and L from 0 to 100.
    t.cs.ConvertToRGB(CV(100, 100, -100), limit);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(clamped.Get(i), limit.Get(i));
    // A saturated red is mostly red.
    t.cs.ConvertToRGB(CV(50, 80, 60), out);
    EXPECT_GT(out.Get(0), 0.9);
    EXPECT_LT(out.Get(1), 0.3);
    t.cs.ConvertToGray(CV(100, 0, 0), out);
    EXPECT_NEAR(out.Get(0), 1, 1e-6);

    std::vector<double> low, width;
    t.cs.InitComponentRanges(low, width);
    EXPECT_EQ(low, (std::vector<double>{0, -100, -100}));
    EXPECT_EQ(width, (std::vector<double>{100, 200, 200}));
    TestCS ranged(std::string("[/Lab << ") + k_white + " /Range [-50 50 -20 20] >>]");
    // The second vector holds widths, not upper limits: -20 to 20 gives low -20 and width 40.
    // Range covers a and b only, so L keeps 0 and 100.
    ranged.cs.InitComponentRanges(low, width);
    EXPECT_EQ(low, (std::vector<double>{0, -50, -20}));
    EXPECT_EQ(width, (std::vector<double>{100, 100, 40}));

    // Buffer bytes span the ranges: 255 255 127 is L 100, a 100, b about 0.
    const std::uint8_t in[] = {255, 128, 128, 0, 0, 0};
    std::uint8_t rgb[6];
    t.cs.ConvertBufferToRGB(in, 6, rgb);
    // Byte 128 is not exactly neutral: -100 + 200 * 128 / 255 is about 0.39. The bound therefore
    // leaves a few levels below 255.
    EXPECT_GE(rgb[0], 250);
    EXPECT_EQ(rgb[3], 0);
}

TEST(CIE, DictionaryErrors)
{
    EXPECT_EQ(ErrorOf([] { TestCS t("[/CalGray << /Gamma 2 >>]"); }),
              "The dictionary does not contain required key: WhitePoint");
    EXPECT_EQ(ErrorOf([] { TestCS t("[/Lab << /WhitePoint [1 1] >>]"); }),
              "Array::GetAt - Index is out of range");
    EXPECT_EQ(ErrorOf([] { TestCS t("[/CalRGB << /WhitePoint [1 1 1] /Gamma [1 1] >>]"); }),
              "Array::GetAt - Index is out of range");
    // The dictionary is the second entry of the array, so leaving it out fails on the array index
    // before any key is looked up.
    EXPECT_EQ(ErrorOf([] { TestCS t("[/CalRGB]"); }), "Array::GetAt - Index is out of range");
}

// Runs each test with colour management off and on. The member is constructed before the test
// body, so the setting is in place before a space makes its first conversion.
class CIECMS : public ::testing::TestWithParam<bool> {
protected:
    CIECMS() : m_cms(GetParam()) {}
    mvn::test::ColorManagement m_cms;
};

TEST_P(CIECMS, LabWhiteIsWhite)
{
    TestCS t(std::string("[/Lab << ") + k_white + " >>]");
    ColorValue out;
    t.cs.ConvertToRGB(CV(100, 0, 0), out);
    // Through the engine the input is quantised to 8-bit Lab: near white.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 1, GetParam() ? 0.03 : 1e-6);
    t.cs.ConvertToCMYK(CV(100, 0, 0), out);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out.Get(i), 0, GetParam() ? 0.03 : 1e-6);
    t.cs.ConvertToGray(CV(0, 0, 0), out);
    EXPECT_NEAR(out.Get(0), 0, 0.03);
}

TEST_P(CIECMS, CalRGBToCMYKThroughTheEngineTransform)
{
    TestCS t(std::string("[/CalRGB << ") + k_white + " >>]");
    ColorValue rgb, ink, expected;
    t.cs.ConvertToRGB(CV(0.4, 0.5, 0.6), rgb);
    t.cs.ConvertToCMYK(CV(0.4, 0.5, 0.6), ink);
    // CMYK must equal the space's own RGB result passed through DeviceRGB, exactly and in both
    // modes. Comparing with DeviceRGB instead of fixed numbers lets one check serve with and
    // without the engine.
    ColorSpace::CreateDeviceRGB().ConvertToCMYK(rgb, expected);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(ink.Get(i), expected.Get(i));
}

INSTANTIATE_TEST_SUITE_P(Cms, CIECMS, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// Each target of a Lab space tries the engine once, on its first conversion.
TEST(CIE, LabTriesTheEngineOncePerTarget)
{
    TestCS t(std::string("[/Lab << ") + k_white + " >>]");
    ColorValue before, after;
    t.cs.ConvertToRGB(CV(60, 20, -30), before);
    // Switched on only after the first RGB conversion. The space must keep the path it chose then,
    // so the second result equals the first exactly; creating this object earlier would defeat the
    // test.
    mvn::test::ColorManagement on(true);
    t.cs.ConvertToRGB(CV(60, 20, -30), after);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(before.Get(i), after.Get(i));
    // The gray target has not been tried yet: it goes through the engine now.
    ColorValue g;
    t.cs.ConvertToGray(CV(100, 0, 0), g);
    EXPECT_NEAR(g.Get(0), 1, 0.03);
}

}  // namespace

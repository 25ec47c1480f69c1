/*
 * Pins down how ColorSpace classifies PDF objects, builds and shares its implementation, refuses
 * calls that do not fit a family, and converts colours. Spaces come either from the three device
 * factories or from parsed objects, and results are read back through ColorValue or raw byte
 * buffers. Failures are compared by exact message text, so rewording an exception breaks these
 * tests. The plain device tests expect the formula results and therefore need to run with no
 * colour engine active. The parameterised fixture at the end runs its tests once without and once
 * with colour management.
 */
#include "PDF/ColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Function.h"

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::test::CV;
using mvn::test::ErrorOf;
using mvn::test::ParseObj;
using mvn::test::TestCS;

namespace {

TEST(ColorSpace, Classification)
{
    struct Case {
        const char* text;
        ColorSpace::Type type;
    };
    // Long and abbreviated names are both accepted, alone or as the first element of an array. A
    // bare name such as /Lab is classified without its parameters, so classification does not
    // check that the space could be built. Names are case-sensitive: /devicergb gives e_null, the
    // same as an unknown name.
    const Case cases[] = {
        {"/DeviceRGB", ColorSpace::e_device_rgb},
        {"/RGB", ColorSpace::e_device_rgb},
        {"/DeviceGray", ColorSpace::e_device_gray},
        {"/G", ColorSpace::e_device_gray},
        {"/DeviceCMYK", ColorSpace::e_device_cmyk},
        {"/CMYK", ColorSpace::e_device_cmyk},
        {"[/I /DeviceRGB 0 <000000>]", ColorSpace::e_indexed},
        {"[/Indexed /G 0 <00>]", ColorSpace::e_indexed},
        {"[/G]", ColorSpace::e_device_gray},
        {"[/RGB]", ColorSpace::e_device_rgb},
        {"[/CMYK]", ColorSpace::e_device_cmyk},
        {"/CalGray", ColorSpace::e_cal_gray},
        {"/CalRGB", ColorSpace::e_cal_rgb},
        {"/Lab", ColorSpace::e_lab},
        {"/ICCBased", ColorSpace::e_icc},
        {"/Separation", ColorSpace::e_separation},
        {"/DeviceN", ColorSpace::e_device_n},
        {"/Pattern", ColorSpace::e_pattern},
        {"[/Pattern /DeviceRGB]", ColorSpace::e_pattern},
        {"/devicergb", ColorSpace::e_null},
        {"/Foo", ColorSpace::e_null},
    };
    for (const Case& c : cases) {
        auto obj = ParseObj(c.text);
        EXPECT_EQ(ColorSpace::GetColorSpaceType(obj.get()), c.type) << c.text;
    }
    // A null pointer gives e_null, while an object of an unsuitable type, such as the number
    // below, raises an exception.
    EXPECT_EQ(ColorSpace::GetColorSpaceType(nullptr), ColorSpace::e_null);

    // A stream with N is an ICC profile used directly; without N, its name is asked for.
    auto with_n = mvn::test::MakeStream("<< /N 3 >>", std::string("x"));
    EXPECT_EQ(ColorSpace::GetColorSpaceType(with_n.get()), ColorSpace::e_icc);
    auto without_n = mvn::test::MakeStream("<< /Length 1 >>", std::string("x"));
    EXPECT_EQ(ErrorOf([&] { ColorSpace::GetColorSpaceType(without_n.get()); }),
              "GetName() can't be invoked on Obj of this type.");
    auto number = ParseObj("5");
    EXPECT_EQ(ErrorOf([&] { ColorSpace::GetColorSpaceType(number.get()); }),
              "GetName() can't be invoked on Obj of this type.");
}

TEST(ColorSpace, UnknownFamily)
{
    // Classification answers e_null for this same name, but constructing a space from it throws. A
    // try block is used instead of ErrorOf because the condition and the function name are checked
    // as well as the message.
    auto obj = ParseObj("/Foo");
    try {
        ColorSpace cs(obj.get());
        // Without this, a constructor that stopped throwing would let the test pass unnoticed.
        FAIL() << "no exception";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Unknown color space.");
        EXPECT_EQ(e.GetCondition(), "false");
        EXPECT_EQ(e.GetFunction(), "mvn::PDF::Color::ColorSpaceImpl::Create");
    }
    // The cast selects the constructor taking an object pointer. A null object gives an empty
    // space and no exception, unlike an unknown name.
    EXPECT_TRUE(ColorSpace(static_cast<mvn::SDF::Obj*>(nullptr)).IsNull());
    EXPECT_EQ(ColorSpace().GetSDFObj(), nullptr);
}

TEST(ColorSpace, DeviceSingletons)
{
    const ColorSpace gray = ColorSpace::CreateDeviceGray();
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
    EXPECT_EQ(gray.GetType(), ColorSpace::e_device_gray);
    EXPECT_EQ(rgb.GetType(), ColorSpace::e_device_rgb);
    EXPECT_EQ(cmyk.GetType(), ColorSpace::e_device_cmyk);
    EXPECT_EQ(gray.GetComponentNum(), 1);
    EXPECT_EQ(rgb.GetComponentNum(), 3);
    EXPECT_EQ(cmyk.GetComponentNum(), 4);
    EXPECT_STREQ(rgb.GetSDFObj()->GetName(), "DeviceRGB");
    // Repeated factory calls hand out the same implementation, so comparing the pointers is
    // enough.
    EXPECT_EQ(ColorSpace::CreateDeviceRGB().GetImpl(), rgb.GetImpl());
    // Starting from 9 in each component shows that InitColor really writes: the initial CMYK
    // colour is full black ink, 0 0 0 1, not all zeros.
    ColorValue c(9, 9, 9, 9);
    cmyk.InitColor(c);
    EXPECT_EQ(c.Get(3), 1);
    EXPECT_EQ(c.Get(0), 0);
    rgb.InitColor(c);
    EXPECT_EQ(c.Get(0), 0);
}

TEST(ColorSpace, FreeStandingObjectsOwnTheirSpace)
{
    auto obj = ParseObj("[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");
    ColorSpace a(obj.get());
    ColorSpace b(obj.get());
    // Two spaces built from one free-standing object each get their own implementation; only
    // copying a ColorSpace shares it.
    EXPECT_NE(a.GetImpl(), b.GetImpl());
    ColorSpace copy(a);
    EXPECT_EQ(copy.GetImpl(), a.GetImpl());
    EXPECT_EQ(copy.GetSDFObj(), obj.get());
}

TEST(ColorSpace, DocumentObjectsShareOneSpace)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    const int cal = pdf.Add("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    // The text equals the previous object's, but it is a separate object. Sharing goes by object
    // identity, so a and b match below while c differs despite equal content.
    const int other = pdf.Add("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    const int fn = pdf.Add("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    auto doc = pdf.Open();
    ColorSpace a(doc->GetObj(cal));
    ColorSpace b(doc->GetObj(cal));
    ColorSpace c(doc->GetObj(other));
    EXPECT_EQ(a.GetImpl(), b.GetImpl());
    EXPECT_NE(a.GetImpl(), c.GetImpl());
    EXPECT_EQ(a.GetType(), ColorSpace::e_cal_rgb);

    // Another kind of resource cached for the object.
    mvn::PDF::Function f(doc->GetObj(fn));
    try {
        // The Function has to be built first, so that the object already has a cached resource of
        // another kind. The error then comes from the ColorSpace constructor itself, not from
        // ColorSpaceImpl::Create as it does for an unknown family.
        ColorSpace wrong(doc->GetObj(fn));
        FAIL() << "no exception";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Corrupt CS");
        EXPECT_EQ(e.GetFunction(), "mvn::PDF::ColorSpace::ColorSpace");
    }
}

TEST(ColorSpace, HandlesOutlivingTheDocumentBecomeEmpty)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    const int idx = pdf.Add("[/Indexed /DeviceRGB 0 <FF0000>]");
    auto doc = pdf.Open();
    ColorSpace cs(doc->GetObj(idx));
    EXPECT_TRUE(cs.IsNotNull());
    // The handle is still in scope when the document goes away. It does not keep the space alive,
    // but it notices the loss and reports itself null.
    doc.reset();
    EXPECT_TRUE(cs.IsNull());
}

TEST(ColorSpace, UnsupportedOperations)
{
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    ColorValue v;
    // The calls run while this array is being filled: ErrorOf invokes each lambda and hands back
    // the message, which the loop then compares.
    const std::pair<std::string, std::string> cases[] = {
        {ErrorOf([&] { rgb.GetHighVal(); }),
         "GetHighVal() can't be applied to this type of color space."},
        {ErrorOf([&] { rgb.GetLookupTable(); }),
         "GetLookupTable() can't be applied to this type of color space."},
        {ErrorOf([&] { rgb.GetBaseColor(0, v); }),
         "GetBaseColor() can't be applied to this type of color space."},
        {ErrorOf([&] { rgb.GetTintFunction(); }),
         "GetTintFunction() can't be applied to this type of color space."},
        {ErrorOf([&] { rgb.IsAll(); }), "IsAll() can't be applied to this type of color space."},
        {ErrorOf([&] { rgb.IsNone(); }), "IsNone() can't be applied to this type of color space."},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
    // These getters answer with an empty space or a null pointer where the calls above throw, so
    // callers can probe any device space for a base or alternate without a try block.
    EXPECT_TRUE(rgb.GetAlternateColorSpace().IsNull());
    EXPECT_TRUE(rgb.GetBaseColorSpace().IsNull());
    EXPECT_EQ(rgb.GetProcessColorants(), nullptr);
    EXPECT_EQ(rgb.GetProcessColorantMap(), nullptr);
    rgb.SetBaseColorSpace(ColorSpace::CreateDeviceGray());  // nothing
    EXPECT_TRUE(rgb.GetBaseColorSpace().IsNull());
}

// Only as many components as are listed get checked, so {0.886} looks at component 0 alone and
// ignores anything left in the others. The tolerance is absolute.
void ExpectColor(const ColorValue& c, std::initializer_list<double> expected, double tol = 1e-12)
{
    int i = 0;
    for (double e : expected) {
        EXPECT_NEAR(c.Get(i), e, tol) << "component " << i;
        ++i;
    }
}

TEST(ColorSpace, DeviceFormulas)
{
    const ColorSpace gray = ColorSpace::CreateDeviceGray();
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
    ColorValue out;

    rgb.ConvertToCMYK(CV(1, 0, 0), out);
    ExpectColor(out, {0, 1, 1, 0});
    // Each ink starts as 1 - 0.2 = 0.8; the smallest of the three, 0.8, moves into black and
    // leaves the others at 0.
    rgb.ConvertToCMYK(CV(0.2, 0.2, 0.2), out);
    ExpectColor(out, {0, 0, 0, 0.8});
    rgb.ConvertToCMYK(CV(1, 1, 1), out);
    ExpectColor(out, {0, 0, 0, 0});
    // Clamping gives 1, 0, 0.5, hence inks 0, 1, 0.5 with no common part. Unclamped, the smallest
    // ink would be -0.5 and black would turn negative.
    rgb.ConvertToCMYK(CV(1.5, -0.5, 0.5), out);  // clamped before black removal
    ExpectColor(out, {0, 1, 0.5, 0});
    // The red and green weights add up: 0.299 + 0.587 = 0.886.
    rgb.ConvertToGray(CV(1, 1, 0), out);
    ExpectColor(out, {0.886});
    rgb.ConvertToGray(CV(2, 2, 2), out);  // not clamped
    ExpectColor(out, {2});

    cmyk.ConvertToRGB(CV(0, 0, 0, 0), out);
    ExpectColor(out, {1, 1, 1});
    cmyk.ConvertToRGB(CV(1, 0, 0, 0), out);
    ExpectColor(out, {0, 0.6784, 0.9373});
    // Full black ink alone is a dark gray, not zero; only all four inks together reach 0 0 0 in
    // the next case.
    cmyk.ConvertToRGB(CV(0, 0, 0, 1), out);
    ExpectColor(out, {0.1373, 0.1216, 0.1255});
    cmyk.ConvertToRGB(CV(1, 1, 1, 1), out);
    ExpectColor(out, {0, 0, 0});
    cmyk.ConvertToRGB(CV(0, 1, 1, 0), out);
    ExpectColor(out, {0.9294, 0.1098, 0.1412});
    // Each component is the mean of the two corners: (1 + 0) / 2 = 0.5, (1 + 0.6784) / 2 = 0.8392,
    // (1 + 0.9373) / 2 = 0.96865.
    cmyk.ConvertToRGB(CV(0.5, 0, 0, 0), out);  // halfway between paper and cyan
    ExpectColor(out, {0.5, 0.8392, 0.96865});
    // Black at 0.9 would by itself leave 0.1; the other inks use that up, and the result stops at
    // 0 instead of going negative.
    cmyk.ConvertToGray(CV(0.5, 0.5, 0.5, 0.9), out);
    ExpectColor(out, {0});
    cmyk.ConvertToGray(CV(0, 0, 0, 0.25), out);
    ExpectColor(out, {0.75});

    gray.ConvertToRGB(CV(0.3), out);
    ExpectColor(out, {0.3, 0.3, 0.3});
    gray.ConvertToCMYK(CV(0.3), out);
    ExpectColor(out, {0, 0, 0, 0.7});
    gray.ConvertToGray(CV(0.3), out);
    ExpectColor(out, {0.3});

    // Input and output may be one value.
    ColorValue same(0, 0, 0, 1);
    // All inputs must be read before the first output is stored; otherwise the new red, 0.1373,
    // would be taken for the cyan amount.
    cmyk.ConvertToRGB(same, same);
    ExpectColor(same, {0.1373, 0.1216, 0.1255});
}

TEST(ColorSpace, DeviceBuffers)
{
    const ColorSpace gray = ColorSpace::CreateDeviceGray();
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();

    const std::uint8_t rgb_in[] = {255, 0, 0, 51, 51, 51, 255, 255, 255};
    std::uint8_t ink[12];
    // The length counts input bytes, not pixels: 9 bytes are 3 RGB pixels and fill 12 bytes of
    // ink. The middle pixel is 51 / 255 = 0.2, so black is 0.8 × 255 = 204.
    rgb.ConvertBufferToCMYK(rgb_in, sizeof rgb_in, ink);
    const std::uint8_t ink_expected[] = {0, 255, 255, 0, 0, 0, 0, 204, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(ink, ink_expected, 12));

    // Bytes are v × 255 truncated: 0.6784 × 255 = 172.99 gives 172.
    const std::uint8_t cmyk_in[] = {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0};
    std::uint8_t rgb_out[12];
    cmyk.ConvertBufferToRGB(cmyk_in, sizeof cmyk_in, rgb_out);
    const std::uint8_t rgb_expected[] = {0, 172, 239, 0, 172, 239, 35, 31, 32, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(rgb_out, rgb_expected, 12));

    const std::uint8_t gray_in[] = {0, 100, 255};
    std::uint8_t gray_rgb[9];
    gray.ConvertBufferToRGB(gray_in, 3, gray_rgb);
    const std::uint8_t gray_rgb_expected[] = {0, 0, 0, 100, 100, 100, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(gray_rgb, gray_rgb_expected, 9));

    // Buffer to gray through the colour conversion, truncated.
    std::uint8_t g[3];
    rgb.GetImpl()->ConvertBufferToGray(rgb_in, sizeof rgb_in, g);
    EXPECT_EQ(g[0], 76);  // 0.299 × 255 = 76.2
    EXPECT_EQ(g[1], 51);
    EXPECT_EQ(g[2], 254);  // the weights add up to just below 1
    std::uint8_t one = 0;
    const std::uint8_t b = 77;
    // One gray pixel passes through unchanged.
    gray.ConvertPixelToGray(&b, &one);
    EXPECT_EQ(one, 77);

    // Copying families leave a buffer converted onto itself untouched.
    std::uint8_t self[] = {1, 2, 3, 4, 5, 6, 7, 8};
    rgb.ConvertBufferToRGB(self, 6, self);
    cmyk.ConvertBufferToCMYK(self, 8, self);
    const std::uint8_t self_expected[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(self, self_expected, 8));
    std::uint8_t copy[6];
    rgb.ConvertBufferToRGB(self, 6, copy);
    EXPECT_EQ(0, std::memcmp(copy, self, 6));
}

// With or without colour management.
class ColorSpaceCMS : public ::testing::TestWithParam<bool> {
protected:
    // The setting is made in the fixture's constructor, before the test body runs, so the first
    // conversion in each test already sees it.
    ColorSpaceCMS() : m_cms(GetParam()) {}
    mvn::test::ColorManagement m_cms;
};

TEST_P(ColorSpaceCMS, GrayBufferToCMYKNeverUsesTheEngine)
{
    const ColorSpace gray = ColorSpace::CreateDeviceGray();
    const std::uint8_t in[] = {0, 64, 255};
    std::uint8_t out[12];
    gray.ConvertBufferToCMYK(in, 3, out);
    // Black is 255 minus the gray byte, 255 - 64 = 191, and the same bytes are expected with the
    // engine on or off.
    const std::uint8_t expected[] = {0, 0, 0, 255, 0, 0, 0, 191, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, 12));

    // The single colour goes through the engine when there is one.
    ColorValue c;
    gray.ConvertToCMYK(CV(0.25), c);
    if (GetParam()) {
        const double g = 0.25;
        double ink[4];
        // The expected inks are asked of the engine's own transform, since they depend on its
        // profiles and cannot be written down as constants.
        mvn::CMS::CMSBase::GetEngine()->GetGray2CMYKTransform()->Transform(&g, ink);
        ExpectColor(c, {ink[0], ink[1], ink[2], ink[3]});
        EXPECT_GT(c.Get(0) + c.Get(1) + c.Get(2), 0.1);  // a press gray has colour inks
    } else {
        ExpectColor(c, {0, 0, 0, 0.75});
    }
}

TEST_P(ColorSpaceCMS, DeviceConversionsFollowTheEngine)
{
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const ColorSpace cmyk = ColorSpace::CreateDeviceCMYK();
    ColorValue ink;
    rgb.ConvertToCMYK(CV(1, 0, 0), ink);
    const std::uint8_t red[] = {255, 0, 0};
    std::uint8_t ink_bytes[4];
    rgb.ConvertBufferToCMYK(red, 3, ink_bytes);
    // The tolerance is far below one byte step, so the single colour and the buffer must agree on
    // the same 8-bit level in both modes.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ink.Get(i) * 255, ink_bytes[i], 0.01);
    if (GetParam()) {
        const double red_value[3] = {1, 0, 0};
        double expected[4];
        mvn::CMS::CMSBase::GetEngine()->GetRGB2CMYKTransform()->Transform(red_value, expected);
        ExpectColor(ink, {expected[0], expected[1], expected[2], expected[3]});
        // A press profile prints gray with colour inks, unlike the formula's black removal.
        ColorValue gray_ink;
        rgb.ConvertToCMYK(CV(0.5, 0.5, 0.5), gray_ink);
        // The formula would give no cyan at all for equal components, so this threshold tells the
        // two paths apart.
        EXPECT_GT(gray_ink.Get(0), 0.2);
    } else {
        ExpectColor(ink, {0, 1, 1, 0});
    }
    // Ink to RGB and back stays near red either way.
    ColorValue back;
    cmyk.ConvertToRGB(ink, back);
    // The bounds are loose because the engine's round trip depends on its profiles; the formula
    // gives 0.9294 and 0.1098, well inside them.
    EXPECT_GT(back.Get(0), 0.7);
    EXPECT_LT(back.Get(1), 0.3);
    // RGB to gray never uses the engine.
    ColorValue g;
    rgb.ConvertToGray(CV(1, 0, 0), g);
    ExpectColor(g, {0.299});
}

// The generator turns the parameter into a readable suffix, so a failing run shows as Off or On.
INSTANTIATE_TEST_SUITE_P(Cms, ColorSpaceCMS, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace

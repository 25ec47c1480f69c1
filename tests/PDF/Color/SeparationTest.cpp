/*
 * Checks how Separation and DeviceN colour spaces classify their colorant names, run tints through
 * the tint transform into the alternate space, and report bad arrays. The plain tests build a
 * space from PDF text through TestCS and compare fixed numbers. The parameterised suite at the end
 * has no fixed numbers: it builds the same alternate and transform twice, once inside the space
 * under test and once on their own, and requires both routes to agree. That comparison runs over
 * the table of alternates, with colour management off and on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Color/ColorUtil.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function.h"

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::PDF::Function;
using mvn::test::CV;
using mvn::test::ErrorOf;
using mvn::test::MakeStream;
using mvn::test::ParseObj;
using mvn::test::TestCS;

namespace {

// Exponential functions with N 1 are straight lines from C0 to C1, so this one returns its input:
// tint 0.5 gives gray 0.5.
const char* k_linear = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
// Tint t becomes the CMYK value (t, 0, 0, 0).
const char* k_cyan = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>";

// Pastes its parts together as text: `name` comes without the slash, while `alt` and `fn` are
// complete PDF objects. The defaults suit tests that only look at the colorant name.
std::string Sep(const char* name, const char* alt = "/DeviceGray", const char* fn = k_linear)
{
    return std::string("[/Separation /") + name + " " + alt + " " + fn + "]";
}

TEST(Separation, AllAndNone)
{
    TestCS all(Sep("All"));
    EXPECT_EQ(all.cs.GetType(), ColorSpace::e_separation);
    EXPECT_EQ(all.cs.GetComponentNum(), 1);
    EXPECT_TRUE(all.cs.IsAll());
    EXPECT_FALSE(all.cs.IsNone());
    TestCS none(Sep("None"));
    EXPECT_FALSE(none.cs.IsAll());
    EXPECT_TRUE(none.cs.IsNone());
    // The special names are matched by case, so "all" is an ordinary spot colour.
    TestCS lower(Sep("all"));
    EXPECT_FALSE(lower.cs.IsAll());
}

TEST(Separation, ProcessColorants)
{
    TestCS magenta(Sep("Magenta"));
    // A Separation has one colorant, so the map has one entry to look at: the index of that
    // colorant in C, M, Y, K order, which is 1 for Magenta.
    const std::int32_t* map = magenta.cs.GetProcessColorantMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(*map, 1);
    // The other direction has four entries in C, M, Y, K order, and only the one for the named
    // colorant is not zero.
    const std::int32_t* flags = magenta.cs.GetProcessColorants();
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(flags[3], 0);
    // With no process colorant among the names both arrays are null, so callers have to test the
    // pointer before reading.
    TestCS spot(Sep("Spot1"));
    EXPECT_EQ(spot.cs.GetProcessColorants(), nullptr);
    EXPECT_EQ(spot.cs.GetProcessColorantMap(), nullptr);
    TestCS black(Sep("Black"));
    EXPECT_EQ(*black.cs.GetProcessColorantMap(), 3);
}

TEST(Separation, ConversionsAndAccessors)
{
    // Without an engine: tint 1 of cyan through DeviceCMYK.
    TestCS t(Sep("Cyan", "/DeviceCMYK", k_cyan));
    ColorValue c;
    // The initial colour of a Separation is full tint, 1, not 0.
    t.cs.InitColor(c);
    EXPECT_EQ(c.Get(0), 1);
    ColorValue rgb;
    t.cs.ConvertToRGB(c, rgb);
    EXPECT_DOUBLE_EQ(rgb.Get(0), 0);
    EXPECT_DOUBLE_EQ(rgb.Get(1), 0.6784);
    EXPECT_DOUBLE_EQ(rgb.Get(2), 0.9373);
    EXPECT_EQ(t.cs.GetAlternateColorSpace().GetType(), ColorSpace::e_device_cmyk);
    EXPECT_EQ(t.cs.GetTintFunction().GetOutputCardinality(), 4);

    // Replacing the alternate leaves the tint function as it was. Tint 1 still gives the four
    // outputs (1, 0, 0, 0), but DeviceRGB reads the first three, so the result is now red.
    t.cs.SetAlternateColorSpace(ColorSpace::CreateDeviceRGB());
    EXPECT_EQ(t.cs.GetAlternateColorSpace().GetType(), ColorSpace::e_device_rgb);
    t.cs.ConvertToRGB(CV(1), rgb);
    EXPECT_DOUBLE_EQ(rgb.Get(0), 1);
    EXPECT_DOUBLE_EQ(rgb.Get(1), 0);

    // These arrays fail while the space is constructed: a number stands where the name belongs,
    // then the tint transform is absent, then the function has an unknown type.
    EXPECT_EQ(
        ErrorOf([] { TestCS bad("[/Separation 5 /DeviceGray " + std::string(k_linear) + "]"); }),
        "GetName() can't be invoked on Obj of this type.");
    EXPECT_EQ(ErrorOf([] { TestCS bad("[/Separation /A /DeviceGray]"); }),
              "Array::GetAt - Index is out of range");
    EXPECT_EQ(ErrorOf([] {
                  TestCS bad("[/Separation /A /DeviceGray << /FunctionType 5 /Domain [0 1] >>]");
              }),
              "Unknown function type.");
}

// Tint values outside 0..1 are clamped before they are stored as bytes.
TEST(Separation, BytesAreClamped)
{
    // Byte 0 is tint 0 and gives (-1, 0.5, 0), stored as 0, 127, 0. Byte 255 is tint 1 and gives
    // (2, 0.5, 3), stored as 255, 127, 255. The middle value shows truncation: 0.5 * 255 = 127.5
    // becomes 127, not 128.
    TestCS t(Sep("Spot", "/DeviceRGB",
                 "<< /FunctionType 2 /Domain [0 1] /C0 [-1 0.5 0] /C1 [2 0.5 3] /N 1 >>"));
    const std::uint8_t in[] = {0, 255};
    std::uint8_t out[6];
    t.cs.ConvertBufferToRGB(in, 2, out);
    const std::uint8_t expected[] = {0, 127, 0, 255, 127, 255};
    EXPECT_EQ(0, std::memcmp(out, expected, 6));
}

TEST(DeviceN, ProcessColorants)
{
    TestCS t(
        "[/DeviceN [/Cyan /Spot1 /Black] /DeviceCMYK "
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>]");
    EXPECT_EQ(t.cs.GetType(), ColorSpace::e_device_n);
    EXPECT_EQ(t.cs.GetComponentNum(), 3);
    // Indexed by process component in C, M, Y, K order. An entry is the position of that component
    // in the colorant list counted from 1, because 0 means absent: Cyan is first, Black is third.
    const std::int32_t* positions = t.cs.GetProcessColorants();
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(positions[0], 1);
    EXPECT_EQ(positions[1], 0);
    EXPECT_EQ(positions[2], 0);
    EXPECT_EQ(positions[3], 3);
    // Indexed by colorant, the reverse direction. Entries are process indices counted from 0, so a
    // spot colorant needs -1 to differ from Cyan's 0.
    const std::int32_t* map = t.cs.GetProcessColorantMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], -1);
    EXPECT_EQ(map[2], 3);
    EXPECT_FALSE(t.cs.IsNone());

    TestCS spots("[/DeviceN [/A /B] /DeviceGray " + std::string(k_linear) + "]");
    EXPECT_EQ(spots.cs.GetProcessColorants(), nullptr);
    EXPECT_EQ(spots.cs.GetProcessColorantMap(), nullptr);
    // The tint function and the All test belong to Separation alone; a DeviceN space throws
    // instead of returning a default.
    EXPECT_EQ(ErrorOf([&] { spots.cs.GetTintFunction(); }),
              "GetTintFunction() can't be applied to this type of color space.");
    EXPECT_EQ(ErrorOf([&] { spots.cs.IsAll(); }),
              "IsAll() can't be applied to this type of color space.");
}

TEST(DeviceN, None)
{
    TestCS none("[/DeviceN [/None /None] /DeviceGray " + std::string(k_linear) + "]");
    EXPECT_TRUE(none.cs.IsNone());
    // An empty list has no colorant that differs from None, yet it does not count as None.
    TestCS empty("[/DeviceN [] /DeviceGray " + std::string(k_linear) + "]");
    EXPECT_FALSE(empty.cs.IsNone());
    EXPECT_EQ(empty.cs.GetComponentNum(), 0);
    std::uint8_t buf[3] = {1, 2, 3};
    // With zero components a pixel takes no bytes, so the pixel count cannot come from dividing
    // the size by the component count. The call has to return normally.
    empty.cs.ConvertBufferToRGB(buf, 3, buf);  // no pixels
    // IsNone passes over the entry that is not a name, while GetProcessColorants asks it for its
    // name and throws.
    TestCS mixed("[/DeviceN [/None 5 /None] /DeviceGray " + std::string(k_linear) + "]");
    EXPECT_TRUE(mixed.cs.IsNone());
    EXPECT_EQ(ErrorOf([&] { mixed.cs.GetProcessColorants(); }),
              "GetName() can't be invoked on Obj of this type.");
}

TEST(DeviceN, ManyColorantsAndMismatchedTransforms)
{
    // Six colorants, a transform of one input: the other tints are not read.
    TestCS t("[/DeviceN [/A /B /C /D /E /F] /DeviceGray " + std::string(k_linear) + "]");
    ColorValue c;
    t.cs.InitColor(c);
    EXPECT_EQ(c.GetColorantCount(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.Get(i), 1);
    ColorValue rgb;
    t.cs.ConvertToRGB(c, rgb);
    EXPECT_EQ(rgb.Get(0), 1);
    // Two pixels of six tints. Only the first byte of a pixel reaches the transform: 255 gives
    // 255, and 51 is tint 0.2, which comes back as 51. The red bytes of the two output pixels, at
    // 0 and 3, are compared.
    const std::uint8_t in[12] = {255, 0, 0, 0, 0, 0, 51, 1, 2, 3, 4, 5};
    std::uint8_t out[6];
    t.cs.ConvertBufferToRGB(in, 12, out);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 51);

    // A Separation whose transform wants three inputs reads zeros for the missing two, and
    // one with more outputs than the alternate reads writes them into its own scratch.
    TestCS wide(
        Sep("Spot", "/DeviceGray",
            "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0 0 0] /C1 [1 1 1 1 1 1] /N 1 >>"));
    // All six outputs are 0.5 here, and DeviceGray takes the first.
    wide.cs.ConvertToGray(CV(0.5), rgb);
    EXPECT_DOUBLE_EQ(rgb.Get(0), 0.5);
}

// The tint transforms through every alternate space, with and without colour management: a
// Separation and a DeviceN space convert exactly as their alternate converts the transform's
// outputs.
struct Alternate {
    // Becomes part of the test name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* label;
    // Makes a new object on each call, since a test needs one to hand over to the array and
    // another for the separate alternate.
    std::function<std::unique_ptr<mvn::SDF::Obj>()> make;
    // Must match the number of values in `c1` and the number of results `ps` leaves on the stack.
    int components;
    const char* c1;  // the outputs of tint 1 (of an exponential transform from zeros)
    const char* ps;  // a calculator program from two tints to the components
};

const char* k_white = "<< /WhitePoint [0.9505 1 1.089] >>";

std::vector<Alternate> Alternates()
{
    // The text is captured by value because parsing happens later, when the strings joined in the
    // table are gone.
    auto text = [](std::string s) { return [s] { return ParseObj(s); }; };
    // The programs start with the two tints a and b on the stack. For DeviceRGB they leave a, b
    // and their mean. For Lab, tints 1 and 0.5 become L 100, a 0 and b 10. For Indexed, tints 1
    // and 1 add up to index 2, the last palette entry.
    return {
        {"DeviceGray", text("/DeviceGray"), 1, "[1]", "{ add 2 div }"},
        {"DeviceRGB", text("/DeviceRGB"), 3, "[1 0.5 0.25]", "{ 2 copy add 2 div }"},
        {"DeviceCMYK", text("/DeviceCMYK"), 4, "[1 0 0 0]", "{ 0 0 }"},
        {"CalGray", text(std::string("[/CalGray ") + k_white + "]"), 1, "[0.8]", "{ mul }"},
        {"CalRGB", text(std::string("[/CalRGB ") + k_white + "]"), 3, "[0.2 0.9 0.4]",
         "{ 2 copy mul }"},
        {"Lab", text(std::string("[/Lab ") + k_white + "]"), 3, "[100 60 -40]",
         "{ exch 100 mul exch 120 mul 60 sub 10 }"},
        {"ICCBased",
         [] {
             // The profile is a stream, so it is appended as an object after the array text is
             // parsed.
             auto arr = ParseObj("[/ICCBased]");
             arr->PushBack(MakeStream("<< /N 3 >>", mvn::test::SRGBProfile()).release());
             return arr;
         },
         3, "[0.9 0.1 0.6]", "{ 2 copy sub abs }"},
        {"Indexed", text("[/Indexed /DeviceRGB 2 <FF0000 00FF00 0000FF>]"), 1, "[2]", "{ add }"},
        {"DeviceN",
         text(std::string("[/DeviceN [/X /Y] /DeviceRGB ") +
              "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0 1 1] /N 1 >>]"),
         2, "[1 0.3]", "{ }"},
    };
}

// The parameter is a pair: whether colour management is on, and the row of the alternates table.
class TintThroughAlternate : public ::testing::TestWithParam<std::tuple<bool, int>> {
protected:
    TintThroughAlternate() : m_cms(std::get<0>(GetParam())) {}
    const Alternate& Alt() const
    {
        static const std::vector<Alternate> alternates = Alternates();
        return alternates[std::get<1>(GetParam())];
    }
    // Set up with the fixture, so it is in force before the test body makes a colour space and
    // until those spaces are destroyed.
    mvn::test::ColorManagement m_cms;
};

// Checks that `space` (of `n` tints) converts as `alt` converts the outputs of `tint`.
void ExpectThroughAlternate(const ColorSpace& space, const ColorSpace& alt, const Function& tint,
                            int n)
{
    // A space of one tint uses the first number of a pair and ignores the second.
    const double samples[][2] = {{0, 0}, {0.35, 0.8}, {1, 0.5}, {1, 1}};
    for (const auto& s : samples) {
        ColorValue tints(s[0], s[1]);
        ColorValue alt_value;
        // The count is set before the raw pointer goes to Eval, which writes one number per output
        // of the transform.
        alt_value.SetColorantCount(alt.GetComponentNum());
        tint.Eval(tints.Data(), alt_value.Data());
        ColorValue got, expected;
        space.ConvertToRGB(tints, got);
        alt.ConvertToRGB(alt_value, expected);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(got.Get(i), expected.Get(i)) << s[0];
        space.ConvertToCMYK(tints, got);
        alt.ConvertToCMYK(alt_value, expected);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(got.Get(i), expected.Get(i)) << s[0];
        space.ConvertToGray(tints, got);
        alt.ConvertToGray(alt_value, expected);
        EXPECT_DOUBLE_EQ(got.Get(0), expected.Get(0)) << s[0];
    }

    // Buffers: the bytes of the same conversions, clamped and truncated.
    const std::uint8_t pixels[][2] = {{0, 0}, {89, 204}, {255, 128}, {255, 128}, {7, 7}};
    std::vector<std::uint8_t> in;
    // Copies the first `n` bytes of a pixel: one tint gives the 5 bytes 0, 89, 255, 255, 7, two
    // tints give 10.
    for (const auto& p : pixels) in.insert(in.end(), p, p + n);
    std::vector<std::uint8_t> rgb(5 * 3), cmyk(5 * 4);
    space.ConvertBufferToRGB(in.data(), in.size(), rgb.data());
    space.ConvertBufferToCMYK(in.data(), in.size(), cmyk.data());
    for (int p = 0; p < 5; ++p) {
        ColorValue tints(pixels[p][0] / 255.0, pixels[p][1] / 255.0);
        ColorValue alt_value, expected;
        alt_value.SetColorantCount(alt.GetComponentNum());
        tint.Eval(tints.Data(), alt_value.Data());
        alt.ConvertToRGB(alt_value, expected);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(rgb[3 * p + i], mvn::PDF::Color::ToByte(expected.Get(i))) << "pixel " << p;
        alt.ConvertToCMYK(alt_value, expected);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(cmyk[4 * p + i], mvn::PDF::Color::ToByte(expected.Get(i))) << "pixel " << p;
    }
}

TEST_P(TintThroughAlternate, Separation)
{
    const Alternate& a = Alt();
    std::string c0 = "[";
    // C0 needs as many zeros as C1 has values, for example "[0 0 0 ]" for DeviceRGB.
    for (int i = 0; i < a.components; ++i) c0 += "0 ";
    c0 += "]";
    const std::string fn =
        std::string("<< /FunctionType 2 /Domain [0 1] /N 1 /C0 ") + c0 + " /C1 " + a.c1 + " >>";
    auto arr = ParseObj("[/Separation /Spot]");
    arr->PushBack(a.make().release());
    arr->PushBack(ParseObj(fn).release());
    TestCS sep(std::move(arr));
    // The first alternate now belongs to the array inside `sep`, so the comparison uses a second
    // one from the same recipe.
    TestCS alt(a.make());
    auto fn_obj = ParseObj(fn);
    Function tint(fn_obj.get());
    ExpectThroughAlternate(sep.cs, alt.cs, tint, 1);
    EXPECT_EQ(sep.cs.GetAlternateColorSpace().GetComponentNum(), a.components);
}

TEST_P(TintThroughAlternate, DeviceN)
{
    const Alternate& a = Alt();
    std::string range = "[";
    // A calculator function needs one Range pair per output, and results are clipped to it. The
    // limits are wide enough for Lab's 100 and the palette index 2 to pass unchanged.
    for (int i = 0; i < a.components; ++i) range += "-200 200 ";
    range += "]";
    const std::string dict = "<< /FunctionType 4 /Domain [0 1 0 1] /Range " + range + " >>";
    auto arr = ParseObj("[/DeviceN [/Spot1 /Spot2]]");
    arr->PushBack(a.make().release());
    arr->PushBack(MakeStream(dict, std::string(a.ps)).release());
    TestCS devn(std::move(arr));
    TestCS alt(a.make());
    auto fn_obj = MakeStream(dict, std::string(a.ps));
    Function tint(fn_obj.get());
    ExpectThroughAlternate(devn.cs, alt.cs, tint, 2);
}

// The range must cover the rows of Alternates(): nine rows with two settings give 18 tests, named
// like Off_DeviceGray or On_Lab. A new row is not run until the upper bound grows with it.
INSTANTIATE_TEST_SUITE_P(Cms, TintThroughAlternate,
                         ::testing::Combine(::testing::Values(false, true), ::testing::Range(0, 9)),
                         [](const auto& info) {
                             static const std::vector<Alternate> alternates = Alternates();
                             return std::string(std::get<0>(info.param) ? "On_" : "Off_") +
                                    alternates[std::get<1>(info.param)].label;
                         });

TEST(Separation, AlternateReferringToItselfFails)
{
    mvn::test::TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // Objects are numbered in the order they are added, the catalog being 1. This array is
    // therefore object 2 and names itself as its alternate, and the next one does the same as
    // object 3. The constructor must detect the loop instead of recursing without end.
    pdf.Add(std::string("[/Separation /Spot 2 0 R ") + k_linear + "]");
    pdf.Add(std::string("[/DeviceN [/A] 3 0 R ") + k_linear + "]");
    auto doc = pdf.Open();
    EXPECT_EQ(ErrorOf([&] { ColorSpace cs(doc->GetObj(2)); }), "Color space refers to itself.");
    EXPECT_EQ(ErrorOf([&] { ColorSpace cs(doc->GetObj(3)); }), "Color space refers to itself.");
}

}  // namespace

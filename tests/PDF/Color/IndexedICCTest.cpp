/*
 * Checks how ICCBased, Indexed and Pattern colour spaces are built from PDF objects, which errors
 * they raise, and how they convert single colours and byte buffers. Spaces that need no document
 * come from TestCS. Those that need object references or the error log are objects of a TestPDF,
 * opened at a level that decides whether problems are recorded. Colour management is a shared
 * switch: a ColorManagement object turns it on for the rest of its scope, and tests without one
 * count on it being off. Where a fallback is expected, the result is compared with that of the
 * device or alternate space it should equal.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Color/ICC.h"
#include "PDF/ColorSpace.h"
#include "SDF/DocImpl.h"
#include "SDF/ErrorLog.h"
#include "Support/Bytes.h"

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::test::CV;
using mvn::test::ErrorOf;
using mvn::test::MakeStream;
using mvn::test::TestCS;
using mvn::test::TestPDF;

namespace {

// The bytes as a PDF hexadecimal string.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string hex = "<";
    hex += mvn::test::ToHex(bytes);
    hex += '>';
    return hex;
}

// ICCBased --------------------------------------------------------------------------------

TEST(ICC, WithoutEngineTheAlternateConverts)
{
    // No ColorManagement object exists here, so the engine is off and even a valid sRGB profile
    // goes unused; the null GetProfile() below confirms it.
    TestCS t(MakeStream("<< /N 3 >>", mvn::test::SRGBProfile()));
    EXPECT_EQ(t.cs.GetType(), ColorSpace::e_icc);
    EXPECT_EQ(t.cs.GetComponentNum(), 3);
    EXPECT_EQ(t.cs.GetAlternateColorSpace().GetType(), ColorSpace::e_device_rgb);
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    ColorValue a, b;
    t.cs.ConvertToCMYK(CV(0.2, 0.4, 0.9), a);
    rgb.ConvertToCMYK(CV(0.2, 0.4, 0.9), b);
    // Exact equality is right here, because the alternate is DeviceRGB itself and no engine
    // rounding comes in between.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Get(i), b.Get(i));
    t.cs.ConvertToGray(CV(0.2, 0.4, 0.9), a);
    // The gray is a weighted sum of red, green and blue: 0.0598 + 0.2348 + 0.1026 = 0.3972.
    EXPECT_DOUBLE_EQ(a.Get(0), 0.299 * 0.2 + 0.587 * 0.4 + 0.114 * 0.9);
    const std::uint8_t in[] = {255, 0, 0};
    std::uint8_t x[4], y[4];
    t.cs.ConvertBufferToCMYK(in, 3, x);
    rgb.ConvertBufferToCMYK(in, 3, y);
    EXPECT_EQ(0, std::memcmp(x, y, 4));
    EXPECT_EQ(static_cast<mvn::PDF::Color::ICC*>(t.cs.GetImpl())->GetProfile(), nullptr);

    // The array form, with Range.
    auto arr = mvn::test::ParseObj("[/ICCBased]");
    // release() gives the stream up to the array, and the array then moves into TestCS, which
    // keeps it alive as long as the space.
    arr->PushBack(MakeStream("<< /N 1 /Range [0 2] >>", mvn::test::GrayProfile()).release());
    TestCS gray(std::move(arr));
    EXPECT_EQ(gray.cs.GetAlternateColorSpace().GetType(), ColorSpace::e_device_gray);
    // The range comes back as a start and a width, so [0 2] gives low 0 and width 2.
    std::vector<double> low, width;
    gray.cs.InitComponentRanges(low, width);
    EXPECT_EQ(low, std::vector<double>{0});
    EXPECT_EQ(width, std::vector<double>{2});
    // The fives are markers: InitColor must set the one component the space has and leave the
    // others, so component 1 is still 5.
    ColorValue init(5, 5, 5, 5);
    gray.cs.InitColor(init);
    EXPECT_EQ(init.Get(0), 0);
    EXPECT_EQ(init.Get(1), 5);
}

TEST(ICC, ComponentCountErrors)
{
    // Two components are refused at construction, even though the stream data is never looked at
    // with the engine off.
    EXPECT_EQ(ErrorOf([] { TestCS t(MakeStream("<< /N 2 >>", std::string("x"))); }),
              "N in ICC must be 1, 3, or 4");
    // A valid alternate does not rescue a bad /N, nor is its component count used instead.
    EXPECT_EQ(
        ErrorOf([] { TestCS t(MakeStream("<< /N 2 /Alternate /DeviceRGB >>", std::string("x"))); }),
        "N in ICC must be 1, 3, or 4");
    // With /N missing, the error is that of the dictionary lookup; the three components of the
    // alternate are not taken as a substitute.
    EXPECT_EQ(
        ErrorOf([] {
            auto arr = mvn::test::ParseObj("[/ICCBased]");
            arr->PushBack(MakeStream("<< /Alternate /DeviceRGB >>", std::string("x")).release());
            TestCS t(std::move(arr));
        }),
        "The dictionary does not contain required key: N");
    // Four components need eight numbers in /Range. Only two are given, so the read past the end
    // raises the array's own error and no default range is filled in.
    EXPECT_EQ(ErrorOf([] { TestCS t(MakeStream("<< /N 4 /Range [0 1] >>", std::string("x"))); }),
              "Array::GetAt - Index is out of range");
}

TEST(ICC, AlternateOfAnotherComponentCountIsReplaced)
{
    // DeviceGray has one component against an /N of 3, so the device space of three components
    // takes its place. The data "x" is no profile, which does not matter while the engine is off.
    TestCS t(MakeStream("<< /N 3 /Alternate /DeviceGray >>", std::string("x")));
    EXPECT_EQ(t.cs.GetAlternateColorSpace().GetType(), ColorSpace::e_device_rgb);
    // Lab has three components, as /N asks, so it is kept although it is not a device space.
    TestCS lab(MakeStream("<< /N 3 /Alternate [/Lab << /WhitePoint [0.9505 1 1.089] >>] >>",
                          std::string("x")));
    EXPECT_EQ(lab.cs.GetAlternateColorSpace().GetType(), ColorSpace::e_lab);
}

TEST(ICC, ThroughTheEngine)
{
    // Declared before the space, so the engine is on when the space is built and goes off only
    // after the space is destroyed.
    mvn::test::ColorManagement on(true);
    TestCS t(MakeStream("<< /N 3 >>", mvn::test::SRGBProfile()));
    auto* icc = static_cast<mvn::PDF::Color::ICC*>(t.cs.GetImpl());
    ASSERT_NE(icc->GetProfile(), nullptr);
    ColorValue out;
    t.cs.ConvertToRGB(CV(1, 0, 0), out);
    // Two 8-bit steps of tolerance: the colour passes through the engine's transform and need not
    // come back exactly.
    EXPECT_NEAR(out.Get(0), 1, 2.0 / 255);
    EXPECT_NEAR(out.Get(1), 0, 2.0 / 255);
    // Two pixels, pure blue and mid gray. Byte 2 of the output is the blue of the first pixel,
    // byte 3 the red of the second.
    const std::uint8_t in[] = {0, 0, 255, 128, 128, 128};
    std::uint8_t rgb[6];
    t.cs.ConvertBufferToRGB(in, 6, rgb);
    EXPECT_GE(rgb[2], 253);
    EXPECT_NEAR(rgb[3], 128, 2);
    ColorValue ink, expected;
    t.cs.ConvertToCMYK(CV(0.5, 0.5, 0.5), ink);
    ColorSpace::CreateDeviceRGB().ConvertToCMYK(CV(0.5, 0.5, 0.5), expected);
    // Ink values through the profile are expected to stay within three 8-bit steps of the plain
    // DeviceRGB conversion.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ink.Get(i), expected.Get(i), 3.0 / 255);
    t.cs.ConvertToGray(CV(1, 1, 1), out);
    EXPECT_NEAR(out.Get(0), 1, 2.0 / 255);
}

TEST(ICC, LabProfileInputIsScaled)
{
    mvn::test::ColorManagement on(true);
    // The operands are in Lab units as /Range gives them, L from 0 to 100 and a and b from -128 to
    // 127, and have to be scaled to what the engine takes. L 100 must then come out white and L 0
    // black.
    TestCS t(MakeStream("<< /N 3 /Range [0 100 -128 127 -128 127] >>", mvn::test::LabProfile()));
    ColorValue out;
    t.cs.ConvertToRGB(CV(100, 0, 0), out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 1, 0.02);
    t.cs.ConvertToRGB(CV(0, 0, 0), out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.Get(i), 0, 0.02);
}

// The log belongs to the document, so it has to be fetched again whenever a test opens the
// document anew.
const mvn::SDF::ErrorLog& Log(mvn::SDF::SDFDoc& doc) { return doc.GetImpl()->GetErrorLog(); }

// /N against the profile's channel count, N 1, 3 and 4 over gray, RGB, CMYK and Lab profiles,
// with an engine. The space keeps /N: its operands, samples, ranges and Indexed tables are of N
// components. A profile of N channels converts; one of another count is recorded (problem 233)
// and not used, and the alternate (the device space of N unless /Alternate has N components)
// converts.
struct ChannelCase {
    // The value written as /N, which need not match the profile's channel count.
    int n;
    const char* profile;  // gray, rgb, cmyk, lab
    // PDF text put into the stream dictionary as it stands; empty for no /Alternate.
    const char* alternate;
    // Also tells a match from a mismatch: a value other than e_icc means that the profile must be
    // rejected.
    ColorSpace::Type converts_as;  // e_icc: through the profile
};

// The first twelve rows cross the three values of /N with the four profiles. RGB and Lab profiles
// both have three channels, so /N 3 accepts either, while /N 1 and /N 4 have one match each.
const ChannelCase kChannelCases[] = {
    {1, "gray", "", ColorSpace::e_icc},
    {1, "rgb", "", ColorSpace::e_device_gray},
    {1, "cmyk", "", ColorSpace::e_device_gray},
    {1, "lab", "", ColorSpace::e_device_gray},
    {3, "gray", "", ColorSpace::e_device_rgb},
    {3, "rgb", "", ColorSpace::e_icc},
    {3, "cmyk", "", ColorSpace::e_device_rgb},
    {3, "lab", "", ColorSpace::e_icc},
    {4, "gray", "", ColorSpace::e_device_cmyk},
    {4, "rgb", "", ColorSpace::e_device_cmyk},
    {4, "cmyk", "", ColorSpace::e_icc},
    {4, "lab", "", ColorSpace::e_device_cmyk},
    // An alternate of N components converts; one of another count gives way to the device space.
    {1, "rgb", "/Alternate [/CalGray << /WhitePoint [0.9505 1 1.089] /Gamma 2.2 >>]",
     ColorSpace::e_cal_gray},
    {3, "cmyk", "/Alternate [/Lab << /WhitePoint [0.9505 1 1.089] >>]", ColorSpace::e_lab},
    {3, "cmyk", "/Alternate /DeviceGray", ColorSpace::e_device_rgb},
    {1, "rgb", "/Alternate /DeviceCMYK", ColorSpace::e_device_gray},
};

TEST(ICC, KeepsNWhateverTheProfileHolds)
{
    mvn::test::ColorManagement on(true);
    for (const ChannelCase& c : kChannelCases) {
        // Names the row in a failure message, since all rows share the same assertions.
        SCOPED_TRACE(std::to_string(c.n) + " over " + c.profile + " " + c.alternate);
        const bool mismatch = c.converts_as != ColorSpace::e_icc;
        TestPDF pdf;
        pdf.Add("<< /Type /Catalog >>");
        // Four pairs are enough for the largest /N; a space of fewer components uses the first N
        // pairs. The upper bound of 0.5 makes it visible below that the ranges come from here.
        const std::string range = " /Range [0 0.5 0 0.5 0 0.5 0 0.5]";
        const int s =
            pdf.AddStream("<< /N " + std::to_string(c.n) + range + " " + c.alternate + " >>",
                          mvn::test::ProfileOf(c.profile));
        // Two entries of N bytes, two hex digits a byte: for N 3 the table is <444444FFFFFF>.
        const int indexed = pdf.Add("[/Indexed [/ICCBased " + std::to_string(s) + " 0 R] 1 <" +
                                    std::string(2 * c.n, '4') + std::string(2 * c.n, 'F') + ">]");
        // Level 1 records problems and level 0 does not; the conversions must be the same at both.
        for (int level : {1, 0}) {
            auto doc = pdf.Open(level);
            ColorSpace cs(doc->GetObj(s));
            EXPECT_EQ(cs.GetComponentNum(), c.n);
            // Checked before GetProfile() is called, so the mismatch must have been recorded by
            // then without anyone asking for the profile.
            EXPECT_EQ(Log(*doc).Has(233), mismatch && level != 0);
            auto* icc = static_cast<mvn::PDF::Color::ICC*>(cs.GetImpl());
            EXPECT_EQ(icc->GetProfile() == nullptr, mismatch);
            EXPECT_EQ(cs.GetComponentNum(), c.n);  // opening it again changes nothing

            std::vector<double> low, width;
            cs.InitComponentRanges(low, width);
            EXPECT_EQ(low, std::vector<double>(c.n, 0));
            EXPECT_EQ(width, std::vector<double>(c.n, 0.5));
            ColorValue init(5, 5, 5, 5);
            cs.InitColor(init);
            // Just the first N components are set; the rest keep the marker 5.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(init.Get(i), i < c.n ? 0 : 5);

            // An Indexed space over it reads entries of N bytes.
            ColorSpace palette(doc->GetObj(indexed));
            ColorValue entry;
            // Entry 1 is all 0xFF, so each component is 255 / 255 of the width 0.5. Were the entry
            // size taken from the profile's channels, the read would start at the wrong byte: for
            // N 3 over CMYK at byte 4 and not at byte 3.
            palette.GetBaseColor(1, entry);
            for (int i = 0; i < c.n; ++i) EXPECT_DOUBLE_EQ(entry.Get(i), 0.5);

            // What follows compares the space with its alternate, which holds only where the
            // alternate does the converting.
            if (!mismatch) continue;
            const ColorSpace alt = cs.GetAlternateColorSpace();
            EXPECT_EQ(alt.GetType(), c.converts_as);
            // Four values serve every N. Both spaces get the same input and run the same
            // conversion, so the results must be equal to the last bit.
            const ColorValue in(0.3, 0.6, 0.1, 0.2);
            ColorValue a, b;
            cs.ConvertToRGB(in, a);
            alt.ConvertToRGB(in, b);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(a.Get(i), b.Get(i));
            cs.ConvertToGray(in, a);
            alt.ConvertToGray(in, b);
            EXPECT_EQ(a.Get(0), b.Get(0));
            cs.ConvertToCMYK(in, a);
            alt.ConvertToCMYK(in, b);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Get(i), b.Get(i));
            // Two pixels of N bytes each.
            const std::uint8_t pixels[8] = {0, 64, 128, 255, 200, 30, 90, 10};
            // Sized for two pixels of four bytes. The input length is 2 * N, but the output is
            // always 6 bytes of RGB or 8 of CMYK, hence the lengths given to memcmp.
            std::uint8_t x[8], y[8];
            cs.ConvertBufferToRGB(pixels, 2 * c.n, x);
            alt.ConvertBufferToRGB(pixels, 2 * c.n, y);
            EXPECT_EQ(0, std::memcmp(x, y, 6));
            cs.ConvertBufferToCMYK(pixels, 2 * c.n, x);
            alt.ConvertBufferToCMYK(pixels, 2 * c.n, y);
            EXPECT_EQ(0, std::memcmp(x, y, 8));
        }
    }
}

// Built without an engine, the space never opens the profile; one switched on later that
// disagrees with N is not used.
TEST(ICC, ProfileOpenedLaterKeepsN)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // An sRGB profile has three channels, so it disagrees with the /N of 4.
    const int s = pdf.AddStream("<< /N 4 >>", mvn::test::SRGBProfile());
    auto doc = pdf.Open(1);
    ColorSpace cs(doc->GetObj(s));
    EXPECT_EQ(cs.GetComponentNum(), 4);
    EXPECT_FALSE(Log(*doc).Has(233));
    // Switched on only after the space was built, so the next conversion is the first chance to
    // open the profile.
    mvn::test::ColorManagement on(true);
    ColorValue out, expected;
    cs.ConvertToRGB(CV(1, 0, 0, 0), out);
    ColorSpace::CreateDeviceCMYK().ConvertToRGB(CV(1, 0, 0, 0), expected);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out.Get(i), expected.Get(i));
    EXPECT_EQ(cs.GetComponentNum(), 4);
    EXPECT_EQ(static_cast<mvn::PDF::Color::ICC*>(cs.GetImpl())->GetProfile(), nullptr);
    // The same check was false after construction: the problem is recorded when the profile is
    // opened, not when the space is made.
    EXPECT_TRUE(Log(*doc).Has(233));
}

TEST(ICC, UnusableProfilesAreRecorded)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    const int garbage = pdf.AddStream("<< /N 3 >>", std::string(400, 'x'));
    // A sound profile apart from its header, which claims version 4.3.
    const int v4 = pdf.AddStream("<< /N 3 >>", mvn::test::SRGBProfile(4.3));
    mvn::test::ColorManagement on(true);
    auto doc = pdf.Open(1);
    ColorSpace bad(doc->GetObj(garbage));
    EXPECT_TRUE(Log(*doc).Has(232));
    ColorValue out;
    bad.ConvertToRGB(CV(0.1, 0.2, 0.3), out);  // the alternate
    EXPECT_DOUBLE_EQ(out.Get(2), 0.3);

    // Opened again for an empty log; otherwise the 232 recorded for the garbage profile would
    // satisfy the next check.
    doc = pdf.Open(1);
    ColorSpace newer(doc->GetObj(v4));
    EXPECT_TRUE(Log(*doc).Has(232));  // version above 2: recorded, still used
    EXPECT_NE(static_cast<mvn::PDF::Color::ICC*>(newer.GetImpl())->GetProfile(), nullptr);

    // At level 0 the same garbage profile leaves no record.
    doc = pdf.Open(0);
    ColorSpace quiet(doc->GetObj(garbage));
    EXPECT_FALSE(Log(*doc).Has(232));
}

TEST(ICC, UnreadableProfileDataFallsBackToTheAlternate)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // The filter is unknown, so the profile's bytes cannot be decoded at all. Construction must
    // still succeed, with the failure recorded and DeviceGray, the device space for /N 1,
    // converting.
    const int s = pdf.AddStream("<< /N 1 /Filter /NoSuchFilter >>", std::string("xyz"));
    mvn::test::ColorManagement on(true);
    auto doc = pdf.Open(1);
    ColorSpace cs(doc->GetObj(s));
    EXPECT_TRUE(Log(*doc).Has(232));
    EXPECT_EQ(static_cast<mvn::PDF::Color::ICC*>(cs.GetImpl())->GetProfile(), nullptr);
    ColorValue out, expected;
    cs.ConvertToCMYK(CV(0.25), out);
    ColorSpace::CreateDeviceGray().ConvertToCMYK(CV(0.25), expected);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.Get(i), expected.Get(i));
}

TEST(ICC, AlternateReferringToItselfFails)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // Objects are numbered in the order they are added: the catalog is 1 and this stream is 2, so
    // its /Alternate points back at itself.
    pdf.AddStream("<< /N 3 /Alternate 2 0 R >>", std::string("x"));
    auto doc = pdf.Open();
    EXPECT_EQ(ErrorOf([&] { ColorSpace cs(doc->GetObj(2)); }), "Color space refers to itself.");
}

// Indexed -----------------------------------------------------------------------------------

std::vector<std::uint8_t> Palette(int entries, int components)
{
    // Byte i holds i * 7 modulo 256, so neighbouring bytes differ and a shifted read shows up.
    // Component c of entry e is at e * components + c; byte 40, for example, is 280 - 256 = 24.
    std::vector<std::uint8_t> p(entries * components);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7);
    return p;
}

TEST(Indexed, FullPaletteFromAString)
{
    const auto palette = Palette(256, 3);
    // hival is the last index, not the count: 255 means 256 entries of three bytes, exactly the
    // 768 bytes given.
    TestCS t("[/Indexed /DeviceRGB 255 " + Hex(palette) + "]");
    EXPECT_EQ(t.cs.GetType(), ColorSpace::e_indexed);
    EXPECT_EQ(t.cs.GetComponentNum(), 1);
    EXPECT_EQ(t.cs.GetHighVal(), 255);
    EXPECT_EQ(0, std::memcmp(t.cs.GetLookupTable(), palette.data(), palette.size()));
    EXPECT_EQ(t.cs.GetBaseColorSpace().GetType(), ColorSpace::e_device_rgb);
    ColorValue out;
    t.cs.ConvertToRGB(CV(255), out);
    // Entry 255 starts at byte 255 * 3 = 765 and holds 235, 242 and 249.
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(out.Get(j), palette[765 + j] / 255.0);
    std::vector<double> low, width;
    t.cs.InitComponentRanges(low, width);
    EXPECT_EQ(low, std::vector<double>{0});
    // An index runs from 0 to hival, so the width is 255 and not the 1 of ordinary components.
    EXPECT_EQ(width, std::vector<double>{255});
}

TEST(Indexed, TableErrors)
{
    const auto full = Palette(256, 3);
    // One byte short of the 768 that hival 255 needs.
    const std::vector<std::uint8_t> short_table(full.begin(), full.end() - 1);
    // 257 entries would need 771 bytes, more than the table has, yet the error is about hival:
    // that limit is checked before the length.
    EXPECT_EQ(ErrorOf([&] { TestCS t("[/Indexed /DeviceRGB 256 " + Hex(full) + "]"); }),
              "Indexed hival can be no greater than 255");
    EXPECT_EQ(ErrorOf([&] { TestCS t("[/Indexed /DeviceRGB 255 " + Hex(short_table) + "]"); }),
              "Lookup table string too short for Indexed ColorSpace");
    // A hival of -1 would need (-1 + 1) * 3 = 0 bytes, so a length check alone could not refuse
    // it.
    EXPECT_EQ(ErrorOf([&] { TestCS t("[/I /DeviceRGB -1 <>]"); }),
              "Indexed hival can be no less than 0");
    EXPECT_EQ(ErrorOf([&] { TestCS t("[/I /DeviceRGB -2 <>]"); }),
              "Indexed hival can be no less than 0");
    // Without a table element, the array access itself raises the error.
    EXPECT_EQ(ErrorOf([&] { TestCS t("[/I /DeviceRGB 0]"); }),
              "Array::GetAt - Index is out of range");
    // A stream may be short: the rest of the table is zeros.
    auto arr = mvn::test::ParseObj("[/Indexed /DeviceRGB 255]");
    arr->PushBack(MakeStream("<< >>", short_table).release());
    TestCS t(std::move(arr));
    // Byte 766 is the last one supplied; 767 would be 249 in the full table but is filled with 0.
    EXPECT_EQ(t.cs.GetLookupTable()[766], full[766]);
    EXPECT_EQ(t.cs.GetLookupTable()[767], 0);
}

TEST(Indexed, IndexRoundingAndOutOfRangeIndices)
{
    // red, green, blue over DeviceRGB; hival 2.
    TestCS t("[/I /RGB 2 <FF0000 00FF00 0000FF>]");
    ColorValue out;
    // Indices are rounded to the nearest entry, neither cut off nor always raised: 1.6 gives 2,
    // and below 2.6 gives 3, 2.4 gives 2 and 0.4 gives 0.
    t.cs.ConvertToRGB(CV(1.6), out);  // entry 2
    EXPECT_EQ(out.Get(2), 1);
    TestCS four("[/Indexed /DeviceGray 3 <00 40 80 C0>]");
    four.cs.ConvertToGray(CV(2.6), out);  // entry 3
    EXPECT_DOUBLE_EQ(out.Get(0), 0xC0 / 255.0);
    four.cs.ConvertToGray(CV(2.4), out);
    EXPECT_DOUBLE_EQ(out.Get(0), 0x80 / 255.0);
    t.cs.ConvertToRGB(CV(0.4), out);
    EXPECT_EQ(out.Get(0), 1);
    // Above hival: the all-zero base colour.
    t.cs.ConvertToRGB(CV(7), out);
    EXPECT_EQ(out.Get(0) + out.Get(1) + out.Get(2), 0);
    t.cs.ConvertToRGB(CV(1e9), out);
    EXPECT_EQ(out.Get(0) + out.Get(1) + out.Get(2), 0);
    t.cs.ConvertToRGB(CV(-3), out);  // clamped to index 0
    EXPECT_EQ(out.Get(0), 1);

    ColorValue untouched(0.5, 0.5, 0.5, 0.5);
    // Index 3 is one above hival. GetBaseColor leaves its output alone in that case, whereas the
    // conversions above give zeros.
    t.cs.GetBaseColor(3, untouched);
    EXPECT_EQ(untouched.Get(0), 0.5);

    // In buffers an index above hival repeats the previous pixel (zeros first).
    const std::uint8_t in[] = {9, 0, 9, 1, 200, 2};
    std::uint8_t rgb[18];
    t.cs.ConvertBufferToRGB(in, 6, rgb);
    // By pixel: 9 has no predecessor and gives zeros, 0 is red, 9 repeats the red, 1 is green, 200
    // repeats the green, 2 is blue.
    const std::uint8_t expected[] = {0, 0,   0, 255, 0,   0, 255, 0, 0,
                                     0, 255, 0, 0,   255, 0, 0,   0, 255};
    EXPECT_EQ(0, std::memcmp(rgb, expected, 18));
    std::uint8_t ink[24];
    t.cs.ConvertBufferToCMYK(in, 6, ink);
    // The fill is zeros of the output format, so in CMYK the first pixel carries no black ink.
    EXPECT_EQ(ink[3], 0);    // zeros for the first pixel
    EXPECT_EQ(ink[5], 255);  // red: magenta
    // Pixel 2 has an index above hival and repeats the red before it; its magenta is byte 2 * 4 +
    // 1 = 9.
    EXPECT_EQ(ink[9], 255);
    std::uint8_t gray = 0;
    const std::uint8_t index = 1;
    t.cs.ConvertPixelToGray(&index, &gray);
    // The product is 149.685, so the byte is cut off and not rounded to 150.
    EXPECT_EQ(gray, 149);  // 0.587 × 255
}

TEST(Indexed, PaletteEntriesUseTheBaseRanges)
{
    // No /Range is given, so a and b run from -100 to 100, while L runs from 0 to 100.
    TestCS t("[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] >>] 1 <FF8080 008080>]");
    ColorValue base;
    t.cs.GetBaseColor(0, base);
    EXPECT_DOUBLE_EQ(base.Get(0), 100);
    // Byte 0x80 is not quite neutral: 128 / 255 * 200 - 100 is about 0.39.
    EXPECT_DOUBLE_EQ(base.Get(1), 128 / 255.0 * 200 - 100);
    ColorValue out;
    t.cs.ConvertToRGB(CV(0), out);
    // Entry 0 has L 100 and is near white; entry 1 has L 0 and is near black.
    EXPECT_GT(out.Get(0), 0.99);
    t.cs.ConvertToRGB(CV(1), out);
    EXPECT_LT(out.Get(0), 0.05);
}

TEST(Indexed, BaseWithManyComponents)
{
    // Six components are more than the four values a ColorValue is built from in these tests. The
    // table holds two entries of six bytes.
    TestCS t(
        "[/Indexed [/DeviceN [/A /B /C /D /E /F] /DeviceGray "
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>] 1 "
        "<000000000000 FFFFFFFFFFFF>]");
    EXPECT_EQ(t.cs.GetBaseColorSpace().GetComponentNum(), 6);
    ColorValue base;
    t.cs.GetBaseColor(1, base);
    // GetBaseColor has to make room for all six colorants itself, as the value passed in was
    // default-constructed.
    EXPECT_EQ(base.GetColorantCount(), 6);
    EXPECT_EQ(base.Get(5), 1);
}

TEST(Indexed, SetBaseColorSpaceKeepsTheTable)
{
    TestCS t("[/Indexed /DeviceGray 1 <00FF>]");
    // Only the base changes; the table bytes stay as they were given for DeviceGray.
    t.cs.SetBaseColorSpace(ColorSpace::CreateDeviceRGB());
    EXPECT_EQ(t.cs.GetBaseColorSpace().GetType(), ColorSpace::e_device_rgb);
    EXPECT_EQ(t.cs.GetLookupTable()[1], 0xFF);
    ColorValue out;
    t.cs.ConvertToRGB(CV(1), out);  // the base reads three components from a 1-byte entry
    EXPECT_EQ(out.Get(0), 1);
}

TEST(Indexed, BaseReferringToItselfFails)
{
    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // Object 2 names itself as its base, while 3 and 4 name each other, so the check must also
    // find a loop that runs through a second space.
    pdf.Add("[/Indexed 2 0 R 0 <00>]");
    pdf.Add("[/Indexed 4 0 R 0 <00>]");
    pdf.Add("[/Indexed 3 0 R 0 <00>]");
    auto doc = pdf.Open();
    EXPECT_EQ(ErrorOf([&] { ColorSpace cs(doc->GetObj(2)); }), "Color space refers to itself.");
    EXPECT_EQ(ErrorOf([&] { ColorSpace cs(doc->GetObj(3)); }), "Color space refers to itself.");
}

// Pattern -----------------------------------------------------------------------------------

TEST(Pattern, BaseAndConversions)
{
    TestCS with_base("[/Pattern /DeviceRGB]");
    EXPECT_EQ(with_base.cs.GetType(), ColorSpace::e_pattern);
    EXPECT_EQ(with_base.cs.GetBaseColorSpace().GetType(), ColorSpace::e_device_rgb);
    TestCS plain("/Pattern");
    EXPECT_TRUE(plain.cs.GetBaseColorSpace().IsNull());
    EXPECT_EQ(plain.cs.GetComponentNum(), 0);
    // 0.5 is a marker: a Pattern space without a base has no colour to convert, so the three
    // conversions must leave the output as it was.
    ColorValue out(0.5, 0.5, 0.5, 0.5);
    plain.cs.ConvertToRGB(CV(1, 1, 1), out);
    plain.cs.ConvertToCMYK(CV(1, 1, 1), out);
    plain.cs.ConvertToGray(CV(1, 1, 1), out);
    EXPECT_EQ(out.Get(0), 0.5);
    std::uint8_t buf[4] = {1, 2, 3, 4};
    // Source and destination are the same buffer, whose first byte must keep its value.
    plain.cs.ConvertBufferToRGB(buf, 4, buf);
    plain.cs.GetImpl()->ConvertBufferToGray(buf, 4, buf);
    EXPECT_EQ(buf[0], 1);
    // Filled beforehand to show that the call empties the vectors, there being no components to
    // describe.
    std::vector<double> low{1}, width{1};
    plain.cs.InitComponentRanges(low, width);
    EXPECT_TRUE(low.empty() && width.empty());

    TestPDF pdf;
    pdf.Add("<< /Type /Catalog >>");
    // This is object 2, so the base of the pattern space is the space itself.
    pdf.Add("[/Pattern 2 0 R]");
    auto doc = pdf.Open();
    EXPECT_EQ(ErrorOf([&] { ColorSpace cs(doc->GetObj(2)); }), "Color space refers to itself.");
}

}  // namespace

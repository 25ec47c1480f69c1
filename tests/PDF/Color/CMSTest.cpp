#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Common/Limits.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateDecode.h"
#include "PDF/Color/BuiltInProfiles.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/Color/ICM2.h"
#include "PDF/Color/LCMSTransform.h"
#include "PDF/Color/LittleCMS.h"
#include "Support/FifoRelease.h"

using mvn::CMS::CMSBase;
using mvn::CMS::ColorProfile;
using mvn::CMS::ColorTransform;
using mvn::Filters::ExtBufInputFilter;

namespace {

// A profile opened by `engine` from bytes.
ColorProfile* Open(CMSBase& engine, const std::vector<std::uint8_t>& bytes)
{
    return engine.OpenProfile(new ExtBufInputFilter(bytes.data(), bytes.size()), bytes.size());
}

// Counts the loads of the built-in CMYK profile; `refuse` makes every load fail.
class CountingEngine : public mvn::CMS::LittleCMS {
public:
    explicit CountingEngine(bool refuse = false) : m_refuse(refuse) {}
    bool HasGray2RGBTransform() const { return mp_gray2rgb != nullptr; }
    bool LoadBuiltInCMYKProfile() override
    {
        ++cmyk_loads;
        return m_refuse ? true : LittleCMS::LoadBuiltInCMYKProfile();
    }
    int cmyk_loads = 0;

private:
    bool m_refuse;
};

TEST(CMS, BuiltInProfiles)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    ColorProfile* rgb = engine->GetDefaultRGBProfile();
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(rgb->IsValid());
    EXPECT_EQ(rgb->GetColorSpace(), ColorProfile::e_rgb);
    EXPECT_EQ(rgb->GetDeviceClass(), ColorProfile::e_display);
    EXPECT_EQ(rgb->GetChannelCount(), 3);

    ColorProfile* cmyk = engine->GetDefaultCMYKProfile();
    ASSERT_NE(cmyk, nullptr);
    EXPECT_EQ(cmyk->GetColorSpace(), ColorProfile::e_cmyk);
    EXPECT_EQ(cmyk->GetDeviceClass(), ColorProfile::e_output);
    EXPECT_EQ(cmyk->GetChannelCount(), 4);
    std::uint8_t major = 0, minor = 0;
    cmyk->GetVersion(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0x10);

    ColorProfile* gray = engine->GetDefaultGrayProfile();
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->GetColorSpace(), ColorProfile::e_gray);
    EXPECT_EQ(gray->GetChannelCount(), 1);
    EXPECT_EQ(engine->GetDefaultGrayProfile(), gray);  // made once

    // Loading again does nothing while a profile is set.
    EXPECT_FALSE(engine->LoadBuiltInRGBProfile());
    EXPECT_FALSE(engine->LoadBuiltInCMYKProfile());
}

TEST(CMS, CMYKProfileIsInflatedOnlyWhenNeeded)
{
    CountingEngine engine;
    ASSERT_NE(engine.GetGray2RGBTransform(), nullptr);
    ASSERT_NE(engine.GetDefaultRGBProfile(), nullptr);
    EXPECT_EQ(engine.cmyk_loads, 0);
    ColorTransform* t = engine.GetRGB2CMYKTransform();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(engine.cmyk_loads, 1);
    EXPECT_EQ(engine.GetRGB2CMYKTransform(), t);  // cached
    ASSERT_NE(engine.GetCMYK2RGBTransform(), nullptr);
    ASSERT_NE(engine.GetGray2CMYKTransform(), nullptr);
    EXPECT_EQ(engine.cmyk_loads, 1);

    // Nor for a default RGB profile taken.
    CountingEngine taking;
    ASSERT_TRUE(
        taking.AdoptDefaultProfile(Open(taking, mvn::test::SRGBProfile()), ColorProfile::e_rgb));
    EXPECT_EQ(taking.cmyk_loads, 0);
    ASSERT_NE(taking.GetRGB2CMYKTransform(), nullptr);
    EXPECT_EQ(taking.cmyk_loads, 1);
}

TEST(CMS, MissingDefaultProfileGivesNoTransform)
{
    CountingEngine engine(true);
    EXPECT_EQ(engine.GetDefaultCMYKProfile(), nullptr);
    EXPECT_EQ(engine.GetRGB2CMYKTransform(), nullptr);
    EXPECT_EQ(engine.GetCMYK2RGBTransform(), nullptr);
    EXPECT_EQ(engine.GetGray2CMYKTransform(), nullptr);
    EXPECT_GE(engine.cmyk_loads, 3);  // every request tries again
    EXPECT_NE(engine.GetGray2RGBTransform(), nullptr);
}

TEST(CMS, ColourSpacesFallBackToFormulasWithoutATransform)
{
    CMSBase::ReplaceEngine(new CountingEngine(true));
    mvn::PDF::ColorSpace rgb = mvn::PDF::ColorSpace::CreateDeviceRGB();
    mvn::Common::ColorValue out;
    rgb.ConvertToCMYK(mvn::test::CV(1, 0, 0), out);
    EXPECT_EQ(out.Get(0), 0);
    EXPECT_EQ(out.Get(1), 1);
    EXPECT_EQ(out.Get(2), 1);
    EXPECT_EQ(out.Get(3), 0);
    mvn::PDF::ColorSpace::CreateDeviceCMYK().ConvertToRGB(mvn::test::CV(1, 0, 0, 0), out);
    EXPECT_DOUBLE_EQ(out.Get(1), 0.6784);
    CMSBase::ReplaceEngine(nullptr);
}

// The sRGB encoding of a linear value.
double SRGBEncode(double linear)
{
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

TEST(CMS, GrayHalfIsNeutralSRGB)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    ColorTransform* t = engine->GetGray2RGBTransform();
    ASSERT_NE(t, nullptr);
    const double in = 0.5;
    double out[3];
    t->Transform(&in, out);
    // The library sees the byte 127; a gamma 2.2 gray of that is about sRGB 0.50.
    const double expected = SRGBEncode(std::pow(127 / 255.0, 2.2));
    for (double v : out) EXPECT_NEAR(v, expected, 2.5 / 255);
    EXPECT_NEAR(out[0], out[1], 1.5 / 255);
    EXPECT_NEAR(out[1], out[2], 1.5 / 255);
}

// The engine's sRGB profile (tone curves as formulas) converts as the stored profile with its
// sampled curves does, into it and out of it. The buffers are large enough for the CMYK
// transforms to have made their tables, so both sides go through tables.
TEST(CMS, BuiltInRGBProfileConvertsAsItsStoredTables)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    std::unique_ptr<ColorProfile> stored(engine->OpenProfile(
        new mvn::Filters::FlateDecode(new ExtBufInputFilter(mvn::CMS::g_builtin_rgb_profile,
                                                            mvn::CMS::g_builtin_rgb_profile_size)),
        4 * mvn::CMS::g_builtin_rgb_profile_size));
    ASSERT_NE(stored, nullptr);
    ColorProfile* gray = engine->GetDefaultGrayProfile();
    ColorProfile* cmyk = engine->GetDefaultCMYKProfile();
    std::unique_ptr<ColorTransform> gray2rgb(engine->CreateTransform(gray, stored.get()));
    std::unique_ptr<ColorTransform> cmyk2rgb(engine->CreateTransform(cmyk, stored.get()));
    std::unique_ptr<ColorTransform> rgb2cmyk(engine->CreateTransform(stored.get(), cmyk));
    ASSERT_TRUE(gray2rgb && cmyk2rgb && rgb2cmyk);

    std::vector<std::uint8_t> grays(256);
    for (int i = 0; i < 256; ++i) grays[i] = std::uint8_t(i);
    std::vector<std::uint8_t> inks;     // a 9-step grid of CMYK
    std::vector<std::uint8_t> colours;  // a 9-step grid of RGB
    for (int c = 0; c <= 256; c += 32)
        for (int m = 0; m <= 256; m += 32)
            for (int y = 0; y <= 256; y += 32) {
                for (int v : {c, m, y, (c + m + y) / 3})
                    inks.push_back(std::uint8_t(std::min(v, 255)));
                for (int v : {c, m, y}) colours.push_back(std::uint8_t(std::min(v, 255)));
            }
    struct Case {
        const char* name;
        ColorTransform* expected;
        ColorTransform* actual;
        const std::vector<std::uint8_t>& in;
        int in_channels, out_channels;
    };
    const Case cases[] = {
        {"gray to RGB", gray2rgb.get(), engine->GetGray2RGBTransform(), grays, 1, 3},
        {"CMYK to RGB", cmyk2rgb.get(), engine->GetCMYK2RGBTransform(), inks, 4, 3},
        {"RGB to CMYK", rgb2cmyk.get(), engine->GetRGB2CMYKTransform(), colours, 3, 4},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.actual, nullptr) << c.name;
        std::vector<std::uint8_t> in;
        while (in.size() / c.in_channels < mvn::CMS::LCMSTransform::k_table_after_pixels)
            in.insert(in.end(), c.in.begin(), c.in.end());
        const std::size_t n = in.size() / c.in_channels * c.out_channels;
        std::vector<std::uint8_t> want(n), got(n);
        c.expected->TransformBuffer(in.data(), in.size(), want.data());
        c.actual->TransformBuffer(in.data(), in.size(), got.data());
        int worst = 0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(want[i] - got[i]));
        EXPECT_LE(worst, 1) << c.name;
    }
}

// Transforms from and to the built-in CMYK profile convert single colours and the first
// buffers through the exact pipeline, and make the table once the pixels would have paid for
// it: a single colour comes out the same before and after; a buffer through the table differs
// from the exact pipeline by the table's interpolation (a fraction of a level on average, some
// levels in a few deep-ink corners).
TEST(CMS, CMYKTransformsMakeTheirTableWhenItPays)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    ColorTransform* cmyk2rgb = engine->GetCMYK2RGBTransform();
    ASSERT_NE(cmyk2rgb, nullptr);
    std::vector<std::uint8_t> inks;  // a 7-step grid of CMYK
    for (int c = 0; c <= 255; c += 42)
        for (int m = 0; m <= 255; m += 42)
            for (int y = 0; y <= 255; y += 42)
                for (int k = 0; k <= 255; k += 85)
                    inks.insert(inks.end(), {uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k)});
    const std::size_t pixels = inks.size() / 4;
    const auto singles = [&] {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < pixels; ++i) {
            double in[4], rgb[3];
            for (int k = 0; k < 4; ++k) in[k] = inks[4 * i + k] / 255.0;
            cmyk2rgb->Transform(in, rgb);
            for (double v : rgb) out.push_back(std::uint8_t(std::lround(v * 255)));
        }
        return out;
    };
    const std::vector<std::uint8_t> singles_before = singles();
    std::vector<std::uint8_t> exact(pixels * 3);
    cmyk2rgb->TransformBuffer(inks.data(), inks.size(), exact.data());
    EXPECT_EQ(exact, singles_before);  // a small buffer: the exact pipeline

    // Enough pixels for the table, then the grid again through it.
    std::vector<std::uint8_t> many;
    while (many.size() / 4 < mvn::CMS::LCMSTransform::k_table_after_pixels)
        many.insert(many.end(), inks.begin(), inks.end());
    std::vector<std::uint8_t> scratch(many.size() / 4 * 3);
    cmyk2rgb->TransformBuffer(many.data(), many.size(), scratch.data());
    std::vector<std::uint8_t> tabled(pixels * 3);
    cmyk2rgb->TransformBuffer(inks.data(), inks.size(), tabled.data());
    int worst = 0, differ = 0;
    double total = 0;
    for (std::size_t i = 0; i < tabled.size(); ++i) {
        const int d = std::abs(tabled[i] - exact[i]);
        worst = std::max(worst, d);
        differ += d != 0;
        total += d;
    }
    EXPECT_GT(differ, 0);  // the table is in use
    EXPECT_LT(total / static_cast<double>(tabled.size()), 0.5);
    EXPECT_LE(worst, 24);
    EXPECT_EQ(singles(), singles_before);
}

TEST(CMS, TransformsFromTheSameProfileBytesAreShared)
{
    using mvn::CMS::LittleCMS;
    LittleCMS engine;
    const std::vector<std::uint8_t> srgb = mvn::test::SRGBProfile();
    ColorProfile* rgb = engine.GetDefaultRGBProfile();
    ColorProfile* cmyk = engine.GetDefaultCMYKProfile();
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(cmyk, nullptr);

    const std::vector<std::uint8_t> in = {0, 0, 0, 255, 255, 255, 200, 30, 90, 17, 128, 240};
    auto convert = [&](ColorTransform* t, int channels) {
        std::vector<std::uint8_t> out(in.size() / 3 * channels);
        t->TransformBuffer(in.data(), in.size(), out.data());
        return out;
    };

    // Two copies of one profile (as two images embedding it): one transform made.
    std::unique_ptr<ColorProfile> a(Open(engine, srgb));
    std::unique_ptr<ColorProfile> b(Open(engine, srgb));
    std::unique_ptr<ColorTransform> ta(engine.CreateTransform(a.get(), rgb));
    const std::vector<std::uint8_t> expected = convert(ta.get(), 3);
    std::unique_ptr<ColorTransform> tb(engine.CreateTransform(b.get(), rgb));
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(engine.SharedTransformCount(), 1u);
    // The handle outlives the profiles and the transform that made it.
    ta.reset();
    a.reset();
    b.reset();
    EXPECT_EQ(convert(tb.get(), 3), expected);

    // Other bytes, another target: transforms of their own.
    std::unique_ptr<ColorProfile> v4(Open(engine, mvn::test::SRGBProfile(4.3)));
    std::unique_ptr<ColorTransform> t4(engine.CreateTransform(v4.get(), rgb));
    std::unique_ptr<ColorTransform> tc(engine.CreateTransform(v4.get(), cmyk));
    EXPECT_EQ(engine.SharedTransformCount(), 3u);
    // Between the engine's own profiles nothing is kept.
    std::unique_ptr<ColorTransform> own(engine.CreateTransform(rgb, cmyk));
    EXPECT_EQ(engine.SharedTransformCount(), 3u);

    // A replaced default profile may come back at the same address: what was made into the
    // previous one is dropped, not handed out.
    std::unique_ptr<ColorProfile> c(Open(engine, srgb));
    engine.SetDefaultRGBProfile(Open(engine, mvn::test::SRGBProfile(4.3)));
    std::unique_ptr<ColorTransform> tn(
        engine.CreateTransform(c.get(), engine.GetDefaultRGBProfile()));
    ASSERT_NE(tn, nullptr);
    EXPECT_EQ(engine.SharedTransformCount(), 1u);
    EXPECT_EQ(convert(tb.get(), 3), expected);

    // The oldest transforms go first beyond the limit.
    std::vector<std::unique_ptr<ColorProfile>> profiles;
    for (std::size_t i = 0; i < LittleCMS::kMaxShared + 3; ++i) {
        std::vector<std::uint8_t> bytes = srgb;
        bytes[44] = static_cast<std::uint8_t>(i + 1);  // a field the profile's use ignores
        profiles.emplace_back(Open(engine, bytes));
        ASSERT_NE(profiles.back(), nullptr);
        std::unique_ptr<ColorTransform> t(
            engine.CreateTransform(profiles.back().get(), engine.GetDefaultRGBProfile()));
        ASSERT_NE(t, nullptr);
    }
    EXPECT_EQ(engine.SharedTransformCount(), LittleCMS::kMaxShared);
}

TEST(CMS, SingleColoursAreQuantisedAndClamped)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    ColorProfile* gray = engine->GetDefaultGrayProfile();
    std::unique_ptr<ColorTransform> identity(engine->CreateTransform(gray, gray));
    ASSERT_NE(identity, nullptr);
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {{0.5, 127 / 255.0}, {1.0, 1.0},   {0.0, 0.0},
                          {1.5, 1.0},         {-0.25, 0.0}, {std::nan(""), 0.0}};
    for (const Case& c : cases) {
        double out = -1;
        identity->Transform(&c.in, &out);
        EXPECT_DOUBLE_EQ(out, c.out) << c.in;
    }
}

// DeviceGray gives every gray the colour of the engine's transform; black and white without
// making the transform while the RGB profile is the built-in one, so those two must come out of
// the transform unchanged.
TEST(CMS, GrayBlackAndWhiteNeedNoTransform)
{
    const double grays[] = {0.0, -0.5, 0.5 / 255, 0.25, 0.5, 254.5 / 255, 1.0, 2.0, std::nan("")};
    std::unique_ptr<CMSBase> reference(CMSBase::CreateLittleCMS());
    ColorTransform* transform = reference->GetGray2RGBTransform();
    ASSERT_NE(transform, nullptr);
    const std::uint8_t extremes[] = {0, 255};
    std::uint8_t rgb[6];
    transform->TransformBuffer(extremes, 2, rgb);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rgb[i], i < 3 ? 0 : 255) << i;

    auto* engine = new CountingEngine;
    CMSBase::ReplaceEngine(engine);
    const mvn::PDF::ColorSpace space = mvn::PDF::ColorSpace::CreateDeviceGray();
    mvn::Common::ColorValue out;
    for (const double g : {0.0, -0.5, 0.5 / 255, 1.0, 2.0, std::nan("")}) {
        space.ConvertToRGB(mvn::test::CV(g), out);
        EXPECT_FALSE(engine->HasGray2RGBTransform()) << g;
    }
    for (const double g : grays) {
        double expected[3];
        transform->Transform(&g, expected);
        space.ConvertToRGB(mvn::test::CV(g), out);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out.Get(i), expected[i]) << g << " " << i;
    }
    EXPECT_TRUE(engine->HasGray2RGBTransform());

    // Another RGB profile: every gray goes through the transform.
    engine->SetDefaultRGBProfile(engine->CreateLabProfile(0.9642, 1.0, 0.8249));
    EXPECT_FALSE(engine->KeepsGrayExtremes());
    CMSBase::ReplaceEngine(nullptr);
}

TEST(CMS, BuffersGoThroughInOneCall)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    ColorTransform* to_cmyk = engine->GetRGB2CMYKTransform();
    ColorTransform* to_rgb = engine->GetCMYK2RGBTransform();
    ASSERT_TRUE(to_cmyk && to_rgb);
    const std::uint8_t rgb[] = {255, 0, 0, 255, 255, 255, 0, 0, 0};
    std::uint8_t cmyk[12];
    to_cmyk->TransformBuffer(rgb, sizeof rgb, cmyk);
    // Red has much magenta and yellow, little cyan; white has no ink; black much of all.
    EXPECT_LT(cmyk[0], 40);
    EXPECT_GT(cmyk[1], 200);
    EXPECT_GT(cmyk[2], 200);
    for (int i = 4; i < 8; ++i) EXPECT_LT(cmyk[i], 8);
    EXPECT_GT(cmyk[11], 150);
    // The single-colour path agrees with the buffer path.
    const double red[3] = {1, 0, 0};
    double ink[4];
    to_cmyk->Transform(red, ink);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ink[i] * 255, cmyk[i], 0.01);
    std::uint8_t back[9];
    to_rgb->TransformBuffer(cmyk, sizeof cmyk, back);
    EXPECT_GT(back[0], 180);
    EXPECT_GT(back[3], 240);
    EXPECT_LT(back[6], 60);
}

TEST(CMS, OpenProfileRefusesOtherData)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    const std::vector<std::uint8_t> garbage(300, 7);
    EXPECT_EQ(Open(*engine, garbage), nullptr);
    EXPECT_EQ(Open(*engine, {}), nullptr);
    std::unique_ptr<ColorProfile> p(Open(*engine, mvn::test::SRGBProfile()));
    ASSERT_NE(p, nullptr);
    std::uint8_t major = 0, minor = 0;
    p->GetVersion(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0x10);
}

TEST(CMS, LabProfile)
{
    std::unique_ptr<CMSBase> engine(CMSBase::CreateLittleCMS());
    std::unique_ptr<ColorProfile> lab(engine->CreateLabProfile(0.9642, 1.0, 0.8249));
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(lab->GetColorSpace(), ColorProfile::e_lab);
    std::unique_ptr<ColorTransform> t(
        engine->CreateTransform(lab.get(), engine->GetDefaultRGBProfile()));
    ASSERT_NE(t, nullptr);
    const double white[3] = {1.0, 128 / 255.0, 128 / 255.0};
    double rgb[3];
    t->Transform(white, rgb);
    for (double v : rgb) EXPECT_GT(v, 0.97);
}

// Writes bytes to a new temporary file; removed by the destructor.
struct TempFile {
    explicit TempFile(const std::vector<std::uint8_t>& bytes)
    {
        char name[] = "/tmp/mvn_cms_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (!bytes.empty()) (void)!write(fd, bytes.data(), bytes.size());
            close(fd);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

TEST(CMS, DefaultProfilesFromFiles)
{
    using mvn::Quintrel;
    using mvn::UString;
    mvn::test::ColorManagement on(true);
    CMSBase* engine = CMSBase::GetEngine();
    ASSERT_NE(engine, nullptr);
    ColorProfile* before = engine->GetDefaultRGBProfile();

    TempFile garbage(std::vector<std::uint8_t>(500, 1));
    try {
        Quintrel::SetDefaultDeviceRGBProfile(UString(garbage.path, UString::e_utf8_bytes));
        FAIL() << "no exception";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Bad profile");
        EXPECT_EQ(e.GetCondition(), "prof.get()");
        EXPECT_EQ(e.GetFunction(), "mvn::Quintrel::SetDefaultDeviceRGBProfile");
    }
    EXPECT_EQ(engine->GetDefaultRGBProfile(), before);
    EXPECT_EQ(mvn::test::ErrorOf([] {
                  Quintrel::SetDefaultDeviceCMYKProfile(
                      UString("/nonexistent/profile.icc", UString::e_utf8_bytes));
              }),
              "Unable to open file");

    TempFile srgb(mvn::test::SRGBProfile());
    Quintrel::SetDefaultDeviceRGBProfile(UString(srgb.path, UString::e_utf8_bytes));
    ColorProfile* after = engine->GetDefaultRGBProfile();
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(after->GetColorSpace(), ColorProfile::e_rgb);

    // Off: nothing happens, nothing is raised.
    Quintrel::SetColorManagement(2);
    EXPECT_EQ(CMSBase::GetEngine(), nullptr);
    Quintrel::SetDefaultDeviceRGBProfile(UString(garbage.path, UString::e_utf8_bytes));
}

// A default profile is read from a regular file of at most the profile bound only: a FIFO is
// not waited on, a folder not read; each is refused at once as a missing file is, and the
// default stays.
TEST(CMS, DefaultProfilesOnlyFromRegularFilesOfBoundedSize)
{
    using mvn::Quintrel;
    using mvn::UString;
    mvn::test::ColorManagement on(true);
    CMSBase* engine = CMSBase::GetEngine();
    ASSERT_NE(engine, nullptr);
    TempFile fifo({});
    std::remove(fifo.path.c_str());
    ASSERT_EQ(mkfifo(fifo.path.c_str(), 0600), 0);
    const mvn::test::FifoWriterAfterAWhile let_go({fifo.path});
    // The built-in sRGB profile, padded with zero bytes to the bound and one byte past it.
    TempFile at_bound(mvn::test::SRGBProfile());
    ASSERT_EQ(truncate(at_bound.path.c_str(), mvn::Limits::kMaxProfileFileBytes), 0);
    TempFile past_bound(mvn::test::SRGBProfile());
    ASSERT_EQ(truncate(past_bound.path.c_str(), mvn::Limits::kMaxProfileFileBytes + 1), 0);

    const auto start = std::chrono::steady_clock::now();
    for (const std::string& path : {fifo.path, std::string("/tmp"), past_bound.path}) {
        SCOPED_TRACE(path);
        ColorProfile* before = engine->GetDefaultCMYKProfile();
        EXPECT_EQ(mvn::test::ErrorOf([&] {
                      Quintrel::SetDefaultDeviceCMYKProfile(UString(path, UString::e_utf8_bytes));
                  }),
                  "Unable to open file");
        EXPECT_EQ(engine->GetDefaultCMYKProfile(), before);
        EXPECT_EQ(mvn::test::ErrorOf([&] {
                      Quintrel::SetDefaultDeviceRGBProfile(UString(path, UString::e_utf8_bytes));
                  }),
                  "Unable to open file");
    }
    // Refused without waiting for the FIFO's writer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

    Quintrel::SetDefaultDeviceRGBProfile(UString(at_bound.path, UString::e_utf8_bytes));
    ASSERT_NE(engine->GetDefaultRGBProfile(), nullptr);
    EXPECT_EQ(engine->GetDefaultRGBProfile()->GetColorSpace(), ColorProfile::e_rgb);
}

// The bytes with the big-endian 32-bit `value` written at `at`.
std::vector<std::uint8_t> With32(std::vector<std::uint8_t> bytes, std::size_t at,
                                 std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return bytes;
}

// The first `size` bytes.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// An RGB profile of the sRGB primaries without the tone curves.
std::vector<std::uint8_t> LinearRGBProfile()
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    return mvn::test::ProfileBytes(p);
}

// An RGB display profile with a Lab connection space and a single table of two grid points,
// `tag`: the AToB0 table out of the RGB colours or the BToA0 table into them.
std::vector<std::uint8_t> OneWayRGBProfile(cmsTagSignature tag)
{
    cmsHPROFILE p = mvn::test::LabConnectedProfile(cmsSigDisplayClass, cmsSigRgbData);
    // Lightness from the mean of the colours both ways, a and b neutral.
    const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
        const cmsUInt16Number mean = static_cast<cmsUInt16Number>((in[0] + in[1] + in[2]) / 3);
        out[0] = mean;
        out[1] = out[2] = 0x8080;
        return 1;
    };
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 3, 3, nullptr);
    cmsStageSampleCLut16bit(clut, sample, nullptr, 0);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, clut);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, tag, pipeline);
    cmsPipelineFree(pipeline);
    return mvn::test::ProfileBytes(p);
}

// What the engine's device transforms make of cyan, a red and a middle gray, in that order: RGB
// of cyan, CMYK of the red, RGB and CMYK of the gray; a missing transform gives nothing.
std::vector<int> DeviceColours(CMSBase& engine)
{
    // Room for the channels of any profile a transform may have been made with.
    constexpr int k_room = mvn::CMS::LCMSTransform::k_max_channels;
    const double cyan[k_room] = {1, 0, 0, 0}, red[k_room] = {0.8, 0.2, 0.1}, gray[k_room] = {0.5};
    std::vector<int> colours;
    const auto add = [&](ColorTransform* t, const double* in, int channels) {
        double out[k_room];
        if (t == nullptr) return;
        t->Transform(in, out);
        for (int i = 0; i < channels; ++i) colours.push_back(static_cast<int>(out[i] * 255));
    };
    add(engine.GetCMYK2RGBTransform(), cyan, 3);
    add(engine.GetRGB2CMYKTransform(), red, 4);
    add(engine.GetGray2RGBTransform(), gray, 3);
    add(engine.GetGray2CMYKTransform(), gray, 4);
    return colours;
}

// What the engine's device transforms make of a buffer of ramps long enough for each to make its
// table (CMYK to RGB, RGB to CMYK, gray to RGB, gray to CMYK, one after the other); a missing
// transform gives nothing.
std::vector<std::uint8_t> DeviceBuffers(CMSBase& engine)
{
    const std::size_t pixels = mvn::CMS::LCMSTransform::k_table_after_pixels;
    std::vector<std::uint8_t> out;
    const auto add = [&](ColorTransform* t, int in_channels, int out_channels) {
        if (t == nullptr) return;
        std::vector<std::uint8_t> in(pixels * in_channels);
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 7 / 5);
        const std::size_t at = out.size();
        out.resize(at + pixels * out_channels);
        t->TransformBuffer(in.data(), in.size(), out.data() + at);
    };
    add(engine.GetCMYK2RGBTransform(), 4, 3);
    add(engine.GetRGB2CMYKTransform(), 3, 4);
    add(engine.GetGray2RGBTransform(), 1, 3);
    add(engine.GetGray2CMYKTransform(), 1, 4);
    return out;
}

// A default profile stands for its kind in every device transform. One of another data colour
// space or class, one cut short (the header's size past the end of the file, a tag past the
// header's size) and one the transforms cannot be made with are refused as data that is no
// profile, and the default stays, in its colours too.
TEST(CMS, DefaultProfilesOfAnotherKindOrCutShortAreRefused)
{
    using mvn::Quintrel;
    using mvn::UString;
    mvn::test::ColorManagement on(true);
    std::unique_ptr<CMSBase> reference(CMSBase::CreateLittleCMS());
    const std::vector<int> defaults = DeviceColours(*reference);
    ASSERT_EQ(defaults.size(), 14u);

    const std::vector<std::uint8_t> srgb = mvn::test::SRGBProfile();
    const std::vector<std::uint8_t> cmyk = mvn::test::CMYKProfile();
    const std::size_t size = srgb.size();
    const std::uint32_t tags = 128, first_offset = 132 + 4;
    const std::vector<std::uint8_t> linked = [&] {
        std::vector<std::uint8_t> bytes = srgb;
        std::copy_n("link", 4, bytes.begin() + 12);
        return bytes;
    }();
    enum Kind { e_rgb, e_cmyk };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Kind kind;
        bool taken;
    } cases[] = {
        {"sRGB for RGB", srgb, e_rgb, true},
        {"CMYK for CMYK", cmyk, e_cmyk, true},
        {"sRGB with bytes past its size", Cut(srgb, size + 1000), e_rgb, true},
        {"gray for RGB", mvn::test::GrayProfile(), e_rgb, false},
        {"gray for CMYK", mvn::test::GrayProfile(), e_cmyk, false},
        {"CMYK for RGB", cmyk, e_rgb, false},
        {"sRGB for CMYK", srgb, e_cmyk, false},
        {"Lab for RGB", mvn::test::LabProfile(), e_rgb, false},
        {"a device link of RGB", linked, e_rgb, false},
        {"sRGB cut in half", Cut(srgb, size / 2), e_rgb, false},
        {"CMYK without its last 40 bytes", Cut(cmyk, cmyk.size() - 40), e_cmyk, false},
        {"sRGB cut with its size", With32(Cut(srgb, size - 40), 0, size - 40), e_rgb, false},
        {"sRGB whose size leaves out tags", With32(srgb, 0, size - 40), e_rgb, false},
        {"a tag past the end", With32(srgb, first_offset, size), e_rgb, false},
        {"a tag past 4 GB", With32(srgb, first_offset, 0xFFFFFFF0u), e_rgb, false},
        {"more tags than bytes", With32(srgb, tags, 0xFFFFFFFFu), e_rgb, false},
        {"a size of less than a header", With32(srgb, 0, 100), e_rgb, false},
        {"RGB without tags", With32(With32(Cut(srgb, 132), 0, 132), tags, 0), e_rgb, false},
        {"RGB without tags for CMYK", With32(With32(Cut(cmyk, 132), 0, 132), tags, 0), e_cmyk,
         false},
        // Each serves one way only: into the RGB colours, or out of them.
        {"RGB tables into the colours alone", OneWayRGBProfile(cmsSigBToA0Tag), e_rgb, false},
        {"RGB tables out of the colours alone", OneWayRGBProfile(cmsSigAToB0Tag), e_rgb, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Quintrel::SetColorManagement(0);
        CMSBase* engine = CMSBase::GetEngine();
        ASSERT_NE(engine, nullptr);
        ColorProfile* before =
            c.kind == e_rgb ? engine->GetDefaultRGBProfile() : engine->GetDefaultCMYKProfile();
        TempFile file(c.bytes);
        const UString path(file.path, UString::e_utf8_bytes);
        const std::string error = mvn::test::ErrorOf([&] {
            if (c.kind == e_rgb)
                Quintrel::SetDefaultDeviceRGBProfile(path);
            else
                Quintrel::SetDefaultDeviceCMYKProfile(path);
        });
        ColorProfile* after =
            c.kind == e_rgb ? engine->GetDefaultRGBProfile() : engine->GetDefaultCMYKProfile();
        if (c.taken) {
            EXPECT_EQ(error, "");
            EXPECT_NE(after, before);
            EXPECT_EQ(DeviceColours(*engine).size(), defaults.size());
        } else {
            EXPECT_EQ(error, "Bad profile");
            EXPECT_EQ(after, before);
            EXPECT_EQ(DeviceColours(*engine), defaults);
        }
    }
}

// A profile taken as a default serves in the device transforms it takes part in, in place of the
// previous one (the one from gray is made when it is taken); one refused leaves them as they
// were.
TEST(CMS, AnAdoptedDefaultServesInItsDeviceTransforms)
{
    CountingEngine engine;
    const std::vector<int> builtin = DeviceColours(engine);
    ColorTransform* cmyk2rgb = engine.GetCMYK2RGBTransform();
    EXPECT_FALSE(
        engine.AdoptDefaultProfile(Open(engine, mvn::test::GrayProfile()), ColorProfile::e_rgb));
    EXPECT_EQ(engine.GetCMYK2RGBTransform(), cmyk2rgb);
    EXPECT_FALSE(engine.AdoptDefaultProfile(nullptr, ColorProfile::e_rgb));
    EXPECT_FALSE(
        engine.AdoptDefaultProfile(Open(engine, mvn::test::LabProfile()), ColorProfile::e_lab));

    ColorProfile* linear = Open(engine, LinearRGBProfile());
    ASSERT_TRUE(engine.AdoptDefaultProfile(linear, ColorProfile::e_rgb));
    EXPECT_EQ(engine.GetDefaultRGBProfile(), linear);
    EXPECT_TRUE(engine.HasGray2RGBTransform());
    EXPECT_FALSE(engine.KeepsGrayExtremes());
    const std::vector<int> colours = DeviceColours(engine);
    ASSERT_EQ(colours.size(), builtin.size());
    // Without the tone curves the RGB colours are darker; the gray into CMYK is unchanged.
    for (std::size_t i : {1, 2, 7, 8, 9}) EXPECT_LT(colours[i], builtin[i]) << i;
    for (std::size_t i = 10; i < 14; ++i) EXPECT_EQ(colours[i], builtin[i]) << i;
    EXPECT_NE(colours[3] + colours[4] + colours[5] + colours[6],
              builtin[3] + builtin[4] + builtin[5] + builtin[6]);

    // Replacing the CMYK default remakes the transforms with CMYK, not the gray to RGB one.
    const std::vector<int> before_cmyk = DeviceColours(engine);
    ASSERT_TRUE(
        engine.AdoptDefaultProfile(Open(engine, mvn::test::CMYKProfile()), ColorProfile::e_cmyk));
    const std::vector<int> with_cmyk = DeviceColours(engine);
    ASSERT_EQ(with_cmyk.size(), builtin.size());
    for (std::size_t i = 7; i < 10; ++i) EXPECT_EQ(with_cmyk[i], before_cmyk[i]) << i;
    // The test profile has no hue: its cyan is a gray, the gray is black ink alone.
    EXPECT_EQ(with_cmyk[0], with_cmyk[1]);
    EXPECT_EQ(with_cmyk[1], with_cmyk[2]);
    EXPECT_EQ(with_cmyk[10] + with_cmyk[11] + with_cmyk[12], 0);
    EXPECT_GT(with_cmyk[13], 0);
}

// A default profile replaced takes the device transforms made with it along: those asked for
// afterwards convert with the new profile, also once they make their tables.
TEST(CMS, AReplacedDefaultTakesItsDeviceTransformsAlong)
{
    enum Kind { e_rgb, e_cmyk };
    const struct {
        const char* name;
        Kind kind;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"RGB", e_rgb, LinearRGBProfile()},
        {"CMYK", e_cmyk, mvn::test::CMYKProfile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto replace = [&](CMSBase& engine) {
            ColorProfile* profile = Open(engine, c.bytes);
            ASSERT_NE(profile, nullptr);
            if (c.kind == e_rgb)
                engine.SetDefaultRGBProfile(profile);
            else
                engine.SetDefaultCMYKProfile(profile);
        };
        mvn::CMS::LittleCMS reference;
        replace(reference);
        const std::vector<std::uint8_t> expected = DeviceBuffers(reference);
        ASSERT_EQ(expected.size(), mvn::CMS::LCMSTransform::k_table_after_pixels * 14);

        mvn::CMS::LittleCMS engine;
        ASSERT_EQ(DeviceColours(engine).size(), 14u);  // every device transform made
        replace(engine);
        EXPECT_TRUE(DeviceBuffers(engine) == expected);
    }
}

TEST(CMS, SystemEngineLayer)
{
    mvn::CMS::ICM2 engine;
    EXPECT_EQ(engine.GetDefaultGrayProfile(), nullptr);
    EXPECT_EQ(engine.CreateLabProfile(0.9642, 1, 0.8249), nullptr);
    EXPECT_EQ(engine.GetGray2RGBTransform(), nullptr);
    EXPECT_EQ(Open(engine, std::vector<std::uint8_t>(300, 7)), nullptr);

    ColorProfile* rgb = engine.GetDefaultRGBProfile();
    ColorProfile* cmyk = engine.GetDefaultCMYKProfile();
    ASSERT_TRUE(rgb && cmyk);
    EXPECT_TRUE(rgb->IsValid());
    EXPECT_EQ(rgb->GetChannelCount(), 3);
    EXPECT_EQ(cmyk->GetChannelCount(), 4);
    EXPECT_EQ(cmyk->GetDeviceClass(), ColorProfile::e_output);
    std::unique_ptr<ColorProfile> gray(Open(engine, mvn::test::GrayProfile()));
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->GetChannelCount(), 1);
    // Without a gray profile a default RGB profile serves the transforms with CMYK alone.
    EXPECT_FALSE(
        engine.AdoptDefaultProfile(Open(engine, mvn::test::GrayProfile()), ColorProfile::e_rgb));
    EXPECT_TRUE(
        engine.AdoptDefaultProfile(Open(engine, mvn::test::SRGBProfile()), ColorProfile::e_rgb));
    rgb = engine.GetDefaultRGBProfile();

    ColorTransform* t = engine.GetRGB2CMYKTransform();
    ASSERT_NE(t, nullptr);
    const std::uint8_t red[3] = {255, 0, 0};
    std::uint8_t ink[4];
    t->TransformBuffer(red, 3, ink);
    EXPECT_LT(ink[0], 40);
    EXPECT_GT(ink[1], 200);
    EXPECT_GT(ink[2], 200);
    const double red_value[3] = {1, 0, 0};
    double ink_value[4];
    t->Transform(red_value, ink_value);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ink_value[i] * 255, ink[i], 2.0);
}

}  // namespace

// The toolkit's start-up and shut-down.
#include "PDF/Quintrel.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>

#include "PDF/Color/CMSBase.h"
#include "PDF/Font/StdFontSingleton.h"
#include "PDF/Font/TrueTypeFont.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/StandardFonts.h"

using mvn::Quintrel;

namespace {

TEST(QuintrelTest, StartAndStopAreIdempotent)
{
    // Stopped from a start of its own: a test before may have loaded the resource document
    // without starting the toolkit, and stopping a toolkit that was not started does nothing.
    Quintrel::Initialize();
    Quintrel::Terminate();
    Quintrel::Terminate();  // stopped already: nothing happens
    EXPECT_FALSE(Quintrel::IsInitialized());
    EXPECT_EQ(Quintrel::GetResourceDoc(), nullptr);
    EXPECT_FALSE(Quintrel::StartXMP());  // only while the toolkit runs

    Quintrel::Initialize();
    EXPECT_TRUE(Quintrel::IsInitialized());
    mvn::SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    ASSERT_NE(doc, nullptr);
    Quintrel::Initialize();  // running already: the same document stays
    EXPECT_EQ(Quintrel::GetResourceDoc(), doc);

    // The XMP toolkit starts on first use, once.
    ASSERT_TRUE(Quintrel::StartXMP());
    ASSERT_TRUE(Quintrel::StartXMP());
    XmpPtr xmp = xmp_new_empty();
    ASSERT_NE(xmp, nullptr);
    EXPECT_TRUE(xmp_set_property(xmp, NS_DC, "format", "image/png", 0));
    xmp_free(xmp);

    // The resource document carries the predefined CMaps and the standard 14 fonts.
    mvn::SDF::Obj* trailer = doc->GetTrailer();
    mvn::SDF::Obj* cmaps = trailer->Get("C").Value();
    mvn::SDF::Obj* fonts = trailer->Get("F").Value();
    ASSERT_TRUE(cmaps && cmaps->IsDict());
    ASSERT_TRUE(fonts && fonts->IsDict());
    for (const char* name :
         {"Identity-H", "Identity-V", "90ms-RKSJ-H", "UniJIS-UCS2-H", "UniGB-UTF16-V"}) {
        EXPECT_TRUE(cmaps->FindObj(name) != nullptr) << name;
    }
    EXPECT_EQ(fonts->Size(), 14u);
    EXPECT_NE(mvn::PDF::Fnt::StdFontSingleton::GetFont(4), nullptr);  // Helvetica

    // At least 2048 files may be open, where the hard limit allows it.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlim_t wanted =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max > 2048 ? 2048 : limit.rlim_max;
    EXPECT_GE(limit.rlim_cur, wanted);

    Quintrel::SetColorManagement(0);
    Quintrel::Terminate();
    EXPECT_FALSE(Quintrel::IsInitialized());
    EXPECT_EQ(Quintrel::GetResourceDoc(), nullptr);
    EXPECT_EQ(mvn::CMS::CMSBase::GetEngine(), nullptr);

    // Started again after a stop.
    Quintrel::Initialize();
    EXPECT_NE(Quintrel::GetResourceDoc(), nullptr);
    EXPECT_TRUE(Quintrel::StartXMP());
    EXPECT_NE(mvn::PDF::Fnt::StdFontSingleton::GetFont(0), nullptr);
    Quintrel::Terminate();

    // A document loaded before the start stays: the start opens one only when there is none.
    Quintrel::LoadResourceDoc();
    mvn::SDF::SDFDoc* loaded = Quintrel::GetResourceDoc();
    ASSERT_NE(loaded, nullptr);
    Quintrel::Initialize();
    EXPECT_EQ(Quintrel::GetResourceDoc(), loaded);
    EXPECT_NE(mvn::PDF::Fnt::StdFontSingleton::GetFont(8), nullptr);  // Courier
    Quintrel::Terminate();
}

// The tests' set-up of the standard fonts holds after a test that stopped the toolkit.
TEST(QuintrelTest, TestsSetUpTheStandardFontsAgainAfterAStop)
{
    mvn::test::UseStandardFonts();
    Quintrel::Initialize();
    Quintrel::Terminate();
    mvn::test::UseStandardFonts();
    EXPECT_NE(Quintrel::GetResourceDoc(), nullptr);
    double width = 0;
    using namespace mvn::PDF::Fnt;
    EXPECT_TRUE(GetBase14Width(GetBase14Font(FindBase14Font("Helvetica")), "W", width));
    EXPECT_EQ(width, 944);
}

// A process that uses the toolkit and ends without Terminate leaves nothing behind for the
// leak checker (the sanitizer build makes a leak a non-zero exit).
TEST(QuintrelDeathTest, ExitWithoutTerminateIsClean)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Quintrel::Initialize();
            Quintrel::SetColorManagement(0);
            Quintrel::StartXMP();
            for (int i = 0; i < 14; ++i) mvn::PDF::Fnt::StdFontSingleton::GetFont(i);
            // Made on first use after start-up, and emptied again by the shut-down at exit.
            mvn::PDF::Fnt::GetGlyphNameToCodeMap();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

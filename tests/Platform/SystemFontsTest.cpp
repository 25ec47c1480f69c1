#include "Platform/SystemFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Limits.h"
#include "Support/PinnedSystemFonts.h"

using namespace mvn::Platform;

namespace {

// The system fonts seen by these tests are the fixture folder's (and the Japanese faces when
// they are installed), through the project's fontconfig file.
class SystemFontsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fonts = std::make_unique<mvn::test::PinnedSystemFonts>(); }
    static void TearDownTestSuite() { s_fonts.reset(); }

    static std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    static bool JapaneseInstalled() { return mvn::test::PinnedSystemFonts::JapaneseInstalled(); }

    static std::unique_ptr<mvn::test::PinnedSystemFonts> s_fonts;
};

std::unique_ptr<mvn::test::PinnedSystemFonts> SystemFontsTest::s_fonts;

TEST_F(SystemFontsTest, ListsEveryOutlineFaceInOneOrder)
{
    const auto faces = ListSystemFaces(e_charset_ansi);
    std::vector<std::string> vistrel;
    for (const SystemFace& f : *faces) {
        if (f.family.rfind(u"Vistrel", 0) != 0) continue;
        if (f.family.find_first_not_of(u" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
            std::u16string::npos) {
            continue;
        }
        vistrel.push_back(std::string(f.family.begin(), f.family.end()) + "/" +
                          std::string(f.style.begin(), f.style.end()) + "/" + Base(f.file) + "#" +
                          std::to_string(f.index));
    }
    const std::vector<std::string> expected = {
        "Vistrel Coptic/Regular/VistrelCoptic-Regular.otf#0",
        "Vistrel Mono/Regular/VistrelMono-Regular.ttf#0",
        "Vistrel Naskh/Regular/VistrelNaskh-Regular.ttf#0",
        "Vistrel Pair First/Regular/VistrelPair.ttc#0",
        "Vistrel Pair Second/Regular/VistrelPair.ttc#1",
        "Vistrel Runes/Regular/VistrelRunes-Regular.ttf#0",
        "Vistrel Sans/Regular/VistrelSans-Regular.ttf#0",
        "Vistrel Sans/Italic/VistrelSans-Italic.ttf#0",
        "Vistrel Sans/Bold/VistrelSans-Bold.ttf#0",
        "Vistrel Sans/Bold Italic/VistrelSans-BoldItalic.ttf#0",
        "Vistrel Sans Narrow/Regular/VistrelSansNarrow-Regular.ttf#0",
        "Vistrel Symbol/Regular/VistrelSymbol.ttf#0",
    };
    EXPECT_EQ(vistrel, expected);
    for (const SystemFace& f : *faces) {
        if (f.family == u"Vistrel Sans" && f.style == u"Bold Italic") {
            EXPECT_EQ(f.weight, 700);
            EXPECT_TRUE(f.italic);
            EXPECT_EQ(f.full_name, u"Vistrel Sans Bold Italic");
        }
        if (f.family == u"Vistrel Mono") {
            EXPECT_TRUE(f.fixed_pitch);
        }
        if (f.family == u"Vistrel Sans" && f.style == u"Regular") {
            EXPECT_FALSE(f.fixed_pitch);
            EXPECT_EQ(f.weight, 400);
        }
    }
    // The list is read once and shared.
    EXPECT_EQ(ListSystemFaces(e_charset_ansi).get(), faces.get());
}

TEST_F(SystemFontsTest, ListsByCharacterSet)
{
    const auto symbol = ListSystemFaces(e_charset_symbol);
    ASSERT_EQ(symbol->size(), 1u);
    EXPECT_EQ(symbol->front().family, u"Vistrel Symbol");
    EXPECT_EQ(symbol->front().charset, e_charset_symbol);

    EXPECT_TRUE(ListSystemFaces(77)->empty());
    for (int charset : {e_charset_japanese, e_charset_korean, e_charset_chinese_simplified,
                        e_charset_chinese_traditional}) {
        for (const SystemFace& f : *ListSystemFaces(charset)) {
            EXPECT_NE(f.family.rfind(u"Vistrel", 0), 0u) << charset;
            EXPECT_EQ(f.charset, charset);
        }
    }
    if (!JapaneseInstalled()) GTEST_SKIP() << "no Japanese faces installed";
    bool ipa = false;
    for (const SystemFace& f : *ListSystemFaces(e_charset_japanese))
        ipa |= f.family == u"IPAGothic";
    EXPECT_TRUE(ipa);
}

struct MatchCase {
    FontRequest request;
    const char* file;
    int index;
    int charset;
};

TEST_F(SystemFontsTest, MatchesFamilyWeightSlantAndFace)
{
    const MatchCase cases[] = {
        {{u"Vistrel Sans", 400, false}, "VistrelSans-Regular.ttf", 0, e_charset_ansi},
        {{u"Vistrel Sans", 700, false}, "VistrelSans-Bold.ttf", 0, e_charset_ansi},
        {{u"Vistrel Sans", 400, true}, "VistrelSans-Italic.ttf", 0, e_charset_ansi},
        {{u"Vistrel Sans", 900, true}, "VistrelSans-BoldItalic.ttf", 0, e_charset_ansi},
        // Weights beyond the range are clamped, not refused.
        {{u"Vistrel Sans", 5000, false}, "VistrelSans-Bold.ttf", 0, e_charset_ansi},
        {{u"Vistrel Pair Second"}, "VistrelPair.ttc", 1, e_charset_ansi},
        {{u"Vistrel Symbol", 400, false, false, e_charset_symbol},
         "VistrelSymbol.ttf",
         0,
         e_charset_symbol},
        // A face that cannot show the character set asked for reports the plain one.
        {{u"Vistrel Sans", 400, false, false, e_charset_symbol},
         "VistrelSans-Regular.ttf",
         0,
         e_charset_ansi},
    };
    for (const MatchCase& c : cases) {
        const auto face = MatchSystemFace(c.request);
        ASSERT_TRUE(face);
        EXPECT_EQ(Base(face->file), c.file);
        EXPECT_EQ(face->index, c.index);
        EXPECT_EQ(face->charset, c.charset);
    }
}

TEST_F(SystemFontsTest, AnUnknownFamilyStillGetsAFace)
{
    const auto face = MatchSystemFace({u"No Such Family"});
    ASSERT_TRUE(face);
    EXPECT_NE(face->family, u"No Such Family");
    EXPECT_FALSE(face->file.empty());
}

TEST_F(SystemFontsTest, AnUnknownFamilyFallsToTheStandardFaceOfItsGenericFamily)
{
    struct Case {
        int generic;
        int charset;
        const char* family;  // null: any face but the standard one
    };
    const Case cases[] = {
        {e_generic_sans, e_charset_ansi, "Vistrel Sans Narrow"},
        {e_generic_serif, e_charset_ansi, "Vistrel Pair First"},
        {e_generic_mono, e_charset_ansi, "Vistrel Mono"},
        // Symbol requests keep the generic family itself.
        {e_generic_sans, e_charset_symbol, nullptr},
    };
    for (const Case& c : cases) {
        const auto face =
            MatchSystemFace({u"No Such Family", 400, false, false, c.charset, c.generic});
        ASSERT_TRUE(face) << c.generic;
        const std::string family(face->family.begin(), face->family.end());
        if (c.family) {
            EXPECT_EQ(family, c.family) << c.generic;
        } else {
            EXPECT_NE(family, "Vistrel Sans Narrow");
        }
    }
    // An installed family is still found first.
    const auto sans =
        MatchSystemFace({u"Vistrel Sans", 400, false, false, e_charset_ansi, e_generic_serif});
    ASSERT_TRUE(sans);
    EXPECT_EQ(sans->family, u"Vistrel Sans");
}

TEST_F(SystemFontsTest, FallbackNamesReachJapaneseFacesThroughAliasesAndLanguage)
{
    if (!JapaneseInstalled()) GTEST_SKIP() << "no Japanese faces installed";
    const auto mincho = MatchSystemFace({u"KozukaMincho", 400, false, false, e_charset_japanese});
    ASSERT_TRUE(mincho);
    EXPECT_EQ(mincho->family, u"IPAMincho");
    EXPECT_EQ(mincho->charset, e_charset_japanese);
    // No alias for this name: the language alone picks a Japanese face.
    const auto other = MatchSystemFace({u"AdobeSongStdL", 400, false, false, e_charset_japanese});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->charset, e_charset_japanese);
}

TEST_F(SystemFontsTest, CoverageCharacterPicksAFaceThatShowsIt)
{
    // The fixture faces show A, B, C, X, l and space; "Vistrel Pair Second" only A, B and the
    // Greek Omega.
    FontRequest request{u"Vistrel Pair Second"};
    request.coverage = U'C';
    const auto face = MatchSystemFace(request);
    ASSERT_TRUE(face);
    EXPECT_NE(face->family, u"Vistrel Pair Second");
    request.coverage = U'B';
    EXPECT_EQ(MatchSystemFace(request)->family, u"Vistrel Pair Second");
    // A character no face shows gives no match.
    request.coverage = U'\u0E01';
    EXPECT_FALSE(MatchSystemFace(request));
    if (!JapaneseInstalled()) return;
    // The ideographs of a Chinese request from a Japanese face, though none is listed for the
    // language.
    const auto han = MatchSystemFace({u"AdobeSongStdL", 400, false, false,
                                      e_charset_chinese_simplified, e_generic_serif, U"\u4E2D"});
    ASSERT_TRUE(han);
    EXPECT_EQ(std::string(han->family.begin(), han->family.begin() + 3), "IPA");
}

TEST_F(SystemFontsTest, RankingGivesEachCharacterTheFaceTheSystemPutsFirstForIt)
{
    FontRequest request{u"Vistrel Pair Second"};
    const auto ranking = RankSystemFaces(request);
    ASSERT_GT(ranking->GetSize(), 5u);
    // Made once per request; the coverage characters are not part of it.
    request.coverage = U"C";
    EXPECT_EQ(RankSystemFaces(request).get(), ranking.get());
    EXPECT_NE(RankSystemFaces({u"Vistrel Pair Second", 700}).get(), ranking.get());
    // The first face that shows a character is the system's match with that character in the
    // pattern.
    for (const char32_t c : {U'A', U'B', U'C', U'X', U'l', U'\u4E2D'}) {
        request.coverage = c;
        const auto match = MatchSystemFace(request);
        const auto found = ranking->FindCovering(c);
        ASSERT_EQ(bool(match), bool(found)) << int(c);
        if (!match) continue;
        EXPECT_EQ(found->file, match->file) << int(c);
        EXPECT_EQ(found->index, match->index) << int(c);
    }
    EXPECT_EQ(ranking->FindCovering(U'A')->family, u"Vistrel Pair Second");
    EXPECT_NE(ranking->FindCovering(U'C')->family, u"Vistrel Pair Second");
    EXPECT_FALSE(ranking->FindCovering(U'\u0E01'));
    // The faces a caller refuses are passed over, in the ranking's order.
    std::vector<std::u16string> asked;
    const auto taken = ranking->FindCovering(U'A', [&](const SystemFace& face) {
        asked.push_back(face.family);
        return asked.size() == 2;
    });
    ASSERT_TRUE(taken);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], u"Vistrel Pair Second");
    EXPECT_EQ(taken->family, asked[1]);
    EXPECT_FALSE(ranking->FindCovering(U'A', [](const SystemFace&) { return false; }));
    // A match must show every coverage character.
    request.coverage = U"AB";
    EXPECT_EQ(MatchSystemFace(request)->family, u"Vistrel Pair Second");
    request.coverage = U"ABC";
    EXPECT_NE(MatchSystemFace(request)->family, u"Vistrel Pair Second");
    request.coverage = U"AB\u0E01";
    EXPECT_FALSE(MatchSystemFace(request));
    // Rankings of many other requests (a file naming many fonts) do not pile up: this one is
    // made again then, and the one held stays whole.
    for (int weight = 1; weight <= int(mvn::Limits::kMaxSystemFaceRankings); ++weight)
        RankSystemFaces({u"Vistrel Pair Second", weight});
    EXPECT_NE(RankSystemFaces({u"Vistrel Pair Second"}).get(), ranking.get());
    EXPECT_EQ(ranking->FindCovering(U'A')->family, u"Vistrel Pair Second");
    // A ranking outlives a reload of the configuration.
    ReloadSystemFonts();
    EXPECT_EQ(ranking->FindCovering(U'A')->family, u"Vistrel Pair Second");
    EXPECT_NE(RankSystemFaces({u"Vistrel Pair Second"}).get(), ranking.get());
}

TEST_F(SystemFontsTest, ReloadReadsTheConfigurationAgainAndThreadsShareIt)
{
    const auto before = ListSystemFaces(e_charset_ansi);
    ReloadSystemFonts();
    const auto after = ListSystemFaces(e_charset_ansi);
    EXPECT_NE(before.get(), after.get());
    EXPECT_EQ(before->size(), after->size());

    std::vector<std::thread> threads;
    std::vector<std::size_t> counts(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &counts] {
            for (int i = 0; i < 20; ++i) {
                if (i == 10 && t == 0) ReloadSystemFonts();
                counts[t] = ListSystemFaces(e_charset_ansi)->size();
                MatchSystemFace({u"Vistrel Sans", 700});
            }
        });
    }
    for (auto& th : threads) th.join();
    for (std::size_t c : counts) EXPECT_EQ(c, after->size());
}

}  // namespace

// The shaper over the Arabic fixture face, whose layout tables give the letters their initial,
// medial and final forms (300 and 400 units wide, where the letters alone take 510 to 570) and
// join lam and alef into one glyph.
#include "Platform/TextShaper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/HarfBuzzLibrary.h"
#include "Support/SfntFixtures.h"

namespace {

using mvn::Platform::HarfBuzzLibrary;
using mvn::Platform::TextShaper;

std::vector<std::uint8_t> Naskh()
{
    return mvn::test::ReadFileBytes(mvn::test::FixtureFontPath("system/VistrelNaskh-Regular.ttf"));
}

// "glyph@cluster+advance" for each glyph, in the order drawn.
std::string Describe(const std::vector<TextShaper::Glyph>& glyphs)
{
    std::string out;
    for (const TextShaper::Glyph& g : glyphs) {
        if (!out.empty()) out += ' ';
        out += std::to_string(g.glyph) + "@" + std::to_string(g.cluster) + "+" +
               std::to_string(g.advance);
    }
    return out;
}

TEST(TextShaper, JoinedScriptsTakeTheFormsOfTheirPlaceInTheWord)
{
    const std::vector<std::uint8_t> program = Naskh();
    ASSERT_FALSE(program.empty());
    const TextShaper shaper(program.data(), program.size());
    ASSERT_TRUE(shaper.IsValid());
    EXPECT_EQ(shaper.UnitsPerEm(), 1000);
    // Glyphs 1 to 11 are the letters alone (alef, beh, hah, reh, ain, lam, meem, two digits,
    // two Hebrew letters); then the initial forms of beh, hah, ain, lam and meem (12 to 16),
    // their medial forms (17 to 21), their final forms and those of alef and reh (22 to 28),
    // and lam-alef (29).
    const struct {
        std::u32string text;
        bool rtl;
        std::string glyphs;
    } cases[] = {
        // "Hello": meem, reh, hah, beh, alef, drawn from the right: the last letter first.
        {U"\u0645\u0631\u062d\u0628\u0627", true, "27@4+400 17@3+300 13@2+300 28@1+400 16@0+300"},
        // A letter alone keeps its own glyph.
        {U"\u0628", true, "2@0+520"},
        // Lam then alef: one glyph for both.
        {U"\u0644\u0627", true, "29@0+790"},
        // Hebrew has no forms; a run read from the left comes in its order.
        {U"\u05d0\u05d1", false, "10@0+600 11@1+610"},
        {U"\u05d0\u05d1", true, "11@1+610 10@0+600"},
        {U"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.glyphs);
        EXPECT_EQ(Describe(shaper.Shape(c.text, c.rtl)), c.glyphs);
    }
}

TEST(TextShaper, AProgramThatCannotBeReadShapesNothing)
{
    const std::vector<std::uint8_t> junk(200, 0x41);
    const TextShaper shaper(junk.data(), junk.size());
    EXPECT_FALSE(shaper.IsValid());
    EXPECT_EQ(shaper.UnitsPerEm(), 1000);
    EXPECT_TRUE(shaper.Shape(U"\u0628", true).empty());
    const TextShaper empty(nullptr, 0);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(empty.Shape(U"a", false).empty());
}

// Where the shaping library is missing, or is not the one whose calls the shaper makes, no
// shaper is valid and runs are drawn from each character's own glyph.
TEST(TextShaper, WithoutTheShapingLibraryNoShaperIsValid)
{
    EXPECT_EQ(mvn::Platform::LoadHarfBuzz("libvistrel-no-such-library.so.0"), nullptr);
    // The C library loads but has none of the calls.
    EXPECT_EQ(mvn::Platform::LoadHarfBuzz("libc.so.6"), nullptr);
    const std::vector<std::uint8_t> program = Naskh();
    ASSERT_FALSE(program.empty());
    const TextShaper shaper(program.data(), program.size(), nullptr);
    EXPECT_FALSE(shaper.IsValid());
    EXPECT_EQ(shaper.UnitsPerEm(), 1000);
    EXPECT_TRUE(shaper.Shape(U"\u0645\u0631\u062d\u0628\u0627", true).empty());
    // The installed one has them all, and is loaded once.
    ASSERT_NE(mvn::Platform::HarfBuzz(), nullptr);
    EXPECT_EQ(mvn::Platform::HarfBuzz(), mvn::Platform::HarfBuzz());
    const HarfBuzzLibrary* installed = mvn::Platform::HarfBuzz();
    const TextShaper loaded(program.data(), program.size(), installed);
    EXPECT_TRUE(loaded.IsValid());
}

// The text that needs the shaping library, which a field or free text without it fails for
// rather than draw it in the wrong forms: joining letters, the letters of scripts whose
// syllables are reordered or conjoined, and combining marks. Text whose characters read rightly
// alone needs none. The edges of the ranges of the scripts the fixtures show are tried.
TEST(TextShaper, TextThatNeedsShapingIsTold)
{
    const struct {
        const char* name;
        std::u32string text;
        bool needs;
    } cases[] = {
        {"Latin", U"Hello, world! 12/05/2026", false},
        {"Latin letters with their accents", U"caf\u00e9 na\u00efve \u00c5", false},
        {"Latin with a combining accent", U"cafe\u0301", true},
        {"Greek and Cyrillic", U"\u03a9\u03b1 \u0416\u044f", false},
        {"Hebrew letters", U"\u05e9\u05dc\u05d5\u05dd", false},
        {"Hebrew with points", U"\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd", true},
        {"Hebrew point before the letters", U"\u05c7", true},
        {"Hebrew punctuation maqaf", U"\u05d0\u05be\u05d1", false},
        {"Arabic", U"\u0645\u0631\u062d\u0628\u0627", true},
        {"Arabic-Indic digits", U"\u0661\u0662\u0663", false},
        {"Arabic comma", U"\u060c", false},
        {"Arabic presentation forms", U"\ufefb\ufe8e", false},
        {"Syriac", U"\u0710\u0712", true},
        {"Thaana letters", U"\u0780", false},
        {"Thaana vowel", U"\u0780\u07a6", true},
        {"N'Ko", U"\u07ca", true},
        {"Devanagari", U"\u0915\u094d\u0937", true},
        {"Tamil", U"\u0ba4\u0bae\u0bbf\u0bb4\u0bcd", true},
        {"Thai consonants", U"\u0e01\u0e02", false},
        {"Thai tone mark", U"\u0e01\u0e48", true},
        {"Tibetan", U"\u0f40\u0f90", true},
        {"Khmer", U"\u1780", true},
        {"Mongolian", U"\u182e", true},
        {"Hangul syllables", U"\ud55c\uae00", false},
        {"Hangul jamo", U"\u1112\u1161\u11ab", true},
        {"Chinese and Japanese", U"\u65e5\u672c\u8a9e\u306e\u30c6", false},
        {"a kana voiced mark", U"\u304b\u3099", true},
        {"Adlam", U"\U0001e900", true},
        {"an emoji", U"\U0001f600", false},
        {"nothing", U"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TextShaper::NeedsShaping(c.text), c.needs) << c.name;
}

// A library put in the installed one's place is the library while it stands, none included;
// the installed one comes back after it.
TEST(TextShaper, AReplacedLibraryStandsForTheInstalledOne)
{
    const HarfBuzzLibrary* installed = mvn::Platform::HarfBuzz();
    ASSERT_NE(installed, nullptr);
    {
        const mvn::Platform::ReplacedHarfBuzz none(nullptr);
        EXPECT_EQ(mvn::Platform::HarfBuzz(), nullptr);
        const std::vector<std::uint8_t> program = Naskh();
        const TextShaper shaper(program.data(), program.size());
        EXPECT_FALSE(shaper.IsValid());
        EXPECT_FALSE(shaper.HasLibrary());
    }
    EXPECT_EQ(mvn::Platform::HarfBuzz(), installed);
}

}  // namespace

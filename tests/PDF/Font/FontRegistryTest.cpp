/*
 * Checks how font names are split into family, style and flags, and how a registry finds font
 * files by those names. The name tests pass strings by reference and read the results back from
 * the same variables. The registry tests work on static state: a test first adds files, then looks
 * names up through Find or reads the family map directly. Find reduces each hit to a file name and
 * a face index, so expected values do not depend on where the fixtures are stored.
 */
#include "PDF/Font/FontRegistry.h"

#include <gtest/gtest.h>

#include <string>

#include "PDF/Font/FontSubst.h"
#include "Support/SfntFixtures.h"

using mvn::UString;
using mvn::PDF::FontRegistry;
using mvn::test::FixtureFontPath;

namespace {

// The cases below fill these fields by position, so swapping the two flags would still compile and
// silently change what is expected.
struct NameCase {
    const char* input;
    const char* name;
    // Keeps the spelling of the input: "demibold" stays in lower case although it sets the bold
    // flag.
    const char* style;
    bool bold;
    bool italic;
};

// The cases run as "Names/NormalizeName", so they stay apart from the plain NormalizeName test
// further down, and a test filter has to name them with that prefix.
class NormalizeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(NormalizeName, SplitsStyleAndKeepsLettersAndDigits)
{
    const NameCase& c = GetParam();
    // The style starts out non-empty so that the cases expecting "" prove it is overwritten, not
    // merely left alone.
    std::string name = c.input, style = "left over";
    bool bold = false, italic = false;
    FontRegistry::NormalizeName(name, style, bold, italic);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(style, c.style);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(italic, c.italic);
}

// "ABCDEF+Arial,BoldItalic" loses its prefix and splits at the comma, and the style then sets both
// flags. Without a separator nothing sets a flag, as "Trebuchet MS Bold" shows. The long name fits
// a cut to 31 characters made before spaces are dropped: "Name With Spaces And Many More " is 31
// characters and leaves 25 letters, whereas dropping spaces first would have kept "Letter" as
// well.
INSTANTIATE_TEST_SUITE_P(
    Names, NormalizeName,
    ::testing::Values(NameCase{"ABCDEF+Arial,BoldItalic", "Arial", "BoldItalic", true, true},
                      NameCase{"Arial-Black", "Arial", "Black", true, false},
                      NameCase{"Trebuchet MS Bold", "TrebuchetMS", "", false, false},
                      NameCase{"Trebuchet-Italic", "TrebuchetMS", "Italic", false, true},
                      NameCase{"TimesNewRomanPS-ItalicMT", "TimesNewRomanPS", "ItalicMT", false,
                               true},
                      NameCase{"Arial,demibold", "Arial", "demibold", true, false},
                      NameCase{"MyFont,Oblique", "MyFont", "Oblique", false, true},
                      // A style without bold or italic stays part of the name.
                      NameCase{"Foo-Light", "FooLight", "Light", false, false},
                      // The comma wins over an earlier hyphen.
                      NameCase{"Foo-Bar,Bold", "FooBar", "Bold", true, false},
                      // Separators at the start do not split.
                      NameCase{"-Bold", "Bold", "", false, false},
                      NameCase{",Bold-Italic", "Bold", "Italic", false, true},
                      // A subset prefix is six letters and '+', followed by a name.
                      NameCase{"ABCDEF+", "ABCDEF", "", false, false},
                      NameCase{"ABC+Arial", "ABCArial", "", false, false},
                      NameCase{"Name With Spaces And Many More Letters Than Thirty One",
                               "NameWithSpacesAndManyMore", "", false, false},
                      NameCase{"", "", "", false, false}));

// The flags are only ever raised here, so a caller must set them to false first or an earlier
// result carries over.
TEST(NormalizeName, NeverClearsTheFlagsItIsGiven)
{
    std::string name = "Arial", style;
    bool bold = true, italic = true;
    FontRegistry::NormalizeName(name, style, bold, italic);
    EXPECT_TRUE(bold);
    EXPECT_TRUE(italic);
}

// The suffix is rebuilt from the flags instead of copied from the input: "Oblique" comes back as
// "Italic" and "Black" as "Bold". With neither flag set, no suffix is added.
TEST(MakeStyledName, AppendsTheStyleTheFlagsTell)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Arial,BoldItalic", "Arial-BoldItalic"},
        {"Arial", "Arial"},
        {"Helvetica-Oblique", "Helvetica-Italic"},
        {"Arial-Black", "Arial-Bold"},
        {"ABCDEF+Times New Roman,Bold", "TimesNewRoman-Bold"},
        {"Foo-Light", "FooLight"},
    };
    for (const auto& [in, out] : cases) {
        std::string name = in;
        FontRegistry::MakeStyledName(name);
        EXPECT_EQ(name, out) << in;
    }
}

// Fullwidth letters, Han and Hangul count as letters and stay, while spaces and fullwidth
// parentheses go. The subset prefix and the separators work as they do for byte strings.
TEST(ParseFontName, KeepsLettersBeyondAscii)
{
    const struct {
        std::u16string input, name, style;
        bool bold;
    } cases[] = {
        {u"MS Mincho,Bold", u"MSMincho", u"Bold", true},
        {u"ＭＳ 明朝", u"ＭＳ明朝", u"", false},
        {u"HY견고딕-Bold", u"HY견고딕", u"Bold", true},
        {u"微软雅黑（正文）", u"微软雅黑正文", u"", false},
        {u"ABCDEF+Gulim", u"Gulim", u"", false},
    };
    for (const auto& c : cases) {
        std::u16string name = c.input, style;
        bool bold = false, italic = false;
        mvn::PDF::FontSubst::ParseFontName(name, style, bold, italic);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(style, c.style);
        EXPECT_EQ(bold, c.bold);
        EXPECT_FALSE(italic);
    }
    EXPECT_EQ(mvn::PDF::FontSubst::KeepAlnum(u"Arial Unicode MS"), u"ArialUnicodeMS");
}

class FontRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { FontRegistry::Clear(); }
    // Clearing afterwards keeps fixture paths from staying registered for whatever runs next in
    // the same process.
    void TearDown() override { FontRegistry::Clear(); }

    static UString Path(const char* name)
    {
        return UString(FixtureFontPath(name), UString::e_utf8_bytes);
    }

    // The file name and face index found for a name, or "none".
    static std::string Find(const std::string& name)
    {
        UString path;
        // Starting at -1 makes a lookup that succeeds without setting the index show up as "#-1".
        std::int32_t index = -1;
        if (!FontRegistry::FindFont(name, path, index)) return "none";
        const std::string file = path.ConvertToUtf8();
        // If the path has no slash, rfind gives npos, and adding 1 wraps to 0, so the whole string
        // is kept.
        return file.substr(file.rfind('/') + 1) + "#" + std::to_string(index);
    }
};

TEST_F(FontRegistryTest, RegistersEveryFaceUnderItsFamilyAndTheFileUnderItsName)
{
    // One call makes two families: "VistrelSans", read from the file, and "MyFont", the name
    // passed in.
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Bold.ttf"), "MyFont"));
    const auto& families = FontRegistry::GetFamilies();
    ASSERT_EQ(families.size(), 2u);
    // The family's first registration also serves its Regular style.
    const auto& sans = families.at("VistrelSans");
    ASSERT_EQ(sans.size(), 2u);
    EXPECT_EQ(sans.begin()->first, "Bold");
    EXPECT_EQ(Find("MyFont"), "VistrelSans-Bold.ttf#0");
    // The space is dropped before the lookup, so this reaches the key "VistrelSans".
    EXPECT_EQ(Find("Vistrel Sans"), "VistrelSans-Bold.ttf#0");
    EXPECT_EQ(Find("Unknown"), "none");
}

TEST_F(FontRegistryTest, FindsStylesWithFallbacksThroughTheFlags)
{
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Regular.ttf"), "A"));
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Bold.ttf"), "B"));
    const std::pair<const char*, const char*> cases[] = {
        {"VistrelSans", "VistrelSans-Regular.ttf#0"},
        {"Vistrel Sans,Bold", "VistrelSans-Bold.ttf#0"},
        // No BoldItalic and no Italic: the bold flag picks Bold.
        {"VistrelSans-BoldItalic", "VistrelSans-Bold.ttf#0"},
        // No Italic: the first style in byte order, "Bold" before "Regular".
        {"VistrelSans,Italic", "VistrelSans-Bold.ttf#0"},
        {"ABCDEF+VistrelSans", "VistrelSans-Regular.ttf#0"},
    };
    for (const auto& [name, found] : cases) EXPECT_EQ(Find(name), found) << name;

    // Once the exact styles exist the fallbacks no longer apply: "VistrelSans-BoldItalic", which
    // gave the Bold file above, now gives its own.
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-BoldItalic.ttf"), "C"));
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Italic.ttf"), "D"));
    EXPECT_EQ(Find("VistrelSans-BoldItalic"), "VistrelSans-BoldItalic.ttf#0");
    EXPECT_EQ(Find("VistrelSans,Bold Italic"), "VistrelSans-BoldItalic.ttf#0");
    // No face has a style called "Oblique"; the name sets the italic flag, and that leads to
    // Italic.
    EXPECT_EQ(Find("VistrelSans-Oblique"), "VistrelSans-Italic.ttf#0");
    // A name registered as given is found by its own styles only.
    EXPECT_EQ(Find("C,Bold"), "VistrelSans-BoldItalic.ttf#0");
}

TEST_F(FontRegistryTest, CollectionsRegisterEachFaceWithItsIndex)
{
    // Both faces are registered under their own families, although the name passed in matches only
    // the second. That name is stored with its spaces, so the map is read with the exact string.
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelPair.ttc"), "Vistrel Pair Second"));
    EXPECT_EQ(Find("Vistrel Pair First"), "VistrelPair.ttc#0");
    EXPECT_EQ(Find("VistrelPairSecond"), "VistrelPair.ttc#1");
    // The given name itself points at the face whose family it names.
    EXPECT_EQ(FontRegistry::GetFamilies().at("Vistrel Pair Second").at("Regular").index, 1);
}

// Both a file of another kind and a missing one are reported by returning false, not by throwing,
// and not even the given name "X" is left behind.
TEST_F(FontRegistryTest, FilesThatAreNoFontsAreNotRegistered)
{
    EXPECT_FALSE(FontRegistry::AddFontFile(Path("fonts.conf"), "X"));
    EXPECT_FALSE(FontRegistry::AddFontFile(Path("no-such-file.ttf"), "X"));
    EXPECT_TRUE(FontRegistry::GetFamilies().empty());
}

TEST_F(FontRegistryTest, ClearEmptiesFamiliesAndCollections)
{
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("part-alpha.ttf"), "X"));
    FontRegistry::SetCollectionFile(FontRegistry::e_japan1, Path("part-alpha.ttf"));
    // Setting slot 9 does not fail, but it reads back as empty.
    FontRegistry::SetCollectionFile(9, Path("part-alpha.ttf"));
    // Checked before Clear, so that the empty result afterwards can be put down to Clear.
    EXPECT_FALSE(FontRegistry::GetCollectionFile(FontRegistry::e_japan1).IsEmpty());
    EXPECT_TRUE(FontRegistry::GetCollectionFile(9).IsEmpty());
    FontRegistry::Clear();
    EXPECT_TRUE(FontRegistry::GetFamilies().empty());
    EXPECT_TRUE(FontRegistry::GetCollectionFile(FontRegistry::e_japan1).IsEmpty());
}

}  // namespace

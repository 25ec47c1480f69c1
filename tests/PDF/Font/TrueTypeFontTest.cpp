#include "PDF/Font/TrueTypeFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "Support/FontDoc.h"
#include "Support/SfntFixtures.h"
#include "Support/StandardFonts.h"

using namespace mvn;
using mvn::test::FontDoc;

namespace {

// Glyph order of the tt-*.ttf fixtures.
enum Glyph : std::uint32_t { notdef, A, B, adieresis, uni00E4, Euro, privC };

// A document with a TrueType font embedding the fixture `program`, with the Encoding entry
// `encoding` ("" for none), descriptor Flags `flags` and the dictionary entries `extra`.
FontDoc EmbeddedDoc(const std::string& program, const std::string& encoding, int flags,
                    const std::string& extra = "")
{
    const std::string bytes = test::ReadBinaryFile(test::FixtureFontPath(program));
    return FontDoc("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Vistrel " +
                       (encoding.empty() ? "" : "/Encoding " + encoding) +
                       " /FirstChar 0 /LastChar 0 /Widths [500] /FontDescriptor %D " + extra +
                       " >>",
                   "<< /Type /FontDescriptor /FontName /ABCDEF+Vistrel /Flags " +
                       std::to_string(flags) + " /FontFile2 %P >>",
                   "<< /Length1 " + std::to_string(bytes.size()) + " >>", bytes);
}

std::uint32_t GlyphOf(const PDF::Font& font, std::uint32_t code)
{
    std::uint32_t glyph = 12345;
    EXPECT_TRUE(font.GetImpl()->GetGlyphIndex(code, glyph)) << code;
    return glyph;
}

struct ModeCase {
    const char* label;
    const char* program;
    const char* encoding;
    int flags;
    std::uint32_t code;
    std::uint32_t glyph;
};

class TrueTypeCodes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TrueTypeCodes, ReachTheirGlyphs)
{
    const ModeCase& c = GetParam();
    FontDoc doc = EmbeddedDoc(c.program, c.encoding, c.flags);
    PDF::Font font = doc.OpenFont();
    ASSERT_TRUE(font.IsEmbedded());
    EXPECT_EQ(GlyphOf(font, c.code), c.glyph) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TrueTypeCodes,
    ::testing::Values(
        // Mac mode: the glyph name's Mac code in the (1,0) charmap, not the (3,1) one.
        ModeCase{"mac adieresis", "tt-mac-unicode.ttf", "/MacRomanEncoding", 32, 0x8A, adieresis},
        // Unicode mode: the glyph name's value in the (3,1) charmap.
        ModeCase{"win euro", "tt-mac-unicode.ttf", "/WinAnsiEncoding", 32, 0x80, Euro},
        ModeCase{"win adieresis", "tt-mac-unicode.ttf", "/WinAnsiEncoding", 32, 0xE4, uni00E4},
        // A value the (3,1) charmap keeps in the private area.
        ModeCase{"private area", "tt-mac-unicode.ttf",
                 "<< /BaseEncoding /WinAnsiEncoding /Differences [67 /C] >>", 32, 67, privC},
        // A name outside the glyph list goes through its Unicode value.
        ModeCase{"uni name", "tt-mac-unicode.ttf",
                 "<< /BaseEncoding /WinAnsiEncoding /Differences [1 /uni00E4] >>", 32, 1, uni00E4},
        // Without an encoding the codes are the charmap's own characters.
        ModeCase{"no encoding", "tt-mac-unicode.ttf", "", 32, 0xE4, uni00E4},
        ModeCase{"mac only", "tt-mac-only.ttf", "", 32, 0x8A, adieresis},
        // A symbolic font reads its (3,0) charmap, at the code or 0xF000 above it.
        ModeCase{"symbol", "tt-symbol.ttf", "", 4, 65, A},
        ModeCase{"symbol with encoding", "tt-symbol.ttf", "/WinAnsiEncoding", 4, 66, B},
        // No charmap to read: codes find glyphs by their names.
        ModeCase{"names", "tt-names-only.ttf", "/WinAnsiEncoding", 32, 65, A},
        ModeCase{"names adieresis", "tt-names-only.ttf", "/MacRomanEncoding", 32, 0x8A, adieresis},
        // A name none of the charmaps has is looked up among the glyph names.
        ModeCase{"name fallback", "tt-mac-unicode.ttf",
                 "<< /BaseEncoding /WinAnsiEncoding /Differences [2 /privC] >>", 32, 2, privC},
        ModeCase{"no glyph", "tt-mac-unicode.ttf", "/WinAnsiEncoding", 32, 0x44, notdef}));

TEST(TrueTypeFont, EncodingOfAFontWithoutOneFollowsTheCharmapRead)
{
    {
        FontDoc doc = EmbeddedDoc("tt-mac-only.ttf", "", 32);
        PDF::Font font = doc.OpenFont();
        const char* const* names = font.GetImpl()->GetEncoding();
        EXPECT_STREQ(names[0x8A], "adieresis");
        EXPECT_EQ(static_cast<PDF::Fnt::SimpleFont*>(font.GetImpl())->GetBaseEncodingKind(),
                  PDF::Fnt::SimpleFont::e_mac_roman);
    }
    {
        FontDoc doc = EmbeddedDoc("tt-mac-unicode.ttf", "", 32);
        PDF::Font font = doc.OpenFont();
        EXPECT_STREQ(font.GetImpl()->GetEncoding()[0x80], "Euro");
        EXPECT_EQ(static_cast<PDF::Fnt::SimpleFont*>(font.GetImpl())->GetBaseEncodingKind(),
                  PDF::Fnt::SimpleFont::e_win_ansi);
    }
}

TEST(TrueTypeFont, ToUnicodeNamesOnlyTheCodesItCannotMap)
{
    const std::string bytes = test::ReadBinaryFile(test::FixtureFontPath("tt-mac-unicode.ttf"));
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "1 beginbfchar <41> <0058> endbfchar\nendcmap\n";
    FontDoc doc(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Vistrel /FirstChar 0 /LastChar 0 "
        "/Widths [500] /FontDescriptor %D /ToUnicode 5 0 R >>",
        "<< /Type /FontDescriptor /FontName /Vistrel /Flags 32 /FontFile2 %P >>",
        "<< /Length1 " + std::to_string(bytes.size()) + " >>", bytes,
        {"<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"});
    PDF::Font font = doc.OpenFont();
    const char* const* names = font.GetImpl()->GetEncoding();
    EXPECT_EQ(names[0x41], nullptr);
    EXPECT_STREQ(names[0x42], "B");
    std::uint16_t units[4];
    int count = 0;
    EXPECT_TRUE(font.MapToUnicode(0x41, units, 4, count));
    EXPECT_EQ(units[0], 0x58);
    EXPECT_TRUE(font.MapToUnicode(0x42, units, 4, count));
    EXPECT_EQ(units[0], 0x42);
    EXPECT_EQ(GlyphOf(font, 0x41), A);
}

TEST(TrueTypeFont, DifferencesOfAnEmbeddedFontFillTheRestFromStandardEncoding)
{
    FontDoc doc = EmbeddedDoc("tt-mac-unicode.ttf", "<< /Differences [65 /B] >>", 32);
    PDF::Font font = doc.OpenFont();
    const char* const* names = font.GetImpl()->GetEncoding();
    EXPECT_STREQ(names[65], "B");
    EXPECT_STREQ(names[66], "B");
    EXPECT_STREQ(names[0x27], "quoteright");  // StandardEncoding, not WinAnsiEncoding
    EXPECT_EQ(GlyphOf(font, 65), B);
    // The names filled in after the program was read reach their glyphs too.
    EXPECT_EQ(GlyphOf(font, 66), B);
    EXPECT_EQ(GlyphOf(font, 0x41 + 32), notdef);
}

TEST(TrueTypeFont, NamesOutsideTheGlyphListFindTheGlyphOfThatNameFirst)
{
    // Glyph order of tt-small-caps.ttf; its (3,1) charmap maps a, o and b only.
    enum CapsGlyph : std::uint32_t { a = 1, a_sc, o, o_sc, b };
    FontDoc doc = EmbeddedDoc(
        "tt-small-caps.ttf",
        "<< /BaseEncoding /WinAnsiEncoding /Differences [97 /a.sc /b.sc 111 /o.sc 120 /a] >>", 32);
    PDF::Font font = doc.OpenFont();
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {'a', a_sc},
        {'o', o_sc},
        // No glyph of that name: the character of its base name.
        {'b', b},
        // Names of the list go through the charmap.
        {'x', a}};
    for (const auto& [code, glyph] : cases) EXPECT_EQ(GlyphOf(font, code), glyph) << code;
    // The text is still the base letter.
    std::uint16_t units[4];
    int count = 0;
    EXPECT_TRUE(font.MapToUnicode('a', units, 4, count));
    EXPECT_EQ(units[0], 'a');
}

TEST(TrueTypeFont, FontsWithoutProgramReadCodesByTheirFlags)
{
    // Without a base encoding a font flagged nonsymbolic reads its codes as StandardEncoding;
    // one whose flags say symbolic (also beside nonsymbolic) or say neither as WinAnsiEncoding.
    // 0xF1 is "ae" in the first and "ntilde" in the second, 0x27 "quoteright" or "quotesingle".
    struct Case {
        int flags;
        const char* encoding;
        const char* f1;
        const char* quote;
        std::uint16_t f1_text;
    };
    const Case cases[] = {
        {32, "", "ae", "quoteright", 0xE6},
        {32, "/Encoding << /Differences [65 /B] >>", "ae", "quoteright", 0xE6},
        {32, "/Encoding /NoSuchEncoding", "ae", "quoteright", 0xE6},
        {32, "/Encoding /WinAnsiEncoding", "ntilde", "quotesingle", 0xF1},
        {4, "", "ntilde", "quotesingle", 0xF1},
        {36, "", "ntilde", "quotesingle", 0xF1},
        {0, "", "ntilde", "quotesingle", 0xF1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + " " + c.encoding);
        FontDoc doc("<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " +
                        std::string(c.encoding) +
                        " /FirstChar 0 /LastChar 0 /Widths [500] /FontDescriptor %D >>",
                    "<< /Type /FontDescriptor /FontName /ArialMT /Flags " +
                        std::to_string(c.flags) + " >>");
        PDF::Font font = doc.OpenFont();
        const char* const* names = font.GetImpl()->GetEncoding();
        EXPECT_STREQ(names[0xF1], c.f1);
        EXPECT_STREQ(names[0x27], c.quote);
        // The text read from a code is the character drawn for it.
        std::uint16_t units[4];
        int count = 0;
        EXPECT_TRUE(font.MapToUnicode(0xF1, units, 4, count));
        EXPECT_EQ(units[0], c.f1_text);
        std::uint32_t glyph = 7;
        EXPECT_FALSE(font.GetImpl()->GetGlyphIndex(65, glyph));
        EXPECT_EQ(glyph, 0u);
    }
    // The glyph drawn for 0xF1 in the nonsymbolic font is the one WinAnsiEncoding draws at 0xE6.
    test::UseStandardFonts();
    std::string widths;
    for (int code = 0; code < 256; ++code) widths += " 600";
    const auto outline = [&](const std::string& encoding, std::uint32_t code) {
        FontDoc doc("<< /Type /Font /Subtype /TrueType /BaseFont /ArialMT " + encoding +
                        " /FirstChar 0 /LastChar 255 /Widths [" + widths +
                        "] /FontDescriptor %D >>",
                    "<< /Type /FontDescriptor /FontName /ArialMT /Flags 32 >>");
        std::vector<std::uint8_t> ops;
        std::vector<double> points;
        EXPECT_TRUE(doc.OpenFont().GetGlyphPath(code, ops, points, false, nullptr));
        return points;
    };
    const std::vector<double> ae = outline("/Encoding /WinAnsiEncoding", 0xE6);
    EXPECT_FALSE(ae.empty());
    EXPECT_EQ(outline("", 0xF1), ae);
    EXPECT_NE(outline("/Encoding /WinAnsiEncoding", 0xF1), ae);

    // A program that cannot be read: WinAnsiEncoding, and the font is no longer embedded.
    FontDoc broken = EmbeddedDoc("fonts.conf", "", 32);
    PDF::Font font2 = broken.OpenFont();
    EXPECT_FALSE(font2.IsEmbedded());
    EXPECT_STREQ(font2.GetImpl()->GetEncoding()[0x80], "Euro");
    // Codes beyond one byte have no glyph.
    std::uint32_t glyph = 7;
    FontDoc good = EmbeddedDoc("tt-mac-unicode.ttf", "/WinAnsiEncoding", 32);
    PDF::Font font3 = good.OpenFont();
    EXPECT_FALSE(font3.GetImpl()->GetGlyphIndex(256, glyph));
}

TEST(TrueTypeFont, MacRomanNamesMapToTheirFirstCode)
{
    const auto& map = PDF::Fnt::GetGlyphNameToCodeMap();
    EXPECT_EQ(map.at("adieresis"), 0x8A);
    EXPECT_EQ(map.at("space"), 32);  // also at 202
    EXPECT_EQ(map.count("Euro"), 0u);
    PDF::Fnt::FreeGlyphNameMaps();
    EXPECT_EQ(PDF::Fnt::GetGlyphNameToCodeMap().at("A"), 65);
}

TEST(TrueTypeFont, HintedNamesAreTheCJKNamesOfTheList)
{
    FontDoc doc = EmbeddedDoc("tt-mac-unicode.ttf", "/WinAnsiEncoding", 32);
    PDF::Font font = doc.OpenFont();
    EXPECT_TRUE(font.GetImpl()->NeedsHintedGlyphs("PMingLiU"));
    EXPECT_FALSE(font.GetImpl()->NeedsHintedGlyphs("Arial"));
}

}  // namespace

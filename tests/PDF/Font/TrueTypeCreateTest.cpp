/*
 * Builds fonts from TrueType programs and checks the dictionaries, widths and character maps that
 * result. Simple fonts are made from bytes in memory and composite fonts from a file path, both
 * inside a small document opened afresh for each test. Helpers turn dictionary entries into PDF
 * text and streams into bytes, so most expectations read like the PDF itself. The new fonts are
 * also queried directly, to show that they can read back what was written. The last test checks
 * widths against an installed font's hmtx table, read without the font code under test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/FTFace.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FreeTypeLib.h"
#include "PDF/Font/TrueTypeFont.h"
#include "PDF/Font/Type0Font.h"
#include "PDF/PDFTestObjects.h"
#include "SDF/SDFDoc.h"
#include "Support/Bytes.h"
#include "Support/SfntFixtures.h"

using namespace mvn;
using mvn::test::FixtureFontPath;

namespace {

// Returns an empty string when nothing is raised, so a missing exception shows up as a mismatch
// with the expected message. Exceptions of other types pass through and fail the test.
std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Common::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

// The entry as PDF text ("/WinAnsiEncoding", "[65 67 600]"), "" when absent.
std::string Text(SDF::Obj* dict, const char* key)
{
    // Arrays are written out to one level of nesting, enough for a W array such as "[66 68 600 70
    // [700]]". Numbers use %g, so 800 has no decimals and -12.5 keeps its own. Other kinds of
    // value become "?", which no expectation matches.
    SDF::Obj* value = dict->FindObj(key);
    if (!value) return "";
    if (value->IsName()) return std::string("/") + value->GetName();
    if (value->IsNumber()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", value->GetNumber());
        return buf;
    }
    if (value->IsString()) {
        std::string out = "(";
        // The length is given explicitly because a PDF string may contain zero bytes.
        out.append(reinterpret_cast<const char*>(value->GetBuffer()), value->Size());
        out += ')';
        return out;
    }
    if (value->IsArray()) {
        std::string out = "[";
        for (std::size_t i = 0; i < value->Size(); ++i) {
            SDF::Obj* e = value->GetAt(i);
            if (i) out += " ";
            if (e->IsNumber()) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%g", e->GetNumber());
                out += buf;
            } else if (e->IsArray()) {
                out += "[";
                for (std::size_t k = 0; k < e->Size(); ++k) {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%s%g", k ? " " : "", e->GetAt(k)->GetNumber());
                    out += buf;
                }
                out += "]";
            } else {
                out += "?";
            }
        }
        return out + "]";
    }
    return "?";
}

// Gives unsigned bytes, so that two of them can be joined into a glyph index without a value above
// 127 turning negative.
std::vector<std::uint8_t> Decoded(SDF::Obj* stream)
{
    const std::string text = test::StreamText(stream);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The members are destroyed in reverse order, so the document goes before the test file it was
// opened from. Fonts are local to the tests and go before both.
class TrueTypeCreate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A catalog alone is enough, since the fonts are added to the document by the calls under
        // test.
        m_pdf.Add("<< /Type /Catalog >>");
        m_doc = m_pdf.Open();
    }

    // The bytes stay in a member, so they outlive the returned font. A second call replaces them;
    // the loop over several fixtures allows for this by letting go of each font before it reads
    // the next.
    std::unique_ptr<PDF::FontImpl> Simple(const std::string& fixture)
    {
        m_bytes = test::ReadFileBytes(FixtureFontPath(fixture));
        return PDF::Fnt::TrueTypeFont::Create(*m_doc, m_bytes.data(), m_bytes.size());
    }
    PDF::Font Composite(const std::string& fixture)
    {
        return PDF::Font::CreateCIDTrueTypeFont(
            *m_doc, UString(FixtureFontPath(fixture), UString::e_utf8_bytes));
    }

    test::TestPDF m_pdf;
    std::unique_ptr<SDF::SDFDoc> m_doc;
    std::vector<std::uint8_t> m_bytes;
};

TEST_F(TrueTypeCreate, SimpleFontsTakeEncodingAndMetricsFromTheProgram)
{
    // An empty encoding means that the entry must be absent, as for the symbol font, whose codes
    // are left to its own charmap. Flags are a sum of bits: 4 is symbolic, and 69 is 64 for
    // italic, 4 for symbolic and 1 for fixed pitch.
    struct Case {
        const char* fixture;
        const char* encoding;
        const char* flags;
        const char* italic_angle;
    } cases[] = {
        {"tt-mac-unicode.ttf", "/WinAnsiEncoding", "4", "0"},
        {"tt-mac-only.ttf", "/MacRomanEncoding", "4", "0"},
        {"tt-symbol.ttf", "", "4", "0"},
        {"tt-italic-mono.ttf", "/WinAnsiEncoding", "69", "-12.5"},
        {"tt-no-post.ttf", "/WinAnsiEncoding", "4", "0"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PDF::FontImpl> font = Simple(c.fixture);
        SDF::Obj* dict = font->GetSDFObj();
        EXPECT_EQ(Text(dict, "Subtype"), "/TrueType") << c.fixture;
        EXPECT_EQ(Text(dict, "Encoding"), c.encoding) << c.fixture;
        EXPECT_EQ(font->GetType(), PDF::Font::e_TrueType);
        // Create describes the program without storing it in the document, which is why the
        // descriptor has no FontFile2 either.
        EXPECT_FALSE(font->IsEmbedded());
        SDF::Obj* fd = dict->FindObj("FontDescriptor");
        ASSERT_TRUE(fd);
        EXPECT_EQ(Text(fd, "Flags"), c.flags) << c.fixture;
        EXPECT_EQ(Text(fd, "ItalicAngle"), c.italic_angle) << c.fixture;
        EXPECT_EQ(Text(fd, "Ascent"), "800");
        EXPECT_EQ(Text(fd, "Descent"), "-200");
        EXPECT_EQ(Text(fd, "FontFile2"), "");
        EXPECT_EQ(Text(dict, "FirstChar"), "0");
        EXPECT_EQ(Text(dict, "LastChar"), "255");
        // FirstChar and LastChar are both included, so codes 0 to 255 need 256 widths.
        EXPECT_EQ(dict->FindObj("Widths")->Size(), 256u);
    }
}

TEST_F(TrueTypeCreate, SimpleWidthsAreTheProgramsAdvances)
{
    // hmtx of the fixture: glyph i advances 500 + 10 i; codes the charmap lacks load glyph 0.
    std::unique_ptr<PDF::FontImpl> font = Simple("tt-mac-unicode.ttf");
    SDF::Obj* dict = font->GetSDFObj();
    SDF::Obj* widths = dict->FindObj("Widths");
    // Code 0x42 is glyph 2, giving 500 + 20 = 520, and 0xE4 is glyph 4, giving 540. The space is
    // not in the charmap and takes the 500 of glyph 0.
    const std::pair<int, double> cases[] = {{0x41, 510}, {0x42, 520}, {0xE4, 540}, {0x20, 500}};
    for (const auto& [code, width] : cases) EXPECT_EQ(widths->GetAt(code)->GetNumber(), width);
    SDF::Obj* fd = dict->FindObj("FontDescriptor");
    EXPECT_EQ(Text(fd, "MaxWidth"), "540");
    // Three codes have glyphs of their own and the other 253 use glyph 0. The sum is 128070, and
    // the integer division by 256 drops the remainder and leaves 500.
    EXPECT_EQ(Text(fd, "AvgWidth"), std::to_string((510 + 520 + 540 + 500 * 253) / 256));
    EXPECT_EQ(Text(fd, "FontName"), "/VistrelModes-Regular");
    EXPECT_EQ(Text(dict, "BaseFont"), "/VistrelModes-Regular");
    // The new font reads its own widths back.
    EXPECT_EQ(font->GetWidth(0x42), 520);
}

TEST_F(TrueTypeCreate, CompositeFontsMapEveryBmpValueAndListWidthsInRuns)
{
    PDF::Font font = Composite("tt-runs.ttf");
    SDF::Obj* type0 = font.GetSDFObj();
    EXPECT_EQ(font.GetType(), PDF::Font::e_Type0);
    EXPECT_EQ(Text(type0, "Encoding"), "/Identity-H");
    EXPECT_EQ(Text(type0, "BaseFont"), "/VistrelRuns-Regular");
    // The composite font is two dictionaries: encoding and ToUnicode belong to the outer one,
    // widths and the glyph map to this descendant.
    SDF::Obj* cid = type0->FindObj("DescendantFonts")->GetAt(0);
    EXPECT_EQ(Text(cid, "Subtype"), "/CIDFontType2");
    SDF::Obj* info = cid->FindObj("CIDSystemInfo");
    EXPECT_EQ(Text(info, "Registry"), "(Adobe)");
    EXPECT_EQ(Text(info, "Ordering"), "(Identity)");
    EXPECT_EQ(Text(info, "Supplement"), "0");
    EXPECT_EQ(Text(cid, "DW"), "1000");
    // 'A' has the default width and is not listed; B, C, D share 600; E has no glyph; F 700.
    EXPECT_EQ(Text(cid, "W"), "[66 68 600 70 [700]]");
    EXPECT_EQ(Text(cid->FindObj("FontDescriptor"), "MaxWidth"), "1000");

    const std::vector<std::uint8_t> map = Decoded(cid->FindObj("CIDToGIDMap"));
    // Two bytes for each of the 65536 CIDs, high byte first, whether or not the font has a glyph
    // for it.
    ASSERT_EQ(map.size(), 131072u);
    auto gid = [&](int c) { return map[2 * c] << 8 | map[2 * c + 1]; };
    EXPECT_EQ(gid(0x41), 1);
    EXPECT_EQ(gid(0x43), 3);
    // Characters without a glyph are written as 0. The entry for 0xFFFF is the last pair of bytes
    // in the map.
    EXPECT_EQ(gid(0x45), 0);
    EXPECT_EQ(gid(0xFFFF), 0);

    // The stream is compared in full because its single range carries all the meaning: it maps
    // each code from 0000 to FFFF to the same Unicode value.
    const std::vector<std::uint8_t> to_unicode = Decoded(type0->FindObj("ToUnicode"));
    EXPECT_EQ(std::string(to_unicode.begin(), to_unicode.end()),
              "/CIDInit /ProcSet findresource\nbegin\n12 dict\nbegin\nbegincmap\n"
              "/CIDSystemInfo 3 dict dup\nbegin\n/Registry (Adobe) def\n"
              "/Ordering (Identity) def\n/Supplement 0 def\nend def\n"
              "/CMapName /Adobe-Identity-UCS def\n/CMapVersion 1.000 def\n/CMapType 2 def\n"
              "/WMode 0 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
              "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\nendcmap\n"
              "CMapName currentdict /CMap defineresource pop\nend\nend\n");
    // The new font answers through its maps: CID = Unicode value, widths from W.
    EXPECT_EQ(font.GetWidth(font.MapToCID(0x42)), 600);
    // W does not list this character, so the width comes from DW.
    EXPECT_EQ(font.GetWidth(font.MapToCID(0x41)), 1000);
    std::uint16_t units[2];
    int count = 0;
    EXPECT_TRUE(font.MapToUnicode(0x4E2D, units, 2, count));
    EXPECT_EQ(units[0], 0x4E2D);
}

TEST_F(TrueTypeCreate, CompositeFontsOfSymbolFacesLookAboveF000)
{
    PDF::Font font = Composite("tt-symbol.ttf");
    SDF::Obj* cid = font.GetSDFObj()->FindObj("DescendantFonts")->GetAt(0);
    const std::vector<std::uint8_t> map = Decoded(cid->FindObj("CIDToGIDMap"));
    ASSERT_EQ(map.size(), 131072u);
    // The character is found under 0x41 although the font keeps it at 0xF000 + 0x41 = 0xF041, and
    // both CIDs must lead to glyph 1. The index is small, so its low byte is enough.
    EXPECT_EQ(map[2 * 0x41 + 1], 1);
    EXPECT_EQ(map[2 * 0xF041 + 1], 1);
}

TEST_F(TrueTypeCreate, CollectionsGiveTheirFirstFont)
{
    PDF::Font font = Composite("collection.ttc");
    EXPECT_EQ(Text(font.GetSDFObj(), "BaseFont"), "/VistrelAlpha-Regular");
}

TEST_F(TrueTypeCreate, RaisesItsMessages)
{
    // A file that is absent and a file that is not a font give the same message, so callers cannot
    // tell the two apart by it.
    EXPECT_EQ(MessageOf([&] { Composite("no-such-file.ttf"); }),
              "The font file could not be opened or read");
    EXPECT_EQ(MessageOf([&] { Composite("fonts.conf"); }),
              "The font file could not be opened or read");
    EXPECT_EQ(MessageOf([&] { Simple("fonts.conf"); }),
              "The font file could not be opened or read");
    // This program opens as a font and fails only at the later step, so it has a message of its
    // own.
    EXPECT_EQ(MessageOf([&] { Simple("tt-no-cmap.ttf"); }), "Failed to select the charmap.");
    m_bytes = test::ReadFileBytes(FixtureFontPath("tt-runs.ttf"));
    auto face = PDF::Fnt::FTFace::OpenMemory(m_bytes.data(), m_bytes.size(), 0, false);
    ASSERT_TRUE(face);
    EXPECT_EQ(MessageOf([&] {
                  // The face is valid and only the source of the program is missing: there is no
                  // path, and a buffer of length zero counts as no buffer even though its pointer
                  // is set.
                  PDF::Fnt::CreateCIDTrueTypeFontHelper(nullptr, m_bytes.data(), 0, *m_doc, *face);
              }),
              "Need to provide font path or buffer of data");
}

}  // namespace

namespace {

// Advance widths of a font's glyphs from its hmtx table, in font units.
std::vector<int> ReadHmtx(const std::vector<std::uint8_t>& font, int& units_per_em)
{
    // Reads the tables directly, so the expected widths do not depend on FreeType or on the code
    // that creates the fonts. The result is empty when one of the four tables is missing, and
    // units_per_em is then left as it was.
    const auto tables = test::ReadSfntDirectory(font);
    const test::SfntTable* head = test::FindSfntTable(tables, "head");
    const test::SfntTable* hhea = test::FindSfntTable(tables, "hhea");
    const test::SfntTable* hmtx = test::FindSfntTable(tables, "hmtx");
    const test::SfntTable* maxp = test::FindSfntTable(tables, "maxp");
    if (!head || !hhea || !hmtx || !maxp) return {};
    units_per_em = test::BigEndian16(font.data() + head->offset + 18);
    // The number of full entries in hmtx, which may be smaller than the number of glyphs.
    const int metrics = test::BigEndian16(font.data() + hhea->offset + 34);
    const int glyphs = test::BigEndian16(font.data() + maxp->offset + 4);
    std::vector<int> advances(glyphs);
    for (int g = 0; g < glyphs; ++g) {
        // A full entry has four bytes, the advance and the left side bearing. Glyphs past the last
        // entry share its advance: with 3 entries and 5 glyphs, glyph 4 reads entry 2, at offset
        // 8.
        advances[g] = test::BigEndian16(font.data() + hmtx->offset + 4 * std::min(g, metrics - 1));
    }
    return advances;
}

TEST_F(TrueTypeCreate, WidthsAgreeWithTheHorizontalMetricsOfRealFonts)
{
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    m_bytes = test::ReadFileBytes(path);
    if (m_bytes.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    int upem = 0;
    const std::vector<int> advances = ReadHmtx(m_bytes, upem);
    ASSERT_FALSE(advances.empty());
    auto face = PDF::Fnt::FTFace::OpenMemory(m_bytes.data(), m_bytes.size(), 0, false);
    ASSERT_TRUE(face);
    // Looks up the glyph under the FreeType lock and scales its advance to thousandths of an em.
    // At 2048 units per em an advance of 1024 gives 500. The conversion to double comes first, so
    // the division keeps its fraction.
    auto expected = [&](std::uint32_t c) {
        PDF::Fnt::FreeTypeLock lock(PDF::Fnt::GetFreeTypeLock());
        const FT_UInt g = FT_Get_Char_Index(face->Get(), c);
        return double(advances[g]) * 1000 / upem;
    };
    // Simple: codes 32-126 through the (3,1) charmap. Hinting at 1000 pixels per em rounds.
    std::unique_ptr<PDF::FontImpl> simple =
        PDF::Fnt::TrueTypeFont::Create(*m_doc, m_bytes.data(), m_bytes.size());
    SDF::Obj* widths = simple->GetSDFObj()->FindObj("Widths");
    for (std::uint32_t code = 32; code < 127; ++code)
        EXPECT_NEAR(widths->GetAt(code)->GetNumber(), expected(code), 1.0) << code;
    // Composite: W (or DW) of Latin, Greek, Cyrillic and symbol characters.
    PDF::Font composite =
        PDF::Font::CreateCIDTrueTypeFont(*m_doc, UString(path, UString::e_utf8_bytes));
    // Goes through MapToCID and GetWidth instead of reading W, so characters that have the default
    // width are checked in the same way as listed ones.
    for (std::uint32_t c : {0x41u, 0x6Du, 0x3B1u, 0x416u, 0x2192u, 0x263Au, 0xE9u})
        EXPECT_NEAR(composite.GetWidth(composite.MapToCID(c)), expected(c), 1.0) << c;
}

}  // namespace

#include "PDF/Font/FontSubst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontRegistry.h"
#include "PDF/Quintrel.h"
#include "Platform/SystemFonts.h"
#include "SDF/ProblemCodes.h"
#include "Support/FontDoc.h"
#include "Support/PinnedSystemFonts.h"

using namespace mvn;
using mvn::PDF::FontImpl;
using mvn::PDF::FontRegistry;
using mvn::PDF::FontSubst::LogFont;
using mvn::test::FixtureFontPath;
using mvn::test::FontDoc;

namespace {

// A simple non-embedded TrueType font named `name` with codes 65 and 66 of width `width`,
// and a descriptor with `flags` and the entries `extra`.
FontDoc TrueTypeDoc(const std::string& name, int flags, const std::string& extra = "",
                    int width = 500)
{
    return FontDoc("<< /Type /Font /Subtype /TrueType /BaseFont /" + name +
                       " /FirstChar 65 /LastChar 66 /Widths [" + std::to_string(width) + " " +
                       std::to_string(width) + "] /FontDescriptor %D >>",
                   "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                       std::to_string(flags) + " " + extra + " >>");
}

// A Type0 font over a non-embedded CIDFontType2 font of the collection `ordering`.
FontDoc CIDDoc(const std::string& name, const std::string& ordering, int flags = 4)
{
    return FontDoc("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                       " /Encoding /Identity-H /DescendantFonts [3 0 R] >>",
                   "", "", "",
                   {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                        " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                        ") /Supplement 0 >> /FontDescriptor 4 0 R >>",
                    "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                        std::to_string(flags) + " >>"});
}

std::string Utf8(const std::u16string& s) { return UString(s.data(), s.size()).ConvertToUtf8(); }

class FontSubstTest : public ::testing::Test {
protected:
    void SetUp() override { FontRegistry::Clear(); }
    void TearDown() override { FontRegistry::Clear(); }

    static UString Path(const std::string& name)
    {
        return UString(FixtureFontPath(name), UString::e_utf8_bytes);
    }

    test::PinnedSystemFonts m_fonts;
};

struct LogFontCase {
    const char* name;
    int flags;
    const char* extra;
    const char* face;
    int weight;
    bool italic;
    int charset;
    int pitch_and_family;
};

TEST_F(FontSubstTest, DescribesTheSystemFontOfAFont)
{
    const LogFontCase cases[] = {
        {"VistrelSans,Bold", 32, "", "Vistrel Sans", 700, false, 0, 32},
        {"VistrelSans-Italic", 32, "", "Vistrel Sans", 400, true, 0, 32},
        {"VistrelSans", 32 | 64, "", "Vistrel Sans", 400, true, 0, 32},
        // FontWeight is clamped to 100..900; ForceBold without a weight asks for 900.
        {"VistrelSans", 32, "/FontWeight 950", "Vistrel Sans", 900, false, 0, 32},
        {"VistrelSans", 32, "/FontWeight 20", "Vistrel Sans", 100, false, 0, 32},
        {"VistrelSans", 32 | (1 << 18), "", "Vistrel Sans", 900, false, 0, 32},
        // FontFamily, as a string or a name, names the family.
        {"Whatever", 32 | 1, "/FontFamily (Vistrel Mono)", "Vistrel Mono", 400, false, 0, 33},
        {"Whatever", 32 | 2, "/FontFamily /VistrelMono", "Vistrel Mono", 400, false, 0, 16},
        // A symbolic font without an Encoding asks for symbol faces.
        {"VistrelSymbol", 4, "", "Vistrel Symbol", 400, false, 2, 32},
        // A family the system lacks is asked for by name.
        {"NoSuchFamily,Bold", 32, "", "NoSuchFamily", 700, false, 0, 32},
        {"Times-Roman", 34, "", "TimesNewRoman", 400, false, 0, 16},
        // A Times family is serif whatever its flags say.
        {"Times-Roman", 32, "", "TimesNewRoman", 400, false, 0, 16},
        {"TimesNewRomanPS-BoldMT", 32, "", "TimesNewRoman", 700, false, 0, 16},
        {"ABCDEF+VistrelSansNarrow", 32, "", "Vistrel Sans Narrow", 400, false, 0, 32},
    };
    for (const LogFontCase& c : cases) {
        FontDoc doc = TrueTypeDoc(c.name, c.flags, c.extra);
        PDF::Font font = doc.OpenFont();
        LogFont lf;
        int alternative = -1;
        ASSERT_TRUE(PDF::FontSubst::MakeLogFont(*font.GetImpl(), lf, alternative)) << c.name;
        EXPECT_EQ(Utf8(lf.face_name), c.face) << c.name;
        EXPECT_EQ(lf.weight, c.weight) << c.name;
        EXPECT_EQ(lf.italic, c.italic) << c.name;
        EXPECT_EQ(lf.charset, c.charset) << c.name;
        EXPECT_EQ(lf.pitch_and_family, c.pitch_and_family) << c.name;
        EXPECT_EQ(lf.height, -1000);
        EXPECT_EQ(alternative, c.charset) << c.name;
    }
}

TEST_F(FontSubstTest, CollectionsFallBackToTheirFamiliesThenToTheirLanguage)
{
    if (!test::PinnedSystemFonts::JapaneseInstalled()) GTEST_SKIP() << "no Japanese faces";
    const std::pair<const char*, const char*> cases[] = {
        {"NoSuchMincho", "IPAMincho"},
        {"NoSuchGothic", "IPAGothic"},
        {"IPAPGothic", "IPAPGothic"},
    };
    for (const auto& [name, face] : cases) {
        FontDoc doc = CIDDoc(name, "Japan1");
        PDF::Font font = doc.OpenFont();
        LogFont lf;
        int alternative = -1;
        ASSERT_TRUE(PDF::FontSubst::MakeLogFont(*font.GetDescendant().GetImpl(), lf, alternative));
        EXPECT_EQ(Utf8(lf.face_name), face) << name;
        EXPECT_EQ(lf.charset, Platform::e_charset_japanese) << name;
    }
}

TEST_F(FontSubstTest, EnumerationTakesTheFamilyThenTheFaceWithTheStyle)
{
    auto face = [](const char16_t* family, const char16_t* style) {
        Platform::SystemFace f;
        f.family = family;
        f.style = style;
        return f;
    };
    const std::vector<Platform::SystemFace> faces = {
        face(u"Vistrel", u"Regular"), face(u"Vistrel Sans", u"Regular"),
        face(u"Vistrel Sans", u"Bold Italic"), face(u"Vistrel Sans Bold", u"Regular"),
        face(u"Vistrel Sans Narrow", u"Regular")};
    struct Case {
        const char16_t *family, *style, *found;
        bool with_style;
    } cases[] = {
        {u"VistrelSans", u"", u"Vistrel Sans", false},
        {u"VistrelSans", u"BoldItalic", u"Vistrel Sans", true},
        // The name joined with the style matches a family of its own.
        {u"VistrelSans", u"Bold", u"Vistrel Sans Bold", true},
        // A longer family is only the first face found when nothing fits better.
        {u"VistrelSansN", u"", u"Vistrel Sans Narrow", false},
        {u"vistrelsans", u"bold italic", u"Vistrel Sans", false},
    };
    for (const Case& c : cases) {
        PDF::FontSubst::SearchContext context;
        context.family = c.family;
        context.style = c.style;
        context.family_style = context.family + context.style;
        for (const auto& f : faces) {
            if (!PDF::FontSubst::EnumFontFamProc(f, PDF::FontSubst::e_truetype_fonttype, context))
                break;
        }
        EXPECT_TRUE(context.found);
        EXPECT_EQ(context.found_face.face_name, c.found) << Utf8(c.family) << Utf8(c.style);
        EXPECT_EQ(context.found_with_style, c.with_style) << Utf8(c.family) << Utf8(c.style);
    }
    PDF::FontSubst::SearchContext raster;
    raster.family = u"Vistrel";
    PDF::FontSubst::EnumFontFamProc(faces[0], PDF::FontSubst::e_raster_fonttype, raster);
    PDF::FontSubst::EnumFontFamProc(faces[0], 0, raster);
    EXPECT_FALSE(raster.found);
}

TEST_F(FontSubstTest, SubstitutesFromRegistryCollectionStandardAndSystem)
{
    // A standard font without a configured identity file is drawn from the standard font.
    {
        FontDoc doc = TrueTypeDoc("Helvetica", 32);
        PDF::Font font = doc.OpenFont();
        ASSERT_TRUE(font.GetImpl()->SelectSubstitute());
        EXPECT_EQ(font.GetImpl()->GetSubstKind(), FontImpl::e_subst_standard);
    }
    // With one, from that file (DejaVu Sans has 2048 units per em).
    FontRegistry::SetCollectionFile(
        FontRegistry::e_identity,
        UString("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", UString::e_utf8_bytes));
    {
        FontDoc doc = TrueTypeDoc("Helvetica", 32);
        PDF::Font font = doc.OpenFont();
        EXPECT_EQ(font.GetImpl()->GetSubstUnitsPerEm(), 2048);
        EXPECT_EQ(font.GetImpl()->GetSubstKind(), FontImpl::e_subst_file);
        EXPECT_EQ(font.GetUnitsPerEm(), 2048);
    }
    // A file registered under the font's name comes first.
    ASSERT_TRUE(FontRegistry::AddFontFile(Path("system/VistrelSans-Bold.ttf"), "Helvetica"));
    {
        FontDoc doc = TrueTypeDoc("Helvetica", 32);
        PDF::Font font = doc.OpenFont();
        EXPECT_EQ(font.GetImpl()->GetSubstUnitsPerEm(), 1000);
        EXPECT_EQ(font.GetImpl()->GetSubstKind(), FontImpl::e_subst_file);
    }
    // A configured file that cannot be opened sends the font to the system.
    FontRegistry::Clear();
    FontRegistry::SetCollectionFile(FontRegistry::e_identity, Path("fonts.conf"));
    {
        FontDoc doc = TrueTypeDoc("Helvetica", 32);
        PDF::Font font = doc.OpenFont();
        EXPECT_TRUE(font.GetImpl()->SelectSubstitute());
        EXPECT_EQ(font.GetImpl()->GetSubstKind(), FontImpl::e_subst_system);
        EXPECT_EQ(font.GetImpl()->GetSubstUnitsPerEm(), 1000);
    }
}

// A non-embedded Type0 font of a CJK collection over the predefined CMap `encoding`.
FontDoc CollectionDoc(const std::string& name, const std::string& ordering,
                      const std::string& encoding)
{
    return FontDoc("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /" + encoding +
                       " /DescendantFonts [3 0 R] >>",
                   "", "", "",
                   {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + name +
                        " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                        ") /Supplement 0 >> /FontDescriptor 4 0 R >>",
                    "<< /Type /FontDescriptor /FontName /" + name + " /Flags 6 >>"});
}

// The CJK faces scripts/setup installs (known by the Japanese ones and Droid Sans Fallback; the
// Korean ones come with them) and the predefined CMaps, loaded.
bool CJKFacesAndCMaps()
{
    bool droid = false;
    for (const auto& face : *Platform::ListSystemFaces(Platform::e_charset_ansi))
        droid |= face.family == u"Droid Sans Fallback";
    Quintrel::LoadResourceDoc();
    return droid && test::PinnedSystemFonts::JapaneseInstalled() && Quintrel::GetResourceDoc();
}

// The extent of the first contour of a path: x_max and y_min (y points down).
std::pair<double, double> FirstContourExtent(const std::vector<std::uint8_t>& ops,
                                             const std::vector<double>& points)
{
    double x_max = -1e9;
    double y_min = 1e9;
    std::size_t at = 0;
    for (std::size_t i = 0; i < ops.size() && !(i > 0 && ops[i] == 1); ++i) {
        const std::size_t n = ops[i] == 3 ? 3 : ops[i] == 4 ? 2 : ops[i] == 6 ? 0 : 1;
        for (std::size_t k = 0; k < n && at + 1 < points.size(); ++k, at += 2) {
            x_max = std::max(x_max, points[at]);
            y_min = std::min(y_min, points[at + 1]);
        }
    }
    return {x_max, y_min};
}

TEST_F(FontSubstTest, CollectionsWithoutFacesOfTheirLanguageTakeAFaceShowingTheirCharacters)
{
    // The pinned CJK faces: the Japanese ones, Droid Sans Fallback, which is listed for
    // Japanese and traditional Chinese and alone shows the simplified forms, and the Korean ones.
    if (!CJKFacesAndCMaps()) GTEST_SKIP() << "no CJK faces or no resource document";
    const struct {
        const char* ordering;
        const char* encoding;
        const char* face;  // the start of its name
    } cases[] = {
        {"GB1", "UniGB-UCS2-H", "Droid Sans Fallback"},    // by its simplified forms
        {"CNS1", "UniCNS-UCS2-H", "Droid Sans Fallback"},  // by its language
        {"Korea1", "UniKS-UCS2-H", "Nanum"},               // by its language
    };
    for (const auto& c : cases) {
        FontDoc doc = CollectionDoc("SomeSong", c.ordering, c.encoding);
        PDF::Font font = doc.OpenFont();
        // U+4E2D through the encoding to a CID, and back through the collection's Unicode map.
        std::vector<std::uint8_t> ops;
        std::vector<double> points;
        EXPECT_TRUE(font.GetGlyphPath(0x4E2D, ops, points, true, nullptr)) << c.ordering;
        EXPECT_GT(ops.size(), 10u) << c.ordering;
        FontImpl* cid = font.GetDescendant().GetImpl();
        EXPECT_EQ(cid->GetSubstKind(), FontImpl::e_subst_system) << c.ordering;
        LogFont lf;
        int alternative = -1;
        ASSERT_TRUE(PDF::FontSubst::MakeLogFont(*cid, lf, alternative));
        EXPECT_EQ(Utf8(lf.face_name).rfind(c.face, 0), 0u)
            << c.ordering << " " << Utf8(lf.face_name);
    }
}

TEST_F(FontSubstTest, CompositeTextIsDrawnWholeFromTheInstalledFaces)
{
    if (!CJKFacesAndCMaps()) GTEST_SKIP() << "no CJK faces or no resource document";
    const struct {
        const char* name;
        const char* ordering;
        const char* encoding;
        std::u16string text;
        bool missing;  // no pinned face shows the characters
    } cases[] = {
        {"STSong-Light", "GB1", "UniGB-UCS2-H", u"中文字体测试", false},
        {"MSung-Light", "CNS1", "UniCNS-UCS2-H", u"中文繁體測試", false},
        {"KozMinPro-Regular", "Japan1", "UniJIS-UCS2-H", u"日本語のテスト", false},
        {"HYSMyeongJo-Medium", "Korea1", "UniKS-UCS2-H", u"漢字測試한국어", false},
        // U+2488 (digit one full stop) is in the collection, in none of the faces.
        {"STSong-Light", "GB1", "UniGB-UCS2-H", u"中文\u2488", true},
    };
    for (const auto& c : cases) {
        FontDoc doc = CollectionDoc(c.name, c.ordering, c.encoding);
        PDF::Font font = doc.OpenFont();
        std::vector<std::uint8_t> ops;
        std::vector<double> points;
        for (const char16_t ch : c.text) {
            // The encodings are UCS-2: the code is the character.
            EXPECT_TRUE(font.GetGlyphPath(ch, ops, points, true, nullptr))
                << c.name << " U+" << std::hex << int(ch);
            EXPECT_GE(ops.size(), 3u) << c.name << " U+" << std::hex << int(ch);
        }
        // A character no face shows is drawn as the face's missing glyph and recorded.
        EXPECT_EQ(doc.HasProblem(SDF::e_glyph_not_installed), c.missing) << c.name;
    }

    // A code the Korean encoding lacks is one code of two bytes (not two codes of one byte,
    // each of which maps to a Latin letter) and draws the missing character of its collection.
    FontDoc doc = CollectionDoc("HYSMyeongJo-Medium", "Korea1", "UniKS-UCS2-H");
    PDF::Font font = doc.OpenFont();
    const std::uint8_t bytes[2] = {0x6D, 0x4B};
    std::uint32_t code = 0;
    std::uint32_t cid = 7;
    EXPECT_EQ(font.MapToCID(bytes, 2, code, cid), 2);
    EXPECT_EQ(code, 0x6D4Bu);
    EXPECT_EQ(cid, 0u);
    std::uint16_t units[4] = {};
    int count = 0;
    font.MapToUnicode(code, units, 4, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(units[0], 0xFFFD);
}

// A composite font named after "Vistrel Pair Second", which shows A and B; the other fixture
// faces also show C (glyph 3, a box to x 90); no face shows U+0E01. Codes 1 to 5 are A, C,
// U+0E01, C again and a word joiner.
FontDoc PairSecondDoc()
{
    const std::string to_unicode =
        "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange 5 beginbfchar "
        "<0001> <0041> <0002> <0043> <0003> <0E01> <0004> <0043> <0005> <2060> endbfchar "
        "endcmap";
    return FontDoc(
        "<< /Type /Font /Subtype /Type0 /BaseFont /VistrelPairSecond /Encoding "
        "/Identity-H /DescendantFonts [3 0 R] /ToUnicode 5 0 R >>",
        "", "", "",
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /VistrelPairSecond "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
         "/FontDescriptor 4 0 R >>",
         "<< /Type /FontDescriptor /FontName /VistrelPairSecond /Flags 32 >>",
         "<< /Length " + std::to_string(to_unicode.size()) + " >>\nstream\n" + to_unicode +
             "\nendstream"});
}

TEST_F(FontSubstTest, CharactersTheSystemFontLacksComeFromTheNextFaceThatShowsThem)
{
    FontDoc doc = PairSecondDoc();
    PDF::Font font = doc.OpenFont();
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    const struct {
        std::uint32_t code;
        double x_max;
        double y_min;
        bool missing;  // recorded by then
    } cases[] = {
        {1, 70, -40, false},  // A of the face itself (glyph 1)
        {2, 90, -80, false},  // C of another face (glyph 3)
        {3, 60, -20, true},   // the face's missing glyph (glyph 0)
        {4, 90, -80, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(font.GetGlyphPath(c.code, ops, points, false, nullptr)) << c.code;
        const auto [x_max, y_min] = FirstContourExtent(ops, points);
        EXPECT_DOUBLE_EQ(x_max, c.x_max) << c.code;
        EXPECT_DOUBLE_EQ(y_min, c.y_min) << c.code;
        EXPECT_EQ(doc.HasProblem(SDF::e_glyph_not_installed), c.missing) << c.code;
    }
    // A format character that no face shows draws nothing, not the missing glyph.
    FontDoc quiet = PairSecondDoc();
    PDF::Font other = quiet.OpenFont();
    EXPECT_FALSE(other.GetGlyphPath(5, ops, points, false, nullptr));
    EXPECT_FALSE(quiet.HasProblem(SDF::e_glyph_not_installed));
    LogFont lf;
    int alternative = -1;
    ASSERT_TRUE(PDF::FontSubst::MakeLogFont(*font.GetDescendant().GetImpl(), lf, alternative));
    EXPECT_EQ(Utf8(lf.face_name), "Vistrel Pair Second");
}

TEST_F(FontSubstTest, CidFontsTakeTheFileOfTheirCollection)
{
    FontRegistry::SetCollectionFile(FontRegistry::e_japan1, Path("part-alpha.ttf"));
    FontRegistry::SetCollectionFile(FontRegistry::e_japan2, Path("part-gamma.ttf"));
    FontRegistry::SetCollectionFile(FontRegistry::e_korea1, Path("glyphs-short.ttf"));
    for (const char* ordering : {"Japan1", "Japan2", "japan1", "Korea1"}) {
        FontDoc doc = CIDDoc("SomeCIDFont", ordering);
        PDF::Font font = doc.OpenFont();
        FontImpl* cid = font.GetDescendant().GetImpl();
        ASSERT_TRUE(cid->SelectSubstitute()) << ordering;
        EXPECT_EQ(cid->GetSubstKind(), FontImpl::e_subst_file) << ordering;
    }
    // A CID font without CIDSystemInfo cannot choose.
    FontDoc doc("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /FontDescriptor %D >>",
                "<< /Type /FontDescriptor /FontName /X /Flags 4 >>");
    PDF::Font font = doc.OpenFont();
    EXPECT_THROW(font.GetImpl()->SelectSubstitute(), Common::Exception);
}

TEST_F(FontSubstTest, SystemFontsDrawInAThousandUnitEmNarrowedToThePdfWidth)
{
    // Code 'A' of the fixture is a box from x 50 to 70, 40 high, with an advance of 510.
    struct Case {
        int width;
        double x1;
    } cases[] = {{1000, 70}, {510, 70}, {255, 35}};
    for (const Case& c : cases) {
        FontDoc doc = TrueTypeDoc("VistrelSans", 32, "", c.width);
        PDF::Font font = doc.OpenFont();
        std::vector<std::uint8_t> ops;
        std::vector<double> points;
        ASSERT_TRUE(font.GetGlyphPath('A', ops, points, true, nullptr)) << c.width;
        EXPECT_EQ(font.GetImpl()->GetSubstKind(), FontImpl::e_subst_system);
        ASSERT_GE(ops.size(), 5u);
        EXPECT_EQ(ops.front(), 1);
        EXPECT_EQ(ops.back(), 6);
        double x_min = 1e9, x_max = -1e9, y_min = 1e9;
        for (std::size_t i = 0; i < points.size(); i += 2) {
            x_min = std::min(x_min, points[i]);
            x_max = std::max(x_max, points[i]);
            y_min = std::min(y_min, points[i + 1]);
        }
        EXPECT_DOUBLE_EQ(x_max, c.x1) << c.width;
        EXPECT_DOUBLE_EQ(x_min, c.x1 * 50 / 70) << c.width;
        EXPECT_DOUBLE_EQ(y_min, -40);
        // A character the face lacks draws nothing.
        EXPECT_FALSE(font.GetGlyphPath('Z', ops, points, true, nullptr));
    }
}

TEST_F(FontSubstTest, AFamilyTheSystemLacksStillGetsAFaceOnce)
{
    FontDoc doc = TrueTypeDoc("NoSuchFamily", 32);
    PDF::Font font = doc.OpenFont();
    EXPECT_TRUE(font.GetImpl()->SelectSubstitute());
    EXPECT_EQ(font.GetImpl()->GetSubstKind(), FontImpl::e_subst_system);
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    // The fixture faces have 'A' and 'B'; whichever face the system picks serves 'B' or none.
    font.GetGlyphPath('B', ops, points, false, nullptr);
}

TEST(IsCMapAvailable, KnowsIdentityAndTheResourceDocument)
{
    EXPECT_TRUE(PDF::FontSubst::IsCMapAvailable("Identity-H"));
    EXPECT_TRUE(PDF::FontSubst::IsCMapAvailable("Identity-V"));
    EXPECT_FALSE(PDF::FontSubst::IsCMapAvailable(nullptr));
    Quintrel::LoadResourceDoc();
    if (!Quintrel::GetResourceDoc()) GTEST_SKIP() << "no resource document";
    EXPECT_TRUE(PDF::FontSubst::IsCMapAvailable("UniJIS-UCS2-H"));
    EXPECT_FALSE(PDF::FontSubst::IsCMapAvailable("No-Such-CMap"));
}

}  // namespace

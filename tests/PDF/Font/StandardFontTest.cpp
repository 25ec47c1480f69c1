// The standard 14 fonts: the records, the alias table, the Core 14 widths, the built-in resource
// document and the shared standard fonts drawn from it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontTables.h"
#include "PDF/Font/FontTestUtil.h"
#include "PDF/Font/GlyphList.h"
#include "PDF/Font/StdFontSingleton.h"
#include "PDF/Font/Type1Font.h"
#include "PDF/Quintrel.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn::test {
namespace {

using PDF::Font;
namespace Fnt = PDF::Fnt;

class StandardFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Quintrel::LoadResourceDoc();
        Fnt::InitBase14Metrics();
    }
};

TEST_F(StandardFonts, NamesAndAliases)
{
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"Arial,BoldItalic", 7}, {"Helvetica-BoldOblique", 7},
        {"Arial-Black", 14},     {"TimesNewRomanPS-BoldItalicMT", 3},
        {"CourierNew", 8},       {"Symbol,Italic", 12},
        {"ZapfDingbats", 13},    {"Times-Roman", 0},
        {"times-roman", 14},     {"", 14},
    };
    for (const auto& c : cases) EXPECT_EQ(Fnt::FindBase14Font(c.name), c.index) << c.name;
    EXPECT_EQ(Fnt::FindBase14Font(nullptr), Font::e_null);
    try {
        Fnt::GetBase14Font(14);
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "The font is not Standard Font");
    }
}

TEST_F(StandardFonts, RecordsAndWidths)
{
    const Fnt::Base14Font& helvetica = Fnt::GetBase14Font(4);
    EXPECT_STREQ(helvetica.name, "Helvetica");
    EXPECT_EQ(helvetica.ascent, 718);
    EXPECT_EQ(helvetica.bbox[2], 1000);
    const struct {
        int font;
        const char* glyph;
        double width;
    } cases[] = {
        {4, "a", 556},     {4, "space", 278}, {0, "space", 250}, {8, "a", 600},
        {11, "Euro", 600}, {12, "Euro", 750}, {13, "a1", 974},   {1, "A", 722},
    };
    for (const auto& c : cases) {
        double w = 0;
        EXPECT_TRUE(Fnt::GetBase14Width(Fnt::GetBase14Font(c.font), c.glyph, w)) << c.glyph;
        EXPECT_EQ(w, c.width) << c.font << " " << c.glyph;
    }
    double w = 0;
    EXPECT_FALSE(Fnt::GetBase14Width(helvetica, "nosuchglyph", w));
    // Entry counts of the Core 14 metrics.
    EXPECT_EQ(Fnt::data::k_base14_widths[0].size, 315u);
    EXPECT_EQ(Fnt::data::k_base14_widths[12].size, 190u);
    EXPECT_EQ(Fnt::data::k_base14_widths[13].size, 202u);
    EXPECT_EQ(Fnt::data::k_glyph_list_size, 4281u);
    EXPECT_EQ(Fnt::data::k_zapf_list_size, 201u);
}

// The tables of StandardEncoding and of the Symbol and ZapfDingbats encodings agree with the
// codes of the Core 14 metrics.
TEST_F(StandardFonts, EncodingsAgreeWithTheMetricsCodes)
{
    const struct {
        int font;
        const char* const* encoding;
    } cases[] = {{0, Fnt::k_standard_encoding},
                 {4, Fnt::k_standard_encoding},
                 {12, Fnt::k_symbol_encoding},
                 {13, Fnt::k_zapf_dingbats_encoding}};
    for (const auto& c : cases) {
        const char* by_code[256] = {};
        const Fnt::data::WidthList& list = Fnt::data::k_base14_widths[c.font];
        for (std::size_t i = 0; i < list.size; ++i)
            if (list.entries[i].code >= 0) by_code[list.entries[i].code] = list.entries[i].name;
        for (int code = 0; code < 256; ++code) {
            if (by_code[code] == nullptr || c.encoding[code] == nullptr) {
                EXPECT_EQ(by_code[code] == nullptr, c.encoding[code] == nullptr)
                    << c.font << " " << code;
            } else {
                EXPECT_STREQ(by_code[code], c.encoding[code]) << c.font << " " << code;
            }
        }
    }
}

TEST_F(StandardFonts, GlyphListLookups)
{
    std::uint16_t u = 0;
    EXPECT_TRUE(Fnt::LookupGlyphList("Euro", u));
    EXPECT_EQ(u, 0x20AC);
    EXPECT_TRUE(Fnt::LookupGlyphList("A", u));
    EXPECT_EQ(u, 0x41);
    EXPECT_FALSE(Fnt::LookupGlyphList("a1", u));
    EXPECT_TRUE(Fnt::LookupZapfList("a1", u));
    EXPECT_EQ(u, 0x2701);
    EXPECT_FALSE(Fnt::LookupZapfList("space", u));
    EXPECT_EQ(Fnt::ReplaceCorporateUse(0xF8E8), 0x00AE);
    EXPECT_EQ(Fnt::ReplaceCorporateUse(0xF8E9), 0x00A9);
    EXPECT_EQ(Fnt::ReplaceCorporateUse(0xF8EA), 0x2122);
    EXPECT_EQ(Fnt::ReplaceCorporateUse(0xF7EE), 0x00EE);
    EXPECT_EQ(Fnt::ReplaceCorporateUse(0xF731), 0x0031);  // oneoldstyle
    EXPECT_EQ(Fnt::ReplaceCorporateUse(0x0041), 0x0041);
}

TEST_F(StandardFonts, ResourceDocumentHoldsFontsAndCMaps)
{
    SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    ASSERT_NE(doc, nullptr);
    SDF::Obj* fonts = doc->GetTrailer()->FindObj("F");
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->Size(), 14u);
    SDF::Obj* cmaps = doc->GetTrailer()->FindObj("C");
    ASSERT_NE(cmaps, nullptr);
    for (const char* name : {"Adobe-Japan1-UCS2", "Adobe-GB1-UCS2", "Adobe-CNS1-UCS2",
                             "Adobe-Korea1-UCS2", "90ms-RKSJ-H", "UniGB-UTF16-V"})
        EXPECT_NE(cmaps->FindObj(name), nullptr) << name;
    SDF::Obj* courier = fonts->FindObj("Courier");
    ASSERT_NE(courier, nullptr);
    SDF::Obj* program = courier->FindObj("FontDescriptor")->FindObj("FontFile");
    ASSERT_NE(program, nullptr);
    EXPECT_GT(program->FindObj("Length2")->GetNumber(), 0);
}

TEST_F(StandardFonts, SingletonOutlines)
{
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    EXPECT_TRUE(Fnt::StdFontSingleton::GetGlyphPath(4, "A", ops, points, true, nullptr));
    EXPECT_FALSE(ops.empty());
    EXPECT_TRUE(Fnt::StdFontSingleton::GetGlyphPath(4, "space", ops, points, true, nullptr));
    EXPECT_TRUE(ops.empty());
    EXPECT_TRUE(points.empty());
    EXPECT_FALSE(Fnt::StdFontSingleton::GetGlyphPath(14, "A", ops, points, true, nullptr));
    EXPECT_EQ(Fnt::StdFontSingleton::GetUnitsPerEm(4), 1000);
    for (int i = 0; i < 14; ++i) {
        Fnt::Type1Font* font = Fnt::StdFontSingleton::GetFont(i);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->GetBase14Index(), i);
        EXPECT_TRUE(font->IsEmbedded());
    }
}

TEST_F(StandardFonts, NonEmbeddedHelveticaUsesTheCoreWidthsAndTheStandardOutlines)
{
    FontDoc doc("<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>");
    const Font font = doc.OpenFont();
    EXPECT_EQ(font.GetImpl()->GetBase14Index(), Font::e_helvetica_bold);
    EXPECT_EQ(font.GetWidth('a'), 556);
    EXPECT_EQ(font.GetWidth(32), 278);
    EXPECT_EQ(font.GetWidth(9), 278);  // white space without a glyph name
    EXPECT_EQ(font.GetWidth(1), 0);
    EXPECT_EQ(font.GetAscent(), 718);
    EXPECT_EQ(font.GetDescent(), -207);
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(font.GetGlyphPath('a', ops, points, true, nullptr));
    std::vector<std::uint8_t> std_ops;
    std::vector<double> std_points;
    Fnt::StdFontSingleton::GetGlyphPath(5, "a", std_ops, std_points, true, nullptr);
    EXPECT_EQ(ops, std_ops);
    EXPECT_EQ(points, std_points);
    EXPECT_EQ(font.GetImpl()->GetSubstKind(), PDF::FontImpl::e_subst_standard);
    EXPECT_EQ(font.GetUnitsPerEm(), 1000);
    std::uint16_t out[2];
    int count = 0;
    EXPECT_TRUE(font.MapToUnicode('a', out, 2, count));
    EXPECT_EQ(out[0], 'a');
}

TEST_F(StandardFonts, SymbolFontsTakeTheirBuiltInEncodings)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding "
        "/WinAnsiEncoding >>");
    const Font font = doc.OpenFont();
    EXPECT_STREQ(font.GetImpl()->GetEncoding()[33], "a1");
    EXPECT_EQ(font.GetWidth(33), 974);
    std::uint16_t out[2];
    int count = 0;
    EXPECT_TRUE(font.MapToUnicode(33, out, 2, count));
    EXPECT_EQ(out[0], 0x2701);
}

TEST_F(StandardFonts, NewStandardFontDictionaries)
{
    SDF::SDFDoc doc;
    const Font font = Font::Create(doc, Font::e_courier_bold);
    ASSERT_TRUE(font.IsNotNull());
    EXPECT_STREQ(font.GetName(), "Courier-Bold");
    EXPECT_STREQ(font.GetSDFObj()->FindObj("Encoding")->GetName(), "WinAnsiEncoding");
    EXPECT_EQ(font.GetWidth('i'), 600);
    EXPECT_STREQ(font.GetImpl()->GetEncoding()[128], "Euro");
    EXPECT_THROW(Font::Create(doc, Font::e_null), Common::Exception);
}

}  // namespace
}  // namespace mvn::test

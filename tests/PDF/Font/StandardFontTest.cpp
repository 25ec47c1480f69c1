// The standard 14 fonts: the records, the alias table, the Core 14 widths, the built-in resource
// document and the shared standard fonts drawn from it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Font.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/Encodings.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontTables.h"
#include "PDF/Font/GlyphList.h"
#include "PDF/Font/StdFontSingleton.h"
#include "PDF/Font/Type1Font.h"
#include "PDF/Function.h"
#include "PDF/Quintrel.h"
#include "SDF/DocCore.h"
#include "SDF/ErrorLog.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"
#include "Support/FontDoc.h"

namespace mvn::resource_doc {
// The bytes of the built-in resource document (generated at build time).
const unsigned char* Data();
// This length and the pointer from Data describe one buffer; both go to ExtBufInputFilter in
// ResourceDocumentOpensWithoutRepair, so they must come from the same build.
std::size_t Size();
}  // namespace mvn::resource_doc

namespace mvn::test {
namespace {

using PDF::Font;
namespace Fnt = PDF::Fnt;

// The tests share process-wide state, namely the resource document, the width tables and the
// singleton's fonts, which is set up once for the whole suite and not between tests. A test that
// frees some of it has to leave it usable again, because the order of the tests is not under its
// control.
class StandardFonts : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The tests below ask for widths, outlines and
    // the resource document without loading anything themselves.
    static void SetUpTestSuite()
    {
        Quintrel::LoadResourceDoc();
        Fnt::InitBase14Metrics();
    }
};

TEST_F(StandardFonts, NamesAndAliases)
{
    // Index 14 is one past the last standard font and means that no font matched. Matching is by
    // exact case ("Times-Roman" gives 0, "times-roman" gives 14), and a family or style word on
    // its own, such as "Times New" or "Bold", is not enough.
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"Arial,BoldItalic", 7},
        {"Helvetica-BoldOblique", 7},
        {"Arial-Black", 14},
        {"TimesNewRomanPS-BoldItalicMT", 3},
        {"CourierNew", 8},
        {"Symbol,Italic", 12},
        {"ZapfDingbats", 13},
        {"Times-Roman", 0},
        {"times-roman", 14},
        {"", 14},
        // Names written with spaces, with the other style separator, or with the style as
        // words of their own.
        {"Times New Roman", 0},
        {"Times New Roman,Bold", 1},
        {"Courier New", 8},
        {"Courier New-Bold Italic", 11},
        {"Helvetica,Oblique", 6},
        {"TimesNewRomanPS,BoldMT", 1},
        {"Arial Bold Italic", 7},
        {"Times New Roman Italic", 2},
        {"Arial Black", 14},
        {"Arial,Black", 14},
        {"Times New", 14},
        {" ", 14},
        {"Bold", 14},
        {"-Bold", 14},
    };
    for (const auto& c : cases) EXPECT_EQ(Fnt::FindBase14Font(c.name), c.index) << c.name;
    // A null name is a valid question with an answer of its own; the lookup must not read through
    // the pointer.
    EXPECT_EQ(Fnt::FindBase14Font(nullptr), Font::e_null);
    try {
        // Looking up a record with the no-match index raises, so a result of FindBase14Font has to
        // be tested before it is passed on. The try block is used instead of EXPECT_THROW because
        // the message is checked as well.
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
    // Widths are in thousandths of an em. The rows ask for one glyph name in different fonts, so a
    // lookup in the wrong font's table shows: "space" is 278 in font 4 but 250 in font 0, and
    // "Euro" is 600 in font 11 but 750 in font 12.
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
    // An unknown glyph name is reported through the return value, which keeps it apart from a
    // glyph whose width really is zero.
    double w = 0;
    EXPECT_FALSE(Fnt::GetBase14Width(helvetica, "nosuchglyph", w));
    // Entry counts of the Core 14 metrics.
    EXPECT_EQ(Fnt::data::k_base14_widths[0].size, 315u);
    // The sampled widths above would still pass if a regenerated table lost some entries; the
    // counts would not.
    EXPECT_EQ(Fnt::data::k_base14_widths[12].size, 190u);
    EXPECT_EQ(Fnt::data::k_base14_widths[13].size, 202u);
    EXPECT_EQ(Fnt::data::k_glyph_list_size, 4281u);
    EXPECT_EQ(Fnt::data::k_zapf_list_size, 201u);
}

// The width tables, built on a font's first request, follow the toolkit's stops and starts: none
// while stopped, each again after a start.
TEST_F(StandardFonts, WidthTablesFollowStopAndStart)
{
    // The second round frees tables that were themselves rebuilt, so it shows that the cycle can
    // be repeated. Each round ends started, which leaves the widths available to the tests that
    // run afterwards.
    for (int round = 0; round < 2; ++round) {
        Fnt::FreeBase14Metrics();
        double w = 0;
        EXPECT_FALSE(Fnt::GetBase14Width(Fnt::GetBase14Font(4), "a", w)) << round;
        Fnt::InitBase14Metrics();
        Fnt::InitBase14Metrics();  // twice: the tables built stay
        // Font 13 is asked for "a1" since its glyphs carry names of that kind, and the three
        // expected widths differ, so one font's table cannot pass for another's.
        for (int font : {4, 8, 13}) {
            // Cleared for each font, so that a width left by the previous lookup cannot satisfy
            // the comparison.
            w = 0;
            EXPECT_TRUE(Fnt::GetBase14Width(Fnt::GetBase14Font(font), font == 13 ? "a1" : "a", w));
            EXPECT_EQ(w, font == 4 ? 556 : font == 8 ? 600 : 974) << round << " " << font;
        }
    }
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
        // The metrics list is turned round here, from entries that hold a code to names indexed by
        // code. Codes that no entry claims stay null.
        const char* by_code[256] = {};
        const Fnt::data::WidthList& list = Fnt::data::k_base14_widths[c.font];
        // A negative code marks a glyph that the font's own encoding does not reach; it must be
        // skipped because the code is used as an array index.
        for (std::size_t i = 0; i < list.size; ++i)
            if (list.entries[i].code >= 0) by_code[list.entries[i].code] = list.entries[i].name;
        for (int code = 0; code < 256; ++code) {
            // When either side has no name the other must have none too: a code missing from both
            // passes, while a code missing from one fails. Only when both names exist are they
            // compared as text.
            if (by_code[code] == nullptr || c.encoding[code] == nullptr) {
                EXPECT_EQ(by_code[code] == nullptr, c.encoding[code] == nullptr)
                    << c.font << " " << code;
            } else {
                EXPECT_STREQ(by_code[code], c.encoding[code]) << c.font << " " << code;
            }
        }
    }
}

// The general list and the ZapfDingbats list are separate, and neither lookup falls back on the
// other: "a1" is found only in the second and "space" only in the first. A caller has to choose
// the list that suits the font.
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
    // The trailer of the resource document serves as its index: "F" leads to the fonts by name and
    // "C" to the CMaps by name.
    SDF::SDFDoc* doc = Quintrel::GetResourceDoc();
    ASSERT_NE(doc, nullptr);
    SDF::Obj* fonts = doc->GetTrailer()->FindObj("F");
    ASSERT_NE(fonts, nullptr);
    // One entry for each standard font index from 0 to 13.
    EXPECT_EQ(fonts->Size(), 14u);
    SDF::Obj* cmaps = doc->GetTrailer()->FindObj("C");
    ASSERT_NE(cmaps, nullptr);
    // The sample takes in the Unicode maps of four Asian character collections, a Shift-JIS
    // encoding and a vertical UTF-16 one, so a whole group left out of the build would be noticed.
    for (const char* name : {"Adobe-Japan1-UCS2", "Adobe-GB1-UCS2", "Adobe-CNS1-UCS2",
                             "Adobe-Korea1-UCS2", "90ms-RKSJ-H", "UniGB-UTF16-V"})
        EXPECT_NE(cmaps->FindObj(name), nullptr) << name;
    SDF::Obj* courier = fonts->FindObj("Courier");
    ASSERT_NE(courier, nullptr);
    SDF::Obj* program = courier->FindObj("FontDescriptor")->FindObj("FontFile");
    ASSERT_NE(program, nullptr);
    // In an embedded Type 1 program Length2 is the length of the encrypted portion, which holds
    // the glyph descriptions. A length of zero would mean a font file with nothing to draw.
    EXPECT_GT(program->FindObj("Length2")->GetNumber(), 0);
}

// Every program start opens the document: it must open from its cross-reference table, not be
// taken as damaged and rebuilt from a scan of its megabytes.
TEST_F(StandardFonts, ResourceDocumentOpensWithoutRepair)
{
    // A second document is opened straight from the bytes instead of taking the one Quintrel
    // holds, so the problem log read below speaks of this opening alone.
    SDF::SDFDoc doc(new Filters::ExtBufInputFilter(resource_doc::Data(), resource_doc::Size()),
                    false, 1);
    auto* log = dynamic_cast<SDF::ErrorLog*>(SDF::ProblemLogOf(doc.GetTrailer()));
    // Without a log the next check could not tell a clean opening from one that was not recorded,
    // so a missing log fails the test.
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->Has(SDF::e_needs_repair));
    // Fetching a CMap shows that objects can be reached through the table, not merely that the
    // header and trailer were accepted.
    EXPECT_NE(doc.GetTrailer()->FindObj("C")->FindObj("Identity-H"), nullptr);
}

// The return value says whether the glyph exists, not whether it has ink. The vectors are reused
// from call to call and are replaced, not appended to.
TEST_F(StandardFonts, SingletonOutlines)
{
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    EXPECT_TRUE(Fnt::StdFontSingleton::GetGlyphPath(4, "A", ops, points, true, nullptr));
    EXPECT_FALSE(ops.empty());
    // "space" succeeds with an empty outline. Both vectors still hold the outline of "A" at this
    // point, so the checks for emptiness also prove that old data is cleared.
    EXPECT_TRUE(Fnt::StdFontSingleton::GetGlyphPath(4, "space", ops, points, true, nullptr));
    EXPECT_TRUE(ops.empty());
    EXPECT_TRUE(points.empty());
    // Here an index past the last font gives false, where GetBase14Font raises an exception for
    // the same index.
    EXPECT_FALSE(Fnt::StdFontSingleton::GetGlyphPath(14, "A", ops, points, true, nullptr));
    EXPECT_EQ(Fnt::StdFontSingleton::GetUnitsPerEm(4), 1000);
    for (int i = 0; i < 14; ++i) {
        Fnt::Type1Font* font = Fnt::StdFontSingleton::GetFont(i);
        ASSERT_NE(font, nullptr);
        // Each shared font knows its own index. It also counts as embedded, which means its glyphs
        // come from its own program and not from a substitute.
        EXPECT_EQ(font->GetBase14Index(), i);
        EXPECT_TRUE(font->IsEmbedded());
    }
}

TEST_F(StandardFonts, NonEmbeddedHelveticaUsesTheCoreWidthsAndTheStandardOutlines)
{
    // The dictionary has no widths, descriptor or encoding, so everything checked below has to
    // come from the name. "Arial,Bold" is an alias of Helvetica-Bold.
    FontDoc doc("<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>");
    const Font font = doc.OpenFont();
    EXPECT_EQ(font.GetImpl()->GetBase14Index(), Font::e_helvetica_bold);
    // The regular Helvetica "a" is also 556 wide, so this line cannot tell the two weights apart;
    // the index above and the outline below do that.
    EXPECT_EQ(font.GetWidth('a'), 556);
    EXPECT_EQ(font.GetWidth(32), 278);
    EXPECT_EQ(font.GetWidth(9), 278);  // white space without a glyph name
    // Code 1 has no glyph and is not white space either, so it gets zero and not the width of a
    // space as code 9 does.
    EXPECT_EQ(font.GetWidth(1), 0);
    EXPECT_EQ(font.GetAscent(), 718);
    EXPECT_EQ(font.GetDescent(), -207);
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(font.GetGlyphPath('a', ops, points, true, nullptr));
    std::vector<std::uint8_t> std_ops;
    std::vector<double> std_points;
    // Index 5 is Helvetica-Bold. The points are compared exactly, without a tolerance, because
    // both outlines should come from the same program with the same scaling.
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

TEST_F(StandardFonts, NamesWithSpacesAreDrawnFromTheirStandardFont)
{
    // "Times New Roman,Bold" as a name object, with a descriptor and widths of its own: the
    // bold serif standard font draws it, not the system's guess for an unknown family.
    FontDoc doc(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Times#20New#20Roman,Bold /FirstChar 97 "
        "/LastChar 97 /Widths [500] /Encoding /WinAnsiEncoding /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /FontName /Times#20New#20Roman,Bold /Flags 32 >>");
    // In a name object #20 stands for a space, so the lookup receives "Times New Roman,Bold",
    // which is index 1.
    const Font font = doc.OpenFont();
    EXPECT_EQ(font.GetImpl()->GetBase14Index(), Font::e_times_bold);
    // Widths in the dictionary take precedence over the standard metrics. FirstChar is 97, the
    // code of "a", so its width is entry 0 of the array, 500. Only the outline is borrowed from
    // the standard font.
    EXPECT_EQ(font.GetWidth('a'), 500);
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(font.GetGlyphPath('a', ops, points, true, nullptr));
    EXPECT_EQ(font.GetImpl()->GetSubstKind(), PDF::FontImpl::e_subst_standard);
    std::vector<std::uint8_t> std_ops;
    std::vector<double> std_points;
    Fnt::StdFontSingleton::GetGlyphPath(Font::e_times_bold, "a", std_ops, std_points, true,
                                        nullptr);
    EXPECT_EQ(ops, std_ops);
    EXPECT_EQ(points, std_points);

    // A Type 1 font without descriptor or widths takes the standard metrics.
    FontDoc bare("<< /Type /Font /Subtype /Type1 /BaseFont /Courier#20New,Italic >>");
    const Font courier = bare.OpenFont();
    EXPECT_EQ(courier.GetImpl()->GetBase14Index(), Font::e_courier_oblique);
    EXPECT_EQ(courier.GetWidth('a'), 600);
}

// The dictionary asks for WinAnsiEncoding, where code 33 is an exclamation mark, but the font's
// own encoding must win. Code 33 then gives "a1", and that name leads to the width 974 and,
// through the ZapfDingbats list, to U+2701.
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
    // The new dictionary names its encoding explicitly, and WinAnsiEncoding is what makes code 128
    // the Euro sign further down.
    const Font font = Font::Create(doc, Font::e_courier_bold);
    ASSERT_TRUE(font.IsNotNull());
    EXPECT_STREQ(font.GetName(), "Courier-Bold");
    EXPECT_STREQ(font.GetSDFObj()->FindObj("Encoding")->GetName(), "WinAnsiEncoding");
    // Even a narrow letter has the 600 units of a fixed-pitch font.
    EXPECT_EQ(font.GetWidth('i'), 600);
    EXPECT_STREQ(font.GetImpl()->GetEncoding()[128], "Euro");
    // With no standard font selected there is nothing to build, and the call raises instead of
    // returning a null font.
    EXPECT_THROW(Font::Create(doc, Font::e_null), Common::Exception);
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// A glyph outline as contours of segments: 'L' (one point) or 'C' (three points), starting at
// the contour's first point; a last line back to the start is dropped (readers differ on it).
struct Contour {
    // The start point, in font units with y pointing up. It is kept outside the segments, so each
    // segment holds only the points that follow the current one.
    double x, y;
    std::vector<std::pair<char, std::vector<double>>> segments;
};
using Outline = std::vector<Contour>;

// Works in place and has to be applied to both outlines before Compare, which counts segments. A
// square drawn (0,0), (500,0), (500,700), (0,700), (0,0) keeps three lines, just as one whose
// reader leaves the last side to the closing operator.
void DropClosingLine(Outline& outline)
{
    for (Contour& c : outline) {
        // The test for an empty contour comes first because back() on an empty vector is
        // undefined. A closing curve is kept, since it has a shape even when it ends at the start.
        if (c.segments.empty() || c.segments.back().first != 'L') continue;
        const std::vector<double>& p = c.segments.back().second;
        if (std::abs(p[0] - c.x) <= 0.5 && std::abs(p[1] - c.y) <= 0.5) c.segments.pop_back();
    }
}

// Walks the operators with k as the position in the flat list of coordinates: a move or a line
// uses two, a cubic six. Path data has y pointing down, so y is negated to get back to font units.
// For example ops {1, 3} with points {0, 0, 2, -2, 4, -2, 6, 0} become a contour at the origin
// with one curve through (2,2), (4,2) to (6,0).
Outline FromPathData(const std::vector<std::uint8_t>& ops, const std::vector<double>& points)
{
    Outline outline;
    std::size_t k = 0;
    for (std::uint8_t op : ops) {
        if (op == 1) {
            outline.push_back(Contour{points[k], -points[k + 1], {}});
            k += 2;
        } else if (op == 2) {
            // Needs a contour to add to, so a move has to come before any line or curve. Other
            // operators, such as the close operator 6, take no coordinates and leave k alone.
            outline.back().segments.push_back({'L', {points[k], -points[k + 1]}});
            k += 2;
        } else if (op == 3) {
            outline.back().segments.push_back({'C',
                                               {points[k], -points[k + 1], points[k + 2],
                                                -points[k + 3], points[k + 4], -points[k + 5]}});
            k += 6;
        }
    }
    DropClosingLine(outline);
    return outline;
}

// Differences beyond 0.5 units, described; "" when the outlines agree.
std::string Compare(const Outline& a, const Outline& b)
{
    // The counts are compared before anything is indexed, since the loops run over the sizes of
    // the first outline and use the same indices in the second. The first difference found ends
    // the comparison.
    if (a.size() != b.size())
        return std::to_string(a.size()) + " contours against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x - b[i].x) > 0.5 || std::abs(a[i].y - b[i].y) > 0.5)
            return "contour " + std::to_string(i) + " starts elsewhere";
        if (a[i].segments.size() != b[i].segments.size())
            return "contour " + std::to_string(i) + ": " + std::to_string(a[i].segments.size()) +
                   " segments against " + std::to_string(b[i].segments.size());
        for (std::size_t s = 0; s < a[i].segments.size(); ++s) {
            const auto& sa = a[i].segments[s];
            const auto& sb = b[i].segments[s];
            // Equal kinds also mean equal numbers of coordinates, two or six, which the loop below
            // relies on.
            if (sa.first != sb.first)
                return "contour " + std::to_string(i) + " segment " + std::to_string(s) + " kind";
            for (std::size_t p = 0; p < sa.second.size(); ++p)
                if (std::abs(sa.second[p] - sb.second[p]) > 0.5)
                    return "contour " + std::to_string(i) + " segment " + std::to_string(s) + ": " +
                           std::to_string(sa.second[p]) + " against " +
                           std::to_string(sb.second[p]);
        }
    }
    return "";
}

// The outlines of the 14 standard programs against fontTools' own Type 1 reader (not
// FreeType), within half a unit.
TEST_F(StandardFonts, OutlinesMatchAnIndependentTypeOneReader)
{
    // The order is that of the standard font indices. The counter of "font" lines is used both
    // here and in GetFont, so swapping two names would compare one font's outlines with another's.
    static const char* const programs[14] = {"NimbusRoman-Regular",  "NimbusRoman-Bold",
                                             "NimbusRoman-Italic",   "NimbusRoman-BoldItalic",
                                             "NimbusSans-Regular",   "NimbusSans-Bold",
                                             "NimbusSans-Italic",    "NimbusSans-BoldItalic",
                                             "NimbusMonoPS-Regular", "NimbusMonoPS-Bold",
                                             "NimbusMonoPS-Italic",  "NimbusMonoPS-BoldItalic",
                                             "StandardSymbolsPS",    "D050000L"};
    std::string command =
        "/usr/bin/python3 " MVN_TEST_DATA_DIR "/../PDF/Font/fixtures/dump_type1_outlines.py";
    for (const char* p : programs)
        command += std::string(" /usr/share/fonts/X11/Type1/") + p + ".pfb";
    command += " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    // The output is read to its end before pclose, so the script is not left blocked on a full
    // pipe while this side waits for it to exit.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    if (pclose(pipe) != 0 || text.empty()) GTEST_SKIP() << "fontTools is not installed";

    // Starts at -1 so that the first "font" line makes it 0.
    int font = -1;
    int glyphs = 0;
    int differing = 0;
    std::string name;
    Outline theirs;
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    // Compares the glyph gathered so far. A glyph is known to be complete only when the next
    // header line arrives or the text ends, so this runs at both places, and it does nothing while
    // no glyph has been named.
    auto finish = [&] {
        if (font < 0 || name.empty()) return;
        ++glyphs;
        Fnt::Type1Font* std_font = Fnt::StdFontSingleton::GetFont(font);
        // Passing true asks for cubic segments, the only curves that FromPathData and the script's
        // text have in common.
        std_font->GetGlyphPath(name.c_str(), ops, points, true, nullptr);
        DropClosingLine(theirs);
        const std::string diff = Compare(FromPathData(ops, points), theirs);
        if (!diff.empty()) {
            ++differing;
            ADD_FAILURE() << programs[font] << " " << name << ": " << diff;
        }
    };
    std::istringstream lines(text);
    std::string line;
    // The text is one item to a line: "font", "glyph" with a name, then "M", "L" and "C" with
    // their coordinates for that glyph's contours.
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string word;
        f >> word;
        if (word == "font" || word == "glyph") {
            // Has to come before the outline is cleared and the font counter moves on, because it
            // still needs both for the previous glyph.
            finish();
            theirs.clear();
            if (word == "font") {
                ++font;
                // Without this the last glyph of the previous font would be compared a second
                // time, against the new font and with an empty outline, at the next "glyph" line.
                name.clear();
            } else {
                f >> name;
            }
        } else if (word == "M") {
            Contour c{0, 0, {}};
            f >> c.x >> c.y;
            theirs.push_back(c);
        } else if (word == "L" || word == "C") {
            // The letter decides how many numbers follow: two for the end of a line, six for two
            // control points and an end point.
            std::vector<double> p(word == "L" ? 2 : 6);
            for (double& v : p) f >> v;
            theirs.back().segments.push_back({word[0], p});
        }
    }
    // No header follows the last glyph, so it is compared here.
    finish();
    // The last index and the number of glyphs guard against a test that passes because the text
    // was cut short and little was compared.
    EXPECT_EQ(font, 13);
    EXPECT_GT(glyphs, 4000);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// Identity-H makes the code equal to the CID, and the font has neither an embedded program nor a
// ToUnicode map. The Unicode values can then only follow from the Adobe and Japan1 entries of
// CIDSystemInfo.
TEST_F(StandardFonts, ComposedFontWithoutToUnicodeReadsThePredefinedUnicodeMap)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type0 /BaseFont /KozMin /Encoding /Identity-H "
        "/DescendantFonts [3 0 R] >>",
        "", "", "",
        {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMin /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> "
         "/FontDescriptor 4 0 R >>",
         "<< /Type /FontDescriptor /Flags 4 >>"});
    const Font font = doc.OpenFont();
    std::uint16_t out[4];
    int count = 0;
    EXPECT_TRUE(font.MapToUnicode(34, out, 4, count));  // CID 34 is "A" in Adobe-Japan1
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(font.MapToUnicode(1125, out, 4, count));  // the first level-1 kanji
    EXPECT_EQ(out[0], 0x4E9C);
}

TEST_F(StandardFonts, FirstUseFromSeveralThreadsMakesTheFontsOnce)
{
    // Earlier tests may have made the shared fonts already; releasing them makes the threads below
    // meet the first use.
    Fnt::StdFontSingleton::Release();
    // Sized before the threads start, so that each writes to an element of its own and no vector
    // is resized under another thread.
    std::vector<std::vector<std::uint8_t>> ops(4);
    std::vector<std::vector<double>> points(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread asks for a different font, 4 to 7, and t is captured by value because
            // the loop goes on changing it.
            Fnt::StdFontSingleton::GetGlyphPath(4 + t, "B", ops[t], points[t], false, nullptr);
        });
    // The outlines may be read only after all the threads have ended.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_FALSE(ops[t].empty()) << t;
}

// The dictionary is valid both as a type 2 function and as a Type 1 font, so its contents alone
// give no reason to refuse it.
TEST_F(StandardFonts, AnotherResourceCachedForTheDictionaryIsRefused)
{
    FontDoc doc(
        "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 /Type /Font "
        "/Subtype /Type1 /BaseFont /Helvetica >>");
    SDF::Obj* dict = doc.Open();
    // Made first and kept alive, so that the dictionary is already taken by a function when the
    // font is asked for.
    const PDF::Function function(dict);
    try {
        Font font(dict);
        ADD_FAILURE();
    } catch (const Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Corrupt FNT");
        EXPECT_EQ(e.GetCondition(), "v");
    }
}

}  // namespace
}  // namespace mvn::test

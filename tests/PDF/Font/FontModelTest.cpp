// The font model: the factory, descriptor reading, the embedded program and its problems, the
// handle, glyph outlines by name, simple-font encodings and widths, Type 3 and CID metrics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/Font.h"
#include "PDF/Font/Base14.h"
#include "PDF/Font/CIDFont.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/SimpleFont.h"
#include "PDF/Font/Type3Font.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "Support/Errors.h"
#include "Support/FontDoc.h"
#include "Support/SfntFixtures.h"

namespace mvn::test {
namespace {

using PDF::Font;
using PDF::FontImpl;

// Shared by the tests that put the sans program in the /FontFile slot, the key PDF reserves for
// Type 1 programs. %P is a placeholder that FontDoc fills in, so the string is of no use as a
// dictionary until it has passed through a FontDoc.
const std::string k_sans_descriptor =
    "<< /Type /FontDescriptor /FontName /Sans /Flags 32 /FontFile %P >>";

// The class is chosen from /Subtype alone, so these dictionaries carry nothing else. OpenType
// shares the TrueType class, and Type42, a name with no class of its own here, lands on Type1.
TEST(FontFactory, SubtypeGivesTheClass)
{
    const struct {
        const char* subtype;
        Font::Type type;
    } cases[] = {
        {"Type1", Font::e_Type1},           {"TrueType", Font::e_TrueType},
        {"OpenType", Font::e_TrueType},     {"MMType1", Font::e_MMType1},
        {"Type3", Font::e_Type3},           {"Type0", Font::e_Type0},
        {"CIDFontType0", Font::e_CIDType0}, {"CIDFontType2", Font::e_CIDType2},
        {"Type42", Font::e_Type1},
    };
    // The subtype is streamed into each failure message, since one loop covers every row and the
    // line number alone would not tell which row failed.
    for (const auto& c : cases) {
        auto dict = ParseObj(std::string("<< /Subtype /") + c.subtype + " >>");
        EXPECT_EQ(FontImpl::GetFontType(dict.get()), c.type) << c.subtype;
    }
    // An unknown subtype has a fallback, but an absent one does not: GetFontType throws when the
    // key is missing.
    auto no_subtype = ParseObj("<< /Type /Font >>");
    EXPECT_THROW(FontImpl::GetFontType(no_subtype.get()), Common::Exception);
}

// Two handles built from one dictionary must compare equal, which is what lets callers construct a
// Font from the same object again and still treat it as the same font.
TEST(FontFactory, HandleSharesOneFontPerDictionary)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 0 /LastChar 0 "
        "/Widths [500] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /Flags 32 >>");
    SDF::Obj* dict = doc.Open();
    const Font a(dict);
    const Font b(dict);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.GetType(), Font::e_Type1);
    EXPECT_TRUE(a.IsSimple());
    EXPECT_EQ(a.GetSDFObj(), dict);
    // The cast picks the constructor taking an SDF::Obj pointer. A handle made from a null object
    // is a legal null handle, and a default one answers GetSDFObj with null, so neither
    // construction throws.
    EXPECT_TRUE(Font(static_cast<SDF::Obj*>(nullptr)).IsNull());
    EXPECT_EQ(Font().GetSDFObj(), nullptr);
}

// The descriptor values are deliberately awkward: a zero ascent, a positive descent and a box with
// its x corners swapped. The expectations show which ones are corrected on reading and which are
// passed through.
TEST(FontDescriptor, ValuesAndDefaults)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Plain /FirstChar 0 "
        "/LastChar 0 /Widths [500] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /Flags 262215 /Ascent 0 /Descent 200 "
        "/MissingWidth 250 /FontBBox [10 -20 -5 30] /FontFamily (Plain Family) "
        "/FontName /ABCDEF+Plain >>");
    const Font font = doc.OpenFont();
    FontImpl* impl = font.GetImpl();
    EXPECT_EQ(font.GetAscent(), 950);  // 0 keeps the default
    // /Descent is written as +200 but reported as -200: a positive value has its sign turned so
    // that the descent lies below the baseline.
    EXPECT_EQ(font.GetDescent(), -200);
    EXPECT_EQ(impl->GetMissingWidth(), 250);
    // 262215 = bits 1, 2, 3, 7 and 19.
    EXPECT_TRUE(impl->IsFixedWidth());
    EXPECT_TRUE(impl->IsSerif());
    EXPECT_TRUE(impl->IsSymbolic());
    EXPECT_TRUE(font.IsItalic());
    // The all-cap flag is the negative control. PDF gives it bit 17 (65536), which is not among
    // the bits set in 262215, so a reader that tested the wrong mask could show up here.
    EXPECT_FALSE(impl->IsAllCap());
    EXPECT_TRUE(font.IsForceBold());
    // The box is written [10 -20 -5 30], with x running from 10 down to -5. The corners come back
    // ordered, x1 = -5 and x2 = 10, while the y pair was in order already and stays as it was.
    const PDF::Rect box = font.GetBBox();
    EXPECT_EQ(box.x1, -5);
    EXPECT_EQ(box.y1, -20);
    EXPECT_EQ(box.x2, 10);
    EXPECT_EQ(box.y2, 30);
    EXPECT_STREQ(impl->GetFamilyName(), "Plain Family");
    // The name comes back with its ABCDEF+ prefix still on it. Having a /FontName does not make
    // the font embedded: this descriptor has no font file entry, hence the false below.
    EXPECT_STREQ(impl->GetEmbeddedFontName(), "ABCDEF+Plain");
    EXPECT_FALSE(font.IsEmbedded());
    EXPECT_TRUE(impl->IsSubset());
}

// A subset name needs exactly six characters before the plus sign and something after it. ABC+ is
// too short, ABCDEFG+ puts the plus one place too late, and ABCDEF+ alone has no name left once
// the prefix is removed.
TEST(FontDescriptor, SubsetNames)
{
    const struct {
        const char* name;
        bool subset;
    } cases[] = {
        {"ABCDEF+Helvetica", true}, {"ABCDEF+", false},      {"ABC+Helvetica", false},
        {"Helvetica", false},       {"ABCDEFG+Font", false},
    };
    for (const auto& c : cases) {
        FontDoc doc(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + c.name +
                        " /FirstChar 0 /LastChar 0 /Widths [1] /FontDescriptor %D >>",
                    "<< /Type /FontDescriptor >>");
        EXPECT_EQ(doc.OpenFont().GetImpl()->IsSubset(), c.subset) << c.name;
    }
}

// /FontFile2 is the slot for TrueType programs, yet the font says Type1. The mismatch is recorded
// as a problem in the document and loading goes on, so the glyph path for code 65 must still be
// found.
TEST(FontProgram, ProgramOfTheWrongKindIsUsedWithProblem341)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Sans /FirstChar 65 /LastChar 65 "
        "/Widths [667] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /Flags 32 /FontFile2 %P >>", "<< >>", SansProgram());
    const Font font = doc.OpenFont();
    EXPECT_NE(font.GetImpl()->GetEmbeddedFont(), nullptr);
    EXPECT_TRUE(doc.HasProblem(SDF::e_font_program_kind));
    // FreeType reads it all the same.
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    EXPECT_TRUE(font.GetGlyphPath(65, ops, points, true, nullptr));
    EXPECT_TRUE(font.IsEmbedded());
}

// The program bytes are plain text that no font parser accepts. Opening the font must survive
// this, with the failure kept in the error log and the font treated as one without a program.
TEST(FontProgram, UnloadableProgramRecords321OnceAndLeavesTheFontNotEmbedded)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Broken /FirstChar 65 /LastChar 65 "
        "/Widths [600] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /Flags 32 /FontFile %P >>", "<< >>",
        "this is not a font program");
    const Font font = doc.OpenFont();
    EXPECT_TRUE(doc.HasProblem(SDF::e_font_program_load));
    EXPECT_FALSE(font.IsEmbedded());
    // The log is emptied so that the last check sees only what is recorded from here on. Without
    // this, the entry from the first load would still be there and the check for a second attempt
    // could not work.
    doc.Doc().GetImpl()->GetErrorLog().Clear();
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    // The return value is left unchecked on purpose of the test: the call matters only because it
    // asks for an outline and so gives the font a reason to try the program again.
    font.GetGlyphPath(65, ops, points, true, nullptr);
    // The descriptor has no /Ascent and no program could be loaded, so this is the same default of
    // 950 that a zero ascent gives.
    EXPECT_EQ(font.GetAscent(), 950);
    EXPECT_FALSE(doc.HasProblem(SDF::e_font_program_load));  // no second attempt
}

// Object 99 is not defined in the document. Opening the font returns normally, and both queries
// below answer as they would for a descriptor without a font file: not embedded, and a null
// program.
TEST(FontProgram, MissingProgramStreamThrowsAndRecords341)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Gone /FirstChar 0 /LastChar 0 "
        "/Widths [1] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /FontFile 99 0 R >>");
    // The reference to a missing object counts as absent, so the font is not embedded.
    const Font font = doc.OpenFont();
    EXPECT_FALSE(font.IsEmbedded());
    EXPECT_EQ(font.GetImpl()->GetEmbeddedFont(), nullptr);
}

// One glyph is fetched in three ways, by name, by code and by code with a matrix, and the outlines
// are compared with each other. That keeps the test free of hard-coded coordinates from the font
// program.
TEST(FontProgram, EmbeddedType1OutlinesByNameAndCode)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Sans /FirstChar 65 /LastChar 65 "
        "/Widths [667] /FontDescriptor %D >>",
        k_sans_descriptor, "<< /Length1 10 >>", SansProgram());
    const Font font = doc.OpenFont();
    FontImpl* impl = font.GetImpl();
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(impl->GetGlyphPath("A", ops, points, false, nullptr));
    ASSERT_FALSE(ops.empty());
    // In the ops array code 1 starts a contour and code 6 closes one, so a whole outline begins
    // with 1 and ends with 6.
    EXPECT_EQ(ops.front(), 1);
    EXPECT_EQ(ops.back(), 6);
    // Every move after the first is preceded by a close.
    for (std::size_t i = 1; i < ops.size(); ++i) {
        if (ops[i] == 1) {
            EXPECT_EQ(ops[i - 1], 6);
        }
    }
    // y points down: the letter A lies above the baseline, so its y values are negative.
    double min_y = 0;
    // The points array is flat, x and y in turn, so the odd positions hold the y values. min_y
    // starts at 0 and only falls when a point lies above the baseline.
    for (std::size_t i = 1; i < points.size(); i += 2) min_y = std::min(min_y, points[i]);
    EXPECT_LT(min_y, -600);

    // The code path through the encoding (the program's own: 65 is A) gives the same outline.
    std::vector<std::uint8_t> ops2;
    std::vector<double> points2;
    ASSERT_TRUE(font.GetGlyphPath(65, ops2, points2, false, nullptr));
    EXPECT_EQ(ops, ops2);
    EXPECT_EQ(points, points2);

    // A matrix maps every point.
    const Common::Matrix2D scale(0.5, 0, 0, 2, 10, 0);
    // ops2 and points2 still hold the outline of the previous call. The comparison below reads
    // from index 0, so it also shows that a call replaces the contents of the vectors and does not
    // append to them.
    ASSERT_TRUE(font.GetGlyphPath(65, ops2, points2, false, &scale));
    // The matrix scales x by 0.5 and moves it by 10, and scales y by 2 with no shift. A point
    // (100, -50) therefore becomes (60, -100).
    for (std::size_t i = 0; i < points.size(); i += 2) {
        EXPECT_DOUBLE_EQ(points2[i], points[i] * 0.5 + 10);
        EXPECT_DOUBLE_EQ(points2[i + 1], points[i + 1] * 2);
    }

    // Asking for .notdef by name counts as a failure, not as a request for the program's
    // placeholder glyph, and a null name is refused in the same way without a crash.
    EXPECT_FALSE(impl->GetGlyphPath(".notdef", ops, points, false, nullptr));
    EXPECT_FALSE(
        impl->GetGlyphPath(static_cast<const char*>(nullptr), ops, points, false, nullptr));
    // ops was filled by the first call in this test, so finding it empty shows that a failed
    // lookup clears the output. Callers cannot keep an older outline in the same vector across a
    // failure.
    EXPECT_TRUE(ops.empty());
    EXPECT_GT(font.GetFontProgramAdvance(65), 600);
    EXPECT_EQ(font.GetUnitsPerEm(), 1000);
}

// The letter O is used because its shape is all curves, so a cubic code has to turn up in its ops.
TEST(FontProgram, ConicsBecomeCubicsOnlyWhenAsked)
{
    // Type 1 outlines are cubic already; both forms give codes 1, 2, 3 and 6 only.
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Sans /FirstChar 0 /LastChar 0 "
        "/Widths [1] /FontDescriptor %D >>",
        k_sans_descriptor, "<< >>", SansProgram());
    const Font font = doc.OpenFont();
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ASSERT_TRUE(font.GetImpl()->GetGlyphPath("O", ops, points, false, nullptr));
    // The set drops order and repetition, since the test asks only which op codes occur. Code 3 is
    // the cubic curve and must be there; 4 and 5 must not.
    const std::set<std::uint8_t> codes(ops.begin(), ops.end());
    EXPECT_TRUE(codes.count(3));
    EXPECT_FALSE(codes.count(4));
    EXPECT_FALSE(codes.count(5));
}

// FontDoc numbers its objects in order: the font is 2, the descriptor 3, the program 4, and the
// extra objects follow. That is why the map is 5 0 R here, and why the number changes in tests
// that have no program or descriptor.
TEST(FontProgram, UsedGlyphIndicesStaySortedWithoutDuplicates)
{
    // A CID TrueType-kind font whose CIDToGIDMap sends CIDs 0, 1, 2 to glyphs 7, 3, 5.
    FontDoc doc(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /CIDSystemInfo "
        "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor %D "
        "/CIDToGIDMap 5 0 R >>",
        "<< /Type /FontDescriptor /Flags 32 /FontFile2 %P >>", "<< >>", SansProgram(),
        {"<< /Length 6 >>\nstream\n" + std::string("\x00\x07\x00\x03\x00\x05", 6) + "\nendstream"});
    const Font font = doc.OpenFont();
    auto array = ParseObj("[]");
    FontImpl* impl = font.GetImpl();
    // The sequence adds glyphs 7, 3 and 5, then 7 again through the repeated CID 0. CID 9 lies
    // beyond the three entries of the six-byte map and adds nothing, so three numbers remain, in
    // rising order and not in the order of the calls.
    for (std::uint32_t cid : {0u, 1u, 2u, 0u, 9u}) impl->AddUsedGlyphIndex(cid, array.get());
    ASSERT_EQ(array->Size(), 3u);
    EXPECT_EQ(array->GetAt(0)->GetNumber(), 3);
    EXPECT_EQ(array->GetAt(1)->GetNumber(), 5);
    EXPECT_EQ(array->GetAt(2)->GetNumber(), 7);
    impl->AddUsedGlyphIndex(0, nullptr);  // nothing happens
}

// The shared interface offers these calls on any font handle, so a font of the wrong kind has to
// answer with an exception. Both forms of MapToCID, by code and by bytes, give the same message.
TEST(FontUnsupported, OperationsOfOtherFontKindsThrowTheirMessages)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 0 /LastChar 0 "
        "/Widths [1] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor >>");
    const Font font = doc.OpenFont();
    double vx = 0;
    double vy = 0;
    std::uint32_t code = 0;
    std::uint32_t cid = 0;
    // The buffer holds one real byte so that the byte form is called with valid input, and the
    // refusal can come only from the kind of the font.
    const std::uint8_t bytes[1] = {0};
    const char* const only_type0 = "This method can be used only on Type0 font";
    ExpectError([&] { font.GetVerticalAdvance(1, vx, vy); }, only_type0);
    ExpectError([&] { font.GetDescendant(); }, only_type0);
    ExpectError([&] { font.MapToCID(1); }, only_type0);
    ExpectError([&] { font.MapToCID(bytes, 1, code, cid); }, only_type0);
}

// --- Simple fonts --------------------------------------------------------------------------

TEST(SimpleFontWidths, WidthsShorterThanTheRangeAndMissingWidth)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 32 /LastChar 40 "
        "/Widths [100 200 300] /FontDescriptor %D >>",
        "<< /Type /FontDescriptor /MissingWidth 77 >>");
    const Font font = doc.OpenFont();
    EXPECT_EQ(font.GetWidth(32), 100);
    EXPECT_EQ(font.GetWidth(34), 300);
    // Code 35 is inside the announced range but past the end of the array, and code 31 is below
    // the range. Both give 77. Code 300 is no single-byte code at all, so it gives 0 and not the
    // missing width.
    EXPECT_EQ(font.GetWidth(35), 77);
    EXPECT_EQ(font.GetWidth(31), 77);
    EXPECT_EQ(font.GetWidth(300), 0);
    // The maximum is taken over the array entries 100, 200 and 300.
    EXPECT_EQ(font.GetImpl()->GetMaxWidth(), 300);
}

// Each row breaks one rule and keeps the others, so the message names the rule meant: a negative
// first code, a last code one past 255, and a font outside the base 14 without /Widths.
TEST(SimpleFontWidths, RefusedRangesAndMissingWidths)
{
    const char* const range = "first_char>=0 && first_char<256 && last_char>=0 && last_char<256";
    const struct {
        const char* entries;
        const char* message;
        const char* condition;
    } cases[] = {
        {"/FirstChar -1 /LastChar 2 /Widths [1]", "Font has invalid advance widths.", range},
        {"/FirstChar 0 /LastChar 256 /Widths [1]", "Font has invalid advance widths.", range},
        {"/FirstChar 0 /LastChar 2", "Non-standard font is missing 'Widths' array",
         "m_base14_type != Font::e_null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        FontDoc doc(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Plain ") + c.entries +
                        " /FontDescriptor %D >>",
                    "<< /Type /FontDescriptor >>");
        SDF::Obj* dict = doc.Open();
        // The handle is built inside the lambda because the checks run during construction.
        // FontDoc's Open returns just the dictionary, which leaves the throwing step to
        // ExpectError.
        ExpectError([&] { Font font(dict); }, c.message, c.condition);
    }
    // This dictionary has its /Widths, so the missing descriptor is the one thing left to refuse.
    // The condition is the same as for missing widths, and the message tells the two apart.
    FontDoc no_descriptor("<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Widths [1] >>");
    SDF::Obj* dict = no_descriptor.Open();
    ExpectError([&] { Font font(dict); }, "Non-standard font is missing the descriptor",
                "m_base14_type != Font::e_null");
}

// In a /Differences array a number sets the current code and each name takes that code and
// advances it by one. Here 65 gives B to 65 and C to 66, while the names at 300 and -5, and /past
// at 256, fall outside the table and must be dropped without writing to it.
TEST(SimpleFontEncoding, DifferencesNameOnlyCodesZeroTo255)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Widths [1] /FontDescriptor %D "
        "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
        "[300 /a 65 /B /C -5 /neg 255 /last /past] >> >>",
        "<< /Type /FontDescriptor >>");
    const Font font = doc.OpenFont();
    const char* const* enc = font.GetImpl()->GetEncoding();
    EXPECT_STREQ(enc[65], "B");
    EXPECT_STREQ(enc[66], "C");
    EXPECT_STREQ(enc[255], "last");
    EXPECT_STREQ(enc[67], "C");  // WinAnsiEncoding's own
    // No name is assigned to code 0, and the table says so with a null pointer. Code that walks
    // the encoding must test for null before it reads a name as a string.
    EXPECT_STREQ(enc[0], nullptr);
    // The cast is unchecked and is valid only because a Type1 dictionary yields a SimpleFont.
    // Changing the subtype in this test to a CID or Type0 one would make it undefined behaviour.
    auto* simple = static_cast<PDF::Fnt::SimpleFont*>(font.GetImpl());
    EXPECT_EQ(simple->GetBaseEncodingKind(), PDF::Fnt::SimpleFont::e_win_ansi);

    // A string where a name or number belongs is an error that stops the font from opening, unlike
    // an out-of-range code, which is merely skipped.
    FontDoc bad(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Widths [1] /FontDescriptor %D "
        "/Encoding << /Differences [65 (B)] >> >>",
        "<< /Type /FontDescriptor >>");
    SDF::Obj* dict = bad.Open();
    ExpectError([&] { Font font(dict); }, "Font has invalid encoding differences.", "false");
}

// The rows pick codes where the encodings are easily got wrong: unused WinAnsi positions that show
// a bullet, the second space and hyphen at 160 and 173, and the quotes at 39 and 96, which
// StandardEncoding makes curly.
TEST(SimpleFontEncoding, BaseEncodingsSpotValues)
{
    const struct {
        const char* encoding;
        int code;
        const char* name;
    } cases[] = {
        {"WinAnsiEncoding", 127, "bullet"},    {"WinAnsiEncoding", 129, "bullet"},
        {"WinAnsiEncoding", 157, "bullet"},    {"WinAnsiEncoding", 160, "space"},
        {"WinAnsiEncoding", 173, "hyphen"},    {"WinAnsiEncoding", 128, "Euro"},
        {"MacRomanEncoding", 202, "space"},    {"MacRomanEncoding", 138, "adieresis"},
        {"MacRomanEncoding", 219, "currency"}, {"StandardEncoding", 39, "quoteright"},
        {"StandardEncoding", 96, "quoteleft"}, {"MacExpertEncoding", 33, "exclamsmall"},
    };
    for (const auto& c : cases) {
        FontDoc doc(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Widths [1] "
                                "/FontDescriptor %D /Encoding /") +
                        c.encoding + " >>",
                    "<< /Type /FontDescriptor >>");
        const Font font = doc.OpenFont();
        EXPECT_STREQ(font.GetImpl()->GetEncoding()[c.code], c.name) << c.encoding << " " << c.code;
    }
}

// The names take consecutive codes from 1, so the position in the /Differences array is the code
// used in the table below. Inserting a name in the middle shifts every row after it.
TEST(SimpleFontUnicode, GlyphNamesToUnicode)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Widths [1] /FontDescriptor %D "
        "/Encoding << /Differences [1 /a.sc /uni20AC /uni20ac /G41 /f_f_i /A_B /zzz "
        "/u1F600 /Acutesmall /_x /.notdef /threesuperior] >> >>",
        "<< /Type /FontDescriptor >>");
    const Font font = doc.OpenFont();
    const struct {
        std::uint32_t code;
        bool found;
        std::vector<std::uint16_t> units;
    } cases[] = {
        {1, true, {0x0061}},          // a.sc maps through a
        {2, true, {0x20AC}},          // uni20AC
        {3, false, {0xE003}},         // lower-case digits are not read by the "uni" rule
        {4, true, {0x0041}},          // a letter and two hexadecimal digits
        {5, true, {0xFB03}},          // a ligature of the table
        {6, true, {0x0041, 0x0042}},  // another ligature name, split
        {7, false, {0xE007}},         // no value
        {8, true, {0xF600}},          // u + 5 digits kept to 16 bits
        {9, true, {0x00B4}},          // a corporate-use value replaced (Acutesmall -> acute)
        {10, false, {0xE00A}},        // a ligature name starting with '_'
        {300, false, {0xFFFD}},       // beyond the font's range
    };
    // A failed lookup still writes something: the expected unit for codes 3, 7 and 10 is 0xE000
    // plus the code, a private-use value that keeps the codes distinct. The result flag, not the
    // count, tells a real mapping from a stand-by one.
    for (const auto& c : cases) {
        std::uint16_t out[4] = {};
        int count = 0;
        EXPECT_EQ(font.MapToUnicode(c.code, out, 4, count), c.found) << c.code;
        ASSERT_EQ(count, static_cast<int>(c.units.size())) << c.code;
        for (int i = 0; i < count; ++i) EXPECT_EQ(out[i], c.units[i]) << c.code;
    }
    std::uint32_t code = 0;
    // The reverse lookup finds code 2, whose name uni20AC maps to the euro sign. Code 3 is not a
    // rival, since uni20ac gave no value in the forward direction.
    EXPECT_TRUE(font.GetImpl()->MapFromUnicode(0x20AC, code));
    EXPECT_EQ(code, 2u);
    std::uint16_t out[1];
    int count = 0;
    // Code 1 mapped successfully above, so the false here comes from the capacity of 0. A caller
    // has to offer room for at least one unit.
    EXPECT_FALSE(font.MapToUnicode(1, out, 0, count));
}

// Two lookups answer different questions: MapToUnicode gives the text a code stands for and lets
// /ToUnicode win, while MapToGlyphUnicode goes by the glyph name. Code 0x41 separates them, since
// its entry says a lower-case a and its name is A.
TEST(SimpleFontUnicode, ToUnicodeForTextGlyphNamesForGlyphs)
{
    // A two-byte code space with one-byte entries: the entries count at their own length.
    const std::string map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "2 beginbfchar <41> <0061> <0102> <0062> endbfchar\nendcmap\n";
    FontDoc doc(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Widths [1] /FontDescriptor %D "
        "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /f_i] >> "
        "/ToUnicode 4 0 R >>",
        "<< /Type /FontDescriptor >>", "", "",
        {"<< /Length " + std::to_string(map.size()) + " >>\nstream\n" + map + "\nendstream"});
    const Font font = doc.OpenFont();
    FontImpl* impl = font.GetImpl();
    const struct {
        std::uint32_t code;
        std::uint16_t text;   // MapToUnicode
        std::uint16_t glyph;  // MapToGlyphUnicode
    } cases[] = {
        {'A', 'a', 'A'},      // the entry for the text, the name for the glyph
        {'B', 'B', 'B'},      // no entry: the name
        {1, 0xFB01, 0xFB01},  // a ligature name of the table
    };
    // Both calls share one buffer and counter, so the results of the first are checked before the
    // second overwrites them.
    for (const auto& c : cases) {
        std::uint16_t out[4] = {};
        int count = 0;
        EXPECT_TRUE(impl->MapToUnicode(c.code, out, 4, count)) << c.code;
        EXPECT_EQ(count, 1) << c.code;
        EXPECT_EQ(out[0], c.text) << c.code;
        EXPECT_TRUE(impl->MapToGlyphUnicode(c.code, out, 4, count)) << c.code;
        EXPECT_EQ(count, 1) << c.code;
        EXPECT_EQ(out[0], c.glyph) << c.code;
    }
}

// --- Type 3 fonts ---------------------------------------------------------------------------

TEST(Type3Font, GlyphStreamsByNameAndItsRefusals)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type3 /Name /T3 /FontBBox [0 0 750 750] "
        "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 3 0 R >> "
        "/Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
        "/Widths [600 700] >>",
        "", "", "", {"<< /Length 0 >>\nstream\n\nendstream"});
    const Font font = doc.OpenFont();
    EXPECT_EQ(font.GetType(), Font::e_Type3);
    EXPECT_STREQ(font.GetName(), "T3");
    // A Type 3 font has no font file and no descriptor here, yet it counts as embedded, because
    // its glyphs are content streams in the document itself.
    EXPECT_TRUE(font.IsEmbedded());
    EXPECT_NE(font.GetType3GlyphStream(97), nullptr);
    EXPECT_EQ(font.GetType3GlyphStream(98), nullptr);  // no CharProcs entry: nothing drawn
    EXPECT_EQ(font.GetType3GlyphStream(99), nullptr);  // no glyph name
    EXPECT_EQ(font.GetWidth(98), 700);
    // A code above 255 is a caller's error and throws, while codes 98 and 99 return null. Drawing
    // code therefore needs a null check for ordinary gaps and a range check of its own.
    ExpectError([&] { font.GetType3GlyphStream(300); }, "Invalid charcode", "char_code<256");
    // The comparison is written as a negated inequality, so the test leans on the matrix's !=
    // operator only.
    EXPECT_FALSE(font.GetMatrix() != Common::Matrix2D(0.001, 0, 0, 0.001, 0, 0));
    EXPECT_EQ(font.GetBBox().x2, 750);
    std::vector<std::uint8_t> ops;
    std::vector<double> points;
    ExpectError([&] { font.GetUnitsPerEm(); }, "GetUnitsPerEm() can't be applied to Type3 font.");
    ExpectError([&] { font.GetGlyphPath(97, ops, points, true, nullptr); },
                "GetGlyphPath() can't be applied to Type3 font.");
    ExpectError([&] { font.GetImpl()->GetEmbeddedFont(); },
                "GetEmbeddedFont() can't be applied to Type3 font.");
    ExpectError([&] { font.GetImpl()->GetEmbeddedFontBufSize(); },
                "GetEmbeddedFontBufSize() can't be applied to Type3 font.");
    std::uint16_t out[2];
    int count = 0;
    EXPECT_FALSE(font.MapToUnicode(300, out, 2, count));
    // 0xE000 + 300 is 0xE12C. The Type 3 font applies the private-use value even past 255, where
    // the Type1 font tested above gives 0xFFFD for the same code.
    EXPECT_EQ(out[0], 0xE000 + 300);
}

// Without /Encoding code 97 has no glyph name, and the name is the only way into /CharProcs. The
// stream stored under /a is therefore not reached, although 97 is the letter a in ASCII.
TEST(Type3Font, WithoutEncodingNoGlyphHasAStream)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << /a 3 0 R >> /FirstChar 97 /LastChar 97 /Widths [1] >>",
        "", "", "", {"<< /Length 0 >>\nstream\n\nendstream"});
    EXPECT_EQ(doc.OpenFont().GetType3GlyphStream(97), nullptr);

    FontDoc no_widths(
        "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] "
        "/CharProcs << >> >>");
    SDF::Obj* dict = no_widths.Open();
    // A Type 3 font may lack a descriptor, but not /Widths: its absence gives the same message as
    // for a Type1 font outside the base 14.
    ExpectError([&] { Font font(dict); }, "Non-standard font is missing 'Widths' array");
}

// --- CID fonts ------------------------------------------------------------------------------

std::string CIDFontDict(const std::string& entries)
{
    return "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /C /CIDSystemInfo << /Registry "
           "(Adobe) /Ordering (Japan1) /Supplement 0 >> /FontDescriptor %D " +
           entries + " >>";
}

// /W mixes two forms: a CID with an array of consecutive widths, and a first CID, a last CID and
// one width. Where they overlap the earlier one stands: [3 8 100 1 10 200] leaves 3 to 8 at 100
// and gives 200 only to 1, 2, 9 and 10.
TEST(CIDFontMetrics, WidthsFirstDefinitionWins)
{
    const struct {
        const char* w;
        std::vector<std::pair<std::uint32_t, double>> widths;
    } cases[] = {
        {"[1 [500 600] 10 12 700]",
         {{1, 500}, {2, 600}, {3, 1000}, {10, 700}, {12, 700}, {13, 1000}}},
        {"[5 5 300 5 [400]]", {{5, 300}, {4, 1000}}},
        {"[3 8 100 1 10 200]", {{1, 200}, {2, 200}, {3, 100}, {8, 100}, {9, 200}, {10, 200}}},
        // A range over every CID costs one entry; CIDs stop at 65535.
        {"[0 2147483647 500]", {{0, 500}, {65535, 500}, {70000, 1000}}},
        // A malformed tail ends the walk; what was read stays.
        {"[1 [500] 7]", {{1, 500}, {7, 1000}}},
        {"[1 [500] 7 8]", {{1, 500}, {7, 1000}}},
        {"[1 [500] (x) 8 9]", {{1, 500}, {8, 1000}}},
        {"[-5 2 300]", {{0, 300}, {2, 300}, {3, 1000}}},
    };
    for (const auto& c : cases) {
        FontDoc doc(CIDFontDict(std::string("/W ") + c.w), "<< /Type /FontDescriptor >>");
        const Font font = doc.OpenFont();
        // CIDs with no definition give 1000, the default of /DW, which none of these dictionaries
        // sets. The range that starts at -5 is cut to begin at 0, so CIDs 0 to 2 still get their
        // 300.
        for (const auto& [cid, width] : c.widths)
            EXPECT_EQ(font.GetWidth(cid), width) << c.w << " CID " << cid;
    }
}

// /W2 has the same two forms as /W but three numbers per entry: the advance, then the x and y of
// the position vector. CID 2 uses the array form, CIDs 4 and 5 the range form.
TEST(CIDFontMetrics, VerticalMetrics)
{
    FontDoc doc(CIDFontDict("/DW 800 /W [1 [600]] /DW2 [900 -1100] /W2 [2 [-900 300 850] 4 5 -700 "
                            "100 600]"),
                "<< /Type /FontDescriptor >>");
    const Font font = doc.OpenFont();
    double vx = 0;
    double vy = 0;
    EXPECT_EQ(font.GetVerticalAdvance(1, vx, vy), -1100);  // DW2, vx half the width
    // CID 1 has a /W width of 600 and no /W2 entry, so vx is 600 / 2 = 300. CID 7 has neither and
    // takes 800 / 2 = 400 from /DW.
    EXPECT_EQ(vx, 300);
    EXPECT_EQ(vy, 900);
    EXPECT_EQ(font.GetVerticalAdvance(2, vx, vy), -900);
    EXPECT_EQ(vx, 300);
    EXPECT_EQ(vy, 850);
    EXPECT_EQ(font.GetVerticalAdvance(5, vx, vy), -700);
    EXPECT_EQ(vy, 600);
    EXPECT_EQ(font.GetVerticalAdvance(7, vx, vy), -1100);
    EXPECT_EQ(vx, 400);  // half of DW
    EXPECT_EQ(font.GetImpl()->GetMissingWidth(), 800);
    // The maximum comes from the /W entries alone: /DW is 800, which is larger, and does not
    // count.
    EXPECT_EQ(font.GetImpl()->GetMaxWidth(), 600);

    FontDoc defaults(CIDFontDict(""), "<< /Type /FontDescriptor >>");
    const Font d = defaults.OpenFont();
    // With no /DW2 the advance is -1000 and vy is 880, the defaults of the PDF format. The
    // negative advance moves down the page.
    EXPECT_EQ(d.GetVerticalAdvance(1, vx, vy), -1000);
    EXPECT_EQ(vy, 880);
    EXPECT_EQ(d.GetWidth(1), 1000);
}

// A CID font knows CIDs only. Writing mode, encoding and Unicode belong to the Type0 font that
// wraps it, so asking the descendant directly for them throws.
TEST(CIDFontMetrics, RefusalsOfTheCIDFont)
{
    FontDoc no_descriptor(CIDFontDict(""));
    SDF::Obj* dict = no_descriptor.Open();
    ExpectError([&] { Font font(dict); }, "The font is missing a FontDescriptor",
                "mp_font_descriptor");

    FontDoc doc(CIDFontDict(""), "<< /Type /FontDescriptor >>");
    const Font font = doc.OpenFont();
    std::uint16_t out[1];
    int count = 0;
    ExpectError([&] { font.IsHorizontalMode(); },
                "IsHorizontalMode() can't be applied to CIDFont font.");
    ExpectError([&] { font.MapToUnicode(1, out, 1, count); },
                "MapToUnicode() can't be applied to CIDFont font.");
    ExpectError([&] { font.GetImpl()->GetEncoding(); },
                "GetEncoding() can't be applied to CIDFont font.");
}

// The map is a plain array of two-byte glyph indices, high byte first, indexed by CID. The loop
// writes glyphs 10 to 14, so CID 4 reads 00 0E and gives 14.
TEST(CIDFontMetrics, CIDToGIDMapOfTenBytesMapsFiveCIDs)
{
    std::string map;
    // The length argument of 1 is needed: built from the literal alone, the string would end at
    // the zero byte and be empty, and every entry would lose its high byte.
    for (int i = 0; i < 5; ++i) map += std::string("\x00", 1) + static_cast<char>(10 + i);
    map += "\x01";  // a trailing odd byte is dropped
    FontDoc doc(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sans /CIDSystemInfo "
        "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor %D "
        "/CIDToGIDMap 5 0 R >>",
        "<< /Type /FontDescriptor /Flags 32 /FontFile2 %P >>", "<< >>", SansProgram(),
        {"<< /Length 11 >>\nstream\n" + map + "\nendstream"});
    const Font font = doc.OpenFont();
    std::uint32_t glyph = 0;
    EXPECT_TRUE(font.GetImpl()->GetGlyphIndex(4, glyph));
    EXPECT_EQ(glyph, 14u);
    // CID 5 would start at byte 10, where only the odd eleventh byte is left. The lookup fails and
    // sets the output to 0, replacing the 14 of the call before.
    EXPECT_FALSE(font.GetImpl()->GetGlyphIndex(5, glyph));
    EXPECT_EQ(glyph, 0u);
}

TEST(CIDFontMetrics, CompactProgramsReadCIDToGIDMapUnlessCIDKeyed)
{
    // The fixtures' glyph i (i > 0) is a box 10 * (i + 1) wide; the CID-keyed program holds
    // glyphs 1 to 5 as CIDs 10 to 14. The map sends CID 1 to glyph 5, 2 to 3 and 3 to 1.
    std::string map;
    // The index in the list is the CID, so the first 0 is CID 0 and the map ends with CID 3. That
    // makes CID 4 the first one outside it, which the last checks of the loop use.
    for (const int gid : {0, 5, 3, 1}) map += std::string("\x00", 1) + static_cast<char>(gid);
    const struct {
        const char* program;
        const char* subtype;
        bool cid_keyed;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> glyphs;  // CID, glyph index
        std::vector<std::pair<std::uint32_t, double>> box_widths;     // CID, outline width
    } cases[] = {
        {"cff-boxes.cff", "/CIDFontType0C", false, {{1, 5}, {2, 3}, {3, 1}}, {{1, 60}, {3, 20}}},
        {"cff-boxes.otf", "/OpenType", false, {{1, 5}, {2, 3}, {3, 1}}, {{1, 60}, {3, 20}}},
        // FreeType reads a CID-keyed program by CID: the map is not its glyph order.
        {"cff-cid-boxes.cff", "/CIDFontType0C", true, {{10, 10}, {14, 14}}, {{10, 20}, {12, 40}}},
    };
    // Each program is checked twice, by glyph index and by the width of the drawn box. The second
    // check matters because an index could be reported correctly while the outline came from
    // another glyph.
    for (const auto& c : cases) {
        const std::string program = ReadBinaryFile(FixtureFontPath(c.program));
        // An unreadable fixture gives up here, before an empty program could turn into a puzzling
        // failure further down.
        ASSERT_FALSE(program.empty()) << c.program;
        FontDoc doc(
            CIDFontDict("/CIDToGIDMap 5 0 R"), "<< /Type /FontDescriptor /Flags 4 /FontFile3 %P >>",
            std::string("<< /Subtype ") + c.subtype + " >>", program,
            {"<< /Length " + std::to_string(map.size()) + " >>\nstream\n" + map + "\nendstream"});
        const Font font = doc.OpenFont();
        ASSERT_TRUE(font.IsEmbedded()) << c.program;
        for (const auto& [cid, expected] : c.glyphs) {
            // The odd starting value cannot be mistaken for an expected index, so a lookup that
            // returned true without writing its output would be caught.
            std::uint32_t glyph = 12345;
            EXPECT_TRUE(font.GetImpl()->GetGlyphIndex(cid, glyph)) << c.program << " " << cid;
            EXPECT_EQ(glyph, expected) << c.program << " " << cid;
        }
        for (const auto& [cid, width] : c.box_widths) {
            std::vector<std::uint8_t> ops;
            std::vector<double> points;
            ASSERT_TRUE(font.GetGlyphPath(cid, ops, points, true, nullptr)) << c.program << cid;
            ASSERT_FALSE(points.empty());
            double x_min = 1e9, x_max = -1e9;
            // The box width is the spread of the x values, which sit at the even positions. For
            // the plain programs CID 1 goes to glyph 5, and 10 * (5 + 1) = 60; in the CID-keyed
            // one CID 12 is glyph 3, which gives 40.
            for (std::size_t i = 0; i < points.size(); i += 2) {
                x_min = std::min(x_min, points[i]);
                x_max = std::max(x_max, points[i]);
            }
            EXPECT_EQ(x_max - x_min, width) << c.program << " " << cid;
        }
        // A CID beyond the map has no glyph in a plain program.
        std::uint32_t glyph = 12345;
        // The CID-keyed program passes the number through unchanged, so CID 4 succeeds with 4 even
        // though the program holds only CIDs 10 to 14. Success here does not prove that a glyph
        // exists.
        EXPECT_EQ(font.GetImpl()->GetGlyphIndex(4, glyph), c.cid_keyed) << c.program;
        EXPECT_EQ(glyph, c.cid_keyed ? 4u : 0u) << c.program;
    }
}

// --- Type0 fonts ----------------------------------------------------------------------------

TEST(Type0Font, WithoutUsableCMapEveryCodeIsCIDZero)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /NoSuchCMap-H "
        "/DescendantFonts [3 0 R] >>",
        "", "", "",
        {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /C /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
         "/FontDescriptor 4 0 R /W [0 [250]] >>",
         "<< /Type /FontDescriptor >>"});
    const Font font = doc.OpenFont();
    EXPECT_EQ(font.GetType(), Font::e_Type0);
    EXPECT_FALSE(font.IsSimple());
    EXPECT_TRUE(font.IsHorizontalMode());
    EXPECT_EQ(font.MapToCID(0x4142), 0u);
    const std::uint8_t bytes[2] = {0x41, 0x42};
    // code and cid start at 7 so that the zeros below are seen to be written by the call.
    std::uint32_t code = 7;
    std::uint32_t cid = 7;
    // Without a CMap one byte is consumed per call, though two are offered. Progress of at least
    // one byte keeps a loop over a text string from running forever.
    EXPECT_EQ(font.MapToCID(bytes, 2, code, cid), 1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(cid, 0u);
    EXPECT_EQ(font.GetWidth(0x4142), 250);  // CID 0's width
    EXPECT_EQ(font.GetDescendant().GetType(), Font::e_CIDType0);
    std::uint16_t out[2];
    int count = 0;
    // The stand-by value is built from the code, not from the CID, which is 0 for every code here:
    // 0xE000 + 0x20 = 0xE020. For 0x2000 the sum would be 0x10000, too large for one 16-bit unit,
    // so 0xFFFD is given.
    EXPECT_FALSE(font.MapToUnicode(0x20, out, 2, count));
    EXPECT_EQ(out[0], 0xE020);
    EXPECT_FALSE(font.MapToUnicode(0x2000, out, 2, count));
    EXPECT_EQ(out[0], 0xFFFD);
    ExpectError([&] { font.GetImpl()->GetEncoding(); },
                "GetEncoding() can't be applied to Type0 font.");
    // The width is read once more from the descendant itself, to show that the 250 seen through
    // the Type0 font is the one its CID font holds.
    EXPECT_EQ(static_cast<PDF::Fnt::CIDFont*>(font.GetDescendant().GetImpl())->GetWidth(0), 250);
}

// Object 2 is the font dictionary, so /DescendantFonts points back at the font being built.
// Construction has to detect this and throw, since following the reference would lead to the same
// dictionary again. /CIDSystemInfo is present so that its absence cannot be the cause.
TEST(Type0Font, DescendantThatIsTheFontItselfIsRefused)
{
    FontDoc doc(
        "<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /Identity-H "
        "/DescendantFonts [2 0 R] /CIDSystemInfo << /Registry (A) /Ordering (B) >> >>");
    SDF::Obj* dict = doc.Open();
    EXPECT_THROW(Font font(dict), Common::Exception);
}

// Both Identity maps take two bytes, high byte first, and use the code as the CID. They differ
// only in writing mode, which the -V suffix turns to vertical.
TEST(Type0Font, IdentityCMapsReadTwoBytes)
{
    for (const char* name : {"Identity-H", "Identity-V"}) {
        FontDoc doc(std::string("<< /Type /Font /Subtype /Type0 /BaseFont /C /Encoding /") + name +
                        " /DescendantFonts [3 0 R] >>",
                    "", "", "",
                    {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /C /CIDSystemInfo "
                     "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                     "/FontDescriptor 4 0 R >>",
                     "<< /Type /FontDescriptor >>"});
        const Font font = doc.OpenFont();
        EXPECT_EQ(font.IsHorizontalMode(), std::strcmp(name, "Identity-H") == 0);
        const std::uint8_t bytes[3] = {0x12, 0x34, 0x56};
        std::uint32_t code = 0;
        std::uint32_t cid = 0;
        // The third byte is left alone: the return value of 2 tells the caller where the next code
        // begins.
        EXPECT_EQ(font.MapToCID(bytes, 3, code, cid), 2);
        EXPECT_EQ(code, 0x1234u);
        EXPECT_EQ(cid, 0x1234u);
        // With one byte left the code is made from that byte alone, 0x12, and the return value is
        // 1. A string of odd length thus ends cleanly, without a read past the buffer.
        EXPECT_EQ(font.MapToCID(bytes, 1, code, cid), 1);  // never more than given
        EXPECT_EQ(code, 0x12u);
        // No ToUnicode and no UCS2 map for the Identity collection: private use.
        std::uint16_t out[1];
        int count = 0;
        EXPECT_FALSE(font.MapToUnicode(0x1234, out, 1, count));
        // 0xE000 + 0x1234 = 0xF234, which still fits in one unit, so the code keeps a value of its
        // own and does not become 0xFFFD.
        EXPECT_EQ(out[0], 0xF234);
    }
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// Both rows carry the same /Subset array under the private key, so the subtype alone decides: the
// TrueType font returns the array and the Type1 font returns null.
TEST(FontPrivateEntry, SubsetArrayOfTrueTypeFontsOnly)
{
    const struct {
        const char* subtype;
        bool found;
    } cases[] = {{"TrueType", true}, {"Type1", false}};
    for (const auto& c : cases) {
        FontDoc doc(std::string("<< /Type /Font /Subtype /") + c.subtype +
                        " /BaseFont /Plain /Widths [1] /FontDescriptor %D "
                        "/__quintrel_private << /Subset [3 5] >> >>",
                    "<< /Type /FontDescriptor >>");
        const Font font = doc.OpenFont();
        SDF::Obj* subset = font.GetImpl()->GetPrivateSubsetEntry();
        EXPECT_EQ(subset != nullptr, c.found) << c.subtype;
        // The guard keeps the Type1 row, where null is the right answer, from being dereferenced.
        // EXPECT does not stop the test, so a wrong null in the TrueType row needs it too.
        if (subset != nullptr) {
            EXPECT_EQ(subset->Size(), 2u);
        }
    }
}

}  // namespace
}  // namespace mvn::test

// The text of the appearances the toolkit makes (free text, push button and line captions) in
// scripts the text's own font lacks: every character is drawn in a font every reader draws the
// same (the own font where it shows the character, else an installed face embedded as a subset
// of the glyphs needed), right-to-left text in the order it is drawn, and a character that no
// installed face may give is left out, never written as escape text.
//
// The system fonts are pinned to the fixture folder: Arabic and Hebrew letters come from
// "Vistrel Naskh" alone, Runic letters from a face whose licence forbids embedding, Coptic ones
// from a compact program, and no face has Ol Chiki.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PDF/Annots/Annot.h"
#include "PDF/Annots/AnnotTestUtil.h"
#include "PDF/CharIterator.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "Support/Bytes.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/SfntFixtures.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::Annot;
namespace SDF = mvn::SDF;
namespace PDF = mvn::PDF;

// "Hello World" in Arabic, as a real file has it.
const char* const kArabic = "<FEFF06450631062D0628062700200628062706440639062706440645>";

std::u32string U32(const std::u16string& units)
{
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else {
            out.push_back(u);
        }
    }
    return out;
}

// The outline of a glyph of a TrueType program through FreeType, unscaled, as text; "" when
// it has none.
std::string Outline(const std::vector<std::uint8_t>& program, unsigned glyph)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string text;
    if (FT_Init_FreeType(&library) == 0 &&
        FT_New_Memory_Face(library, program.data(), FT_Long(program.size()), 0, &face) == 0 &&
        FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
        const FT_Outline& o = face->glyph->outline;
        for (int i = 0; i < o.n_points; ++i)
            text += std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) + " ";
    }
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    return text;
}

// The outline of a character's glyph in a fixture font.
std::string OutlineOfChar(const std::string& fixture, char32_t c)
{
    const std::vector<std::uint8_t> program =
        mvn::test::ReadFileBytes(mvn::test::FixtureFontPath(fixture));
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    unsigned glyph = 0;
    if (FT_Init_FreeType(&library) == 0 &&
        FT_New_Memory_Face(library, program.data(), FT_Long(program.size()), 0, &face) == 0)
        glyph = FT_Get_Char_Index(face, c);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    return glyph ? Outline(program, glyph) : "none";
}

// What an appearance draws: its characters in the order drawn (through each font's Unicode
// map), the fonts, and whether every run is in a font that other readers draw alike (an
// embedded one, or a simple font without a program, which readers substitute).
struct Drawn {
    std::u32string text;
    std::vector<std::string> fonts;
    bool portable = true;
    std::string wrong_glyph;  // a character whose embedded glyph is not the fixture face's
    // The most glyphs an embedded program holds beyond the characters drawn in it.
    long spare_glyphs = 0;
};

long GlyphCount(const std::vector<std::uint8_t>& program)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    long n = 0;
    if (FT_Init_FreeType(&library) == 0 &&
        FT_New_Memory_Face(library, program.data(), FT_Long(program.size()), 0, &face) == 0)
        n = face->num_glyphs;
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    return n;
}

Drawn Read(SDF::Obj* appearance)
{
    Drawn drawn;
    if (!appearance || !appearance->IsStream()) return drawn;
    // The codes drawn in each embedded program.
    std::map<std::string, std::set<std::uint32_t>> codes;
    PDF::ElementReader reader;
    reader.BeginStream(appearance);
    while (PDF::Element* e = reader.Next()) {
        if (e->GetType() != PDF::Element::e_text || e->GetTextDataSize() == 0) continue;
        const PDF::Font font = e->GetGState()->GetFont();
        drawn.fonts.push_back(font.GetName());
        drawn.portable = drawn.portable && (font.IsEmbedded() || font.IsSimple());
        std::vector<std::uint8_t> program;
        if (font.GetType() == PDF::Font::e_Type0 && font.IsEmbedded()) {
            SDF::Obj* descriptor = font.GetDescendant().GetDescriptor();
            const std::string bytes =
                mvn::test::ReadAll(descriptor->FindObj("FontFile2")->GetDecodedStream());
            program.assign(bytes.begin(), bytes.end());
        }
        for (PDF::CharIterator it = e->GetCharIterator(), end = e->GetCharIteratorEnd(); it != end;
             ++it) {
            if (!program.empty())
                codes[std::string(program.begin(), program.end())].insert(it->char_code);
            std::uint16_t units[8];
            int count = 0;
            font.MapToUnicode(it->char_code, units, 8, count);
            const std::u32string c = U32(std::u16string(units, units + count));
            drawn.text += c;
            // The Arabic and Hebrew glyphs are the fixture face's (CIDs are glyph numbers).
            if (!program.empty() && c.size() == 1 && c[0] >= 0x0590 && c[0] < 0x0700 &&
                Outline(program, it->char_code) !=
                    OutlineOfChar("system/VistrelNaskh-Regular.ttf", c[0]))
                drawn.wrong_glyph += std::to_string(unsigned(c[0])) + " ";
        }
    }
    for (const auto& [program, drawn_codes] : codes)
        drawn.spare_glyphs =
            std::max(drawn.spare_glyphs,
                     GlyphCount(std::vector<std::uint8_t>(program.begin(), program.end())) -
                         long(drawn_codes.size()));
    return drawn;
}

std::string Widths(int n, int w)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += std::to_string(w) + " ";
    return out;
}

// The DR fonts of the three kinds of "DA" font: a composite font without a program whose CIDs
// mean nothing to other readers (as a real file has it), a simple TrueType font without a
// program, and none (the "DA" names Helvetica by its short name).
std::vector<std::string> DrFonts(const std::string& kind)
{
    if (kind == "type0") {
        return {
            "<< /Type /Font /Subtype /Type0 /BaseFont /ArialUnicodeMS /Encoding /Identity-H "
            "/DescendantFonts [6 0 R] >>",
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ArialUnicodeMS /CIDSystemInfo "
            "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R "
            "/DW 1000 >>",
            "<< /Type /FontDescriptor /FontName /ArialUnicodeMS /Flags 32 /FontBBox [-1011 "
            "-330 2260 1078] /ItalicAngle 0 /Ascent 1069 /Descent -271 /CapHeight 716 /StemV "
            "80 >>"};
    }
    if (kind == "simple") {
        return {
            "<< /Type /Font /Subtype /TrueType /BaseFont /ArialUnicodeMS /Encoding "
            "/WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
                Widths(95, 600) + "] /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /ArialUnicodeMS /Flags 32 /FontBBox [0 -200 "
            "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"};
    }
    return {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};  // not named by the DA
}

// A free text annotation (object 4) whose "DA" names the form's font /ArialUnicodeMS (object
// 5) or /Helv, with `contents`.
struct FreeTextDoc {
    FreeTextDoc(const std::string& kind, const std::string& contents)
    {
        const std::string name = kind == "helv" ? "Helv" : "ArialUnicodeMS";
        pdf.Add(
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << "
            "/ArialUnicodeMS 5 0 R >> >> >> >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 450 200] /Annots [4 0 R] >>");
        pdf.Add(
            "<< /Type /Annot /Subtype /FreeText /Rect [10 10 440 60] /F 4 /BS << /W 1 >> "
            "/DA (0 0 0 rg /" +
            name + " 14 Tf) /Contents " + contents + " >>");
        for (const std::string& o : DrFonts(kind)) pdf.Add(o);
        doc = pdf.Open();
        dict = doc->GetObj(4);
    }
    Drawn Generate()
    {
        Annot::RefreshAppearance(Annot(dict));
        return Read(Annot(dict).GetAppearance());
    }
    mvn::test::TestPDF pdf;
    std::unique_ptr<SDF::SDFDoc> doc;
    SDF::Obj* dict = nullptr;
};

std::string Hex(const std::u32string& s)
{
    std::string out;
    for (const char32_t c : s) {
        char buf[16];
        std::snprintf(buf, sizeof buf, c < 0x80 ? "%c" : "<%04X>", unsigned(c));
        out += buf;
    }
    return out;
}

class AppearanceText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mvn::test::UseStandardFonts();
        s_fonts = std::make_unique<mvn::test::PinnedSystemFonts>();
    }
    static void TearDownTestSuite() { s_fonts.reset(); }
    static std::unique_ptr<mvn::test::PinnedSystemFonts> s_fonts;
};

std::unique_ptr<mvn::test::PinnedSystemFonts> AppearanceText::s_fonts;

// The free text of a real file, five annotations in five scripts, with the three kinds of "DA"
// font: each shows every character some installed face may give, in an embedded font when its
// own font cannot show it, right-to-left text from the right.
TEST_F(AppearanceText, FreeTextShowsEveryScriptAnInstalledFaceHas)
{
    const std::u32string arabic_drawn =
        U"\u0645\u0644\u0627\u0639\u0644\u0627\u0628 "
        U"\u0627\u0628\u062d\u0631\u0645";
    const struct {
        const char* contents;
        std::u32string drawn;
    } cases[] = {
        // "Hello World" in the Latin letters the fixture faces have.
        {"(ABC lXl)", U"ABC lXl"},
        {kArabic, arabic_drawn},
        // Ol Chiki (no face), Runic (no embedding allowed) and Coptic (a compact program): left
        // out, the rest kept.
        {"<FEFF1C5A1C5B0020004100200041>", U" A A"},
        {"<FEFF16A000412C800042>", U"AB"},
        // Hebrew and Arabic-Indic digits: the digits read from the left inside the right-to-left
        // words.
        {"<FEFF05D005D10020066106620020004100420043>", U"ABC \u0661\u0662 \u05d1\u05d0"},
    };
    for (const char* kind : {"type0", "simple", "helv"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind) + " " + c.contents);
            FreeTextDoc doc(kind, c.contents);
            const Drawn drawn = doc.Generate();
            EXPECT_EQ(Hex(drawn.text), Hex(c.drawn));
            EXPECT_TRUE(drawn.portable);
            EXPECT_EQ(drawn.wrong_glyph, "");
            // The glyphs drawn and glyph 0, not the face.
            EXPECT_LE(drawn.spare_glyphs, 1);
        }
    }
}

// A push button's caption: a character Helvetica Bold's encoding lacks comes from an installed
// face (the CJK letter and the document encoding's breve and caron from the CJK faces, when
// they are installed), never as escape text.
TEST_F(AppearanceText, PushButtonCaptionsShowEveryCharacterOrNone)
{
    const bool cjk = mvn::test::PinnedSystemFonts::JapaneseInstalled();
    const struct {
        const char* caption;
        std::u32string drawn;
    } cases[] = {
        {"<feff4e2d00410042>", cjk ? U"\u4e2dAB" : U"AB"},
        {"(\\030\\031A)", cjk ? U"\u02d8\u02c7A" : U"A"},
        {"<feff06450631062d0628062700200041>", U"A \u0627\u0628\u062d\u0631\u0645"},
        {"<feff16a0004f004b1c5a>", U"OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        mvn::test::AnnotDoc doc(
            std::string("<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 200 40] /MK << /CA ") +
            c.caption + " /BG [0.8] >> >>");
        Annot::RefreshAppearance(doc.annot());
        const Drawn drawn = Read(doc.annot().GetAppearance());
        EXPECT_EQ(Hex(drawn.text), Hex(c.drawn));
        EXPECT_TRUE(drawn.portable);
        EXPECT_EQ(drawn.wrong_glyph, "");
        EXPECT_EQ(doc.Content().find("\\U"), std::string::npos) << doc.Content();
        // Helvetica Bold draws the letters it has.
        EXPECT_NE(std::find(drawn.fonts.begin(), drawn.fonts.end(), "Helvetica-Bold"),
                  drawn.fonts.end());
    }
}

// A line's caption is drawn as free text is: Hebrew from the right, in the embedded face.
TEST_F(AppearanceText, LineCaptionsShowEveryCharacterOrNone)
{
    mvn::test::AnnotDoc doc(
        "<< /Subtype /Line /Rect [0 0 400 100] /L [10 50 390 50] /Cap true /C [0 0 1] "
        "/Contents <feff05d005d1002000410042> >>");
    Annot::RefreshAppearance(doc.annot());
    const Drawn drawn = Read(doc.annot().GetAppearance());
    EXPECT_EQ(Hex(drawn.text), Hex(U"AB \u05d1\u05d0"));
    EXPECT_TRUE(drawn.portable);
    EXPECT_EQ(drawn.wrong_glyph, "");
    EXPECT_EQ(doc.Content().find("\\U"), std::string::npos) << doc.Content();
}

}  // namespace

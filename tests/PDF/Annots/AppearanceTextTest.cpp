// The text of the appearances the toolkit makes (free text, push button and line captions, text
// fields, combo and list boxes) in scripts the text's own font lacks: every character is drawn in
// a font every reader draws the same (the own font where it shows the character, else an
// installed face embedded as a subset of the glyphs needed), right-to-left text in the order it
// is drawn, joined scripts in their joined forms, and a character that no installed face may
// give is left out, never written as escape text.
//
// The system fonts are pinned to the fixture folder: Arabic and Hebrew letters come from
// "Vistrel Naskh" alone (whose layout tables join the Arabic letters), Runic letters from a face
// whose licence forbids embedding, Coptic ones from a compact program, the Greek Omega from the
// second face of a collection, and no face has Ol Chiki.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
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
#include "PDF/Rect.h"
#include "Platform/IcuLibrary.h"
#include "SDF/Obj.h"
#include "Support/Bytes.h"
#include "Support/FormDoc.h"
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

// The characters a code of `font` shows, through its Unicode map.
std::u32string Shows(const PDF::Font& font, std::uint32_t code)
{
    std::uint16_t units[8];
    int count = 0;
    font.MapToUnicode(code, units, 8, count);
    return U32(std::u16string(units, units + count));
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

// The names of the Arabic fixture face's glyphs ("c0645" a letter alone, "c0645.init" its initial
// form, "lam_alef"), by their outlines.
const std::map<std::string, std::string>& NaskhGlyphNames()
{
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> out;
        const std::vector<std::uint8_t> program =
            mvn::test::ReadFileBytes(mvn::test::FixtureFontPath("system/VistrelNaskh-Regular.ttf"));
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        if (FT_Init_FreeType(&library) == 0 &&
            FT_New_Memory_Face(library, program.data(), FT_Long(program.size()), 0, &face) == 0) {
            for (FT_Long g = 1; g < face->num_glyphs; ++g) {
                char name[64] = {};
                FT_Get_Glyph_Name(face, FT_UInt(g), name, sizeof name);
                out[Outline(program, unsigned(g))] = name;
            }
        }
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        return out;
    }();
    return names;
}

// What an appearance draws: its characters in the order drawn (through each font's Unicode
// map), the fonts, and whether every run is in a font that other readers draw alike (an
// embedded one, or a simple font without a program, which readers substitute).
struct Drawn {
    std::u32string text;
    std::vector<std::string> fonts;
    bool portable = true;
    std::string wrong_glyph;  // a character whose embedded glyph is not the fixture face's
    // The Arabic fixture face's glyphs drawn, by name, in the order drawn.
    std::string glyphs;
    // The most glyphs an embedded program holds beyond the glyphs drawn in it and the glyphs of
    // the characters they show.
    long spare_glyphs = 0;
    // The box of the text drawn, in the appearance's space.
    PDF::Rect ink;
    bool inked = false;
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
    // The codes drawn in each embedded program, and the characters they show.
    std::map<std::string, std::pair<std::set<std::uint32_t>, std::set<char32_t>>> codes;
    PDF::ElementReader reader;
    reader.BeginStream(appearance);
    while (PDF::Element* e = reader.Next()) {
        if (e->GetType() != PDF::Element::e_text || e->GetTextDataSize() == 0) continue;
        const PDF::Font font = e->GetGState()->GetFont();
        drawn.fonts.push_back(font.GetName());
        drawn.portable = drawn.portable && (font.IsEmbedded() || font.IsSimple());
        PDF::Rect box;
        if (e->GetBBox(box)) {
            if (drawn.inked) {
                drawn.ink.Unite(box);
            } else {
                drawn.ink = box;
                drawn.inked = true;
            }
        }
        std::vector<std::uint8_t> program;
        if (font.GetType() == PDF::Font::e_Type0 && font.IsEmbedded()) {
            SDF::Obj* descriptor = font.GetDescendant().GetDescriptor();
            const std::string bytes =
                mvn::test::ReadAll(descriptor->FindObj("FontFile2")->GetDecodedStream());
            program.assign(bytes.begin(), bytes.end());
        }
        for (PDF::CharIterator it = e->GetCharIterator(), end = e->GetCharIteratorEnd(); it != end;
             ++it) {
            const std::u32string c = Shows(font, it->char_code);
            drawn.text += c;
            if (program.empty()) continue;
            auto& in_program = codes[std::string(program.begin(), program.end())];
            in_program.first.insert(it->char_code);
            in_program.second.insert(c.begin(), c.end());
            // The Arabic and Hebrew glyphs are the fixture face's (CIDs are glyph numbers): the
            // character's own glyph or one of its forms.
            const auto name = NaskhGlyphNames().find(Outline(program, it->char_code));
            const std::string glyph = name == NaskhGlyphNames().end() ? "?" : name->second;
            if (name != NaskhGlyphNames().end())
                drawn.glyphs += (drawn.glyphs.empty() ? "" : " ") + glyph;
            char own[16];
            std::snprintf(own, sizeof own, "c%04X", c.empty() ? 0u : unsigned(c[0]));
            if (c.size() == 1 && c[0] >= 0x0590 && c[0] < 0x0700 && glyph.rfind(own, 0) != 0)
                drawn.wrong_glyph += std::to_string(unsigned(c[0])) + " ";
        }
    }
    for (const auto& [program, drawn_codes] : codes)
        drawn.spare_glyphs =
            std::max(drawn.spare_glyphs,
                     GlyphCount(std::vector<std::uint8_t>(program.begin(), program.end())) -
                         long(drawn_codes.first.size()) - long(drawn_codes.second.size()));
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
    if (kind == "pair") {
        // A simple font without a program whose face is the second of a collection.
        return {
            "<< /Type /Font /Subtype /TrueType /BaseFont /VistrelPairSecond /Encoding "
            "/WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths [" +
                Widths(95, 600) + "] /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /VistrelPairSecond /Flags 32 /FontBBox [0 -200 "
            "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"};
    }
    if (kind == "no width" || kind == "width 1" || kind == "negative") {
        // Glyphs of no width, or almost none, or of negative widths.
        return {
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 "
            "/Widths [" +
            Widths(95, kind == "no width"  ? 0
                       : kind == "width 1" ? 1
                                           : -300) +
            "] >>"};
    }
    return {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"};  // not named by the DA
}

// A free text annotation (object 4) whose "DA" names the form's font /ArialUnicodeMS (object
// 5) or /Helv at `size`, with `contents`, in the rectangle `rect`.
struct FreeTextDoc {
    FreeTextDoc(const std::string& kind, const std::string& contents,
                const std::string& rect = "[10 10 440 60]", int size = 14)
    {
        const std::string name = kind == "helv" ? "Helv" : "ArialUnicodeMS";
        pdf.Add(
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << "
            "/ArialUnicodeMS 5 0 R >> >> >> >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 450 200] /Annots [4 0 R] >>");
        pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect " + rect +
                " /F 4 /BS << /W 1 >> /DA (0 0 0 rg /" + name + " " + std::to_string(size) +
                " Tf) /Contents " + contents + " >>");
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
            // The glyphs drawn, those of their characters and glyph 0, not the face.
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

// Arabic is written in its joined forms, as its readers expect, and laid out by the widths of
// those forms: "Hello World" at 30 points in a box 159 wide and one line high shows both of
// its words on the line (the letters alone, 225 wide, left the second word out).
TEST_F(AppearanceText, JoinedScriptsAreShapedAndLaidOutByTheirShapedWidths)
{
    FreeTextDoc doc("helv", kArabic, "[10 10 169 60]", 30);
    const Drawn drawn = doc.Generate();
    // From the right: "Hello" (meem, reh, hah, beh, alef), then "World" (beh, alef, lam, ain,
    // alef, lam, meem).
    EXPECT_EQ(drawn.glyphs,
              "c0645.fina c0644.init c0627.fina c0639.medi c0644.init c0627.fina c0628.init "
              "c0627.fina c0628.medi c062D.init c0631.fina c0645.init");
    EXPECT_EQ(Hex(drawn.text), Hex(U"\u0645\u0644\u0627\u0639\u0644\u0627\u0628 "
                                   U"\u0627\u0628\u062d\u0631\u0645"));
    EXPECT_TRUE(drawn.portable);
    EXPECT_EQ(drawn.wrong_glyph, "");
    // The forms' advances (300 initial or medial, 400 final) and Helvetica's blank: 4378
    // thousandths at 30, from two border widths inside the box.
    ASSERT_TRUE(drawn.inked);
    EXPECT_NEAR(drawn.ink.x1, 12, 1e-3);
    EXPECT_NEAR(drawn.ink.Width(), 4.378 * 30, 1e-3);

    // Two letters the face joins into one glyph: the glyph stands for both.
    FreeTextDoc ligature("helv", "<FEFF06440627>");
    const Drawn joined = ligature.Generate();
    EXPECT_EQ(joined.glyphs, "lam_alef");
    EXPECT_EQ(Hex(joined.text), Hex(U"\u0644\u0627"));
}

// A text field, a combo box and a list box (a multi-line and a comb field too) holding text in
// scripts their default appearance's font lacks: each character some installed face gives is
// drawn from it, embedded; none is written in a font without a program whose glyphs other
// readers cannot find (the composite font of a real file's "DR", or one made from this
// machine's faces); Latin text stays in the standard font the default appearance names.
TEST_F(AppearanceText, FieldsShowEveryScriptAnInstalledFaceHas)
{
    const bool cjk = mvn::test::PinnedSystemFonts::JapaneseInstalled();
    const std::u32string arabic_logical =
        U"\u0645\u0631\u062d\u0628\u0627 "
        U"\u0628\u0627\u0644\u0639\u0627\u0644\u0645";
    const std::u32string arabic_drawn =
        U"\u0645\u0644\u0627\u0639\u0644\u0627\u0628 "
        U"\u0627\u0628\u062d\u0631\u0645";
    const struct {
        const char* value;
        std::u32string drawn;    // in the order drawn
        std::u32string logical;  // in the order read (one character a comb cell)
    } values[] = {
        {"(ABC lXl)", U"ABC lXl", U"ABC lXl"},
        {kArabic, arabic_drawn, arabic_logical},
        {"<FEFF05D005D10020004100420043>", U"ABC \u05d1\u05d0", U"\u05d0\u05d1 ABC"},
        // Chinese from the CJK faces where they are installed; Ol Chiki from no face.
        {"<FEFF4F60597D4E16754C>", cjk ? U"\u4f60\u597d\u4e16\u754c" : U"",
         cjk ? U"\u4f60\u597d\u4e16\u754c" : U""},
        {"<FEFF1C5A0041>", U"A", U"A"},
    };
    const struct {
        const char* name;
        std::string entries;  // %V: the value
        bool comb;
        bool list;
    } kinds[] = {
        {"text", "/FT /Tx /V %V", false, false},
        {"multi-line", "/FT /Tx /Ff 4096 /V %V", false, false},
        {"comb", "/FT /Tx /Ff 16777216 /MaxLen 20 /V %V", true, false},
        {"combo", "/FT /Ch /Ff 131072 /Opt [(A) %V] /V %V", false, false},
        {"list", "/FT /Ch /Opt [(x) %V] /V %V", false, true},
    };
    const std::string type0 = DrFonts("type0")[0];
    for (const bool composite : {false, true}) {
        for (const auto& kind : kinds) {
            for (const auto& v : values) {
                SCOPED_TRACE(std::string(kind.name) + (composite ? " type0 " : " helv ") + v.value);
                std::string entries = kind.entries;
                for (std::size_t at; (at = entries.find("%V")) != std::string::npos;)
                    entries.replace(at, 2, v.value);
                const std::string da = composite ? "/Uni 10 Tf 0 g" : "/Helv 10 Tf 0 g";
                // Object 6 the composite font, 7 its descendant, 8 its descriptor.
                std::string font = type0;
                font.replace(font.find("6 0 R"), 5, "7 0 R");
                std::string descendant = DrFonts("type0")[1];
                descendant.replace(descendant.find("7 0 R"), 5, "8 0 R");
                mvn::test::FormDoc form(
                    "/Rect [0 0 300 60] /DA (" + da + ") " + entries,
                    {font, descendant, DrFonts("type0")[2]},
                    "/DR << /Font << /Helv 5 0 R /Uni 6 0 R >> >> /DA (/Helv 0 Tf 0 g)");
                form.Field().RefreshTextAppearance();
                const Drawn drawn = Read(form.Appearance());
                std::u32string expected = kind.comb ? v.logical : v.drawn;
                if (kind.comb)
                    expected.erase(std::remove(expected.begin(), expected.end(), U' '),
                                   expected.end());
                if (kind.list) expected = U"x" + expected;
                std::u32string shown = drawn.text;
                if (kind.comb)
                    shown.erase(std::remove(shown.begin(), shown.end(), U' '), shown.end());
                EXPECT_EQ(Hex(shown), Hex(expected));
                EXPECT_TRUE(drawn.portable);
                EXPECT_EQ(drawn.wrong_glyph, "");
                EXPECT_LE(drawn.spare_glyphs, 1);
                // Text the standard font shows is written in it.
                if (!composite && std::string(v.value) == "(ABC lXl)") {
                    EXPECT_EQ(drawn.fonts,
                              std::vector<std::string>(drawn.fonts.size(), "Helvetica"));
                }
                // Arabic is joined wherever it is not one letter a cell.
                if (v.value == std::string(kArabic) && !kind.comb) {
                    EXPECT_NE(drawn.glyphs.find("c0645.fina c0644.init"), std::string::npos)
                        << drawn.glyphs;
                }
            }
        }
    }
}

// In a paragraph that reads right to left, the Latin words in it read left to right: their
// brackets keep their own forms where a bracket the paragraph's direction takes is mirrored, and
// every line of a right- or centre-aligned field reaches the same place, whatever direction its
// first word has (the blank that ends a line of such a paragraph is not drawn nor measured).
TEST_F(AppearanceText, FieldLinesInARightToLeftParagraphAreMirroredAndAlignedAsDrawn)
{
    // \u05d0 x (y) z}
    mvn::test::FormDoc brackets(
        "/FT /Tx /Rect [0 0 200 20] /DA (/Helv 10 Tf 0 g) "
        "/V <FEFF05D00020007800200028007900290020007A007D>");
    brackets.Field().RefreshTextAppearance();
    EXPECT_EQ(Hex(Read(brackets.Appearance()).text), Hex(U"{x (y) z \u05d0"));

    std::string value = "<FEFF05D005D105D20020";  // a Hebrew word, then 30 Latin ones
    for (int i = 0; i < 30; ++i) value += "0077006F0072006400 20";
    value.erase(std::remove(value.begin(), value.end(), ' '), value.end());
    value += ">";
    for (const int q : {1, 2}) {
        SCOPED_TRACE(q);
        mvn::test::FormDoc form("/FT /Tx /Ff 4096 /Q " + std::to_string(q) +
                                " /Rect [0 0 100 200] /DA (/Helv 10 Tf 0 g) /V " + value);
        std::map<double, std::pair<double, double>> lines;  // by baseline: from, to
        for (const mvn::test::ReadElement& run : mvn::test::TextRuns(form.Refresh())) {
            const double from = run.tm.m_h;
            const auto at = lines.try_emplace(-run.tm.m_v, from, from + run.width).first;
            at->second.first = std::min(at->second.first, from);
            at->second.second = std::max(at->second.second, from + run.width);
        }
        ASSERT_GT(lines.size(), 3u);
        const auto& [top_from, top_to] = lines.begin()->second;
        for (const auto& [y, line] : lines) {
            SCOPED_TRACE(y);
            if (q == 2) {
                EXPECT_NEAR(line.second, top_to, 0.01);
            } else {
                EXPECT_NEAR(line.first + line.second, top_from + top_to, 0.02);
            }
        }
    }
}

// The lines an appearance draws, top down: the characters of each in the order drawn, and the
// box of its runs.
struct DrawnLine {
    std::u32string text;
    PDF::Rect box;
};
std::vector<DrawnLine> Lines(SDF::Obj* appearance)
{
    std::map<double, DrawnLine> by_baseline;  // by the baseline's depth
    PDF::ElementReader reader;
    reader.BeginStream(appearance);
    while (PDF::Element* e = reader.Next()) {
        if (e->GetType() != PDF::Element::e_text || e->GetTextDataSize() == 0) continue;
        const PDF::Font font = e->GetGState()->GetFont();
        const double depth = -(e->GetCTM() * e->GetTextMatrix()).m_v;
        const bool first = by_baseline.find(depth) == by_baseline.end();
        DrawnLine& line = by_baseline[depth];
        for (PDF::CharIterator it = e->GetCharIterator(), end = e->GetCharIteratorEnd(); it != end;
             ++it) {
            line.text += Shows(font, it->char_code);
        }
        PDF::Rect box;
        if (!e->GetBBox(box)) continue;
        if (first)
            line.box = box;
        else
            line.box.Unite(box);
    }
    std::vector<DrawnLine> lines;
    for (const auto& [depth, line] : by_baseline) lines.push_back(line);
    return lines;
}

std::vector<std::string> Texts(const std::vector<DrawnLine>& lines)
{
    std::vector<std::string> texts;
    for (const DrawnLine& line : lines) texts.push_back(Hex(line.text));
    return texts;
}

std::string HexOf(const std::u32string& s) { return mvn::test::Utf16Hex(s); }

// A multi-line text field and a free text of 120 x 80 holding Chinese and Japanese break their
// lines between characters, as Unicode's rules let them, where they broke only at blanks and
// the box clipped the one long line: no line begins with an ideographic full stop, a closing
// bracket or a small kana, none ends with an opening bracket; a Latin word among them still
// breaks at its blanks.
TEST_F(AppearanceText, LinesOfChineseAndJapaneseBreakBetweenCharacters)
{
    if (!mvn::test::PinnedSystemFonts::JapaneseInstalled())
        GTEST_SKIP() << "no Japanese face is installed";
    const std::u32string japanese = U"自動サイズの日本語テキストです。複数行。";
    const std::u32string mixed = U"日本語とEnglish wordsが混在する長いテキストです";
    const struct {
        bool field;
        std::u32string value;
        std::vector<std::u32string> lines;
    } cases[] = {
        // Nine ideographs of 12 points fill a line.
        {true, japanese, {U"自動サイズの日本語", U"テキストです。複数", U"行。"}},
        {false, japanese, {U"自動サイズの日本語", U"テキストです。複数", U"行。"}},
        {true, mixed, {U"日本語とEnglish ", U"wordsが混在する長", U"いテキストです"}},
        {false, mixed, {U"日本語とEnglish ", U"wordsが混在する長", U"いテキストです"}},
        // The tenth character may not begin a line: the ninth goes with it.
        {true, U"一二三四五六七八九。十", {U"一二三四五六七八", U"九。十"}},
        {true, U"一二三四五六七八九」", {U"一二三四五六七八", U"九」"}},
        {true, U"一二三四五六七八チョ", {U"一二三四五六七八", U"チョ"}},
        {false, U"一二三四五六七八チョ", {U"一二三四五六七八", U"チョ"}},
        // The ninth may not end one.
        {true, U"一二三四五六七八「九」", {U"一二三四五六七八", U"「九」"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.value) + (c.field ? " (field)" : " (free text)"));
        std::vector<DrawnLine> lines;
        if (c.field) {
            mvn::test::FormDoc form(
                "/FT /Tx /Ff 4096 /Rect [310 100 430 180] "
                "/DA (/Helv 12 Tf 0 g) /V " +
                HexOf(c.value));
            form.Field().RefreshTextAppearance();
            lines = Lines(form.Appearance());
        } else {
            FreeTextDoc doc("helv", HexOf(c.value), "[310 100 430 180]", 12);
            doc.Generate();
            lines = Lines(Annot(doc.dict).GetAppearance());
        }
        std::vector<std::string> expected;
        for (const std::u32string& line : c.lines) expected.push_back(Hex(line));
        EXPECT_EQ(Texts(lines), expected);
        // Every line lies inside the box.
        for (const DrawnLine& line : lines) {
            EXPECT_GE(line.box.x1, c.field ? 0 : 310);
            EXPECT_LE(line.box.x2, c.field ? 120 : 430);
        }
    }
}

// Right-to-left text keeps its numbers' digits in order with their separators and its bracket
// pairs whole, in every kind of generated text: "AB (hello) world BA [1-2]" drew
// "[2-1] AB hello) world) BA" and an Arabic 45.6 drew 6.45. A hyphen between two numbers that
// follow an Arabic letter reads from the right, as Unicode's rules have it.
TEST_F(AppearanceText, RightToLeftNumbersAndBracketPairsKeepTheirOrder)
{
    // "AB (hello) world BA [1-2]" in the Hebrew letters of the fixture face.
    const std::u32string hebrew = U"\u05d0\u05d1 (hello) world \u05d1\u05d0 [1-2]";
    const std::u32string hebrew_drawn = U"[1-2] \u05d0\u05d1 world (hello) \u05d1\u05d0";
    // "Hello 45.6 World 1-2 Hello 3,5" in the Arabic words of the fixture face.
    const std::u32string arabic =
        U"\u0645\u0631\u062d\u0628\u0627 45.6 "
        U"\u0628\u0627\u0644\u0639\u0627\u0644\u0645 1-2 "
        U"\u0645\u0631\u062d\u0628\u0627 3,5";
    const std::u32string arabic_drawn =
        U"3,5 \u0627\u0628\u062d\u0631\u0645 2-1 "
        U"\u0645\u0644\u0627\u0639\u0644\u0627\u0628 45.6 "
        U"\u0627\u0628\u062d\u0631\u0645";
    const struct {
        const char* name;
        std::string entries;  // %V: the value
    } kinds[] = {
        {"text", "/FT /Tx /V %V"},
        {"multi-line", "/FT /Tx /Ff 4096 /V %V"},
        {"combo", "/FT /Ch /Ff 131072 /Opt [%V] /V %V"},
        {"list", "/FT /Ch /Opt [%V] /V %V"},
        {"button", "/FT /Btn /Ff 65536 /MK << /CA %V >>"},
    };
    for (const auto& [value, drawn] : {std::pair{hebrew, hebrew_drawn}, {arabic, arabic_drawn}}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + " " + Hex(value));
            std::string entries = kind.entries;
            for (std::size_t at; (at = entries.find("%V")) != std::string::npos;)
                entries.replace(at, 2, HexOf(value));
            mvn::test::FormDoc form("/Rect [0 0 400 40] /DA (/Helv 10 Tf 0 g) " + entries);
            Annot::RefreshAppearance(Annot(form.node));
            EXPECT_EQ(Hex(Read(form.Appearance()).text), Hex(drawn));
        }
        SCOPED_TRACE("free text " + Hex(value));
        FreeTextDoc doc("helv", HexOf(value), "[10 10 440 60]", 10);
        EXPECT_EQ(Hex(doc.Generate().text), Hex(drawn));
    }
}

// The lines of an Arabic multi-line field of automatic size end inside its box whichever way
// they are aligned, where right-aligned ones reached a border width past it and the clip cut
// their first letters; those of a fixed size stay where they were, at the box inside the
// border.
TEST_F(AppearanceText, RightToLeftLinesEndInsideTheBox)
{
    std::u32string words;
    for (int i = 0; i < 4; ++i)
        words += U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ";
    for (const int size : {0, 12}) {
        for (const int q : {0, 1, 2}) {
            SCOPED_TRACE("size " + std::to_string(size) + " Q " + std::to_string(q));
            mvn::test::FormDoc form("/FT /Tx /Ff 4096 /Q " + std::to_string(q) +
                                    " /Rect [310 100 430 180] /DA (/Helv " + std::to_string(size) +
                                    " Tf 0 g) /V " + HexOf(words));
            form.Field().RefreshTextAppearance();
            const std::vector<DrawnLine> lines = Lines(form.Appearance());
            ASSERT_GT(lines.size(), 1u);
            for (const DrawnLine& line : lines) {
                EXPECT_GE(line.box.x1, 1 - 1e-6);
                EXPECT_LE(line.box.x2, 119 + 1e-6);
                // Right-aligned lines end at the box inside the border, centred ones are
                // centred in it.
                if (q == 2) {
                    EXPECT_NEAR(line.box.x2, 119, 1e-6);
                } else if (q == 1) {
                    EXPECT_NEAR(line.box.x1 + line.box.x2, 120, 1e-6);
                }
            }
        }
    }
}

// The lines a field draws, top down: the baseline and size of each, and where the characters
// it draws but blanks begin and end by their advances, in the appearance's space.
struct PlacedLine {
    double baseline = 0;
    double size = 0;
    double from = 0;
    double to = 0;
    bool inked = false;  // it draws a character that is not a blank
    double advance = 0;  // the advances of all its characters
};

std::vector<PlacedLine> PlacedLines(SDF::Obj* appearance)
{
    std::map<double, PlacedLine> by_depth;
    PDF::ElementReader reader;
    reader.BeginStream(appearance);
    while (PDF::Element* e = reader.Next()) {
        if (e->GetType() != PDF::Element::e_text || e->GetTextDataSize() == 0) continue;
        const PDF::Font font = e->GetGState()->GetFont();
        const mvn::Common::Matrix2D m = mvn::Common::ConcatPDF(e->GetTextMatrix(), e->GetCTM());
        PlacedLine& line = by_depth[-m.m_v];
        line.baseline = m.m_v;
        line.size = e->GetGState()->GetFontSize();
        std::vector<std::pair<double, bool>> origins;  // of each character; whether a blank
        for (PDF::CharIterator it = e->GetCharIterator(), end = e->GetCharIteratorEnd(); it != end;
             ++it) {
            const std::u32string c = Shows(font, it->char_code);
            origins.emplace_back(it->x, c.find_first_not_of(U" \u3000") == std::u32string::npos);
        }
        if (origins.empty()) continue;
        const double end = origins.front().first + e->GetTextLength();
        line.advance += e->GetTextLength() * m.m_a;
        for (std::size_t i = 0; i < origins.size(); ++i) {
            if (origins[i].second) continue;
            double x1 = origins[i].first;
            double x2 = i + 1 < origins.size() ? origins[i + 1].first : end;
            double y = 0;
            m.Mult(x1, y);
            m.Mult(x2, y);
            line.from = line.inked ? std::min(line.from, x1) : x1;
            line.to = line.inked ? std::max(line.to, x2) : x2;
            line.inked = true;
        }
    }
    std::vector<PlacedLine> lines;
    for (const auto& [depth, line] : by_depth) lines.push_back(line);
    return lines;
}

// Every kind of field lays its text out in the box inside its border (its width from the
// edges, twice it for bevelled and inset borders), in every script, and fits an automatic size
// to that box: the lines of a multi-line field of automatic size broke to the whole width, so
// a 3-point solid or 1-point bevelled border covered the last letter of a line ("do|g"), and
// its first line stood where it stands without a border, hidden under an 8-point bevelled one;
// a single-line field fitted its text to 95% of the whole width, cut on the right, on the left
// or on both sides under a 4-point bevelled border, and to 0.85 of the whole height.
TEST_F(AppearanceText, FieldTextLiesInsideTheBorder)
{
    const struct {
        const char* name;
        std::u32string text, line, word;
    } scripts[] = {
        {"Latin", U"The quick brown fox jumps over the lazy dog and keeps running far away",
         U"The quick brown fox jumps over the lazy dog", U"Egypt"},
        {"Hebrew",
         U"\u05d0\u05d1\u05d0 \u05d1\u05d0 \u05d1\u05d1\u05d0 \u05d0\u05d1 \u05d1\u05d0\u05d0 "
         U"\u05d0\u05d1 \u05d1\u05d0\u05d1 \u05d1\u05d1 \u05d0\u05d1\u05d0 12.5 \u05d1\u05d0",
         U"\u05d0\u05d1\u05d0 \u05d1\u05d0 \u05d1\u05d1\u05d0 \u05d0\u05d1 \u05d1\u05d0\u05d0 12.5",
         U"\u05d0\u05d1\u05d0"},
        {"Arabic",
         U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
         U"\u0645\u0631\u062d\u0628\u0627 45.6 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
         U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
         U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 45.6",
         U"\u0645\u0631\u062d\u0628\u0627"},
        {"Japanese", U"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。",
         U"吾輩は猫である。名前はまだ無い。", U"吾輩"},
    };
    enum Check { e_lines, e_line, e_comb };
    const struct {
        const char* name;
        std::string entries;  // %T the text, %L a line of it, %S its first word
        double w, h;
        Check check;
        bool fits;  // an automatic size: every line within the box's height too
    } kinds[] = {
        {"multi-line", "/FT /Tx /Ff 4096 /DA (/Helv 0 Tf 0 g) /V %T", 131, 90, e_lines, true},
        {"multi-line at 10", "/FT /Tx /Ff 4096 /DA (/Helv 10 Tf 0 g) /V %T", 131, 90, e_lines,
         false},
        {"single-line", "/FT /Tx /DA (/Helv 0 Tf 0 g) /V %L", 120, 24, e_line, true},
        {"short single-line", "/FT /Tx /DA (/Helv 0 Tf 0 g) /V %S", 120, 40, e_line, true},
        {"combo box", "/FT /Ch /Ff 131072 /DA (/Helv 0 Tf 0 g) /Opt [%L] /V %L", 120, 24, e_line,
         true},
        {"list box", "/FT /Ch /DA (/Helv 0 Tf 0 g) /Opt [%S %L %S] /V %L", 131, 90, e_lines, false},
        {"comb", "/FT /Tx /Ff 16777216 /MaxLen 60 /DA (/Helv 0 Tf 0 g) /V %L", 120, 24, e_comb,
         true},
    };
    const struct {
        const char* entries;
        double depth;
    } borders[] = {
        {"/BS << /W 1 >>", 1},        {"/BS << /W 3 >>", 3},        {"/BS << /W 8 >>", 8},
        {"/BS << /W 1 /S /B >>", 2},  {"/BS << /W 1 /S /I >>", 2},  {"/BS << /W 4 /S /B >>", 8},
        {"/BS << /W 8 /S /B >>", 16}, {"/BS << /W 8 /S /I >>", 16}, {"/BS << /W 0 >>", 0},
        {"/BS << /W -2 >>", 0},
    };
    // The content stream holds the positions to thousandths.
    const double e = 1e-3;
    for (const auto& script : scripts) {
        if (script.name == std::string("Japanese") &&
            !mvn::test::PinnedSystemFonts::JapaneseInstalled()) {
            std::printf("Japanese skipped: no Japanese face is installed\n");
            continue;
        }
        for (const auto& kind : kinds) {
            std::string entries = kind.entries;
            for (const auto& [mark, value] :
                 {std::pair{"%T", &script.text}, {"%L", &script.line}, {"%S", &script.word}})
                for (std::size_t at; (at = entries.find(mark)) != std::string::npos;)
                    entries.replace(at, 2, HexOf(*value));
            for (const auto& border : borders) {
                for (const int q : {0, 1, 2}) {
                    SCOPED_TRACE(std::string(script.name) + " " + kind.name + " " + border.entries +
                                 " Q " + std::to_string(q));
                    const double d = border.depth;
                    mvn::test::FormDoc form("/Rect [0 0 " + std::to_string(int(kind.w)) + " " +
                                            std::to_string(int(kind.h)) + "] /Q " +
                                            std::to_string(q) + " /MK << /BC [0 0 1] >> " +
                                            border.entries + " " + entries);
                    form.Field().RefreshTextAppearance();
                    const std::vector<PlacedLine> lines = PlacedLines(form.Appearance());
                    if (kind.h - 2 * d <= 0) {
                        // No room inside the border: no text.
                        EXPECT_TRUE(lines.empty());
                        continue;
                    }
                    ASSERT_FALSE(lines.empty());
                    if (kind.check == e_comb) {
                        // The characters of an automatic size take no more than the box's
                        // width, as one line of them would.
                        double taken = 0;
                        for (const PlacedLine& line : lines) taken += line.advance;
                        EXPECT_LE(taken, kind.w - 2 * d + e);
                        continue;
                    }
                    for (const PlacedLine& line : lines) {
                        if (!line.inked) continue;
                        EXPECT_GE(line.from, d - e) << line.baseline;
                        EXPECT_LE(line.to, kind.w - d + e) << line.baseline;
                        if (kind.fits) {
                            EXPECT_GE(line.baseline, d - e);
                        }
                    }
                    if (kind.check == e_line) {
                        EXPECT_LE(lines[0].size, kind.h - 2 * d + e);
                    } else {
                        // The first line's em lies below the top of the box.
                        EXPECT_LE(lines[0].baseline + lines[0].size, kind.h - d + e);
                    }
                }
            }
        }
    }
}

// The blanks that end a line of a multi-line field take no room, in every script: a word that
// fits without the blank after it joins the line, and right-aligned and centred lines are placed
// by their glyphs. "the lazy dog" three times in a field 69.7 wide (65.7 points of room at 12
// points, the words 64.7, 68.0 with the blank) drew "the lazy / dog the / lazy dog / the lazy
// dog" where mutool and pdftoppm draw three lines "the lazy dog"; seven of them turned by 90
// under a 5-point inset border drew ten lines where seven fit, the last three below the box; a
// right-aligned "alpha beta ... theta" at 20 points in a field of 200 ended its lines at 193.44,
// 193.44 and 199, the first two a blank short, and centred ones stood 2.78 left of centre.
TEST_F(AppearanceText, TrailingBlanksTakeNoRoomInFieldLines)
{
    const auto times = [](int n, const std::u32string& words, const std::u32string& between) {
        std::u32string text;
        for (int i = 0; i < n; ++i) text += (i ? between : U"") + words;
        return text;
    };
    const std::u32string dog = U"the lazy dog";
    // n lines of it, each but the last ending in the blank it broke after.
    const auto dogs = [&](std::size_t n) {
        std::vector<std::u32string> lines(n - 1, dog + U" ");
        lines.push_back(dog);
        return lines;
    };
    const std::u32string greek = U"alpha beta gamma delta epsilon zeta eta theta";
    const struct {
        const char* name;
        std::string entries;
        std::u32string value;
        double w, h, depth;                 // the box (turned for /R 90) and its border's depth
        std::vector<std::u32string> lines;  // top down, as drawn; none: not compared
    } cases[] = {
        {"three lines", "/Rect [0 0 69.7 100] /DA (/Helv 12 Tf 0 g)", times(3, dog, U" "), 69.7,
         100, 1, dogs(3)},
        {"turned, inset border",
         "/Rect [0 0 125 87.7] /MK << /R 90 >> /BS << /W 5 /S /I >>"
         " /DA (/Helv 12 Tf 0 g)",
         times(7, dog, U" "), 87.7, 125, 10, dogs(7)},
        {"tabs and runs of blanks",
         "/Rect [0 0 69.7 100] /DA (/Helv 12 Tf 0 g)",
         times(3, dog, U"\t  "),
         69.7,
         100,
         1,
         {U"the lazy dog   ", U"the lazy dog   ", dog}},
        {"automatic size", "/Rect [0 0 69.7 50] /DA (/Helv 0 Tf 0 g)", times(2, dog, U" "), 69.7,
         50, 1, dogs(2)},
        {"a Hebrew word after them",
         "/Rect [0 0 69.7 100] /DA (/Helv 12 Tf 0 g)",
         times(2, dog, U" ") + U" the lazy \u05d0",
         69.7,
         100,
         1,
         {U"the lazy dog ", U"the lazy dog ", U"the lazy \u05d0"}},
        {"right-aligned",
         "/Rect [0 0 200 200] /Q 2 /DA (/Helv 20 Tf 0 g)",
         greek,
         200,
         200,
         1,
         {U"alpha beta gamma ", U"delta epsilon zeta eta ", U"theta"}},
        {"centred", "/Rect [0 0 200 200] /Q 1 /DA (/Helv 20 Tf 0 g)", greek, 200, 200, 1, {}},
        {"right-aligned, automatic size",
         "/Rect [0 0 200 100] /Q 2 /DA (/Helv 0 Tf 0 g)",
         times(4, greek, U"  "),
         200,
         100,
         1,
         {}},
        {"right-aligned, a Hebrew word after them",
         "/Rect [0 0 200 200] /Q 2 /DA (/Helv 20 Tf 0 g)",
         greek + U" \u05d0\u05d1",
         200,
         200,
         1,
         {}},
        {"centred, a Hebrew word after them",
         "/Rect [0 0 200 200] /Q 1 /DA (/Helv 20 Tf 0 g)",
         greek + U" \u05d0\u05d1",
         200,
         200,
         1,
         {}},  // A no-break space after a Hebrew word in a left-to-right paragraph reads from the
               // right
        // with it, drawn on its left (shown as the blank its glyph is): taken for a blank at the
        // line's end, it pushed the word 5.56 past the border.
        {"right-aligned, a no-break space after a Hebrew word",
         "/Rect [0 0 90 200] /Q 2 /DA (/Helv 20 Tf 0 g)",
         U"abc \u05d0\u05d1\u00a0 \u05d1\u05d0 abc",
         90,
         200,
         1,
         {U"abc  \u05d1\u05d0 ", U"\u05d0\u05d1 abc"}},
        {"centred, a no-break space after a Hebrew word",
         "/Rect [0 0 90 200] /Q 1 /DA (/Helv 20 Tf 0 g)",
         U"abc \u05d0\u05d1\u00a0 \u05d1\u05d0 abc",
         90,
         200,
         1,
         {}},
    };
    const double e = 1e-3;  // the content stream holds the positions to thousandths
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::FormDoc form("/FT /Tx /Ff 4096 " + c.entries + " /V " + HexOf(c.value));
        form.Field().RefreshTextAppearance();
        std::vector<std::u32string> texts;
        for (const DrawnLine& line : Lines(form.Appearance())) texts.push_back(line.text);
        if (!c.lines.empty()) {
            EXPECT_EQ(texts.size(), c.lines.size());
            for (std::size_t i = 0; i < texts.size() && i < c.lines.size(); ++i)
                EXPECT_EQ(Hex(texts[i]), Hex(c.lines[i])) << i;
        }
        const std::vector<PlacedLine> lines = PlacedLines(form.Appearance());
        ASSERT_FALSE(lines.empty());
        const bool right = c.entries.find("/Q 2") != std::string::npos;
        const bool centred = c.entries.find("/Q 1") != std::string::npos;
        for (const PlacedLine& line : lines) {
            SCOPED_TRACE(line.baseline);
            // Inside the box within the border, its letters' descent too.
            EXPECT_GE(line.from, c.depth - e);
            EXPECT_LE(line.to, c.w - c.depth + e);
            EXPECT_GE(line.baseline - 0.207 * line.size, c.depth - e);
            if (right) {
                EXPECT_NEAR(line.to, c.w - c.depth, e);
            } else if (centred) {
                EXPECT_NEAR(line.from + line.to, c.w, e);
            }
        }
    }
}

// Free text measures its lines alike: a no-break space after a Hebrew word that ends a line of a
// left-to-right paragraph is drawn on the word's left, inside the line, and takes its room, so
// that right-aligned lines end together; the first line ended 5.56 points right of the second.
TEST_F(AppearanceText, FreeTextLinesEndTogetherAfterANoBreakSpaceReadFromTheRight)
{
    FreeTextDoc doc("helv", HexOf(U"abc \u05d0\u05d1\u00a0 \u05d1\u05d0 abc"), "[310 100 400 180]",
                    20);
    doc.dict->PutNumber("Q", 2);
    doc.Generate();
    const std::vector<PlacedLine> lines = PlacedLines(Annot(doc.dict).GetAppearance());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].to, lines[1].to, 1e-3);
}

// The ideographic space is a blank like the others where it ends a line: it takes no room in
// fitting or aligning the line, and at the left of a right-to-left line it is not drawn. Taken
// for a letter, "the lazy dog" and an ideographic space three times over in a field 69.7 wide
// at 12 points broke as "the lazy / dog ..." into five lines; in a right-aligned field of 200 at
// 20 points a line of Latin words ended 20 points short of the border (mutool and pdftoppm end
// it there), and so did two lines of Japanese; a left-aligned Hebrew line began 20 points in.
TEST_F(AppearanceText, IdeographicSpacesThatEndALineTakeNoRoom)
{
    if (!mvn::test::PinnedSystemFonts::JapaneseInstalled())
        GTEST_SKIP() << "no Japanese face is installed";
    const std::u32string dog = U"the lazy dog\u3000";
    const std::u32string japanese = U"日本語です\u3000";
    const std::u32string hebrew = U"\u05d0\u05d1 \u05d1\u05d0\u3000";
    const auto times = [](int n, const std::u32string& words) {
        std::u32string text;
        for (int i = 0; i < n; ++i) text += words;
        return text;
    };
    const struct {
        const char* name;
        std::string entries;
        std::u32string value;
        double w;
        std::size_t lines;  // how many lines are drawn
        bool rtl;  // lines of a right-to-left paragraph, which draw no blank that ends them
    } cases[] = {
        {"three lines", "/Rect [0 0 69.7 100] /DA (/Helv 12 Tf 0 g)", times(3, dog), 69.7, 3,
         false},
        {"Latin, right-aligned", "/Rect [0 0 200 200] /Q 2 /DA (/Helv 20 Tf 0 g)",
         U"alpha beta\u3000gamma delta\u3000epsilon zeta\u3000eta theta", 200, 3, false},
        {"Latin, centred", "/Rect [0 0 200 200] /Q 1 /DA (/Helv 20 Tf 0 g)",
         U"alpha beta\u3000gamma delta\u3000epsilon zeta\u3000eta theta", 200, 3, false},
        {"Japanese, right-aligned", "/Rect [0 0 200 200] /Q 2 /DA (/Helv 20 Tf 0 g)",
         times(6, japanese), 200, 4, false},
        {"Japanese, centred", "/Rect [0 0 200 200] /Q 1 /DA (/Helv 20 Tf 0 g)", times(6, japanese),
         200, 4, false},
        {"Hebrew, left-aligned", "/Rect [0 0 120 200] /DA (/Helv 20 Tf 0 g)", times(4, hebrew), 120,
         3, true},
        {"Hebrew, right-aligned", "/Rect [0 0 120 200] /Q 2 /DA (/Helv 20 Tf 0 g)",
         times(4, hebrew), 120, 3, true},
    };
    const double e = 1e-3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::FormDoc form("/FT /Tx /Ff 4096 " + c.entries + " /V " + HexOf(c.value));
        form.Field().RefreshTextAppearance();
        const std::vector<PlacedLine> lines = PlacedLines(form.Appearance());
        EXPECT_EQ(lines.size(), c.lines);
        const int q = c.entries.find("/Q 2") != std::string::npos   ? 2
                      : c.entries.find("/Q 1") != std::string::npos ? 1
                                                                    : 0;
        for (const PlacedLine& line : lines) {
            SCOPED_TRACE(line.baseline);
            EXPECT_LE(line.to, c.w - 1 + e);
            if (q == 2) {
                EXPECT_NEAR(line.to, c.w - 1, e);
            } else if (q == 1) {
                EXPECT_NEAR(line.from + line.to, c.w, e);
            } else {
                // From the padding inside the border.
                EXPECT_NEAR(line.from, 3, e);
            }
            // Nothing is drawn on the left of a right-to-left line's first letter.
            if (c.rtl) {
                EXPECT_NEAR(line.advance, line.to - line.from, e);
            }
        }
    }
}

// Long values of Japanese and Arabic, whose lines are shaped and ordered, are laid out in a
// multi-line field of automatic size, and in free text, about as quickly as Latin ones, though
// the size is sought by laying the value out many times over: each line is measured once as it
// is drawn, not again for each character it grows by.
TEST_F(AppearanceText, LongShapedValuesAreLaidOutQuickly)
{
    const std::u32string japanese = U"自動サイズの日本語テキストです。複数行。";
    const std::u32string arabic =
        U"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ";
    const struct {
        const char* name;
        const std::u32string& words;
        std::size_t length;
        bool field;
    } cases[] = {
        {"Japanese field", japanese, 20000, true},
        {"Arabic field", arabic, 19000, true},
        {"Japanese free text", japanese, 20000, false},
        {"Arabic free text", arabic, 19000, false},
    };
    // The processor time of this process, which other programs running beside it leave alone,
    // for all of them: each took several times the whole of it when every line was laid out
    // again for each character it grew by.
    double seconds = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.words == japanese && !mvn::test::PinnedSystemFonts::JapaneseInstalled()) {
            std::printf("%s skipped: no Japanese face is installed\n", c.name);
            continue;
        }
        std::u32string value;
        while (value.size() < c.length) value += c.words;
        value.resize(c.length);
        const std::clock_t start = std::clock();
        std::vector<DrawnLine> lines;
        if (c.field) {
            mvn::test::FormDoc form(
                "/FT /Tx /Ff 4096 /Rect [0 0 2000 200] /DA (/Helv 0 Tf 0 g) /V " + HexOf(value));
            form.Field().RefreshTextAppearance();
            lines = Lines(form.Appearance());
        } else {
            FreeTextDoc doc("helv", HexOf(value), "[0 0 2000 200]", 3);
            doc.Generate();
            lines = Lines(Annot(doc.dict).GetAppearance());
        }
        seconds += double(std::clock() - start) / CLOCKS_PER_SEC;
        // Every character but the blanks shows, on lines inside the box.
        std::size_t shown = 0;
        for (const DrawnLine& line : lines) {
            for (const char32_t ch : line.text) shown += ch != U' ';
            EXPECT_GE(line.box.x1, 0);
            EXPECT_LE(line.box.x2, 2000);
        }
        EXPECT_EQ(shown, std::size_t(std::count_if(value.begin(), value.end(),
                                                   [](char32_t ch) { return ch != U' '; })));
        EXPECT_GT(lines.size(), 5u);
    }
    EXPECT_LT(seconds, 50.0);
}

// The lines a multi-line text field (or free text, `field` false) of 12 points in the box `rect`
// draws for `value`, top down.
std::vector<DrawnLine> LinesOf(bool field, const std::u32string& value,
                               const std::string& rect = "[310 100 430 180]")
{
    if (field) {
        mvn::test::FormDoc form("/FT /Tx /Ff 4096 /Rect " + rect + " /DA (/Helv 12 Tf 0 g) /V " +
                                HexOf(value));
        form.Field().RefreshTextAppearance();
        return Lines(form.Appearance());
    }
    FreeTextDoc doc("helv", HexOf(value), rect, 12);
    doc.Generate();
    return Lines(Annot(doc.dict).GetAppearance());
}

// Lines break by the rules of current Unicode, where the former library's older rules clipped
// text the box had room for or began a line with a mark no line may begin with: thirty
// half-width katakana never broke and their last ten were cut off; a leader or an ellipsis
// after a full stop, a closing bracket or an exclamation mark, and a full-width percent sign
// after a Latin word, began lines.
TEST_F(AppearanceText, LinesOfChineseAndJapaneseBreakByCurrentRules)
{
    if (!mvn::test::PinnedSystemFonts::JapaneseInstalled())
        GTEST_SKIP() << "no Japanese face is installed";
    std::u32string katakana;  // half-width A to HO
    for (char32_t c = 0xFF71; c < 0xFF71 + 30; ++c) katakana += c;
    const struct {
        bool field;
        int width;  // of the box
        std::u32string value;
        std::vector<std::u32string> lines;  // empty: every character on lines inside the box
    } cases[] = {
        {true, 124, katakana, {}},
        {false, 124, katakana, {}},
        // Nine ideographs of 12 points fill a line of a box 120 wide; neither the ellipsis nor
        // what stands before it may begin the next, so the eighth goes with them.
        {true, 120, U"一二三四五六七八。…", {U"一二三四五六七", U"八。…"}},
        {true, 120, U"一二三四五六七八」‥", {U"一二三四五六七", U"八」‥"}},
        {true, 120, U"一二三四五六七八！…", {U"一二三四五六七", U"八！…"}},
        {false, 120, U"一二三四五六七八。…", {U"一二三四五六七", U"八。…"}},
        // The percent sign stays with the Latin word before it.
        {true, 124, U"あいうえおかきABC％です", {U"あいうえおかき", U"ABC％です"}},
        {false, 124, U"あいうえおかきABC％です", {U"あいうえおかき", U"ABC％です"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.value) + (c.field ? " (field)" : " (free text)"));
        const std::vector<DrawnLine> lines =
            LinesOf(c.field, c.value, "[310 100 " + std::to_string(310 + c.width) + " 180]");
        if (c.lines.empty()) {
            std::u32string shown;
            for (const DrawnLine& line : lines) shown += line.text;
            EXPECT_EQ(Hex(shown), Hex(c.value));
            EXPECT_GT(lines.size(), 1u);
        } else {
            std::vector<std::string> expected;
            for (const std::u32string& line : c.lines) expected.push_back(Hex(line));
            EXPECT_EQ(Texts(lines), expected);
        }
        for (const DrawnLine& line : lines) {
            EXPECT_GE(line.box.x1, c.field ? 0 : 310);
            EXPECT_LE(line.box.x2, c.field ? c.width : 310 + c.width);
        }
    }
}

// The line and paragraph separators and the next-line control end a line, as a line end does,
// in multi-line fields and free text: "Latin", U+2028, "text" was drawn as "Latintext".
TEST_F(AppearanceText, SeparatorsEndLines)
{
    const struct {
        std::u32string value;
        std::vector<std::u32string> lines;
    } cases[] = {
        {U"Latin\u2028text", {U"Latin", U"text"}},
        {U"Latin\u2029text", {U"Latin", U"text"}},
        {U"Latin\u0085text", {U"Latin", U"text"}},
        {U"one\u2028two\u2029three\u0085four", {U"one", U"two", U"three", U"four"}},
        // A right-to-left paragraph's lines: the separator ends the first, and the paragraph's
        // direction still orders the second (a Latin word before a Hebrew one, drawn from the
        // right).
        {U"\u05d0\u05d1\u2028x \u05d1\u05d0", {U"\u05d1\u05d0", U"\u05d0\u05d1 x"}},
    };
    for (const bool field : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(Hex(c.value) + (field ? " (field)" : " (free text)"));
            std::vector<std::string> expected;
            for (const std::u32string& line : c.lines) expected.push_back(Hex(line));
            EXPECT_EQ(Texts(LinesOf(field, c.value)), expected);
        }
    }
}

// The order of right-to-left text is resolved once for each paragraph and in time that grows
// with its length, whatever the sizes an automatic size tries: a multi-line field of automatic
// size holding 20,000 pairs of a first-strong isolate and its closing mark took 20 to 33 seconds
// (the resolution of that paragraph, which grew with the square of its length, was made again
// for each of the thirty sizes tried). Isolates, embeddings and marks by the ten thousand, in
// fields of automatic and of fixed size and in free text, each laid out in time that grows with
// its length.
TEST_F(AppearanceText, ManyIsolatesEmbeddingsAndMarksAreLaidOutQuickly)
{
    const struct {
        const char* name;
        std::u32string unit;
    } values[] = {
        {"first-strong isolates", U"\u2068\u2069"},
        {"left-to-right isolates", U"\u2066\u2069"},
        {"right-to-left isolates", U"\u2067\u2069"},
        {"right-to-left isolates around a Hebrew letter", U"\u2067\u05d0\u2069 "},
        {"first-strong isolates around a number", U"\u2068\u05d0 1\u2069 "},
        {"right-to-left embeddings", U"\u202b\u202c"},
        {"marks", U"\u200f\u200e"},
    };
    const struct {
        const char* name;
        const char* da;  // "" for free text
    } kinds[] = {
        {"field of automatic size", "/Helv 0 Tf 0 g"},
        {"field of 10 points", "/Helv 10 Tf 0 g"},
        {"free text", ""},
    };
    // Lays out `value` in a box of 140 x 180 of the kind, taking the processor time of the
    // layout alone (this process's, which other programs running beside it leave alone) and
    // checking that every line stays inside the box.
    auto lay_out = [](const std::u32string& value, const char* da) {
        std::unique_ptr<mvn::test::FormDoc> form;
        std::unique_ptr<FreeTextDoc> free_text;
        if (*da) {
            form = std::make_unique<mvn::test::FormDoc>(
                std::string("/FT /Tx /Ff 4096 /Rect [0 0 140 180] /DA (") + da + ") /V " +
                HexOf(value));
        } else {
            free_text = std::make_unique<FreeTextDoc>("helv", HexOf(value), "[0 0 140 180]", 0);
        }
        SDF::Obj* dict = form ? form->node : free_text->dict;
        const std::clock_t start = std::clock();
        Annot::RefreshAppearance(Annot(dict));
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        for (const DrawnLine& line : Lines(Annot(dict).GetAppearance())) {
            EXPECT_GE(line.box.x1, -1e-6);
            EXPECT_LE(line.box.x2, 140 + 1e-6);
        }
        return seconds;
    };
    for (const auto& v : values) {
        std::u32string quarter;
        while (quarter.size() < 10000) quarter += v.unit;
        std::u32string value;
        for (int k = 0; k < 4; ++k) value += quarter;
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(v.name) + " in a " + kind.name);
            // The whole value takes about four times a quarter of it, where a time that grows
            // with the square of the length takes sixteen times; twice the linear share and a
            // fraction of a second (what every layout costs whatever its length) lie between.
            // Each is the least of layouts run in turn, so that the load of the machine, which
            // only ever adds time, weighs on neither.
            double quarter_time = lay_out(quarter, kind.da);
            double whole = lay_out(value, kind.da);
            quarter_time = std::min(quarter_time, lay_out(quarter, kind.da));
            whole = std::min(whole, lay_out(value, kind.da));
            quarter_time = std::min(quarter_time, lay_out(quarter, kind.da));
            EXPECT_LT(whole, 8 * quarter_time + 0.3) << quarter_time;
            EXPECT_LT(whole, 20.0);
        }
    }
}

// Text in a font whose glyphs have no width, or almost none, makes long lines, each of which was
// measured again from its start for each word: 20,000 words took 32 s in a multi-line field of
// automatic size (10 s with widths of 1) and 5.4 s in free text. Fields of automatic and of
// fixed size and free text, each laid out in time that grows with the length of the text.
TEST_F(AppearanceText, LinesOfGlyphsOfLittleOrNoWidthAreLaidOutQuickly)
{
    const struct {
        const char* name;
        const char* da;  // "" for free text
    } kinds[] = {
        {"field of automatic size", "/ArialUnicodeMS 0 Tf 0 g"},
        {"field of 10 points", "/ArialUnicodeMS 10 Tf 0 g"},
        {"free text", ""},
    };
    // The processor time of laying out `words` words in a box of 130 x 30 of the kind (the
    // least of two layouts, so that the load of the machine weighs on neither).
    auto lay_out = [](int words, const char* font, const char* da) {
        std::string value;
        for (int i = 0; i < words; ++i) value += "word ";
        double least = 1e9;
        for (int round = 0; round < 2; ++round) {
            std::unique_ptr<mvn::test::FormDoc> form;
            std::unique_ptr<FreeTextDoc> free_text;
            if (*da) {
                form = std::make_unique<mvn::test::FormDoc>(
                    std::string("/FT /Tx /Ff 4096 /Rect [0 0 130 30] /DA (") + da + ") /V (" +
                        value + ")",
                    DrFonts(font), "/DR << /Font << /ArialUnicodeMS 6 0 R >> >>");
            } else {
                free_text =
                    std::make_unique<FreeTextDoc>(font, "(" + value + ")", "[0 0 130 30]", 0);
            }
            SDF::Obj* dict = form ? form->node : free_text->dict;
            const std::clock_t start = std::clock();
            Annot::RefreshAppearance(Annot(dict));
            least = std::min(least, double(std::clock() - start) / CLOCKS_PER_SEC);
        }
        return least;
    };
    for (const char* font : {"no width", "width 1"}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + ", " + font);
            const double quarter = lay_out(5000, font, kind.da);
            const double whole = lay_out(20000, font, kind.da);
            EXPECT_LT(whole, 8 * quarter + 0.3) << quarter;
        }
    }
}

// Free text in a font whose widths are negative is placed as text of no width, where the lines
// measured as they grow took their negative widths: centred and right-aligned lines moved
// right, and a right-aligned one left the box and was not seen.
TEST_F(AppearanceText, FreeTextOfNegativeWidthsIsPlacedAsTextOfNoWidth)
{
    for (const int q : {0, 1, 2}) {
        SCOPED_TRACE(q);
        mvn::test::TestPDF pdf;
        pdf.Add(
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /F0 5 0 R "
            ">> >> >> >>");
        pdf.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 450 800] /Annots [4 0 R] >>");
        pdf.Add("<< /Type /Annot /Subtype /FreeText /Rect [50 600 350 700] /BS << /W 0 >> /Q " +
                std::to_string(q) + " /DA (/F0 12 Tf 0 g) /Contents (abc def) >>");
        pdf.Add(DrFonts("negative")[0]);
        auto doc = pdf.Open();
        SDF::Obj* dict = doc->GetObj(4);
        Annot::RefreshAppearance(Annot(dict));
        PDF::ElementReader reader;
        reader.BeginStream(Annot(dict).GetAppearance());
        double x = -1;
        while (PDF::Element* e = reader.Next()) {
            if (e->GetType() != PDF::Element::e_text || e->GetTextDataSize() == 0) continue;
            x = (e->GetCTM() * e->GetTextMatrix()).m_h;
            break;
        }
        EXPECT_NEAR(x, q == 0 ? 50 : q == 1 ? 200 : 350, 0.01);
    }
}

// Where the library of Unicode's text rules cannot be loaded, the appearance of text that needs
// it is not generated and the caller is told which library is missing: a Hebrew value with a
// date, a time, a percentage and a telephone number was drawn 2026/05/12, 30:10, %50 and
// 1234567-03 by a second, hand-written order, and the regeneration counted as done. Text that
// needs none of its rules (Latin, Chinese and Japanese on one line) is generated as with it.
TEST_F(AppearanceText, WithoutTheTextRulesLibraryNothingIsLaidOutInAnotherOrder)
{
    // "AB 12/05/2026 BA 10:30 AB 50% BA 03-1234567" in the Hebrew letters of the fixture face.
    const std::u32string hebrew =
        U"\u05d0\u05d1 12/05/2026 \u05d1\u05d0 10:30 \u05d0\u05d1 50% \u05d1\u05d0 03-1234567";
    const std::u32string hebrew_drawn =
        U"03-1234567 \u05d0\u05d1 50% \u05d1\u05d0 10:30 \u05d0\u05d1 12/05/2026 \u05d1\u05d0";
    const bool cjk = mvn::test::PinnedSystemFonts::JapaneseInstalled();
    const struct {
        const char* name;
        std::string entries;  // %V: the value; "" for free text
        std::u32string value;
        bool needs_rules;
    } cases[] = {
        {"text", "/FT /Tx /V %V", hebrew, true},
        {"multi-line", "/FT /Tx /Ff 4096 /V %V", hebrew, true},
        {"combo", "/FT /Ch /Ff 131072 /Opt [%V] /V %V", hebrew, true},
        {"list", "/FT /Ch /Opt [%V] /V %V", hebrew, true},
        {"button", "/FT /Btn /Ff 65536 /MK << /CA %V >>", hebrew, true},
        {"free text", "", hebrew, true},
        {"multi-line Japanese", "/FT /Tx /Ff 4096 /V %V", U"自動サイズの日本語テキストです。", cjk},
        {"free text Japanese", "", U"自動サイズの日本語テキストです。", cjk},
        {"Japanese", "/FT /Tx /V %V", U"日本語テキスト", false},
        {"multi-line Latin", "/FT /Tx /Ff 4096 /V %V", U"Latin text (12/05/2026)", false},
        {"free text Latin", "", U"Latin text (12/05/2026)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The appearance's content with the library, and without it (empty when none is made).
        std::string with;
        std::string without;
        std::u32string drawn;
        for (const bool library : {true, false}) {
            std::unique_ptr<mvn::Platform::ReplacedIcu> none;
            if (!library) none = std::make_unique<mvn::Platform::ReplacedIcu>(nullptr);
            std::string entries = c.entries;
            for (std::size_t at; (at = entries.find("%V")) != std::string::npos;)
                entries.replace(at, 2, HexOf(c.value));
            std::unique_ptr<mvn::test::FormDoc> form;
            std::unique_ptr<FreeTextDoc> free_text;
            SDF::Obj* dict = nullptr;
            if (entries.empty()) {
                free_text = std::make_unique<FreeTextDoc>("helv", HexOf(c.value));
                dict = free_text->dict;
            } else {
                form = std::make_unique<mvn::test::FormDoc>(
                    "/Rect [0 0 400 40] /DA (/Helv 10 Tf 0 g) " + entries);
                dict = form->node;
            }
            std::string& content = library ? with : without;
            try {
                Annot::RegenerateAppearance(Annot(dict));
                SDF::Obj* appearance = Annot(dict).GetAppearance();
                content = mvn::test::StreamText(appearance);
                if (library) drawn = Read(appearance).text;
            } catch (const mvn::Common::Exception& e) {
                EXPECT_FALSE(library) << e.GetMessage();
                EXPECT_TRUE(c.needs_rules) << e.GetMessage();
                EXPECT_NE(std::string(e.GetMessage()).find(mvn::Platform::kIcuLibraryName),
                          std::string::npos)
                    << e.GetMessage();
            }
        }
        EXPECT_FALSE(with.empty());
        if (c.needs_rules) {
            EXPECT_TRUE(without.empty());
        } else {
            EXPECT_EQ(without, with);
        }
        if (c.value == hebrew) {
            EXPECT_EQ(Hex(drawn), Hex(hebrew_drawn));
        }
    }
}

// The library's paragraph resolution counted: the calls that resolve a text of `s_length` units
// whole, without levels given (a paragraph's direction or levels).
struct CountedIcu {
    static std::int32_t s_length;
    static int s_count;
    static decltype(mvn::Platform::IcuLibrary::bidi_set_paragraph) s_set_paragraph;
    static void SetParagraph(UBiDi* bidi, const UChar* text, std::int32_t length, UBiDiLevel level,
                             UBiDiLevel* levels, UErrorCode* status)
    {
        if (length == s_length && !levels) ++s_count;
        s_set_paragraph(bidi, text, length, level, levels, status);
    }
};
std::int32_t CountedIcu::s_length = 0;
int CountedIcu::s_count = 0;
decltype(mvn::Platform::IcuLibrary::bidi_set_paragraph) CountedIcu::s_set_paragraph = nullptr;

// Each paragraph's order is resolved as often at an automatic size, which tries some thirty
// sizes, as at a fixed one, in multi-line and single-line fields and in free text, where every
// size tried resolved it again.
TEST_F(AppearanceText, EachParagraphIsResolvedOnceWhateverTheSizesTried)
{
    ASSERT_NE(mvn::Platform::Icu(), nullptr);
    mvn::Platform::IcuLibrary counted = *mvn::Platform::Icu();
    CountedIcu::s_set_paragraph = counted.bidi_set_paragraph;
    counted.bidi_set_paragraph = &CountedIcu::SetParagraph;
    const mvn::Platform::ReplacedIcu replaced(&counted);

    std::u32string value;
    for (int i = 0; i < 200; ++i) value += U"\u05d0\u05d1 12 (x) \u2068\u05d2\u2069 ";
    CountedIcu::s_length = std::int32_t(value.size());
    const struct {
        const char* name;
        const char* flags;  // "" for free text
    } kinds[] = {{"multi-line field", "4096"}, {"single-line field", "0"}, {"free text", ""}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        int counts[2] = {};
        for (const int size : {0, 10}) {
            CountedIcu::s_count = 0;
            if (*kind.flags) {
                mvn::test::FormDoc form(std::string("/FT /Tx /Ff ") + kind.flags +
                                        " /Rect [0 0 140 180] /DA (/Helv " + std::to_string(size) +
                                        " Tf 0 g) /V " + HexOf(value));
                form.Field().RefreshTextAppearance();
                EXPECT_FALSE(Lines(form.Appearance()).empty());
            } else {
                FreeTextDoc doc("helv", HexOf(value), "[0 0 140 180]", size);
                doc.Generate();
            }
            counts[size ? 1 : 0] = CountedIcu::s_count;
        }
        EXPECT_GE(counts[1], 1);
        EXPECT_EQ(counts[0], counts[1]);
    }
}

// The library's resolutions of paragraphs counted by their length in units, whatever they
// were asked for (a direction, levels, the order of a line), and the lines it was asked to
// order as parts of a paragraph resolved before.
struct ResolutionsCounted {
    static std::map<std::int32_t, int> s_paragraphs;
    static int s_lines;
    static decltype(mvn::Platform::IcuLibrary::bidi_set_paragraph) s_set_paragraph;
    static decltype(mvn::Platform::IcuLibrary::bidi_set_line) s_set_line;
    static void SetParagraph(UBiDi* bidi, const UChar* text, std::int32_t length, UBiDiLevel level,
                             UBiDiLevel* levels, UErrorCode* status)
    {
        ++s_paragraphs[length];
        s_set_paragraph(bidi, text, length, level, levels, status);
    }
    static void SetLine(const UBiDi* paragraph, std::int32_t start, std::int32_t limit, UBiDi* line,
                        UErrorCode* status)
    {
        ++s_lines;
        s_set_line(paragraph, start, limit, line, status);
    }
};
std::map<std::int32_t, int> ResolutionsCounted::s_paragraphs;
int ResolutionsCounted::s_lines = 0;
decltype(mvn::Platform::IcuLibrary::bidi_set_paragraph) ResolutionsCounted::s_set_paragraph =
    nullptr;
decltype(mvn::Platform::IcuLibrary::bidi_set_line) ResolutionsCounted::s_set_line = nullptr;

// The library resolves each paragraph once, whatever is asked of it and however many lines it
// is broken into, measured at each size tried and drawn: each line's order is taken from that
// resolution. Its resolution grows with the square of the length for some texts (open
// brackets by the thousand), and was made about fourteen times for a field (its direction
// twice, its levels twice, the order of its lines ten times): a multi-line field of automatic
// size holding U+2068 and then "(A" 40,000 times took 4.4 to 5.9 seconds to draw where mutool
// takes half a second, 320,000 units 26 seconds.
TEST_F(AppearanceText, EachParagraphIsResolvedByTheLibraryOnce)
{
    ASSERT_NE(mvn::Platform::Icu(), nullptr);
    mvn::Platform::IcuLibrary counted = *mvn::Platform::Icu();
    ResolutionsCounted::s_set_paragraph = counted.bidi_set_paragraph;
    ResolutionsCounted::s_set_line = counted.bidi_set_line;
    counted.bidi_set_paragraph = &ResolutionsCounted::SetParagraph;
    counted.bidi_set_line = &ResolutionsCounted::SetLine;
    const mvn::Platform::ReplacedIcu replaced(&counted);

    // U+2068 and then "(A" n times, A a Hebrew letter: 2n + 1 units.
    const auto brackets = [](int n) {
        std::u32string text = U"\u2068";
        for (int i = 0; i < n; ++i) text += U"(\u05d0";
        return text;
    };
    std::u32string words;  // Hebrew words and numbers with brackets, that break into lines
    for (int i = 0; i < 60; ++i) words += U"\u05d0\u05d1 (12) \u2068\u05d2 x\u2069 ";
    const std::u32string paragraphs[] = {brackets(2000), words, brackets(700) + U" " + words};
    const struct {
        const char* name;
        std::u32string value;
        std::vector<std::size_t> paragraphs;  // of the value, by index into `paragraphs`
    } values[] = {
        {"brackets", paragraphs[0], {0}},
        {"words", paragraphs[1], {1}},
        {"three paragraphs",
         paragraphs[0] + U"\r" + paragraphs[1] + U"\r\n" + paragraphs[2],
         {0, 1, 2}},
    };
    const struct {
        const char* name;
        const char* entries;  // %V the value; "" for free text
        bool lines;           // it is laid out in lines
    } kinds[] = {
        {"multi-line field of automatic size", "/FT /Tx /Ff 4096 /DA (/Helv 0 Tf 0 g) /V %V", true},
        {"multi-line field of 10 points", "/FT /Tx /Ff 4096 /DA (/Helv 10 Tf 0 g) /V %V", true},
        {"right-aligned multi-line field", "/FT /Tx /Ff 4096 /Q 2 /DA (/Helv 0 Tf 0 g) /V %V",
         true},
        {"single-line field of automatic size", "/FT /Tx /DA (/Helv 0 Tf 0 g) /V %V", false},
        {"single-line field of 10 points", "/FT /Tx /DA (/Helv 10 Tf 0 g) /V %V", false},
        {"combo box", "/FT /Ch /Ff 131072 /DA (/Helv 0 Tf 0 g) /Opt [%V] /V %V", false},
        {"list box", "/FT /Ch /DA (/Helv 0 Tf 0 g) /Opt [%V (x)] /V %V", false},
        {"free text", "", true},
    };
    for (const auto& v : values) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(v.name) + " in a " + kind.name);
            ResolutionsCounted::s_paragraphs.clear();
            ResolutionsCounted::s_lines = 0;
            std::unique_ptr<mvn::test::FormDoc> form;
            std::unique_ptr<FreeTextDoc> free_text;
            if (*kind.entries) {
                std::string entries = kind.entries;
                for (std::size_t at; (at = entries.find("%V")) != std::string::npos;)
                    entries.replace(at, 2, HexOf(v.value));
                form = std::make_unique<mvn::test::FormDoc>("/Rect [0 0 300 400] " + entries);
                form->Field().RefreshTextAppearance();
                EXPECT_FALSE(Lines(form->Appearance()).empty());
            } else {
                free_text =
                    std::make_unique<FreeTextDoc>("helv", HexOf(v.value), "[0 0 300 400]", 0);
                free_text->Generate();
                EXPECT_FALSE(Lines(Annot(free_text->dict).GetAppearance()).empty());
            }
            // Each paragraph resolved once (a field that shows its value on one line resolves
            // that line once besides), and nothing longer than a character (each character's
            // own direction is asked once) resolved twice.
            for (const std::size_t p : v.paragraphs)
                EXPECT_EQ(ResolutionsCounted::s_paragraphs[std::int32_t(paragraphs[p].size())], 1)
                    << p;
            for (const auto& [length, count] : ResolutionsCounted::s_paragraphs)
                if (length > 2) {
                    EXPECT_EQ(count, 1) << length;
                }
            if (kind.lines) {
                EXPECT_GT(ResolutionsCounted::s_lines, 0);
            }
        }
    }
}

// A character that only the second face of a collection shows (the Omega of "Vistrel Pair
// Second") is embedded from that face alone: the program written is the face cut out of the
// collection, and it draws the face's own glyph.
TEST_F(AppearanceText, FacesOfACollectionAreCutOutOfIt)
{
    FreeTextDoc doc("pair", "<FEFF03A90041>");
    const Drawn drawn = doc.Generate();
    EXPECT_EQ(Hex(drawn.text), Hex(U"\u03a9A"));
    EXPECT_TRUE(drawn.portable);
    const std::vector<std::uint8_t> face =
        mvn::test::ReadFileBytes(mvn::test::FixtureFontPath("pair-second.ttf"));
    const std::string omega = Outline(face, 3);  // .notdef, A, B, Omega
    ASSERT_FALSE(omega.empty());
    int embedded = 0;
    PDF::ElementReader reader;
    reader.BeginStream(Annot(doc.dict).GetAppearance());
    while (PDF::Element* e = reader.Next()) {
        if (e->GetType() != PDF::Element::e_text || e->GetTextDataSize() == 0) continue;
        const PDF::Font font = e->GetGState()->GetFont();
        if (font.GetType() != PDF::Font::e_Type0) continue;
        ++embedded;
        SDF::Obj* file = font.GetDescendant().GetDescriptor()->FindObj("FontFile2");
        ASSERT_NE(file, nullptr);
        const std::string bytes = mvn::test::ReadAll(file->GetDecodedStream());
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_NE(bytes.substr(0, 4), "ttcf");
        const std::vector<std::uint8_t> program(bytes.begin(), bytes.end());
        for (PDF::CharIterator it = e->GetCharIterator(), end = e->GetCharIteratorEnd(); it != end;
             ++it)
            EXPECT_EQ(Outline(program, it->char_code), omega);
    }
    EXPECT_EQ(embedded, 1);
}

}  // namespace

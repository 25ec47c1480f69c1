/*
 * Runs default appearance strings through DAParser and checks the graphics state they leave in an
 * element. DADoc holds a small document with two resource dictionaries and the element that
 * receives the result; its Parse wraps one parser run, and the tests read the state it returns.
 * They cover the order in which resources are searched, the operators that apply or are skipped,
 * operand counts of colour operators, and what survives a lexical error.
 */
#include "PDF/DAParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "Support/PdfBuilder.h"
#include "Support/StandardFonts.h"

using namespace mvn;
using mvn::PDF::GState;

namespace {

// Object 2 is the field's resources, object 3 the form's; both name a font F1 (objects 4 and
// 5), only the form's names Helv (object 6), a colour space CS0, a pattern P0 and a state G0.
struct DADoc {
    DADoc()
    {
        // The fonts below have neither widths nor a font program, only a BaseFont name, so the
        // standard fonts are set up first.
        test::UseStandardFonts();
        // Object numbers follow the order of these calls, and the references in the dictionaries
        // rely on it: an object inserted in between would shift the fonts and the pattern.
        pdf.Add("<< /Type /Catalog >>");
        pdf.Add("<< /Font << /F1 4 0 R >> >>");
        pdf.Add(
            "<< /Font << /F1 5 0 R /Helv 6 0 R >> /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 "
            "<000000FFFFFF>] >> /Pattern << /P0 7 0 R >> /ExtGState << /G0 << /LW 7 >> >> >>");
        // Courier becomes object 4, the field's F1; Times-Roman object 5, the form's F1; Helvetica
        // object 6, Helv.
        for (const char* base : {"Courier", "Times-Roman", "Helvetica"})
            pdf.Add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " >>");
        // Object 7. PaintType 2 means the pattern has no colour of its own, so a colour operand
        // goes before its name in scn.
        pdf.AddStream(
            "<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 1 1] /XStep 1 "
            "/YStep 1 /Resources << >> >>",
            "0 0 1 1 re f");
        doc = pdf.Open();
    }

    // Parses `da` with both resource dictionaries (or only those given) into the element.
    GState& Parse(const std::string& da, bool field = true, bool form = true)
    {
        SDF::Str str(reinterpret_cast<const std::uint8_t*>(da.data()), da.size());
        PDF::DAParser parser(doc.get());
        parser.Parse(field ? doc->GetObj(2) : nullptr, element, &str,
                     form ? doc->GetObj(3) : nullptr);
        // The reference points into `element`, so it must not outlive this DADoc, and another
        // Parse changes what it shows.
        return *element.GetGState();
    }

    // Both dictionaries use the name F1, so the BaseFont is what tells which of them the font came
    // from. Empty means no font was set.
    std::string FontName() const
    {
        PDF::Font font = element.GetGState()->GetFont();
        if (!font.IsNotNull()) return "";
        return font.GetSDFObj()->FindObj("BaseFont")->GetName();
    }

    test::TestPDF pdf;
    std::unique_ptr<SDF::SDFDoc> doc;
    // Declared after the document, so it is destroyed first, while the objects its state refers to
    // still exist. Being mutable lets the const FontName read its state.
    mutable PDF::ElementBuilderImpl element;
};

std::vector<double> Components(const Common::ColorValue& c, int n)
{
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(c.Get(i));
    return out;
}

TEST(DAParserTest, FontsAreFoundInTheFieldResourcesBeforeTheForms)
{
    struct Case {
        const char* da;
        bool field, form;
        const char* font;  // "" for no font
        double size;
    };
    // F1 is in both dictionaries: the field's Courier wins, and the form's Times-Roman is found
    // only when the field's dictionary is not given. Size 0 is kept as written.
    const Case cases[] = {
        {"/Helv 12 Tf 0 g", true, true, "Helvetica", 12},
        {"/F1 0 Tf", true, true, "Courier", 0},
        {"/F1 9 Tf", false, true, "Times-Roman", 9},
        // A name in neither dictionary leaves the font unset and ignores the size.
        {"/Nope 12 Tf", true, true, "", 0},
        {"/Helv 12 Tf", true, false, "", 0},
        {"", true, true, "", 0},
    };
    for (const Case& c : cases) {
        DADoc d;
        GState& gs = d.Parse(c.da, c.field, c.form);
        EXPECT_EQ(d.FontName(), c.font) << c.da;
        EXPECT_EQ(gs.GetFontSize(), c.size) << c.da;
    }
}

TEST(DAParserTest, OperatorsSetTheirStateAndBadOnesAreSkipped)
{
    DADoc d;
    // Every operator below but Td, re and the misspelt ones applies; a wrong count skips only
    // that operator.
    GState& gs = d.Parse(
        "1 0 0 RG 0 0 1 rg 1 G 0 0 Td 0.1 0.2 sc 2 w 1 J 2 j 3 i [3 1] 2 d 14 TL 1 Tc "
        "2 Tw 90 Tz 3 Ts 2 Tr 12 Tfx 0 0 10 10 re /Perceptual ri /G0 gs /Missing gs");
    // "1 G" replaces the red stroke of "1 0 0 RG", space included. The fill stays blue because
    // "0.1 0.2 sc" has two operands where DeviceRGB needs three.
    EXPECT_EQ(gs.GetStrokeColorSpace().GetType(), PDF::ColorSpace::e_device_gray);
    EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
    EXPECT_EQ(gs.GetFillColorSpace().GetType(), PDF::ColorSpace::e_device_rgb);
    EXPECT_EQ(Components(gs.GetFillColor(), 3), (std::vector<double>{0, 0, 1}));
    // G0 sets the line width 7 after "2 w".
    EXPECT_EQ(gs.GetLineWidth(), 7);
    EXPECT_EQ(gs.GetLineCap(), 1);
    EXPECT_EQ(gs.GetLineJoin(), 2);
    EXPECT_EQ(gs.GetFlatness(), 3);
    std::vector<double> dashes;
    gs.GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{3, 1}));
    EXPECT_EQ(gs.GetPhase(), 2);
    EXPECT_EQ(gs.GetLeading(), 14);
    EXPECT_EQ(gs.GetCharSpacing(), 1);
    EXPECT_EQ(gs.GetWordSpacing(), 2);
    EXPECT_EQ(gs.GetHorizontalScale(), 90);
    EXPECT_EQ(gs.GetTextRise(), 3);
    EXPECT_EQ(gs.GetTextRenderMode(), 2);
    EXPECT_EQ(gs.GetRenderingIntent(), GState::e_perceptual);
    // "12 Tfx" is not taken for Tf, so there is still no font.
    EXPECT_FALSE(d.FontName().size());
}

TEST(DAParserTest, ColourOperatorsFollowTheirOperandCounts)
{
    struct Case {
        const char* da;
        int fill_type;
        std::vector<double> fill;
    };
    // How many operands sc needs depends on the current space: one in the default DeviceGray,
    // three after rg. Selecting a space with cs also resets the colour, to index 0 for the inline
    // Indexed array, and K changes the stroke only.
    const Case cases[] = {
        {"0.5 sc", PDF::ColorSpace::e_device_gray, {0.5}},
        {"0.3 0.2 0.1 rg 0.1 0.2 sc", PDF::ColorSpace::e_device_rgb, {0.3, 0.2, 0.1}},
        {"0.3 0.2 0.1 rg 0.4 0.5 0.6 sc", PDF::ColorSpace::e_device_rgb, {0.4, 0.5, 0.6}},
        {"0.1 0.2 0.3 0.4 k", PDF::ColorSpace::e_device_cmyk, {0.1, 0.2, 0.3, 0.4}},
        {"/DeviceCMYK cs 0 0 0 1 scn", PDF::ColorSpace::e_device_cmyk, {0, 0, 0, 1}},
        {"/CS0 cs 1 sc", PDF::ColorSpace::e_indexed, {1}},
        // An unknown colour space is skipped, the colour after it applies to the old space.
        {"/Unknown cs 0.25 g", PDF::ColorSpace::e_device_gray, {0.25}},
        {"[/Indexed /DeviceGray 1 <00FF>] cs", PDF::ColorSpace::e_indexed, {0}},
        {"1 0 0 rg 0 0 0 1 K", PDF::ColorSpace::e_device_rgb, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        DADoc d;
        GState& gs = d.Parse(c.da);
        EXPECT_EQ(gs.GetFillColorSpace().GetType(), c.fill_type) << c.da;
        // Only as many components as the case lists are compared.
        EXPECT_EQ(Components(gs.GetFillColor(), static_cast<int>(c.fill.size())), c.fill) << c.da;
    }
    DADoc d;
    // For the fill, 0.5 is the colour for the uncoloured pattern and P0 resolves to object 7
    // through the form's resources. For the stroke, the unknown name Nope leaves the Pattern space
    // selected.
    GState& gs = d.Parse("/Pattern cs 0.5 /P0 scn /Pattern CS /Nope SCN");
    EXPECT_EQ(gs.GetFillColorSpace().GetType(), PDF::ColorSpace::e_pattern);
    EXPECT_EQ(gs.GetFillPattern().GetSDFObj(), d.doc->GetObj(7));
    EXPECT_EQ(gs.GetStrokeColorSpace().GetType(), PDF::ColorSpace::e_pattern);
}

TEST(DAParserTest, LexicalErrorsLeaveTheParseWithWhatWasApplied)
{
    DADoc d;
    // The string opened by "(x" has no closing parenthesis, so it runs to the end of the input and
    // the parse throws. The two colour operators before it have been applied by then.
    EXPECT_THROW(d.Parse("0.5 g 1 G << /A (x >> Tf"), Common::Exception);
    // Parse threw and returned nothing, so the state is read from the element itself.
    GState& gs = *d.element.GetGState();
    EXPECT_EQ(gs.GetFillColor().Get(0), 0.5);
    EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
    // A later parse starts afresh from the default state.
    d.Parse("");
    EXPECT_EQ(d.element.GetGState()->GetFillColor().Get(0), 0);
    // Even an empty string leaves the element inside a text object.
    EXPECT_TRUE(d.element.IsInTextObject());
}

}  // namespace

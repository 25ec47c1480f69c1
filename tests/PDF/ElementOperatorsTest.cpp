// The colour, graphics-state and font operators of the element: clamping, the spaces they
// install, ExtGState entries in key order, blend-mode names and their problem code.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementTestUtil.h"
#include "PDF/PatternColor.h"
#include "SDF/ErrorLog.h"
#include "SDF/Name.h"
#include "SDF/ProblemCodes.h"
#include "SDF/SDFDoc.h"

namespace {

using mvn::Common::ColorValue;
using mvn::PDF::ColorSpace;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::GState;
using mvn::PDF::GStateImpl;
using mvn::PDF::PatternColor;
using mvn::test::ChangeList;
using mvn::test::ErrorOf;
using mvn::test::MakeStream;
using mvn::test::ParseObj;
using mvn::test::TestCS;

std::vector<double> Components(const ColorValue& c, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(c.Get(i));
    return v;
}

// The operators limit each component to 0..1 and install the matching space along with the colour:
// (0.5, 1.5, -2) becomes (0.5, 1, 0).
TEST(ElementOperators, DeviceColoursAreClampedIntoTheLevelsSpaces)
{
    ElementBuilderImpl e;
    e.Reset();
    GStateImpl& gs = *e.GetGStateImpl();
    EXPECT_TRUE(e.SetFillRGB(0.5, 1.5, -2));
    EXPECT_EQ(gs.GetFillColorSpace(), ColorSpace::CreateDeviceRGB());
    EXPECT_EQ(Components(gs.GetFillColor(), 3), (std::vector<double>{0.5, 1, 0}));
    // The comparison is ordered, so it also fixes the order in which the operator makes its two
    // changes.
    EXPECT_EQ(ChangeList(gs), (std::vector<int>{5, 4}));

    e.SetStrokeCMYK(-1, 0.25, 2, 1);
    EXPECT_EQ(gs.GetStrokeColorSpace(), ColorSpace::CreateDeviceCMYK());
    EXPECT_EQ(Components(gs.GetStrokeColor(), 4), (std::vector<double>{0, 0.25, 1, 1}));
    e.SetStrokeGray(7);
    EXPECT_EQ(gs.GetStrokeColorSpace(), ColorSpace::CreateDeviceGray());
    EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
    e.SetFillGray(0.3);
    EXPECT_EQ(gs.GetFillColor().Get(0), 0.3);
    e.SetStrokeRGB(0.1, 0.2, 0.3);
    EXPECT_EQ(Components(gs.GetStrokeColor(), 3), (std::vector<double>{0.1, 0.2, 0.3}));
    e.SetFillCMYK(0, 0, 0, 0.5);
    EXPECT_EQ(gs.GetFillColor().Get(3), 0.5);

    // A DefaultRGB space is what rg installs.
    TestCS cal("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    // The Default space has to be registered before the operator runs, because the substitution
    // happens as the colour is set.
    e.SetDefaultColorSpace(ElementBuilderImpl::e_rgb, cal.obj.get(), cal.cs);
    e.SetFillRGB(1, 0, 0);
    EXPECT_EQ(gs.GetFillColorSpace(), cal.cs);
}

TEST(ElementOperators, ComponentsAndSpaces)
{
    ElementBuilderImpl e;
    e.Reset();
    GStateImpl& gs = *e.GetGStateImpl();
    // sc stores numbers unclamped.
    EXPECT_TRUE(e.SetFillColor1(1.5));
    EXPECT_EQ(gs.GetFillColor().Get(0), 1.5);
    e.SetStrokeColor3(-1, 2, 3);
    EXPECT_EQ(Components(gs.GetStrokeColor(), 3), (std::vector<double>{-1, 2, 3}));
    e.SetFillColor4(1, 2, 3, 4);
    EXPECT_EQ(Components(gs.GetFillColor(), 4), (std::vector<double>{1, 2, 3, 4}));
    e.SetStrokeColor1(0.5);
    e.SetFillColor3(0.1, 0.2, 0.3);
    e.SetStrokeColor4(4, 3, 2, 1);
    EXPECT_EQ(gs.GetStrokeColor().Get(3), 1);
    ColorValue five;
    five.SetColorantCount(5);
    for (int i = 0; i < 5; ++i) five.Set(i, i / 10.0);
    e.SetStrokeColor(five);
    EXPECT_EQ(gs.GetStrokeColor().GetColorantCount(), 5);
    EXPECT_EQ(gs.GetStrokeColor().Get(4), 0.4);
    e.SetFillColor(ColorValue(0.9));
    EXPECT_EQ(gs.GetFillColor().Get(0), 0.9);

    // cs with a named resource: the space and its initial colour.
    gs.ClearChangeList();
    TestCS indexed("[/Indexed /DeviceRGB 1 <ff0000 00ff00>]");
    // A colour of 1 goes in first, so that the 0 read below proves that cs resets the colour and
    // does not just find it there.
    e.SetFillColor1(1);
    EXPECT_TRUE(e.SetFillColorSpace(indexed.cs));
    EXPECT_EQ(gs.GetFillColorSpace(), indexed.cs);
    EXPECT_EQ(gs.GetFillColor().Get(0), 0);
    EXPECT_EQ(ChangeList(gs), (std::vector<int>{4, 5}));
    // The stroke colour still holds the five components from above, with 0.3 at index 3. The
    // initial CMYK colour is black, 0 0 0 1.
    e.SetStrokeColorSpace(ColorSpace::CreateDeviceCMYK());
    EXPECT_EQ(gs.GetStrokeColor().Get(3), 1);

    // cs with an inline operand: the object is kept alive with the space.
    e.SetFillColorSpaceByName(ParseObj("[/CalGray << /WhitePoint [1 1 1] >>]"));
    EXPECT_EQ(gs.GetFillColorSpace().GetType(), ColorSpace::e_cal_gray);
    EXPECT_TRUE(gs.GetFillColorSpace().GetSDFObj()->IsArray());
    // The operand was handed over with no other owner. The copy shares it, so replacing the space
    // in gs must not free the array while the copy lives.
    GStateImpl copy(gs);
    e.SetFillColorSpaceByName(ParseObj("/DeviceRGB"));
    EXPECT_EQ(gs.GetFillColorSpace().GetType(), ColorSpace::e_device_rgb);
    EXPECT_TRUE(copy.GetFillColorSpace().GetSDFObj()->IsArray());  // still alive in the copy
    e.SetStrokeColorSpaceByName(ParseObj("/Pattern"));
    EXPECT_EQ(gs.GetStrokeColorSpace().GetType(), ColorSpace::e_pattern);

    // With Default spaces, a named device space becomes the Default one.
    TestCS cal("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    e.SetDefaultColorSpace(ElementBuilderImpl::e_rgb, cal.obj.get(), cal.cs);
    e.SetStrokeColorSpaceByName(ParseObj("/DeviceRGB"));
    EXPECT_EQ(gs.GetStrokeColorSpace(), cal.cs);
    // The substitution also covers a device space passed as an object, not by name.
    e.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
    EXPECT_EQ(gs.GetFillColorSpace(), cal.cs);
}

TEST(ElementOperators, Patterns)
{
    auto tiling = ParseObj("<< /PatternType 1 /PaintType 2 >>");
    auto shading_pattern = ParseObj(
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace [/Indexed /DeviceRGB 0 "
        "<000000>] /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 "
        "[1] /N 1 >> >> >>");
    ElementBuilderImpl e;
    e.Reset();
    GStateImpl& gs = *e.GetGStateImpl();
    // A tiling with PaintType 2 has no colours of its own, so the 0.5 passed here is kept with it.
    // The last argument comes back as the defining level.
    EXPECT_TRUE(e.SetFillPattern(tiling.get(), ColorValue(0.5), 1));
    EXPECT_EQ(gs.GetFillPattern().GetSDFObj(), tiling.get());
    EXPECT_EQ(gs.GetFillPattern().GetDefiningLevel(), 1);
    EXPECT_EQ(gs.GetFillPattern().GetType(), PatternColor::e_uncolored_tiling_pattern);
    EXPECT_EQ(gs.GetFillColor().Get(0), 0.5);
    e.SetStrokePattern(shading_pattern.get(), ColorValue(), 0);
    EXPECT_EQ(gs.GetStrokePattern().GetType(), PatternColor::e_shading);

    // With a DefaultRGB, the shading's Indexed space gets it as base: the shading of a
    // document is shared, so the state's pattern sees the change.
    mvn::test::TestPDF pdf;
    // Objects are numbered in the order they are added: the pattern is 2, its Indexed space 3 and
    // the CalRGB space 4.
    pdf.Add("<< /Type /Catalog >>");
    pdf.Add(
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace 3 0 R /Coords [0 0 1 0] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>");
    pdf.Add("[/Indexed /DeviceRGB 0 <000000>]");
    pdf.Add("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    auto doc = pdf.Open();
    const ColorSpace cal(doc->GetObj(4));
    e.SetDefaultColorSpace(ElementBuilderImpl::e_rgb, doc->GetObj(4), cal);
    e.SetFillPattern(doc->GetObj(2), ColorValue(), 0);
    EXPECT_EQ(gs.GetFillPattern().GetShading().GetColorSpace().GetBaseColorSpace(), cal);
    // A fresh ColorSpace built from object 3 has the new base too, so the change reached the
    // document's object and not just the pattern in the state.
    EXPECT_EQ(ColorSpace(doc->GetObj(3)).GetBaseColorSpace(), cal);
}

TEST(ElementOperators, ExtGStateEntries)
{
    auto mask = ParseObj("<< /Type /Mask /S /Luminosity >>");
    mask->Put("G", MakeStream("<< /Group << /S /Transparency >> >>", std::string()).release());
    // Several values are altered on the way in: LC 1.9 is cut to 1, CA 2 and ca -1 are clamped to
    // 1 and 0, and the RI name is stored as the number 2.
    auto gs_dict = ParseObj(
        "<< /Type /ExtGState /LW 3 /LC 1.9 /LJ 2 /ML 4 /D [[3 2] 1] /RI /Saturation /FL 2 "
        "/CA 2 /ca -1 /AIS true /OP true /OPM 1 /SA true /SM 0.3 /TK false /TR /Identity "
        "/TR2 /Default /BG /bg /BG2 /bg2 /UCR /ucr /HT /ht >>");
    gs_dict->Put("SMask", mask.release());
    ElementBuilderImpl e;
    e.Reset();
    GStateImpl& gs = *e.GetGStateImpl();
    // The mask remembers the CTM of the moment it is set, so the scale of 2 has to be in force
    // before the dictionary is applied.
    gs.Concat(2, 0, 0, 2, 0, 0);
    EXPECT_TRUE(e.ApplyExtGState(gs_dict.get()));
    EXPECT_EQ(gs.GetLineWidth(), 3);
    EXPECT_EQ(gs.GetLineCap(), 1);
    EXPECT_EQ(gs.GetLineJoin(), 2);
    EXPECT_EQ(gs.GetMiterLimit(), 4);
    std::vector<double> dashes;
    gs.GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{3, 2}));
    EXPECT_EQ(gs.GetPhase(), 1);
    EXPECT_EQ(gs.GetRenderingIntent(), 2);
    EXPECT_EQ(gs.GetFlatness(), 2);
    EXPECT_EQ(gs.GetStrokeOpacity(), 1);  // clamped
    EXPECT_EQ(gs.GetFillOpacity(), 0);
    EXPECT_TRUE(gs.GetAISFlag());
    EXPECT_TRUE(gs.GetStrokeOverprint());
    EXPECT_FALSE(gs.GetFillOverprint());  // OP alone leaves the fill overprint
    EXPECT_EQ(gs.GetOverprintMode(), 1);
    EXPECT_TRUE(gs.GetAutoStrokeAdjust());
    EXPECT_EQ(gs.GetSmoothnessTolerance(), 0.3);
    EXPECT_FALSE(gs.IsTextKnockout());
    // The second-generation entries come later in key order and stay.
    EXPECT_STREQ(gs.GetTransferFunct()->GetName(), "Default");
    EXPECT_STREQ(gs.GetBlackGenFunct()->GetName(), "bg2");
    EXPECT_STREQ(gs.GetUCRFunct()->GetName(), "ucr");
    EXPECT_STREQ(gs.GetHalftone()->GetName(), "ht");
    ASSERT_NE(gs.GetSoftMask(), nullptr);
    EXPECT_FALSE(gs.GetSoftMask()->IsAlpha());
    EXPECT_EQ(gs.GetSoftMaskTransform()->m_a, 2);  // the CTM when the mask was set
    EXPECT_TRUE(gs.IsChanged(GState::e_soft_mask));

    // SMask /None clears the mask and the mask's CTM.
    auto none = ParseObj("<< /SMask /None >>");
    e.ApplyExtGState(none.get());
    EXPECT_EQ(gs.GetSoftMask(), nullptr);
    EXPECT_TRUE(gs.GetSoftMaskTransform()->IsIdentity());
    // Anything else is ignored.
    auto ignored = ParseObj("<< /SMask 5 /Type /ExtGState /Foo 1 >>");
    e.ApplyExtGState(ignored.get());
    EXPECT_EQ(gs.GetSoftMask(), nullptr);

    // A value of the wrong kind stops at that entry; the entries before it are applied.
    auto wrong = ParseObj("<< /CA 0.5 /LW (thick) /ca 0.25 >>");
    EXPECT_EQ(ErrorOf([&] { e.ApplyExtGState(wrong.get()); }),
              "GetNumber() can't be invoked on Obj of this type.");
    EXPECT_EQ(gs.GetStrokeOpacity(), 0.5);
    EXPECT_EQ(gs.GetFillOpacity(), 0);
    // D needs a dash array and a phase; with one entry, reading index 1 throws.
    auto short_dash = ParseObj("<< /D [[1]] >>");
    EXPECT_EQ(ErrorOf([&] { e.ApplyExtGState(short_dash.get()); }),
              "Array::GetAt - Index is out of range");
}

TEST(ElementOperators, BlendModes)
{
    struct Case {
        const char* value;
        int mode;
    };
    // Normal is 1, Multiply 2, Screen 3, and an unknown name gives 0. In an array the first known
    // name wins and entries that are not names are skipped, so [1 /Screen] gives 3. An array
    // without a known name, even an empty one, also gives 0, while a plain number leaves the mode
    // as it was.
    const Case cases[] = {
        {"/Multiply", 2},   {"/Foo", 0}, {"[/Foo /Multiply /Screen]", 2},
        {"[/Foo /Bar]", 0}, {"[]", 0},   {"[1 /Screen]", 3},
        {"5", 1},  // ignored: stays Normal
    };
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        auto dict = ParseObj(std::string("<< /BM ") + c.value + " >>");
        e.ApplyExtGState(dict.get());
        EXPECT_EQ(e.GetGState()->GetBlendMode(), c.mode) << c.value;
        // Outside a document nothing is recorded or rewritten.
        if (dict->FindObj("BM")->IsName()) {
            EXPECT_STRNE(dict->FindObj("BM")->GetName(), "Normal") << c.value;
        }
    }

    // In a document at issue level 3 an unknown name is recorded and becomes Normal; every
    // name of an array is examined, the first known one applied.
    for (int level : {0, 1, 3}) {
        mvn::test::TestPDF pdf;
        pdf.Add("<< /Type /Catalog >>");
        pdf.Add("<< /BM /Foo >>");
        pdf.Add("<< /BM [/Screen /Bar /Multiply] >>");
        pdf.Add("<< /TR /Default >>");
        auto doc = pdf.Open(level);
        ElementBuilderImpl e;
        e.Reset();
        mvn::SDF::Obj* single = doc->GetObj(2);
        mvn::SDF::Obj* array = doc->GetObj(3);
        e.ApplyExtGState(single);
        EXPECT_EQ(e.GetGState()->GetBlendMode(), 0) << level;
        // At level 3 the dictionary now says Normal, yet the mode applied from it is still the 0
        // of the unknown name.
        EXPECT_STREQ(single->FindObj("BM")->GetName(), level >= 3 ? "Normal" : "Foo") << level;
        e.ApplyExtGState(array);
        EXPECT_EQ(e.GetGState()->GetBlendMode(), 3) << level;
        // Bar stands after Screen, the name that was applied, so its rewrite shows that the scan
        // goes on past the first match.
        EXPECT_STREQ(array->FindObj("BM")->GetAt(1)->GetName(), level >= 3 ? "Normal" : "Bar")
            << level;
        auto* log = dynamic_cast<mvn::SDF::ErrorLog*>(mvn::SDF::ProblemLogOf(single));
        if (level == 0) {
            EXPECT_EQ(log, nullptr);
        } else {
            ASSERT_NE(log, nullptr);
            EXPECT_EQ(log->Has(mvn::SDF::e_unknown_blend_mode), level >= 3) << level;
        }
        // TR /Default is renamed Bad when the document collects issues.
        mvn::SDF::Obj* tr = doc->GetObj(4);
        // The rename already happens at level 1, where an unknown blend mode is still left alone.
        e.ApplyExtGState(tr);
        EXPECT_STREQ(e.GetGState()->GetTransferFunct()->GetName(), level > 0 ? "Bad" : "Default")
            << level;
    }
}

TEST(ElementOperators, FontsAndIntent)
{
    ElementBuilderImpl e;
    e.Reset();
    mvn::test::FakeFont* font = nullptr;
    const mvn::PDF::Font handle = mvn::test::MakeFakeFont(mvn::PDF::Font::e_Type1, &font);
    EXPECT_TRUE(e.SetFont(handle, 12));
    EXPECT_EQ(e.GetGState()->GetFont(), handle);
    EXPECT_EQ(e.GetGState()->GetFontSize(), 12);
    EXPECT_TRUE(e.SetRenderingIntent(0));
    EXPECT_EQ(e.GetGState()->GetRenderingIntent(), 0);

    // Tf with a font dictionary, also through an ExtGState's Font entry.
    auto dict = ParseObj(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 32 /LastChar 32 /Widths "
        "[250] /FontDescriptor << /Type /FontDescriptor /FontName /Plain /Flags 32 >> >>");
    // The operator makes the font handle from the dictionary. The handle refers to the very object
    // passed in, which stays owned here, so dict has to outlive its use in the state.
    e.SetFontResource(dict.get(), 9);
    EXPECT_EQ(e.GetGState()->GetFont().GetSDFObj(), dict.get());
    EXPECT_EQ(e.GetGState()->GetFontSize(), 9);
    // The Font entry is an array of font and size. The font stands inline here, and the size 7
    // replaces the 9 set before.
    auto ext = ParseObj(
        "<< /Font [<< /Type /Font /Subtype /Type1 /BaseFont /Mono /FirstChar 32 /LastChar 32 "
        "/Widths [600] /FontDescriptor << /Type /FontDescriptor /FontName /Mono /Flags 33 >> >> "
        "7] >>");
    e.ApplyExtGState(ext.get());
    EXPECT_EQ(e.GetGState()->GetFontSize(), 7);
    EXPECT_STREQ(e.GetGState()->GetFont().GetName(), "Mono");
    // Widths starts at FirstChar, so code 32 is its entry 0, which is 600.
    EXPECT_EQ(e.GetGState()->GetFont().GetWidth(32), 600);
}

}  // namespace

// The element and graphics-state overlays: transparent when just attached, overlay values seen
// through every operation (shared geometry included), the wrapped objects never changed, and
// matrices that start from the wrapped element's.

#include "PDF/ShadowElement.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementGeometry.h"
#include "PDF/ElementTestUtil.h"
#include "PDF/GStateShadow.h"
#include "SDF/Str.h"

namespace {

using mvn::Common::ColorValue;
using mvn::Common::ConcatPDF;
using mvn::Common::Matrix2D;
using mvn::PDF::CharIterator;
using mvn::PDF::ColorSpace;
using mvn::PDF::Element;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::Font;
using mvn::PDF::GState;
using mvn::PDF::GStateImpl;
using mvn::PDF::GStateShadow;
using mvn::PDF::PatternColor;
using mvn::PDF::Rect;
using mvn::PDF::ShadowElement;
using mvn::PDF::SoftMask;
using mvn::test::FakeFont;
using mvn::test::MakeFakeFont;
using mvn::test::MakeStream;
using mvn::test::ParseObj;

bool SameMatrix(const Matrix2D& a, const Matrix2D& b) { return !(a != b); }

// The x position of each character, in text order. Comparing two such lists tells whether two
// elements have the same horizontal layout.
std::vector<double> Xs(Element& e)
{
    std::vector<double> xs;
    for (CharIterator it = e.GetCharIterator(), end = e.GetCharIteratorEnd(); it != end; ++it)
        xs.push_back(it->x);
    return xs;
}

// A state with every attribute away from its default.
void SetEverything(GStateImpl& gs, mvn::SDF::Obj* pattern, const SoftMask& mask,
                   mvn::SDF::Obj* param, const Font& font)
{
    // SetCTM comes first because the matrix it sets is the base; the Concat after it becomes the
    // state's own transform, which GetTransform reports.
    gs.SetCTM(Matrix2D(2, 0, 0, 2, 3, 4));
    gs.Concat(1, 0, 0, 1, 5, 6);
    // The spaces go in before the colours: in PDF, selecting a colour space resets the current
    // colour to that space's initial value.
    gs.SetStrokeColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetFillColorSpace(ColorSpace::CreateDeviceCMYK());
    // Stroke and fill share one pattern object but get levels 1 and 2, so a getter that mixed them
    // up would be noticed.
    gs.SetStrokeColor(PatternColor(pattern, 1), ColorValue(0.1, 0.2, 0.3));
    gs.SetFillColor(PatternColor(pattern, 2), ColorValue(0.4, 0.5, 0.6, 0.7));
    gs.SetFlatness(5);
    gs.SetLineCap(1);
    gs.SetLineJoin(2);
    gs.SetLineWidth(3);
    gs.SetMiterLimit(4);
    gs.SetDashPattern({2, 1}, 0.5);
    gs.SetCharSpacing(1);
    gs.SetWordSpacing(2);
    gs.SetHorizontalScale(90);
    gs.SetLeading(12);
    gs.SetFont(font, 11);
    gs.SetTextRenderMode(2);
    gs.SetTextRise(1.5);
    gs.SetTextKnockout(false);
    gs.SetRenderingIntent(3);
    gs.SetBlendMode(2);
    gs.SetFillOpacity(0.5);
    gs.SetStrokeOpacity(0.25);
    gs.SetAISFlag(true);
    // The mask's transform is written afterwards through the pointer that GetSoftMaskTransform
    // returns, so it is a value separate from the mask passed here.
    gs.SetSoftMask(&mask);
    *gs.GetSoftMaskTransform() = Matrix2D(1, 0, 0, 1, 7, 7);
    gs.SetStrokeOverprint(true);
    gs.SetFillOverprint(true);
    gs.SetOverprintMode(1);
    gs.SetAutoStrokeAdjust(true);
    gs.SetSmoothnessTolerance(0.3);
    gs.SetTransferFunct(param);
    gs.SetBlackGenFunct(param);
    gs.SetUCRFunct(param);
    gs.SetHalftone(param);
}

// Every getter of the overlay against the wrapped state's.
void ExpectSameGetters(GState& shadow, GState& wrapped)
{
    // The arguments need not be an overlay and its target: one test passes a state and its earlier
    // snapshot to show that nothing changed.
    EXPECT_TRUE(SameMatrix(shadow.GetTransform(), wrapped.GetTransform()));
    EXPECT_EQ(shadow.GetStrokeColorSpace(), wrapped.GetStrokeColorSpace());
    EXPECT_EQ(shadow.GetFillColorSpace(), wrapped.GetFillColorSpace());
    // Four components cover the CMYK fill colour. The RGB stroke colour has three, and both sides
    // must still agree on the fourth read.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shadow.GetStrokeColor().Get(i), wrapped.GetStrokeColor().Get(i));
        EXPECT_EQ(shadow.GetFillColor().Get(i), wrapped.GetFillColor().Get(i));
    }
    EXPECT_EQ(shadow.GetStrokePattern().GetSDFObj(), wrapped.GetStrokePattern().GetSDFObj());
    EXPECT_EQ(shadow.GetStrokePattern().GetDefiningLevel(),
              wrapped.GetStrokePattern().GetDefiningLevel());
    EXPECT_EQ(shadow.GetFillPattern().GetSDFObj(), wrapped.GetFillPattern().GetSDFObj());
    EXPECT_EQ(shadow.GetFillPattern().GetDefiningLevel(),
              wrapped.GetFillPattern().GetDefiningLevel());
    EXPECT_EQ(shadow.GetFlatness(), wrapped.GetFlatness());
    EXPECT_EQ(shadow.GetLineCap(), wrapped.GetLineCap());
    EXPECT_EQ(shadow.GetLineJoin(), wrapped.GetLineJoin());
    EXPECT_EQ(shadow.GetLineWidth(), wrapped.GetLineWidth());
    EXPECT_EQ(shadow.GetMiterLimit(), wrapped.GetMiterLimit());
    std::vector<double> a, b;
    shadow.GetDashes(a);
    wrapped.GetDashes(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(shadow.GetPhase(), wrapped.GetPhase());
    EXPECT_EQ(shadow.GetCharSpacing(), wrapped.GetCharSpacing());
    EXPECT_EQ(shadow.GetWordSpacing(), wrapped.GetWordSpacing());
    EXPECT_EQ(shadow.GetHorizontalScale(), wrapped.GetHorizontalScale());
    EXPECT_EQ(shadow.GetLeading(), wrapped.GetLeading());
    EXPECT_EQ(shadow.GetFont(), wrapped.GetFont());
    EXPECT_EQ(shadow.GetFontSize(), wrapped.GetFontSize());
    EXPECT_EQ(shadow.GetTextRenderMode(), wrapped.GetTextRenderMode());
    EXPECT_EQ(shadow.GetTextRise(), wrapped.GetTextRise());
    EXPECT_EQ(shadow.IsTextKnockout(), wrapped.IsTextKnockout());
    EXPECT_EQ(shadow.GetRenderingIntent(), wrapped.GetRenderingIntent());
    EXPECT_EQ(shadow.GetBlendMode(), wrapped.GetBlendMode());
    EXPECT_EQ(shadow.GetFillOpacity(), wrapped.GetFillOpacity());
    EXPECT_EQ(shadow.GetStrokeOpacity(), wrapped.GetStrokeOpacity());
    EXPECT_EQ(shadow.GetAISFlag(), wrapped.GetAISFlag());
    // Either state may have no mask. Comparing dictionaries instead of SoftMask pointers lets two
    // separate mask objects over one dictionary count as equal.
    auto mask_of = [](GState& g) {
        return g.GetSoftMask() ? g.GetSoftMask()->GetSDFObj() : nullptr;
    };
    EXPECT_EQ(mask_of(shadow), mask_of(wrapped));
    EXPECT_TRUE(SameMatrix(*shadow.GetSoftMaskTransform(), *wrapped.GetSoftMaskTransform()));
    EXPECT_EQ(shadow.GetStrokeOverprint(), wrapped.GetStrokeOverprint());
    EXPECT_EQ(shadow.GetFillOverprint(), wrapped.GetFillOverprint());
    EXPECT_EQ(shadow.GetOverprintMode(), wrapped.GetOverprintMode());
    EXPECT_EQ(shadow.GetAutoStrokeAdjust(), wrapped.GetAutoStrokeAdjust());
    EXPECT_EQ(shadow.GetSmoothnessTolerance(), wrapped.GetSmoothnessTolerance());
    EXPECT_EQ(shadow.GetTransferFunct(), wrapped.GetTransferFunct());
    EXPECT_EQ(shadow.GetBlackGenFunct(), wrapped.GetBlackGenFunct());
    EXPECT_EQ(shadow.GetUCRFunct(), wrapped.GetUCRFunct());
    EXPECT_EQ(shadow.GetHalftone(), wrapped.GetHalftone());
}

// A text element showing `abc` whose graphics state is moved away from its defaults, together with
// the objects that state refers to. Tests wrap `element`, so the fixture has to outlive their use
// of the overlay.
struct Fixture {
    Fixture()
    {
        pattern = ParseObj("<< /PatternType 1 /PaintType 1 >>");
        // G is a stream, which cannot be written inside dictionary text, so it is added in the
        // next step, where release() hands it to the dictionary.
        mask_dict = ParseObj("<< /S /Alpha >>");
        mask_dict->Put("G", MakeStream("<< /Group << >> >>", std::string()).release());
        param = ParseObj("/Default");
        element.Reset();
        // The SoftMask is a temporary that ends with this statement, while its dictionary stays in
        // the fixture. MakeFakeFont also fills `font`, through which a test can set glyph widths
        // later.
        SetEverything(*element.GetGStateImpl(), pattern.get(), SoftMask(mask_dict.get()),
                      param.get(), MakeFakeFont(Font::e_Type1, &font));
        // BeginText makes an element of its own; NextElement steps past it so that ShowText
        // produces the run the tests wrap.
        element.BeginText();
        element.NextElement();
        element.ShowText(std::make_unique<mvn::SDF::Str>("abc"));
    }
    // Declared before `element` and so destroyed after it, because the element's state was given
    // raw pointers to these objects.
    std::unique_ptr<mvn::SDF::Obj> pattern, mask_dict, param;
    FakeFont* font = nullptr;
    ElementBuilderImpl element;
};

TEST(GStateShadow, TransparentWhenAttached)
{
    Fixture f;
    GStateShadow shadow;
    shadow.Attach(f.element.GetGState(), f.element.GetCTM());
    ExpectSameGetters(shadow, *f.element.GetGState());

    // Setting an overlay value and attaching again forgets it.
    shadow.SetLineWidth(99);
    shadow.SetDashPattern({9}, 9);
    // Null is an overlay value here, meaning no mask, and not the absence of an overlay value. The
    // next Attach has to discard it for the wrapped mask to show again.
    shadow.SetSoftMask(nullptr);
    shadow.Attach(f.element.GetGState(), f.element.GetCTM());
    ExpectSameGetters(shadow, *f.element.GetGState());
}

TEST(GStateShadow, OverlayValuesLeaveTheWrappedStateAlone)
{
    Fixture f;
    GStateImpl& wrapped = *f.element.GetGStateImpl();
    // Emptied now so that an empty list at the end proves that no overlay setter reached the
    // wrapped state.
    wrapped.ClearChangeList();
    const GStateImpl before(wrapped);
    GStateShadow shadow;
    shadow.Attach(&wrapped, wrapped.GetCTM());

    auto other_pattern = ParseObj(
        "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace "
        "/DeviceGray /Coords [0 0 1 0] /Function << /FunctionType 2 "
        "/Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>");
    FakeFont* other_font = nullptr;
    const Font other = MakeFakeFont(Font::e_TrueType, &other_font);
    // The values set from here on differ from the fixture's, so a getter that fell through to the
    // wrapped state would fail its check.
    shadow.SetLineWidth(7);
    shadow.SetLineCap(2);
    shadow.SetLineJoin(0);
    shadow.SetFlatness(2);
    shadow.SetMiterLimit(2);
    shadow.SetDashPattern({4, 4}, 2);
    shadow.SetStrokeColorSpace(ColorSpace::CreateDeviceGray());
    shadow.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
    shadow.SetStrokeColor(PatternColor(other_pattern.get(), 0), ColorValue(0.9));
    // This overload takes no pattern, so the fill pattern counts as not set and still comes from
    // the wrapped state.
    shadow.SetFillColor(ColorValue(0.8));
    shadow.SetCharSpacing(-1);
    shadow.SetWordSpacing(-2);
    shadow.SetHorizontalScale(50);
    shadow.SetLeading(3);
    shadow.SetFont(other, 20);
    shadow.SetTextRenderMode(7);
    shadow.SetTextRise(-4);
    shadow.SetTextKnockout(true);
    shadow.SetRenderingIntent(0);
    shadow.SetBlendMode(5);
    shadow.SetFillOpacity(0.1);
    shadow.SetStrokeOpacity(0.2);
    shadow.SetAISFlag(false);
    shadow.SetSoftMask(nullptr);
    shadow.SetStrokeOverprint(false);
    shadow.SetFillOverprint(false);
    shadow.SetOverprintMode(300);  // 32 bits here
    shadow.SetAutoStrokeAdjust(false);
    shadow.SetSmoothnessTolerance(0.9);
    // For these four entries null is a value like any other: the getters must then return null and
    // not fall back to the wrapped `param`.
    shadow.SetTransferFunct(nullptr);
    shadow.SetBlackGenFunct(nullptr);
    shadow.SetUCRFunct(nullptr);
    shadow.SetHalftone(nullptr);

    EXPECT_EQ(shadow.GetLineWidth(), 7);
    EXPECT_EQ(shadow.GetLineCap(), 2);
    EXPECT_EQ(shadow.GetLineJoin(), 0);
    EXPECT_EQ(shadow.GetFlatness(), 2);
    EXPECT_EQ(shadow.GetMiterLimit(), 2);
    std::vector<double> dashes;
    shadow.GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{4, 4}));
    EXPECT_EQ(shadow.GetPhase(), 2);
    EXPECT_EQ(shadow.GetStrokeColorSpace(), ColorSpace::CreateDeviceGray());
    // Only the space: the colour is not reset to the space's initial colour.
    EXPECT_EQ(shadow.GetFillColorSpace(), ColorSpace::CreateDeviceRGB());
    EXPECT_EQ(shadow.GetFillColor().Get(0), 0.8);
    EXPECT_EQ(shadow.GetStrokePattern().GetSDFObj(), other_pattern.get());
    EXPECT_EQ(shadow.GetStrokeColor().Get(0), 0.9);
    EXPECT_EQ(shadow.GetFillPattern().GetSDFObj(), f.pattern.get());  // not set: wrapped
    EXPECT_EQ(shadow.GetCharSpacing(), -1);
    EXPECT_EQ(shadow.GetWordSpacing(), -2);
    EXPECT_EQ(shadow.GetHorizontalScale(), 50);
    EXPECT_EQ(shadow.GetLeading(), 3);
    EXPECT_EQ(shadow.GetFont(), other);
    EXPECT_EQ(shadow.GetFontSize(), 20);
    EXPECT_EQ(shadow.GetTextRenderMode(), 7);
    EXPECT_EQ(shadow.GetTextRise(), -4);
    EXPECT_TRUE(shadow.IsTextKnockout());
    EXPECT_EQ(shadow.GetRenderingIntent(), 0);
    EXPECT_EQ(shadow.GetBlendMode(), 5);
    EXPECT_EQ(shadow.GetFillOpacity(), 0.1);
    EXPECT_EQ(shadow.GetStrokeOpacity(), 0.2);
    EXPECT_FALSE(shadow.GetAISFlag());
    EXPECT_EQ(shadow.GetSoftMask(), nullptr);                                  // set to none
    // The pointer itself is equal, so a write through the overlay's result would land in the
    // wrapped state.
    EXPECT_EQ(shadow.GetSoftMaskTransform(), wrapped.GetSoftMaskTransform());  // always
    EXPECT_FALSE(shadow.GetStrokeOverprint());
    EXPECT_FALSE(shadow.GetFillOverprint());
    EXPECT_EQ(shadow.GetOverprintMode(), 300);
    EXPECT_FALSE(shadow.GetAutoStrokeAdjust());
    EXPECT_EQ(shadow.GetSmoothnessTolerance(), 0.9);
    EXPECT_EQ(shadow.GetTransferFunct(), nullptr);
    EXPECT_EQ(shadow.GetBlackGenFunct(), nullptr);
    EXPECT_EQ(shadow.GetUCRFunct(), nullptr);
    EXPECT_EQ(shadow.GetHalftone(), nullptr);

    // The wrapped state and its change list are untouched.
    GStateImpl copy_before(before);
    // The helper takes non-const references, hence the copy of the const snapshot that was made
    // before the overlay was used.
    ExpectSameGetters(wrapped, copy_before);
    EXPECT_EQ(wrapped.GetChangeHead(), GState::e_null);

    // A soft mask set on the overlay is its own.
    const SoftMask mask(f.mask_dict.get());
    shadow.SetSoftMask(&mask);
    ASSERT_NE(shadow.GetSoftMask(), nullptr);
    EXPECT_EQ(shadow.GetSoftMask()->GetSDFObj(), f.mask_dict.get());
}

TEST(GStateShadow, MatricesStartFromTheWrappedElement)
{
    // Two elements one after the other, with different CTMs.
    GStateImpl first;
    first.SetCTM(Matrix2D(2, 0, 0, 2, 0, 0));
    GStateImpl second;
    second.SetCTM(Matrix2D(1, 0, 0, 1, 100, 0));
    // The CTM becomes [3 0 0 3 100 0], a scale by 3 followed by the base's move by 100, while the
    // state's own transform is the scale alone.
    second.Concat(3, 0, 0, 3, 0, 0);  // the element's own cm
    const Matrix2D second_ctm = second.GetCTM();

    GStateShadow shadow;
    shadow.Attach(&first, first.GetCTM());
    shadow.Concat(1, 0, 0, 1, 1, 1);
    EXPECT_TRUE(shadow.HasCTM());

    // Attached to the second element, Concat works on its CTM, not on what the first left.
    shadow.Attach(&second, second_ctm);
    EXPECT_FALSE(shadow.HasCTM());
    const Matrix2D m(1, 0, 0, 1, 5, 0);
    // Concat returns the new transform, not the CTM. The move by 5 is scaled by 3 in both, so the
    // transform gets an x offset of 15 and the CTM one of 15 + 100 = 115.
    const Matrix2D t = shadow.Concat(m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
    EXPECT_TRUE(SameMatrix(shadow.GetCTM(), ConcatPDF(m, second_ctm)));
    EXPECT_TRUE(SameMatrix(t, ConcatPDF(m, Matrix2D(3, 0, 0, 3, 0, 0))));
    EXPECT_TRUE(SameMatrix(second.GetCTM(), second_ctm));  // the wrapped state stays

    // SetTransform replaces the element's own part: transform x the base matrix.
    shadow.Attach(&second, second_ctm);
    // SetTransform returns the resulting CTM, where Concat returned the transform. The scale by 3
    // belonged to the old transform and drops out; the base [1 0 0 1 100 0] remains, so the
    // offsets are (100, 7).
    const Matrix2D ctm = shadow.SetTransform(1, 0, 0, 1, 0, 7);
    EXPECT_TRUE(SameMatrix(ctm, Matrix2D(1, 0, 0, 1, 100, 7)));
    EXPECT_FALSE(shadow.HasCTM());  // SetTransform does not set the CTM
    EXPECT_TRUE(SameMatrix(shadow.GetTransform(), Matrix2D(1, 0, 0, 1, 0, 7)));
    // ResetTransform shows the wrapped transform again.
    shadow.ResetTransform();
    EXPECT_TRUE(SameMatrix(shadow.GetTransform(), Matrix2D(3, 0, 0, 3, 0, 0)));

    // SetCTM: the overlay CTM, an identity transform.
    const Matrix2D ctm2 = shadow.SetCTM(Matrix2D(4, 0, 0, 4, 0, 0));
    EXPECT_TRUE(shadow.HasCTM());
    EXPECT_EQ(ctm2.m_a, 4);
    // The new CTM is itself the base, so nothing of the wrapped scale by 3 is left over in the
    // transform.
    EXPECT_TRUE(shadow.GetTransform().IsIdentity());
}

TEST(ShadowElement, TransparentWhenAttachedAndForgetfulOnReattach)
{
    Fixture f;
    ShadowElement shadow;
    shadow.Attach(&f.element);
    Element& w = f.element;
    EXPECT_EQ(shadow.GetType(), w.GetType());
    EXPECT_TRUE(SameMatrix(shadow.GetCTM(), w.GetCTM()));
    // The overlay presents a state object of its own, so that setters called through the element
    // do not act on the wrapped state. Its values must still match.
    EXPECT_NE(shadow.GetGState(), w.GetGState());
    ExpectSameGetters(*shadow.GetGState(), *w.GetGState());
    // This is pointer equality: with no overlay text set, the wrapped bytes themselves are handed
    // out and not a copy.
    EXPECT_EQ(shadow.GetTextData(), w.GetTextData());
    EXPECT_EQ(shadow.GetTextDataSize(), w.GetTextDataSize());
    EXPECT_EQ(shadow.GetTextLength(), w.GetTextLength());
    EXPECT_EQ(Xs(shadow), Xs(w));
    EXPECT_EQ(shadow.IsStroked(), w.IsStroked());
    EXPECT_EQ(shadow.IsFilled(), w.IsFilled());
    EXPECT_EQ(shadow.HasTextMatrix(), w.HasTextMatrix());
    EXPECT_EQ(shadow.GetPosAdjustment(), w.GetPosAdjustment());
    EXPECT_EQ(shadow.GetXObject(), w.GetXObject());
    EXPECT_EQ(shadow.GetMCID(), w.GetMCID());
    EXPECT_EQ(shadow.IsOCVisible(), w.IsOCVisible());
    // The two pairs start out different, so calls that left their outputs alone would fail the
    // comparison.
    double ax = 0, ay = 0, bx = 1, by = 1;
    shadow.GetTextPos(ax, ay);
    w.GetTextPos(bx, by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
    Rect a, b;
    EXPECT_EQ(shadow.GetBBox(a), w.GetBBox(b));
    EXPECT_TRUE(a.IsClose(b));
    mvn::UString sa, sb;
    shadow.GetTextString(sa);
    w.GetTextString(sb);
    EXPECT_EQ(sa.GetLength(), sb.GetLength());

    // Overlay values are forgotten at the next Attach.
    const std::uint8_t data[] = {'x'};
    shadow.SetTextData(data, 1);
    shadow.SetTextMatrix(Matrix2D(5, 0, 0, 5, 0, 0));
    shadow.SetPosAdjustment(50);
    shadow.SetNewTextLineOffset(1, 2);
    // This lays out the one-byte overlay text, so the next Attach must drop a computed layout as
    // well as plain values.
    shadow.UpdateTextMetrics();
    shadow.SetPathStroke(false);
    shadow.Attach(&f.element);
    EXPECT_EQ(shadow.GetTextDataSize(), 3);
    EXPECT_TRUE(SameMatrix(shadow.GetTextMatrix(), w.GetTextMatrix()));
    EXPECT_EQ(shadow.GetPosAdjustment(), 0);
    EXPECT_EQ(Xs(shadow), Xs(w));
    EXPECT_EQ(shadow.IsStroked(), w.IsStroked());
}

TEST(ShadowElement, PathOverlayIsSeenByTheSharedGeometry)
{
    auto form = MakeStream("<< /Subtype /Form /BBox [0 0 1 1] >>", std::string());
    ElementBuilderImpl e;
    e.Reset();
    e.AddRect(0, 0, 10, 10);
    e.PaintPath(false, false, true, true);
    ShadowElement shadow;
    shadow.Attach(&e);

    // Two codes go with two points. SetPathPoints counts numbers and not points, hence 4 below.
    const std::uint8_t codes[] = {1, 2};
    const double points[] = {-5, -5, 20, 30};
    shadow.SetPathTypes(codes, 2);
    shadow.SetPathPoints(points, 4);
    shadow.SetPathStroke(true);
    shadow.SetPathFill(false);
    shadow.SetPathClip(true);
    shadow.SetWindingFill(false);
    shadow.SetClipWindingFill(true);
    // Settings of the overlay state must reach the bounding box too: half the line width widens it
    // by 1 on each side, and the matrix concatenated below then doubles it.
    shadow.GetGState()->SetLineWidth(2);
    shadow.GetGState()->SetLineJoin(1);
    shadow.GetGState()->Concat(2, 0, 0, 2, 0, 0);
    EXPECT_EQ(shadow.GetPathTypesCount(), 2);
    EXPECT_EQ(shadow.GetPathPointsCount(), 4);
    EXPECT_TRUE(shadow.IsStroked());
    EXPECT_FALSE(shadow.IsFilled());
    EXPECT_TRUE(shadow.IsClippingPath());
    EXPECT_FALSE(shadow.IsWindingFill());
    EXPECT_TRUE(shadow.IsClipWindingFill());
    Rect box;
    ASSERT_TRUE(shadow.GetBBox(box));
    EXPECT_EQ(box.x1, -12);  // (-5 - 1) x 2
    EXPECT_EQ(box.y2, 62);   // (30 + 1) x 2
    // A free function that is handed the element sees the clip flag set on the overlay, although
    // the wrapped path does not clip.
    EXPECT_TRUE(mvn::PDF::IsClipElement(shadow));

    // The wrapped element is untouched.
    EXPECT_EQ(e.GetPathTypesCount(), 1);
    EXPECT_FALSE(e.IsStroked());
    EXPECT_FALSE(e.IsClippingPath());
    Rect wrapped_box;
    ASSERT_TRUE(e.GetBBox(wrapped_box));
    // Still the plain 10 by 10 rectangle: neither the stroke width nor the scaling of the overlay
    // leaks in.
    EXPECT_EQ(wrapped_box.x2, 10);

    // SetXObject with null leaves the wrapped XObject; a form set on the overlay is reported.
    shadow.SetXObject(nullptr);
    EXPECT_EQ(shadow.GetXObject(), nullptr);  // a path has none
    shadow.SetXObject(form.get());
    EXPECT_EQ(shadow.GetXObject(), form.get());
    EXPECT_EQ(shadow.GetSDFObj(), form.get());
    EXPECT_EQ(e.GetXObject(), nullptr);
}

TEST(ShadowElement, TextOverlayIsLaidOutFromTheOverlaysView)
{
    Fixture f;
    // The fixture's glyphs are half as wide as those of `wide_font` below, so the two layouts
    // cannot be mistaken for each other.
    f.font->default_width = 500;
    ShadowElement shadow;
    shadow.Attach(&f.element);
    // Taken before any overlay value is set, as the reference for the overlay's view before its
    // new layout and for the wrapped element afterwards.
    const std::vector<double> wrapped_xs = Xs(f.element);

    // A font of other widths, another size and new bytes: laid out by the overlay alone.
    FakeFont* wide = nullptr;
    const Font wide_font = MakeFakeFont(Font::e_Type1, &wide);
    wide->default_width = 1000;
    shadow.GetGState()->SetFont(wide_font, 10);
    // The fixture has a character spacing of 1 and a scale of 90, which would enter the expected
    // positions. Its word spacing of 2 stays, but applies to the space character alone, and the
    // new bytes hold none.
    shadow.GetGState()->SetCharSpacing(0);
    shadow.GetGState()->SetHorizontalScale(100);
    const std::uint8_t data[] = {'w', 'x', 'y', 'z'};
    shadow.SetTextData(data, 4);
    // An adjustment is in thousandths of the text size and is subtracted, so -100 at size 10 moves
    // the start right by 1.
    shadow.SetPosAdjustment(-100);
    // Before UpdateTextMetrics the wrapped layout shows.
    EXPECT_EQ(Xs(shadow), wrapped_xs);
    shadow.UpdateTextMetrics();
    // With width 1000 at size 10 a glyph advances by 10, so the four start at 1, 11, 21 and 31.
    EXPECT_EQ(Xs(shadow), (std::vector<double>{1, 11, 21, 31}));
    // 4 x 10, without the adjustment. The end position below includes it: 1 + 40 = 41.
    EXPECT_EQ(shadow.GetTextLength(), 40);
    double x = 0, y = 0;
    shadow.GetTextPos(x, y);
    EXPECT_EQ(x, 41);
    shadow.GetTextLineStart(x, y);
    EXPECT_EQ(x, 0);  // always the wrapped run start
    mvn::UString text;
    shadow.GetTextString(text);
    ASSERT_EQ(text.GetLength(), 4u);
    EXPECT_EQ(text.GetAt(3), 'z');

    // The wrapped element keeps its run.
    EXPECT_EQ(Xs(f.element), wrapped_xs);
    EXPECT_EQ(f.element.GetTextDataSize(), 3);

    // Text matrix and line offset overlays.
    EXPECT_FALSE(f.element.HasTextMatrix());
    // The wrapped element has no text matrix, so HasTextMatrix must be answered from the overlay.
    // Unlike the new text and font, this value shows without another UpdateTextMetrics.
    shadow.SetTextMatrix(Matrix2D(1, 0, 0, 1, 9, 9));
    EXPECT_TRUE(shadow.HasTextMatrix());
    EXPECT_EQ(shadow.GetTextMatrix().m_h, 9);
    shadow.SetNewTextLineOffset(3, 4);
    double tx = 0, ty = 0;
    shadow.GetNewTextLineOffset(tx, ty);
    EXPECT_EQ(tx, 3);
    EXPECT_EQ(ty, 4);
    f.element.GetNewTextLineOffset(tx, ty);
    // tx held 3 before this call, so a 0 shows that the getter wrote the wrapped element's own
    // offset.
    EXPECT_EQ(tx, 0);
}

// Shows which state an element's CTM comes from: the overlay's counts once SetCTM has given it
// one, while a transform set on it alone leaves the wrapped CTM in view.
TEST(ShadowElement, CTMOfTheOverlayState)
{
    ElementBuilderImpl e;
    e.Reset();
    e.Concat(2, 0, 0, 2, 0, 0);
    e.MoveTo(0, 0);
    e.PaintPath(false, true, false, true);
    ShadowElement shadow;
    shadow.Attach(&e);
    shadow.GetGState()->SetTransform(Matrix2D(1, 0, 0, 1, 0, 0));  // no CTM of its own yet
    EXPECT_EQ(shadow.GetCTM().m_a, 2);
    shadow.GetGState()->SetCTM(Matrix2D(5, 0, 0, 5, 0, 0));
    EXPECT_EQ(shadow.GetCTM().m_a, 5);
    EXPECT_EQ(e.GetCTM().m_a, 2);
    // Attaching again discards the overlay CTM with scale 5, which brings back the wrapped scale
    // of 2.
    shadow.Attach(&e);
    EXPECT_EQ(shadow.GetCTM().m_a, 2);
}

}  // namespace

// The element builder: arcs and ellipses as Bezier pieces, paths that keep their painting flags,
// text runs (8-bit and UTF-16), groups and XObjects, Reset with states of either kind; the
// setters of the element object, each changing only its attribute; and elements built, written
// and read back as the same elements.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/Font.h"
#include "PDF/GStateImpl.h"
#include "PDF/GStateShadow.h"
#include "PDF/ReaderTestUtil.h"
#include "SDF/Obj.h"
#include "Support/ContentSnapshot.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::Element;
using mvn::PDF::ElementBuilder;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::GState;
using mvn::PDF::GStateImpl;
using mvn::test::ContentDoc;

// Copies the segment codes into a vector so that a whole path can be compared in one go. In the
// checks below 1 is a move, 2 a line, 3 a curve, 5 a rectangle and 6 a close.
std::vector<int> Codes(Element* e)
{
    return std::vector<int>(e->GetPathTypes(), e->GetPathTypes() + e->GetPathTypesCount());
}

// The count is one of doubles, not of x, y pairs: a move and a line give four values, and a curve
// adds six. Closing a path adds none.
std::vector<double> Points(Element* e)
{
    return std::vector<double>(e->GetPathPoints(), e->GetPathPoints() + e->GetPathPointsCount());
}

TEST(ElementBuilderArc, PiecesBySweep)
{
    // A remainder does not have to become a piece: 90.5 degrees still gives one curve (4 points),
    // while 91 gives two (1 + 3 + 3 = 7). Sweeps past a full turn, in either direction, stop at
    // four pieces, 1 + 4 * 3 = 13 points, and a NaN sweep gives no points at all.
    struct Case {
        double sweep;
        std::size_t points;  // x, y pairs
    };
    // The first point, then three per piece: a quarter turn or less each, at most four.
    // The threshold is 1e-10 radians: 5e-9 degrees is below it, 1e-8 above.
    for (const Case& c : {Case{0, 0}, Case{5e-9, 0}, Case{1e-8, 4}, Case{90, 4}, Case{90.5, 4},
                          Case{91, 7}, Case{-90, 4}, Case{180, 7}, Case{270, 10}, Case{360, 13},
                          Case{400, 13}, Case{-720, 13}, Case{std::nan(""), 0}}) {
        std::vector<double> points;
        ElementBuilder::ArcPoints(0, 0, 2, 2, 0, c.sweep, points);
        // The vector holds x and y as separate doubles, hence twice the number of points.
        EXPECT_EQ(points.size(), 2 * c.points) << c.sweep;
    }
}

TEST(ElementBuilderArc, QuarterCircleControlPoints)
{
    // The unit circle about (1, 1) from 0 to 90 degrees: the usual four-point quarter with the
    // control distance 4/3 (sqrt 2 - 1).
    std::vector<double> p;
    // The first four arguments are a corner, a width and a height, not two corners: 0, 0, 2, 2 has
    // its centre at (1, 1) and radius 1. The angles are in degrees, a start and a sweep.
    ElementBuilder::ArcPoints(0, 0, 2, 2, 0, 90, p);
    ASSERT_EQ(p.size(), 8u);
    // About 0.5523. The arc runs from (2, 1) to (1, 2), so the first control point lies k above
    // the start and the second k to the right of the end.
    const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1);
    const double want[8] = {2, 1, 2, 1 + k, 1 + k, 2, 1, 2};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(p[i], want[i], 1e-12) << i;
    // Clockwise from 90 degrees: the same points backwards.
    std::vector<double> back;
    ElementBuilder::ArcPoints(0, 0, 2, 2, 90, -90, back);
    ASSERT_EQ(back.size(), 8u);
    // Reverses the order of the points but keeps x before y within each: for i = 0 the pair
    // back[0], back[1] is held against want[6], want[7], the end of the forward arc.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[2 * i], want[6 - 2 * i], 1e-12);
        EXPECT_NEAR(back[2 * i + 1], want[7 - 2 * i], 1e-12);
    }
}

TEST(ElementBuilderArc, LastPieceTakesTheRest)
{
    // 100 degrees: a quarter, then 10 degrees ending exactly at the sweep's end; the start
    // angle is taken modulo a full turn.
    std::vector<double> p;
    // The box -1, -1, 2, 2 centres the unit circle on the origin, so plain cosines and sines give
    // the expected points. The start of 370 degrees becomes 10, the first piece ends at 100 and
    // the rest at 110.
    ElementBuilder::ArcPoints(-1, -1, 2, 2, 370, 100, p);
    ASSERT_EQ(p.size(), 14u);
    const double pi = std::acos(-1.0);
    EXPECT_NEAR(p[0], std::cos(10 * pi / 180), 1e-12);
    EXPECT_NEAR(p[1], std::sin(10 * pi / 180), 1e-12);
    // Index 6 is the x of the fourth point, where the first piece ends and the second begins;
    // indices 12 and 13 are the seventh and last point.
    EXPECT_NEAR(p[6], std::cos(100 * pi / 180), 1e-12);
    EXPECT_NEAR(p[12], std::cos(110 * pi / 180), 1e-12);
    EXPECT_NEAR(p[13], std::sin(110 * pi / 180), 1e-12);
}

TEST(ElementBuilderArc, ArcToAddsALineAndCurves)
{
    struct Case {
        double sweep;
        std::vector<int> codes;
    };
    // A zero sweep adds nothing, not even the line, so the lone move remains. Otherwise a line
    // leads from the current point to the start of the arc, followed by one curve for each piece.
    const std::vector<Case> cases = {{0, {1}}, {90, {1, 2, 3}}, {360, {1, 2, 3, 3, 3, 3}}};
    for (const Case& c : cases) {
        ElementBuilder b;
        b.PathBegin();
        b.MoveTo(0, 0);
        b.ArcTo(10, 10, 20, 10, 45, c.sweep);
        EXPECT_EQ(Codes(b.PathEnd()), c.codes) << c.sweep;
    }
    // 400 degrees is a full turn.
    ElementBuilder full;
    full.PathBegin();
    full.MoveTo(0, 0);
    full.ArcTo(10, 10, 20, 10, 45, 360);
    ElementBuilder over;
    over.PathBegin();
    over.MoveTo(0, 0);
    over.ArcTo(10, 10, 20, 10, 45, 400);
    // Compared without a tolerance: the capped sweep must give the very same doubles as a full
    // turn. Each path has its own builder, so the order in which the two PathEnd calls run does
    // not matter.
    EXPECT_EQ(Points(over.PathEnd()), Points(full.PathEnd()));
}

TEST(ElementBuilderArc, Ellipse)
{
    ElementBuilder b;
    b.PathBegin();
    // Unlike the arc calls, this takes a centre and two radii: the path starts at (10, 0), the
    // right end of the horizontal axis.
    b.Ellipse(0, 0, 10, 5);
    Element* e = b.PathEnd();
    EXPECT_EQ(Codes(e), (std::vector<int>{1, 3, 3, 3, 3, 6}));
    const std::vector<double> p = Points(e);
    // Two values for the move and 4 * 6 for the curves. The first curve takes p[2] to p[7], so its
    // end point is p[6], p[7]; the last curve ends at p[24], p[25], back at the start.
    ASSERT_EQ(p.size(), 26u);
    EXPECT_NEAR(p[0], 10, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    // Counter-clockwise: the first curve ends at the top, (0, 5).
    EXPECT_NEAR(p[6], 0, 1e-12);
    EXPECT_NEAR(p[7], 5, 1e-12);
    EXPECT_NEAR(p[24], 10, 1e-12);
    EXPECT_NEAR(p[25], 0, 1e-12);
}

TEST(ElementBuilder, PathsKeepTheirPaintingFlags)
{
    ElementBuilder b;
    b.PathBegin();
    b.Rect(0, 0, 5, 5);
    Element* e = b.PathEnd();
    EXPECT_FALSE(e->IsStroked());
    // The flags are set on the finished element, after PathEnd, and stroke and fill carry over to
    // the paths built next. Code that wants a different painting has to set it again; the clip
    // flag is the exception and is dropped.
    e->SetPathStroke(true);
    e->SetPathFill(true);
    e->SetPathClip(true);
    // The next path: new data, no clip, the same painting.
    b.PathBegin();
    b.MoveTo(1, 2);
    b.LineTo(3, 4);
    b.ClosePath();
    e = b.PathEnd();
    EXPECT_EQ(e->GetType(), Element::e_path);
    EXPECT_EQ(Codes(e), (std::vector<int>{1, 2, 6}));
    EXPECT_EQ(Points(e), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_TRUE(e->IsStroked());
    EXPECT_TRUE(e->IsFilled());
    EXPECT_FALSE(e->IsClippingPath());
    // CreateRect needs no PathBegin or PathEnd. It yields a single rectangle code instead of a
    // move and lines, and it inherits the painting flags too.
    e = b.CreateRect(1, 1, 2, 2);
    EXPECT_EQ(Codes(e), (std::vector<int>{5}));
    EXPECT_TRUE(e->IsStroked());
    // A path without segments is still a path.
    b.PathBegin();
    e = b.PathEnd();
    EXPECT_EQ(e->GetType(), Element::e_path);
    EXPECT_EQ(e->GetPathTypesCount(), 0);
}

TEST(ElementBuilder, TextRuns)
{
    mvn::test::UseStandardFonts();
    ContentDoc pdf;
    const int font_num = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.OpenPage("");
    const mvn::PDF::Font font(pdf.Obj(font_num));
    ElementBuilder b;
    // Without a font the run makes no text element.
    const std::uint16_t units[] = {0x0041, 0x00E9};
    // The call still returns an element that can be asked for its type, so a caller has to check
    // the type rather than look for a null pointer.
    EXPECT_NE(b.CreateUnicodeTextRun(units, 2)->GetType(), Element::e_text);

    // Puts the font and size into the graphics state. The Unicode run that follows takes no font
    // argument and depends on this.
    Element* e = b.CreateTextBegin(font, 12);
    EXPECT_EQ(e->GetType(), Element::e_text_begin);
    EXPECT_TRUE(e->GetGState()->GetFont() == font);
    e = b.CreateUnicodeTextRun(units, 2);
    ASSERT_EQ(e->GetType(), Element::e_text);
    // Each UTF-16 unit becomes two bytes, high byte first: 0x00E9 is stored as 00 E9. The length 4
    // is passed explicitly because the data contains zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->GetTextData()), 4),
              std::string("\x00\x41\x00\xE9", 4));
    e = b.CreateTextRun("AB", font, 10);
    EXPECT_EQ(e->GetTextDataSize(), 2);
    EXPECT_EQ(e->GetGState()->GetFontSize(), 10);
    double x = 0, y = 0;
    e->GetTextLineStart(x, y);
    EXPECT_GT(x, 0);  // after the first run
    // The overload with a length counts the embedded zero byte; measured as a C string, the text
    // would end after the A.
    e = b.CreateTextRun("A\0B", 3, font, 10);
    EXPECT_EQ(e->GetTextDataSize(), 3);
    EXPECT_EQ(b.CreateTextEnd()->GetType(), Element::e_text_end);
}

TEST(ElementBuilder, GroupsAndXObjects)
{
    ContentDoc pdf;
    const int image = pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceGray",
        "x");
    const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    pdf.OpenPage("");
    ElementBuilder b;
    EXPECT_EQ(b.CreateGroupBegin()->GetType(), Element::e_group_begin);
    // Changes the line width inside the group. The group end has to bring back the width from
    // before it, so the next rectangle is at the default of 1 again, not 4.
    b.CreateRect(0, 0, 1, 1)->GetGState()->SetLineWidth(4);
    EXPECT_EQ(b.CreateGroupEnd()->GetType(), Element::e_group_end);
    EXPECT_EQ(b.CreateRect(0, 0, 1, 1)->GetGState()->GetLineWidth(), 1);
    // A Q without its q makes no element.
    EXPECT_EQ(b.CreateGroupEnd()->GetType(), Element::e_null);
    Element* e = b.CreateXObject(pdf.Obj(image));
    EXPECT_EQ(e->GetType(), Element::e_image);
    EXPECT_TRUE(e->GetXObject()->IsSameObj(pdf.Obj(image)));
    // The same call makes an image or a form element, depending on the object it is given.
    EXPECT_EQ(b.CreateXObject(pdf.Obj(form))->GetType(), Element::e_form);
}

TEST(ElementBuilder, ResetTakesOnlyAFullState)
{
    ElementBuilder b;
    GStateImpl state;
    state.SetLineWidth(3);
    b.Reset(&state);
    EXPECT_EQ(b.CreateRect(0, 0, 1, 1)->GetGState()->GetLineWidth(), 3);
    // A shadow over that state counts as no state: the defaults.
    mvn::PDF::GStateShadow shadow;
    // The state underneath still has a line width of 3. A result of 1 therefore shows that the
    // builder did not read through the shadow.
    shadow.Attach(&state, mvn::Common::Matrix2D());
    b.Reset(&shadow);
    EXPECT_EQ(b.CreateRect(0, 0, 1, 1)->GetGState()->GetLineWidth(), 1);
    // Gives the builder a width of 3 again first; without this it would already be at the defaults
    // and the null reset would have nothing to undo.
    b.Reset(&state);
    b.Reset(nullptr);
    EXPECT_EQ(b.CreateRect(0, 0, 1, 1)->GetGState()->GetLineWidth(), 1);
}

TEST(ElementBuilderImplSetters, EachChangesOnlyItsAttribute)
{
    struct Case {
        const char* name;
        // The one attribute that the state's list of changes must name after the setter has run.
        int attribute;
        std::function<void(ElementBuilderImpl&)> set;
        std::function<bool(const GStateImpl&)> check;
    };
    // The values should differ from the defaults, as 2.5 does from a line width of 1 and 80 from a
    // scale of 100; otherwise a setter that does nothing would pass its check.
    const std::vector<Case> cases = {
        {"LineCap", GState::e_line_cap, [](auto& e) { e.SetLineCap(2); },
         [](const GStateImpl& g) { return g.GetLineCap() == 2; }},
        {"LineJoin", GState::e_line_join, [](auto& e) { e.SetLineJoin(1); },
         [](const GStateImpl& g) { return g.GetLineJoin() == 1; }},
        {"LineWidth", GState::e_line_width, [](auto& e) { e.SetLineWidth(2.5); },
         [](const GStateImpl& g) { return g.GetLineWidth() == 2.5; }},
        {"Flatness", GState::e_flatness, [](auto& e) { e.SetFlatness(4); },
         [](const GStateImpl& g) { return g.GetFlatness() == 4; }},
        {"Dash", GState::e_dash_pattern,
         [](auto& e) {
             // The dash array and the phase count as one attribute, so this call must leave a
             // single entry in the list of changes although it sets two values.
             e.SetDashPattern({3, 1}, 2);
         },
         [](const GStateImpl& g) {
             std::vector<double> d;
             g.GetDashes(d);
             return d == std::vector<double>{3, 1} && g.GetPhase() == 2;
         }},
        {"Leading", GState::e_leading, [](auto& e) { e.SetLeading(14); },
         [](const GStateImpl& g) { return g.GetLeading() == 14; }},
        {"CharSpacing", GState::e_char_spacing, [](auto& e) { e.SetCharSpacing(0.5); },
         [](const GStateImpl& g) { return g.GetCharSpacing() == 0.5; }},
        {"WordSpacing", GState::e_word_spacing, [](auto& e) { e.SetWordSpacing(-1); },
         [](const GStateImpl& g) { return g.GetWordSpacing() == -1; }},
        {"TextRise", GState::e_text_rise, [](auto& e) { e.SetTextRise(3); },
         [](const GStateImpl& g) { return g.GetTextRise() == 3; }},
        {"HorizontalScale", GState::e_horizontal_scale, [](auto& e) { e.SetHorizontalScale(80); },
         [](const GStateImpl& g) { return g.GetHorizontalScale() == 80; }},
        {"TextRenderMode", GState::e_text_render_mode, [](auto& e) { e.SetTextRenderMode(7); },
         [](const GStateImpl& g) { return g.GetTextRenderMode() == 7; }},
        {"RenderingIntent", GState::e_rendering_intent, [](auto& e) { e.SetRenderingIntent(3); },
         [](const GStateImpl& g) { return g.GetRenderingIntent() == 3; }},
    };
    // Inside a text object or not, the setters do the same.
    for (bool in_text : {false, true}) {
        for (const Case& c : cases) {
            // A new element for each case, so that the list of changes cannot hold entries from an
            // earlier setter.
            ElementBuilderImpl e;
            e.Reset();
            e.SetInTextObject(in_text);
            c.set(e);
            const GStateImpl& g = *e.GetGStateImpl();
            EXPECT_TRUE(c.check(g)) << c.name;
            std::vector<int> changed;
            for (auto it = g.ChangesBegin(); it != g.ChangesEnd(); ++it) changed.push_back(*it);
            // Comparing the whole list catches a missing change, an extra attribute and the same
            // attribute listed twice.
            EXPECT_EQ(changed, std::vector<int>{c.attribute}) << c.name;
            EXPECT_EQ(e.IsInTextObject(), in_text) << c.name;
        }
    }
}

TEST(ElementBuilderImplSetters, DeviceColoursClampAndSetTheirSpace)
{
    ElementBuilderImpl e;
    e.Reset();
    // Components are limited to the range 0 to 1: 2 becomes 1, -1 becomes 0 and 0.5 stays. No
    // colour space is set beforehand; the colour setters choose it themselves.
    e.SetFillRGB(2, -1, 0.5);
    e.SetStrokeCMYK(0.1, 0.2, 0.3, 1.5);
    const GStateImpl& g = *e.GetGStateImpl();
    EXPECT_EQ(g.GetFillColorSpace().GetType(), mvn::PDF::ColorSpace::e_device_rgb);
    EXPECT_EQ(g.GetFillColor().Get(0), 1);
    EXPECT_EQ(g.GetFillColor().Get(1), 0);
    EXPECT_EQ(g.GetFillColor().Get(2), 0.5);
    EXPECT_EQ(g.GetStrokeColorSpace().GetType(), mvn::PDF::ColorSpace::e_device_cmyk);
    EXPECT_EQ(g.GetStrokeColor().Get(3), 1);
}

TEST(ElementBuilderRoundTrip, BuiltElementsReadBackAlike)
{
    mvn::test::UseStandardFonts();
    ContentDoc pdf;
    const int font_num = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int image = pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace "
        "/DeviceGray",
        "x");
    pdf.OpenPage("");
    const mvn::PDF::Font font(pdf.Obj(font_num));

    std::vector<mvn::test::ElementSnapshot> built;
    mvn::PDF::ElementWriter writer;
    writer.Begin(pdf.Doc());
    // Takes the snapshot at the moment of writing, so that built has one entry for each written
    // element, in the same order. The comparison at the end relies on this.
    auto write = [&](Element* e) {
        built.push_back(mvn::test::Snap(*e));
        writer.WriteElement(*e);
    };
    ElementBuilder b;
    Element* e = b.CreateRect(10, 10, 100, 50);
    e->SetPathStroke(true);
    e->GetGState()->SetLineWidth(2);
    e->GetGState()->SetDashPattern({4, 2}, 1);
    // The space comes before the colour because in PDF selecting a colour space resets the colour
    // to that space's initial value.
    e->GetGState()->SetStrokeColorSpace(mvn::PDF::ColorSpace::CreateDeviceRGB());
    e->GetGState()->SetStrokeColor(mvn::Common::ColorValue(0, 0, 1));
    write(e);
    b.PathBegin();
    b.Ellipse(60, 60, 30, 20);
    e = b.PathEnd();
    // Has to be switched off explicitly, since the stroke flag of the rectangle carries over to
    // this path.
    e->SetPathStroke(false);
    e->SetPathFill(true);
    e->SetWindingFill(false);
    e->GetGState()->SetFillOpacity(0.5);
    write(e);
    write(b.CreateGroupBegin());
    e = b.CreateXObject(pdf.Obj(image));
    // An image fills the unit square, so this matrix places it as a 20 by 20 square at (5, 5). The
    // surrounding group keeps the matrix from reaching the text that follows.
    e->GetGState()->Concat(20, 0, 0, 20, 5, 5);
    write(e);
    write(b.CreateGroupEnd());
    write(b.CreateTextBegin(font, 12));
    write(b.CreateTextRun("Hello", font, 12));
    e = b.CreateTextRun(" world", font, 12);
    e->GetGState()->SetCharSpacing(1);
    e->UpdateTextMetrics();  // laid out again with the spacing
    write(e);
    // The size goes from 12 to 14 within the same text object, so the writer has to record a font
    // change between two runs.
    write(b.CreateTextRun("!", font, 14));
    write(b.CreateTextEnd());
    mvn::SDF::Obj* stream = writer.End();

    std::vector<mvn::test::ElementSnapshot> read;
    mvn::PDF::ElementReader reader;
    reader.BeginStream(stream);
    while (Element* r = reader.Next()) read.push_back(mvn::test::Snap(*r));
    // An empty result means that no difference was found.
    EXPECT_EQ(mvn::test::CompareContent(built, read), "");
    // Ten elements were written: two paths, the group's begin and end with the image between them,
    // and the text object's begin and end with three runs between them.
    EXPECT_EQ(read.size(), built.size());
}

}  // namespace

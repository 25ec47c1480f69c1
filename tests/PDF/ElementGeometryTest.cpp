// Element geometry and text layout: path boxes, element boxes, glyph positions of simple,
// composite, vertical and Type 3 runs, TJ adjustments, the character iterator and the paint
// and clip predicates.

#include "PDF/ElementGeometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/UString.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementTestUtil.h"
#include "SDF/Array.h"
#include "SDF/Number.h"
#include "SDF/Str.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::CharIterator;
using mvn::PDF::Element;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::Font;
using mvn::PDF::GetPathBBox;
using mvn::PDF::Rect;
using mvn::test::FakeFont;
using mvn::test::MakeFakeFont;
using mvn::test::MakeStream;
using mvn::test::ParseObj;

// The glyph origins and codes of the element's current run.
struct Glyph {
    std::uint32_t code;
    double x, y;
};
// Reads the run that is current at the time of the call, so call it after text is shown and before
// the next NextElement. The result holds copies and outlives the run.
std::vector<Glyph> Glyphs(Element& e)
{
    std::vector<Glyph> glyphs;
    for (CharIterator it = e.GetCharIterator(), end = e.GetCharIteratorEnd(); it != end; ++it)
        glyphs.push_back({it->char_code, it->x, it->y});
    return glyphs;
}

void ExpectRect(const Rect& r, double x1, double y1, double x2, double y2, const char* what)
{
    EXPECT_NEAR(r.x1, x1, 1e-9) << what;
    EXPECT_NEAR(r.y1, y1, 1e-9) << what;
    EXPECT_NEAR(r.x2, x2, 1e-9) << what;
    EXPECT_NEAR(r.y2, y2, 1e-9) << what;
}

// An element inside a text object with a font double of size 10.
struct TextFixture {
    // The font and size go into the graphics state before any text is shown, because the advances
    // are worked out from them. BeginText is a step of its own, and NextElement moves past it
    // before ShowText. With size 10, a width of 500 thousandths advances by 5.
    explicit TextFixture(Font::Type type, bool horizontal = true)
    {
        element.Reset();
        font_handle = MakeFakeFont(type, &font, horizontal);
        element.GetGStateImpl()->SetFont(font_handle, 10);
        element.BeginText();
        element.NextElement();
    }
    // A Type0 font whose descendant is another double; returns the descendant.
    FakeFont* AddDescendant()
    {
        // The returned pointer is borrowed; the handle in font->descendant holds the double.
        // Composite tests set widths on it, since a Type0 run takes its advances from the
        // descendant.
        FakeFont* d = nullptr;
        font->descendant = MakeFakeFont(Font::e_CIDType2, &d);
        return d;
    }
    // A failed ASSERT returns from Show alone, so the calling test runs on and may report further
    // failures with the same cause.
    void Show(const std::string& bytes)
    {
        element.ShowText(mvn::test::MakeString(bytes));
        ASSERT_EQ(element.GetType(), Element::e_text);
    }

    ElementBuilderImpl element;
    Font font_handle;
    // The double behind font_handle, so a test can change it after the font is installed. Widths
    // are set before Show, while the font box can change even between two GetBBox calls.
    FakeFont* font = nullptr;
};

// Each code takes its coordinates from one flat array: two for 1 and 2, six for 3, four for 4 and
// 5, none for 6. The box is the smallest around the points read this way. There is none when a
// code needs more coordinates than are left, or when no point was read at all.
TEST(PathBBox, CodesAndCoordinates)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> codes;
        std::vector<double> coords;
        bool found;
        double x1, y1, x2, y2;
    };
    // Code 5 holds x, y, width and height, so {10, 20, -30, -40} has corners (10, 20) and (-20,
    // -20), and the box must come out sorted. Control points count like end points, although a
    // curve need not reach them. In the last row code 9 takes no coordinates, so the move still
    // reads (3, 4) and gives a box of zero size that counts as found.
    const Case cases[] = {
        {"rectangle", {5}, {10, 20, 30, 40}, true, 10, 20, 40, 60},
        {"negative rectangle", {5}, {10, 20, -30, -40}, true, -20, -20, 10, 20},
        {"move and line", {1, 2, 6}, {0, 0, 5, -3}, true, 0, -3, 5, 0},
        {"control points count", {1, 3}, {0, 0, -10, 50, 20, -5, 10, 0}, true, -10, -5, 20, 50},
        {"quadratic", {1, 4}, {0, 0, 7, 8, 1, 1}, true, 0, 0, 7, 8},
        {"cubic short of a point", {1, 3}, {0, 0, 1, 1, 2, 2}, false, 0, 0, 0, 0},
        {"line short of a coordinate", {1, 2}, {0, 0, 1}, false, 0, 0, 0, 0},
        {"no points", {6, 6}, {}, false, 0, 0, 0, 0},
        {"nothing", {}, {}, false, 0, 0, 0, 0},
        {"unknown codes have no points", {9, 1}, {3, 4}, true, 3, 4, 3, 4},
    };
    for (const Case& c : cases) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        EXPECT_EQ(GetPathBBox(c.codes.data(), static_cast<int>(c.codes.size()), c.coords.data(),
                              static_cast<int>(c.coords.size()), x1, y1, x2, y2),
                  c.found)
            << c.what;
        if (!c.found) continue;
        EXPECT_EQ(x1, c.x1) << c.what;
        EXPECT_EQ(y1, c.y1) << c.what;
        EXPECT_EQ(x2, c.x2) << c.what;
        EXPECT_EQ(y2, c.y2) << c.what;
    }
}

TEST(ElementBBox, Paths)
{
    struct Case {
        const char* what;
        bool stroke;
        double width;
        int join;
        Matrix2D ctm;
        double x1, y1, x2, y2;
    };
    // The rectangle spans 10 to 40 by 20 to 60. Width 2 grows it by 1 on each side with a round
    // join, but by 10 with a miter join: the half width times PDF's default miter limit of 10. The
    // filled row under a CTM ignores its width: 10 x 2 + 5 = 25. The stroked one gives (10 - 1) x
    // 2 = 18, where growing after the mapping would give 19.
    const Case cases[] = {
        {"filled", false, 2, 1, Matrix2D(), 10, 20, 40, 60},
        {"stroked, round join", true, 2, 1, Matrix2D(), 9, 19, 41, 61},
        {"stroked, miter join", true, 2, 0, Matrix2D(), 0, 10, 50, 70},
        {"stroked, width 0", true, 0, 1, Matrix2D(), 9.999, 19.999, 40.001, 60.001},
        {"filled under a CTM", false, 1, 0, Matrix2D(2, 0, 0, 2, 5, 5), 25, 45, 85, 125},
        // The stroke grows in user space, then the CTM maps it.
        {"stroked under a CTM", true, 2, 2, Matrix2D(2, 0, 0, 2, 0, 0), 18, 38, 82, 122},
        // The 0.001 of a hairline is added in device space.
        {"hairline under a CTM", true, -1, 1, Matrix2D(2, 0, 0, 2, 0, 0), 19.999, 39.999, 80.001,
         120.001},
    };
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        e.GetGStateImpl()->SetCTM(c.ctm);
        e.GetGStateImpl()->SetLineWidth(c.width);
        e.GetGStateImpl()->SetLineJoin(c.join);
        e.AddRect(10, 20, 30, 40);
        e.PaintPath(false, c.stroke, !c.stroke, true);
        Rect box;
        ASSERT_TRUE(e.GetBBox(box)) << c.what;
        ExpectRect(box, c.x1, c.y1, c.x2, c.y2, c.what);
    }

    // Path data ending in a cubic with two points: no box.
    ElementBuilderImpl e;
    e.Reset();
    const std::uint8_t codes[] = {1, 3};
    const double coords[] = {0, 0, 1, 1, 2, 2};
    // Painting a one-point path makes the element a path; its data is replaced afterwards, so the
    // box is computed from the two arrays. The move uses two of the six numbers, and the cubic
    // needs six but finds four.
    e.MoveTo(0, 0);
    e.PaintPath(false, false, true, true);
    e.SetPathTypes(codes, 2);
    e.SetPathPoints(coords, 6);
    Rect box;
    EXPECT_FALSE(e.GetBBox(box));
}

// The kind of element decides which rectangle is mapped: the unit square for an image, BBox
// through Matrix for a form, BBox alone for a shading. A form whose BBox is absent or has fewer
// than four numbers has no box; a fifth number, as in the shading, is ignored.
TEST(ElementBBox, ImagesFormsShadingsAndOthers)
{
    auto image = MakeStream("<< /Subtype /Image /Width 1 /Height 1 >>", std::string());
    auto form =
        MakeStream("<< /Subtype /Form /BBox [0 0 10 20] /Matrix [1 0 0 1 5 5] >>", std::string());
    auto bare_form = MakeStream("<< /Subtype /Form >>", std::string());
    auto short_box = MakeStream("<< /Subtype /Form /BBox [0 0 10] >>", std::string());
    auto shading = ParseObj("<< /ShadingType 2 /BBox [1 2 3 4 5] /Matrix [9 0 0 9 0 0] >>");

    ElementBuilderImpl e;
    e.Reset();
    e.GetGStateImpl()->SetCTM(Matrix2D(2, 0, 0, 3, 1, 1));
    Rect box;

    ASSERT_TRUE(e.TakeXObject(image.get()));
    EXPECT_TRUE(e.GetBBox(box));
    ExpectRect(box, 1, 1, 3, 4, "image: the unit square");

    e.NextElement();
    ASSERT_TRUE(e.TakeXObject(form.get()));
    EXPECT_TRUE(e.GetBBox(box));
    // Matrix shifts the box to 5..15 by 5..25, then the CTM gives 2 x 5 + 1 = 11 and 3 x 25 + 1 =
    // 76. In the reverse order the left edge would be 6.
    ExpectRect(box, 11, 16, 31, 76, "form: BBox through Matrix, then the CTM");

    e.NextElement();
    ASSERT_TRUE(e.TakeXObject(bare_form.get()));
    EXPECT_FALSE(e.GetBBox(box));
    e.NextElement();
    ASSERT_TRUE(e.TakeXObject(short_box.get()));
    EXPECT_FALSE(e.GetBBox(box));

    e.NextElement();
    e.PaintShading(shading.get());
    EXPECT_TRUE(e.GetBBox(box));
    ExpectRect(box, 3, 7, 7, 13, "shading: its BBox (no Matrix) through the CTM");

    e.NextElement();
    e.GSave();
    // The box starts with other values to show that a failed call resets it to zero instead of
    // leaving old numbers.
    box = Rect(1, 2, 3, 4);
    EXPECT_FALSE(e.GetBBox(box));
    ExpectRect(box, 0, 0, 0, 0, "other types");
}

// A glyph advances by (width / 1000 x size + Tc, plus Tw for code 32) x Tz / 100. With Tc 1 and Tw
// 2, a takes 5 + 1 = 6 and the space 2.5 + 1 + 2 = 5.5, so b starts at 11.5 and the run ends at
// 18.5. Tz 50 halves all of these, spacing included.
TEST(TextLayout, SimpleFontSpacing)
{
    struct Case {
        const char* what;
        double tc, tw, tz, rise;
        std::vector<double> xs;
        double y;
        double advance;
    };
    // Widths: a 500, space 250, b 600; size 10.
    const Case cases[] = {
        {"plain", 0, 0, 100, 0, {0, 5, 7.5}, 0, 13.5},
        {"Tc and Tw", 1, 2, 100, 0, {0, 6, 11.5}, 0, 18.5},
        {"Tz 50", 1, 2, 50, 0, {0, 3, 5.75}, 0, 9.25},
        {"rise", 0, 0, 100, 3, {0, 5, 7.5}, 3, 13.5},
        {"negative Tw", 0, -2.5, 100, 0, {0, 5, 5}, 0, 11},
    };
    for (const Case& c : cases) {
        TextFixture f(Font::e_Type1);
        f.font->widths = {{'a', 500}, {' ', 250}, {'b', 600}};
        auto* gs = f.element.GetGStateImpl();
        gs->SetCharSpacing(c.tc);
        gs->SetWordSpacing(c.tw);
        gs->SetHorizontalScale(c.tz);
        gs->SetTextRise(c.rise);
        f.Show("a b");
        const auto glyphs = Glyphs(f.element);
        ASSERT_EQ(glyphs.size(), 3u) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(glyphs[i].x, c.xs[i]) << c.what << " glyph " << i;
            EXPECT_DOUBLE_EQ(glyphs[i].y, c.y) << c.what << " glyph " << i;
        }
        EXPECT_EQ(glyphs[1].code, 32u);
        EXPECT_DOUBLE_EQ(f.element.GetTextLength(), c.advance) << c.what;
        double x = 0, y = 0;
        f.element.GetTextPos(x, y);
        EXPECT_DOUBLE_EQ(x, c.advance) << c.what;
        EXPECT_DOUBLE_EQ(y, 0) << c.what;  // the rise is not part of the position
        f.element.GetTextLineStart(x, y);
        EXPECT_DOUBLE_EQ(x, 0) << c.what;
    }
}

// Type 3 widths are in glyph space, so the font matrix replaces the fixed 1/1000: 500 x 0.002 x 10
// = 10, and Tc makes it 11 per glyph. With 1/1000 the second glyph would land at 6.
TEST(TextLayout, Type3FontsScaleByTheirMatrix)
{
    TextFixture f(Font::e_Type3);
    f.font->matrix = Matrix2D(0.002, 0, 0, 0.002, 0, 0);
    f.font->widths = {{'a', 500}};
    f.element.GetGStateImpl()->SetCharSpacing(1);
    f.Show("aa");
    const auto glyphs = Glyphs(f.element);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_DOUBLE_EQ(glyphs[1].x, 500 * 0.002 * 10 + 1);
    EXPECT_DOUBLE_EQ(f.element.GetTextLength(), 2 * 11);
}

TEST(TextLayout, CompositeFonts)
{
    // Word spacing applies to code 32 only when it is one byte long.
    {
        TextFixture f(Font::e_Type0);
        FakeFont* d = f.AddDescendant();
        d->default_width = 1000;
        f.font->all_two_bytes = true;
        f.element.GetGStateImpl()->SetCharSpacing(1);
        f.element.GetGStateImpl()->SetWordSpacing(2);
        // The explicit length keeps the zero bytes; without it the string would end at the first
        // one.
        f.Show(std::string("\x00\x20\x00\x41", 4));
        const auto glyphs = Glyphs(f.element);
        ASSERT_EQ(glyphs.size(), 2u);
        EXPECT_EQ(glyphs[0].code, 0x20u);
        EXPECT_EQ(glyphs[1].code, 0x41u);
        EXPECT_DOUBLE_EQ(glyphs[1].x, 11);  // no word spacing
        EXPECT_DOUBLE_EQ(f.element.GetTextLength(), 22);
    }
    {
        TextFixture f(Font::e_Type0);
        FakeFont* d = f.AddDescendant();
        // The double maps a code to code plus 1000 before it looks up the width, so code 32 is
        // found under 1032. A lookup by raw code would miss both entries.
        d->widths = {{1032, 250}, {1000 + 0x8182, 2000}};
        f.element.GetGStateImpl()->SetWordSpacing(2);
        f.element.GetGStateImpl()->SetHorizontalScale(50);
        f.Show("\x20\x81\x82!");
        const auto glyphs = Glyphs(f.element);
        ASSERT_EQ(glyphs.size(), 3u);
        EXPECT_EQ(glyphs[1].code, 0x8182u);
        EXPECT_EQ(glyphs[2].code, static_cast<std::uint32_t>('!'));
        EXPECT_DOUBLE_EQ(glyphs[1].x, (2.5 + 2) * 0.5);  // one-byte space: word spacing
        // The space ends at 2.25 and the two-byte code adds 2000 / 1000 x 10 x 0.5 = 10, so the
        // third glyph starts at 12.25.
        EXPECT_DOUBLE_EQ(glyphs[2].x, (2.5 + 2) * 0.5 + 20 * 0.5);
        // Bytes per character: the iterator walks them.
        CharIterator it = f.element.GetCharIterator();
        EXPECT_EQ(it->bytes, 1u);
        ++it;
        EXPECT_EQ(it->bytes, 2u);
        EXPECT_EQ(it->char_data, f.element.GetTextData() + 1);
    }
}

// The advance runs along y, and each origin is shifted by minus the position vector: 250 / 1000 x
// 10 = 2.5 in x and 8.8 in y. Both glyphs move by -10 plus Tc 1, so A takes -9; the space also
// gets Tw 2 and takes -7, which ends the run at -16.
TEST(TextLayout, VerticalWriting)
{
    TextFixture f(Font::e_Type0, /*horizontal=*/false);
    FakeFont* d = f.AddDescendant();
    d->default_width = 500;  // the double's vx is half the width, vy 880, w1 -1000
    auto* gs = f.element.GetGStateImpl();
    gs->SetCharSpacing(1);
    gs->SetWordSpacing(2);
    gs->SetHorizontalScale(50);  // no effect on vertical advances
    f.Show("A ");
    const auto glyphs = Glyphs(f.element);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_DOUBLE_EQ(glyphs[0].x, -2.5);
    EXPECT_DOUBLE_EQ(glyphs[0].y, -8.8);
    EXPECT_DOUBLE_EQ(glyphs[1].x, -2.5);
    EXPECT_DOUBLE_EQ(glyphs[1].y, -9 - 8.8);
    EXPECT_DOUBLE_EQ(f.element.GetTextLength(), -9 + -7);
    double x = 0, y = 0;
    f.element.GetTextPos(x, y);
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, -16);

    // A TJ adjustment moves vertical text down the column, without the horizontal scale.
    auto array = std::make_unique<mvn::SDF::Array>();
    array->PushBack(new mvn::SDF::Number(-100));
    array->PushBack(new mvn::SDF::Str("A"));
    f.element.NextElement();
    f.element.ShowTextArray(std::move(array));
    f.element.GetTextLineStart(x, y);
    EXPECT_DOUBLE_EQ(y, -16);
    // The number gives -(-100) / 1000 x 10 = 1, so the run starts at -15 and the glyph origin sits
    // at -23.8. The line start read above leaves this adjustment out. With the scale applied, the
    // shift would be 0.5.
    EXPECT_DOUBLE_EQ(Glyphs(f.element)[0].y, -16 + 1 - 8.8);
}

TEST(TextLayout, ShortLastCodeOfACompositeRun)
{
    TextFixture f(Font::e_Type0);
    f.AddDescendant();
    // 'A' is one byte; 0x81 starts a two-byte code with only one byte left.
    f.Show("A\x81");
    const auto glyphs = Glyphs(f.element);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].code, 0x41u);
    EXPECT_EQ(glyphs[1].code, 0x8100u);  // the missing byte reads as 0
    CharIterator it = f.element.GetCharIterator();
    ++it;
    EXPECT_EQ(it->char_data, f.element.GetTextData() + 1);
    // The count keeps the full code length though one byte is left, so a reader must not take
    // char_data + bytes to lie inside the text.
    EXPECT_EQ(it->bytes, 2u);
    ++it;
    EXPECT_TRUE(it == f.element.GetCharIteratorEnd());
}

// The iterator works on plain arrays: coordinates in x, y pairs, one byte count per character, and
// the text with its length. The first byte of a code is the highest. The counts add up to 7 for 5
// bytes of text, so the last character runs past the end.
TEST(CharIterator, WalksPositionsAndBytes)
{
    const std::uint8_t text[] = {0x12, 0x34, 0x56, 0x78, 0x9a};
    const double positions[] = {1, 2, 3, 4, 5, 6};
    const std::uint32_t byte_counts[] = {2, 1, 4};
    CharIterator it(3, positions, byte_counts, text, sizeof text);
    EXPECT_EQ(it->char_code, 0x1234u);
    EXPECT_EQ(it->x, 1);
    EXPECT_EQ(it->y, 2);
    CharIterator copy = it;
    ++it;
    EXPECT_FALSE(it == copy);
    EXPECT_EQ(it->char_code, 0x56u);
    EXPECT_EQ(it->x, 3);
    ++it;
    EXPECT_EQ(it->char_code, 0x789a0000u);  // two of four bytes left: the rest read as 0
    EXPECT_EQ(it->char_data, text + 3);
    EXPECT_EQ(it->y, 6);
    ++it;
    // A finished iterator equals a default-built one, although that was given no text. A loop can
    // therefore compare against an end that knows nothing of the run.
    EXPECT_TRUE(it == CharIterator());
    EXPECT_EQ(it->char_data, text + sizeof text);  // never past the end

    // Without byte counts, one byte per character.
    CharIterator simple(2, positions, nullptr, text, 2);
    EXPECT_EQ(simple->char_code, 0x12u);
    ++simple;
    EXPECT_EQ(simple->char_code, 0x34u);
    EXPECT_FALSE(simple == CharIterator());
    ++simple;
    EXPECT_TRUE(simple == CharIterator());
    EXPECT_TRUE(CharIterator(0, positions, nullptr, text, 2) == CharIterator());
}

// Each string becomes a run of its own. A number is kept as the adjustment of the string after it
// and shifts that run by -number / 1000 x size x Tz / 100. A number with no string after it is
// applied to the text position once the last run is left.
TEST(TextAdjustment, TJNumbersMoveTheNextRunAndTheRestMovesThePosition)
{
    TextFixture f(Font::e_Type1);
    f.font->default_width = 500;
    f.element.GetGStateImpl()->SetHorizontalScale(80);
    auto array = std::make_unique<mvn::SDF::Array>();
    array->PushBack(new mvn::SDF::Str("A"));
    array->PushBack(new mvn::SDF::Number(-500));
    array->PushBack(new mvn::SDF::Str("B"));
    array->PushBack(new mvn::SDF::Number(200));
    EXPECT_FALSE(f.element.ShowTextArray(std::move(array)));
    EXPECT_EQ(f.element.GetType(), Element::e_text);
    EXPECT_EQ(f.element.GetPosAdjustment(), 0);
    EXPECT_DOUBLE_EQ(Glyphs(f.element)[0].x, 0);

    f.element.NextElement();
    ASSERT_EQ(f.element.GetType(), Element::e_text);
    EXPECT_TRUE(f.element.ElementReady());
    EXPECT_EQ(f.element.GetPosAdjustment(), -500);
    // A's advance is 5 x 0.8; -500 moves B right by 0.5 x 10 x 0.8.
    double x = 0, y = 0;
    // The line start is where A's advance ended, 4. The further shift of 4 shows in the glyph
    // positions alone, so B sits at 8.
    f.element.GetTextLineStart(x, y);
    EXPECT_DOUBLE_EQ(x, 4);
    EXPECT_DOUBLE_EQ(Glyphs(f.element)[0].x, 8);
    EXPECT_TRUE(f.element.GetGStateImpl()->IsChanged(mvn::PDF::GState::e_text_pos_offset));

    // After B, the remaining 200 moves the text position left by 0.2 x 10 x 0.8.
    f.element.NextElement();
    EXPECT_EQ(f.element.GetType(), Element::e_null);
    EXPECT_FALSE(f.element.ElementReady());
    f.element.GetTextPos(x, y);
    EXPECT_DOUBLE_EQ(x, 12 - 1.6);
    EXPECT_EQ(f.element.GetPosAdjustment(), 0);

    // The same position arithmetic, directly.
    double px = 1, py = 1;
    // The scale is a fraction here, not a percentage: 100 / 1000 x 12 x 0.5 = 0.6 comes off x. The
    // vertical call leaves the scale out and takes 1.2 off y.
    mvn::PDF::ApplyTextAdjustment(true, 0.5, 100, 12, px, py);
    EXPECT_DOUBLE_EQ(px, 1 - 0.6);
    EXPECT_DOUBLE_EQ(py, 1);
    mvn::PDF::ApplyTextAdjustment(false, 0.5, 100, 12, px, py);
    EXPECT_DOUBLE_EQ(py, 1 - 1.2);
}

TEST(ElementBBox, TextRuns)
{
    struct Case {
        const char* what;
        double ascent, descent;
        int mode;
        double width;
        Matrix2D text_matrix, ctm;
        double x1, y1, x2, y2;
    };
    const Matrix2D id;
    // The two glyphs advance by 10 in total, and 800 and -200 thousandths of size 10 give 8 and
    // -2. Ascent and descent less than 1 apart are replaced by 950 and -350. In the matrix row, 10
    // x 2 + 100 = 120 and 8 x 2 + 50 = 66. In the stroked row the mapped box is 0 to 20 by -4 to
    // 16, and half the width times 2 adds 2 on each side.
    const Case cases[] = {
        {"ascent and descent", 800, -200, 0, 1, id, id, 0, -2, 10, 8},
        {"equal: 950 and -350", 0, 0, 0, 1, id, id, 0, -3.5, 10, 9.5},
        {"less than 1 apart", 300.5, 300, 0, 1, id, id, 0, -3.5, 10, 9.5},
        {"text matrix then CTM", 800, -200, 0, 1, Matrix2D(2, 0, 0, 2, 100, 0),
         Matrix2D(1, 0, 0, 1, 0, 50), 100, 46, 120, 66},
        // Stroked modes grow by half the width times the CTM's expansion factor (2 here).
        {"stroked", 800, -200, 1, 2, id, Matrix2D(2, 0, 0, 2, 0, 0), -2, -6, 22, 18},
        {"fill and clip is not stroked", 800, -200, 4, 2, id, id, 0, -2, 10, 8},
        {"stroked hairline", 800, -200, 5, 0, id, id, -0.001, -2.001, 10.001, 8.001},
    };
    for (const Case& c : cases) {
        TextFixture f(Font::e_TrueType);
        f.font->ascent = c.ascent;
        f.font->descent = c.descent;
        auto* gs = f.element.GetGStateImpl();
        gs->SetTextRenderMode(c.mode);
        gs->SetLineWidth(c.width);
        gs->SetLineJoin(1);
        gs->SetCTM(c.ctm);
        // BT resets the text matrix to the identity, so this has to follow the fixture's
        // BeginText.
        f.element.SetTextMatrixOp(c.text_matrix.m_a, c.text_matrix.m_b, c.text_matrix.m_c,
                                  c.text_matrix.m_d, c.text_matrix.m_h, c.text_matrix.m_v);
        f.Show("ab");
        Rect box;
        ASSERT_TRUE(f.element.GetBBox(box)) << c.what;
        // The expansion factor's constant is rounded: allow for it.
        EXPECT_NEAR(box.x1, c.x1, 1e-6) << c.what;
        EXPECT_NEAR(box.y1, c.y1, 1e-6) << c.what;
        EXPECT_NEAR(box.x2, c.x2, 1e-6) << c.what;
        EXPECT_NEAR(box.y2, c.y2, 1e-6) << c.what;
    }

    // Type 3: the font box in glyph space, scaled, from the first glyph to the last.
    {
        TextFixture f(Font::e_Type3);
        f.font->matrix = Matrix2D(0.001, 0, 0, 0.001, 0, 0);
        f.Show("ab");
        Rect box;
        ASSERT_TRUE(f.element.GetBBox(box));
        // The right edge is 11 and not the advance of 10, because the whole font box is placed at
        // the last glyph's origin.
        ExpectRect(box, 0, -1, 11, 9, "Type 3");
        // A font box without height gives no box, even though the run and its advance are
        // unchanged.
        f.font->bbox = Rect(0, 5, 600, 5);
        EXPECT_FALSE(f.element.GetBBox(box));
    }

    // No characters, or no advance: no box.
    {
        TextFixture f(Font::e_Type1);
        f.Show("");
        Rect box;
        EXPECT_FALSE(f.element.GetBBox(box));
        f.font->default_width = 0;
        f.element.NextElement();
        f.Show("abc");
        EXPECT_FALSE(f.element.GetBBox(box));
    }
}

// Modes 4 to 7 paint like 0 to 3 and add clipping. Painting and clipping are independent: mode 7
// clips and paints nothing, mode 3 does neither.
TEST(ElementPredicates, PaintingAndClipping)
{
    struct Mode {
        int mode;
        bool stroked, filled, visible, clip;
    };
    const Mode modes[] = {
        {0, false, true, true, false}, {1, true, false, true, false},
        {2, true, true, true, false},  {3, false, false, false, false},
        {4, false, true, true, true},  {5, true, false, true, true},
        {6, true, true, true, true},   {7, false, false, false, true},
    };
    for (const Mode& m : modes) {
        TextFixture f(Font::e_Type1);
        f.element.GetGStateImpl()->SetTextRenderMode(m.mode);
        f.Show("a");
        EXPECT_EQ(f.element.IsStroked(), m.stroked) << "mode " << m.mode;
        EXPECT_EQ(f.element.IsFilled(), m.filled) << "mode " << m.mode;
        EXPECT_EQ(mvn::PDF::IsVisibleElement(f.element), m.visible) << "mode " << m.mode;
        EXPECT_EQ(mvn::PDF::IsClipElement(f.element), m.clip) << "mode " << m.mode;
    }

    struct PathCase {
        bool stroke, fill, clip;
        bool visible;
    };
    const PathCase paths[] = {
        {false, false, false, false}, {true, false, false, true}, {false, true, false, true},
        {false, false, true, false},  {true, true, true, true},
    };
    for (const PathCase& p : paths) {
        ElementBuilderImpl e;
        e.Reset();
        e.AddRect(0, 0, 1, 1);
        // The clip is marked before PaintPath ends the path, as PDF orders W and the painting
        // operator. A path that just clips is a clip element but not a visible one.
        if (p.clip) e.ClipPath(true);
        e.PaintPath(false, p.stroke, p.fill, true);
        EXPECT_EQ(mvn::PDF::IsVisibleElement(e), p.visible);
        EXPECT_EQ(mvn::PDF::IsClipElement(e), p.clip);
    }

    auto image = MakeStream("<< /Subtype /Image >>", std::string());
    ElementBuilderImpl e;
    e.Reset();
    e.TakeXObject(image.get());
    EXPECT_TRUE(mvn::PDF::IsVisibleElement(e));
    EXPECT_FALSE(mvn::PDF::IsClipElement(e));
    EXPECT_FALSE(e.IsStroked());
    e.NextElement();
    e.GSave();
    EXPECT_FALSE(mvn::PDF::IsVisibleElement(e));
    EXPECT_FALSE(mvn::PDF::IsClipElement(e));
}

// 0xFB01 is the fi ligature, which maps to two characters, so three codes give a string of four
// and string indexes do not match glyph indexes.
TEST(TextString, MapsEveryCharacter)
{
    TextFixture f(Font::e_Type0);
    f.AddDescendant();
    f.font->all_two_bytes = true;
    f.Show(std::string("\x00H\xfb\x01\x00i", 6));
    mvn::UString text;
    f.element.GetTextString(text);
    ASSERT_EQ(text.GetLength(), 4u);
    EXPECT_EQ(text.GetAt(0), 'H');
    EXPECT_EQ(text.GetAt(1), 'f');
    EXPECT_EQ(text.GetAt(2), 'i');
    EXPECT_EQ(text.GetAt(3), 'i');
}

}  // namespace

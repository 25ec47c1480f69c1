// The content element: defaults and Reset, preparing the next element, path and text state,
// TJ runs and quote strings, the graphics-state stack, XObjects, images, marked content, the
// structure parent and default colour spaces.

#include "PDF/ElementBuilderImpl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/ElementTestUtil.h"
#include "PDF/FormXObj.h"
#include "PDF/Image.h"
#include "SDF/Array.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/Str.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::ColorSpace;
using mvn::PDF::Element;
using mvn::PDF::ElementBuilderImpl;
using mvn::PDF::Font;
using mvn::PDF::GState;
using mvn::PDF::GStateImpl;
using mvn::test::FakeFont;
using mvn::test::MakeFakeFont;
using mvn::test::MakeStream;
using mvn::test::MakeString;
using mvn::test::ParseObj;

// The size is passed explicitly, so bytes of value zero inside the text survive. A two-byte run
// such as "\0A\0B" comes back with all four bytes, where a conversion that stops at the first zero
// would give an empty string.
std::string TextOf(Element& e)
{
    return std::string(reinterpret_cast<const char*>(e.GetTextData()),
                       static_cast<std::size_t>(e.GetTextDataSize()));
}

// The exception `f` raises (its message, condition and function), or empty strings.
struct Raised {
    std::string message, condition, function;
};
// Only the library's own exception type is caught; anything else passes through to the test
// framework. When `f` returns normally the result has an empty message, so a comparison with the
// expected message fails and the missing exception shows up there.
template <typename F>
Raised RaisedBy(F f)
{
    try {
        f();
    } catch (const mvn::Common::Exception& e) {
        return {e.GetMessage(), e.GetCondition(), e.GetFunction()};
    }
    return {};
}

// A fresh element with a font double of size 10 (every width 500) inside a text object.
struct TextElement {
    // The order matters: there is no graphics state to put a font into until Reset has made one.
    // BeginText leaves a text-begin element ready, and NextElement clears it, so a test starts
    // inside the text object with no element pending. With size 10 and width 500 each character
    // advances by 500 / 1000 * 10 = 5 units, the figure behind the positions and lengths expected
    // in the text tests.
    TextElement()
    {
        element.Reset();
        element.GetGStateImpl()->SetFont(MakeFakeFont(Font::e_Type1, &font), 10);
        element.BeginText();
        element.NextElement();
    }
    ElementBuilderImpl element;
    // Filled in by the constructor body, which runs after this initializer, so the null here does
    // not overwrite the pointer.
    FakeFont* font = nullptr;
};

TEST(ElementBuilderImpl, ConstructionAndReset)
{
    // Before the first Reset the builder has no graphics state at all, so code that reads or sets
    // state must call Reset first.
    ElementBuilderImpl e;
    EXPECT_FALSE(e.ElementReady());
    EXPECT_EQ(e.GetType(), Element::e_null);
    EXPECT_EQ(e.GetGState(), nullptr);
    EXPECT_EQ(e.GetLevelKind(), ElementBuilderImpl::e_form_level);
    EXPECT_EQ(e.GetParentLevel(), -1);

    e.Reset();
    ASSERT_NE(e.GetGState(), nullptr);
    EXPECT_EQ(e.GetGStateStack().GetDepth(), 1);
    EXPECT_EQ(e.GetGState()->GetLineWidth(), 1.0);
    EXPECT_TRUE(e.GetCTM().IsIdentity());
    EXPECT_TRUE(e.IsOCVisible());
    EXPECT_EQ(e.GetMCID(), -1);
    EXPECT_EQ(e.GetPosAdjustment(), 0);
    EXPECT_FALSE(e.HasTextMatrix());
    EXPECT_FALSE(e.IsInTextObject());
    EXPECT_FALSE(e.UsesDefaultColorSpaces());
    // With no Default space registered, each family answers with the plain device space.
    EXPECT_EQ(e.GetDeviceColorSpace(ElementBuilderImpl::e_gray), ColorSpace::CreateDeviceGray());
    EXPECT_EQ(e.GetDeviceColorSpace(ElementBuilderImpl::e_rgb), ColorSpace::CreateDeviceRGB());
    EXPECT_EQ(e.GetDeviceColorSpace(ElementBuilderImpl::e_cmyk), ColorSpace::CreateDeviceCMYK());
    EXPECT_EQ(e.GetPathTypesCount(), 0);
    EXPECT_EQ(e.GetTextDataSize(), 0);
    EXPECT_TRUE(e.GetCharIterator() == e.GetCharIteratorEnd());
    double x = 0, y = 0;
    e.GetTextPos(x, y);
    EXPECT_EQ(x, -999);  // the current point of a new element object
    EXPECT_EQ(y, -999);

    // Reset with a state: the stack holds one copy of it; everything else goes back.
    GStateImpl state;
    state.SetLineWidth(5);
    // From here the builder is put out of its defaults on purpose: two saves, a path, hidden
    // content, an open text object and a replaced RGB space. Each of them would show in the checks
    // below if Reset left it behind.
    e.GSave();
    e.GSave();
    e.AddRect(0, 0, 1, 1);
    e.SetOCVisible(false);
    e.BeginText();
    e.SetDefaultColorSpace(ElementBuilderImpl::e_rgb, nullptr, ColorSpace::CreateDeviceCMYK());
    e.Reset(&state);
    EXPECT_EQ(e.GetGStateStack().GetDepth(), 1);
    EXPECT_EQ(e.GetGState()->GetLineWidth(), 5);
    EXPECT_NE(e.GetGState(), &state);
    EXPECT_EQ(e.GetPathTypesCount(), 0);
    EXPECT_TRUE(e.IsOCVisible());
    EXPECT_FALSE(e.IsInTextObject());
    EXPECT_FALSE(e.ElementReady());
    EXPECT_FALSE(e.UsesDefaultColorSpaces());
    EXPECT_EQ(e.GetDeviceColorSpace(ElementBuilderImpl::e_rgb), ColorSpace::CreateDeviceRGB());
    // Changing the caller's state after Reset must not reach the builder: its line width stays 5
    // although the source now says 6.
    state.SetLineWidth(6);
    EXPECT_EQ(e.GetGState()->GetLineWidth(), 5);
}

// Each case runs its operators on a fresh builder and compares the two parallel arrays of the
// path: one code per segment, and the coordinates of all segments in one flat list. As the cases
// show, a move or line (1, 2) takes one point, a curve (3) three points, a rectangle (5) four
// numbers and a close (6) none, so a reader must step through the coordinates by code.
TEST(ElementBuilderImpl, PathConstruction)
{
    struct Case {
        const char* what;
        std::function<void(ElementBuilderImpl&)> build;
        // Expected segment codes. A second h in a row adds no further 6, and neither does an h on
        // an empty path.
        std::vector<std::uint8_t> codes;
        // Expected coordinates, always in full form: v and y are stored as ordinary curves, with
        // the point they leave out repeated. For v after a move to (7, 8) that gives 7 8 as the
        // first control point; for y ending at (5, 6) it gives 5 6 twice.
        std::vector<double> coords;
    };
    using E = ElementBuilderImpl;
    const Case cases[] = {
        // l as the first operator opens the subpath at the initial current point.
        {"l first", [](E& e) { e.LineTo(3, 4); }, {1, 2}, {-999, -999, 3, 4}},
        {"m l h h",
         [](E& e) { e.MoveTo(1, 2), e.LineTo(3, 4), e.ClosePath(), e.ClosePath(); },
         {1, 2, 6},
         {1, 2, 3, 4}},
        {"h on nothing", [](E& e) { e.ClosePath(); }, {}, {}},
        {"c",
         [](E& e) { e.MoveTo(0, 0), e.CurveTo(1, 2, 3, 4, 5, 6); },
         {1, 3},
         {0, 0, 1, 2, 3, 4, 5, 6}},
        {"v starts at the current point",
         [](E& e) { e.MoveTo(7, 8), e.CurveToV(3, 4, 5, 6); },
         {1, 3},
         {7, 8, 7, 8, 3, 4, 5, 6}},
        {"y ends at its end point",
         [](E& e) { e.MoveTo(0, 0), e.CurveToY(1, 2, 5, 6); },
         {1, 3},
         {0, 0, 1, 2, 5, 6, 5, 6}},
        {"re then l",
         [](E& e) { e.AddRect(1, 2, 3, 4), e.LineTo(9, 9); },
         {5, 2},
         {1, 2, 3, 4, 9, 9}},
        // h returns to the subpath start: the next l starts from there.
        {"m l h l",
         [](E& e) { e.MoveTo(1, 1), e.LineTo(5, 5), e.ClosePath(), e.LineTo(2, 2); },
         {1, 2, 6, 2},
         {1, 1, 5, 5, 2, 2}},
        {"s closes and strokes",
         [](E& e) {
             e.MoveTo(0, 0), e.LineTo(1, 0);
             // The first argument asks for the close, so the 6 in the expected codes comes from
             // PaintPath and not from a separate ClosePath call.
             e.PaintPath(true, true, false, true);
         },
         {1, 2, 6},
         {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        c.build(e);
        // Pointer and count are read together, so the case without segments yields an empty vector
        // rather than reading from the arrays.
        EXPECT_EQ(
            std::vector<std::uint8_t>(e.GetPathTypes(), e.GetPathTypes() + e.GetPathTypesCount()),
            c.codes)
            << c.what;
        EXPECT_EQ(
            std::vector<double>(e.GetPathPoints(), e.GetPathPoints() + e.GetPathPointsCount()),
            c.coords)
            << c.what;
    }
}

// Operators report through their return value whether reading should go on: true when no element
// came of them, as with ClipPath here, and false when one is ready, as with PaintPath. Each case
// clips and paints a two-point path, then looks at what NextElement clears and what it keeps.
TEST(ElementBuilderImpl, PaintingFlagsAndTheNextElement)
{
    struct Case {
        const char* op;
        bool close, stroke, fill, nonzero;
    };
    const Case cases[] = {
        {"S", false, true, false, true},   {"f", false, false, true, true},
        {"f*", false, false, true, false}, {"B", false, true, true, true},
        {"B*", false, true, true, false},  {"b*", true, true, true, false},
        {"n", false, false, false, true},
    };
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        // The fill rule is first set to the opposite of the expected one, so the later check
        // passes only if PaintPath itself sets it.
        e.SetWindingFill(!c.nonzero);
        e.MoveTo(1, 1);
        e.LineTo(2, 2);
        // The clip only marks the path under construction. It is handed out with the painting
        // operator that follows, which is why "n", with neither stroke nor fill, still produces a
        // path element.
        EXPECT_TRUE(e.ClipPath(false));
        EXPECT_FALSE(e.ElementReady()) << c.op;
        EXPECT_FALSE(e.PaintPath(c.close, c.stroke, c.fill, c.nonzero)) << c.op;
        EXPECT_TRUE(e.ElementReady()) << c.op;
        EXPECT_EQ(e.GetType(), Element::e_path) << c.op;
        EXPECT_EQ(e.IsStroked(), c.stroke) << c.op;
        EXPECT_EQ(e.IsFilled(), c.fill) << c.op;
        // For operators that do not fill, the rule has no meaning and is not compared.
        if (c.fill) {
            EXPECT_EQ(e.IsWindingFill(), c.nonzero) << c.op;
        }
        EXPECT_TRUE(e.IsClippingPath()) << c.op;
        EXPECT_FALSE(e.IsClipWindingFill()) << c.op;

        // The next element starts with no path and no clip; the current point survives.
        e.NextElement();
        EXPECT_EQ(e.GetType(), Element::e_null);
        EXPECT_FALSE(e.ElementReady());
        EXPECT_EQ(e.GetPathTypesCount(), 0);
        EXPECT_EQ(e.GetPathPointsCount(), 0);
        EXPECT_FALSE(e.IsClippingPath());
        e.LineTo(3, 3);
        // The l on an empty path opens a subpath at the surviving current point, so the first
        // coordinate reveals where that was. After b* the close has moved it back to the start, 1;
        // after the others it is the end of the line, 2.
        EXPECT_EQ(e.GetPathPoints()[0], c.close ? 1 : 2) << c.op;
    }

    // A painting operator without a path hands out an empty path element.
    ElementBuilderImpl e;
    e.Reset();
    e.PaintPath(false, false, true, true);
    EXPECT_EQ(e.GetType(), Element::e_path);
    EXPECT_EQ(e.GetPathTypesCount(), 0);
    // A path under construction (not ready) survives NextElement.
    e.NextElement();
    e.MoveTo(1, 1);
    // No painting operator has run since the move, so the element is not ready and its single
    // segment must still be there. Clearing paths without regard to readiness would lose segments
    // here.
    e.NextElement();
    EXPECT_EQ(e.GetPathTypesCount(), 1);
}

// Follows the text position and the offset of the last line move through Td, TD, T* and Tm in
// turn. Each step builds on the position left by the one before, so the steps cannot be reordered
// without recalculating the expected numbers.
TEST(ElementBuilderImpl, TextObjectAndPositioning)
{
    TextElement t;
    ElementBuilderImpl& e = t.element;
    // A leading that the later steps must replace: were it still 12 at the T* below, the line
    // would end at 6 - 12 = -6 and not at -8.
    e.GetGStateImpl()->SetLeading(12);
    EXPECT_FALSE(e.BeginText());
    EXPECT_EQ(e.GetType(), Element::e_text_begin);
    EXPECT_TRUE(e.IsInTextObject());
    double x = 0, y = 0;
    e.GetNewTextLineOffset(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    e.NextElement();
    EXPECT_FALSE(e.MoveTextPos(10, 20));
    EXPECT_EQ(e.GetType(), Element::e_text_new_line);
    e.GetTextPos(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    e.NextElement();
    // The offset is relative to the current line start: 10 + 5 = 15 and 20 - 14 = 6. The leading
    // becomes the negated vertical offset, 14, so that a following T* repeats the same downward
    // step.
    e.MoveTextPosSetLeading(5, -14);
    EXPECT_EQ(e.GetGState()->GetLeading(), 14);
    e.GetTextPos(x, y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, 6);
    e.GetNewTextLineOffset(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -14);

    e.NextElement();
    // Moves by (0, -leading), here from 6 to 6 - 14 = -8, and leaves x at the line start.
    e.NextTextLine();
    e.GetTextPos(x, y);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, -8);
    e.GetNewTextLineOffset(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, -14);

    // Tm: no element; the text position and line start go back to 0, and the next text
    // element reports the new matrix.
    e.NextElement();
    EXPECT_TRUE(e.SetTextMatrixOp(2, 0, 0, 2, 50, 60));
    EXPECT_FALSE(e.ElementReady());
    e.GetTextPos(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    e.ShowText(MakeString("a"));
    EXPECT_TRUE(e.HasTextMatrix());
    EXPECT_EQ(e.GetTextMatrix().m_h, 50);
    e.NextElement();
    // The flag belongs to one element and says that a matrix was set for it, while the matrix
    // itself stays in force for the rest of the text object.
    EXPECT_FALSE(e.HasTextMatrix());
    EXPECT_EQ(e.GetTextMatrix().m_h, 50);
    e.MoveTextPos(1, 1);
    e.GetTextPos(x, y);
    // The run "a" had advanced the text position by 5, so starting from the end of the run would
    // give 6.
    EXPECT_EQ(x, 1);  // from the line start, not from after the run

    e.NextElement();
    EXPECT_FALSE(e.EndText());
    EXPECT_EQ(e.GetType(), Element::e_text_end);
    EXPECT_FALSE(e.IsInTextObject());
}

// ShowTextArray makes the first run at once and the others one by one at each NextElement. The
// tests cover the order of the runs, the adjustment each one carries and the inputs that give no
// run.
TEST(ElementBuilderImpl, TextRunsOfTjAndTJ)
{
    // Tj without a font: no element.
    {
        // A builder without a font, built by hand because the shared fixture sets one. Both
        // operators must then come back without an element instead of measuring text they have no
        // widths for.
        ElementBuilderImpl e;
        e.Reset();
        e.BeginText();
        e.NextElement();
        e.ShowText(MakeString("abc"));
        EXPECT_FALSE(e.ElementReady());
        EXPECT_EQ(e.GetType(), Element::e_null);
        auto array = std::make_unique<mvn::SDF::Array>();
        array->PushBack(new mvn::SDF::Str("a"));
        EXPECT_TRUE(e.ShowTextArray(std::move(array)));
        EXPECT_FALSE(e.ElementReady());
    }

    // TJ [(A) -250 (B) 100 200 (C)]: three runs with adjustments 0, -250 and 300.
    TextElement t;
    ElementBuilderImpl& e = t.element;
    auto array = std::make_unique<mvn::SDF::Array>();
    array->PushBack(new mvn::SDF::Str("A"));
    array->PushBack(new mvn::SDF::Number(-250));
    array->PushBack(new mvn::SDF::Str("B"));
    array->PushBack(new mvn::SDF::Number(100));
    array->PushBack(new mvn::SDF::Number(200));
    // An item that is neither string nor number is passed over and does not reset the sum: the 100
    // and 200 before it still reach C as 300.
    array->PushBack(new mvn::SDF::Name("skipped"));
    array->PushBack(new mvn::SDF::Str("C"));
    EXPECT_FALSE(e.ShowTextArray(std::move(array)));
    std::vector<std::pair<std::string, double>> runs;
    // NextElement makes the following run from the array as long as one is left. After the last
    // run it leaves a null element, which ends the loop.
    while (e.ElementReady() && e.GetType() == Element::e_text) {
        runs.emplace_back(TextOf(e), e.GetPosAdjustment());
        e.NextElement();
    }
    EXPECT_EQ(runs,
              (std::vector<std::pair<std::string, double>>{{"A", 0}, {"B", -250}, {"C", 300}}));
    EXPECT_EQ(e.GetType(), Element::e_null);
    // Runs follow each other: C starts where B ended, moved by 300.
    double x = 0, y = 0;
    e.GetTextPos(x, y);
    // Three characters of 5 give 15. An adjustment is subtracted in thousandths of the font size:
    // -250 adds 250 / 1000 * 10 = 2.5 and 300 takes away 3, so x ends at 14.5.
    EXPECT_DOUBLE_EQ(x, 3 * 5 + 2.5 - 3);

    // A TJ of numbers only makes no run.
    auto numbers = std::make_unique<mvn::SDF::Array>();
    numbers->PushBack(new mvn::SDF::Number(100));
    // There is no string to attach the adjustment to, so the call reports that no element was
    // made.
    EXPECT_TRUE(e.ShowTextArray(std::move(numbers)));
    EXPECT_FALSE(e.ElementReady());
}

// One quote operator yields two elements: the line move at once, then the run at the next
// NextElement. A caller that drops the builder after the first element would miss the text.
TEST(ElementBuilderImpl, QuoteOperatorsShowTheirStringAtTheNextElement)
{
    TextElement t;
    ElementBuilderImpl& e = t.element;
    e.GetGStateImpl()->SetLeading(10);
    // Places the line start at (100, 200). With a leading of 10 the quote operator then moves it
    // to 200 - 10 = 190, which the run reports as its line start.
    e.MoveTextPos(100, 200);
    e.NextElement();
    EXPECT_FALSE(e.NextLineShowText(MakeString("line")));
    EXPECT_EQ(e.GetType(), Element::e_text_new_line);
    e.NextElement();
    ASSERT_TRUE(e.ElementReady());
    ASSERT_EQ(e.GetType(), Element::e_text);
    EXPECT_EQ(TextOf(e), "line");
    double x = 0, y = 0;
    e.GetTextLineStart(x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 190);
    e.NextElement();
    EXPECT_EQ(e.GetType(), Element::e_null);

    // The double quote sets word and character spacing first.
    e.SetSpacingNextLineShowText(3, 1.5, MakeString("x"));
    EXPECT_EQ(e.GetGState()->GetWordSpacing(), 3);
    EXPECT_EQ(e.GetGState()->GetCharSpacing(), 1.5);
    EXPECT_TRUE(e.GetGStateImpl()->IsChanged(GState::e_word_spacing));
    e.NextElement();
    EXPECT_EQ(e.GetType(), Element::e_text);
    EXPECT_EQ(TextOf(e), "x");

    // Without a font only the line moves.
    ElementBuilderImpl bare;
    bare.Reset();
    bare.BeginText();
    bare.NextElement();
    bare.GetGStateImpl()->SetLeading(5);
    EXPECT_FALSE(bare.NextLineShowText(MakeString("lost")));
    EXPECT_EQ(bare.GetType(), Element::e_text_new_line);
    bare.NextElement();
    EXPECT_EQ(bare.GetType(), Element::e_null);
    EXPECT_FALSE(bare.ElementReady());
    bare.GetTextPos(x, y);
    EXPECT_EQ(y, -5);
}

// Replacement is checked for a single Tj run and for runs inside a TJ array, where the change must
// also reach the string object in the array.
TEST(ElementBuilderImpl, TextDataCanBeReplaced)
{
    TextElement t;
    ElementBuilderImpl& e = t.element;
    e.ShowText(MakeString("old"));
    const std::uint8_t bytes[] = {'n', 'e', 'w', '!'};
    e.SetTextData(bytes, 4);
    EXPECT_EQ(TextOf(e), "new!");
    // The text length is read after the metrics have been worked out again for the new bytes: four
    // characters of 5 give 20, where the three of "old" would give 15.
    e.UpdateTextMetrics();
    EXPECT_DOUBLE_EQ(e.GetTextLength(), 20);

    const mvn::Unicode units[] = {u'A', u'B'};
    mvn::UString unicode(units, 2);
    e.SetText(unicode);
    // Each 16-bit unit is written as two bytes, high byte first, so 'A' becomes a zero byte and
    // then 'A'. The length 4 is spelled out because the literal begins with a zero byte.
    EXPECT_EQ(TextOf(e), std::string("\0A\0B", 4));

    // Inside a TJ array the string item just shown changes in place.
    e.NextElement();
    auto array = std::make_unique<mvn::SDF::Array>();
    // The item pointers are kept before the array is handed over. Moving the unique_ptr transfers
    // ownership but not the objects, so they can still be used to look into the strings while the
    // builder holds the array.
    mvn::SDF::Obj* first = array->PushBack(new mvn::SDF::Str("one"));
    mvn::SDF::Obj* second = array->PushBack(new mvn::SDF::Str("two"));
    e.ShowTextArray(std::move(array));
    e.SetTextData(bytes, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->GetBuffer()), first->Size()), "new");
    EXPECT_EQ(TextOf(e), "new");
    e.NextElement();
    EXPECT_EQ(TextOf(e), "two");
    // By now the second run is the current one, so the change must land in the second string. One
    // byte from offset 1 of "new!" leaves just "e".
    e.SetTextData(bytes + 1, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second->GetBuffer()), second->Size()), "e");
}

// Traces one state through its life: copied on save, popped into a pool, and taken from there for
// the next save. The raw pointers are kept on purpose, because their identity shows whether a
// state was reused or newly made.
TEST(ElementBuilderImpl, GraphicsStateStackAndPool)
{
    ElementBuilderImpl e;
    e.Reset();
    // Q with only the level's own state: nothing at all.
    EXPECT_TRUE(e.GRestore());
    EXPECT_FALSE(e.ElementReady());

    GState* first = e.GetGState();
    e.GetGStateImpl()->SetLineWidth(3);
    EXPECT_FALSE(e.GSave());
    EXPECT_EQ(e.GetType(), Element::e_group_begin);
    EXPECT_TRUE(e.ElementReady());
    GState* pushed = e.GetGState();
    EXPECT_NE(pushed, first);
    EXPECT_EQ(pushed->GetLineWidth(), 3);
    EXPECT_EQ(e.GetGStateStack().GetDepth(), 2);
    // The value 7 is there to be lost. The state below must still say 3 after the restore, and the
    // pooled state must say 3 again when it is reused.
    pushed->SetLineWidth(7);

    e.NextElement();
    EXPECT_FALSE(e.GRestore());
    EXPECT_EQ(e.GetType(), Element::e_group_end);
    EXPECT_EQ(e.GetGState(), first);
    EXPECT_EQ(e.GetGState()->GetLineWidth(), 3);
    // The popped state goes to the pool and is not destroyed, which is also why `pushed` can still
    // be read after the restore.
    EXPECT_EQ(e.GetGStateStack().GetPoolSize(), 1);
    e.NextElement();
    EXPECT_TRUE(e.GRestore());  // a second Q does nothing

    // The pooled state is reused, overwritten with the current state.
    e.GSave();
    // Same address as before, so the save took the state from the pool, which is then empty.
    EXPECT_EQ(e.GetGState(), pushed);
    EXPECT_EQ(e.GetGState()->GetLineWidth(), 3);
    EXPECT_EQ(e.GetGStateStack().GetPoolSize(), 0);

    // A popped state lets go of its font.
    FakeFont* font = nullptr;
    {
        // The handle lives only in this block, so after it the test holds no font handle of its
        // own and the state carries the font.
        const Font handle = MakeFakeFont(Font::e_Type1, &font);
        e.GetGStateImpl()->SetFont(handle, 1);
    }
    e.NextElement();
    e.GRestore();
    // Without letting go of the font on the pop, a pooled state would keep it alive for as long as
    // it waits for reuse.
    EXPECT_TRUE(static_cast<GStateImpl*>(pushed)->GetFont().IsNull());
}

// The transform holds only what was concatenated for the current element, while the CTM adds up
// over all of them. A consumer that wants the whole mapping must use the CTM.
TEST(ElementBuilderImpl, TransformIsPerElement)
{
    ElementBuilderImpl e;
    e.Reset();
    EXPECT_TRUE(e.Concat(2, 0, 0, 2, 0, 0));
    e.MoveTo(0, 0);
    e.PaintPath(false, true, false, true);
    EXPECT_EQ(e.GetGState()->GetTransform().m_a, 2);
    EXPECT_EQ(e.GetCTM().m_a, 2);
    // The next element starts with the identity transform and the same CTM, without marking.
    e.GetGStateImpl()->ClearChangeList();
    e.NextElement();
    EXPECT_FALSE(e.GetGStateImpl()->IsChanged(GState::e_transform));
    e.Concat(1, 0, 0, 1, 5, 0);
    EXPECT_EQ(e.GetGState()->GetTransform().m_h, 5);
    EXPECT_EQ(e.GetGState()->GetTransform().m_a, 1);
    // The new translation of 5 passes through the scale of 2 already in the CTM, giving 5 * 2 =
    // 10, while the element's own transform keeps the plain 5.
    EXPECT_EQ(e.GetCTM().m_h, 10);
}

TEST(ElementBuilderImpl, MarkedContentAndMCID)
{
    struct Case {
        const char* properties;  // "" for none
        int mcid;
    };
    // A fractional MCID is cut to its integer part, 3.7 to 3, and a negative one is passed on as
    // it is. A missing entry or one that is not a number gives -1, the same answer as for no
    // properties at all.
    const Case cases[] = {
        {"", -1},
        {"<< /Lang (en) >>", -1},
        {"<< /MCID 3.7 >>", 3},
        {"<< /MCID -2 >>", -2},
        {"<< /MCID /Three >>", -1},
    };
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        auto props = *c.properties ? ParseObj(c.properties) : nullptr;
        // The raw pointer must be taken before the move below, since the unique_ptr is null
        // afterwards. With no properties it is null as well, which is what the dictionary check
        // then expects.
        mvn::SDF::Obj* in_force = props.get();
        e.SetMarkedContent(Element::e_marked_content_begin,
                           std::make_unique<mvn::SDF::Name>("Span"), std::move(props), in_force);
        EXPECT_EQ(e.GetType(), Element::e_marked_content_begin);
        EXPECT_TRUE(e.ElementReady());
        EXPECT_EQ(e.GetMCID(), c.mcid) << c.properties;
        EXPECT_EQ(e.GetMCPropertyDict(), in_force);
        EXPECT_STREQ(e.GetMCTag()->GetName(), "Span");
        // The tag and properties of a begin stay until the next marked-content element.
        e.NextElement();
        EXPECT_EQ(e.GetMCID(), c.mcid) << c.properties;
    }

    // End and point elements lose theirs at the next element.
    for (Element::Type type : {Element::e_marked_content_end, Element::e_marked_content_point}) {
        ElementBuilderImpl e;
        e.Reset();
        auto props = ParseObj("<< /MCID 1 >>");
        mvn::SDF::Obj* in_force = props.get();
        e.SetMarkedContent(type, std::make_unique<mvn::SDF::Name>("P"), std::move(props), in_force);
        EXPECT_EQ(e.GetMCID(), 1);
        e.NextElement();
        EXPECT_EQ(e.GetMCID(), -1);
        EXPECT_EQ(e.GetMCTag(), nullptr);
        EXPECT_EQ(e.GetMCPropertyDict(), nullptr);
    }
}

// The MCID is used as an index into the array set as struct parent, and the entry found there is
// the parent structure element.
TEST(ElementBuilderImpl, ParentStructElement)
{
    auto kid0 = ParseObj("<< /S /P /K 0 >>");
    auto parent_tree = std::make_unique<mvn::SDF::Array>();
    // The entries cover the kinds a lookup can meet: a dictionary at 0, a stream at 1, which
    // counts through its dictionary, and a number at 2, which is no structure element. Index 3
    // lies past the end.
    parent_tree->PushBack(ParseObj("<< /S /H1 /K [0 1] >>").release());
    parent_tree->PushBack(MakeStream("<< /S /Figure >>", std::string()).release());
    parent_tree->PushBack(new mvn::SDF::Number(4));

    struct Case {
        int mcid;  // -1: no properties
        bool found;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, false}, {-1, false}};
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        e.SetStructParent(parent_tree.get());
        // A negative number in the table stands for a begin without properties, so no index exists
        // and the lookup must give none.
        auto props = c.mcid >= 0 ? ParseObj("<< /MCID " + std::to_string(c.mcid) + " >>") : nullptr;
        mvn::SDF::Obj* in_force = props.get();
        e.SetMarkedContent(Element::e_marked_content_begin, nullptr, std::move(props), in_force);
        const mvn::PDF::StructElement parent = e.GetParentStructElement();
        EXPECT_EQ(parent.GetSDFObj() != nullptr, c.found) << c.mcid;
        if (c.mcid == 0) {
            ASSERT_NE(parent.GetKids(), nullptr);
            EXPECT_TRUE(parent.GetKids()->IsArray());
        }
    }

    // A struct parent that is not an array, or an empty one: none.
    for (mvn::SDF::Obj* sp : {kid0.get(), static_cast<mvn::SDF::Obj*>(nullptr)}) {
        ElementBuilderImpl e;
        e.Reset();
        e.SetStructParent(sp);
        auto props = ParseObj("<< /MCID 0 >>");
        mvn::SDF::Obj* in_force = props.get();
        e.SetMarkedContent(Element::e_marked_content_begin, nullptr, std::move(props), in_force);
        EXPECT_EQ(e.GetParentStructElement().GetSDFObj(), nullptr);
    }
    // Even MCID 0 is out of range here, so the lookup has to check the size before it reads an
    // entry.
    mvn::SDF::Array empty;
    ElementBuilderImpl e;
    e.Reset();
    e.SetStructParent(&empty);
    auto props = ParseObj("<< /MCID 0 >>");
    mvn::SDF::Obj* in_force = props.get();
    e.SetMarkedContent(Element::e_marked_content_begin, nullptr, std::move(props), in_force);
    EXPECT_EQ(e.GetParentStructElement().GetSDFObj(), nullptr);
}

TEST(ElementBuilderImpl, XObjectsTakenAsByDo)
{
    struct Case {
        const char* dict;
        bool element;
        Element::Type type;
        const char* subtype_after;  // the Subtype written or found
    };
    // Without a Subtype the kind is told from other keys: BitsPerComponent makes an image, BBox a
    // form. PostScript objects give no element, whether named by Subtype or by Subtype2 on a form.
    const Case cases[] = {
        {"<< /Subtype /Image >>", true, Element::e_image, "Image"},
        {"<< /Subtype /Form >>", true, Element::e_form, "Form"},
        {"<< /BitsPerComponent 8 >>", true, Element::e_image, "Image"},
        {"<< /BBox [0 0 1 1] >>", true, Element::e_form, "Form"},
        {"<< /Subtype /Form /Subtype2 /PS >>", false, Element::e_null, "Form"},
        {"<< /Subtype /PS >>", false, Element::e_null, "PS"},
    };
    for (const Case& c : cases) {
        auto xobject = MakeStream(c.dict, std::string());
        ElementBuilderImpl e;
        e.Reset();
        // The return value runs the other way from the painting and text operators: true here
        // means that an element was made.
        EXPECT_EQ(e.TakeXObject(xobject.get()), c.element) << c.dict;
        EXPECT_EQ(e.GetType(), c.type) << c.dict;
        EXPECT_EQ(e.ElementReady(), c.element) << c.dict;
        EXPECT_EQ(e.GetXObject(), c.element ? xobject.get() : nullptr) << c.dict;
        EXPECT_EQ(e.GetSDFObj(), e.GetXObject()) << c.dict;
        // For the two dictionaries that had no Subtype this lookup succeeds only because
        // TakeXObject wrote one, so taking an object can change the dictionary it was given.
        EXPECT_STREQ(xobject->FindObj("Subtype")->GetName(), c.subtype_after) << c.dict;
        if (c.type == Element::e_form) {
            EXPECT_EQ(e.GetFormXObj().GetSDFObj(), xobject.get()) << c.dict;
        }
    }

    // SetXObject: only a non-null object on an image or form element.
    auto image = MakeStream("<< /Subtype /Image >>", std::string());
    auto form = MakeStream("<< /Subtype /Form >>", std::string());
    ElementBuilderImpl e;
    e.Reset();
    // Makes a path element, the wrong type for the calls below. Even a proper image stream must be
    // refused on it, and the refused call must leave no XObject behind.
    e.MoveTo(0, 0);
    e.PaintPath(false, true, false, true);
    Raised r = RaisedBy([&] { e.SetXObject(image.get()); });
    EXPECT_EQ(r.message, "Bad xobj");
    // The condition is compared as text, so renaming the member or rewording the check in the
    // implementation also changes this expectation.
    EXPECT_EQ(r.condition, "xobject && (m_element_type == e_image || m_element_type == e_form)");
    EXPECT_EQ(r.function, "mvn::PDF::ElementBuilderImpl::SetXObject");
    r = RaisedBy([&] { e.GetFormXObj(); });
    EXPECT_EQ(r.message, "Not an e_form");
    EXPECT_EQ(r.condition, "m_element_type == e_form");
    EXPECT_EQ(r.function, "mvn::PDF::ElementBuilderImpl::GetFormXObj");
    EXPECT_EQ(e.GetXObject(), nullptr);

    e.NextElement();
    e.TakeXObject(image.get());
    EXPECT_EQ(RaisedBy([&] { e.SetXObject(nullptr); }).message, "Bad xobj");
    // The element type follows the new object: a form set on an image element turns it into a form
    // element.
    e.SetXObject(form.get());
    EXPECT_EQ(e.GetType(), Element::e_form);
    EXPECT_EQ(e.GetXObject(), form.get());
    EXPECT_EQ(e.GetFormXObj().GetSDFObj(), form.get());
}

// All answers come from the image dictionary, with the graphics state filling in where the
// dictionary has no entry.
TEST(ElementBuilderImpl, ImageXObjectQuestions)
{
    auto image = MakeStream(
        "<< /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Decode [1 0 1 0 1 0] /Interpolate true /SMask 1 /Mask [0 0 0 0 0 0] >>",
        std::string("pixels"));
    ElementBuilderImpl e;
    e.Reset();
    e.GetGStateImpl()->SetRenderingIntent(2);
    e.TakeXObject(image.get());
    EXPECT_EQ(e.GetImageWidth(), 4);
    EXPECT_EQ(e.GetImageHeight(), 3);
    EXPECT_EQ(e.GetComponentNum(), 3);
    EXPECT_EQ(e.GetBitsPerComponent(), 8);
    // Computed from the dictionary, not measured: 4 * 3 pixels of 3 components at 8 bits are 36
    // bytes, although the stream holds only the six bytes of "pixels".
    EXPECT_EQ(e.GetImageDataSize(), 36);
    EXPECT_EQ(e.GetImageColorSpace().GetType(), ColorSpace::e_device_rgb);
    EXPECT_NE(e.GetDecodeArray(), nullptr);
    EXPECT_TRUE(e.IsImageInterpolate());
    EXPECT_FALSE(e.IsImageMask());
    EXPECT_NE(e.GetSoftMask(), nullptr);
    EXPECT_NE(e.GetMask(), nullptr);
    // No Intent: the graphics state's.
    EXPECT_EQ(e.GetImageRenderingIntent(), 2);
    // The caller owns the returned filter, so it is put into a unique_ptr at once.
    std::unique_ptr<mvn::Filters::Filter> data(e.GetImageData());
    mvn::Filters::FilterReader reader(data.get());
    std::vector<std::uint8_t> bytes;
    reader.ReadAll(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "pixels");

    auto with_intent = MakeStream("<< /Subtype /Image /Intent /Saturation >>", std::string());
    e.SetXObject(with_intent.get());
    // Saturation maps to 2, the value the state holds too. The Perceptual case below gives 3,
    // which can only come from the image's own Intent.
    EXPECT_EQ(e.GetImageRenderingIntent(), 2);
    auto perceptual = MakeStream("<< /Subtype /Image /Intent /Perceptual >>", std::string());
    e.SetXObject(perceptual.get());
    EXPECT_EQ(e.GetImageRenderingIntent(), 3);
}

TEST(ElementBuilderImpl, InlineImages)
{
    ElementBuilderImpl e;
    e.Reset();
    // W 8, H 2, BPC 1, IM true and two data bytes.
    e.SetInlineImage(8, 2, 1, 1, nullptr, nullptr, nullptr, true, false, 4);
    // The bytes are written through the returned reference after the parameters are set. The data
    // size below is again computed: 8 pixels of one bit make one byte per row, times 2 rows.
    e.GetInlineImageData() = {0xf0, 0x0f};
    EXPECT_EQ(e.GetType(), Element::e_inline_image);
    EXPECT_TRUE(e.ElementReady());
    EXPECT_EQ(e.GetImageWidth(), 8);
    EXPECT_EQ(e.GetImageHeight(), 2);
    EXPECT_EQ(e.GetBitsPerComponent(), 1);
    EXPECT_EQ(e.GetComponentNum(), 1);
    EXPECT_TRUE(e.IsImageMask());
    EXPECT_FALSE(e.IsImageInterpolate());
    EXPECT_EQ(e.GetImageRenderingIntent(), 4);
    EXPECT_EQ(e.GetImageDataSize(), 2);
    EXPECT_EQ(e.GetMask(), nullptr);
    EXPECT_EQ(e.GetSoftMask(), nullptr);
    EXPECT_EQ(e.GetDecodeArray(), nullptr);
    EXPECT_EQ(e.GetXObject(), nullptr);
    // An image mask without colour space: the level's gray space.
    EXPECT_EQ(e.GetImageColorSpace(), ColorSpace::CreateDeviceGray());
    std::unique_ptr<mvn::Filters::Filter> data(e.GetImageData());
    mvn::Filters::FilterReader reader(data.get());
    std::vector<std::uint8_t> bytes;
    reader.ReadAll(bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xf0, 0x0f}));
    // The filter made from the inline data is released before NextElement clears those bytes.
    data.reset();

    // The data go at the next element.
    e.NextElement();
    EXPECT_TRUE(e.GetInlineImageData().empty());

    // An inline colour-space array owned by the element, and a Decode array.
    auto cs = ParseObj("[/I /RGB 1 <ff000000ff00>]");
    // The object pointer is read before ownership moves, because the order in which call arguments
    // are evaluated is not fixed; `cs.get()` next to `std::move(cs)` in one call could give null.
    mvn::SDF::Obj* cs_obj = cs.get();
    e.SetInlineImage(2, 2, 8, 1, cs_obj, std::move(cs), ParseObj("[0 1]"), false, true, 3);
    EXPECT_EQ(e.GetImageColorSpace().GetType(), ColorSpace::e_indexed);
    EXPECT_NE(e.GetDecodeArray(), nullptr);
    EXPECT_TRUE(e.IsImageInterpolate());

    // A named device space, through a Default space when one applies.
    auto name = ParseObj("/G");
    e.NextElement();
    e.SetInlineImage(1, 1, 8, 1, name.get(), nullptr, nullptr, false, false, 4);
    EXPECT_EQ(e.GetImageColorSpace().GetType(), ColorSpace::e_device_gray);
    mvn::test::TestCS cal("[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");
    e.SetDefaultColorSpace(ElementBuilderImpl::e_gray, cal.obj.get(), cal.cs);
    // The same element now answers with the Default space, although the image was set before that
    // space was registered: the colour space is worked out when asked for, not when the image is
    // set.
    EXPECT_EQ(e.GetImageColorSpace(), cal.cs);
    e.NextElement();
    e.SetInlineImage(1, 1, 1, 1, nullptr, nullptr, nullptr, true, false, 4);
    EXPECT_EQ(e.GetImageColorSpace(), cal.cs);  // the mask's gray is DefaultGray

    // Any other image without colour space has three components: its space must say so too.
    e.NextElement();
    e.SetInlineImage(1, 1, 8, 3, nullptr, nullptr, nullptr, false, false, 4);
    EXPECT_EQ(e.GetImageColorSpace().GetType(), ColorSpace::e_device_rgb);
}

// Inline images and image XObjects alike become the bitmap of the image conversion.
TEST(ElementBuilderImpl, DecodedImageData)
{
    const std::vector<std::uint8_t> samples = {0x00, 0x40, 0x80, 0xff, 0x10, 0x20};
    auto gray = ParseObj("/DeviceGray");
    ElementBuilderImpl e;
    e.Reset();
    e.SetInlineImage(3, 2, 8, 1, gray.get(), nullptr, nullptr, false, false, 4);
    e.GetInlineImageData() = samples;
    std::unique_ptr<mvn::PDF::image_conv::Bitmap> inline_bitmap = e.GetImageDecodedData();
    ASSERT_NE(inline_bitmap, nullptr);
    EXPECT_EQ(inline_bitmap->GetWidth(), 3);
    EXPECT_EQ(inline_bitmap->GetHeight(), 2);

    auto xobject = MakeStream(
        "<< /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
        samples);
    // The inline bytes are cleared here, yet the first bitmap is still compared below, so a
    // decoded bitmap must not depend on the element it came from.
    e.NextElement();
    e.TakeXObject(xobject.get());
    std::unique_ptr<mvn::PDF::image_conv::Bitmap> xobject_bitmap = e.GetImageDecodedData();
    ASSERT_NE(xobject_bitmap, nullptr);
    ASSERT_EQ(xobject_bitmap->GetFormat(), inline_bitmap->GetFormat());
    ASSERT_EQ(xobject_bitmap->GetStride(), inline_bitmap->GetStride());
    // Only the first three bytes of each row are compared, so any padding up to the stride does
    // not count.
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(
            std::vector<std::uint8_t>(xobject_bitmap->GetRow(y), xobject_bitmap->GetRow(y) + 3),
            std::vector<std::uint8_t>(inline_bitmap->GetRow(y), inline_bitmap->GetRow(y) + 3))
            << "row " << y;
    EXPECT_EQ(xobject_bitmap->GetPalette(), inline_bitmap->GetPalette());
    const std::unique_ptr<mvn::PDF::image_conv::Bitmap> view_bitmap =
        mvn::PDF::Image::CreateImageData(xobject.get());
    EXPECT_EQ(view_bitmap->GetWidth(), 3);

    // Other elements have no image.
    e.NextElement();
    // A group-begin element has no image behind it, and the answer is a null pointer rather than
    // an exception.
    e.GSave();
    EXPECT_EQ(e.GetImageDecodedData(), nullptr);
}

// A device space is replaced as a whole. A space built on a device space stays and only has its
// base or alternate exchanged, and a space that is already calibrated is left alone.
TEST(ElementBuilderImpl, DefaultColorSpaceSubstitution)
{
    mvn::test::TestCS cal_rgb("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    mvn::test::TestCS cal_gray("[/CalGray << /WhitePoint [0.9505 1 1.089] >>]");

    struct Case {
        const char* space;
        bool rgb_default, gray_default;
        const char* expect;  // "same", "rgb", "gray", "base rgb", "alternate rgb"
    };
    const Case cases[] = {
        {"/DeviceRGB", true, false, "rgb"},
        {"/DeviceGray", false, true, "gray"},
        // Device spaces are replaced by the level's space whether or not that family has a
        // Default of its own (it is then the device space itself).
        {"/DeviceGray", true, false, "same type"},
        {"[/Indexed /DeviceRGB 0 <000000>]", true, false, "base rgb"},
        {"[/Indexed /DeviceRGB 0 <000000>]", false, true, "base unchanged"},
        {"[/Pattern /DeviceRGB]", true, false, "base rgb"},
        {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 "
         "1] /N 1 >>]",
         true, false, "alternate rgb"},
        {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 "
         "1] /N 1 >>]",
         false, true, "alternate unchanged"},
        {"[/CalGray << /WhitePoint [1 1 1] >>]", true, true, "same"},
    };
    for (const Case& c : cases) {
        ElementBuilderImpl e;
        e.Reset();
        if (c.rgb_default)
            e.SetDefaultColorSpace(ElementBuilderImpl::e_rgb, cal_rgb.obj.get(), cal_rgb.cs);
        if (c.gray_default)
            e.SetDefaultColorSpace(ElementBuilderImpl::e_gray, cal_gray.obj.get(), cal_gray.cs);
        // Made anew for each case, because the substitution can change a space from within and a
        // shared one would carry that into the next case.
        mvn::test::TestCS space(c.space);
        ColorSpace cs = space.cs;
        e.ApplyDefaultColorSpaces(cs);
        const std::string expect = c.expect;
        if (expect == "rgb") {
            EXPECT_EQ(cs, cal_rgb.cs) << c.space;
        } else if (expect == "gray") {
            EXPECT_EQ(cs, cal_gray.cs) << c.space;
        } else if (expect == "same type") {
            EXPECT_EQ(cs.GetType(), space.cs.GetType()) << c.space;
        } else if (expect == "base rgb") {
            // The outer space still compares equal to the one it was copied from; what changed is
            // its base, which must now be the registered space.
            EXPECT_EQ(cs, space.cs) << c.space;
            EXPECT_EQ(cs.GetBaseColorSpace(), cal_rgb.cs) << c.space;
        } else if (expect == "base unchanged") {
            EXPECT_EQ(cs.GetBaseColorSpace().GetType(), ColorSpace::e_device_rgb) << c.space;
        } else if (expect == "alternate rgb") {
            EXPECT_EQ(cs.GetAlternateColorSpace(), cal_rgb.cs) << c.space;
        } else if (expect == "alternate unchanged") {
            EXPECT_EQ(cs.GetAlternateColorSpace().GetType(), ColorSpace::e_device_rgb) << c.space;
        } else {
            // Reached by the CalGray case: both Defaults are set, but a calibrated space is not a
            // device space and so is not replaced.
            EXPECT_EQ(cs, space.cs) << c.space;
        }
    }

    // Without Default spaces nothing changes.
    ElementBuilderImpl e;
    e.Reset();
    ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    e.ApplyDefaultColorSpaces(rgb);
    EXPECT_EQ(rgb, ColorSpace::CreateDeviceRGB());
}

// The shading's colour space goes through the same substitution as images do.
TEST(ElementBuilderImpl, ShadingWithADefaultSpace)
{
    auto shading_obj = ParseObj(
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType "
        "2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>");
    mvn::test::TestCS cal_rgb("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]");
    ElementBuilderImpl e;
    e.Reset();
    EXPECT_FALSE(e.PaintShading(shading_obj.get()));
    EXPECT_EQ(e.GetType(), Element::e_shading);
    EXPECT_EQ(e.GetXObject(), shading_obj.get());
    mvn::PDF::Shading plain = e.GetShading();
    EXPECT_EQ(plain.GetColorSpace().GetType(), ColorSpace::e_device_rgb);

    e.SetDefaultColorSpace(ElementBuilderImpl::e_rgb, cal_rgb.obj.get(), cal_rgb.cs);
    // The element is the same as before and only the Default space is new, so GetShading has to
    // apply the substitution each time it is called and not once in PaintShading.
    mvn::PDF::Shading substituted = e.GetShading();
    EXPECT_EQ(substituted.GetColorSpace(), cal_rgb.cs);
}

}  // namespace

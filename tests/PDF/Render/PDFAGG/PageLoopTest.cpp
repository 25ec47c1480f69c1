// The page loop of the render context: dispatch, errors, culling, q and Q, forms with their
// clips and recursion, bands, re-use, cancellation and the drawings of annotations without
// appearance.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Limits.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Render/PDFAGG/RenderTestUtil.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::Annot;
using mvn::PDF::Rect;
using mvn::test::Canvas;
using mvn::test::MakeStream;

// Joins n copies of s; zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Makes a form object with an empty stream. What it draws is the script given to AddForm, so only
// the dictionary entries, such as /BBox and /Matrix, matter here. The caller owns the result and
// must keep it while the reader uses it.
std::unique_ptr<mvn::SDF::Obj> Form(const std::string& entries = "")
{
    return MakeStream("<< /Type /XObject /Subtype /Form " + entries + " >>", "");
}

TEST(PageLoop, TextOutsideATextObjectIsReportedAndTheRestDrawn)
{
    Canvas canvas(10, 10);
    // An ET without its BT. The exact error list also shows that the fill after it raised nothing.
    canvas.Draw("ET 0 0 5 5 re f");
    EXPECT_EQ(canvas.errors, (std::vector<std::string>{"Bad text block"}));
    EXPECT_EQ(canvas.Ink(2, 2), 255);
}

TEST(PageLoop, FailingElementsAndOperatorsAreReportedAndSkipped)
{
    Canvas canvas(10, 10);
    // A path through an infinite point fails in the rasterizer; a broken operator fails in the
    // reader. Both are reported, and the page goes on.
    canvas.Draw("0 0 m inf 0 l 0 5 l f fail 0 0 5 5 re f");
    // An assertion, not an expectation, because the next lines index both entries.
    ASSERT_EQ(canvas.errors.size(), 2u);
    // A search anchored at position 0 makes this a prefix test; the rest of the text belongs to
    // the rasterizer and is not fixed here.
    EXPECT_EQ(canvas.errors[0].rfind("Error: ", 0), 0u) << canvas.errors[0];
    EXPECT_EQ(canvas.errors[1], "Error: Broken operator");
    EXPECT_EQ(canvas.Ink(2, 2), 255);
}

TEST(PageLoop, AnInvisibleClipSkipsTheRestOfItsLevel)
{
    Canvas canvas(20, 20);
    // The clip lies wholly off the 20 by 20 canvas, so the large fill can be skipped. The Q must
    // still be handled while skipping, or the last fill would vanish too.
    canvas.Draw("q 100 100 5 5 re W n 0 0 20 20 re f Q 0 0 2 2 re f");
    EXPECT_EQ(canvas.Ink(10, 10), 0);
    EXPECT_EQ(canvas.Ink(1, 1), 255) << "the Q popped the level";
    EXPECT_EQ(canvas.page.m_clip.GetLevelCount(), 1u);
}

TEST(PageLoop, OptionalContentHidesElementsButNotTheirSaveAndRestore)
{
    Canvas canvas(20, 20);
    // In the script, hide marks the element after it as hidden. The hidden q must still save and
    // the clip inside it still apply, so the first fill stops at 5 by 5.
    canvas.Draw("hide q 0 0 5 5 re W n 0 0 20 20 re f hide Q hide 0 0 20 20 re f");
    EXPECT_EQ(canvas.Ink(2, 2), 255);
    EXPECT_EQ(canvas.Ink(10, 10), 0) << "clipped, and the last fill is hidden";
    // Drops the last hide, so ink at (10, 10) depends only on whether the hidden Q restored the
    // clip.
    Canvas after(20, 20);
    after.Draw("hide q 0 0 5 5 re W n hide Q 0 0 20 20 re f");
    EXPECT_EQ(after.Ink(10, 10), 255) << "the hidden Q popped the clip";
}

TEST(PageLoop, SavedLevelsBeyondTheBoundAreCountedNotPushed)
{
    const int n = mvn::Limits::kMaxGStateDepth + 100;
    Canvas open(20, 20);
    open.Draw(Repeat("q ", n));
    EXPECT_EQ(open.page.m_clip.GetLevelCount(), unsigned(mvn::Limits::kMaxGStateDepth));
    // The base level takes one place of the bound, so one fewer q than the bound is pushed. With n
    // at the bound plus 100, that leaves 101 to be counted.
    EXPECT_EQ(open.page.m_unpushed_levels, n - mvn::Limits::kMaxGStateDepth + 1);

    Canvas balanced(20, 20);
    // Every q has its Q, pushed or only counted. The 5 by 5 clip set at the deepest point must be
    // gone afterwards, or (10, 10) would stay blank.
    balanced.Draw(Repeat("q ", n) + "0 0 5 5 re W n" + Repeat(" Q", n) + " 0 0 20 20 re f");
    EXPECT_EQ(balanced.Ink(10, 10), 255);
}

TEST(PageLoop, AFormThatDrawsItselfIsDrawnOnce)
{
    Canvas canvas(20, 20);
    const auto form = Form();
    canvas.reader.AddForm("F", form.get(), "0 0 5 5 re f /F Do");
    canvas.Draw("/F Do");
    // The inner Do is refused before the form is entered a second time, and without an error.
    EXPECT_EQ(canvas.reader.form_begins, 1);
    EXPECT_TRUE(canvas.errors.empty());
    EXPECT_EQ(canvas.Ink(2, 2), 255);
}

TEST(PageLoop, FormsClipToTheirBBoxAlsoWhenTurned)
{
    const double c = std::cos(M_PI / 6);
    const double s = std::sin(M_PI / 6);
    Canvas canvas(40, 40);
    // A turn by 30 degrees about the form's origin, which is moved to (20, 5). The turned box
    // spans x from 15 to about 28.7 and y from 5 to about 18.7.
    const auto form =
        Form("/BBox [0 0 10 10] /Matrix [" + std::to_string(c) + " " + std::to_string(s) + " " +
             std::to_string(-s) + " " + std::to_string(c) + " 20 5]");
    // The fill is far larger than the box, so the clip alone decides the shape.
    canvas.reader.AddForm("F", form.get(), "-50 -50 100 100 re f");
    canvas.Draw("/F Do");
    EXPECT_EQ(canvas.Ink(21, 12), 255) << "inside the turned box";
    // Relative to the origin this is (-4, 1), which turned back has x = -4 * 0.866 + 0.5, about
    // -3, left of the box. Clipping to the upright bounds would let it through.
    EXPECT_EQ(canvas.Ink(16, 6), 0) << "inside its bounding box only";
    EXPECT_EQ(canvas.Ink(35, 35), 0);
    EXPECT_EQ(canvas.page.m_clip.GetLevelCount(), 1u);
}

TEST(PageLoop, AFormLeavesTheClipAsItFoundIt)
{
    Canvas canvas(20, 20);
    const auto form = Form();
    // The q has no Q, so the form itself does not undo its clip; leaving the form must.
    canvas.reader.AddForm("F", form.get(), "q 0 0 5 5 re W n");
    canvas.Draw("/F Do 0 0 20 20 re f");
    EXPECT_EQ(canvas.Ink(10, 10), 255);
    // Each form begun was also ended.
    EXPECT_EQ(canvas.reader.ends, canvas.reader.form_begins);
}

TEST(PageLoop, NestedLevelsAreLeftWhateverEndsTheDrawing)
{
    Canvas canvas(20, 20);
    const auto form = Form("/BBox [0 0 5 5]");
    canvas.reader.AddForm("F", form.get(), "0 0 1 1 re f crash");
    // Unlike the fail operator, which is reported and skipped, this error reaches the caller. The
    // levels therefore have to be left while the exception passes through.
    EXPECT_THROW(canvas.Draw("/F Do"), std::runtime_error);
    EXPECT_EQ(canvas.reader.Depth(), 1) << "the form's level was left";
    EXPECT_EQ(canvas.page.m_clip.GetLevelCount(), 1u) << "and its clip popped";
}

TEST(PageLoop, ContentNestedBeyondTheBoundIsSkippedWithOneReport)
{
    // Form i fills column i and then calls form i + 1, so the number of inked columns is the depth
    // reached.
    const int count = mvn::Limits::kMaxContentNesting + 8;
    Canvas canvas(count, 4);
    std::vector<std::unique_ptr<mvn::SDF::Obj>> forms;
    for (int i = 0; i < count; ++i) forms.push_back(Form());
    // A second loop, after all forms exist; the reader gets bare pointers and the vector keeps the
    // objects alive.
    for (int i = 0; i < count; ++i) {
        std::string next;
        if (i + 1 < count) next.append(" /F").append(std::to_string(i + 1)).append(" Do");
        canvas.reader.AddForm(std::string("F") + std::to_string(i), forms[i].get(),
                              std::to_string(i) + " 0 1 4 re f" + next);
    }
    canvas.Draw("/F0 Do");
    EXPECT_EQ(canvas.InkedInRow(1), mvn::Limits::kMaxContentNesting);
    // One report for eight forms over the bound: the first one refused is not run, so the calls
    // nested in it are not reached.
    EXPECT_EQ(canvas.errors.size(), 1u);
    EXPECT_EQ(canvas.reader.ends, canvas.reader.form_begins);
}

TEST(PageLoop, BandsLimitDrawingToTheEdges)
{
    Canvas meet(15, 10);
    // Left and right bands of 10 on a page 15 wide overlap, which leaves nothing to draw.
    const Rect wide(10, 0, 10, 0);
    meet.Draw("0 0 15 10 re f", 2, Matrix2D(), &wide);
    EXPECT_EQ(meet.TotalInk(), 0) << "the left and right bands meet";

    Canvas left(20, 10);
    const Rect l(3, 0, 0, 0);
    left.Draw("0 0 20 10 re f", 2, Matrix2D(), &l);
    // A left band of 3 inks columns 0 to 3: the column the edge falls on is included.
    EXPECT_EQ(left.InkedInRow(5), 4);
    EXPECT_EQ(left.Ink(3, 5), 255);

    Canvas top(20, 10);
    const Rect t(0, 0, 0, 2);
    top.Draw("0 0 20 10 re f", 2, Matrix2D(), &t);
    EXPECT_EQ(top.InkedInColumn(5), 2);  // rows 8 and 9 of 10
}

TEST(PageLoop, ReuseCopiesTheLastPageAgainWithoutDrawing)
{
    Canvas canvas(10, 10);
    canvas.Draw("0 0 5 5 re f");
    const int elements = canvas.reader.elements;
    // Whitens the output so that ink found later can only come from the internal buffer.
    canvas.out.assign(canvas.out.size(), 255);
    canvas.page.DrawPage(canvas.out.data(), 10, 10, canvas.stride, 4, 4, 2, false, &canvas.reader,
                         Matrix2D(), Rect(0, 0, 10, 10), nullptr, nullptr, nullptr, true);
    // No element was read again, although the reader was passed in.
    EXPECT_EQ(canvas.reader.elements, elements);
    EXPECT_EQ(canvas.Ink(2, 2), 255);

    // With the internal buffer given back, a re-use copies nothing.
    canvas.page.ClearCaches();
    canvas.out.assign(canvas.out.size(), 255);
    canvas.page.DrawPage(canvas.out.data(), 10, 10, canvas.stride, 4, 4, 2, false, &canvas.reader,
                         Matrix2D(), Rect(0, 0, 10, 10), nullptr, nullptr, nullptr, true);
    EXPECT_EQ(canvas.Ink(2, 2), 0);
}

// The context keeps its internal buffer from page to page and clears the part a page uses:
// each page of a run through one context, whatever came before it (larger, smaller, another
// row length, the same size), equals that page drawn by a context of its own.
TEST(PageLoop, AKeptInternalBufferStartsEveryPageBlank)
{
    struct Step {
        int width, height;
        const char* script;
    };
    // The order matters: a full black page comes first so that leftovers would show, then the same
    // size, smaller pages with other row lengths, an empty page that must come out blank, and one
    // larger than all before.
    const Step steps[] = {{40, 30, "0 0 40 30 re f"},
                          {40, 30, "0.5 g 3 3 5.5 4.25 re f"},
                          {13, 7, "2 1 m 11.5 6 l 1 5.5 l f"},
                          {29, 11, "0.2 g 0 0 29 11 re f 1 g 4 4 3 3 re f"},
                          {40, 30, ""},
                          {64, 48, "10.3 10.7 40 20 re f"}};
    Canvas kept(1, 1);
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.width << " x " << s.height << ": " << s.script);
        Canvas fresh(s.width, s.height);
        fresh.Draw(s.script);
        // Size, stride and output have to change together, as Draw works from these fields. The
        // page context inside the canvas is left alone, which is the point of the test.
        kept.width = s.width;
        kept.height = s.height;
        kept.stride = s.width * 4;
        kept.out.assign(static_cast<std::size_t>(kept.stride) * s.height, 255);
        kept.Draw(s.script);
        EXPECT_EQ(kept.out, fresh.out);
    }
}

TEST(PageLoop, ACancelledPageLeavesTheOutputAsItWas)
{
    Canvas canvas(10, 10);
    // Set before drawing starts. One element is still handled, but the result is not copied out.
    std::atomic<std::uint8_t> cancel{1};
    canvas.reader.Start("0 0 5 5 re f 0 0 10 10 re f");
    canvas.page.DrawPage(canvas.out.data(), 10, 10, canvas.stride, 4, 4, 2, false, &canvas.reader,
                         Matrix2D(), Rect(0, 0, 10, 10), nullptr, &cancel, nullptr, false);
    EXPECT_EQ(canvas.TotalInk(), 0);
    EXPECT_EQ(canvas.reader.elements, 1) << "the loop stops after the current element";
}

TEST(PageLoop, PixelClipAndPageClip)
{
    Canvas canvas(20, 20);
    const std::int32_t pixel_clip[4] = {4, 4, 10, 10};
    canvas.reader.Start("0 0 20 20 re f");
    canvas.page.DrawPage(canvas.out.data(), 20, 20, canvas.stride, 4, 4, 2, false, &canvas.reader,
                         Matrix2D(), Rect(0, 0, 20, 20), nullptr, nullptr, pixel_clip, false);
    // The clip {4, 4, 10, 10} leaves out both its ends: columns 4 and 10 stay blank.
    EXPECT_EQ(canvas.InkedInRow(7), 5);  // columns 5..9
    EXPECT_EQ(canvas.Ink(4, 7), 0);
    EXPECT_EQ(canvas.Ink(5, 7), 255);
}

TEST(AnnotationDrawing, BordersByStyleAndRotation)
{
    const mvn::Common::ColorValue black(0, 0, 0, 1);
    Annot::BorderStyle style;

    Canvas none(20, 20);
    // A width of 0 means no border, not the thinnest possible line.
    style.width = 0;
    none.page.DrawBorder(Rect(2, 2, 18, 18), none.out.data(), 20, 20, none.stride, Matrix2D(),
                         black, style, true);
    EXPECT_EQ(none.TotalInk(), 0);

    Canvas box(20, 20);
    style.width = 1;
    box.page.DrawBorder(Rect(2, 2, 18, 18), box.out.data(), 20, 20, box.stride, Matrix2D(), black,
                        style, true);
    EXPECT_EQ(box.Ink(2, 10), 255);
    // The right edge may fall on either column or be shared by both; together they must make one
    // full pixel.
    EXPECT_EQ(box.Ink(17, 10) + box.Ink(18, 10), 255);
    EXPECT_EQ(box.Ink(10, 10), 0);

    // An underline under a quarter turn is the x2 edge.
    Canvas under(20, 20);
    style.style = Annot::BorderStyle::e_underline;
    // The edge from (10, 4) to (10, 16) maps to (16, 10) and (4, 10).
    const Matrix2D turn(0, 1, -1, 0, 20, 0);  // (x, y) -> (20 - y, x)
    under.page.DrawBorder(Rect(2, 4, 10, 16), under.out.data(), 20, 20, under.stride, turn, black,
                          style, true);
    // The x2 edge (x = 10, y 4..16) lands on device row 10, columns 4..16.
    EXPECT_GT(under.InkedInRow(10) + under.InkedInRow(9), 10);
    // A complete box would cross this column twice, on its rows 2 and 10.
    EXPECT_EQ(under.InkedInColumn(10), 1);
}

TEST(AnnotationDrawing, DashedBordersAndHighlights)
{
    const mvn::Common::ColorValue black(0, 0, 0, 1);
    Annot::BorderStyle style;
    // A single entry serves for both dash and gap: 3 on, 3 off. About half of the 30 columns are
    // inked, hence the loose limits below.
    style.dash = {3};
    Canvas dashed(30, 10);
    dashed.page.DrawBorder(Rect(0, 2, 30, 8), dashed.out.data(), 30, 10, dashed.stride, Matrix2D(),
                           black, style, true);
    EXPECT_LT(dashed.InkedInRow(2), 25);
    EXPECT_GT(dashed.InkedInRow(2), 10);
    // Dashes of length 0 are nothing with the border's butt caps.
    style.dash = {0, 4};
    Canvas dotted(30, 10);
    dotted.page.DrawBorder(Rect(0, 2, 30, 8), dotted.out.data(), 30, 10, dotted.stride, Matrix2D(),
                           black, style, true);
    EXPECT_EQ(dotted.TotalInk(), 0);

    // The highlight multiplies: white becomes the colour, a grey darker.
    Canvas highlight(10, 10);
    // Paints the left half grey 128 and leaves the right half white, giving both inputs of the
    // multiplication.
    highlight.Draw("0.5 g 0 0 5 10 re f");
    highlight.page.FillRect(Rect(0, 0, 10, 10), highlight.out.data(), 10, 10, highlight.stride,
                            Matrix2D(), mvn::Common::ColorValue(0.87, 0.894, 1.0, 1.0));
    // In B, G, R order: 1.0 gives 255, 0.894 * 255 gives 228 and 0.87 * 255 gives 222.
    EXPECT_EQ(highlight.Px(8, 5), (std::vector<int>{255, 228, 222, 255}));
    // Grey 128 is scaled by the same factors: 128, 128 * 228 / 255 = 114 and 128 * 222 / 255 =
    // 111.
    EXPECT_EQ(highlight.Px(2, 5), (std::vector<int>{128, 114, 111, 255}));
}

}  // namespace

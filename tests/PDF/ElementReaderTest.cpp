// The content reader's streams and levels: pages and Contents arrays, operands that go on
// across the streams of a page, arrays left open, reading again, BeginStream, and the nested
// levels of forms, groups, soft masks, patterns and Type 3 glyphs with their states and CTMs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/CharIterator.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GStateImpl.h"
#include "PDF/ReaderTestUtil.h"
#include "SDF/ProblemCodes.h"
#include "Support/Errors.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::Element;
using mvn::PDF::ElementReader;
using mvn::PDF::ElementReaderImpl;
using mvn::PDF::GStateImpl;
using mvn::test::ContentDoc;
using mvn::test::ExpectError;
using mvn::test::FakeOCContext;
using mvn::test::ReadTypes;

// Short names for the types compared often below; plain ints, as Outcome and ReadTypes also use
// for types.
constexpr int kPath = Element::e_path;
constexpr int kText = Element::e_text;
constexpr int kForm = Element::e_form;
constexpr int kQ = Element::e_group_begin;

// Compares member by member, so that a failure names the member that is off. The comparison allows
// a few units in the last place, which products such as 0.01 * 10 need.
void ExpectMatrix(const Matrix2D& m, const Matrix2D& want)
{
    EXPECT_DOUBLE_EQ(m.m_a, want.m_a);
    EXPECT_DOUBLE_EQ(m.m_b, want.m_b);
    EXPECT_DOUBLE_EQ(m.m_c, want.m_c);
    EXPECT_DOUBLE_EQ(m.m_d, want.m_d);
    EXPECT_DOUBLE_EQ(m.m_h, want.m_h);
    EXPECT_DOUBLE_EQ(m.m_v, want.m_v);
}

// Copies the numbers out, so the result stays usable after the reader has moved on. The count is
// of single numbers, two for each move or line.
std::vector<double> Points(Element* e)
{
    return std::vector<double>(e->GetPathPoints(), e->GetPathPoints() + e->GetPathPointsCount());
}

// With no level open, Next gives null and End returns true. Callers use that result to tell
// whether any level is left to go back to.
TEST(ElementReader, APageWithoutContentsOpensNoLevel)
{
    ContentDoc pdf;
    pdf.Open("/Resources << >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(reader.End());
}

TEST(ElementReader, TheStreamsOfAContentsArrayAreOneContent)
{
    // The number between the streams is skipped with code 12; the rectangle's operands end the
    // first stream and its operator begins the second.
    ContentDoc pdf;
    // The rectangle takes three operands from this stream and its height from the next, so
    // operands must not be dropped at the stream's end.
    const int a = pdf.AddStream("", "q 0 0 100");
    const int b = pdf.AddStream("", "50 re f Q");
    pdf.Open("/Contents [" + ContentDoc::Ref(a) + " 5 " + ContentDoc::Ref(b) + "]");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), kQ);
    Element* path = reader.Next();
    ASSERT_EQ(path->GetType(), kPath);
    // All four operands arrive in order across the boundary, with the stray 5 of the Contents
    // array not among them.
    EXPECT_EQ(Points(path), (std::vector<double>{0, 0, 100, 50}));
    EXPECT_EQ(reader.Next()->GetType(), Element::e_group_end);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(pdf.Log().Has(mvn::SDF::e_content_operands));
    EXPECT_TRUE(reader.End());
}

TEST(ElementReader, AnArrayGoesOnIntoTheNextStreamOfThePage)
{
    ContentDoc pdf;
    // The dash array opens here with 1 and 2; the 3, the closing bracket and the d come from the
    // second stream. The cm in front is complete and runs before the array is begun.
    const int a = pdf.AddStream("", "1 0 0 1 0 0 cm [1 2");
    const int b = pdf.AddStream("", "3] 0 d 0 0 m 1 1 l S");
    pdf.Open("/Contents [" + ContentDoc::Ref(a) + " " + ContentDoc::Ref(b) + "]");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    Element* path = reader.Next();
    ASSERT_NE(path, nullptr);
    std::vector<double> dashes;
    path->GetGState()->GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{1, 2, 3}));
}

TEST(ElementReader, AnOperatorInsideAnUnfinishedArrayRunsOnce)
{
    // q completes an element inside the array: the array ends there, and q is not run again
    // when it comes back to the reading loop (one saved state, not two).
    ContentDoc pdf;
    pdf.OpenPage("[1 2 q");
    ElementReaderImpl reader;
    reader.Begin(pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), kQ);
    // The starting state and one saved by q make 2. If q ran a second time on its way back to the
    // reading loop, the depth would be 3.
    EXPECT_EQ(reader.GetCurrentElement()->GetGStateStack().GetDepth(), 2);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(pdf.Log().Has(mvn::SDF::e_content_operands));
}

TEST(ElementReader, TheEndOfTheContentInsideAnArrayThrowsOnce)
{
    ContentDoc pdf;
    // The m inside the array completes no element, so nothing ends the array before the content
    // runs out. In the test above, q did complete one and no error was thrown.
    pdf.OpenPage("0 0 m 5 5 l S [1 2 0 0 m");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), kPath);
    ExpectError([&] { reader.Next(); }, "Illegal content stream end", "m_content_end == false",
                "mvn::PDF::ElementReaderImpl::ContainerOperator");
    // The error must not repeat: a caller that catches it and goes on calling Next gets the normal
    // end, and the level can still be closed with End.
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(reader.End());
}

TEST(ElementReader, AnOperatorErrorLosesOnlyThatOperator)
{
    ContentDoc pdf;
    // Two operators fail here. The first m finds a string where its x should be, and Do names an
    // XObject that the resources lack. Each is followed by a good path, which shows where reading
    // resumes.
    pdf.OpenPage("(x) 1 m 0 0 m 5 5 l S /Missing Do 1 1 m 2 2 l S");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    ExpectError([&] { reader.Next(); }, "GetNumber() can't be invoked on Obj of this type.");
    ASSERT_EQ(reader.Next()->GetType(), kPath);
    ExpectError([&] { reader.Next(); }, "Missing resource", "res");
    Element* last = reader.Next();
    ASSERT_NE(last, nullptr);
    // Exactly the two points of the last path; nothing of the failed Do or of the earlier path is
    // left in it.
    EXPECT_EQ(Points(last), (std::vector<double>{1, 1, 2, 2}));
    EXPECT_EQ(reader.Next(), nullptr);
}

TEST(ElementReader, BeginAgainStartsAfreshWithTheNewContext)
{
    ContentDoc pdf;
    const int group = pdf.Add("<< /Type /OCG /Name (G) >>");
    pdf.OpenPage("/OC /G BDC 0 0 m 1 1 l S EMC",
                 "<< /Properties << /G " + ContentDoc::Ref(group) + " >> >>");
    // Both contexts are declared before the reader, so they are destroyed after it and the
    // pointers given to Begin stay good for as long as the reader lives.
    FakeOCContext off;
    off.groups = {{pdf.Obj(group), false}};
    FakeOCContext on;
    on.groups = {{pdf.Obj(group), true}};
    on.PushVisibility(pdf.Obj(group));  // left over from elsewhere: emptied by Begin

    ElementReader reader;
    reader.Begin(pdf.GetPage(), &off);
    // The begin element of the marked content. It has to be read first, because the group is
    // pushed while BDC runs.
    reader.Next();  // BDC
    EXPECT_FALSE(reader.Next()->IsOCVisible());
    // A second Begin without End.
    reader.Begin(pdf.GetPage(), &on);
    // The context is emptied by Begin, before any element is read. A leftover push would otherwise
    // count for the whole page.
    EXPECT_EQ(on.GetVisibilityDepth(), 0);
    reader.Next();
    EXPECT_TRUE(reader.Next()->IsOCVisible());
    // The EMC was never reached in the first reading, so its push is still there. The second Begin
    // clears only the context it is given.
    EXPECT_EQ(off.GetVisibilityDepth(), 1);  // the first context is no longer used
}

TEST(ElementReader, BeginStreamWithExtraResourcesAndMatrix)
{
    ContentDoc pdf;
    const int inner = pdf.AddStream("/Subtype /Form /BBox [0 0 1 1]", "");
    const int outer = pdf.AddStream("/Subtype /Form /BBox [0 0 1 1]", "");
    // The stream's own resources know /X as the inner form, while the extra ones know both /X and
    // /Y as the outer. So /X tests which of them is asked first, and /Y that the extra ones are
    // asked at all.
    const int stream = pdf.AddStream(
        "/Matrix [2 0 0 2 5 5] /Resources << /XObject << /X " + ContentDoc::Ref(inner) + " >> >>",
        "/X Do /Y Do");
    const int extra = pdf.Add("<< /XObject << /X " + ContentDoc::Ref(outer) + " /Y " +
                              ContentDoc::Ref(outer) + " >> >>");
    pdf.Open("");
    ElementReaderImpl reader;
    reader.BeginStream(pdf.Obj(stream), pdf.Obj(extra));
    // The stream's Matrix goes into the level's CTM, which is what patterns are placed by. The CTM
    // of the elements, checked below, does not include it.
    ExpectMatrix(reader.GetCurrentElement()->GetLevelCTM(), Matrix2D(2, 0, 0, 2, 5, 5));
    Element* x = reader.Next();
    ASSERT_EQ(x->GetType(), kForm);
    ExpectMatrix(x->GetCTM(), Matrix2D());                    // the state keeps the identity
    EXPECT_TRUE(x->GetXObject()->IsSameObj(pdf.Obj(inner)));  // the stream's own first
    EXPECT_TRUE(reader.Next()->GetXObject()->IsSameObj(pdf.Obj(outer)));

    // With the last argument true the stream's Matrix is left out, and the level's CTM is the
    // identity too. This also begins again on a reader that was still open.
    reader.BeginStream(pdf.Obj(stream), nullptr, nullptr, true);
    ExpectMatrix(reader.GetCurrentElement()->GetLevelCTM(), Matrix2D());
}

// A page that draws the form /F (object 4) after a cm, with the page resources given.
struct FormPage {
    ContentDoc pdf;
    int form = 0;

    // The form must stay the first object added: some tests write 4 0 R into its entries or the
    // page's resources and rely on that number. The entries given are put inside the form's
    // dictionary, and page_resources beside its XObject entry.
    FormPage(const std::string& form_entries, const std::string& form_content,
             const std::string& page_content = "1 0 0 1 3 4 cm /F Do 9 9 m 8 8 l S",
             const std::string& page_resources = "")
    {
        form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + form_entries,
                             form_content);
        pdf.OpenPage(page_content, "<< /XObject << /F " + ContentDoc::Ref(form) + " >> " +
                                       page_resources + " >>");
    }
};

// Three conditions have to hold at once: an element is there, it is ready, and it is a form. The
// first call fails because Next has not been called, the second because the current element is an
// image.
TEST(ElementReaderLevels, FormBeginNeedsAReadyFormElement)
{
    ContentDoc pdf;
    const int image = pdf.AddStream(
        "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
        "/ColorSpace /DeviceGray",
        "x");
    pdf.OpenPage("/I Do", "<< /XObject << /I " + ContentDoc::Ref(image) + " >> >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    ExpectError([&] { reader.FormBegin(); }, "Failed to open a Form XObject");
    ASSERT_EQ(reader.Next()->GetType(), Element::e_image);
    ExpectError(
        [&] { reader.FormBegin(); }, "Failed to open a Form XObject",
        "mp_element && mp_element->ElementReady() && mp_element->GetType()==Element::e_form && "
        "mp_element->GetXObject()",
        "mvn::PDF::ElementReaderImpl::FormBegin");
    // A refused FormBegin must not leave a level behind. Here the page simply ends after its one
    // image.
    EXPECT_EQ(reader.Next(), nullptr);  // the reader is as it was
}

TEST(ElementReaderLevels, AFormWithMatrixAndWithoutResources)
{
    // The form finds /F in the page's resources; End pops its (null) entry with the level and
    // the page goes on after the Do.
    FormPage page("/Matrix [2 0 0 2 10 10]", "0 0 m 1 1 l S /F Do");
    ElementReaderImpl reader;
    reader.Begin(page.pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), kForm);
    reader.FormBegin();
    EXPECT_EQ(reader.GetResources().Size(), 2u);
    // An entry is pushed even though the form has no Resources, so that End can pop one entry for
    // each level without asking whether it was there.
    EXPECT_EQ(reader.GetResources().GetList()[1], nullptr);
    Element* path = reader.Next();
    ASSERT_EQ(path->GetType(), kPath);
    // The form's scale is 2 and its offset (10, 10); the page's cm then adds (3, 4), which gives
    // (13, 14). The scale is untouched, since the cm is a pure translation.
    const Matrix2D form_ctm(2, 0, 0, 2, 13, 14);  // Matrix x [1 0 0 1 3 4]
    ExpectMatrix(path->GetCTM(), form_ctm);
    ExpectMatrix(reader.GetCurrentElement()->GetLevelCTM(), form_ctm);
    EXPECT_EQ(reader.GetCurrentElement()->GetParentLevel(), 0);
    EXPECT_EQ(reader.Next()->GetType(), kForm);  // found outside the form
    // The end of a form gives null and does not run on into the page. The caller has to call End
    // to return there.
    EXPECT_EQ(reader.Next(), nullptr);
    // False means that a level is still open, here the page. The last End of this test returns
    // true.
    EXPECT_FALSE(reader.End());
    EXPECT_EQ(reader.GetResources().Size(), 1u);
    Element* after = reader.Next();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Points(after), (std::vector<double>{9, 9, 8, 8}));
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_TRUE(reader.End());
}

TEST(ElementReaderLevels, AClipAFormLeavesUnpaintedGoesToTheNextPainting)
{
    // The form ends with a clip set and never painted: the next painting operator after the
    // Do clips by its own path, with the form's rule; the one after it does not.
    struct Case {
        const char* form;
        bool clips;
        bool nonzero;
    };
    const Case cases[] = {
        {"0 0 5 5 re W", true, true},
        {"0 0 5 5 re W*", true, false},
        {"0 0 5 5 re W n", false, true},
        {"0 0 5 5 re W 1 1 2 2 re f", false, true},
    };
    for (const Case& c : cases) {
        FormPage page("", c.form, "/F Do 1 1 8 8 re f 2 2 m 3 3 l S");
        ElementReaderImpl reader;
        reader.Begin(page.pdf.GetPage());
        ASSERT_EQ(reader.Next()->GetType(), kForm);
        reader.FormBegin();
        // The form is read until Next gives null, because its pending clip is passed on only when
        // its end has been reached. The case after the loop leaves early and expects no clip.
        while (reader.Next()) {
        }
        EXPECT_FALSE(reader.End());
        Element* fill = reader.Next();
        ASSERT_EQ(fill->GetType(), kPath);
        EXPECT_EQ(fill->IsClippingPath(), c.clips) << c.form;
        if (c.clips) {
            EXPECT_EQ(fill->IsClipWindingFill(), c.nonzero) << c.form;
        }
        EXPECT_TRUE(fill->IsFilled());
        // The path is the page's own rectangle. What comes over from the form is the clip request
        // and its rule, not the form's points.
        EXPECT_EQ(Points(fill), (std::vector<double>{1, 1, 8, 8}));
        Element* stroke = reader.Next();
        ASSERT_EQ(stroke->GetType(), kPath);
        EXPECT_FALSE(stroke->IsClippingPath()) << c.form;
    }

    // A form left before its end keeps its clip to itself.
    FormPage left("", "0 0 5 5 re W 1 1 2 2 re f 0 0 5 5 re W", "/F Do 1 1 8 8 re f");
    ElementReaderImpl reader;
    reader.Begin(left.pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), kForm);
    reader.FormBegin();
    ASSERT_EQ(reader.Next()->GetType(), kPath);
    EXPECT_FALSE(reader.End());
    Element* fill = reader.Next();
    ASSERT_EQ(fill->GetType(), kPath);
    EXPECT_FALSE(fill->IsClippingPath());
}

TEST(ElementReaderLevels, LevelsNestAtMostToTheBound)
{
    // A form that draws itself: every level enters it again until the bound.
    FormPage page("/Resources << /XObject << /F 4 0 R >> >>", "/F Do");
    ElementReaderImpl reader;
    reader.Begin(page.pdf.GetPage());
    // Starts at 1 for the page's own level; each FormBegin that succeeds adds one, so the count
    // can be compared with the bound directly.
    int opened = 1;
    for (;;) {
        ASSERT_EQ(reader.Next()->GetType(), kForm);
        try {
            reader.FormBegin();
        } catch (const mvn::Common::Exception& e) {
            EXPECT_STREQ(e.GetMessage(), "Failed to open a Form XObject");
            break;
        }
        // Ends the test should the bound not hold; otherwise the form would go on opening itself.
        ASSERT_LT(++opened, 1000);
    }
    EXPECT_EQ(opened, mvn::Limits::kMaxContentLevels);
    EXPECT_EQ(reader.GetDepth(), mvn::Limits::kMaxContentLevels);
    // Closes the levels one by one until End returns true for the outermost. All of them must
    // still be closable after the refused FormBegin.
    while (!reader.End()) {
    }
    EXPECT_EQ(reader.GetDepth(), 0);
}

TEST(ElementReaderLevels, AGroupFormStartsOpaqueWithoutSoftMask)
{
    // The graphics state sets every value that a transparency group has to start without: both
    // alphas, a blend mode and a soft mask. The mask's group is the form itself, object 4.
    FormPage page("/Group << /S /Transparency >>", "0 0 m 1 1 l S", "/GS gs /F Do",
                  "/ExtGState << /GS << /CA 0.5 /ca 0.25 /BM /Multiply /SMask << /S /Luminosity "
                  "/G 4 0 R >> >> >>");
    ElementReaderImpl reader;
    reader.Begin(page.pdf.GetPage());
    Element* form = reader.Next();
    ASSERT_EQ(form->GetType(), kForm);
    // The form element still carries the page's values, since they apply to the group as a whole.
    // Only the level opened by GroupFormBegin starts from neutral ones.
    EXPECT_EQ(form->GetGState()->GetFillOpacity(), 0.25);
    ASSERT_NE(form->GetGState()->GetSoftMask(), nullptr);
    reader.GroupFormBegin();
    Element* path = reader.Next();
    ASSERT_EQ(path->GetType(), kPath);
    EXPECT_EQ(path->GetGState()->GetFillOpacity(), 1);
    EXPECT_EQ(path->GetGState()->GetStrokeOpacity(), 1);
    EXPECT_EQ(path->GetGState()->GetSoftMask(), nullptr);
    EXPECT_EQ(path->GetGState()->GetBlendMode(), mvn::PDF::GState::e_bl_normal);
    EXPECT_EQ(reader.GetCurrentElement()->GetLevelKind(),
              mvn::PDF::ElementBuilderImpl::e_group_level);
}

TEST(ElementReaderLevels, SoftMaskGroupsKeepTheIdentityOrTakeTheMasksCTM)
{
    // The mask is set under the CTM [1 0 0 1 3 4]; its group has the Matrix [2 0 0 2 0 0].
    FormPage page("/Group << /S /Transparency >> /Matrix [2 0 0 2 0 0]", "0 0 m 1 1 l S",
                  "1 0 0 1 3 4 cm /GS gs 0 0 m 1 1 l S",
                  "/ExtGState << /GS << /SMask << /S /Alpha /G 4 0 R >> >> >>");
    ElementReaderImpl reader;
    reader.Begin(page.pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), kPath);
    // The same mask is opened twice. After each End the reader is back at the page's path, whose
    // state still holds the mask.
    for (bool keep : {true, false}) {
        reader.SoftMaskBegin(keep);
        EXPECT_EQ(reader.GetCurrentElement()->GetLevelKind(),
                  mvn::PDF::ElementBuilderImpl::e_soft_mask_level);
        Element* path = reader.Next();
        ASSERT_EQ(path->GetType(), kPath);
        // When the identity is kept, even the group's own Matrix is left out. Otherwise its scale
        // of 2 is combined with the CTM in force when gs set the mask, which gives an offset of
        // (3, 4).
        ExpectMatrix(path->GetCTM(), keep ? Matrix2D() : Matrix2D(2, 0, 0, 2, 3, 4));
        EXPECT_EQ(reader.Next(), nullptr);
        EXPECT_FALSE(reader.End());
    }
}

TEST(ElementReaderLevels, SoftMaskBeginWithoutMaskThrows)
{
    ContentDoc pdf;
    pdf.OpenPage("0 0 m 1 1 l S");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    // The path has to be current first; its state holds no soft mask, and that is the condition
    // that fails.
    reader.Next();
    ExpectError([&] { reader.SoftMaskBegin(false); }, "Failed to open a Soft Mask.", "smask",
                "mvn::PDF::ElementReaderImpl::SoftMaskBegin");
}

TEST(ElementReaderLevels, APagePatternStartsFromADefaultStateAtThePagesLevelCTM)
{
    ContentDoc pdf;
    const int pattern = pdf.AddStream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
        "/Matrix [1 0 0 1 7 0]",
        "0 0 m 1 1 l S");
    // The stream sets a line width of 2 and a fill colour before it uses the pattern, so a pattern
    // level that wrongly took over this state would show it.
    const int stream =
        pdf.AddStream("/Matrix [3 0 0 3 0 0]", "1 0 0 rg 2 w /Pattern cs /P scn 0 0 5 5 re f");
    const int resources = pdf.Add("<< /Pattern << /P " + ContentDoc::Ref(pattern) + " >> >>");
    pdf.Open("");
    ElementReaderImpl reader;
    reader.BeginStream(pdf.Obj(stream), pdf.Obj(resources));
    Element* fill = reader.Next();
    ASSERT_EQ(fill->GetType(), kPath);
    EXPECT_EQ(fill->GetGState()->GetFillPattern().GetDefiningLevel(), 0);
    // The matrix of the level that defines the pattern, without the pattern's own Matrix.
    // PatternBegin puts the two together below.
    ExpectMatrix(reader.GetPatternMatrix(fill->GetGState(), true), Matrix2D(3, 0, 0, 3, 0, 0));
    // The second argument picks the fill pattern rather than the stroke pattern; the third, when
    // true, keeps the identity as CTM, as the second call shows.
    reader.PatternBegin(fill->GetGState(), true, false);
    EXPECT_EQ(reader.GetCurrentElement()->GetLevelKind(),
              mvn::PDF::ElementBuilderImpl::e_pattern_level);
    Element* inside = reader.Next();
    ASSERT_EQ(inside->GetType(), kPath);
    EXPECT_EQ(inside->GetGState()->GetLineWidth(), 1);  // a default state
    // The pattern's offset of 7 is scaled by the level's 3, so it becomes 21.
    const Matrix2D t(3, 0, 0, 3, 21, 0);                // Matrix x the level CTM
    ExpectMatrix(inside->GetCTM(), t);
    ExpectMatrix(reader.GetCurrentElement()->GetLevelCTM(), t);
    EXPECT_FALSE(reader.End());

    reader.PatternBegin(fill->GetGState(), true, true);
    ExpectMatrix(reader.Next()->GetCTM(), Matrix2D());
    EXPECT_FALSE(reader.End());
    // The stroke side has no pattern, so asking for it fails on the pattern object. A null state
    // fails earlier, on the state itself.
    ExpectError([&] { reader.PatternBegin(fill->GetGState(), false, false); },
                "Failed to open a Pattern.", "pattern.GetSDFObj()");
    ExpectError([&] { reader.PatternBegin(nullptr, true, false); }, "Failed to open a Pattern.",
                "gs");
}

TEST(ElementReaderLevels, AnUncolouredPatternPaintsInTheColourGivenWithIt)
{
    ContentDoc pdf;
    const int pattern =
        pdf.AddStream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4",
                      "0 0 m 1 1 l S");
    // The colour space pairs Pattern with DeviceRGB, so scn takes three components, 0 1 0, and
    // then the pattern's name.
    pdf.OpenPage("/CS0 cs 0 1 0 /P scn 0 0 5 5 re f",
                 "<< /Pattern << /P " + ContentDoc::Ref(pattern) +
                     " >> /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> >>");
    ElementReaderImpl reader;
    reader.Begin(pdf.GetPage());
    Element* fill = reader.Next();
    ASSERT_NE(fill, nullptr);
    reader.PatternBegin(fill->GetGState(), true, false);
    Element* inside = reader.Next();
    ASSERT_NE(inside, nullptr);
    // The pattern's content sets no colour, and both its stroke and its fill must have the colour
    // given to scn. The stroke is checked although the page used the pattern for filling.
    EXPECT_EQ(inside->GetGState()->GetStrokeColorSpace().GetType(),
              mvn::PDF::ColorSpace::e_device_rgb);
    EXPECT_EQ(inside->GetGState()->GetFillColorSpace().GetType(),
              mvn::PDF::ColorSpace::e_device_rgb);
    EXPECT_EQ(inside->GetGState()->GetStrokeColor().Get(1), 1);
    // Red is 0 and, in the check above, green is 1, which tells the given colour apart from the
    // black of a default state.
    EXPECT_EQ(inside->GetGState()->GetFillColor().Get(0), 0);
}

// A pattern defined in a form's resources, drawn inside the form: its level starts from the
// state of the level that drew the form (line width 3, fill alpha 0.5), unless a soft mask lies
// on the way; inside a transparency group without the group's alpha.
TEST(ElementReaderLevels, APatternStartsFromTheStateOfTheLevelThatDrewItsForm)
{
    ContentDoc pdf;
    const std::string tiling =
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 ";
    // The levels build up from here: this pattern is named in the outer pattern's resources, the
    // outer one in the form's, and the form in the page's. Opened in turn they are levels 3, 2, 1
    // and 0.
    const int inner = pdf.AddStream(tiling, "0 0 m 1 1 l S");
    const int outer =
        pdf.AddStream(tiling + "/Resources << /Pattern << /P2 " + ContentDoc::Ref(inner) + " >> >>",
                      "/Pattern cs /P2 scn 0 0 1 1 re f");
    // The form is drawn by the page and also serves as the group of its soft mask, so one object
    // can be entered in the three ways compared below.
    const int form = pdf.AddStream(
        "/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency "
        ">> /Resources << /Pattern << /P " +
            ContentDoc::Ref(outer) + " >> >>",
        "/Pattern cs /P scn 0 0 1 1 re f");
    pdf.OpenPage("3 w /GS gs /F Do 0 0 m 1 1 l S",
                 "<< /XObject << /F " + ContentDoc::Ref(form) +
                     " >> /ExtGState << /GS << /ca 0.5 /SMask << /S /Alpha /G " +
                     ContentDoc::Ref(form) + " >> >> >> >>");
    enum Enter { kAsForm, kAsGroup, kAsSoftMask };
    // A new reader for each way of entering, so that no level or state is carried over.
    for (Enter enter : {kAsForm, kAsGroup, kAsSoftMask}) {
        ElementReaderImpl reader;
        reader.Begin(pdf.GetPage());
        Element* e = reader.Next();
        ASSERT_EQ(e->GetType(), kForm);
        if (enter == kAsForm) reader.FormBegin();
        if (enter == kAsGroup) reader.GroupFormBegin();
        if (enter == kAsSoftMask) reader.SoftMaskBegin(true);
        Element* fill = reader.Next();
        ASSERT_EQ(fill->GetType(), kPath);
        EXPECT_EQ(fill->GetGState()->GetFillPattern().GetDefiningLevel(), 1);
        reader.PatternBegin(fill->GetGState(), true, false);
        // The parent is the level whose resources define the pattern, here the form at 1. The
        // starting state is then looked for from there.
        EXPECT_EQ(reader.GetCurrentElement()->GetParentLevel(), 1);
        Element* inside = reader.Next();
        ASSERT_EQ(inside->GetType(), kPath);
        const mvn::PDF::GState& gs = *inside->GetGState();
        // The line width 3 reaches the pattern through a form and through a group, but not through
        // a soft mask, where it is the default 1.
        EXPECT_EQ(gs.GetLineWidth(), enter == kAsSoftMask ? 1 : 3) << enter;
        // Only the plain form passes on the alpha of 0.5 and the soft mask. A group has its own
        // neutral start, so the pattern must not bring them back in.
        EXPECT_EQ(gs.GetFillOpacity(), enter == kAsForm ? 0.5 : 1) << enter;
        EXPECT_EQ(gs.GetSoftMask() != nullptr, enter == kAsForm) << enter;

        // The pattern inside the pattern walks up through its pattern's form to the level
        // that drew the form; through a group or soft mask it starts from a default state.
        EXPECT_EQ(inside->GetGState()->GetFillPattern().GetDefiningLevel(), 2);
        // The state comes from inside the first pattern, so the second is opened one level deeper,
        // with the first still open beneath it.
        reader.PatternBegin(inside->GetGState(), true, false);
        Element* innermost = reader.Next();
        ASSERT_EQ(innermost->GetType(), kPath);
        EXPECT_EQ(innermost->GetGState()->GetLineWidth(), enter == kAsForm ? 3 : 1) << enter;
        // Page, form, outer pattern and inner pattern. For a group or a soft mask the second level
        // is of another kind, but the count is the same.
        EXPECT_EQ(reader.GetDepth(), 4);
        while (!reader.End()) {
        }
    }
}

// A page showing "ab" in a Type 3 font whose procedure for "a" strokes; "b" has none.
struct Type3Page {
    ContentDoc pdf;

    // With `form`, the page names a form of that content /Fm.
    explicit Type3Page(const std::string& show = "1 0 0 rg BT /T3 10 Tf 5 6 Td (ab) Tj ET",
                       const std::string& procedure = "100 0 d0 0 0 m 100 100 l S",
                       const std::string& form = "")
    {
        // Stays empty without a form, so the page's resources then hold just the font.
        std::string resources;
        if (!form.empty())
            resources = "/XObject << /Fm " +
                        ContentDoc::Ref(
                            pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", form)) +
                        " >>";
        const int proc = pdf.AddStream("", procedure);
        // The encoding maps code 97 to /a and 98 to /b, but CharProcs lists only /a. Both have a
        // width of 100, so b still takes its place in the run. The FontMatrix scales glyph space
        // by 0.01.
        const int font = pdf.Add(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 "
            "0 0] /CharProcs << /a " +
            ContentDoc::Ref(proc) +
            " >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths "
            "[100 100] >>");
        pdf.OpenPage(show, "<< /Font << /T3 " + ContentDoc::Ref(font) + " >> " + resources + " >>");
    }
};

TEST(ElementReaderLevels, Type3GlyphsStrokeInTheTextColourAtTheGlyphsPlace)
{
    Type3Page page;
    ElementReaderImpl reader;
    reader.Begin(page.pdf.GetPage());
    Element* run = nullptr;
    // Stops at the text run, or with null at the end of the page, which the check below catches.
    // The elements before the run are of no interest here.
    while ((run = reader.Next()) && run->GetType() != kText) {
    }
    ASSERT_NE(run, nullptr);
    mvn::PDF::CharIterator ch = run->GetCharIterator();
    reader.Type3FontBegin(*ch);
    Element* glyph = reader.Next();
    ASSERT_EQ(glyph->GetType(), kPath);
    EXPECT_EQ(glyph->GetGState()->GetStrokeColorSpace().GetType(),
              mvn::PDF::ColorSpace::e_device_rgb);
    // The page sets red with rg, which is the fill colour, and leaves the stroke colour alone. The
    // glyph's stroke is red all the same, because the level starts with the text's fill colour on
    // both sides.
    EXPECT_EQ(glyph->GetGState()->GetStrokeColor().Get(0), 1);
    // Glyph space: FontMatrix x size, at the glyph origin (5, 6) of the text matrix.
    ExpectMatrix(glyph->GetCTM(), Matrix2D(0.1, 0, 0, 0.1, 5, 6));
    ExpectMatrix(reader.GetCurrentElement()->GetLevelCTM(), Matrix2D(0.1, 0, 0, 0.1, 5, 6));
    double wx = 0, wy = 0;
    reader.GetCurrentElement()->GetGlyphWidth(wx, wy);
    // The width as the d0 operator gave it, in glyph space and not yet scaled by the font matrix.
    EXPECT_EQ(wx, 100);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_FALSE(reader.End());

    // "b" has no procedure: a level without elements.
    ++ch;
    reader.Type3FontBegin(*ch);
    // A level is opened even so, which lets a caller pair Type3FontBegin with End without looking
    // for a procedure first.
    EXPECT_EQ(reader.GetDepth(), 2);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_FALSE(reader.End());
    // The resources are back to the page's single entry, so a level without a procedure is cleaned
    // up like any other.
    EXPECT_EQ(reader.GetResources().Size(), 1u);
    EXPECT_EQ(reader.Next()->GetType(), Element::e_text_end);  // the page goes on
}

TEST(ElementReaderLevels, AGlyphBegunWithD1IgnoresColourOperators)
{
    // Red text. The fill and stroke colours (red component) of the glyph's paths, and of the
    // paths of a form it draws; a d1 outside a glyph changes nothing.
    struct Case {
        const char* procedure;
        // Red separates the colours used here: the text's is 1, while the blue and green set by
        // the procedures and the form have 0.
        std::vector<double> reds;  // fill, stroke of each path in order
    };
    // The first two rows begin with d1, so both paths keep the text's red, even inside the form
    // that sets blue and green. The last two begin with d0, where the same kinds of operators take
    // effect and red drops to 0. The first row also tries a Pattern space, which must be ignored
    // too.
    const Case cases[] = {
        {"100 0 0 0 100 100 d1 0 0 1 rg 0 g 0 0 1 RG /Pattern cs 0 0 m 1 1 l B", {1, 1}},
        {"100 0 0 0 100 100 d1 /Fm Do", {1, 1}},
        {"100 0 d0 0 0 1 rg 0 1 0 RG 0 0 m 1 1 l B", {0, 0}},
        {"100 0 d0 /Fm Do", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        Type3Page page("1 0 0 rg BT /T3 10 Tf 5 6 Td (a) Tj ET", c.procedure,
                       "0 0 1 rg 0 1 0 RG 0 0 m 1 1 l B");
        ElementReaderImpl reader;
        reader.Begin(page.pdf.GetPage());
        Element* run = nullptr;
        while ((run = reader.Next()) && run->GetType() != kText) {
        }
        ASSERT_NE(run, nullptr);
        reader.Type3FontBegin(*run->GetCharIterator());
        std::vector<double> reds;
        while (Element* e = reader.Next()) {
            if (e->GetType() == kForm) {
                // The form is entered and not left again: its end gives null and ends the loop.
                // That loses nothing, as Do is the last operator in the procedures that use it.
                reader.FormBegin();
                continue;
            }
            if (e->GetType() != kPath) continue;
            reds.push_back(e->GetGState()->GetFillColor().Get(0));
            reds.push_back(e->GetGState()->GetStrokeColor().Get(0));
        }
        EXPECT_EQ(reds, c.reds);
    }

    // On a page d1 has no glyph to describe, so the rg after it must still work and give a blue of
    // 1.
    ContentDoc pdf;
    pdf.OpenPage("100 0 0 0 100 100 d1 0 0 1 rg 0 0 m 1 1 l f");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    Element* fill = reader.Next();
    ASSERT_EQ(fill->GetType(), kPath);
    EXPECT_EQ(fill->GetGState()->GetFillColor().Get(2), 1);
}

TEST(ElementReaderLevels, Type3FontBeginNeedsATextRun)
{
    Type3Page page;
    ElementReader reader;
    reader.Begin(page.pdf.GetPage());
    // The first element is the text begin of BT, which belongs to a text object but is not a run,
    // so the call has to be refused.
    reader.Next();
    ExpectError([&] { reader.Type3FontBegin(mvn::PDF::CharData()); }, "",
                "mp_element && mp_element->GetType()==Element::e_text",
                "mvn::PDF::ElementReaderImpl::Type3FontBegin");
}

// With a null implementation each call gives a neutral answer instead of failing: null elements,
// End true so that closing loops stop, an empty change list and the identity matrix.
TEST(ElementReader, AReaderWithoutImplementationAnswersEmpty)
{
    ElementReader reader(nullptr);
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.Current(), nullptr);
    EXPECT_TRUE(reader.End());
    EXPECT_TRUE(reader.IsFormEmpty());
    EXPECT_FALSE(reader.IsChanged(0));
    EXPECT_TRUE(reader.GetChangesIterator() == reader.GetChangesIteratorEnd());
    ExpectMatrix(reader.GetPatternMatrix(nullptr, true), Matrix2D());
}

TEST(ElementReader, TheChangeListGathersUntilCleared)
{
    ContentDoc pdf;
    // The width changes before the first path and the transform between the two, so each path
    // shows what has been gathered up to its own operator.
    pdf.OpenPage("2 w 0 0 m 1 1 l S 1 0 0 1 5 5 cm 0 0 m 1 1 l S");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    reader.Next();
    EXPECT_TRUE(reader.IsChanged(mvn::PDF::GState::e_line_width));
    EXPECT_FALSE(reader.IsChanged(mvn::PDF::GState::e_transform));
    reader.Next();
    EXPECT_TRUE(reader.IsChanged(mvn::PDF::GState::e_line_width));  // reading does not clear
    EXPECT_TRUE(reader.IsChanged(mvn::PDF::GState::e_transform));
    reader.ClearChangeList();
    // Clearing empties the list as a whole, so the iterators meet as well. The attributes keep
    // their values; only the record of their change is gone.
    EXPECT_FALSE(reader.IsChanged(mvn::PDF::GState::e_line_width));
    EXPECT_TRUE(reader.GetChangesIterator() == reader.GetChangesIteratorEnd());
}

TEST(ElementReader, IsFormEmptyLooksAtTheFormsData)
{
    // The second content makes no element, since its path is never painted, yet the form does not
    // count as empty. The answer comes from whether there is data, not from what the data would
    // draw.
    for (const char* data : {"", "0 0 m"}) {
        FormPage page("", data, "/F Do");
        ElementReader reader;
        reader.Begin(page.pdf.GetPage());
        // Without a ready form the answer is false, unlike that of a reader without an
        // implementation, which is true.
        EXPECT_FALSE(reader.IsFormEmpty());  // nothing ready yet
        reader.Next();
        EXPECT_EQ(reader.IsFormEmpty(), *data == 0) << data;
    }
}

}  // namespace

// The content reader's operator dispatch: tokens that are no operator and their problem codes,
// operand counts, path construction, q/Q with the depth bound, text showing, marked and
// optional content, Do, colour spaces and colours, Default spaces and ExtGState lookups.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Element.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/GStateImpl.h"
#include "PDF/ReaderTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/ProblemCodes.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::ColorSpace;
using mvn::PDF::Element;
using mvn::PDF::ElementReader;
using mvn::PDF::ElementReaderImpl;
using mvn::test::ContentDoc;
using mvn::test::FakeOCContext;
using mvn::test::ReadTypes;

// The cases compare whole code lists, so a code too many fails a case just as a missing one does.
// In the token table k12 goes with text that had already narrowed down to one operator, k2101 with
// text that had not.
constexpr int k12 = mvn::SDF::e_content_operands;
constexpr int k2101 = mvn::SDF::e_unknown_operator;

// A font every page of these tests can name.
const std::string kFontResources =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// The element types of a page's content and the problem codes it records.
struct Outcome {
    // Element types in the order Next hands them out, so a case pins the sequence as well as the
    // number of elements.
    std::vector<int> types;
    std::vector<int> codes;
};

// Only integers leave this function: document and reader are locals and end with it, so no Element
// pointer may be put into Outcome. The default resources are an empty dictionary, which makes any
// named lookup fail unless the case brings its own.
Outcome ReadPage(const std::string& content, const std::string& resources = "<< >>")
{
    ContentDoc pdf;
    pdf.OpenPage(content, resources);
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    Outcome out;
    // The page has to be read to its end before Codes is asked, since problems are recorded while
    // the operators are read.
    out.types = ReadTypes(reader);
    out.codes = pdf.Codes();
    return out;
}

struct TokenCase {
    const char* token;
    // Zero is turned into an empty expected list below, not into a list holding 0.
    int code;  // 0: none
};

// The code depends on how many operators could still follow from the characters matched. C alone
// can only go on to CS, so it gives k12, while r could become re, rg or ri and gives k2101. In the
// same way SCx stops where SC and SCN are both open (k2101), but SCNx is past that choice (k12).
TEST(ElementReaderDispatch, TokensThatAreNoOperatorGetTheCodeOfHowFarTheyMatch)
{
    // The last rows stand outside the prefix rule: e, ] and > are tokens of their own that name no
    // operator, endstream is passed over without a code, and an unknown word between BX and EX is
    // still recorded.
    const TokenCase cases[] = {
        {"BDx", k12},         {"BTx", k12},   {"B*x", k12},  {"Bx", k2101},  {"E", k2101},
        {"EMx", k12},         {"Ex", k2101},  {"T", k2101},  {"Tx", k2101},  {"Tjx", k12},
        {"T*x", k12},         {"D", k2101},   {"Dx", k2101}, {"DPx", k12},   {"Dox", k12},
        {"Mx", k2101},        {"MPx", k12},   {"Sx", k2101}, {"SCx", k2101}, {"SCNx", k12},
        {"W*x", k12},         {"Wx", k2101},  {"b*x", k12},  {"fx", k2101},  {"cx", k2101},
        {"cmx", k12},         {"csx", k12},   {"dx", k2101}, {"d1x", k12},   {"gx", k2101},
        {"gsx", k12},         {"r", k2101},   {"rx", k2101}, {"rgx", k12},   {"sx", k2101},
        {"shx", k12},         {"scx", k2101}, {"scnx", k12}, {"nx", k2101},  {"C", k12},
        {"CSx", k12},         {"Fx", k12},    {"IDx", k12},  {"PSx", k12},   {"Qx", k12},
        {"RGx", k12},         {"hx", k12},    {"qq", k12},   {"yy", k12},    {"'x", k12},
        {"zz", k2101},        {"e", k2101},   {"]", k2101},  {">", k2101},   {"endstream", 0},
        {"BX foo EX", k2101},
    };
    for (const TokenCase& c : cases) {
        // The token is the whole content of the page, so nothing before or after it can add an
        // element or a code.
        const Outcome out = ReadPage(c.token);
        EXPECT_TRUE(out.types.empty()) << c.token;
        EXPECT_EQ(out.codes, c.code ? std::vector<int>{c.code} : std::vector<int>{}) << c.token;
    }
}

// Each row gives the content, the elements it yields and the codes it leaves. An operator that
// lacks what it needs yields no element, and the code tells the kinds apart: PS without an operand
// gives k12, but 1 PS gives k2101, as does ri without a name. A missing property list stops DP
// with k12, while BDC with the same missing list still yields its begin element and no code, so
// that its EMC stays paired.
TEST(ElementReaderDispatch, OperandCountsAndOperatorsWithoutTheirOperand)
{
    const struct {
        const char* content;
        std::vector<int> types;
        std::vector<int> codes;
    } cases[] = {
        {"1 m", {}, {k12}},
        {"1 2 3 4 5 c", {}, {k12}},
        {"PS", {}, {k12}},
        {"1 PS", {}, {k2101}},
        {"ri", {}, {k2101}},
        {"1 ri", {}, {k2101}},
        {"/Perceptual ri", {}, {}},
        {"/Nope gs", {}, {k12}},
        {"/T DP", {}, {k12}},
        {"/T /Nope DP", {}, {k12}},  // a named property list that is missing
        {"/T /Nope BDC EMC", {Element::e_marked_content_begin, Element::e_marked_content_end}, {}},
        {"3 1 d", {}, {k12}},
        {"1 Tj 2 TJ", {}, {k12}},
        {"/DeviceRGB 5 cs", {}, {k12}},
        {"/T MP", {Element::e_marked_content_point}, {}},
    };
    // A fresh page and reader are made for each row by ReadPage, so operands left over from one
    // row cannot reach the next.
    for (const auto& c : cases) {
        const Outcome out = ReadPage(c.content);
        EXPECT_EQ(out.types, c.types) << c.content;
        EXPECT_EQ(out.codes, c.codes) << c.content;
    }
}

// The expected codes are the segment types as stored: 1 starts a subpath, 2 is a line, 3 a curve,
// 5 a rectangle and 6 a close. Surplus operands are dropped from the front, so 1 2 3 m moves to
// (2, 3). For v the current point is stored as first control point, and for y the end point is
// stored twice. A second h in a row, or an h after re, adds nothing.
TEST(ElementReaderDispatch, PathConstruction)
{
    const struct {
        const char* content;
        std::vector<int> codes;
        std::vector<double> points;
    } cases[] = {
        {"5 5 l S", {1, 2}, {-999, -999, 5, 5}},  // a line first opens at (-999, -999)
        {"1 2 3 m 4 5 l S", {1, 2}, {2, 3, 4, 5}},
        {"0 0 m 1 1 l h h S", {1, 2, 6}, {0, 0, 1, 1}},
        {"0 0 m 1 2 3 4 v S", {1, 3}, {0, 0, 0, 0, 1, 2, 3, 4}},
        {"0 0 m 1 2 3 4 y S", {1, 3}, {0, 0, 1, 2, 3, 4, 3, 4}},
        {"1 2 3 4 re h 7 8 l S", {5, 6, 2}, {1, 2, 3, 4, 7, 8}},
        {"n", {}, {}},
    };
    for (const auto& c : cases) {
        ContentDoc pdf;
        pdf.OpenPage(c.content);
        ElementReader reader;
        reader.Begin(pdf.GetPage());
        Element* e = reader.Next();
        // A path element is expected even for a lone n, with no segments and no points; that row
        // compares two empty ranges.
        ASSERT_NE(e, nullptr) << c.content;
        EXPECT_EQ(e->GetType(), Element::e_path);
        EXPECT_EQ(std::vector<int>(e->GetPathTypes(), e->GetPathTypes() + e->GetPathTypesCount()),
                  c.codes)
            << c.content;
        // GetPathPointsCount counts single numbers, not pairs: a move and a line give 4, a
        // rectangle adds its x, y, width and height as 4 more, and a close adds none.
        EXPECT_EQ(
            std::vector<double>(e->GetPathPoints(), e->GetPathPoints() + e->GetPathPointsCount()),
            c.points)
            << c.content;
    }
}

TEST(ElementReaderDispatch, APathPaintedAfterATextObjectKeepsItsPoints)
{
    // Glyph positions of the text in between must not take the place of the path's numbers.
    ContentDoc pdf;
    // The path is begun before BT and painted only after ET, so its six numbers have to survive
    // the whole text object.
    pdf.OpenPage("0 0 m 10 20 l 30 40 l BT /F1 10 Tf (AB) Tj ET S", kFontResources);
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    int texts = 0;
    Element* path = nullptr;
    while (Element* e = reader.Next()) {
        if (e->GetType() == Element::e_text) {
            ++texts;
            // Text runs answer through the same point accessors as paths: the two glyphs of AB
            // give two x, y pairs, which is 4 numbers. That shared access is why text and a
            // pending path could disturb each other.
            EXPECT_EQ(e->GetPathPointsCount(), 4);  // one position per glyph
        }
        if (e->GetType() == Element::e_path) path = e;
        // Stops at the painted path, so that the checks below look at it before another Next moves
        // the reader on.
        if (path) break;
    }
    EXPECT_EQ(texts, 1);
    ASSERT_NE(path, nullptr);
    // One move and two lines, with the three points they were given before the text object.
    EXPECT_EQ(
        std::vector<int>(path->GetPathTypes(), path->GetPathTypes() + path->GetPathTypesCount()),
        (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(std::vector<double>(path->GetPathPoints(),
                                  path->GetPathPoints() + path->GetPathPointsCount()),
              (std::vector<double>{0, 0, 10, 20, 30, 40}));
}

TEST(ElementReaderDispatch, AnOperatorThatFailsKeepsTheTransformBeforeIt)
{
    // The stray ID fails (an inline image without its dictionary); the cm before it is still
    // the transform of the next element, so a writer can put it back.
    ContentDoc pdf;
    pdf.OpenPage("q 2 0 0 2 5 5 cm ID 1 2 3 4 re f Q");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    ASSERT_EQ(reader.Next()->GetType(), Element::e_group_begin);
    Element* path = nullptr;
    // The number of tries is bounded, so a reader that kept throwing on the same operator would
    // fail the test instead of hanging it. What is thrown on the way is ignored, since only the
    // state of the path that follows matters here.
    for (int i = 0; i < 4 && path == nullptr; ++i) {
        try {
            path = reader.Next();
        } catch (const mvn::Common::Exception&) {
        }
    }
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->GetType(), Element::e_path);
    // The transform is copied out of the state. With the default state as start, the single cm
    // must show up unchanged: scale 2 and offset (5, 5).
    const mvn::Common::Matrix2D m = path->GetGState()->GetTransform();
    EXPECT_FALSE(m != mvn::Common::Matrix2D(2, 0, 0, 2, 5, 5))
        << m.m_a << " " << m.m_d << " " << m.m_h << " " << m.m_v;
}

// Each row paints two equal paths with the same operator, the first after a W. For S the content
// reads 0 0 m 1 1 l W S 0 0 m 1 1 l S. The flags come from the first path, and the second shows
// that the clip request was used up. The n row paints nothing yet still has to deliver its
// clipping path.
TEST(ElementReaderDispatch, PaintingOperatorsSetTheFlags)
{
    const struct {
        const char* op;
        bool stroke, fill, nonzero, closed;
    } cases[] = {
        {"S", true, false, false, false},  {"s", true, false, false, true},
        {"f", false, true, true, false},   {"F", false, true, true, false},
        {"f*", false, true, false, false}, {"B", true, true, true, false},
        {"B*", true, true, false, false},  {"b", true, true, true, true},
        {"b*", true, true, false, true},   {"n", false, false, false, false},
    };
    for (const auto& c : cases) {
        ContentDoc pdf;
        pdf.OpenPage(std::string("0 0 m 1 1 l W ") + c.op + " 0 0 m 1 1 l " + c.op);
        ElementReader reader;
        reader.Begin(pdf.GetPage());
        Element* e = reader.Next();
        EXPECT_EQ(e->IsStroked(), c.stroke) << c.op;
        EXPECT_EQ(e->IsFilled(), c.fill) << c.op;
        // The winding rule is compared just for operators that fill; for S, s and n the table's
        // value is a filler.
        if (c.fill) {
            EXPECT_EQ(e->IsWindingFill(), c.nonzero) << c.op;
        }
        // Closing is not a flag of its own: s, b and b* append a close segment, so the last stored
        // type shows it. The index is in range because both paths have at least a move and a line.
        EXPECT_EQ(e->GetPathTypes()[e->GetPathTypesCount() - 1] == Element::e_closepath, c.closed)
            << c.op;
        EXPECT_TRUE(e->IsClippingPath()) << c.op;
        EXPECT_FALSE(reader.Next()->IsClippingPath()) << c.op;  // W holds for one path
    }
}

TEST(ElementReaderDispatch, OperatorsInsideAnUnfinishedArrayOrDictionaryRun)
{
    // An element completed inside the container is handed out and the operators after it run.
    for (const char* open : {"[", "<<", "/A [1 <<"}) {
        const std::string content = std::string(open) + " 0 0 m 5 5 l S q Q 1 1 m 2 2 l S";
        // Four elements are due: the path, the q and Q, and the second path. A reader that
        // swallowed the rest of the container would stop after the first.
        EXPECT_EQ(ReadPage(content).types,
                  (std::vector<int>{Element::e_path, Element::e_group_begin, Element::e_group_end,
                                    Element::e_path}))
            << content;
    }
    // A keyword refused inside the container is dispatched with what the container held.
    for (const char* open : {"[", "<<"}) {
        const std::string content = std::string(open) + " (x) Tj q Q";
        // BT and Tf stand before the container, so the font is already set when Tj runs. Tj can
        // show (x) only if the string read inside the container is handed on as its operand.
        EXPECT_EQ(ReadPage("BT /F1 10 Tf " + content + " ET", kFontResources).types,
                  (std::vector<int>{Element::e_text_begin, Element::e_text, Element::e_group_begin,
                                    Element::e_group_end, Element::e_text_end}))
            << content;
    }
}

// The second Q of the first content finds just the page's starting state, which is not a saved
// one. It must not produce a group end, or a consumer that pairs begins and ends would close one
// group too many.
TEST(ElementReaderDispatch, QWithoutASavedStateGivesNoElement)
{
    EXPECT_EQ(ReadPage("q Q Q").types,
              (std::vector<int>{Element::e_group_begin, Element::e_group_end}));
    EXPECT_EQ(ReadPage("Q").types, std::vector<int>{});
}

TEST(ElementReaderDispatch, SavesBeyondTheBoundAreDroppedWithTheirRestores)
{
    // The page's starting state counts towards the bound, so n saves ask for n + 1 states. With a
    // bound of 4, for example, three of four q are taken and the fourth is dropped.
    const int n = mvn::Limits::kMaxGStateDepth;  // one state more than the level may hold
    std::string content;
    for (int i = 0; i < n; ++i) content += "q ";
    content += "0 0 m 1 1 l S ";
    // The first Q here belongs to the dropped q and has to be swallowed with it. If it restored a
    // state instead, the later ones would each close the wrong level and the last would find
    // nothing to restore.
    for (int i = 0; i < n; ++i) content += "Q ";
    content += "0 0 m 1 1 l S";
    ContentDoc pdf;
    pdf.OpenPage(content);
    // The implementation class is used directly because the depth of the state stack is read
    // through GetCurrentElement.
    ElementReaderImpl reader;
    reader.Begin(pdf.GetPage());
    int saves = 0, restores = 0, depth_at_path = 0;
    while (Element* e = reader.Next()) {
        if (e->GetType() == Element::e_group_begin) ++saves;
        if (e->GetType() == Element::e_group_end) ++restores;
        // Zero serves as not yet recorded: the stack holds at least the starting state, so a real
        // depth is never 0. Only the first path, the one drawn at full depth, is kept.
        if (e->GetType() == Element::e_path && !depth_at_path)
            depth_at_path = reader.GetCurrentElement()->GetGStateStack().GetDepth();
    }
    EXPECT_EQ(saves, n - 1);
    EXPECT_EQ(restores, n - 1);
    EXPECT_EQ(depth_at_path, n);
    // After the restores only the starting state is left, which shows that saves and restores
    // stayed in step.
    EXPECT_EQ(reader.GetCurrentElement()->GetGStateStack().GetDepth(), 1);
    EXPECT_EQ(pdf.Codes(), std::vector<int>{k12});
}

TEST(ElementReaderDispatch, TextShowing)
{
    // TJ: one run per string, each with the numbers before it as its adjustment.
    {
        ContentDoc pdf;
        pdf.OpenPage("BT /F1 10 Tf [(A) 120 (B)] TJ ET", kFontResources);
        ElementReader reader;
        reader.Begin(pdf.GetPage());
        EXPECT_EQ(reader.Next()->GetType(), Element::e_text_begin);
        Element* a = reader.Next();
        ASSERT_EQ(a->GetType(), Element::e_text);
        // No number stands before (A), so its adjustment is 0. The 120 between the strings belongs
        // to the run that follows it, not to the one before.
        EXPECT_EQ(a->GetPosAdjustment(), 0);
        Element* b = reader.Next();
        ASSERT_EQ(b->GetType(), Element::e_text);
        EXPECT_EQ(b->GetPosAdjustment(), 120);
        EXPECT_EQ(b->GetTextDataSize(), 1);
        EXPECT_EQ(reader.Next()->GetType(), Element::e_text_end);
    }
    // Without a font: no run; the quote still moves to the next line.
    EXPECT_EQ(
        ReadPage("BT (x) Tj (y) ' ET").types,
        (std::vector<int>{Element::e_text_begin, Element::e_text_new_line, Element::e_text_end}));
    // The double quote operator takes word spacing, character spacing and the string; it moves to
    // the next line before it shows the text, so the new line element comes first.
    EXPECT_EQ(ReadPage("BT /F1 10 Tf 1 2 (y) \" ET", kFontResources).types,
              (std::vector<int>{Element::e_text_begin, Element::e_text_new_line, Element::e_text,
                                Element::e_text_end}));
}

// The text-space x of the first glyph of the last run of a text object.
double LastRunX(const std::string& shows)
{
    ContentDoc pdf;
    pdf.OpenPage("BT /F1 10 Tf " + shows + " ET", kFontResources);
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    // Overwritten by each run in turn, so the last one stays. Content without a run gives -1,
    // which the callers' check that the plain position is above 0 would catch.
    double x = -1;
    while (Element* e = reader.Next())
        if (e->GetType() == Element::e_text) x = e->GetCharIterator()->x;
    return x;
}

TEST(ElementReaderDispatch, TJNumbersMoveTheTextPositionWithOrWithoutStrings)
{
    // The position of B after A alone, that is, the advance of A at size 10. The variants below
    // are measured against it, so the test needs no glyph width of its own.
    const double plain = LastRunX("(A) Tj (B) Tj");
    ASSERT_GT(plain, 0);
    for (const char* shows : {"[(A) -1000] TJ (B) Tj", "(A) Tj [-1000] TJ (B) Tj",
                              "(A) Tj [-400 -600] TJ [] TJ (B) Tj", "[(A)] TJ [-1000] TJ [(B)] TJ"})
        EXPECT_NEAR(LastRunX(shows), plain + 10, 1e-9) << shows;
    // A positive number goes the other way, here 10 to the left.
    EXPECT_NEAR(LastRunX("(A) Tj [1000] TJ (B) Tj"), plain - 10, 1e-9);
}

TEST(ElementReaderDispatch, PathsInsideATextObjectLeaveTheTextPositionAlone)
{
    const double plain = LastRunX("(A) Tj (B) Tj");
    // Compared for exact equality, because the paths must not take part in the computation at all.
    // The three kinds end in a stroke, a fill and a closed path that is not painted.
    for (const char* paths : {"50 30 m 200 30 l S", "5 5 10 10 re f", "7 7 m h n"})
        EXPECT_EQ(LastRunX("(A) Tj " + std::string(paths) + " (B) Tj"), plain) << paths;

    // Nor does the text move the path's current point: a line after the text object goes on
    // from where the path stood.
    ContentDoc pdf;
    // Td puts A at y 40 and the stroked line at y 30 must not pull B down to it. The new BT before
    // C starts again from the origin, so C has y 0. The second path starts at (5, 5) before that
    // text object and gets its line after it.
    pdf.OpenPage(
        "BT /F1 10 Tf 10 40 Td (A) Tj 50 30 m 200 30 l S (B) Tj ET 5 5 m BT (C) Tj ET "
        "8 8 l S",
        kFontResources);
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    std::vector<std::vector<double>> paths;
    std::vector<double> ys;  // of the runs A, B and C
    while (Element* e = reader.Next()) {
        if (e->GetType() == Element::e_path)
            paths.emplace_back(e->GetPathPoints(), e->GetPathPoints() + e->GetPathPointsCount());
        if (e->GetType() == Element::e_text) ys.push_back(e->GetCharIterator()->y);
    }
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], (std::vector<double>{50, 30, 200, 30}));
    // Guards the end() - 4 below. Only the last four numbers are compared: the move to (5, 5) and
    // the line to (8, 8).
    ASSERT_GE(paths[1].size(), 4u);
    EXPECT_EQ(std::vector<double>(paths[1].end() - 4, paths[1].end()),
              (std::vector<double>{5, 5, 8, 8}));
    EXPECT_EQ(ys, (std::vector<double>{40, 40, 0}));
}

TEST(ElementReaderDispatch, AMissingFontIsStoodInForByHelvetica)
{
    ContentDoc pdf;
    const int form = pdf.AddStream("/Subtype /Form /BBox [0 0 1 1]", "BT /Other 12 Tf (a) Tj ET");
    pdf.OpenPage("BT /Gone 10 Tf (a) Tj /Gone 11 Tf (b) Tj ET /Fm Do",
                 "<< /XObject << /Fm " + ContentDoc::Ref(form) + " >> >>");
    ElementReaderImpl reader;
    reader.Begin(pdf.GetPage());
    // Passes the text begin element; Tf yields none, so the run is next.
    reader.Next();
    Element* a = reader.Next();
    ASSERT_EQ(a->GetType(), Element::e_text);
    // Held by value, because it is compared again after the reader has gone on to the second run.
    const mvn::PDF::Font font = a->GetGState()->GetFont();
    ASSERT_TRUE(font.IsNotNull());
    EXPECT_STREQ(font.GetName(), "Helvetica");
    {
        // Stored under the missing name in the page's resources.
        mvn::SDF::Obj* fonts = pdf.GetPage().FindInheritableAttribute("Resources")->FindObj("Font");
        ASSERT_NE(fonts, nullptr);
        mvn::SDF::Obj* stored = fonts->FindObj("Gone");
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->IsSameObj(font.GetSDFObj()));
    }
    Element* b = reader.Next();
    EXPECT_TRUE(b->GetGState()->GetFont() == font);  // the second Tf found the stored font
    // Passes the text end, so that the form drawn by Do is the current element, as FormBegin
    // requires.
    reader.Next();
    ASSERT_EQ(reader.Next()->GetType(), Element::e_form);
    // Inside a form without Resources the innermost entry is null: no stand-in.
    reader.FormBegin();
    reader.Next();
    // The call before this one took the form's BT. This one fails at Tf, where /Other is found in
    // no resources and there is no dictionary of the form's own to store a replacement in.
    mvn::test::ExpectError([&] { reader.Next(); }, "Missing resource", "res",
                           "mvn::PDF::ContentResources::GetFont");
}

// The page opens Off, draws, opens On inside it and draws, then draws inside a Span with MCID 7
// that also lies in Off. The EMC after that closes Off, so the fourth path is visible. Two surplus
// EMCs follow before the fifth path.
TEST(ElementReaderDispatch, OptionalContentOfMarkedContent)
{
    ContentDoc pdf;
    const int off = pdf.Add("<< /Type /OCG /Name (Off) >>");
    const int on = pdf.Add("<< /Type /OCG /Name (On) >>");
    pdf.OpenPage(
        "/OC /Off BDC 0 0 m 1 1 l S /OC /On BDC 0 0 m 1 1 l S EMC /Span << /MCID 7 >> BDC 0 0 "
        "m 1 1 l S EMC EMC 0 0 m 1 1 l S EMC EMC 0 0 m 1 1 l S",
        "<< /Properties << /Off " + ContentDoc::Ref(off) + " /On " + ContentDoc::Ref(on) +
            " >> >>");
    FakeOCContext context;
    // Each group object is paired with whether it is on. The pairs use the document's own objects,
    // the same ones the page reaches through its Properties.
    context.groups = {{pdf.Obj(off), false}, {pdf.Obj(on), true}};
    ElementReader reader;
    reader.Begin(pdf.GetPage(), &context);
    std::vector<bool> visible;
    std::vector<int> mcids;
    while (Element* e = reader.Next()) {
        if (e->GetType() != Element::e_path) continue;
        visible.push_back(e->IsOCVisible());
        mcids.push_back(e->GetMCID());
    }
    // Hidden content stays hidden inside a group that is on; the stray EMCs change nothing.
    EXPECT_EQ(visible, (std::vector<bool>{false, false, false, true, true}));
    // The MCID belongs to the innermost sequence that gives one: 7 within the Span, and -1 for
    // paths outside it.
    EXPECT_EQ(mcids, (std::vector<int>{-1, -1, 7, -1, -1}));
    // Pushes and pops have to balance, also with the stray EMCs, since the context belongs to the
    // caller and outlives the reading.
    EXPECT_EQ(context.GetVisibilityDepth(), 0);
}

TEST(ElementReaderDispatch, DoMakesImagesAndFormsAndLogsTheRest)
{
    ContentDoc pdf;
    // Neither this stream nor the next has a Subtype. The reader has to tell the image and the
    // form from their other entries, such as Width and Height here and BBox there.
    const int image = pdf.AddStream("/Width 1 /Height 1 /BitsPerComponent 8", "x");
    const int form = pdf.AddStream("/BBox [0 0 1 1]", "");
    const int ps = pdf.AddStream("/Subtype /Form /Subtype2 /PS /BBox [0 0 1 1]", "");
    const int other = pdf.AddStream("/Subtype /Sound", "");
    pdf.OpenPage("/I Do /F Do /P Do /O Do",
                 "<< /XObject << /I " + ContentDoc::Ref(image) + " /F " + ContentDoc::Ref(form) +
                     " /P " + ContentDoc::Ref(ps) + " /O " + ContentDoc::Ref(other) + " >> >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    EXPECT_EQ(ReadTypes(reader), (std::vector<int>{Element::e_image, Element::e_form}));
    // A missing Subtype is written into the XObject.
    EXPECT_STREQ(pdf.Obj(image)->FindObj("Subtype")->GetName(), "Image");
    EXPECT_STREQ(pdf.Obj(form)->FindObj("Subtype")->GetName(), "Form");
    // Both streams that yield nothing are gathered in one record under one code, as a set of
    // object numbers. AddStream returns an int, hence the casts below.
    const mvn::SDF::ErrorLog::Record* record = pdf.Log().Find(mvn::SDF::e_do_no_element);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->objects, (std::set<std::uint32_t>{static_cast<std::uint32_t>(ps),
                                                        static_cast<std::uint32_t>(other)}));
}

TEST(ElementReaderDispatch, ADoWithoutElementLeavesTheVisibilityAlone)
{
    ContentDoc pdf;
    const int off = pdf.Add("<< /Type /OCG /Name (Off) >>");
    // The PS form and the ordinary form carry the same hidden group. Only the ordinary one becomes
    // an element, so only there is the visibility pushed and taken back by the reader.
    const int ps = pdf.AddStream(
        "/Subtype /Form /Subtype2 /PS /BBox [0 0 1 1] /OC " + ContentDoc::Ref(off), "");
    const int form =
        pdf.AddStream("/Subtype /Form /BBox [0 0 1 1] /OC " + ContentDoc::Ref(off), "");
    pdf.OpenPage(
        "/P Do 0 0 m 1 1 l S /F Do 0 0 m 1 1 l S",
        "<< /XObject << /P " + ContentDoc::Ref(ps) + " /F " + ContentDoc::Ref(form) + " >> >>");
    FakeOCContext context;
    context.groups = {{pdf.Obj(off), false}};
    ElementReader reader;
    reader.Begin(pdf.GetPage(), &context);
    std::vector<std::pair<int, bool>> seen;
    while (Element* e = reader.Next()) seen.push_back({e->GetType(), e->IsOCVisible()});
    // The path after /P Do must be visible: had its OC entry been pushed before the form was
    // refused, nothing would pop it again and the rest of the page would be hidden. The form
    // itself is hidden, and the path after it is visible again.
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, bool>>{
                  {Element::e_path, true}, {Element::e_form, false}, {Element::e_path, true}}));
    EXPECT_EQ(context.GetVisibilityDepth(), 0);
}

// A short stroked path after each colour change makes an element to inspect. It need not use the
// colour, since an element's state holds both the fill and the stroke side.
TEST(ElementReaderDispatch, ColourSpacesAndColours)
{
    ContentDoc pdf;
    const int pattern = pdf.AddStream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "");
    pdf.OpenPage(
        "0.2 0.4 sc 0 0 m S "                                      // sc with two numbers is scn
        "[/Indexed /DeviceRGB 1 <ff000000ff00>] cs 1 sc 0 0 m S "  // an inline space
        "/Cal CS 0.5 0.6 0.7 SC 0 0 m S "                          // a named resource
        "/Pattern cs /P scn 0 0 m S "  // a pattern from the page's resources
        "0.5 1.5 -2 rg 0 0 m S",       // the device operators clamp
        "<< /ColorSpace << /Cal [/CalRGB << /WhitePoint [0.9505 1 1.089] >>] >> /Pattern << "
        "/P " +
            ContentDoc::Ref(pattern) + " >> >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    Element* e = reader.Next();
    EXPECT_EQ(e->GetGState()->GetFillColor().Get(0), 0.2);
    EXPECT_EQ(e->GetGState()->GetFillColor().Get(1), 0.4);
    e = reader.Next();
    EXPECT_EQ(e->GetGState()->GetFillColorSpace().GetType(), ColorSpace::e_indexed);
    // With an indexed space the single component is the index into the table, so it stays 1 and is
    // not turned into a colour.
    EXPECT_EQ(e->GetGState()->GetFillColor().Get(0), 1);
    e = reader.Next();
    EXPECT_EQ(e->GetGState()->GetStrokeColorSpace().GetType(), ColorSpace::e_cal_rgb);
    EXPECT_EQ(e->GetGState()->GetStrokeColor().Get(2), 0.7);
    e = reader.Next();
    EXPECT_EQ(e->GetGState()->GetFillColorSpace().GetType(), ColorSpace::e_pattern);
    EXPECT_TRUE(e->GetGState()->GetFillPattern().GetSDFObj()->IsSameObj(pdf.Obj(pattern)));
    EXPECT_EQ(e->GetGState()->GetFillPattern().GetDefiningLevel(), 0);
    e = reader.Next();
    // The green value 1.5 is cut to 1 and the blue value -2 to 0.
    EXPECT_EQ(e->GetGState()->GetFillColor().Get(1), 1);
    EXPECT_EQ(e->GetGState()->GetFillColor().Get(2), 0);
    EXPECT_EQ(pdf.Codes(), std::vector<int>{});
}

TEST(ElementReaderDispatch, APatternsLevelIsWhereItsResourcesAre)
{
    // Inside the form, /P is the form's own (level 1) and /Q the page's (level 0).
    ContentDoc pdf;
    // The same pattern object is listed under both names, so only the place of the name can make
    // the levels differ.
    const int p = pdf.AddStream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "");
    const int form = pdf.AddStream("/Subtype /Form /BBox [0 0 1 1] /Resources << /Pattern << /P " +
                                       ContentDoc::Ref(p) + " >> >>",
                                   "/Pattern cs /P scn 0 0 m S /Q scn 0 0 m S");
    pdf.OpenPage("/F Do", "<< /XObject << /F " + ContentDoc::Ref(form) + " >> /Pattern << /Q " +
                              ContentDoc::Ref(p) + " >> >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    reader.Next();
    reader.FormBegin();
    // Names are looked up from the innermost resources outwards, and the level is that of the
    // dictionary that held the name, not that of the operator using it.
    EXPECT_EQ(reader.Next()->GetGState()->GetFillPattern().GetDefiningLevel(), 1);
    EXPECT_EQ(reader.Next()->GetGState()->GetFillPattern().GetDefiningLevel(), 0);
}

TEST(ElementReaderDispatch, DefaultColourSpacesOfTheResources)
{
    // DefaultRGB applies (page and form); a Lab DefaultRGB and an Indexed DefaultGray do not.
    ContentDoc pdf;
    // The form has no Resources of its own, so it depends on the page's. Its g comes after its rg,
    // so the state seen at its path is the gray one.
    const int form = pdf.AddStream("/Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg 0.5 g 0 0 m S");
    pdf.OpenPage("1 0 0 rg 0 0 m S /F Do",
                 "<< /XObject << /F " + ContentDoc::Ref(form) +
                     " >> /ColorSpace << /DefaultRGB [/CalRGB << /WhitePoint [0.9505 1 1.089] "
                     ">>] /DefaultGray [/Indexed /DeviceGray 1 <00ff>] >> >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    EXPECT_EQ(reader.Next()->GetGState()->GetFillColorSpace().GetType(), ColorSpace::e_cal_rgb);
    reader.Next();
    reader.FormBegin();
    Element* e = reader.Next();
    // The Indexed DefaultGray is passed over and g keeps the device space.
    EXPECT_EQ(e->GetGState()->GetFillColorSpace().GetType(), ColorSpace::e_device_gray);

    // A document of its own, since one ColorSpace dictionary can hold only one DefaultRGB.
    ContentDoc lab;
    lab.OpenPage("1 0 0 rg 0 0 m S",
                 "<< /ColorSpace << /DefaultRGB [/Lab << /WhitePoint [0.9505 1 1.089] >>] >> >>");
    ElementReader lab_reader;
    lab_reader.Begin(lab.GetPage());
    EXPECT_EQ(lab_reader.Next()->GetGState()->GetFillColorSpace().GetType(),
              ColorSpace::e_device_rgb);
}

// The opacities of the dictionary are brought into the range 0 to 1: CA 2 becomes 1 and ca -1
// becomes 0. LW is taken as it stands, and the later d sets the dash array and its phase.
TEST(ElementReaderDispatch, ExtGStateAndDashes)
{
    ContentDoc pdf;
    pdf.OpenPage("/GS gs [3 2] 1 d 0 0 m S", "<< /ExtGState << /GS << /CA 2 /ca -1 /LW 4 >> >> >>");
    ElementReader reader;
    reader.Begin(pdf.GetPage());
    Element* e = reader.Next();
    EXPECT_EQ(e->GetGState()->GetStrokeOpacity(), 1);
    EXPECT_EQ(e->GetGState()->GetFillOpacity(), 0);
    EXPECT_EQ(e->GetGState()->GetLineWidth(), 4);
    std::vector<double> dashes;
    e->GetGState()->GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{3, 2}));
    EXPECT_EQ(e->GetGState()->GetPhase(), 1);
}

}  // namespace

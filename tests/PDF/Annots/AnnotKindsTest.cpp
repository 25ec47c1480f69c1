// The annotation kinds: the shared base operations, the factory and the refresh, the markup
// rectangle differences, and each kind's generated appearance read back as content text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PDF/Annots/AnnotTestUtil.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/Factory.h"
#include "PDF/Annots/FreeText.h"
#include "PDF/Annots/Icons.h"
#include "PDF/Annots/Ink.h"
#include "PDF/Annots/Line.h"
#include "PDF/Annots/LineEnding.h"
#include "PDF/Annots/Link.h"
#include "PDF/Annots/RubberStamp.h"
#include "PDF/Annots/Square.h"
#include "PDF/Annots/TextMarkup.h"
#include "PDF/Annots/TextMeasure.h"
#include "PDF/Annots/Widget.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/PDFDraw.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "Support/Errors.h"
#include "Support/PinnedSystemFonts.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::Annot;
using mvn::PDF::Point;
using mvn::PDF::QuadPoint;
using mvn::PDF::Rect;
using mvn::test::AnnotDoc;
using mvn::test::ExpectError;
using mvn::test::ParseObj;
namespace Annots = mvn::PDF::Annots;

using Numbers = std::vector<double>;

// The generated appearance of a one-annotation document.
std::string Generate(AnnotDoc& doc)
{
    Annot::RefreshAppearance(doc.annot());
    return doc.Content();
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The fill colour operator in effect where the text object of an appearance begins: the last
// one written before "BT".
std::string FillBeforeText(const std::string& text)
{
    std::string fill;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line == "BT") break;
        for (const char* op : {" g", " rg", " k", " scn"}) {
            const std::size_t n = std::strlen(op);
            if (line.size() > n && line.compare(line.size() - n, n, op) == 0) fill = line;
        }
        at = end + 1;
    }
    return fill;
}

template <class Kind>
bool IsKind(Annot* a)
{
    return dynamic_cast<Kind*>(a) != nullptr;
}

std::vector<double> Corners(const Rect& r) { return {r.x1, r.y1, r.x2, r.y2}; }

std::vector<double> QuadNumbers(const QuadPoint& q)
{
    return {q.p1.x, q.p1.y, q.p2.x, q.p2.y, q.p3.x, q.p3.y, q.p4.x, q.p4.y};
}

// --- Base operations, factory and refresh ----------------------------------------------------

TEST(AnnotBase, WritesRectFlagsBorderAndAppearances)
{
    const auto d = ParseObj("<< /F 4 >>");
    Annot a(d.get());
    a.SetRect(Rect(100, 200, 50, 20));
    EXPECT_EQ(Corners(a.GetRect()), (Numbers{50, 20, 100, 200}));
    a.SetFlag(Annot::e_hidden, true);
    a.SetFlag(Annot::e_print, false);
    EXPECT_EQ(d->FindObj("F")->GetNumber(), 2);

    Annot::BorderStyle bs;
    bs.style = Annot::BorderStyle::e_dashed;
    bs.width = 3;
    bs.dash = {2, 1};
    a.SetBorderStyle(bs);
    const Annot::BorderStyle back = a.GetBorderStyle();
    EXPECT_EQ(back.style, Annot::BorderStyle::e_dashed);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.dash, (Numbers{2, 1}));
    EXPECT_EQ(d->FindObj("Border")->Size(), 4u);

    // Kind 1 is the down appearance; a state goes into a state dictionary.
    auto s1 = mvn::test::MakeStream("<< >>", "");
    auto s2 = mvn::test::MakeStream("<< >>", "");
    a.SetAppearance(s1.release(), 1);
    EXPECT_TRUE(d->FindObj("AP")->FindObj("D")->IsStream());
    EXPECT_EQ(d->FindObj("AP")->FindObj("N"), nullptr);
    a.SetAppearance(s2.release(), 0, "Yes");
    EXPECT_TRUE(d->FindObj("AP")->FindObj("N")->FindObj("Yes")->IsStream());

    ExpectError([] { Annot::AddDefaultApp(Rect(), nullptr); },
                " Annot::AddDefaultApp(): argument is a 0 pointer.", "stream");
}

TEST(AnnotBase, GrowsAndMovesTheRectangle)
{
    const auto d = ParseObj("<< /Rect [0 0 10 10] >>");
    Annot a(d.get());
    a.Resize(Rect(2, 2, 5, 5));
    EXPECT_EQ(Corners(a.GetRect()), (Numbers{0, 0, 10, 10}));
    a.Resize(Rect(-5, 2, 5, 20));
    EXPECT_EQ(Corners(a.GetRect()), (Numbers{-5, 0, 10, 20}));
    a.ExtendRect(Point(30, -1));
    EXPECT_EQ(Corners(a.GetRect()), (Numbers{-5, -1, 30, 20}));

    // Points carried between rectangles, and a rectangle of no extent sends them to the edge.
    const Point p = Annots::MapPoint(Rect(0, 0, 200, 40), Rect(0, 0, 100, 20), Point(50, 10));
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 20);
    const Point flat = Annots::MapPoint(Rect(0, 0, 200, 40), Rect(0, 0, 0, 0), Point(0, 0));
    EXPECT_TRUE(std::isfinite(flat.x) && std::isfinite(flat.y));
}

TEST(AnnotBase, PopupShowsItsParentsContents)
{
    AnnotDoc doc("<< /Subtype /Popup /Parent 5 0 R /Contents (own) >>",
                 {"<< /Subtype /Text /Contents (parent) >>"});
    EXPECT_EQ(doc.annot().GetContents().ConvertToAscii(), "parent");
    const auto orphan = ParseObj("<< /Subtype /Popup /Contents (own) >>");
    EXPECT_EQ(Annot(orphan.get()).GetContents().ConvertToAscii(), "own");
    EXPECT_FALSE(Annots::Popup(orphan.get()).GetParent().IsValid());
}

TEST(AnnotFactory, MakesTheKindOfEveryTypeNumber)
{
    const auto d = ParseObj("<< /Subtype /Unknown >>");
    struct Case {
        int type;
        bool (*is_kind)(Annot*);
    };
    const Case cases[] = {
        {Annot::e_text, &IsKind<Annots::Text>},
        {Annot::e_link, &IsKind<Annots::Link>},
        {Annot::e_free_text, &IsKind<Annots::FreeText>},
        {Annot::e_line, &IsKind<Annots::Line>},
        {Annot::e_square, &IsKind<Annots::Square>},
        {Annot::e_circle, &IsKind<Annots::Circle>},
        {Annot::e_polygon, &IsKind<Annots::Polygon>},
        {Annot::e_polyline, &IsKind<Annots::PolyLine>},
        {Annot::e_highlight, &IsKind<Annots::Highlight>},
        {Annot::e_underline, &IsKind<Annots::Underline>},
        {Annot::e_squiggly, &IsKind<Annots::Squiggly>},
        {Annot::e_strike_out, &IsKind<Annots::StrikeOut>},
        {Annot::e_stamp, &IsKind<Annots::RubberStamp>},
        {Annot::e_caret, &IsKind<Annots::Caret>},
        {Annot::e_ink, &IsKind<Annots::Ink>},
        {Annot::e_popup, &IsKind<Annots::Popup>},
        {Annot::e_file_attachment, &IsKind<Annots::FileAttachment>},
        {Annot::e_sound, &IsKind<Annots::Sound>},
        {Annot::e_redact, &IsKind<Annots::Redaction>},
    };
    for (const Case& c : cases) {
        const auto kind = Annots::CreateAnnot(d.get(), c.type);
        EXPECT_TRUE(c.is_kind(kind.get())) << c.type;
    }
    for (int plain : std::initializer_list<int>{Annot::e_printer_mark, Annot::e_trap_net,
                                                Annot::e_3d, Annot::e_unknown, 99}) {
        const auto kind = Annots::CreateAnnot(d.get(), plain);
        EXPECT_EQ(dynamic_cast<Annots::Markup*>(kind.get()), nullptr) << plain;
    }
    EXPECT_NE(
        dynamic_cast<Annots::Polygon*>(Annots::CreateAnnotForSubtype("Polygon", d.get()).get()),
        nullptr);
}

TEST(AnnotRefresh, FallsBackToAnEmptyFormExceptForLinks)
{
    AnnotDoc popup("<< /Subtype /Popup /Rect [10 20 110 40] >>");
    EXPECT_EQ(Generate(popup), "0 0 m\nn\n");
    EXPECT_EQ(popup.Numbers("BBox", popup.annot().GetAppearance()), (Numbers{10, 20, 110, 40}));
    EXPECT_EQ(popup.annot().GetAppearance()->FindObj("Matrix"), nullptr);
    EXPECT_STREQ(popup.annot().GetAppearance()->FindObj("Subtype")->GetName(), "Form");

    AnnotDoc link("<< /Subtype /Link /Rect [0 0 100 20] /Border [0 0 0] >>");
    EXPECT_EQ(Generate(link), "");
    EXPECT_EQ(link.annot().GetAppearance(), nullptr);
    // A width below 0 is no border either.
    AnnotDoc below("<< /Subtype /Link /Rect [0 0 100 20] /C [1 0 0] /BS << /W -1 >> >>");
    EXPECT_EQ(Generate(below), "");
    EXPECT_EQ(below.annot().GetAppearance(), nullptr);

    // An Ink without paths draws nothing of its own and gets the empty form.
    AnnotDoc ink("<< /Subtype /Ink /Rect [0 0 10 10] >>");
    EXPECT_EQ(Generate(ink), "0 0 m\nn\n");

    AnnotDoc none("<< /Rect [0 0 10 10] >>");
    ExpectError([&] { Annot::RefreshAppearance(none.annot()); },
                "The dictionary does not contain required key: Subtype");
    Annot::RefreshAppearance(Annot());  // an invalid handle: nothing
}

TEST(AnnotRefresh, ThePageRendererDrawsAnnotationsWithoutAppearance)
{
    const auto doc = mvn::test::OnePageDoc(
        "/MediaBox [0 0 20 20] /Annots [<< /Type /Annot /Subtype /Square /Rect [2 2 18 18] "
        "/C [1 0 0] /IC [1 0 0] >>]");
    mvn::PDF::Page page = *doc->GetPageIterator(1);
    mvn::PDF::PDFDraw draw(72);
    int w = 0, h = 0, stride = 0;
    double dpi = 0;
    const std::uint8_t* p = draw.GetBitmap(page, mvn::PDF::PDFDraw::e_rgb, w, h, stride, dpi);
    const std::uint8_t* centre = p + 10 * stride + 10 * 3;
    EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2]}), (std::vector<int>{255, 0, 0}));
    const std::uint8_t* corner = p;
    EXPECT_EQ(corner[1], 255);
    // Drawing leaves the document without unsaved changes.
    EXPECT_FALSE(doc->GetSDFDoc()->IsModified());
}

// The red, green and blue of the pixel at (x, y) in points from the lower left of a page
// `height` high, drawn at 72 dpi.
std::vector<int> PixelAt(mvn::PDF::PDFDoc& doc, int x, int y, int height)
{
    mvn::PDF::Page page = *doc.GetPageIterator(1);
    mvn::PDF::PDFDraw draw(72);
    int w = 0, h = 0, stride = 0;
    double dpi = 0;
    const std::uint8_t* p = draw.GetBitmap(page, mvn::PDF::PDFDraw::e_rgb, w, h, stride, dpi);
    const std::uint8_t* at = p + (height - 1 - y) * stride + x * 3;
    return {at[0], at[1], at[2]};
}

TEST(AnnotRefresh, ThePageRendererDrawsWhereTheKindsPlaceTheirAppearances)
{
    const std::vector<int> white{255, 255, 255};
    struct Case {
        const char* what;
        const char* annot;
        int x, y;  // a point the appearance must cover
    };
    const Case cases[] = {
        // The rectangle lies off the page; the quad is on it.
        {"highlight",
         "/Subtype /Highlight /Rect [300 0 301 1] /C [1 0 0] "
         "/QuadPoints [20 90 60 90 20 70 60 70]",
         40, 80},
        // A note whose rectangle is a point gets the icon's own size from that corner.
        {"note", "/Subtype /Text /Rect [100 90 101 91] /C [0 0 1]", 104, 86},
        // A check box whose on state is named "1" is drawn checked: the foot of the mark.
        {"check box", "/Subtype /Widget /FT /Btn /T (c) /Rect [140 60 180 100] /AS /1 /V /1", 160,
         69},
    };
    for (const Case& c : cases) {
        const auto doc = mvn::test::OnePageDoc(
            std::string("/MediaBox [0 0 200 100] /Annots [<< /Type /Annot ") + c.annot + " >>]");
        EXPECT_NE(PixelAt(*doc, c.x, c.y, 100), white) << c.what;
    }
}

// --- Markup ---------------------------------------------------------------------------------

TEST(Markup, ContentRectangleAndItsUpkeep)
{
    struct Case {
        const char* dict;
        Numbers content;
    };
    const Case cases[] = {
        {"<< /Rect [0 0 100 100] /RD [10 20 30 40] >>", {10, 20, 70, 60}},
        {"<< /Rect [0 0 100 100] /RD [60 0 60 0] >>", {40, 0, 60, 100}},
        {"<< /Rect [0 0 100 100] >>", {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        const auto d = ParseObj(c.dict);
        EXPECT_EQ(Corners(Annots::Markup(d.get()).GetContentRect()), c.content) << c.dict;
    }

    // A content rectangle partly outside grows "Rect" first; "RD" is zero on grown sides.
    const auto grow = ParseObj("<< /Rect [0 0 100 100] >>");
    Annots::Markup g(grow.get());
    g.SetContentRect(Rect(10, 10, 150, 90));
    EXPECT_EQ(Corners(g.GetRect()), (Numbers{0, 0, 150, 100}));
    EXPECT_EQ(Corners(Rect(grow->FindObj("RD"))), (Numbers{10, 10, 0, 10}));

    // Moving carries "RD" proportionally; without "RD" none is written.
    const auto move = ParseObj("<< /Rect [0 0 100 100] /RD [10 10 10 10] >>");
    Annots::Markup(move.get()).ChangeRectImpl(Rect(0, 0, 200, 200));
    EXPECT_EQ(Corners(Rect(move->FindObj("RD"))), (Numbers{20, 20, 20, 20}));
    const auto plain = ParseObj("<< /Rect [0 0 100 100] >>");
    Annots::Markup(plain.get()).ChangeRectImpl(Rect(0, 0, 200, 200));
    EXPECT_EQ(plain->FindObj("RD"), nullptr);

    // A coordinate that is not a finite number never fits: nothing changes.
    const auto nan = ParseObj("<< /Rect [0 0 100 100] /RD [1 1 1 1] >>");
    Annots::Markup n(nan.get());
    n.SetContentRect(Rect(std::numeric_limits<double>::quiet_NaN(), 0, 10, 10));
    n.SetContentRect(Rect(0, 0, std::numeric_limits<double>::infinity(), 10));
    EXPECT_EQ(Corners(n.GetRect()), (Numbers{0, 0, 100, 100}));
    EXPECT_EQ(Corners(Rect(nan->FindObj("RD"))), (Numbers{1, 1, 1, 1}));
}

TEST(Markup, OpacityAndInteriorColour)
{
    const auto none = ParseObj("<< /IC [] >>");
    const Annots::Markup a(none.get());
    EXPECT_EQ(a.GetOpacity(), 1);
    EXPECT_EQ(a.GetInteriorColorCompNum(), 0);
    EXPECT_EQ(a.GetInteriorColor().Get(3), 0);
    EXPECT_EQ(a.GetInteriorColorSpace().GetType(), mvn::PDF::ColorSpace::e_device_cmyk);
    const auto set = ParseObj("<< /CA 0 /IC [0.5] >>");
    const Annots::Markup b(set.get());
    EXPECT_EQ(b.GetOpacity(), 0);
    EXPECT_EQ(b.GetInteriorColorSpace().GetType(), mvn::PDF::ColorSpace::e_device_gray);
}

// --- Text markup ----------------------------------------------------------------------------

TEST(TextMarkup, QuadsReadInFixedOrderAndWritten)
{
    const auto none = ParseObj("<< /Rect [0 0 50 10] >>");
    const Annots::TextMarkup a(none.get());
    EXPECT_EQ(a.GetQuadPointCount(), 1);
    EXPECT_EQ(QuadNumbers(a.GetQuadPoint(0)), (Numbers{0, 0, 50, 0, 50, 10, 0, 10}));

    const auto z = ParseObj("<< /QuadPoints [0 10 50 10 0 0 50 0 1 2 3 4] >>");
    const Annots::TextMarkup b(z.get());
    EXPECT_EQ(b.GetQuadPointCount(), 1);
    EXPECT_EQ(QuadNumbers(b.GetQuadPoint(0)), (Numbers{0, 0, 50, 0, 50, 10, 0, 10}));
    ExpectError([&] { b.GetQuadPoint(1); }, "index out of bounds.", "false");
    const auto ccw = ParseObj("<< /QuadPoints [0 0 50 0 50 10 0 10] >>");
    EXPECT_EQ(QuadNumbers(Annots::TextMarkup(ccw.get()).GetQuadPoint(0)),
              (Numbers{0, 0, 50, 0, 50, 10, 0, 10}));

    const auto empty = ParseObj("<< /Rect [0 0 1 1] >>");
    Annots::TextMarkup c(empty.get());
    c.SetQuadPoint(2, QuadPoint(Rect(10, 10, 30, 20)));
    EXPECT_EQ(empty->FindObj("QuadPoints")->Size(), 24u);
    EXPECT_EQ(empty->FindObj("QuadPoints")->GetAt(15)->GetNumber(), 0);
    EXPECT_EQ(Corners(c.GetRect()), (Numbers{0, 0, 30, 20}));

    // Moving carries the quads.
    const auto move = ParseObj("<< /Rect [0 0 100 20] /QuadPoints [0 0 100 0 100 20 0 20] >>");
    Annots::TextMarkup m(move.get());
    m.ChangeRectImpl(Rect(0, 0, 200, 40));
    EXPECT_EQ(QuadNumbers(m.GetQuadPoint(0)), (Numbers{0, 0, 200, 0, 200, 40, 0, 40}));

    const auto invalid = ParseObj("[]");
    ExpectError([&] { Annots::TextMarkup(invalid.get()).GetQuadPointCount(); },
                "Operation on invalid object.", "this->IsValid()");
}

TEST(TextMarkup, Generators)
{
    const std::string quad = "/Rect [0 0 50 10] /QuadPoints [0 10 50 10 0 0 50 0]";
    struct Case {
        const char* subtype;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"Highlight", {"1 1 0 rg", "0 0 m\n0 0 l\n50 0 l\n50 10 l\n0 10 l\nh\nf"}},
        {"Underline", {"0 0 m\n50 0 l\nS"}},
        {"StrikeOut", {"0 5 m\n50 5 l\nS"}},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(std::string("<< /Subtype /") + c.subtype + " " + quad + " >>");
        const std::string text = Generate(doc);
        for (const std::string& part : c.parts) EXPECT_TRUE(Has(text, part)) << c.subtype << text;
    }
    // The highlight multiplies with the page.
    AnnotDoc hl("<< /Subtype /Highlight " + quad + " >>");
    Generate(hl);
    mvn::SDF::Obj* gs = hl.annot().GetAppearance()->FindObj("Resources")->FindObj("ExtGState");
    ASSERT_NE(gs, nullptr);
    EXPECT_STREQ(gs->DictBegin().Value()->FindObj("BM")->GetName(), "Multiply");
}

TEST(TextMarkup, TheAppearanceEnclosesTheQuads)
{
    // A rectangle that misses the quads grows to take them in: the appearance's box is the
    // rectangle, so what lies outside it would not be drawn.
    for (const char* kind : {"Highlight", "Underline", "StrikeOut", "Squiggly"}) {
        AnnotDoc doc(std::string("<< /Subtype /") + kind +
                     " /Rect [300 0 301 1] /QuadPoints [20 90 60 90 20 70 60 70] >>");
        Generate(doc);
        const Rect r = doc.annot().GetRect();
        EXPECT_TRUE(r.x1 <= 20 && r.y1 <= 70 && r.x2 >= 60 && r.y2 >= 90) << kind;
        EXPECT_EQ(doc.Numbers("BBox", doc.annot().GetAppearance()), Corners(r)) << kind;
    }
}

TEST(TextMarkup, SquigglyWaves)
{
    struct Case {
        const char* quads;
        std::size_t curves;
    };
    const Case cases[] = {
        {"[0 10 50 10 0 0 50 0]", 25},
        {"[0 10 3 10 0 0 3 0]", 2},
        // No height: the bottom edge alone.
        {"[0 0 50 0 50 0 0 0]", 0},
        // Almost no height over a long edge: the wave count is capped.
        {"[0 0.0001 1000000 0.0001 0 0 1000000 0]", 4096},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(std::string("<< /Subtype /Squiggly /Rect [0 0 50 10] /QuadPoints ") + c.quads +
                     " >>");
        const std::string text = Generate(doc);
        EXPECT_EQ(Count(text, " c\n"), c.curves) << c.quads;
        if (c.curves == 0) {
            EXPECT_TRUE(Has(text, "0 0 m\n50 0 l\nS")) << text;
        }
    }
    // The wave of a 50 by 10 quad ends at the quad's lower right corner.
    AnnotDoc doc("<< /Subtype /Squiggly /Rect [0 0 50 10] /QuadPoints [0 10 50 10 0 0 50 0] >>");
    EXPECT_TRUE(Has(Generate(doc), " 50 0 c\nS"));
}

// --- Square and circle ----------------------------------------------------------------------

TEST(SquareCircle, BordersFitInsideOrGrowTheRectangle)
{
    struct Case {
        const char* dict;
        std::vector<std::string> parts;
        Numbers rect;
    };
    const Case cases[] = {
        {"<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BS << /W 2 >> >>",
         {"1 1 98 48 re\nh\nS"},
         {0, 0, 100, 50}},
        {"<< /Subtype /Square /Rect [0 0 1 1] /C [1 0 0] /BS << /W 2 >> >>",
         {"0 0 1 1 re"},
         {-1, -1, 2, 2}},
        {"<< /Subtype /Square /Rect [0 0 100 50] /RD [5 5 5 5] /IC [0 0 1] >>",
         {"0 0 1 rg", "5 5 90 40 re\nh\nf"},
         {0, 0, 100, 50}},
        {"<< /Subtype /Square /Rect [0 0 100 50] /C [0] /IC [1] /BS << /S /D /D [3 2] >> /CA 0.5 "
         ">>",
         {"[3 2 ] 0 d", "/G0 gs", "B"},
         {0, 0, 100, 50}},
        {"<< /Subtype /Square /Rect [0 0 100 50] >>", {"re\nh\nn"}, {0, 0, 100, 50}},
        {"<< /Subtype /Circle /Rect [0 0 100 50] /C [1 0 0] >>",
         {"99.5 25 m", "50.0 49.5 c", "h\nS"},
         {0, 0, 100, 50}},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(c.dict);
        const std::string text = Generate(doc);
        for (const std::string& part : c.parts) EXPECT_TRUE(Has(text, part)) << c.dict << text;
        EXPECT_EQ(doc.Numbers("Rect"), c.rect) << c.dict;
        EXPECT_EQ(doc.Numbers("BBox", doc.annot().GetAppearance()), c.rect) << c.dict;
    }
}

// --- Line endings, lines, polylines and polygons ----------------------------------------------

// Every kind that strokes a border is dashed only by a dashed border: the style "D" in "BS"
// (with its dash array, or dashes of 3 without one) or a dash array in "Border". A dash array
// in "BS" beside any other style, or none, is solid.
TEST(Borders, DashedOnlyByADashedStyle)
{
    mvn::test::UseStandardFonts();
    const char* const kinds[] = {
        "/Subtype /Square /Rect [10 10 90 70] /C [1 0 0]",
        "/Subtype /Circle /Rect [10 10 90 70] /C [1 0 0]",
        "/Subtype /Line /Rect [10 10 90 70] /L [15 40 85 40] /C [1 0 0]",
        "/Subtype /Polygon /Rect [10 10 90 70] /Vertices [15 15 50 65 85 15] /C [1 0 0]",
        "/Subtype /PolyLine /Rect [10 10 90 70] /Vertices [15 15 50 65 85 15] /C [1 0 0]",
        "/Subtype /Ink /Rect [10 10 90 70] /InkList [[15 15 50 65 85 15]] /C [1 0 0]",
        "/Subtype /FreeText /Rect [10 10 90 70] /DA (/Helv 10 Tf 0 g) /Contents (Hi)",
        "/Subtype /FreeText /Rect [10 10 90 70] /DA (/Helv 10 Tf 0 g) /Contents (Hi) /IT "
        "/FreeTextCallout /CL [0 0 5 5 10 10]",
        "/Subtype /Link /Rect [10 10 90 70] /C [1 0 0]",
        "/Subtype /Widget /FT /Tx /T (t) /Rect [10 10 90 70] /MK << /BC [1 0 0] >>",
    };
    const struct {
        const char* border;
        const char* dash;  // the dash operator written, or none: solid
    } borders[] = {
        {"/BS << /W 2 /D [6 3] >>", nullptr},
        {"/BS << /W 2 /D [3] >>", nullptr},
        {"/BS << /W 2 /S /S /D [6 3] >>", nullptr},
        {"/BS << /W 2 /S /B /D [6 3] >>", nullptr},
        {"/BS << /W 2 /S /I /D [6 3] >>", nullptr},
        {"/BS << /W 2 /S /U /D [6 3] >>", nullptr},
        {"/BS << /W 2 /S /D /D [6 3] >>", "[6 3 ] 0 d"},
        {"/BS << /W 2 /S /D >>", "[3 ] 0 d"},
        {"/Border [0 0 2 [6 3]]", "[6 3 ] 0 d"},
        {"/Border [0 0 2]", nullptr},
    };
    for (const char* kind : kinds) {
        for (const auto& b : borders) {
            SCOPED_TRACE(std::string(kind) + " " + b.border);
            AnnotDoc doc(std::string("<< ") + kind + " " + b.border + " >>");
            const std::string text = Generate(doc);
            ASSERT_TRUE(Has(text, " w\n")) << text;
            if (b.dash)
                EXPECT_TRUE(Has(text, b.dash)) << text;
            else
                EXPECT_FALSE(Has(text, "] 0 d")) << text;
        }
    }
}

TEST(LineEnding, SizesAndShapes)
{
    AnnotDoc doc("<< /Subtype /Square /Rect [0 0 1 1] >>");
    auto draw = [&](Point p1, Point p2, double w, int style, bool fill) {
        mvn::PDF::ElementWriter writer;
        mvn::PDF::ElementBuilder builder;
        writer.Begin(*doc.doc);
        const Rect box = Annots::DrawLineWithEnding(p1, p2, w, builder, style, fill, writer);
        std::string text = mvn::test::StreamText(writer.End());
        std::replace(text.begin(), text.end(), '\r', '\n');
        return std::make_pair(box, text);
    };
    // Open arrow barbs of size 7 at 30 degrees: 100 - 7 cos 30 and 7 sin 30.
    const auto arrow = draw(Point(0, 0), Point(100, 0), 1, Annots::e_open_arrow, false);
    EXPECT_TRUE(Has(arrow.second, "0 0 m\n100 0 l\n93.9378 -3.5 m\n100 0 l\n93.9378 3.5 l\nS"))
        << arrow.second;
    EXPECT_TRUE(arrow.first.Contains(93.9378, 3.5) && arrow.first.Contains(0, 0));
    // Short segments cap the size at 0.7 of their length: a square of side 3.5.
    const auto square = draw(Point(0, 0), Point(5, 0), 1, Annots::e_square, true);
    EXPECT_TRUE(Has(square.second, "1.5 -1.75 l\n5.0 -1.75 l\n5.0 1.75 l\n1.5 1.75 l"))
        << square.second;
    EXPECT_TRUE(Has(square.second, "\nB")) << square.second;
    // Circles: radius 3 w + 1 touching the end, a stem written first.
    const auto circle = draw(Point(0, 0), Point(100, 0), 1, Annots::e_circle, true);
    EXPECT_TRUE(Has(circle.second, "0 0 m\n92.0 ")) << circle.second;
    EXPECT_TRUE(Has(circle.second, "96 4.0 c")) << circle.second;
    // None: the bare segment; open shapes are never filled.
    const auto none = draw(Point(0, 0), Point(10, 0), 1, Annots::e_none, true);
    EXPECT_EQ(none.second, "0 0 m\n10 0 l\nS\n");
    const auto butt = draw(Point(0, 0), Point(10, 0), 1, Annots::e_butt, true);
    EXPECT_TRUE(Has(butt.second, "\nS\n")) << butt.second;
    // A zero-length segment draws without dividing by zero.
    const auto zero = draw(Point(5, 5), Point(5, 5), 1, Annots::e_closed_arrow, true);
    EXPECT_TRUE(std::isfinite(zero.first.x1));
}

TEST(Line, AppearanceHalvesEndingsLeadersAndCaption)
{
    mvn::test::UseStandardFonts();
    AnnotDoc plain("<< /Subtype /Line /Rect [0 0 120 20] /L [10 10 110 10] /C [1 0 0] >>");
    const std::string text = Generate(plain);
    EXPECT_TRUE(Has(text, "60 10 m\n10 10 l\nS\n60 10 m\n110 10 l\nS")) << text;

    AnnotDoc ends(
        "<< /Subtype /Line /Rect [0 0 120 20] /L [10 10 110 10] /C [1 0 0] "
        "/LE [/OpenArrow /ClosedArrow] /IC [0 0 1] >>");
    const std::string arrows = Generate(ends);
    EXPECT_TRUE(Has(arrows, "0 0 1 rg")) << arrows;
    EXPECT_TRUE(Has(arrows, "103.938 6.5 l\n110 10 l\n103.938 13.5 l")) << arrows;
    EXPECT_TRUE(Has(arrows, "\nB")) << arrows;

    AnnotDoc leaders("<< /Subtype /Line /Rect [0 0 120 20] /L [10 10 110 10] /C [1 0 0] /LL 20 >>");
    const std::string lead = Generate(leaders);
    EXPECT_TRUE(Has(lead, "10.0 -10.0 m\n10 10 l\n110.0 -10.0 m\n110 10 l\nS")) << lead;

    AnnotDoc caption(
        "<< /Subtype /Line /Rect [0 0 120 20] /L [10 10 110 10] /C [1 0 0] "
        "/Cap true /CP /Inline /Contents (abc) >>");
    const std::string cap = Generate(caption);
    EXPECT_TRUE(Has(cap, "(abc) Tj")) << cap;
    EXPECT_FALSE(Has(cap, "60 10 m")) << cap;  // a gap in the middle of the line

    AnnotDoc colourless("<< /Subtype /Line /Rect [0 0 120 20] /L [10 10 110 10] >>");
    EXPECT_EQ(Generate(colourless), "0 0 m\nn\n");
}

TEST(Line, CaptionShowsTabsAsBlanksAndOtherControlCharactersAsNothing)
{
    mvn::test::UseStandardFonts();
    // The caption is measured and written as the text shows: the line's gap and the run are those
    // of the same text with the TAB and the form feed as blanks and the bell left out.
    struct Case {
        const char* controls;
        const char* shown;
    };
    const Case cases[] = {
        {"(A\\tB\\014C\\007)", "(A B C)"},
        {"<FEFF0041000900420007>", "(A B)"},
    };
    const auto line = [](const char* contents, const char* position) {
        return std::string(
                   "<< /Subtype /Line /Rect [0 0 120 40] /L [10 10 110 10] /C [1 0 0] /Cap true "
                   "/CP /") +
               position + " /Contents " + contents + " >>";
    };
    for (const Case& c : cases) {
        for (const char* position : {"Inline", "Top"}) {
            SCOPED_TRACE(std::string(c.controls) + " " + position);
            AnnotDoc controls(line(c.controls, position));
            AnnotDoc shown(line(c.shown, position));
            EXPECT_EQ(Generate(controls), Generate(shown));
            EXPECT_EQ(AnnotDoc::Numbers(controls.dict, "Rect"),
                      AnnotDoc::Numbers(shown.dict, "Rect"));
        }
    }
}

// A caption is written in the codes of its font, as it was measured: a character of the font's
// encoding beyond ASCII is its code, not escape text.
TEST(Line, CaptionIsWrittenInTheFontsCodes)
{
    mvn::test::UseStandardFonts();
    struct Case {
        const char* contents;
        const char* run;  // the caption's text run as written
    };
    const Case cases[] = {
        {"(abc)", "(abc) Tj"},
        {"(Zur\\374ck)", "(Zur\\374ck) Tj"},
        {"<FEFF005A0075007200FC0063006B>", "(Zur\\374ck) Tj"},
        // A middle dot and a dagger of the document encoding: WinAnsi 183 and 134.
        {"(\\267\\201)", "(\\267\\206) Tj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        AnnotDoc doc(std::string("<< /Subtype /Line /Rect [0 0 120 40] /L [10 10 110 10] "
                                 "/C [1 0 0] /Cap true /Contents ") +
                     c.contents + " >>");
        const std::string text = Generate(doc);
        EXPECT_TRUE(Has(text, c.run)) << text;
        EXPECT_FALSE(Has(text, "\\U")) << text;
    }
}

TEST(Line, Points)
{
    const auto none = ParseObj("<< /Rect [0 0 1 1] >>");
    Annots::Line a(none.get());
    EXPECT_EQ(a.GetStartPoint().x, -1);
    ExpectError([&] { a.GetEndPoint(); },
                "Line annotation does not have a correct L entry, which is required.", "false");
    // A line annotation without "L" gets one on construction.
    const auto line = ParseObj("<< /Subtype /Line /Rect [5 5 10 10] >>");
    Annots::Line b(line.get());
    EXPECT_EQ(AnnotDoc::Numbers(line.get(), "L"), (Numbers{0, 0, 0, 0}));
    EXPECT_EQ(Corners(b.GetRect()), (Numbers{0, 0, 10, 10}));
    // A short "L" keeps its start point.
    const auto short_l = ParseObj("<< /Rect [0 0 1 1] /L [3 4 5] >>");
    Annots::Line(short_l.get()).SetEndPoint(Point(7, 8));
    EXPECT_EQ(AnnotDoc::Numbers(short_l.get(), "L"), (Numbers{3, 4, 7, 8}));
    // Moving carries both points.
    const auto move = ParseObj("<< /Rect [0 0 100 100] /L [0 0 100 50] >>");
    Annots::Line m(move.get());
    m.ChangeRectImpl(Rect(0, 0, 200, 200));
    EXPECT_EQ(AnnotDoc::Numbers(move.get(), "L"), (Numbers{0, 0, 200, 100}));
}

TEST(PolyLine, ChainsOutlinesAndVertices)
{
    AnnotDoc two(
        "<< /Subtype /PolyLine /Rect [0 0 100 10] /Vertices [0 0 100 0] /C [0 0 1] "
        "/LE [/None /OpenArrow] >>");
    const std::string halves = Generate(two);
    EXPECT_TRUE(Has(halves, "50 0 m\n0 0 l\nS\n50 0 m\n100 0 l\n")) << halves;

    AnnotDoc five(
        "<< /Subtype /PolyLine /Rect [0 0 100 100] /Vertices [0 0 10 10 20 0 30 10 40 0] "
        "/C [0 0 1] /IC [1 0 0] /LE [/None /ClosedArrow] >>");
    const std::string chain = Generate(five);
    EXPECT_TRUE(Has(chain, "10 10 m\n0 0 l\nS")) << chain;
    EXPECT_TRUE(Has(chain, "10 10 m\n20 0 l\n30 10 l\nS")) << chain;  // the middle, unfilled

    AnnotDoc polygon(
        "<< /Subtype /Polygon /Rect [0 0 100 100] /Vertices [0 0 50 100 100 0] "
        "/IC [0 1 0] >>");
    const std::string outline = Generate(polygon);
    EXPECT_TRUE(Has(outline, "0 0 m\n50 100 l\n100 0 l\nh\nf")) << outline;

    const auto v = ParseObj("<< /Rect [0 0 1 1] /Vertices [0 0 1 1] >>");
    Annots::PolyLine p(v.get());
    ExpectError([&] { p.GetVertex(2); }, "PolyLine::GetVertex(): vertex index out of bounds.",
                "false");
    p.SetVertex(3, Point(5, 6));
    EXPECT_EQ(AnnotDoc::Numbers(v.get(), "Vertices"), (Numbers{0, 0, 1, 1, 0, 0, 5, 6}));

    const auto thin = ParseObj("<< /Rect [0 0 100 100] /Vertices [0 0 100 100] /BS << /W 2 >> >>");
    Annots::PolyLine t(thin.get());
    t.ChangeRectImpl(Rect(0, 0, 100, 1));
    EXPECT_EQ(t.GetBorderStyle().width, 0);
}

// --- Ink, caret, redaction --------------------------------------------------------------------

TEST(InkCaretRedaction, Appearances)
{
    AnnotDoc ink(
        "<< /Subtype /Ink /Rect [15 15 16 16] /InkList [[10 10 20 20 30 10]] "
        "/BS << /W 2 >> /C [0 0 1] >>");
    const std::string strokes = Generate(ink);
    EXPECT_TRUE(Has(strokes, "10 10 m\n20 20 l\n30 10 l\nS")) << strokes;
    EXPECT_EQ(ink.Numbers("Rect"), (Numbers{9, 9, 31, 21}));
    AnnotDoc invisible("<< /Subtype /Ink /Rect [0 0 40 40] /InkList [[10 10 20 20]] >>");
    EXPECT_TRUE(Has(Generate(invisible), "10 10 m\n20 20 l\nn"));

    const auto empty = ParseObj("<< /Rect [0 0 1 1] >>");
    Annots::Ink(empty.get()).SetPoint(2, 1, Point(5, 6));
    mvn::SDF::Obj* list = empty->FindObj("InkList");
    ASSERT_EQ(list->Size(), 3u);
    EXPECT_EQ(list->GetAt(0)->Size(), 0u);
    EXPECT_EQ(list->GetAt(2)->Size(), 4u);
    EXPECT_EQ(Corners(Annot(empty.get()).GetRect()), (Numbers{0, 0, 5, 6}));

    AnnotDoc caret("<< /Subtype /Caret /Rect [100 100 101 110] >>");
    Generate(caret);
    EXPECT_EQ(caret.Numbers("Rect"), (Numbers{98, 98, 103, 112}));
    EXPECT_EQ(caret.Numbers("RD"), (Numbers{0.5, 0.5, 0.5, 0.5}));
    AnnotDoc para("<< /Subtype /Caret /Rect [100 100 110 110] /Sy /P >>");
    Generate(para);
    EXPECT_EQ(para.Numbers("Rect"), (Numbers{100, 85, 120, 110}));

    AnnotDoc redact("<< /Subtype /Redact /Rect [0 0 10 10] >>");
    const std::string box = Generate(redact);
    EXPECT_TRUE(Has(box, "1 0 0 RG\n0 0 0 rg")) << box;
    EXPECT_TRUE(Has(box, "0.5 0.5 9 9 re\nh\nB")) << box;
    mvn::SDF::Obj* gs = redact.annot().GetAppearance()->FindObj("Resources")->FindObj("ExtGState");
    EXPECT_EQ(gs->DictBegin().Value()->FindObj("ca")->GetNumber(), 0.5);
}

// --- Links ----------------------------------------------------------------------------------

TEST(Link, BordersAndQuads)
{
    AnnotDoc box("<< /Subtype /Link /Rect [0 0 100 20] /Border [0 0 2] >>");
    EXPECT_TRUE(Has(Generate(box), "2 w\n1 1 m\n99 1 l\n99 19 l\n1 19 l\nh\nS"));
    EXPECT_EQ(box.Numbers("Rect"), (Numbers{0, 0, 100, 20}));

    AnnotDoc under("<< /Subtype /Link /Rect [0 0 100 20] /BS << /S /U /W 1 >> >>");
    EXPECT_TRUE(Has(Generate(under), "0.5 0.5 m\n99.5 0.5 l\nh\nS"));

    AnnotDoc two(
        "<< /Subtype /Link /Rect [0 0 10 10] /QuadPoints "
        "[0 0 50 0 50 10 0 10 0 20 60 20 60 30 0 30] >>");
    const std::string quads = Generate(two);
    EXPECT_EQ(Count(quads, "h\nS"), 2u);
    EXPECT_EQ(two.Numbers("Rect"), (Numbers{-0.5, -0.5, 60.5, 30.5}));

    const auto move = ParseObj(
        "<< /Rect [0 0 100 20] /Border [0 0 2] "
        "/QuadPoints [1 1 99 1 99 19 1 19] >>");
    Annots::Link m(move.get());
    m.ChangeRectImpl(Rect(0, 0, 200, 40));
    const Numbers moved = QuadNumbers(m.GetQuadPoint(0));
    const Numbers expected{1, 1, 199, 1, 199, 39, 1, 39};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(moved[i], expected[i], 1e-9) << i;
    m.ChangeRectImpl(Rect(0, 0, 1, 1));
    EXPECT_EQ(m.GetBorderStyle().width, 0);
}

// --- Icons and stamps -----------------------------------------------------------------------

TEST(Icons, StreamsColoursAndNames)
{
    struct Case {
        const char* dict;
        std::string starts;
    };
    const Case cases[] = {
        {"<< /Subtype /Text /Rect [0 0 30 30] >>", "1 1 1 rg 0 G 0 i 0.61 w 4 M 0 j 0 J []0 d"},
        {"<< /Subtype /Text /Name /Star /C [1 0 0] >>", "1 0 0 rg 0 G 0 i 0.61 w"},
        {"<< /Subtype /Text /Name /Insert /C [1 0.5 0] >>",
         "1 0.5 0 rg 0 G 0 i 0.59 w 4 M 0 j 0 J []0 d  10.01 0.33 m 0.54 0.33 l 5.27 8.35 l "
         "10.01 16.36 l 14.74 8.35 l 19.47 0.33 l 10.01 0.33 l h B "},
        {"<< /Subtype /Text /Name /Help >>", "1 1 1 rg  0 G 0 i 0.59 w 4 M 1 j 0 J []0 d"},
        {"<< /Subtype /FileAttachment /Name /Graph /C [0 1 0] >>",
         "1 1 1 rg 0 G 0 i 0.39 w 4 M 1 j 0 J []0 d"},
        {"<< /Subtype /FileAttachment >>", "1 1 1 rg 0 G 0 i 0.61 w 4 M 1 j 0 J []0 d"},
        {"<< /Subtype /FileAttachment /Name /Tag >>", "1 1 1 rg 0 i"},
        {"<< /Subtype /Sound /Name /Mic >>", "1 1 1 rg 0 G 0 i 0.59 w 4 M 1 j 0 J []0 d"},
        {"<< /Subtype /Sound /Name /Foo >>", "0 G 0 i 0.59 w 4 M 0 j 1 J []0 d"},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(c.dict);
        const std::string text = Generate(doc);
        EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << c.dict;
        EXPECT_EQ(doc.Numbers("BBox", doc.annot().GetAppearance()), (Numbers{0, 0, 20, 20}));
    }
    // The graph's coloured bars come after its fixed frame.
    AnnotDoc graph("<< /Subtype /FileAttachment /Name /Graph /C [0 1 0] >>");
    const std::string g = Generate(graph);
    EXPECT_GT(g.find("0 1 0 rg "), g.find("0 g "));

    AnnotDoc foo("<< /Subtype /FileAttachment /Name /Foo >>");
    ExpectError([&] { Annot::RefreshAppearance(foo.annot()); }, "invalid enum value", "false");

    // Refreshing twice rewrites the same stream.
    AnnotDoc twice("<< /Subtype /Text >>");
    Generate(twice);
    mvn::SDF::Obj* first = twice.annot().GetAppearance();
    Annots::Text(twice.dict).RefreshAppearanceImpl();
    EXPECT_EQ(twice.annot().GetAppearance(), first);
}

TEST(Icons, ARectangleTooSmallForTheIconBecomesItsBox)
{
    struct Case {
        const char* dict;
        Numbers rect;
    };
    const Case cases[] = {
        // The icon's box hangs from the upper left corner.
        {"<< /Subtype /Text /Rect [100 90 101 91] >>", {100, 71, 120, 91}},
        {"<< /Subtype /FileAttachment /Rect [0 0 30 5] >>", {0, -15, 20, 5}},
        {"<< /Subtype /Sound /Rect [10 10 15 40] >>", {10, 20, 30, 40}},
        // A rectangle that holds the icon keeps its size: the icon is scaled onto it.
        {"<< /Subtype /Text /Rect [0 0 30 40] >>", {0, 0, 30, 40}},
        {"<< /Subtype /Text /Rect [0 0 20 20] >>", {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(c.dict);
        Generate(doc);
        EXPECT_EQ(doc.Numbers("Rect"), c.rect) << c.dict;
        EXPECT_EQ(doc.Numbers("BBox", doc.annot().GetAppearance()), (Numbers{0, 0, 20, 20}));
    }
}

TEST(RubberStamp, NamesColoursAndSize)
{
    mvn::test::UseStandardFonts();
    struct Case {
        const char* name;
        const char* text;
    };
    const Case words[] = {{"NotForPublicRelease", "NOT FOR PUBLIC RELEASE"},
                          {"AsIs", "AS IS"},
                          {"MyStamp", "MY STAMP"},
                          {"", ""}};
    for (const Case& c : words) EXPECT_EQ(Annots::StampText(c.name), c.text);

    AnnotDoc approved("<< /Subtype /Stamp /Rect [0 0 10 10] /Name /Approved /CA 0.8 >>");
    const std::string text = Generate(approved);
    EXPECT_EQ(approved.Numbers("Rect"), (Numbers{0, 0, 40, 15}));
    EXPECT_TRUE(Has(text, "(APPROVED) Tj")) << text;
    EXPECT_TRUE(Has(text, "0.843137 0.941176 0.784314 rg")) << text;  // green

    AnnotDoc draft("<< /Subtype /Stamp /Rect [0 0 100 30] >>");
    const std::string d = Generate(draft);
    EXPECT_TRUE(Has(d, "(DRAFT) Tj")) << d;
    EXPECT_TRUE(Has(d, "1 0.588235 0.705882 rg")) << d;  // red family

    // A stamp box with no room (an empty name on a rectangle of no width) ends its fit and
    // draws no text.
    AnnotDoc empty("<< /Subtype /Stamp /Rect [0 0 0 0] /Name / >>");
    EXPECT_FALSE(Has(Generate(empty), "Tj"));

    // A custom stamp keeps its own drawing.
    AnnotDoc custom("<< /Subtype /Stamp /Rect [0 0 10 10] /Name /Mine /AP << /N 5 0 R >> >>",
                    {"<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 3 >>\nstream\n"
                     "0 g\nendstream"});
    EXPECT_EQ(Generate(custom), "0 g");
}

// --- Free text ------------------------------------------------------------------------------

TEST(FreeText, WordsAndLayout)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"Hello world", {"Hello ", "world"}},
        {"a, b.c", {"a, ", "b.", "c"}},
        {"one\ntwo", {"one\n", "two"}},
        {"one\rtwo", {"one\r", "two"}},
        {"one\r\ntwo", {"one\r\n", "two"}},
        {"a\r\rb", {"a\r", "\r", "b"}},
        {"a\n\r\nb", {"a\n", "\r\n", "b"}},
        // A CR LF after a break goes whole with it, as the LF alone does.
        {"a.\r\nb", {"a.\r\n", "b"}},
        {"a,\r\nb", {"a,\r\n", "b"}},
        {"a \r\nb", {"a \r\n", "b"}},
        {"a.\r\n", {"a.\r\n"}},
        {"a.\r\n\r\nb", {"a.\r\n", "\r\n", "b"}},
        {"a.\r\r\nb", {"a.\r", "\r\n", "b"}},
        {"a.\rb", {"a.\r", "b"}},
        {"  lead", {"  ", "lead"}},
        {"end ", {"end "}},
        {"x  ", {"x  "}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const mvn::UString& p :
             Annots::SplitFreeTextWords(mvn::UString(c.text, mvn::UString::e_raw_bytes)))
            got.push_back(p.ConvertToAscii());
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(FreeText, Appearance)
{
    mvn::test::UseStandardFonts();
    const auto bare = ParseObj("<< /Subtype /FreeText >>");
    Annots::FreeText f(bare.get());
    EXPECT_EQ(mvn::test::StringText(bare->FindObj("DA")), " 1 0 0 RG 0 0 1 rg /Helv 12 Tf ");

    AnnotDoc empty("<< /Subtype /FreeText /Rect [0 0 100 40] >>");
    Annots::FreeText(empty.dict).RefreshAppearanceImpl();
    EXPECT_EQ(empty.annot().GetAppearance(), nullptr);

    // Size 0 is automatic: a short text at 12, one that never fits at the smallest size.
    AnnotDoc fits("<< /Subtype /FreeText /Rect [0 0 200 40] /Contents (Hi) /DA (/Helv 0 Tf) >>");
    EXPECT_TRUE(Has(Generate(fits), "12 Tf")) << fits.Content();
    std::string long_text;
    for (int i = 0; i < 200; ++i) long_text += "WWW ";
    AnnotDoc never("<< /Subtype /FreeText /Rect [0 0 40 20] /Contents (" + long_text +
                   ") /DA (/Helv 0 Tf) >>");
    EXPECT_TRUE(Has(Generate(never), "3.2768 Tf")) << never.Content();

    // The callout ends in its line ending at the start.
    AnnotDoc callout(
        "<< /Subtype /FreeText /Rect [0 0 200 100] /Contents (Callout) "
        "/IT /FreeTextCallout /CL [10 10 50 50 100 50] /LE /OpenArrow >>");
    const std::string c = Generate(callout);
    // The box is stroked in the fill colour of the default "DA" (blue), and the text is blue.
    EXPECT_TRUE(Has(c, "0 0 1 RG")) << c;
    EXPECT_EQ(FillBeforeText(c), "0 0 1 rg") << c;
    EXPECT_TRUE(Has(c, "100 50 m\n50 50 l\nS\n50 50 m\n10 10 l\n")) << c;

    // With border width 1 a content box 10 wide gets a box but no text.
    AnnotDoc narrow("<< /Subtype /FreeText /Rect [0 0 10 40] /Contents (x) /C [1 1 0] >>");
    const std::string n = Generate(narrow);
    EXPECT_TRUE(Has(n, " re\n")) << n;
    EXPECT_FALSE(Has(n, "Tj")) << n;
}

TEST(FreeText, DefaultAppearanceGivesTheSizeAndTheBoxColour)
{
    mvn::test::UseStandardFonts();
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The font is found in the annotation's own "DR"; its fill colour strokes the border.
    AnnotDoc found(
        "<< /Subtype /FreeText /Rect [0 0 200 40] /Contents (Hi) /DA (0 0 1 rg /F1 9 Tf) "
        "/DR << /Font << /F1 5 0 R >> >> >>",
        {font});
    std::string c = Generate(found);
    EXPECT_TRUE(Has(c, "0 0 1 RG")) << c;
    EXPECT_TRUE(Has(c, "9 Tf")) << c;
    // A "DA" that cannot be read is left out: size 12 and a black border.
    AnnotDoc broken(
        "<< /Subtype /FreeText /Rect [0 0 200 40] /Contents (Hi) /DA (0 0 1 rg /F1 9 Tf \\( x) "
        "/DR << /Font << /F1 5 0 R >> >> >>",
        {font});
    c = Generate(broken);
    EXPECT_FALSE(Has(c, "0 0 1 RG")) << c;
    EXPECT_TRUE(Has(c, "12 Tf")) << c;
    // Without a readable "DA" or a "TextColor" the text is red.
    EXPECT_EQ(FillBeforeText(c), "1 0 0 rg") << c;
}

TEST(FreeText, DefaultAppearanceGivesTheFontSizeAndColourOfTheText)
{
    mvn::test::UseStandardFonts();
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    struct Case {
        const char* what;
        std::string annot;
        bool form_font;  // the form's "DR" holds the font (object 5) as "Cour"
        const char* size;
        const char* fill;
        bool courier;  // drawn in the font of the resources, not the default font
    };
    const std::string box = "/Subtype /FreeText /Rect [0 0 200 40] /Contents (Hi) ";
    const Case cases[] = {
        {"the form's font", "<< " + box + "/DA (0 0 1 rg /Cour 9 Tf) >>", true, "/F0 9 Tf",
         "0 0 1 rg", true},
        // A name no resources hold keeps its size.
        {"a font found nowhere", "<< " + box + "/DA (0.5 g /Nowhere 9 Tf) >>", true, "/F0 9 Tf",
         "0.5 scn", false},
        {"a text colour", "<< " + box + "/DA (0 0 1 rg /Cour 9 Tf) /TextColor [0 1 0] >>", true,
         "/F0 9 Tf", "0 1 0 rg", true},
        {"no form", "<< " + box + "/DA (1 0 0 rg /Cour 7 Tf) >>", false, "/F0 7 Tf", "1 0 0 rg",
         false},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(c.annot, {font});
        if (c.form_font)
            doc.doc->GetRoot()
                ->PutDict("AcroForm")
                ->PutDict("DR")
                ->PutDict("Font")
                ->Put("Cour", doc.doc->GetObj(5));
        const std::string text = Generate(doc);
        EXPECT_TRUE(Has(text, c.size)) << c.what << "\n" << text;
        EXPECT_EQ(FillBeforeText(text), c.fill) << c.what << "\n" << text;
        mvn::SDF::Obj* fonts = doc.annot().GetAppearance()->FindObj("Resources")->FindObj("Font");
        ASSERT_NE(fonts, nullptr) << c.what;
        EXPECT_EQ(fonts->DictBegin().Value()->GetObjNum() == 5, c.courier) << c.what;
    }

    // A box too low or too narrow for a line of the size still shows its first line.
    for (const char* rect : {"[0 0 100 10] /Border [0 0 1]", "[0 0 8 40] /Border [0 0 0]"}) {
        AnnotDoc low(std::string("<< /Subtype /FreeText /Rect ") + rect +
                         " /Contents (Hi) /DA (/Cour 12 Tf) /DR << /Font << /Cour 5 0 R >> >> >>",
                     {font});
        EXPECT_TRUE(Has(Generate(low), "(Hi) Tj")) << rect << low.Content();
    }
}

// The font the appearance draws its text in: the BaseFont of its only font.
std::string DrawnFont(AnnotDoc& doc)
{
    mvn::SDF::Obj* fonts = doc.annot().GetAppearance()->FindObj("Resources")->FindObj("Font");
    mvn::SDF::Obj* base = fonts->DictBegin().Value()->FindObj("BaseFont");
    return base && base->IsName() ? base->GetName() : "-";
}

TEST(FreeText, StandardFontNamesDrawInTheStandardFonts)
{
    mvn::test::UseStandardFonts();
    struct Case {
        const char* da;
        const char* contents;
        const char* font;
        const char* run;  // a text run drawn, "" for none to check
    };
    const Case cases[] = {
        {"/Helv 12 Tf 0 g", "(Hello)", "Helvetica", "(Hello) Tj"},
        {"/HeBo 12 Tf", "(Hello)", "Helvetica-Bold", "(Hello) Tj"},
        {"/TiRo 11 Tf", "(Hello)", "Times-Roman", "(Hello) Tj"},
        {"/Cour 9 Tf 0 0 1 rg", "(Hello)", "Courier", "(Hello) Tj"},
        {"/Helvetica-Oblique 12 Tf", "(Hello)", "Helvetica-Oblique", "(Hello) Tj"},
        // The standard fonts' encoding: a no-break space shows as a space, an accent is its
        // own code.
        {"/Helv 12 Tf", "<FEFF004100A00042002000630061006600E9>", "Helvetica", "(A B caf\\351) Tj"},
        // Text the standard encoding cannot show stays in the standard font (its characters
        // come from installed faces); names that stand for no standard text font draw in
        // Helvetica.
        {"/Helv 12 Tf", "<FEFF4E2D6587>", "Helvetica", ""},
        {"/ZaDb 12 Tf", "(Hello)", "Helvetica", "(Hello) Tj"},
        {"/F9 12 Tf", "(Hello)", "Helvetica", "(Hello) Tj"},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(std::string("<< /Subtype /FreeText /Rect [0 0 200 100] /DA (") + c.da +
                     ") /Contents " + c.contents + " >>");
        const std::string text = Generate(doc);
        EXPECT_EQ(DrawnFont(doc), c.font) << c.da << " " << c.contents;
        EXPECT_TRUE(Has(text, c.run)) << c.da << " " << c.contents << "\n" << text;
    }

    // A font the resources hold is drawn in, standard name or not.
    AnnotDoc held(
        "<< /Subtype /FreeText /Rect [0 0 200 100] /DA (/Helv 12 Tf) /Contents (Hello) "
        "/DR << /Font << /Helv 5 0 R >> >> >>",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"});
    Generate(held);
    EXPECT_EQ(DrawnFont(held), "Courier");
}

TEST(FreeText, TextStartsInsideTheBorderAtItsFirstBaseline)
{
    mvn::test::UseStandardFonts();
    // The text keeps twice the border width from the box; the first baseline lies 0.8 sizes
    // lower, the next ones 1.2 sizes apart; a line breaks where its next word would not fit,
    // not counting the blank after it.
    const std::string text =
        "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.";
    struct Case {
        const char* entries;
        const char* first;   // the first line's matrix and run
        const char* second;  // the second line's matrix
    };
    const Case cases[] = {
        {"/DA (/Helv 12 Tf 0 g)",
         "1 0 0 1 42 148.4 Tm\n(The quick brown fox jumps over the lazy ) Tj", "1 0 0 1 42 134 Tm"},
        {"/DA (/Helv 0 Tf 0 g)", "1 0 0 1 42 148.4 Tm", "1 0 0 1 42 134 Tm"},
        {"/DA (/Helv 12 Tf 0 g) /BS << /W 3 >>", "1 0 0 1 46 144.4 Tm", "1 0 0 1 46 130 Tm"},
        {"/DA (/Helv 12 Tf 0 g) /Border [0 0 0]", "1 0 0 1 40 150.4 Tm", "1 0 0 1 40 136 Tm"},
        // A border of width below 0 is no border either: the text keeps nothing from the box,
        // where it began as far outside it.
        {"/DA (/Helv 12 Tf 0 g) /Border [0 0 -2]", "1 0 0 1 40 150.4 Tm", "1 0 0 1 40 136 Tm"},
        {"/DA (/Cour 10 Tf 0 g)", "1 0 0 1 42 150 Tm", "1 0 0 1 42 138 Tm"},
    };
    for (const Case& c : cases) {
        AnnotDoc doc(std::string("<< /Subtype /FreeText /Rect [40 40 260 160] ") + c.entries +
                     " /Contents (" + text + ") >>");
        const std::string drawn = Generate(doc);
        EXPECT_TRUE(Has(drawn, c.first)) << c.entries << "\n" << drawn;
        EXPECT_TRUE(Has(drawn, c.second)) << c.entries << "\n" << drawn;
    }

    // Right and centred lines end at the inner edge and sit in its middle.
    AnnotDoc right(
        "<< /Subtype /FreeText /Rect [0 0 100 40] /DA (/Cour 10 Tf) /Q 2 "
        "/Border [0 0 0] /Contents (abcd) >>");
    EXPECT_TRUE(Has(Generate(right), "1 0 0 1 76 32 Tm")) << right.Content();
    AnnotDoc centred(
        "<< /Subtype /FreeText /Rect [0 0 100 40] /DA (/Cour 10 Tf) /Q 1 "
        "/Border [0 0 0] /Contents (abcd) >>");
    EXPECT_TRUE(Has(Generate(centred), "1 0 0 1 38 32 Tm")) << centred.Content();
}

TEST(FreeText, CarriageReturnsLineFeedsAndTheirPairsEachEndOneLine)
{
    mvn::test::UseStandardFonts();
    // Baselines 148.4, 134 and 119.6 lie 0.8 and then 1.2 sizes below the top inside the border.
    struct Case {
        const char* contents;
        std::vector<const char*> lines;  // the start of each line's run, after its matrix
        const char* absent;
    };
    const Case cases[] = {
        {"(Alpha\\rBeta)", {"42 148.4 Tm\n(Alpha", "42 134 Tm\n(Beta) Tj"}, "(Alpha\\rBeta)"},
        {"(Alpha\\nBeta)", {"42 148.4 Tm\n(Alpha", "42 134 Tm\n(Beta) Tj"}, "119.6 Tm"},
        // CR LF is one line end, not two.
        {"(Alpha\\r\\nBeta)", {"42 148.4 Tm\n(Alpha", "42 134 Tm\n(Beta) Tj"}, "119.6 Tm"},
        // Two CRs leave an empty line between, as two LFs do.
        {"(Alpha\\r\\rBeta)", {"42 148.4 Tm\n(Alpha", "42 119.6 Tm\n(Beta) Tj"}, "(Alpha\\r\\r"},
        {"(Alpha\\n\\nBeta)", {"42 148.4 Tm\n(Alpha", "42 119.6 Tm\n(Beta) Tj"}, "(Alpha\\n\\n"},
        {"(\\rAlpha)", {"42 134 Tm\n(Alpha) Tj"}, "148.4 Tm\n(\\rAlpha"},
        // UTF-16 text: in a standard font, and in an installed face for characters beyond it.
        {"<FEFF0041006C007000680061000D0042006500740061>",
         {"42 148.4 Tm\n(Alpha", "42 134 Tm\n(Beta) Tj"},
         "(Alpha\\rBeta)"},
        {"<FEFF0645000D0631>", {"42 148.4 Tm\n/F1 12 Tf\n(", "42 134 Tm\n("}, "119.6 Tm"},
    };
    const mvn::test::PinnedSystemFonts fonts;
    for (const Case& c : cases) {
        AnnotDoc doc(
            std::string("<< /Subtype /FreeText /Rect [40 40 260 160] /DA (/Helv 12 Tf 0 g) "
                        "/Contents ") +
            c.contents + " >>");
        const std::string drawn = Generate(doc);
        for (const char* line : c.lines)
            EXPECT_TRUE(Has(drawn, line)) << c.contents << "\n" << drawn;
        EXPECT_FALSE(Has(drawn, c.absent)) << c.contents << "\n" << drawn;
    }

    // A long line after a CR wraps inside the box: no run is wider than the room between the
    // borders.
    AnnotDoc long_line(
        "<< /Subtype /FreeText /Rect [20 20 180 100] /DA (/Helv 12 Tf 0 g) "
        "/Contents (Alpha\\rBeta gamma delta epsilon zeta eta theta iota kappa) >>");
    const std::string drawn = Generate(long_line);
    EXPECT_TRUE(Has(drawn, "22 88.4 Tm\n(Alpha")) << drawn;
    EXPECT_TRUE(Has(drawn, "22 74 Tm\n(Beta gamma delta epsilon ) Tj")) << drawn;
    EXPECT_TRUE(Has(drawn, "22 59.6 Tm\n(zeta eta theta iota kappa) Tj")) << drawn;
}

// Two pages 200 by 120, each with one annotation (object 5), are drawn the same by both
// rasterizers, and the second shows something.
void ExpectSamePages(const std::string& annot, const std::string& same)
{
    const auto same_page = [&](auto tag) {
        using Page = mvn::test::BasicDocPage<decltype(tag)>;
        Page a("", "/Annots [5 0 R]", {annot}, 200, 120);
        Page b("", "/Annots [5 0 R]", {same}, 200, 120);
        a.Draw();
        b.Draw();
        EXPECT_GT(b.Painted(), 0);
        EXPECT_TRUE(a.out == b.out);
    };
    same_page(mvn::PDF::BuiltInRasterizer());
    same_page(mvn::PDF::GDIPlusRasterizer());
}

TEST(FreeText, ACarriageReturnLineFeedIsOneLineEndWhereverItStands)
{
    mvn::test::UseStandardFonts();
    // Each text with CR LF line ends is laid out, written and drawn as the same text with LF
    // ones: after a word, a blank, a comma or a full stop, at the start and the end, twice in a
    // row, after a lone CR, and where a long line wraps just before it.
    struct Case {
        const char* crlf;
        const char* lf;
    };
    const Case cases[] = {
        {"(First line.\\r\\nSecond line.\\r\\nThird)", "(First line.\\nSecond line.\\nThird)"},
        {"(First line \\r\\nSecond line \\r\\nThird)", "(First line \\nSecond line \\nThird)"},
        {"(First, line,\\r\\nSecond,\\r\\nThird)", "(First, line,\\nSecond,\\nThird)"},
        {"(Ship to\\r\\nHarbour)", "(Ship to\\nHarbour)"},
        {"(\\r\\nFirst.\\r\\n)", "(\\nFirst.\\n)"},
        {"(First.\\r\\n\\r\\nThird)", "(First.\\n\\nThird)"},
        {"(First.\\r\\r\\nThird)", "(First.\\n\\nThird)"},
        {"(Beta gamma delta epsilon zeta.\\r\\nEta)", "(Beta gamma delta epsilon zeta.\\nEta)"},
        {"(Beta gamma delta epsilon zeta \\r\\nEta)", "(Beta gamma delta epsilon zeta \\nEta)"},
        // UTF-16 text in the default font.
        {"<FEFF4E2D002E000D000A6587>", "<FEFF4E2D002E000A6587>"},
    };
    // The written runs with the CR of each CR LF dropped and any other CR as LF.
    const auto as_lf = [](std::string text) {
        for (const char* from : {"\\r\\n", "\\r"}) {
            for (std::size_t at = text.find(from); at != std::string::npos;
                 at = text.find(from, at + 2))
                text.replace(at, std::strlen(from), "\\n");
        }
        return text;
    };
    const auto annot = [](const char* contents) {
        return std::string(
                   "<< /Subtype /FreeText /Rect [20 20 180 100] "
                   "/DA (/Helv 12 Tf 0 g) /Contents ") +
               contents + " >>";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crlf);
        AnnotDoc crlf(annot(c.crlf));
        AnnotDoc lf(annot(c.lf));
        const std::string written = Generate(crlf);
        EXPECT_EQ(as_lf(written), Generate(lf));
        // No CR is left alone at the end of a run, but for the one before a CR LF.
        if (!Has(c.crlf, "\\r\\r")) {
            EXPECT_FALSE(Has(written, "\\r)")) << written;
        }

        // The drawn pages, by both rasterizers, are the same.
        ExpectSamePages(annot(c.crlf), annot(c.lf));
    }
}

TEST(FreeText, ShownTextOfAString)
{
    // Bytes 24 to 31 of a text without byte order mark are the document encoding's accents, not
    // controls; in UTF-16 text, of either byte order, the controls are the units themselves.
    struct Case {
        const char* string;
        std::u16string shown;
    };
    const Case cases[] = {
        {"(a\\tb\\013c\\014d)", u"a b c d"},
        {"(x\\177y\\001\\002\\027z)", u"xyz"},
        {"(a\\r\\nb\\rc\\nd)", u"a\r\nb\rc\nd"},
        {"(\\030\\037)", u"\u02D8\u02DC"},
        {"<FEFF0009001B02D8007F>", u" \u02D8"},
        {"<FFFE0C00070041000A00>", u" A\n"},
        {"5", u""},
    };
    for (const Case& c : cases) {
        const auto obj = ParseObj(c.string);
        const mvn::UString shown = Annots::ShownText(obj.get());
        EXPECT_EQ(std::u16string(shown.GetBuffer(), shown.GetLength()), c.shown) << c.string;
    }
}

TEST(FreeText, TabsShowAsBlanksAndOtherControlCharactersAsNothing)
{
    mvn::test::UseStandardFonts();
    // Each text is laid out, written and drawn as the same text with a TAB, a vertical tab or a
    // form feed as a blank and the other control characters left out, in the font the "DA" names:
    // inside a line, at its ends, before a CR LF, where a long line wraps, centred, at an
    // automatic size, and in UTF-16 text (also in an installed face).
    struct Case {
        const char* controls;
        const char* shown;
        const char* entries;
        const char* font;  // the font the text is drawn in
    };
    const char* const helv = "/DA (/Helv 14 Tf 0 g)";
    const Case cases[] = {
        {"(A\\tB tab inside)", "(A B tab inside)", helv, "Helvetica"},
        {"(Tab at end\\t)", "(Tab at end )", helv, "Helvetica"},
        {"(\\tleading tab)", "( leading tab)", helv, "Helvetica"},
        {"(Form\\ffeed and bell\\007)", "(Form feed and bell)", helv, "Helvetica"},
        {"(Tab\\t\\r\\nthen CRLF)", "(Tab \\r\\nthen CRLF)", helv, "Helvetica"},
        {"(Vertical\\013tab)", "(Vertical tab)", helv, "Helvetica"},
        {"(Del\\177ete)", "(Delete)", helv, "Helvetica"},
        {"(C0 \\001\\002\\010\\016\\027 end)", "(C0  end)", helv, "Helvetica"},
        {"(Beta\\tgamma delta\\tepsilon\\007 zeta eta theta\\t)",
         "(Beta gamma delta epsilon zeta eta theta )", helv, "Helvetica"},
        {"(\\tCentred\\t\\007)", "( Centred )", "/DA (/Helv 14 Tf 0 g) /Q 1", "Helvetica"},
        {"(The\\tquick brown fox\\007 jumps over the lazy dog.\\tPack my box with five dozen "
         "liquor\\007\\007 jugs.\\tThe quick brown fox jumps over the lazy dog.\\007\\tPack my "
         "box.)",
         "(The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
         "The quick brown fox jumps over the lazy dog. Pack my box.)",
         "/DA (/Helv 0 Tf 0 g)", "Helvetica"},
        {"<FEFF0041000900420020000C0043007F0044000700450001>",
         "<FEFF00410020004200200020004300440045>", helv, "Helvetica"},
        {"<FFFE41000900420007000B004300>", "<FEFF00410020004200200043>", helv, "Helvetica"},
        {"<FEFF064500090631000D000A0007001B0631>", "<FEFF064500200631000D000A0631>", helv,
         "Helvetica"},
    };
    const mvn::test::PinnedSystemFonts fonts;
    const auto annot = [](const char* contents, const char* entries) {
        return std::string("<< /Subtype /FreeText /Rect [20 20 180 100] ") + entries +
               " /Contents " + contents + " >>";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls);
        AnnotDoc controls(annot(c.controls, c.entries));
        AnnotDoc shown(annot(c.shown, c.entries));
        EXPECT_EQ(Generate(controls), Generate(shown));
        EXPECT_EQ(DrawnFont(controls), c.font);
        ExpectSamePages(annot(c.controls, c.entries), annot(c.shown, c.entries));
    }
}

}  // namespace

// --- Widgets --------------------------------------------------------------------------------

namespace {

TEST(Widget, StripFontFromDA)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"0 0 1 rg /Helv 12 Tf", " 0 0 1 rg "},
        {"/Helv 12 Tf 0 g", " 0 g "},
        {"/F1 9 Tf /F2 10 Tf 1 0 0 rg", "  1 0 0 rg "},
        // " Tf" without a font name before it ends the stripping.
        {"12 Tf 0 g", " 12 Tf 0 g "},
        // " Tf" followed by something else is no font operator.
        {"/Helv 12 Tfx", " /Helv 12 Tfx "},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        Annots::StripFontFromDA(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Widget, PushButtonCaptionFits)
{
    mvn::test::UseStandardFonts();
    AnnotDoc button(
        "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 100 20] "
        "/MK << /CA (OK) /BC [0 0 1] /BG [0.8] >> /DA (0 0 1 rg /Helv 12 Tf) >>");
    const std::string text = Generate(button);
    EXPECT_TRUE(Has(text, "13.827")) << text;  // 0.99 x 19 x 0.95^6
    EXPECT_TRUE(Has(text, " 0 0 1 rg 1 0 0 1 ")) << text;
    EXPECT_TRUE(Has(text, "(OK) Tj")) << text;

    // A button with no room for a caption draws its box and no text, and ends.
    AnnotDoc tiny(
        "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 0.5 0.5] "
        "/MK << /CA (OK) /BC [0] /BG [1] >> >>");
    const std::string box = Generate(tiny);
    EXPECT_FALSE(Has(box, "Tj")) << box;
    EXPECT_TRUE(Has(box, "B")) << box;

    // A caption turned by 90 degrees runs upward.
    AnnotDoc turned(
        "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 20 100] "
        "/MK << /CA (OK) /R 90 >> >>");
    EXPECT_TRUE(Has(Generate(turned), " 1.0 -1.0 ")) << turned.Content();
}

// A push button's caption is written in the codes of its font, as it was measured, and shows
// its control characters as free text does: a TAB as a blank, the others not at all.
TEST(Widget, PushButtonCaptionIsWrittenInTheFontsCodes)
{
    mvn::test::UseStandardFonts();
    const auto button = [](const char* caption) {
        return std::string(
                   "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 100 20] /MK << /CA ") +
               caption + " /BG [0.8] >> >>";
    };
    const struct {
        const char* caption;
        const char* run;  // the caption's text run as written
    } cases[] = {
        {"(OK)", "(OK) Tj"},
        {"(Push\\tme\\007)", "(Push me) Tj"},
        {"(\\tGo\\001)", "( Go) Tj"},
        {"(Zur\\374ck)", "(Zur\\374ck) Tj"},
        {"<FEFF005A0075007200FC0063006B>", "(Zur\\374ck) Tj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        AnnotDoc doc(button(c.caption));
        const std::string text = Generate(doc);
        EXPECT_TRUE(Has(text, c.run)) << text;
    }
    ExpectSamePages(button("(Push\\tme\\007)"), button("(Push me)"));
}

// The options of a list box and the value of a combo box, drawn without an appearance, show
// their control characters as free text does: each box is drawn as the same box with its text
// as it shows, in the font its "DA" names, by both rasterizers.
TEST(Widget, ChoiceFieldsShowControlCharactersAsFreeTextDoes)
{
    mvn::test::UseStandardFonts();
    const auto box = [](const std::string& entries) {
        return "<< /Type /Annot /Subtype /Widget /FT /Ch /T (c) /Rect [10 10 190 110] "
               "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
               "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> /MK << /BC [0 0 1] >> " +
               entries + " >>";
    };
    struct Case {
        const char* controls;
        const char* shown;
    };
    const Case cases[] = {
        {"/Opt [(A\\tB) <430744> <457f46> <470b48> (I\\fJ)] /V <457f46>",
         "/Opt [(A B) (CD) (EF) (G H) (I J)] /V (EF)"},
        {"/Opt [[(e1) <447f4953>] [(e2) (Plain)]] /V <447f4953>",
         "/Opt [[(e1) (DIS)] [(e2) (Plain)]] /V (DIS)"},
        {"/Opt [<FEFF0041000700420009> (C)]", "/Opt [(AB ) (C)]"},
        {"/Ff 131072 /Opt [(A\\tB)] /V <500751>", "/Ff 131072 /Opt [(A B)] /V (PQ)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controls);
        ExpectSamePages(box(c.controls), box(c.shown));
    }
}

TEST(Widget, CheckBoxStatesAndSymbols)
{
    AnnotDoc check("<< /Subtype /Widget /FT /Btn /Rect [0 0 20 20] >>");
    Annot::RefreshAppearance(check.annot());
    ASSERT_NE(check.dict->FindObj("MK"), nullptr);
    mvn::SDF::Obj* ap = check.dict->FindObj("AP");
    mvn::SDF::Obj* on = ap->FindObj("N")->FindObj("Yes");
    mvn::SDF::Obj* off = ap->FindObj("N")->FindObj("Off");
    ASSERT_TRUE(on && off);
    EXPECT_EQ(ap->FindObj("D")->FindObj("Yes"), on);
    EXPECT_EQ(ap->FindObj("D")->FindObj("Off"), off);
    std::string off_text = mvn::test::StreamText(off);
    std::replace(off_text.begin(), off_text.end(), '\r', '\n');
    EXPECT_TRUE(Has(off_text, "h\nn")) << off_text;  // no colours: neither stroked nor filled
    std::string on_text = mvn::test::StreamText(on);
    std::replace(on_text.begin(), on_text.end(), '\r', '\n');
    EXPECT_TRUE(Has(on_text, "2.375 w")) << on_text;  // 0.125 x 19
    EXPECT_TRUE(Has(on_text, "4.3 10 m\n10 4.3 l\n15.7 15.7 l\nS")) << on_text;

    AnnotDoc circle(
        "<< /Subtype /Widget /FT /Btn /Ff 32768 /Rect [0 0 20 20] /MK << /CA (l) >> >>");
    Annot::RefreshAppearance(circle.annot());
    std::string dot =
        mvn::test::StreamText(circle.dict->FindObj("AP")->FindObj("N")->FindObj("Yes"));
    std::replace(dot.begin(), dot.end(), '\r', '\n');
    EXPECT_TRUE(Has(dot, "15.7 10 m")) << dot;  // radius 0.3 x 19 about (10, 10)
    EXPECT_TRUE(Has(dot, "\nf")) << dot;

    // Text fields are drawn by the field's own appearance: a "Tx" section.
    AnnotDoc text("<< /Subtype /Widget /FT /Tx /Rect [0 0 20 20] >>");
    EXPECT_TRUE(Has(Generate(text), "/Tx BMC")) << text.Content();
}

// The box of a button is filled only in the background colour and stroked only in the border
// colour its appearance characteristics give; the caption and the symbols are drawn whatever
// they give.
TEST(Widget, ButtonBoxesArePaintedOnlyInTheColoursTheyGive)
{
    mvn::test::UseStandardFonts();
    const std::string push = "/FT /Btn /Ff 65536 ";
    const std::string check = "/FT /Btn /AS /Yes /V /Yes ";
    const std::string radio = "/FT /Btn /Ff 32768 /AS /Yes /V /Yes ";
    const struct {
        std::string entries;
        const char* state;  // the state drawn, or none for a push button
        const char* paint;  // the operator that paints the box (filled by the even-odd rule)
        const char* more;   // a further part of the appearance
    } cases[] = {
        {push, nullptr, "n", ""},
        {push + "/MK << /CA (Go) >>", nullptr, "n", "(Go) Tj"},
        {push + "/MK << /BG [1 1 0] >>", nullptr, "f*", "1 1 0 rg"},
        {push + "/MK << /BC [1 0 0] >>", nullptr, "S", "1 0 0 RG"},
        {push + "/MK << /BG [0.8] /BC [0 0 1] /CA (Go) >>", nullptr, "B*", "(Go) Tj"},
        {push + "/MK << /BG [] /BC [] /CA (Go) >>", nullptr, "n", "(Go) Tj"},
        {check, "Off", "n", ""},
        {check, "Yes", "n", "15.7 15.7 l\nS"},
        {check + "/MK << /BC [1 0 0] >>", "Off", "S", "1 0 0 RG"},
        {check + "/MK << /BG [0 1 0] >>", "Yes", "f*", "15.7 15.7 l\nS"},
        {radio + "/MK << /CA (l) >>", "Yes", "n", "\nf"},
        {radio + "/MK << /BG [0 1 0] /BC [0 0 1] /CA (l) >>", "Yes", "B*", "\nf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries + (c.state ? c.state : ""));
        AnnotDoc doc("<< /Subtype /Widget /T (w) /Rect [0 0 20 20] " + c.entries + " >>");
        Annot::RefreshAppearance(doc.annot());
        mvn::SDF::Obj* n = doc.dict->FindObj("AP")->FindObj("N");
        mvn::SDF::Obj* stream = c.state ? n->FindObj(c.state) : n;
        ASSERT_NE(stream, nullptr);
        std::string text = mvn::test::StreamText(stream);
        std::replace(text.begin(), text.end(), '\r', '\n');
        // The first painting operator after the box's path is the box's.
        const std::size_t path = text.find(" m\n");
        ASSERT_NE(path, std::string::npos) << text;
        std::string paint;
        for (std::size_t at = text.find('\n', path); at != std::string::npos && paint.empty();
             at = text.find('\n', at + 1)) {
            const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
            for (const char* op : {"n", "S", "f*", "B*"})
                if (line == op) paint = line;
        }
        EXPECT_EQ(paint, c.paint) << text;
        EXPECT_TRUE(Has(text, c.more)) << text;
    }
}

// A widget's rotation turns as the same angle within one turn does: -90 as 270, 450 as 90,
// -180 as 180, for the caption of a push button and the symbol of a check box alike.
TEST(Widget, RotationsBeyondOneTurnOrBelowZeroTurnAsTheirAngleWithinOne)
{
    mvn::test::UseStandardFonts();
    const auto push = [](int rotation) {
        return "<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /Ff 65536 /Rect [20 10 60 110] "
               "/MK << /BC [1 0 0] /CA (Go on) /R " +
               std::to_string(rotation) + " >> >>";
    };
    const auto check = [](int rotation) {
        return "<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /V /Yes /AS /Yes "
               "/Rect [20 10 60 50] /MK << /BC [1 0 0] /R " +
               std::to_string(rotation) + " >> >>";
    };
    for (const auto& [turned, within] :
         {std::pair{-90, 270}, std::pair{450, 90}, std::pair{-180, 180}, std::pair{-270, 90}}) {
        SCOPED_TRACE(std::to_string(turned) + " as " + std::to_string(within));
        ExpectSamePages(push(turned), push(within));
        ExpectSamePages(check(turned), check(within));
    }
    // A rotation beyond the integers is read as the nearest one, and drawn.
    AnnotDoc huge(
        "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 20 100] "
        "/MK << /CA (OK) /BC [0] /R 99999999999999 >> >>");
    EXPECT_EQ(Annots::Widget(huge.dict).GetRotation(), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(Has(Generate(huge), "(OK) Tj")) << huge.Content();
}

TEST(Widget, CheckBoxAndRadioKeepTheirOnStateNames)
{
    // Object 5 is an empty stream; the widgets' states all draw it.
    const std::string stream = "<< /Length 0 >>\nstream\n\nendstream";
    auto states = [](const char* on) { return std::string("<< /") + on + " 5 0 R /Off 5 0 R >>"; };
    const std::string s0 = states("0");
    const std::string s1 = states("1");
    const std::string widget = "/Subtype /Widget /Rect [0 0 20 20] ";
    const std::string box = widget + "/FT /Btn ";
    // A radio field (7) of two kids, 8 and 9, exporting 0 and 1, and its value 1.
    const std::string radio = "<< /FT /Btn /Ff 49152 /T (r) /V /1 /Kids [8 0 R 9 0 R] >>";
    const std::string kid = "<< " + widget + "/Parent 7 0 R ";
    struct Expect {
        int num;
        const char* on;  // the on state's name
        const char* as;  // "AS" afterwards
    };
    struct Case {
        const char* what;
        std::vector<std::string> objects;  // 4, 6, 7, ... (5 is the stream)
        std::vector<Expect> widgets;
    };
    const Case cases[] = {
        {"check boxes exporting 1 and radio kids exporting 0 and 1",
         {"<< " + box + "/T (a) /V /1 /AS /1 /AP << /N " + s1 + " /D " + s1 + " >> >>",
          "<< " + box + "/T (b) /V /Off /AS /Off /AP << /N " + s1 + " /D " + s1 + " >> >>", radio,
          kid + "/AS /Off /AP << /N " + s0 + " /D " + s0 + " >> >>",
          kid + "/AS /1 /AP << /N " + s1 + " /D " + s1 + " >> >>"},
         {{4, "1", "1"}, {6, "1", "Off"}, {8, "0", "Off"}, {9, "1", "1"}}},
        {"states named by the down appearance alone",
         {"<< " + box + "/T (a) /V /1 /AS /1 /AP << /N 5 0 R /D " + s1 + " >> >>",
          "<< " + box + "/T (b) /AS /Off /AP << /D " + s1 + " >> >>", radio,
          kid + "/AS /Off /AP << /N 5 0 R /D " + s0 + " >> >>",
          kid + "/AS /1 /AP << /D " + s1 + " >> >>"},
         {{4, "1", "1"}, {6, "1", "Off"}, {8, "0", "Off"}, {9, "1", "1"}}},
        // Kids without "AS": the field's value turns on the kid that exports it.
        {"radio kids without AS",
         {"<< " + box + "/T (a) >>", "<< " + box + "/T (b) >>", radio,
          kid + "/AP << /N " + s0 + " >> >>", kid + "/AP << /N " + s1 + " >> >>"},
         {{4, "Yes", "Off"}, {8, "0", "Off"}, {9, "1", "1"}}},
        // A widget that names no state of its own is "Yes", never its parent's value.
        {"widgets that name no state",
         {"<< " + box + "/T (a) /AS /Off /V /Off >>", "<< " + box + "/T (b) >>", radio,
          kid + "/AS /Off >>", kid + "/AS /1 /AP << /N " + s1 + " >> >>"},
         {{4, "Yes", "Off"}, {6, "Yes", "Off"}, {8, "Yes", "Off"}, {9, "1", "1"}}},
        // A widget that is its field names its state by its "AS" or its own value.
        {"a widget of its own",
         {"<< " + box + "/T (a) /AS /1 /V /1 >>", "<< " + box + "/T (b) /V /Choice >>",
          "<< " + box + "/T (c) /AS /Off /AP << /N << /Off 5 0 R /Mine 5 0 R >> >> >>"},
         {{4, "1", "1"}, {6, "Choice", "Choice"}, {7, "Mine", "Off"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> more{stream};
        more.insert(more.end(), c.objects.begin() + 1, c.objects.end());
        AnnotDoc doc(c.objects.front(), more);
        for (const Expect& w : c.widgets)
            Annot::RegenerateAppearance(Annot(doc.doc->GetObj(w.num)));
        for (const Expect& w : c.widgets) {
            SCOPED_TRACE(std::string(c.what) + ", widget " + std::to_string(w.num));
            mvn::SDF::Obj* dict = doc.doc->GetObj(w.num);
            mvn::SDF::Obj* ap = dict->FindObj("AP");
            ASSERT_NE(ap, nullptr);
            // Both appearances hold the on state and "Off", and nothing else.
            for (const char* kind : {"N", "D"}) {
                std::vector<std::string> keys;
                mvn::SDF::Obj* entry = ap->FindObj(kind);
                ASSERT_TRUE(entry && entry->IsDict() && !entry->IsStream()) << kind;
                for (auto it = entry->DictBegin(); it != entry->DictEnd(); ++it)
                    keys.push_back(it.Key()->GetName());
                std::vector<std::string> expected{w.on, "Off"};
                std::sort(keys.begin(), keys.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(keys, expected) << kind;
            }
            ASSERT_NE(dict->FindObj("AS"), nullptr);
            const std::string as = dict->FindObj("AS")->GetName();
            EXPECT_EQ(as, w.as);
            // The state the widget shows is the one drawn for it.
            EXPECT_EQ(Annot(dict).GetAppearance(), ap->FindObj("N")->FindObj(as.c_str()));
        }
    }
}

}  // namespace

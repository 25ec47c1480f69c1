#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Limits.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Element.h"
#include "PDF/Field.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/Rect.h"
#include "SDF/Obj.h"
#include "Support/FormDoc.h"

using namespace mvn;
using mvn::PDF::Element;
using mvn::test::FormDoc;
using mvn::test::ReadElement;

namespace {

std::vector<double> Numbers(SDF::Obj* array)
{
    std::vector<double> out;
    if (array && array->IsArray())
        for (std::size_t i = 0; i < array->Size(); ++i) out.push_back(array->GetAt(i)->GetNumber());
    return out;
}

std::vector<ReadElement> Paths(const std::vector<ReadElement>& elements)
{
    std::vector<ReadElement> paths;
    for (const ReadElement& e : elements)
        if (e.type == Element::e_path) paths.push_back(e);
    return paths;
}

// The element types from the "Tx" section's begin on.
std::vector<int> SectionTypes(const std::vector<ReadElement>& elements)
{
    std::vector<int> types;
    bool in = false;
    for (const ReadElement& e : elements) {
        in = in || (e.type == Element::e_marked_content_begin && e.text == "Tx");
        if (in) types.push_back(e.type);
    }
    return types;
}

const std::vector<int> kSection = {Element::e_marked_content_begin, Element::e_text_begin,
                                   Element::e_text, Element::e_text_end,
                                   Element::e_marked_content_end};

TEST(FieldAppearanceTest, FrameDrawsBackgroundBorderBevelsAndClip)
{
    const std::vector<double> ul = {1, 1, 1, 19, 99, 19, 98, 18, 2, 18, 2, 2};
    const std::vector<double> lr = {99, 19, 99, 1, 1, 1, 2, 2, 98, 2, 98, 18};
    struct Band {
        std::vector<double> points;
        double gray;
    };
    struct Case {
        const char* style;
        std::vector<double> border;  // the border path's points
        std::vector<double> dashes;
        std::vector<Band> bands;
        std::vector<double> clip;
    };
    const Case cases[] = {
        {"S", {0.5, 0.5, 99, 19}, {}, {}, {1, 1, 98, 18}},
        {"D", {0.5, 0.5, 99, 19}, {3}, {}, {1, 1, 98, 18}},
        {"U", {0, 0.5, 100, 0.5}, {}, {}, {1, 1, 98, 18}},
        {"B", {0.5, 0.5, 99, 19}, {}, {{ul, 1}, {lr, 0.75293}}, {2, 2, 96, 16}},
        {"I", {0.5, 0.5, 99, 19}, {}, {{lr, 0.75293}, {ul, 0.50195}}, {2, 2, 96, 16}},
    };
    for (const Case& c : cases) {
        FormDoc form(std::string("/FT /Tx /T (a) /V (x) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) "
                                 "/MK << /BG [1 1 0] /BC [0 0 1] >> /BS << /W 1 /S /") +
                     c.style + " >>");
        const std::vector<ReadElement> paths = Paths(form.Refresh());
        ASSERT_EQ(paths.size(), 3 + c.bands.size()) << c.style;
        EXPECT_EQ(paths[0].points, (std::vector<double>{0, 0, 100, 20})) << c.style;
        EXPECT_TRUE(paths[0].fill && !paths[0].stroke) << c.style;
        EXPECT_EQ(paths[0].fill_color, (std::vector<double>{1, 1, 0})) << c.style;
        EXPECT_EQ(paths[1].points, c.border) << c.style;
        EXPECT_TRUE(paths[1].stroke && !paths[1].fill) << c.style;
        EXPECT_EQ(paths[1].stroke_color, (std::vector<double>{0, 0, 1})) << c.style;
        EXPECT_EQ(paths[1].line_width, 1) << c.style;
        EXPECT_EQ(paths[1].dashes, c.dashes) << c.style;
        for (std::size_t i = 0; i < c.bands.size(); ++i) {
            const ReadElement& band = paths[2 + i];
            EXPECT_EQ(band.points, c.bands[i].points) << c.style << i;
            EXPECT_TRUE(band.fill && !band.stroke) << c.style << i;
            EXPECT_EQ(band.fill_color, (std::vector<double>{c.bands[i].gray})) << c.style << i;
        }
        const ReadElement& clip = paths.back();
        EXPECT_EQ(clip.points, c.clip) << c.style;
        EXPECT_TRUE(clip.clip && !clip.fill && !clip.stroke) << c.style;
    }
    // Without "MK" the appearance has no frame at all; without "BC" no border and no bevels.
    FormDoc bare("/FT /Tx /V (x) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g)");
    EXPECT_TRUE(Paths(bare.Refresh()).empty());
    FormDoc no_border(
        "/FT /Tx /V (x) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) "
        "/MK << /BG [0.5] >> /BS << /W 2 /S /B >>");
    const std::vector<ReadElement> paths = Paths(no_border.Refresh());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].points, (std::vector<double>{4, 4, 92, 12}));
}

// A comb's new frame divides its cells with lines of the border, as the cells its characters
// are drawn in: across the box, "MaxLen" cells of equal width.
TEST(FieldAppearanceTest, CombFrameDividesItsCells)
{
    const std::vector<double> five = {20, 0, 20, 20, 40, 0, 40, 20, 60, 0, 60, 20, 80, 0, 80, 20};
    struct Case {
        std::string entries;
        std::vector<double> dividers;  // the points of the dividers, one line each; none when empty
        std::vector<double> dashes;
        std::vector<double> color;
    };
    const Case cases[] = {
        // The recipe's flags: no scrolling, no spell check, comb.
        {"/Ff 29360128 /MaxLen 5 /MK << /BC [0 0 1] >>", five, {}, {0, 0, 1}},
        {"/Ff 16777216 /MaxLen 5 /MK << /BC [0.5] /BG [1 1 0] >> /BS << /W 1 /S /D >>",
         five,
         {3},
         {0.5}},
        {"/Ff 16777216 /MaxLen 5 /MK << /BC [0 0 1] >> /BS << /W 1 /S /B >>", five, {}, {0, 0, 1}},
        {"/Ff 16777216 /MaxLen 2 /MK << /BC [1 0 0] >>", {50, 0, 50, 20}, {}, {1, 0, 0}},
        // No border colour, no border and no dividers.
        {"/Ff 16777216 /MaxLen 5 /MK << /BG [1 1 0] >>", {}, {}, {}},
        // One cell, no cells, or a comb that is no comb: no dividers.
        {"/Ff 16777216 /MaxLen 1 /MK << /BC [0 0 1] >>", {}, {}, {}},
        {"/Ff 16777216 /MK << /BC [0 0 1] >>", {}, {}, {}},
        {"/Ff 16781312 /MaxLen 5 /MK << /BC [0 0 1] >>", {}, {}, {}},
        {"/Ff 16785408 /MaxLen 5 /MK << /BC [0 0 1] >>", {}, {}, {}},
        {"/Ff 5 /MaxLen 5 /MK << /BC [0 0 1] >>", {}, {}, {}},
    };
    // The dividers: the stroked paths after the border's.
    const auto dividers_of = [](FormDoc& form) {
        std::vector<ReadElement> stroked;
        for (const ReadElement& p : Paths(form.Refresh()))
            if (p.stroke) stroked.push_back(p);
        if (!stroked.empty()) stroked.erase(stroked.begin());
        return stroked;
    };
    for (const Case& c : cases) {
        FormDoc form("/FT /Tx /V (ab) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) " + c.entries);
        std::vector<double> points;
        for (const ReadElement& d : dividers_of(form)) {
            EXPECT_EQ(d.points.size(), 4u) << c.entries;
            points.insert(points.end(), d.points.begin(), d.points.end());
            EXPECT_FALSE(d.fill || d.clip) << c.entries;
            EXPECT_EQ(d.line_width, 1) << c.entries;
            EXPECT_EQ(d.dashes, c.dashes) << c.entries;
            EXPECT_EQ(d.stroke_color, c.color) << c.entries;
        }
        EXPECT_EQ(points, c.dividers) << c.entries;
    }

    // A turned widget divides the turned box, along the text.
    FormDoc turned(
        "/FT /Tx /Ff 16777216 /MaxLen 2 /V (ab) /Rect [0 0 20 100] /DA (/Helv 10 Tf 0 g) "
        "/MK << /BC [0] /R 90 >>");
    const std::vector<ReadElement> paths = Paths(turned.Refresh());
    ASSERT_GE(paths.size(), 2u);
    EXPECT_EQ(paths[1].points, (std::vector<double>{50, 0, 50, 20}));

    // A combo box with the comb's bit is no comb: its value is one run, without dividers.
    FormDoc combo(
        "/FT /Ch /Ff 16908288 /MaxLen 5 /Opt [(ab)] /V (ab) /Rect [0 0 100 20] "
        "/DA (/Helv 10 Tf 0 g) /MK << /BC [0] >>");
    const std::vector<ReadElement> elements = combo.Refresh();
    EXPECT_EQ(Paths(elements).size(), 2u);
    ASSERT_EQ(test::TextRuns(elements).size(), 1u);
    EXPECT_EQ(test::TextRuns(elements)[0].text, "ab");

    // The dividers are bounded: a comb of more cells than that gets none.
    for (const int cells : {Limits::kMaxCombDividers + 1, Limits::kMaxCombDividers + 2}) {
        FormDoc many("/FT /Tx /Ff 16777216 /MaxLen " + std::to_string(cells) +
                     " /V (ab) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g) /MK << /BC [0] >>");
        EXPECT_EQ(dividers_of(many).size(),
                  cells == Limits::kMaxCombDividers + 1 ? std::size_t(cells - 1) : 0u)
            << cells;
    }
}

TEST(FieldAppearanceTest, FormAttributesFollowTheWidgetRotation)
{
    struct Case {
        int rotation;
        std::vector<double> matrix;
        std::vector<double> bbox;
    };
    const Case cases[] = {
        {0, {1, 0, 0, 1, 0, 0}, {0, 0, 20, 100}},
        {90, {0, 1, -1, 0, 100, 0}, {0, 0, 100, 20}},
        {180, {-1, 0, 0, -1, 20, 100}, {0, 0, 20, 100}},
        {270, {0, -1, 1, 0, 0, 20}, {0, 0, 100, 20}},
        // Any other angle counts as no rotation.
        {45, {1, 0, 0, 1, 0, 0}, {0, 0, 20, 100}},
    };
    FormDoc form("/FT /Tx /Rect [0 0 20 100] /MK << >>", {"<< >>"});
    SDF::Obj* target = form.doc->GetObj(6);
    for (const Case& c : cases) {
        form.node->FindObj("MK")->PutNumber("R", c.rotation);
        EXPECT_EQ(PDF::Field::GetWidgetRotation(form.node), c.rotation == 45 ? 0 : c.rotation);
        PDF::Field::SetFormXObjectAttributes(20, 100, target, form.node);
        EXPECT_EQ(Numbers(target->FindObj("Matrix")), c.matrix) << c.rotation;
        EXPECT_EQ(Numbers(target->FindObj("BBox")), c.bbox) << c.rotation;
        EXPECT_EQ(std::string(target->FindObj("Subtype")->GetName()), "Form");
        EXPECT_EQ(target->FindObj("FormType")->GetNumber(), 1);
    }
}

TEST(FieldAppearanceTest, RotatedWidgetLaysTextOutInTheTurnedBox)
{
    FormDoc form("/FT /Tx /V (x) /Rect [0 0 20 100] /MK << /R 90 >> /DA (/Helv 10 Tf 0 g)");
    const std::vector<ReadElement> runs = test::TextRuns(form.Refresh());
    SDF::Obj* ap = form.Appearance();
    EXPECT_EQ(Numbers(ap->FindObj("BBox")), (std::vector<double>{0, 0, 100, 20}));
    EXPECT_EQ(Numbers(ap->FindObj("Matrix")), (std::vector<double>{0, 1, -1, 0, 100, 0}));
    ASSERT_EQ(runs.size(), 1u);
    // Single line in a box 100 wide and 20 high: (20 - 10) / 2 + 1.5 above the bottom.
    EXPECT_DOUBLE_EQ(runs[0].tm.m_h, 1);
    EXPECT_DOUBLE_EQ(runs[0].tm.m_v, 6.5);
}

TEST(FieldAppearanceTest, ReuseDependsOnTheBoxFittingTheRectangle)
{
    struct Case {
        const char* rect;
        const char* bbox;
        const char* mk;
        bool needs_new;
    };
    const Case cases[] = {
        {"[0 0 100.005 20]", "[0 0 100 20]", "", false},
        {"[0 0 100.02 20]", "[0 0 100 20]", "", true},
        {"[0 0 100 20.02]", "[0 0 100 20]", "", true},
        {"[100 20 0 0]", "[0 0 100 20]", "", false},
        {"[0 0 20 100]", "[0 0 100 20]", "/MK << /R 90 >>", false},
        {"[0 0 20 100]", "[0 0 100 20]", "/MK << /R 180 >>", true},
        {"[0 0 100 20]", nullptr, "", true},
    };
    for (const Case& c : cases) {
        std::string entries = std::string("/FT /Tx /Rect ") + c.rect + " " + c.mk;
        std::vector<std::string> more;
        if (c.bbox) {
            entries += " /AP << /N 6 0 R >>";
            more.push_back(std::string("<< /Type /XObject /Subtype /Form /BBox ") + c.bbox +
                           " /Length 0 >>\nstream\n\nendstream");
        }
        FormDoc form(entries, more);
        PDF::Rect rect(form.node->FindObj("Rect"));
        rect.Normalize();
        EXPECT_EQ(PDF::Field::NeedsNewAppearance(form.node, rect), c.needs_new) << c.rect << c.mk;
    }
}

TEST(FieldAppearanceTest, RefreshRewritesOnlyTheTextOfTheTxSection)
{
    const std::string square = "q 1 0 0 rg 0 0 10 10 re f Q ";
    struct Case {
        const char* width;
        std::string content;
        std::vector<int> types;
    };
    std::vector<int> kept = {Element::e_group_begin, Element::e_path, Element::e_group_end};
    kept.insert(kept.end(), kSection.begin(), kSection.end());
    const Case cases[] = {
        // The box fits: the square stays, the old run goes, the new run is in the section.
        {"100.005", square + "/Tx BMC BT /Helv 10 Tf 2 5 Td (old) Tj ET EMC", kept},
        // No section: one is appended at the end.
        {"100", square, kept},
        // The box does not fit: a new appearance without frame (no "MK").
        {"100.02", square + "/Tx BMC BT (old) Tj ET EMC", kSection},
    };
    for (const Case& c : cases) {
        FormDoc form(
            std::string("/FT /Tx /V (new) /DA (/Helv 10 Tf 0 g) /Rect [0 0 ") + c.width +
                " 20] /AP << /N 6 0 R >>",
            {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length " +
             std::to_string(c.content.size()) + " >>\nstream\n" + c.content + "\nendstream"});
        const std::vector<ReadElement> elements = form.Refresh();
        std::vector<int> types;
        for (const ReadElement& e : elements) types.push_back(e.type);
        EXPECT_EQ(types, c.types) << c.width;
        const std::vector<ReadElement> runs = test::TextRuns(elements);
        ASSERT_EQ(runs.size(), 1u) << c.width;
        EXPECT_EQ(runs[0].text, "new") << c.width;
        // The mark of a generated default appearance is gone once the text is in.
        EXPECT_EQ(form.node->FindObj("_quintrel_default_AP"), nullptr) << c.width;
        EXPECT_EQ(SectionTypes(elements), kSection) << c.width;
    }
}

// A list box marks its selected options with bars inside the "Tx" section: a refresh for a
// new value drops the bars of the old one, whoever drew them, as it drops the old text. The
// section's clip and what lies outside the section stay; other fields keep what they fill
// inside the section.
TEST(FieldAppearanceTest, RefreshDrawsOnlyTheSelectionOfTheNewValue)
{
    const std::string list = "/FT /Ch /Opt [(o0) (o1) (o2) (o3)] ";
    // As other writers draw a list box: a background outside the section, a clip and a bar
    // for the selected option inside it.
    const std::string written =
        "1 g 0 0 100 56 re f /Tx BMC q 1 1 98 54 re W n 0.6 0.75 0.85 rg 1 30 98 12 re f "
        "BT /Helv 10 Tf 0 g 2 44 Td (o0) Tj 0 -12 Td (o1) Tj ET Q EMC";
    struct Case {
        std::string entries;
        std::string content;
        std::vector<std::vector<double>> fills;  // the filled paths' fill colours, in order
        int clips;
    };
    const std::vector<double> white = {1};
    const std::vector<double> bar = {0.6, 0.75, 0.85};
    const std::vector<double> gray = {0.5};
    const Case cases[] = {
        {list + "/V (o2)", written, {white, bar}, 1},
        {list + "/Ff 2097152 /V [(o0) (o3)]", written, {white, bar, bar}, 1},
        {list + "/V (zz)", written, {white}, 1},
        // A filled clip of the old value keeps its clip only.
        {list + "/V (o2)", "/Tx BMC 0 0 100 56 re W f EMC", {bar}, 1},
        // Text and combo boxes keep the background some writers fill inside the section.
        {"/FT /Tx /V (new)", "/Tx BMC q 0.5 g 0 0 100 56 re f BT (old) Tj ET Q EMC", {gray}, 0},
        {"/FT /Ch /Ff 131072 /Opt [(a)] /V (a)",
         "/Tx BMC q 0.5 g 0 0 100 56 re f Q EMC",
         {gray},
         0},
    };
    for (const Case& c : cases) {
        FormDoc form(
            c.entries + " /DA (/Helv 10 Tf 0 g) /Rect [0 0 100 56] /AP << /N 6 0 R >>",
            {"<< /Type /XObject /Subtype /Form /BBox [0 0 100 56] /Length " +
             std::to_string(c.content.size()) + " >>\nstream\n" + c.content + "\nendstream"});
        std::vector<std::vector<double>> fills;
        int clips = 0;
        for (const ReadElement& p : Paths(form.Refresh())) {
            if (p.fill) fills.push_back(p.fill_color);
            clips += p.clip;
        }
        EXPECT_EQ(fills, c.fills) << c.entries << " | " << c.content;
        EXPECT_EQ(clips, c.clips) << c.entries << " | " << c.content;
    }
}

// What a field shows does not depend on the way to its appearance: an appearance generated
// anew (annotations regenerated, or a widget drawn without one) and an appearance refreshed
// for the same value after another value (a field filled in) hold the same content, for every
// kind of text and choice field.
TEST(FieldAppearanceTest, RegeneratedAndRefilledAppearancesAreTheSame)
{
    struct Case {
        std::string entries;
        std::string before;  // the value the appearance showed first
        std::string value;
    };
    const std::string frame = "/Rect [0 0 120 60] /DA (/Helv 10 Tf 0 g) /MK << /BC [0 0 1] >> ";
    const std::string options = "/Opt [(o0) (o1) (o2) (o3) (o4) (o5) (o6) (o7)] ";
    const Case cases[] = {
        {"/FT /Ch " + options, "(o1)", "(o3)"},
        {"/FT /Ch /Ff 2097152 " + options, "[(o0) (o2)]", "[(o1) (o3) (o4)]"},
        {"/FT /Ch /TI 5 " + options, "(o6)", "(o7)"},
        {"/FT /Ch /Ff 393216 " + options, "(o1)", "(typed)"},
        {"/FT /Tx /Ff 8192", "(secret)", "(other)"},
        {"/FT /Tx /Ff 4096", "(one two three)", "(four five six seven)"},
        {"/FT /Tx /Ff 29360128 /MaxLen 10", "(12)", "(12345)"},
        {"/FT /Tx /Ff 29360128 /MaxLen 10 /BS << /W 2 /S /I >>", "(12)", "(12345)"},
    };
    for (const Case& c : cases) {
        for (const std::string& mk : {frame, std::string("/Rect [0 0 120 60] /DA (/Helv 0 Tf 0 g) "
                                                         "/MK << /BG [1 1 0] >> ")}) {
            SCOPED_TRACE(c.entries + mk);
            FormDoc regenerated("/T (f) " + c.entries + mk + "/V " + c.value);
            PDF::Annot::RegenerateAppearance(PDF::Annot(regenerated.node));
            FormDoc filled("/T (f) " + c.entries + mk + "/V " + c.before);
            PDF::Annot::RegenerateAppearance(PDF::Annot(filled.node));
            PDF::Field field(filled.node);
            field.SetValue(test::ParseObj(c.value).release());
            field.RefreshAppearance();
            const std::vector<ReadElement> a = test::ReadElements(regenerated.Appearance());
            const std::vector<ReadElement> b = test::ReadElements(filled.Appearance());
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].type, b[i].type) << i;
                EXPECT_EQ(a[i].text, b[i].text) << i;
                EXPECT_EQ(a[i].points, b[i].points) << i;
                EXPECT_EQ(a[i].fill_color, b[i].fill_color) << i;
                EXPECT_EQ(a[i].tm.m_v, b[i].tm.m_v) << i;
            }
        }
    }
}

TEST(FieldAppearanceTest, WidgetRefreshDrawsTextAndChoiceFields)
{
    FormDoc text("/FT /Tx /V (typed) /Rect [0 0 100 20] /DA (/Helv 10 Tf 0 g)");
    PDF::Annot::RefreshAppearance(PDF::Annot(text.node));
    EXPECT_EQ(test::TextRuns(test::ReadElements(text.Appearance())).at(0).text, "typed");
    FormDoc combo(
        "/FT /Ch /Ff 131072 /Opt [(a) (b)] /V (b) /Rect [0 0 100 20] "
        "/DA (/Helv 10 Tf 0 g)");
    PDF::Annot::RefreshAppearance(PDF::Annot(combo.node));
    EXPECT_EQ(test::TextRuns(test::ReadElements(combo.Appearance())).at(0).text, "b");
}

TEST(FieldAppearanceTest, WidgetsWithoutARectangleKeepTheirAppearance)
{
    FormDoc form("/FT /Tx /V (x) /Rect [0 0 (a) 20]");
    form.Field().RefreshTextAppearance();
    EXPECT_EQ(form.node->FindObj("AP"), nullptr);
    FormDoc none("/FT /Tx /V (x)");
    none.Field().RefreshTextAppearance();
    EXPECT_EQ(none.node->FindObj("AP"), nullptr);
}

TEST(FieldAppearanceTest, DefaultAppearanceComesFromTheFieldOrTheFormAndIsCached)
{
    FormDoc own("/FT /Tx /DA (/Helv 7 Tf 1 0 0 rg)");
    PDF::Field field = own.Field();
    PDF::GState* gs = field.GetDefaultAppearance();
    EXPECT_EQ(gs->GetFontSize(), 7);
    EXPECT_EQ(gs->GetFillColor().Get(0), 1);
    // Parsed once: a changed string is not read again by the same handle.
    own.node->PutString("DA", "/Helv 9 Tf");
    EXPECT_EQ(field.GetDefaultAppearance(), gs);
    EXPECT_EQ(field.GetDefaultAppearance()->GetFontSize(), 7);
    EXPECT_EQ(PDF::Field(own.node).GetDefaultAppearance()->GetFontSize(), 9);

    // Without its own "DA" the form's is used; a "DA" that is not a string gives no string.
    FormDoc inherited("/FT /Tx");
    EXPECT_TRUE(inherited.Field().GetDAString() != nullptr);
    EXPECT_TRUE(inherited.Field().GetDefaultAppearance()->GetFont().IsNotNull());
    FormDoc wrong("/FT /Tx /DA 12");
    EXPECT_EQ(wrong.Field().GetDAString(), nullptr);
    EXPECT_EQ(wrong.Field().GetDefaultAppearance()->GetFontSize(), 0);
}

// A font name of "DA" that no resources hold stands for the standard font of that name, or
// Helvetica for any other, at the size "DA" gives: the text is not sized to the box.
TEST(FieldAppearanceTest, AFontNoResourcesHoldIsTheStandardFontOfItsName)
{
    // A text field of a form without resources, drawn at its 10 points in the middle of its
    // box 30 high: the baseline (30 - 10) / 2 up, and the 1.5 every single line is raised.
    FormDoc bare(
        "/FT /Tx /T (a) /V (Hello field) /Rect [20 80 220 110] /DA (/Helv 10 Tf 0 g) "
        "/BS << /W 1 >> /MK << /BC [0 0 1] >>",
        {}, "");
    const std::vector<ReadElement> runs = test::TextRuns(bare.Refresh());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Hello field");
    EXPECT_EQ(runs[0].font_size, 10);
    EXPECT_EQ(runs[0].tm.m_v, 11.5);

    const struct {
        const char* da;
        const char* font;  // the standard font the name stands for
        double size;
    } cases[] = {
        {"/Helv 10 Tf 0 g", "Helvetica", 10},
        {"/HeBo 9 Tf", "Helvetica-Bold", 9},
        {"/TiRo 11 Tf 0 0 1 rg", "Times-Roman", 11},
        {"/TiBI 8 Tf", "Times-BoldItalic", 8},
        {"/Cour 10 Tf", "Courier", 10},
        {"/ZaDb 12 Tf", "ZapfDingbats", 12},
        {"/Times-Italic 7 Tf", "Times-Italic", 7},
        {"/Arial,Bold 10 Tf", "Helvetica-Bold", 10},
        {"/F1 10 Tf", "Helvetica", 10},
        {"/Helv 0 Tf", "Helvetica", 0},
        {"0 g /F2 6 Tf", "Helvetica", 6},
    };
    for (const auto& c : cases) {
        for (const char* form : {"", "/DR << /Font << /Other 5 0 R >> >>"}) {
            SCOPED_TRACE(std::string(c.da) + " " + form);
            FormDoc doc(std::string("/FT /Tx /V (x) /Rect [0 0 100 20] /DA (") + c.da + ")", {},
                        form);
            PDF::Field field = doc.Field();
            PDF::GState* gs = field.GetDefaultAppearance();
            ASSERT_TRUE(gs->GetFont().IsNotNull());
            EXPECT_STREQ(gs->GetFont().GetName(), c.font);
            EXPECT_EQ(gs->GetFontSize(), c.size);
        }
    }

    // The standard font is made once per document, whatever the handles that ask for it.
    PDF::Field one = bare.Field();
    PDF::Field two = bare.Field();
    ASSERT_TRUE(one.GetDefaultAppearance()->GetFont().IsNotNull());
    EXPECT_EQ(one.GetDefaultAppearance()->GetFont().GetSDFObj(),
              two.GetDefaultAppearance()->GetFont().GetSDFObj());

    // A combo box takes the size too; a string without a size keeps the default state.
    FormDoc combo("/FT /Ch /Ff 131072 /Opt [(a) (b)] /V (b) /Rect [0 0 100 20] /DA (/TiRo 9 Tf)",
                  {}, "");
    const std::vector<ReadElement> choice = test::TextRuns(combo.Refresh());
    ASSERT_EQ(choice.size(), 1u);
    EXPECT_EQ(choice[0].font_size, 9);
    FormDoc sizeless("/FT /Tx /V (x) /Rect [0 0 100 20] /DA (/Helv Tf 0 g)", {}, "");
    EXPECT_TRUE(sizeless.Field().GetDefaultAppearance()->GetFont().IsNull());
}

}  // namespace

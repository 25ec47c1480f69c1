// The entries every annotation shares, as the page renderer reads them: subtype, rectangle,
// flags, colour, border and the normal appearance.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PDF/Annots/Annot.h"
#include "PDF/PDFTestObjects.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::Annot;
using mvn::test::ParseObj;

// Small dictionaries are parsed from text, wrapped in an Annot and read back through its getters,
// whose answers are compared with fixed values. Absent or malformed entries matter as much as good
// ones: the getters are expected to answer with a default, and an error is expected only where the
// wrapped object is an array. Annot is given a bare pointer, so the owner that ParseObj returns
// has to stay in scope until the reading is over. The tests share no objects and can run in any
// order.
TEST(Annot, ValidityAndType)
{
    EXPECT_FALSE(Annot().IsValid());
    const auto array = ParseObj("[1 2]");
    EXPECT_FALSE(Annot(array.get()).IsValid());
    // Wrapping an array is accepted; it is the getter that raises the error, so callers can ask
    // IsValid() first.
    mvn::test::ExpectError([&] { Annot(array.get()).GetRect(); }, "operation on invalid object",
                           "this->IsValid()");
    struct Case {
        const char* dict;
        int type;
    };
    // A name that is not known gives e_unknown rather than an error. Without a Subtype, a URI
    // entry alone is enough to make the annotation a link.
    const Case cases[] = {{"<< /Subtype /Link >>", Annot::e_link},
                          {"<< /Subtype /Widget >>", Annot::e_widget},
                          {"<< /Subtype /Popup >>", Annot::e_popup},
                          {"<< /Subtype /3D >>", Annot::e_3d},
                          {"<< /Subtype /Whatever >>", Annot::e_unknown},
                          {"<< /URI (x) >>", Annot::e_link},
                          {"<< >>", Annot::e_unknown}};
    for (const Case& c : cases) {
        const auto d = ParseObj(c.dict);
        EXPECT_EQ(Annot(d.get()).GetType(), c.type) << c.dict;
    }
}

TEST(Annot, RectangleAndFlags)
{
    // The corners are copied into a vector before d goes out of scope, which also lets one
    // comparison cover all four.
    auto rect = [](const char* dict) {
        const auto d = ParseObj(dict);
        const mvn::PDF::Rect r = Annot(d.get()).GetRect();
        return std::vector<double>{r.x1, r.y1, r.x2, r.y2};
    };
    // The corners come back ordered: x 100 and 50 become 50 and 100, y 200 and 20 become 20 and
    // 200.
    EXPECT_EQ(rect("<< /Rect [100 200 50 20] >>"), (std::vector<double>{50, 20, 100, 200}));
    // Two numbers are not taken as half a rectangle: the answer is the same four -1 values as for
    // no Rect at all.
    EXPECT_EQ(rect("<< /Rect [10 20] >>"), (std::vector<double>{-1, -1, -1, -1}));
    EXPECT_EQ(rect("<< >>"), (std::vector<double>{-1, -1, -1, -1}));

    // A fraction does not spoil the flags: the whole part 36 is 32 + 4, which sets no-view (32)
    // and print (4) but not hidden (2).
    const auto d = ParseObj("<< /F 36.7 >>");
    const Annot a(d.get());
    EXPECT_TRUE(a.GetFlag(Annot::e_print));
    EXPECT_TRUE(a.GetFlag(Annot::e_no_view));
    EXPECT_FALSE(a.GetFlag(Annot::e_hidden));
    // A flag number past the end of a 32-bit word reads as not set.
    EXPECT_FALSE(a.GetFlag(40));
    const auto none = ParseObj("<< >>");
    EXPECT_FALSE(Annot(none.get()).GetFlag(Annot::e_print));
}

TEST(Annot, Colours)
{
    const auto none = ParseObj("<< >>");
    const Annot a(none.get());
    EXPECT_EQ(a.GetColorCompNum(), 0);
    // With no C entry the count is 0, yet a colour can still be asked for: its fourth component is
    // 1, as in CMYK black, and the red of its RGB form is 0.
    EXPECT_EQ(a.GetColor().Get(3), 1);
    EXPECT_EQ(a.GetColorAsRGB().Get(0), 0);

    const auto red = ParseObj("<< /C [1 0 0] >>");
    const Annot b(red.get());
    EXPECT_EQ(b.GetColorCompNum(), 3);
    const mvn::Common::ColorValue rgb = b.GetColorAsRGB();
    EXPECT_EQ(rgb.Get(0), 1);
    EXPECT_EQ(rgb.Get(1), 0);
    const auto grey = ParseObj("<< /C [0.5] >>");
    // A single grey component is spread over RGB, so blue is 0.5 as well.
    EXPECT_EQ(Annot(grey.get()).GetColorAsRGB().Get(2), 0.5);
}

TEST(Annot, BorderStyles)
{
    struct Case {
        const char* dict;
        int style;
        double width, hr, vr;
        std::vector<double> dash;
    };
    // A BS dictionary wins over Border even when its style is unknown: the width is then the
    // default 1, not the 7 from Border. A Border of two numbers still gives the radii 3 and 4 with
    // width 1, while a fourth entry that is no array turns the width 2 into 0.
    const Case cases[] = {
        {"<< >>", Annot::BorderStyle::e_solid, 1, 0, 0, {}},
        {"<< /Border [0 0 2 5] >>", Annot::BorderStyle::e_solid, 0, 0, 0, {}},
        {"<< /Border [3 4] >>", Annot::BorderStyle::e_solid, 1, 3, 4, {}},
        {"<< /Border [0 0 2 [3 1]] >>", Annot::BorderStyle::e_solid, 2, 0, 0, {3, 1}},
        {"<< /BS << /S /Q >> /Border [0 0 7] >>", Annot::BorderStyle::e_solid, 1, 0, 0, {}},
        {"<< /BS << /S /D /W 3 /D [2] >> >>", Annot::BorderStyle::e_dashed, 3, 0, 0, {2}},
        {"<< /BS << /S /U >> >>", Annot::BorderStyle::e_underline, 1, 0, 0, {}},
        // A dash array beside a style that is not dashed, or none, leaves the border solid.
        {"<< /BS << /W 2 /D [3] >> >>", Annot::BorderStyle::e_solid, 2, 0, 0, {}},
        {"<< /BS << /S /S /D [3] >> >>", Annot::BorderStyle::e_solid, 1, 0, 0, {}},
        {"<< /BS << /S /B /D [3] >> >>", Annot::BorderStyle::e_beveled, 1, 0, 0, {}},
        {"<< /BS << /S /I /D [3] >> >>", Annot::BorderStyle::e_inset, 1, 0, 0, {}},
        {"<< /BS << /S /U /D [3] >> >>", Annot::BorderStyle::e_underline, 1, 0, 0, {}},
        {"<< /BS << /S /Q /D [3] >> >>", Annot::BorderStyle::e_solid, 1, 0, 0, {}},
        // A dashed border without a dash array has dashes of 3; an empty one is solid.
        {"<< /BS << /S /D >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {3}},
        {"<< /BS << /S /D /D 4 >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {3}},
        {"<< /BS << /S /D /D [] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        // A dash array that cannot be a pattern (an entry that is no number or below 0, or no
        // entry above 0) is read as none, in "BS" and in "Border" alike, rather than failing.
        {"<< /BS << /S /D /D [3 (x)] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        {"<< /BS << /S /D /D [/a] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        {"<< /BS << /S /D /D [0] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        {"<< /BS << /S /D /D [0 0] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        {"<< /BS << /S /D /D [-3 2] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        {"<< /BS << /S /D /D [3 -2] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {}},
        {"<< /BS << /S /D /D [0 2] >> >>", Annot::BorderStyle::e_dashed, 1, 0, 0, {0, 2}},
        {"<< /Border [0 0 2 [3 /x]] >>", Annot::BorderStyle::e_solid, 2, 0, 0, {}},
        {"<< /Border [0 0 2 [0 0]] >>", Annot::BorderStyle::e_solid, 2, 0, 0, {}},
        {"<< /Border [0 0 2 [-1]] >>", Annot::BorderStyle::e_solid, 2, 0, 0, {}},
        {"<< /Border [0 0 2 [[3]]] >>", Annot::BorderStyle::e_solid, 2, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const auto d = ParseObj(c.dict);
        const Annot::BorderStyle bs = Annot(d.get()).GetBorderStyle();
        // The dictionary text is printed on failure, as it is all that tells one case from
        // another.
        EXPECT_EQ(bs.style, c.style) << c.dict;
        EXPECT_EQ(bs.width, c.width) << c.dict;
        EXPECT_EQ(bs.hr, c.hr) << c.dict;
        EXPECT_EQ(bs.vr, c.vr) << c.dict;
        EXPECT_EQ(bs.dash, c.dash) << c.dict;
    }
}

TEST(Annot, NormalAppearanceThroughStates)
{
    auto stream = [] { return mvn::test::MakeStream("<< >>", ""); };
    // A stream under N.
    auto s = stream();
    const auto direct = ParseObj("<< /AP << >> >>");
    // A stream cannot be written inside a dictionary's text, so it is put in afterwards; release()
    // hands it over, so that s does not delete it too.
    direct->FindObj("AP")->Put("N", s.release());
    EXPECT_TRUE(Annot(direct.get()).GetAppearance()->IsStream());

    // A state dictionary: the entry AS names, or the first entry without AS.
    const auto states = ParseObj("<< /AP << /N << /Yes 1 /Off 2 >> >> >>");
    // Numbers stand in for the streams to show which entry was picked. First does not mean first
    // written: Yes comes first in the text, but the 2 of Off is expected, whose name sorts before
    // it.
    EXPECT_EQ(Annot(states.get()).GetAppearance()->GetNumber(), 2);
    states->PutName("AS", "Yes");
    EXPECT_EQ(Annot(states.get()).GetAppearance()->GetNumber(), 1);
    // A state that N does not hold gives no appearance; there is no falling back to the first
    // entry, as there is without AS.
    states->PutName("AS", "Maybe");
    EXPECT_EQ(Annot(states.get()).GetAppearance(), nullptr);

    // A down appearance (D) does not take the place of a missing N.
    const auto empty = ParseObj("<< /AP << /D 1 >> >>");
    EXPECT_EQ(Annot(empty.get()).GetAppearance(), nullptr);
}

}  // namespace

// The graphics state: defaults, the change list, the transform rules, shared arrays and the
// name maps of rendering intents and blend modes.

#include "PDF/GState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "PDF/Color/ColorTestUtil.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementTestUtil.h"
#include "PDF/Font.h"
#include "PDF/GStateImpl.h"
#include "PDF/PDFTestObjects.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"

namespace {

using mvn::Common::ColorValue;
using mvn::Common::ConcatPDF;
using mvn::Common::Matrix2D;
using mvn::PDF::ColorSpace;
using mvn::PDF::GetBlendModeFromName;
using mvn::PDF::GetRenderingIntentFromName;
using mvn::PDF::GState;
using mvn::PDF::GStateImpl;
using mvn::PDF::PatternColor;
using mvn::PDF::SoftMask;
using mvn::test::ChangeList;
using mvn::test::MakeStream;
using mvn::test::ParseObj;

// The six numbers follow the order of a PDF matrix: the linear part a b c d, then the translation
// h v. The tolerance is absolute, and a mismatch does not stop the remaining entries from being
// compared.
void ExpectMatrix(const Matrix2D& m, double a, double b, double c, double d, double h, double v,
                  const std::string& what)
{
    EXPECT_NEAR(m.m_a, a, 1e-12) << what;
    EXPECT_NEAR(m.m_b, b, 1e-12) << what;
    EXPECT_NEAR(m.m_c, c, 1e-12) << what;
    EXPECT_NEAR(m.m_d, d, 1e-12) << what;
    EXPECT_NEAR(m.m_h, h, 1e-12) << what;
    EXPECT_NEAR(m.m_v, v, 1e-12) << what;
}

TEST(GStateNames, RenderingIntents)
{
    struct Case {
        const char* name;
        int intent;
    };
    // The match is exact: a lower-case initial or a trailing space is enough to miss. Null, empty
    // and unknown names share the result 4, which differs from the intent 1 that a new state
    // starts with.
    const Case cases[] = {
        {"AbsoluteColorimetric", 0},
        {"RelativeColorimetric", 1},
        {"Saturation", 2},
        {"Perceptual", 3},
        {"", 4},
        {"perceptual", 4},
        {"Perceptual ", 4},
        {"Foo", 4},
        {nullptr, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRenderingIntentFromName(c.name), c.intent) << (c.name ? c.name : "null");
}

TEST(GStateNames, BlendModes)
{
    struct Case {
        const char* name;
        int mode;
    };
    // Whole names have to match. "Color" is also the beginning of "ColorDodge" and "ColorBurn" yet
    // has its own number, while the shortened "Colo" and the extended "Normal2" give -1.
    // "Saturation" is 15 here but 2 as a rendering intent, so the two maps must stay separate.
    const Case cases[] = {
        {"Compatible", 0}, {"Normal", 1},      {"Multiply", 2},   {"Screen", 3},
        {"Difference", 4}, {"Darken", 5},      {"Lighten", 6},    {"ColorDodge", 7},
        {"ColorBurn", 8},  {"Exclusion", 9},   {"HardLight", 10}, {"Overlay", 11},
        {"SoftLight", 12}, {"Luminosity", 13}, {"Hue", 14},       {"Saturation", 15},
        {"Color", 16},     {"N", -1},          {"", -1},          {"normal", -1},
        {"Normal2", -1},   {"Colo", -1},       {"Foo", -1},       {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetBlendModeFromName(c.name), c.mode) << (c.name ? c.name : "null");
}

TEST(GStateImpl, Defaults)
{
    GStateImpl gs;
    EXPECT_TRUE(gs.GetCTM().IsIdentity());
    EXPECT_TRUE(gs.GetTransform().IsIdentity());
    EXPECT_TRUE(gs.GetSoftMaskTransform()->IsIdentity());
    EXPECT_EQ(gs.GetStrokeColorSpace(), ColorSpace::CreateDeviceGray());
    EXPECT_EQ(gs.GetFillColorSpace(), ColorSpace::CreateDeviceGray());
    // Four components are checked although DeviceGray uses one, so that no leftover value can show
    // up after a switch to a space with more components.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gs.GetStrokeColor().Get(i), 0);
        EXPECT_EQ(gs.GetFillColor().Get(i), 0);
    }
    EXPECT_FALSE(gs.GetStrokePattern().IsValid());
    EXPECT_EQ(gs.GetStrokePattern().GetDefiningLevel(), -1);
    EXPECT_FALSE(gs.GetFillPattern().IsValid());
    EXPECT_EQ(gs.GetRenderingIntent(), 1);
    EXPECT_EQ(gs.GetFlatness(), 1.0);
    EXPECT_EQ(gs.GetLineCap(), 0);
    EXPECT_EQ(gs.GetLineJoin(), 0);
    EXPECT_EQ(gs.GetLineWidth(), 1.0);
    EXPECT_EQ(gs.GetMiterLimit(), 10.0);
    EXPECT_EQ(gs.GetPhase(), 0.0);
    // The vector starts out filled to prove that GetDashes replaces its content, even when the
    // state has no dashes.
    std::vector<double> dashes{1, 2};
    gs.GetDashes(dashes);
    EXPECT_TRUE(dashes.empty());
    EXPECT_EQ(gs.GetTextRenderMode(), 0);
    EXPECT_EQ(gs.GetCharSpacing(), 0.0);
    EXPECT_EQ(gs.GetWordSpacing(), 0.0);
    EXPECT_EQ(gs.GetHorizontalScale(), 100.0);
    EXPECT_EQ(gs.GetLeading(), 0.0);
    EXPECT_TRUE(gs.GetFont().IsNull());
    EXPECT_EQ(gs.GetFontSize(), 0.0);
    EXPECT_EQ(gs.GetTextRise(), 0.0);
    EXPECT_TRUE(gs.IsTextKnockout());
    EXPECT_EQ(gs.GetBlendMode(), GState::e_bl_normal);
    EXPECT_EQ(gs.GetFillOpacity(), 1.0);
    EXPECT_EQ(gs.GetStrokeOpacity(), 1.0);
    EXPECT_FALSE(gs.GetAISFlag());
    EXPECT_EQ(gs.GetSoftMask(), nullptr);
    EXPECT_FALSE(gs.GetStrokeOverprint());
    EXPECT_FALSE(gs.GetFillOverprint());
    EXPECT_EQ(gs.GetOverprintMode(), 0);
    EXPECT_FALSE(gs.GetAutoStrokeAdjust());
    EXPECT_EQ(gs.GetSmoothnessTolerance(), 0.1);
    EXPECT_EQ(gs.GetTransferFunct(), nullptr);
    EXPECT_EQ(gs.GetBlackGenFunct(), nullptr);
    EXPECT_EQ(gs.GetUCRFunct(), nullptr);
    EXPECT_EQ(gs.GetHalftone(), nullptr);

    // An empty change list: nothing to visit, nothing changed.
    EXPECT_TRUE(ChangeList(gs).empty());
    // Ids run from 0 to 35, and a head of 36 stands for the end of the list. A link of 37 means
    // that the id is not listed. The two values have to differ, or the last listed id could not be
    // told from an absent one.
    EXPECT_EQ(gs.GetChangeHead(), 36);
    for (int id = 0; id < GState::k_attribute_count; ++id) {
        EXPECT_FALSE(gs.IsChanged(id)) << id;
        EXPECT_EQ(gs.GetChangeLinks()[id], 37) << id;
    }
}

// Each setter marks its own id (and only that, or the pair the colour-space setters mark), and
// stores its value; setting it again lists it once.
TEST(GStateImpl, EachSetterMarksItsAttribute)
{
    // These objects are declared ahead of the cases because the lambdas capture them by reference
    // and the states keep pointers into them; they must outlive both.
    auto tiling_pattern = ParseObj("<< /PatternType 1 /PaintType 2 >>");
    auto mask_dict = ParseObj("<< /S /Alpha >>");
    // release() gives up the unique_ptr's ownership as the stream goes into the dictionary. The
    // entry is in place before the mask is built from that dictionary.
    mask_dict->Put("G", MakeStream("<< /Group << >> >>", std::string()).release());
    const SoftMask mask(mask_dict.get());
    // One object serves the four device parameter setters, since those rows compare pointers and
    // do not look at the content.
    auto device_param = ParseObj("/Identity");

    struct Case {
        const char* name;
        std::function<void(GStateImpl&)> set;
        std::vector<int> listed;  // head first
        std::function<bool(const GStateImpl&)> stored;
    };
    // Each row gives a setter call, the ids it must list and a check of the stored value. Lists
    // read most recent first, so {3, 2} means that the stroke colour space was marked before the
    // stroke colour. SetCTM expects an empty list, and ResetTransform marks id 0 even though the
    // transform of a new state already is the identity. An overprint mode of 257 comes back as 1,
    // since 8 bits keep 257 - 256.
    const Case cases[] = {
        {"SetTransform",
         [](GStateImpl& g) { g.SetTransform(2, 0, 0, 2, 0, 0); },
         {0},
         [](const GStateImpl& g) { return g.GetCTM().m_a == 2; }},
        {"ResetTransform",
         [](GStateImpl& g) { g.ResetTransform(); },
         {0},
         [](const GStateImpl& g) { return g.GetCTM().IsIdentity(); }},
        {"Concat",
         [](GStateImpl& g) { g.Concat(1, 0, 0, 1, 5, 6); },
         {0},
         [](const GStateImpl& g) { return g.GetCTM().m_h == 5; }},
        {"SetCTM",
         [](GStateImpl& g) { g.SetCTM(Matrix2D(3, 0, 0, 3, 0, 0)); },
         {},
         [](const GStateImpl& g) { return g.GetCTM().m_a == 3; }},
        {"SetRenderingIntent",
         [](GStateImpl& g) { g.SetRenderingIntent(3); },
         {1},
         [](const GStateImpl& g) { return g.GetRenderingIntent() == 3; }},
        {"SetStrokeColorSpace",
         [](GStateImpl& g) { g.SetStrokeColorSpace(ColorSpace::CreateDeviceCMYK()); },
         {3, 2},
         [](const GStateImpl& g) {
             // Changing the space also resets the colour to the initial one of the new space. For
             // DeviceCMYK that is 0 0 0 1, so component 3 turns to 1; the next row passes false
             // and keeps the old 0.
             return g.GetStrokeColorSpace() == ColorSpace::CreateDeviceCMYK() &&
                    g.GetStrokeColor().Get(3) == 1;
         }},
        {"SetStrokeColorSpace without colour",
         [](GStateImpl& g) { g.SetStrokeColorSpace(ColorSpace::CreateDeviceCMYK(), false); },
         {2},
         [](const GStateImpl& g) { return g.GetStrokeColor().Get(3) == 0; }},
        {"SetFillColorSpace",
         [](GStateImpl& g) { g.SetFillColorSpace(ColorSpace::CreateDeviceRGB()); },
         {5, 4},
         [](const GStateImpl& g) {
             // The initial DeviceRGB colour is black, so the components read 0 just as before;
             // what shows the reset here is id 5 in the list.
             return g.GetFillColorSpace() == ColorSpace::CreateDeviceRGB() &&
                    g.GetFillColor().Get(0) == 0 && g.GetFillColor().Get(2) == 0;
         }},
        {"SetFillColorSpace without colour",
         [](GStateImpl& g) { g.SetFillColorSpace(ColorSpace::CreateDeviceRGB(), false); },
         {4},
         [](const GStateImpl& g) { return g.GetFillColorSpace().GetType() == 1; }},
        {"SetStrokeColor value",
         [](GStateImpl& g) { g.SetStrokeColor(ColorValue(0.5)); },
         {3},
         [](const GStateImpl& g) { return g.GetStrokeColor().Get(0) == 0.5; }},
        {"SetStrokeColor pattern",
         [&](GStateImpl& g) { g.SetStrokeColor(PatternColor(tiling_pattern.get(), 2)); },
         {3},
         [&](const GStateImpl& g) {
             // /PaintType 2 in the dictionary makes this an uncoloured tiling pattern, the kind
             // that needs a colour value beside it. The combined setter in the following row
             // supplies both.
             return g.GetStrokePattern().GetSDFObj() == tiling_pattern.get() &&
                    g.GetStrokePattern().GetDefiningLevel() == 2 &&
                    g.GetStrokePattern().GetType() == PatternColor::e_uncolored_tiling_pattern;
         }},
        {"SetStrokeColor both",
         [&](GStateImpl& g) {
             // Pattern and colour value are stored in one call and share id 3, so a single entry
             // is expected in the list.
             g.SetStrokeColor(PatternColor(tiling_pattern.get(), 1), ColorValue(0.25));
         },
         {3},
         [&](const GStateImpl& g) {
             return g.GetStrokePattern().IsValid() && g.GetStrokeColor().Get(0) == 0.25;
         }},
        {"SetFillColor value",
         [](GStateImpl& g) { g.SetFillColor(ColorValue(0, 0.5)); },
         {5},
         [](const GStateImpl& g) { return g.GetFillColor().Get(1) == 0.5; }},
        {"SetFillColor pattern",
         [&](GStateImpl& g) { g.SetFillColor(PatternColor(tiling_pattern.get(), 0)); },
         {5},
         [](const GStateImpl& g) { return g.GetFillPattern().GetDefiningLevel() == 0; }},
        {"SetFillColor both",
         [&](GStateImpl& g) {
             g.SetFillColor(PatternColor(tiling_pattern.get(), 0), ColorValue(1));
         },
         {5},
         [](const GStateImpl& g) { return g.GetFillColor().Get(0) == 1; }},
        {"SetLineWidth",
         [](GStateImpl& g) { g.SetLineWidth(3); },
         {6},
         [](const GStateImpl& g) { return g.GetLineWidth() == 3; }},
        {"SetLineCap",
         [](GStateImpl& g) { g.SetLineCap(2); },
         {7},
         [](const GStateImpl& g) { return g.GetLineCap() == 2; }},
        {"SetLineJoin",
         [](GStateImpl& g) { g.SetLineJoin(1); },
         {8},
         [](const GStateImpl& g) { return g.GetLineJoin() == 1; }},
        {"SetFlatness",
         [](GStateImpl& g) { g.SetFlatness(50); },
         {9},
         [](const GStateImpl& g) { return g.GetFlatness() == 50; }},
        {"SetMiterLimit",
         [](GStateImpl& g) { g.SetMiterLimit(4); },
         {10},
         [](const GStateImpl& g) { return g.GetMiterLimit() == 4; }},
        {"SetDashPattern",
         [](GStateImpl& g) {
             g.SetDashPattern({3, 2}, 1);
         },
         {11},
         [](const GStateImpl& g) {
             // GetDashes returns the array through its argument, while the phase is read
             // separately; both belong to id 11 and have to arrive together.
             std::vector<double> d;
             g.GetDashes(d);
             return d == std::vector<double>{3, 2} && g.GetPhase() == 1;
         }},
        {"SetCharSpacing",
         [](GStateImpl& g) { g.SetCharSpacing(1.5); },
         {12},
         [](const GStateImpl& g) { return g.GetCharSpacing() == 1.5; }},
        {"SetWordSpacing",
         [](GStateImpl& g) { g.SetWordSpacing(2.5); },
         {13},
         [](const GStateImpl& g) { return g.GetWordSpacing() == 2.5; }},
        {"SetHorizontalScale",
         [](GStateImpl& g) { g.SetHorizontalScale(50); },
         {14},
         [](const GStateImpl& g) { return g.GetHorizontalScale() == 50; }},
        {"SetLeading",
         [](GStateImpl& g) { g.SetLeading(14); },
         {15},
         [](const GStateImpl& g) { return g.GetLeading() == 14; }},
        {"SetFont",
         [](GStateImpl& g) { g.SetFont(mvn::PDF::Font(), 12); },
         {16},
         [](const GStateImpl& g) { return g.GetFontSize() == 12; }},
        {"SetTextRenderMode",
         [](GStateImpl& g) { g.SetTextRenderMode(7); },
         {18},
         [](const GStateImpl& g) { return g.GetTextRenderMode() == 7; }},
        {"SetTextRise",
         [](GStateImpl& g) { g.SetTextRise(-3); },
         {19},
         [](const GStateImpl& g) { return g.GetTextRise() == -3; }},
        {"SetTextKnockout",
         [](GStateImpl& g) { g.SetTextKnockout(false); },
         {20},
         [](const GStateImpl& g) { return !g.IsTextKnockout(); }},
        {"MarkTextPosAdjusted",
         [](GStateImpl& g) { g.MarkTextPosAdjusted(); },
         {21},
         [](const GStateImpl&) { return true; }},
        {"SetBlendMode",
         [](GStateImpl& g) { g.SetBlendMode(2); },
         {22},
         [](const GStateImpl& g) { return g.GetBlendMode() == 2; }},
        {"SetFillOpacity",
         [](GStateImpl& g) { g.SetFillOpacity(0.5); },
         {23},
         [](const GStateImpl& g) { return g.GetFillOpacity() == 0.5; }},
        {"SetStrokeOpacity",
         [](GStateImpl& g) { g.SetStrokeOpacity(0.25); },
         {24},
         [](const GStateImpl& g) { return g.GetStrokeOpacity() == 0.25; }},
        {"SetAISFlag",
         [](GStateImpl& g) { g.SetAISFlag(true); },
         {25},
         [](const GStateImpl& g) { return g.GetAISFlag(); }},
        {"SetSoftMask",
         [&](GStateImpl& g) { g.SetSoftMask(&mask); },
         {26},
         [&](const GStateImpl& g) {
             // The comparison goes through the underlying dictionary, not the address of the mask,
             // because the state holds its own SoftMask object.
             return g.GetSoftMask() && g.GetSoftMask()->GetSDFObj() == mask_dict.get();
         }},
        {"SetSmoothnessTolerance",
         [](GStateImpl& g) { g.SetSmoothnessTolerance(0.5); },
         {27},
         [](const GStateImpl& g) { return g.GetSmoothnessTolerance() == 0.5; }},
        {"SetAutoStrokeAdjust",
         [](GStateImpl& g) { g.SetAutoStrokeAdjust(true); },
         {28},
         [](const GStateImpl& g) { return g.GetAutoStrokeAdjust(); }},
        {"SetStrokeOverprint",
         [](GStateImpl& g) { g.SetStrokeOverprint(true); },
         {29},
         [](const GStateImpl& g) { return g.GetStrokeOverprint() && !g.GetFillOverprint(); }},
        {"SetFillOverprint",
         [](GStateImpl& g) { g.SetFillOverprint(true); },
         {30},
         [](const GStateImpl& g) { return g.GetFillOverprint() && !g.GetStrokeOverprint(); }},
        {"SetOverprintMode",
         [](GStateImpl& g) { g.SetOverprintMode(-1); },
         {31},
         [](const GStateImpl& g) { return g.GetOverprintMode() == -1; }},
        {"SetOverprintMode stored in 8 bits",
         [](GStateImpl& g) { g.SetOverprintMode(257); },
         {31},
         [](const GStateImpl& g) { return g.GetOverprintMode() == 1; }},
        {"SetTransferFunct",
         [&](GStateImpl& g) { g.SetTransferFunct(device_param.get()); },
         {32},
         [&](const GStateImpl& g) { return g.GetTransferFunct() == device_param.get(); }},
        {"SetBlackGenFunct",
         [&](GStateImpl& g) { g.SetBlackGenFunct(device_param.get()); },
         {33},
         [&](const GStateImpl& g) { return g.GetBlackGenFunct() == device_param.get(); }},
        {"SetUCRFunct",
         [&](GStateImpl& g) { g.SetUCRFunct(device_param.get()); },
         {34},
         [&](const GStateImpl& g) { return g.GetUCRFunct() == device_param.get(); }},
        {"SetHalftone",
         [&](GStateImpl& g) { g.SetHalftone(device_param.get()); },
         {35},
         [&](const GStateImpl& g) { return g.GetHalftone() == device_param.get(); }},
    };
    // Collects the ids reached by the table. With the loop at the end, an attribute that is added
    // without a row here makes the test fail.
    std::vector<bool> covered(GState::k_attribute_count, false);
    for (const Case& c : cases) {
        // A new state for each row keeps marks of earlier rows out of the list.
        GStateImpl gs;
        c.set(gs);
        EXPECT_EQ(ChangeList(gs), c.listed) << c.name;
        EXPECT_TRUE(c.stored(gs)) << c.name;
        // The second call stores the same value again. The list must neither grow nor change its
        // order, even for the setters that mark two ids.
        c.set(gs);
        EXPECT_EQ(ChangeList(gs), c.listed) << c.name << " (twice)";
        for (int id : c.listed) covered[id] = true;
    }
    // Every id but 17 has a setter; 17 is never listed.
    for (int id = 0; id < GState::k_attribute_count; ++id)
        EXPECT_EQ(covered[id], id != GState::e_unused) << id;
}

TEST(GStateImpl, ChangeListOrderCopiesAndClearing)
{
    GStateImpl gs;
    gs.SetLineWidth(2);
    gs.SetLineWidth(3);
    gs.SetLineCap(1);
    // The line cap was marked last and therefore stands at the head. The second SetLineWidth
    // neither adds an entry nor moves the existing one.
    EXPECT_EQ(ChangeList(gs), (std::vector<int>{7, 6}));
    EXPECT_TRUE(gs.IsChanged(GState::e_line_width));
    EXPECT_FALSE(gs.IsChanged(GState::e_line_join));

    // A copy starts with the list of the state it copies and goes its own way.
    GStateImpl copy(gs);
    copy.SetBlendMode(3);
    EXPECT_EQ(ChangeList(copy), (std::vector<int>{22, 7, 6}));
    EXPECT_EQ(ChangeList(gs), (std::vector<int>{7, 6}));
    GStateImpl assigned;
    // The target gets a mark of its own first, so that the assignment has something to overwrite:
    // id 9 must vanish from the list and not be merged with the copied ids.
    assigned.SetFlatness(2);
    assigned = copy;
    EXPECT_EQ(ChangeList(assigned), (std::vector<int>{22, 7, 6}));

    gs.ClearChangeList();
    EXPECT_TRUE(ChangeList(gs).empty());
    EXPECT_FALSE(gs.IsChanged(GState::e_line_width));
    // After clearing, an id can be listed again. A link left over from the old list would bring id
    // 7 back or keep 6 from being added.
    gs.SetLineWidth(1);
    EXPECT_EQ(ChangeList(gs), (std::vector<int>{6}));
}

// Random setter sequences against a model of the change list: visiting order (most recently
// first marked first), each id once, copies carrying the list, clearing.
TEST(GStateImpl, ChangeListAgainstAModel)
{
    // One way to mark each id (17 has none).
    const std::vector<std::pair<int, std::function<void(GStateImpl&)>>> setters = {
        {0, [](GStateImpl& g) { g.Concat(1, 0, 0, 1, 1, 1); }},
        {1, [](GStateImpl& g) { g.SetRenderingIntent(2); }},
        {2, [](GStateImpl& g) { g.SetStrokeColorSpace(ColorSpace::CreateDeviceRGB(), false); }},
        {3, [](GStateImpl& g) { g.SetStrokeColor(ColorValue(1)); }},
        {4, [](GStateImpl& g) { g.SetFillColorSpace(ColorSpace::CreateDeviceRGB(), false); }},
        {5, [](GStateImpl& g) { g.SetFillColor(ColorValue(1)); }},
        {6, [](GStateImpl& g) { g.SetLineWidth(2); }},
        {7, [](GStateImpl& g) { g.SetLineCap(1); }},
        {8, [](GStateImpl& g) { g.SetLineJoin(1); }},
        {9, [](GStateImpl& g) { g.SetFlatness(3); }},
        {10, [](GStateImpl& g) { g.SetMiterLimit(3); }},
        {11, [](GStateImpl& g) { g.SetDashPattern({1}, 0); }},
        {12, [](GStateImpl& g) { g.SetCharSpacing(1); }},
        {13, [](GStateImpl& g) { g.SetWordSpacing(1); }},
        {14, [](GStateImpl& g) { g.SetHorizontalScale(90); }},
        {15, [](GStateImpl& g) { g.SetLeading(1); }},
        {16, [](GStateImpl& g) { g.SetFont(mvn::PDF::Font(), 1); }},
        {18, [](GStateImpl& g) { g.SetTextRenderMode(1); }},
        {19, [](GStateImpl& g) { g.SetTextRise(1); }},
        {20, [](GStateImpl& g) { g.SetTextKnockout(false); }},
        {21, [](GStateImpl& g) { g.MarkTextPosAdjusted(); }},
        {22, [](GStateImpl& g) { g.SetBlendMode(4); }},
        {23, [](GStateImpl& g) { g.SetFillOpacity(0.5); }},
        {24, [](GStateImpl& g) { g.SetStrokeOpacity(0.5); }},
        {25, [](GStateImpl& g) { g.SetAISFlag(true); }},
        {26, [](GStateImpl& g) { g.SetSoftMask(nullptr); }},
        {27, [](GStateImpl& g) { g.SetSmoothnessTolerance(1); }},
        {28, [](GStateImpl& g) { g.SetAutoStrokeAdjust(true); }},
        {29, [](GStateImpl& g) { g.SetStrokeOverprint(true); }},
        {30, [](GStateImpl& g) { g.SetFillOverprint(true); }},
        {31, [](GStateImpl& g) { g.SetOverprintMode(1); }},
        {32, [](GStateImpl& g) { g.SetTransferFunct(nullptr); }},
        {33, [](GStateImpl& g) { g.SetBlackGenFunct(nullptr); }},
        {34, [](GStateImpl& g) { g.SetUCRFunct(nullptr); }},
        {35, [](GStateImpl& g) { g.SetHalftone(nullptr); }},
    };
    // The model: ids in the order of their first marking since the last clearing.
    auto model_list = [](const std::vector<int>& first_marked) {
        // The model appends at the back, whereas the real list grows at its head, so the order is
        // reversed before comparing.
        return std::vector<int>(first_marked.rbegin(), first_marked.rend());
    };
    // The fixed seed makes each run repeat the same sequence. The values are reduced with %
    // instead of a standard distribution, whose results may differ between libraries.
    std::mt19937 rng(19);
    for (int round = 0; round < 200; ++round) {
        // states[i] and models[i] belong together, so each step that changes one has to make the
        // same change to the other. A round starts with one default state and an empty model.
        std::vector<GStateImpl> states(1);
        std::vector<std::vector<int>> models(1);
        const int steps = 1 + static_cast<int>(rng() % 60);
        for (int step = 0; step < steps; ++step) {
            const std::size_t which = rng() % states.size();
            // Of the 20 values, 0 copies, 1 clears and 2 assigns; the others call a setter. While
            // there is a single state, 2 falls through to a setter as well.
            const unsigned action = rng() % 20;
            if (action == 0) {  // copy, as q does
                // The pushed element lives in the vector that may reallocate during the call;
                // push_back has to cope with that, and the copy must still carry the complete
                // list.
                states.push_back(states[which]);
                models.push_back(models[which]);
            } else if (action == 1) {  // clear
                states[which].ClearChangeList();
                models[which].clear();
            } else if (action == 2 && states.size() > 1) {  // assign one state to another
                // Source and target can be the same index. Self-assignment then has to leave both
                // the state and its list as they were.
                const std::size_t other = rng() % states.size();
                states[other] = states[which];
                models[other] = models[which];
            } else {
                const auto& setter = setters[rng() % setters.size()];
                setter.second(states[which]);
                std::vector<int>& model = models[which];
                // An id that is already present keeps its position, so the model records first
                // markings and ignores later ones until the next clearing.
                if (std::find(model.begin(), model.end(), setter.first) == model.end())
                    model.push_back(setter.first);
            }
        }
        // Every state is compared, not just the one touched last, so a mark that leaked from a
        // copy into its source would show up.
        for (std::size_t i = 0; i < states.size(); ++i) {
            ASSERT_EQ(ChangeList(states[i]), model_list(models[i])) << "round " << round;
            for (int id = 0; id < GState::k_attribute_count; ++id) {
                const bool listed =
                    std::find(models[i].begin(), models[i].end(), id) != models[i].end();
                // IsChanged is checked against the model separately from the walk through the
                // list. The loop includes id 17, which no setter marks and which must therefore
                // report false.
                ASSERT_EQ(states[i].IsChanged(id), listed) << "round " << round << " id " << id;
            }
        }
    }
}

TEST(GStateImpl, TransformAndCTM)
{
    // Concat applies its argument first, to both matrices.
    GStateImpl gs;
    // This matrix acts as the base: a scale by 2 and a move by 10. A translation by 5 concatenated
    // on top is scaled by the base, giving 5 * 2 + 10 = 20 in the CTM, while the transform itself
    // shows the plain 5.
    gs.SetCTM(Matrix2D(2, 0, 0, 2, 10, 0));
    EXPECT_FALSE(gs.IsChanged(GState::e_transform));  // SetCTM marks nothing
    const Matrix2D t = gs.Concat(1, 0, 0, 1, 5, 0);
    ExpectMatrix(t, 1, 0, 0, 1, 5, 0, "transform after Concat");
    ExpectMatrix(gs.GetCTM(), 2, 0, 0, 2, 20, 0, "CTM after Concat");
    // The new scale acts before the earlier move, so the 5 in the transform is not multiplied by
    // 3, and the CTM keeps its 20 while its scale grows to 3 * 2 = 6.
    gs.Concat(Matrix2D(3, 0, 0, 3, 0, 0));
    ExpectMatrix(gs.GetTransform(), 3, 0, 0, 3, 5, 0, "transform: scale then move");
    ExpectMatrix(gs.GetCTM(), 6, 0, 0, 6, 20, 0, "CTM: scale, move, then the base");

    // SetTransform replaces the element's part of the CTM: the CTM stays transform x base.
    const Matrix2D ctm = gs.SetTransform(1, 0, 0, 1, 0, 7);
    ExpectMatrix(ctm, 2, 0, 0, 2, 10, 14, "CTM after SetTransform");
    ExpectMatrix(gs.GetTransform(), 1, 0, 0, 1, 0, 7, "transform after SetTransform");
    // With an identity transform the CTM equals the base, which shows that the earlier calls have
    // left nothing behind in it.
    gs.SetTransform(Matrix2D(1, 0, 0, 1, 0, 0));
    ExpectMatrix(gs.GetCTM(), 2, 0, 0, 2, 10, 0, "back to the base");

    // A singular transform has no inverse: it is taken as the identity, and the CTM becomes
    // M x (old CTM).
    GStateImpl singular;
    // The linear part is zero, so each point lands on (3, 4). Whatever is applied before this
    // matrix changes nothing, and the CTM must read the same after SetTransform.
    singular.Concat(0, 0, 0, 0, 3, 4);
    ExpectMatrix(singular.GetCTM(), 0, 0, 0, 0, 3, 4, "singular CTM");
    singular.SetTransform(2, 0, 0, 2, 1, 1);
    ExpectMatrix(singular.GetCTM(), 0, 0, 0, 0, 3, 4, "M x old CTM (M applied first)");
    GStateImpl singular2;
    singular2.SetCTM(Matrix2D(1, 0, 0, 1, 5, 5));
    // This matrix is singular as well, 1 * 1 - 1 * 1 = 0, but its linear part is not zero, so the
    // order of the factors becomes visible. Applying the scale first gives 2 2 2 2 5 5; applying
    // it last would double the translation to 10.
    singular2.Concat(1, 1, 1, 1, 0, 0);  // determinant 0
    singular2.SetTransform(2, 0, 0, 2, 0, 0);
    // ConcatPDF applies its first argument first, so the nested call rebuilds the old CTM and the
    // outer one puts the new matrix ahead of it.
    const Matrix2D expected =
        ConcatPDF(Matrix2D(2, 0, 0, 2, 0, 0),
                  ConcatPDF(Matrix2D(1, 1, 1, 1, 0, 0), Matrix2D(1, 0, 0, 1, 5, 5)));
    ExpectMatrix(singular2.GetCTM(), expected.m_a, expected.m_b, expected.m_c, expected.m_d,
                 expected.m_h, expected.m_v, "singular: M x old CTM");

    // ResetTransform: the transform is the identity, the CTM stays, id 0 stays listed.
    GStateImpl reset;
    // After the reset, the scale by 2 survives in the CTM alone and has in effect become part of
    // the base for later transforms.
    reset.Concat(2, 0, 0, 2, 0, 0);
    EXPECT_TRUE(reset.ResetTransform().IsIdentity());
    EXPECT_TRUE(reset.GetTransform().IsIdentity());
    ExpectMatrix(reset.GetCTM(), 2, 0, 0, 2, 0, 0, "CTM after ResetTransform");
    EXPECT_TRUE(reset.IsChanged(GState::e_transform));

    // GetTransform of a state whose transform is not listed reports the identity (and
    // forgets a transform carried over from an earlier element).
    GStateImpl carried;
    carried.Concat(2, 0, 0, 2, 0, 0);
    // Clearing the list empties the marks but does not touch the CTM. Whether a transform belongs
    // to the current element is decided by its mark, so the read below must not return the old
    // scale.
    carried.ClearChangeList();
    EXPECT_TRUE(carried.GetTransform().IsIdentity());
    ExpectMatrix(carried.GetCTM(), 2, 0, 0, 2, 0, 0, "CTM unchanged");
    // The transform holds the new move by 1 without the earlier scale by 2, which stays in the
    // CTM.
    carried.Concat(1, 0, 0, 1, 1, 0);
    ExpectMatrix(carried.GetTransform(), 1, 0, 0, 1, 1, 0, "only the new part");

    // ClearTransform: identity without marking.
    GStateImpl quiet;
    quiet.Concat(2, 0, 0, 2, 0, 0);
    quiet.ClearChangeList();
    // Unlike ResetTransform, which lists id 0, this call must keep the cleared list empty.
    quiet.ClearTransform();
    EXPECT_FALSE(quiet.IsChanged(GState::e_transform));
}

TEST(GStateImpl, SharedDashArrayAndReleasedResources)
{
    GStateImpl gs;
    gs.SetDashPattern({3, 2}, 1);
    // The copy starts with the same dashes as its source. Setting a pattern on it must give it
    // another array instead of writing into the shared one, or gs would read {5} further down.
    GStateImpl copy(gs);
    std::vector<double> dashes;
    copy.GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{3, 2}));
    copy.SetDashPattern({5}, 0);
    gs.GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{3, 2}));
    EXPECT_EQ(gs.GetPhase(), 1);
    copy.GetDashes(dashes);
    EXPECT_EQ(dashes, (std::vector<double>{5}));
    // An empty dash array is a (new) array too.
    copy.SetDashPattern({}, 2);
    copy.GetDashes(dashes);
    EXPECT_TRUE(dashes.empty());
    EXPECT_EQ(copy.GetPhase(), 2);

    // A colour space written inline lives as long as a state uses it.
    std::weak_ptr<mvn::SDF::Obj> watch;
    {
        // The local shared_ptr is the first owner of the object, and the weak_ptr observes its
        // lifetime without prolonging it.
        std::shared_ptr<mvn::SDF::Obj> owner(ParseObj("[/Indexed /DeviceRGB 1 <ff000000ff00>]"));
        watch = owner;
        ColorSpace cs(owner.get());
        // The colour space was built from a raw pointer, so the owner is handed over with it. The
        // state has to hold on to that owner for as long as it uses the space.
        gs.SetFillColorSpace(cs, owner);
        // The space is marked before the colour, so the colour stands at the head, in front of the
        // dash entry from above.
        EXPECT_EQ(ChangeList(gs).front(), GState::e_fill_color);
    }
    // The local owner is gone by now; the object is still there because gs holds a share of it.
    EXPECT_FALSE(watch.expired());
    // Copying a state must copy its share of the owner too, so that either state can be released
    // first.
    GStateImpl pushed(gs);
    EXPECT_EQ(pushed.GetFillColorSpace().GetType(), ColorSpace::e_indexed);

    // Released: spaces, owners, dashes and font go; colours, patterns and numbers stay.
    pushed.SetFillColor(ColorValue(0.75));
    pushed.SetLineWidth(4);
    pushed.ReleaseResources();
    // Both states hold a share, so the object goes away after the second release. The state named
    // copy was made before the colour space was set and has no part in it.
    gs.ReleaseResources();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(pushed.GetFillColorSpace().IsNull());
    EXPECT_TRUE(pushed.GetStrokeColorSpace().IsNull());
    EXPECT_TRUE(pushed.GetFont().IsNull());
    pushed.GetDashes(dashes);
    EXPECT_TRUE(dashes.empty());
    EXPECT_EQ(pushed.GetFillColor().Get(0), 0.75);
    EXPECT_EQ(pushed.GetLineWidth(), 4);
    // The phase is a plain number and keeps the 1 it took over from gs, although the dash array it
    // belonged to is now empty.
    EXPECT_EQ(pushed.GetPhase(), 1);
}

TEST(GStateImpl, SoftMaskSetAndCleared)
{
    auto dict = ParseObj("<< /S /Luminosity >>");
    // The transparency group goes in as G before the SoftMask is built from the dictionary.
    dict->Put("G", MakeStream("<< /Group << /S /Transparency >> >>", std::string()).release());
    const SoftMask mask(dict.get());
    GStateImpl gs;
    gs.SetSoftMask(&mask);
    ASSERT_NE(gs.GetSoftMask(), nullptr);
    EXPECT_EQ(gs.GetSoftMask()->GetSDFObj(), dict.get());
    // The state keeps its own copy of the view.
    EXPECT_NE(gs.GetSoftMask(), &mask);
    *gs.GetSoftMaskTransform() = Matrix2D(2, 0, 0, 2, 0, 0);
    // The mask and its transform travel together when a state is copied. The scale of 2 was
    // written through the pointer that GetSoftMaskTransform returns.
    GStateImpl copy(gs);
    EXPECT_EQ(copy.GetSoftMask()->GetSDFObj(), dict.get());
    EXPECT_EQ(copy.GetSoftMaskTransform()->m_a, 2);

    // A null pointer removes the mask from gs alone; the copy made above keeps its own, which the
    // last part of the test relies on.
    gs.SetSoftMask(nullptr);
    EXPECT_EQ(gs.GetSoftMask(), nullptr);
    EXPECT_EQ(gs.GetSoftMaskTransform()->m_a, 2);  // not touched here

    // An invalid mask is no mask.
    auto bad = ParseObj("<< /S (Alpha) >>");
    const SoftMask invalid(bad.get());
    // The copy still holds a valid mask at this point, so the call has to drop that one and not
    // merely ignore the invalid argument. Removing a mask counts as a change and is marked like
    // setting one.
    copy.SetSoftMask(&invalid);
    EXPECT_EQ(copy.GetSoftMask(), nullptr);
    EXPECT_TRUE(copy.IsChanged(GState::e_soft_mask));
}

}  // namespace

/*
 * Draws a stamp from its name: the kind picks the colours, and the name in capitals becomes the
 * caption. The rectangle is first brought up to a minimum size, then the font size is lowered
 * until the caption fits, and the caption is written centred over the finished box. Measuring and
 * writing use the same fonts and size, on which the centring depends. A stamp of unknown kind that
 * already has a drawing leaves before any of this.
 */
#include "PDF/Annots/RubberStamp.h"

#include <algorithm>
#include <cctype>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/TextMeasure.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

// Must equal what GetIcon gives for a name outside the table, or custom stamps would be drawn
// over.
constexpr int kUnknownStamp = 14;

// RGB colours of the caption and of the box's fill, as fractions of 1; the fourth component stays
// 0.
struct StampColors {
    Common::ColorValue text;
    Common::ColorValue box;
};

// Three colour schemes serve all kinds: blue, red, and green for the rest, the unknown kind
// included.
StampColors ColorsOf(int icon)
{
    switch (icon) {
    case 1:
    case 8:
    case 9:
        return {Common::ColorValue(0, 0, 1, 0), Common::ColorValue(179 / 255.0, 217 / 255.0, 1, 0)};
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
    case 13:
        return {Common::ColorValue(1, 0, 0, 0), Common::ColorValue(1, 150 / 255.0, 180 / 255.0, 0)};
    default:
        return {Common::ColorValue(0.15, 0.5, 0, 0),
                Common::ColorValue(215 / 255.0, 240 / 255.0, 200 / 255.0, 0)};
    }
}

}  // namespace

std::string StampText(const std::string& name)
{
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The character functions accept no negative values, which bytes above 127 would be where
        // char is signed.
        const auto c = static_cast<unsigned char>(name[i]);
        // Each capital of a run gets its own blank: "TopABC" gives "TOP A B C".
        if (i > 0 && std::isupper(c)) text += ' ';
        text += static_cast<char>(std::toupper(c));
    }
    return text;
}

std::string RubberStamp::GetIconName() const
{
    CheckValid();
    SDF::Obj* name = mp_obj->FindObj("Name");
    return name ? std::string(name->GetName()) : std::string("Draft");
}

int RubberStamp::GetIcon() const
{
    CheckValid();
    SDF::Obj* name = mp_obj->FindObj("Name");
    // The number for "Draft", so the colours agree with the caption GetIconName falls back on.
    if (!name) return 13;
    return SimpleEnumMapper::GetType(name->GetName(), StampIconNames());
}

void RubberStamp::RefreshAppearanceImpl()
{
    CheckValid();
    SDF::Obj* existing = GetAppearance();
    // Both tests are needed: an unknown name without an existing stream goes on and is drawn from
    // its words.
    if (existing && existing->IsStream() && GetIcon() == kUnknownStamp) {
        // A custom stamp keeps the drawing it came with.
        SetAppearance(existing, e_normal, nullptr);
        return;
    }
    SDF::SDFDoc* doc = mp_obj->GetDoc();
    if (!doc) return;
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    const StampColors colors = ColorsOf(GetIcon());
    const std::string text = StampText(GetIconName());

    Rect r = GetRect();
    // At least 15 high and 5 wide per character, so "DRAFT" needs 25. The corner at x1, y1 stays
    // in place.
    if (r.Height() < 15) r.y2 = r.y1 + 15;
    if (r.Width() < 5.0 * static_cast<double>(text.size()))
        r.x2 = r.x1 + 5.0 * static_cast<double>(text.size());
    SetRect(r);
    r = GetRect();
    const double c = r.Height() / 10;
    // Half the outline's width of 1, so that the stroke stays inside the rectangle.
    r.Inflate(-0.5);
    // Signed: a rectangle under one unit leaves a box of no size.
    const double w = r.x2 - r.x1;
    const double h = r.y2 - r.y1;

    const Font font = Font::Create(*doc, Font::e_helvetica_boldoblique);
    // The name's bytes as the font's WinAnsi codes read them.
    const UString utext(text, UString::e_windows_1252);
    const TextFonts fonts(*doc, font, utext);
    // Shrinks until the text takes at most 0.9 of the box; a box with no room (or a stamp
    // with no text) gets no text, and the steps are bounded.
    double size = 0.99 * h;
    Rect measured;
    // Stays false when the steps run out, and the box is then drawn without a caption.
    bool fits = false;
    if (w > 0 && h > 0 && !text.empty()) {
        for (int step = 0; step < Limits::kMaxCaptionFitSteps; ++step) {
            // The size drops before it is measured, so for h = 14 the first size tried is 13.17
            // and the next 12.51.
            size *= 0.95;
            measured = MeasureFreeText(utext, fonts, size);
            if (!(measured.Width() > 0.9 * w || measured.Height() > 0.9 * h)) {
                fits = true;
                break;
            }
        }
    }

    builder.PathBegin();
    RoundedRectPath(builder, r, c, c, false);
    Element* box = builder.PathEnd();
    box->SetPathFill(true);
    box->SetPathStroke(true);
    GState& gs = *box->GetGState();
    const double opacity = GetOpacity();
    gs.SetLineWidth(1);
    gs.SetStrokeColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetStrokeColor(Common::ColorValue(0, 0, 0, 0));
    gs.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetFillColor(colors.box);
    gs.SetStrokeOpacity(opacity);
    // The tint is at most half opaque, while outline and caption take the full value: opacity 1
    // fills at 0.5, opacity 0.3 fills at 0.3.
    gs.SetFillOpacity(std::min(opacity, 0.5));
    writer.WriteElement(*box);

    if (fits) {
        Element* begin = builder.CreateTextBegin(font, size);
        GState& ts = *begin->GetGState();
        ts.SetTextRenderMode(0);
        ts.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
        ts.SetFillColor(colors.text);
        ts.SetFillOpacity(opacity);
        writer.WriteElement(*begin);
        // Half the room left over goes on each side: a caption 80 wide in a box 100 wide starts 10
        // in.
        fonts.WriteLine(utext, size,
                        Common::Matrix2D(1, 0, 0, 1, r.x1 + (w - measured.Width()) / 2,
                                         r.y1 + (h - measured.Height()) / 2),
                        false, {}, writer, builder);
        writer.WriteElement(*builder.CreateTextEnd());
    }
    FinishAppearance(writer, *this);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

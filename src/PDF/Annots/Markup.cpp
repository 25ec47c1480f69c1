/*
 * Reads colours, opacity and the content rectangle from the annotation's dictionary, and keeps the
 * content in step with the rectangle. A move maps the content from the old rectangle to the new
 * one; a resize puts the same content back inside the changed rectangle. Both go through
 * SetContentRect, which rewrites "RD".
 */
#include "PDF/Annots/Markup.h"

#include <cmath>

#include "Common/Limits.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

double Markup::GetOpacity() const
{
    CheckValid();
    SDF::Obj* ca = mp_obj->FindObj("CA");
    return ca ? ca->GetNumber() : 1.0;
}

int Markup::GetInteriorColorCompNum() const
{
    CheckValid();
    SDF::Obj* ic = mp_obj->FindObj("IC");
    return ic && ic->IsArray() ? static_cast<int>(ic->Size()) : 0;
}

Common::ColorValue Markup::GetInteriorColor() const
{
    CheckValid();
    Common::ColorValue color(0, 0, 0, 0);
    SDF::Obj* ic = mp_obj->FindObj("IC");
    if (ic && ic->IsArray()) ColorArrayToColorPt(ic, color);
    return color;
}

ColorSpace Markup::GetInteriorColorSpace() const
{
    return DeviceColorSpaceForCount(GetInteriorColorCompNum());
}

Rect Markup::GetContentRect() const
{
    Rect r = GetRect();
    if (SDF::Obj* rd = mp_obj->FindObj("RD")) {
        const Rect d(rd);
        // The four numbers are margins here, not corners: [0 0 100 50] with margins [5 5 10 10]
        // leaves [5 5 90 40].
        r.x1 += d.x1;
        r.y1 += d.y1;
        r.x2 -= d.x2;
        r.y2 -= d.y2;
    }
    // Margins larger than the rectangle make the edges cross; this puts them back in order.
    r.Normalize();
    return r;
}

void Markup::SetContentRect(const Rect& c)
{
    Rect content(c.x1, c.y1, c.x2, c.y2);
    content.Normalize();
    if (!std::isfinite(content.x1) || !std::isfinite(content.y1) || !std::isfinite(content.x2) ||
        !std::isfinite(content.y2))
        return;
    Rect r = GetRect();
    // The rectangle is read back after each write, because the margins must be measured from what
    // is stored. The bound ends the loop even if the stored rectangle never quite holds the
    // content.
    for (int round = 0; round < Limits::kMaxContentRectFit; ++round) {
        if (r.Contains(content.x1, content.y1) && r.Contains(content.x2, content.y2)) break;
        r.Unite(content);
        SetRect(r);
        r = GetRect();
    }
    SetRectDiff(Rect(content.x1 - r.x1, content.y1 - r.y1, r.x2 - content.x2, r.y2 - content.y2));
}

void Markup::SetRectDiff(const Rect& diff)
{
    if (!IsValid()) return;
    mp_obj->PutRect("RD", diff);
}

void Markup::SetRectDiff(double d) { SetRectDiff(Rect(d, d, d, d)); }

void Markup::ChangeRectImpl(const Rect& n)
{
    const Rect old = GetRect();
    Rect moved(n.x1, n.y1, n.x2, n.y2);
    moved.Normalize();
    // Must come before SetRect: the content is worked out from the current rectangle and would
    // otherwise be taken from the new one.
    const Rect content = GetContentRect();
    SetRect(n);
    if (mp_obj->FindObj("RD")) {
        const Point a = MapPoint(moved, old, Point(content.x1, content.y1));
        const Point b = MapPoint(moved, old, Point(content.x2, content.y2));
        SetContentRect(Rect(a.x, a.y, b.x, b.y));
    }
}

void Markup::Resize(const Rect& r)
{
    // Taken before the base class changes the rectangle, so that the margins absorb the growth and
    // the content stays where it was.
    const Rect content = GetContentRect();
    Annot::Resize(r);
    if (mp_obj->FindObj("RD")) SetContentRect(content);
}

void SetShapeState(GState& gs, const Markup& annot, const Annot::BorderStyle& bs)
{
    gs.SetLineWidth(bs.width);
    gs.SetDashPattern(bs.dash, 0);
    // The number of "IC" entries picks the space in which the colour's numbers are read.
    gs.SetFillColorSpace(annot.GetInteriorColorSpace());
    gs.SetFillColor(annot.GetInteriorColor());
    SetStrokeFromColor(gs, annot);
    // GetOpacity is virtual, so a derived kind's own opacity applies to both stroke and fill.
    const double opacity = annot.GetOpacity();
    gs.SetStrokeOpacity(opacity);
    gs.SetFillOpacity(opacity);
}

Annot Popup::GetParent() const
{
    CheckValid();
    return Annot(mp_obj->FindObj("Parent"));
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

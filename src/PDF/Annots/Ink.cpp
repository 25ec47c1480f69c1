/*
 * Stores free-hand ink strokes and draws the appearances of ink, caret and redaction annotations.
 * Ink points live in "InkList", one number array per stroke, and the accessors read it afresh on
 * each call, so nothing is cached. Moving the rectangle rewrites the points through the same
 * accessors. The drawing methods share one order: BeginAppearance opens the writer and may refuse,
 * elements are written, then FinishAppearance ends the job.
 */
#include "PDF/Annots/Ink.h"

#include <algorithm>
#include <string>

#include "Common/Exception.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

SDF::Obj* InkPath(SDF::Obj* dict, int i)
{
    SDF::Obj* list = dict->FindObj("InkList");
    if (!list || !list->IsArray() || i < 0 || static_cast<std::size_t>(i) >= list->Size())
        return nullptr;
    SDF::Obj* path = list->GetAt(static_cast<std::size_t>(i));
    return path && path->IsArray() ? path : nullptr;
}

}  // namespace

int Ink::GetPathCount() const
{
    CheckValid();
    SDF::Obj* list = mp_obj->FindObj("InkList");
    return list && list->IsArray() ? static_cast<int>(list->Size()) : 0;
}

int Ink::GetPointCount(int i) const
{
    CheckValid();
    SDF::Obj* path = InkPath(mp_obj, i);
    // Division drops an odd trailing number: five elements count as two points.
    return path ? static_cast<int>(path->Size() / 2) : 0;
}

Point Ink::GetPoint(int i, int j) const
{
    CheckValid();
    SDF::Obj* path = InkPath(mp_obj, i);
    if (!path || j < 0 || 2 * static_cast<std::size_t>(j) >= path->Size()) return Point(0, 0);
    const std::size_t k = 2 * static_cast<std::size_t>(j);
    return Point(path->GetAt(k)->GetNumber(), path->GetAt(k + 1)->GetNumber());
}

void Ink::SetPoint(int i, int j, const Point& p)
{
    CheckValid();
    if (i < 0 || j < 0) return;
    SDF::Obj* list = mp_obj->FindObj("InkList");
    if (!list || !list->IsArray()) list = mp_obj->PutArray("InkList");
    while (list->Size() <= static_cast<std::size_t>(i)) list->PushBackArray();
    SDF::Obj* path = list->GetAt(static_cast<std::size_t>(i));
    // clang-format off
    MVN_ASSERT(path, "mvn::PDF::Annots::Ink::SetPoint", "unexpected failure of array.GetAt()");
    // clang-format on
    if (!path->IsArray()) path = list->InsertArray(static_cast<std::size_t>(i));
    // Point j takes elements 2j and 2j + 1. Writing point 2 of an empty path pads it to six zeros
    // first, so points 0 and 1 become (0, 0).
    const std::size_t k = 2 * static_cast<std::size_t>(j);
    while (path->Size() < k + 2) path->PushBackNumber(0);
    path->GetAt(k)->SetNumber(p.x);
    path->GetAt(k + 1)->SetNumber(p.y);
    ExtendRect(p);
}

void Ink::ChangeRectImpl(const Rect& r)
{
    if (!IsValid()) return;
    // Has to be read before the base call changes the rectangle, as the points are mapped from the
    // old position to the new one.
    Rect old = GetRect();
    Markup::ChangeRectImpl(r);
    Rect moved(r.x1, r.y1, r.x2, r.y2);
    moved.Normalize();
    FitBorder(*this, moved, old);
    // SetPoint also extends the rectangle, but the mapping uses the local copies, so growth during
    // the loop cannot shift later points.
    for (int i = 0; i < GetPathCount(); ++i)
        for (int j = 0; j < GetPointCount(i); ++j)
            SetPoint(i, j, MapPoint(moved, old, GetPoint(i, j)));
}

void Ink::RefreshAppearanceImpl()
{
    if (!IsValid() || GetPathCount() == 0) return;
    const BorderStyle bs = GetBorderStyle();
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    // The carrier path is not drawn. Only its state is written, once, ahead of the strokes that
    // rely on it.
    Element* carrier = CarrierPath(builder);
    carrier->SetPathStroke(GetColorCompNum() > 0);
    carrier->SetPathFill(false);
    GState& gs = *carrier->GetGState();
    gs.SetLineWidth(bs.width);
    gs.SetDashPattern(bs.dash, 0);
    SetStrokeFromColor(gs, *this);
    const double opacity = GetOpacity();
    gs.SetStrokeOpacity(opacity);
    gs.SetFillOpacity(opacity);
    writer.WriteGStateChanges(*carrier);

    for (int i = 0; i < GetPathCount(); ++i) {
        const int n = GetPointCount(i);
        // GetPoint would answer (0, 0) for an empty path and stretch the box to the origin.
        if (n == 0) continue;
        builder.PathBegin();
        Point p = GetPoint(i, 0);
        Rect box(p.x, p.y, p.x, p.y);
        builder.MoveTo(p.x, p.y);
        for (int j = 1; j < n; ++j) {
            p = GetPoint(i, j);
            builder.LineTo(p.x, p.y);
            box.x1 = std::min(box.x1, p.x);
            box.y1 = std::min(box.y1, p.y);
            box.x2 = std::max(box.x2, p.x);
            box.y2 = std::max(box.y2, p.y);
        }
        Element* path = builder.PathEnd();
        // A stroke spreads half its width to either side of the path, so a width of 3 adds 1.5 on
        // each side.
        box.Inflate(bs.width / 2);
        Resize(box);
        writer.WriteElement(*path);
    }
    FinishAppearance(writer, *this);
}

std::string Caret::GetSymbol() const
{
    // clang-format off
    MVN_ASSERT(mp_obj && this->IsValid(), "mvn::PDF::Annots::Caret::GetSymbol", "operation on invalid object");
    // clang-format on
    SDF::Obj* sy = mp_obj->FindObj("Sy");
    return sy && sy->IsName() ? std::string(sy->GetName()) : std::string("None");
}

void Caret::RefreshAppearanceImpl()
{
    // clang-format off
    MVN_ASSERT(mp_obj && this->IsValid(), "mvn::PDF::Annots::Caret::RefreshAppearanceImpl", "operation on invalid object");
    // clang-format on
    Rect r = GetRect();
    // A rectangle under 1.99 units in either direction is widened by 2 on every side and stored,
    // so 1 by 10 becomes 5 by 14.
    if (r.Width() < 1.99 || r.Height() < 1.99) {
        r.Inflate(2);
        SetRect(r);
    }
    SetRectDiff(0.5);
    const Rect c = GetContentRect();
    const double w = c.Width();
    const double h = c.Height();
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    builder.PathBegin();
    builder.MoveTo(c.x1, c.y1);
    // Two quarter ellipses form the pointed shape. For a content rectangle from (0, 0) to (10, 8),
    // the first arc rises from (0, 0) to (5, 8) and the second falls from there to (10, 0); the
    // doubled height puts both centres on the top edge.
    builder.ArcTo(c.x1 - w / 2, c.y1, w, 2 * h, -90, 90);
    builder.ArcTo(c.x1 + w / 2, c.y1, w, 2 * h, 180, 90);
    builder.LineTo(c.x1, c.y1);
    builder.ClosePath();
    Element* caret = builder.PathEnd();
    caret->SetPathStroke(true);
    caret->SetPathFill(true);
    GState& gs = *caret->GetGState();
    gs.SetLineWidth(0.5);
    const ColorSpace cs = DeviceColorSpaceForCount(GetColorCompNum());
    gs.SetFillColorSpace(cs);
    gs.SetFillColor(GetColor());
    gs.SetStrokeColorSpace(cs);
    gs.SetStrokeColor(GetColor());
    const double opacity = GetOpacity();
    gs.SetStrokeOpacity(opacity);
    gs.SetFillOpacity(opacity);
    writer.WriteElement(*caret);

    if (GetSymbol() == "P") {
        r = GetRect();
        r.x2 += 10;
        r.y1 -= 15;
        SetRect(r);
        SetContentRect(c);
        const Rect n = GetRect();
        const double t = n.y1 + 15;
        builder.PathBegin();
        builder.MoveTo(n.x2 - 1, n.y1);
        builder.LineTo(n.x2 - 1, t);
        Element* stem = builder.PathEnd();
        stem->SetPathStroke(true);
        stem->SetPathFill(false);
        stem->GetGState()->SetLineWidth(1);
        writer.WriteElement(*stem);
        builder.PathBegin();
        builder.MoveTo(n.x2, t);
        builder.LineTo(n.x2 - 4, t);
        builder.LineTo(n.x2 - 4, n.y1);
        writer.WriteElement(*builder.PathEnd());
        builder.PathBegin();
        builder.MoveTo(n.x2 - 4, t);
        // Left half of a 6 by 6 circle, from its top through the left side to its bottom.
        builder.ArcTo(n.x2 - 7.5, n.y1 + 9.5, 6, 6, 90, 180);
        Element* bowl = builder.PathEnd();
        bowl->SetPathStroke(false);
        bowl->SetPathFill(true);
        writer.WriteElement(*bowl);
    }
    FinishAppearance(writer, *this);
}

void Redaction::RefreshAppearanceImpl()
{
    if (!IsValid()) return;
    // Red outline unless "C" gives a colour; either way it is an RGB value, to suit the device RGB
    // space set below.
    Common::ColorValue outline(1, 0, 0, 0);
    if (GetColorCompNum() > 0) outline = GetColorAsRGB();
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    Rect r = GetRect();
    // Pulls the path in by half the line width of 1, which keeps the outline inside the rectangle.
    r.Inflate(-0.5);
    builder.PathBegin();
    builder.Rect(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
    builder.ClosePath();
    Element* path = builder.PathEnd();
    path->SetPathStroke(true);
    path->SetPathFill(true);
    GState& gs = *path->GetGState();
    gs.SetLineWidth(1);
    gs.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetFillColor(Common::ColorValue(0, 0, 0, 0));
    const double opacity = GetOpacity();
    // The black fill is capped at half opacity so the content beneath stays visible: opacity 0.8
    // gives fill 0.5 and outline 0.8, while 0.3 gives 0.3 for both.
    gs.SetFillOpacity(std::min(opacity, 0.5));
    gs.SetStrokeColorSpace(ColorSpace::CreateDeviceRGB());
    gs.SetStrokeColor(outline);
    gs.SetStrokeOpacity(opacity);
    writer.WriteElement(*path);
    FinishAppearance(writer, *this);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

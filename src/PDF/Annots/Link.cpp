/*
 * Reads, moves and draws the quads that outline a link. Redrawing writes the stroke state once,
 * then strokes a path for each quad and grows the rectangle around it before the appearance is
 * finished. A link without "QuadPoints" passes through the same loop once, with a quad made from
 * its rectangle.
 */
#include "PDF/Annots/Link.h"

#include <algorithm>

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

void Link::CheckHandle(const char* function) const
{
    // clang-format off
    MVN_ASSERT(this->IsValid(), function, "Operation on invalid object.");
    // clang-format on
}

int Link::GetQuadPointCount() const
{
    CheckHandle("mvn::PDF::Annots::Link::GetQuadPointCount");
    SDF::Obj* quads = mp_obj->FindObj("QuadPoints");
    if (!quads || !quads->IsArray()) return 1;
    // The division drops an incomplete last quad: 20 numbers count as 2. An array of fewer than 8
    // counts as 0, so the loops over quads do nothing.
    return static_cast<int>(quads->Size() / 8);
}

QuadPoint Link::GetQuadPoint(int i) const
{
    CheckHandle("mvn::PDF::Annots::Link::GetQuadPoint");
    SDF::Obj* quads = mp_obj->FindObj("QuadPoints");
    if (!quads || !quads->IsArray() || quads->Size() < 8) {
        Rect r = GetRect();
        // The stroke is centred on its path, so half the width inward keeps it inside: a rectangle
        // 100 wide with a border of 2 gets a path 98 wide.
        r.Inflate(-GetBorderStyle().width / 2);
        return QuadPoint(r);
    }
    // The sign is tested first because a negative index would turn into a huge number in the cast.
    if (i < 0 || quads->Size() < 8 * static_cast<std::size_t>(i) + 8) {
        // clang-format off
        MVN_ASSERT(false, "mvn::PDF::Annots::Link::GetQuadPoint", "index out of bounds.");
        // clang-format on
    }
    return ReadQuad(quads, i);
}

void Link::SetQuadPoint(int i, const QuadPoint& q)
{
    CheckHandle("mvn::PDF::Annots::Link::SetQuadPoint");
    if (i < 0) return;
    WriteQuad(mp_obj, i, q);
}

void Link::ChangeRectImpl(const Rect& n)
{
    CheckHandle("mvn::PDF::Annots::Link::ChangeRectImpl");
    if (!mp_obj->FindObj("QuadPoints")) {
        SetRect(n);
        return;
    }
    // Read before SetRect replaces it, since the quad corners are mapped from the old rectangle to
    // the new one.
    Rect old = GetRect();
    Rect moved(n.x1, n.y1, n.x2, n.y2);
    moved.Normalize();
    FitBorder(*this, moved, old);
    for (int i = 0; i < GetQuadPointCount(); ++i) {
        QuadPoint q = GetQuadPoint(i);
        for (Point* p : {&q.p1, &q.p2, &q.p3, &q.p4}) *p = MapPoint(moved, old, *p);
        SetQuadPoint(i, q);
    }
    SetRect(n);
}

void Link::RefreshAppearanceImpl()
{
    CheckHandle("mvn::PDF::Annots::Link::RefreshAppearanceImpl");
    const BorderStyle bs = GetBorderStyle();
    const double w = bs.width;
    // Leaves before BeginAppearance, so nothing is written for a border that is not drawn.
    if (!bs.IsDrawn()) return;
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    Element* carrier = CarrierPath(builder);
    GState& gs = *carrier->GetGState();
    gs.SetLineWidth(w);
    gs.SetDashPattern(bs.dash, 0);
    SetStrokeFromColor(gs, *this);
    writer.WriteGStateChanges(*carrier);
    for (int i = 0; i < GetQuadPointCount(); ++i) {
        const QuadPoint q = GetQuadPoint(i);
        builder.PathBegin();
        builder.MoveTo(q.p1.x, q.p1.y);
        Rect box(q.p1.x, q.p1.y, q.p1.x, q.p1.y);
        const bool underline = bs.style == BorderStyle::e_underline;
        for (const Point* p : {&q.p2, &q.p3, &q.p4}) {
            builder.LineTo(p->x, p->y);
            box.Unite(Rect(p->x, p->y, p->x, p->y));
            // An underline border needs only the edge from p1 to p2, so the trace stops after its
            // first line.
            if (underline) break;
        }
        builder.ClosePath();
        Element* path = builder.PathEnd();
        path->SetPathStroke(true);
        path->SetPathFill(false);
        writer.WriteElement(*path);
        // The box holds only the corners, while the stroke reaches half its width beyond them. A
        // width of 3 adds 1.5 on each side, a width of 0.4 the minimum of 0.5.
        box.Inflate(std::max(w / 2, 0.5));
        Resize(box);
    }
    FinishAppearance(writer, *this);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

/*
 * Draws a rectangle or an ellipse, by one shared routine that differs only in how the path is
 * traced. The space for the border is settled first, then the path is built, given its colours and
 * written.
 */
#include "PDF/Annots/Square.h"

#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/GState.h"

namespace mvn {
namespace PDF {
namespace Annots {

namespace {

void DrawShape(Markup& annot, bool circle)
{
    if (!annot.IsValid()) return;
    ElementWriter writer;
    ElementBuilder builder;
    const Annot::BorderStyle bs = annot.GetBorderStyle();
    const double w = bs.width;
    Rect b = annot.GetContentRect();
    Rect r = annot.GetRect();
    // Applies only when the content fills the rectangle. With a border of 2, a 20 by 20 shape is
    // drawn 18 by 18, while a 1 by 1 shape keeps its size and the rectangle becomes 3 by 3.
    if (b.IsClose(r)) {
        if (b.Width() > w && b.Height() > w) {
            b.Inflate(-w / 2);
        } else {
            // Too small for its border: the rectangle grows instead of the shape shrinking.
            r.Inflate(w / 2);
            annot.SetRect(r);
        }
    }
    if (!BeginAppearance(writer, annot)) return;
    builder.PathBegin();
    if (circle) {
        // The rightmost point of the ellipse, where the arc begins at angle 0.
        builder.MoveTo(b.x1 + b.Width(), (b.y1 + b.y2) / 2);
        builder.ArcTo(b.x1, b.y1, b.Width(), b.Height(), 0, 360);
    } else {
        builder.Rect(b.x1, b.y1, b.Width(), b.Height());
    }
    builder.ClosePath();
    Element* path = builder.PathEnd();
    path->SetPathStroke(annot.GetColorCompNum() > 0 && bs.IsDrawn());
    path->SetPathFill(annot.GetInteriorColorCompNum() > 0);
    SetShapeState(*path->GetGState(), annot, bs);
    writer.WriteElement(*path);
    FinishAppearance(writer, annot);
}

}  // namespace

void Square::RefreshAppearanceImpl() { DrawShape(*this, false); }

void Circle::RefreshAppearanceImpl() { DrawShape(*this, true); }

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

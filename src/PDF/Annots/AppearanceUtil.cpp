/*
 * Holds the steps that appearance generators have in common. A generator calls BeginAppearance,
 * draws through the writer, and ends with FinishAppearance, which turns the stream into a form and
 * stores it in the annotation. The other functions supply colours, paths, quads and rectangles for
 * the drawing between those two calls, or for moving geometry, and keep no state of their own.
 */
#include "PDF/Annots/AppearanceUtil.h"

#include <algorithm>
#include <cmath>

#include "PDF/Annots/Annot.h"
#include "PDF/Element.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriter.h"
#include "PDF/GState.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Annots {

int ColorArrayToColorPt(SDF::Obj* array, Common::ColorValue& color)
{
    const int n = static_cast<int>(array->Size());
    for (int i = 0; i < std::min(n, 4); ++i)
        color.Set(i, array->GetAt(static_cast<std::size_t>(i))->GetNumber());
    // The full count is returned even above 4, so it can exceed the number of components set.
    // Components past the end of a shorter array keep what `color` held.
    return n;
}

ColorSpace DeviceColorSpaceForCount(int n)
{
    if (n == 1) return ColorSpace::CreateDeviceGray();
    if (n == 3) return ColorSpace::CreateDeviceRGB();
    return ColorSpace::CreateDeviceCMYK();
}

Point MapPoint(const Rect& to, const Rect& from, const Point& p)
{
    // A rectangle of no width or height has its points on its edge: they go to the edge of
    // the new one instead of becoming NaN.
    const double sx = from.Width() == 0 ? 0 : to.Width() / from.Width();
    const double sy = from.Height() == 0 ? 0 : to.Height() / from.Height();
    // From (0, 0, 10, 10) to (100, 100, 120, 110) the scales are 2 and 1, so (5, 5) goes to (110,
    // 105).
    return Point(sx * (p.x - from.x1) + to.x1, sy * (p.y - from.y1) + to.y1);
}

bool BeginAppearance(ElementWriter& writer, const Annot& annot, bool reuse)
{
    if (reuse) {
        SDF::Obj* existing = annot.GetAppearance();
        if (existing && existing->IsStream()) {
            writer.BeginStream(existing);
            return true;
        }
    }
    SDF::SDFDoc* doc = annot.GetSDFObj()->GetDoc();
    // The writer has not been started here, so the caller must stop and not go on to
    // FinishAppearance.
    if (!doc) return false;
    writer.Begin(*doc);
    return true;
}

void FinishAppearance(ElementWriter& writer, Annot& annot)
{
    SDF::Obj* stream = writer.End();
    // The rectangle is read only now, so a generator that grows it must do so before this call for
    // "BBox" to match.
    Annot::AddDefaultApp(annot.GetRect(), stream);
    annot.SetAppearance(stream, Annot::e_normal, nullptr);
}

void SetStrokeFromColor(GState& gs, const Annot& annot)
{
    gs.SetStrokeColorSpace(DeviceColorSpaceForCount(annot.GetColorCompNum()));
    gs.SetStrokeColor(annot.GetColor());
}

Element* CarrierPath(ElementBuilder& builder, const Point& at)
{
    builder.PathBegin();
    builder.MoveTo(at.x, at.y);
    builder.LineTo(at.x, at.y);
    return builder.PathEnd();
}

void RoundedRectPath(ElementBuilder& builder, const Rect& r, double hr, double vr, bool close)
{
    // The caller brackets this with PathBegin and PathEnd. Each arc takes the box of its full
    // ellipse, a start angle and a sweep: for (0, 0, 100, 50) with radii of 10, the first box is
    // 20 by 20 at (80, 0) and the arc runs from (90, 0) to (100, 10).
    builder.MoveTo(r.x1 + hr, r.y1);
    builder.LineTo(r.x2 - hr, r.y1);
    builder.ArcTo(r.x2 - 2 * hr, r.y1, 2 * hr, 2 * vr, 270, 90);
    builder.LineTo(r.x2, r.y2 - vr);
    builder.ArcTo(r.x2 - 2 * hr, r.y2 - 2 * vr, 2 * hr, 2 * vr, 0, 90);
    builder.LineTo(r.x1 + hr, r.y2);
    builder.ArcTo(r.x1, r.y2 - 2 * vr, 2 * hr, 2 * vr, 90, 90);
    builder.LineTo(r.x1, r.y1 + vr);
    builder.ArcTo(r.x1, r.y1, 2 * hr, 2 * vr, 180, 90);
    if (close) builder.ClosePath();
}

QuadPoint ReadQuad(SDF::Obj* quads, int i)
{
    const std::size_t base = 8 * static_cast<std::size_t>(i);
    // Nothing checks the length here; the array must hold at least 8 * (i + 1) numbers.
    auto at = [&](std::size_t k) { return quads->GetAt(base + k)->GetNumber(); };
    return QuadPoint(Point(at(0), at(1)), Point(at(2), at(3)), Point(at(4), at(5)),
                     Point(at(6), at(7)));
}

void WriteQuad(SDF::Obj* dict, int i, const QuadPoint& q)
{
    SDF::Obj* quads = dict->FindObj("QuadPoints");
    if (!quads || !quads->IsArray()) quads = dict->PutArray("QuadPoints");
    // Quad 1 starts at index 8. Written into an empty array, it first pads to 16 numbers, leaving
    // quad 0 all zeros.
    const std::size_t base = 8 * static_cast<std::size_t>(i);
    while (quads->Size() < base + 8) quads->PushBackNumber(0);
    const Point* points[4] = {&q.p1, &q.p2, &q.p3, &q.p4};
    for (std::size_t k = 0; k < 4; ++k) {
        quads->GetAt(base + 2 * k)->SetNumber(points[k]->x);
        quads->GetAt(base + 2 * k + 1)->SetNumber(points[k]->y);
    }
}

Rect InsideBorder(const Rect& box, const Annot::BorderStyle& bs, bool bevels, double padding)
{
    const bool doubled = bevels && (bs.style == Annot::BorderStyle::e_beveled ||
                                    bs.style == Annot::BorderStyle::e_inset);
    const double depth = bs.IsDrawn() ? (doubled ? 2 * bs.width : bs.width) : 0;
    const double inset = depth + padding;
    Rect inner(box.x1, box.y1, box.x2, box.y2);
    inner.Normalize();
    // Box (0, 0, 100, 50) with a bevelled border of width 2, `bevels` set and padding 1 has an
    // inset of 5 and gives (5, 5, 95, 45). The result is not normalised, because swapped sides are
    // how the caller sees that there is no room.
    return Rect(inner.x1 + inset, inner.y1 + inset, inner.x2 - inset, inner.y2 - inset);
}

void FitBorder(Annot& annot, Rect& moved, Rect& old)
{
    Annot::BorderStyle bs = annot.GetBorderStyle();
    double w = bs.width;
    if (moved.Width() > w && moved.Height() > w) {
        moved.Inflate(-w / 2);
    } else {
        bs.width = 0;
        annot.SetBorderStyle(bs);
        // With w at 0 the shrinking of `old` below changes nothing, so both rectangles keep their
        // full size.
        w = 0;
    }
    if (old.Width() > w && old.Height() > w) old.Inflate(-w / 2);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

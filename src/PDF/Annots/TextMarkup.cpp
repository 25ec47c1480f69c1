#include "PDF/Annots/TextMarkup.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "Common/Limits.h"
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

// The quads of an array of at least 8 numbers, or null.
SDF::Obj* QuadArray(SDF::Obj* dict)
{
    SDF::Obj* quads = dict->FindObj("QuadPoints");
    return quads && quads->IsArray() && quads->Size() >= 8 ? quads : nullptr;
}

// The box of the quad's four points.
Rect QuadBox(const QuadPoint& q)
{
    Rect box(q.p1.x, q.p1.y, q.p1.x, q.p1.y);
    for (const Point* p : {&q.p2, &q.p3, &q.p4}) box.Unite(Rect(p->x, p->y, p->x, p->y));
    return box;
}

// Line width, dash, stroke colour and opacity of the stroked kinds, on a carrier path whose
// state changes alone are written: the state holds for every path after it.
void WriteStrokeState(ElementWriter& writer, ElementBuilder& builder, const Markup& annot)
{
    Element* carrier = CarrierPath(builder);
    GState& gs = *carrier->GetGState();
    const Annot::BorderStyle bs = annot.GetBorderStyle();
    gs.SetLineWidth(bs.width);
    gs.SetDashPattern(bs.dash, 0);
    SetStrokeFromColor(gs, annot);
    gs.SetStrokeOpacity(annot.GetOpacity());
    writer.WriteGStateChanges(*carrier);
}

// The stroked kinds: the shared stroke state, then one stroked path per quad traced by
// `trace`. The rectangle grows to contain each quad (the appearance's box is the rectangle,
// and writers do not always make it enclose the quads), and with `grow` each path too.
template <class Trace>
void StrokeQuads(TextMarkup& annot, bool grow, Trace trace)
{
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, annot)) return;
    WriteStrokeState(writer, builder, annot);
    for (int i = 0; i < annot.GetQuadPointCount(); ++i) {
        const QuadPoint q = annot.GetQuadPoint(i);
        annot.Resize(QuadBox(q));
        builder.PathBegin();
        trace(builder, q);
        Element* path = builder.PathEnd();
        path->SetPathStroke(true);
        path->SetPathFill(false);
        Rect box;
        if (grow && path->GetBBox(box)) annot.Resize(box);
        writer.WriteElement(*path);
    }
    FinishAppearance(writer, annot);
}

}  // namespace

void TextMarkup::CheckHandle(const char* function) const
{
    // clang-format off
    MVN_ASSERT(this->IsValid(), function, "Operation on invalid object.");
    // clang-format on
}

int TextMarkup::GetQuadPointCount() const
{
    CheckHandle("mvn::PDF::Annots::TextMarkup::GetQuadPointCount");
    SDF::Obj* quads = mp_obj->FindObj("QuadPoints");
    if (!quads || !quads->IsArray()) return 1;
    return static_cast<int>(quads->Size() / 8);
}

QuadPoint TextMarkup::GetQuadPoint(int i) const
{
    CheckHandle("mvn::PDF::Annots::TextMarkup::GetQuadPoint");
    SDF::Obj* quads = QuadArray(mp_obj);
    if (!quads) return QuadPoint(GetRect());
    if (i < 0 || quads->Size() < 8 * static_cast<std::size_t>(i) + 8) {
        // clang-format off
        MVN_ASSERT(false, "mvn::PDF::Annots::TextMarkup::GetQuadPoint", "index out of bounds.");
        // clang-format on
    }
    QuadPoint q = ReadQuad(quads, i);
    q.FixOrder();
    return q;
}

void TextMarkup::SetQuadPoint(int i, const QuadPoint& q)
{
    CheckHandle("mvn::PDF::Annots::TextMarkup::SetQuadPoint");
    if (i < 0) return;
    WriteQuad(mp_obj, i, q);
    for (const Point* p : {&q.p1, &q.p2, &q.p3, &q.p4}) ExtendRect(*p);
}

void TextMarkup::ChangeRectImpl(const Rect& n)
{
    const Rect old = GetRect();
    Markup::ChangeRectImpl(n);
    Rect moved(n.x1, n.y1, n.x2, n.y2);
    moved.Normalize();
    for (int i = 0; i < GetQuadPointCount(); ++i) {
        QuadPoint q = GetQuadPoint(i);
        for (Point* p : {&q.p1, &q.p2, &q.p3, &q.p4}) *p = MapPoint(moved, old, *p);
        SetQuadPoint(i, q);
    }
}

void Highlight::RefreshAppearanceImpl()
{
    CheckHandle("mvn::PDF::Annots::Highlight::RefreshAppearanceImpl");
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    Element* carrier = CarrierPath(builder);
    carrier->SetPathFill(true);
    carrier->SetPathStroke(false);
    GState& gs = *carrier->GetGState();
    if (GetColorCompNum() > 0) {
        gs.SetFillColorSpace(DeviceColorSpaceForCount(GetColorCompNum()));
        gs.SetFillColor(GetColor());
    } else {
        gs.SetFillColorSpace(ColorSpace::CreateDeviceRGB());
        gs.SetFillColor(Common::ColorValue(1, 1, 0, 0));
    }
    const double opacity = GetOpacity();
    gs.SetStrokeOpacity(opacity);
    gs.SetFillOpacity(opacity);
    gs.SetBlendMode(GState::e_bl_multiply);
    writer.WriteGStateChanges(*carrier);
    for (int i = 0; i < GetQuadPointCount(); ++i) {
        const QuadPoint q = GetQuadPoint(i);
        Resize(QuadBox(q));
        builder.PathBegin();
        builder.MoveTo(q.p1.x, q.p1.y);
        builder.LineTo(q.p1.x, q.p1.y);
        builder.LineTo(q.p2.x, q.p2.y);
        builder.LineTo(q.p3.x, q.p3.y);
        builder.LineTo(q.p4.x, q.p4.y);
        builder.ClosePath();
        Element* path = builder.PathEnd();
        path->SetPathFill(true);
        path->SetPathStroke(false);
        writer.WriteElement(*path);
    }
    FinishAppearance(writer, *this);
}

void Underline::RefreshAppearanceImpl()
{
    CheckHandle("mvn::PDF::Annots::Underline::RefreshAppearanceImpl");
    StrokeQuads(*this, true, [](ElementBuilder& builder, const QuadPoint& q) {
        builder.MoveTo(q.p1.x, q.p1.y);
        builder.LineTo(q.p2.x, q.p2.y);
    });
}

void StrikeOut::RefreshAppearanceImpl()
{
    if (!IsValid()) return;
    StrokeQuads(*this, false, [](ElementBuilder& builder, const QuadPoint& q) {
        builder.MoveTo((q.p1.x + q.p4.x) / 2, (q.p1.y + q.p4.y) / 2);
        builder.LineTo((q.p2.x + q.p3.x) / 2, (q.p2.y + q.p3.y) / 2);
    });
}

void Squiggly::RefreshAppearanceImpl()
{
    CheckHandle("mvn::PDF::Annots::Squiggly::RefreshAppearanceImpl");
    StrokeQuads(*this, true, [](ElementBuilder& builder, const QuadPoint& q) {
        const double dx = q.p2.x - q.p1.x;
        const double dy = q.p2.y - q.p1.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        const double t = std::atan2(dy, dx);
        const double height = std::hypot(q.p3.x - q.p2.x, q.p3.y - q.p2.y);
        builder.MoveTo(q.p1.x, q.p1.y);
        // A quad of no height has no wave: its bottom edge is drawn straight. The wave count
        // is capped, so a sliver of a quad draws a bounded path.
        const double waves = height > 0 ? std::ceil(length / (height / 5)) : 0;
        if (!(waves >= 1) || !std::isfinite(length)) {
            builder.LineTo(q.p2.x, q.p2.y);
            return;
        }
        const double c =
            std::min(std::max(waves, 2.0), static_cast<double>(Limits::kMaxSquigglyPieces));
        const double s = length / c;
        const double ux = s * std::cos(t);
        const double uy = s * std::sin(t);
        double sign = -1;
        for (int k = 0; k < c - 0.1; ++k) {
            // The half turn as the wave has always been drawn with, not full-precision pi.
            const double a = sign * 3.1415926;
            const double t1 = t + a / 4;
            const double t2 = t + 3 * a / 4;
            const double sx = q.p1.x + k * ux;
            const double sy = q.p1.y + k * uy;
            const double ex = q.p1.x + (k + 1) * ux;
            const double ey = q.p1.y + (k + 1) * uy;
            builder.CurveTo(sx + 0.5 * s * std::cos(t1), sy + 0.5 * s * std::sin(t1),
                            ex + 0.5 * s * std::cos(t2), ey + 0.5 * s * std::sin(t2), ex, ey);
            sign = -sign;
        }
    });
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

/*
 * Reads, edits and draws line, polyline and polygon annotations. The geometry stays in the
 * annotation dictionary, "L" for a line and "Vertices" for the other two; each point setter also
 * extends the rectangle, and a rectangle change maps the points from the old one to the new.
 * Drawing starts with BeginAppearance, writes the shared line state before the paths that depend
 * on it, hands the box of what was drawn to Resize, and closes with FinishAppearance. Lines and
 * polylines draw their end pieces separately so that each can carry its own ending style.
 */
#include "PDF/Annots/Line.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Common/EnumIDRegistry.h"
#include "Common/Exception.h"
#include "Common/QuadGeometry.h"
#include "PDF/Annots/AppearanceUtil.h"
#include "PDF/Annots/LineEnding.h"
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

constexpr double kQuarterTurn = 1.5707963;

// Accepts null, so the constructors can test their default argument here before they touch the
// dictionary.
bool IsSubtype(SDF::Obj* dict, const char* name)
{
    if (!dict || !dict->IsDict()) return false;
    SDF::Obj* subtype = dict->FindObj("Subtype");
    return subtype && subtype->IsName() && std::string(subtype->GetName()) == name;
}

double NumberOr(SDF::Obj* dict, const char* key, double fallback)
{
    SDF::Obj* v = dict->FindObj(key);
    return v && v->IsNumber() ? v->GetNumber() : fallback;
}

int EndingStyle(SDF::Obj* dict, std::size_t index)
{
    SDF::Obj* le = dict->FindObj("LE");
    if (!le || !le->IsArray() || le->Size() <= index) return e_none;
    SDF::Obj* name = le->GetAt(index);
    if (!name->IsName()) return e_none;
    return SimpleEnumMapper::GetType(name->GetName(), LineEndingNames());
}

// The unit vector of angle a, scaled.
Point Dir(double a, double scale = 1) { return Point(scale * std::cos(a), scale * std::sin(a)); }

Point Add(const Point& a, const Point& b) { return Point(a.x + b.x, a.y + b.y); }
Point Sub(const Point& a, const Point& b) { return Point(a.x - b.x, a.y - b.y); }

// Stroke on, line width, dash, "IC" fill, "C" stroke and opacities on a path whose state
// changes alone are written.
void WriteLineState(ElementWriter& writer, ElementBuilder& builder, const Markup& annot,
                    const Point& at, bool stroke, bool fill)
{
    Element* carrier = CarrierPath(builder, at);
    carrier->SetPathStroke(stroke);
    carrier->SetPathFill(fill);
    SetShapeState(*carrier->GetGState(), annot, annot.GetBorderStyle());
    writer.WriteGStateChanges(*carrier);
}

}  // namespace

Line::Line(SDF::Obj* dict) : Markup(dict)
{
    // Only an absent "L" is filled in; a malformed one is left alone. SetEndPoint supplies (0, 0)
    // as the start, which gives [0 0 0 0].
    if (IsSubtype(dict, "Line") && !dict->FindObj("L")) SetEndPoint(Point(0, 0));
}

Point Line::GetStartPoint() const
{
    CheckValid();
    SDF::Obj* l = mp_obj->FindObj("L");
    if (!l || !l->IsArray() || l->Size() < 2) return Point(-1, -1);
    return Point(l->GetAt(0)->GetNumber(), l->GetAt(1)->GetNumber());
}

Point Line::GetEndPoint() const
{
    CheckValid();
    SDF::Obj* l = mp_obj->FindObj("L");
    if (!l || !l->IsArray() || l->Size() < 3) {
        // clang-format off
        MVN_ASSERT(false, "mvn::PDF::Annots::Line::GetEndPoint", "Line annotation does not have a correct L entry, which is required.");
        // clang-format on
    }
    // The check above throws, so at least three elements exist from here on.
    if (l->Size() == 3) return Point(l->GetAt(2)->GetNumber(), 0);
    return Point(l->GetAt(2)->GetNumber(), l->GetAt(3)->GetNumber());
}

void Line::SetStartPoint(const Point& p)
{
    CheckValid();
    SDF::Obj* l = mp_obj->FindObj("L");
    if (l && l->IsArray() && l->Size() >= 2) {
        l->GetAt(0)->SetNumber(p.x);
        l->GetAt(1)->SetNumber(p.y);
    } else {
        // No usable start exists, so the array is rebuilt whole and the end point becomes (0, 0).
        l = mp_obj->PutArray("L");
        for (double v : {p.x, p.y, 0.0, 0.0}) l->PushBackNumber(v);
    }
    ExtendRect(p);
}

void Line::SetEndPoint(const Point& p)
{
    CheckValid();
    SDF::Obj* l = mp_obj->FindObj("L");
    if (l && l->IsArray() && l->Size() >= 4) {
        l->GetAt(2)->SetNumber(p.x);
        l->GetAt(3)->SetNumber(p.y);
    } else {
        // A short "L" keeps its start point.
        const Point start = l && l->IsArray() && l->Size() >= 2 ? GetStartPoint() : Point(0, 0);
        // The start is copied out before the new array takes the key: [5 6] with p (9, 8) becomes
        // [5 6 9 8].
        l = mp_obj->PutArray("L");
        for (double v : {start.x, start.y, p.x, p.y}) l->PushBackNumber(v);
    }
    ExtendRect(p);
}

int Line::GetStartStyle() const
{
    CheckValid();
    return EndingStyle(mp_obj, 0);
}

int Line::GetEndStyle() const
{
    CheckValid();
    return EndingStyle(mp_obj, 1);
}

double Line::GetLeaderLineLength() const
{
    CheckValid();
    return NumberOr(mp_obj, "LL", 0);
}

double Line::GetLeaderLineExtensionLength() const
{
    CheckValid();
    return NumberOr(mp_obj, "LLE", 0);
}

double Line::GetLeaderLineOffset() const
{
    CheckValid();
    return NumberOr(mp_obj, "LLO", 0);
}

bool Line::GetShowCaption() const
{
    CheckValid();
    SDF::Obj* cap = mp_obj->FindObj("Cap");
    return cap && cap->IsBool() && cap->GetBool();
}

int Line::GetCaptionPosition() const
{
    CheckValid();
    SDF::Obj* cp = mp_obj->FindObj("CP");
    return cp && cp->IsName() && std::string(cp->GetName()) == "Top" ? 1 : 0;
}

double Line::GetTextHOffset() const
{
    CheckValid();
    SDF::Obj* co = mp_obj->FindObj("CO");
    return co && co->IsArray() && co->Size() > 0 ? co->GetAt(0)->GetNumber() : 0;
}

double Line::GetTextVOffset() const
{
    CheckValid();
    SDF::Obj* co = mp_obj->FindObj("CO");
    return co && co->IsArray() && co->Size() > 1 ? co->GetAt(1)->GetNumber() : 0;
}

void Line::ChangeRectImpl(const Rect& r)
{
    const Rect old = GetRect();
    Markup::ChangeRectImpl(r);
    Rect moved(r.x1, r.y1, r.x2, r.y2);
    moved.Normalize();
    // Both points are read and mapped before either is written. GetEndPoint throws on a short "L",
    // and then neither point has been altered.
    const Point start = MapPoint(moved, old, GetStartPoint());
    const Point end = MapPoint(moved, old, GetEndPoint());
    SetStartPoint(start);
    SetEndPoint(end);
}

void Line::RefreshAppearanceImpl()
{
    CheckValid();
    if (GetColorCompNum() == 0) return;
    const Point start = GetStartPoint();
    const Point end = GetEndPoint();
    // Coincident points give no direction, and the caption code divides by the length.
    if (Common::ArePointsClose(start, end)) return;

    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    const Point d = Sub(end, start);
    const double length = std::hypot(d.x, d.y);
    const double theta = std::atan2(d.y, d.x);
    const Point mid((start.x + end.x) / 2, (start.y + end.y) / 2);
    // The line is drawn as two pieces, m1 to start and m2 to end. They meet at the middle unless
    // an inline caption pushes them apart.
    Point m1 = mid;
    Point m2 = mid;
    const double opacity = GetOpacity();

    if (GetShowCaption() && mp_obj->GetDoc()) {
        const UString text = ShownText(mp_obj->FindObj("Contents"));
        const Font font = Font::Create(*mp_obj->GetDoc(), Font::e_helvetica);
        const TextFonts fonts(*mp_obj->GetDoc(), font, text);
        const Rect box = MeasureFreeText(text, fonts, 12);
        const double gap = length - box.Width();
        // Fraction of the line in front of a centred caption: a length of 100 and a text width of
        // 40 leave a gap of 60, so t is 0.3 and the text starts 30 along.
        const double t = gap / 2 / length;
        const Point base = Add(start, Point(t * d.x, t * d.y));
        const bool top = GetCaptionPosition() == 1;
        // Distance from the line to the baseline along the normal. A top caption sits 4 above; an
        // inline one drops by a third of the text height, 4 for a height of 12, so the line meets
        // the text rather than its foot.
        const double v = (top ? 4 : -box.Height() / 3) + GetTextVOffset();
        const double h = GetTextHOffset();
        const Point origin = Add(Add(base, Dir(theta + kQuarterTurn, v)), Dir(theta, h));

        writer.WriteElement(*builder.CreateGroupBegin());
        Element* begin = builder.CreateTextBegin(font, 12);
        begin->SetTextMatrix(std::cos(theta), std::sin(theta), -std::sin(theta), std::cos(theta),
                             origin.x, origin.y);
        GState& gs = *begin->GetGState();
        const ColorSpace cs = DeviceColorSpaceForCount(GetColorCompNum());
        gs.SetFillColorSpace(cs);
        gs.SetFillColor(GetColor());
        gs.SetStrokeColorSpace(cs);
        gs.SetStrokeColor(GetColor());
        gs.SetLeading(12 * 1.2);
        gs.SetFillOpacity(opacity);
        writer.WriteElement(*begin);
        if (!top) {
            // The text is wider than the line, so both pieces shrink to nothing at their own ends.
            if (t < 0) {
                m1 = start;
                m2 = end;
            } else {
                // Leaves 1.5 free on each side of the text. With length 100 and width 40, the
                // pieces stop at 28.5 and 71.5 while the text spans 30 to 70.
                const double t2 = (gap - 3) / 2 / length;
                m1 = Add(start, Point(t2 * d.x, t2 * d.y));
                m2 = Sub(end, Point(t2 * d.x, t2 * d.y));
            }
        }
        Rect run_box;
        bool drawn = false;
        fonts.WriteLine(text, 12,
                        Common::Matrix2D(std::cos(theta), std::sin(theta), -std::sin(theta),
                                         std::cos(theta), origin.x, origin.y),
                        fonts.ParagraphIsRightToLeft(text, 0), {}, writer, builder, &run_box,
                        &drawn);
        if (drawn) Resize(run_box);
        writer.WriteElement(*builder.CreateTextEnd());
        writer.WriteElement(*builder.CreateGroupEnd());
    }

    const BorderStyle bs = GetBorderStyle();
    const double w = bs.width;
    const double ll = GetLeaderLineLength();
    const double lle = GetLeaderLineExtensionLength();
    // Either length alone is enough, and fabs lets negative ones through; values within 0.01 count
    // as zero.
    if (std::fabs(lle) > 0.01 || std::fabs(ll) > 0.01) {
        const double phi = theta - kQuarterTurn;
        const double llo = GetLeaderLineOffset();
        // A positive offset moves both leaders outwards, beyond the ends of the line.
        const Point b1 = Sub(start, Dir(theta, llo));
        const Point b2 = Add(end, Dir(theta, llo));
        builder.PathBegin();
        for (const Point& b : {b1, b2}) {
            // Each leader crosses its base point. For theta 0, a base at (0, 0), "LL" 10 and "LLE"
            // 3, it runs from (0, -10) to (0, 3).
            const Point from = Add(b, Dir(phi, ll));
            const Point to = Sub(b, Dir(phi, lle));
            builder.MoveTo(from.x, from.y);
            builder.LineTo(to.x, to.y);
        }
        Element* leaders = builder.PathEnd();
        leaders->SetPathStroke(true);
        leaders->SetPathFill(false);
        GState& gs = *leaders->GetGState();
        gs.SetLineWidth(w);
        gs.SetDashPattern(bs.dash, 0);
        SetStrokeFromColor(gs, *this);
        gs.SetStrokeOpacity(opacity);
        gs.SetFillOpacity(opacity);
        Rect box;
        if (leaders->GetBBox(box)) Resize(box);
        writer.WriteElement(*leaders);
    }

    const bool fill = GetInteriorColorCompNum() > 0;
    // Written after the caption and leader lines, which carry their own state, so that it governs
    // the two pieces below.
    WriteLineState(writer, builder, *this, start, true, fill);
    // Each piece runs outwards, so the ending style lands on the annotation's end and not on the
    // inner point.
    Resize(DrawLineWithEnding(m1, start, w, builder, GetStartStyle(), fill, writer));
    Resize(DrawLineWithEnding(m2, end, w, builder, GetEndStyle(), fill, writer));
    FinishAppearance(writer, *this);
}

PolyLine::PolyLine(SDF::Obj* dict) : Line(dict, NoInit{})
{
    // NoInit skips the "L" default above, which a chain of vertices does not use. Polygon inherits
    // this constructor, hence the two subtypes.
    if ((IsSubtype(dict, "PolyLine") || IsSubtype(dict, "Polygon")) && !dict->FindObj("Vertices"))
        SetVertex(0, Point(0, 0));
}

int PolyLine::GetVertexCount() const
{
    CheckValid();
    SDF::Obj* v = mp_obj->FindObj("Vertices");
    return v && v->IsArray() ? static_cast<int>(v->Size() / 2) : 0;
}

Point PolyLine::GetVertex(int i) const
{
    CheckValid();
    SDF::Obj* v = mp_obj->FindObj("Vertices");
    if (!v || !v->IsArray() || i < 0 || v->Size() < 2 * static_cast<std::size_t>(i) + 2) {
        // clang-format off
        MVN_ASSERT(false, "mvn::PDF::Annots::PolyLine::GetVertex", "PolyLine::GetVertex(): vertex index out of bounds.");
        // clang-format on
    }
    const std::size_t k = 2 * static_cast<std::size_t>(i);
    return Point(v->GetAt(k)->GetNumber(), v->GetAt(k + 1)->GetNumber());
}

void PolyLine::SetVertex(int i, const Point& p)
{
    CheckValid();
    if (i < 0) return;
    SDF::Obj* v = mp_obj->FindObj("Vertices");
    if (!v || !v->IsArray()) v = mp_obj->PutArray("Vertices");
    // Setting vertex 2 in [1 1] pads to six elements, leaving vertex 1 at (0, 0); only p itself
    // extends the rectangle.
    const std::size_t k = 2 * static_cast<std::size_t>(i);
    while (v->Size() < k + 2) v->PushBackNumber(0);
    v->GetAt(k)->SetNumber(p.x);
    v->GetAt(k + 1)->SetNumber(p.y);
    ExtendRect(p);
}

void PolyLine::ChangeRectImpl(const Rect& r)
{
    const int n = GetVertexCount();
    // Without vertices there is nothing to move, and the rectangle stays as it was.
    if (n == 0) return;
    Rect old = GetRect();
    Markup::ChangeRectImpl(r);
    Rect moved(r.x1, r.y1, r.x2, r.y2);
    moved.Normalize();
    FitBorder(*this, moved, old);
    // n and both rectangles are fixed before the loop, so the growth SetVertex may cause does not
    // affect later vertices.
    for (int i = 0; i < n; ++i) SetVertex(i, MapPoint(moved, old, GetVertex(i)));
}

bool PolyLine::WriteCommonState(ElementWriter& writer, ElementBuilder& builder) const
{
    if (GetVertexCount() < 2) return false;
    WriteLineState(writer, builder, *this, Point(0, 0), GetColorCompNum() > 0,
                   GetInteriorColorCompNum() > 0);
    return true;
}

void PolyLine::RefreshAppearanceImpl()
{
    CheckValid();
    const int n = GetVertexCount();
    if (n < 2) return;
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this)) return;
    WriteCommonState(writer, builder);
    const double w = GetBorderStyle().width;
    const bool fill = GetInteriorColorCompNum() > 0;
    const Point a = GetVertex(0);
    const Point z = GetVertex(n - 1);
    const Point mid((a.x + z.x) / 2, (a.y + z.y) / 2);
    // Inner neighbours of the two ends. With two vertices the single segment is split at its
    // middle, so each half can carry its own ending without the line being drawn twice.
    const Point b = n == 2 ? mid : GetVertex(1);
    const Point y = n == 2 ? mid : GetVertex(n - 2);
    Resize(DrawLineWithEnding(b, a, w, builder, GetStartStyle(), fill, writer));
    Resize(DrawLineWithEnding(y, z, w, builder, GetEndStyle(), fill, writer));
    // The two end segments already cover up to three vertices. With five, 0-1 and 3-4 are done and
    // this path adds 1-2-3.
    if (n >= 4) {
        builder.PathBegin();
        builder.MoveTo(b.x, b.y);
        Rect box(a.x, a.y, z.x, z.y);
        box.Normalize();
        for (int i = 2; i <= n - 2; ++i) {
            const Point v = GetVertex(i);
            builder.LineTo(v.x, v.y);
            box.x1 = std::min(box.x1, v.x);
            box.y1 = std::min(box.y1, v.y);
            box.x2 = std::max(box.x2, v.x);
            box.y2 = std::max(box.y2, v.y);
        }
        Element* path = builder.PathEnd();
        path->SetPathStroke(true);
        // An open chain is not filled; the interior colour goes to the endings only.
        path->SetPathFill(false);
        box.Inflate(w / 2);
        Resize(box);
        writer.WriteElement(*path);
    }
    FinishAppearance(writer, *this);
}

void Polygon::RefreshAppearanceImpl()
{
    CheckValid();
    const int n = GetVertexCount();
    if (n < 2) return;
    ElementWriter writer;
    ElementBuilder builder;
    if (!BeginAppearance(writer, *this, false)) return;
    WriteCommonState(writer, builder);
    builder.PathBegin();
    for (int i = 0; i < n; ++i) {
        const Point v = GetVertex(i);
        if (i == 0)
            builder.MoveTo(v.x, v.y);
        else
            builder.LineTo(v.x, v.y);
    }
    // Adds the side from the last vertex back to the first, so "Vertices" need not repeat the
    // first one.
    builder.ClosePath();
    Element* path = builder.PathEnd();
    // The outline needs both a colour and a border style that is drawn; the fill depends on the
    // interior colour alone.
    path->SetPathStroke(GetColorCompNum() > 0 && GetBorderStyle().IsDrawn());
    path->SetPathFill(GetInteriorColorCompNum() > 0);
    Rect box;
    if (path->GetBBox(box)) Resize(box);
    writer.WriteElement(*path);
    FinishAppearance(writer, *this);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

/*
 * Implements the element operations that need no storage of their own: bounding boxes, text
 * conversion and small forwarding calls. Data comes from the virtual getters, so the same code
 * serves any implementation, including one that overrides some values. GetBBox selects a
 * calculation by element type, works in the element's own coordinates and then maps the result to
 * device space. The text functions convert between font character codes and UTF-16 units.
 */
#include "PDF/Element.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Common/Limits.h"
#include "Common/UString.h"
#include "PDF/ElementGeometry.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/SDFMatrix.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// Half the width a stroke adds on every side: half the line width, or of the miter length for
// a miter join.
double StrokeHalfWidth(const GState& gs)
{
    const double w = gs.GetLineWidth();
    // The miter limit times the line width is the longest miter PDF allows, so this is an upper
    // bound and not the exact extent. With width 2 and limit 10, a miter join gives 10 and other
    // joins give 1. The max keeps at least the plain width when the limit is below 1.
    return (gs.GetLineJoin() == 0 ? std::max(w, gs.GetMiterLimit() * w) : w) / 2;
}

// Modes 1 and 2 stroke the glyphs; 5 and 6 are the same two with clipping added.
bool StrokesText(int mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6; }

// The BBox of a form or shading (at least four numbers), with a form's Matrix applied to its
// two corners; false when there is none (also when the object itself is damaged: drawing it
// tells why).
bool XObjectBox(SDF::Obj* xobject, bool is_form, double& x1, double& y1, double& x2, double& y2)
{
    const bool readable = xobject && (xobject->IsDict() || xobject->IsStream());
    SDF::Obj* box = readable ? xobject->FindObj("BBox") : nullptr;
    if (box == nullptr || !box->IsArray() || box->Size() < 4) return false;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        SDF::Obj* n = box->GetAt(i);
        if (n == nullptr || !n->IsNumber()) return false;
        v[i] = n->GetNumber();
    }
    x1 = v[0];
    y1 = v[1];
    x2 = v[2];
    y2 = v[3];
    if (is_form) {
        if (SDF::Obj* m = xobject->FindObj("Matrix")) {
            SDFMatrix matrix;
            matrix.Attach(m);
            matrix.Mult(x1, y1);
            matrix.Mult(x2, y2);
        }
    }
    return true;
}

}  // namespace

SDF::Obj* Element::GetSoftMask()
{
    if (GetType() == e_inline_image) return nullptr;
    SDF::Obj* xobject = GetXObject();
    return xobject ? xobject->FindObj("SMask") : nullptr;
}

// On false, `bbox` may be untouched, as several cases return before writing it; callers must test
// the result first.
bool Element::GetBBox(Rect& bbox)
{
    switch (GetType()) {
    case e_path: {
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        if (!GetPathBBox(GetPathTypes(), GetPathTypesCount(), GetPathPoints(), GetPathPointsCount(),
                         x1, y1, x2, y2))
            return false;
        const GState& gs = *GetGState();
        const bool stroked = IsStroked();
        const double w = gs.GetLineWidth();
        // The path is widened before the transform, so the CTM scales the stroke as well. A zero
        // width has no size to scale, so that box gets a tiny margin in device space afterwards,
        // which keeps a horizontal or vertical hairline from having an empty box.
        if (stroked && w > 0) {
            const double d = StrokeHalfWidth(gs);
            x1 -= d;
            y1 -= d;
            x2 += d;
            y2 += d;
        }
        TransformRect(x1, y1, x2, y2, bbox, GetCTM());
        if (stroked && w <= 0) bbox.Inflate(0.001);
        return true;
    }
    case e_text: {
        CharIterator it = GetCharIterator();
        const CharIterator end = GetCharIteratorEnd();
        if (it == end || GetTextLength() == 0) return false;
        const double x0 = it->x;
        const double y0 = it->y;
        GState& gs = *GetGState();
        const Font font = gs.GetFont();
        const double size = gs.GetFontSize();
        const Common::Matrix2D text_to_device = Common::ConcatPDF(GetTextMatrix(), GetCTM());
        // Type 3 glyphs have their own coordinate system, so the font box goes through the font
        // matrix and size instead of the thousandths used below.
        if (font.GetType() == Font::e_Type3) {
            const Rect font_box = font.GetBBox();
            if (font_box.y2 - font_box.y1 == 0) return false;
            Rect glyph_box;
            TransformRect(
                font_box.x1, font_box.y1, font_box.x2, font_box.y2, glyph_box,
                Common::ConcatPDF(Common::Matrix2D(size, 0, 0, size, 0, 0), font.GetMatrix()));
            // Leaves the x of the last glyph origin. With a scaled glyph box from 0 to 8 and
            // origins 100, 110 and 120, the run spans 100 to 128.
            double last_x = x0;
            for (; it != end; ++it) last_x = it->x;
            TransformRect(glyph_box.x1 + x0, glyph_box.y1 + y0, last_x + glyph_box.x2,
                          glyph_box.y2 + y0, bbox, text_to_device);
            return true;
        }
        double ascent = font.GetAscent();
        double descent = font.GetDescent();
        // Fonts with missing or nearly equal metrics would give a flat box, so typical values
        // stand in. At size 12 these reach from 4.2 below the baseline to 11.4 above it.
        if (std::fabs(ascent - descent) < 1) {
            ascent = 950;
            descent = -350;
        }
        TransformRect(x0, y0 + descent * size / 1000, x0 + GetTextLength(),
                      y0 + ascent * size / 1000, bbox, text_to_device);
        if (StrokesText(gs.GetTextRenderMode())) {
            // The box is already in device space here, unlike in the path case, so the half width
            // is scaled by the CTM explicitly.
            if (gs.GetLineWidth() > 0)
                bbox.Inflate(StrokeHalfWidth(gs) * GetCTM().GetExpansionFactor());
            else
                bbox.Inflate(0.001);
        }
        return true;
    }
    case e_image:
    // PDF images fill the unit square, which the CTM maps to their place on the page.
    case e_inline_image: TransformRect(0, 0, 1, 1, bbox, GetCTM()); return true;
    case e_shading:
    case e_form: {
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        if (!XObjectBox(GetXObject(), GetType() == e_form, x1, y1, x2, y2)) return false;
        TransformRect(x1, y1, x2, y2, bbox, GetCTM());
        return true;
    }
    default: bbox.Set(0, 0, 0, 0); return false;
    }
}

void Element::GetTextString(UString& text)
{
    text = UString();
    // Reserves one unit per byte as an estimate; the max keeps a negative size from becoming a
    // huge unsigned one.
    text.Reserve(static_cast<std::size_t>(std::max(GetTextDataSize(), 0)));
    const Font font = GetGState()->GetFont();
    if (font.IsNull()) return;
    std::uint16_t units[Limits::kMaxGlyphUnicodeUnits];
    for (CharIterator it = GetCharIterator(), end = GetCharIteratorEnd(); it != end; ++it) {
        int count = 0;
        font.MapToUnicode(it->char_code, units, Limits::kMaxGlyphUnicodeUnits, count);
        // One code can yield several units, such as a ligature mapped to its letters. The second
        // condition keeps the loop inside `units` should the reported count exceed the buffer.
        for (int i = 0; i < count && i < Limits::kMaxGlyphUnicodeUnits; ++i)
            text.PushBack(units[i]);
    }
}

// The units are stored directly as character codes, without a lookup in the font. "A" (U+0041)
// becomes the bytes 00 41, and a surrogate pair takes four bytes.
void Element::SetText(const UString& text)
{
    const std::size_t n = text.GetLength();
    std::vector<std::uint8_t> bytes(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto unit = static_cast<std::uint16_t>(text.GetAt(i));
        bytes[2 * i] = static_cast<std::uint8_t>(unit >> 8);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(unit & 0xff);
    }
    SetTextData(bytes.data(), static_cast<int>(bytes.size()));
}

void Element::SetTextMatrix(const Common::Matrix2D& mtx)
{
    // Forwards to the virtual six-number form, so an implementation overriding that one handles
    // both.
    SetTextMatrix(mtx.m_a, mtx.m_b, mtx.m_c, mtx.m_d, mtx.m_h, mtx.m_v);
}

SDF::Obj* Element::GetSDFObj() { return GetXObject(); }

}  // namespace PDF
}  // namespace mvn

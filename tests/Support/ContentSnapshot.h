#pragma once
// Content elements kept beyond the reader's next element, and compared after a round trip
// through the element writer: the elements of a content read, written and read again must be
// the same.
//
// What "the same" means:
// - the same element types in the same order, except that consecutive text elements count as
//   one group (the writer joins runs that need no state change between them): a group's
//   bytes must be equal, its glyphs at the same places in text space, and each original run
//   must have the state of the run its first byte lands in;
// - numbers (coordinates, matrices, colours, widths) equal to within the writer's six
//   significant digits (see Near and NearMatrix);
// - objects (colour spaces, fonts, XObjects, patterns, soft masks, marked-content properties)
//   the same indirect object, or direct objects written alike (a copy); a soft mask also set
//   under the same CTM.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"

namespace mvn::test {

// An object as text: "num gen R" for an indirect object (also when given its target), the
// object layer's writing for a direct one, "" for none.
inline std::string ObjText(SDF::Obj* obj)
{
    if (obj == nullptr) return "";
    if (!obj->IsIndirect()) {
        SDF::Indirect* holder = obj->GetHolder();
        if (holder && holder->Resolve(false) == obj) obj = holder;
    }
    if (obj->IsIndirect())
        return std::to_string(obj->GetObjNum()) + " " + std::to_string(obj->GetGenNum()) + " R";
    if (obj->IsStream()) return "(direct stream)";
    Filters::MemoryFilter buffer(256, false);
    Filters::FilterWriter writer(buffer);
    obj->Write(writer);
    writer.Flush();
    return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()),
                       static_cast<std::size_t>(buffer.Count()));
}

// Equal to within what six significant digits keep (relative 1e-5 of the larger value, or of
// `scale` when that is larger: a sum of rounded products is as exact as its largest term).
inline bool Near(double a, double b, double scale = 0)
{
    if (a == b) return true;
    const double m = std::max({std::fabs(a), std::fabs(b), std::fabs(scale)});
    return std::fabs(a - b) <= 1e-5 * m;
}

// An intent name no reader knows is written back as RelativeColorimetric, the intent readers
// use for names they do not know: the two compare equal.
inline int ComparableIntent(int intent)
{
    return intent == PDF::GState::e_other_intent ? PDF::GState::e_relative_colorimetric : intent;
}

struct ColorSnapshot {
    int type = -1;
    std::string space;  // ObjText of the space
    std::vector<double> components;
    std::string pattern;
};

struct StateSnapshot {
    Common::Matrix2D ctm;
    int intent = 0;
    ColorSnapshot stroke;
    ColorSnapshot fill;
    double flatness = 0, line_width = 0, miter = 0, phase = 0;
    int cap = 0, join = 0;
    std::vector<double> dashes;
    double char_spacing = 0, word_spacing = 0, scale = 0, leading = 0, font_size = 0, rise = 0;
    std::string font;
    int render_mode = 0;
    bool knockout = false;
    int blend = 0;
    double fill_alpha = 0, stroke_alpha = 0, smoothness = 0;
    bool ais = false, stroke_op = false, fill_op = false, adjust = false;
    int op_mode = 0;
    std::string soft_mask, transfer, black_gen, ucr, halftone;
    Common::Matrix2D soft_mask_ctm;  // the CTM the soft mask was set under
};

struct ElementSnapshot {
    int type = 0;
    bool visible = true;
    StateSnapshot state;
    // Paths.
    std::vector<std::uint8_t> codes;
    std::vector<double> points;
    bool clip = false, clip_winding = false, fill = false, stroke = false, winding = false;
    // Text runs and new lines.
    std::string text;
    std::vector<double> glyphs;  // the glyph origins in text space, x and y
    double glyph_scale = 0;      // font size times horizontal scale: what positions scale with
    Common::Matrix2D text_matrix;
    double tx = 0, ty = 0;
    // Images, forms, shadings, marked content.
    std::string object;
    int width = 0, height = 0, bpc = 0, components = 0, intent = 0;
    bool image_mask = false, interpolate = false;
    std::string color_space, decode, data;
    std::string tag;
};

inline ColorSnapshot SnapColor(const PDF::ColorSpace& cs, const Common::ColorValue& color,
                               const PDF::PatternColor& pattern)
{
    ColorSnapshot c;
    if (cs.IsNull()) return c;
    c.type = cs.GetType();
    c.space = ObjText(cs.GetSDFObj());
    int n = cs.GetComponentNum();
    if (n == 0 && pattern.GetType() == PDF::PatternColor::e_uncolored_tiling_pattern) {
        const PDF::ColorSpace base = cs.GetBaseColorSpace();
        n = base.IsNotNull() ? base.GetComponentNum() : 0;
    }
    // Device components out of 0..1 (from `sc`, which takes its numbers as they are) are
    // written with g, rg or k, which clamp them; the clamped values paint the same colour.
    const bool device = c.type == PDF::ColorSpace::e_device_gray ||
                        c.type == PDF::ColorSpace::e_device_rgb ||
                        c.type == PDF::ColorSpace::e_device_cmyk;
    for (int i = 0; i < n; ++i)
        c.components.push_back(device ? std::clamp(color.Get(i), 0.0, 1.0) : color.Get(i));
    if (cs.GetComponentNum() == 0) c.pattern = ObjText(pattern.GetSDFObj());
    return c;
}

inline StateSnapshot SnapState(PDF::Element& e)
{
    StateSnapshot s;
    s.ctm = e.GetCTM();
    PDF::GState& g = *e.GetGState();
    s.intent = ComparableIntent(g.GetRenderingIntent());
    s.stroke = SnapColor(g.GetStrokeColorSpace(), g.GetStrokeColor(), g.GetStrokePattern());
    s.fill = SnapColor(g.GetFillColorSpace(), g.GetFillColor(), g.GetFillPattern());
    s.flatness = g.GetFlatness();
    s.line_width = g.GetLineWidth();
    s.miter = g.GetMiterLimit();
    s.phase = g.GetPhase();
    s.cap = g.GetLineCap();
    s.join = g.GetLineJoin();
    g.GetDashes(s.dashes);
    s.char_spacing = g.GetCharSpacing();
    s.word_spacing = g.GetWordSpacing();
    s.scale = g.GetHorizontalScale();
    s.leading = g.GetLeading();
    const PDF::Font font = g.GetFont();
    s.font = font.IsNotNull() ? ObjText(font.GetSDFObj()) : "";
    s.font_size = g.GetFontSize();
    s.render_mode = g.GetTextRenderMode();
    s.rise = g.GetTextRise();
    s.knockout = g.IsTextKnockout();
    s.blend = g.GetBlendMode();
    s.fill_alpha = g.GetFillOpacity();
    s.stroke_alpha = g.GetStrokeOpacity();
    s.ais = g.GetAISFlag();
    s.soft_mask = g.GetSoftMask() ? ObjText(g.GetSoftMask()->GetSDFObj()) : "";
    if (g.GetSoftMask()) s.soft_mask_ctm = *g.GetSoftMaskTransform();
    s.stroke_op = g.GetStrokeOverprint();
    s.fill_op = g.GetFillOverprint();
    s.op_mode = g.GetOverprintMode();
    s.adjust = g.GetAutoStrokeAdjust();
    s.smoothness = g.GetSmoothnessTolerance();
    s.transfer = ObjText(g.GetTransferFunct());
    s.black_gen = ObjText(g.GetBlackGenFunct());
    s.ucr = ObjText(g.GetUCRFunct());
    s.halftone = ObjText(g.GetHalftone());
    return s;
}

inline ElementSnapshot Snap(PDF::Element& e)
{
    ElementSnapshot s;
    s.type = e.GetType();
    s.visible = e.IsOCVisible();
    s.state = SnapState(e);
    switch (s.type) {
    case PDF::Element::e_path:
        s.codes.assign(e.GetPathTypes(), e.GetPathTypes() + e.GetPathTypesCount());
        s.points.assign(e.GetPathPoints(), e.GetPathPoints() + e.GetPathPointsCount());
        s.clip = e.IsClippingPath();
        s.clip_winding = e.IsClipWindingFill();
        s.fill = e.IsFilled();
        s.stroke = e.IsStroked();
        s.winding = e.IsWindingFill();
        break;
    case PDF::Element::e_text:
        s.text.assign(reinterpret_cast<const char*>(e.GetTextData()),
                      static_cast<std::size_t>(e.GetTextDataSize()));
        s.text_matrix = e.GetTextMatrix();
        for (auto it = e.GetCharIterator(), end = e.GetCharIteratorEnd(); it != end; ++it) {
            s.glyphs.push_back(it->x);
            s.glyphs.push_back(it->y);
        }
        if (PDF::GState* gs = e.GetGState())
            s.glyph_scale = std::fabs(gs->GetFontSize() * gs->GetHorizontalScale() / 100);
        break;
    case PDF::Element::e_text_new_line: e.GetNewTextLineOffset(s.tx, s.ty); break;
    case PDF::Element::e_image:
    case PDF::Element::e_form:
    case PDF::Element::e_shading: s.object = ObjText(e.GetXObject()); break;
    case PDF::Element::e_inline_image: {
        s.width = e.GetImageWidth();
        s.height = e.GetImageHeight();
        s.bpc = e.GetBitsPerComponent();
        s.components = e.GetComponentNum();
        s.intent = ComparableIntent(e.GetImageRenderingIntent());
        s.image_mask = e.IsImageMask();
        s.interpolate = e.IsImageInterpolate();
        try {
            const PDF::ColorSpace cs = e.GetImageColorSpace();
            s.color_space = cs.IsNotNull() ? ObjText(cs.GetSDFObj()) : "";
        } catch (const Common::Exception& error) {
            s.color_space = std::string("(") + error.GetMessage() + ")";
        }
        s.decode = ObjText(e.GetDecodeArray());
        std::unique_ptr<Filters::Filter> data(e.GetImageData());
        if (data) {
            Filters::FilterReader reader(*data);
            std::vector<std::uint8_t> bytes;
            reader.ReadAll(bytes);
            s.data.assign(bytes.begin(), bytes.end());
        }
        break;
    }
    case PDF::Element::e_marked_content_begin:
    case PDF::Element::e_marked_content_point:
        s.tag = ObjText(e.GetMCTag());
        s.object = ObjText(e.GetMCPropertyDict());
        break;
    default: break;
    }
    return s;
}

namespace detail {

inline std::string Describe(const Common::Matrix2D& m)
{
    std::ostringstream out;
    out << "[" << m.m_a << " " << m.m_b << " " << m.m_c << " " << m.m_d << " " << m.m_h << " "
        << m.m_v << "]";
    return out.str();
}

// Matrices: the scale part relative to its largest coefficient; the translation at the
// precision of a coordinate of 1000 units mapped by the matrix, since a translation that the
// content's transforms cancel out (to nearly 0) keeps the rounding of the terms it came from.
inline bool NearMatrix(const Common::Matrix2D& a, const Common::Matrix2D& b)
{
    const double s =
        std::max({std::fabs(a.m_a), std::fabs(a.m_b), std::fabs(a.m_c), std::fabs(a.m_d),
                  std::fabs(b.m_a), std::fabs(b.m_b), std::fabs(b.m_c), std::fabs(b.m_d)});
    return Near(a.m_a, b.m_a, s) && Near(a.m_b, b.m_b, s) && Near(a.m_c, b.m_c, s) &&
           Near(a.m_d, b.m_d, s) && Near(a.m_h, b.m_h, 1000 * s) && Near(a.m_v, b.m_v, 1000 * s);
}

inline bool NearAll(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Near(a[i], b[i])) return false;
    return true;
}

inline std::string CompareColor(const char* what, const ColorSnapshot& a, const ColorSnapshot& b)
{
    if (a.type != b.type || a.space != b.space)
        return std::string(what) + " space " + a.space + " / " + b.space;
    if (!NearAll(a.components, b.components)) return std::string(what) + " components";
    if (a.pattern != b.pattern)
        return std::string(what) + " pattern " + a.pattern + " / " + b.pattern;
    return "";
}

// The first attribute that differs, or "".
inline std::string CompareState(const StateSnapshot& a, const StateSnapshot& b)
{
    if (!NearMatrix(a.ctm, b.ctm)) return "CTM " + Describe(a.ctm) + " / " + Describe(b.ctm);
    if (a.intent != b.intent) return "rendering intent";
    std::string color = CompareColor("stroke", a.stroke, b.stroke);
    if (color.empty()) color = CompareColor("fill", a.fill, b.fill);
    if (!color.empty()) return color;
    if (!Near(a.flatness, b.flatness) || !Near(a.line_width, b.line_width) ||
        !Near(a.miter, b.miter) || a.cap != b.cap || a.join != b.join)
        return "line state";
    if (!NearAll(a.dashes, b.dashes) || !Near(a.phase, b.phase)) return "dash pattern";
    if (!Near(a.char_spacing, b.char_spacing) || !Near(a.word_spacing, b.word_spacing) ||
        !Near(a.scale, b.scale) || !Near(a.leading, b.leading) || !Near(a.rise, b.rise) ||
        a.render_mode != b.render_mode)
        return "text state";
    if (a.font != b.font || !Near(a.font_size, b.font_size))
        return "font " + a.font + " / " + b.font;
    if (a.blend != b.blend || !Near(a.fill_alpha, b.fill_alpha) ||
        !Near(a.stroke_alpha, b.stroke_alpha) || a.ais != b.ais || a.knockout != b.knockout)
        return "transparency";
    if (a.soft_mask != b.soft_mask) return "soft mask " + a.soft_mask + " / " + b.soft_mask;
    if (!NearMatrix(a.soft_mask_ctm, b.soft_mask_ctm))
        return "soft mask set under " + Describe(a.soft_mask_ctm) + " / " +
               Describe(b.soft_mask_ctm);
    if (a.stroke_op != b.stroke_op || a.fill_op != b.fill_op || a.op_mode != b.op_mode)
        return "overprint";
    if (a.adjust != b.adjust || !Near(a.smoothness, b.smoothness)) return "stroke adjustment";
    if (a.transfer != b.transfer || a.black_gen != b.black_gen || a.ucr != b.ucr ||
        a.halftone != b.halftone)
        return "device parameters";
    return "";
}

inline std::string CompareElement(const ElementSnapshot& a, const ElementSnapshot& b)
{
    if (a.type != b.type) return "type " + std::to_string(a.type) + " / " + std::to_string(b.type);
    if (a.visible != b.visible) return "visibility";
    std::string state = CompareState(a.state, b.state);
    if (!state.empty()) return state;
    if (a.codes != b.codes) return "path segments";
    if (!NearAll(a.points, b.points)) return "path coordinates";
    if (a.clip != b.clip || a.fill != b.fill || a.stroke != b.stroke) return "path painting";
    if (a.clip && a.clip_winding != b.clip_winding) return "clip rule";
    if (a.fill && a.winding != b.winding) return "fill rule";
    if (!Near(a.tx, b.tx) || !Near(a.ty, b.ty)) return "new-line offset";
    if (a.object != b.object) return "object " + a.object + " / " + b.object;
    if (a.width != b.width || a.height != b.height || a.bpc != b.bpc ||
        a.components != b.components || a.intent != b.intent || a.image_mask != b.image_mask ||
        a.interpolate != b.interpolate)
        return "inline image dictionary";
    if (a.color_space != b.color_space) return "inline image colour space";
    if (a.decode != b.decode) return "inline image Decode";
    if (a.data != b.data) return "inline image data";
    if (a.tag != b.tag) return "marked-content tag";
    return "";
}

}  // namespace detail

// The first difference between the elements read first (`a`) and those read back (`b`), as
// "element N: what"; "" when they are the same.
inline std::string CompareContent(const std::vector<ElementSnapshot>& a,
                                  const std::vector<ElementSnapshot>& b)
{
    const int text = PDF::Element::e_text;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::string where = "element " + std::to_string(i) + ": ";
        if (a[i].type != text || b[j].type != text) {
            const std::string d = detail::CompareElement(a[i], b[j]);
            if (!d.empty()) return where + d;
            ++i, ++j;
            continue;
        }
        // A group of text runs on each side.
        std::size_t i_end = i;
        std::string a_bytes;
        std::vector<std::size_t> a_starts;
        for (; i_end < a.size() && a[i_end].type == text; ++i_end) {
            a_starts.push_back(a_bytes.size());
            a_bytes += a[i_end].text;
        }
        std::size_t j_end = j;
        std::string b_bytes;
        std::vector<std::size_t> b_starts;
        for (; j_end < b.size() && b[j_end].type == text; ++j_end) {
            b_starts.push_back(b_bytes.size());
            b_bytes += b[j_end].text;
        }
        if (a_bytes != b_bytes) return where + "text \"" + a_bytes + "\" / \"" + b_bytes + "\"";
        // The glyphs at the same places: positions are sums of rounded advances and
        // adjustments, exact to six digits of a hundred font sizes.
        std::vector<double> a_glyphs, b_glyphs;
        double glyph_scale = 0;
        for (std::size_t r = i; r < i_end; ++r) {
            a_glyphs.insert(a_glyphs.end(), a[r].glyphs.begin(), a[r].glyphs.end());
            glyph_scale = std::max(glyph_scale, a[r].glyph_scale);
        }
        for (std::size_t r = j; r < j_end; ++r)
            b_glyphs.insert(b_glyphs.end(), b[r].glyphs.begin(), b[r].glyphs.end());
        if (a_glyphs.size() != b_glyphs.size()) return where + "glyph counts";
        for (std::size_t g = 0; g < a_glyphs.size(); ++g) {
            if (!Near(a_glyphs[g], b_glyphs[g], 100 * glyph_scale))
                return where + "glyph " + std::to_string(g / 2) + " at " +
                       std::to_string(a_glyphs[g]) + " / " + std::to_string(b_glyphs[g]);
        }
        std::size_t k = 0;  // the run of b that holds the current byte
        for (std::size_t r = 0; r < a_starts.size(); ++r) {
            while (k + 1 < b_starts.size() && b_starts[k + 1] <= a_starts[r]) ++k;
            const ElementSnapshot& ra = a[i + r];
            const ElementSnapshot& rb = b[j + k];
            std::string d = detail::CompareState(ra.state, rb.state);
            if (d.empty() && !detail::NearMatrix(ra.text_matrix, rb.text_matrix)) d = "text matrix";
            if (!d.empty()) return "element " + std::to_string(i + r) + ": text run " + d;
        }
        i = i_end;
        j = j_end;
    }
    if (i < a.size() || j < b.size())
        return "element counts " + std::to_string(a.size()) + " / " + std::to_string(b.size());
    return "";
}

}  // namespace mvn::test

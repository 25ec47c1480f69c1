/*
 * Holds the current value of each graphics-state parameter and notes in a change list which
 * attributes were set. A typical setter marks its attribute and stores the value unchecked;
 * getters read the members back. SetTransform and Concat change the CTM and the transform
 * together, so that the transform remains the part of the CTM added since the element began. This
 * needs an identity transform at the start of an element, which ClearTransform provides without
 * touching the list.
 */
#include "PDF/GStateImpl.h"

#include <cstring>

namespace mvn {
namespace PDF {

GStateImpl::GStateImpl()
    : m_stroke_cs(ColorSpace::CreateDeviceGray()), m_fill_cs(ColorSpace::CreateDeviceGray())
{
    // A byte fill with 37 makes each attribute unlisted. The end value 36 could not mean that,
    // because the first attribute marked stores it as its own link: after marking 6 and then 11,
    // link 6 holds 36, link 11 holds 6, the head is 11, and a walk gives 11, 6, end.
    std::memset(m_links, k_not_listed, sizeof m_links);
}

GStateImpl::GStateImpl(const GStateImpl& other) = default;
GStateImpl& GStateImpl::operator=(const GStateImpl& other) = default;
GStateImpl::~GStateImpl() = default;

Common::Matrix2D GStateImpl::GetTransform()
{
    // An unmarked transform is a leftover and is overwritten here, which is why this getter is not
    // const. The call itself does not mark the attribute.
    if (!IsChanged(e_transform)) m_transform = Common::Matrix2D();
    return m_transform;
}

Common::Matrix2D GStateImpl::SetTransform(double a, double b, double c, double d, double h,
                                          double v)
{
    // Suppose the base matrix scales by 2 and the transform moves x by 10, so the CTM maps x to 2x
    // + 20. Taking the transform out leaves 2x, and putting in a move by 5 gives 2x + 10. The old
    // transform must be invertible and must be read before it is overwritten.
    Mark(e_transform);
    // The CTM is the transform applied before the matrix in force when the element began:
    // take the old transform out, put the new one in.
    m_ctm = Common::ConcatPDF(m_transform.Inverse(), m_ctm);
    m_transform.Set(a, b, c, d, h, v);
    m_ctm = Common::ConcatPDF(m_transform, m_ctm);
    return m_ctm;
}

// What was concatenated so far becomes part of the base matrix: the CTM keeps it, but a later
// SetTransform no longer takes it out.
Common::Matrix2D GStateImpl::ResetTransform()
{
    Mark(e_transform);
    m_transform = Common::Matrix2D();
    return m_transform;
}

Common::Matrix2D GStateImpl::SetCTM(const Common::Matrix2D& mtx)
{
    m_ctm = mtx;
    return m_ctm;
}

Common::Matrix2D GStateImpl::Concat(double a, double b, double c, double d, double h, double v)
{
    Mark(e_transform);
    // Matrix2D::Concat applies its argument first: M x CTM in PDF order.
    m_ctm.Concat(a, b, c, d, h, v);
    m_transform.Concat(a, b, c, d, h, v);
    return m_transform;
}

void GStateImpl::Concat(const Common::Matrix2D& mtx)
{
    Concat(mtx.m_a, mtx.m_b, mtx.m_c, mtx.m_d, mtx.m_h, mtx.m_v);
}

void GStateImpl::SetStrokeColorSpace(const ColorSpace& cs, bool init)
{
    Mark(e_stroke_cs);
    m_stroke_cs = cs;
    if (init) {
        Mark(e_stroke_color);
        // With a null space the old colour value stays, although the colour is already marked. The
        // stored pattern is left alone either way.
        if (m_stroke_cs.IsNotNull()) m_stroke_cs.InitColor(m_stroke_color);
    }
}

void GStateImpl::SetFillColorSpace(const ColorSpace& cs, bool init)
{
    Mark(e_fill_cs);
    m_fill_cs = cs;
    if (init) {
        Mark(e_fill_color);
        if (m_fill_cs.IsNotNull()) m_fill_cs.InitColor(m_fill_color);
    }
}

void GStateImpl::SetStrokeColorSpace(const ColorSpace& cs, std::shared_ptr<SDF::Obj> owner)
{
    m_stroke_cs_owner = std::move(owner);
    SetStrokeColorSpace(cs, true);
}

void GStateImpl::SetFillColorSpace(const ColorSpace& cs, std::shared_ptr<SDF::Obj> owner)
{
    m_fill_cs_owner = std::move(owner);
    SetFillColorSpace(cs, true);
}

void GStateImpl::SetStrokeColor(const PatternColor& pattern, const Common::ColorValue& color)
{
    SetStrokeColor(pattern);
    m_stroke_color = color;
}

void GStateImpl::SetStrokeColor(const PatternColor& pattern)
{
    Mark(e_stroke_color);
    // A new pattern colour over the same object and level (a shading pattern builds its
    // shading handle again).
    m_stroke_pattern = PatternColor(pattern.GetSDFObj(), pattern.GetDefiningLevel());
}

void GStateImpl::SetStrokeColor(const Common::ColorValue& color)
{
    Mark(e_stroke_color);
    m_stroke_color = color;
}

void GStateImpl::SetFillColor(const PatternColor& pattern, const Common::ColorValue& color)
{
    SetFillColor(pattern);
    m_fill_color = color;
}

void GStateImpl::SetFillColor(const PatternColor& pattern)
{
    Mark(e_fill_color);
    m_fill_pattern = PatternColor(pattern.GetSDFObj(), pattern.GetDefiningLevel());
}

void GStateImpl::SetFillColor(const Common::ColorValue& color)
{
    Mark(e_fill_color);
    m_fill_color = color;
}

// Marking does not compare values: setting 1.0 over 1.0 still lists the attribute. The simple
// setters below work the same way.
void GStateImpl::SetFlatness(double flatness)
{
    Mark(e_flatness);
    m_flatness = flatness;
}

void GStateImpl::SetLineCap(int cap)
{
    Mark(e_line_cap);
    m_line_cap = cap;
}

void GStateImpl::SetLineJoin(int join)
{
    Mark(e_line_join);
    m_line_join = join;
}

void GStateImpl::SetLineWidth(double width)
{
    Mark(e_line_width);
    m_line_width = width;
}

void GStateImpl::SetMiterLimit(double limit)
{
    Mark(e_miter_limit);
    m_miter_limit = limit;
}

void GStateImpl::GetDashes(std::vector<double>& dashes) const
{
    if (m_dashes)
        dashes.assign(m_dashes->begin(), m_dashes->end());
    else
        dashes.clear();
}

void GStateImpl::SetDashPattern(const std::vector<double>& dashes, double phase)
{
    Mark(e_dash_pattern);
    // Copies share the old array: a new one is installed, never the old one changed.
    m_dashes = std::make_shared<const std::vector<double>>(dashes);
    m_dash_phase = phase;
}

void GStateImpl::SetCharSpacing(double spacing)
{
    Mark(e_char_spacing);
    m_char_spacing = spacing;
}

void GStateImpl::SetWordSpacing(double spacing)
{
    Mark(e_word_spacing);
    m_word_spacing = spacing;
}

void GStateImpl::SetHorizontalScale(double scale)
{
    Mark(e_horizontal_scale);
    m_horizontal_scale = scale;
}

void GStateImpl::SetLeading(double leading)
{
    Mark(e_leading);
    m_leading = leading;
}

void GStateImpl::SetFont(const Font& font, double size)
{
    Mark(e_font);
    m_font = font;
    m_font_size = size;
}

void GStateImpl::SetTextRenderMode(int mode)
{
    Mark(e_text_render_mode);
    m_text_render_mode = mode;
}

void GStateImpl::SetTextRise(double rise)
{
    Mark(e_text_rise);
    m_text_rise = rise;
}

void GStateImpl::SetTextKnockout(bool knockout)
{
    Mark(e_text_knockout);
    m_text_knockout = knockout;
}

void GStateImpl::SetRenderingIntent(int intent)
{
    Mark(e_rendering_intent);
    m_rendering_intent = intent;
}

void GStateImpl::SetBlendMode(int mode)
{
    Mark(e_blend_mode);
    m_blend_mode = mode;
}

void GStateImpl::SetFillOpacity(double alpha)
{
    Mark(e_fill_opacity);
    m_fill_alpha = alpha;
}

void GStateImpl::SetStrokeOpacity(double alpha)
{
    Mark(e_stroke_opacity);
    m_stroke_alpha = alpha;
}

void GStateImpl::SetAISFlag(bool alpha_is_shape)
{
    Mark(e_ais_flag);
    m_alpha_is_shape = alpha_is_shape;
}

void GStateImpl::SetSoftMask(const ISoftMask* mask)
{
    Mark(e_soft_mask);
    // The matrix that goes with the mask is not updated here; a caller records it through
    // GetSoftMaskTransform.
    m_soft_mask = SoftMask(mask ? mask->GetSDFObj() : nullptr);
}

void GStateImpl::SetStrokeOverprint(bool op)
{
    Mark(e_stroke_overprint);
    m_stroke_overprint = op;
}

void GStateImpl::SetFillOverprint(bool op)
{
    Mark(e_fill_overprint);
    m_fill_overprint = op;
}

void GStateImpl::SetOverprintMode(int mode)
{
    Mark(e_overprint_mode);
    // The member is one signed byte, so only modes from -128 to 127 come back unchanged.
    m_overprint_mode = static_cast<std::int8_t>(mode);
}

void GStateImpl::SetAutoStrokeAdjust(bool adjust)
{
    Mark(e_auto_stroke_adjust);
    m_auto_stroke_adjust = adjust;
}

void GStateImpl::SetSmoothnessTolerance(double tolerance)
{
    Mark(e_smoothness);
    m_smoothness = tolerance;
}

void GStateImpl::SetBlackGenFunct(SDF::Obj* funct)
{
    Mark(e_black_gen_funct);
    mp_black_gen = funct;
}

void GStateImpl::SetUCRFunct(SDF::Obj* funct)
{
    Mark(e_ucr_funct);
    mp_ucr = funct;
}

void GStateImpl::SetTransferFunct(SDF::Obj* funct)
{
    Mark(e_transfer_funct);
    mp_transfer = funct;
}

void GStateImpl::SetHalftone(SDF::Obj* halftone)
{
    Mark(e_halftone);
    mp_halftone = halftone;
}

void GStateImpl::ReleaseResources()
{
    m_stroke_cs = ColorSpace();
    m_fill_cs = ColorSpace();
    // The handles above go first, so this state no longer holds a space over an object when it
    // releases that object's owner.
    m_stroke_cs_owner.reset();
    m_fill_cs_owner.reset();
    m_dashes.reset();
    m_font = Font();
}

void GStateImpl::ClearChangeList()
{
    m_head = e_null;
    // Resetting the head alone would not do: Mark would find the old links, take those attributes
    // as listed and never add them again. Do not clear during a walk, since the next step would
    // read 37, which is not the end value.
    std::memset(m_links, k_not_listed, sizeof m_links);
}

}  // namespace PDF
}  // namespace mvn

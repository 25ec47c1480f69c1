/*
 * Lays a set of private values over another graphics state, so that an element can be changed
 * without its setters storing into the state underneath. Each overlaid value has a flag in m_set:
 * a setter stores the value and raises the flag, and a getter returns the overlay value if the
 * flag is up, else asks the wrapped state. Attach must come first, because the getters use the
 * wrapped pointer without a test, and the wrapped state must outlive that use. Setting a colour
 * space here does not initialise the colour, unlike in GStateImpl.
 */
#include "PDF/GStateShadow.h"

namespace mvn {
namespace PDF {

GStateShadow::GStateShadow() = default;
GStateShadow::~GStateShadow() = default;

void GStateShadow::Attach(GState* wrapped, const Common::Matrix2D& ctm)
{
    mp_wrapped = wrapped;
    // This has to run before the reset, which loses the flag that tells whether the overlay holds
    // a dash array.
    if (m_set[k_dash]) m_dashes.clear();
    // Lowering the flags is enough to hide the old values. The members themselves keep them, so a
    // colour space or font set earlier stays held until it is overwritten.
    m_set.reset();
    // The overlay's CTM starts from the element's, not from what an earlier element left; its
    // transform is taken from the wrapped state when first changed.
    m_ctm = ctm;
    m_transform = Common::Matrix2D();
}

// Getters: the overlay value when it is set, else the wrapped state's answer.
#define MVN_SHADOW_GETTER(type, name, flag, value) \
    type GStateShadow::name() const { return m_set[flag] ? (value) : mp_wrapped->name(); }

// If the wrapped line width is 1 and the overlay sets 3, GetLineWidth gives 3 here and still 1 on
// the wrapped state; after the next Attach the wrapped value shows again. The getters that return
// references may refer to either state, so a reference taken before a setter call can go on
// showing the wrapped value. Phase shares its flag with the dash array, and font size with the
// font.
MVN_SHADOW_GETTER(ColorSpace, GetStrokeColorSpace, k_stroke_cs, m_stroke_cs)
MVN_SHADOW_GETTER(ColorSpace, GetFillColorSpace, k_fill_cs, m_fill_cs)
MVN_SHADOW_GETTER(const Common::ColorValue&, GetStrokeColor, k_stroke_color, m_stroke_color)
MVN_SHADOW_GETTER(const PatternColor&, GetStrokePattern, k_stroke_pattern, m_stroke_pattern)
MVN_SHADOW_GETTER(const Common::ColorValue&, GetFillColor, k_fill_color, m_fill_color)
MVN_SHADOW_GETTER(const PatternColor&, GetFillPattern, k_fill_pattern, m_fill_pattern)
MVN_SHADOW_GETTER(double, GetFlatness, k_flatness, m_flatness)
MVN_SHADOW_GETTER(int, GetLineCap, k_line_cap, m_line_cap)
MVN_SHADOW_GETTER(int, GetLineJoin, k_line_join, m_line_join)
MVN_SHADOW_GETTER(double, GetLineWidth, k_line_width, m_line_width)
MVN_SHADOW_GETTER(double, GetMiterLimit, k_miter_limit, m_miter_limit)
MVN_SHADOW_GETTER(double, GetPhase, k_dash, m_dash_phase)
MVN_SHADOW_GETTER(double, GetCharSpacing, k_char_spacing, m_char_spacing)
MVN_SHADOW_GETTER(double, GetWordSpacing, k_word_spacing, m_word_spacing)
MVN_SHADOW_GETTER(double, GetHorizontalScale, k_horizontal_scale, m_horizontal_scale)
MVN_SHADOW_GETTER(double, GetLeading, k_leading, m_leading)
MVN_SHADOW_GETTER(Font, GetFont, k_font, m_font)
MVN_SHADOW_GETTER(double, GetFontSize, k_font, m_font_size)
MVN_SHADOW_GETTER(int, GetTextRenderMode, k_text_render_mode, m_text_render_mode)
MVN_SHADOW_GETTER(double, GetTextRise, k_text_rise, m_text_rise)
MVN_SHADOW_GETTER(bool, IsTextKnockout, k_text_knockout, m_text_knockout)
MVN_SHADOW_GETTER(int, GetRenderingIntent, k_rendering_intent, m_rendering_intent)
MVN_SHADOW_GETTER(int, GetBlendMode, k_blend_mode, m_blend_mode)
MVN_SHADOW_GETTER(double, GetFillOpacity, k_fill_alpha, m_fill_alpha)
MVN_SHADOW_GETTER(double, GetStrokeOpacity, k_stroke_alpha, m_stroke_alpha)
MVN_SHADOW_GETTER(bool, GetAISFlag, k_ais, m_alpha_is_shape)
MVN_SHADOW_GETTER(bool, GetStrokeOverprint, k_stroke_overprint, m_stroke_overprint)
MVN_SHADOW_GETTER(bool, GetFillOverprint, k_fill_overprint, m_fill_overprint)
MVN_SHADOW_GETTER(int, GetOverprintMode, k_overprint_mode, m_overprint_mode)
MVN_SHADOW_GETTER(bool, GetAutoStrokeAdjust, k_auto_stroke_adjust, m_auto_stroke_adjust)
MVN_SHADOW_GETTER(double, GetSmoothnessTolerance, k_smoothness, m_smoothness)
MVN_SHADOW_GETTER(SDF::Obj*, GetTransferFunct, k_transfer, mp_transfer)
MVN_SHADOW_GETTER(SDF::Obj*, GetBlackGenFunct, k_black_gen, mp_black_gen)
MVN_SHADOW_GETTER(SDF::Obj*, GetUCRFunct, k_ucr, mp_ucr)
MVN_SHADOW_GETTER(SDF::Obj*, GetHalftone, k_halftone, mp_halftone)

#undef MVN_SHADOW_GETTER

// Setters: the overlay value, marked as set.
#define MVN_SHADOW_SETTER(type, name, flag, member) \
    void GStateShadow::name(type value)             \
    {                                               \
        m_set[flag] = true;                         \
        member = value;                             \
    }

MVN_SHADOW_SETTER(const ColorSpace&, SetStrokeColorSpace, k_stroke_cs, m_stroke_cs)
MVN_SHADOW_SETTER(const ColorSpace&, SetFillColorSpace, k_fill_cs, m_fill_cs)
MVN_SHADOW_SETTER(const Common::ColorValue&, SetStrokeColor, k_stroke_color, m_stroke_color)
MVN_SHADOW_SETTER(const PatternColor&, SetStrokeColor, k_stroke_pattern, m_stroke_pattern)
MVN_SHADOW_SETTER(const Common::ColorValue&, SetFillColor, k_fill_color, m_fill_color)
MVN_SHADOW_SETTER(const PatternColor&, SetFillColor, k_fill_pattern, m_fill_pattern)
MVN_SHADOW_SETTER(double, SetFlatness, k_flatness, m_flatness)
MVN_SHADOW_SETTER(int, SetLineCap, k_line_cap, m_line_cap)
MVN_SHADOW_SETTER(int, SetLineJoin, k_line_join, m_line_join)
MVN_SHADOW_SETTER(double, SetLineWidth, k_line_width, m_line_width)
MVN_SHADOW_SETTER(double, SetMiterLimit, k_miter_limit, m_miter_limit)
MVN_SHADOW_SETTER(double, SetCharSpacing, k_char_spacing, m_char_spacing)
MVN_SHADOW_SETTER(double, SetWordSpacing, k_word_spacing, m_word_spacing)
MVN_SHADOW_SETTER(double, SetHorizontalScale, k_horizontal_scale, m_horizontal_scale)
MVN_SHADOW_SETTER(double, SetLeading, k_leading, m_leading)
MVN_SHADOW_SETTER(int, SetTextRenderMode, k_text_render_mode, m_text_render_mode)
MVN_SHADOW_SETTER(double, SetTextRise, k_text_rise, m_text_rise)
MVN_SHADOW_SETTER(bool, SetTextKnockout, k_text_knockout, m_text_knockout)
MVN_SHADOW_SETTER(int, SetRenderingIntent, k_rendering_intent, m_rendering_intent)
MVN_SHADOW_SETTER(int, SetBlendMode, k_blend_mode, m_blend_mode)
MVN_SHADOW_SETTER(double, SetFillOpacity, k_fill_alpha, m_fill_alpha)
MVN_SHADOW_SETTER(double, SetStrokeOpacity, k_stroke_alpha, m_stroke_alpha)
MVN_SHADOW_SETTER(bool, SetAISFlag, k_ais, m_alpha_is_shape)
MVN_SHADOW_SETTER(bool, SetStrokeOverprint, k_stroke_overprint, m_stroke_overprint)
MVN_SHADOW_SETTER(bool, SetFillOverprint, k_fill_overprint, m_fill_overprint)
MVN_SHADOW_SETTER(int, SetOverprintMode, k_overprint_mode, m_overprint_mode)
MVN_SHADOW_SETTER(bool, SetAutoStrokeAdjust, k_auto_stroke_adjust, m_auto_stroke_adjust)
MVN_SHADOW_SETTER(double, SetSmoothnessTolerance, k_smoothness, m_smoothness)
MVN_SHADOW_SETTER(SDF::Obj*, SetBlackGenFunct, k_black_gen, mp_black_gen)
MVN_SHADOW_SETTER(SDF::Obj*, SetUCRFunct, k_ucr, mp_ucr)
MVN_SHADOW_SETTER(SDF::Obj*, SetTransferFunct, k_transfer, mp_transfer)
MVN_SHADOW_SETTER(SDF::Obj*, SetHalftone, k_halftone, mp_halftone)

#undef MVN_SHADOW_SETTER

Common::Matrix2D GStateShadow::GetTransform()
{
    // The wrapped call may itself write: a GStateImpl whose transform is unmarked resets it to the
    // identity first. This getter is therefore not const and stands outside the macro.
    return m_set[k_transform] ? m_transform : mp_wrapped->GetTransform();
}

void GStateShadow::GetDashes(std::vector<double>& dashes) const
{
    // The flag decides, not the content: an empty overlay array means a solid line and does not
    // fall back to the wrapped dashes.
    if (m_set[k_dash])
        dashes = m_dashes;
    else
        mp_wrapped->GetDashes(dashes);
}

const SoftMask* GStateShadow::GetSoftMask() const
{
    // The flag separates a mask cleared in the overlay, which must give null, from one never set
    // here, which must show the wrapped mask.
    if (!m_set[k_soft_mask]) return mp_wrapped->GetSoftMask();
    return m_soft_mask.IsValid() ? &m_soft_mask : nullptr;
}

Common::Matrix2D* GStateShadow::GetSoftMaskTransform()
{
    // The pointer leads into the wrapped state even when the overlay has its own mask, so a write
    // through it changes that state.
    return mp_wrapped->GetSoftMaskTransform();
}

Common::Matrix2D GStateShadow::SetTransform(double a, double b, double c, double d, double h,
                                            double v)
{
    // The old transform may still be the wrapped one, so it is read through GetTransform. With a
    // wrapped transform that scales by 4 and a CTM that scales by 8, taking it out leaves 2, and a
    // new scale of 3 gives a CTM of 6.
    m_ctm = Common::ConcatPDF(GetTransform().Inverse(), m_ctm);
    m_transform.Set(a, b, c, d, h, v);
    m_ctm = Common::ConcatPDF(m_transform, m_ctm);
    // Raised only now: with the flag up earlier, GetTransform would have returned the identity
    // left by Attach, and the wrapped transform would have stayed in the CTM.
    m_set[k_transform] = true;
    return m_ctm;
}

Common::Matrix2D GStateShadow::ResetTransform()
{
    m_transform = Common::Matrix2D();
    m_set[k_transform] = false;
    return GetTransform();
}

Common::Matrix2D GStateShadow::SetCTM(const Common::Matrix2D& mtx)
{
    m_transform = Common::Matrix2D();
    m_ctm = mtx;
    m_set[k_transform] = true;
    m_set[k_ctm] = true;
    return m_ctm;
}

Common::Matrix2D GStateShadow::Concat(double a, double b, double c, double d, double h, double v)
{
    // The first change copies the wrapped transform, so the test must precede raising the flag. If
    // that transform moves x by 10, concatenating a scale of 2 gives 2x + 10; a further scale of 3
    // starts from the overlay and gives 6x + 10. The CTM needs no such copy, as Attach has already
    // filled it.
    if (!m_set[k_transform]) m_transform = mp_wrapped->GetTransform();
    m_set[k_transform] = true;
    m_set[k_ctm] = true;
    m_ctm.Concat(a, b, c, d, h, v);
    m_transform.Concat(a, b, c, d, h, v);
    return m_transform;
}

void GStateShadow::Concat(const Common::Matrix2D& mtx)
{
    Concat(mtx.m_a, mtx.m_b, mtx.m_c, mtx.m_d, mtx.m_h, mtx.m_v);
}

void GStateShadow::SetStrokeColor(const PatternColor& pattern, const Common::ColorValue& color)
{
    // Pattern and colour have separate flags, so both setters are called. Setting just one leaves
    // the other to the wrapped state.
    SetStrokeColor(pattern);
    SetStrokeColor(color);
}

void GStateShadow::SetFillColor(const PatternColor& pattern, const Common::ColorValue& color)
{
    SetFillColor(pattern);
    SetFillColor(color);
}

void GStateShadow::SetDashPattern(const std::vector<double>& dashes, double phase)
{
    m_set[k_dash] = true;
    // A full copy, so the caller may change its vector afterwards.
    m_dashes = dashes;
    m_dash_phase = phase;
}

void GStateShadow::SetFont(const Font& font, double size)
{
    // One flag covers both values: to change only the size, pass the current font again.
    m_set[k_font] = true;
    m_font = font;
    m_font_size = size;
}

void GStateShadow::SetSoftMask(const ISoftMask* mask)
{
    m_set[k_soft_mask] = true;
    // Only the mask's dictionary object is used, so the `mask` pointer is not kept after the call.
    m_soft_mask = SoftMask(mask ? mask->GetSDFObj() : nullptr);
}

}  // namespace PDF
}  // namespace mvn

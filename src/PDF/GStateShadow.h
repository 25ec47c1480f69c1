/*
 * Gives callers a graphics state they can change freely while the one beneath stays as it was.
 * Attach has to come first: it names the wrapped state and clears the overlay. After that a setter
 * stores its value in a member and raises the matching bit of m_set, and a getter picks the member
 * or the wrapped state by that bit. The bit decides, not the value, so a setting of 0, false or
 * null counts like any other.
 */
#pragma once
// mvn::PDF::GStateShadow: a graphics state laid over another one. What a caller sets is held
// here and marked as set; everything not set is read from the wrapped state, which is never
// changed (nor its change list). The overlay has no change list of its own.
//
// Attach starts the overlay's CTM and transform from the wrapped element's, so that Concat and
// SetTransform work on the element's own matrices.

#include <bitset>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/PatternColor.h"
#include "PDF/SoftMask.h"

namespace mvn {
namespace PDF {

// Being a GState itself, the overlay can be handed to code that takes a GState, which then reads
// and sets values without knowing that two states are involved.
class GStateShadow : public GState {
public:
    GStateShadow();
    ~GStateShadow() override;
    GStateShadow(const GStateShadow&) = delete;
    GStateShadow& operator=(const GStateShadow&) = delete;

    // Lays the overlay over `wrapped` (not owned), whose element has the CTM `ctm`; every
    // overlay value is forgotten.
    void Attach(GState* wrapped, const Common::Matrix2D& ctm);
    // Null until the first Attach. A change made through this pointer reaches the wrapped state
    // itself, past the overlay.
    GState* GetWrapped() const { return mp_wrapped; }

    // The overlay CTM, when it was set (SetCTM or Concat).
    bool HasCTM() const { return m_set[k_ctm]; }
    // Attach puts the element's CTM here without marking it as set, so the matrix is usable before
    // HasCTM is true; HasCTM only tells whether the caller changed it.
    const Common::Matrix2D& GetCTM() const { return m_ctm; }

    Common::Matrix2D GetTransform() override;
    ColorSpace GetStrokeColorSpace() const override;
    ColorSpace GetFillColorSpace() const override;
    // The result refers to an object held by the overlay or by the wrapped state, depending on the
    // flag. Copy it if it has to outlast the next setter or Attach.
    const Common::ColorValue& GetStrokeColor() const override;
    const PatternColor& GetStrokePattern() const override;
    const Common::ColorValue& GetFillColor() const override;
    const PatternColor& GetFillPattern() const override;
    double GetFlatness() const override;
    int GetLineCap() const override;
    int GetLineJoin() const override;
    double GetLineWidth() const override;
    double GetMiterLimit() const override;
    void GetDashes(std::vector<double>& dashes) const override;
    double GetPhase() const override;
    double GetCharSpacing() const override;
    double GetWordSpacing() const override;
    double GetHorizontalScale() const override;
    double GetLeading() const override;
    Font GetFont() const override;
    double GetFontSize() const override;
    int GetTextRenderMode() const override;
    double GetTextRise() const override;
    bool IsTextKnockout() const override;
    int GetRenderingIntent() const override;
    int GetBlendMode() const override;
    double GetFillOpacity() const override;
    double GetStrokeOpacity() const override;
    bool GetAISFlag() const override;
    const SoftMask* GetSoftMask() const override;
    // Always the wrapped state's.
    Common::Matrix2D* GetSoftMaskTransform() override;
    bool GetStrokeOverprint() const override;
    bool GetFillOverprint() const override;
    int GetOverprintMode() const override;
    bool GetAutoStrokeAdjust() const override;
    double GetSmoothnessTolerance() const override;
    SDF::Obj* GetTransferFunct() const override;
    SDF::Obj* GetBlackGenFunct() const override;
    SDF::Obj* GetUCRFunct() const override;
    SDF::Obj* GetHalftone() const override;

    using GState::SetTransform;
    // Declaring this override hides GState's other SetTransform overloads by name; the using
    // declaration above keeps them callable on a GStateShadow.
    Common::Matrix2D SetTransform(double a, double b, double c, double d, double h,
                                  double v) override;
    // The overlay transform is dropped: the wrapped transform shows through again.
    Common::Matrix2D ResetTransform() override;
    Common::Matrix2D SetCTM(const Common::Matrix2D& mtx) override;
    // Works on the overlay's own CTM, so calls add up from the element's matrix: over a CTM that
    // scales by 2, Concat(3, 0, 0, 3, 0, 0) leaves an overlay CTM that scales by 6, while the
    // wrapped element's still scales by 2.
    Common::Matrix2D Concat(double a, double b, double c, double d, double h, double v) override;
    void Concat(const Common::Matrix2D& mtx) override;
    // Only the space: the colour is not reset to its initial colour.
    void SetStrokeColorSpace(const ColorSpace& cs) override;
    void SetFillColorSpace(const ColorSpace& cs) override;
    // Colour and pattern have a flag each, so one can be held here while the other still comes
    // from the wrapped state.
    void SetStrokeColor(const PatternColor& pattern, const Common::ColorValue& color) override;
    void SetStrokeColor(const PatternColor& pattern) override;
    void SetStrokeColor(const Common::ColorValue& color) override;
    void SetFillColor(const PatternColor& pattern, const Common::ColorValue& color) override;
    void SetFillColor(const PatternColor& pattern) override;
    void SetFillColor(const Common::ColorValue& color) override;
    void SetFlatness(double flatness) override;
    void SetLineCap(int cap) override;
    void SetLineJoin(int join) override;
    void SetLineWidth(double width) override;
    void SetMiterLimit(double limit) override;
    void SetDashPattern(const std::vector<double>& dashes, double phase) override;
    void SetCharSpacing(double spacing) override;
    void SetWordSpacing(double spacing) override;
    void SetHorizontalScale(double scale) override;
    void SetLeading(double leading) override;
    void SetFont(const Font& font, double size) override;
    void SetTextRenderMode(int mode) override;
    void SetTextRise(double rise) override;
    void SetTextKnockout(bool knockout) override;
    void SetRenderingIntent(int intent) override;
    void SetBlendMode(int mode) override;
    void SetFillOpacity(double alpha) override;
    void SetStrokeOpacity(double alpha) override;
    void SetAISFlag(bool alpha_is_shape) override;
    void SetSoftMask(const ISoftMask* mask) override;
    void SetStrokeOverprint(bool op) override;
    void SetFillOverprint(bool op) override;
    void SetOverprintMode(int mode) override;
    void SetAutoStrokeAdjust(bool adjust) override;
    void SetSmoothnessTolerance(double tolerance) override;
    void SetBlackGenFunct(SDF::Obj* funct) override;
    void SetUCRFunct(SDF::Obj* funct) override;
    void SetTransferFunct(SDF::Obj* funct) override;
    void SetHalftone(SDF::Obj* halftone) override;

private:
    // One set flag per overlay value.
    enum Flag {
        k_transform,
        k_stroke_cs,
        k_fill_cs,
        k_stroke_color,
        k_fill_color,
        k_stroke_pattern,
        k_fill_pattern,
        k_flatness,
        k_line_cap,
        k_line_join,
        k_line_width,
        k_miter_limit,
        k_dash,
        k_char_spacing,
        k_word_spacing,
        k_horizontal_scale,
        k_leading,
        k_font,
        k_text_render_mode,
        k_text_rise,
        k_text_knockout,
        k_rendering_intent,
        k_blend_mode,
        k_fill_alpha,
        k_stroke_alpha,
        k_ais,
        k_soft_mask,
        k_stroke_overprint,
        k_fill_overprint,
        k_overprint_mode,
        k_auto_stroke_adjust,
        k_smoothness,
        k_transfer,
        k_black_gen,
        k_ucr,
        k_halftone,
        k_ctm,
        // Must stay last: its value, 37, is the size of m_set. The 39 value members need only 37
        // flags because the dash phase shares k_dash with the dash array and the font size shares
        // k_font with the font. A new overlay value needs a flag above this line, a member, and a
        // getter and setter that use both.
        k_flag_count
    };

    // Has to stay alive while the overlay is in use, since values that are not set are read from
    // it when asked, not copied by Attach.
    GState* mp_wrapped = nullptr;  // not owned
    std::bitset<k_flag_count> m_set;
    Common::Matrix2D m_transform;
    ColorSpace m_stroke_cs;
    ColorSpace m_fill_cs;
    Common::ColorValue m_stroke_color;
    Common::ColorValue m_fill_color;
    PatternColor m_stroke_pattern{nullptr, -1};
    PatternColor m_fill_pattern{nullptr, -1};
    // The initial values from here on are not graphics state defaults. With its flag clear a
    // member does not count, so a fresh overlay reports the wrapped line width and opacity, not 0.
    double m_flatness = 0;
    int m_line_cap = 0;
    int m_line_join = 0;
    double m_line_width = 0;
    double m_miter_limit = 0;
    std::vector<double> m_dashes;
    double m_dash_phase = 0;
    double m_char_spacing = 0;
    double m_word_spacing = 0;
    double m_horizontal_scale = 0;
    double m_leading = 0;
    Font m_font;
    double m_font_size = 0;
    int m_text_render_mode = 0;
    double m_text_rise = 0;
    bool m_text_knockout = false;
    int m_rendering_intent = 0;
    int m_blend_mode = 0;
    double m_fill_alpha = 0;
    double m_stroke_alpha = 0;
    bool m_alpha_is_shape = false;
    SoftMask m_soft_mask;
    bool m_stroke_overprint = false;
    bool m_fill_overprint = false;
    int m_overprint_mode = 0;
    bool m_auto_stroke_adjust = false;
    double m_smoothness = 0;
    // A null in these four pointers says nothing by itself: with the flag set the caller chose
    // null, with the flag clear the wrapped state's object counts.
    SDF::Obj* mp_transfer = nullptr;
    SDF::Obj* mp_black_gen = nullptr;
    SDF::Obj* mp_ucr = nullptr;
    SDF::Obj* mp_halftone = nullptr;
    Common::Matrix2D m_ctm;
};

}  // namespace PDF
}  // namespace mvn

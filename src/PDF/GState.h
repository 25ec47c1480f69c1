#pragma once
// mvn::PDF::GState: the graphics state every content element carries: the current
// transformation, stroke and fill colour, line and text state, and the transparency, overprint
// and device parameters of a PDF graphics state.
//
// GStateImpl is the full implementation the content reader keeps per `q` level; it also keeps
// a change list (the attributes set since the list was last cleared). GStateShadow lays an
// overlay over another state. Getters return stored values; handles (colour spaces, font) are
// returned as new handles sharing the resource.
//
// Matrices concatenate in PDF order: "concatenating M onto N" gives a matrix that applies M
// first, then N (Common::ConcatPDF).

#include <vector>

#include "Common/Matrix2D.h"

namespace mvn {
namespace Common {
class ColorValue;
}
namespace SDF {
class Obj;
}

namespace PDF {

class ColorSpace;
class Font;
class ISoftMask;
class PatternColor;
class SoftMask;

class GState {
public:
    // Attribute ids of the change list.
    enum Attribute {
        e_transform = 0,  // the transform and the CTM
        e_rendering_intent = 1,
        e_stroke_cs = 2,
        e_stroke_color = 3,  // stroke colour or stroke pattern
        e_fill_cs = 4,
        e_fill_color = 5,  // fill colour or fill pattern
        e_line_width = 6,
        e_line_cap = 7,
        e_line_join = 8,
        e_flatness = 9,
        e_miter_limit = 10,
        e_dash_pattern = 11,
        e_char_spacing = 12,
        e_word_spacing = 13,
        e_horizontal_scale = 14,
        e_leading = 15,
        e_font = 16,    // font and font size
        e_unused = 17,  // never marked
        e_text_render_mode = 18,
        e_text_rise = 19,
        e_text_knockout = 20,
        e_text_pos_offset = 21,  // a number inside a TJ array moved the text position
        e_blend_mode = 22,
        e_fill_opacity = 23,
        e_stroke_opacity = 24,
        e_ais_flag = 25,
        e_soft_mask = 26,
        e_smoothness = 27,
        e_auto_stroke_adjust = 28,
        e_stroke_overprint = 29,
        e_fill_overprint = 30,
        e_overprint_mode = 31,
        e_transfer_funct = 32,
        e_black_gen_funct = 33,
        e_ucr_funct = 34,
        e_halftone = 35,
        e_null = 36  // ends the change list
    };
    static constexpr int k_attribute_count = 36;
    // The link value of an attribute that is not in the change list.
    static constexpr unsigned char k_not_listed = 37;

    enum BlendMode {
        e_bl_compatible = 0,
        e_bl_normal = 1,
        e_bl_multiply = 2,
        e_bl_screen = 3,
        e_bl_difference = 4,
        e_bl_darken = 5,
        e_bl_lighten = 6,
        e_bl_color_dodge = 7,
        e_bl_color_burn = 8,
        e_bl_exclusion = 9,
        e_bl_hard_light = 10,
        e_bl_overlay = 11,
        e_bl_soft_light = 12,
        e_bl_luminosity = 13,
        e_bl_hue = 14,
        e_bl_saturation = 15,
        e_bl_color = 16
    };

    enum RenderingIntent {
        e_absolute_colorimetric = 0,
        e_relative_colorimetric = 1,
        e_saturation = 2,
        e_perceptual = 3,
        e_other_intent = 4  // any other name
    };

    virtual ~GState();

    // --- Getters ---
    // The transform: the part of the CTM set or concatenated since the element began. When the
    // transform is not in the change list it is first set to the identity (a state that
    // carries a transform of an earlier element reports the identity).
    virtual Common::Matrix2D GetTransform() = 0;
    virtual ColorSpace GetStrokeColorSpace() const = 0;
    virtual ColorSpace GetFillColorSpace() const = 0;
    virtual const Common::ColorValue& GetStrokeColor() const = 0;
    virtual const PatternColor& GetStrokePattern() const = 0;
    virtual const Common::ColorValue& GetFillColor() const = 0;
    virtual const PatternColor& GetFillPattern() const = 0;
    virtual double GetFlatness() const = 0;
    virtual int GetLineCap() const = 0;
    virtual int GetLineJoin() const = 0;
    virtual double GetLineWidth() const = 0;
    virtual double GetMiterLimit() const = 0;
    // Copies the dash array into `dashes`; empties it when the line is solid.
    virtual void GetDashes(std::vector<double>& dashes) const = 0;
    virtual double GetPhase() const = 0;
    virtual double GetCharSpacing() const = 0;
    virtual double GetWordSpacing() const = 0;
    // In percent (100 = none).
    virtual double GetHorizontalScale() const = 0;
    virtual double GetLeading() const = 0;
    virtual Font GetFont() const = 0;
    virtual double GetFontSize() const = 0;
    // PDF numbering 0 to 7.
    virtual int GetTextRenderMode() const = 0;
    virtual double GetTextRise() const = 0;
    virtual bool IsTextKnockout() const = 0;
    virtual int GetRenderingIntent() const = 0;
    virtual int GetBlendMode() const = 0;
    virtual double GetFillOpacity() const = 0;
    virtual double GetStrokeOpacity() const = 0;
    virtual bool GetAISFlag() const = 0;
    // The soft mask, or null when there is none (or it is not valid).
    virtual const SoftMask* GetSoftMask() const = 0;
    // The CTM in force when the soft mask was set; writable in place.
    virtual Common::Matrix2D* GetSoftMaskTransform() = 0;
    virtual bool GetStrokeOverprint() const = 0;
    virtual bool GetFillOverprint() const = 0;
    virtual int GetOverprintMode() const = 0;
    virtual bool GetAutoStrokeAdjust() const = 0;
    virtual double GetSmoothnessTolerance() const = 0;
    // The device parameters: objects of the document, not owned.
    virtual SDF::Obj* GetTransferFunct() const = 0;
    virtual SDF::Obj* GetBlackGenFunct() const = 0;
    virtual SDF::Obj* GetUCRFunct() const = 0;
    virtual SDF::Obj* GetHalftone() const = 0;

    // --- Setters (no range checks; every call marks its attribute) ---
    // Forwards the six numbers.
    virtual void SetTransform(const Common::Matrix2D& mtx);
    // Replaces the transform and adjusts the CTM to match; returns the CTM.
    virtual Common::Matrix2D SetTransform(double a, double b, double c, double d, double h,
                                          double v) = 0;
    // The transform becomes the identity; the CTM stays. Returns the transform.
    virtual Common::Matrix2D ResetTransform() = 0;
    // Replaces the CTM; the transform stays. Returns the CTM.
    virtual Common::Matrix2D SetCTM(const Common::Matrix2D& mtx) = 0;
    // Concatenates onto the CTM and the transform; returns the transform.
    virtual Common::Matrix2D Concat(double a, double b, double c, double d, double h, double v) = 0;
    virtual void Concat(const Common::Matrix2D& mtx) = 0;
    // Sets the space and, in GStateImpl, its initial colour.
    virtual void SetStrokeColorSpace(const ColorSpace& cs) = 0;
    virtual void SetFillColorSpace(const ColorSpace& cs) = 0;
    virtual void SetStrokeColor(const PatternColor& pattern, const Common::ColorValue& color) = 0;
    virtual void SetStrokeColor(const PatternColor& pattern) = 0;
    virtual void SetStrokeColor(const Common::ColorValue& color) = 0;
    virtual void SetFillColor(const PatternColor& pattern, const Common::ColorValue& color) = 0;
    virtual void SetFillColor(const PatternColor& pattern) = 0;
    virtual void SetFillColor(const Common::ColorValue& color) = 0;
    virtual void SetFlatness(double flatness) = 0;
    virtual void SetLineCap(int cap) = 0;
    virtual void SetLineJoin(int join) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetMiterLimit(double limit) = 0;
    virtual void SetDashPattern(const std::vector<double>& dashes, double phase) = 0;
    virtual void SetCharSpacing(double spacing) = 0;
    virtual void SetWordSpacing(double spacing) = 0;
    virtual void SetHorizontalScale(double scale) = 0;
    virtual void SetLeading(double leading) = 0;
    virtual void SetFont(const Font& font, double size) = 0;
    virtual void SetTextRenderMode(int mode) = 0;
    virtual void SetTextRise(double rise) = 0;
    virtual void SetTextKnockout(bool knockout) = 0;
    virtual void SetRenderingIntent(int intent) = 0;
    virtual void SetBlendMode(int mode) = 0;
    virtual void SetFillOpacity(double alpha) = 0;
    virtual void SetStrokeOpacity(double alpha) = 0;
    virtual void SetAISFlag(bool alpha_is_shape) = 0;
    // Rebuilds the state's own soft mask from the dictionary of `mask`; null clears it.
    virtual void SetSoftMask(const ISoftMask* mask) = 0;
    virtual void SetStrokeOverprint(bool op) = 0;
    virtual void SetFillOverprint(bool op) = 0;
    virtual void SetOverprintMode(int mode) = 0;
    virtual void SetAutoStrokeAdjust(bool adjust) = 0;
    virtual void SetSmoothnessTolerance(double tolerance) = 0;
    virtual void SetBlackGenFunct(SDF::Obj* funct) = 0;
    virtual void SetUCRFunct(SDF::Obj* funct) = 0;
    virtual void SetTransferFunct(SDF::Obj* funct) = 0;
    virtual void SetHalftone(SDF::Obj* halftone) = 0;

protected:
    GState() = default;
    GState(const GState&) = default;
    GState& operator=(const GState&) = default;
};

// The rendering-intent number of a name: exact, case-sensitive; 4 for any other name.
int GetRenderingIntentFromName(const char* name);
// The blend-mode number of a name: exact, case-sensitive; -1 for null, a name of fewer than
// two characters, or any other name.
int GetBlendModeFromName(const char* name);

}  // namespace PDF
}  // namespace mvn

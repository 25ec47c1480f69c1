#pragma once
// mvn::PDF::GStateImpl: the full graphics state with its change list.
//
// The change list records which attributes were set since it was last cleared, most recently
// marked first, each once. It lives inside the state (one link byte per attribute and a head
// byte), so marking costs a test and two byte stores and copying a state for `q` copies the
// list with it. The state never clears its own list; the content reader offers that to its
// users.
//
// Resources are shared, never copied: colour spaces and the font are shared handles; the dash
// array and the free-standing colour-space objects of inline colour spaces are shared arrays
// and objects that are never changed in place (setting a dash pattern installs a new array).
// Copying or pooling a state therefore allocates nothing. The device-parameter objects
// (transfer, black generation, undercolour removal, halftone) are borrowed from the document.

#include <cstdint>
#include <memory>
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

// A position in a change list: the attribute id at it, or GState::e_null at the end.
class GStateChangeIterator {
public:
    GStateChangeIterator() = default;
    GStateChangeIterator(const std::uint8_t* links, int id) : mp_links(links), m_id(id) {}

    int operator*() const { return m_id; }
    GStateChangeIterator& operator++()
    {
        m_id = mp_links[m_id];
        return *this;
    }
    bool operator==(const GStateChangeIterator& other) const { return m_id == other.m_id; }
    bool operator!=(const GStateChangeIterator& other) const { return m_id != other.m_id; }

private:
    const std::uint8_t* mp_links = nullptr;
    int m_id = GState::e_null;
};

class GStateImpl : public GState {
public:
    // The defaults of a PDF graphics state, an empty change list.
    GStateImpl();
    // Complete member-wise copies, change list included; handles and arrays are shared.
    GStateImpl(const GStateImpl& other);
    GStateImpl& operator=(const GStateImpl& other);
    ~GStateImpl() override;

    // --- GState ---
    Common::Matrix2D GetTransform() override;
    ColorSpace GetStrokeColorSpace() const override { return m_stroke_cs; }
    ColorSpace GetFillColorSpace() const override { return m_fill_cs; }
    const Common::ColorValue& GetStrokeColor() const override { return m_stroke_color; }
    const PatternColor& GetStrokePattern() const override { return m_stroke_pattern; }
    const Common::ColorValue& GetFillColor() const override { return m_fill_color; }
    const PatternColor& GetFillPattern() const override { return m_fill_pattern; }
    double GetFlatness() const override { return m_flatness; }
    int GetLineCap() const override { return m_line_cap; }
    int GetLineJoin() const override { return m_line_join; }
    double GetLineWidth() const override { return m_line_width; }
    double GetMiterLimit() const override { return m_miter_limit; }
    void GetDashes(std::vector<double>& dashes) const override;
    double GetPhase() const override { return m_dash_phase; }
    double GetCharSpacing() const override { return m_char_spacing; }
    double GetWordSpacing() const override { return m_word_spacing; }
    double GetHorizontalScale() const override { return m_horizontal_scale; }
    double GetLeading() const override { return m_leading; }
    Font GetFont() const override { return m_font; }
    double GetFontSize() const override { return m_font_size; }
    int GetTextRenderMode() const override { return m_text_render_mode; }
    double GetTextRise() const override { return m_text_rise; }
    bool IsTextKnockout() const override { return m_text_knockout; }
    int GetRenderingIntent() const override { return m_rendering_intent; }
    int GetBlendMode() const override { return m_blend_mode; }
    double GetFillOpacity() const override { return m_fill_alpha; }
    double GetStrokeOpacity() const override { return m_stroke_alpha; }
    bool GetAISFlag() const override { return m_alpha_is_shape; }
    const SoftMask* GetSoftMask() const override
    {
        return m_soft_mask.IsValid() ? &m_soft_mask : nullptr;
    }
    Common::Matrix2D* GetSoftMaskTransform() override { return &m_soft_mask_ctm; }
    bool GetStrokeOverprint() const override { return m_stroke_overprint; }
    bool GetFillOverprint() const override { return m_fill_overprint; }
    int GetOverprintMode() const override { return m_overprint_mode; }
    bool GetAutoStrokeAdjust() const override { return m_auto_stroke_adjust; }
    double GetSmoothnessTolerance() const override { return m_smoothness; }
    SDF::Obj* GetTransferFunct() const override { return mp_transfer; }
    SDF::Obj* GetBlackGenFunct() const override { return mp_black_gen; }
    SDF::Obj* GetUCRFunct() const override { return mp_ucr; }
    SDF::Obj* GetHalftone() const override { return mp_halftone; }

    using GState::SetTransform;
    Common::Matrix2D SetTransform(double a, double b, double c, double d, double h,
                                  double v) override;
    Common::Matrix2D ResetTransform() override;
    Common::Matrix2D SetCTM(const Common::Matrix2D& mtx) override;
    Common::Matrix2D Concat(double a, double b, double c, double d, double h, double v) override;
    void Concat(const Common::Matrix2D& mtx) override;
    void SetStrokeColorSpace(const ColorSpace& cs) override { SetStrokeColorSpace(cs, true); }
    void SetFillColorSpace(const ColorSpace& cs) override { SetFillColorSpace(cs, true); }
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

    // --- Beyond the interface ---
    // Marks the space and stores it; with `init`, also marks the colour and sets the space's
    // initial colour. The device-colour operators pass false and set the colour themselves.
    void SetStrokeColorSpace(const ColorSpace& cs, bool init);
    void SetFillColorSpace(const ColorSpace& cs, bool init);
    // For colour spaces written inline in content: `owner` keeps the free-standing colour-space
    // object alive as long as the space is in use; then as SetStrokeColorSpace(cs).
    void SetStrokeColorSpace(const ColorSpace& cs, std::shared_ptr<SDF::Obj> owner);
    void SetFillColorSpace(const ColorSpace& cs, std::shared_ptr<SDF::Obj> owner);
    // A number inside a TJ array moved the text position: marks that and nothing else.
    void MarkTextPosAdjusted() { Mark(e_text_pos_offset); }
    // Drops what a pooled state must not keep alive: both colour spaces and the font become
    // empty handles, the colour-space owners and the dash array null. Patterns, colours and
    // numbers stay.
    void ReleaseResources();

    const Common::Matrix2D& GetCTM() const { return m_ctm; }
    // The transform becomes the identity without marking the change list (the element does
    // this each time it begins a new element).
    void ClearTransform() { m_transform = Common::Matrix2D(); }

    // The change list.
    GStateChangeIterator ChangesBegin() const { return GStateChangeIterator(m_links, m_head); }
    GStateChangeIterator ChangesEnd() const { return GStateChangeIterator(m_links, e_null); }
    bool IsChanged(int id) const { return m_links[id] != k_not_listed; }
    void ClearChangeList();
    const std::uint8_t* GetChangeLinks() const { return m_links; }
    int GetChangeHead() const { return m_head; }

private:
    void Mark(int id)
    {
        if (m_links[id] == k_not_listed) {
            m_links[id] = m_head;
            m_head = static_cast<std::uint8_t>(id);
        }
    }

    Common::Matrix2D m_ctm;
    Common::Matrix2D m_transform;      // set or concatenated since the element began
    Common::Matrix2D m_soft_mask_ctm;  // the CTM when the soft mask was set
    std::shared_ptr<SDF::Obj> m_stroke_cs_owner;
    Common::ColorValue m_stroke_color;
    PatternColor m_stroke_pattern{nullptr, -1};
    ColorSpace m_stroke_cs;
    std::shared_ptr<SDF::Obj> m_fill_cs_owner;
    Common::ColorValue m_fill_color;
    PatternColor m_fill_pattern{nullptr, -1};
    ColorSpace m_fill_cs;
    int m_rendering_intent = e_relative_colorimetric;
    double m_flatness = 1.0;
    int m_line_cap = 0;
    int m_line_join = 0;
    double m_line_width = 1.0;
    double m_miter_limit = 10.0;
    double m_dash_phase = 0.0;
    std::shared_ptr<const std::vector<double>> m_dashes;  // null: solid
    int m_text_render_mode = 0;
    double m_char_spacing = 0.0;
    double m_word_spacing = 0.0;
    double m_horizontal_scale = 100.0;
    double m_leading = 0.0;
    Font m_font;
    double m_font_size = 0.0;
    double m_text_rise = 0.0;
    bool m_text_knockout = true;
    int m_blend_mode = e_bl_normal;
    double m_fill_alpha = 1.0;
    double m_stroke_alpha = 1.0;
    bool m_alpha_is_shape = false;
    SoftMask m_soft_mask;
    bool m_stroke_overprint = false;
    bool m_fill_overprint = false;
    std::int8_t m_overprint_mode = 0;
    bool m_auto_stroke_adjust = false;
    double m_smoothness = 0.1;
    SDF::Obj* mp_transfer = nullptr;   // not owned
    SDF::Obj* mp_black_gen = nullptr;  // not owned
    SDF::Obj* mp_ucr = nullptr;        // not owned
    SDF::Obj* mp_halftone = nullptr;   // not owned
    std::uint8_t m_links[k_attribute_count];
    std::uint8_t m_head = e_null;
};

}  // namespace PDF
}  // namespace mvn

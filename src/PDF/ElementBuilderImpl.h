#pragma once
// mvn::PDF::ElementBuilderImpl: the element object of one content level. The element reader
// keeps one per nesting level (page, form, group, soft mask, pattern, Type 3 glyph) and reuses
// it for every element of that level: Reset at the start of a stream, NextElement before the
// reader looks for the next element, the operator handlers fill it and mark it ready.
//
// It holds the level's graphics-state stack, the current element's data (path, text run,
// image, XObject, marked content) and the text position state. Vectors are emptied, never
// freed, and popped graphics states are pooled, so that reading content allocates little once
// a level is warm.
//
// Operator handlers return true when no element was completed (the reader goes on parsing) and
// false when the reader should look at the ready flag.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/ColorValue.h"
#include "Common/Matrix2D.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/FormXObj.h"
#include "PDF/GStateStack.h"

namespace mvn {
namespace PDF {

class ElementBuilderImpl : public Element {
public:
    // Device families of the default colour spaces.
    enum DeviceFamily { e_gray = 0, e_rgb = 1, e_cmyk = 2 };
    // Level kinds kept for the element reader.
    enum LevelKind {
        e_pattern_level = 0,
        e_soft_mask_level = 1,
        e_group_level = 2,
        e_form_level = 3
    };

    ElementBuilderImpl();
    ~ElementBuilderImpl() override;
    ElementBuilderImpl(const ElementBuilderImpl&) = delete;
    ElementBuilderImpl& operator=(const ElementBuilderImpl&) = delete;

    // A new stream: the stack holds one copy of `gs` (a default state when null); the element,
    // text, path and marked-content state and the default colour spaces start afresh.
    void Reset(const GStateImpl* gs = nullptr);
    // Prepares the object for the next element: what the element just handed out leaves
    // behind is cleared, and a pending TJ item or quote string may already make the next
    // element.
    void NextElement();
    bool ElementReady() const { return m_ready; }

    // --- ImageBase ---
    // Inline images: a filter over the element's data bytes (they stay the element's);
    // otherwise the XObject's decoded stream. The caller owns the filter.
    Filters::Filter* GetImageData() override;
    std::int64_t GetImageDataSize() override;
    ColorSpace GetImageColorSpace() override;
    int GetImageWidth() override;
    int GetImageHeight() override;
    SDF::Obj* GetDecodeArray() override;
    int GetBitsPerComponent() override;
    int GetComponentNum() override;
    bool IsImageMask() override;
    bool IsImageInterpolate() override;
    SDF::Obj* GetMask() override;
    int GetImageRenderingIntent() override;

    // --- Element ---
    Type GetType() override { return static_cast<Type>(m_element_type); }
    GState* GetGState() override { return m_gstates.GetCurrent(); }
    const Common::Matrix2D& GetCTM() override { return m_gstates.GetCurrent()->GetCTM(); }
    StructElement GetParentStructElement() override;
    int GetMCID() override;
    bool IsOCVisible() override { return m_visible; }
    bool IsClippingPath() override { return m_clip; }
    bool IsStroked() override;
    bool IsFilled() override;
    bool IsWindingFill() override { return m_nonzero_fill; }
    bool IsClipWindingFill() override { return m_nonzero_clip; }
    const std::uint8_t* GetPathTypes() override { return m_codes.data(); }
    int GetPathTypesCount() override { return static_cast<int>(m_codes.size()); }
    // A text element answers with its glyph positions, any other with its path's points.
    const double* GetPathPoints() override { return CurrentPoints().data(); }
    int GetPathPointsCount() override { return static_cast<int>(CurrentPoints().size()); }
    void SetPathClip(bool clip) override { m_clip = clip; }
    void SetPathStroke(bool stroke) override { m_stroke = stroke; }
    void SetPathFill(bool fill) override { m_fill = fill; }
    void SetWindingFill(bool winding) override { m_nonzero_fill = winding; }
    void SetClipWindingFill(bool winding) override { m_nonzero_clip = winding; }
    void SetPathPoints(const double* points, int count) override;
    void SetPathTypes(const std::uint8_t* types, int count) override;
    SDF::Obj* GetXObject() override;
    void SetXObject(SDF::Obj* xobject) override;
    // Inline images: the bitmap built from the element; image elements: the XObject's.
    std::unique_ptr<image_conv::Bitmap> GetImageDecodedData() override;
    const std::uint8_t* GetTextData() override;
    int GetTextDataSize() override;
    const Common::Matrix2D& GetTextMatrix() override { return m_text_matrix; }
    CharIterator GetCharIterator() override;
    CharIterator GetCharIteratorEnd() override { return CharIterator(); }
    double GetTextLength() override { return m_run_advance; }
    double GetPosAdjustment() override { return m_pos_adjustment; }
    void GetNewTextLineOffset(double& tx, double& ty) override;
    bool HasTextMatrix() override { return m_text_matrix_changed; }
    void SetTextData(const std::uint8_t* data, int size) override;
    using Element::SetTextMatrix;
    void SetTextMatrix(double a, double b, double c, double d, double h, double v) override;
    void SetPosAdjustment(double adjust) override { m_pos_adjustment = adjust; }
    void GetTextPos(double& x, double& y) override;
    void GetTextLineStart(double& x, double& y) override;
    void UpdateTextMetrics() override;
    void SetNewTextLineOffset(double tx, double ty) override;
    Shading GetShading() override;
    SDF::Obj* GetMCPropertyDict() override { return mp_properties; }
    SDF::Obj* GetMCTag() override { return mp_tag.get(); }
    const FormXObj& GetFormXObj() override;

    // --- Content-level data kept for the element reader ---
    GStateStack& GetGStateStack() { return m_gstates; }
    GStateImpl* GetGStateImpl() { return m_gstates.GetCurrent(); }
    void SetOCVisible(bool visible) { m_visible = visible; }
    void SetStructParent(SDF::Obj* struct_parent) { mp_struct_parent = struct_parent; }
    SDF::Obj* GetStructParent() const { return mp_struct_parent; }
    const Common::Matrix2D& GetLevelCTM() const { return m_level_ctm; }
    void SetLevelCTM(const Common::Matrix2D& ctm) { m_level_ctm = ctm; }
    int GetLevelKind() const { return m_level_kind; }
    int GetParentLevel() const { return m_parent_level; }
    void SetLevel(int kind, int parent) { m_level_kind = kind, m_parent_level = parent; }
    // Inside a text object: BT sets it, ET clears it; the default-appearance parser sets it
    // itself. Nothing reads it to decide what a setter does.
    bool IsInTextObject() const { return m_in_text_object; }
    void SetInTextObject(bool inside) { m_in_text_object = inside; }
    int GetCompatibilityDepth() const { return m_compat_depth; }
    void GetGlyphWidth(double& wx, double& wy) const { wx = m_glyph_wx, wy = m_glyph_wy; }
    void SetGlyphWidth(double wx, double wy) { m_glyph_wx = wx, m_glyph_wy = wy; }

    // Default colour spaces: a DefaultGray, DefaultRGB or DefaultCMYK space of the resources
    // becomes the space that g/G, rg/RG or k/K install, and default spaces are in use.
    void SetDefaultColorSpace(DeviceFamily family, SDF::Obj* obj, const ColorSpace& cs);
    // The object of the Default space of a family, or null.
    SDF::Obj* GetDefaultColorSpaceObj(DeviceFamily family) const;
    bool UsesDefaultColorSpaces() const { return m_defaults_in_use; }
    // The space the device-colour operators of a family install.
    const ColorSpace& GetDeviceColorSpace(DeviceFamily family) const;
    // While default spaces are in use: a device space becomes the level's space of its family;
    // an Indexed or Pattern space whose base, or a Separation or DeviceN space whose alternate,
    // is a device space with a Default space gets that space instead (on the shared space).
    void ApplyDefaultColorSpaces(ColorSpace& cs) const;

    // Takes an XObject as the Do operator does: its Subtype (written into it when missing:
    // Image when it has BitsPerComponent, else Form) makes an image or form element, ready.
    // False when it makes no element (another subtype, or a PostScript form); the element then
    // keeps no XObject.
    bool TakeXObject(SDF::Obj* xobject);
    // An inline image: the values of its dictionary (`cs` the colour-space object, owned when
    // it is `owned_cs`; `mask` a colour-key array or null); the data go into
    // GetInlineImageData. Type e_inline_image, ready.
    void SetInlineImage(int width, int height, int bits_per_component, int components, SDF::Obj* cs,
                        std::unique_ptr<SDF::Obj> owned_cs, std::unique_ptr<SDF::Obj> decode,
                        bool image_mask, bool interpolate, int intent,
                        std::unique_ptr<SDF::Obj> mask = nullptr);
    std::vector<std::uint8_t>& GetInlineImageData() { return m_inline_data; }
    // A marked-content element, ready: its tag (owned), an inline property dictionary (owned)
    // and the dictionary in force (the owned one or one from the resources).
    void SetMarkedContent(Type type, std::unique_ptr<SDF::Obj> tag,
                          std::unique_ptr<SDF::Obj> owned_properties, SDF::Obj* properties);

    // --- Operator handlers: graphics-state stack and transformation ---
    bool GSave();                                                             // q
    bool GRestore();                                                          // Q
    bool Concat(double a, double b, double c, double d, double h, double v);  // cm
    // sh: the shading object (not owned) becomes the element's XObject; e_shading, ready.
    bool PaintShading(SDF::Obj* shading);

    // --- Colour, text-state and graphics-state operators ---
    bool SetRenderingIntent(int intent);  // ri (the intent number)
    // g, G, rg, RG, k, K: the level's device space of the family (without resetting the
    // colour), then the components clamped to 0..1.
    bool SetFillGray(double gray);
    bool SetStrokeGray(double gray);
    bool SetFillRGB(double r, double g, double b);
    bool SetStrokeRGB(double r, double g, double b);
    bool SetFillCMYK(double c, double m, double y, double k);
    bool SetStrokeCMYK(double c, double m, double y, double k);
    // cs, CS with a named ColorSpace resource: default-space substitution, then the space and
    // its initial colour.
    bool SetFillColorSpace(ColorSpace cs);
    bool SetStrokeColorSpace(ColorSpace cs);
    // cs, CS with a device name, Pattern or an inline array: the operand is taken over and
    // kept alive with the space it makes.
    bool SetFillColorSpaceByName(std::unique_ptr<SDF::Obj> operand);
    bool SetStrokeColorSpaceByName(std::unique_ptr<SDF::Obj> operand);
    // sc, SC with 1, 3 or 4 numbers: the components, unclamped.
    bool SetFillColor1(double c0);
    bool SetFillColor3(double c0, double c1, double c2);
    bool SetFillColor4(double c0, double c1, double c2, double c3);
    bool SetStrokeColor1(double c0);
    bool SetStrokeColor3(double c0, double c1, double c2);
    bool SetStrokeColor4(double c0, double c1, double c2, double c3);
    // scn, SCN with numbers only.
    bool SetFillColor(const Common::ColorValue& color);
    bool SetStrokeColor(const Common::ColorValue& color);
    // scn, SCN ending in a pattern name: the pattern object, the components before the name
    // and the content level whose resources held the pattern.
    bool SetFillPattern(SDF::Obj* pattern, const Common::ColorValue& components, int level);
    bool SetStrokePattern(SDF::Obj* pattern, const Common::ColorValue& components, int level);
    // Tf: the font of the dictionary (shared through the document's cache) and the size.
    bool SetFontResource(SDF::Obj* font_dict, double size);
    bool SetFont(const Font& font, double size);
    // gs: the entries of an ExtGState dictionary in key order.
    bool ApplyExtGState(SDF::Obj* ext_gstate);
    // Line and text state: each sets its attribute of the current state, nothing else.
    bool SetLineCap(int cap);
    bool SetLineJoin(int join);
    bool SetLineWidth(double width);
    bool SetFlatness(double flatness);
    bool SetDashPattern(const std::vector<double>& dashes, double phase);
    bool SetLeading(double leading);
    bool SetCharSpacing(double spacing);
    bool SetWordSpacing(double spacing);
    bool SetTextRise(double rise);
    bool SetHorizontalScale(double scale);
    bool SetTextRenderMode(int mode);

    // --- Path construction and painting ---
    bool MoveTo(double x, double y);
    bool LineTo(double x, double y);
    bool CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    bool CurveToV(double x2, double y2, double x3, double y3);
    bool CurveToY(double x1, double y1, double x3, double y3);
    bool ClosePath();
    bool AddRect(double x, double y, double width, double height);  // re
    // S, s, f/F, f*, B, B*, b, b*, n: the flags, type e_path, ready.
    bool PaintPath(bool close, bool stroke, bool fill, bool nonzero);
    // W, W*.
    bool ClipPath(bool nonzero);
    // A W or W* that no painting operator has used yet, and its rule (true: nonzero).
    bool IsClipPending() const { return m_clip && !m_ready; }
    bool GetClipRule() const { return m_nonzero_clip; }
    // For elements built in code: the path data and the clip flag cleared (the painting flags
    // stay), and the path marked ready as it is.
    void ClearPath();
    void MarkPathReady();

    // --- Text objects, positioning and showing ---
    bool BeginText();                                                                  // BT
    bool EndText();                                                                    // ET
    bool MoveTextPos(double tx, double ty);                                            // Td
    bool MoveTextPosSetLeading(double tx, double ty);                                  // TD
    bool NextTextLine();                                                               // T*
    bool SetTextMatrixOp(double a, double b, double c, double d, double h, double v);  // Tm
    // Tj: takes the string. Without a font the string is dropped.
    bool ShowText(std::unique_ptr<SDF::Obj> str);
    // TJ: takes the array; one run per string, the numbers between adding up to the next run's
    // adjustment.
    bool ShowTextArray(std::unique_ptr<SDF::Obj> array);
    // The next TJ item that makes a run; false when the items are used up.
    bool NextTextArrayItem();
    // Moves the text position by the TJ numbers not yet applied to a string.
    void ApplyPendingAdjustment();
    // ': T* with the string waiting to be shown at the next element.
    bool NextLineShowText(std::unique_ptr<SDF::Obj> str);
    // ": word and character spacing, then as '.
    bool SetSpacingNextLineShowText(double word_spacing, double char_spacing,
                                    std::unique_ptr<SDF::Obj> str);

    // --- Compatibility sections ---
    bool BeginCompatibility();  // BX
    bool EndCompatibility();    // EX

private:
    // Opens a subpath at the current point when the element is not yet a path.
    void EnsurePath();
    void SetTextOperand(std::unique_ptr<SDF::Obj> operand, SDF::Obj* current);
    // The device-colour operators: the family's space, then `n` clamped components.
    bool SetDeviceColor(bool fill, DeviceFamily family, int n, const double* components);
    bool SetColorComponents(bool fill, int n, const double* components);
    bool SetColorSpaceByName(bool fill, std::unique_ptr<SDF::Obj> operand);
    bool SetPattern(bool fill, SDF::Obj* pattern, const Common::ColorValue& components, int level);
    void ApplyBlendMode(SDF::Obj* ext_gstate, SDF::Obj* value);
    void ResetInlineImage();

    GStateStack m_gstates;
    int m_element_type = e_null;
    bool m_ready = false;
    bool m_visible = true;
    std::vector<std::uint8_t> m_inline_data;
    Common::ColorValue m_scratch_color;
    std::vector<std::uint8_t> m_codes;
    std::vector<double> m_coords;
    // Glyph positions of the current text element, apart from the path's points: a path under
    // construction may be painted after a text object (m l BT ... ET S) and keeps its numbers.
    std::vector<double> m_glyph_coords;
    const std::vector<double>& CurrentPoints() const
    {
        return m_element_type == e_text ? m_glyph_coords : m_coords;
    }
    double m_cur_x = -999;  // the path's current point
    double m_cur_y = -999;
    double m_start_x = -999;  // the subpath start
    double m_start_y = -999;
    // Text position and run start, apart from the path's points: path operators between two
    // runs (BT ... Tj 0 0 m 10 0 l S Tj ... ET) do not move the text.
    double m_text_x = -999;
    double m_text_y = -999;
    double m_run_x = -999;
    double m_run_y = -999;
    bool m_clip = false;
    bool m_stroke = false;
    bool m_fill = false;
    bool m_nonzero_fill = false;
    bool m_nonzero_clip = false;
    SDF::Obj* mp_xobject = nullptr;  // not owned
    Common::Matrix2D m_level_ctm;
    int m_level_kind = e_form_level;
    int m_parent_level = -1;
    Common::Matrix2D m_text_matrix;
    double m_line_x = -999;  // start of the current text line
    double m_line_y = -999;
    bool m_in_text_object = false;
    bool m_text_pending = false;  // a quote operator's string waits for its element
    double m_new_line_tx = -999;
    double m_new_line_ty = -999;
    double m_pos_adjustment = 0;
    std::unique_ptr<SDF::Obj> mp_text_operand;  // a string, or the array of TJ
    SDF::Obj* mp_current_string = nullptr;      // the operand or one TJ item
    int m_tj_count = -1;
    int m_tj_index = -1;
    double m_run_advance = -999;
    std::vector<std::uint32_t> m_byte_counts;
    bool m_text_matrix_changed = false;
    int m_inline_width = -1;
    int m_inline_height = -1;
    int m_inline_bpc = -1;
    int m_inline_components = -1;
    SDF::Obj* mp_inline_cs = nullptr;  // owned only when it is mp_inline_owned_cs
    std::unique_ptr<SDF::Obj> mp_inline_decode;
    std::unique_ptr<SDF::Obj> mp_inline_owned_cs;
    std::unique_ptr<SDF::Obj> mp_inline_mask;  // the colour key of an inline image, or null
    bool m_inline_image_mask = false;
    bool m_inline_interpolate = false;
    int m_inline_intent = 4;
    std::unique_ptr<SDF::Obj> mp_tag;
    std::unique_ptr<SDF::Obj> mp_owned_properties;
    SDF::Obj* mp_properties = nullptr;     // not owned
    SDF::Obj* mp_struct_parent = nullptr;  // not owned
    FormXObj m_form;
    bool m_defaults_in_use = false;
    SDF::Obj* mp_default_objs[3] = {nullptr, nullptr, nullptr};  // gray, RGB, CMYK
    ColorSpace m_device_spaces[3];                               // gray, RGB, CMYK
    std::int8_t m_compat_depth = 0;
    double m_glyph_wx = 0;
    double m_glyph_wy = 0;
};

}  // namespace PDF
}  // namespace mvn

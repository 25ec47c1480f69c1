#pragma once
// mvn::PDF::ShadowElement: an element laid over another one (the wrapped element). What a
// caller sets through it is held here and marked as set; everything not set is read from the
// wrapped element, which is never changed. Its graphics state is a GStateShadow laid over the
// wrapped element's state.
//
// Attach lays it over the next element and forgets every overlay value. The wrapped element
// and its state must outlive the attachment.

#include <bitset>
#include <cstdint>
#include <vector>

#include "PDF/Element.h"
#include "PDF/GStateShadow.h"

namespace mvn {
namespace PDF {

class ShadowElement : public Element {
public:
    ShadowElement();
    ~ShadowElement() override;
    ShadowElement(const ShadowElement&) = delete;
    ShadowElement& operator=(const ShadowElement&) = delete;

    void Attach(Element* wrapped);
    Element* GetWrapped() const { return mp_wrapped; }

    // --- Always the wrapped element's ---
    Filters::Filter* GetImageData() override { return mp_wrapped->GetImageData(); }
    std::int64_t GetImageDataSize() override { return mp_wrapped->GetImageDataSize(); }
    ColorSpace GetImageColorSpace() override { return mp_wrapped->GetImageColorSpace(); }
    int GetImageWidth() override { return mp_wrapped->GetImageWidth(); }
    int GetImageHeight() override { return mp_wrapped->GetImageHeight(); }
    SDF::Obj* GetDecodeArray() override { return mp_wrapped->GetDecodeArray(); }
    int GetBitsPerComponent() override { return mp_wrapped->GetBitsPerComponent(); }
    int GetComponentNum() override { return mp_wrapped->GetComponentNum(); }
    bool IsImageMask() override { return mp_wrapped->IsImageMask(); }
    bool IsImageInterpolate() override { return mp_wrapped->IsImageInterpolate(); }
    SDF::Obj* GetMask() override { return mp_wrapped->GetMask(); }
    int GetImageRenderingIntent() override { return mp_wrapped->GetImageRenderingIntent(); }
    Type GetType() override { return mp_wrapped->GetType(); }
    StructElement GetParentStructElement() override { return mp_wrapped->GetParentStructElement(); }
    int GetMCID() override { return mp_wrapped->GetMCID(); }
    bool IsOCVisible() override { return mp_wrapped->IsOCVisible(); }
    std::unique_ptr<image_conv::Bitmap> GetImageDecodedData() override
    {
        return mp_wrapped->GetImageDecodedData();
    }
    CharIterator GetCharIteratorEnd() override { return mp_wrapped->GetCharIteratorEnd(); }
    void GetTextLineStart(double& x, double& y) override { mp_wrapped->GetTextLineStart(x, y); }
    Shading GetShading() override { return mp_wrapped->GetShading(); }
    SDF::Obj* GetMCPropertyDict() override { return mp_wrapped->GetMCPropertyDict(); }
    SDF::Obj* GetMCTag() override { return mp_wrapped->GetMCTag(); }
    const FormXObj& GetFormXObj() override { return mp_wrapped->GetFormXObj(); }

    // --- The overlay ---
    GState* GetGState() override { return &m_gstate; }
    // The overlay CTM once it was set (SetCTM or Concat on the state), else the wrapped one.
    const Common::Matrix2D& GetCTM() override;
    bool IsClippingPath() override;
    bool IsStroked() override;
    bool IsFilled() override;
    bool IsWindingFill() override;
    bool IsClipWindingFill() override;
    const std::uint8_t* GetPathTypes() override;
    int GetPathTypesCount() override;
    const double* GetPathPoints() override;
    int GetPathPointsCount() override;
    void SetPathClip(bool clip) override { SetPathFlag(k_clip, clip); }
    void SetPathStroke(bool stroke) override { SetPathFlag(k_stroke, stroke); }
    void SetPathFill(bool fill) override { SetPathFlag(k_fill, fill); }
    void SetWindingFill(bool winding) override { SetPathFlag(k_winding, winding); }
    void SetClipWindingFill(bool winding) override { SetPathFlag(k_clip_winding, winding); }
    void SetPathPoints(const double* points, int count) override;
    void SetPathTypes(const std::uint8_t* types, int count) override;
    // The overlay XObject when one was set (a null one counts as none).
    SDF::Obj* GetXObject() override;
    void SetXObject(SDF::Obj* xobject) override { mp_xobject = xobject; }
    const std::uint8_t* GetTextData() override;
    int GetTextDataSize() override;
    const Common::Matrix2D& GetTextMatrix() override;
    CharIterator GetCharIterator() override;
    double GetTextLength() override;
    double GetPosAdjustment() override;
    void GetNewTextLineOffset(double& tx, double& ty) override;
    bool HasTextMatrix() override;
    void SetTextData(const std::uint8_t* data, int size) override;
    using Element::SetTextMatrix;
    void SetTextMatrix(double a, double b, double c, double d, double h, double v) override;
    void SetPosAdjustment(double adjust) override;
    void GetTextPos(double& x, double& y) override;
    // Lays the run out from the overlay's own view of it (text data, font, text state, start
    // position) and keeps the result in the overlay.
    void UpdateTextMetrics() override;
    void SetNewTextLineOffset(double tx, double ty) override;

private:
    enum Flag {
        k_text_matrix,
        k_clip,
        k_stroke,
        k_fill,
        k_winding,
        k_clip_winding,
        k_path_points,
        k_path_types,
        k_text_data,
        k_pos_adjustment,
        k_new_line_offset,
        k_text_metrics,
        k_flag_count
    };
    // Indexes of the five path flags in m_path_values.
    void SetPathFlag(Flag flag, bool value)
    {
        m_set[flag] = true;
        m_path_values[flag - k_clip] = value;
    }

    Element* mp_wrapped = nullptr;  // not owned
    GStateShadow m_gstate;
    std::bitset<k_flag_count> m_set;
    Common::Matrix2D m_text_matrix;
    bool m_path_values[5] = {false, false, false, false, false};
    std::vector<double> m_path_points;
    std::vector<std::uint8_t> m_path_types;
    SDF::Obj* mp_xobject = nullptr;  // null: no overlay value
    std::vector<std::uint8_t> m_text_data;
    double m_pos_adjustment = 0;
    double m_new_line_tx = 0;
    double m_new_line_ty = 0;
    double m_text_x = 0;
    double m_text_y = 0;
    double m_text_length = 0;
    std::vector<double> m_glyph_positions;
    std::vector<std::uint32_t> m_byte_counts;
};

}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::GlyphPathElement: one glyph outline presented as a path element, so that glyphs are
// filled, stroked and clipped by the code that draws paths. The graphics state, CTM and text
// matrix are those of the text element it stands in for; the outline (segment codes and
// coordinates in the text object's user space) and the three flags are set by the owner before
// each use. It owns none of the arrays. Outlines are always filled and clipped with the
// non-zero winding rule.

#include <cstdint>
#include <vector>

#include "PDF/Element.h"

namespace mvn {
namespace PDF {

class IElementReader;

// What a text render mode does with each glyph.
struct TextModeFlags {
    bool fill;
    bool stroke;
    bool clip;  // the glyph joins the text clip
};

inline TextModeFlags FlagsOfTextMode(int mode)
{
    switch (mode) {
    case 0: return {true, false, false};
    case 1: return {false, true, false};
    case 2: return {true, true, false};
    case 4: return {true, false, true};
    case 5: return {false, true, true};
    case 6: return {true, true, true};
    case 7: return {false, false, true};
    default: return {false, false, false};  // 3: invisible; others: nothing of their own
    }
}

// The outlines of the Type 3 glyphs of a text run, for the text clip: the filled paths of each
// glyph's procedure (and of the forms it draws), and the squares of its images, appended to
// `ops` and `points` in the run's user space, as glyph outlines of other fonts are. Stroked
// paths and nested text add nothing. The reader must stand at the run; a procedure that cannot
// be read adds what was read of it.
void CollectType3Outlines(IElementReader& reader, Element& run, std::vector<std::uint8_t>& ops,
                          std::vector<double>& points);

class GlyphPathElement : public Element {
public:
    GlyphPathElement() = default;
    GlyphPathElement(const GlyphPathElement&) = delete;
    GlyphPathElement& operator=(const GlyphPathElement&) = delete;

    Element* mp_wrapped = nullptr;  // the text element drawn (not owned)
    bool m_clip = false;
    bool m_stroke = false;
    bool m_fill = false;
    const std::uint8_t* mp_ops = nullptr;
    int m_op_count = 0;
    const double* mp_points = nullptr;
    int m_point_count = 0;  // doubles, two per point

    // Points the element at an outline.
    void SetOutline(const std::uint8_t* ops, int op_count, const double* points, int point_count)
    {
        mp_ops = ops;
        m_op_count = op_count;
        mp_points = points;
        m_point_count = point_count;
    }
    // Points the element at the union of a text object's clipping glyphs, to be applied as a
    // clip only; `end` is the element that ends the text object.
    void SetTextClip(Element* end, const std::vector<std::uint8_t>& ops,
                     const std::vector<double>& points)
    {
        mp_wrapped = end;
        m_clip = true;
        m_fill = false;
        m_stroke = false;
        SetOutline(ops.data(), static_cast<int>(ops.size()), points.data(),
                   static_cast<int>(points.size()));
    }

    // ---- The element interface ----
    Type GetType() override { return e_path; }
    GState* GetGState() override { return mp_wrapped->GetGState(); }
    const Common::Matrix2D& GetCTM() override { return mp_wrapped->GetCTM(); }
    const Common::Matrix2D& GetTextMatrix() override { return mp_wrapped->GetTextMatrix(); }
    StructElement GetParentStructElement() override;
    int GetMCID() override { return -1; }
    bool IsOCVisible() override { return true; }

    bool IsClippingPath() override { return m_clip; }
    bool IsStroked() override { return m_stroke; }
    bool IsFilled() override { return m_fill; }
    bool IsWindingFill() override { return true; }
    bool IsClipWindingFill() override { return true; }
    const std::uint8_t* GetPathTypes() override { return mp_ops; }
    int GetPathTypesCount() override { return m_op_count; }
    const double* GetPathPoints() override { return mp_points; }
    int GetPathPointsCount() override { return m_point_count; }
    void SetPathClip(bool) override {}
    void SetPathStroke(bool) override {}
    void SetPathFill(bool) override {}
    void SetWindingFill(bool) override {}
    void SetClipWindingFill(bool) override {}
    void SetPathPoints(const double*, int) override {}
    void SetPathTypes(const std::uint8_t*, int) override {}

    SDF::Obj* GetXObject() override { return nullptr; }
    void SetXObject(SDF::Obj*) override {}
    std::unique_ptr<image_conv::Bitmap> GetImageDecodedData() override { return nullptr; }
    Filters::Filter* GetImageData() override { return nullptr; }
    std::int64_t GetImageDataSize() override { return 0; }
    ColorSpace GetImageColorSpace() override;
    int GetImageWidth() override { return 0; }
    int GetImageHeight() override { return 0; }
    SDF::Obj* GetDecodeArray() override { return nullptr; }
    int GetBitsPerComponent() override { return 0; }
    int GetComponentNum() override { return 0; }
    bool IsImageMask() override { return false; }
    bool IsImageInterpolate() override { return false; }
    SDF::Obj* GetMask() override { return nullptr; }
    int GetImageRenderingIntent() override { return 0; }

    const std::uint8_t* GetTextData() override { return nullptr; }
    int GetTextDataSize() override { return 0; }
    CharIterator GetCharIterator() override { return CharIterator(); }
    CharIterator GetCharIteratorEnd() override { return CharIterator(); }
    double GetTextLength() override { return 0; }
    double GetPosAdjustment() override { return 0; }
    void GetNewTextLineOffset(double& tx, double& ty) override { tx = ty = 0; }
    bool HasTextMatrix() override { return false; }
    void SetTextData(const std::uint8_t*, int) override {}
    using Element::SetTextMatrix;
    void SetTextMatrix(double, double, double, double, double, double) override {}
    void SetPosAdjustment(double) override {}
    void GetTextPos(double& x, double& y) override { x = y = 0; }
    void GetTextLineStart(double& x, double& y) override { x = y = 0; }
    void UpdateTextMetrics() override {}
    void SetNewTextLineOffset(double, double) override {}

    Shading GetShading() override;
    SDF::Obj* GetMCPropertyDict() override { return nullptr; }
    SDF::Obj* GetMCTag() override { return nullptr; }
    const FormXObj& GetFormXObj() override;
};

}  // namespace PDF
}  // namespace mvn

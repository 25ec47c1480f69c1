#pragma once
// mvn::PDF::Element: one item of page content as the element reader hands it out: a path, a
// text run, the begin or end of a text object, an image, an inline image, a shading, a form
// XObject, a `q` or `Q`, or a marked-content operator; with the graphics state in force.
//
// ElementBuilderImpl is the implementation the reader fills, one object per nesting level,
// reused for every element of that level: an element is valid only until the reader's next
// `Next` on that level. ShadowElement lays an overlay over another element.
//
// Path data: one byte per segment (1 move to, 2 line to, 3 cubic curve, 4 quadratic curve, 5
// rectangle, 6 close) with their coordinates, in order, in one array of doubles (1 and 2: x y;
// 3: three points; 4: two points; 5: x y width height; 6: none). For a text run the same
// coordinate array holds the glyph origins (x, y pairs) in text space.
//
// The base class holds the operations every implementation shares (GetBBox, GetTextString,
// SetText, the matrix form of SetTextMatrix, GetSoftMask and GetSDFObj); they reach the data
// through the other virtual operations, so an overlay sees its own values.

#include <cstdint>
#include <memory>

#include "Common/Matrix2D.h"
#include "PDF/CharIterator.h"
#include "PDF/Image/Bitmap.h"
#include "PDF/ImageBase.h"
#include "PDF/Rect.h"
#include "PDF/Shading.h"
#include "PDF/StructElement.h"

namespace mvn {
class UString;

namespace PDF {

class FormXObj;
class GState;

class Element : public ImageBase {
public:
    enum Type {
        e_null = 0,  // nothing ready
        e_path = 1,
        e_text_begin = 2,
        e_text = 3,
        e_text_new_line = 4,
        e_text_end = 5,
        e_image = 6,
        e_inline_image = 7,
        e_shading = 8,
        e_form = 9,
        e_group_begin = 10,
        e_group_end = 11,
        e_marked_content_begin = 12,
        e_marked_content_end = 13,
        e_marked_content_point = 14
    };

    // Path segment codes.
    enum PathSegment {
        e_moveto = 1,
        e_lineto = 2,
        e_cubicto = 3,
        e_conicto = 4,
        e_rect = 5,
        e_closepath = 6
    };

    // Returns the SMask entry of an image XObject; null for other elements and inline images.
    SDF::Obj* GetSoftMask() override;

    virtual Type GetType() = 0;
    virtual GState* GetGState() = 0;
    virtual const Common::Matrix2D& GetCTM() = 0;
    // The element's box in device space (the CTM applied); false when it has none.
    virtual bool GetBBox(Rect& bbox);
    virtual StructElement GetParentStructElement() = 0;
    // The MCID of the marked-content property dictionary; -1 without one.
    virtual int GetMCID() = 0;
    virtual bool IsOCVisible() = 0;

    virtual bool IsClippingPath() = 0;
    // Paths: the stroke flag; text: render modes 1, 2, 5 and 6.
    virtual bool IsStroked() = 0;
    // Paths: the fill flag; text: render modes 0, 2, 4 and 6.
    virtual bool IsFilled() = 0;
    // The fill rule (true: nonzero) and the clip rule.
    virtual bool IsWindingFill() = 0;
    virtual bool IsClipWindingFill() = 0;
    virtual const std::uint8_t* GetPathTypes() = 0;
    virtual int GetPathTypesCount() = 0;
    virtual const double* GetPathPoints() = 0;
    // The number of doubles.
    virtual int GetPathPointsCount() = 0;
    virtual void SetPathClip(bool clip) = 0;
    virtual void SetPathStroke(bool stroke) = 0;
    virtual void SetPathFill(bool fill) = 0;
    virtual void SetWindingFill(bool winding) = 0;
    virtual void SetClipWindingFill(bool winding) = 0;
    virtual void SetPathPoints(const double* points, int count) = 0;
    virtual void SetPathTypes(const std::uint8_t* types, int count) = 0;

    // The image XObject, shading or form of the element; null for other types.
    virtual SDF::Obj* GetXObject() = 0;
    // Takes another image or form XObject, as the Do operator would. Throws "Bad xobj" for a
    // null object or an element that is not an image or form.
    virtual void SetXObject(SDF::Obj* xobject) = 0;
    // The image of an image or inline-image element as a whole bitmap (owned by the caller);
    // the errors of the image conversion pass on.
    virtual std::unique_ptr<image_conv::Bitmap> GetImageDecodedData() = 0;

    // The run's Unicode text (through the font's ToUnicode mapping).
    virtual void GetTextString(UString& text);
    // The bytes of the current string and their number.
    virtual const std::uint8_t* GetTextData() = 0;
    virtual int GetTextDataSize() = 0;
    virtual const Common::Matrix2D& GetTextMatrix() = 0;
    virtual CharIterator GetCharIterator() = 0;
    virtual CharIterator GetCharIteratorEnd() = 0;
    // The run's advance in text space.
    virtual double GetTextLength() = 0;
    // The TJ adjustment before the run, in thousandths of text space.
    virtual double GetPosAdjustment() = 0;
    virtual void GetNewTextLineOffset(double& tx, double& ty) = 0;
    // True when a Tm operator came before the element.
    virtual bool HasTextMatrix() = 0;
    virtual void SetTextData(const std::uint8_t* data, int size) = 0;
    // Each UTF-16 unit becomes two bytes, high byte first.
    virtual void SetText(const UString& text);
    virtual void SetTextMatrix(const Common::Matrix2D& mtx);
    virtual void SetTextMatrix(double a, double b, double c, double d, double h, double v) = 0;
    virtual void SetPosAdjustment(double adjust) = 0;
    // The text position (after the run, once it is laid out).
    virtual void GetTextPos(double& x, double& y) = 0;
    // The run's start position.
    virtual void GetTextLineStart(double& x, double& y) = 0;
    // Lays the run out again from its start position (glyph positions, advance, text position).
    virtual void UpdateTextMetrics() = 0;
    virtual void SetNewTextLineOffset(double tx, double ty) = 0;

    // The shading of a shading element.
    virtual Shading GetShading() = 0;
    virtual SDF::Obj* GetMCPropertyDict() = 0;
    virtual SDF::Obj* GetMCTag() = 0;
    // The XObject (GetXObject).
    virtual SDF::Obj* GetSDFObj();
    // The form of a form element. Throws "Not an e_form" for other types.
    virtual const FormXObj& GetFormXObj() = 0;

protected:
    Element() = default;
    Element(const Element&) = default;
    Element& operator=(const Element&) = default;
};

}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::Annots::Link: the hyperlink annotation. Its only drawing is its border: one
// outline per quad of "QuadPoints" (used as stored), or around the rectangle without them. A
// link whose border has no width (0 or less) gets no appearance at all.

#include "PDF/Annots/Annot.h"
#include "PDF/QuadPoint.h"

namespace mvn {
namespace PDF {
namespace Annots {

class Link : public Annot {
public:
    using Annot::Annot;

    // Size of "QuadPoints" / 8; 1 when absent or not an array.
    int GetQuadPointCount() const;
    // Quad i as stored; without 8 numbers, the rectangle less half the border width. Throws
    // "index out of bounds." past the last quad.
    QuadPoint GetQuadPoint(int i) const;
    // Writes quad i (padding with zeros); the rectangle is not grown.
    void SetQuadPoint(int i, const QuadPoint& q);

    void ChangeRectImpl(const Rect& r) override;
    void RefreshAppearanceImpl() override;

private:
    void CheckHandle(const char* function) const;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::Annots::Markup: the base of the annotation kinds that carry an opacity ("CA"), an
// interior colour ("IC") and a content rectangle: the rectangle less the "RD" differences
// [left bottom right top]. Moving or growing the rectangle keeps "RD" consistent, so the
// drawn content keeps its place relative to the rectangle.

#include "PDF/Annots/Annot.h"
#include "PDF/ColorSpace.h"

namespace mvn {
namespace PDF {

class GState;

namespace Annots {

class Markup : public Annot {
public:
    using Annot::Annot;

    // "CA"; 1 without it.
    virtual double GetOpacity() const;
    // The size of the "IC" array; 0 when absent or not an array.
    int GetInteriorColorCompNum() const;
    // The numbers of "IC"; (0, 0, 0, 0) when absent, not an array or empty.
    Common::ColorValue GetInteriorColor() const;
    // The device space of the "IC" count.
    ColorSpace GetInteriorColorSpace() const;

    // The rectangle less "RD", normalised.
    Rect GetContentRect() const;
    // Grows "Rect" until it holds c, then writes "RD" as the differences. A rectangle with a
    // coordinate that is not a finite number leaves "Rect" and "RD" as they are.
    void SetContentRect(const Rect& c);
    // "RD" = [x1 y1 x2 y2] of `diff`, or four times `d`. Nothing on an invalid handle.
    void SetRectDiff(const Rect& diff);
    void SetRectDiff(double d);

    void ChangeRectImpl(const Rect& r) override;
    void Resize(const Rect& r) override;
};

// The state of stroked and filled shapes: the border's width and dash (phase 0), fill in
// "IC", stroke in "C", both opacities "CA".
void SetShapeState(GState& gs, const Markup& annot, const Annot::BorderStyle& bs);

// The pop-up window of a markup annotation.
class Popup : public Annot {
public:
    using Annot::Annot;

    // The annotation in "Parent"; an invalid handle without one.
    Annot GetParent() const;
};

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

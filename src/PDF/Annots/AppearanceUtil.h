#pragma once
// Pieces every annotation appearance generator shares: the device colour space of a colour
// array, carrying points between rectangles, and the start and finish of an appearance stream.

#include "Common/ColorValue.h"
#include "PDF/Annots/Annot.h"
#include "PDF/ColorSpace.h"
#include "PDF/Point.h"
#include "PDF/QuadPoint.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Element;
class ElementBuilder;
class ElementWriter;
class GState;

namespace Annots {

// Component i of `color` becomes the number at index i of the array, for every element (at
// most four; a colour array holds no more); returns the element count.
int ColorArrayToColorPt(SDF::Obj* array, Common::ColorValue& color);

// DeviceGray for 1 component, DeviceRGB for 3, DeviceCMYK for every other count.
ColorSpace DeviceColorSpaceForCount(int n);

// The point carried proportionally from rectangle `from` to rectangle `to`; along a side where
// `from` has no extent the point goes to the low edge of `to`.
Point MapPoint(const Rect& to, const Rect& from, const Point& p);

// Starts the writer on the annotation's normal appearance stream when it has one (its content
// is replaced), else on a new stream of the annotation's document. False when there is
// neither (a dictionary outside any document): nothing can be written.
bool BeginAppearance(ElementWriter& writer, const Annot& annot, bool reuse = true);

// Ends the writer, makes the stream a form over the annotation's rectangle and stores it as
// the normal appearance.
void FinishAppearance(ElementWriter& writer, Annot& annot);

// Stroke colour space and colour of `gs` from the annotation colour ("C").
void SetStrokeFromColor(GState& gs, const Annot& annot);

// A path of a move to and a line to `at`: its graphics state, written alone with
// WriteGStateChanges, holds for every path after it.
Element* CarrierPath(ElementBuilder& builder, const Point& at = Point());

// A rectangle with elliptic corners of radii hr and vr: lines along the sides, quarter arcs
// counter-clockwise from the lower right; closed when `close` is set.
void RoundedRectPath(ElementBuilder& builder, const Rect& r, double hr, double vr, bool close);

// Quad i of a "QuadPoints" array that holds it, as stored.
QuadPoint ReadQuad(SDF::Obj* quads, int i);
// Writes quad i into the annotation's "QuadPoints" (made when absent, padded with zeros).
void WriteQuad(SDF::Obj* dict, int i, const QuadPoint& q);

// The box inside a border drawn along the edges of `box`, less `padding` on every side: where
// an appearance lays its text out. The border takes its width from each edge, twice it where
// `bevels` are drawn inside the line of a bevelled or inset border, and nothing where it is not
// drawn (a width of 0 or less). The box is taken normalised; the result's sides are in order
// only where it leaves room (x1 < x2, y1 < y2).
Rect InsideBorder(const Rect& box, const Annot::BorderStyle& bs, bool bevels, double padding = 0);

// Before carrying geometry from `old` to `moved` inside a border of the annotation's width:
// both lose half the width on every side; when `moved` has no room for the border, the border
// width becomes 0 (written back) and nothing shrinks.
void FitBorder(Annot& annot, Rect& moved, Rect& old);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

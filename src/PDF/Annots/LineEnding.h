#pragma once
// Line endings of line, polyline and free-text callout annotations: one straight segment with
// the ending shape ("LE" names) at its second point.

#include "PDF/Point.h"
#include "PDF/Rect.h"

namespace mvn {
namespace PDF {

class ElementBuilder;
class ElementWriter;

namespace Annots {

// Ending styles, the values of the line-ending name table.
enum LineEndingStyle {
    e_square = 0,
    e_circle = 1,
    e_diamond = 2,
    e_open_arrow = 3,
    e_closed_arrow = 4,
    e_butt = 5,
    e_r_open_arrow = 6,
    e_r_closed_arrow = 7,
    e_slash = 8,
    e_none = 9,
    e_unknown_ending = 10,
};

// Draws the segment from p1 to p2 with the ending `style` at p2, sized from the line width w
// (5 w + 2, at most 0.7 of the segment; circles 3 w + 1), filled when `fill` is set and the
// shape is closed. The graphics state is what the builder holds. Returns the box of the path
// element written last.
Rect DrawLineWithEnding(const Point& p1, const Point& p2, double w, ElementBuilder& builder,
                        int style, bool fill, ElementWriter& writer);

}  // namespace Annots
}  // namespace PDF
}  // namespace mvn

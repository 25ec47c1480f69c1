#pragma once
// The computations every content element shares: the layout of a text run's glyphs, TJ
// position adjustments, bounding boxes of path data and rectangles, and whether an element
// paints or clips.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Rect.h"

namespace mvn {
namespace PDF {

class Element;
class GState;

// Moves the text position (x, y) by a TJ adjustment a (thousandths of text space): d = size x
// a / 1000; horizontal writing moves x by -d x th (th: the horizontal scale / 100), vertical
// writing moves y by -d.
void ApplyTextAdjustment(bool horizontal, double th, double adjustment, double font_size, double& x,
                         double& y);

// Lays out the `size` bytes of `text` with the text state and font of `gs`, starting at the run
// start (x, y) moved by the TJ adjustment: appends one glyph origin per character (x, y pairs,
// text rise included) to `positions` and, for composite fonts, the byte count of each
// character to `byte_counts` (both are emptied first). On return (x, y) is the text position
// after the run. Returns the run's advance. A character whose code runs past the string is
// laid out with the bytes that remain. The font's errors pass on.
double ComputeTextMetrics(const GState& gs, const std::uint8_t* text, std::size_t size,
                          double adjustment, double& x, double& y, std::vector<double>& positions,
                          std::vector<std::uint32_t>& byte_counts);

// The box of path data (codes and coordinates; control points count). False when a code's
// coordinates run past the end or no point was seen.
bool GetPathBBox(const std::uint8_t* codes, int code_count, const double* coords, int coord_count,
                 double& x1, double& y1, double& x2, double& y2);

// The extent of the rectangle's four corners mapped by `mtx`.
void TransformRect(double x1, double y1, double x2, double y2, Rect& out,
                   const Common::Matrix2D& mtx);

// A stroked or filled path, a text run that paints (render modes 0 to 2 and 4 to 6), an image,
// inline image, shading or form.
bool IsVisibleElement(Element& element);
// A clipping path, or a text run in render modes 4 to 7.
bool IsClipElement(Element& element);

}  // namespace PDF
}  // namespace mvn

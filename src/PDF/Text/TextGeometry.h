#pragma once
// Geometry of text extraction. Boxes of characters, words and blocks are in the text's upright
// frame (page space with the text's rotation taken out, y upward), so that left, right, above
// and below mean the same for text at any rotation. Quads are in page space: four corners in
// order, the first edge running along the baseline, held as eight doubles x0, y0, ..., x3, y3.

#include <array>

#include "PDF/Rect.h"

namespace mvn {
namespace Common {
class Matrix2D;
}

namespace PDF {

using Quad = std::array<double, 8>;

// The distance between the boxes along x when they lie apart (0 when they touch); otherwise
// minus the length of their overlap along x.
double HorizontalGap(const Rect& a, const Rect& b);
// The same along y.
double VerticalGap(const Rect& a, const Rect& b);

// True when every side of a lies closer than tx (left and right) or ty (bottom and top) to the
// same side of b.
bool IsBoxNear(const Rect& a, const Rect& b, double tx, double ty);

// Grows `into` to take in `from`.
void UniteBox(const Rect& from, Rect& into);
// Replaces `into` by the smallest quad, oriented along the average edge directions of the two,
// that encloses both.
void UniteQuad(const Quad& from, Quad& into);

// The bounding box of the quad's four corners.
Rect QuadBox(const Quad& quad);

// The corners (x1, y1), (x2, y1), (x2, y2), (x1, y2) of `box` mapped through the matrix into
// `quad`; `box` then becomes the quad's bounding box.
void TransformBoxToQuad(const Common::Matrix2D& matrix, Quad& quad, Rect& box);

// True when the edges 0-1, 1-2 and 2-3 each run horizontally or vertically within 0.001 and
// every side of `box` lies within 0.001 of the quad's bounding box.
bool IsAxisAlignedQuad(const Quad& quad, const Rect& box);

}  // namespace PDF
}  // namespace mvn

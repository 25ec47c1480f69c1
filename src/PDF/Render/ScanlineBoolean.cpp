/*
 * Maps a run-time operation code to one combining call; union and the xor variants share
 * UniteShapes and differ only in the span functor passed.
 */
#include "PDF/Render/ScanlineBoolean.h"

namespace mvn {
namespace PDF {
namespace Raster {

void CombineShapes(int op, ScanlineStorage& a, ScanlineStorage& b, PackedScanline& sl1,
                   PackedScanline& sl2, PackedScanline& sl, ScanlineStorage& result)
{
    switch (op) {
    case e_shape_or: UniteShapes(a, b, sl1, sl2, sl, result, UniteSpans()); break;
    case e_shape_and: IntersectShapes(a, b, sl1, sl2, sl, result); break;
    case e_shape_xor: UniteShapes(a, b, sl1, sl2, sl, result, XorSpans()); break;
    case e_shape_xor_saddle: UniteShapes(a, b, sl1, sl2, sl, result, XorSaddleSpans()); break;
    case e_shape_xor_abs_diff: UniteShapes(a, b, sl1, sl2, sl, result, XorAbsDiffSpans()); break;
    case e_shape_a_minus_b: SubtractShapes(a, b, sl1, sl2, sl, result); break;
    // Subtraction is not symmetric, so the shapes trade places, and sl1 and sl2 move with them to
    // stay paired with b and a.
    case e_shape_b_minus_a: SubtractShapes(b, a, sl2, sl1, sl, result); break;
    // An unknown code leaves result untouched, not emptied.
    default: break;
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

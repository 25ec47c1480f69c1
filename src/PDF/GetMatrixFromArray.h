#pragma once
// mvn::PDF::GetMatrixFromArray: the Matrix entry of a form, pattern, shading or content
// stream as a matrix.

#include "PDF/SDFMatrix.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

// Elements 0 to 5 of the array, each read as a number, as a b c d h v, with the array
// remembered; the identity without an array for null. A short array or a non-numeric element
// throws as the array and the number do.
SDFMatrix GetMatrixFromArray(SDF::Obj* array);

}  // namespace PDF
}  // namespace mvn

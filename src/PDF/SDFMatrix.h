#pragma once
// mvn::PDF::SDFMatrix: a matrix together with the PDF array it was read from, if any. The
// array is not owned.

#include "Common/Matrix2D.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class SDFMatrix : public Common::Matrix2D {
public:
    // The identity, no array.
    constexpr SDFMatrix() = default;
    // Those coefficients, no array.
    constexpr SDFMatrix(double a, double b, double c, double d, double h, double v)
        : Matrix2D(a, b, c, d, h, v)
    {
    }

    // Remembers the array and reads its elements 0 to 5, each as a number, into a, b, c, d, h,
    // v. A null array leaves the matrix as it was.
    void Attach(SDF::Obj* array);

    SDF::Obj* mp_array = nullptr;  // the array it was read from, or null (not owned)
};

}  // namespace PDF
}  // namespace mvn

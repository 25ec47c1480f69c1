#pragma once
// Polar decomposition of a 4x4 affine matrix (Shoemake's method, in doubles):
//
//     A = T * F * R * U * K * transpose(U)
//
// with T the translation, F = f * identity the sign of the determinant, R the essential
// rotation (quaternion q), U the stretch rotation (quaternion u) and K the stretch factors k.
// The stretch axes are the ones closest to the identity among the equivalent choices.

namespace mvn {
namespace Common {

struct Quaternion {
    double x = 0;
    double y = 0;
    double z = 0;
    double w = 1;
};

struct AffineParts {
    Quaternion t;  // translation (x, y, z), w = 0
    Quaternion q;  // essential rotation
    Quaternion u;  // stretch rotation
    Quaternion k;  // stretch factors (x, y, z), w = 1
    double f = 1;  // sign of the determinant: -1 or 1
};

// `a` acts on column vectors: a[row][column], the translation in column 3; row 3 is ignored.
void DecomposeAffine(const double a[4][4], AffineParts& parts);

}  // namespace Common
}  // namespace mvn

/*
 * Splits an affine matrix into simpler factors in two ways. DecomposeShear works directly from the
 * coefficients, while DecomposePolar goes through DecomposeAffine and multiplies its factors back
 * to check them. Decompose starts from the polar result and reorders it so that the scale is
 * applied first.
 */
#include "Common/Matrix2D.h"

#include <cmath>
#include <initializer_list>

#include "Common/DecomposeAffine.h"

namespace mvn {
namespace Common {

bool Matrix2D::DecomposeShear(Matrix2D& translation, Matrix2D& rotation, Matrix2D& scale,
                              Matrix2D& shear) const
{
    translation.Set(1, 0, 0, 1, m_h, m_v);
    rotation = Matrix2D();
    scale = Matrix2D();
    shear = Matrix2D();
    const double r2 = m_a * m_a + m_b * m_b;
    const double r = std::sqrt(r2);
    if (r == 0) return false;
    // The second column is the first turned a quarter turn, so this is never a reflection; a
    // negative determinant shows up in the scale's second factor. For (2, 0, 3, 4, 0, 0), r is 2,
    // det is 8, the scale is (2, 4) and the shear is 6 / 4 = 1.5.
    rotation.Set(m_a / r, m_b / r, -m_b / r, m_a / r, 0, 0);
    const double det = m_a * m_d - m_c * m_b;
    scale.Set(r, 0, 0, det / r, 0, 0);
    // The shear left once the rotation and the scale are taken out, so that
    // rotation o scale o shear is the linear part of this matrix.
    shear.Set(1, 0, (m_a * m_c + m_b * m_d) / r2, 1, 0, 0);
    return true;
}

bool Matrix2D::DecomposePolar(Matrix2D& translation, Matrix2D& rotation, Matrix2D& scale,
                              Matrix2D& stretch_rotation) const
{
    // Rows here are for column vectors, so b and c trade places against PDF order; the third axis
    // is left unchanged.
    const double a[4][4] = {
        {m_a, m_c, 0, m_h},
        {m_b, m_d, 0, m_v},
        {0, 0, 1, 0},
        {0, 0, 0, 1},
    };
    AffineParts parts;
    DecomposeAffine(a, parts);

    translation.Set(1, 0, 0, 1, m_h, m_v);
    stretch_rotation.SetFromQuaternion(parts.u.x, parts.u.y, parts.u.z, parts.u.w);
    Matrix2D essential;
    essential.SetFromQuaternion(parts.q.x, parts.q.y, parts.q.z, parts.q.w);
    // Must come before the swap below: it needs the stretch rotation itself, while the returned
    // factor is its transpose, which undoes it.
    rotation = essential * stretch_rotation;
    const double b = stretch_rotation.m_b;
    stretch_rotation.m_b = stretch_rotation.m_c;
    stretch_rotation.m_c = b;

    const double sign = parts.f < 0 ? -1 : 1;
    if (parts.k.w == 0) {
        scale = Matrix2D();
        return false;
    }
    scale.Set(sign * parts.k.x / parts.k.w, 0, 0, sign * parts.k.y / parts.k.w, 0, 0);
    if (std::fabs(scale.m_a) < 1e-8 || std::fabs(scale.m_d) < 1e-8) return false;

    const Matrix2D p = translation * rotation * scale * stretch_rotation;
    constexpr double kTolerance = 1e-8;
    return std::fabs(p.m_a - m_a) < kTolerance && std::fabs(p.m_b - m_b) < kTolerance &&
           std::fabs(p.m_c - m_c) < kTolerance && std::fabs(p.m_d - m_d) < kTolerance &&
           std::fabs(p.m_h - m_h) < kTolerance && std::fabs(p.m_v - m_v) < kTolerance;
}

bool Matrix2D::Decompose(Matrix2D& translation, Matrix2D& rotation, Matrix2D& scale,
                         Matrix2D& skew) const
{
    const bool result = DecomposePolar(translation, rotation, scale, skew);
    if (rotation.m_b == 0 && rotation.m_c == 0) {
        // A half turn on an axis is a reflection of the scale.
        if (rotation.m_a == -1) {
            // Negating the scale's matching factor keeps the product the same. An in-plane half
            // turn (-1, 0, 0, -1) passes both tests and ends up wholly in the scale.
            rotation.m_a = 1;
            scale.m_a = -scale.m_a;
            scale.m_b = -scale.m_b;
        }
        if (rotation.m_d == -1) {
            rotation.m_d = 1;
            scale.m_c = -scale.m_c;
            scale.m_d = -scale.m_d;
        }
    }
    if (scale.m_a == 0 && scale.m_d == 0) return false;
    // Move the stretch rotation in front of the scale: scale o skew(old) = skew(new) o scale.
    skew.m_b = skew.m_b * scale.m_d / scale.m_a;
    skew.m_c = skew.m_c * scale.m_a / scale.m_d;
    for (double* e : {&rotation.m_a, &rotation.m_b, &rotation.m_c, &rotation.m_d})
        if (std::fabs(*e) <= 1e-10) *e = 0;
    return result;
}

}  // namespace Common
}  // namespace mvn

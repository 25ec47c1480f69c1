#pragma once
// mvn::Common::Matrix2D: a 2-D affine transform in PDF order [a b c d h v]. A point (x, y)
// maps to (a*x + c*y + h, b*x + d*y + v). A plain value: six doubles, no virtual functions.

#include <cmath>

#include "Common/AreClose.h"

namespace mvn {
namespace Common {

class Matrix2D {
public:
    // The identity.
    constexpr Matrix2D() = default;
    constexpr Matrix2D(double a, double b, double c, double d, double h, double v)
        : m_a(a), m_b(b), m_c(c), m_d(d), m_h(h), m_v(v)
    {
    }
    constexpr Matrix2D(const Matrix2D&) = default;
    constexpr Matrix2D& operator=(const Matrix2D&) = default;

    constexpr void Set(double a, double b, double c, double d, double h, double v)
    {
        m_a = a;
        m_b = b;
        m_c = c;
        m_d = d;
        m_h = h;
        m_v = v;
    }

    static constexpr Matrix2D IdentityMatrix() { return Matrix2D(); }
    // (cos t, -sin t, sin t, cos t, 0, 0).
    static Matrix2D RotationMatrix(double angle)
    {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        return Matrix2D(c, -s, s, c, 0, 0);
    }

    // Moves the result of the transform by (dx, dy).
    constexpr void Translate(double dx, double dy)
    {
        m_h += dx;
        m_v += dy;
    }

    // this := this after M: points go through M = (a, b, c, d, h, v) first, then through the
    // old matrix.
    constexpr void Concat(double a, double b, double c, double d, double h, double v)
    {
        const double na = m_a * a + m_c * b;
        const double nb = m_b * a + m_d * b;
        const double nc = m_a * c + m_c * d;
        const double nd = m_b * c + m_d * d;
        const double nh = m_a * h + m_c * v + m_h;
        const double nv = m_b * h + m_d * v + m_v;
        m_a = na;
        m_b = nb;
        m_c = nc;
        m_d = nd;
        m_h = nh;
        m_v = nv;
    }
    constexpr Matrix2D& operator*=(const Matrix2D& m)
    {
        Concat(m.m_a, m.m_b, m.m_c, m.m_d, m.m_h, m.m_v);
        return *this;
    }
    // This matrix concatenated with m (m applied first).
    constexpr Matrix2D operator*(const Matrix2D& m) const
    {
        Matrix2D r(*this);
        r *= m;
        return r;
    }

    // Transforms the point in place.
    constexpr void Mult(double& x, double& y) const
    {
        const double nx = m_a * x + m_c * y + m_h;
        y = m_b * x + m_d * y + m_v;
        x = nx;
    }

    // The inverse transform; the identity when the determinant is exactly 0.
    constexpr Matrix2D Inverse() const
    {
        const double det = m_a * m_d - m_b * m_c;
        if (det == 0) return Matrix2D();
        return Matrix2D(m_d / det, -m_b / det, -m_c / det, m_a / det, (m_c * m_v - m_h * m_d) / det,
                        -(m_v * m_a - m_b * m_h) / det);
    }

    // Every coefficient AreClose to the identity's (so b, c, h and v must be exactly 0).
    bool IsIdentity() const
    {
        return AreClose(m_a, 1) && AreClose(m_b, 0) && AreClose(m_c, 0) && AreClose(m_d, 1) &&
               AreClose(m_h, 0) && AreClose(m_v, 0);
    }

    // Exact comparison of the six coefficients.
    constexpr bool operator!=(const Matrix2D& m) const
    {
        return m_a != m.m_a || m_b != m.m_b || m_c != m.m_c || m_d != m.m_d || m_h != m.m_h ||
               m_v != m.m_v;
    }

    // The angle in radians of the transformed unit x vector: the image of (1, 0) less the
    // image of (0, 0), which is (a, b).
    double GetRotationAngle() const { return std::atan2(m_b, m_a); }

    // How much the transform enlarges lengths, on the diagonal (1, 1) / sqrt(2). The constant
    // is the rounded decimal on purpose: results must not change with it.
    double GetExpansionFactor() const
    {
        constexpr double k = 0.707106781;
        const double x = (m_a + m_b) * k;
        const double y = (m_c + m_d) * k;
        return std::sqrt(x * x + y * y);
    }

    // The 2-D part of the rotation of the unit quaternion (x, y, z, w); no translation.
    constexpr void SetFromQuaternion(double x, double y, double z, double w)
    {
        m_a = 1 - 2 * (y * y + z * z);
        m_b = 2 * (z * w + x * y);
        m_c = 2 * (x * y - z * w);
        m_d = 1 - 2 * (x * x + z * z);
        m_h = 0;
        m_v = 0;
    }

    // Decompositions. A o B below applies B first, then A (A concatenated with B).
    //
    // DecomposeShear: this = translation o rotation o scale o shear, with the rotation taking
    // the x axis to the first column, the scale diagonal and the shear (1, 0, c, 1, 0, 0).
    // False (translation set, the others identity) when the first column is zero.
    bool DecomposeShear(Matrix2D& translation, Matrix2D& rotation, Matrix2D& scale,
                        Matrix2D& shear) const;
    // DecomposePolar: this = translation o rotation o scale o stretch_rotation through the
    // polar decomposition. False when a scale factor is below 1e-8 in magnitude or the factors
    // do not give back this matrix within 1e-8 (the outputs are filled either way).
    bool DecomposePolar(Matrix2D& translation, Matrix2D& rotation, Matrix2D& scale,
                        Matrix2D& stretch_rotation) const;
    // Decompose: this = translation o rotation o skew o scale. A half turn of the rotation on
    // an axis moves into the scale; rotation entries of magnitude 1e-10 or less become 0.
    bool Decompose(Matrix2D& translation, Matrix2D& rotation, Matrix2D& scale,
                   Matrix2D& skew) const;

    double m_a = 1;
    double m_b = 0;
    double m_c = 0;
    double m_d = 1;
    double m_h = 0;
    double m_v = 0;
};

// M x N in PDF order ("M concatenated onto N"): the matrix that applies m first, then n.
// operator* applies its argument first, so this is n * m; prefer this name wherever a matrix
// product is written in PDF order.
constexpr Matrix2D ConcatPDF(const Matrix2D& m, const Matrix2D& n) { return n * m; }

}  // namespace Common
}  // namespace mvn

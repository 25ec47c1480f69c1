/*
 * Checks a 2D affine transform and the relative comparison its identity test agrees with. The
 * expected values fix the layout: a point goes to x' = a*x + c*y + h and y' = b*x + d*y + v.
 * Products are checked both by coefficient and by sending points through them, because the order
 * of the factors is the easiest thing to get wrong. Most coefficients are compared through one
 * helper, exactly unless a test passes a tolerance for rounding.
 */
#include "Common/AreClose.h"
#include "Common/Matrix2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using mvn::Common::AreClose;
using mvn::Common::Matrix2D;

namespace {

// With the default tolerance of 0 the values must be equal, though -0 still passes for 0, which
// matters for negated or inverted zeros.
void ExpectMatrix(const Matrix2D& m, double a, double b, double c, double d, double h, double v,
                  double tolerance = 0)
{
    EXPECT_NEAR(m.m_a, a, tolerance);
    EXPECT_NEAR(m.m_b, b, tolerance);
    EXPECT_NEAR(m.m_c, c, tolerance);
    EXPECT_NEAR(m.m_d, d, tolerance);
    EXPECT_NEAR(m.m_h, h, tolerance);
    EXPECT_NEAR(m.m_v, v, tolerance);
}

struct CloseCase {
    double a;
    double b;
    bool close;
};

class AreCloseTable : public ::testing::TestWithParam<CloseCase> {};

TEST_P(AreCloseTable, OneUnitInTheLastPlaceOfTheLarger)
{
    const CloseCase& c = GetParam();
    EXPECT_EQ(AreClose(c.a, c.b), c.close) << c.a << " vs " << c.b;
    // The larger operand sets the scale, so swapping the arguments must not change the answer.
    EXPECT_EQ(AreClose(c.b, c.a), c.close) << "not symmetric";
}

// The allowed difference is relative: next to 1.0 a step of 2^-52 passes and 2^-50 fails. Next to
// 0 it shrinks with the other value, so even 1e-300 is not close to 0, while two zeros are. Equal
// infinities fail, since their difference is NaN.
INSTANTIATE_TEST_SUITE_P(
    Values, AreCloseTable,
    ::testing::Values(CloseCase{1.0, 1.0 + std::ldexp(1.0, -52), true},
                      CloseCase{1.0, 1.0 + std::ldexp(1.0, -50), false},
                      CloseCase{0.0, 1e-300, false}, CloseCase{0.0, 0.0, true},
                      CloseCase{0.0, -0.0, true}, CloseCase{1e300, 1e300, true},
                      // Just below a power of two the larger value sets the scale.
                      CloseCase{1.0 - std::ldexp(1.0, -53), 1.0, true}, CloseCase{-3.0, 3.0, false},
                      CloseCase{1e-20, 0.0, false}, CloseCase{std::nan(""), std::nan(""), false},
                      CloseCase{INFINITY, INFINITY, false}));

TEST(Matrix2D, DefaultIsIdentityAndRotationMatrixLayout)
{
    ExpectMatrix(Matrix2D(), 1, 0, 0, 1, 0, 0);
    ExpectMatrix(Matrix2D::IdentityMatrix(), 1, 0, 0, 1, 0, 0);
    const double t = 0.3;
    ExpectMatrix(Matrix2D::RotationMatrix(t), std::cos(t), -std::sin(t), std::sin(t), std::cos(t),
                 0, 0);
}

TEST(Matrix2D, ConcatenationAppliesTheArgumentFirst)
{
    const Matrix2D scale(2, 0, 0, 2, 0, 0);
    const Matrix2D translation(1, 0, 0, 1, 10, 0);
    double x = 1, y = 0;
    (scale * translation).Mult(x, y);
    // The point moves to 11 first and is then doubled to 22; the opposite product below doubles to
    // 2 and then moves to 12.
    EXPECT_EQ(x, 22);
    EXPECT_EQ(y, 0);

    x = 1, y = 0;
    (translation * scale).Mult(x, y);
    EXPECT_EQ(x, 12);

    Matrix2D m = scale;
    m *= translation;
    // The right factor's offset passes through the left one's scale, so h is 2 * 10 = 20. Concat
    // with six coefficients must give the same result as *=.
    ExpectMatrix(m, 2, 0, 0, 2, 20, 0);

    Matrix2D n = scale;
    n.Concat(1, 0, 0, 1, 10, 0);
    ExpectMatrix(n, 2, 0, 0, 2, 20, 0);
}

TEST(Matrix2D, ConcatFormulaOnAGeneralPair)
{
    // Composition must agree with transforming by the right factor, then by the left one.
    const Matrix2D left(1.5, -0.25, 0.75, 2, 3, -4);
    // No coefficient is 0 or 1 where it could hide a swapped term. By hand, (2.5, -1.75) goes
    // through right to (-8.775, 12.55) and then through left to (-0.75, 23.29375).
    const Matrix2D right(-0.5, 1.25, 0.3, 0.9, -7, 11);
    const double px = 2.5, py = -1.75;
    double x1 = px, y1 = py;
    (left * right).Mult(x1, y1);
    double x2 = px, y2 = py;
    right.Mult(x2, y2);
    left.Mult(x2, y2);
    EXPECT_NEAR(x1, x2, 1e-12);
    EXPECT_NEAR(y1, y2, 1e-12);
}

TEST(Matrix2D, TranslateActsAfterTheTransform)
{
    Matrix2D m(2, 0, 0, 3, 1, 1);
    m.Translate(5, -2);
    // The offsets are added unscaled: 1 + 5 = 6 and 1 - 2 = -1. Multiplying the translation in
    // from the right would give 11 and -5 instead.
    ExpectMatrix(m, 2, 0, 0, 3, 6, -1);
}

TEST(Matrix2D, Inverse)
{
    ExpectMatrix(Matrix2D(2, 0, 0, 2, 4, 6).Inverse(), 0.5, 0, 0, 0.5, -2, -3);
    // Singular: the identity, whatever the translation.
    ExpectMatrix(Matrix2D(1, 2, 2, 4, 0, 0).Inverse(), 1, 0, 0, 1, 0, 0);
    ExpectMatrix(Matrix2D(0, 0, 0, 0, 5, 5).Inverse(), 1, 0, 0, 1, 0, 0);

    // The determinant is 1.5 * 2 + 0.25 * 0.75 = 3.1875, so division rounds and the products need
    // a tolerance.
    const Matrix2D m(1.5, -0.25, 0.75, 2, 3, -4);
    const Matrix2D product = m * m.Inverse();
    ExpectMatrix(product, 1, 0, 0, 1, 0, 0, 1e-14);
    const Matrix2D other = m.Inverse() * m;
    ExpectMatrix(other, 1, 0, 0, 1, 0, 0, 1e-14);
}

TEST(Matrix2D, IsIdentityAndInequality)
{
    EXPECT_TRUE(Matrix2D().IsIdentity());
    // The diagonal may be off by one unit in the last place, but the other four coefficients are
    // compared with 0 and so must be exactly 0.
    EXPECT_TRUE(Matrix2D(1 + std::ldexp(1.0, -52), 0, 0, 1, 0, 0).IsIdentity());
    EXPECT_FALSE(Matrix2D(1, 0, 0, 1, 1e-30, 0).IsIdentity());
    EXPECT_FALSE(Matrix2D(1, 1e-300, 0, 1, 0, 0).IsIdentity());

    EXPECT_FALSE(Matrix2D(1, 2, 3, 4, 5, 6) != Matrix2D(1, 2, 3, 4, 5, 6));
    for (int i = 0; i < 6; ++i) {
        double c[6] = {1, 2, 3, 4, 5, 6};
        // The step is at least one unit in the last place, so the coefficient really changes. For
        // i = 0 it gives 1 + 2^-52, which IsIdentity accepts as 1, so operator!= has to be
        // stricter than that.
        c[i] += std::ldexp(c[i], -52);
        EXPECT_TRUE(Matrix2D(1, 2, 3, 4, 5, 6) != Matrix2D(c[0], c[1], c[2], c[3], c[4], c[5]))
            << "coefficient " << i;
    }
}

TEST(Matrix2D, RotationAngleOfRotationMatrixIsNegated)
{
    // The angles stay inside (-pi, pi), so the result needs no wrapping before it is compared with
    // -t.
    for (double t : {-3.0, -1.5, -0.5, 0.0, 0.25, 1.0, 2.0, 3.1}) {
        EXPECT_NEAR(Matrix2D::RotationMatrix(t).GetRotationAngle(), -t, 1e-12) << t;
    }
    // Translation does not change the angle; scaling neither.
    EXPECT_NEAR(Matrix2D(0, 3, -3, 0, 1e6, -1e6).GetRotationAngle(), std::numbers::pi / 2, 1e-15);
}

TEST(Matrix2D, ExpansionFactorUsesTheRoundedConstant)
{
    const double k = 0.707106781;
    EXPECT_DOUBLE_EQ(Matrix2D().GetExpansionFactor(), std::sqrt(2 * k * k));
    EXPECT_DOUBLE_EQ(Matrix2D(2, 0, 0, 2, 9, 9).GetExpansionFactor(), std::sqrt(8 * k * k));
    EXPECT_NE(Matrix2D().GetExpansionFactor(), 1.0);
    const Matrix2D m(1, 2, 3, 4, 0, 0);
    // The sums run over (a, b) and (c, d): (1 + 2)^2 = 9 and (3 + 4)^2 = 49. Pairing a with c and
    // b with d would give 16 + 36 instead.
    EXPECT_DOUBLE_EQ(m.GetExpansionFactor(), std::sqrt(9 * k * k + 49 * k * k));
}

TEST(Matrix2D, SetFromQuaternion)
{
    // Starting from nines shows that all six coefficients are overwritten, the translation
    // included. The arguments come in the order x, y, z, w, so (0, 0, 0, 1) is no turn.
    Matrix2D m(9, 9, 9, 9, 9, 9);
    m.SetFromQuaternion(0, 0, 0, 1);
    ExpectMatrix(m, 1, 0, 0, 1, 0, 0);
    // A turn by t about z is (0, 0, sin t/2, cos t/2): a point on x goes to (cos t, sin t).
    const double t = 0.7;
    m.SetFromQuaternion(0, 0, std::sin(t / 2), std::cos(t / 2));
    ExpectMatrix(m, std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0, 1e-15);
    // A half turn about x flips y.
    m.SetFromQuaternion(1, 0, 0, 0);
    ExpectMatrix(m, 1, 0, 0, -1, 0, 0);
}

// ConcatPDF(M, N) is "M x N" in PDF order: points go through M first.
TEST(Matrix2D, ConcatPDFAppliesItsFirstArgumentFirst)
{
    const Matrix2D scale(2, 0, 0, 2, 0, 0);
    const Matrix2D move(1, 0, 0, 1, 10, 0);
    double x = 1, y = 1;
    // The order is the reverse of operator*, where the right factor acts first.
    mvn::Common::ConcatPDF(scale, move).Mult(x, y);
    EXPECT_EQ(x, 12);  // scaled to (2, 2), then moved
    EXPECT_EQ(y, 2);
    x = 1, y = 1;
    mvn::Common::ConcatPDF(move, scale).Mult(x, y);
    EXPECT_EQ(x, 22);  // moved to (11, 1), then scaled
    EXPECT_EQ(y, 2);
}

}  // namespace

/*
 * Checks the ways of splitting an affine matrix into simple factors, mainly by multiplying the
 * factors back and comparing the product with the input. Small helpers build rotations, scales,
 * skews and moves and test the form of a factor; tables, fixed examples and seeded random matrices
 * supply the input. The order of the factors matters: DecomposeShear and DecomposePolar return
 * them in the order of the product, while for Decompose the fourth result is multiplied before the
 * third. Input that can't be split gives false, with the translation still set. The last test
 * rebuilds a 3-D matrix from quaternions and stretch factors.
 */
#include "Common/DecomposeAffine.h"
#include "Common/Matrix2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>

using mvn::Common::Matrix2D;

namespace mvn::Common {
// Readable failure output for the tables below.
void PrintTo(const Matrix2D& m, std::ostream* os)
{
    *os << "(" << m.m_a << ", " << m.m_b << ", " << m.m_c << ", " << m.m_d << ", " << m.m_h << ", "
        << m.m_v << ")";
}
}  // namespace mvn::Common

namespace {

constexpr double kPi = std::numbers::pi;

::testing::AssertionResult Near(const Matrix2D& got, const Matrix2D& want, double tolerance)
{
    const double g[6] = {got.m_a, got.m_b, got.m_c, got.m_d, got.m_h, got.m_v};
    const double w[6] = {want.m_a, want.m_b, want.m_c, want.m_d, want.m_h, want.m_v};
    for (int i = 0; i < 6; ++i) {
        // Written as a negated <= so that a NaN, which fails the comparison, counts as a
        // difference. A tolerance of 0 asks for equal values.
        if (!(std::fabs(g[i] - w[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << ::testing::PrintToString(got) << " differs from "
                   << ::testing::PrintToString(want) << " in coefficient " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// Linear map in column-vector terms, composed as in PDF: the right factor acts first.
Matrix2D Rotation(double t)
{
    // The first two arguments are the image of (1, 0): t = kPi / 2 gives about (0, 1, -1, 0),
    // which turns (1, 0) into (0, 1).
    return Matrix2D(std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0);
}
Matrix2D Scale(double sx, double sy) { return Matrix2D(sx, 0, 0, sy, 0, 0); }
// Maps (x, y) to (x + k * y, y). Its determinant is 1, so a skew can't carry a reflection.
Matrix2D Skew(double k) { return Matrix2D(1, 0, k, 1, 0, 0); }
Matrix2D Move(double h, double v) { return Matrix2D(1, 0, 0, 1, h, v); }

// Orthonormal columns, no translation: a rotation, or a reflection when det < 0.
bool IsOrthogonal(const Matrix2D& r, double tolerance)
{
    return std::fabs(r.m_a * r.m_a + r.m_b * r.m_b - 1) < tolerance &&
           std::fabs(r.m_c * r.m_c + r.m_d * r.m_d - 1) < tolerance &&
           std::fabs(r.m_a * r.m_c + r.m_b * r.m_d) < tolerance && r.m_h == 0 && r.m_v == 0;
}

bool IsRotation(const Matrix2D& r, double tolerance)
{
    // The determinant tells a rotation from a reflection: Matrix2D(0, 1, 1, 0, 0, 0) has
    // orthonormal columns but determinant -1 and is refused.
    return IsOrthogonal(r, tolerance) && std::fabs(r.m_a * r.m_d - r.m_b * r.m_c - 1) < tolerance;
}

double Det(const Matrix2D& m) { return m.m_a * m.m_d - m.m_b * m.m_c; }

// --- DecomposeShear ---------------------------------------------------------------------

TEST(DecomposeShear, AxisAlignedScale)
{
    Matrix2D t, r, s, h;
    ASSERT_TRUE(Matrix2D(2, 0, 0, 3, 5, 7).DecomposeShear(t, r, s, h));
    EXPECT_TRUE(Near(t, Move(5, 7), 0));
    EXPECT_TRUE(Near(r, Matrix2D(), 0));
    EXPECT_TRUE(Near(s, Scale(2, 3), 0));
    EXPECT_TRUE(Near(h, Matrix2D(), 0));
}

TEST(DecomposeShear, ZeroFirstColumnFails)
{
    // The sevens make sure that the identities checked below were written by the failing call and
    // are not left over from construction.
    Matrix2D t, r(7, 7, 7, 7, 7, 7), s(7, 7, 7, 7, 7, 7), h(7, 7, 7, 7, 7, 7);
    // The rotation is taken from the direction of the first column, and (0, 0) has none.
    EXPECT_FALSE(Matrix2D(0, 0, 3, 4, 1, 2).DecomposeShear(t, r, s, h));
    EXPECT_TRUE(Near(t, Move(1, 2), 0));
    EXPECT_TRUE(Near(r, Matrix2D(), 0));
    EXPECT_TRUE(Near(s, Matrix2D(), 0));
    EXPECT_TRUE(Near(h, Matrix2D(), 0));
}

TEST(DecomposeShear, ShearCoefficientOfAColumnSkew)
{
    // det = 2 and r^2 = 1: (a c + b d) / r^2 = 1; a coefficient scaled by det / r^2 (2)
    // would not give the matrix back.
    Matrix2D t, r, s, h;
    // Scale(1, 2) * Skew(1) has the columns (1, 0) and (1, 2), which is the input, so the rotation
    // is the identity.
    ASSERT_TRUE(Matrix2D(1, 0, 1, 2, 0, 0).DecomposeShear(t, r, s, h));
    EXPECT_TRUE(Near(h, Skew(1), 1e-15));
    EXPECT_TRUE(Near(s, Scale(1, 2), 1e-15));
}

class DecomposeShearTable : public ::testing::TestWithParam<Matrix2D> {};

TEST_P(DecomposeShearTable, RotationScaleShearGiveBackTheMatrix)
{
    const Matrix2D m = GetParam();
    Matrix2D t, r, s, h;
    // A zero determinant is no failure here as long as the first column is not zero: Matrix2D(1,
    // 2, 2, 4, 0, 0) is in this table, yet DecomposePolar and Decompose must refuse it.
    ASSERT_TRUE(m.DecomposeShear(t, r, s, h));
    // With the determinants of r and h both 1, a reflection in the matrix has to show as a
    // negative scale in s.
    EXPECT_TRUE(IsRotation(r, 1e-12));
    EXPECT_EQ(s.m_b, 0);
    EXPECT_EQ(s.m_c, 0);
    EXPECT_EQ(h.m_a, 1);
    EXPECT_EQ(h.m_b, 0);
    EXPECT_EQ(h.m_d, 1);
    EXPECT_TRUE(Near(t * r * s * h, m, 1e-8));
    // Text extraction takes scale o shear as the linear part with the rotation taken out.
    Matrix2D linear = m;
    // Without this the product below would contain the translation turned by r.Inverse(), while s
    // * h has none.
    linear.m_h = linear.m_v = 0;
    EXPECT_TRUE(Near(r.Inverse() * linear, s * h, 1e-8));
}

// The right factor acts first, so Move(3, -3) at the end of a product is turned, scaled and skewed
// as well; the resulting translation is not (3, -3).
INSTANTIATE_TEST_SUITE_P(
    Skewed, DecomposeShearTable,
    ::testing::Values(Matrix2D(1, 0, 1, 2, 0, 0), Matrix2D(2, 0, 0.5, 1, 3, 4),
                      Matrix2D(1, 0.5, 0, 1, 0, 0), Matrix2D(3, -1, 2, 5, -10, 20),
                      Matrix2D(0, 2, -3, 1, 0, 0), Matrix2D(-1, 0, 0.3, 1, 0, 0),
                      Matrix2D(1, 2, 3, 4, 5, 6), Matrix2D(0.001, 0.002, 0.5, -0.25, 0, 0),
                      Matrix2D(12, 0, 4, 12, 100, 700), Matrix2D(1, 2, 2, 4, 0, 0),
                      Rotation(0.4) * Scale(2, 0.5) * Skew(0.7),
                      Rotation(-2.5) * Scale(-3, 7) * Skew(-1.25) * Move(3, -3),
                      Scale(2550, 3300) * Skew(0.1)));

// --- DecomposePolar and Decompose ---------------------------------------------------------

class DecomposeTable : public ::testing::TestWithParam<Matrix2D> {};

TEST_P(DecomposeTable, PolarFactorsGiveBackTheMatrix)
{
    const Matrix2D m = GetParam();
    Matrix2D t, r, k, u;
    ASSERT_TRUE(m.DecomposePolar(t, r, k, u));
    EXPECT_TRUE(Near(t, Move(m.m_h, m.m_v), 0));
    // The rotation carries the reflection of a matrix with a negative determinant.
    EXPECT_TRUE(IsOrthogonal(r, 1e-9));
    // Positive when both determinants have the same sign: for Matrix2D(2, 0, 0, -3, 0, 0) it is -1
    // * -6 = 6. A singular matrix would give 0 and fail, so this table must not hold one.
    EXPECT_GT(Det(r) * Det(m), 0);
    EXPECT_TRUE(IsRotation(u, 1e-9));
    EXPECT_EQ(k.m_b, 0);
    EXPECT_EQ(k.m_c, 0);
    // Read from the right: a turn by u, a stretch along the axes by k, then r and the translation.
    EXPECT_TRUE(Near(t * r * k * u, m, 1e-8));
}

TEST_P(DecomposeTable, FactorsGiveBackTheMatrix)
{
    const Matrix2D m = GetParam();
    Matrix2D t, r, k, w;
    ASSERT_TRUE(m.Decompose(t, r, k, w));
    EXPECT_TRUE(Near(t, Move(m.m_h, m.m_v), 0));
    EXPECT_TRUE(IsOrthogonal(r, 1e-9));
    // For a negative determinant r may be a reflection or the sign may sit in the scale, so just
    // orthogonality is asked for above.
    if (Det(m) > 0) {
        EXPECT_TRUE(IsRotation(r, 1e-9));
    }
    // w stands before k although it is the last result: the scale acts first, then w, then the
    // rotation.
    EXPECT_TRUE(Near(t * r * w * k, m, 1e-8));
    // Rounding noise, such as the 6e-17 that std::cos gives for a quarter turn, must have been
    // replaced by an exact zero.
    for (double e : {r.m_a, r.m_b, r.m_c, r.m_d}) EXPECT_TRUE(e == 0 || std::fabs(e) > 1e-10);
}

// Both tests of the fixture run on these matrices. Equal stretches, as in Scale(3, 3), leave the
// stretch directions undetermined, which is why the tests compare products and not single factors.
INSTANTIATE_TEST_SUITE_P(
    Matrices, DecomposeTable,
    ::testing::Values(
        // rotations
        Matrix2D(), Matrix2D(0, 1, -1, 0, 0, 0), Matrix2D(0, -1, 1, 0, 0, 0),
        Matrix2D(-1, 0, 0, -1, 0, 0), Rotation(0.3), Rotation(-2.9),
        Rotation(kPi / 4) * Scale(3, 3),
        // scales and reflections
        Matrix2D(2, 0, 0, 3, 5, 7), Matrix2D(1, 0, 0, 2, 0, 0), Matrix2D(2, 0, 0, 1, 0, 0),
        Matrix2D(-2, 0, 0, 3, 0, 0), Matrix2D(2, 0, 0, -3, 0, 0), Matrix2D(-1, 0, 0, 1, 0, 0),
        Matrix2D(0, 1, 1, 0, 0, 0), Matrix2D(0.01, 0, 0, 0.02, 0, 0),
        Matrix2D(2550, 0, 0, -3300, 0, 3300), Matrix2D(0, -612, 792, 0, 10, 20),
        // shears and mixtures
        Matrix2D(1, 0, 1, 1, 0, 0), Matrix2D(1, 0, 1, 2, 0, 0), Matrix2D(1, 0.5, 0, 1, 0, 0),
        Matrix2D(1, 2, 3, 4, 5, 6), Matrix2D(3, -1, 2, 5, -10, 20),
        Rotation(0.5) * Scale(1, 2) * Rotation(-0.9),
        Rotation(0.4) * Scale(2, 0.5) * Skew(0.7) * Move(3, 4),
        Rotation(-2.5) * Scale(-3, 7) * Skew(-1.25), Rotation(1.2) * Scale(1, -1)));

TEST(Decompose, SimpleFactorsAreTheExpectedOnes)
{
    Matrix2D t, r, k, w;
    ASSERT_TRUE(Matrix2D(2, 0, 0, 3, 5, 7).Decompose(t, r, k, w));
    EXPECT_TRUE(Near(r, Matrix2D(), 1e-12));
    EXPECT_TRUE(Near(k, Scale(2, 3), 1e-12));
    EXPECT_TRUE(Near(w, Matrix2D(), 1e-12));

    // A mirrored axis moves into the scale.
    ASSERT_TRUE(Matrix2D(-2, 0, 0, 3, 0, 0).Decompose(t, r, k, w));
    EXPECT_TRUE(Near(r, Matrix2D(), 1e-12));
    // The determinant is -6, yet the rotation stays the identity and the minus sign is kept on the
    // x scale.
    EXPECT_TRUE(Near(k, Scale(-2, 3), 1e-12));

    // A turn of a quarter: the rotation keeps exact zeros, the scale stays 1.
    ASSERT_TRUE(Matrix2D(0, 1, -1, 0, 0, 0).Decompose(t, r, k, w));
    EXPECT_TRUE(Near(r, Matrix2D(0, 1, -1, 0, 0, 0), 1e-12));
    EXPECT_EQ(r.m_a, 0);
    EXPECT_EQ(r.m_d, 0);
    EXPECT_TRUE(Near(k, Matrix2D(), 1e-12));

    // Scale then rotate: the image scales read from the scale factor.
    ASSERT_TRUE((Rotation(kPi / 6) * Scale(2, 3)).Decompose(t, r, k, w));
    EXPECT_TRUE(Near(r, Rotation(kPi / 6), 1e-9));
    EXPECT_TRUE(Near(k, Scale(2, 3), 1e-9));
}

TEST(Decompose, ManyRandomMatrices)
{
    // The fixed seed repeats the same sequence of engine values on each run, so a failure can be
    // reproduced.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> coefficient(-10, 10);
    int tried = 0;
    while (tried < 2000) {
        const Matrix2D m(coefficient(random), coefficient(random), coefficient(random),
                         coefficient(random), coefficient(random), coefficient(random));
        // Nearly singular matrices are left out before they are counted, so the loop still tests
        // 2000 matrices.
        if (std::fabs(Det(m)) < 1e-2) continue;
        ++tried;
        Matrix2D t, r, s, x;
        // ASSERT ends the test at the first failure, so one error is not reported for thousands of
        // matrices; the message prints the matrix.
        ASSERT_TRUE(m.DecomposeShear(t, r, s, x)) << ::testing::PrintToString(m);
        ASSERT_TRUE(Near(t * r * s * x, m, 1e-8));
        ASSERT_TRUE(m.DecomposePolar(t, r, s, x)) << ::testing::PrintToString(m);
        ASSERT_TRUE(Near(t * r * s * x, m, 1e-8));
        ASSERT_TRUE(m.Decompose(t, r, s, x)) << ::testing::PrintToString(m);
        // Here s is the scale and x the fourth result, so they swap places compared with the two
        // products above.
        ASSERT_TRUE(Near(t * r * x * s, m, 1e-8));
    }
}

struct FailCase {
    Matrix2D m;
    bool polar;  // DecomposePolar, else Decompose
};

class DecomposeFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(DecomposeFails, ReturnsFalse)
{
    Matrix2D t, r, k, w;
    const FailCase& c = GetParam();
    EXPECT_FALSE(c.polar ? c.m.DecomposePolar(t, r, k, w) : c.m.Decompose(t, r, k, w));
    // The translation must be set even when the call fails: the zero matrix with (3, 4) still
    // gives Move(3, 4).
    EXPECT_TRUE(Near(t, Move(c.m.m_h, c.m.m_v), 0));
}

// The limit lies above exact zero: a determinant of 1e-9 is refused too. Matrix2D(1, 2, 2, 4, 0,
// 0) has no zero entry in its linear part, but 1 * 4 - 2 * 2 = 0.
INSTANTIATE_TEST_SUITE_P(Degenerate, DecomposeFails,
                         ::testing::Values(FailCase{Matrix2D(1, 0, 0, 1e-9, 0, 0), true},
                                           FailCase{Matrix2D(1, 0, 0, 1e-9, 0, 0), false},
                                           FailCase{Matrix2D(0, 0, 0, 0, 0, 0), true},
                                           FailCase{Matrix2D(0, 0, 0, 0, 3, 4), false},
                                           FailCase{Matrix2D(1, 2, 2, 4, 0, 0), true},
                                           FailCase{Matrix2D(1, 2, 2, 4, 0, 0), false},
                                           FailCase{Matrix2D(0, 0, 0, 5, 0, 0), false},
                                           FailCase{Matrix2D(3, 0, 0, 0, 0, 0), false}));

TEST(DecomposeAffine, ThreeDimensionalFactorsGiveBackTheMatrix)
{
    // A = T F R U K transpose(U) on a full 3-D matrix with a negative determinant and two equal
    // stretch factors.
    const double a[4][4] = {{0, 2, 0, 1}, {2, 0, 0, 2}, {0, 0, 5, 3}, {0, 0, 0, 1}};
    mvn::Common::AffineParts p;
    mvn::Common::DecomposeAffine(a, p);
    // The determinant of the upper 3x3 part is -2 * (2 * 5) = -20. Quaternions describe rotations
    // without reflection, so the sign has to come out in f.
    EXPECT_EQ(p.f, -1);
    EXPECT_EQ(p.t.x, 1);
    EXPECT_EQ(p.t.y, 2);
    EXPECT_EQ(p.t.z, 3);
    EXPECT_EQ(p.k.w, 1);
    // Expects a unit quaternion and fills a matrix for column vectors: x = y = 0 and z = w =
    // sqrt(0.5) give the rows (0, -1, 0), (1, 0, 0), (0, 0, 1), a quarter turn about z.
    auto rot = [](const mvn::Common::Quaternion& q, double m[3][3]) {
        const double x = q.x, y = q.y, z = q.z, w = q.w;
        const double rows[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[i][j] = rows[i][j];
    };
    double r[3][3], u[3][3];
    rot(p.q, r);
    rot(p.u, u);
    // The stretch factors along the axes that u describes. Two of them are equal, so u is not
    // unique and just the whole product can be compared.
    const double k[3] = {p.k.x, p.k.y, p.k.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // (R U K U^T)[i][j]
            double sum = 0;
            for (int l = 0; l < 3; ++l) {
                double ruk = 0;
                // Sums up (R U)[i][l]. The next line multiplies it by the diagonal entry k[l] and
                // by u[j][l], which is transpose(U)[l][j].
                for (int n = 0; n < 3; ++n) ruk += r[i][n] * u[n][l];
                sum += ruk * k[l] * u[j][l];
            }
            // The factor f puts the reflection back: for i = 0 and j = 1 the sum has to be -2, and
            // -1 * -2 = 2 is the entry of a.
            EXPECT_NEAR(p.f * sum, a[i][j], 1e-9) << i << "," << j;
        }
}

}  // namespace

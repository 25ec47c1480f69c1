#include "Common/DecomposeAffine.h"

#include <cmath>

namespace mvn {
namespace Common {

namespace {

struct Vec3 {
    double v[3];
};

struct Mat3 {
    double m[3][3];

    static Mat3 Identity()
    {
        Mat3 r{};
        r.m[0][0] = r.m[1][1] = r.m[2][2] = 1;
        return r;
    }
    Vec3 Col(int j) const { return {{m[0][j], m[1][j], m[2][j]}}; }
    void SetCol(int j, const Vec3& c)
    {
        for (int i = 0; i < 3; ++i) m[i][j] = c.v[i];
    }
};

double Dot(const Vec3& a, const Vec3& b)
{
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
             a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

Vec3 Scaled(const Vec3& a, double s) { return {{a.v[0] * s, a.v[1] * s, a.v[2] * s}}; }

Vec3 Row(const Mat3& a, int i) { return {{a.m[i][0], a.m[i][1], a.m[i][2]}}; }

Mat3 Multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

Mat3 Transposed(const Mat3& a)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[j][i];
    return r;
}

Vec3 Apply(const Mat3& a, const Vec3& x)
{
    return {{Dot(Row(a, 0), x), Dot(Row(a, 1), x), Dot(Row(a, 2), x)}};
}

// The cofactor matrix: row i is the cross product of rows i+1 and i+2 (cyclically), so that
// the inverse transpose is the cofactor matrix over the determinant. Zero blocks of the input
// stay exactly zero.
Mat3 Cofactors(const Mat3& a)
{
    Mat3 c{};
    for (int i = 0; i < 3; ++i) {
        const Vec3 r = Cross(Row(a, (i + 1) % 3), Row(a, (i + 2) % 3));
        for (int j = 0; j < 3; ++j) c.m[i][j] = r.v[j];
    }
    return c;
}

double Determinant(const Mat3& a) { return Dot(Row(a, 0), Cross(Row(a, 1), Row(a, 2))); }

// Largest column sum of magnitudes.
double NormOne(const Mat3& a)
{
    double best = 0;
    for (int j = 0; j < 3; ++j) {
        const double s = std::fabs(a.m[0][j]) + std::fabs(a.m[1][j]) + std::fabs(a.m[2][j]);
        if (s > best) best = s;
    }
    return best;
}

// Largest row sum of magnitudes.
double NormInf(const Mat3& a)
{
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        const double s = std::fabs(a.m[i][0]) + std::fabs(a.m[i][1]) + std::fabs(a.m[i][2]);
        if (s > best) best = s;
    }
    return best;
}

// Eigen-decomposition of a symmetric matrix by cyclic Jacobi rotations (at most 20 sweeps):
// a = v * diag(k) * transpose(v), v a rotation whose columns are the eigenvectors. Off-diagonal
// entries that are exactly zero are never rotated, so an untouched axis stays untouched.
void SpectralDecompose(Mat3 a, Mat3& v, double k[3])
{
    static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    v = Mat3::Identity();
    for (int sweep = 0; sweep < 20; ++sweep) {
        if (a.m[0][1] == 0 && a.m[0][2] == 0 && a.m[1][2] == 0) break;
        for (const auto& pair : kPairs) {
            const int p = pair[0];
            const int q = pair[1];
            if (a.m[p][q] == 0) continue;
            const double theta = (a.m[q][q] - a.m[p][p]) / (2 * a.m[p][q]);
            double t = 1 / (std::fabs(theta) + std::sqrt(theta * theta + 1));
            if (theta < 0) t = -t;
            const double c = 1 / std::sqrt(t * t + 1);
            const double s = t * c;
            // j: the rotation in the (p, q) plane that zeroes a[p][q] in transpose(j) * a * j.
            Mat3 j = Mat3::Identity();
            j.m[p][p] = c;
            j.m[q][q] = c;
            j.m[p][q] = s;
            j.m[q][p] = -s;
            a = Multiply(Transposed(j), Multiply(a, j));
            a.m[p][q] = a.m[q][p] = 0;
            for (int r = 0; r < 3; ++r)
                for (int col = r + 1; col < 3; ++col)
                    a.m[r][col] = a.m[col][r] = 0.5 * (a.m[r][col] + a.m[col][r]);
            v = Multiply(v, j);
        }
    }
    for (int i = 0; i < 3; ++i) k[i] = a.m[i][i];
}

// A unit vector perpendicular to the unit vector w.
Vec3 AnyPerpendicular(const Vec3& w)
{
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(w.v[i]) < std::fabs(w.v[axis])) axis = i;
    Vec3 e{{0, 0, 0}};
    e.v[axis] = 1;
    Vec3 r = e;
    const double d = Dot(e, w);
    for (int i = 0; i < 3; ++i) r.v[i] -= d * w.v[i];
    return Scaled(r, 1 / std::sqrt(Dot(r, r)));
}

// A rotation q with m = q * s for s symmetric, when m is singular (the factor is not unique):
// built from the singular vectors of m, completed to a right-handed frame.
Mat3 SingularOrthogonalFactor(const Mat3& m)
{
    Mat3 v;
    double lambda[3];
    SpectralDecompose(Multiply(Transposed(m), m), v, lambda);
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (lambda[order[j]] > lambda[order[i]]) {
                const int t = order[i];
                order[i] = order[j];
                order[j] = t;
            }
    const Vec3 v1 = v.Col(order[0]);
    const Vec3 v2 = v.Col(order[1]);
    const Vec3 v3 = v.Col(order[2]);
    Vec3 w1 = Apply(m, v1);
    const double n1 = std::sqrt(Dot(w1, w1));
    if (!(n1 > 0)) return Mat3::Identity();  // rank 0: any rotation will do
    w1 = Scaled(w1, 1 / n1);
    Vec3 w2 = Apply(m, v2);
    const double d = Dot(w1, w2);
    for (int i = 0; i < 3; ++i) w2.v[i] -= d * w1.v[i];
    const double n2 = std::sqrt(Dot(w2, w2));
    w2 = n2 > n1 * 1e-12 ? Scaled(w2, 1 / n2) : AnyPerpendicular(w1);
    Vec3 w3 = Cross(w1, w2);
    // q maps v_i to w_i; the third pair belongs to a zero singular value, so its sign is free
    // and is chosen to make q a rotation.
    Mat3 q{};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                q.m[i][j] = w1.v[i] * v1.v[j] + w2.v[i] * v2.v[j] + w3.v[i] * v3.v[j];
        if (Determinant(q) > 0) break;
        w3 = Scaled(w3, -1);
    }
    return q;
}

// Polar decomposition m = q * s with q orthogonal and s symmetric positive semi-definite, by
// the scaled Newton iteration q <- (g * q + inverse_transpose(q) / g) / 2 until the change is
// below 1e-6 of the norm. Returns the determinant of the last iterate (its sign is that of m;
// 0 when m is singular, in which case q is a rotation).
double PolarDecompose(const Mat3& m, Mat3& q, Mat3& s)
{
    constexpr double kTolerance = 1.0e-6;
    Mat3 x = m;
    double x_one = NormOne(x);
    double x_inf = NormInf(x);
    double det = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
        const Mat3 cof = Cofactors(x);
        det = Dot(Row(x, 0), Row(cof, 0));
        if (det == 0) {
            x = SingularOrthogonalFactor(m);
            break;
        }
        const double gamma =
            std::sqrt(std::sqrt((NormOne(cof) * NormInf(cof)) / (x_one * x_inf)) / std::fabs(det));
        const double g1 = gamma * 0.5;
        const double g2 = 0.5 / (gamma * det);
        Mat3 change{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double next = g1 * x.m[i][j] + g2 * cof.m[i][j];
                change.m[i][j] = x.m[i][j] - next;
                x.m[i][j] = next;
            }
        x_one = NormOne(x);
        x_inf = NormInf(x);
        if (!(NormOne(change) > x_one * kTolerance)) break;
    }
    q = x;
    s = Multiply(Transposed(q), m);
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) s.m[i][j] = s.m[j][i] = 0.5 * (s.m[i][j] + s.m[j][i]);
    return det;
}

Quaternion QuaternionFromRotation(const Mat3& r)
{
    Quaternion q;
    const double trace = r.m[0][0] + r.m[1][1] + r.m[2][2];
    if (trace >= 0) {
        double s = std::sqrt(trace + 1);  // 2w
        q.w = 0.5 * s;
        s = 0.5 / s;
        q.x = (r.m[2][1] - r.m[1][2]) * s;
        q.y = (r.m[0][2] - r.m[2][0]) * s;
        q.z = (r.m[1][0] - r.m[0][1]) * s;
        return q;
    }
    // Work from the largest diagonal entry for accuracy.
    int i = 0;
    if (r.m[1][1] > r.m[0][0]) i = 1;
    if (r.m[2][2] > r.m[i][i]) i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    double s = std::sqrt(r.m[i][i] - r.m[j][j] - r.m[k][k] + 1);  // twice component i
    double c[3];
    c[i] = 0.5 * s;
    s = 0.5 / s;
    c[j] = (r.m[j][i] + r.m[i][j]) * s;
    c[k] = (r.m[k][i] + r.m[i][k]) * s;
    q.w = (r.m[k][j] - r.m[j][k]) * s;
    q.x = c[0];
    q.y = c[1];
    q.z = c[2];
    return q;
}

// Among the stretch rotations u' with u' * diag(k') * transpose(u') = u * diag(k) *
// transpose(u), picks the one closest to the identity (largest trace), permuting k to match.
// Distinct factors allow the 24 signed axis permutations; two equal factors allow any turn
// in their plane; three equal factors allow any rotation at all.
void ChooseStretchAxes(Mat3& u, double k[3])
{
    if (k[0] == k[1] && k[1] == k[2]) {
        u = Mat3::Identity();
        return;
    }
    int unique = -1;
    if (k[0] == k[1])
        unique = 2;
    else if (k[0] == k[2])
        unique = 1;
    else if (k[1] == k[2])
        unique = 0;

    if (unique < 0) {
        static const int kPermutations[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                                {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        // Column j of the result is sign_j times column perm[j] of u.
        double best = -4;
        int best_p = 0;
        int best_signs = 0;
        for (int p = 0; p < 6; ++p) {
            const bool odd = p >= 3;
            for (int signs = 0; signs < 8; ++signs) {
                const int negatives = (signs & 1) + ((signs >> 1) & 1) + ((signs >> 2) & 1);
                if (((negatives & 1) != 0) != odd) continue;  // keep it a rotation
                double trace = 0;
                for (int j = 0; j < 3; ++j) {
                    const double sign = (signs >> j) & 1 ? -1 : 1;
                    trace += sign * u.m[j][kPermutations[p][j]];
                }
                if (trace > best) {
                    best = trace;
                    best_p = p;
                    best_signs = signs;
                }
            }
        }
        const Mat3 old = u;
        const double old_k[3] = {k[0], k[1], k[2]};
        for (int j = 0; j < 3; ++j) {
            const int from = kPermutations[best_p][j];
            const double sign = (best_signs >> j) & 1 ? -1 : 1;
            u.SetCol(j, Scaled(old.Col(from), sign));
            k[j] = old_k[from];
        }
        return;
    }

    // Two equal factors: the unique axis goes to some axis t with a sign; the two others span
    // its perpendicular plane, turned by the angle that maximises the trace.
    const int pair_first = (unique + 1) % 3;
    const Vec3 unique_axis = u.Col(unique);
    const double k_unique = k[unique];
    const double k_pair = k[pair_first];
    double best = -4;
    Mat3 best_u = u;
    int best_t = unique;
    for (int t = 0; t < 3; ++t) {
        for (int sign = 1; sign >= -1; sign -= 2) {
            const Vec3 n = Scaled(unique_axis, sign);
            const Vec3 e1 = u.Col(pair_first);
            const Vec3 e2 = Cross(n, e1);  // e1 x e2 = n
            const int a = (t + 1) % 3;
            const int b = (t + 2) % 3;
            const double ca = e1.v[a] + e2.v[b];
            const double cb = e2.v[a] - e1.v[b];
            const double trace = n.v[t] + std::sqrt(ca * ca + cb * cb);
            if (trace > best) {
                best = trace;
                best_t = t;
                const double phi = std::atan2(cb, ca);
                const double c = std::cos(phi);
                const double s = std::sin(phi);
                best_u.SetCol(t, n);
                best_u.SetCol(a, {{c * e1.v[0] + s * e2.v[0], c * e1.v[1] + s * e2.v[1],
                                   c * e1.v[2] + s * e2.v[2]}});
                best_u.SetCol(b, {{c * e2.v[0] - s * e1.v[0], c * e2.v[1] - s * e1.v[1],
                                   c * e2.v[2] - s * e1.v[2]}});
            }
        }
    }
    u = best_u;
    for (int j = 0; j < 3; ++j) k[j] = j == best_t ? k_unique : k_pair;
}

}  // namespace

void DecomposeAffine(const double a[4][4], AffineParts& parts)
{
    parts.t = Quaternion{a[0][3], a[1][3], a[2][3], 0};
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = a[i][j];

    Mat3 q;
    Mat3 s;
    const double det = PolarDecompose(m, q, s);
    if (det < 0) {
        for (auto& row : q.m)
            for (double& e : row) e = -e;
        parts.f = -1;
    } else {
        parts.f = 1;
    }
    parts.q = QuaternionFromRotation(q);

    Mat3 u;
    double k[3];
    SpectralDecompose(s, u, k);
    ChooseStretchAxes(u, k);
    parts.u = QuaternionFromRotation(u);
    parts.k = Quaternion{k[0], k[1], k[2], 1};
}

}  // namespace Common
}  // namespace mvn

#include "Common/ExactCrossing.h"

#include "Common/Matrix2D.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace mvn {
namespace Common {

namespace {

// A sum of doubles held exactly: components of increasing magnitude that do not overlap
// (Shewchuk, "Adaptive Precision Floating-Point Arithmetic and Fast Robust Geometric
// Predicates", 1997). The values here lie within 2^-1074 to about 2^410 (larger ones are
// scaled down first), so that no sum or product overflows; a compressed expansion then has a
// handful of components, never more than about 29 (that exponent range over the 53 bits of
// one), and one not yet compressed at most three times that.
struct Expansion {
    static constexpr int kCapacity = 128;
    double c[kCapacity];
    int n = 0;
};

void Copy(const Expansion& from, Expansion& to)
{
    to.n = from.n;
    std::copy(from.c, from.c + from.n, to.c);
}

// Values whose binary exponent lies beyond this are scaled towards 1 before they are combined.
constexpr int kMaxPlainExponent = 400;

// The power of two the values are divided by: 0 unless their largest exponent k is far out
// (INT_MIN: all of them zero).
int ShiftFor(int k)
{
    return k != INT_MIN && (k > kMaxPlainExponent || k < -kMaxPlainExponent) ? k : 0;
}

// s + e == a + b exactly.
inline void TwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bv = s - a;
    e = (a - (s - bv)) + (b - bv);
}

// The same when |a| >= |b| or a is 0.
inline void FastTwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    e = b - (s - a);
}

// p + e == a * b exactly (but for a part below the smallest double).
inline void TwoProduct(double a, double b, double& p, double& e)
{
    p = a * b;
    e = std::fma(a, b, -p);
}

// e += b.
void Grow(Expansion& e, double b)
{
    double q = b;
    int k = 0;
    for (int i = 0; i < e.n; ++i) {
        double s;
        double h;
        TwoSum(q, e.c[i], s, h);
        q = s;
        if (h != 0) e.c[k++] = h;
    }
    if (q != 0 || k == 0) e.c[k++] = q;
    e.n = k;
}

// The same value in as few components as it takes.
void Compress(Expansion& e)
{
    if (e.n <= 1) return;
    int bottom = e.n - 1;
    double q = e.c[bottom];
    for (int i = e.n - 2; i >= 0; --i) {
        double s;
        double t;
        FastTwoSum(q, e.c[i], s, t);
        if (t != 0) {
            e.c[bottom--] = s;
            q = t;
        } else {
            q = s;
        }
    }
    int top = 0;
    for (int i = bottom + 1; i < e.n; ++i) {
        double s;
        double t;
        FastTwoSum(e.c[i], q, s, t);
        if (t != 0) e.c[top++] = t;
        q = s;
    }
    e.c[top++] = q;
    e.n = top;
}

// e += f, compressed.
void Add(Expansion& e, const Expansion& f)
{
    for (int i = 0; i < f.n; ++i) Grow(e, f.c[i]);
    Compress(e);
}

// h = e * b.
void Scale(const Expansion& e, double b, Expansion& h)
{
    h.n = 0;
    double q;
    double hh;
    TwoProduct(e.c[0], b, q, hh);
    if (hh != 0) h.c[h.n++] = hh;
    for (int i = 1; i < e.n; ++i) {
        double p1;
        double p0;
        double sum;
        TwoProduct(e.c[i], b, p1, p0);
        TwoSum(q, p0, sum, hh);
        if (hh != 0) h.c[h.n++] = hh;
        FastTwoSum(p1, sum, q, hh);
        if (hh != 0) h.c[h.n++] = hh;
    }
    if (q != 0 || h.n == 0) h.c[h.n++] = q;
}

// out = a * b, compressed.
void Multiply(const Expansion& a, const Expansion& b, Expansion& out)
{
    out.n = 0;
    Expansion t;
    for (int i = 0; i < b.n; ++i) {
        Scale(a, b.c[i], t);
        Add(out, t);
    }
}

// The value, rounded (the components summed from the smallest).
double Estimate(const Expansion& e)
{
    double s = 0;
    for (int i = 0; i < e.n; ++i) s += e.c[i];
    return s;
}

// n / d rounded, within a rounding of the exact quotient: the first quotient's remainder
// n - q * d is taken exactly and divided again, so that a quotient a double holds comes out
// as that double.
double Divide(const Expansion& n, const Expansion& d, double den)
{
    const double q = Estimate(n) / den;
    Expansion r;
    Scale(d, -q, r);
    Add(r, n);
    return q + Estimate(r) / den;
}

int Sign(const Expansion& e)
{
    const double top = e.n > 0 ? e.c[e.n - 1] : 0.0;
    return top > 0 ? 1 : (top < 0 ? -1 : 0);
}

void Negate(Expansion& e)
{
    for (int i = 0; i < e.n; ++i) e.c[i] = -e.c[i];
}

// The largest binary exponent of the non-zero values, at least `k`.
int Exponent(const double* v, int count, int k)
{
    for (int i = 0; i < count; ++i)
        if (v[i] != 0) k = std::max(k, std::ilogb(v[i]));
    return k;
}

// The sum of the values scaled by 2^-k (the parts that scaling takes below the smallest double
// are lost: they lie more than 2^-1070 of the largest value below it).
void FromTerms(const double* v, int count, int k, bool negate, Expansion& e)
{
    e.n = 0;
    for (int i = 0; i < count; ++i) {
        const double t = negate ? -v[i] : v[i];
        Grow(e, k == 0 ? t : std::ldexp(t, -k));
    }
    Compress(e);
}

// One coordinate of the image: u = m0 * x + m1 * y + m2.
struct Axis {
    double m0;
    double m1;
    double m2;

    double Rounded(double x, double y) const { return m0 * x + m1 * y + m2; }
    // How far Rounded may be from the exact value (three roundings, generously).
    double Error(double x, double y) const
    {
        return (std::fabs(m0 * x) + std::fabs(m1 * y) + std::fabs(m2)) * 0x1p-50 + 0x1p-1000;
    }
    // The terms of u - at, exactly; false when one is not finite.
    bool Terms(double x, double y, double at, double t[6]) const
    {
        TwoProduct(m0, x, t[0], t[1]);
        TwoProduct(m1, y, t[2], t[3]);
        t[4] = m2;
        t[5] = -at;
        for (int i = 0; i < 6; ++i)
            if (!std::isfinite(t[i])) return false;
        return true;
    }
};

// The crossing of the image of p-q with the line where axis `a` is `at`: the other image
// coordinate and the point of the segment. False when the exact images of the ends do not lie
// strictly on either side.
bool Cross(const Axis& a, const Axis& o, double px, double py, double qx, double qy, double at,
           double& other, double& ux, double& uy)
{
    // The weights: s1 = at - u(p) and s2 = u(q) - at, both positive once a crossing is there.
    double tp[6];
    double tq[6];
    if (!a.Terms(px, py, at, tp) || !a.Terms(qx, qy, at, tq)) return false;
    const int top = Exponent(tq, 6, Exponent(tp, 6, INT_MIN));
    if (top == INT_MIN) return false;  // all zero
    const int ks = ShiftFor(top);
    Expansion s1;
    Expansion s2;
    FromTerms(tp, 6, ks, true, s1);
    FromTerms(tq, 6, ks, false, s2);
    const int sign = Sign(s1);
    if (sign == 0 || Sign(s2) != sign) return false;
    if (sign < 0) {
        Negate(s1);
        Negate(s2);
    }
    Expansion d;
    Copy(s1, d);
    Add(d, s2);
    const double den = Estimate(d);
    if (!(den > 0)) return false;

    // The other coordinate: (o(p) * s2 + o(q) * s1) / (s1 + s2).
    double op[6];
    double oq[6];
    if (!o.Terms(px, py, 0, op) || !o.Terms(qx, qy, 0, oq)) return false;
    const int ko = ShiftFor(Exponent(oq, 5, Exponent(op, 5, INT_MIN)));
    Expansion yp;
    Expansion yq;
    FromTerms(op, 5, ko, false, yp);
    FromTerms(oq, 5, ko, false, yq);
    Expansion n1;
    Expansion n2;
    Multiply(yp, s2, n1);
    Multiply(yq, s1, n2);
    Add(n1, n2);
    const double y = Divide(n1, d, den);
    other = std::clamp(ko == 0 ? y : std::ldexp(y, ko), -DBL_MAX, DBL_MAX);

    // The point of the segment: (p * s2 + q * s1) / (s1 + s2), each coordinate.
    const auto point = [&](double vp, double vq) {
        const double v[2] = {vp, vq};
        const int k = ShiftFor(Exponent(v, 2, INT_MIN));
        Expansion e1;
        Expansion e2;
        Scale(s2, k == 0 ? vp : std::ldexp(vp, -k), e1);
        Scale(s1, k == 0 ? vq : std::ldexp(vq, -k), e2);
        Add(e1, e2);
        const double u = Divide(e1, d, den);
        return std::clamp(k == 0 ? u : std::ldexp(u, k), -DBL_MAX, DBL_MAX);
    };
    ux = point(px, qx);
    uy = point(py, qy);
    return true;
}

}  // namespace

int CrossBoxLines(const Matrix2D& m, double px, double py, double qx, double qy, double x1,
                  double y1, double x2, double y2, LineCrossing out[4])
{
    const Axis axes[2] = {{m.m_a, m.m_c, m.m_h}, {m.m_b, m.m_d, m.m_v}};
    const double lines[2][2] = {{x1, x2}, {y1, y2}};
    int count = 0;
    for (int k = 0; k < 2; ++k) {
        const Axis& a = axes[k];
        const double up = a.Rounded(px, py);
        const double uq = a.Rounded(qx, qy);
        const double ep = a.Error(px, py);
        const double eq = a.Error(qx, qy);
        for (int i = 0; i < 2; ++i) {
            const double at = lines[k][i];
            if (i == 1 && at == lines[k][0]) break;
            // Both ends clearly on one side: no crossing, and nothing to compute exactly.
            if ((up - at > ep && uq - at > eq) || (at - up > ep && at - uq > eq)) continue;
            LineCrossing& c = out[count];
            double other;
            if (!Cross(a, axes[1 - k], px, py, qx, qy, at, other, c.ux, c.uy)) continue;
            c.x = k == 0 ? at : other;
            c.y = k == 0 ? other : at;
            ++count;
        }
    }
    // In order along the image's longer axis, on which the crossings' coordinates are held to
    // their own precision.
    const double dx = axes[0].Rounded(qx, qy) - axes[0].Rounded(px, py);
    const double dy = axes[1].Rounded(qx, qy) - axes[1].Rounded(px, py);
    const bool along_x = std::fabs(dx) >= std::fabs(dy);
    const double dir = (along_x ? dx : dy) < 0 ? -1.0 : 1.0;
    const auto key = [&](const LineCrossing& c) { return (along_x ? c.x : c.y) * dir; };
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && key(out[j]) < key(out[j - 1]); --j) std::swap(out[j], out[j - 1]);
    return count;
}

}  // namespace Common
}  // namespace mvn

#include "ComposeTestUtil.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Render/RadialSpan.h"
#include "PDF/Render/ScanlineRasterizer.h"
#include "PDF/Render/ShadingGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

using namespace mvn::PDF::Raster;
using mvn::Common::Matrix2D;
using namespace mvn::test;

namespace {

// Colour of sample i: (i mod 256, i >> 8, 0, 255); counts how often each sample is asked.
struct IndexColors {
    std::map<int, int> asked;
    DeviceColor colour{};
    const DeviceColor& GetColor(int i)
    {
        ++asked[i];
        colour = Color({i & 255, i >> 8, 0, 255});
        return colour;
    }
};

const DeviceColor kStart = Color({1, 1, 1, 1});
const DeviceColor kEnd = Color({2, 2, 2, 2});
const DeviceColor kBackground = Color({3, 3, 3, 3});

// What a generated record stands for: a sample index, or -1 start, -2 end, -3 background.
int Meaning(const DeviceColor& d)
{
    if (d.c[3] == 1) return -1;
    if (d.c[3] == 2) return -2;
    if (d.c[3] == 3) return -3;
    return d.c[0] | (d.c[1] << 8);
}

// ---- Axial ----

// Gradient x equal to device x (in gradient units): the pixel centre x + 0.5 reads sample
// trunc(x + 0.5); truncation toward zero keeps the pixel left of 0 on sample 0.
TEST(GradientSpan, IndexPerPixel)
{
    const Matrix2D identity;
    IndexColors src;
    GradientSpan<IndexColors> g(identity, 10, kStart, kEnd, src);
    EXPECT_EQ(g.GetD1(), 0);
    EXPECT_EQ(g.GetD2(), 160);
    DeviceColor out[16];
    g.Generate(out, -3, 7, 16);
    const int want[16] = {-1, -1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -2, -2};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Meaning(out[i]), want[i]) << "pixel " << i - 3;
    // Only x matters.
    DeviceColor other[16];
    g.Generate(other, -3, -1000, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Meaning(other[i]), want[i]);
}

TEST(GradientSpan, SampleCountAndMatrixOfTheAxis)
{
    struct Case {
        double x0, y0, x1, y1;
        Matrix2D ctm;
        int n;
    };
    const Case cases[] = {
        {0, 0, 10, 0, Matrix2D(), 50},                      // short axes still take 51 samples
        {0, 0, 1, 1, Matrix2D(100, 0, 0, 100, 5, 5), 142},  // ceil(141.42)
        {3, 4, 3, 204, Matrix2D(0, 1, -1, 0, 0, 0), 200},
        // File coordinates far beyond any page: the count stays within its bound.
        {0, 0, 1e9, 0, Matrix2D(), 65536},
        {-1e300, 0, 1e300, 0, Matrix2D(), 65536},
        {0, 0, NAN, 0, Matrix2D(), 50},
    };
    for (const Case& t : cases) {
        const GradientSetup s = AxialGradient(t.x0, t.y0, t.x1, t.y1, t.ctm);
        EXPECT_EQ(s.n, t.n) << t.x1;
        if (!std::isfinite(t.x1) || std::fabs(t.x1) > 1e8) continue;
        // The axis ends map to gradient x 0 and n, its normal to gradient y.
        double ax = t.x0, ay = t.y0, bx = t.x1, by = t.y1;
        t.ctm.Mult(ax, ay);
        t.ctm.Mult(bx, by);
        s.matrix.Mult(ax, ay);
        s.matrix.Mult(bx, by);
        EXPECT_NEAR(ax, 0, 1e-9);
        EXPECT_NEAR(ay, 0, 1e-9);
        EXPECT_NEAR(bx, s.n, 1e-6);
        EXPECT_NEAR(by, 0, 1e-6);
    }
}

// A capped count keeps 16 n in 32 bits, and positions of a huge device axis map to indices
// within 0..n or to the end colours.
TEST(GradientSpan, HugeAxisStaysInRange)
{
    const GradientSetup s = AxialGradient(-1e9, 0, 1e9, 0, Matrix2D(1, 0, 0, 1, 0, 0));
    IndexColors src;
    GradientSpan<IndexColors> g(s.matrix, s.n, kStart, kEnd, src);
    EXPECT_EQ(g.GetD2(), 16 * 65536);
    DeviceColor out[64];
    for (int x : {-2000000000, -5, 0, 1000000}) g.Generate(out, x, 0, 64);
    for (const auto& [i, count] : src.asked) {
        EXPECT_GE(i, 0);
        EXPECT_LE(i, 65536);
    }
    GradientSpan<IndexColors> big(s.matrix, 2000000000, kStart, kEnd, src);
    EXPECT_EQ(big.GetCount(), 65536);
    GradientSpan<IndexColors> none(s.matrix, -4, kStart, kEnd, src);
    EXPECT_EQ(none.GetCount(), 1);
}

// ---- Radial ----

TEST(RadialParams, CalculateCases)
{
    const int n = 100;
    const int bg = RadialParams::Background(n);
    struct Case {
        const char* name;
        double r0, dx, dy, r1;
        bool ext0, ext1;
        double px, py;
        int want;
    };
    const Case cases[] = {
        // Concentric, r1 > r0: A = 20, B = 80.
        {"on the start circle", 0.2, 0, 0, 0.8, false, false, 20, 0, 0},
        {"on the end circle", 0.2, 0, 0, 0.8, false, false, 0, 80, n},
        {"halfway", 0.2, 0, 0, 0.8, false, false, 30, 40, 50},
        {"inside the start circle, extended", 0.2, 0, 0, 0.8, true, false, 10, 0, -n},
        {"inside the start circle, not extended", 0.2, 0, 0, 0.8, false, true, 10, 0, bg},
        {"outside the end circle, extended", 0.2, 0, 0, 0.8, false, true, 90, 0, 2 * n},
        {"outside the end circle, not extended", 0.2, 0, 0, 0.8, true, false, 90, 0, bg},
        // Identical circles: inside start, outside end, whatever Extend says.
        {"same circles inside", 0.5, 0, 0, 0.5, false, false, 30, 40, -n},
        {"same circles outside", 0.5, 0, 0, 0.5, false, false, 30, 41, 2 * n},
        // Larger root beyond 1, smaller in 0..1: A = 10, B = 30, (C, D) = (50, 0) at (60, 0)
        // the roots are 5/7 and 7/3.
        {"smaller root when the end is not extended", 0.1, 0.5, 0, 0.3, false, false, 60, 0, 71},
        {"end colour when the end is extended", 0.1, 0.5, 0, 0.3, false, true, 60, 0, 2 * n},
        // One root (a = 0): A = 0, B = 100, (C, D) = (100, 0).
        {"single root", 0, 1, 0, 1, false, false, 50, 0, 25},
        {"single root before the start", 0, 1, 0, 1, true, false, -10, 0, bg},
        {"single root at b = 0 on the start circle", 0, 1, 0, 1, false, false, 0, 0, -n},
        {"single root at b = 0 elsewhere", 0, 1, 0, 1, false, false, 0, 5, bg},
        // No real root: no colour at all.
        {"no root", 0.1, 0.5, 0, 0.1, true, true, 25, 80, bg},
        {"not a number", 0.2, 0, 0, 0.8, true, true, NAN, 0, bg},
    };
    for (const Case& t : cases) {
        const RadialParams p(n, t.r0, t.dx, t.dy, t.r1, t.ext0, t.ext1);
        EXPECT_EQ(p.Calculate(n, t.px, t.py), t.want) << t.name;
    }
    const RadialParams p(n, 0.2, 0.333, -0.335, 0.8, true, true);
    EXPECT_EQ(p.A, 20);
    EXPECT_EQ(p.C, 33);
    EXPECT_EQ(p.D, -34);  // half away from zero
    EXPECT_EQ(p.a, 60 * 60 - (33 * 33 + 34 * 34));
    EXPECT_FALSE(p.same);
}

// Radial pixels are sampled at their integer coordinates; the generator maps Calculate's
// results to start, end and background colours.
TEST(RadialSpan, ColoursOfTheResults)
{
    // Gradient space = device space; concentric circles of radii 2 and 8 with n = 10.
    const Matrix2D identity;
    IndexColors src;
    RadialSpan<IndexColors> g(0.2, 0, 0, 0.8, identity, src, 10, kStart, kEnd, kBackground, true,
                              false);
    DeviceColor out[12];
    g.Generate(out, 0, 0, 12);
    const int want[12] = {-1, -1, 0, 2, 3, 5, 7, 8, 10, -3, -3, -3};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Meaning(out[i]), want[i]) << "pixel " << i;
}

TEST(RadialSpan, SampleCountAndMatrix)
{
    // Centres 60 device units apart, radii 0.1 and 0.85 under a uniform scale of 10.
    const Matrix2D ctm(10, 0, 0, 10, 7, 9);
    const GradientSetup s = RadialGradient(1, 1, 0.1, 7, 1, 0.85, ctm);
    EXPECT_EQ(s.n, 60 + 7);                 // 60 + trunc(0.75 * 10)
    double x = 7 + 10 * 7, y = 9 + 10 * 1;  // the end centre on the device
    s.matrix.Mult(x, y);
    EXPECT_NEAR(x, 6 * s.n, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_EQ(RadialGradient(0, 0, 0, 1e12, 0, 1e12, Matrix2D()).n, 65536);
    EXPECT_EQ(RadialGradient(0, 0, 0, 0, 0, 0, Matrix2D()).n, 50);
    EXPECT_NEAR(MatrixAverageScale(Matrix2D(3, 0, 0, 3, 100, 100)), 3, 1e-9);
    EXPECT_NEAR(MatrixAverageScale(Matrix2D(0, 2, -2, 0, 0, 0)), 2, 1e-9);
}

// ---- Helpers ----

TEST(ShadingGeometry, NormalizeVector)
{
    double v[2] = {3, -4};
    NormalizeVector(v);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[1], -0.8);
    double z[2] = {0, 0};
    NormalizeVector(z);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[1], 0);
}

TEST(ScanlineRasterizer, SaveAndRestoreGamma)
{
    ScanlineRasterizer ras;
    ras.SetGammaPower(2.2);
    std::vector<int> saved;
    ScanlineRasterizer::SaveGamma(ras, saved);
    ASSERT_EQ(saved.size(), 256u);
    EXPECT_EQ(saved[128], 56);
    ras.SetGammaLinear(0.0, 0.35);
    EXPECT_EQ(ras.GetGammaTable()[128], 255);
    ScanlineRasterizer::RestoreGamma(saved, ras);
    EXPECT_EQ(ras.GetGammaTable()[128], 56);

    // A vector that was never filled changes nothing.
    ras.SetGammaLinear(0.0, 0.35);
    ScanlineRasterizer::RestoreGamma(std::vector<int>(), ras);
    ScanlineRasterizer::RestoreGamma(std::vector<int>(255, 0), ras);
    EXPECT_EQ(ras.GetGammaTable()[128], 255);
}

}  // namespace

namespace {

// Colour samples that insist on being asked for 0..n only.
struct CheckedColors {
    int n;
    DeviceColor colour = Color({9, 9, 9, 255});
    const DeviceColor& GetColor(int i)
    {
        EXPECT_GE(i, 0);
        EXPECT_LE(i, n);
        return colour;
    }
};

// Random radial parameters, matrices and Extend flags (huge and degenerate ones included):
// Calculate only gives a sample index, -n, a value above n or the background, and the
// generator asks its colours for indices 0..n only.
TEST(RadialSpan, RandomParametersGiveOnlyDefinedResults)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < 500; ++i) {
        const int n = 1 + static_cast<int>(rng() % 400);
        const double k = std::pow(10.0, u(rng) * (i % 9 == 0 ? 300 : 2));
        double r0 = std::fabs(u(rng)) * k, r1 = std::fabs(u(rng)) * k;
        double dx = u(rng) * k, dy = u(rng) * k;
        if (i % 7 == 0) r1 = r0;  // equal radii: a = -(C^2 + D^2)
        if (i % 11 == 0) dx = dy = 0;
        if (i % 13 == 0) dx = r1 - r0, dy = 0;  // touching circles: a = 0
        const RadialParams p(n, r0, dx, dy, r1, rng() & 1, rng() & 1);
        for (int j = 0; j < 50; ++j) {
            const int d = p.Calculate(n, u(rng) * 3 * n, u(rng) * 3 * n);
            ASSERT_TRUE(d == -n || d == RadialParams::Background(n) || (d >= 0 && d <= n) || d > n)
                << i << " " << d;
        }
        const Matrix2D m(k * u(rng), k * u(rng), k * u(rng), k * u(rng), u(rng) * n, u(rng) * n);
        CheckedColors src{n};
        RadialSpan<CheckedColors> g(r0, dx, dy, r1, m, src, n, kStart, kEnd, kBackground, rng() & 1,
                                    rng() & 1);
        DeviceColor out[32];
        g.Generate(out, static_cast<int>(rng() % 100) - 50, static_cast<int>(rng() % 100) - 50, 32);
    }
}

}  // namespace

// Coverage of the scanline rasterizer against the exact area oracle of RasterTestUtil.h.
//
// Oracle choice: the exact integral of the winding number over each pixel square, computed in
// closed form in double precision (no sampling), mapped to a level like the rasterizer maps its
// accumulated area (absolute value; even-odd folds the integral with period 2 pixels; limited
// to 255). Vertices lie on the 1/256 grid, so both sides see the same polygon; the rasterizer
// may differ from the exact level L only by its integer rounding, and must be within one level
// before gamma: its value is gamma[k] for an integer k with |k - L| <= 1 (for the identity gamma
// the test also reports the worst difference seen).

#include "PDF/Render/ScanlineRasterizer.h"
#include "RasterTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

using mvn::PDF::Raster::ScanlineRasterizer;
using namespace mvn::test;

namespace {

// Rounds to the nearest 1/256, halves away from zero: 2.3 becomes 589/256 = 2.30078125. Even at
// 1e9 the product is about 2.6e11, well inside the exact integer range of a double, so the
// quotient is exact too.
double Q(double v) { return std::round(v * 256.0) / 256.0; }

// Half-open pixel rectangle: columns x0 up to but not including x0 + w, rows likewise.
struct Window {
    int x0, y0, w, h;
};

// Curve installed for a case. Only under Identity can a pixel value be compared with the exact
// level directly.
enum class Gamma { Identity, Power22, Linear };

// One family of shapes. make runs once per repeat and draws from a generator shared by all cases,
// so inserting, reordering or resizing a case changes the polygons of the cases after it.
struct OracleCase {
    const char* name;
    int repeats;
    std::function<Polygon(std::mt19937&)> make;
    bool clip;  // clip to the window; else the window is the polygon's bounding box
    Window window;
    Gamma gamma = Gamma::Identity;
};

// Pads the bounds so that pixels just outside the shape are also compared, against level 0. For x
// from 2.3 to 45.9 the window starts at 1 and is 47 wide: columns 1 to 47, while the shape covers
// 2 to 45. The polygon needs at least one point, or the 1e300 start values would be cast to int.
Window BoundingWindow(const Polygon& poly)
{
    double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
    for (const Contour& c : poly)
        for (const Pt& p : c) {
            x1 = std::min(x1, p.x);
            y1 = std::min(y1, p.y);
            x2 = std::max(x2, p.x);
            y2 = std::max(y2, p.y);
        }
    const int ix1 = int(std::floor(x1)) - 1;
    const int iy1 = int(std::floor(y1)) - 1;
    return Window{ix1, iy1, int(std::ceil(x2)) + 2 - ix1, int(std::ceil(y2)) + 2 - iy1};
}

// The vertices are independent, so the contour usually crosses itself and has parts of either
// orientation.
Contour RandomContour(std::mt19937& rng, int n, double x1, double y1, double x2, double y2)
{
    std::uniform_real_distribution<double> dx(x1, x2), dy(y1, y2);
    Contour c;
    for (int i = 0; i < n; ++i) c.push_back({Q(dx(rng)), Q(dy(rng))});
    return c;
}

// Joins n points of a circle in steps of k. For n = 7 and k = 3 the order is 0, 3, 6, 2, 5, 1, 4,
// and the centre has winding number 3. k must share no factor with n, or points are skipped and
// others repeated.
Contour Star(double cx, double cy, double r, int n, int k, double phase)
{
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * M_PI * double(i * k % n) / n;
        c.push_back({Q(cx + r * std::cos(a)), Q(cy + r * std::sin(a))});
    }
    return c;
}

// Negating the angle walks the same outline the other way, which flips the sign of its winding
// number.
Contour Ellipse(double cx, double cy, double rx, double ry, int n, bool reverse)
{
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n * (reverse ? -1 : 1);
        c.push_back({Q(cx + rx * std::cos(a)), Q(cy + ry * std::sin(a))});
    }
    return c;
}

std::vector<OracleCase> Cases()
{
    std::vector<OracleCase> cases;
    const Window none{0, 0, 0, 0};

    cases.push_back(
        {"random polygons", 120,
         [](std::mt19937& rng) { return Polygon{RandomContour(rng, 12, 2.3, 1.7, 45.9, 33.2)}; },
         false, none});
    // With 70 edges in 30 x 30 pixels, many pixels are crossed by several edges, and areas of
    // opposite sign partly cancel inside them.
    cases.push_back(
        {"random polygons, many self-intersections", 25,
         [](std::mt19937& rng) { return Polygon{RandomContour(rng, 70, 0, 0, 30, 30)}; }, false,
         none});
    // Each triangle is at most a few 1/256 px wide, so its pixels have low levels, where a
    // rounding error is large compared with the coverage.
    cases.push_back({"thin slivers", 80,
                     [](std::mt19937& rng) {
                         std::uniform_real_distribution<double> d(0, 60);
                         std::uniform_int_distribution<int> w(1, 6);
                         const Pt a{Q(d(rng)), Q(d(rng))};
                         const Pt b{Q(d(rng)), Q(d(rng))};
                         // The third point lies a few 1/256 px beside b.
                         const Pt c{b.x + w(rng) / 256.0, b.y - w(rng) / 256.0};
                         return Polygon{{a, b, c}};
                     },
                     false, none});
    // n is odd, so n / 2 has no common factor with it and a single contour reaches all points.
    cases.push_back({"stars (winding up to 3)", 40,
                     [](std::mt19937& rng) {
                         std::uniform_real_distribution<double> d(0, 1);
                         const int n = 5 + 2 * int(d(rng) * 3);  // 5, 7, 9
                         return Polygon{
                             Star(20 + d(rng), 20 + d(rng), 8 + 10 * d(rng), n, n / 2, d(rng) * 6)};
                     },
                     false, none});
    // With the inner ellipse reversed the windings cancel to 0 and both rules leave a hole. With
    // equal orientation they add up to 2, which non-zero fills and even-odd leaves empty.
    cases.push_back({"ring with hole of either orientation, overlapping contours", 30,
                     [](std::mt19937& rng) {
                         std::uniform_real_distribution<double> d(0, 1);
                         const bool reverse = d(rng) < 0.5;
                         return Polygon{
                             Ellipse(25, 22, 18 + 3 * d(rng), 14, 48, false),
                             Ellipse(25 + 4 * d(rng), 22, 9, 7 + 3 * d(rng), 40, reverse),
                             Ellipse(34, 30, 6, 6, 24, false)};
                     },
                     false, none});
    // Far and near vertices alternate, and the closing edge joins two far ones. 3e7 px is 7.68e9
    // in units of 1/256 px, more than a 32-bit integer holds. The near range reaches 10 px past
    // the window on each side, so those vertices fall both inside and outside it.
    cases.push_back(
        {"huge coordinates clipped to the buffer", 60,
         [](std::mt19937& rng) {
             std::uniform_real_distribution<double> far(-3e7, 3e7), near(-10, 74);
             Contour c;
             for (int i = 0; i < 7; ++i) {
                 const bool isFar = i % 2 == 0;
                 c.push_back({Q(isFar ? far(rng) : near(rng)), Q(isFar ? far(rng) : near(rng))});
             }
             return Polygon{c};
         },
         true, Window{0, 0, 64, 64}});
    cases.push_back({"coordinates of 1e9 clipped to the buffer", 20,
                     [](std::mt19937& rng) {
                         std::uniform_real_distribution<double> far(-1e9, 1e9), near(0, 50);
                         return Polygon{{{Q(far(rng)), Q(near(rng))},
                                         {Q(near(rng)), Q(far(rng))},
                                         {Q(near(rng)), Q(near(rng))},
                                         {Q(far(rng)), Q(far(rng))}}};
                     },
                     true, Window{0, 0, 50, 50}});
    // The shape runs from about -20 to 40020, so both ends are cut by the window. Its rows stay
    // within 0 to 7.
    cases.push_back({"wider than 16384 px (40000 px)", 3,
                     [](std::mt19937& rng) {
                         std::uniform_real_distribution<double> d(0, 1);
                         return Polygon{{{Q(-20 + d(rng)), Q(1.2 + d(rng))},
                                         {Q(20013.7 + d(rng)), Q(0.3 + d(rng))},
                                         {Q(40020 + d(rng)), Q(2 + d(rng))},
                                         {Q(39000 + d(rng)), Q(6.5 + d(rng))},
                                         {Q(700 + d(rng)), Q(5 + d(rng))}}};
                     },
                     true, Window{0, 0, 40000, 8}});
    // Only the distant clip box applies here, so edges some 33000 px long go in uncut.
    cases.push_back({"wider than 16384 px, unclipped", 2,
                     [](std::mt19937& rng) {
                         std::uniform_real_distribution<double> d(0, 1);
                         return Polygon{{{Q(d(rng)), Q(0.5 + d(rng))},
                                         {Q(33000 + d(rng)), Q(3 + d(rng))},
                                         {Q(17 + d(rng)), Q(4.5 + d(rng))}}};
                     },
                     false, none});
    // In row 1 the falling and rising sides of a tooth touch three columns, so 2200 teeth give
    // 6600 cells there.
    cases.push_back({"more than 4096 cells per row (comb of 2200 teeth)", 1,
                     [](std::mt19937&) {
                         Contour c;
                         c.push_back({0, Q(2.75)});
                         for (int i = 0; i < 2200; ++i) {
                             c.push_back({Q(3.0 * i + 0.4), Q(0.3)});
                             c.push_back({Q(3.0 * i + 1.9), Q(2.55)});
                         }
                         c.push_back({6600, Q(2.75)});
                         return Polygon{c};
                     },
                     false, none});
    // The upper edge goes from y = 0.1 to 0.9 and never leaves row 0, so this one edge touches
    // about 5200 cells of that row.
    cases.push_back(
        {"more than 4096 cells per row (one shallow edge)", 1,
         [](std::mt19937&) {
             return Polygon{
                 {{0, Q(0.1)}, {Q(5200.5), Q(0.9)}, {Q(5200.5), Q(2.4)}, {Q(3.3), Q(1.7)}}};
         },
         false, none});
    cases.push_back(
        {"random polygons, gamma power 2.2", 30,
         [](std::mt19937& rng) { return Polygon{RandomContour(rng, 10, 0, 0, 40, 30)}; }, false,
         none, Gamma::Power22});
    cases.push_back(
        {"random polygons, linear gamma 0.1..0.6", 30,
         [](std::mt19937& rng) { return Polygon{RandomContour(rng, 10, 0, 0, 40, 30)}; }, false,
         none, Gamma::Linear});
    return cases;
}

// The parameter is the fill rule: 0 for non-zero, 1 for even-odd.
class CoverageOracle : public ::testing::TestWithParam<int> {};

TEST_P(CoverageOracle, MatchesExactAreaWithinOneLevel)
{
    const bool evenOdd = GetParam() == 1;
    // A fixed seed makes a failure repeatable; adding the parameter gives each fill rule its own
    // polygons.
    std::mt19937 rng(20240611u + unsigned(GetParam()));
    ScanlineRasterizer ras;  // one rasterizer for every shape: storage is reused
    double worst = 0;

    for (const OracleCase& oc : Cases()) {
        double caseWorst = 0;
        // Serves the odd repeats, while the even ones use ras. State left over from earlier cases
        // can therefore show up only in the even ones.
        ScanlineRasterizer fresh;
        for (ScanlineRasterizer* r : {&ras, &fresh}) {
            if (oc.gamma == Gamma::Power22) r->SetGammaPower(2.2);
            if (oc.gamma == Gamma::Linear) r->SetGammaLinear(0.1, 0.6);
            // ras outlives the case, so identity is set explicitly rather than relying on the
            // initial table.
            if (oc.gamma == Gamma::Identity) r->SetGammaPower(1.0);
            r->SetFillingRule(evenOdd ? ScanlineRasterizer::e_fill_even_odd
                                      : ScanlineRasterizer::e_fill_non_zero);
        }
        for (int rep = 0; rep < oc.repeats; ++rep) {
            const Polygon poly = oc.make(rng);
            const Window win = oc.clip ? oc.window : BoundingWindow(poly);
            ScanlineRasterizer& r = (rep % 2) ? fresh : ras;
            r.Reset();
            if (oc.clip)
                r.SetClipBox(win.x0, win.y0, win.x0 + win.w, win.y0 + win.h);
            else
                r.SetClipBox(-1e7, -1e7, 1e7, 1e7);  // far away: no effect on these shapes
            FeedPolygon(r, poly);
            const CoverageMap got = Collect(r);

            Oracle oracle(win.x0, win.y0, win.w, win.h);
            // The oracle gets the unclipped polygon, so clipping must leave the pixels inside the
            // window as they would be without it.
            oracle.AddPolygon(poly);

            const int* gamma = r.GetGammaTable();
            int failures = 0;
            for (int y = win.y0; y < win.y0 + win.h; ++y) {
                for (int x = win.x0; x < win.x0 + win.w; ++x) {
                    const double level = oracle.Level(x, y, evenOdd);
                    const int value = got.At(x, y);
                    // Integer levels k with |k - level| <= 1, mapped through the gamma table.
                    const int lo = std::clamp(int(std::ceil(level - 1.0)), 0, 255);
                    // A level of 100.4 allows 100 and 101, an exact 100 allows 99 to 101, and 0.3
                    // allows 0 and 1.
                    const int hi = std::clamp(int(std::floor(level + 1.0)), 0, 255);
                    if (oc.gamma == Gamma::Identity)
                        caseWorst = std::max(caseWorst, std::fabs(value - level));
                    // Checking just the two ends relies on a gamma table that never decreases.
                    if (value < gamma[lo] || value > gamma[hi]) {
                        if (++failures <= 3)
                            ADD_FAILURE()
                                << oc.name << " #" << rep << (evenOdd ? " even-odd" : " non-zero")
                                << ": pixel (" << x << ", " << y << ") is " << value
                                << ", exact level " << level;
                    }
                }
            }
            // Nothing outside the window.
            for (const auto& [yx, v] : got.px) {
                // Keys hold the row first, then the column.
                const bool inside = yx.first >= win.y0 && yx.first < win.y0 + win.h &&
                                    yx.second >= win.x0 && yx.second < win.x0 + win.w;
                // Entries with zero coverage are accepted. The failure count continues from the
                // loop above, so a repeat reports at most three pixels in total.
                if (!inside && v != 0 && ++failures <= 3)
                    ADD_FAILURE() << oc.name << ": pixel outside the window (" << yx.second << ", "
                                  << yx.first << ") = " << v;
            }
            // Skips the remaining repeats of this case only. The generator has then advanced less,
            // so later cases see other polygons than in a passing run.
            if (failures) break;
        }
        worst = std::max(worst, caseWorst);
        if (getenv("ORACLE_VERBOSE")) std::printf("%-55s worst %.3f\n", oc.name, caseWorst);
    }
    // Cases with a gamma curve contribute 0 to this figure.
    RecordProperty("worst_level_difference", std::to_string(worst));
    std::printf("worst difference from the exact level: %.3f\n", worst);
}

INSTANTIATE_TEST_SUITE_P(FillRules, CoverageOracle, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest requires these suffixes to be unique and free of spaces
                             // and punctuation.
                             return info.param ? std::string("EvenOdd") : std::string("NonZero");
                         });

}  // namespace

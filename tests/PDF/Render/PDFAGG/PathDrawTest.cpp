// Paths drawn by the render context: stroke widths (hairlines, the minimum width, glyph
// outlines), dash patterns, fill rules, the fill-and-stroke knockout of translucent paths and
// clips that take effect after their own painting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PDF/PDFTestObjects.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/PDFAGG/RenderTestUtil.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::test::Canvas;
using mvn::test::ParseObj;

TEST(PathDraw, HairlinesAndTheMinimumWidth)
{
    struct Case {
        const char* name;
        std::string script;
        bool min_width;
        bool glyph;
        Matrix2D device;
        int lo, hi;  // ink of pixel column 5 on row 10
    };
    const Case cases[] = {
        {"a zero width is 0.35 pixel", "0 w 5.5 2 m 5.5 18 l S", true, false, Matrix2D(), 80, 99},
        {"less where the device shrinks the page", "0 w 11 4 m 11 36 l S", true, false,
         Matrix2D(0.5, 0, 0, 0.5, 0, 0), 55, 70},
        {"a 0.1 point line is one pixel wide", "0.1 w 5.5 2 m 5.5 18 l S", true, false, Matrix2D(),
         255, 255},
        {"without the minimum width it stays thin", "0.1 w 5.5 2 m 5.5 18 l S", false, false,
         Matrix2D(), 20, 30},
        {"a glyph outline is never widened", "0.1 w 5.5 2 m 5.5 18 l S", true, true, Matrix2D(), 20,
         30},
    };
    for (const Case& c : cases) {
        Canvas canvas(12, 20);
        canvas.page.m_min_line_width = c.min_width;
        canvas.page.m_glyph_outline = c.glyph;
        canvas.Draw(c.script, 2, c.device);
        const int ink = canvas.Ink(5, 10);
        EXPECT_GE(ink, c.lo) << c.name;
        EXPECT_LE(ink, c.hi) << c.name;
        EXPECT_EQ(canvas.Ink(4, 10) + canvas.Ink(6, 10), 0) << c.name;
    }
}

// The runs of inked pixels along row y.
std::vector<std::pair<int, int>> Runs(Canvas& canvas, int y)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < canvas.width; ++x) {
        if (canvas.Ink(x, y) == 0) continue;
        if (!runs.empty() && runs.back().second == x)
            runs.back().second = x + 1;
        else
            runs.push_back({x, x + 1});
    }
    return runs;
}

TEST(PathDraw, DashPatterns)
{
    Canvas three(30, 10);
    three.Draw("[3] 0 d 0 5.5 m 24 5.5 l S");
    EXPECT_EQ(Runs(three, 5),
              (std::vector<std::pair<int, int>>{{0, 3}, {6, 9}, {12, 15}, {18, 21}}));

    Canvas odd(30, 10);
    odd.Draw("[2 1 3] 0 d 0 5.5 m 24 5.5 l S");  // 2 on, 1 off, 3 on, 2 off
    EXPECT_EQ(Runs(odd, 5), (std::vector<std::pair<int, int>>{
                                {0, 2}, {3, 6}, {8, 10}, {11, 14}, {16, 18}, {19, 22}}));

    Canvas phase(30, 10);
    phase.Draw("[3] 2 d 0 5.5 m 24 5.5 l S");
    EXPECT_EQ(Runs(phase, 5).front(), (std::pair<int, int>{0, 1}));

    // Zero-length dashes with round caps are dots as wide as the line.
    Canvas dots(44, 12);
    dots.Draw("2 w 1 J [0 4] 0 d 2 6 m 42 6 l S");
    const auto d = Runs(dots, 6);
    EXPECT_EQ(d.size(), 10u);
    for (const auto& r : d) EXPECT_EQ(r.second - r.first, 2);

    Canvas none(30, 10);
    none.Draw("[0 0] 0 d 0 5.5 m 24 5.5 l S");
    EXPECT_EQ(none.TotalInk(), 0);
}

// The page of the content drawn by the rasterizer.
template <class Rasterizer>
std::unique_ptr<mvn::test::BasicDocPage<Rasterizer>> DrawPage(const std::string& content, int width,
                                                              int height)
{
    auto p = std::make_unique<mvn::test::BasicDocPage<Rasterizer>>(
        content, "", std::vector<std::string>{}, width, height);
    p->Draw();
    return p;
}

// The largest difference of a byte between two drawings of the same size.
template <class Page>
int WorstDifference(const Page& a, const Page& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.out.size(); ++i)
        worst = std::max(worst, std::abs(a.out[i] - b.out[i]));
    return worst;
}

// A dash of length 0 is drawn by the caps alone, in both rasterizers: nothing with butt caps, a
// dot with round caps, a square with square caps; so a pattern of such dashes is never darker
// than one of short dashes.
template <class Rasterizer>
void CheckZeroLengthDashes(const char* rasterizer)
{
    const auto draw = [](const std::string& content) {
        return DrawPage<Rasterizer>(content, 200, 300);
    };
    EXPECT_EQ(draw("0.6 0 0 RG [0 4] 0 d 0 J 14 w 20 150 m 180 150 l S")->Painted(), 0)
        << rasterizer;
    // Dashes and gaps all of length 0 draw nothing, with any cap, on a line or a corner.
    for (const char* pattern : {"[0] 0 d ", "[0 0] 0 d ", "[0 0 0] 3 d "}) {
        for (const char* cap : {"0 J ", "1 J ", "2 J "}) {
            for (const char* path : {"20 150 m 180 150 l S", "20 150 m 100 150 l 100 250 l S"}) {
                EXPECT_EQ(draw(std::string("6 w ") + pattern + cap + path)->Painted(), 0)
                    << rasterizer << " " << pattern << cap << path;
            }
        }
    }

    // Dots and squares 8 units wide every 20 units, from 20 to 160: in the columns 16 to 23,
    // 36 to 43, ..., 156 to 163 of the rows 146 to 153. (The line ends between two of them.)
    struct Case {
        const char* caps;
        bool corners;  // the pixels at the corners of each mark are painted
    };
    const Case cases[] = {{"1 J", false}, {"2 J", true}};
    for (const Case& c : cases) {
        const auto p = draw(std::string("[0 20] 0 d ") + c.caps + " 8 w 20 150 m 175 150 l S");
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < p->width; ++x) {
            if (p->IsWhite(x, 150)) continue;
            if (!runs.empty() && runs.back().second == x)
                runs.back().second = x + 1;
            else
                runs.push_back({x, x + 1});
        }
        std::vector<std::pair<int, int>> expected;
        for (int x = 20; x < 180; x += 20) expected.push_back({x - 4, x + 4});
        EXPECT_EQ(runs, expected) << rasterizer << " " << c.caps;
        for (int x = 20; x < 180; x += 20) {
            EXPECT_EQ(p->Rgb(x, 150), (std::vector<int>{0, 0, 0})) << rasterizer << " " << x;
            EXPECT_EQ(p->IsWhite(x - 4, 146), !c.corners) << rasterizer << " " << c.caps;
            EXPECT_TRUE(p->IsWhite(x, 145) && p->IsWhite(x, 154)) << rasterizer << " " << x;
        }
    }

    // Dashes of length 0 on a corner, at every join: nothing with butt caps, and with round
    // caps the dot of a single point, no join.
    for (const char* join : {"0 j ", "1 j ", "2 j "}) {
        const std::string path = "10 w [0 30] 0 d 15 150 m 45 150 l 55 167.32 l S";
        const std::string name = std::string(rasterizer) + " " + join;
        EXPECT_EQ(draw(join + std::string("0 J ") + path)->Painted(), 0) << name;
        const int dots = draw(join + std::string("1 J ") + path)->Painted();
        const int points = draw("1 J 10 w 15 150 m 15 150 l S 45 150 m 45 150 l S")->Painted();
        EXPECT_NEAR(dots, points, 4) << name;
    }

    // The ink of [0 8] and [0.5 8] with each cap: on the wide line above, and with round and
    // square caps on one whose dots do not touch.
    for (const char* line : {"0 J 14 w 20 150 m 175 150 l S", "0 J 4 w 20 150 m 175 150 l S",
                             "1 J 4 w 20 150 m 175 150 l S", "2 J 4 w 20 150 m 175 150 l S"}) {
        int ink[2] = {0, 0};
        const char* patterns[2] = {"[0 8] 0 d ", "[0.5 8] 0 d "};
        for (int i = 0; i < 2; ++i) {
            const auto p = draw(std::string(patterns[i]) + line);
            for (int y = 0; y < p->height; ++y)
                for (int x = 0; x < p->width; ++x) ink[i] += 255 - p->Rgb(x, y)[0];
        }
        EXPECT_LT(ink[0], ink[1]) << rasterizer << " " << line;
    }
}

TEST(PathDraw, ZeroLengthDashesAreTheirCapsAlone)
{
    CheckZeroLengthDashes<mvn::PDF::BuiltInRasterizer>("built-in");
    CheckZeroLengthDashes<mvn::PDF::GDIPlusRasterizer>("gdiplus");
}

// A subpath of one point is stroked only with round caps, as a dot as wide as the line, in both
// rasterizers; butt and square caps draw nothing of it. A point repeated at the end of a longer
// subpath changes nothing of its end.
template <class Rasterizer>
void CheckOnePointSubpaths(const char* rasterizer)
{
    const auto draw = [](const std::string& content) {
        return DrawPage<Rasterizer>(content, 60, 60);
    };
    for (const char* shape :
         {"30 30 m 30 30 l S", "30 30 m h S", "30 30 m 30 30 l 30 30 l S", "30 30 m 30 30 l h S"}) {
        for (const char* cap : {"0 J ", "1 J ", "2 J "}) {
            const auto p = draw(std::string("0.6 0 0 RG 20 w ") + cap + shape);
            const std::string name = std::string(rasterizer) + " " + cap + shape;
            if (cap[0] != '1') {
                EXPECT_EQ(p->Painted(), 0) << name;
                continue;
            }
            // A disc of radius 10 about the point: about 314 pixels.
            EXPECT_NEAR(p->Painted(), 314, 40) << name;
            EXPECT_FALSE(p->IsWhite(30, 30)) << name;
            EXPECT_FALSE(p->IsWhite(21, 30) || p->IsWhite(38, 30)) << name;
            EXPECT_TRUE(p->IsWhite(19, 19) && p->IsWhite(40, 40)) << name;
        }
    }
    for (const char* cap : {"0 J ", "1 J ", "2 J "}) {
        const std::string start = std::string("0.6 0 0 RG 20 w ") + cap + "10 30 m ";
        const auto plain = draw(start + "40 30 l S");
        EXPECT_GT(plain->Painted(), 0);
        for (const char* end : {"40 30 l 40 30 l S", "40 30 l 40 30 l 40 30 l S", "25 30 40 30 y S",
                                "25 30 40 30 v S"}) {
            const auto p = draw(start + end);
            EXPECT_LE(WorstDifference(*p, *plain), 2) << rasterizer << " " << cap << end;
        }
    }
}

TEST(PathDraw, OnePointSubpathsAreDotsOnlyWithRoundCaps)
{
    CheckOnePointSubpaths<mvn::PDF::BuiltInRasterizer>("built-in");
    CheckOnePointSubpaths<mvn::PDF::GDIPlusRasterizer>("gdiplus");
}

// Under a dash pattern a subpath of one point is drawn as without one where the pattern starts
// in a dash, in both rasterizers: ten dots in a row with round caps, nothing with the others;
// nothing where it starts in a gap. A line whose pattern starts on the end of a dash begins with
// the gap after it, as the line from the end of that gap does.
template <class Rasterizer>
void CheckOnePointSubpathsUnderDashes(const char* rasterizer)
{
    const auto draw = [](const std::string& content) {
        return DrawPage<Rasterizer>(content, 520, 40);
    };
    const char* shapes[] = {"m l", "m l l", "m c", "m l h"};
    const auto row = [](const std::string& shape) {
        std::string s;
        for (int i = 0; i < 10; ++i) {
            const std::string p = std::to_string(20 + 50 * i) + " 20 ";
            s += p + "m ";
            if (shape == "m l" || shape == "m l h") s += p + "l ";
            if (shape == "m l l") s += p + "l " + p + "l ";
            if (shape == "m c") s += p + p + p + "c ";
            if (shape == "m l h") s += "h ";
        }
        return s + "S";
    };
    struct Pattern {
        const char* dash;
        bool in_dash;
    };
    const Pattern patterns[] = {{"[3 2] 0 d ", true},  {"[2] 0 d ", true},
                                {"[0 4] 0 d ", true},  {"[3 2] 2.9 d ", true},
                                {"[3 2] 3 d ", false}, {"[3 2] 3.5 d ", false},
                                {"[0 4] 2 d ", false}, {"[1 1 0 2] 2 d ", true}};
    for (const char* shape : shapes) {
        const std::string path = row(shape);
        const int dots = draw("1 J 10 w " + path)->Painted();
        // Ten discs of radius 5, each touching 88 pixels.
        EXPECT_NEAR(dots, 880, 40) << rasterizer << " " << shape;
        for (const Pattern& pattern : patterns) {
            for (const char* cap : {"0 J ", "1 J ", "2 J "}) {
                const std::string name = std::string(rasterizer) + " " + cap + pattern.dash + shape;
                const auto p = draw(std::string(cap) + "10 w " + pattern.dash + path);
                if (cap[0] != '1' || !pattern.in_dash) {
                    EXPECT_EQ(p->Painted(), 0) << name;
                    continue;
                }
                EXPECT_NEAR(p->Painted(), dots, 10) << name;
                for (int i = 0; i < 10; ++i) EXPECT_FALSE(p->IsWhite(20 + 50 * i, 20)) << name;
            }
        }
    }

    struct Start {
        const char* dash;     // its phase on the end of a dash
        const char* pattern;  // the same pattern from 0
        int gap;              // the rest of the gap after that end
    };
    const Start starts[] = {{"[3 6] 3 d ", "[3 6] 0 d ", 6},
                            {"[0 5 2 3] 7 d ", "[0 5 2 3] 0 d ", 3}};
    for (const Start& s : starts) {
        for (const char* cap : {"1 J ", "2 J "}) {
            const std::string name = std::string(rasterizer) + " " + cap + s.dash;
            const auto p = draw(std::string(cap) + "2 w " + s.dash + "20 20.5 m 100 20.5 l S");
            const auto expected = draw(std::string(cap) + "2 w " + s.pattern +
                                       std::to_string(20 + s.gap) + " 20.5 m 100 20.5 l S");
            ASSERT_GT(expected->Painted(), 0) << name;
            EXPECT_LE(WorstDifference(*p, *expected), 2) << name;
        }
    }
}

TEST(PathDraw, OnePointSubpathsUnderDashPatterns)
{
    CheckOnePointSubpathsUnderDashes<mvn::PDF::BuiltInRasterizer>("built-in");
    CheckOnePointSubpathsUnderDashes<mvn::PDF::GDIPlusRasterizer>("gdiplus");
}

// A dash's start or end that falls on a point of the path is drawn as where it falls anywhere
// else, in both rasterizers: no cap past the end of a line that ends where a dash starts, no
// join where a corner holds the start or end of a dash, and none at the start of a closed
// subpath whose first and last dashes meet there. Each path is drawn as pieces that show the
// same dashes without such a point. A closed subpath of no segment under a pattern is nothing.
template <class Rasterizer>
void CheckDashesEndingOnPathPoints(const char* rasterizer)
{
    const auto draw = [](const std::string& content) {
        return DrawPage<Rasterizer>(content, 140, 60);
    };
    struct Case {
        const char* name;
        const char* caps;  // the line caps drawn, of 0, 1 and 2
        const char* path;
        const char* pieces;
    };
    const Case cases[] = {
        {"end on a dash's start", "012", "[6 4] 0 d 20 20 m 120 20 l S",
         "[6 4] 0 d 20 20 m 119 20 l S"},
        {"end on a dash's start, phase", "012", "[6 4] 2 d 20 20 m 118 20 l S",
         "[6 4] 2 d 20 20 m 117 20 l S"},
        {"end on a dash's start, curve", "12", "[6 4] 0 d 20 20 m 50 20 80 20 120 20 c S",
         "[6 4] 0 d 20 20 m 119 20 l S"},
        {"corner on a dash's start", "0", "[6 4] 0 d 20 20 m 70 20 l 70 40 l S",
         "[6 4] 0 d 20 20 m 70 20 l 70 20 m 70 40 l S"},
        {"corner on a dash's end", "0", "[6 4] 0 d 20 20 m 76 20 l 76 40 l S",
         "[6 4] 0 d 20 20 m 76 20 l S [6 4] 6 d 76 20 m 76 40 l S"},
        {"rectangle's corners on dashes' starts", "0", "[6 4] 0 d 20 20 10 10 re S",
         "[6 4] 0 d 20 20 m 30 20 l 30 20 m 30 30 l 30 30 m 20 30 l 20 30 m 20 20 l S"},
        {"rectangle's start inside a dash", "0", "[6 4] 3 d 20 20 10 10 re S",
         "[6 4] 3 d 20 20 m 30 20 l 30 30 l 20 30 l 20 20 l S"},
        {"closed points", "1", "[3 2] 0 d 20 20 m h 60 20 m h 100 20 m h S", ""},
    };
    for (const Case& c : cases) {
        for (const char* cap = c.caps; *cap; ++cap) {
            const std::string pen = std::string(1, *cap) + " J 4 w ";
            const std::string name = std::string(rasterizer) + " " + pen + c.name;
            const auto p = draw(pen + c.path);
            const auto expected = draw(pen + c.pieces);
            // Round caps drawn by the second rasterizer's library and from the built-in outline
            // differ in the shading of their edges; a cap or join too many is a pixel of ink.
            EXPECT_LE(WorstDifference(*p, *expected), 32) << name;
        }
    }
}

TEST(PathDraw, DashesEndingOnPathPoints)
{
    CheckDashesEndingOnPathPoints<mvn::PDF::BuiltInRasterizer>("built-in");
    CheckDashesEndingOnPathPoints<mvn::PDF::GDIPlusRasterizer>("gdiplus");
}

// The ink of a drawn page, in pixels: each pixel's darkness, 0 for white to 1 for black.
double Ink(const mvn::test::DrawnPage& page)
{
    double sum = 0;
    for (std::size_t i = 0; i < page.rgb.size(); ++i) sum += 255 - page.rgb[i];
    return sum / (3 * 255);
}

constexpr double kPi = 3.14159265358979323846;

// Round caps and joins are drawn round at 600 dpi, in both rasterizers, with a dash pattern or
// without, whatever the scale of the units the width is given in: a round-capped dot inks its
// circle's area within 1.2% (a polygon of 8 corners, as a 3 point dot 25 pixels across might
// be drawn, inks 0.90 of it); lines with round caps and joins ink their exact area within 0.3%.
TEST(PathDraw, RoundCapsAndJoinsAreRoundAtEveryWidth)
{
    struct Case {
        std::string content;
        double area;  // square points
        double tolerance;
    };
    std::vector<Case> cases;
    for (double w : {1, 2, 3, 4, 6, 8, 12}) {
        const double dot = kPi * w * w / 4;
        for (const char* dash : {"", "[2 1] 0 d "}) {
            char content[96];
            std::snprintf(content, sizeof content, "1 J %g w %s10 20 m 10 20 l S", w, dash);
            cases.push_back({content, dot, 0.012});
        }
    }
    // A 6 point dot in units far smaller and far larger than a point.
    for (const char* dash : {"", "[2 1] 0 d "}) {
        cases.push_back(
            {std::string("1000 0 0 1000 10 20 cm 1 J 0.006 w ") + dash + "0 0 m 0 0 l S", kPi * 9,
             0.012});
        cases.push_back(
            {std::string("0.001 0 0 0.001 10 20 cm 1 J 6000 w ") + dash + "0 0 m 0 0 l S", kPi * 9,
             0.012});
    }
    // An L of 12 point legs, 6 wide: two legs less their overlap, a quarter disc at the round
    // join and half discs at the round caps.
    cases.push_back(
        {"1 J 1 j 6 w 6 6 m 18 6 l 18 18 l S", 2 * 12 * 6 - 9 + 5 * kPi * 9 / 4, 0.003});
    // A closed square of 12 point sides, 6 wide, with round joins at its corners.
    cases.push_back(
        {"1 j 6 w 6 6 m 18 6 l 18 18 l 6 18 l h S", 18 * 18 - (4 - kPi) * 9 - 6 * 6, 0.003});
    const double pixels = (600.0 / 72) * (600.0 / 72);  // per square point
    for (int rasterizer : {0, 1}) {
        for (const Case& c : cases) {
            const mvn::test::DrawnPage page(c.content, 30, 40, 600, rasterizer);
            EXPECT_NEAR(Ink(page) / (c.area * pixels), 1, c.tolerance)
                << (rasterizer ? "gdiplus " : "built-in ") << c.content;
        }
    }
}

// A dot of 1000 points at 600 dpi, whose edge crosses the page, keeps its edge within a sixth
// of a pixel of the circle on every row, in both rasterizers.
TEST(PathDraw, RoundCapsOfHugeWidthsKeepToTheirCircle)
{
    const double scale = 600.0 / 72;
    const double radius = 500 * scale;          // pixels
    const double centre_x = -480 * scale;       // pixels from the page's left edge
    const double centre_y = (40 - 20) * scale;  // from its top
    for (int rasterizer : {0, 1}) {
        const mvn::test::DrawnPage page("1 J 1000 w -480 20 m -480 20 l S", 30, 40, 600,
                                        rasterizer);
        double worst = 0;
        for (int y = 0; y < page.height; ++y) {
            double ink = 0;
            for (int x = 0; x < page.width; ++x)
                for (int k = 0; k < 3; ++k) ink += 255 - page.At(x, y)[k];
            const double dy = y + 0.5 - centre_y;
            const double edge = centre_x + std::sqrt(radius * radius - dy * dy);
            worst = std::max(worst, std::fabs(ink / (3 * 255) - edge));
        }
        EXPECT_LT(worst, 1.0 / 6) << (rasterizer ? "gdiplus" : "built-in");
    }
}

// Four polylines zigzagging across a 200 x 100 point page, one at each of y = 20, 40, 60 and 80
// (or, upright, down a 100 x 200 page at x = 20 ... 80): from 10 to 190 in steps of 0.057
// point, turning each step between the line and 0.8 point beside it.
std::string Zigzags(const char* state, bool upright)
{
    std::string content = std::string(state) + "\n";
    char point[64];
    for (const double at : {20.0, 40.0, 60.0, 80.0}) {
        for (int i = 0; i <= 3158; ++i) {
            const double along = 10 + i * 0.057;
            const double beside = at + (i % 2 ? 0.8 : 0);
            std::snprintf(point, sizeof point, "%.3f %.3f %s\n", upright ? beside : along,
                          upright ? 200 - along : beside, i ? "l" : "m");
            content += point;
        }
        content += "S\n";
    }
    return content;
}

// The ink of each zigzag (pixels, each pixel's darkness from 0 to 1) across its band, 6 points
// to either side, per pixel column of its length (per row, upright), averaged over the length
// from 15 to 185 points.
std::vector<double> ZigzagInk(const mvn::test::DrawnPage& page, double dpi, bool upright)
{
    const double scale = dpi / 72;
    std::vector<double> inks;
    for (const double at : {20.0, 40.0, 60.0, 80.0}) {
        // Device positions across (from the band's edge) and along.
        const int across0 = static_cast<int>((upright ? at - 6 : 100 - at - 6) * scale);
        const int across1 = static_cast<int>((upright ? at + 7 : 100 - at + 7) * scale);
        const int along0 = static_cast<int>(15 * scale);
        const int along1 = static_cast<int>(185 * scale);
        double ink = 0;
        for (int a = along0; a < along1; ++a)
            for (int b = across0; b < across1; ++b) {
                const std::uint8_t* p = upright ? page.At(b, a) : page.At(a, b);
                ink += (3 * 255 - p[0] - p[1] - p[2]) / (3.0 * 255);
            }
        inks.push_back(ink / (along1 - along0));
    }
    return inks;
}

// A polyline whose segments are shorter than its width and turn back on each other: its pieces
// overlap many times over, and the stroke is their union. Mitre (beyond its limit) and bevel
// joins leave a band of 0.8 point plus the half width times the segments' slope (0.0711) on each
// side; round joins reach the half width (1 point) beyond both sides. Both rasterizers draw each
// zigzag within a tenth of a pixel of that width per column (the built-in one drew solid rows
// where the band ends inside a pixel: 3.00 pixels at 150 dpi for 1.96, round 6.40 for 5.83).
TEST(PathDraw, DensePolylinesAreTheUnionOfTheirPieces)
{
    const double slope = 0.057 / std::hypot(0.057, 0.8);
    struct Case {
        const char* state;
        double width;  // points
    };
    const Case cases[] = {
        {"2 w 0 j 0 J", 0.8 + 2 * slope},
        {"2 w 1 j 0 J", 2.8},
        {"2 w 2 j 0 J", 0.8 + 2 * slope},
        {"2 w 1 j 1 J", 2.8},
    };
    for (int rasterizer : {0, 1})
        for (const Case& c : cases)
            for (const double dpi : {150.0, 600.0})
                for (const bool upright : {false, true}) {
                    if (dpi == 600 && upright) continue;
                    const std::string content = Zigzags(c.state, upright);
                    const mvn::test::DrawnPage page(content, upright ? 100 : 200,
                                                    upright ? 200 : 100, dpi, rasterizer);
                    for (const double ink : ZigzagInk(page, dpi, upright))
                        EXPECT_NEAR(ink, c.width * dpi / 72, 0.1)
                            << (rasterizer ? "gdiplus " : "built-in ") << c.state << " at " << dpi
                            << " dpi" << (upright ? ", upright" : "");
                }
}

TEST(PathDraw, FillRules)
{
    const std::string rings = "2 2 16 16 re 6 6 8 8 re ";
    Canvas winding(20, 20);
    winding.Draw(rings + "f");
    EXPECT_EQ(winding.Ink(10, 10), 255);
    Canvas even_odd(20, 20);
    even_odd.Draw(rings + "f*");
    EXPECT_EQ(even_odd.Ink(10, 10), 0);
    EXPECT_EQ(even_odd.Ink(4, 10), 255);
}

TEST(PathDraw, TranslucentFillAndStrokeDoNotOverlap)
{
    const auto half = ParseObj("<< /ca 0.5 /CA 0.5 >>");
    const auto fill_half = ParseObj("<< /ca 0.5 /CA 1 >>");
    const std::string path = "1 0 0 rg 0 0 1 RG 4 w 10 10 20 20 re B";

    Canvas knockout(40, 40);
    knockout.reader.AddResource("G", half.get());
    knockout.Draw("/G gs " + path);
    // Inside the rectangle under the stroke there is only the stroke, as outside it.
    EXPECT_EQ(knockout.Px(11, 20), knockout.Px(9, 20));
    EXPECT_EQ(knockout.Px(9, 20), (std::vector<int>{255, 127, 127, 255}));
    EXPECT_EQ(knockout.Px(20, 20), (std::vector<int>{127, 127, 255, 255}));  // the fill alone

    Canvas opaque_stroke(40, 40);
    opaque_stroke.reader.AddResource("G", fill_half.get());
    opaque_stroke.Draw("/G gs " + path);
    EXPECT_EQ(opaque_stroke.Px(11, 20), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(opaque_stroke.Px(20, 20), (std::vector<int>{127, 127, 255, 255}));
}

TEST(PathDraw, AClipTakesEffectAfterItsOwnPainting)
{
    Canvas canvas(40, 40);
    // A stroked clip: the stroke reaches 2.5 pixels outside the rectangle it clips to.
    canvas.Draw("5 w 10 10 10 10 re W S 1 0 0 rg 0 0 40 40 re f");
    EXPECT_EQ(canvas.Px(8, 15), (std::vector<int>{0, 0, 0, 255}));     // the stroke
    EXPECT_EQ(canvas.Px(15, 15), (std::vector<int>{0, 0, 255, 255}));  // the fill, clipped
    EXPECT_EQ(canvas.Px(30, 30), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(canvas.page.m_pipeline.GetApproximationScale(), 0) << "flatteners reset";
}

TEST(PathDraw, AClipAFormLeavesUnpaintedClipsAtTheNextPainting)
{
    // The form ends with its clip set and unused: the grey fill after the Do clips to itself,
    // so the red fill over the page shows only inside it, until the Q.
    mvn::test::DocPage p(
        "q /Fm Do 0.5 g 10 10 20 20 re f 1 0 0 rg 0 0 40 40 re f Q 0 0 1 rg 0 0 40 5 re f",
        "/Resources << /XObject << /Fm 5 0 R >> >>",
        {mvn::test::StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 40 40]",
                              "0 0 20 20 re W")});
    p.Draw();
    EXPECT_EQ(p.Rgb(20, 20), (std::vector<int>{255, 0, 0}));
    EXPECT_TRUE(p.IsWhite(5, 15));  // inside the form's clip, outside the grey fill's
    EXPECT_TRUE(p.IsWhite(35, 35));
    EXPECT_EQ(p.Rgb(35, 2), (std::vector<int>{0, 0, 255}));
    EXPECT_TRUE(p.errors.empty());
}

TEST(PathDraw, ClipOnlyChangesNothingButTheClip)
{
    Canvas canvas(20, 20);
    canvas.reader.Start("0 0 5 5 re W f");
    canvas.page.BeginPage(2, canvas.out.data(), 20, 20, canvas.stride, 4, 4, Matrix2D(),
                          mvn::PDF::Rect(0, 0, 20, 20), nullptr, nullptr, nullptr);
    mvn::PDF::Element* e = canvas.reader.Next();
    ASSERT_NE(e, nullptr);
    canvas.page.DrawPath(Matrix2D(), *e, true, true);
    const mvn::PDF::Raster::ClipRect clip = canvas.page.m_clip.GetClipRect();
    EXPECT_EQ(clip, mvn::PDF::Raster::ClipRect(0, 0, 5, 5));
    for (std::uint8_t b : canvas.page.m_internal) ASSERT_EQ(b, 0);
}

TEST(PathDraw, ThinLineModeFillsWholePixels)
{
    Canvas canvas(20, 20);
    canvas.page.m_thin_line = true;
    canvas.Draw("1 w 10.3 2 m 10.3 18 l S");
    EXPECT_EQ(canvas.Ink(10, 10), 255);
    EXPECT_EQ(canvas.InkedInRow(10), 1);

    Canvas plain(20, 20);
    plain.Draw("1 w 10.3 2 m 10.3 18 l S");
    EXPECT_EQ(plain.InkedInRow(10), 2);
}

}  // namespace

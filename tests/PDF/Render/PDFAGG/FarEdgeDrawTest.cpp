// Paths whose edges have both ends far outside the page, drawn by both rasterizers: every edge
// adds on the page the winding it has there, whatever the distance of its ends (a double holds
// 1e20 only to 16384, and 200 + 5e19 rounds to 5e19). Paths of no area paint nothing, a far
// edge that crosses the page bounds the side it really bounds, a stroke keeps its width, a clip
// cuts what follows as exactly as one from points near the page, and a stroke's join beside a
// line running far out lies where it would beside a near line. Slanted edges that start far
// above the page and run far across it are drawn by the second rasterizer as the built-in one
// draws them, well within the drawing library's coordinate range too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Limits.h"
#include "PDF/PDFDraw.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "Support/PdfBuilder.h"

namespace {

using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::GDIPlusRasterizer;
using mvn::test::BasicDocPage;
using mvn::test::DrawnPage;
using mvn::test::OffShare;

// Numbers as content streams write them (without exponents).
const std::string k1e18 = "1000000000000000000";
const std::string k1e19 = "10000000000000000000";
const std::string k5e19 = "50000000000000000000";
const std::string k1e20 = "100000000000000000000";
const std::string k3e20 = "300000000000000000000";
const std::string k5e20 = "500000000000000000000";
const std::string k1e21 = "1000000000000000000000";
const std::string k1e30 = "1000000000000000000000000000000";
// The largest magnitude the parser reads: 38 digits (a longer number reads as it).
const std::string kMax = "99999999999999999999999999999999999998";
const std::string kHalfMax = "49999999999999999999999999999999999999";
// Scales of 1e34 and 1e30 units, from factors the parser reads.
const std::string k1e34Scale =
    "10000000000000000000000000000000000 0 0 10000000000000000000000000000000000 0 0 cm ";
const std::string k1e30Scale =
    "1000000000000000000000000000000 0 0 1000000000000000000000000000000 0 0 cm ";

std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// A circle of four curves.
std::string Circle(double cx, double cy, double r)
{
    const double k = 0.5522847498 * r;
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c "
                  "%g %g %g %g %g %g c h ",
                  cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r,
                  cy + k, cx - r, cy, cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r,
                  cx + r, cy - k, cx + r, cy);
    return buf;
}

// 300 circles spread over the page, one of them around the origin and some where x + y is
// small (so that a rank-one matrix keeps the page's translation for some of their points and
// loses it for others).
std::string Circles()
{
    std::string s;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 15 && i * 15 + j < 296; ++j) s += Circle(10 + 15 * i, 7 + 13 * j, 5);
    s += Circle(0, 0, 5) + Circle(20, -20, 7) + Circle(-30, 30.5, 4) + Circle(-100, 99, 3);
    return s;
}

// The triangle from y = 50 between x = 100 and x = 300 to a point 1e20 units up: its sides
// run upright over the page, so that it clips the page to that rectangle. The band of the page
// from y = 80 to y = 140, between points 1e20 units to either side.
const std::string kFarTriangle = "100 50 m 300 50 l 200 " + k1e20 + " l h ";
const std::string kNearTriangle = "100 50 200 1000 re ";
const std::string kFarBand =
    "-" + k1e20 + " 80 m " + k1e20 + " 80 l " + k1e20 + " 140 l -" + k1e20 + " 140 l h ";
const std::string kNearBand = "-1000 80 2000 60 re ";
// Scales of 1e300 and back (points beyond 1e8 units overflow under it).
const std::string kUp300 = Repeat(k1e30Scale, 10);
const std::string kDown300 =
    Repeat("0.000000000000000000000000000001 0 0 0.000000000000000000000000000001 0 0 cm ", 10);

// The resources of the pages: a tiling pattern of black and white stripes 5 units wide, /P1;
// patterns whose cell of 10 units shows black where a band from y = 0 to y = 4 clips it, the
// band's ends 1e20 units out (/P2) or near (/P3); forms that paint the page through the far
// triangle (/Fm), the near one (/Fn), and a triangle whose points overflow under a scale of
// 1e300 (/Fi); a Type 3 font /T whose glyph a is a square of one unit and b a triangle from
// its base to a point 1e20 units up (c the same to 100 units up).
const std::string kPatternResources =
    "/Resources << /Pattern << /P1 5 0 R /P2 6 0 R /P3 7 0 R >> /XObject << /Fm 8 0 R /Fn 9 0 R "
    "/Fi 10 0 R >> /Font << /T 11 0 R >> >>";
const std::string kPatternEntries =
    "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
    "/YStep 10 /Resources << >>";
const std::string kFormEntries = "/Type /XObject /Subtype /Form /BBox [-1000 -1000 1000 1000]";
const std::vector<std::string> kObjects = {
    mvn::test::StreamObj(kPatternEntries, "0 0 0 rg 0 0 5 10 re f"),
    mvn::test::StreamObj(kPatternEntries, "-" + k1e20 + " 0 m " + k1e20 + " 0 l " + k1e20 +
                                              " 4 l -" + k1e20 + " 4 l h W n 0 0 10 10 re f"),
    mvn::test::StreamObj(kPatternEntries, "-1000 0 2000 4 re W n 0 0 10 10 re f"),
    mvn::test::StreamObj(kFormEntries, kFarTriangle + "W n 0 0 300 200 re f"),
    mvn::test::StreamObj(kFormEntries, kNearTriangle + "W n 0 0 300 200 re f"),
    mvn::test::StreamObj(kFormEntries, kUp300 +
                                           "-1000000000 -1000000000 m 1000000000 -1000000000 l 0 " +
                                           "1000000000 l h W n " + kDown300 + "0 0 300 200 re f"),
    "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
    "/CharProcs << /a 12 0 R /b 13 0 R /c 14 0 R >> /Encoding << /Differences [97 /a /b /c] >> "
    "/FirstChar 97 /LastChar 99 /Widths [1000 1000 1000] >>",
    mvn::test::StreamObj("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"),
    mvn::test::StreamObj("", "1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 500 " + k1e20 + " l h f"),
    mvn::test::StreamObj("", "1000 0 0 0 1000 1000 d1 0 0 1000 100000 re f"),
};

// A page of 300 x 200 points drawn `scale` pixels a point, its origin at the bottom left as a
// page is shown (the translation that far points lose on the device): the content follows.
template <class Rasterizer>
struct Drawn {
    BasicDocPage<Rasterizer> page;
    Drawn(const std::string& content, int scale)
        : page(std::to_string(scale) + " 0 0 -" + std::to_string(scale) + " 0 " +
                   std::to_string(200 * scale) + " cm " + content,
               kPatternResources, kObjects, 300 * scale, 200 * scale)
    {
        page.Draw();
    }
    // Black on white: the paint of a pixel from 0 to 1.
    double Ink(int x, int y) const
    {
        const std::vector<int> p = page.Px(x, y);
        return (765 - p[0] - p[1] - p[2]) / 765.0;
    }
    // The painted share of the page.
    double Share() const
    {
        double sum = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x) sum += Ink(x, y);
        return sum / (page.width * page.height);
    }
};

// The paths of the table: y = x / 2 from 1e20 units on either side, closed far below the page,
// and y = x from 1e20 units on either side; and the same from points near the page.
const std::string kBelowHalf = "-" + k1e20 + " -" + k5e19 + " m " + k1e20 + " " + k5e19 + " l " +
                               k1e20 + " -" + k1e21 + " l h ";
const std::string kNearBelowHalf = "-1000 -500 m 1000 500 l 1000 -10000 l h ";
const std::string kDiagonal = "-" + k1e20 + " -" + k1e20 + " m " + k1e20 + " " + k1e20 + " l ";
const std::string kNearDiagonal = "-1000 -1000 m 1000 1000 l ";
const std::string kRankOne = k1e20 + " " + k1e20 + " " + k1e20 + " " + k1e20 + " 0 0 cm ";
// Once round the page, 1e20 units out (a subpath of its own, or more turns of one).
const std::string kFarSquare = "-" + k1e20 + " -" + k1e20 + " m " + k1e20 + " -" + k1e20 + " l " +
                               k1e20 + " " + k1e20 + " l -" + k1e20 + " " + k1e20 + " l -" + k1e20 +
                               " -" + k1e20 + " l ";

// A star of n points 1e20 units from the middle of the page, each point the k-th after the
// last: its edges pass far from the page and wind k times round it.
std::string FarStar(int n, int k)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * ((static_cast<long long>(i) * k) % n) / n;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.0f %.0f %s ", 150 + 1e20 * std::cos(a),
                      100 + 1e20 * std::sin(a), i == 0 ? "m" : "l");
        s += buf;
    }
    return s + "h ";
}

struct Case {
    const char* name;
    std::string content;
    double share;           // of the exact picture (-1: the reference's; -2: about that)
    std::string reference;  // the same picture from points near the page, or empty
};

const Case kCases[] = {
    // No area: nothing is painted.
    {"three points on one line",
     "0 0 m " + k3e20 + " " + k3e20 + " l -" + k5e20 + " -" + k5e20 + " l h f", 0, ""},
    {"three points on one line, the other way",
     "0 0 m -" + k5e20 + " -" + k5e20 + " l " + k3e20 + " " + k3e20 + " l h f", 0, ""},
    {"a point on the page and two far out on its line",
     "100 50 m " + k3e20 + " 150000000000000000000 l -" + k5e20 + " -250000000000000000000 l h f",
     0, ""},
    {"the largest numbers on one line",
     "0 0 m " + kMax + " " + kMax + " l -" + kMax + " -" + kMax + " l h f", 0, ""},
    {"300 circles under a rank-one matrix", kRankOne + Circles() + "f", 0, ""},
    {"the same filled even-odd", kRankOne + Circles() + "f*", 0, ""},
    {"the same under a rank-one matrix with entries near 1e170",
     Repeat(k1e34Scale, 5) + "1 2 1 2 0 0 cm " + Circles() + "f", 0, ""},
    {"and under another one", Repeat(k1e34Scale, 5) + "1.5 -1 3 -2 0 0 cm " + Circles() + "f", 0,
     ""},
    {"the circles stroked under a rank-one matrix", kRankOne + Circles() + "S", 0, ""},
    // Far edges over the page: the side they bound is painted.
    {"below y = x / 2", kBelowHalf + "f", 0.375, kNearBelowHalf + "f"},
    {"below y = x / 2, the other way round",
     "-" + k1e20 + " -" + k5e19 + " m " + k1e20 + " -" + k1e21 + " l " + k1e20 + " " + k5e19 +
         " l h f",
     0.375, kNearBelowHalf + "f"},
    {"below y = x / 2 in units of 1e300", Repeat(k1e30Scale, 10) + "-1 -0.5 m 1 0.5 l 1 -10 l h f",
     0.375, kNearBelowHalf + "f"},
    {"below y = x / 2 from the largest numbers",
     "-" + kMax + " -" + kHalfMax + " m " + kMax + " " + kHalfMax + " l " + kMax + " -" + kMax +
         " l h f",
     0.375, kNearBelowHalf + "f"},
    {"below y = x / 2 inside a clip", "20 20 200 150 re W n " + kBelowHalf + "f", 0.135,
     "20 20 200 150 re W n " + kNearBelowHalf + "f"},
    {"below y = x / 2 with a square in the same path", kBelowHalf + "10 10 20 20 re f", 0.38125,
     kNearBelowHalf + "10 10 20 20 re f"},
    {"below y = x / 2 on a turned page",
     "0.8660254 0.5 -0.5 0.8660254 150 -20 cm " + kBelowHalf + "f", -1,
     "0.8660254 0.5 -0.5 0.8660254 150 -20 cm " + kNearBelowHalf + "f"},
    {"the page's paint clipped below y = x / 2", kBelowHalf + "W n 0 0 300 200 re f", 0.375,
     kNearBelowHalf + "W n 0 0 300 200 re f"},
    // Strokes keep their width where they cross the page.
    {"an 8-unit stroke along y = x", "8 w " + kDiagonal + "S", -1, "8 w " + kNearDiagonal + "S"},
    {"the same drawn the other way",
     "8 w " + k1e20 + " " + k1e20 + " m -" + k1e20 + " -" + k1e20 + " l S", -1,
     "8 w " + kNearDiagonal + "S"},
    {"the same from the largest numbers",
     "8 w -" + kMax + " -" + kMax + " m " + kMax + " " + kMax + " l S", -1,
     "8 w " + kNearDiagonal + "S"},
    {"the same from 1e19 units out",
     "8 w -" + k1e19 + " -" + k1e19 + " m " + k1e19 + " " + k1e19 + " l S", -1,
     "8 w " + kNearDiagonal + "S"},
    {"the same closing a triangle",
     "8 w -" + k1e20 + " -" + k1e20 + " m " + k1e20 + " -" + k1e20 + " l " + k1e20 + " " + k1e20 +
         " l h S",
     -1, "8 w -1000 -1000 m 1000 -1000 l 1000 1000 l h S"},
    // (Where the dashes fall depends on the length from the far start, which a double does
    // not hold to the unit: the near line's share of paint, not its pixels.)
    {"the same round-capped and dashed", "8 w 1 J [20 10] 0 d " + kDiagonal + "S", -2,
     "8 w 1 J [20 10] 0 d " + kNearDiagonal + "S"},
    {"round-joined corners far out",
     "8 w 1 j 1 J -" + k1e20 + " 50 m " + k1e20 + " 50.5 l 150 " + k1e20 + " l S", -1,
     "8 w 1 j 1 J -100000 50 m 100000 50.5 l 150 100000 l S"},
    {"a stroke from the page to far out", "8 w 0 0 m " + k1e20 + " " + k1e20 + " l S", -1,
     "8 w 0 0 m 1000 1000 l S"},
    // The joins beside a far line are placed from their vertex, as beside a near one.
    {"three thin lines closed beside a far point", "1 w 100 100 m " + k1e30 + " 0 l -1000 0 l h S",
     -1, "1 w 100 100 m 1000000000 0 l -1000 0 l h S"},
    {"the same from 1e18 units with a short third line",
     "1 w 100 100 m " + k1e18 + " 0 l -10 0 l h S", -1, "1 w 100 100 m 1000000000 0 l -10 0 l h S"},
    {"the same 8 units wide and round-joined", "8 w 1 j 100 100 m " + k1e30 + " 0 l -1000 0 l h S",
     -1, "8 w 1 j 100 100 m 1000000000 0 l -1000 0 l h S"},
    {"a bevel-joined bend after a far line",
     "8 w 2 j -" + k1e30 + " 100.25 m 100.5 100.25 l 290 101.25 l S", -1,
     "8 w 2 j -1000000000 100.25 m 100.5 100.25 l 290 101.25 l S"},
    // Painted with a tiling pattern.
    {"a pattern below y = x / 2", "/Pattern cs /P1 scn " + kBelowHalf + "f", -1,
     "/Pattern cs /P1 scn " + kNearBelowHalf + "f"},
    {"a pattern along y = x", "/Pattern CS /P1 SCN 8 w " + kDiagonal + "S", -1,
     "/Pattern CS /P1 SCN 8 w " + kNearDiagonal + "S"},
};

// Far edges round the page: their turns count as often as they are made (the second
// rasterizer gathers them into loops round its box, BoxedOutline). Drawn as before.
const Case kTurns[] = {
    {"a far square wound three times round a square wound back",
     Repeat(kFarSquare, 3) + "h 20 20 m 20 60 l 60 60 l 60 20 l h f", 1, ""},
    {"a far square wound once round a square wound back",
     kFarSquare + "h 20 20 m 20 60 l 60 60 l 60 20 l h f", 1 - 1600.0 / 60000, ""},
    {"a far square wound twice, even-odd",
     Repeat(kFarSquare, 2) + "h 20 20 m 20 60 l 60 60 l 60 20 l h f*", 1600.0 / 60000, ""},
    {"a star of 2001 far points wound 1000 times round the page", FarStar(2001, 1000) + "f", 1, ""},
    {"the same even-odd", FarStar(2001, 1000) + "f*", 0, ""},
};

template <class Rasterizer, std::size_t N>
void Check(const Case (&cases)[N], const char* rasterizer)
{
    for (int scale : {1, 2}) {
        for (const Case& c : cases) {
            const Drawn<Rasterizer> far(c.content, scale);
            const std::string at = std::string(rasterizer) + ", " + c.name + ", " +
                                   std::to_string(scale) + " pixels a point";
            const double share = far.Share();
            if (c.share == 0) {
                EXPECT_EQ(far.page.Painted(), 0) << at;
            } else if (c.share > 0) {
                EXPECT_NEAR(share, c.share, 0.003) << at;
            }
            if (c.reference.empty()) continue;
            // The same picture as from near points: the same share of paint, and pixels that
            // differ by no more than the placing of an edge within a pixel does.
            const Drawn<Rasterizer> near(c.reference, scale);
            if (c.share == -2) {
                EXPECT_NEAR(share, near.Share(), 0.003) << at;
                continue;
            }
            EXPECT_NEAR(share, near.Share(), 0.0005) << at;
            int worst = 0;
            for (int y = 0; y < far.page.height; ++y)
                for (int x = 0; x < far.page.width; ++x)
                    worst = std::max(worst, static_cast<int>(std::lround(
                                                std::fabs(far.Ink(x, y) - near.Ink(x, y)) * 255)));
            EXPECT_LE(worst, 24) << at;
        }
    }
}

TEST(FarEdgeDraw, BuiltInRasterizerAddsTheWindingEachEdgeHasOnThePage)
{
    Check<BuiltInRasterizer>(kCases, "built-in");
}

TEST(FarEdgeDraw, GraphicsRasterizerAddsTheWindingEachEdgeHasOnThePage)
{
    Check<GDIPlusRasterizer>(kCases, "gdiplus");
}

TEST(FarEdgeDraw, TurnsRoundThePageCountAsOftenAsTheyAreMade)
{
    Check<BuiltInRasterizer>(kTurns, "built-in");
    Check<GDIPlusRasterizer>(kTurns, "gdiplus");
}

// Clipping paths with far points cut what follows exactly, as the same clips from points near
// the page do, whatever follows and wherever the clip is set.
const Case kClips[] = {
    {"the page's paint clipped to a triangle with a far point",
     kFarTriangle + "W n 0 0 300 200 re f", 0.5, kNearTriangle + "W n 0 0 300 200 re f"},
    {"the same, then a square in a group of its own",
     "q " + kFarTriangle + "W n 0 0 300 200 re f Q q 20 20 60 60 re W n 0 0 300 200 re f Q", 0.56,
     "q " + kNearTriangle + "W n 0 0 300 200 re f Q q 20 20 60 60 re W n 0 0 300 200 re f Q"},
    {"the triangle and one down from y = 190, even-odd",
     kFarTriangle + "100 190 m 300 190 l 200 -" + k1e20 + " l h W* n 0 0 300 200 re f", 0.2,
     kNearTriangle + "100 -1000 200 1190 re W* n 0 0 300 200 re f"},
    {"a curve to far control points",
     "100 50 m 300 50 l 300 " + k1e20 + " 100 " + k1e20 + " 100 50 c h W n 0 0 300 200 re f", 0.5,
     kNearTriangle + "W n 0 0 300 200 re f"},
    {"a triangle with a far point in a form", "/Fm Do", 0.5, "/Fn Do"},
    {"a far band in a pattern's cell", "/Pattern cs /P2 scn 0 0 300 200 re f", 0.4,
     "/Pattern cs /P3 scn 0 0 300 200 re f"},
    {"an image and a stroke in a far band",
     kFarBand + "W n q 300 0 0 200 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 4080C000> EI Q " +
         "8 w 0 0 m 300 200 l S",
     -1,
     kNearBand + "W n q 300 0 0 200 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 4080C000> EI Q " +
         "8 w 0 0 m 300 200 l S"},
    {"text in a far band", kFarBand + "W n BT /T 100 Tf 20 20 Td (a) Tj ET", 4000.0 / 60000,
     kNearBand + "W n BT /T 100 Tf 20 20 Td (a) Tj ET"},
    {"a glyph with a far point clipping", "BT 7 Tr /T 100 Tf 20 20 Td (b) Tj ET 0 0 300 200 re f",
     0.3, "BT 7 Tr /T 100 Tf 20 20 Td (c) Tj ET 0 0 300 200 re f"},
    {"a triangle with a far point on a turned page",
     "0.8660254 0.5 -0.5 0.8660254 150 -20 cm " + kFarTriangle + "W n -1000 -1000 3000 3000 re f",
     -1,
     "0.8660254 0.5 -0.5 0.8660254 150 -20 cm " + kNearTriangle + "W n -1000 -1000 3000 3000 re f"},
    {"the same on a skewed page",
     "1 0 0.5 1 -50 0 cm " + kFarTriangle + "W n -1000 -1000 3000 3000 re f", -1,
     "1 0 0.5 1 -50 0 cm " + kNearTriangle + "W n -1000 -1000 3000 3000 re f"},
    // No area, or no points at all: everything is clipped away.
    {"a clip of three far points on one line",
     "0 0 m " + k3e20 + " " + k3e20 + " l -" + k5e20 + " -" + k5e20 + " l h W n 0 0 300 200 re f",
     0, ""},
    {"a clip of no points", "W n 0 0 300 200 re f", 0, ""},
    // Points that are not finite on the page cannot be placed: the clip is not applied.
    {"a clip whose points overflow in a form", "/Fi Do", 1, ""},
};

TEST(FarEdgeDraw, FarClipsCutWhatFollowsAsNearOnes)
{
    Check<BuiltInRasterizer>(kClips, "built-in");
    Check<GDIPlusRasterizer>(kClips, "gdiplus");
}

// A page of 300 x 200 points as the converter draws it: its share of paint.
double PageShare(const std::string& content, double dpi, int rasterizer)
{
    const DrawnPage page(content, 300, 200, dpi, rasterizer);
    double ink = 0;
    for (const std::uint8_t v : page.rgb) ink += 255 - v;
    return ink / (765.0 * page.width * page.height);
}

TEST(FarEdgeDraw, PagesOf300By200PointsAt72And150Dpi)
{
    // The pages as written, through the page's matrix as the converter draws them: three points
    // on one line, 300 circles of four curves under a matrix of rank one (entries 1e20, and
    // near 1e170 from factors the parser reads), the part below y = x / 2 (37.5% of the page),
    // the page's paint clipped to a triangle with a far point (half the page) and an 8-unit
    // line along y = x (as from points 1000 units out).
    const struct {
        const char* name;
        std::string content;
        double share;  // -1: the reference's
        std::string reference;
    } cases[] = {
        {"three points on one line",
         "0 0 0 rg 0 0 m " + k3e20 + " " + k3e20 + " l -" + k5e20 + " -" + k5e20 + " l h f", 0, ""},
        {"300 circles under a rank-one matrix", "0 0 0 rg " + kRankOne + Circles() + "f", 0, ""},
        {"the same near 1e170",
         "0 0 0 rg " + Repeat(k1e34Scale, 5) + "1 1 1 1 0 0 cm " + Circles() + "f", 0, ""},
        {"below y = x / 2", "0 0 0 rg " + kBelowHalf + "f", 0.375, ""},
        {"the page's paint clipped to a triangle with a far point",
         "0 0 0 rg " + kFarTriangle + "W n 0 0 300 200 re f", 0.5, ""},
        {"an 8-unit line along y = x", "8 w " + kDiagonal + "S", -1, "8 w " + kNearDiagonal + "S"},
    };
    for (double dpi : {72.0, 150.0}) {
        for (int rasterizer : {0, 1}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) +
                             " dpi, rasterizer " + std::to_string(rasterizer));
                const double share = PageShare(c.content, dpi, rasterizer);
                if (c.share == 0) {
                    EXPECT_EQ(share, 0);
                } else if (c.share > 0) {
                    EXPECT_NEAR(share, c.share, 0.003);
                } else {
                    EXPECT_NEAR(share, PageShare(c.reference, dpi, rasterizer), 0.0005);
                    EXPECT_GT(share, 0.02);
                }
            }
        }
    }
}

TEST(FarEdgeDraw, FarClipsAndJoinsOnWholePages)
{
    const auto near = [](int a, int b) { return std::abs(a - b) <= 64; };
    for (double dpi : {72.0, 300.0}) {
        for (int rasterizer : {0, 1}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(dpi)) + " dpi, rasterizer " +
                         std::to_string(rasterizer));
            const double s = dpi / 72;
            // On 400 x 300 points, green clipped to a triangle whose top point lies 1e20 up
            // (its sides upright on the page: 41.7% of it), then blue clipped to a square of
            // 60 units (3%); the rest stays white.
            const DrawnPage triangle("q 100 50 m 300 50 l 200 " + k1e20 +
                                         " l h W n 0 0.6 0 rg 0 0 400 300 re f Q "
                                         "q 20 20 60 60 re W n 0 0 1 rg 0 0 400 300 re f Q",
                                     400, 300, dpi, rasterizer);
            const double green = triangle.Share([&](int, int, const std::uint8_t* p) {
                return near(p[0], 0) && near(p[1], 153) && near(p[2], 0);
            });
            const double blue = triangle.Share([&](int, int, const std::uint8_t* p) {
                return near(p[0], 0) && near(p[1], 0) && near(p[2], 255);
            });
            const double white = triangle.Share([&](int, int, const std::uint8_t* p) {
                return near(p[0], 255) && near(p[1], 255) && near(p[2], 255);
            });
            EXPECT_NEAR(green, 50000.0 / 120000, 0.003);
            EXPECT_NEAR(blue, 0.03, 0.002);
            EXPECT_NEAR(white, 1 - 50000.0 / 120000 - 0.03, 0.004);

            // A band from y = 100 to y = 200 between points 1e20 units to either side clips an
            // image over the whole page and a stroke across it: both only inside the band.
            const DrawnPage band("q -" + k1e20 + " 100 m " + k1e20 + " 100 l " + k1e20 +
                                     " 200 l -" + k1e20 +
                                     " 200 l h W n q 400 0 0 300 0 0 cm /Im Do Q 0 g 8 w 0 0 m "
                                     "400 300 l S Q",
                                 400, 300, dpi, rasterizer, "<< /XObject << /Im 5 0 R >> >>",
                                 {mvn::test::StreamObj("/Type /XObject /Subtype /Image /Width 2 "
                                                       "/Height 2 /ColorSpace /DeviceRGB "
                                                       "/BitsPerComponent 8",
                                                       std::string("\xff\0\0\0\xff\0\0\0\xff"
                                                                   "\xff\xff\0",
                                                                   12))});
            // Rows from the top: the band is 100 * s to 200 * s, give or take a pixel of
            // anti-aliasing at its edges.
            const double outside = band.Share([&](int, int y, const std::uint8_t* p) {
                const bool in_band = y >= 100 * s - 1 && y < 200 * s + 1;
                return !in_band && !(p[0] == 255 && p[1] == 255 && p[2] == 255);
            });
            const double inside = band.Share([&](int, int y, const std::uint8_t* p) {
                const bool deep_in = y >= 100 * s + 1 && y < 200 * s - 1;
                return deep_in && !(p[0] == 255 && p[1] == 255 && p[2] == 255);
            });
            EXPECT_EQ(outside, 0);
            EXPECT_NEAR(inside, (100 * s - 2) / (300 * s), 0.001);
        }
    }
    // Three thin lines closed beside a point 1e30 (or 1e18) units to the right, on a US-letter
    // page: every pixel inked lies on one of the lines (within a pixel and a half of the line's
    // half width), and the lines are inked.
    const struct {
        std::string far;
        double third;
    } joins[] = {{k1e30, -1000}, {k1e18, -10}};
    for (const auto& j : joins) {
        for (int rasterizer : {0, 1}) {
            SCOPED_TRACE(std::to_string(j.far.size()) + " digits, rasterizer " +
                         std::to_string(rasterizer));
            const DrawnPage page("0 G 1 w 100 100 m " + j.far + " 0 l " +
                                     std::to_string(static_cast<int>(j.third)) + " 0 l h S",
                                 612, 792, 72, rasterizer);
            // Distance in points from the line through (ax, ay), (bx, by), within the segment.
            const auto off = [](double px, double py, double ax, double ay, double bx, double by) {
                const double dx = bx - ax;
                const double dy = by - ay;
                double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
                t = std::clamp(t, 0.0, 1.0);
                return std::hypot(px - ax - t * dx, py - ay - t * dy);
            };
            std::size_t inked = 0;
            std::size_t astray = 0;
            for (int y = 0; y < page.height; ++y) {
                for (int x = 0; x < page.width; ++x) {
                    if (page.At(x, y)[0] > 191) continue;
                    ++inked;
                    const double px = x + 0.5;
                    const double py = 792 - (y + 0.5);
                    // The first line runs on y = 100 across the page, the second on y = 0.
                    const double d = std::min({off(px, py, 100, 100, 1000, 100),
                                               off(px, py, j.third, 0, 1000, 0),
                                               off(px, py, j.third, 0, 100, 100)});
                    astray += d > 2;
                }
            }
            EXPECT_EQ(astray, 0u);
            EXPECT_GT(inked, 600u);
        }
    }
}

// A number as a content stream writes it, without an exponent.
std::string Num(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

TEST(FarEdgeDraw, SlantedEdgesFarOutAreDrawnAsTheBuiltInRasterizerDrawsThem)
{
    // Slanted edges starting far above the page and running far across it (points 100,000
    // units out, within the drawing library's coordinate range at 300 dpi) on a page of 400 x
    // 300 points: the second rasterizer draws them as the built-in one, whatever they are part
    // of. Resources: a tiling pattern of stripes (/P1), one whose cell holds a triangle with a
    // point 100,000 units out (/P2), a form with such a triangle and a huge box (/Fm), a form
    // turned by 30 degrees with such a box (/Fr), a Type 3 glyph `a` with a point 1,000,000
    // units of glyph space out, and a 1 x 1 image (/Im).
    const std::string f = "100000";
    const std::string resources =
        "<< /Pattern << /P1 5 0 R /P2 6 0 R >> /XObject << /Fm 7 0 R /Fr 8 0 R /Im 9 0 R >> "
        "/Font << /T 10 0 R >> >>";
    const std::vector<std::string> objects = {
        mvn::test::StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 "
                             "0 10 10] /XStep 10 /YStep 10 /Resources << >>",
                             "0 0 0 rg 0 0 5 10 re f"),
        mvn::test::StreamObj("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 "
                             "0 20 20] /XStep 20 /YStep 20 /Resources << >>",
                             "0 0 1 rg 0 0 m " + f + " " + f + " l " + f + " 0 l h f"),
        mvn::test::StreamObj(
            "/Type /XObject /Subtype /Form /BBox [-" + f + " -" + f + " " + f + " " + f + "]",
            "0 0.5 0 rg 100 100 m " + f + " " + f + " l " + f + " 100 l h f"),
        mvn::test::StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 " + f + " " + f +
                                 "] /Matrix [0.8660254 0.5 -0.5 0.8660254 0 0]",
                             "0 0.5 0 rg -" + f + " -" + f + " 200000 200000 re f"),
        mvn::test::StreamObj("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                             "/DeviceGray /BitsPerComponent 8",
                             std::string(1, '\x40')),
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a 11 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
        "/LastChar 97 /Widths [1000] >>",
        mvn::test::StreamObj("", "1000 0 0 0 1000 1000 d1 0 0 m 1000 0 l 1000000 1000000 l h f"),
    };
    struct Case {
        std::string name;
        std::string content;
        double dpi;
    };
    std::vector<Case> cases = {
        {"the 45-degree leg of a mitred stroke (as written)",
         "0 G 20 w 0 j 10 M 100 100 m 200 100 l 100000 100000 l S", 300},
        {"a blue line through the page (as written)",
         "0 0 1 RG 8 w -500000 -250000 m 500000 250000 l S", 72},
        {"the same at 600 dpi", "0 0 1 RG 8 w -500000 -250000 m 500000 250000 l S", 600},
        {"a dashed line with round caps",
         "0 G 6 w 1 J [0 12] 0 d -" + f + " -50000 m " + f + " 50000 l S", 300},
        {"a skewed fill", "0 0 1 rg 50 50 m " + f + " " + f + " l " + f + " 50 l h f", 300},
        {"the same even-odd with a hole",
         "0 0 1 rg 50 50 m " + f + " " + f + " l " + f + " 50 l h 100 60 50 50 re f*", 300},
        {"below a line through the page",
         "0 g -" + f + " -50000 m " + f + " 50000 l " + f + " -" + f + " l h f", 600},
        {"a slanted clip",
         "-" + f + " -50000 m " + f + " 50000 l " + f + " -" + f +
             " l h W n 0 0 1 rg 0 0 400 "
             "300 re f",
         300},
        {"the same even-odd with a hole",
         "-" + f + " -50000 m " + f + " 50000 l " + f + " -" + f +
             " l h 100 50 100 100 re W* n 0 0 1 rg 0 0 400 300 re f",
         300},
        {"a slanted clip inside another",
         "50 50 m 350 80 l 300 250 l h W n -" + f + " -50000 m " + f + " 50000 l " + f + " -" + f +
             " l h W n 0 0 1 rg 0 0 400 300 re f",
         300},
        {"a curve to far control points",
         "0 g 50 50 m " + f + " 50 " + f + " " + f + " 50 250 c h f", 300},
        {"a far fill with a tiling pattern",
         "/Pattern cs /P1 scn 50 50 m " + f + " " + f + " l " + f + " 50 l h f", 300},
        {"a far stroke with a tiling pattern",
         "/Pattern CS /P1 SCN 20 w 100 100 m 200 100 l " + f + " " + f + " l S", 300},
        {"a pattern cell with a far triangle", "/Pattern cs /P2 scn 0 0 400 300 re f", 300},
        {"a form with a far triangle", "/Fm Do", 300},
        {"a turned form's far box", "/Fr Do", 300},
        {"a fill on a turned page",
         "0.8660254 0.5 -0.5 0.8660254 150 -20 cm 0 g 50 50 m " + f + " " + f + " l " + f +
             " 50 l h f",
         300},
        {"a Type 3 glyph with a far point", "0 g BT /T 100 Tf 20 20 Td (a) Tj ET", 300},
        {"the same glyph clipping",
         "BT 7 Tr /T 100 Tf 20 20 Td (a) Tj ET 0 0 1 rg 0 0 400 300 re f", 300},
        {"an image turned and stretched far out",
         "q 86602.54 50000 -50000 86602.54 -43101.27 -24850 cm /Im Do Q", 300},
    };
    for (const char* join : {"0", "1", "2"})
        for (const char* cap : {"0", "1", "2"})
            cases.push_back({std::string("a 12-unit stroke, join ") + join + ", cap " + cap,
                             std::string("0 G 12 w ") + join + " j " + cap + " J 100 100 m 200 " +
                                 "120 l -" + f + " " + f + " l S",
                             300});
    // A fill below a 45-degree edge from the middle of the page to a point r up and to the left
    // on the device at 72 dpi: its rise above the bottom of the page, 150 + r, times its run
    // r, just inside and just outside the product the second rasterizer hands to the drawing
    // library, and just past the product the library itself places right.
    for (const double product : {0.99, 1.01, 4.2}) {
        const double t = product * mvn::Limits::kMaxEdgeRiseTimesRun;
        const double r = (-150 + std::sqrt(150.0 * 150 + 4 * t)) / 2;
        cases.push_back({"a fill below a 45-degree edge, rise times run " + Num(t),
                         "0 g 200 150 m " + Num(200 - r) + " " + Num(150 + r) + " l " +
                             Num(200 - r) + " -1000 l 200 -1000 l h f",
                         72});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(static_cast<int>(c.dpi)) + " dpi");
        const DrawnPage builtin(c.content, 400, 300, c.dpi, 0, resources, objects);
        const DrawnPage graphics(c.content, 400, 300, c.dpi, 1, resources, objects);
        const double inked =
            builtin.Share([](int, int, const std::uint8_t* p) { return p[0] < 192 || p[2] < 192; });
        EXPECT_GT(inked, 0.005);
        EXPECT_LE(OffShare(graphics, builtin), 0.001);
    }
    // A hairline (drawn otherwise than the built-in rasterizer draws one) lies where the same
    // line from near points does.
    const DrawnPage far("0 G 0 w 100 100 m " + f + " " + f + " l S", 400, 300, 300, 1);
    const DrawnPage near("0 G 0 w 100 100 m 1000 1000 l S", 400, 300, 300, 1);
    EXPECT_GT(near.Share([](int, int, const std::uint8_t* p) { return p[0] < 128; }), 0.0002);
    EXPECT_EQ(OffShare(far, near), 0);
}

}  // namespace

// A page drawn away from the buffer's origin (100 pixels in): a pattern whose cells overlap
// paints, in each, a pattern whose cell shows black where a band clips it, the band's ends
// 1e20 units out or near. The inner cell is drawn once into an image of its own, where the far
// band must be cut around that image, not around the page.
template <class Rasterizer>
std::vector<std::uint8_t> OffsetPatternPage(const char* inner)
{
    std::vector<std::string> objects = kObjects;
    objects.push_back(mvn::test::StreamObj(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 10 "
        "/YStep 10 /Resources << /Pattern << /P " +
            std::string(inner) + " >> >>",
        "/Pattern cs /P scn 0 0 20 20 re f"));
    BasicDocPage<Rasterizer> page(
        "/Pattern cs /Q scn 0 0 300 200 re f",
        "/Resources << /Pattern << /Q " + std::to_string(4 + objects.size()) + " 0 R >> >>",
        objects, 300, 200);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(400) * 200 * 4, 255);
    mvn::PDF::ElementReader reader;
    page.rasterizer.Rasterize(reader, page.page, nullptr, -1, out.data(), 400, 200, 400 * 4, 4,
                              false, mvn::Common::Matrix2D(1, 0, 0, 1, 100, 0), nullptr, nullptr,
                              nullptr, nullptr, false);
    return out;
}

TEST(FarEdgeDraw, FarClipsInACellDrawnOnceAreCutAroundThatCell)
{
    const auto check = [](auto tag, const char* rasterizer) {
        using Rasterizer = decltype(tag);
        const std::vector<std::uint8_t> far = OffsetPatternPage<Rasterizer>("6 0 R");
        const std::vector<std::uint8_t> near = OffsetPatternPage<Rasterizer>("7 0 R");
        std::size_t dark = 0;
        int worst = 0;
        for (std::size_t i = 0; i < near.size(); ++i) {
            dark += near[i] < 128;
            worst = std::max(worst, std::abs(far[i] - near[i]));
        }
        EXPECT_GT(dark, near.size() / 20) << rasterizer;
        EXPECT_LE(worst, 24) << rasterizer;
    };
    check(BuiltInRasterizer(), "built-in");
    check(GDIPlusRasterizer(), "gdiplus");
}

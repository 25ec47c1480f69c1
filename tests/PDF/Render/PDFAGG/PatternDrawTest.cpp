// Tiling patterns painted by the render context: cells repeated with their steps, mirrored and
// rotated matrices, content reaching past the step, steps larger than the buffer, cells smaller
// than a pixel, uncoloured patterns, strokes, patterns inside patterns and bounded tile loops;
// and in both rasterizers, a fill that shows a small part of a large cell drawing that part
// alone, with the pixels it shows as a fill of the whole page draws them, and a stroke drawing
// the cells along it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/ElementReader.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "Support/StandardFonts.h"

namespace {

using mvn::PDF::BuiltInRasterizer;
using mvn::PDF::GDIPlusRasterizer;
using mvn::test::CountingReader;
using mvn::test::DocPage;
using mvn::test::DrawCounting;
using mvn::test::DrawnPage;
using mvn::test::OffShare;
using mvn::test::StreamObj;
using Px = std::vector<int>;

const Px kBlue = {0, 0, 255};
const Px kRed = {255, 0, 0};
const Px kWhite = {255, 255, 255};

// A tiling pattern stream: BBox 0 0 10 10 and steps 10 unless `entries` says otherwise
// (later keys of a dictionary win).
std::string Tiling(const std::string& content, const std::string& entries = "", int paint_type = 1)
{
    return StreamObj("/PatternType 1 /PaintType " + std::to_string(paint_type) +
                         " /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Resources << >> " +
                         entries,
                     content);
}

const std::string kPatternRes = "/Resources << /Pattern << /P 5 0 R >> >>";
const std::string kFillPage = "/Pattern cs /P scn 0 0 40 40 re f";
// A blue stripe over the left half of the cell.
const std::string kStripe = "0 0 1 rg 0 0 5 10 re f";

TEST(PatternDraw, TilingPatterns)
{
    struct Probe {
        int x, y;
        Px rgb;
    };
    struct Case {
        const char* name;
        std::string page;
        std::string resources;
        std::vector<std::string> objects;
        std::vector<Probe> probes;
        int painted;  // -1: not checked
    };
    const Case cases[] = {
        {"cells repeat with the steps",
         kFillPage,
         kPatternRes,
         {Tiling(kStripe)},
         {{2, 5, kBlue}, {7, 5, kWhite}, {12, 5, kBlue}, {32, 35, kBlue}, {37, 35, kWhite}},
         800},
        {"XStep 0 paints nothing", kFillPage, kPatternRes, {Tiling(kStripe, "/XStep 0")}, {}, 0},
        {"an x-mirrored matrix mirrors the cell",
         kFillPage,
         kPatternRes,
         {Tiling(kStripe, "/Matrix [-1 0 0 1 0 0]")},
         {{2, 5, kWhite}, {7, 5, kBlue}, {17, 35, kBlue}},
         800},
        {"a quarter turn makes the stripes rows",
         kFillPage,
         kPatternRes,
         {Tiling(kStripe, "/Matrix [0 1 -1 0 0 0]")},
         {{5, 2, kBlue}, {5, 7, kWhite}, {15, 12, kBlue}, {35, 37, kWhite}},
         800},
        {"content past the step shows in the next cell",
         kFillPage,
         kPatternRes,
         {Tiling("0 0 1 rg 8 0 4 10 re f", "/BBox [0 0 20 10]")},
         {{1, 5, kBlue}, {9, 5, kBlue}, {5, 5, kWhite}, {21, 5, kBlue}},
         640},
        {"a step larger than the buffer draws the tiles in place",
         kFillPage,
         kPatternRes,
         {Tiling("0 0 1 rg 5 5 10 10 re f", "/BBox [0 0 100 100] /XStep 100 /YStep 100")},
         {{10, 10, kBlue}, {20, 20, kWhite}, {4, 4, kWhite}},
         100},
        {"cells of 0.4 pixel are solid",
         kFillPage,
         kPatternRes,
         {Tiling("0 0 1 rg 0 0 10 10 re f", "/Matrix [0.04 0 0 0.04 0 0]")},
         {{0, 0, kBlue}, {17, 23, kBlue}, {39, 39, kBlue}},
         1600},
        {"an uncoloured pattern paints in the given colour",
         "/C cs 1 0 0 /P scn 0 0 40 40 re f",
         "/Resources << /Pattern << /P 5 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >> >>",
         {Tiling("0 0 5 10 re f", "", 2)},
         {{2, 5, kRed}, {7, 5, kWhite}},
         800},
        {"strokes",
         "/Pattern CS /P SCN 4 w 0 20 m 40 20 l S",
         kPatternRes,
         {Tiling(kStripe)},
         {{2, 20, kBlue}, {7, 20, kWhite}, {2, 10, kWhite}},
         80},
        {"a pattern inside a pattern",
         kFillPage,
         kPatternRes,
         {StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 "
                    "/YStep 20 /Resources << /Pattern << /Q 6 0 R >> >>",
                    "/Pattern cs /Q scn 0 0 20 10 re f"),
          Tiling(kStripe)},
         {{2, 5, kBlue}, {7, 5, kWhite}, {2, 15, kWhite}, {22, 25, kBlue}},
         400},
        {"a pattern met again inside itself paints nothing there",
         kFillPage,
         kPatternRes,
         {StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                    "/YStep 10 /Resources << /Pattern << /P 5 0 R >> >>",
                    "0 0 1 rg 0 0 5 5 re f /Pattern cs /P scn 5 5 5 5 re f")},
         {{2, 2, kBlue}, {7, 7, kWhite}},
         400},
    };
    for (const Case& c : cases) {
        DocPage page(c.page, c.resources, c.objects);
        page.Draw();
        for (const Probe& p : c.probes)
            EXPECT_EQ(page.Rgb(p.x, p.y), p.rgb) << c.name << " at " << p.x << ", " << p.y;
        if (c.painted >= 0) {
            EXPECT_EQ(page.Painted(), c.painted) << c.name;
        }
        EXPECT_TRUE(page.errors.empty()) << c.name;
    }
}

// A thin bar near the end of each period, with steps that are fractions of a pixel long: every
// copy keeps the bar's width and lands where the pattern matrix puts it, in the first period
// and in later ones alike.
TEST(PatternDraw, FractionalStepsKeepThinLinesInPlace)
{
    for (const double scale : {1.25, 0.85, 1.7}) {
        SCOPED_TRACE(scale);
        const int width = 80;
        DocPage page(
            "/Pattern cs /P scn 0 0 80 10 re f", kPatternRes,
            {Tiling("0 0 1 rg 8 0 1 10 re f", "/Matrix [" + std::to_string(scale) + " 0 0 " +
                                                  std::to_string(scale) + " 0 0]")},
            width, 10);
        page.Draw();
        int copies = 0;
        for (int k = 0;; ++k) {
            const double centre = (8.5 + 10 * k) * scale;
            if (centre + 4 > width) break;
            double ink = 0;
            double moment = 0;
            for (int x = static_cast<int>(centre) - 3; x <= static_cast<int>(centre) + 3; ++x) {
                const double v = (255 - page.Rgb(x, 5)[0]) / 255.0;
                ink += v;
                moment += v * (x + 0.5);
            }
            ASSERT_GT(ink, 0) << "copy " << k;
            EXPECT_NEAR(moment / ink, centre, 0.2) << "copy " << k;
            EXPECT_NEAR(ink, scale, 0.2) << "copy " << k;
            ++copies;
        }
        EXPECT_GE(copies, 4);
        EXPECT_TRUE(page.errors.empty());
    }
}

// A BBox a hundred thousand steps wide asks for 10^10 tiles: the loop stops at its bound.
TEST(PatternDraw, TileLoopsAreBounded)
{
    DocPage page(
        kFillPage, kPatternRes,
        {Tiling("0 0 1 rg 0 0 0.5 1 re f", "/BBox [0 0 100000 100000] /XStep 1 /YStep 1")});
    const auto start = std::chrono::steady_clock::now();
    page.Draw();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60);
    EXPECT_EQ(page.Painted(), 1600);  // the tiles drawn before the bound still fill the cell
    EXPECT_TRUE(page.errors.empty());
}

// A tiling pattern whose origin lies far from the page repeats on it as one whose origin is
// on it, in both rasterizers: a 20-unit cell with /Matrix [1 0 0 1 F F] filling 10 10 180 180 draws
// the page of F = 0 (of F = 7 where F is 7 past a multiple of the step) to the byte, whatever F.
// The built-in rasterizer bounded the cell positions at 2^30 pixels, past which the page was
// empty (F = 1.2e9 at 72 dpi) or one solid box (F = 3e8 at 300 dpi, 2e8 at 600 dpi); the second
// placed a cell drawn once inside another pattern's cell nowhere from 32768 pixels away, and the
// tiles of F = 1e15 at 300 dpi a pixel apart. The same with the matrix turned, mirrored or
// slanted, with negative steps, with steps larger than the page, a cell of one period read in
// part, a stroke, text, an uncoloured pattern, a pattern in a form (also in a form moved far away
// whose fill comes back onto the page), in a soft mask, a pattern in a pattern's cell
// (its own cell, or its one tile drawn in place) and cells of 1.5 pixels.
TEST(PatternDraw, AFarOriginRepeatsAsANearOne)
{
    mvn::test::UseStandardFonts();
    // "$F" in a page's strings stands for the origin.
    struct Variant {
        const char* name;
        std::string content;
        std::string resources;
        std::vector<std::string> objects;
    };
    const std::string cell =
        "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 6 6 re f 0 0.6 0 rg 2 12 4 7 re f";
    const std::string steps = "/BBox [0 0 20 20] /XStep 20 /YStep 20 ";
    const std::string fill = "/Pattern cs /P scn 10 10 180 180 re f";
    const std::string res = "<< /Pattern << /P 5 0 R >> >>";
    const std::string big_cell = "0 0 1 rg 5 5 100 60 re f 1 0 0 rg 50 50 m 150 120 l 20 160 l h f";
    const Variant plain{"", fill, res, {Tiling(cell, steps + "/Matrix [1 0 0 1 $F $F]")}};
    const Variant variants[] = {
        {"a quarter turn", fill, res, {Tiling(cell, steps + "/Matrix [0 1 -1 0 $F $F]")}},
        {"mirrored", fill, res, {Tiling(cell, steps + "/Matrix [-1 0 0 1 $F $F]")}},
        {"slanted", fill, res, {Tiling(cell, steps + "/Matrix [1 0 0.5 1 $F $F]")}},
        {"negative steps",
         fill,
         res,
         {Tiling(cell, steps + "/XStep -20 /YStep -20 /Matrix [1 0 0 1 $F $F]")}},
        {"steps larger than the page",
         fill,
         res,
         {Tiling(big_cell, "/BBox [0 0 500 500] /XStep 500 /YStep 500 /Matrix [1 0 0 1 $F $F]")}},
        {"a cell of one period read in part",
         "q 40 30 50 40 re W n " + fill + " Q",
         res,
         {Tiling("0 0 1 rg 0 0 100 100 re f 1 0 0 rg 100 100 100 100 re f 0 1 0 rg 20 150 m "
                 "180 20 l 190 60 l h f",
                 "/BBox [0 0 200 200] /XStep 200 /YStep 200 /Matrix [1 0 0 1 $F $F]")}},
        {"a stroke",
         "/Pattern CS /P SCN 12 w 20 20 m 180 60 l 40 180 l S",
         res,
         {Tiling(cell, steps + "/Matrix [1 0 0 1 $F $F]")}},
        {"text",
         "BT /F 120 Tf 10 40 Td /Pattern cs /P scn (W) Tj ET",
         "<< /Pattern << /P 5 0 R >> /Font << /F 6 0 R >> >>",
         {Tiling(cell, steps + "/Matrix [1 0 0 1 $F $F]"),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
        {"uncoloured",
         "/C cs 0.2 0.6 0.1 /P scn 10 10 180 180 re f",
         "<< /Pattern << /P 5 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >> >>",
         {Tiling("0 0 10 10 re f 10 10 6 6 re f", steps + "/Matrix [1 0 0 1 $F $F]", 2)}},
        {"in a form",
         "/X Do",
         "<< /XObject << /X 5 0 R >> >>",
         {StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [1 0 0 1 3.5 0] "
                    "/Resources << /Pattern << /P 6 0 R >> >>",
                    fill),
          Tiling(cell, steps + "/Matrix [1 0 0 1 $F $F]")}},
        {"in a form moved far away, its fill moved back",
         "/X Do",
         "<< /XObject << /X 5 0 R >> >>",
         {StreamObj("/Type /XObject /Subtype /Form /BBox [-10000000000 -10000000000 10000000000 "
                    "10000000000] /Matrix [1 0 0 1 -$F -$F] /Resources << /Pattern << /P 6 0 R >> "
                    ">>",
                    "q 1 0 0 1 $F $F cm " + fill + " Q"),
          Tiling(cell, steps)}},
        {"in a soft mask",
         "/GS gs 0 0 1 rg 0 0 200 200 re f",
         "<< /ExtGState << /GS 7 0 R >> >>",
         {StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency "
                    "/CS /DeviceRGB >> /Resources << /Pattern << /P 6 0 R >> >>",
                    fill),
          Tiling(cell, steps + "/Matrix [1 0 0 1 $F $F]"),
          "<< /Type /ExtGState /SMask << /S /Luminosity /G 5 0 R >> >>"}},
        {"in a pattern's cell",
         fill,
         res,
         {Tiling("/Pattern cs /Q scn 0 0 40 20 re f",
                 "/BBox [0 0 40 40] /XStep 40 /YStep 40 /Matrix [1 0 0 1 $F $F] /Resources << "
                 "/Pattern << /Q 6 0 R >> >>"),
          Tiling(cell, steps + "/Matrix [0.5 0 0 0.5 $F $F]")}},
        {"one tile drawn in place in a pattern's cell",
         fill,
         res,
         {Tiling("/Pattern cs /Q scn 2 2 30 30 re f",
                 "/BBox [0 0 40 40] /XStep 40 /YStep 40 /Matrix [1 0 0 1 $F $F] /Resources << "
                 "/Pattern << /Q 6 0 R >> >>"),
          Tiling(big_cell,
                 "/BBox [0 0 1000 1000] /XStep 1000 /YStep 1000 /Matrix [1 0 0 1 $F $F]")}},
        {"cells of 1.5 units",
         fill,
         res,
         {Tiling("1 0 0 rg 0 0 0.75 1.5 re f",
                 "/BBox [0 0 1.5 1.5] /XStep 1.5 /YStep 1.5 /Matrix [1 0 0 1 $F $F]")}},
    };
    struct Case {
        const Variant* variant;
        const char* far;
        const char* near;
        double dpi;
    };
    std::vector<Case> cases = {
        {&plain, "1000000000", "0", 72},        {&plain, "1200000000", "0", 72},
        {&plain, "-1200000000", "0", 72},       {&plain, "300000000", "0", 300},
        {&plain, "200000000", "0", 600},        {&plain, "5000000000", "0", 72},
        {&plain, "1000000000000000", "0", 300}, {&plain, "1000000007", "7", 72},
        {&plain, "1000000000000007", "7", 300},
    };
    for (const Variant& v : variants) cases.push_back({&v, "1200000000", "0", 72});
    const auto with_origin = [](std::string s, const std::string& origin) {
        for (std::size_t at; (at = s.find("$F")) != std::string::npos;) s.replace(at, 2, origin);
        return s;
    };
    const auto draw = [&](const Variant& v, const std::string& origin, double dpi, int rasterizer) {
        std::vector<std::string> objects;
        for (const std::string& o : v.objects) objects.push_back(with_origin(o, origin));
        return DrawnPage(v.content, 200, 200, dpi, rasterizer, v.resources, objects);
    };
    for (const int rasterizer : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.variant->name) + " F = " + c.far + " at " +
                         std::to_string(static_cast<int>(c.dpi)) + " dpi, rasterizer " +
                         std::to_string(rasterizer));
            const DrawnPage near = draw(*c.variant, c.near, c.dpi, rasterizer);
            const DrawnPage far = draw(*c.variant, c.far, c.dpi, rasterizer);
            EXPECT_GT(near.Share(
                          [](int, int, const std::uint8_t* p) { return p[0] + p[1] + p[2] < 700; }),
                      0.02);
            EXPECT_TRUE(far.rgb == near.rgb) << OffShare(far, near) << " of the page off";
        }
    }
}

// Cells of a device pixel or less are painted by the second rasterizer as the built-in one
// paints them, from one cell of one pixel (the cell's mean), with a clip or without: it drew
// nothing where a fill took more tiles than it draws one by one in place (a 250 x 150 fill of cells
// of 0.27 pixel at 72 dpi), and through a clip that let it draw them, the colour of the shapes
// drawn last over one another. A fill of more tiles than that, of larger cells (2.26 pixels at 600
// dpi), is painted from one cell too where it drew nothing; through a clip that brings its tiles
// under the bound they are drawn in place, within 64 levels of the cell. Cells of 0.02 pixel at 600
// dpi are painted as well, where the cell's one pixel lay past the bitmap coordinates the drawing
// library reaches. Cells just above a pixel are drawn in place. Cells of 9.7 units, red with pink
// shapes (one over the cell's middle), or those shapes alone in an uncoloured pattern, filling 20
// 20 250 150 (or stroked along a path) on a 300 x 200 page, and the same through the clip 100 50 60
// 60: the second rasterizer's page is within `most_level` of the built-in one's but for a share
// `most_share` of its pixels (at the fill's edges), and its pixels inside the clip are those of the
// page drawn without it within `clip_level` but for a share `clip_share` (a stroke's edges, which
// the two rasterizers, and the second with a clip or without, cover a few hundredths apart, of the
// cell's mean).
TEST(PatternDraw, CellsOfAPixelOrLessArePaintedByBothRasterizersAlike)
{
    const std::string colored =
        "1 0 0 rg 0 0 9.7 9.7 re f 1 0.75 0.75 rg 3 1 5 6 re f 1 8 2 1 re f";
    const std::string uncolored = "3 1 5 6 re f 1 8 2 1 re f";
    const std::string fill = "/Pattern cs /P scn 20 20 250 150 re f";
    const std::string stroke = "/Pattern CS /P SCN 20 w 30 30 m 270 170 l 270 30 l S";
    const std::string uncolored_fill = "/C cs 0 0 1 /P scn 20 20 250 150 re f";
    struct Case {
        const char* name;
        double step;  // pixels at 72 dpi
        double dpi;
        int paint_type;
        std::string paint;
        int most_level;
        double most_share;
        int clip_level;
        double clip_share;
    };
    const Case cases[] = {
        {"cells of 0.27 pixel", 0.2716, 72, 1, fill, 0, 0, 0, 0},
        {"uncoloured", 0.2716, 72, 2, uncolored_fill, 0, 0, 0, 0},
        {"stroked", 0.2716, 72, 1, stroke, 16, 0, 8, 0},
        {"cells of 0.45 pixel", 0.45, 72, 1, fill, 0, 0, 0, 0},
        {"cells of 0.55 pixel", 0.55, 72, 1, fill, 8, 0, 0, 0},
        {"cells of 0.9 pixel", 0.9, 72, 1, fill, 8, 0, 0, 0},
        {"cells of 1.1 pixels, drawn in place", 1.1, 72, 1, fill, 64, 0, 0, 0},
        {"cells of 2.26 pixels at 600 dpi", 0.2716, 600, 1, fill, 8, 0.001, 64, 0.01},
        {"uncoloured at 600 dpi", 0.2716, 600, 2, uncolored_fill, 8, 0.001, 64, 0.01},
        {"stroked at 600 dpi", 0.2716, 600, 1, stroke, 8, 0.001, 64, 0.01},
        {"cells of 0.02 pixel at 600 dpi", 0.0024, 600, 1, fill, 0, 0.001, 0, 0},
    };
    const std::string resources =
        "<< /Pattern << /P 5 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >> >>";
    // The share of the pixels of a's rectangle x1..x2 - 1, y1..y2 - 1 that differ from b's by
    // more than `level` in a channel.
    const auto share_off = [](const DrawnPage& a, const DrawnPage& b, int level, int x1, int y1,
                              int x2, int y2) {
        int off = 0;
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                const std::uint8_t* p = a.At(x, y);
                const std::uint8_t* q = b.At(x, y);
                off += std::abs(p[0] - q[0]) > level || std::abs(p[1] - q[1]) > level ||
                       std::abs(p[2] - q[2]) > level;
            }
        }
        return static_cast<double>(off) / ((x2 - x1) * (y2 - y1));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scale = std::to_string(c.step / 9.7);
        const std::vector<std::string> objects = {
            StreamObj("/PatternType 1 /PaintType " + std::to_string(c.paint_type) +
                          " /TilingType 1 /BBox [0 0 9.7 9.7] /XStep 9.7 /YStep 9.7 /Matrix [" +
                          scale + " 0 0 " + scale + " 0 0] /Resources << >>",
                      c.paint_type == 1 ? colored : uncolored)};
        const DrawnPage built_in(c.paint, 300, 200, c.dpi, 0, resources, objects);
        const DrawnPage second(c.paint, 300, 200, c.dpi, 1, resources, objects);
        const DrawnPage clipped("100 50 60 60 re W n " + c.paint, 300, 200, c.dpi, 1, resources,
                                objects);
        ASSERT_EQ(second.width, built_in.width);
        EXPECT_GT(built_in.Share([](int, int, const std::uint8_t* p) { return p[1] < 230; }), 0.1);
        EXPECT_LE(share_off(second, built_in, c.most_level, 0, 0, second.width, second.height),
                  c.most_share);
        // Inside the clip, a pixel in from its edges.
        const double k = c.dpi / 72;
        EXPECT_LE(share_off(clipped, second, c.clip_level, static_cast<int>(100 * k) + 2,
                            static_cast<int>(90 * k) + 2, static_cast<int>(160 * k) - 1,
                            static_cast<int>(150 * k) - 1),
                  c.clip_share);
    }
}

// The mean colour of a page's pixels in the rectangle x1..x2 - 1, y1..y2 - 1, and the most a
// pixel there differs in a channel from the mean of its row.
struct AreaColour {
    AreaColour(const DrawnPage& page, int x1, int y1, int x2, int y2)
    {
        double sums[3] = {};
        for (int y = y1; y < y2; ++y) {
            double row[3] = {};
            for (int x = x1; x < x2; ++x)
                for (int k = 0; k < 3; ++k) row[k] += page.At(x, y)[k];
            for (int x = x1; x < x2; ++x)
                for (int k = 0; k < 3; ++k)
                    row_spread =
                        std::max(row_spread, std::abs(page.At(x, y)[k] - row[k] / (x2 - x1)));
            for (int k = 0; k < 3; ++k) sums[k] += row[k];
        }
        for (int k = 0; k < 3; ++k) mean[k] = sums[k] / ((x2 - x1) * (y2 - y1));
    }
    double mean[3] = {};
    double row_spread = 0;
};

// Cells a device pixel or less across are painted in their mean colour, alike in both
// rasterizers. A hatch as a page thumbnail (a 4-unit cell a quarter black filling 36 36 540 720
// on a letter page, at 9 dpi: cells of half a pixel) was drawn solid black by the built-in
// rasterizer and not at all by the second; a 0.5-unit cell with a blue bar over a quarter of it
// at 72 dpi solid blue and white. Now both paint the mean, grey 191 and (191, 191, 255), flat,
// and so for an uncoloured cell, a stroke, a turned cell, one of two colours side by side (whose
// mean no single pixel's coverage gives), cells of 0.02 pixel, and a cell of half a pixel
// across and 20 down, each row of it the mean of its row of the cell, and a cell under a pattern
// matrix nearly without height ([1 0 0 0.00001 0 0], drawn white). Cells of 0.56 pixel were
// painted so already.
TEST(PatternDraw, CellsOfAPixelOrLessArePaintedInTheirMeanColour)
{
    const std::string resources =
        "<< /Pattern << /P 5 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >> >>";
    const std::string quarter = "0 0 1 rg 0 0 0.125 0.5 re f";
    const std::string half_steps = "/BBox [0 0 0.5 0.5] /XStep 0.5 /YStep 0.5";
    struct Case {
        const char* name;
        double page_width;
        double page_height;
        double dpi;
        std::string paint;
        std::string steps;  // the pattern's BBox, steps and matrix
        std::string cell;
        int paint_type;
        double area[4];  // the rectangle measured, in points
        double mean[3];
    };
    const Case cases[] = {
        {"a hatch of half-pixel cells as a thumbnail",
         612,
         792,
         9,
         "/Pattern cs /P scn 36 36 540 720 re f",
         "/BBox [0 0 4 4] /XStep 4 /YStep 4",
         "0 g 0 0 1 4 re f",
         1,
         {72, 72, 540, 720},
         {191.25, 191.25, 191.25}},
        {"the hatch at 10 dpi",
         612,
         792,
         10,
         "/Pattern cs /P scn 36 36 540 720 re f",
         "/BBox [0 0 4 4] /XStep 4 /YStep 4",
         "0 g 0 0 1 4 re f",
         1,
         {72, 72, 540, 720},
         {191.25, 191.25, 191.25}},
        {"a blue quarter of a half-pixel cell",
         200,
         200,
         72,
         "/Pattern cs /P scn 0 0 200 200 re f",
         half_steps,
         quarter,
         1,
         {0, 0, 200, 200},
         {191.25, 191.25, 255}},
        {"uncoloured",
         200,
         200,
         72,
         "/C cs 0 0 1 /P scn 0 0 200 200 re f",
         half_steps,
         "0 0 0.125 0.5 re f",
         2,
         {0, 0, 200, 200},
         {191.25, 191.25, 255}},
        {"stroked",
         200,
         200,
         72,
         "/Pattern CS /P SCN 100 w 0 100 m 200 100 l S",
         half_steps,
         quarter,
         1,
         {0, 60, 200, 140},
         {191.25, 191.25, 255}},
        {"turned",
         200,
         200,
         72,
         "/Pattern cs /P scn 0 0 200 200 re f",
         half_steps + " /Matrix [0.866 0.5 -0.5 0.866 0 0]",
         quarter,
         1,
         {0, 0, 200, 200},
         {191.25, 191.25, 255}},
        {"red and blue halves of a cell of 0.3 pixel",
         200,
         200,
         72,
         "/Pattern cs /P scn 0 0 200 200 re f",
         "/BBox [0 0 0.3 0.3] /XStep 0.3 /YStep 0.3",
         "1 0 0 rg 0 0 0.15 0.3 re f 0 0 1 rg 0.15 0 0.15 0.3 re f",
         1,
         {0, 0, 200, 200},
         {127.5, 0, 127.5}},
        {"cells of 0.02 pixel at 600 dpi",
         200,
         200,
         600,
         "/Pattern cs /P scn 0 0 200 200 re f",
         "/BBox [0 0 0.0024 0.0024] /XStep 0.0024 /YStep 0.0024",
         "0 0 1 rg 0 0 0.0006 0.0024 re f",
         1,
         {0, 0, 200, 200},
         {191.25, 191.25, 255}},
        {"a cell of half a pixel across and 20 down",
         200,
         200,
         72,
         "/Pattern cs /P scn 0 0 200 200 re f",
         "/BBox [0 0 0.5 20] /XStep 0.5 /YStep 20",
         "0 0 1 rg 0 0 0.125 10 re f",
         1,
         {0, 0, 200, 200},
         {223.1, 223.1, 255}},
        {"a matrix nearly without height",
         200,
         200,
         72,
         "/Pattern cs /P scn 0 0 200 200 re f",
         "/BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 0.00001 0 0]",
         "0 0 1 rg 0 0 10 5 re f",
         1,
         {0, 0, 200, 200},
         {127.5, 127.5, 255}},
    };
    for (const int rasterizer : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", rasterizer " + std::to_string(rasterizer));
            const DrawnPage page(
                c.paint, c.page_width, c.page_height, c.dpi, rasterizer, resources,
                {StreamObj("/PatternType 1 /PaintType " + std::to_string(c.paint_type) +
                               " /TilingType 1 /Resources << >> " + c.steps,
                           c.cell)});
            // The area's pixels inside the page, rows counted from the page's top.
            const double k = c.dpi / 72;
            const auto at = [&](double v, int most) {
                return std::clamp(static_cast<int>(std::lround(v * k)), 0, most);
            };
            const AreaColour colour(
                page, at(c.area[0], page.width), page.height - at(c.area[3], page.height),
                at(c.area[2], page.width), page.height - at(c.area[1], page.height));
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(colour.mean[channel], c.mean[channel], 4) << "channel " << channel;
            EXPECT_LE(colour.row_spread, 4);
        }
    }
}

// A tiling pattern under a strong skew is painted as the tiling it is, in both rasterizers: a
// cell of C units half blue (0 0 C/2 C) with /Matrix [1 0 S 1 0 0] filling a 200-unit page.
// Under S = 100 and C = 5 its cells are thin slivers on the device, 0.05 pixel across: both
// rasterizers drew a white page (the cell at its larger scale did not fit the page, and the
// slivers drawn one by one in place, each cut to its box, left next to nothing), S = 30 and 20
// with C = 20 drew it pale in the built-in rasterizer, S = 1000 white up to C = 20, at 72 to 600
// dpi; slivers of 2 pixels too were pale (S = 100, C = 20 at 600 dpi). Now every such page is
// about half blue, as the peers draw it ((128, 128, 255) on the mean), with the skew along
// either axis, either way, and small skews as before.
TEST(PatternDraw, StronglySkewedTilingsAreDrawn)
{
    struct Case {
        double skew;
        double cell;
        double dpi;
        bool down;  // the skew along y: /Matrix [1 S 0 1 0 0]
    };
    std::vector<Case> cases;
    for (const double skew : {0.0, 10.0, 20.0, 30.0, 100.0, 1000.0, 10000.0, -100.0})
        for (const double cell : {2.0, 5.0, 20.0})
            for (const bool down : {false, true}) cases.push_back({skew, cell, 72, down});
    // Cells larger than the page along their other axis, up to past the most pixels a cell
    // takes there.
    cases.push_back({10000, 1000, 72, false});
    cases.push_back({1000000, 100000, 72, false});
    for (const double dpi : {150.0, 600.0}) {
        cases.push_back({100, 5, dpi, false});
        cases.push_back({100, 20, dpi, false});
        cases.push_back({1000, 20, dpi, true});
        cases.push_back({30, 20, dpi, false});
    }
    for (const int rasterizer : {0, 1}) {
        for (const Case& c : cases) {
            char name[160];
            std::snprintf(name, sizeof name, "S = %g, C = %g%s at %g dpi, rasterizer %d", c.skew,
                          c.cell, c.down ? " down" : "", c.dpi, rasterizer);
            SCOPED_TRACE(name);
            char steps[160];
            std::snprintf(
                steps, sizeof steps,
                "/BBox [0 0 %.10g %.10g] /XStep %.10g /YStep %.10g /Matrix [1 %.10g %.10g 1 0 0]",
                c.cell, c.cell, c.cell, c.cell, c.down ? c.skew : 0.0, c.down ? 0.0 : c.skew);
            char cell[64];
            std::snprintf(cell, sizeof cell, "0 0 1 rg 0 0 %.10g %.10g re f", c.cell / 2, c.cell);
            const DrawnPage page("/Pattern cs /P scn 0 0 200 200 re f", 200, 200, c.dpi, rasterizer,
                                 "<< /Pattern << /P 5 0 R >> >>", {Tiling(cell, steps)});
            const int margin = page.width / 20;
            const AreaColour colour(page, margin, margin, page.width - margin,
                                    page.height - margin);
            EXPECT_NEAR(colour.mean[0], 127.5, 12);
            EXPECT_NEAR(colour.mean[1], 127.5, 12);
            EXPECT_NEAR(colour.mean[2], 255, 1);
        }
    }
}

// A tiling whose BBox is under half a device pixel across one axis draws each of its lines where
// it lies, with its coverage, in both rasterizers. Rules of 0.2 unit every 12 (/BBox [0 0 W 0.2]),
// the page filled with them, were drawn as a white page by the built-in rasterizer at 150 dpi, as
// were rules of 0.1 unit at 72 to 150 dpi, 0.3 at 72 and 100, upright lines of 1 unit every 40
// at 9 and 30 dpi, a 45-degree hatch of 0.2 unit at 72 and 150 dpi, a stroked or uncoloured
// rule, dots, a single rule drawn in place or through another pattern's cell, and a BBox of 0.02
// of a one-unit step (painted in its mean colour): the cell's tiles were clipped to their BBox
// rounded to whole pixels, which leaves nothing of a BBox under half a pixel in the first half
// of a pixel. Content reaching past such a BBox is cut to it; a BBox just over half a pixel was
// drawn already. Each line is measured over the middle of its length: its ink (in pixels across,
// times the share of its length inked) and where its centre lies, with no ink between lines.
TEST(PatternDraw, BoxesUnderHalfAPixelDrawTheirLinesWhereTheyLie)
{
    struct Case {
        const char* name;
        double dpi;
        std::string entries;  // the pattern's BBox, steps, matrix and paint type
        std::string cell;
        bool upright;         // lines across x, else across y
        double first;         // the low edge of a line (left or bottom), in units on the page
        double period;        // units from line to line (0: the lines are not measured)
        double thick;         // units
        double length_share;  // the share of a line's length inked
        double mean_ink;      // the page's ink, a share of a black page
        double white_share;   // at least this share of the pixels left white
        bool nested;          // the pattern fills another pattern's cell
    };
    const std::string one_rule =
        "/PaintType 1 /BBox [0 0 400 0.2] /XStep 5000 /YStep 5000 /Matrix [1 0 0 1 0 195.8]";
    const auto rules = [](double thick) {
        char text[96];
        std::snprintf(text, sizeof text, "/PaintType 1 /BBox [0 0 400 %g] /XStep 400 /YStep 12",
                      thick);
        return std::string(text);
    };
    const auto rule_cell = [](double thick) {
        char text[48];
        std::snprintf(text, sizeof text, "0 0 400 %g re f", thick);
        return std::string(text);
    };
    // Rules `thick` units across every 12 units up the page.
    const auto ruled = [&](const char* name, double dpi, double thick) {
        return Case{name,       dpi, rules(thick), rule_cell(thick), false, 0, 12, thick, 1,
                    thick / 12, 0.9, false};
    };
    const std::string rule = rules(0.2);
    const Case cases[] = {
        ruled("rules of 0.2 at 150 dpi", 150, 0.2),
        ruled("rules of 0.1 at 72 dpi", 72, 0.1),
        ruled("rules of 0.1 at 150 dpi", 150, 0.1),
        ruled("rules of 0.3 at 72 dpi", 72, 0.3),
        ruled("rules of 0.3 at 100 dpi", 100, 0.3),
        ruled("rules of 0.49 pixel", 72, 0.49),
        ruled("rules of 0.51 pixel", 72, 0.51),
        {"upright rules", 150, "/PaintType 1 /BBox [0 0 0.2 400] /XStep 12 /YStep 400",
         "0 0 0.2 400 re f", true, 0, 12, 0.2, 1, 0.2 / 12, 0.9, false},
        {"upright lines of 1 every 40 at 30 dpi", 30,
         "/PaintType 1 /BBox [0 0 1 4] /XStep 40 /YStep 4", "0 0 1 4 re f", true, 0, 40, 1, 1,
         1.0 / 40, 0.9, false},
        {"upright lines of 1 every 40 at 9 dpi", 9,
         "/PaintType 1 /BBox [0 0 1 4] /XStep 40 /YStep 4", "0 0 1 4 re f", true, 0, 40, 1, 1,
         1.0 / 40, 0.7, false},
        {"stroked", 150, rule, "0.2 w 0 0.1 m 400 0.1 l S", false, 0, 12, 0.2, 1, 0.2 / 12, 0.9,
         false},
        {"uncoloured", 150, "/PaintType 2 /BBox [0 0 400 0.2] /XStep 400 /YStep 12",
         "0 0 400 0.2 re f", false, 0, 12, 0.2, 1, 0.2 / 12, 0.9, false},
        {"content past the BBox", 150, rule, "0 -2 400 4.2 re f", false, 0, 12, 0.2, 1, 0.2 / 12,
         0.9, false},
        {"dots", 150, "/PaintType 1 /BBox [0 0 0.2 0.2] /XStep 12 /YStep 12", "0 0 0.2 0.2 re f",
         false, 0, 12, 0.2, 0.2 / 12, 0.2 * 0.2 / 144, 0.99, false},
        {"one rule drawn in place", 150, one_rule, "0 0 400 0.2 re f", false, 195.8, 5000, 0.2, 1,
         0.2 / 400, 0.99, false},
        {"rules in another pattern's cell", 150, rule, "0 0 400 0.2 re f", false, 0, 12, 0.2, 1,
         0.2 / 12, 0.9, true},
        {"one rule in another pattern's cell", 150, one_rule, "0 0 400 0.2 re f", false, 195.8,
         5000, 0.2, 1, 0.2 / 400, 0.99, true},
        {"a 45-degree hatch at 72 dpi", 72,
         "/PaintType 1 /BBox [0 0 6 0.2] /XStep 6 /YStep 6 /Matrix [0.7071 0.7071 -0.7071 0.7071 "
         "0 0]",
         "0 0 6 0.2 re f", false, 0, 0, 0, 0, 0.2 / 6, 0.5, false},
        {"a 45-degree hatch at 150 dpi", 150,
         "/PaintType 1 /BBox [0 0 6 0.2] /XStep 6 /YStep 6 /Matrix [0.7071 0.7071 -0.7071 0.7071 "
         "0 0]",
         "0 0 6 0.2 re f", false, 0, 0, 0, 0, 0.2 / 6, 0.5, false},
        {"a BBox of 0.02 of a one-pixel step, in its mean colour", 72,
         "/PaintType 1 /BBox [0 0 400 0.02] /XStep 400 /YStep 1", "0 0 400 0.02 re f", false, 0, 0,
         0, 0, 0.02, 0, false},
    };
    const std::string resources =
        "<< /Pattern << /P 5 0 R >> /ColorSpace << /C [/Pattern /DeviceRGB] >> >>";
    for (const int rasterizer : {0, 1}) {
        // The second rasterizer covers thin rules up to a third more darkly.
        const double ink_tolerance = rasterizer == 0 ? 0.1 : 0.4;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", rasterizer " + std::to_string(rasterizer));
            const bool uncoloured = c.entries.find("/PaintType 2") != std::string::npos;
            const std::string paint = std::string(uncoloured ? "/C cs 0 0 1" : "/Pattern cs") +
                                      " /P scn 0 0 400 400 re f";
            std::vector<std::string> objects;
            if (c.nested)
                objects = {Tiling(paint,
                                  "/BBox [0 0 400 400] /XStep 400 /YStep 400 /Resources "
                                  "<< /Pattern << /P 6 0 R >> >>"),
                           StreamObj("/PatternType 1 /TilingType 1 /Resources << >> " + c.entries,
                                     c.cell)};
            else
                objects = {StreamObj("/PatternType 1 /TilingType 1 /Resources << >> " + c.entries,
                                     c.cell)};
            const DrawnPage page(paint, 400, 400, c.dpi, rasterizer, resources, objects);
            // Ink as a share of full, from the red channel (a blue line's coverage).
            const auto ink = [&](int x, int y) { return (255 - page.At(x, y)[0]) / 255.0; };
            double total = 0;
            for (int y = 0; y < page.height; ++y)
                for (int x = 0; x < page.width; ++x) total += ink(x, y);
            EXPECT_NEAR(total / (static_cast<double>(page.width) * page.height), c.mean_ink,
                        c.mean_ink * ink_tolerance);
            EXPECT_GE(page.Share([](int, int, const std::uint8_t* p) { return p[0] == 255; }),
                      c.white_share);
            if (c.period == 0) continue;

            // The ink across the lines, each position averaged over the middle of their length.
            const double k = c.dpi / 72;
            const int across = c.upright ? page.width : page.height;
            const int along = c.upright ? page.height : page.width;
            std::vector<double> profile(static_cast<std::size_t>(across), 0);
            for (int a = 0; a < across; ++a) {
                for (int l = along / 10; l < along - along / 10; ++l)
                    profile[a] += c.upright ? ink(a, l) : ink(l, a);
                profile[a] /= along - 2 * (along / 10);
            }
            // Each line inside the page, in pixels from the page's left or top, inks the pixels
            // it meets and, where the cell is resampled to a fractional period, those beside
            // them, its ink centred within the pixel it lies in; the positions between the
            // lines are left white.
            std::vector<bool> in_line(profile.size(), false);
            int lines = 0;
            for (int n = 0;; ++n) {
                const double low = c.first + n * c.period;
                if (low + c.thick > 400) break;
                const double from = c.upright ? low * k : (400 - low - c.thick) * k;
                const double to = from + c.thick * k;
                const int first = static_cast<int>(std::floor(from)) - 1;
                const int last = static_cast<int>(std::ceil(to));
                double line_ink = 0;
                double moment = 0;
                for (int a = std::max(first, 0); a <= std::min(last, across - 1); ++a) {
                    line_ink += profile[a];
                    moment += profile[a] * (a + 0.5);
                    in_line[a] = true;
                }
                if (first < 0 || last >= across) continue;  // at the page's edge: not measured
                const double expected = c.thick * k * c.length_share;
                EXPECT_NEAR(line_ink, expected, expected * ink_tolerance) << "line " << n;
                if (!(line_ink > 0)) continue;
                EXPECT_NEAR(moment / line_ink, (from + to) / 2, 0.5) << "line " << n;
                ++lines;
            }
            EXPECT_GE(lines, 1);
            for (std::size_t a = 0; a < profile.size(); ++a) {
                if (in_line[a]) continue;
                EXPECT_LT(profile[a], 0.002) << "position " << a;
            }
        }
    }
}

// An origin so far that a whole number of steps cannot be multiplied out exactly in doubles
// (more than 2^53 of them) still repeats on the page, in both rasterizers: taken back once by
// the rounded product it stayed as far as the rounding (2^67 units from 10^36), and the
// built-in rasterizer drew one solid box (10^36 at 72 dpi, 1.2 x 10^25 at 600 dpi), the second
// nothing. The phase is lost to the rounding as it is in the origin's own digits, so the page is
// compared by the share of each colour, which a fill of whole periods keeps at any phase.
TEST(PatternDraw, AnOriginPastExactStepProductsRepeatsOnThePage)
{
    const std::string cell = "1 0 0 rg 0 0 10 10 re f 0 0 1 rg 10 10 6 6 re f";
    const std::string steps = "/BBox [0 0 20 20] /XStep 20 /YStep 20 ";
    const std::string fill = "/Pattern cs /P scn 10 10 180 180 re f";
    const std::string res = "<< /Pattern << /P 5 0 R >> >>";
    struct Case {
        const char* matrix;  // the pattern's linear part
        const char* far_x;   // the origin
        const char* far_y;
        double dpi;
    };
    const Case cases[] = {
        {"1 0 0 1", "1000000000000000000000000000000000000",
         "1000000000000000000000000000000000000", 72},
        {"1 0 0 1", "-10000000000000000000000000000000000000", "3000000000000000000000000000000",
         72},
        {"1 0 0 1", "12345678901234567890123456", "12345678901234567890123456", 600},
        {"1 0 0 1", "99999999999999999999999999999999999999",
         "-99999999999999999999999999999999999", 300},
        {"0 1 -1 0", "1000000000000000000000000000000000000",
         "1000000000000000000000000000000000000", 72},
        {"-1 0 0 1", "-3000000000000000000000000000", "7000000000000000000000000000000", 600},
    };
    const auto draw = [&](const Case& c, const std::string& x, const std::string& y,
                          int rasterizer) {
        return DrawnPage(fill, 200, 200, c.dpi, rasterizer, res,
                         {Tiling(cell, steps + "/Matrix [" + c.matrix + " " + x + " " + y + "]")});
    };
    const auto share = [](const DrawnPage& page, int r, int g, int b) {
        return page.Share([&](int, int, const std::uint8_t* p) {
            return std::abs(p[0] - r) < 64 && std::abs(p[1] - g) < 64 && std::abs(p[2] - b) < 64;
        });
    };
    for (const int rasterizer : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("[") + c.matrix + " " + c.far_x + " " + c.far_y + "] at " +
                         std::to_string(static_cast<int>(c.dpi)) + " dpi, rasterizer " +
                         std::to_string(rasterizer));
            const DrawnPage near = draw(c, "0", "0", rasterizer);
            const DrawnPage far = draw(c, c.far_x, c.far_y, rasterizer);
            EXPECT_NEAR(share(near, 255, 0, 0), 0.2025, 0.01);  // a quarter of the fill
            EXPECT_NEAR(share(far, 255, 0, 0), share(near, 255, 0, 0), 0.005);
            EXPECT_NEAR(share(far, 0, 0, 255), share(near, 0, 0, 255), 0.005);
            EXPECT_NEAR(share(far, 255, 255, 255), share(near, 255, 255, 255), 0.005);
        }
    }
}

// A cell whose BBox spans more than 2^53 of its steps (10^37 units with steps of 20): the
// indices of its tiles have no next one, and the tile loops must end all the same. The second
// rasterizer's tile loop never ended for such a pattern filled on the page, and for one filled
// inside another pattern's cell its count of the cells meeting the clip never ended (at 600
// dpi); now the first paints nothing, as a fill of more tiles than the bound does, and the
// second is painted from one cell. The built-in rasterizer draws them.
TEST(PatternDraw, ACellBoxOfMoreThanExactIndicesEnds)
{
    const std::string huge = "10000000000000000000000000000000000000";
    const std::string box = "/BBox [0 0 " + huge + " " + huge + "] /XStep 20 /YStep 20";
    const std::string fill = "/Pattern cs /P scn 10 10 180 180 re f";
    struct Case {
        const char* name;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"on the page",
         {Tiling("1 0 0 rg 0 0 10 10 re f", "/BBox [-" + huge + " -" + huge + " " + huge + " " +
                                                huge + "] /XStep 20 /YStep 20")}},
        {"in a pattern's cell",
         {Tiling("/Pattern cs /Q scn 0 0 40 20 re f",
                 "/BBox [0 0 40 40] /XStep 40 /YStep 40 /Resources << /Pattern << /Q 6 0 R >> >>"),
          Tiling("1 0 0 rg 0 0 10 10 re f", box)}},
    };
    for (const int rasterizer : {0, 1}) {
        for (const Case& c : cases) {
            for (const double dpi : {72.0, 600.0}) {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(dpi)) +
                             " dpi, rasterizer " + std::to_string(rasterizer));
                const auto start = std::chrono::steady_clock::now();
                const DrawnPage page(fill, 200, 200, dpi, rasterizer,
                                     "<< /Pattern << /P 5 0 R >> >>", c.objects);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                EXPECT_LT(seconds, 60);
                EXPECT_GT(page.width, 0);
            }
        }
    }
}

// On a CMYK page the cell is drawn in inks.
TEST(PatternDraw, CmykPage)
{
    DocPage page(kFillPage, kPatternRes + " /Group << /S /Transparency /CS /DeviceCMYK >>",
                 {Tiling("1 0 0 0 k 0 0 5 10 re f")}, 40, 40, 5);
    page.Draw();
    EXPECT_EQ(page.Px(2, 5), (Px{255, 0, 0, 0, 255}));
    EXPECT_EQ(page.Px(7, 5), (Px{0, 0, 0, 0, 255}));
}

// A cell of 400 units holding ten rows of ten squares of 20 units, 40 apart from (10, 10) on,
// each the form /G showing the glyph `a` of the Type 3 font /T (a square of its em in the fill
// colour), so that the glyph procedures entered tell how much of the cell is drawn (a form out
// of sight is passed over). Objects: the patterns from 5 on (`entries` after the defaults: BBox
// 0 0 400 400, steps 1000), then the font, its glyph and the form.
struct GlyphCells {
    std::string resources;
    std::vector<std::string> objects;
};

GlyphCells MakeGlyphCells(int patterns, const std::string& entries, int paint_type,
                          const std::string& more_resources)
{
    std::string cell = paint_type == 1 ? "0 0 1 rg" : "";
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            cell += " q 1 0 0 1 " + std::to_string(10 + 40 * i) + " " +
                    std::to_string(10 + 40 * j) + " cm /G Do Q";
    const std::string font = std::to_string(5 + patterns) + " 0 R";
    const std::string glyph = std::to_string(6 + patterns) + " 0 R";
    const std::string form = std::to_string(7 + patterns) + " 0 R";
    GlyphCells g;
    std::string names;
    for (int k = 0; k < patterns; ++k) {
        names += "/P" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R ";
        g.objects.push_back(StreamObj("/PatternType 1 /PaintType " + std::to_string(paint_type) +
                                          " /TilingType 1 /BBox [0 0 400 400] /XStep 1000 "
                                          "/YStep 1000 /Resources << /XObject << /G " +
                                          form + " >> >> " + entries,
                                      cell));
    }
    g.objects.push_back(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
        "0] /CharProcs << /a " +
        glyph +
        " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] "
        "/Resources << >> >>");
    g.objects.push_back(StreamObj("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"));
    g.objects.push_back(
        StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << "
                  "/Font << /T " +
                      font + " >> >>",
                  "BT /T 20 Tf (a) Tj ET"));
    g.resources = "/Resources << /Pattern << " + names + ">> " + more_resources + ">>";
    return g;
}

// A fill that shows a small part of a large cell draws that part of it, not the whole cell
// again for every fill: a pattern of one 400-unit cell filling a 400 x 400 page through a
// quarter of it draws the squares of that quarter (25 of the 100), in an image no larger than
// the quarter where the pattern's step is larger than the page, as a page of fills each clipped
// to a quarter with a pattern of its own does (the shape of a file of 63 such fills that took
// 7.3 s where mutool took 0.5 s). Where the quarter reads the cell across its seam, or the cell
// is turned, the parts of the cell read are drawn. The squares shown are drawn where they were.
TEST(PatternDraw, ALargeCellIsDrawnWhereTheFillShowsIt)
{
    mvn::test::UseStandardFonts();
    const std::string quarter = "q 0 0 200 200 re W n ";
    const std::string fill_page = "/Pattern cs /P0 scn 0 0 400 400 re f Q";
    struct Probe {
        int x, y;
        Px rgb;
    };
    struct Case {
        const char* name;
        std::string page;
        std::string entries;
        int paint_type;
        std::string more_resources;
        int patterns;
        std::uint64_t most_glyphs;
        std::size_t most_image_bytes;  // 0: not checked
        std::vector<Probe> probes;
    };
    const std::size_t quarter_bytes = 210 * 210 * 4;  // a quarter of the page and a margin
    std::string eight_fills;
    for (int k = 0; k < 8; ++k) {
        const int x = k % 2 * 200;
        const int y = k / 2 % 2 * 200;
        eight_fills += "q " + std::to_string(x) + " " + std::to_string(y) +
                       " 200 200 re W n /Pattern cs /P" + std::to_string(k) +
                       " scn 0 0 400 400 re f Q ";
    }
    const Case cases[] = {
        {"a step larger than the page",
         quarter + fill_page,
         "",
         1,
         "",
         1,
         30,
         quarter_bytes,
         {{15, 15, kBlue}, {195, 195, kWhite}, {215, 15, kWhite}, {15, 215, kWhite}}},
        {"eight fills, each through a quarter, each with a pattern of its own",
         eight_fills,
         "",
         1,
         "",
         8,
         8 * 30,
         8 * quarter_bytes,
         {{15, 15, kBlue}, {215, 215, kBlue}, {195, 195, kWhite}}},
        {"a fill in a form",
         "q 0 0 200 200 re W n /X Do Q",
         "",
         1,
         "/XObject << /X 9 0 R >>",
         1,
         30,
         quarter_bytes,
         {{15, 15, kBlue}, {215, 15, kWhite}}},
        {"an uncoloured pattern",
         quarter + "/C cs 1 0 0 /P0 scn 0 0 400 400 re f Q",
         "",
         2,
         "/ColorSpace << /C [/Pattern /DeviceRGB] >>",
         1,
         30,
         quarter_bytes,
         {{15, 15, kRed}, {215, 15, kWhite}}},
        {"a stroke",
         "/Pattern CS /P0 SCN 4 w 20 100 m 180 100 l S",
         "",
         1,
         "",
         1,
         10,
         0,
         {{25, 100, kBlue}, {40, 100, kWhite}}},
        {"text",
         "BT /F 60 Tf 20 20 Td /Pattern cs /P0 scn (H) Tj ET",
         "",
         1,
         "/Font << /F 10 0 R >>",
         1,
         9,
         0,
         {}},
        {"one cell a period",
         quarter + fill_page,
         "/XStep 400 /YStep 400",
         1,
         "",
         1,
         30,
         0,
         {{15, 15, kBlue}, {215, 15, kWhite}}},
        {"one cell a period, read across its seam",
         "q 150 150 200 200 re W n " + fill_page,
         "/XStep 400 /YStep 400 /Matrix [1 0 0 1 250 250]",
         1,
         "",
         1,
         6 * 6 + 12,
         0,
         {{185, 185, kBlue}, {265, 265, kBlue}, {185, 265, kBlue}, {175, 175, kWhite}}},
        {"one cell a period, turned",
         "q 0 0 100 100 re W n " + fill_page,
         "/XStep 400 /YStep 400 /Matrix [0.866 0.5 -0.5 0.866 200 0]",
         1,
         "",
         1,
         30,
         0,
         {}},
        {"one cell a period, slanted",
         "q 0 0 100 100 re W n " + fill_page,
         "/XStep 400 /YStep 400 /Matrix [1 0 0.3 1 0 0]",
         1,
         "",
         1,
         30,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphCells g = MakeGlyphCells(c.patterns, c.entries, c.paint_type, c.more_resources);
        // Objects after the font, its glyph and its form: a form filling the page, the font of
        // the text.
        g.objects.push_back(
            StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources << "
                      "/Pattern << /P0 5 0 R >> >>",
                      "/Pattern cs /P0 scn 0 0 400 400 re f"));
        g.objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        DocPage page(c.page, g.resources, g.objects, 400, 400);
        const std::uint64_t glyphs = DrawCounting(page, 100000);
        EXPECT_GT(glyphs, 0u);
        EXPECT_LE(glyphs, c.most_glyphs);
        if (c.most_image_bytes) {
            EXPECT_LE(page.rasterizer.GetRenderPage().GetPatternImageBytes(), c.most_image_bytes);
        }
        for (const Probe& p : c.probes) EXPECT_EQ(page.Rgb(p.x, p.y), p.rgb) << p.x << ", " << p.y;
        EXPECT_TRUE(page.errors.empty());
    }
}

template <class Rasterizer>
class PatternParts : public ::testing::Test {
};
using Rasterizers = ::testing::Types<BuiltInRasterizer, GDIPlusRasterizer>;
TYPED_TEST_SUITE(PatternParts, Rasterizers);

// Drawing only the part of the cells a fill shows changes none of the pixels it shows: a page
// drawn in a part of 90 x 70 pixels, or through a clip of that rectangle, is the page drawn
// whole inside it, to the byte,
// across the cells' seams, with the cells resampled at fractional scales, turned, slanted and
// mirrored, with steps larger than the page (and a pattern drawn in their tiles, whose cells
// the part could not hold), uncoloured, kept and painted again for other
// fills inside a pattern, reached through a form beside one reached directly, stroked beside
// filled, and filling text.
TYPED_TEST(PatternParts, TheCellsPixelsAreThoseOfTheWholePage)
{
    mvn::test::UseStandardFonts();
    // Cells of 50 units whose content crosses their edges: a blue square, a red triangle
    // reaching into the next cell, a green line across the seam and a 2 x 2 image.
    const std::string cell =
        "0 0 1 rg 0 0 30 30 re f 1 0 0 rg 10 10 m 60 30 l 40 60 l h f 0 0.5 0 RG 3 w -5 25 m "
        "55 25 l S q 20 0 0 20 28 4 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
        "ff000000ff000000ffffff00> EI Q";
    const std::string plain_cell = "0 0 30 30 re f 10 10 m 60 30 l 40 60 l h f";
    const std::string fill_page = "/Pattern cs /P scn 0 0 200 200 re f";
    const std::string pattern_res = "/Pattern << /P 5 0 R >>";
    const auto pattern = [](const std::string& entries, const std::string& content,
                            int paint_type = 1) {
        return StreamObj("/PatternType 1 /PaintType " + std::to_string(paint_type) +
                             " /TilingType 1 /BBox [0 0 50 50] /XStep 50 /YStep 50 " + entries,
                         content);
    };
    struct Case {
        const char* name;
        std::string page;
        std::string resources;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"seams at the device scale", fill_page, pattern_res, {pattern("", cell)}},
        {"a fractional scale and origin",
         fill_page,
         pattern_res,
         {pattern("/Matrix [1.37 0 0 1.37 3.3 2.1]", cell)}},
        {"smaller than the page's scale",
         fill_page,
         pattern_res,
         {pattern("/Matrix [0.43 0 0 0.43 0.7 0.2]", cell)}},
        {"turned", fill_page, pattern_res, {pattern("/Matrix [0.866 0.5 -0.5 0.866 7 3]", cell)}},
        {"slanted", fill_page, pattern_res, {pattern("/Matrix [1 0 0.4 1 0 0]", cell)}},
        {"mirrored", fill_page, pattern_res, {pattern("/Matrix [-1.2 0 0 1.2 0 0]", cell)}},
        {"a step larger than the page",
         fill_page,
         pattern_res,
         {pattern("/XStep 500 /YStep 500 /Matrix [1.37 0 0 1.37 43.3 52.1]", cell)}},
        {"a step larger than the page, turned",
         fill_page,
         pattern_res,
         {pattern("/XStep 500 /YStep 500 /Matrix [1.2 0.7 -0.7 1.2 90 20]", cell)}},
        {"a step larger than the page, drawing a pattern of cells larger than the part",
         fill_page,
         pattern_res,
         {StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 200 200] /XStep 500 "
                    "/YStep 500 /Matrix [1 0 0 1 3.3 2.1] /Resources << /Pattern << /Q 6 0 R >> >>",
                    "/Pattern cs /Q scn 0 0 200 200 re f"),
          StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 110 110] /XStep 113.3 "
                    "/YStep 97.7 /Matrix [1 0 0.1 1 0.4 0.3]",
                    "0 0 1 rg 0 0 50 30 re f 1 0 0 rg 0.7 w 5 5 m 105 95 l S 0 0.5 0 rg 60 50 "
                    "30.5 30.5 re f")}},
        {"uncoloured",
         "/C cs 0.2 0.6 0.1 /P scn 0 0 200 200 re f",
         pattern_res + " /ColorSpace << /C [/Pattern /DeviceRGB] >>",
         {pattern("/Matrix [1.37 0 0 1.37 3.3 2.1]", plain_cell, 2)}},
        {"cells kept for every tile of the pattern they are in",
         "/Pattern cs /P scn 0 0 200 200 re f /Pattern cs /P scn 20 150 60 40 re f",
         pattern_res,
         {pattern("/Matrix [1.37 0 0 1.37 3.3 2.1] /Resources << /Pattern << /Q 6 0 R >> >>",
                  "/Pattern cs /Q scn 0 0 50 50 re f"),
          StreamObj("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 9.5 "
                    "/YStep 9.5",
                    "0 0 1 rg 0 0 6 6 re f 1 0 0 rg 4 4 6 6 re f")}},
        {"through a form beside directly",
         "/Pattern cs /P scn 0 0 100 200 re f /X Do",
         pattern_res + " /XObject << /X 6 0 R >>",
         {pattern("/Matrix [1.37 0 0 1.37 3.3 2.1]", cell),
          StreamObj("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Matrix [1 0 0 1 3.5 0] "
                    "/Resources << /Pattern << /P 5 0 R >> >>",
                    "/Pattern cs /P scn 96.5 0 100 200 re f")}},
        {"stroked beside filled",
         "/Pattern cs /P scn 0 0 100 100 re f /Pattern CS /P SCN 9 w 20 120 m 180 160 l 150 40 l "
         "S q 1 0 0.4 1 0 0 cm 4 w 30 70 50 40 re S Q",
         pattern_res,
         {pattern("/Matrix [1.37 0 0 1.37 3.3 2.1]", cell)}},
        {"filling text",
         "BT /F 90 Tf 20 60 Td /Pattern cs /P scn (HW) Tj ET",
         pattern_res + " /Font << /F 6 0 R >>",
         {pattern("/Matrix [1.37 0 0 1.37 3.3 2.1]", cell),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}},
    };
    const int x1 = 37, y1 = 61, x2 = 127, y2 = 131;
    using Page = mvn::test::BasicDocPage<TypeParam>;
    // The second rasterizer's drawing library draws an edge through a clip path a few levels
    // otherwise than without one, so its pages are compared drawn in part only.
    const bool through_clip_path = std::is_same_v<TypeParam, BuiltInRasterizer>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resources = "/Resources << " + c.resources + " >>";
        Page whole(c.page, resources, c.objects, 200, 200);
        whole.Draw();
        EXPECT_GT(whole.Painted(), 1000);
        EXPECT_TRUE(whole.errors.empty());
        // The page drawn in part (pixels x1..x2 - 1, y1..y2 - 1), and through a clip path.
        Page part(c.page, resources, c.objects, 200, 200);
        const std::int32_t pixel_clip[4] = {x1 - 1, y1 - 1, x2, y2};
        mvn::PDF::ElementReader reader;
        part.rasterizer.Rasterize(reader, part.page, nullptr, -1, part.out.data(), 200, 200,
                                  200 * 4, 4, false, mvn::Common::Matrix2D(), nullptr, nullptr,
                                  nullptr, pixel_clip, false);
        Page clipped("q " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                         std::to_string(x2 - x1) + " " + std::to_string(y2 - y1) + " re W n " +
                         c.page + " Q",
                     resources, c.objects, 200, 200);
        if (through_clip_path) clipped.Draw();
        for (const Page* p : {&part, &clipped}) {
            if (p == &clipped && !through_clip_path) continue;
            int differing = 0;
            int outside = 0;  // painted outside the clip
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 200; ++x) {
                    if (x >= x1 && x < x2 && y >= y1 && y < y2)
                        differing += p->Px(x, y) != whole.Px(x, y);
                    else
                        outside += !p->IsWhite(x, y);
                }
            }
            EXPECT_EQ(differing, 0) << (p == &part ? "in part" : "through a clip");
            if (p == &clipped) {
                EXPECT_EQ(outside, 0);
            }
            EXPECT_TRUE(p->errors.empty());
        }
    }
}

// A short stroke with a pattern of small cells draws the cells along it, not over the whole
// clip: the second rasterizer collected the pattern under the page's clip for a stroke, the
// 1,600 cells of a 400-unit page for one stroke 40 units long (and with a cell over the page, the
// whole cell into pixels the size of the page, for each stroke). The stroke still paints all it did
// (as it paints in the pattern's one colour): its caps, joins and dashes, under a slanted matrix,
// and as the outline of text. Fills and text draw the cells they cover as before.
TYPED_TEST(PatternParts, AShortStrokeDrawsTheCellsAlongIt)
{
    mvn::test::UseStandardFonts();
    struct Case {
        const char* name;
        std::string paint;  // after the fill and stroke colours
        std::uint64_t most_cells;
    };
    const Case cases[] = {
        {"a stroke", "4 w 20 100 m 60 100 l S", 24},
        {"a dashed stroke with square caps", "4 w 2 J [8 4] 0 d 20 100 m 60 100 l S", 24},
        {"a rectangle under a slanted matrix", "q 1 0 0.4 1 0 0 cm 4 w 20 100 40 20 re S Q", 100},
        {"a sharp miter join", "10 w 0 j 10 M 20 100 m 60 110 l 20 120 l S", 200},
        {"round caps and joins, turned",
         "q 0.8 0.6 -0.6 0.8 150 0 cm 12 w 1 J 1 j 20 100 m 60 110 l 30 140 l S Q", 100},
        {"a hairline", "0 w 20 100 m 60 130 l S", 36},
        {"text stroked", "BT /F 30 Tf 1 Tr 1 w 20 100 Td (I) Tj ET", 24},
        {"a filled and stroked path", "4 w 20 100 30 20 re B", 100},
        {"a fill", "20 100 30 20 re f", 16},
        {"text", "BT /F 30 Tf 20 100 Td (I) Tj ET", 16},
    };
    const std::string resources = "/Resources << /Pattern << /P 5 0 R >> /Font << /F 6 0 R >> >>";
    const std::vector<std::string> objects = {
        Tiling("0 0 1 rg 0 0 10 10 re f"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mvn::test::BasicDocPage<TypeParam> page("/Pattern cs /P scn /Pattern CS /P SCN " + c.paint,
                                                resources, objects, 400, 400);
        const std::uint64_t cells = DrawCounting(page, 100000, &CountingReader::patterns);
        EXPECT_GT(cells, 0u);
        EXPECT_LE(cells, c.most_cells);
        EXPECT_TRUE(page.errors.empty());
        mvn::test::BasicDocPage<TypeParam> solid("0 0 1 rg 0 0 1 RG " + c.paint, resources, objects,
                                                 400, 400);
        solid.Draw();
        EXPECT_GT(solid.Painted(), 20);
        EXPECT_EQ(mvn::test::OffShare(page.out.data(), solid.out.data(), 400 * 400, 4), 0);
    }
}

}  // namespace

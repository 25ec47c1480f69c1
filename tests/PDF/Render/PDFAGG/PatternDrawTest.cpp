// Tiling patterns painted by the render context: cells repeated with their steps, mirrored and
// rotated matrices, content reaching past the step, steps larger than the buffer, cells smaller
// than a pixel, uncoloured patterns, strokes, patterns inside patterns and bounded tile loops.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "PDF/Render/PDFAGG/DocPageUtil.h"

namespace {

using mvn::test::DocPage;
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

// On a CMYK page the cell is drawn in inks.
TEST(PatternDraw, CmykPage)
{
    DocPage page(kFillPage, kPatternRes + " /Group << /S /Transparency /CS /DeviceCMYK >>",
                 {Tiling("1 0 0 0 k 0 0 5 10 re f")}, 40, 40, 5);
    page.Draw();
    EXPECT_EQ(page.Px(2, 5), (Px{255, 0, 0, 0, 255}));
    EXPECT_EQ(page.Px(7, 5), (Px{0, 0, 0, 0, 255}));
}

}  // namespace

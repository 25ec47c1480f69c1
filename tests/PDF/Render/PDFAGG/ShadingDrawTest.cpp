// Shadings drawn by the render context: sample counts of axial gradients, Extend and Background,
// degenerate radial shadings, BBox quadrilaterals, function-based domains, the state left after
// a shading, meshes with their dilated patch outlines and error reports, and shading patterns as
// the paint of paths and text, on BGRA and CMYK buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PDF/Font/Base14.h"
#include "PDF/Point.h"
#include "PDF/Quintrel.h"
#include "PDF/Render/PDFAGG/DocPageUtil.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace {

using mvn::PDF::Point;
using mvn::PDF::RenderPage;
using mvn::test::DocPage;
using mvn::test::StreamObj;
using Px = std::vector<int>;

const std::string kShadingRes = "/Resources << /Shading << /Sh 5 0 R >> >>";
const std::string kPatternRes = "/Resources << /Pattern << /P 5 0 R >> >>";

// A DeviceGray axial shading from `from` to `to` along y = 0, grey 0.2 at the start and 0.6 at
// the end unless told otherwise.
std::string Axial(double from, double to, const std::string& extra = "",
                  const std::string& c0 = "0.2", const std::string& c1 = "0.6")
{
    return "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [" + std::to_string(from) + " 0 " +
           std::to_string(to) + " 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [" + c0 +
           "] /C1 [" + c1 + "] /N 1 >> " + extra + " >>";
}

// The grey of a BGRA pixel (its blue byte).
int Grey(const DocPage& page, int x, int y) { return page.Px(x, y)[0]; }

// The sample count follows the device length of the axis, but never falls below 50: pixel
// centres read sample trunc(centre x n / length) of the ramp 0..1.
TEST(ShadingDraw, AxialSamplesFollowTheDeviceLength)
{
    struct Case {
        int length;
        int x;
        int grey;
    };
    const Case cases[] = {
        {10, 0, 10},   // 50 samples: centre 0.5 reads sample 2 (t = 0.04)
        {10, 9, 240},  // centre 9.5: sample 47
        {1000, 7, 2},  // 1,000 samples: sample 7 (t = 0.007); 50 would give 0
        {1000, 500, 128},
    };
    for (const Case& c : cases) {
        DocPage page("/Sh sh", kShadingRes, {Axial(0, c.length, "", "0", "1")}, c.length + 10, 2);
        page.Draw();
        EXPECT_EQ(Grey(page, c.x, 1), c.grey) << c.length << " px, pixel " << c.x;
        EXPECT_TRUE(page.errors.empty());
    }
}

// Before the start and after the end: unchanged under sh, the Background in a shading pattern
// that has one, and the end colours wherever Extend asks for them.
TEST(ShadingDraw, ExtendAndBackground)
{
    struct Case {
        const char* name;
        bool pattern;
        std::string extra;
        int before;  // grey at x = 5
        int after;   // grey at x = 35
    };
    const Case cases[] = {
        {"sh leaves the outside", false, "/Background [0.8]", 255, 255},
        {"sh extends", false, "/Extend [true true]", 51, 153},
        {"sh extends one end", false, "/Extend [false true]", 255, 153},
        {"pattern without Background", true, "", 255, 255},
        {"pattern with Background", true, "/Background [0.8]", 204, 204},
        {"Extend wins over Background", true, "/Background [0.8] /Extend [true false]", 51, 204},
    };
    for (const Case& c : cases) {
        const std::string shading = Axial(10, 30, c.extra);
        DocPage page = c.pattern ? DocPage("/Pattern cs /P scn 0 0 40 4 re f", kPatternRes,
                                           {"<< /PatternType 2 /Shading 6 0 R >>", shading}, 40, 4)
                                 : DocPage("/Sh sh", kShadingRes, {shading}, 40, 4);
        page.Draw();
        EXPECT_EQ(Grey(page, 5, 2), c.before) << c.name;
        EXPECT_EQ(Grey(page, 35, 2), c.after) << c.name;
        EXPECT_NEAR(Grey(page, 20, 2), 104, 2) << c.name;  // the middle: grey 0.4
        EXPECT_TRUE(page.errors.empty()) << c.name;
    }
}

TEST(ShadingDraw, RadialWithBothRadiiZeroPaintsNothing)
{
    const std::string radial =
        "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [20 20 0 20 20 %R] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    for (const char* r : {"0", "10"}) {
        std::string shading = radial;
        shading.replace(shading.find("%R"), 2, r);
        DocPage page("/Sh sh", kShadingRes, {shading});
        page.Draw();
        if (std::string(r) == "0") {
            EXPECT_EQ(page.Painted(), 0);
        } else {
            EXPECT_EQ(page.Rgb(20, 20), (Px{255, 0, 0}));
            EXPECT_EQ(page.Rgb(1, 1), (Px{0, 0, 255}));  // extended beyond the end circle
        }
    }
}

// A BBox clips by its quadrilateral on the device, not by the quadrilateral's bounding box.
TEST(ShadingDraw, BBoxClipsByItsQuadrilateral)
{
    DocPage page("1 0 0 1 20 5 cm 0.70710678 0.70710678 -0.70710678 0.70710678 0 0 cm /Sh sh",
                 kShadingRes, {Axial(0, 10, "/BBox [0 0 10 10] /Extend [true true]")});
    page.Draw();
    // The diamond's corners: (20, 5), (27.07, 12.07), (20, 19.14), (12.93, 12.07).
    EXPECT_FALSE(page.IsWhite(20, 12));
    EXPECT_TRUE(page.IsWhite(14, 6));  // inside the bounding box, outside the diamond
    EXPECT_TRUE(page.IsWhite(26, 18));
    EXPECT_TRUE(page.IsWhite(20, 21));  // outside both
}

std::string FunctionShading(const std::string& extra = "")
{
    return "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 10 0 10] /Function 6 0 R " +
           extra + " >>";
}
const std::string kHalfGrey =
    StreamObj("/FunctionType 4 /Domain [0 10 0 10] /Range [0 1]", "{ pop pop 0.5 }");

TEST(ShadingDraw, FunctionBasedPaintsOnlyItsDomain)
{
    DocPage page("/Sh sh", kShadingRes, {FunctionShading(), kHalfGrey});
    page.Draw();
    EXPECT_EQ(Grey(page, 5, 5), 128);
    EXPECT_EQ(Grey(page, 9, 0), 128);
    EXPECT_TRUE(page.IsWhite(10, 5));
    EXPECT_TRUE(page.IsWhite(5, 10));
    EXPECT_EQ(page.Painted(), 100);

    // The Matrix maps the domain: doubled, it covers 20 x 20 pixels.
    DocPage scaled("/Sh sh", kShadingRes, {FunctionShading("/Matrix [2 0 0 2 0 0]"), kHalfGrey});
    scaled.Draw();
    EXPECT_EQ(scaled.Painted(), 400);
}

// After a shading the rasterizer's coverage ramp and the clip are as before: a rectangle edge
// halfway across pixel 30 still gives half coverage, outside the shading's BBox and path.
TEST(ShadingDraw, GammaAndClipAreRestored)
{
    const std::string after = " 0 g 20 20 10.5 5 re f";
    const std::string coons = StreamObj(
        "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
        "/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
        std::string("\x00\x04\x04\x04\x0b\x04\x11\x04\x18\x0b\x18\x11\x18\x18\x18\x18\x11\x18\x0b"
                    "\x18\x04\x11\x04\x0b\x04\xff\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00",
                    37));
    struct Case {
        const char* name;
        std::string content;
        std::string resources;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {"function-based with a BBox",
         "/Sh sh",
         kShadingRes,
         {FunctionShading("/BBox [0 0 5 5]"), kHalfGrey}},
        {"mesh as sh", "/Sh sh", kShadingRes, {coons}},
        {"mesh in a pattern fill",
         "/Pattern cs /P scn 0 0 10 10 re f",
         kPatternRes,
         {"<< /PatternType 2 /Shading 6 0 R >>", coons}},
        {"axial in a pattern fill",
         "/Pattern cs /P scn 0 0 10 10 re f",
         kPatternRes,
         {"<< /PatternType 2 /Shading 6 0 R >>", Axial(0, 10)}},
    };
    for (const Case& c : cases) {
        DocPage page(c.content + after, c.resources, c.objects);
        page.Draw();
        EXPECT_EQ(Grey(page, 25, 22), 0) << c.name;
        EXPECT_NEAR(Grey(page, 30, 22), 128, 2) << c.name;
        EXPECT_TRUE(page.errors.empty()) << c.name;
    }
}

TEST(ShadingDraw, PatchDilation)
{
    struct Case {
        double size;
        double grow;
    };
    const Case cases[] = {
        {-1, 0},
        {0, 0},
        {0.45, 0},
        {0.5, 0.75 * 0.05 / 3.05},
        {2, 0.75 * 1.55 / 3.05},
        {3.4999, 0.75 * 3.0499 / 3.05},
        {3.5, 0.75},
        {1000, 0.75},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RenderPage::PatchDilation(c.size), c.grow) << c.size;
    EXPECT_TRUE(RenderPage::IsShortEdge(Point(1, 1), Point(1.06, 1.07), 0.1));
    EXPECT_FALSE(RenderPage::IsShortEdge(Point(1, 1), Point(1.1, 1.01), 0.1));
}

// A Coons patch over 4..24 in one colour: its outline is drawn 0.75 pixel outward, so the
// pixels just outside the patch, three quarters covered, count as full.
TEST(ShadingDraw, PatchOutlinesAreDilated)
{
    std::string data(
        "\x00\x04\x04\x04\x0b\x04\x11\x04\x18\x0b\x18\x11\x18\x18\x18\x18\x11\x18\x0b"
        "\x18\x04\x11\x04\x0b\x04\xff\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00",
        37);
    const std::string dict =
        "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
        "/BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]";
    DocPage page("/Sh sh", kShadingRes, {StreamObj(dict, data)});
    page.Draw();
    for (const int v : {3, 10, 24})
        for (const Px& p : {page.Rgb(v, 14), page.Rgb(14, v)}) EXPECT_EQ(p, (Px{255, 0, 0})) << v;
    EXPECT_TRUE(page.IsWhite(2, 14));
    EXPECT_TRUE(page.IsWhite(25, 14));
    EXPECT_TRUE(page.IsWhite(14, 25));

    // The same patch a quarter of a pixel across is drawn as it is: no dilation.
    DocPage tiny("1 0 0 1 10.25 10.25 cm 0.0125 0 0 0.0125 0 0 cm /Sh sh", kShadingRes,
                 {StreamObj(dict, data)});
    tiny.Draw();
    EXPECT_LE(tiny.Painted(), 1);
}

TEST(ShadingDraw, MeshErrorsAreReportedOnceAndThePageGoesOn)
{
    struct Case {
        const char* name;
        std::string shading;
        const char* message;
    };
    const Case cases[] = {
        {"free-form stream ending inside a vertex",
         StreamObj("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 40 0 40 0 1]",
                   std::string("\x00\x00\x00\x80\x00\x28\x00\x80\x00\x00", 10)),
         "Error: Rendering Gouraud Shading"},
        {"Coons patch with a first edge flag",
         StreamObj("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                   "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 40 0 40 0 1]",
                   std::string(30, '\x01')),
         "shading error"},
        {"Coons patch with a stray byte for its bits per component",
         StreamObj("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                   "/BitsPerComponent \xb0 /BitsPerFlag 8 /Decode [0 40 0 40 0 1]",
                   std::string(30, '\x00')),
         "shading error"},
        {"shading that damage left no dictionary", "[/ShadingType 6 /ColorSpace /DeviceGray]",
         "Error: Damaged shading: its dictionary or stream cannot be read"},
    };
    for (const Case& c : cases) {
        DocPage page("/Sh sh 0 g 30 30 5 5 re f", kShadingRes, {c.shading});
        page.Draw();
        EXPECT_EQ(page.errors, (std::vector<std::string>{c.message})) << c.name;
        EXPECT_EQ(Grey(page, 32, 32), 0) << c.name;
    }
}

// A free-form triangle with red, green and blue corners: the corners' colours near the
// corners, a mix inside.
TEST(ShadingDraw, TriangleMeshInterpolatesCornerColours)
{
    const std::string data(
        "\x00\x00\x00\xff\x00\x00"
        "\x00\x28\x00\x00\xff\x00"
        "\x00\x00\x28\x00\x00\xff",
        18);
    DocPage page("/Sh sh", kShadingRes,
                 {StreamObj("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 "
                            "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
                            data)});
    page.Draw();
    const Px corner = page.Rgb(1, 1);
    EXPECT_GT(corner[0], 230);
    EXPECT_LT(corner[1] + corner[2], 25);
    const Px right = page.Rgb(37, 1);
    EXPECT_GT(right[1], 220);
    const Px mid = page.Rgb(13, 13);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mid[c], 85, 8) << c;
    EXPECT_TRUE(page.IsWhite(30, 30));  // beyond the hypotenuse
}

class ShadingText : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mvn::Quintrel::LoadResourceDoc();
        mvn::PDF::Fnt::InitBase14Metrics();
    }
};

// Shading patterns paint text and strokes too; the pattern's Matrix places the shading.
TEST_F(ShadingText, ShadingPatternsPaintTextAndStrokes)
{
    const std::string pattern = "<< /PatternType 2 /Shading 6 0 R /Matrix [1 0 0 1 10 0] >>";
    const std::string res = "/Resources << /Pattern << /P 5 0 R >> /Font << /F 7 0 R >> >>";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string shading = Axial(0, 20, "/Extend [true true]", "0", "1");

    DocPage stroke("/Pattern CS /P SCN 4 w 2 20 m 38 20 l S", res, {pattern, shading, font});
    stroke.Draw();
    EXPECT_EQ(Grey(stroke, 5, 20), 0);  // before x = 10: the extended start
    EXPECT_NEAR(Grey(stroke, 20, 20), 128, 7);
    EXPECT_EQ(Grey(stroke, 35, 20), 255);  // past x = 30: white, the extended end
    EXPECT_TRUE(stroke.IsWhite(20, 10));   // off the stroke

    // A filled H: its left stem takes the ramp's start, the space between the stems is left.
    DocPage text("/Pattern cs /P scn BT /F 40 Tf 0 1 Td (H) Tj ET", res, {pattern, shading, font},
                 40, 40);
    text.Draw();
    EXPECT_EQ(Grey(text, 5, 10), 0);
    EXPECT_TRUE(text.IsWhite(15, 30));
    EXPECT_TRUE(text.errors.empty());
}

// An axis of a billion device pixels keeps the sample count within bounds.
TEST(ShadingDraw, HugeAxisStaysWithinTheSampleLimit)
{
    DocPage page("/Sh sh", kShadingRes, {Axial(0, 1e9, "/Extend [true true]", "0", "1")}, 20, 2);
    page.Draw();
    EXPECT_EQ(Grey(page, 19, 0), 0);
    EXPECT_TRUE(page.errors.empty());
}

// CMYK output: inks interpolated in DeviceCMYK land in the ink bytes.
TEST(ShadingDraw, AxialOnACmykPage)
{
    const std::string shading =
        "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 40 0] /Function << /FunctionType "
        "2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0.5 0 0] /N 1 >> >>";
    DocPage page("/Sh sh", kShadingRes + " /Group << /S /Transparency /CS /DeviceCMYK >>",
                 {shading}, 40, 2, 5);
    page.Draw();
    const Px mid = page.Px(20, 1);
    EXPECT_NEAR(mid[0], 128, 2);  // cyan 0.5: centre 20.5 reads sample 25 of 50
    EXPECT_NEAR(mid[1], 64, 2);
    EXPECT_EQ(mid[2], 0);
    EXPECT_EQ(mid[3], 0);
    EXPECT_EQ(mid[4], 255);
}

}  // namespace

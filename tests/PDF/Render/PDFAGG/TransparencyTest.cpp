// Transparency groups, soft masks and process-colour overprinting drawn by the built-in
// rasterizer from small built pages: isolation, knockout, blend modes inside and at the group,
// group alpha, colour-space changes, luminosity and alpha masks with their backdrop, transfer
// function and mask rectangle, on paths, text and groups; overprint modes under simulation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/ElementReader.h"
#include "PDF/Font/Base14.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Quintrel.h"
#include "PDF/Render/PDFAGG/BuiltInRasterizer.h"

namespace {

using mvn::Common::Matrix2D;
using mvn::PDF::BuiltInRasterizer;
using Px = std::vector<int>;

std::string Stream(const std::string& entries, const std::string& data)
{
    return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A form XObject over the whole page with the given Group entries (none: a plain form).
std::string Form(const std::string& group, const std::string& content,
                 const std::string& resources = "<< >>", int size = 20)
{
    const std::string box = "/BBox [0 0 " + std::to_string(size) + " " + std::to_string(size) + "]";
    return Stream("/Type /XObject /Subtype /Form " + box +
                      (group.empty() ? "" : " /Group << /S /Transparency " + group + " >>") +
                      " /Resources " + resources,
                  content);
}

// A page of size x size points drawn at 72 dpi onto opaque white BGRA: the catalog, page tree,
// page (3, with `resources`), its content (4), then `objects` from 5 on.
struct Page {
    std::unique_ptr<mvn::PDF::PDFDoc> doc;
    mvn::PDF::Page page;
    int size;
    int channels;
    std::vector<std::uint8_t> out;
    BuiltInRasterizer rasterizer;
    std::vector<std::string> errors;

    // channels 5: CMYK output from a page whose group space is DeviceCMYK; otherwise the page
    // group's colour space when one is named (under overprint simulation a page without one is
    // drawn in CMYK).
    Page(const std::string& content, const std::string& resources,
         const std::vector<std::string>& objects = {}, int page_size = 20, int out_channels = 4,
         bool overprint = false, const std::string& group_space = "")
        : size(page_size),
          channels(out_channels),
          out(static_cast<std::size_t>((page_size * out_channels + 3) / 4 * 4) * page_size,
              channels == 5 ? 0 : 255)
    {
        mvn::test::PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        const std::string s = std::to_string(size);
        b.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + s + " " + s +
                     "] /Contents 4 0 R /Resources " + resources +
                     (channels == 5 ? " /Group << /S /Transparency /CS /DeviceCMYK >>"
                      : group_space.empty()
                          ? ""
                          : " /Group << /S /Transparency /CS /" + group_space + " >>") +
                     " >>");
        b.Obj(4, Stream("", content));
        for (std::size_t i = 0; i < objects.size(); ++i) b.Obj(static_cast<int>(5 + i), objects[i]);
        doc = mvn::test::OpenPdf(b.Build());
        page = *doc->GetPageIterator(1);
        rasterizer.SetErrorReportProc(&Collect, &errors);
        rasterizer.SetOverprint(overprint ? 1 : 0);
        mvn::PDF::ElementReader reader;
        rasterizer.Rasterize(reader, page, nullptr, -1, out.data(), size, size, Stride(), channels,
                             false, Matrix2D(1, 0, 0, -1, 0, size), nullptr, nullptr, nullptr,
                             nullptr, false);
    }
    static void Collect(const char* message, void* data)
    {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
    }
    int Stride() const { return (size * channels + 3) / 4 * 4; }
    // B, G, R (C, M, Y, K for CMYK output) of the pixel whose lower left corner is page point
    // (x, y).
    Px At(int x, int y) const
    {
        const std::uint8_t* p = out.data() + (size - 1 - y) * Stride() + x * channels;
        return Px(p, p + channels - 1);
    }
};

::testing::AssertionResult Near(const Px& got, const Px& want, int tolerance = 2)
{
    for (std::size_t i = 0; i < want.size(); ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(got)
                                                 << ", want " << ::testing::PrintToString(want);
    return ::testing::AssertionSuccess();
}

const Px kWhite{255, 255, 255};
const Px kBlack{0, 0, 0};

// Graphics states named in the pages below.
const std::string kStates =
    "/ExtGState << /Mul << /BM /Multiply >> /Half << /ca 0.5 >> /Norm << /BM /Normal >> >>";

TEST(TransparencyGroup, IsolationBlendModesAndGroupAlpha)
{
    struct Case {
        const char* what;
        std::string before;  // page content before the group is invoked
        std::string group;   // the Group entries
        std::string inside;  // the group's content
        Px overlap;          // at (8, 8)
        Px single;           // at (3, 3)
    };
    const std::string gray = "0.5 g 0 0 20 20 re f ";
    const std::string two_squares = "0 g 2 2 10 10 re f 6 6 10 10 re f";
    const Case cases[] = {
        {"a non-isolated group of one opaque rectangle is the rectangle",
         "",
         "",
         "1 0 0 rg 0 0 20 20 re f",
         {0, 0, 255},
         {0, 0, 255}},
        // Multiply inside an isolated group meets only the group's transparent start.
        {"isolated",
         gray,
         "/I true",
         "/Mul gs 0 1 1 rg 0 0 20 20 re f",
         {255, 255, 0},
         {255, 255, 0}},
        {"non-isolated",
         gray,
         "/I false",
         "/Mul gs 0 1 1 rg 0 0 20 20 re f",
         {128, 128, 0},
         {128, 128, 0}},
        // The invoking state's blend mode composites the result.
        {"invoked with Multiply",
         gray + "/Mul gs",
         "/I true",
         "0 1 1 rg 0 0 20 20 re f",
         {128, 128, 0},
         {128, 128, 0}},
        // The group's alpha applies once to what its objects left, not to each object.
        {"group alpha", "/Half gs", "/I false", two_squares, {127, 127, 127}, {127, 127, 127}},
        {"isolated knockout",
         "",
         "/I true /K true",
         "/Half gs " + two_squares,
         {127, 127, 127},
         {127, 127, 127}},
        {"without knockout",
         "",
         "/I true",
         "/Half gs " + two_squares,
         {64, 64, 64},
         {127, 127, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p(c.before + " /G Do", "<< /XObject << /G 5 0 R >> " + kStates + " >>",
               {Form(c.group, c.inside, "<< " + kStates + " >>")});
        EXPECT_TRUE(p.errors.empty());
        EXPECT_TRUE(Near(p.At(8, 8), c.overlap));
        EXPECT_TRUE(Near(p.At(3, 3), c.single));
    }
}

TEST(TransparencyGroup, NonIsolatedBackdropOverPartOfAWidePage)
{
    // A backdrop on the left columns only and a group over the middle, drawn with Multiply and
    // invoked with Multiply, on a page wide enough that each row holds long runs of empty,
    // backdrop-only, overlapping and group-only pixels. Only what the group's objects added
    // meets the backdrop again: where they added nothing the backdrop stays as it was.
    const int size = 70;
    Page p("0.5 g 0 0 37 70 re f /Mul gs /G Do", "<< /XObject << /G 5 0 R >> " + kStates + " >>",
           {Form("/I false", "/Mul gs 0 1 1 rg 19 0 34 70 re f", "<< " + kStates + " >>", size)},
           size);
    EXPECT_TRUE(p.errors.empty());
    for (int y : {0, 33, 69}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(Near(p.At(5, y), {128, 128, 128}));  // backdrop only
        EXPECT_TRUE(Near(p.At(20, y), {64, 64, 0}));     // group over the backdrop, twice
        EXPECT_TRUE(Near(p.At(36, y), {64, 64, 0}));
        EXPECT_TRUE(Near(p.At(37, y), {255, 255, 0}));  // group over nothing
        EXPECT_TRUE(Near(p.At(52, y), {255, 255, 0}));
        EXPECT_TRUE(Near(p.At(53, y), kWhite));  // neither
        EXPECT_TRUE(Near(p.At(69, y), kWhite));
    }
}

TEST(TransparencyGroup, ColourSpaceOfTheGroupBuffer)
{
    // An isolated DeviceCMYK group on an RGB page is drawn in CMYK and converted as the page's
    // own CMYK paint is; a group without a colour space draws in the page's.
    const Page direct("0 0 0 1 k 0 0 20 20 re f", "<< >>");
    const Page cmyk("/G Do", "<< /XObject << /G 5 0 R >> >>",
                    {Form("/I true /CS /DeviceCMYK", "0 0 0 1 k 0 0 20 20 re f")});
    EXPECT_TRUE(Near(cmyk.At(5, 5), direct.At(5, 5)));
    const Page rgb("/G Do", "<< /XObject << /G 5 0 R >> >>",
                   {Form("/I true", "1 0 0 rg 0 0 20 20 re f")});
    EXPECT_EQ(rgb.At(5, 5), (Px{0, 0, 255}));

    // And the other way: an RGB group on a CMYK page.
    const Page cmyk_direct("1 0 0 rg 0 0 20 20 re f", "<< >>", {}, 20, 5);
    const Page rgb_on_cmyk("/G Do", "<< /XObject << /G 5 0 R >> >>",
                           {Form("/I true /CS /DeviceRGB", "1 0 0 rg 0 0 20 20 re f")}, 20, 5);
    EXPECT_TRUE(Near(rgb_on_cmyk.At(5, 5), cmyk_direct.At(5, 5), 3));
    EXPECT_GT(cmyk_direct.At(5, 5)[1], 200);  // magenta ink
}

TEST(TransparencyGroup, KnockoutObjectsMeetTheBackdropNotEachOther)
{
    // Inside a knockout group on a gray page, Multiply of the second object meets the gray
    // backdrop, not the first object.
    Page p("0.5 g 0 0 20 20 re f /G Do", "<< /XObject << /G 5 0 R >> >>",
           {Form("/I false /K true", "1 0 0 rg 0 0 20 20 re f /Mul gs 0 1 1 rg 0 0 10 20 re f",
                 "<< " + kStates + " >>")});
    EXPECT_TRUE(Near(p.At(5, 5), {128, 128, 0}));  // cyan times gray
    EXPECT_TRUE(Near(p.At(15, 5), {0, 0, 255}));   // red
}

TEST(TransparencyGroup, KnockoutObjectsOfAlphaZeroLeaveTheBackdrop)
{
    // A knockout group draws a red group, then under /Z (alpha 0) a blue object overlapping it:
    // the blue object replaces the red one with nothing, so the overlap shows the group's
    // backdrop. Outside a knockout group the red stays.
    const std::string blue_group = Form("/I false", "0 0 1 rg 70 30 100 80 re f", "<< >>", 200);
    const std::string resources =
        "<< /XObject << /R 6 0 R /B 7 0 R >> /ExtGState << /Z << /ca 0 /CA 0 >> /Y << /ca 0.002 "
        "/CA 0.002 >> >> >>";
    const std::string red_group = Form("/I false", "1 0 0 rg 20 30 100 80 re f", "<< >>", 200);
    const Px red_px{0, 0, 255};
    const Px gray{128, 128, 128};
    struct Case {
        const char* what;
        std::string before;  // page content under the group
        std::string group;
        std::string inside;
        Px overlap;
    };
    const Case cases[] = {
        {"group", "", "/K true /I false", "q /R Do Q q /Z gs /B Do Q", kWhite},
        {"path", "", "/K true /I false", "q /R Do Q q /Z gs 0 0 1 rg 70 30 100 80 re f Q", kWhite},
        {"stroke", "", "/K true /I false", "q /R Do Q q /Z gs 0 0 1 RG 20 w 70 70 m 170 70 l S Q",
         kWhite},
        {"isolated", "", "/K true /I true", "q /R Do Q q /Z gs /B Do Q", kWhite},
        {"over a backdrop", "0.5 g 0 0 200 200 re f ", "/K true /I false",
         "q /R Do Q q /Z gs /B Do Q", gray},
        {"alpha 0.002", "", "/K true /I false", "q /R Do Q q /Y gs /B Do Q", kWhite},
        {"without knockout", "", "/I false", "q /R Do Q q /Z gs /B Do Q", red_px},
        {"path without knockout", "", "/I false", "q /R Do Q q /Z gs 0 0 1 rg 70 30 100 80 re f Q",
         red_px},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p(c.before + "/K Do", "<< /XObject << /K 5 0 R >> >>",
               {Form(c.group, c.inside, resources, 200), red_group, blue_group}, 200);
        EXPECT_TRUE(p.errors.empty());
        EXPECT_TRUE(Near(p.At(95, 70), c.overlap));
        EXPECT_EQ(p.At(40, 70), red_px);
        EXPECT_TRUE(Near(p.At(150, 70), c.before.empty() ? kWhite : gray));
    }
}

TEST(TransparencyGroup, KnockoutTakesTheShapeOfNestedGroupsWhateverTheirAlpha)
{
    // A knockout group draws a red group, then a nested group whose objects overlap it. The
    // nested group's shape is its objects' shapes, whatever their alpha: under it the nested
    // group replaces the red, so where it adds nothing the group's backdrop shows.
    const std::string states = "/ExtGState << /Z << /ca 0 /CA 0 >> /H << /ca 0.5 /CA 0.5 >> >>";
    const std::string resources = "<< /XObject << /R 6 0 R /N 7 0 R >> " + states + " >>";
    const std::string red_group = Form("/I false", "1 0 0 rg 20 30 100 80 re f", "<< >>", 200);
    const std::string fill = "0 0 1 rg 70 30 100 80 re f";
    const std::string stroke = "0 0 1 RG 20 w 70 70 m 170 70 l S";
    const Px red_px{0, 0, 255};
    const Px blue_px{255, 0, 0};
    const Px gray{128, 128, 128};
    struct Case {
        const char* what;
        std::string before;  // page content under the knockout group
        std::string outer;   // the knockout group's entries
        std::string nested;  // the nested group's entries
        std::string inside;  // its content; /M draws a group in it with /Z gs and `fill`
        std::string state;   // the state the nested group is drawn under
        Px overlap;
    };
    const Case cases[] = {
        {"fill at alpha 0", "", "/K true /I false", "/I false", "/Z gs " + fill, "", kWhite},
        {"isolated", "", "/K true /I false", "/I true", "/Z gs " + fill, "", kWhite},
        {"stroke at alpha 0", "", "/K true /I false", "/I false", "/Z gs " + stroke, "", kWhite},
        {"isolated stroke", "", "/K true /I false", "/I true", "/Z gs " + stroke, "", kWhite},
        {"over a backdrop", "0.5 g 0 0 200 200 re f ", "/K true /I false", "/I false",
         "/Z gs " + fill, "", gray},
        {"isolated outer group", "0.5 g 0 0 200 200 re f ", "/K true /I true", "/I false",
         "/Z gs " + fill, "", gray},
        {"nested knockout", "", "/K true /I false", "/K true /I false", "/Z gs " + fill, "",
         kWhite},
        {"nested isolated knockout", "", "/K true /I false", "/K true /I true", "/Z gs " + fill, "",
         kWhite},
        {"nested knockout over a backdrop", "0.5 g 0 0 200 200 re f ", "/K true /I false",
         "/K true /I false", "/Z gs " + fill, "", gray},
        {"nested knockout stroke", "", "/K true /I false", "/K true /I false", "/Z gs " + stroke,
         "", kWhite},
        {"group in a nested group", "", "/K true /I false", "/I false", "/M Do", "", kWhite},
        {"group in a nested knockout group", "", "/K true /I false", "/K true /I false", "/M Do",
         "", kWhite},
        {"alpha 0 on the nested group's state", "", "/K true /I false", "/I false", fill, "/Z gs",
         kWhite},
        {"alpha 0.5", "", "/K true /I false", "/I false", "/H gs " + fill, "", {255, 127, 127}},
        {"nested knockout at alpha 0.5",
         "",
         "/K true /I false",
         "/K true /I false",
         "/H gs " + fill,
         "",
         {255, 127, 127}},
        {"opaque nested knockout", "", "/K true /I false", "/K true /I false", fill, "", blue_px},
        {"without knockout", "", "/I false", "/I false", "/Z gs " + fill, "", red_px},
        {"nested knockout without knockout", "", "/I false", "/K true /I false", "/Z gs " + fill,
         "", red_px},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p(c.before + "/K Do", "<< /XObject << /K 5 0 R >> >>",
               {Form(c.outer, "q /R Do Q q " + c.state + " /N Do Q", resources, 200), red_group,
                Form(c.nested, c.inside, "<< /XObject << /M 8 0 R >> " + states + " >>", 200),
                Form("/I false", "/Z gs " + fill, "<< " + states + " >>", 200)},
               200);
        EXPECT_TRUE(p.errors.empty());
        EXPECT_TRUE(Near(p.At(95, 70), c.overlap));
        EXPECT_EQ(p.At(40, 70), red_px);
        EXPECT_EQ(p.At(40, 40), red_px);
    }

    // The shape of a group two levels down is its objects' coverage: at the slanted edge of an
    // opaque blue triangle the pixel mixes blue and the red it partly replaces, with no white.
    Page edge("/K Do", "<< /XObject << /K 5 0 R >> >>",
              {Form("/K true /I false", "q /R Do Q q /N Do Q", resources, 200), red_group,
               Form("/I false", "/M Do", "<< /XObject << /M 8 0 R >> >>", 200),
               Form("/I false", "0 0 1 rg 70 30 m 170 110 l 170 30 l h f", "<< >>", 200)},
              200);
    const Px mixed = edge.At(100, 54);
    EXPECT_LT(mixed[1], 10) << ::testing::PrintToString(mixed);
    EXPECT_GT(mixed[0], 60) << ::testing::PrintToString(mixed);
    EXPECT_GT(mixed[2], 60) << ::testing::PrintToString(mixed);
}

TEST(TransparencyGroup, EmptyClipAndSelfReference)
{
    // A group outside the clip draws nothing and leaves the state for what follows.
    Page clipped("q 30 30 1 1 re W n /Half gs /G Do Q 0 g 0 0 1 1 re f",
                 "<< /XObject << /G 5 0 R >> " + kStates + " >>",
                 {Form("/I true", "1 0 0 rg 0 0 20 20 re f")});
    EXPECT_TRUE(clipped.errors.empty());
    EXPECT_EQ(clipped.At(10, 10), kWhite);
    EXPECT_EQ(clipped.At(0, 0), kBlack);  // opaque: the group's alpha did not stay behind

    // A group that invokes itself is drawn once.
    Page self("/G Do", "<< /XObject << /G 5 0 R >> >>",
              {Form("/I true", "/G Do 0 g 0 0 5 5 re f", "<< /XObject << /G 5 0 R >> >>")});
    EXPECT_TRUE(self.errors.empty());
    EXPECT_EQ(self.At(2, 2), kBlack);
    EXPECT_EQ(self.At(10, 10), kWhite);
}

TEST(TransparencyGroup, NestedGroupsAndClipsInside)
{
    // A non-isolated group inside an isolated one inside a clip: the inner backdrop is the
    // outer group's, and the clip inside the group is in the group's own pixels.
    Page p("q 0 0 15 20 re W n /G Do Q", "<< /XObject << /G 5 0 R >> >>",
           {Form("/I true", "0 0 1 rg 0 0 20 20 re f q 0 0 20 10 re W n /H Do Q",
                 "<< /XObject << /H 6 0 R >> >>"),
            Form("/I false", "/Mul gs 1 1 0 rg 0 0 20 20 re f", "<< " + kStates + " >>")});
    EXPECT_TRUE(Near(p.At(5, 15), {255, 0, 0}));  // blue
    EXPECT_TRUE(Near(p.At(5, 5), {0, 0, 0}));     // yellow times blue
    EXPECT_EQ(p.At(17, 5), kWhite);               // outside the page clip
}

// A page whose rectangle (x 2.5 .. 10.5, the whole height) is drawn under the soft mask
// dictionary `mask` (object 5) with the mask group's content `group` (object 6, DeviceRGB,
// BBox `bbox`, states /Half and /M, this mask), then an unmasked black square at (16, 0) .. (20, 4)
// that shows the clip.
struct MaskPage : Page {
    MaskPage(const std::string& mask, const std::string& group,
             const std::string& element = "2.5 0 8 20 re f",
             const std::string& bbox = "[0 0 20 20]", const std::vector<std::string>& more = {})
        : Page("q /M gs 0 g " + element + " /None gs 0 g 16 0 4 4 re f Q",
               "<< /ExtGState << /M << /SMask 5 0 R >> /None << /SMask /None >> >> >>",
               Objects(mask, group, bbox, more))
    {
    }
    static std::vector<std::string> Objects(const std::string& mask, const std::string& group,
                                            const std::string& bbox,
                                            const std::vector<std::string>& more)
    {
        std::vector<std::string> v{
            "<< /Type /Mask /G 6 0 R " + mask + " >>",
            Stream("/Type /XObject /Subtype /Form /BBox " + bbox +
                       " /Group << /S /Transparency /CS /DeviceRGB >> /Resources << /ExtGState "
                       "<< /Half << /ca 0.5 >> /M << /SMask 5 0 R >> >> >>",
                   group)};
        v.insert(v.end(), more.begin(), more.end());
        return v;
    }
};

TEST(SoftMask, LuminosityAndAlphaMasks)
{
    const std::string identity_inverse = "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>";
    struct Case {
        const char* what;
        std::string mask;
        std::string group;
        Px left;   // at (5, 10): under the mask group's left half when it paints one
        Px right;  // at (9, 10)
    };
    const Case cases[] = {
        {"empty luminosity group, black backdrop", "/S /Luminosity", "", kWhite, kWhite},
        {"white backdrop outside the group's shapes", "/S /Luminosity /BC [1 1 1]",
         "0 g 0 0 7 20 re f", kWhite, kBlack},
        {"luminosity of the group's colours",
         "/S /Luminosity",
         "1 g 0 0 7 20 re f 0.5 g 7 0 13 20 re f",
         kBlack,
         {127, 127, 127}},
        {"empty alpha group", "/S /Alpha", "", kWhite, kWhite},
        {"alpha of the group's shapes",
         "/S /Alpha",
         "q /Half gs 0 g 0 0 7 20 re f Q 1 0 0 rg 7 0 13 20 re f",
         {127, 127, 127},
         kBlack},
        {"transfer function on the mask values", "/S /Alpha /TR 7 0 R", "0 g 0 0 7 20 re f", kWhite,
         kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaskPage p(c.mask, c.group, "2.5 0 8 20 re f", "[0 0 20 20]", {identity_inverse});
        EXPECT_TRUE(p.errors.empty());
        EXPECT_TRUE(Near(p.At(5, 10), c.left));
        EXPECT_TRUE(Near(p.At(9, 10), c.right));
        EXPECT_EQ(p.At(17, 1), kBlack);  // after the mask is gone
    }
}

TEST(SoftMask, OutsideTheMaskGroupsBBoxTheBackdropDecides)
{
    // The mask group covers x 0 .. 6 only; beyond it the backdrop's luminosity counts.
    MaskPage dark("/S /Luminosity", "1 g 0 0 20 20 re f", "2.5 0 8 20 re f", "[0 0 6 20]");
    EXPECT_EQ(dark.At(4, 10), kBlack);
    EXPECT_EQ(dark.At(8, 10), kWhite);
    MaskPage light("/S /Luminosity /BC [1 1 1]", "0 g 0 0 20 20 re f", "2.5 0 8 20 re f",
                   "[0 0 6 20]");
    EXPECT_EQ(light.At(4, 10), kWhite);
    EXPECT_EQ(light.At(8, 10), kBlack);
    // With a transfer function mapping 0 to 1, an alpha mask's outside shows the element.
    MaskPage mapped("/S /Alpha /TR 7 0 R", "", "2.5 0 8 20 re f", "[0 0 6 20]",
                    {"<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"});
    EXPECT_EQ(mapped.At(8, 10), kBlack);
}

TEST(SoftMask, ThePartlyCoveredLastColumnKeepsItsMaskValue)
{
    // The element spans x 2.5 .. 10.5: columns 2 and 10 are half covered and both keep the
    // mask's value (white: fully shown), so both are half inked like the unmasked edge.
    MaskPage p("/S /Luminosity", "1 g 0 0 20 20 re f");
    EXPECT_TRUE(Near(p.At(2, 10), {128, 128, 128}, 3));
    EXPECT_TRUE(Near(p.At(10, 10), {128, 128, 128}, 3));
    EXPECT_EQ(p.At(6, 10), kBlack);
}

TEST(SoftMask, AnEmptyMaskAreaOnlyClips)
{
    // The mask group's BBox lies outside the page: the clipping path paints nothing but still
    // clips what follows in its level.
    MaskPage p("/S /Luminosity /BC [1 1 1]", "", "0 0 10 20 re W f /None gs 0 0 20 20 re f",
               "[100 100 120 120]");
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.At(5, 10), kBlack);   // the later fill inside the clip
    EXPECT_EQ(p.At(15, 10), kWhite);  // and not outside it
}

TEST(SoftMask, AMaskInsideItsOwnGroupCountsAsNone)
{
    // The mask group paints its left half white under the same mask: inside, that mask is
    // none, so the left half shows the element.
    MaskPage p("/S /Luminosity", "/M gs 1 g 0 0 7 20 re f", "2.5 0 8 20 re f", "[0 0 20 20]");
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.At(5, 10), kBlack);
    EXPECT_EQ(p.At(9, 10), kWhite);
}

TEST(SoftMask, MasksGroupsAndText)
{
    // A group invoked under a mask that shows only the left half.
    Page group(
        "/M gs /G Do",
        "<< /XObject << /G 5 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 "
        "R >> >> >> >>",
        {Form("/I true", "0 g 0 0 20 20 re f"), Form("/CS /DeviceRGB", "1 g 0 0 10 20 re f")});
    EXPECT_EQ(group.At(5, 10), kBlack);
    EXPECT_EQ(group.At(15, 10), kWhite);

    // Text under a mask that hides everything draws nothing; under one that shows everything
    // it draws as without a mask.
    mvn::Quintrel::LoadResourceDoc();
    mvn::PDF::Fnt::InitBase14Metrics();
    auto ink = [](const std::string& bc) {
        Page text("/M gs BT /F1 60 Tf 10 30 Td (H) Tj ET",
                  "<< /Font << /F1 5 0 R >> /ExtGState << /M << /SMask << /S /Luminosity /G 6 0 "
                  "R " +
                      bc + " >> >> >> >>",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                   Form("/CS /DeviceRGB", "", "<< >>", 100)},
                  100);
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) n += 255 - text.At(x, y)[0];
        return n;
    };
    EXPECT_EQ(ink(""), 0);
    EXPECT_GT(ink("/BC [1 1 1]"), 255 * 100);
}

TEST(Overprint, DeviceCMYKFillsOverCyanUnderSimulation)
{
    // Cyan, then black with the fill overprint flag: under overprint mode 1 the black's zero
    // components leave the cyan, under mode 0 they paint it away; without simulation the flag
    // does nothing.
    struct Case {
        const char* what;
        const char* state;
        bool simulate;
        Px inks;  // C, M, Y, K
    };
    const Case cases[] = {
        {"mode 1", "/OP1", true, {255, 0, 0, 255}},
        {"mode 0", "/OP0", true, {0, 0, 0, 255}},
        {"no simulation", "/OP1", false, {0, 0, 0, 255}},
        {"no overprint flag", "/M1", true, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Page p(
            std::string("1 0 0 0 k 0 0 20 20 re f ") + c.state + " gs 0 0 0 1 k 0 0 20 20 re f",
            "<< /ExtGState << /OP1 << /op true /OPM 1 >> /OP0 << /op true /OPM 0 >> /M1 "
            "<< /OPM 1 >> >> >>",
            {}, 20, 5, c.simulate);
        EXPECT_EQ(p.At(5, 5), c.inks);
    }
}

// Separation and DeviceN colours under overprint simulation: spot colorants go to planes of
// their own and are merged through their full-tint appearance when the page ends; process
// colorants on CMYK pages go straight into their channels.
const std::string kSpotSpaces =
    "/ColorSpace << /Spot [/Separation /Spot /DeviceRGB 5 0 R] /Cy [/Separation /Cyan "
    "/DeviceCMYK 6 0 R] /DN [/DeviceN [/Cyan /Spot1] /DeviceCMYK 7 0 R] >> /ExtGState << /OP "
    "<< /op true >> /Half << /ca 0.5 >> >>";
// /Gn and /Gi: transparency groups (non-isolated, isolated) that overprint the spot at full
// tint over their whole area. Shadings over the page in one colour: /AxSpot2 an axial one in
// a second spot (yellow), /AxGrey an axial one in grey 0.5, /MeshDN a triangle mesh in the
// DeviceN space at (1, 0.5); /PSpot2 a shading pattern of /AxSpot2.
const std::string kSpotResources =
    "<< " + kSpotSpaces +
    " /XObject << /Gn 8 0 R /Gi 9 0 R >> /Shading << /AxSpot2 10 0 R /AxGrey 11 0 R /MeshDN 12 "
    "0 R >> /Pattern << /PSpot2 13 0 R >> >>";

// An axial shading across the page in `space`, one colour `c` throughout.
std::string FlatAxial(const std::string& space, const std::string& c)
{
    return "<< /ShadingType 2 /ColorSpace " + space +
           " /Coords [0 0 20 0] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] "
           "/C0 [" +
           c + "] /C1 [" + c + "] /N 1 >> >>";
}

std::vector<std::string> SpotFunctions()
{
    const std::string spot = "/OP gs /Spot cs 1 scn 0 0 20 20 re f";
    return {"<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>",
            "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>",
            Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{0 exch 0}"),
            Form("/I false", spot, "<< " + kSpotSpaces + " >>"),
            Form("/I true", spot, "<< " + kSpotSpaces + " >>"),
            FlatAxial("[/Separation /Spot2 /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 "
                      "1] /C1 [1 1 0] /N 1 >>]",
                      "1"),
            FlatAxial("/DeviceGray", "0.5"),
            // Two triangles over the page: flag, x, y (0..255 over 0..20), Cyan, Spot1.
            Stream("/ShadingType 4 /ColorSpace [/DeviceN [/Cyan /Spot1] /DeviceCMYK 7 0 R] "
                   "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 20 0 20 0 "
                   "1 0 1] /Filter /ASCIIHexDecode",
                   "0000 00ff80 00ff00ff80 0000ffff80 00ff00ff80 00ffffff80 0000ffff80>"),
            "<< /PatternType 2 /Shading 10 0 R >>"};
}

TEST(Overprint, SpotAndProcessColorantsUnderSimulation)
{
    struct Case {
        const char* what;
        std::string content;
        int channels;       // 4 BGRA output, 5 CMYK output
        const char* group;  // the page group's colour space for BGRA output ("": none)
        bool simulate;
        Px want;  // B, G, R or C, M, Y, K
    };
    const std::string all = " 0 0 20 20 re f ";
    // A one-pixel inline image over the page in a named space, its sample bytes in hex.
    auto image = [](const std::string& space, const std::string& hex,
                    const std::string& extra = "") {
        return "q 20 0 0 20 0 0 cm BI /W 1 /H 1 /BPC 8 /CS " + space + extra + " /F /AHx ID " +
               hex + "> EI Q ";
    };
    const Case cases[] = {
        {"spot knocks out the page colour, merged as its appearance",
         "0.5 g" + all + "/Spot cs 1 scn" + all,
         4,
         "DeviceRGB",
         true,
         {0, 0, 255}},
        {"overprinting spot multiplies the page colour",
         "0.5 g" + all + "/OP gs /Spot cs 1 scn" + all,
         4,
         "DeviceRGB",
         true,
         {0, 0, 128}},
        {"half tint over white", "/Spot cs 0.5 scn" + all, 4, "DeviceRGB", true, {127, 127, 255}},
        {"opaque process paint removes the spot",
         "/Spot cs 1 scn" + all + "0.5 g" + all,
         4,
         "DeviceRGB",
         true,
         {128, 128, 128}},
        {"half-opaque process paint leaves half the spot",
         "/Spot cs 1 scn" + all + "/Half gs 0 g" + all,
         4,
         "DeviceRGB",
         true,
         {64, 64, 128}},
        // Transparency groups have colorant planes of their own, merged into the group.
        {"non-isolated group: the overprinting spot multiplies the backdrop",
         "0.5 g" + all + "/Gn Do",
         4,
         "DeviceRGB",
         true,
         {0, 0, 128}},
        {"isolated group: the spot over the group's transparent start",
         "0.5 g" + all + "/Gi Do",
         4,
         "DeviceRGB",
         true,
         {0, 0, 255}},
        {"group on a CMYK page: the spot's inks join the process inks",
         "0 0 0 1 k" + all + "/Gn Do",
         5,
         "",
         true,
         {0, 255, 255, 255}},
        // A page without a group space is drawn in CMYK under simulation; the planes are
        // composed into the RGB output through their RGB appearance.
        {"CMYK page, RGB output: the spot's appearance",
         "/Spot cs 1 scn" + all,
         4,
         "",
         true,
         {0, 0, 255}},
        {"without simulation the alternate space paints",
         "0.5 g" + all + "/OP gs /Spot cs 1 scn" + all,
         4,
         "",
         false,
         {0, 0, 255}},
        {"separation Cyan removes the other inks",
         "0 1 1 1 k" + all + "/Cy cs 1 scn" + all,
         5,
         "",
         true,
         {255, 0, 0, 0}},
        {"overprinting separation Cyan leaves them",
         "0 1 1 1 k" + all + "/OP gs /Cy cs 1 scn" + all,
         5,
         "",
         true,
         {255, 255, 255, 255}},
        {"DeviceN: cyan into its channel, Spot1 into its plane",
         "0 0 0 1 k" + all + "/OP gs /DN cs 1 0.5 scn" + all,
         5,
         "",
         true,
         {255, 0, 128, 255}},
        {"DeviceN without simulation",
         "0 0 0 1 k" + all + "/OP gs /DN cs 1 0.5 scn" + all,
         5,
         "",
         false,
         {255, 0, 128, 0}},
        // Images in the same spaces carry their colorants sample by sample.
        {"overprinting spot image multiplies the page colour",
         "0.5 g" + all + "/OP gs " + image("/Spot", "ff"),
         4,
         "DeviceRGB",
         true,
         {0, 0, 128}},
        {"half-tint spot image knocks out the page colour",
         "0 g" + all + image("/Spot", "80"),
         4,
         "DeviceRGB",
         true,
         {127, 127, 255}},
        {"colour-keyed spot image leaves the page where masked",
         "0.5 g" + all + image("/Spot", "00", " /Mask [0 10]"),
         4,
         "DeviceRGB",
         true,
         {128, 128, 128}},
        {"DeviceN image: cyan into its channel, Spot1 into its plane",
         "0 0 0 1 k" + all + "/OP gs " + image("/DN", "ff80"),
         5,
         "",
         true,
         {255, 0, 128, 255}},
        // Shadings in Separation and DeviceN spaces paint their colorants as fills do.
        {"overprinting spot shading keeps the spot under it",
         "/Spot cs 1 scn" + all + "/OP gs /AxSpot2 sh",
         4,
         "DeviceRGB",
         true,
         {0, 0, 255}},
        {"spot shading knocks out the spot under it",
         "/Spot cs 1 scn" + all + "/AxSpot2 sh",
         4,
         "DeviceRGB",
         true,
         {0, 255, 255}},
        {"overprinting spot shading in a shading pattern",
         "/Spot cs 1 scn" + all + "/OP gs /Pattern cs /PSpot2 scn" + all,
         4,
         "DeviceRGB",
         true,
         {0, 0, 255}},
        {"spot shading without simulation: the alternate space",
         "/Spot cs 1 scn" + all + "/OP gs /AxSpot2 sh",
         4,
         "DeviceRGB",
         false,
         {0, 255, 255}},
        {"DeviceN mesh: cyan into its channel, Spot1 into its plane",
         "0 0 0 1 k" + all + "/OP gs /MeshDN sh",
         5,
         "",
         true,
         {255, 0, 128, 255}},
        {"process shading knocks out the spot",
         "/Spot cs 1 scn" + all + "/AxGrey sh",
         4,
         "DeviceRGB",
         true,
         {128, 128, 128}},
        {"overprinting process shading leaves the spot",
         "/Spot cs 1 scn" + all + "/OP gs /AxGrey sh",
         4,
         "DeviceRGB",
         true,
         {0, 0, 128}},
        {"CMYK output: a spot's inks are added to the process inks",
         "0 0 0 1 k" + all + "/OP gs /Spot cs 1 scn" + all,
         5,
         "",
         true,
         {0, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Page p(c.content, kSpotResources, SpotFunctions(), 20, c.channels, c.simulate,
                     c.group);
        EXPECT_TRUE(p.errors.empty());
        EXPECT_TRUE(Near(p.At(5, 5), c.want));
    }

    // On a CMYK page shown in RGB, opaque grey over the spot looks as the grey alone: the spot
    // plane was knocked out, also after the fill that made it restored the state.
    const Page grey("0.5 g" + all, kSpotResources, SpotFunctions(), 20, 4, true);
    const Page over("/Spot cs 1 scn" + all + "0.5 g" + all, kSpotResources, SpotFunctions(), 20, 4,
                    true);
    EXPECT_EQ(over.At(5, 5), grey.At(5, 5));
}

TEST(Overprint, SpotPlanesAreCappedPerPage)
{
    // Forty spot colours, each red at full tint, overprinted in turn on a grey page: those
    // with a plane multiply the grey, the ones past the cap are drawn through their alternate
    // space as plain red.
    std::string spaces;
    std::string content = "0.5 g 0 0 20 20 re f /OP gs ";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        spaces += " /S" + n + " [/Separation /Spot" + n + " /DeviceRGB 5 0 R]";
        content += "/S" + n + " cs 1 scn " + std::to_string(i % 20) + " 0 1 20 re f ";
    }
    const Page p(content,
                 "<< /ColorSpace <<" + spaces + " >> /ExtGState << /OP << /op true >> >> >>",
                 SpotFunctions(), 20, 4, true, "DeviceRGB");
    EXPECT_TRUE(Near(p.At(0, 5), Px{0, 0, 128})) << "spot 0 and 20 share a column";
    EXPECT_TRUE(Near(p.At(11, 5), Px{0, 0, 128})) << "spot 11 has a plane, spot 31 too";
    EXPECT_TRUE(Near(p.At(12, 5), Px{0, 0, 255})) << "spot 32 is past the cap";
    EXPECT_TRUE(Near(p.At(19, 5), Px{0, 0, 255})) << "spot 39 is past the cap";
}

TEST(Overprint, SpotShadingsPastTheCapsUseTheAlternateSpace)
{
    // Shadings over a grey page, overprinting, in spaces whose colorants are all red at full
    // tint: with planes they multiply the grey, without (more colorants than a colour carries,
    // or no plane left on the page) they paint the alternate red.
    // A DeviceN shading of n colorants (its alternate, object 7, red whatever the tints).
    auto devicen = [](int n) {
        std::string names, ones;
        for (int i = 0; i < n; ++i) {
            names += " /N" + std::to_string(i);
            ones += " 1";
        }
        return FlatAxial("[/DeviceN [" + names + "] /DeviceRGB 7 0 R]", ones);
    };
    auto red = [](int n) {
        std::string domain, pops;
        for (int i = 0; i < n; ++i) {
            domain += " 0 1";
            pops += " pop";
        }
        return Stream("/FunctionType 4 /Domain [" + domain + "] /Range [0 1 0 1 0 1]",
                      "{" + pops + " 1 0 0}");
    };
    // Thirty-two spot fills in a corner use up the page's planes; Spot0 is one of them.
    std::string spaces, used;
    for (int i = 0; i < 32; ++i) {
        const std::string n = std::to_string(i);
        spaces += " /S" + n + " [/Separation /Spot" + n + " /DeviceRGB 5 0 R]";
        used += "/S" + n + " cs 1 scn 19 19 1 1 re f ";
    }
    struct Case {
        const char* what;
        std::string shading;
        int components;  // of the DeviceN alternate
        std::string before;
        Px want;
    };
    auto spot = [](const std::string& name) {
        return FlatAxial("[/Separation /" + name +
                             " /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 "
                             "0] /N 1 >>]",
                         "1");
    };
    const Case cases[] = {
        {"DeviceN of 31 colorants", devicen(31), 31, "", {0, 0, 128}},
        {"DeviceN of 32 colorants", devicen(32), 32, "", {0, 0, 255}},
        {"a spot that has its plane", spot("Spot0"), 1, used, {0, 0, 128}},
        {"a spot past the page's planes", spot("Spot32"), 1, used, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Page p("0.5 g 0 0 20 20 re f " + c.before + "/OP gs /Sh sh",
                     "<< /ColorSpace <<" + spaces +
                         " >> /ExtGState << /OP << /op true >> >> /Shading << /Sh 6 0 R >> >>",
                     {"<< /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [1 0 0] /N 1 >>", c.shading,
                      red(c.components)},
                     20, 4, true, "DeviceRGB");
        EXPECT_TRUE(p.errors.empty()) << ::testing::PrintToString(p.errors);
        EXPECT_TRUE(Near(p.At(5, 5), c.want));
    }
}

}  // namespace

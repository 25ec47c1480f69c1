// Page geometry and inherited attributes.
#include "PDF/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PageTestUtil.h"
#include "SDF/Dict.h"
#include "SDF/SDFDoc.h"

using mvn::Common::Matrix2D;
using mvn::PDF::Page;
using mvn::PDF::PDFDoc;
using mvn::PDF::Rect;
using mvn::test::OnePageDoc;
using mvn::test::OpenPdf;
using mvn::test::PdfBuilder;

namespace {

// The iterator is dereferenced without a check, so the document must have a page; page numbers
// count from 1. The Page comes back by value but still hands out the document's own object (see
// Validity), so callers hold the document in a local that outlives the Page.
Page FirstPage(PDFDoc& doc) { return *doc.GetPageIterator(1); }

// EXPECT_DOUBLE_EQ allows a few units in the last place, which sums such as 5 + 0.0001 need. The
// checks are non-fatal, so one wrong side does not hide the others. A failure is reported at these
// lines, which is why the loops that call this set a SCOPED_TRACE first.
void ExpectRect(const Rect& r, double x1, double y1, double x2, double y2)
{
    EXPECT_DOUBLE_EQ(r.x1, x1);
    EXPECT_DOUBLE_EQ(r.y1, y1);
    EXPECT_DOUBLE_EQ(r.x2, x2);
    EXPECT_DOUBLE_EQ(r.y2, y2);
}

// `page` is spliced into the page dictionary and `parent` into the Pages root above it, so a row
// can place the key on either level or on both. `code` counts quarter turns, 0 to 3, not degrees.
struct RotationCase {
    const char* page;
    const char* parent;
    int code;
};

TEST(PageTest, RotationCodes)
{
    // The value is cut to a whole number, brought into 0 to 359 and divided by 90. So -90 becomes
    // 270 and gives 3, and 450 becomes 90 and gives 1. What is no multiple of 90, no number or far
    // outside the integer range gives 0. The last row shows that presence decides, not the value:
    // the page's own 0 hides the parent's 90.
    const RotationCase cases[] = {
        {"", "", 0},
        {"/Rotate 90", "", 1},
        {"/Rotate 180", "", 2},
        {"/Rotate 270", "", 3},
        {"/Rotate -90", "", 3},
        {"/Rotate -270", "", 1},
        {"/Rotate 450", "", 1},
        {"/Rotate 720", "", 0},
        {"/Rotate 89.9", "", 0},  // truncated to 89
        {"/Rotate 180.7", "", 2},
        {"/Rotate 45", "", 0},
        {"/Rotate /R90", "", 0},
        {"/Rotate null", "/Rotate 270", 3},  // a Null value counts as absent
        {"/Rotate 1e30", "", 0},
        {"/Rotate -1e30", "", 0},
        {"", "/Rotate 90", 1},
        {"/Rotate 0", "/Rotate 90", 0},
    };
    for (const auto& c : cases) {
        // The entries of both levels name the row, since a failure in the loop would otherwise
        // show just the two codes.
        SCOPED_TRACE(std::string(c.page) + " | " + c.parent);
        auto doc = OnePageDoc(c.page, c.parent);
        EXPECT_EQ(FirstPage(*doc).GetRotation(), c.code);
    }
}

// `kind` is a plain int so that rows can also pass values outside the box constants. The table
// uses 0 for the media box, 1 for crop, 2 for bleed, 3 for trim and 4 for art.
struct BoxCase {
    const char* page;
    const char* parent;
    int kind;
    Rect expected;
};

TEST(PageTest, BoxesAndTheirFallBacks)
{
    // Two rows traced: the crop box [100 700 50 900] is first put in order as 50 700 100 900, then
    // its top is cut to the media box's 792. The media box [5 792 5 0] has no width, so its
    // corners are ordered and x2 becomes 5 + 0.0001 while the height of 792 stays. A reversed
    // media box that has area is not reordered.
    const BoxCase cases[] = {
        // The media box: US Letter when there is none; stored as found; a box without area
        // gets a tiny one.
        {"", "", 0, {0, 0, 612, 792}},
        {"/MediaBox [10 20 110 220]", "", 0, {10, 20, 110, 220}},
        {"/MediaBox [110 220 10 20]", "", 0, {110, 220, 10, 20}},
        {"/MediaBox [0 0 0 792]", "", 0, {0, 0, 0.0001, 792}},
        {"/MediaBox [5 792 5 0]", "", 0, {5, 0, 5.0001, 792}},
        {"/MediaBox [0 0 0 0]", "", 0, {0, 0, 0.0001, 0.0001}},
        {"", "/MediaBox [0 0 300 400]", 0, {0, 0, 300, 400}},
        // The crop box: cut to the media box, kept when it lies outside with area, the media
        // box when it has no area.
        {"/MediaBox [0 0 612 792]", "", 1, {0, 0, 612, 792}},
        {"/MediaBox [0 0 612 792] /CropBox [-10 -10 1000 1000]", "", 1, {0, 0, 612, 792}},
        {"/MediaBox [0 0 612 792] /CropBox [100 700 50 900]", "", 1, {50, 700, 100, 792}},
        {"/MediaBox [0 0 612 792] /CropBox [700 800 900 1000]", "", 1, {700, 800, 900, 1000}},
        {"/MediaBox [0 0 612 792] /CropBox [0 0 0 0]", "", 1, {0, 0, 612, 792}},
        {"/MediaBox [0 0 0 792] /CropBox [0 0 0 0]", "", 1, {0, 0, 0.0001, 792}},
        {"/MediaBox [0 0 612 792]", "/CropBox [10 10 20 20]", 1, {10, 10, 20, 20}},
        // Bleed, trim and art boxes: cut to the media box (not the crop box), 0 0 0 0 without
        // overlap, the crop box when absent.
        {"/MediaBox [0 0 612 792] /CropBox [10 10 100 100] /TrimBox [1000 1000 1100 1100]",
         "",
         3,
         {0, 0, 0, 0}},
        {"/MediaBox [0 0 612 792] /CropBox [10 10 100 100]", "", 3, {10, 10, 100, 100}},
        {"/MediaBox [0 0 612 792] /CropBox [10 10 100 100] /BleedBox [-5 -5 700 50]",
         "",
         2,
         {0, 0, 612, 50}},
        {"/MediaBox [0 0 612 792] /CropBox [10 10 100 100]",
         "/ArtBox [200 200 300 300]",
         4,
         {200, 200, 300, 300}},
        {"/MediaBox [0 0 612 792]", "", 3, {0, 0, 612, 792}},
        // Unknown kinds behave as the crop box.
        {"/MediaBox [0 0 612 792] /CropBox [10 10 100 100] /TrimBox [20 20 30 30]",
         "",
         7,
         {10, 10, 100, 100}},
        {"/MediaBox [0 0 612 792] /CropBox [10 10 100 100] /ArtBox [20 20 30 30]",
         "",
         -1,
         {10, 10, 100, 100}},
    };
    for (const auto& c : cases) {
        // The kind is part of the trace because several rows share the same entries and differ
        // just in the box they ask for.
        SCOPED_TRACE(std::string(c.page) + " | " + c.parent + " | kind " + std::to_string(c.kind));
        auto doc = OnePageDoc(c.page, c.parent);
        ExpectRect(FirstPage(*doc).GetBox(c.kind), c.expected.x1, c.expected.y1, c.expected.x2,
                   c.expected.y2);
    }
}

TEST(PageTest, BoxesThatAreNotArraysThrowAndInvalidPagesGetLetter)
{
    // A name stands where the array should be, so reading the media box throws instead of falling
    // back to Letter as a missing box does.
    auto doc = OnePageDoc("/MediaBox /Letter /CropBox [0 0 1]");
    EXPECT_THROW(FirstPage(*doc).GetMediaBox(), mvn::Common::Exception);
    // Here the media box is absent and falls back to Letter, so the error comes from the crop box:
    // an array of three numbers is refused as well.
    auto doc2 = OnePageDoc("/CropBox [0 0 1]");
    EXPECT_THROW(FirstPage(*doc2).GetCropBox(), mvn::Common::Exception);

    // A default-constructed Page has no dictionary to search. It answers with Letter for the media
    // box and for the boxes that fall back on it, and does not throw.
    ExpectRect(Page().GetMediaBox(), 0, 0, 612, 792);
    ExpectRect(Page().GetBox(Page::e_trim), 0, 0, 612, 792);
}

TEST(PageTest, SizeFollowsRotation)
{
    // Without an argument the size is that of the crop box. A quarter turn swaps the sides: in the
    // last row the 50 by 60 crop box turned by 270 gives 60 by 50. The reversed box [200 100 0 0]
    // still gives positive sizes.
    struct Case {
        const char* entries;
        double width;
        double height;
    };
    const Case cases[] = {
        {"/MediaBox [0 0 200 100]", 200, 100},
        {"/MediaBox [0 0 200 100] /Rotate 90", 100, 200},
        {"/MediaBox [0 0 200 100] /Rotate 180", 200, 100},
        {"/MediaBox [0 0 200 100] /Rotate -90", 100, 200},
        {"/MediaBox [200 100 0 0]", 200, 100},
        {"/MediaBox [0 0 200 100] /CropBox [0 0 50 60] /Rotate 270", 60, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        auto doc = OnePageDoc(c.entries);
        Page page = FirstPage(*doc);
        EXPECT_DOUBLE_EQ(page.GetPageWidth(), c.width);
        EXPECT_DOUBLE_EQ(page.GetPageHeight(), c.height);
    }
    // Naming the media box leaves the crop box out of account but keeps the rotation: 200 by 100
    // turned by 90 gives 100 by 200, not 60 by 50.
    auto doc = OnePageDoc("/MediaBox [0 0 200 100] /CropBox [0 0 50 60] /Rotate 90");
    EXPECT_DOUBLE_EQ(FirstPage(*doc).GetPageWidth(Page::e_media), 100);
    EXPECT_DOUBLE_EQ(FirstPage(*doc).GetPageHeight(Page::e_media), 200);
}

// The entries map a point as x' = a*x + c*y + h and y' = b*x + d*y + v. Exact comparison works
// because the boxes used here have whole-number corners and the turns are quarter turns, so no
// rounding enters.
void ExpectMatrix(const Matrix2D& m, double a, double b, double c, double d, double h, double v)
{
    EXPECT_EQ(m.m_a, a);
    EXPECT_EQ(m.m_b, b);
    EXPECT_EQ(m.m_c, c);
    EXPECT_EQ(m.m_d, d);
    EXPECT_EQ(m.m_h, h);
    EXPECT_EQ(m.m_v, v);
}

TEST(PageTest, DefaultMatricesMapTheBoxOntoTheRotatedPage)
{
    // The box 10 20 110 220 (stored reversed: the matrix normalises it).
    const double x1 = 10, y1 = 20, x2 = 110, y2 = 220;
    struct Case {
        int rotate;
        bool flip;
        double m[6];
    };
    // The offsets h and v bring the turned box back to the origin. For 90 without flip, x' = y -
    // 20 and y' = 110 - x, so the corner (10, 20) goes to (0, 100) and (110, 220) goes to (200,
    // 0). With flip y runs downwards: at 0 degrees y' = 220 - y.
    const Case cases[] = {
        {0, false, {1, 0, 0, 1, -x1, -y1}},   {0, true, {1, 0, 0, -1, -x1, y2}},
        {90, false, {0, -1, 1, 0, -y1, x2}},  {90, true, {0, 1, 1, 0, -y1, -x1}},
        {180, false, {-1, 0, 0, -1, x2, y2}}, {180, true, {-1, 0, 0, 1, x2, -y1}},
        {270, false, {0, 1, -1, 0, y2, -x1}}, {270, true, {0, -1, -1, 0, y2, x2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + (c.flip ? " flip" : ""));
        // The media box is written with its corners swapped, so a matrix built from the stored
        // values without ordering them would have the wrong offsets.
        auto doc = OnePageDoc("/MediaBox [110 220 10 20] /Rotate " + std::to_string(c.rotate));
        Page page = FirstPage(*doc);
        const Matrix2D m = page.GetDefaultMatrix(c.flip, Page::e_media, 0);
        ExpectMatrix(m, c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
        // The box lands exactly on (0, 0) - (width, height) of the rotated page.
        const Rect image = Rect(x1, y1, x2, y2).Transform(m);
        // Transform must return ordered corners for this to hold: at 90 degrees the lower left
        // corner of the box lands at the upper left of the image. The page sizes are already
        // swapped for 90 and 270, so the same check serves the four rotations.
        ExpectRect(image, 0, 0, page.GetPageWidth(Page::e_media),
                   page.GetPageHeight(Page::e_media));
    }

    auto doc = OnePageDoc("/MediaBox [10 20 110 220]");
    double x = 10, y = 20;
    // Mult changes x and y in place. Without flip the lower left corner of the box becomes the
    // origin.
    FirstPage(*doc).GetDefaultMatrix(false, Page::e_media, 0).Mult(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // With flip the origin is the upper left corner, so the point to try is y = 220; x and y must
    // be set again because the call above overwrote them.
    x = 10, y = 220;
    FirstPage(*doc).GetDefaultMatrix(true, Page::e_media, 0).Mult(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST(PageTest, ExtraRotationAddsOnlyForOneToThree)
{
    // The page has a rotation of its own, so that a result shows whether the extra quarter turns
    // were added to it or replaced it.
    auto doc = OnePageDoc("/MediaBox [10 20 110 220] /Rotate 90");
    Page page = FirstPage(*doc);
    // 90 + 270 = 0.
    ExpectMatrix(page.GetDefaultMatrix(false, Page::e_media, 3), 1, 0, 0, 1, -10, -20);
    // 90 + 180 = 270.
    ExpectMatrix(page.GetDefaultMatrix(false, Page::e_media, 2), 0, 1, -1, 0, 220, -10);
    // 0, 4 and -1 add nothing: the page's own 90.
    for (int extra : {0, 4, -1, 5}) {
        // The value 5 is not reduced to 1 either; that would give 180 degrees and the matrix -1 0
        // 0 -1 110 220.
        SCOPED_TRACE(extra);
        ExpectMatrix(page.GetDefaultMatrix(false, Page::e_media, extra), 0, -1, 1, 0, -20, 110);
    }
    // The crop box is the default box.
    auto cropped = OnePageDoc("/MediaBox [0 0 612 792] /CropBox [100 100 200 300]");
    // Called without arguments the matrix has neither flip nor extra turn, so what remains is a
    // shift by the crop box's corner. With the media box the offsets would be 0.
    ExpectMatrix(FirstPage(*cropped).GetDefaultMatrix(), 1, 0, 0, 1, -100, -100);
}

TEST(PageTest, InheritedLookupFollowsParentsAndSurvivesCycles)
{
    // 3 is the page; its parents are 2, then 4, then 5, whose "Parent" leads back to 4.
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>")
                           .Obj(3, "<< /Type /Page /Parent 2 0 R /Own 1 >>")
                           .Obj(4, "<< /Type /Pages /Parent 5 0 R /Near 4 /Rotate null >>")
                           .Obj(5, "<< /Type /Pages /Parent 4 0 R /Far 5 /Rotate 180 >>")
                           .Build());
    Page page = FirstPage(*doc);
    // "Own" is found on the page before the walk starts, "Near" two parents up at 4, and "Far" one
    // further at 5, so the three keys test different lengths of the walk.
    EXPECT_EQ(page.FindInheritableAttribute("Own")->GetNumber(), 1);
    EXPECT_EQ(page.FindInheritableAttribute("Near")->GetNumber(), 4);
    EXPECT_EQ(page.FindInheritableAttribute("Far")->GetNumber(), 5);
    EXPECT_EQ(page.GetRotation(), 2);  // the Null of 4 is passed over
    // A key that is nowhere sends the walk round 4 and 5 over and over, so it has to end by itself
    // and report null.
    EXPECT_EQ(page.FindInheritableAttribute("Missing"), nullptr);

    // A node that is its own parent, and a page whose parent chain returns to the page.
    auto self = OpenPdf(PdfBuilder()
                            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R >>")
                            .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
                            .Obj(4, "<< /Type /Page /Parent 5 0 R >>")
                            .Obj(5, "<< /Parent 6 0 R >>")
                            .Obj(6, "<< /Parent 4 0 R >>")
                            .Build());
    EXPECT_EQ(FirstPage(*self).FindInheritableAttribute("Missing"), nullptr);
    // Object 4 is not among the Kids of the tree, so the Page is built straight from its object.
    // Its chain runs 4, 5, 6 and back to 4.
    Page loop(self->GetSDFDoc()->GetObj(4));
    EXPECT_EQ(loop.FindInheritableAttribute("Missing"), nullptr);
    // The box lookups use the same walk: neither a crop box nor a media box is found in the loop,
    // and the result is Letter.
    ExpectRect(loop.GetCropBox(), 0, 0, 612, 792);
}

// A "Parent" that is no dictionary (a number, a string, an array, a name, null) ends the chain
// as a missing one does, at the page or above it; reading the page's boxes threw, and the
// converter lost the page. A stream's dictionary serves as a node's.
TEST(PageTest, InheritedLookupStopsAtAParentThatIsNoDictionary)
{
    // The bad value sits either on the page itself or on node 4 one level up. The array holds a
    // reference to the root, which must not be followed either.
    for (const char* parent : {"7", "(text)", "[2 0 R]", "/Name", "null"}) {
        for (const bool above : {false, true}) {
            SCOPED_TRACE(std::string(parent) + (above ? " above" : ""));
            PdfBuilder b;
            b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>")
                .Obj(3, above ? "<< /Type /Page /Parent 4 0 R >>"
                              : "<< /Type /Page /Parent " + std::string(parent) + " >>")
                .Obj(4, "<< /Type /Pages /MediaBox [0 0 300 400] /Parent " + std::string(parent) +
                            " >>");
            auto doc = OpenPdf(b.Build());
            const Page page(doc->GetSDFDoc()->GetObj(3));
            // The root has /Rotate 90 and lists the page in its Kids, but no "Parent" leads to it.
            // A rotation of 0 shows that the search does not turn to the root when the chain ends.
            EXPECT_EQ(page.GetRotation(), 0);
            // Node 4 is written in both variants, but the page points to it just in the second.
            // There its box is inherited although its own "Parent" is bad; in the first the page
            // gets Letter.
            ExpectRect(page.GetMediaBox(), 0, 0, above ? 300 : 612, above ? 400 : 792);
            ExpectRect(page.GetCropBox(), 0, 0, above ? 300 : 612, above ? 400 : 792);
        }
    }
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3, "<< /Type /Page /Parent 4 0 R >>")
        .Obj(4, "<< /Rotate 90 /MediaBox [0 0 50 60] /Length 1 >>\nstream\nx\nendstream");
    auto doc = OpenPdf(b.Build());
    // Node 4 is a stream here, and its dictionary supplies both the rotation and the media box.
    const Page page(doc->GetSDFDoc()->GetObj(3));
    EXPECT_EQ(page.GetRotation(), 1);
    ExpectRect(page.GetMediaBox(), 0, 0, 50, 60);
}

// A page holding numbers of more than 38 digits (the largest float written out, as some writers
// write a box that is as good as endless): the number read past them stayed behind, the page
// dictionary could not be read, and the converter lost the page. A value of 1e38, as a save
// writes it (39 digits), reads back so too: the saved file lost its pages.
TEST(PageTest, PagesHoldingNumbersOfMoreThan38DigitsAreRead)
{
    // Written out, this number has 39 digits. It is used with both signs, as the crop box that
    // reaches far past the media box on every side, and as an array element followed by a small
    // number.
    const std::string big = "340282346638528859811704183484516925440";
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /CropBox [-" + big + " -" +
                    big + " " + big + " " + big + "] /Foo [" + big + " 5] >>")
        .Obj(4,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 "
             "99999999999999999999999999999999999999] >>");
    auto doc = OpenPdf(b.Build());
    // The first round reads the bytes of the builder, the second those that the document wrote
    // itself, so both parsing and the round trip through Save are checked with the same
    // expectations.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // This check is fatal because the lines below dereference the iterators of pages 1 and 2.
        ASSERT_EQ(doc->GetPageCount(), 2);
        const Page first = *doc->GetPageIterator(1);
        ExpectRect(first.GetCropBox(), 0, 0, 300, 200);
        // The 5 must be element 1. If digits of the long number were left behind and read as a
        // number of their own, it would move to a later position.
        EXPECT_EQ(first.GetSDFObj()->FindObj("Foo")->GetAt(1)->GetNumber(), 5);
        ExpectRect(doc->GetPageIterator(2)->GetMediaBox(), 0, 0, 100, 1e38);
        // Saved anew, every object written out again.
        const std::uint8_t* out = nullptr;
        std::size_t size = 0;
        doc->GetSDFDoc()->Save(out, size, mvn::SDF::e_drop_unreferenced, nullptr, "%PDF-1.7");
        // The bytes are copied into a string before the assignment destroys the old document, so
        // `out` need not outlive the document that filled it.
        doc = OpenPdf(std::string(reinterpret_cast<const char*>(out), size));
    }
}

TEST(PageTest, LongParentChainsAreFollowedUpToTheDepthBound)
{
    // Page 3 under a chain of nodes 4, 5, ...; the key sits at the top.
    auto chain = [](int length) {
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.Obj(3, "<< /Type /Page /Parent 4 0 R >>");
        // The nodes are numbered 4 to 3 + length and each points to the next; the last has no
        // "Parent" and holds the key. For a length of 100 that is object 103.
        for (int i = 0; i < length; ++i) {
            const int num = 4 + i;
            b.Obj(num, i + 1 < length ? "<< /Parent " + std::to_string(num + 1) + " 0 R >>"
                                      : std::string("<< /Rotate 90 >>"));
        }
        return OpenPdf(b.Build());
    };
    // 100 has to stay below Page::kMaxTreeDepth for this half of the test to hold.
    auto shallow = chain(100);
    EXPECT_EQ(Page(shallow->GetSDFDoc()->GetObj(3)).GetRotation(), 1);
    // Past the bound the key counts as absent: the rotation falls back to 0 and nothing is thrown.
    // The length is taken from the constant, so the test follows a change of the bound.
    auto deep = chain(Page::kMaxTreeDepth + 10);
    EXPECT_EQ(Page(deep->GetSDFDoc()->GetObj(3)).GetRotation(), 0);
}

TEST(PageTest, Validity)
{
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                           .Obj(3, "<< /Type /Page >>")
                           .Obj(4, "[1 2 3]")
                           .Build());
    mvn::SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    EXPECT_FALSE(Page().IsValid());
    EXPECT_TRUE(Page(sdf.GetObj(3)).IsValid());
    // Validity asks for a dictionary, so an array is refused.
    EXPECT_FALSE(Page(sdf.GetObj(4)).IsValid());
    EXPECT_FALSE(Page(sdf.GetObj(5)).IsValid());  // past the table: entry 0, free
    mvn::SDF::Dict direct;
    // An empty dictionary that belongs to no document is enough: the "Type" entry is not asked
    // for.
    EXPECT_TRUE(Page(&direct).IsValid());

    Page page;
    // Reset and Assign both make a Page stand for an object after its construction. The copy
    // refers to the same object as the source, as the pointer comparison shows.
    page.Reset(sdf.GetObj(3));
    Page copy;
    copy.Assign(page);
    EXPECT_EQ(copy.GetSDFObj(), sdf.GetObj(3));
    // Without a dictionary these accessors answer null instead of throwing.
    EXPECT_EQ(Page().GetAnnots(), nullptr);
    EXPECT_EQ(Page().GetContents(), nullptr);
    EXPECT_EQ(Page().FindInheritableAttribute("Type"), nullptr);
}

TEST(PageTest, AnnotsContentsAndResources)
{
    // The resources sit on the parent and are found by inheritance, while the annotations and
    // contents are on the page. OnePageDoc writes just objects 1 to 3, so the references to 5, 6
    // and 7 have no target.
    auto doc = OnePageDoc("/Annots [5 0 R 6 0 R] /Contents 7 0 R", "/Resources << /Font << >> >>");
    Page page = FirstPage(*doc);
    // The count is the length of the array, whether or not the targets exist. Annotation indices
    // start at 0, unlike page numbers, so 1 is the last one and 2 gives null.
    EXPECT_EQ(page.GetNumAnnots(), 2u);
    EXPECT_NE(page.GetAnnot(1), nullptr);
    EXPECT_EQ(page.GetAnnot(2), nullptr);
    EXPECT_EQ(page.GetContents(), nullptr);  // 7 is not in the file
    ASSERT_NE(page.GetResourceDict(), nullptr);
    EXPECT_NE(page.GetResourceDict()->FindObj("Font"), nullptr);

    auto bare = OnePageDoc("");
    Page none = FirstPage(*bare);
    EXPECT_EQ(none.GetNumAnnots(), 0u);
    EXPECT_EQ(none.GetAnnot(0), nullptr);
    try {
        // Resources that are found on no level are an error, where missing annotations are just an
        // empty list.
        none.GetResourceDict();
        ADD_FAILURE() << "no error";
    } catch (const mvn::Common::Exception& e) {
        EXPECT_STREQ(e.GetMessage(), "Page resources not found.");
        EXPECT_EQ(e.GetCondition(), "o != 0");
    }
}

TEST(PageTest, SetCropBoxWritesThePageItself)
{
    auto doc = OnePageDoc("/MediaBox [0 0 612 792]", "/CropBox [0 0 10 10]");
    Page page = FirstPage(*doc);
    // The corners are passed in reverse to show what is stored and what is read: the array keeps
    // 300 400 100 200 as given, and GetCropBox returns them ordered as 100 200 300 400.
    page.SetCropBox(Rect(300, 400, 100, 200));
    // The lookup goes to the page's own dictionary, which had no "CropBox" before the call, so a
    // result here means the entry was added to the page.
    mvn::SDF::Obj* crop = page.GetSDFObj()->FindObj("CropBox");
    ASSERT_NE(crop, nullptr);
    ASSERT_EQ(crop->Size(), 4u);
    EXPECT_EQ(crop->GetAt(0)->GetNumber(), 300);
    EXPECT_EQ(crop->GetAt(3)->GetNumber(), 200);
    ExpectRect(page.GetCropBox(), 100, 200, 300, 400);
    // The parent keeps its own.
    EXPECT_EQ(doc->GetPages()->FindObj("CropBox")->GetAt(2)->GetNumber(), 10);
}

TEST(PageTest, IndexIsThePositionInTheDocument)
{
    // Root 2 -> [3, node 4 -> [5, 6], 7]; 8 is a page outside the tree.
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 >>")
                           .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
                           .Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>")
                           .Obj(5, "<< /Type /Page /Parent 4 0 R >>")
                           .Obj(6, "<< /Type /Page /Parent 4 0 R >>")
                           .Obj(7, "<< /Type /Page /Parent 2 0 R >>")
                           .Obj(8, "<< /Type /Page >>")
                           .Build());
    mvn::SDF::SDFDoc& sdf = *doc->GetSDFDoc();
    // Indices start at 1 and follow a depth-first walk of the Kids: 3, 5, 6, 7. Page 6 is
    // therefore the third and page 7, after the whole of node 4, the fourth.
    EXPECT_EQ(Page(sdf.GetObj(3)).GetIndex(), 1);
    EXPECT_EQ(Page(sdf.GetObj(6)).GetIndex(), 3);
    EXPECT_EQ(Page(sdf.GetObj(7)).GetIndex(), 4);
    // 0 means that the page has no place in the document; an empty Page gives the same answer.
    EXPECT_EQ(Page(sdf.GetObj(8)).GetIndex(), 0);
    EXPECT_EQ(Page().GetIndex(), 0);

    // The root must have "Count".
    auto no_count = OpenPdf(PdfBuilder()
                                .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                                .Obj(2, "<< /Type /Pages /Kids [3 0 R] >>")
                                .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
                                .Build());
    // The page is listed in the Kids, yet the missing "Count" raises an error rather than giving
    // 0.
    EXPECT_THROW(Page(no_count->GetSDFDoc()->GetObj(3)).GetIndex(), mvn::Common::Exception);
}

}  // namespace

// Destinations: validity, fit types, the page of a destination (by dictionary or by number),
// named destinations by string and by name, and retargeting at another page.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PDF/Destination.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::Destination;
using mvn::PDF::PDFDoc;
using mvn::SDF::Obj;
using mvn::test::OpenPdf;
using mvn::test::PdfBuilder;

// Pages 3 to 7 (five pages); object 10 is the destination under test; the catalog's
// "Dests" maps /D1 to a destination of page 4 (object 11), and the "Names" "Dests" tree maps
// (n1) to the same array and (num) to a number.
std::unique_ptr<PDFDoc> DestDoc(const std::string& dest)
{
    PdfBuilder b;
    b.Obj(1,
          "<< /Type /Catalog /Pages 2 0 R /Dests << /D1 11 0 R /Bad 5 >> /Names << /Dests << "
          "/Names [(n1) 11 0 R (num) 5] >> >> >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>");
    for (int n = 3; n <= 7; ++n) b.Obj(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>");
    b.Obj(10, dest).Obj(11, "[4 0 R /Fit]");
    return OpenPdf(b.Build());
}

Obj* ObjNum(PDFDoc& doc, int num) { return doc.GetSDFDoc()->GetObj(num); }

TEST(Destination, ValidityFitTypeAndPage)
{
    struct Case {
        const char* dest;
        bool valid;
        int fit;   // -1: not asked
        int page;  // object number of the page; 0: the stored element is returned
    };
    const Case cases[] = {
        {"[3 0 R /XYZ 0 792 null]", true, Destination::e_XYZ, 3},
        {"[3 /Fit]", true, Destination::e_Fit, 6},  // index 3: the fourth page
        {"[0 /FitBV 10]", true, Destination::e_FitBV, 3},
        {"[4 0 R /fit]", true, Destination::e_Fit, 4},  // names are case-sensitive
        {"[4 0 R /Unknown]", true, Destination::e_Fit, 4},
        {"[4 0 R /FitR 0 0 1 1]", true, Destination::e_FitR, 4},
        {"<< /D [5 0 R /FitH 3] >>", true, Destination::e_FitH, 5},
        {"[5 /Fit]", true, Destination::e_Fit, 0},           // beyond the last page
        {"[-1 /Fit]", true, Destination::e_Fit, 0},          // before the first
        {"[4294967297 /Fit]", true, Destination::e_Fit, 0},  // beyond 32 bits
        {"[3 0 R]", false, -1, 0},
        {"[3 0 R 3]", false, -1, 0},
        {"[(p) /Fit]", false, -1, 0},
        {"<< /S /GoTo >>", false, -1, 0},
        {"(named)", false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        auto doc = DestDoc(c.dest);
        Destination dest(ObjNum(*doc, 10));
        EXPECT_EQ(dest.IsValid(), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(dest.GetFitType(), c.fit);
        Obj* page = dest.GetPage();
        if (c.page) {
            EXPECT_EQ(page, ObjNum(*doc, c.page));
        } else {
            EXPECT_TRUE(page->IsNumber());
        }
    }
    EXPECT_FALSE(Destination().IsValid());
    mvn::test::ExpectError([] { Destination().GetExplicitDestObj(); },
                           "The Destination is not valid", "mp_obj");
    auto doc = DestDoc("<< /S /GoTo >>");
    mvn::test::ExpectError([&] { Destination(ObjNum(*doc, 10)).GetPage(); },
                           "The dictionary does not contain required key: D");
}

TEST(Destination, ResolveNamed)
{
    auto doc = DestDoc("null");
    Obj* root = doc->GetRoot();
    Obj* target = ObjNum(*doc, 11);
    auto resolve = [&](const char* key) { return Destination::ResolveNamed(root->FindObj(key)); };
    root->PutString("S1", "n1");
    root->PutString("S2", "num");  // the tree's value is a number
    root->PutString("S3", "missing");
    root->PutName("N1", "D1");
    root->PutName("N2", "n1");  // a name is not looked up in the name tree
    root->PutName("N3", "Bad");
    EXPECT_EQ(resolve("S1"), target);
    EXPECT_EQ(resolve("S2"), nullptr);
    EXPECT_EQ(resolve("S3"), nullptr);
    EXPECT_EQ(resolve("N1"), target);
    EXPECT_EQ(resolve("N2"), nullptr);
    EXPECT_EQ(resolve("N3"), nullptr);
    EXPECT_EQ(Destination::ResolveNamed(target), target);
    EXPECT_EQ(Destination::ResolveNamed(root->PutNumber("X", 1)), nullptr);
    EXPECT_EQ(Destination::ResolveNamed(nullptr), nullptr);
}

TEST(Destination, RetargetKeepsViewAndDropsOtherElements)
{
    auto doc = DestDoc("[3 0 R /FitR 0 0 (s) [1] 100 100 null]");
    Obj* new_page = ObjNum(*doc, 7);
    Obj* out = Destination::Retarget(*doc->GetSDFDoc(), Destination(ObjNum(*doc, 10)), new_page);
    ASSERT_TRUE(out->IsIndirect());
    ASSERT_EQ(out->Size(), 7u);
    EXPECT_EQ(out->GetAt(0), new_page);
    EXPECT_STREQ(out->GetAt(1)->GetName(), "FitR");
    const double numbers[] = {0, 0, 100, 100};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out->GetAt(2 + i)->GetNumber(), numbers[i]);
    EXPECT_TRUE(out->GetAt(6)->IsNull());
    EXPECT_EQ(Destination(out).GetPage(), new_page);
}

}  // namespace

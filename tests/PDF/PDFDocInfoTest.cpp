// Document information and structure elements.
#include "PDF/PDFDocInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "PDF/StructElement.h"
#include "PageTestUtil.h"
#include "SDF/SDFDoc.h"

using mvn::PDF::PDFDocInfo;
using mvn::PDF::StructElement;
using mvn::test::OpenPdf;
using mvn::test::PdfBuilder;

namespace {

// Each row builds a new file that differs just in the trailer's Info entry, then checks two
// answers apart: whether a conformance object is found and what text it gives. They can disagree:
// the name /PDFX1a is found but gives empty text, as the empty string does.
TEST(PDFDocInfoTest, PDFXConformance)
{
    struct Case {
        const char* info;  // the trailer's Info entry, object 3 is a dictionary
        const char* text;
        bool has_obj;
    };
    const Case cases[] = {
        {"", "", false},
        {"/Info 3 0 R", "", false},
        {"/Info << /GTS_PDFXConformance /PDFX1a >>", "", true},
        {"/Info << /GTS_PDFXConformance (PDF/X-1a:2001) >>", "PDF/X-1a:2001", true},
        {"/Info << /GTS_PDFXConformance <FEFF0050002F0058> >>", "P/X", true},
        {"/Info << /GTS_PDFXConformance () >>", "", true},
        {"/Info 4 0 R", "PDF/X-3:2002", true},
        {"/Info 7", "", false},
        {"/Info 9 0 R", "", false},  // not in the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        // Object 4 keeps its value behind a further reference to object 5, so its row passes only
        // if both references are followed.
        auto doc = OpenPdf(PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                               .Obj(3, "<< /Producer (x) >>")
                               .Obj(4, "<< /GTS_PDFXConformance 5 0 R >>")
                               .Obj(5, "(PDF/X-3:2002)")
                               .Build(std::string("/Root 1 0 R ") + c.info));
        PDFDocInfo info(doc->GetSDFDoc()->GetTrailer());
        EXPECT_EQ(info.GetPDFXConformanceObj() != nullptr, c.has_obj);
        // The row <FEFF0050002F0058> starts with the UTF-16BE byte order mark; 0050, 002F and 0058
        // then decode to P, / and X.
        EXPECT_EQ(info.GetPDFXConformance().ConvertToUtf8(), c.text);
    }
    PDFDocInfo none(nullptr);
    EXPECT_EQ(none.GetPDFXConformanceObj(), nullptr);
    EXPECT_TRUE(none.GetPDFXConformance().IsEmpty());
}

// K in object 3 mixes two dictionaries with the plain number 6, so one array supplies the inputs
// for the wrapped cases.
TEST(StructElementTest, KidsOfDictionariesOnly)
{
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>")
                           .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                           .Obj(3, "<< /Type /StructTreeRoot /K [4 0 R 5 0 R 6] >>")
                           .Obj(4, "<< /Type /StructElem /S /P /K 0 >>")
                           .Obj(5, "<< /Type /StructElem /S /Span >>")
                           .Build());
    mvn::SDF::Obj* kids = doc->GetSDFDoc()->GetObj(3)->FindObj("K");

    StructElement with_k(kids->GetAt(0));
    EXPECT_EQ(with_k.GetSDFObj(), kids->GetAt(0));
    ASSERT_NE(with_k.GetKids(), nullptr);
    // K is the number 0 here, and GetKids hands it back as stored instead of wrapping it in an
    // array.
    EXPECT_EQ(with_k.GetKids()->GetNumber(), 0);

    StructElement without_k(kids->GetAt(1));
    EXPECT_NE(without_k.GetSDFObj(), nullptr);
    EXPECT_EQ(without_k.GetKids(), nullptr);

    // A wrapped object that is no dictionary is still returned by GetSDFObj, so a non-null object
    // does not promise kids.
    StructElement number(kids->GetAt(2));
    EXPECT_EQ(number.GetSDFObj(), kids->GetAt(2));
    EXPECT_EQ(number.GetKids(), nullptr);

    StructElement empty(nullptr);
    EXPECT_EQ(empty.GetSDFObj(), nullptr);
    EXPECT_EQ(empty.GetKids(), nullptr);
    EXPECT_EQ(StructElement().GetKids(), nullptr);
}

}  // namespace

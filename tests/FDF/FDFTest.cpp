// Form data: the FDF field tree and its names and values, the XFDF reader, and the merges of
// both into a document's form.
#include "FDF/FDFDoc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FDF/FDFField.h"
#include "FDF/XFDFReader.h"
#include "Filters/FilterReader.h"
#include "PDF/Field.h"
#include "PDF/PDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"
#include "Support/PdfBuilder.h"

using mvn::UString;
using mvn::FDF::FDFDoc;
using mvn::FDF::FDFFieldIterator;
using mvn::SDF::Obj;
using mvn::test::ExpectError;
using mvn::test::MemoryInput;
using mvn::test::PdfBuilder;

namespace {

std::string S(const UString& s) { return s.ConvertToUtf8(); }

// An FDF file: object 1 the catalog with "FDF" `fdf`, further objects from 2 on.
std::string FdfBytes(const std::string& fdf, const std::map<int, std::string>& objs = {})
{
    PdfBuilder b;
    b.Obj(1, "<< /FDF " + fdf + " >>");
    for (const auto& [num, body] : objs) b.Obj(num, body);
    std::string bytes = b.Build();
    bytes.replace(0, 8, "%FDF-1.2");
    return bytes;
}

std::vector<std::string> Walk(FDFDoc& doc)
{
    std::vector<std::string> out;
    for (FDFFieldIterator it = doc.FieldBegin(), end = doc.FieldEnd(); it != end; ++it) {
        std::string value = "-";
        if (Obj* v = it->GetValue()) value = v->IsName() ? v->GetName() : "?";
        out.push_back(S(it->GetName()) + "=" + value);
    }
    return out;
}

TEST(FDFTest, FieldTreeNamesValuesAndParents)
{
    FDFDoc doc(MemoryInput(FdfBytes("<< /Fields [2 0 R << /T (z) /V /Z >>] >>",
                                    {{2, "<< /T (a) /Kids [3 0 R 4 0 R << /Kids [] >>] >>"},
                                     {3, "<< /T (b) /V /B >>"},
                                     {4, "<< /T (c) >>"}})));
    ASSERT_NE(doc.GetFDF(), nullptr);
    EXPECT_EQ(Walk(doc), (std::vector<std::string>{"a.b=B", "a.c=-", "a=-", "z=Z"}));

    FDFFieldIterator it = doc.FieldBegin();
    EXPECT_EQ(it->GetParent()->GetObjNum(), 2u);
    Obj* fields = doc.GetFDF()->FindObj("Fields");
    EXPECT_EQ(mvn::FDF::FDFField(fields->GetAt(1), fields).GetParent(), nullptr);
    EXPECT_EQ(mvn::FDF::FindFDFFieldPath(doc.GetSDFDoc().GetObj(3), fields).size(), 2u);
    EXPECT_TRUE(mvn::FDF::FindFDFFieldPath(doc.GetFDF(), fields).empty());

    while (it != doc.FieldEnd()) ++it;
    EXPECT_EQ(it.GetCount(), 4);
    ExpectError([&] { it.increment(); }, "Invalid increment operation", "m_field.mp_leaf_node != 0",
                "mvn::FDF::FDFFieldIterator::increment");
}

TEST(FDFTest, MissingTreesAndCycles)
{
    for (const char* fdf : {"<< >>", "<< /Fields 7 >>", "<< /Fields [] >>"}) {
        FDFDoc doc(MemoryInput(FdfBytes(fdf)));
        EXPECT_TRUE(doc.FieldBegin() == doc.FieldEnd()) << fdf;
    }
    // 2 holds itself and 3; 3 holds 2: the walk and the names end.
    FDFDoc doc(MemoryInput(
        FdfBytes("<< /Fields [2 0 R] >>", {{2, "<< /T (a) /Kids [2 0 R 3 0 R 4 0 R] >>"},
                                           {3, "<< /T (b) /Kids [2 0 R] >>"},
                                           {4, "<< /T (c) /V /C >>"}})));
    EXPECT_EQ(Walk(doc), (std::vector<std::string>{"a.c=C"}));
}

// A form with a text field t, a check box c (on state On) and a choice field ch.
std::unique_ptr<mvn::PDF::PDFDoc> Form()
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>");
    b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.Obj(3, "<< /Fields [4 0 R 5 0 R 6 0 R] >>");
    b.Obj(4, "<< /T (t) /FT /Tx /V (old) >>");
    b.Obj(5, "<< /T (c) /FT /Btn /AS /Off /AP << /N << /On 9 0 R /Off 9 0 R >> >> >>");
    b.Obj(6, "<< /T (g) /Kids [7 0 R] >>");
    b.Obj(7, "<< /T (ch) /Parent 6 0 R /FT /Ch /V (x) >>");
    b.Obj(9, "<< >>");
    return std::make_unique<mvn::PDF::PDFDoc>(MemoryInput(b.Build()));
}

std::string Text(Obj* o)
{
    if (!o) return "(none)";
    if (o->IsNull()) return "null";
    if (o->IsName()) return std::string("/") + o->GetName();
    if (o->IsString()) {
        UString u;
        o->GetAsPDFText(u);
        return S(u);
    }
    return "?";
}

TEST(FDFTest, MergeSetsTheNamedFields)
{
    auto form = Form();
    FDFDoc fdf(MemoryInput(FdfBytes(
        "<< /Fields [<< /T (t) /V 8 0 R >> << /T (c) /V /On >> << /T (g) /Kids [<< /T (ch) >>] >>"
        " << /T (nosuch) /V (v) >> << /T (t) /V 10 0 R >>] >>",
        {{8, "(new)"}, {10, "<< /Length 1 >>\nstream\nx\nendstream"}})));
    form->FDFMerge(fdf.GetSDFDoc());
    mvn::SDF::SDFDoc& sdf = *form->GetSDFDoc();
    EXPECT_EQ(Text(sdf.GetObj(4)->FindObj("V")), "new");  // a stream value is skipped
    EXPECT_EQ(Text(sdf.GetObj(5)->FindObj("V")), "/On");
    EXPECT_EQ(Text(sdf.GetObj(5)->FindObj("AS")), "/On");
    // An FDF field without value clears the field to a Null.
    EXPECT_EQ(Text(sdf.GetObj(7)->Get("V").Value()), "null");
}

std::vector<std::string> ReadXfdf(const std::string& text)
{
    std::unique_ptr<mvn::Filters::Filter> input(MemoryInput(text));
    mvn::Filters::FilterReader r(*input);
    mvn::FDF::XFDFReader xfdf(r);
    xfdf.ReadAll();
    std::vector<std::string> out;
    for (const auto& [path, value] : xfdf.m_values) out.push_back(path + "=" + value);
    out.push_back("path:" + xfdf.m_field_path);
    return out;
}

TEST(XFDFTest, ReaderCollectsFieldPathsAndValues)
{
    // Nested fields a and b with the value x1: the path is a.b at the end of the value, a
    // after the inner field ends.
    std::unique_ptr<mvn::Filters::Filter> input(
        MemoryInput("<xfdf><fields><field name=\"a\"><field name=\"b\"><value>x1</value></field>"
                    "<value>outer</value></field></fields></xfdf>"));
    mvn::Filters::FilterReader r(*input);
    mvn::FDF::XFDFReader xfdf(r);
    xfdf.ReadAll();
    ASSERT_EQ(xfdf.m_values.size(), 2u);
    EXPECT_EQ(xfdf.m_values[0], (std::pair<std::string, std::string>{"a.b", "x1"}));
    EXPECT_EQ(xfdf.m_values[1], (std::pair<std::string, std::string>{"a", "outer"}));
    EXPECT_EQ(xfdf.m_value, "outer");
    EXPECT_EQ(xfdf.m_value_ready, 1);
    EXPECT_EQ(xfdf.m_field_path, "");

    // Namespaced elements, entities, an empty value, and text outside values.
    EXPECT_EQ(ReadXfdf("<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\">"
                       "<f href=\"x.pdf\"/><fields>junk<field name=\"n\"><value>A &amp; B"
                       "</value></field><field name=\"e\"><value/></field></fields></xfdf>"),
              (std::vector<std::string>{"n=A & B", "e=", "path:"}));
}

TEST(XFDFTest, MergeSetsNamesForButtonsAndTextOtherwise)
{
    auto form = Form();
    form->XFDFMerge(
        MemoryInput("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>"
                    "<field name=\"t\"><value>caf\xC3\xA9</value></field>"
                    "<field name=\"c\"><value>On</value></field>"
                    "<field name=\"g\"><field name=\"ch\"><value>y</value></field>"
                    "</field><field name=\"none\"><value>z</value></field>"
                    "</fields></xfdf>"));
    mvn::SDF::SDFDoc& sdf = *form->GetSDFDoc();
    EXPECT_EQ(Text(sdf.GetObj(4)->FindObj("V")), "caf\xC3\xA9");
    EXPECT_EQ(Text(sdf.GetObj(5)->FindObj("V")), "/On");
    EXPECT_EQ(Text(sdf.GetObj(5)->FindObj("AS")), "/On");
    EXPECT_EQ(Text(sdf.GetObj(7)->FindObj("V")), "y");

    ExpectError([&] { form->XFDFMerge(MemoryInput("<fdf/>")); }, "Not an XFDF document");
    ExpectError([&] { form->XFDFMerge(MemoryInput("<xfdf><fields>")); }, "XML Parsing error");
}

}  // namespace

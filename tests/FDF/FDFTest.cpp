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

// The data that fills fields regenerates the appearances of those fields, every widget of each,
// and no other's: every field's was made anew, so that one the data leaves alone, whose
// appearance could not be made (an unreadable border), failed the merge. A field the data fills
// whose appearance cannot be made keeps its own and is returned, named, after the others are
// regenerated.
TEST(FDFTest, MergesRegenerateOnlyTheFieldsTheyFill)
{
    // Fields "bad" (4, an unreadable border), "text" (5) and "two" (6, widgets 7 and 8), each
    // widget with the appearance 9.
    PdfBuilder b;
    b.Obj(1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /DR << /Font "
          "<< /Helv 10 0 R >> >> >> >>");
    b.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Obj(3,
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [4 0 R 5 0 R 7 0 R 8 0 "
          "R] >>");
    const std::string widget = "/Type /Annot /Subtype /Widget /P 3 0 R /AP << /N 9 0 R >> ";
    b.Obj(4, "<< " + widget +
                 "/FT /Tx /T (bad) /Rect [0 0 100 20] /DA (/Helv 12 Tf 0 g) /V (b) /Border [0 0 "
                 "(a)] /MK << /BC [0 0 0] >> >>");
    b.Obj(5,
          "<< " + widget + "/FT /Tx /T (text) /Rect [0 30 100 50] /DA (/Helv 12 Tf 0 g) /V (t) >>");
    b.Obj(6, "<< /FT /Tx /T (two) /DA (/Helv 12 Tf 0 g) /V (w) /Kids [7 0 R 8 0 R] >>");
    b.Obj(7, "<< " + widget + "/Parent 6 0 R /Rect [0 60 100 80] >>");
    b.Obj(8, "<< " + widget + "/Parent 6 0 R /Rect [0 90 100 110] >>");
    b.Obj(
        9,
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length 3 >>\nstream\nold\nendstream");
    b.Obj(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string pdf = b.Build();
    // The normal appearance of each widget: "9" while it is the old one, else "new".
    auto appearances = [](mvn::PDF::PDFDoc& doc) {
        std::vector<std::string> out;
        for (const int widget : {4, 5, 7, 8}) {
            Obj* normal = doc.GetSDFDoc()->GetObj(widget)->FindObj("AP")->FindObj("N");
            out.push_back(normal->GetObjNum() == 9 ? "9" : "new");
        }
        return out;
    };
    const struct {
        const char* data;
        std::vector<std::string> fields;  // named in the data
        std::vector<std::string> made;
        bool fails;
    } cases[] = {
        {"text", {"text"}, {"9", "new", "9", "9"}, false},
        {"two", {"two"}, {"9", "9", "new", "new"}, false},
        {"bad and two", {"bad", "two"}, {"9", "9", "new", "new"}, true},
    };
    for (const auto& c : cases) {
        for (const bool xfdf : {false, true}) {
            SCOPED_TRACE(std::string(c.data) + (xfdf ? " (XFDF)" : " (FDF)"));
            mvn::PDF::PDFDoc form(MemoryInput(pdf));
            std::vector<mvn::PDF::PDFDoc::FieldAppearanceFailure> failures;
            if (xfdf) {
                std::string fields;
                for (const std::string& name : c.fields)
                    fields += "<field name=\"" + name + "\"><value>filled</value></field>";
                failures =
                    form.XFDFMerge(MemoryInput("<xfdf><fields>" + fields + "</fields></xfdf>"));
            } else {
                std::string fields;
                for (const std::string& name : c.fields)
                    fields += "<< /T (" + name + ") /V (filled) >> ";
                FDFDoc fdf(MemoryInput(FdfBytes("<< /Fields [" + fields + "] >>")));
                failures = form.FDFMerge(fdf.GetSDFDoc());
            }
            EXPECT_EQ(appearances(form), c.made);
            ASSERT_EQ(failures.size(), c.fails ? 1u : 0u);
            if (c.fails) {
                EXPECT_EQ(failures[0].widget->Resolve(), form.GetSDFDoc()->GetObj(4)->Resolve());
                EXPECT_EQ(failures[0].message.rfind("field \"bad\": ", 0), 0u)
                    << failures[0].message;
            }
            // Every value is set, the failing field's too.
            for (const std::string& name : c.fields)
                EXPECT_EQ(Text(form.GetField(UString(name, UString::e_utf8_bytes))->GetValue()),
                          "filled")
                    << name;
        }
    }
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

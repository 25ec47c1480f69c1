// Page import: the keys a copy takes along, inherited attributes, links retargeted at copies
// of imported pages, detached actions, optional content merged under equal and differing base
// states, bookmarks of imported pages, a field of the target for every imported widget (and
// for every widget of a page copied within its document), and a source left exactly as it was.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/FieldIterator.h"
#include "PDF/OCG/Context.h"
#include "PDF/OCG/Group.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::Destination;
using mvn::PDF::PDFDoc;
using mvn::SDF::Obj;
using mvn::test::PdfBuilder;

Obj* ObjNum(PDFDoc& doc, int num) { return doc.GetSDFDoc()->GetObj(num); }

// Source: root 2 (MediaBox, Resources) > pages 3, 4, 5. Page 3 has StructParents, a page AA
// with a GoTo, and annotations: link 30 to page 4, link 31 to page 5 (by action), text 32
// whose "P" names page 5. Groups 40 (on) and 41 (off) under `base`.
std::unique_ptr<PDFDoc> SourceDoc(const std::string& base = "/ON")
{
    return mvn::test::OpenPdf(
        PdfBuilder()
            .Obj(1,
                 "<< /Type /Catalog /Pages 2 0 R /Outlines 50 0 R /OCProperties << /OCGs [40 0 R "
                 "41 0 R] /D << /BaseState " +
                     base + " /ON [40 0 R] /OFF [41 0 R] /Order [40 0 R 41 0 R] >> >> >>")
            .Obj(2,
                 "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 100 200] "
                 "/Resources << /Font << >> >> >>")
            .Obj(3,
                 "<< /Type /Page /Parent 2 0 R /StructParents 7 /B [] /Annots [30 0 R 31 0 R "
                 "32 0 R] /AA << /O << /S /GoTo /D [4 0 R /Fit] >> /C << /S /URI /URI (u) >> "
                 ">> >>")
            .Obj(4, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(5, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(30, "<< /Type /Annot /Subtype /Link /P 3 0 R /Dest [4 0 R /XYZ 1 2 3] >>")
            .Obj(31, "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [5 0 R /Fit] >> >>")
            .Obj(32, "<< /Type /Annot /Subtype /Text /P 5 0 R >>")
            .Obj(40, "<< /Type /OCG /Name (on) >>")
            .Obj(41, "<< /Type /OCG /Name (off) >>")
            .Obj(50, "<< /First 51 0 R /Last 52 0 R /Count 2 >>")
            .Obj(51, "<< /Title (to4) /Parent 50 0 R /Next 52 0 R /Dest [4 0 R /Fit] >>")
            .Obj(52, "<< /Title (to5) /Parent 50 0 R /Prev 51 0 R /Dest [5 0 R /Fit] >>")
            .Build());
}

std::unique_ptr<PDFDoc> EmptyDoc(const std::string& catalog_extra = "")
{
    return mvn::test::OpenPdf(PdfBuilder()
                                  .Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>")
                                  .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                                  .Obj(3, "<< /Type /OCG /Name (own) >>")
                                  .Build());
}

TEST(PageImport, CopiesWithLinksRetargetedAndSourceUntouched)
{
    auto src = SourceDoc();
    auto dst = EmptyDoc();
    std::vector<Obj*> copies = dst->ImportPages({ObjNum(*src, 3), ObjNum(*src, 4)}, true);
    ASSERT_EQ(copies.size(), 2u);
    Obj* q3 = copies[0];
    Obj* q4 = copies[1];
    EXPECT_EQ(q3->GetDoc(), dst->GetSDFDoc());
    EXPECT_EQ(q3->FindObj("Parent"), nullptr);
    EXPECT_EQ(q3->FindObj("StructParents"), nullptr);
    EXPECT_EQ(q3->FindObj("B"), nullptr);
    EXPECT_EQ(q3->FindObj("__morvane_tag")->GetBool(), true);  // insertion takes it away
    EXPECT_EQ(q4->FindObj("MediaBox")->GetAt(3)->GetNumber(), 200);
    EXPECT_NE(q4->FindObj("Resources"), nullptr);
    // The page's own GoTo additional action stays behind; other actions come along.
    EXPECT_EQ(q3->FindObj("AA")->FindObj("O"), nullptr);
    EXPECT_NE(q3->FindObj("AA")->FindObj("C"), nullptr);

    Obj* annots = q3->FindObj("Annots");
    ASSERT_EQ(annots->Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(annots->GetAt(i)->FindObj("P"), q3) << i;
    Destination to4(annots->GetAt(0)->FindObj("Dest"));
    ASSERT_TRUE(to4.IsValid());
    EXPECT_EQ(to4.GetPage(), q4);
    EXPECT_EQ(to4.GetFitType(), Destination::e_XYZ);
    EXPECT_EQ(annots->GetAt(1)->FindObj("Dest"), nullptr);  // page 5 was not imported
    EXPECT_EQ(annots->GetAt(1)->FindObj("A"), nullptr);

    // Bookmarks that lead to imported pages.
    mvn::PDF::Bookmark first = dst->GetFirstBookmark();
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.GetTitle().ConvertToUtf8(), "to4");
    EXPECT_FALSE(first.GetNext().IsValid());

    // The source: every entry back, "P" of the text annotation included, and no change.
    EXPECT_FALSE(src->GetSDFDoc()->IsModified());
    Obj* p3 = ObjNum(*src, 3);
    EXPECT_EQ(p3->FindObj("StructParents")->GetNumber(), 7);
    EXPECT_NE(p3->FindObj("B"), nullptr);
    EXPECT_NE(p3->FindObj("AA")->FindObj("O"), nullptr);
    EXPECT_EQ(ObjNum(*src, 30)->FindObj("P"), p3);
    EXPECT_EQ(ObjNum(*src, 32)->FindObj("P"), ObjNum(*src, 5));
    EXPECT_NE(ObjNum(*src, 30)->FindObj("Dest"), nullptr);
    EXPECT_NE(ObjNum(*src, 31)->FindObj("A"), nullptr);

    // Inserted, the copy loses its marker.
    dst->PagePushBack(q3);
    EXPECT_EQ(q3->FindObj("__morvane_tag"), nullptr);
    EXPECT_EQ(q3->FindObj("Parent"), dst->GetPages());
}

TEST(PageImport, InsertingAForeignPageImportsIt)
{
    auto src = SourceDoc();
    auto dst = EmptyDoc();
    dst->PagePushBack(ObjNum(*src, 5));
    dst->PagePushBack(ObjNum(*src, 4));
    EXPECT_EQ(dst->GetPageCount(), 2);
    Obj* page = dst->GetPageIterator(1)->GetSDFObj();
    EXPECT_EQ(page->GetDoc(), dst->GetSDFDoc());
    EXPECT_EQ(page->FindObj("__morvane_tag"), nullptr);
    EXPECT_FALSE(src->GetSDFDoc()->IsModified());
}

TEST(PageImport, OptionalContentKeepsEachGroupsState)
{
    struct Case {
        const char* src_base;
        const char* dst_config;
    };
    const Case cases[] = {
        {"/ON", "<< >>"},
        {"/OFF", "<< >>"},
        {"/ON", "<< /BaseState /OFF >>"},
        {"/OFF", "<< /BaseState /OFF >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src_base) + " into " + c.dst_config);
        auto src = SourceDoc(c.src_base);
        auto dst =
            EmptyDoc(std::string("/OCProperties << /OCGs [3 0 R] /D ") + c.dst_config + " >>");
        dst->ImportPages({ObjNum(*src, 4)});
        Obj* ocgs = dst->GetOCGs();
        ASSERT_EQ(ocgs->Size(), 3u);
        mvn::PDF::OCG::Context context(dst->GetOCGConfig());
        // The document's own group keeps its base state; the imported ones their source's.
        const bool dst_off = std::string(c.dst_config).find("OFF") != std::string::npos;
        EXPECT_EQ(context.GetGroupState(mvn::PDF::OCG::Group(ocgs->GetAt(0))), !dst_off);
        EXPECT_TRUE(context.GetGroupState(mvn::PDF::OCG::Group(ocgs->GetAt(1))));
        EXPECT_FALSE(context.GetGroupState(mvn::PDF::OCG::Group(ocgs->GetAt(2))));
        EXPECT_EQ(dst->GetOCGConfig().GetSDFObj()->FindObj("Order")->Size(), 2u);
    }
}

TEST(PageImport, Errors)
{
    auto src = SourceDoc();
    EXPECT_TRUE(src->ImportPages({}).empty());
    mvn::test::ExpectError([&] { src->ImportPages({ObjNum(*src, 3)}); }, "Same doc",
                           "mp_sdf_doc != src_doc");
    auto dst = EmptyDoc();
    Obj* direct = src->GetRoot()->PutDict("Direct");
    mvn::test::ExpectError(
        [&] {
            dst->ImportPages({ObjNum(*src, 4), direct});
        },
        "Page dictionary must be indirect object", "page_dict && page_dict->IsIndirect()");
    // The source is as it was after the refused import (apart from the entry made above).
    EXPECT_NE(ObjNum(*src, 3)->FindObj("StructParents"), nullptr);
}

// A form: text field "name" (60) with widgets 61 and 62 on page 3, widget 61 leading to page 4;
// check box "box" (63) merged with its widget, also on page 3. `catalog_extra` goes into the
// form dictionary.
std::unique_ptr<PDFDoc> FormSource()
{
    return mvn::test::OpenPdf(
        PdfBuilder()
            .Obj(1,
                 "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [60 0 R 63 0 R] /DR << "
                 "/Font << /Helv 5 0 R >> >> >> >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 100 100] >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /Annots [61 0 R 62 0 R 63 0 R] >>")
            .Obj(4, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
            .Obj(60,
                 "<< /T (name) /FT /Tx /Ff 4096 /V (val) /DV (dv) /DA (/Helv 9 Tf 0 g) /MaxLen 10 "
                 "/Kids [61 0 R 62 0 R] >>")
            .Obj(61,
                 "<< /Type /Annot /Subtype /Widget /Parent 60 0 R /P 3 0 R /Rect [0 0 10 10] /MK "
                 "<< /BG [1] >> /A << /S /GoTo /D [4 0 R /Fit] >> >>")
            .Obj(62,
                 "<< /Type /Annot /Subtype /Widget /Parent 60 0 R /P 3 0 R /Rect [0 20 10 30] >>")
            .Obj(63,
                 "<< /Type /Annot /Subtype /Widget /T (box) /FT /Btn /V /On /AS /On /P 3 0 R /Rect "
                 "[0 40 10 50] /AP << /N << /On 64 0 R /Off 64 0 R >> >> >>")
            .Obj(64, "<< /Length 0 >>\nstream\n\nendstream")
            .Build());
}

// The field node above a widget: the widget itself when it carries the name.
Obj* FieldNode(Obj* widget) { return widget->FindObj("T") ? widget : widget->FindObj("Parent"); }

std::string Text(Obj* value)
{
    if (!value) return "-";
    if (value->IsName()) return std::string("/") + value->GetName();
    if (value->IsNumber()) return std::to_string(static_cast<int>(value->GetNumber()));
    mvn::UString text;
    value->GetAsPDFText(text);
    return text.ConvertToUtf8();
}

TEST(PageImport, EveryWidgetGetsAFieldOfTheTarget)
{
    auto src = FormSource();
    auto dst = EmptyDoc();
    std::vector<Obj*> copies = dst->ImportPages({ObjNum(*src, 3), ObjNum(*src, 4)});
    ASSERT_EQ(copies.size(), 2u);
    Obj* annots = copies[0]->FindObj("Annots");
    ASSERT_EQ(annots->Size(), 3u);
    Obj* w0 = annots->GetAt(0);
    Obj* w1 = annots->GetAt(1);
    Obj* box = annots->GetAt(2);
    for (Obj* w : {w0, w1, box}) {
        EXPECT_EQ(w->GetDoc(), dst->GetSDFDoc());
        EXPECT_EQ(w->FindObj("P"), copies[0]);
        EXPECT_EQ(Text(w->FindObj("Subtype")), "/Widget");
    }
    // Both widgets of "name" belong to one field of the target, which holds the value, flags
    // and appearance settings; the widgets keep their own entries only.
    mvn::PDF::FieldIterator field = dst->GetField(mvn::UString("name", mvn::UString::e_raw_bytes));
    ASSERT_TRUE(field != dst->FieldEnd());
    Obj* node = FieldNode(w0);
    EXPECT_EQ(FieldNode(w1), node);
    EXPECT_EQ(Text(node->FindObj("T")), "name");
    EXPECT_EQ(Text(node->FindObj("FT")), "/Tx");
    EXPECT_EQ(Text(node->FindObj("V")), "val");
    EXPECT_FALSE(node->FindObj("V")->IsIndirect());  // direct in the source, direct here
    EXPECT_EQ(Text(node->FindObj("DV")), "dv");
    EXPECT_EQ(Text(node->FindObj("Ff")), "4096");
    EXPECT_EQ(Text(node->FindObj("DA")), "/Helv 9 Tf 0 g");
    EXPECT_EQ(Text(node->FindObj("MaxLen")), "10");
    EXPECT_EQ(node->FindObj("Kids")->Size(), 2u);
    for (const char* key : {"V", "Ff", "DA", "MaxLen", "T", "FT"}) {
        EXPECT_EQ(w0->FindObj(key), nullptr) << key;
    }
    EXPECT_EQ(w0->FindObj("Rect")->GetAt(1)->GetNumber(), 0);
    EXPECT_EQ(w1->FindObj("Rect")->GetAt(1)->GetNumber(), 20);
    EXPECT_NE(w0->FindObj("MK"), nullptr);
    // The widget's GoTo leads to the copy of page 4.
    Destination dest(w0->FindObj("Dest"));
    ASSERT_TRUE(dest.IsValid());
    EXPECT_EQ(dest.GetPage(), copies[1]);
    // The check box keeps its state and appearances.
    Obj* box_node = FieldNode(box);
    EXPECT_EQ(Text(box_node->FindObj("V")), "/On");
    EXPECT_EQ(Text(box->FindObj("AS")), "/On");
    EXPECT_NE(box->FindObj("AP"), nullptr);
    EXPECT_EQ(dst->GetField(mvn::UString("box", mvn::UString::e_raw_bytes))->GetType(),
              mvn::PDF::Field::e_check_box);
    // The form's resources came along.
    EXPECT_NE(dst->GetAcroForm()->FindObj("DR")->FindObj("Font")->FindObj("Helv"), nullptr);
    // The source is as it was.
    EXPECT_FALSE(src->GetSDFDoc()->IsModified());
    EXPECT_EQ(ObjNum(*src, 61)->FindObj("Parent"), ObjNum(*src, 60));
    EXPECT_EQ(ObjNum(*src, 60)->FindObj("Kids")->Size(), 2u);
}

TEST(PageImport, WidgetsOfFieldsTheTargetAlreadyHas)
{
    // "name" exists as a text field: the imported widgets join it and bring their value.
    // "box" exists with another type: the widget stays as copied, outside the target's field.
    auto src = FormSource();
    auto dst = mvn::test::OpenPdf(
        PdfBuilder()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R] >> >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Annots [7 0 R] >>")
            .Obj(6, "<< /T (name) /FT /Tx /V (mine) /Kids [7 0 R] >>")
            .Obj(7, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /P 3 0 R /Rect [1 1 2 2] >>")
            .Obj(8, "<< /T (box) /FT /Tx >>")
            .Build());
    dst->PagePushBack(ObjNum(*src, 3));
    Obj* annots = dst->GetPageIterator(2)->GetSDFObj()->FindObj("Annots");
    ASSERT_EQ(annots->Size(), 3u);
    EXPECT_EQ(annots->GetAt(0)->FindObj("Parent"), ObjNum(*dst, 6));
    EXPECT_EQ(annots->GetAt(1)->FindObj("Parent"), ObjNum(*dst, 6));
    EXPECT_EQ(ObjNum(*dst, 6)->FindObj("Kids")->Size(), 3u);
    EXPECT_EQ(Text(ObjNum(*dst, 6)->FindObj("V")), "val");
    Obj* box = annots->GetAt(2);
    EXPECT_EQ(box->FindObj("Parent"), nullptr);
    EXPECT_EQ(ObjNum(*dst, 8)->FindObj("Kids"), nullptr);
    EXPECT_EQ(dst->GetField(mvn::UString("box", mvn::UString::e_raw_bytes))->GetType(),
              mvn::PDF::Field::e_text_field);
}

TEST(PageImport, SameDocumentCopyGivesWidgetsTheirOwnDictionaries)
{
    auto doc = FormSource();
    mvn::PDF::PageIterator first = doc->PageBegin();
    doc->PageInsert(first, ObjNum(*doc, 3));
    Obj* copy = doc->GetPageIterator(1)->GetSDFObj();
    ASSERT_NE(copy, ObjNum(*doc, 3));
    Obj* annots = copy->FindObj("Annots");
    ASSERT_EQ(annots->Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        Obj* widget = annots->GetAt(i);
        SCOPED_TRACE(i);
        EXPECT_NE(widget, ObjNum(*doc, 61 + static_cast<int>(i)));
        EXPECT_EQ(widget->FindObj("P"), copy);
    }
    // The copies are further widgets of the same fields; the originals stay on page 3.
    EXPECT_EQ(annots->GetAt(0)->FindObj("Parent"), ObjNum(*doc, 60));
    EXPECT_EQ(ObjNum(*doc, 60)->FindObj("Kids")->Size(), 4u);
    EXPECT_EQ(ObjNum(*doc, 61)->FindObj("P"), ObjNum(*doc, 3));
    EXPECT_EQ(Text(ObjNum(*doc, 60)->FindObj("V")), "val");
    // The merged check box was split into its field and the two widgets.
    Obj* box_field = ObjNum(*doc, 63)->FindObj("Parent");
    ASSERT_NE(box_field, nullptr);
    EXPECT_EQ(annots->GetAt(2)->FindObj("Parent"), box_field);
    EXPECT_EQ(Text(box_field->FindObj("V")), "/On");
    EXPECT_EQ(Text(annots->GetAt(2)->FindObj("AS")), "/On");
}

}  // namespace

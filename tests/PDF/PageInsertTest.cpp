// Page insertion: positions and counts, inherited attributes pushed down from the path, pages
// of the same document (new pages and copies of pages in the tree, whose annotations are
// cloned), splits of Kids arrays above 10 entries with a new root, and the errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTestUtil.h"
#include "PDF/Rect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

using mvn::PDF::PageIterator;
using mvn::PDF::PDFDoc;
using mvn::PDF::Rect;
using mvn::SDF::Obj;
using mvn::test::PageMark;
using mvn::test::PdfBuilder;

Obj* ObjNum(PDFDoc& doc, int num) { return doc.GetSDFDoc()->GetObj(num); }

// A one-level tree of `count` pages (objects 3 on) under root 2 with `root_entries`.
std::unique_ptr<PDFDoc> FlatDoc(int count, const std::string& root_entries = "")
{
    PdfBuilder b;
    std::string kids;
    for (int i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " " +
                    root_entries + " >>");
    for (int i = 0; i < count; ++i) b.Obj(3 + i, "<< /Type /Page /Parent 2 0 R >>");
    return mvn::test::OpenPdf(b.Build());
}

int Count(Obj* node) { return static_cast<int>(node->FindObj("Count")->GetNumber()); }

// Every page in order, with no page carrying the insertion marker.
std::vector<Obj*> Pages(PDFDoc& doc)
{
    std::vector<Obj*> pages;
    for (PageIterator it = doc.PageBegin(); it != doc.PageEnd(); ++it) {
        EXPECT_EQ(it->GetSDFObj()->FindObj("__morvane_tag"), nullptr);
        pages.push_back(it->GetSDFObj());
    }
    return pages;
}

TEST(PageInsert, PositionsAndCounts)
{
    auto doc = FlatDoc(2);
    Obj* first = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 10, 10));
    PageIterator at1 = doc->PageBegin();
    doc->PageInsert(at1, first);
    Obj* last = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 20, 20));
    doc->PagePushBack(last);
    EXPECT_EQ(Pages(*doc), (std::vector<Obj*>{first, ObjNum(*doc, 3), ObjNum(*doc, 4), last}));
    EXPECT_EQ(Count(ObjNum(*doc, 2)), 4);
    EXPECT_EQ(first->FindObj("Parent"), ObjNum(*doc, 2));

    // The caller's end iterator is moved to the last page it found.
    PageIterator end = doc->PageEnd();
    doc->PageInsert(end, doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1)));
    EXPECT_EQ(end.GetPageNumber(), 4);

    auto empty = FlatDoc(0);
    Obj* only = empty->PageCreate(*empty->GetSDFDoc(), Rect(0, 0, 1, 1));
    empty->PagePushBack(only);
    EXPECT_EQ(Pages(*empty), std::vector<Obj*>{only});
    EXPECT_EQ(Count(ObjNum(*empty, 2)), 1);

    mvn::test::ExpectError([&] { doc->PagePushBack(nullptr); },
                           "NULL page can't be added to the document", "page_dict");
    PageIterator none;
    mvn::test::ExpectError([&] { doc->PageInsert(none, last); }, "invalid iterator",
                           "insert_at_pd != NULL");
}

TEST(PageInsert, InheritedAttributesArePushedDown)
{
    // Root 2 (MediaBox, Rotate) > [3, node 5 (Resources) > [4]]; node 5 is off the path.
    auto doc = mvn::test::OpenPdf(
        PdfBuilder()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2,
                 "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 50 60] "
                 "/Rotate 90 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(4, "<< /Type /Page /Parent 5 0 R >>")
            .Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Resources << /X 1 >> >>")
            .Build());
    Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 7, 7));
    PageIterator at1 = doc->PageBegin();
    doc->PageInsert(at1, added);
    for (int num : {3, 4}) {
        Obj* page = ObjNum(*doc, num);
        ASSERT_NE(page->FindObj("MediaBox"), nullptr) << num;
        EXPECT_EQ(page->FindObj("MediaBox")->GetAt(3)->GetNumber(), 60);
        EXPECT_EQ(page->FindObj("Rotate")->GetNumber(), 90);
    }
    EXPECT_EQ(ObjNum(*doc, 2)->FindObj("MediaBox"), nullptr);
    EXPECT_EQ(ObjNum(*doc, 2)->FindObj("Rotate"), nullptr);
    EXPECT_EQ(added->FindObj("Rotate"), nullptr);
    EXPECT_EQ(mvn::PDF::Page(added).FindInheritableAttribute("Rotate"), nullptr);
    // The node off the path keeps what its page inherits from it.
    EXPECT_NE(ObjNum(*doc, 5)->FindObj("Resources"), nullptr);
    EXPECT_EQ(ObjNum(*doc, 4)->FindObj("Resources"), nullptr);
    EXPECT_EQ(Count(ObjNum(*doc, 2)), 3);
}

TEST(PageInsert, PagesOfTheSameDocument)
{
    // Page 3 with a link 30, its popup 31 (Parent 30), a square 32 (IRT 30); page 4 without
    // Parent or Resources. The root carries the media box.
    auto doc = mvn::test::OpenPdf(
        PdfBuilder()
            .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 30 40] >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /Annots 33 0 R >>")
            .Obj(4, "<< /Type /Page >>")
            .Obj(30, "<< /Type /Annot /Subtype /Link /P 3 0 R /Popup 31 0 R >>")
            .Obj(31, "<< /Type /Annot /Subtype /Popup /P 3 0 R /Parent 30 0 R >>")
            .Obj(32, "<< /Type /Annot /Subtype /Square /P 3 0 R /IRT 30 0 R >>")
            .Obj(33, "[30 0 R 31 0 R 32 0 R]")
            .Build());
    Obj* original = ObjNum(*doc, 3);
    doc->PagePushBack(original);
    std::vector<Obj*> pages = Pages(*doc);
    ASSERT_EQ(pages.size(), 2u);
    Obj* copy = pages[1];
    EXPECT_NE(copy, original);
    EXPECT_EQ(pages[0], original);
    EXPECT_EQ(copy->FindObj("Parent"), ObjNum(*doc, 2));
    EXPECT_EQ(copy->FindObj("MediaBox")->GetAt(2)->GetNumber(), 30);
    Obj* annots = copy->FindObj("Annots");
    ASSERT_NE(annots, ObjNum(*doc, 33));
    ASSERT_EQ(annots->Size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        Obj* orig = ObjNum(*doc, 30 + static_cast<int>(i));
        EXPECT_NE(annots->GetAt(i), orig) << i;
        EXPECT_EQ(annots->GetAt(i)->FindObj("P"), copy) << i;
        EXPECT_EQ(orig->FindObj("P"), original) << i;  // the original's stay untouched
    }
    EXPECT_EQ(annots->GetAt(0)->FindObj("Popup"), annots->GetAt(1));
    EXPECT_EQ(annots->GetAt(1)->FindObj("Parent"), annots->GetAt(0));
    EXPECT_EQ(annots->GetAt(2)->FindObj("IRT"), annots->GetAt(0));
    EXPECT_EQ(ObjNum(*doc, 31)->FindObj("Parent"), ObjNum(*doc, 30));

    Obj* loose = ObjNum(*doc, 4);
    doc->PagePushBack(loose);
    pages = Pages(*doc);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2], loose);
    ASSERT_NE(loose->FindObj("Resources"), nullptr);
    EXPECT_EQ(loose->FindObj("Resources")->Size(), 0u);
}

TEST(PageInsert, SplitsAboveTenKids)
{
    // A root of 10 pages: the eleventh makes a new root over two nodes of 5 and 6.
    auto doc = FlatDoc(10);
    Obj* old_root = ObjNum(*doc, 2);
    std::vector<Obj*> before = Pages(*doc);
    Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1));
    doc->PagePushBack(added);
    Obj* root = doc->GetPages();
    ASSERT_NE(root, old_root);
    Obj* kids = root->FindObj("Kids");
    ASSERT_EQ(kids->Size(), 2u);
    EXPECT_EQ(kids->GetAt(0), old_root);
    EXPECT_EQ(Count(root), 11);
    EXPECT_EQ(Count(old_root), 5);
    EXPECT_EQ(Count(kids->GetAt(1)), 6);
    EXPECT_EQ(kids->GetAt(1)->FindObj("Parent"), root);
    EXPECT_EQ(old_root->FindObj("Parent"), root);
    before.push_back(added);
    EXPECT_EQ(Pages(*doc), before);

    // Inserting into the first node of a root with a node and a page: the node splits under
    // the root, whose Count only grows by the page.
    PageIterator at1 = doc->GetPageIterator(1);
    doc->PageInsert(at1, doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1)));
    for (int i = 0; i < 5; ++i) {
        PageIterator at = doc->GetPageIterator(2);
        doc->PageInsert(at, doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1)));
    }
    // The old root node held 5; six more make 11: split into 5 and 6.
    EXPECT_EQ(root, doc->GetPages());
    EXPECT_EQ(kids->Size(), 3u);
    EXPECT_EQ(Count(root), 17);
    EXPECT_EQ(Count(kids->GetAt(0)), 5);
    EXPECT_EQ(Count(kids->GetAt(1)), 6);
    EXPECT_EQ(Count(kids->GetAt(2)), 6);
    EXPECT_EQ(Pages(*doc).size(), 17u);
    EXPECT_EQ(Pages(*doc).back(), added);
}

TEST(PageInsert, PushBackOntoATreeCountingAnEmptyNodeFollowsItsLastPage)
{
    // Pages 3 and 4 and the empty node 5 under root 2, whose Count counts three pages.
    for (const char* kids : {"3 0 R 4 0 R 5 0 R", "5 0 R 3 0 R 4 0 R", "3 0 R 5 0 R 4 0 R"}) {
        SCOPED_TRACE(kids);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, std::string("<< /Type /Pages /Kids [") + kids + "] /Count 3 >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(4, "<< /Type /Page /Parent 2 0 R >>")
            .Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>");
        auto doc = mvn::test::OpenPdf(b.Build());
        Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1));
        doc->PagePushBack(added);
        EXPECT_EQ(Pages(*doc), std::vector<Obj*>({ObjNum(*doc, 3), ObjNum(*doc, 4), added}));
        EXPECT_EQ(added->FindObj("Parent"), doc->GetPages());
        EXPECT_EQ(Count(doc->GetPages()), 4);
    }
}

// A root whose Count counts kids that hold no page (null, a number, a stream, a reference to
// no object) holds no page: a page pushed back goes into the root and is its only page, where
// the insertion looked for the Parent of a last page there is none of and failed.
TEST(PageInsert, PushBackOntoATreeWhoseKidsHoldNoPageGoesIntoTheRoot)
{
    for (const char* kids : {"null 5 6 0 R 999 0 R", "6 0 R", "null"}) {
        SCOPED_TRACE(kids);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, std::string("<< /Type /Pages /Kids [") + kids + "] /Count 4 >>")
            .Obj(6, "<< /Length 0 >>\nstream\n\nendstream");
        auto doc = mvn::test::OpenPdf(b.Build());
        Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1));
        doc->PagePushBack(added);
        EXPECT_EQ(Pages(*doc), std::vector<Obj*>({added}));
        EXPECT_EQ(added->FindObj("Parent"), doc->GetPages());
    }
}

// A node holding more pages than it counts: a page pushed back follows the last page the root
// counts (page 2, the node's second kid), and so becomes page 3, before the page past the count.
TEST(PageInsert, PushBackOntoATreeWhoseNodeHoldsMoreThanItCountsFollowsTheLastPageCounted)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [51 0 R 14 0 R] /Count 2 >>")
        .Obj(10, "<< /Type /Page /Parent 51 0 R >>")
        .Obj(12, "<< /Type /Page /Parent 51 0 R >>")
        .Obj(14, "<< /Type /Page /Parent 2 0 R >>")
        .Obj(51, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 1 >>");
    auto doc = mvn::test::OpenPdf(b.Build());
    Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 1, 1));
    doc->PagePushBack(added);
    EXPECT_EQ(Pages(*doc), std::vector<Obj*>({ObjNum(*doc, 10), ObjNum(*doc, 12), added}));
    EXPECT_TRUE(added->FindObj("Parent")->IsSameObj(ObjNum(*doc, 51)));
    EXPECT_EQ(Count(doc->GetPages()), 3);
}

// Kids that are neither pages nor nodes (null, a number, a reference to no object) move as
// they are when their node splits, holding no page, where the split took each for a page
// dictionary and failed on a direct null or number; a page written in the Kids array itself
// moves as a copy, where the moved page was deleted as it was erased from its old place.
TEST(PageInsert, KidsThatHoldNoPageMoveAsTheyAreWhenTheirNodeSplits)
{
    auto page = [](int mark) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 * mark) +
               " 10] >>";
    };
    std::string kids = "null ";
    for (int i = 0; i < 6; ++i) kids += std::to_string(3 + i) + " 0 R ";
    kids += page(7) + " 7 99 0 R null";
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count 7 >>");
    for (int i = 0; i < 6; ++i) b.Obj(3 + i, page(i + 1));
    auto doc = mvn::test::OpenPdf(b.Build());
    for (int mark = 8; mark <= 10; ++mark)
        doc->PagePushBack(doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 100 * mark, 10)));
    std::vector<int> marks;
    for (Obj* p : Pages(*doc)) marks.push_back(PageMark(mvn::PDF::Page(p).GetMediaBox()));
    EXPECT_EQ(marks, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    Obj* root = doc->GetPages();
    ASSERT_NE(root, ObjNum(*doc, 2));
    EXPECT_EQ(Count(root), 10);
    // The old root keeps its first five kids, the null and four pages; the new node took the
    // rest, the kids that hold no page among them in their order, and the pages pushed since.
    EXPECT_EQ(Count(ObjNum(*doc, 2)), 4);
    Obj* moved = root->FindObj("Kids")->GetAt(1)->FindObj("Kids");
    ASSERT_EQ(moved->Size(), 9u);
    EXPECT_TRUE(moved->GetAt(2)->IsDict());
    EXPECT_EQ(moved->GetAt(3)->GetNumber(), 7);
    EXPECT_TRUE(moved->GetAt(4)->IsNull());
    EXPECT_TRUE(moved->GetAt(5)->IsNull());
    EXPECT_EQ(Count(root->FindObj("Kids")->GetAt(1)), 6);
}

// The marks of pages 1 to the root's Count and one past it, each found by its number (0 where
// none is found).
std::vector<int> MarksFound(PDFDoc& doc)
{
    std::vector<int> marks;
    for (int n = 1; n <= doc.GetPageCount() + 1; ++n) {
        PageIterator it = doc.GetPageIterator(n);
        marks.push_back(it == doc.PageEnd() ? 0 : PageMark(it->GetMediaBox()));
    }
    return marks;
}

// Inserts `steps` pages into two copies of the document `bytes`, each page before the page
// number `before(step, page count)` gives (0: pushed back), the second copy forgetting what it
// learnt of its tree before each search, and checks after each insertion that both find the
// same page for every number.
void CheckInsertionsAgainstFreshCount(const std::string& bytes, int steps,
                                      const std::function<int(int, int)>& before)
{
    auto kept = mvn::test::OpenPdf(bytes);
    auto fresh = mvn::test::OpenPdf(bytes);
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const int at = before(step, kept->GetPageCount());
        for (PDFDoc* doc : {kept.get(), fresh.get()}) {
            Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 100 * (5000 + step), 10));
            if (at == 0) {
                doc->PagePushBack(added);
            } else {
                PageIterator where = doc->GetPageIterator(at);
                doc->PageInsert(where, added);
            }
        }
        fresh->GetRoot()->PutNumber("Edits", step);
        ASSERT_EQ(MarksFound(*kept), MarksFound(*fresh));
    }
    EXPECT_EQ(kept->GetPageCount(), fresh->GetPageCount());
}

// Pages inserted one after another, at the end, before the first page, before a page in the
// middle and before the last, are found where a count of the tree afresh finds them: an
// insertion keeps what searches learnt of the nodes it leaves as they are (on trees whose
// nodes are each met once) and the pages after it are found as before. Two documents take the
// same insertions; the second forgets what it learnt before each search.
TEST(PageInsert, PagesAreFoundAfterEachInsertionAsAFreshCountFindsThem)
{
    // Pages 10 .. 15 marked 1 .. 6; nodes from 20.
    auto page = [](int parent, int mark) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
               std::to_string(100 * mark) + " 10] >>";
    };
    const struct {
        const char* name;
        std::function<void(PdfBuilder&)> tree;
    } trees[] = {
        {"empty", [](PdfBuilder& b) { b.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>"); }},
        {"flat",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>");
             for (int i = 0; i < 3; ++i) b.Obj(10 + i, page(2, i + 1));
         }},
        {"nested, with an empty node and kids that hold no page",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [20 0 R 21 0 R 22 0 R null] /Count 6 >>");
             b.Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 23 0 R 11 0 R] /Count 2 >>");
             b.Obj(21, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>");
             b.Obj(22, "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 24 0 R 99 0 R] /Count 4 >>");
             b.Obj(23, "<< /Type /Pages /Parent 20 0 R /Kids [7] /Count 1 >>");
             b.Obj(24, "<< /Type /Pages /Parent 22 0 R /Kids [13 0 R 14 0 R 15 0 R] /Count 3 >>");
             b.Obj(10, page(20, 1));
             b.Obj(11, page(20, 2));
             b.Obj(12, page(22, 3));
             for (int i = 0; i < 3; ++i) b.Obj(13 + i, page(24, 4 + i));
         }},
        {"a node listed twice",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [20 0 R 12 0 R 20 0 R] /Count 5 >>");
             b.Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 >>");
             b.Obj(10, page(20, 1));
             b.Obj(11, page(20, 2));
             b.Obj(12, page(2, 3));
         }},
        {"a node listed under two nodes",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [20 0 R 21 0 R] /Count 4 >>");
             b.Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [22 0 R] /Count 2 >>");
             b.Obj(21, "<< /Type /Pages /Parent 2 0 R /Kids [22 0 R] /Count 2 >>");
             b.Obj(22, "<< /Type /Pages /Parent 21 0 R /Kids [10 0 R 11 0 R] /Count 2 >>");
             b.Obj(10, page(22, 1));
             b.Obj(11, page(22, 2));
         }},
        {"a kid leading back to the root",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [10 0 R 20 0 R 11 0 R] /Count 2 >>");
             b.Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 12 0 R] /Count 1 >>");
             b.Obj(10, page(2, 1));
             b.Obj(11, page(2, 2));
             b.Obj(12, page(20, 3));
         }},
        {"a kid leading back to the node above it, which splits",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [20 0 R 11 0 R] /Count 10 >>");
             b.Obj(20,
                   "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 13 0 R 14 0 R 15 0 R 16 0 R "
                   "17 0 R 18 0 R 19 0 R 21 0 R] /Count 9 >>");
             b.Obj(21, "<< /Type /Pages /Parent 20 0 R /Kids [20 0 R 12 0 R] /Count 1 >>");
             b.Obj(10, page(20, 1));
             for (int i = 0; i < 7; ++i) b.Obj(13 + i, page(20, 2 + i));
             b.Obj(12, page(21, 9));
             b.Obj(11, page(2, 10));
         }},
        {"a node listed again under a node beside it, the root full",
         [&](PdfBuilder& b) {
             // Page 11 (by the root's Count) is the first of node 20 met again under node 21:
             // pages pushed back go into node 20, whose "Parent" is the root, not node 21.
             b.Obj(2,
                   "<< /Type /Pages /Kids [20 0 R 21 0 R 30 0 R 31 0 R 32 0 R 33 0 R 34 0 R "
                   "35 0 R 36 0 R 37 0 R] /Count 11 >>");
             b.Obj(20,
                   "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R "
                   "15 0 R 16 0 R 17 0 R 18 0 R 19 0 R] /Count 10 >>");
             b.Obj(21, "<< /Type /Pages /Parent 2 0 R /Kids [20 0 R] /Count 10 >>");
             for (int i = 0; i < 10; ++i) b.Obj(10 + i, page(20, 1 + i));
             for (int i = 0; i < 8; ++i) b.Obj(30 + i, page(2, 11 + i));
         }},
        {"nodes holding more pages than the root counts",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [20 0 R 22 0 R] /Count 3 >>");
             b.Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 2 >>");
             b.Obj(22, "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 13 0 R] /Count 2 >>");
             b.Obj(10, page(20, 1));
             b.Obj(11, page(20, 2));
             b.Obj(12, page(22, 3));
             b.Obj(13, page(22, 4));
         }},
        {"a node holding more pages than the root counts",
         [&](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [20 0 R 12 0 R] /Count 2 >>");
             b.Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R] /Count 1 >>");
             b.Obj(10, page(20, 1));
             b.Obj(11, page(20, 2));
             b.Obj(12, page(2, 3));
         }},
    };
    for (const auto& t : trees) {
        SCOPED_TRACE(t.name);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        t.tree(b);
        // Mostly at the end, so that nodes and the root split; every seventh before the first
        // page, the middle one or the last.
        CheckInsertionsAgainstFreshCount(b.Build(), 60, [](int step, int count) {
            return step % 7 != 6 || count == 0 ? 0 : std::min(count, 1 + step % 3 * count / 2);
        });
    }
}

// A random tree under root 2: nodes listing pages, nodes, kids leading back to a node above (or
// to the node itself), nodes listed again elsewhere, null and references to no object, with
// Counts that may say anything. With `damaged_parents`, about one page or node in five has a
// "Parent" that is missing, another node, a page, a number or a reference to no object.
std::string RandomTree(std::mt19937& rng, bool damaged_parents)
{
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    int next_node = 20;
    int next_page = 1000;
    int mark = 0;
    std::vector<int> nodes;
    std::vector<int> pages;
    const auto parent_entry = [&](int parent) {
        if (parent == 0) return std::string();
        std::string to = std::to_string(parent) + " 0 R";
        if (damaged_parents && below(5) == 0) {
            switch (below(5)) {
            case 0: return std::string();
            case 1:
                to = std::to_string(
                         nodes[static_cast<std::size_t>(below(static_cast<int>(nodes.size())))]) +
                     " 0 R";
                break;
            case 2:
                to = pages.empty() ? "2 0 R"
                                   : std::to_string(pages[static_cast<std::size_t>(
                                         below(static_cast<int>(pages.size())))]) +
                                         " 0 R";
                break;
            case 3: to = "7"; break;
            default: to = "998 0 R"; break;
            }
        }
        return "/Parent " + to + " ";
    };
    // Node `n` under `parent`, with `above` the nodes from the root down to it.
    std::function<void(int, int, std::vector<int>&)> node = [&](int n, int parent,
                                                                std::vector<int>& above) {
        nodes.push_back(n);
        above.push_back(n);
        std::string kids;
        const int count = 1 + below(6);
        for (int k = 0; k < count; ++k) {
            const int kind = below(100);
            std::string kid;
            if (kind < 20 && above.size() < 4) {
                const int child = next_node++;
                node(child, n, above);
                kid = std::to_string(child) + " 0 R";
            } else if (kind < 30) {
                kid = std::to_string(
                          above[static_cast<std::size_t>(below(static_cast<int>(above.size())))]) +
                      " 0 R";
            } else if (kind < 36) {
                kid = std::to_string(
                          nodes[static_cast<std::size_t>(below(static_cast<int>(nodes.size())))]) +
                      " 0 R";
            } else if (kind < 40) {
                kid = kind < 38 ? "null" : "999 0 R";
            } else {
                const int p = next_page++;
                b.Obj(p, "<< /Type /Page " + parent_entry(n) + "/MediaBox [0 0 " +
                             std::to_string(100 * ++mark) + " 10] >>");
                pages.push_back(p);
                kid = std::to_string(p) + " 0 R";
            }
            kids += kid + " ";
        }
        const int counts[] = {below(12), -1 - below(3), 2147483647};
        const int stated = n == 2 ? below(30) : counts[below(3)];
        b.Obj(n, "<< /Type /Pages " + parent_entry(parent) + "/Kids [" + kids + "] /Count " +
                     std::to_string(stated) + " >>");
        above.pop_back();
    };
    std::vector<int> above;
    node(2, 0, above);
    return b.Build();
}

// 150 random trees (RandomTree) from `seed`, each taking 30 insertions at random places, checked
// against a document that counts its tree afresh.
void CheckInsertionsIntoRandomTrees(unsigned seed, bool damaged_parents)
{
    std::mt19937 rng(seed);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const std::string tree = RandomTree(rng, damaged_parents);
        CheckInsertionsAgainstFreshCount(tree, 30, [&](int, int count) {
            return count <= 0 || below(3) != 0 ? 0 : 1 + below(count);
        });
        if (::testing::Test::HasFatalFailure()) return;
    }
}

// The same on random trees.
TEST(PageInsert, PagesAreFoundAfterInsertionsIntoRandomTreesAsAFreshCountFindsThem)
{
    CheckInsertionsIntoRandomTrees(1234, false);
}

// The same where pages and nodes have a "Parent" that is missing or names another node, a page,
// a number or no object: insertions there failed, or put pages where no search found them.
TEST(PageInsert, PagesAreFoundAfterInsertionsIntoRandomTreesWithDamagedParentLinks)
{
    CheckInsertionsIntoRandomTrees(4321, true);
}

// A page inserted before a page found by its number has no more of the tree counted than the
// search did: after page 1 of 1000 pages, ten to a node in three levels, a page goes in before
// it without the pages after the nodes it changes being read (the whole tree was counted for
// it), and every page is then found in its place.
TEST(PageInsert, InsertingBeforeAPageCountsNoMoreOfTheTreeThanTheSearchDid)
{
    // Nodes 100 .. 109 under the root, 200 .. 299 under them; page n is object 1000 + n.
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    auto node = [](int parent, const std::string& kids, int count) {
        return "<< /Type /Pages /Parent " + std::to_string(parent) + " 0 R /Kids [" + kids +
               "] /Count " + std::to_string(count) + " >>";
    };
    std::string root_kids;
    for (int i = 0; i < 10; ++i) {
        root_kids += std::to_string(100 + i) + " 0 R ";
        std::string leaves;
        for (int j = 0; j < 10; ++j) {
            const int leaf = 200 + 10 * i + j;
            leaves += std::to_string(leaf) + " 0 R ";
            std::string pages;
            for (int k = 1; k <= 10; ++k) {
                const int n = 100 * i + 10 * j + k;
                pages += std::to_string(1000 + n) + " 0 R ";
                b.Obj(1000 + n, "<< /Type /Page /Parent " + std::to_string(leaf) +
                                    " 0 R /MediaBox [0 0 " + std::to_string(100 * n) + " 10] >>");
            }
            b.Obj(leaf, node(100 + i, pages, 10));
        }
        b.Obj(100 + i, node(2, leaves, 100));
    }
    b.Obj(2, "<< /Type /Pages /Kids [" + root_kids + "] /Count 1000 >>");
    auto doc = mvn::test::OpenPdf(b.Build());
    PageIterator first = doc->GetPageIterator(1);
    doc->PageInsert(first, doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 100 * 1001, 10)));
    EXPECT_FALSE(ObjNum(*doc, 1011)->IsLoaded());
    EXPECT_FALSE(ObjNum(*doc, 2000)->IsLoaded());
    ASSERT_EQ(doc->GetPageCount(), 1001);
    EXPECT_EQ(PageMark(doc->GetPageIterator(1)->GetMediaBox()), 1001);
    for (int n = 2; n <= 1001; ++n)
        ASSERT_EQ(PageMark(doc->GetPageIterator(n)->GetMediaBox()), n - 1) << n;
    EXPECT_EQ(doc->GetPageIterator(1002), doc->PageEnd());
}

// Pushing back pages one after another counts again only the nodes each one changes, where
// each push counted every page before it anew: 20000 pages pushed onto an empty tree (as the
// placeholders of a download are) took minutes.
TEST(PageInsert, PushingBackManyPagesIsFast)
{
    auto doc = FlatDoc(0);
    const int n_pages = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int mark = 1; mark <= n_pages; ++mark)
        doc->PagePushBack(doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 100 * mark, 10)));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30.0);
    ASSERT_EQ(doc->GetPageCount(), n_pages);
    for (int n : {1, 2, 9999, n_pages - 1, n_pages})
        EXPECT_EQ(PageMark(doc->GetPageIterator(n)->GetMediaBox()), n) << n;
}

// Trees whose root counts more pages than they hold: pages 3 and 4 (marks 1 and 2) and kids that
// hold no page, under root 2.
struct OverstatedTree {
    const char* name;
    std::function<void(PdfBuilder&)> nodes;
};

std::vector<OverstatedTree> OverstatedTrees()
{
    auto page = [](int parent, int mark) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
               std::to_string(100 * mark) + " 10] >>";
    };
    // The two pages right under the root, which counts them as count.
    auto counting = [=](std::string count) {
        return [=](PdfBuilder& b) {
            b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + count + " >>")
                .Obj(3, page(2, 1))
                .Obj(4, page(2, 2));
        };
    };
    return {
        {"a dictionary that is no page after the last page",
         [=](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
                 .Obj(3, page(2, 1))
                 .Obj(4, page(2, 2))
                 .Obj(5, "<< /Note (no page) >>");
         }},
        {"a reference to no object and a null",
         [=](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [3 0 R 99 0 R 4 0 R null] /Count 4 >>")
                 .Obj(3, page(2, 1))
                 .Obj(4, page(2, 2));
         }},
        {"a Count that is too large", counting("9")},
        {"a Count that is a billion too large", counting("1000000002")},
        {"a node whose Count is too large, as the root's",
         [=](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [5 0 R] /Count 6 >>")
                 .Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 6 >>")
                 .Obj(3, page(5, 1))
                 .Obj(4, page(5, 2));
         }},
        {"a kid leading back to the root",
         [=](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [3 0 R 5 0 R 4 0 R] /Count 3 >>")
                 .Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>")
                 .Obj(3, page(2, 1))
                 .Obj(4, page(2, 2));
         }},
        {"a node listing itself among the kids that move when it splits",
         [=](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [5 0 R] /Count 3 >>")
                 .Obj(5,
                      "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R null null null 5 0 R] "
                      "/Count 3 >>")
                 .Obj(3, page(5, 1))
                 .Obj(4, page(5, 2));
         }},
        {"a last node that holds no page",
         [=](PdfBuilder& b) {
             b.Obj(2, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 5 >>")
                 .Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>")
                 .Obj(6, "<< /Type /Pages /Parent 2 0 R /Kids [null 7 0 R] /Count 3 >>")
                 .Obj(7, "<< /Type /Pages /Parent 6 0 R /Kids [] /Count 0 >>")
                 .Obj(3, page(5, 1))
                 .Obj(4, page(5, 2));
         }},
    };
}

std::unique_ptr<PDFDoc> OpenOverstated(const OverstatedTree& tree)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    tree.nodes(b);
    return mvn::test::OpenPdf(b.Build());
}

// The marks of every page in order.
std::vector<int> Marks(PDFDoc& doc)
{
    std::vector<int> marks;
    for (Obj* page : Pages(doc)) marks.push_back(PageMark(mvn::PDF::Page(page).GetMediaBox()));
    return marks;
}

// Pushes back a new page marked `mark`, adds the mark to `marks` and checks that the pages now
// have those marks in order.
void PushMarkedPage(PDFDoc& doc, int mark, std::vector<int>& marks)
{
    doc.PagePushBack(doc.PageCreate(*doc.GetSDFDoc(), Rect(0, 0, 100 * mark, 10)));
    marks.push_back(mark);
    ASSERT_EQ(Marks(doc), marks);
}

// The document saved in full and opened again.
std::unique_ptr<PDFDoc> SavedAndReopened(PDFDoc& doc)
{
    const std::uint8_t* out = nullptr;
    std::size_t size = 0;
    doc.GetSDFDoc()->Save(out, size, mvn::SDF::e_drop_unreferenced, nullptr, "%PDF-1.7");
    return mvn::test::OpenPdf(std::string(reinterpret_cast<const char*>(out), size));
}

// Pages pushed back one after another onto a tree that counts more pages than it holds follow
// its last page in the order they are pushed, each Count growing by one; the document saves
// and opens again with the same Count and pages.
TEST(PageInsert, PagesPushedOntoATreeThatCountsMoreThanItHoldsFollowItsLastPage)
{
    for (const OverstatedTree& tree : OverstatedTrees()) {
        SCOPED_TRACE(tree.name);
        auto doc = OpenOverstated(tree);
        const int count = doc->GetPageCount();
        std::vector<int> marks = {1, 2};
        // Enough for the root and the nodes below it to split.
        for (int mark = 3; mark <= 40; ++mark) {
            SCOPED_TRACE(mark);
            ASSERT_NO_FATAL_FAILURE(PushMarkedPage(*doc, mark, marks));
            ASSERT_EQ(doc->GetPageCount(), count + mark - 2);
            EXPECT_EQ(PageMark(doc->GetLastPageIterator(doc->GetPageCount())->GetMediaBox()), mark);
        }
        auto reopened = SavedAndReopened(*doc);
        EXPECT_EQ(reopened->GetPageCount(), doc->GetPageCount());
        EXPECT_EQ(Marks(*reopened), marks);
    }
}

// Every Count in the tree of `root`, each node once.
std::vector<double> TreeCounts(Obj* root)
{
    std::vector<double> counts;
    std::vector<Obj*> stack{root};
    std::vector<Obj*> seen;
    while (!stack.empty()) {
        Obj* node = stack.back()->Resolve();
        stack.pop_back();
        if (!node->IsDict() || std::find(seen.begin(), seen.end(), node) != seen.end()) continue;
        seen.push_back(node);
        Obj* kids = node->FindObj("Kids");
        if (!kids || !kids->IsArray()) continue;
        if (Obj* count = node->FindObj("Count")) counts.push_back(count->GetNumber());
        for (std::size_t k = 0; k < kids->Size(); ++k) stack.push_back(kids->GetAt(k));
    }
    return counts;
}

// Pages pushed onto a tree with a Count that is no count (negative, or one that grows past the
// 32-bit range) give that node the count of the pages it holds, where the Count grew from the
// one stored: a merged file said -3 pages for its 3, or 2,147,483,649. Counts in range, even
// overstated, grow by one as before; each case goes past the splits of its nodes.
TEST(PageInsert, CountsThatAreNoCountsBecomeThePagesHeld)
{
    auto page = [](int parent, int mark) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
               std::to_string(100 * mark) + " 10] >>";
    };
    const auto flat = [=](std::string count) {
        return [=](PdfBuilder& b) {
            b.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count " + count + " >>")
                .Obj(3, page(2, 1))
                .Obj(4, page(2, 2));
        };
    };
    const auto below = [=](std::string count) {
        return [=](PdfBuilder& b) {
            b.Obj(2, "<< /Type /Pages /Kids [5 0 R] /Count 2 >>")
                .Obj(5, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count " + count + " >>")
                .Obj(3, page(5, 1))
                .Obj(4, page(5, 2));
        };
    };
    struct Case {
        OverstatedTree tree;
        double first;  // the root's Count after the first page pushed; then one more a page
        double second;
    };
    const double max = 2147483647.0;
    const Case cases[] = {
        {{"a negative root Count", flat("-5")}, 3, 4},
        {{"a root Count of -1", flat("-1")}, 3, 4},
        {{"the largest root Count", flat("2147483647")}, 3, 4},
        {{"one below the largest", flat("2147483646")}, max, 4},
        {{"a root Count past the range", flat("3000000000")}, 3, 4},
        {{"a negative Count below the root", below("-3")}, 3, 4},
        {{"a Count past the range below the root", below("2147483647")}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree.name);
        auto doc = OpenOverstated(c.tree);
        std::vector<int> marks = {1, 2};
        for (int mark = 3; mark <= 30; ++mark) {
            SCOPED_TRACE(mark);
            ASSERT_NO_FATAL_FAILURE(PushMarkedPage(*doc, mark, marks));
            const double expected = mark == 3 ? c.first : mark == 4 ? c.second : mark;
            ASSERT_EQ(doc->GetPages()->FindObj("Count")->GetNumber(), expected);
            for (double count : TreeCounts(doc->GetPages())) {
                EXPECT_GE(count, 0);
                EXPECT_LE(count, max);
            }
        }
        auto reopened = SavedAndReopened(*doc);
        EXPECT_EQ(reopened->GetPageCount(), 30);
        EXPECT_EQ(Marks(*reopened), marks);
    }
}

// Pushing back many pages onto such a tree finds the last page it holds without stepping to it
// from page 1, which made 10000 pages take 45 to 50 s for each of these trees, where as many
// pushed onto a tree that counts its pages right take a fifth of a second. (Measured against
// that, so that a slow or loaded machine slows both alike.)
TEST(PageInsert, PushingBackManyPagesOntoATreeThatCountsMoreThanItHoldsIsFast)
{
    const int n_pages = 10000;
    // Pages marked 3 on pushed back, given up once past `bound` seconds (checked every 500
    // pages), so that a slow push fails in seconds, not minutes: the pages pushed and the time.
    const auto push = [&](PDFDoc& doc, double bound) {
        const auto start = std::chrono::steady_clock::now();
        auto seconds = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        int pushed = 0;
        while (pushed < n_pages && (pushed % 500 != 0 || seconds() < bound)) {
            const int mark = 3 + pushed++;
            doc.PagePushBack(doc.PageCreate(*doc.GetSDFDoc(), Rect(0, 0, 100 * mark, 10)));
        }
        return std::make_pair(pushed, seconds());
    };
    auto honest = FlatDoc(2);
    const double honest_seconds = push(*honest, 1e9).second;
    const double bound = 5 * honest_seconds + 1.0;
    for (const OverstatedTree& tree : OverstatedTrees()) {
        SCOPED_TRACE(tree.name);
        auto doc = OpenOverstated(tree);
        const int count = doc->GetPageCount();
        const auto [pushed, seconds] = push(*doc, bound);
        EXPECT_LT(seconds, bound) << pushed << " pages pushed, " << honest_seconds
                                  << " s onto a tree counting its pages right";
        if (pushed < n_pages) continue;
        ASSERT_EQ(doc->GetPageCount(), count + n_pages);
        for (int n : {1, 2, 3, 5000, n_pages + 1, n_pages + 2})
            EXPECT_EQ(PageMark(doc->GetPageIterator(n)->GetMediaBox()), n) << n;
        EXPECT_EQ(doc->GetPageIterator(n_pages + 3), doc->PageEnd());
    }
}

// The marks of pages 1 to the root's Count as a reader finds them through the Counts of the
// nodes, passing over a node by its Count and over a kid leading back to a node above (0 where
// none is found).
std::vector<int> MarksThroughCounts(PDFDoc& doc)
{
    std::vector<int> marks;
    Obj* root = doc.GetPages();
    for (int n = 0; n < Count(root); ++n) {
        Obj* node = root;
        Obj* found = nullptr;
        std::vector<Obj*> above;
        int left = n;
        for (int depth = 0; node && !found && depth < 32; ++depth) {
            above.push_back(node->Resolve());
            Obj* kids = node->FindObj("Kids");
            node = nullptr;
            for (std::size_t k = 0; kids && kids->IsArray() && k < kids->Size(); ++k) {
                Obj* kid = kids->GetAt(k)->Resolve();
                if (!kid->IsDict() || std::find(above.begin(), above.end(), kid) != above.end())
                    continue;
                if (mvn::PDF::IsPageLeaf(kid)) {
                    if (left-- == 0) {
                        found = kid;
                        break;
                    }
                    continue;
                }
                if (left < Count(kid)) {
                    node = kid;
                    break;
                }
                left -= Count(kid);
            }
        }
        marks.push_back(found ? PageMark(mvn::PDF::Page(found).GetMediaBox()) : 0);
    }
    return marks;
}

// What a page shows of its boxes and rotation.
struct Shown {
    Rect media, crop;
    int rotation;
    bool operator==(const Shown& o) const
    {
        const auto same = [](const Rect& a, const Rect& b) {
            return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
        };
        return same(media, o.media) && same(crop, o.crop) && rotation == o.rotation;
    }
};
Shown ShownBy(Obj* page)
{
    const mvn::PDF::Page p(page);
    return {p.GetMediaBox(), p.GetCropBox(), static_cast<int>(p.GetRotation())};
}

// Trees whose "Parent" links are damaged, every Count right: pages 10 .. 13 marked 1 .. 4 under
// nodes 20 and 21 of root 2, with the objects of the case in place of these. Pages pushed back
// and put before the first, a middle and the last page go where the search finds the page they
// follow or go before, and the Counts of the nodes it came down through grow, so that a reader
// finding pages through the Counts finds the same; pages there show what they showed (as a
// reader inheriting up their "Parent" sees them), and a page put in shows its own boxes and no
// rotation, whatever nodes above it carry. Each failed ("required key: Parent", "Kids" or
// "Count"), or put the pages where no search finds them, or counted them in nodes that do not
// hold them.
TEST(PageInsert, PagesGoWhereTheSearchFindsThemWhateverTheParentLinksSay)
{
    const auto page = [](const std::string& parent, int mark) {
        return "<< /Type /Page " + parent + " /MediaBox [0 0 " + std::to_string(100 * mark) +
               " 10] >>";
    };
    const std::string attributes = "/Rotate 90 /CropBox [0 0 50 5] /MediaBox [0 0 1000 20] ";
    const auto node = [](const std::string& entries, const std::string& kids) {
        return "<< /Type /Pages " + entries + " /Kids [" + kids + "] /Count 2 >>";
    };
    // Node 21 with pages 12 .. 18, the last two (marked 8 and 9, kids 5 and 6: they move as it
    // splits) under a node outside the tree with attributes.
    const auto moving_pages = [&](const std::string& parent) {
        std::map<int, std::string> objects = {
            {2, "<< /Type /Pages /Kids [20 0 R 21 0 R] /Count 9 >>"},
            {21, "<< /Type /Pages " + parent +
                     " /Kids [12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R] /Count 7 " +
                     attributes + ">>"},
            {30, "<< /Type /Pages /Rotate 180 /CropBox [0 0 70 7] /Kids [] /Count 0 >>"}};
        for (int i = 0; i < 5; ++i)
            objects[14 + i] = page(i < 3 ? "/Parent 21 0 R" : "/Parent 30 0 R", 5 + i);
        return objects;
    };
    const struct {
        const char* name;
        std::map<int, std::string> objects;
    } cases[] = {
        {"a sound tree", {}},
        {"a page without Parent", {{13, page("", 4)}}},
        {"a page whose Parent is the node beside", {{13, page("/Parent 20 0 R", 4)}}},
        {"a page whose Parent is a node outside the tree, with attributes",
         {{13, page("/Parent 30 0 R", 4)},
          {30, "<< /Type /Pages /Parent 2 0 R " + attributes + "/Kids [] /Count 0 >>"}}},
        {"a page whose Parent is a page", {{13, page("/Parent 10 0 R", 4)}}},
        {"a page whose Parent is a number", {{13, page("/Parent 7", 4)}}},
        {"a node without Parent, under a root with attributes",
         {{2, "<< /Type /Pages " + attributes + "/Kids [20 0 R 21 0 R] /Count 4 >>"},
          {21, node("", "12 0 R 13 0 R")}}},
        {"a node whose Parent is a page with a rotation",
         {{21, node("/Parent 10 0 R", "12 0 R 13 0 R")},
          {10, "<< /Type /Page /Parent 20 0 R /MediaBox [0 0 100 10] /Rotate 180 >>"},
          {12, page("/Parent 21 0 R", 3).replace(0, 2, "<< /CropBox [0 0 60 6]")}}},
        {"a node whose Parent is a node outside the tree, with attributes",
         {{21, node("/Parent 30 0 R", "12 0 R 13 0 R")},
          {30, "<< /Type /Pages " + attributes + "/Kids [] /Count 0 >>"}}},
        {"a node whose Parent is the node beside it",
         {{21, node("/Parent 20 0 R", "12 0 R 13 0 R")}}},
        {"a node without Count", {{21, "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 13 0 R] >>"}}},
        {"a root whose Parent is a node below it",
         {{2, "<< /Type /Pages /Parent 20 0 R /Kids [20 0 R 21 0 R] /Count 4 >>"}}},
        {"a root whose Parent is a node outside the tree, with a rotation, the root splitting",
         {{2,
           "<< /Type /Pages /Parent 30 0 R /Kids [10 0 R 11 0 R null null null null 21 0 R] "
           "/Count 4 >>"},
          {10, page("/Parent 2 0 R", 1)},
          {11, page("/Parent 2 0 R", 2)},
          {30, "<< /Type /Pages /Rotate 180 /Kids [] /Count 0 >>"}}},
        {"a root that is a page, whose Parent is a node outside the tree",
         {{2, page("/Parent 30 0 R", 1)}, {30, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}}},
        {"a root whose Type is Page, with Kids",
         {{2, "<< /Type /Page /Kids [20 0 R 21 0 R] /Count 4 >>"}}},
        {"a page listed under the root whose Parent is a node below it with a rotation",
         {{2, "<< /Type /Pages /Rotate 90 /Kids [20 0 R 14 0 R 21 0 R] /Count 5 >>"},
          {21, "<< /Type /Pages /Parent 2 0 R /Rotate 180 /Kids [12 0 R 13 0 R] /Count 2 >>"},
          {14, page("/Parent 21 0 R", 5)}}},
        {"a kid leading back to the root among the kids that move, under a node without Parent",
         {{21, "<< /Type /Pages /Kids [12 0 R 13 0 R null null null 2 0 R] /Count 2 >>"}}},
        {"pages whose Parent is a node outside the tree, with attributes, moved as their node "
         "without Parent splits",
         moving_pages("")},
        {"the same, the node's Parent sound", moving_pages("/Parent 2 0 R")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"},
            {2, "<< /Type /Pages /Kids [20 0 R 21 0 R] /Count 4 >>"},
            {20, node("/Parent 2 0 R", "10 0 R 11 0 R")},
            {21, node("/Parent 2 0 R", "12 0 R 13 0 R")},
            {10, page("/Parent 20 0 R", 1)},
            {11, page("/Parent 20 0 R", 2)},
            {12, page("/Parent 21 0 R", 3)},
            {13, page("/Parent 21 0 R", 4)},
        };
        for (const auto& [num, text] : c.objects) objects[num] = text;
        PdfBuilder b;
        for (const auto& [num, text] : objects) b.Obj(num, text);
        auto doc = mvn::test::OpenPdf(b.Build());
        std::vector<int> marks = Marks(*doc);
        std::map<int, Shown> shown;
        for (Obj* p : Pages(*doc))
            shown.emplace(PageMark(mvn::PDF::Page(p).GetMediaBox()), ShownBy(p));
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            const int mark = 100 + step;
            Obj* added = doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 100 * mark, 10));
            const int count = static_cast<int>(marks.size());
            const int before = step % 7 != 6 ? 0 : std::min(count, 1 + step / 7 % 3 * count / 2);
            if (before == 0) {
                doc->PagePushBack(added);
                marks.push_back(mark);
            } else {
                PageIterator where = doc->GetPageIterator(before);
                doc->PageInsert(where, added);
                marks.insert(marks.begin() + (before - 1), mark);
            }
            ASSERT_EQ(Marks(*doc), marks);
            ASSERT_EQ(MarksThroughCounts(*doc), marks);
        }
        for (PageIterator it = doc->PageBegin(); it != doc->PageEnd(); ++it) {
            const int mark = PageMark(it->GetMediaBox());
            SCOPED_TRACE(mark);
            if (mark < 100) {
                EXPECT_TRUE(ShownBy(it->GetSDFObj()) == shown.at(mark));
                continue;
            }
            const Shown own = ShownBy(it->GetSDFObj());
            EXPECT_TRUE(own == (Shown{Rect(0, 0, 100 * mark, 10), Rect(0, 0, 100 * mark, 10), 0}));
            // Nor would a reader inheriting down the nodes it is found through see more.
            for (const char* key : {"MediaBox", "CropBox", "Rotate"}) {
                if (it->GetSDFObj()->FindObj(key)) continue;
                for (int level = 0; level < it.GetStackDepth(); ++level)
                    EXPECT_EQ(it.GetNode(level)->FindObj(key), nullptr) << key << " " << level;
            }
        }
        auto reopened = SavedAndReopened(*doc);
        EXPECT_EQ(Marks(*reopened), marks);
        EXPECT_EQ(MarksThroughCounts(*reopened), marks);
    }
}

// Pages pushed onto a tree with a node listed twice go after its last page, once, in the order
// they are pushed: into the node above the first node on the way to the last page that the
// tree lists twice. They went into that node, came again at its other listing, and with the
// Counts growing by one for each came out in reversed groups of five as the node split.
// Pages 10, 11 and 12 marked 1 to 3, the first two under node 20 and the third under node
// `third_parent`, in a tree of `objects` (the root 2 and its nodes).
std::unique_ptr<PDFDoc> ThreeMarkedPages(const std::vector<std::pair<int, std::string>>& objects,
                                         int third_parent)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(10, "<< /Type /Page /Parent 20 0 R /MediaBox [0 0 100 10] >>")
        .Obj(11, "<< /Type /Page /Parent 20 0 R /MediaBox [0 0 200 10] >>")
        .Obj(12, "<< /Type /Page /Parent " + std::to_string(third_parent) +
                     " 0 R /MediaBox [0 0 300 10] >>");
    for (const auto& [num, text] : objects) b.Obj(num, text);
    return mvn::test::OpenPdf(b.Build());
}

TEST(PageInsert, PagesPushedOntoATreeWithANodeListedTwiceFollowItsLastPage)
{
    const std::string pages = "/Kids [10 0 R 11 0 R] /Count 2 >>";
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
    } trees[] = {
        {"listed twice under the root, without Parent",
         {{2, "<< /Type /Pages /Kids [20 0 R 20 0 R] /Count 4 >>"},
          {20, "<< /Type /Pages " + pages}}},
        {"listed twice under the root",
         {{2, "<< /Type /Pages /Kids [20 0 R 12 0 R 20 0 R] /Count 5 >>"},
          {20, "<< /Type /Pages /Parent 2 0 R " + pages}}},
        {"listed under two nodes, below the root",
         {{2, "<< /Type /Pages /Kids [21 0 R 22 0 R] /Count 4 >>"},
          {21, "<< /Type /Pages /Parent 2 0 R /Kids [20 0 R] /Count 2 >>"},
          {22, "<< /Type /Pages /Parent 2 0 R /Kids [20 0 R] /Count 2 >>"},
          {20, "<< /Type /Pages /Parent 22 0 R " + pages}}},
    };
    for (const auto& t : trees) {
        SCOPED_TRACE(t.name);
        auto doc = ThreeMarkedPages(t.objects, 2);
        std::vector<int> marks = Marks(*doc);
        for (int mark = 100; mark < 130; ++mark) {
            SCOPED_TRACE(mark);
            ASSERT_NO_FATAL_FAILURE(PushMarkedPage(*doc, mark, marks));
            ASSERT_EQ(MarksThroughCounts(*doc), marks);
        }
        auto reopened = SavedAndReopened(*doc);
        EXPECT_EQ(Marks(*reopened), marks);
        EXPECT_EQ(MarksThroughCounts(*reopened), marks);
    }
}

// A page pushed after the last page a root Count short of the pages its tree holds counts,
// where that page is in a node listed again past it: the page is found at the number the
// Count gives it (it went beside the node's second listing, past the Count, and no reader
// found it).
TEST(PageInsert, PagesPushedAfterAShortCountAreFoundAtTheirNumber)
{
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
        std::vector<int> found;  // by the Counts, after the push
    } trees[] = {
        {"a node listed twice under the root",
         {{2, "<< /Type /Pages /Kids [20 0 R 20 0 R] /Count 3 >>"},
          {20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>"}},
         {1, 2, 3, 9}},
        {"a node listed under two nodes",
         {{2, "<< /Type /Pages /Kids [20 0 R 21 0 R] /Count 2 >>"},
          {20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 22 0 R] /Count 2 >>"},
          {21, "<< /Type /Pages /Parent 2 0 R /Kids [22 0 R 12 0 R] /Count 2 >>"},
          {22, "<< /Type /Pages /Parent 20 0 R /Kids [11 0 R] /Count 1 >>"}},
         {1, 2, 9}},
    };
    for (const auto& t : trees) {
        SCOPED_TRACE(t.name);
        auto doc = ThreeMarkedPages(t.objects, 20);
        doc->PagePushBack(doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 900, 10)));
        EXPECT_EQ(MarksThroughCounts(*doc), t.found);
        for (std::size_t n = 1; n <= t.found.size(); ++n)
            EXPECT_EQ(PageMark(doc->GetPageIterator(static_cast<int>(n))->GetMediaBox()),
                      t.found[n - 1]);
    }
}

// Kids as other readers count them: a root whose Kids is a page or a node in place of an array
// (readers take it as the one kid; the page went, the Kids made an array of the new page alone),
// and a kid without Type, Kids, Contents or Resources that moves as its node splits (readers
// count it as a page; the split failed for its Type, then counted it as none, and a Count came
// out one short beside one over).
TEST(PageInsert, PagesPushedBesideOddKidsAreCountedAsReadersCountThem)
{
    for (const char* lone : {"10 0 R", "20 0 R", "2 0 R"}) {
        SCOPED_TRACE(lone);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids " + std::string(lone) + " /Count 1 >>")
            .Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 >>")
            .Obj(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 10] >>");
        auto doc = mvn::test::OpenPdf(b.Build());
        // (Found by the search only once the Kids are an array; the root listing itself holds
        // none, and is not listed.)
        const bool itself = std::string(lone) == "2 0 R";
        std::vector<int> marks = itself ? std::vector<int>() : std::vector<int>{1};
        ASSERT_NO_FATAL_FAILURE(PushMarkedPage(*doc, 2, marks));
        Obj* kids = doc->GetPages()->FindObj("Kids");
        ASSERT_TRUE(kids->IsArray());
        ASSERT_EQ(kids->Size(), itself ? 1u : 2u);
        if (!itself) {
            EXPECT_EQ(kids->GetAt(0)->GetObjNum(), static_cast<std::uint32_t>(std::stoi(lone)));
        }
        EXPECT_EQ(Count(doc->GetPages()), 2);
    }
    // Node 20 with ten kids, the seventh (marked 7) a dictionary with a media box alone.
    PdfBuilder b;
    std::string kids;
    for (int i = 0; i < 10; ++i) {
        kids += std::to_string(10 + i) + " 0 R ";
        b.Obj(10 + i, "<< " + std::string(i == 6 ? "" : "/Type /Page ") +
                          "/Parent 20 0 R /MediaBox [0 0 " + std::to_string(100 * (1 + i)) +
                          " 10] >>");
    }
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [20 0 R] /Count 10 >>")
        .Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count 10 >>");
    auto doc = mvn::test::OpenPdf(b.Build());
    doc->PagePushBack(doc->PageCreate(*doc->GetSDFDoc(), Rect(0, 0, 100, 10)));
    // Each node's Count is what its kids hold, a kid without Kids taken as a page.
    std::function<int(Obj*)> held = [&](Obj* node) {
        Obj* node_kids = node->FindObj("Kids");
        int pages = 0;
        for (std::size_t k = 0; k < node_kids->Size(); ++k) {
            Obj* kid = node_kids->GetAt(k)->Resolve();
            pages += kid->FindObj("Kids") ? held(kid) : 1;
        }
        EXPECT_EQ(Count(node), pages);
        return pages;
    };
    EXPECT_EQ(held(doc->GetPages()), 11);
}

// Pages pushed one after another onto a node whose "Parent" is not the node above it, or onto
// a tree that lists a node twice, are not each counted among all the others: 10000 take about
// as long as onto a sound tree (they took 2.2 to 2.4 s onto such a node and 6 to 17 s onto such
// a tree, each push counting the pages again, where a sound tree takes 0.2 s).
TEST(PageInsert, PushingBackManyPagesOntoADamagedTreeIsFast)
{
    // Pages 10 and 11 under nodes 20 and 21, node 21 with the Parent given; the root lists
    // node 20 again after them where `twice`.
    const auto pdf = [](const std::string& parent, bool twice) {
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, twice ? "<< /Type /Pages /Kids [20 0 R 21 0 R 20 0 R] /Count 3 >>"
                          : "<< /Type /Pages /Kids [20 0 R 21 0 R] /Count 2 >>")
            .Obj(20, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 >>")
            .Obj(21, "<< /Type /Pages " + parent + " /Kids [11 0 R] /Count 1 >>")
            .Obj(10, "<< /Type /Page /Parent 20 0 R /MediaBox [0 0 100 10] >>")
            .Obj(11, "<< /Type /Page /Parent 21 0 R /MediaBox [0 0 200 10] >>");
        return b.Build();
    };
    const int n_pages = 10000;
    const auto seconds_to_push = [&](PDFDoc& doc) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n_pages; ++i)
            doc.PagePushBack(doc.PageCreate(*doc.GetSDFDoc(), Rect(0, 0, 100 * (3 + i), 10)));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto sound = mvn::test::OpenPdf(pdf("/Parent 2 0 R", false));
    const double sound_seconds = seconds_to_push(*sound);
    const struct {
        const char* parent;
        bool twice;
    } trees[] = {{"", false},
                 {"/Parent 20 0 R", false},
                 {"/Parent 11 0 R", false},
                 {"/Parent 2 0 R", true},
                 {"", true}};
    for (const auto& t : trees) {
        SCOPED_TRACE(std::string(t.parent) + (t.twice ? ", node 20 listed twice" : ""));
        auto doc = mvn::test::OpenPdf(pdf(t.parent, t.twice));
        EXPECT_LT(seconds_to_push(*doc), 3 * sound_seconds + 0.5);
        // (Listed twice, page 1 comes again as page 3, before the pages pushed.)
        const int before = t.twice ? 3 : 2;
        ASSERT_EQ(doc->GetPageCount(), n_pages + before);
        for (int n : {1, 2, 3, 5000, n_pages + before}) {
            const int mark = n <= 2 ? n : t.twice ? (n == 3 ? 1 : n - 1) : n;
            EXPECT_EQ(PageMark(doc->GetPageIterator(n)->GetMediaBox()), mark) << n;
        }
        EXPECT_EQ(MarksThroughCounts(*doc).back(), n_pages + 2);
    }
}

}  // namespace

// Finding and walking pages, with the repair of damaged trees.
#include "PDF/PageIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PageTestUtil.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

using mvn::PDF::Page;
using mvn::PDF::PageIterator;
using mvn::PDF::PDFDoc;
using mvn::PDF::Rect;
using mvn::test::ExpectError;
using mvn::test::FlatPdf;
using mvn::test::OpenPdf;
using mvn::test::PageMark;
using mvn::test::PdfBuilder;

namespace {

// Edits the page, as a rewrite of its content does, leaving its media box.
void EditPage(PageIterator& it) { it->GetSDFObj()->PutNumber("Edited", it.GetPageNumber()); }

// The marks of the pages met walking forward from page 1 to the end, each page edited when
// it is met where `edit` says so.
std::vector<int> WalkForward(PDFDoc& doc, bool edit = false)
{
    std::vector<int> marks;
    PageIterator end = doc.PageEnd();
    for (PageIterator it = doc.PageBegin(); it != end; it.increment()) {
        marks.push_back(PageMark(it->GetMediaBox()));
        if (edit) EditPage(it);
        if (marks.size() > 100000) break;
    }
    return marks;
}

// The marks met walking backward from the end position to page 1, in page order.
std::vector<int> WalkBackward(PDFDoc& doc)
{
    std::vector<int> marks;
    PageIterator it = doc.PageEnd();
    it.decrement();
    for (;;) {
        marks.insert(marks.begin(), PageMark(it->GetMediaBox()));
        if (it.GetPageNumber() == 1 || marks.size() > 100000) break;
        it.decrement();
    }
    return marks;
}

// A page under `parent` whose media box marks it as page `mark`.
std::string PageBody(int parent, int mark)
{
    return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 " +
           std::to_string(mark * 100) + " 10] >>";
}

TEST(PageIteratorTest, OnePageRoot)
{
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Page /MediaBox [0 0 100 10] >>")
                           .Build());
    PageIterator first = doc->GetPageIterator(1);
    EXPECT_EQ(first.GetPageNumber(), 1);
    EXPECT_TRUE(first->GetSDFObj()->IsSameObj(doc->GetPages()));
    EXPECT_EQ(first.GetStackDepth(), 0);
    EXPECT_EQ(doc->GetPageIterator(2), doc->PageEnd());
    first.increment();
    EXPECT_EQ(first, doc->PageEnd());
    EXPECT_EQ(WalkForward(*doc), std::vector<int>({1}));
    EXPECT_EQ(WalkBackward(*doc), std::vector<int>({1}));

    PageIterator again = doc->GetPageIterator(1);
    ExpectError([&] { again.decrement(); }, "Invalid decrement operation");
}

TEST(PageIteratorTest, RootWithoutKidsThatIsNoPageIsInvalid)
{
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Pages /Count 1 >>")
                           .Build());
    ExpectError([&] { doc->GetPageIterator(1); }, "Page root is not valid.", "false");
    // Page 0 is the end position without a search.
    EXPECT_EQ(doc->PageEnd().GetPageNumber(), 0);
}

TEST(PageIteratorTest, FlatTreeShortcut)
{
    auto doc = OpenPdf(FlatPdf(5, "5"));
    PageIterator it = doc->GetPageIterator(3);
    EXPECT_EQ(it.GetPageNumber(), 3);
    EXPECT_EQ(PageMark(it->GetMediaBox()), 3);
    ASSERT_EQ(it.GetStackDepth(), 1);
    EXPECT_EQ(it.GetKidsIndex(0), 2);
    ExpectError([&] { it.GetKidsIndex(1); }, "Invalid index in Kids index stack.",
                "stack_idx>=0 && stack_idx<int(m_page_pos.size())");
    ExpectError([&] { it.GetKidsIndex(-1); }, "Invalid index in Kids index stack.");
    EXPECT_EQ(doc->GetPageIterator(6), doc->PageEnd());
    EXPECT_EQ(doc->GetPageIterator(-1), doc->PageEnd());
    EXPECT_EQ(WalkForward(*doc), std::vector<int>({1, 2, 3, 4, 5}));
    EXPECT_EQ(WalkBackward(*doc), std::vector<int>({1, 2, 3, 4, 5}));
}

TEST(PageIteratorTest, CountDecidesHowFarStepsGo)
{
    // Count 2 with three kids: stepping stops after page 2, finding page 3 still works.
    auto doc = OpenPdf(FlatPdf(3, "2"));
    EXPECT_EQ(doc->GetPageCount(), 2);
    EXPECT_EQ(WalkForward(*doc), std::vector<int>({1, 2}));
    PageIterator third = doc->GetPageIterator(3);
    EXPECT_EQ(third.GetPageNumber(), 3);
    EXPECT_EQ(PageMark(third->GetMediaBox()), 3);
    third.increment();
    EXPECT_EQ(third, doc->PageEnd());

    // No Count, or one that is not a number: a count of 1.
    for (const char* count : {"", "/Three", "(3)", "[3]", "null", "true"}) {
        auto no_count = OpenPdf(FlatPdf(3, count));
        EXPECT_EQ(no_count->GetPageCount(), 1) << count;
        EXPECT_EQ(WalkForward(*no_count), std::vector<int>({1})) << count;
        EXPECT_EQ(WalkBackward(*no_count), std::vector<int>({1})) << count;
    }
    // A negative count: PageBegin is page 1, and stepping ends after it.
    auto negative = OpenPdf(FlatPdf(3, "-2"));
    EXPECT_EQ(negative->PageBegin().GetPageNumber(), 1);
    EXPECT_EQ(WalkForward(*negative), std::vector<int>({1}));
    ExpectError(
        [&] {
            PageIterator end = negative->PageEnd();
            end.decrement();
        },
        "Invalid decrement operation");
}

// A tree of three levels with uneven fan-outs, an empty node and a node with empty Kids at
// either end of a level:
//   2 -> [3, 4, 10, 11, 16]
//   4 -> [5, 6 (empty), 7]       7 -> [8, 9]
//   10 -> []                     11 -> [12 (empty), 13, 14, 15]
//   16 -> [17, 18 (empty)]
// Pages in order: 3, 5, 8, 9, 13, 14, 15, 17 (marks 1 .. 8).
std::string ThreeLevelPdf(const std::string& root_count)
{
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Obj(2,
          "<< /Type /Pages /Kids [3 0 R 4 0 R 10 0 R 11 0 R 16 0 R] /Count " + root_count + " >>");
    b.Obj(3, PageBody(2, 1));
    b.Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>");
    b.Obj(5, PageBody(4, 2));
    b.Obj(6, "<< /Type /Pages /Parent 4 0 R /Kids [] /Count 0 >>");
    b.Obj(7, "<< /Type /Pages /Parent 4 0 R /Kids [8 0 R 9 0 R] /Count 2 >>");
    b.Obj(8, PageBody(7, 3));
    b.Obj(9, PageBody(7, 4));
    b.Obj(10, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>");
    b.Obj(11, "<< /Type /Pages /Parent 2 0 R /Kids [12 0 R 13 0 R 14 0 R 15 0 R] /Count 3 >>");
    b.Obj(12, "<< /Type /Pages /Parent 11 0 R /Kids [] /Count 0 >>");
    b.Obj(13, PageBody(11, 5));
    b.Obj(14, PageBody(11, 6));
    b.Obj(15, PageBody(11, 7));
    b.Obj(16, "<< /Type /Pages /Parent 2 0 R /Kids [17 0 R 18 0 R] /Count 1 >>");
    b.Obj(17, PageBody(16, 8));
    b.Obj(18, "<< /Type /Pages /Parent 16 0 R /Kids [] /Count 0 >>");
    return b.Build();
}

TEST(PageIteratorTest, WalksAndFindsAgreeOnANestedTreeWithEmptyNodes)
{
    auto doc = OpenPdf(ThreeLevelPdf("8"));
    const std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(WalkForward(*doc), all);
    EXPECT_EQ(WalkBackward(*doc), all);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        PageIterator it = doc->GetPageIterator(n);
        EXPECT_EQ(it.GetPageNumber(), n);
        EXPECT_EQ(PageMark(it->GetMediaBox()), n);
    }
    // The path of page 4 (object 9): root kid 1, node 4 kid 2, node 7 kid 1.
    PageIterator fourth = doc->GetPageIterator(4);
    ASSERT_EQ(fourth.GetStackDepth(), 3);
    EXPECT_EQ(fourth.GetKidsIndex(0), 1);
    EXPECT_EQ(fourth.GetKidsIndex(1), 2);
    EXPECT_EQ(fourth.GetKidsIndex(2), 1);
    EXPECT_EQ(doc->GetPageIterator(9), doc->PageEnd());

    // Stepping from a found page continues in order, both ways.
    PageIterator it = doc->GetPageIterator(4);
    it.increment();
    EXPECT_EQ(PageMark(it->GetMediaBox()), 5);
    it.decrement();
    it.decrement();
    EXPECT_EQ(PageMark(it->GetMediaBox()), 3);
    EXPECT_EQ(it.GetPageNumber(), 3);
}

// A root whose Count matches its kids, one of which is an empty node: the Count is one too
// many, and the pages are the kids that are pages, in order. An empty node counts for no page
// whatever its own Count says.
TEST(PageIteratorTest, EmptyNodesAmongTheKidsHoldNoPages)
{
    // Pages 3, 4 and 5 (marks 1, 2, 3); empty nodes 6 and 7 (7 under 8 when nested).
    const struct {
        const char* name;
        const char* kids;
        const char* count;
        const char* empty_count;
        std::vector<int> marks;  // pages 1, 2, ...
    } cases[] = {
        {"first", "6 0 R 3 0 R 4 0 R", "3", "0", {1, 2}},
        {"middle", "3 0 R 6 0 R 4 0 R", "3", "0", {1, 2}},
        {"last", "3 0 R 4 0 R 6 0 R", "3", "0", {1, 2}},
        {"two", "6 0 R 3 0 R 7 0 R 4 0 R 5 0 R", "5", "0", {1, 2, 3}},
        {"nested", "8 0 R 3 0 R 4 0 R", "3", "0", {1, 2}},
        {"counted for a page", "6 0 R 3 0 R 4 0 R", "3", "1", {1, 2}},
        {"counted for a page, in the middle", "3 0 R 6 0 R 4 0 R", "3", "1", {1, 2}},
        {"Count right", "6 0 R 3 0 R 4 0 R", "2", "0", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, std::string("<< /Type /Pages /Kids [") + c.kids + "] /Count " + c.count + " >>");
        for (int mark = 1; mark <= 3; ++mark) b.Obj(2 + mark, PageBody(2, mark));
        const std::string empty = std::string(" /Kids [] /Count ") + c.empty_count + " >>";
        b.Obj(6, "<< /Type /Pages /Parent 2 0 R" + empty);
        b.Obj(7, "<< /Type /Pages /Parent 8 0 R" + empty);
        b.Obj(8, std::string("<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count ") +
                     c.empty_count + " >>");
        auto doc = OpenPdf(b.Build());
        const int count = doc->GetPageCount();
        for (int n = 1; n <= count + 1; ++n) {
            SCOPED_TRACE(n);
            PageIterator it = doc->GetPageIterator(n);
            if (n <= static_cast<int>(c.marks.size())) {
                ASSERT_EQ(it.GetPageNumber(), n);
                EXPECT_EQ(PageMark(it->GetMediaBox()), c.marks[static_cast<std::size_t>(n - 1)]);
            } else {
                EXPECT_EQ(it, doc->PageEnd());
            }
        }
        EXPECT_EQ(WalkForward(*doc), c.marks);
        // Found in any order, and found again, the pages stay where they are.
        for (int n = static_cast<int>(c.marks.size()); n >= 1; --n) {
            EXPECT_EQ(PageMark(doc->GetPageIterator(n)->GetMediaBox()),
                      c.marks[static_cast<std::size_t>(n - 1)]);
        }
    }
}

// The marks met walking backward from `it` to page 1, in page order.
std::vector<int> WalkBackwardFrom(PageIterator it, bool edit = false)
{
    std::vector<int> marks;
    for (;;) {
        marks.insert(marks.begin(), PageMark(it->GetMediaBox()));
        if (edit) EditPage(it);
        if (it.GetPageNumber() == 1 || marks.size() > 100000) break;
        it.decrement();
    }
    return marks;
}

// Checks that the last page up to each number from -1 to `to` is the page of that number, or
// where the tree holds none, the page stepping from page 1 reaches last without passing the
// number: the same page by the same path down the tree, stepping on to the same pages both
// ways; the end position where it reaches none.
void ExpectLastPagesAsStepped(PDFDoc& doc, int to)
{
    for (int n = -1; n <= to; ++n) {
        SCOPED_TRACE(n);
        PageIterator stepped = doc.GetPageIterator(n);
        if (stepped == doc.PageEnd()) {
            for (PageIterator it = doc.PageBegin();
                 it.GetPageNumber() > 0 && it.GetPageNumber() <= n; ++it)
                stepped = it;
        }
        PageIterator last = doc.GetLastPageIterator(n);
        ASSERT_EQ(last, stepped);
        ASSERT_EQ(last.GetStackDepth(), stepped.GetStackDepth());
        for (int level = 0; level < last.GetStackDepth(); ++level)
            EXPECT_EQ(last.GetKidsIndex(level), stepped.GetKidsIndex(level)) << level;
        if (last == doc.PageEnd()) continue;
        EXPECT_EQ(WalkBackwardFrom(last), WalkBackwardFrom(stepped));
        PageIterator next = last;
        next.increment();
        stepped.increment();
        EXPECT_EQ(next, stepped);
    }
}

// Nodes whose Count says more or fewer pages than they hold: the pages are numbered as they
// are met walking the kids, each node counting for the pages it holds, whatever its Count says.
// The root's Count stays the document's page count; a page past it is still found by number.
TEST(PageIteratorTest, NodesCountForThePagesTheyHoldWhateverTheirCountSays)
{
    // Pages 10, 12 and 14 (marks 1, 2, 3) under the catalog's /Pages 2 0 R.
    const struct {
        const char* name;
        const char* root;  // the kids and Count of the root
        std::vector<std::pair<int, const char*>> nodes;
        std::vector<int> held;  // the marks of the pages the tree holds, in order
    } cases[] = {
        {"an empty node below a kid",
         "/Kids [53 0 R 10 0 R 12 0 R] /Count 3",
         {{53, "/Kids [54 0 R] /Count 1"}, {54, "/Kids [] /Count 0"}},
         {1, 2}},
        {"a node holding more than it says",
         "/Kids [51 0 R 14 0 R] /Count 2",
         {{51, "/Kids [10 0 R 12 0 R] /Count 1"}},
         {1, 2, 3}},
        {"a node holding more than it says, the root right",
         "/Kids [51 0 R 14 0 R] /Count 3",
         {{51, "/Kids [10 0 R 12 0 R] /Count 1"}},
         {1, 2, 3}},
        {"an empty node counting 1, two levels down",
         "/Kids [52 0 R 14 0 R] /Count 4",
         {{52, "/Kids [53 0 R 10 0 R 12 0 R] /Count 3"}, {53, "/Kids [] /Count 1"}},
         {1, 2, 3}},
        {"an empty node counting 1, three levels down",
         "/Kids [52 0 R 14 0 R] /Count 4",
         {{52, "/Kids [55 0 R 10 0 R 12 0 R] /Count 3"},
          {55, "/Kids [53 0 R] /Count 1"},
          {53, "/Kids [] /Count 1"}},
         {1, 2, 3}},
        {"a kid that loops back to the root",
         "/Kids [53 0 R 10 0 R 12 0 R 14 0 R] /Count 4",
         {{53, "/Kids [2 0 R] /Count 1"}},
         {1, 2, 3}},
        {"a kid that loops back to the node above",
         "/Kids [52 0 R 14 0 R] /Count 3",
         {{52, "/Kids [10 0 R 53 0 R] /Count 2"}, {53, "/Kids [52 0 R 12 0 R] /Count 1"}},
         {1, 2, 3}},
        {"a negative Count",
         "/Kids [53 0 R 12 0 R 14 0 R] /Count 3",
         {{53, "/Kids [10 0 R] /Count -1"}},
         {1, 2, 3}},
        {"a huge Count",
         "/Kids [53 0 R 12 0 R 14 0 R] /Count 3",
         {{53, "/Kids [10 0 R] /Count 1e30"}},
         {1, 2, 3}},
        {"no Count", "/Kids [53 0 R 12 0 R 14 0 R] /Count 3", {{53, "/Kids [10 0 R]"}}, {1, 2, 3}},
        {"indirect Kids counting 1",
         "/Kids [53 0 R 14 0 R] /Count 3",
         {{53, "/Kids 56 0 R /Count 1"}, {56, "[10 0 R 12 0 R]"}},
         {1, 2, 3}},
        {"Kids that are no array",
         "/Kids [10 0 R 53 0 R 12 0 R] /Count 3",
         {{53, "/Kids << /A 14 0 R >> /Count 1"}},
         {1, 2}},
        // Listed twice, a node's pages are pages twice, in the order the tree lists them.
        {"a node listed twice",
         "/Kids [51 0 R 51 0 R 14 0 R] /Count 5",
         {{51, "/Kids [10 0 R 12 0 R] /Count 1"}},
         {1, 2, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, std::string("<< /Type /Pages ") + c.root + " >>");
        for (int mark = 1; mark <= 3; ++mark) {
            int parent = 2;
            for (const auto& [num, body] : c.nodes) {
                const std::string ref = std::to_string(8 + 2 * mark) + " 0 R";
                if (body[0] != '[' && std::string(body).find(ref) != std::string::npos)
                    parent = num;
            }
            b.Obj(8 + 2 * mark, PageBody(parent, mark));
        }
        for (const auto& [num, body] : c.nodes) {
            const bool array = body[0] == '[';
            b.Obj(num, array ? std::string(body)
                             : std::string("<< /Type /Pages /Parent 2 0 R ") + body + " >>");
        }
        auto doc = OpenPdf(b.Build());
        const int held = static_cast<int>(c.held.size());
        const int count = doc->GetPageCount();
        const std::vector<int> numbered(c.held.begin(), c.held.begin() + std::min(held, count));

        // Found in order, in reverse, and again: page n is the n-th page held.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i <= held; ++i) {
                const int n = pass == 0 ? i + 1 : held + 1 - i;
                SCOPED_TRACE(n);
                PageIterator it = doc->GetPageIterator(n);
                if (n > held) {
                    EXPECT_EQ(it, doc->PageEnd());
                    continue;
                }
                ASSERT_EQ(it.GetPageNumber(), n);
                EXPECT_EQ(PageMark(it->GetMediaBox()), c.held[static_cast<std::size_t>(n - 1)]);
            }
        }
        ExpectLastPagesAsStepped(*doc, std::max(held, count) + 2);
        // Stepped both ways: the pages numbered, each once, and back to page 1.
        EXPECT_EQ(WalkForward(*doc), numbered);
        EXPECT_EQ(WalkBackwardFrom(doc->GetLastPageIterator(count)), numbered);
        // Stepped both ways editing each page as it is met: the same pages.
        EXPECT_EQ(WalkForward(*doc, true), numbered);
        EXPECT_EQ(WalkBackwardFrom(doc->GetLastPageIterator(count), true), numbered);
        if (held >= count) {
            EXPECT_EQ(WalkBackward(*doc), numbered);
        }
        for (int n = 1; n <= static_cast<int>(numbered.size()); ++n) {
            SCOPED_TRACE(n);
            PageIterator it = doc->GetPageIterator(n);
            if (n > 1) {
                it.decrement();
                EXPECT_EQ(PageMark(it->GetMediaBox()), numbered[static_cast<std::size_t>(n - 2)]);
                it.increment();
            }
            it.increment();
            if (n < static_cast<int>(numbered.size())) {
                EXPECT_EQ(PageMark(it->GetMediaBox()), numbered[static_cast<std::size_t>(n)]);
            } else {
                EXPECT_EQ(it, doc->PageEnd());
            }
        }
    }
}

// The last page up to a number, as pushing a page back and a search up to a page find it, is
// the page stepping from page 1 reaches last, on trees that hold fewer pages than their root
// counts, as many or more, whatever the root's Count: past the pages held, a number leads to
// the last page held up to the Count, to no page for a Count of 0 and to page 1 at most for a
// negative Count.
TEST(PageIteratorTest, TheLastPageUpToANumberIsTheOneSteppingReaches)
{
    // Pages 10, 12 and 14 (marks 1, 2, 3) under the catalog's /Pages 2 0 R.
    const struct {
        const char* name;
        const char* kids;  // the root's kids
        std::vector<std::pair<int, const char*>> objs;
    } trees[] = {
        {"flat", "10 0 R 12 0 R 14 0 R", {}},
        {"kids that hold no page",
         "99 0 R 10 0 R null 12 0 R 53 0 R 14 0 R 7 54 0 R",
         {{53, "<< /Note (no page) >>"}, {54, "<< /Length 0 >>\nstream\n\nendstream"}}},
        {"nodes counting more than they hold, an empty node last",
         "51 0 R 52 0 R",
         {{51, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 5 >>"},
          {52, "<< /Type /Pages /Parent 2 0 R /Kids [14 0 R 53 0 R] /Count 4 >>"},
          {53, "<< /Type /Pages /Parent 52 0 R /Kids [] /Count 2 >>"}}},
        {"a node listed twice",
         "51 0 R 51 0 R 14 0 R",
         {{51, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R 12 0 R] /Count 1 >>"}}},
        {"a kid that loops back to the root",
         "10 0 R 53 0 R 12 0 R 14 0 R",
         {{53, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"}}},
        {"no page", "null 53 0 R", {{53, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 3 >>"}}},
    };
    for (const auto& tree : trees) {
        for (const char* count : {"0", "-1", "1", "2", "3", "4", "9", "2.5", "1000", "/Many", ""}) {
            SCOPED_TRACE(std::string(tree.name) + ", Count " + count);
            PdfBuilder b;
            b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
            b.Obj(2, std::string("<< /Type /Pages /Kids [") + tree.kids + "]" +
                         (*count ? std::string(" /Count ") + count : "") + " >>");
            for (int mark = 1; mark <= 3; ++mark) b.Obj(8 + 2 * mark, PageBody(2, mark));
            for (const auto& [num, body] : tree.objs) b.Obj(num, body);
            auto doc = OpenPdf(b.Build());
            ExpectLastPagesAsStepped(*doc, std::max(doc->GetPageCount(), 5) + 2);
        }
    }
}

// A node listed many times over is counted once: its pages count again wherever it is listed,
// whatever the Counts say, and no search walks it again.
TEST(PageIteratorTest, SubtreesThatHoldFewerPagesThanTheyCountAreWalkedOnce)
{
    // Nodes 3 .. 2 + levels each list the next node twice and count a million pages; the last
    // holds page 44, which the kids of node 3 so hold 2^levels times; page 45 follows them.
    for (const int levels : {40, 10}) {
        SCOPED_TRACE(levels);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(2, "<< /Type /Pages /Kids [3 0 R 45 0 R] /Count 1000001 >>");
        for (int node = 3; node < 3 + levels; ++node) {
            const std::string next =
                std::to_string(node + 1 == 3 + levels ? 43 : node + 1) + " 0 R";
            b.Obj(node, "<< /Type /Pages /Kids [" + next + " " + next + "] /Count 1000000 >>");
        }
        b.Obj(43, "<< /Type /Pages /Kids [44 0 R] /Count 1 >>");
        b.Obj(44, PageBody(43, 1));
        b.Obj(45, PageBody(2, 2));
        auto doc = OpenPdf(b.Build());
        const std::int64_t held = std::int64_t{1} << levels;
        const auto start = std::chrono::steady_clock::now();
        for (int n : {1, 2, 3, 1000, 999999, 1000000, 1000001}) {
            SCOPED_TRACE(n);
            PageIterator it = doc->GetPageIterator(n);
            if (n <= held) {
                EXPECT_EQ(PageMark(it->GetMediaBox()), 1);
            } else {
                EXPECT_EQ(it, doc->PageEnd());
            }
        }
        // The page after the node comes after every page it holds.
        if (held < 1000000) {
            EXPECT_EQ(PageMark(doc->GetPageIterator(static_cast<int>(held) + 1)->GetMediaBox()), 2);
            EXPECT_EQ(doc->GetPageIterator(static_cast<int>(held) + 2), doc->PageEnd());
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0);
    }
}

// A flat tree found page by page looks at each kid once, also where the first kid is an empty
// node that its Count counts; an edit of the document makes the pages be counted again.
TEST(PageIteratorTest, FindingEveryPageOfALargeFlatTreeIsFast)
{
    const int n_pages = 20000;
    for (bool empty_first : {false, true}) {
        SCOPED_TRACE(empty_first);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids = empty_first ? "3 0 R " : "";
        b.Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>");
        for (int mark = 1; mark <= n_pages; ++mark) {
            kids += std::to_string(3 + mark) + " 0 R ";
            b.Obj(3 + mark, PageBody(2, mark));
        }
        const int count = n_pages + (empty_first ? 1 : 0);
        b.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
        auto doc = OpenPdf(b.Build());
        const auto start = std::chrono::steady_clock::now();
        for (int n = 1; n <= n_pages; ++n) {
            PageIterator it = doc->GetPageIterator(n);
            ASSERT_EQ(PageMark(it->GetMediaBox()), n);
        }
        EXPECT_EQ(doc->GetPageIterator(n_pages + 1), doc->PageEnd());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Counting the kids before each page anew takes minutes under the sanitizers.
        EXPECT_LT(seconds, 60.0);
        if (empty_first) continue;

        // The first kid becomes an empty node, the Count staying: page 2 is the third kid.
        mvn::SDF::Obj* empty = doc->GetSDFDoc()->CreateIndirectDict();
        empty->PutName("Type", "Pages");
        empty->PutArray("Kids");
        empty->PutNumber("Count", 0);
        doc->GetPages()->FindObj("Kids")->Replace(0, empty);
        EXPECT_EQ(PageMark(doc->GetPageIterator(1)->GetMediaBox()), 2);
        EXPECT_EQ(doc->GetPageIterator(n_pages), doc->PageEnd());
    }
}

// A flat tree of 100000 pages with a node after page 1000 that counts pages it does not hold
// (it leads only to an empty node): every page number names its own page, found in turn or
// alone, and the page past the last is not found.
TEST(PageIteratorTest, ALargeFlatTreeWithAnOverstatedNodeNumbersEveryPageOnce)
{
    const int n_pages = 100000;
    for (const char* node_count : {"1", "100"}) {
        SCOPED_TRACE(node_count);
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.Obj(3, std::string("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count ") + node_count +
                     " >>");
        b.Obj(4, "<< /Type /Pages /Parent 3 0 R /Kids [] /Count 0 >>");
        std::string kids;
        for (int mark = 1; mark <= n_pages; ++mark) {
            kids += std::to_string(4 + mark) + " 0 R ";
            if (mark == 1000) kids += "3 0 R ";
            b.Obj(4 + mark, PageBody(2, mark));
        }
        b.Obj(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n_pages) + " >>");
        auto doc = OpenPdf(b.Build());
        for (int n : {100000, 1001, 1002, 99999}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(PageMark(doc->GetPageIterator(n)->GetMediaBox()), n);
        }
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        for (PageIterator it = doc->PageBegin(), end = doc->PageEnd(); it != end; it.increment())
            ASSERT_EQ(PageMark(it->GetMediaBox()), ++n);
        EXPECT_EQ(n, n_pages);
        for (PageIterator it = doc->GetPageIterator(n_pages); it.GetPageNumber() > 1;) {
            it.decrement();
            ASSERT_EQ(PageMark(it->GetMediaBox()), --n);
        }
        EXPECT_EQ(doc->GetPageIterator(n_pages + 1), doc->PageEnd());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Two hundred thousand steps; finding each page by counting the pages before it anew
        // would take hours.
        EXPECT_LT(seconds, 120.0);
    }
}

TEST(PageIteratorTest, DecrementFromTheEndLandsOnTheLastCountedPage)
{
    auto doc = OpenPdf(FlatPdf(3, "3"));
    PageIterator it = doc->PageEnd();
    it.decrement();
    EXPECT_EQ(it.GetPageNumber(), 3);
    EXPECT_EQ(PageMark(it->GetMediaBox()), 3);
    it.decrement();
    it.decrement();
    EXPECT_EQ(it.GetPageNumber(), 1);
    ExpectError([&] { it.decrement(); }, "Invalid decrement operation", "false");
    EXPECT_EQ((*it).GetSDFObj(), nullptr);
    ExpectError([&] { it.decrement(); }, "Invalid decrement operation", "m_page.mp_leaf_node != 0");
    ExpectError([&] { it.increment(); }, "Invalid increment operation",
                "m_page.mp_leaf_node != 0 && m_page_number>0");

    // A count beyond the tree: decrementing the end position fails and leaves it the end.
    auto liar = OpenPdf(FlatPdf(3, "7"));
    PageIterator end = liar->PageEnd();
    ExpectError([&] { end.decrement(); }, "Invalid decrement operation");
    EXPECT_EQ(end, liar->PageEnd());
}

TEST(PageIteratorTest, EqualityAndDefaultIterators)
{
    auto doc = OpenPdf(FlatPdf(2, "2"));
    EXPECT_EQ(doc->PageEnd(), doc->PageEnd());
    EXPECT_EQ(doc->PageEnd(), doc->GetPageIterator(0));
    EXPECT_NE(doc->PageEnd(), PageIterator());
    EXPECT_EQ(PageIterator(), PageIterator());
    EXPECT_EQ(doc->GetPageIterator(2), doc->GetPageIterator(2));
    EXPECT_NE(doc->GetPageIterator(1), doc->GetPageIterator(2));
    PageIterator stepped = doc->PageBegin();
    stepped.increment();
    EXPECT_EQ(stepped, doc->GetPageIterator(2));
    PageIterator copy(stepped);
    EXPECT_EQ(copy, stepped);
    EXPECT_EQ(copy.GetStackDepth(), stepped.GetStackDepth());

    PageIterator none;
    EXPECT_EQ(none.GetPageNumber(), -1);
    EXPECT_EQ(none->GetSDFObj(), nullptr);
    ExpectError([&] { none.increment(); }, "Invalid increment operation");
    ExpectError([&] { none.decrement(); }, "Invalid decrement operation");
    PageIterator end = doc->PageEnd();
    ExpectError([&] { end.increment(); }, "Invalid increment operation");
    // Over no root: the end position with a null page.
    PageIterator rootless(nullptr, 1);
    EXPECT_EQ(rootless.GetPageNumber(), 0);
    EXPECT_EQ(rootless->GetSDFObj(), nullptr);
}

// A kid that is neither a page nor a node (a reference to no object, to a free one, to one at
// a wrong offset or to something other than a dictionary, null, a number, a stream) holds no
// page, as a node whose Kids is no array holds none: wherever it stands, in a node, first or
// last among the root's kids, or as every kid of a node, pages 1 to 5 are the five pages the
// tree holds, found by number or stepped to either way, and nothing is put in for it.
TEST(PageIteratorTest, KidsThatAreNeitherPagesNorNodesHoldNoPages)
{
    const struct {
        const char* name;
        const char* kid;
        std::function<void(PdfBuilder&)> make;
    } kinds[] = {
        {"missing", "99 0 R", [](PdfBuilder&) {}},  // past the table
        {"free", "40 0 R", [](PdfBuilder&) {}},     // a free entry within it
        {"reference to null", "40 0 R", [](PdfBuilder& b) { b.Obj(40, "null"); }},
        {"array", "40 0 R", [](PdfBuilder& b) { b.Obj(40, "[1 2 3]"); }},
        {"stream", "40 0 R",
         [](PdfBuilder& b) { b.Obj(40, "<< /Length 5 >>\nstream\nhello\nendstream"); }},
        {"at a wrong offset", "40 0 R", [](PdfBuilder& b) { b.BadOffset(40, 3); }},
        {"null", "null", [](PdfBuilder&) {}},
        {"number", "17", [](PdfBuilder&) {}},
    };
    // Pages 11, 12, 21, 22 and 23, marked 1 to 5; ODD stands for the kid.
    const struct {
        const char* name;
        const char* root;  // the root's kids
        std::vector<std::pair<int, const char*>> nodes;
    } places[] = {
        {"in a node",
         "10 0 R 20 0 R",
         {{10, "/Kids [11 0 R ODD 12 0 R] /Count 2"},
          {20, "/Kids [21 0 R 22 0 R 23 0 R] /Count 3"}}},
        {"first in the root", "ODD 11 0 R 12 0 R 21 0 R 22 0 R 23 0 R", {}},
        {"last in the root", "11 0 R 12 0 R 21 0 R 22 0 R 23 0 R ODD", {}},
        {"every kid of a node",
         "11 0 R 30 0 R 12 0 R 21 0 R 22 0 R 23 0 R",
         {{30, "/Kids [ODD ODD] /Count 2"}}},
    };
    auto with_kid = [](std::string text, const std::string& kid) {
        for (std::size_t at; (at = text.find("ODD")) != std::string::npos;)
            text.replace(at, 3, kid);
        return text;
    };
    const std::vector<int> all = {1, 2, 3, 4, 5};
    for (const auto& kind : kinds) {
        for (const auto& place : places) {
            SCOPED_TRACE(std::string(kind.name) + ", " + place.name);
            PdfBuilder b;
            b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
            b.Obj(2, "<< /Type /Pages /Kids [" + with_kid(place.root, kind.kid) + "] /Count 5 >>");
            for (const auto& [num, entries] : place.nodes)
                b.Obj(num, "<< /Type /Pages /Parent 2 0 R " + with_kid(entries, kind.kid) + " >>");
            const int pages[] = {11, 12, 21, 22, 23};
            for (int i = 0; i < 5; ++i) b.Obj(pages[i], PageBody(2, i + 1));
            kind.make(b);
            b.Obj(50, "<< >>");  // the table reaches past 40
            auto doc = OpenPdf(b.Build());
            const std::size_t size = doc->GetSDFDoc()->XRefSize();
            EXPECT_EQ(WalkForward(*doc), all);
            EXPECT_EQ(WalkBackward(*doc), all);
            for (int n = 1; n <= 5; ++n) {
                SCOPED_TRACE(n);
                PageIterator it = doc->GetPageIterator(n);
                ASSERT_EQ(it.GetPageNumber(), n);
                EXPECT_EQ(PageMark(it->GetMediaBox()), n);
            }
            EXPECT_EQ(doc->GetPageIterator(6), doc->PageEnd());
            EXPECT_EQ(doc->GetSDFDoc()->XRefSize(), size);
            EXPECT_FALSE(doc->GetSDFDoc()->IsModified());
            // Stepped both ways editing each page as it is met: the same pages.
            EXPECT_EQ(WalkForward(*doc, true), all);
            EXPECT_EQ(WalkBackwardFrom(doc->GetPageIterator(5), true), all);
        }
    }
}

// A kid that cannot be read (a page dictionary whose last key has no value) keeps its place
// among the pages: a blank Letter page whose Parent is the node stands in for it, found or
// stepped to, and the document is changed.
TEST(PageIteratorTest, AKidThatCannotBeReadKeepsItsPlaceAsABlankPage)
{
    for (bool by_stepping : {false, true}) {
        SCOPED_TRACE(by_stepping ? "stepping" : "finding");
        auto doc = OpenPdf(PdfBuilder()
                               .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                               .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
                               .Obj(3, PageBody(2, 1))
                               .Obj(4,
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 10] "
                                    "/Rotate >>")
                               .Obj(5, PageBody(2, 3))
                               .Build());
        PageIterator it = doc->GetPageIterator(by_stepping ? 1 : 2);
        if (by_stepping) it.increment();
        ASSERT_EQ(it.GetPageNumber(), 2);
        mvn::SDF::Obj* blank = it->GetSDFObj();
        EXPECT_TRUE(it->IsStandIn());
        EXPECT_TRUE(blank->FindObj("Parent")->IsSameObj(doc->GetPages()));
        EXPECT_EQ(it->GetMediaBox().x2, 612);
        EXPECT_EQ(it->GetMediaBox().y2, 792);
        EXPECT_TRUE(doc->GetPages()->FindObj("Kids")->GetAt(1)->IsSameObj(blank));
        EXPECT_TRUE(doc->GetSDFDoc()->IsModified());
        it.increment();
        EXPECT_EQ(PageMark(it->GetMediaBox()), 3);
        EXPECT_TRUE(doc->GetPageIterator(2)->GetSDFObj()->IsSameObj(blank));
    }
}

// Under a root written inside the catalog as well.
TEST(PageIteratorTest, AKidThatIsNoPageUnderADirectRootHoldsNoPage)
{
    auto doc =
        OpenPdf(PdfBuilder()
                    .Obj(1,
                         "<< /Type /Catalog /Pages << /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] "
                         "/Count 2 >> >>")
                    .Obj(3, PageBody(2, 1))
                    .Obj(5, PageBody(2, 2))
                    .Build());
    EXPECT_EQ(WalkForward(*doc), std::vector<int>({1, 2}));
    EXPECT_EQ(PageMark(doc->GetPageIterator(2)->GetMediaBox()), 2);
    EXPECT_FALSE(doc->GetSDFDoc()->IsModified());
}

// A node whose Kids is no array holds no pages, found or stepped to; nothing is put in for it.
TEST(PageIteratorTest, KidsThatAreNotAnArrayHoldNoPagesAndChangeNothing)
{
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
                           .Obj(3, PageBody(2, 1))
                           .Obj(4, "<< /Type /Pages /Parent 2 0 R /Kids << /A 1 >> >>")
                           .Build());
    const std::size_t size = doc->GetSDFDoc()->XRefSize();
    PageIterator it = doc->PageBegin();
    it.increment();
    EXPECT_EQ(it, doc->PageEnd());
    EXPECT_EQ(doc->GetPageIterator(2), doc->PageEnd());
    EXPECT_EQ(doc->GetSDFDoc()->XRefSize(), size);
    EXPECT_FALSE(doc->GetSDFDoc()->IsModified());
}

TEST(PageIteratorTest, KidsCyclesEndTheWalk)
{
    // Node 4 lists the root and itself among its kids; node 5 lists its grandparent.
    auto doc = OpenPdf(PdfBuilder()
                           .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 >>")
                           .Obj(3, PageBody(2, 1))
                           .Obj(4,
                                "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R 5 0 R] "
                                "/Count 3 >>")
                           .Obj(5, "<< /Type /Pages /Parent 4 0 R /Kids [6 0 R 4 0 R] /Count 2 >>")
                           .Obj(6, PageBody(5, 2))
                           .Obj(7, PageBody(2, 3))
                           .Build());
    EXPECT_EQ(WalkForward(*doc), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(WalkBackward(*doc), std::vector<int>({1, 2, 3}));
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        PageIterator it = doc->GetPageIterator(n);
        EXPECT_LE(it.GetStackDepth(), 3);
    }
}

TEST(PageIteratorTest, DeepChainsEndAtTheDepthBound)
{
    // Each node holds a page and the next node: page k sits at depth k.
    auto chain = [](int depth) {
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        for (int i = 0; i < depth; ++i) {
            const int node = 2 + 2 * i;
            const int page = node + 1;
            std::string next;
            if (i + 1 < depth) {
                next += ' ';
                next += std::to_string(node + 2);
                next += " 0 R";
            }
            b.Obj(node, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R" + next +
                            "] /Count " + std::to_string(depth - i) + " >>");
            b.Obj(page, "<< /Type /Page /Parent " + std::to_string(node) + " 0 R /MediaBox [0 0 " +
                            std::to_string(100 * (i + 1)) + " 10] >>");
        }
        return OpenPdf(b.Build());
    };
    auto shallow = chain(50);
    EXPECT_EQ(WalkForward(*shallow).size(), 50u);
    EXPECT_EQ(PageMark(shallow->GetPageIterator(50)->GetMediaBox()), 50);
    EXPECT_EQ(WalkBackward(*shallow).size(), 50u);

    const int depth = Page::kMaxTreeDepth + 20;
    auto deep = chain(depth);
    const std::size_t walked = WalkForward(*deep).size();
    EXPECT_GE(walked, static_cast<std::size_t>(Page::kMaxTreeDepth - 1));
    EXPECT_LT(walked, static_cast<std::size_t>(depth));
    EXPECT_EQ(deep->GetPageIterator(depth), deep->PageEnd());
}

TEST(PageIteratorTest, FindingEveryPageOfALargeTreeIsFast)
{
    // 20000 pages, ten per leaf node, 2000 leaf nodes under 200 nodes under the root.
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    int next = 3;
    std::string root_kids;
    int mark = 1;
    for (int i = 0; i < 200; ++i) {
        const int mid = next++;
        root_kids += std::to_string(mid) + " 0 R ";
        std::string mid_kids;
        for (int j = 0; j < 10; ++j) {
            const int leaf_node = next++;
            mid_kids += std::to_string(leaf_node) + " 0 R ";
            std::string kids;
            for (int k = 0; k < 10; ++k) {
                const int page = next++;
                kids += std::to_string(page) + " 0 R ";
                b.Obj(page, PageBody(leaf_node, mark++));
            }
            b.Obj(leaf_node, "<< /Type /Pages /Parent " + std::to_string(mid) + " 0 R /Kids [" +
                                 kids + "] /Count 10 >>");
        }
        b.Obj(mid, "<< /Type /Pages /Parent 2 0 R /Kids [" + mid_kids + "] /Count 100 >>");
    }
    b.Obj(2, "<< /Type /Pages /Kids [" + root_kids + "] /Count 20000 >>");
    auto doc = OpenPdf(b.Build());
    EXPECT_EQ(WalkForward(*doc).size(), 20000u);
    const auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= 20000; ++n) {
        PageIterator it = doc->GetPageIterator(n);
        ASSERT_EQ(PageMark(it->GetMediaBox()), n);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A search per page looks at no more than 220 kids; a search that counted the pages
    // before it one by one would take many minutes.
    EXPECT_LT(seconds, 60.0);
}

// Walking every page of a large tree both ways while editing each page as it is met (as a
// rewrite of every page's content does) looks at each kid a few times, where each step after an
// edit counted every page before the next anew.
TEST(PageIteratorTest, WalkingALargeTreeWhileEditingEachPageIsFast)
{
    const int n_pages = 20000;
    for (int fan_out : {0, 10}) {
        SCOPED_TRACE(fan_out);
        // Pages 3 .. n_pages + 2, flat under the root or ten to a node, the nodes ten to a
        // node above them.
        PdfBuilder b;
        b.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::vector<int> level;
        for (int mark = 1; mark <= n_pages; ++mark) level.push_back(2 + mark);
        int next = n_pages + 3;
        std::vector<int> parent(static_cast<std::size_t>(3 * n_pages), 2);
        for (int held = 1; fan_out != 0 && static_cast<int>(level.size()) > fan_out;
             held *= fan_out) {
            std::vector<int> above;
            for (std::size_t i = 0; i < level.size(); i += static_cast<std::size_t>(fan_out)) {
                const int node = next++;
                std::string kids;
                for (std::size_t k = i; k < i + static_cast<std::size_t>(fan_out); ++k) {
                    kids += std::to_string(level[k]) + " 0 R ";
                    parent[static_cast<std::size_t>(level[k])] = node;
                }
                b.Obj(node, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                std::to_string(held * fan_out) + " >>");
                above.push_back(node);
            }
            level = above;
        }
        std::string root_kids;
        for (int kid : level) root_kids += std::to_string(kid) + " 0 R ";
        b.Obj(2, "<< /Type /Pages /Kids [" + root_kids + "] /Count " + std::to_string(n_pages) +
                     " >>");
        for (int mark = 1; mark <= n_pages; ++mark)
            b.Obj(2 + mark, PageBody(parent[static_cast<std::size_t>(2 + mark)], mark));
        auto doc = OpenPdf(b.Build());
        std::vector<int> all(static_cast<std::size_t>(n_pages));
        for (int mark = 1; mark <= n_pages; ++mark) all[static_cast<std::size_t>(mark - 1)] = mark;

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WalkForward(*doc, true), all);
        EXPECT_EQ(WalkBackwardFrom(doc->GetPageIterator(n_pages), true), all);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Counting the pages before each page anew takes minutes under the sanitizers.
        EXPECT_LT(seconds, 60.0);
    }
}

}  // namespace

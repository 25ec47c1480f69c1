// Bookmarks: item entries, adding children with the Count upkeep up the tree, appending
// top-level items, the loop check of the first item, and the copy of items that lead to
// given pages.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "PDF/Action.h"
#include "PDF/Bookmark.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTestUtil.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "Support/Errors.h"

namespace {

using mvn::UString;
using mvn::PDF::Action;
using mvn::PDF::Bookmark;
using mvn::PDF::Destination;
using mvn::PDF::PDFDoc;
using mvn::SDF::Obj;
using mvn::test::PdfBuilder;

// Pages 3 and 4; the outline root 10 with `outline` entries; items from 11 on.
std::unique_ptr<PDFDoc> OutlineDoc(const std::string& outline,
                                   const std::vector<std::string>& items = {})
{
    // Object numbers are fixed here and the item strings refer to them: 1 is the catalog, 2 the
    // page tree, 3 and 4 the pages, 10 the outline root. Item strings must not reuse these
    // numbers.
    PdfBuilder b;
    b.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R >>")
        .Obj(4, "<< /Type /Page /Parent 2 0 R >>")
        .Obj(10, "<< /Type /Outlines " + outline + " >>");
    // The first string becomes object 11 and `items[i]` becomes 11 + i, so the references inside
    // the strings must be written for that numbering: in a list of four, the last item is "14 0
    // R".
    for (std::size_t i = 0; i < items.size(); ++i) b.Obj(11 + static_cast<int>(i), items[i]);
    return mvn::test::OpenPdf(b.Build());
}

// The tests compare this pointer with what `FindObj` returns for an entry holding a reference, so
// both have to resolve to the same object.
Obj* ObjNum(PDFDoc& doc, int num) { return doc.GetSDFDoc()->GetObj(num); }

// The item must have a Count, since the result of `FindObj` is used unchecked. Where a Count may
// be missing, the tests look at the pointer instead.
double CountOf(Obj* item) { return item->FindObj("Count")->GetNumber(); }

TEST(Bookmark, Entries)
{
    auto doc = OutlineDoc("", {"<< /Title (Chapter) /C [1 0.5 0] /F 3.7 /A << /S /URI >> "
                               "/Dest [3 0 R /Fit] >>",
                               "<< >>"});
    Bookmark full(ObjNum(*doc, 11));
    Bookmark empty(ObjNum(*doc, 12));
    EXPECT_EQ(full.GetTitle().ConvertToUtf8(), "Chapter");
    double r, g, b;
    full.GetColor(r, g, b);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 0.5);
    EXPECT_EQ(b, 0);
    // The fraction of the stored 3.7 is dropped; rounding would give 4.
    EXPECT_EQ(full.GetFlags(), 3);
    EXPECT_TRUE(full.GetAction()->IsArray());  // "Dest" before "A"
    EXPECT_EQ(empty.GetTitle().ConvertToUtf8(), "");
    empty.GetColor(r, g, b);
    // The three variables still hold 1, 0.5 and 0 from the first item, so a sum of 0 shows that a
    // missing C writes black instead of leaving the arguments alone.
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(empty.GetFlags(), 0);
    EXPECT_EQ(empty.GetAction(), nullptr);
    EXPECT_FALSE(empty.HasChildren());
    EXPECT_FALSE(empty.GetNext().IsValid());

    // Setting one kind of target removes the other.
    full.SetAction(doc->GetSDFDoc()->CreateIndirectDict());
    // A dictionary is stored under A and an array under Dest. Because Dest is read before A, one
    // left behind here would hide the new action.
    EXPECT_EQ(full.GetSDFObj()->FindObj("Dest"), nullptr);
    EXPECT_TRUE(full.GetAction()->IsDict());
    Obj* dest = doc->GetSDFDoc()->CreateIndirectArray();
    full.SetAction(dest);
    EXPECT_EQ(full.GetSDFObj()->FindObj("A"), nullptr);
    EXPECT_EQ(full.GetAction(), dest);

    empty.SetTitle(UString("Neu", UString::e_utf8_bytes));
    empty.SetColor(0, 0, 1);
    empty.SetFlags(2);
    EXPECT_EQ(empty.GetTitle().ConvertToUtf8(), "Neu");
    empty.GetColor(r, g, b);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(empty.GetFlags(), 2);

    // A bookmark without an object raises an error, unlike the empty dictionary above, whose
    // missing entries give defaults.
    mvn::test::ExpectError([] { Bookmark().GetFlags(); }, "Invalid Bookmark", "mp_obj");
    mvn::test::ExpectError([] { Bookmark().GetFirstChild(); }, "Invalid Bookmark");
}

TEST(Bookmark, AddChildUpdatesCountsUpTheTree)
{
    struct Case {
        const char* grandparent_count;  // "" for none
        const char* child;
        double parent_after, grandparent_after;  // grandparent: -99 when it has no Count
    };
    // The parent starts at Count 1. The amount added is the child's own Count when that is
    // positive and 1 otherwise, and the grandparent changes by the same amount. With a child Count
    // of 2 the parent goes 1 + 2 = 3 and the grandparent 3 + 2 = 5; with -5 they go to 2 and 4. A
    // negative ancestor moves away from zero, so -3 becomes -4 and stays negative.
    const Case cases[] = {
        {"/Count 3", "<< >>", 2, 4},           {"/Count -3", "<< >>", 2, -4}, {"", "<< >>", 2, -99},
        {"/Count 3", "<< /Count 2 >>", 3, 5},   // an open item adds its own Count
        {"/Count 3", "<< /Count -5 >>", 2, 4},  // a closed one adds 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        // Outline root 10 (Count 7) > 11 (grandparent) > 12 (parent, one child 13); 14 new.
        auto doc = OutlineDoc("/First 11 0 R /Last 11 0 R /Count 7",
                              {std::string("<< /Parent 10 0 R /First 12 0 R /Last 12 0 R ") +
                                   c.grandparent_count + " >>",
                               "<< /Parent 11 0 R /First 13 0 R /Last 13 0 R /Count 1 >>",
                               "<< /Parent 12 0 R >>", c.child});
        Bookmark parent(ObjNum(*doc, 12));
        parent.AddChild(Bookmark(ObjNum(*doc, 14)));
        Obj* added = ObjNum(*doc, 14);
        EXPECT_EQ(CountOf(ObjNum(*doc, 12)), c.parent_after);
        Obj* gp_count = ObjNum(*doc, 11)->FindObj("Count");
        // -99 marks the case without a Count on the grandparent: the walk must not create one
        // there.
        if (c.grandparent_after == -99) {
            EXPECT_EQ(gp_count, nullptr);
            EXPECT_EQ(CountOf(ObjNum(*doc, 10)), 7);  // the walk stopped below
        } else {
            EXPECT_EQ(gp_count->GetNumber(), c.grandparent_after);
        }
        // The parent already had child 13, so this is the append path. All four links have to
        // agree: Next of the former last child, Prev and Parent of the new one, and Last of the
        // parent.
        EXPECT_EQ(ObjNum(*doc, 13)->FindObj("Next"), added);
        EXPECT_EQ(added->FindObj("Prev"), ObjNum(*doc, 13));
        EXPECT_EQ(added->FindObj("Parent"), ObjNum(*doc, 12));
        EXPECT_EQ(ObjNum(*doc, 12)->FindObj("Last"), added);
    }
}

TEST(Bookmark, FirstChildAndErrors)
{
    auto doc = OutlineDoc("", {"<< >>", "<< >>", "<< >>"});
    Bookmark parent(ObjNum(*doc, 11));
    parent.AddChild(Bookmark(ObjNum(*doc, 12)));
    // The direct parent is given a Count when it has none, unlike the ancestor without one in the
    // test above.
    EXPECT_EQ(CountOf(ObjNum(*doc, 11)), 1);
    EXPECT_EQ(parent.GetFirstChild(), Bookmark(ObjNum(*doc, 12)));
    EXPECT_TRUE(parent.HasChildren());
    parent.AddChild(Bookmark(ObjNum(*doc, 13)));
    EXPECT_EQ(CountOf(ObjNum(*doc, 11)), 2);
    EXPECT_EQ(parent.GetFirstChild().GetNext(), Bookmark(ObjNum(*doc, 13)));

    // Item 12 got its links from the first `AddChild`. Were it accepted again behind 13, the chain
    // would run 12, 13, 12 and never end.
    mvn::test::ExpectError([&] { parent.AddChild(Bookmark(ObjNum(*doc, 12))); },
                           "Bookmark is linked to the bookmark tree", "itr == new_node->DictEnd()");
    // A dictionary put straight into the catalog is not an indirect object, so a child's Parent
    // entry could not refer to it. The parent is what gets refused here, as the child is a newly
    // created item.
    Bookmark direct(doc->GetRoot()->PutDict("Direct"));
    mvn::test::ExpectError([&] { direct.AddChild(Bookmark::Create(*doc->GetSDFDoc(), UString())); },
                           "Invalid Bookmark", "new_node && mp_obj && mp_obj->IsIndirect()");
    mvn::test::ExpectError([&] { parent.AddChild(Bookmark()); }, "Invalid Bookmark");
}

TEST(Bookmark, CountWalkEndsAtALoopOfParents)
{
    auto doc = OutlineDoc("", {"<< /Count 1 /Parent 12 0 R >>", "<< /Count 1 /Parent 11 0 R >>"});
    // The walk begins with the given item itself and then follows Parent. It must add to 11 and 12
    // once each, from 1 to 2, and stop on meeting 11 again; without that check it would go round
    // forever.
    Bookmark::UpdateCount(ObjNum(*doc, 11), 1);
    EXPECT_EQ(CountOf(ObjNum(*doc, 11)), 2);
    EXPECT_EQ(CountOf(ObjNum(*doc, 12)), 2);
}

TEST(Bookmark, RootItemsAndLoops)
{
    // Two items appended to a document without an outline.
    auto doc = mvn::test::OpenPdf(PdfBuilder()
                                      .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                                      .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                                      .Build());
    EXPECT_FALSE(doc->GetFirstBookmark().IsValid());
    Bookmark a = Bookmark::Create(*doc->GetSDFDoc(), UString("a", UString::e_utf8_bytes));
    Bookmark b = Bookmark::Create(*doc->GetSDFDoc(), UString("b", UString::e_utf8_bytes));
    // The first call has to make the outline root as well, since the catalog has no Outlines. The
    // second then appends behind `a`.
    doc->AddRootBookmark(a);
    doc->AddRootBookmark(b);
    Obj* outlines = doc->GetRoot()->FindObj("Outlines");
    EXPECT_EQ(outlines->FindObj("First"), a.GetSDFObj());
    EXPECT_EQ(outlines->FindObj("Last"), b.GetSDFObj());
    // Neither item has a Count of its own, so each adds 1.
    EXPECT_EQ(CountOf(outlines), 2);
    EXPECT_EQ(a.GetNext(), b);
    EXPECT_EQ(b.GetSDFObj()->FindObj("Prev"), a.GetSDFObj());
    EXPECT_EQ(b.GetSDFObj()->FindObj("Parent"), outlines);
    EXPECT_EQ(doc->GetFirstBookmark(), a);

    struct Case {
        const char* why;
        std::vector<std::string> items;
        bool found;
    };
    // A loop that can be reached from the first item makes the whole outline count as having no
    // first bookmark. In the ancestor case the way back is 11, Next 12, First 13, First 11, so the
    // check has to descend into the children of later siblings too. A Next that leads to the
    // number 5 simply ends the chain.
    const Case cases[] = {
        {"siblings",
         {"<< /Next 12 0 R >>", "<< /Next 13 0 R /First 14 0 R >>", "<< >>", "<< >>"},
         true},
        {"last points back at first", {"<< /Next 12 0 R >>", "<< /Next 11 0 R >>"}, false},
        {"child is an ancestor",
         {"<< /Next 12 0 R >>", "<< /First 13 0 R >>", "<< /First 11 0 R >>"},
         false},
        {"item is its own child", {"<< /First 11 0 R >>"}, false},
        {"chain ends at a non-dictionary", {"<< /Next 12 0 R >>", "5"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto looped = OutlineDoc("/First 11 0 R", c.items);
        EXPECT_EQ(looped->GetFirstBookmark().IsValid(), c.found);
    }
    // A deep outline is walked without recursion.
    std::vector<std::string> chain;
    // String i is object 11 + i and points to 12 + i, so the last of the loop, i = 19999, points
    // to 20011. The empty item pushed after the loop is that object and ends the chain.
    for (int i = 0; i < 20000; ++i)
        chain.push_back("<< /First " + std::to_string(12 + i) + " 0 R >>");
    chain.push_back("<< >>");
    EXPECT_TRUE(OutlineDoc("/First 11 0 R", chain)->GetFirstBookmark().IsValid());
}

// Whether an item is copied depends on its own target and on its descendants. Item 12 leads to
// page 4, which is not in the map, and has no children, so it is dropped and the copy's first
// child becomes 13. The last check starts from 12 itself: its sibling 13 does not save it, so
// siblings of the starting item play no part.
TEST(Bookmark, CopyForPages)
{
    // 11 (GoTo page 3) > [12 (Dest page 4), 13 (URI), 14 (Dest page 4) > 15 (Dest page 3)].
    auto doc = OutlineDoc(
        "/First 11 0 R",
        {"<< /Title (top) /C [1 0 0] /F 2 /A << /S /GoTo /D [3 0 R /Fit] >> /First 12 0 R >>",
         "<< /Title (four) /Dest [4 0 R /XYZ 1 2 3] /Next 13 0 R >>",
         "<< /Title (web) /A << /S /URI /URI (u) >> /Next 14 0 R >>",
         "<< /Title (holder) /Dest [4 0 R /Fit] /First 15 0 R >>",
         "<< /Title (three) /Dest [3 0 R /Fit] >>"});
    auto target = mvn::test::OpenPdf(PdfBuilder()
                                         .Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
                                         .Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>")
                                         .Build());
    mvn::SDF::SDFDoc& tdoc = *target->GetSDFDoc();
    // An empty dictionary is enough to stand for the copied page, because the test only compares
    // its address. Page 4 is left out of the map on purpose of the dropped destinations below.
    Obj* copy_of_3 = tdoc.CreateIndirectDict();
    std::map<Obj*, Obj*> map{{ObjNum(*doc, 3), copy_of_3}};
    Bookmark copy = Bookmark::CopyForPages(Bookmark(ObjNum(*doc, 11)), map, tdoc);
    ASSERT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.GetSDFObj()->GetDoc(), &tdoc);
    EXPECT_EQ(copy.GetTitle().ConvertToUtf8(), "top");
    EXPECT_EQ(copy.GetFlags(), 2);
    Action top(copy.GetAction());
    // The copied destination must point at the object the map gives for page 3, not at a second
    // copy of that page.
    EXPECT_EQ(top.GetDest().GetPage(), copy_of_3);
    // Children: web (URI, kept), holder (no page of the map, but its child leads to page 3).
    Bookmark web = copy.GetFirstChild();
    EXPECT_EQ(web.GetTitle().ConvertToUtf8(), "web");
    EXPECT_EQ(Action(web.GetAction()).GetType(), Action::e_URI);
    Bookmark holder = web.GetNext();
    EXPECT_EQ(holder.GetTitle().ConvertToUtf8(), "holder");
    // The destination on page 4 is removed, as that page has no counterpart in the target
    // document; the item stays only as the parent of its child.
    EXPECT_EQ(holder.GetAction(), nullptr);
    EXPECT_FALSE(holder.GetNext().IsValid());
    Bookmark three = holder.GetFirstChild();
    EXPECT_EQ(Action(three.GetAction()).GetDest().GetPage(), copy_of_3);
    // A child adds its own Count, not one more for itself.
    EXPECT_EQ(CountOf(copy.GetSDFObj()), 2);

    // Nothing leads to a mapped page: no copy.
    EXPECT_FALSE(Bookmark::CopyForPages(Bookmark(ObjNum(*doc, 12)), map, tdoc).IsValid());
}

}  // namespace

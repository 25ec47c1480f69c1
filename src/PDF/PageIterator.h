#pragma once
// mvn::PDF::PageIterator: finds pages in a Pages tree by number and walks them forward and
// backward.
//
// The iterator keeps the path from the root to the current page: one entry per level, telling
// at which index of the node's "Kids" array the path continues; the last entry's node is the
// current page's parent. Positions: on a page (number 1 and up), the end position (number 0,
// current page = the root) and the default position (number -1, no page).
//
// Page n is the n-th page met walking the kids of the tree in order, into every node: the
// "Count" of a node below the root is not taken, as it may say more or fewer pages than the
// node holds. The root's "Count" is the document's page count, which stepping does not pass.
// What each node holds is counted once as pages are looked for, and the document keeps it
// until it is edited, so that finding every page in turn, or any one, looks at each kid once.
// Once the document is edited, stepping goes on from the path over the kids as they are then.
//
// The walker tolerates damaged trees: a "Kids" element that is neither a page nor a node (a
// reference to no object or to a free one, null, a number, a stream), an empty node, a node
// whose "Kids" is no array, and a kid that leads back to a node it lies under (a cycle) hold no
// pages. An object the file holds but that cannot be read is replaced in the document by a new
// blank 612 x 792 page, which keeps its place among the pages.

#include <cstdint>
#include <vector>

#include "PDF/Page.h"

namespace mvn {
namespace SDF {
class DocImpl;
class Obj;
}  // namespace SDF

namespace PDF {

class PageIterator {
public:
    // One level of the path: the node and the index in its "Kids" where the path continues.
    struct PagePos {
        std::int32_t m_kid_idx;
        SDF::Obj* mp_node;
    };

    // The default position: no root, page number -1, no page.
    PageIterator() = default;
    // Positioned at page `page_number` of the tree under `root`, or at the end position when
    // the tree has no such page (or the root is null).
    PageIterator(SDF::Obj* root, int page_number);
    PageIterator(const PageIterator& other) { CopyFrom(other); }
    PageIterator& operator=(const PageIterator& other)
    {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    void CopyFrom(const PageIterator& other);

    // 1-based; 0 at the end position, -1 for a default-constructed iterator.
    int GetPageNumber() const { return m_page_number; }
    // The current page; at the end position the root itself.
    Page& operator*() { return m_page; }
    const Page& operator*() const { return m_page; }
    Page* operator->() { return &m_page; }
    const Page* operator->() const { return &m_page; }

    // Equal page numbers and the same current page object: every end position over one root
    // is equal to every other.
    bool operator==(const PageIterator& other) const;
    bool operator!=(const PageIterator& other) const { return !(*this == other); }

    // The number of levels of the path.
    int GetStackDepth() const { return static_cast<int>(m_page_pos.size()); }
    // The kid index of a level of the path; throws "Invalid index in Kids index stack." for a
    // level out of range.
    int GetKidsIndex(int stack_idx) const;
    // The node of a level of the path: the root at level 0, the current page's parent at the
    // last; throws as GetKidsIndex for a level out of range.
    SDF::Obj* GetNode(int stack_idx) const;

    // Moves to the next page, or to the end position after the last page the document counts
    // or the tree holds.
    void increment();
    // Moves to the previous page; from the end position to the last page the document counts.
    // Throws "Invalid decrement operation" before the first page, and from the end position
    // when the tree holds fewer pages than the document counts.
    void decrement();
    PageIterator& operator++()
    {
        increment();
        return *this;
    }
    PageIterator& operator--()
    {
        decrement();
        return *this;
    }

private:
    friend class PageTallyKeeper;

    // Fills the path for page `n` of the tree under `root` and returns the page; null (with an
    // empty path) when there is no such page.
    SDF::Obj* Find(SDF::Obj* root, int n);
    // The next and previous pages from the current path (which they update), walking the kids
    // as Find counts them; null when there is none.
    SDF::Obj* NextLeaf();
    SDF::Obj* PrevLeaf();
    // True when the walk goes into `kid`, a node met under the path: one with kids, not leading
    // back into the path, and not deeper than any real tree.
    bool Enters(SDF::Obj* kid) const;
    void SetEnd();
    // The page count of the current page's document.
    int DocPageCount() const;

    // Element `index` of the "Kids" array `kids` of `parent` when it is a dictionary (a page
    // or a node); null for any other element, which holds no page, and for an object the file
    // does not hold. An object the file holds but that cannot be read is replaced in the array
    // by a new blank page (612 x 792) whose "Parent" is `parent`, which keeps its place; the
    // new page is returned. When `edits` is the
    // document's edit count before the replacement, it is moved on to the count after it.
    // Throws when `kids` is no array or has no such element.
    static SDF::Obj* GetKidPage(std::size_t index, SDF::Obj* parent, SDF::Obj* kids,
                                std::uint64_t* edits = nullptr);

    std::vector<PagePos> m_page_pos;
    SDF::Obj* mp_root = nullptr;
    int m_page_number = -1;
    Page m_page;
};

// Keeps what searches learnt of a page tree across the insertion of one page. The insertion
// changes the "Kids" of the node the page goes into and, where a node grows too large and is
// split, of the nodes above it, besides nodes it makes; what every other node holds stays as it
// was. The keeper is made before the tree changes, with the iterator the page goes in by (on
// the page it goes before, or on the last page when it goes after it) and the node it goes
// into; Keep, once the page is in, has the document forget what the nodes from the root down
// to that node held (and those searches counted in part since) and keep the rest, so that
// inserting pages one after another counts again only the nodes on each one's path, where it
// counted every page before each one anew. The document forgets everything, as on any other
// edit, unless searches knew the whole tree as it was (for a page that goes after the last
// one, the keeper counts the kids after it), met no node twice in it (a kid leading back into
// the nodes above is no second meeting, unless the node it leads to splits), and the path
// leads from the root to the node through the kids as they are.
class PageTallyKeeper {
public:
    PageTallyKeeper(const PageIterator& where, SDF::Obj* root, SDF::Obj* parent, bool after_last);
    // To be called once the page is in, with no edit but the insertion's made since the
    // keeper, and with `root` the tree's root then (a new root leaves nothing kept).
    void Keep(SDF::Obj* root);
    // To be called before `node` splits (its later kids moving to a new node beside or below
    // it): a kid below them that leads back to it may no longer be reached through it, so that
    // it holds pages there; nothing is kept when searches met such a kid.
    void Splits(SDF::Obj* node);

private:
    // Null when there is nothing to keep.
    SDF::DocImpl* mp_impl = nullptr;
    std::uint64_t m_edits = 0;
    const SDF::Obj* mp_root = nullptr;
    std::vector<const SDF::Obj*> m_path;
};

// Keeps what searches learnt of the page tree under `root` over the edits made while it lives,
// which the caller knows to leave every node of the tree, and the kind of every kid (a page, a
// node or neither), as they were: objects made outside the tree (a reference the file makes to
// a free or missing object reads as null, which the new object does not fill), a page the tree
// lists exchanged for another page. On any other edit the document forgets what it learnt.
class PageTreeUnchanged {
public:
    // A null `root` keeps nothing.
    explicit PageTreeUnchanged(SDF::Obj* root);
    ~PageTreeUnchanged();
    PageTreeUnchanged(const PageTreeUnchanged&) = delete;
    PageTreeUnchanged& operator=(const PageTreeUnchanged&) = delete;

private:
    // Null outside a document.
    SDF::DocImpl* mp_impl = nullptr;
    std::uint64_t m_edits = 0;
    const SDF::Obj* mp_root = nullptr;
};

// True when searches of the tree under `root`, since the document was last edited, met `node`
// again where a kid lists it a second time (a node listed twice, whose pages count at each
// listing).
bool PageTreeMetAgain(SDF::Obj* root, SDF::Obj* node);

// True when `node` is a page (a leaf of the Pages tree): its "Type" is the name Page; or,
// without such a "Type" and without "Kids", it has "Contents" or "Resources".
bool IsPageLeaf(SDF::Obj* node);

}  // namespace PDF
}  // namespace mvn

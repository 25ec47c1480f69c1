#include "PDF/PageIterator.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTreeUtil.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

namespace {

// The size of a "Kids" array as a kid index can hold it.
std::int64_t KidsSize(SDF::Obj* kids)
{
    const std::size_t size = kids->Size();
    constexpr auto max = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int64_t>(size < max ? size : max);
}

}  // namespace

bool IsPageLeaf(SDF::Obj* node)
{
    SDF::Obj* type = node->FindObj("Type");
    if (type && type->IsName() && std::strcmp(type->GetName(), "Page") == 0) return true;
    if (node->FindObj("Kids")) return false;
    return node->FindObj("Contents") || node->FindObj("Resources");
}

PageIterator::PageIterator(SDF::Obj* root, int page_number) : mp_root(root)
{
    SDF::Obj* page = root ? Find(root, page_number) : nullptr;
    if (page) {
        m_page_number = page_number;
        m_page.Reset(page);
    } else {
        SetEnd();
    }
}

void PageIterator::CopyFrom(const PageIterator& other)
{
    m_page_pos = other.m_page_pos;
    mp_root = other.mp_root;
    m_page_number = other.m_page_number;
    m_page = other.m_page;
}

bool PageIterator::operator==(const PageIterator& other) const
{
    if (m_page_number != other.m_page_number) return false;
    SDF::Obj* a = m_page.GetSDFObj();
    SDF::Obj* b = other.m_page.GetSDFObj();
    return a == b || (a && b && a->IsSameObj(b));
}

int PageIterator::GetKidsIndex(int stack_idx) const
{
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(stack_idx>=0 && stack_idx<int(m_page_pos.size()),
               "mvn::PDF::PageIterator::GetKidsIndex", "Invalid index in Kids index stack.");
    // clang-format on
    return m_page_pos[static_cast<std::size_t>(stack_idx)].m_kid_idx;
}

SDF::Obj* PageIterator::GetNode(int stack_idx) const
{
    // clang-format off
    MVN_ASSERT(stack_idx>=0 && stack_idx<int(m_page_pos.size()),
               "mvn::PDF::PageIterator::GetNode", "Invalid index in Kids index stack.");
    // clang-format on
    return m_page_pos[static_cast<std::size_t>(stack_idx)].mp_node;
}

void PageIterator::SetEnd()
{
    m_page_pos.clear();
    m_page_number = 0;
    m_page.Reset(mp_root);
}

int PageIterator::DocPageCount() const
{
    SDF::Obj* page = m_page.GetSDFObj();
    if (SDF::SDFDoc* doc = page ? page->GetDoc() : nullptr) return PDFDoc::GetPageCount(*doc);
    // A tree outside any document counts by its own root.
    return detail::PageCountOf(mp_root);
}

SDF::Obj* PageIterator::GetKidPage(std::size_t index, SDF::Obj* parent, SDF::Obj* kids,
                                   std::uint64_t* edits)
{
    SDF::Obj* kid = nullptr;
    try {
        kid = kids->GetAt(index);
        if (!(kid->IsIndirect() && kid->IsFree()) && kid->IsDict()) return kid;
        return nullptr;
    } catch (...) {
        // A "Kids" that is not an array, or an index past its end, cannot be repaired.
        if (!kids->IsArray() || index >= kids->Size()) throw;
    }
    SDF::SDFDoc* doc = kids->GetDoc();
    MVN_ASSERT(doc != nullptr, "mvn::PDF::PageIterator::GetKidPage",
               "The Kids array does not belong to a document");
    SDF::DocImpl* impl = doc->GetImpl();
    // An object the file does not hold (no header of it where its row leads, nor where a
    // repair looked) holds no page, as a reference to no object does; one the file holds but
    // that cannot be read keeps its place.
    if (kid && kid->IsIndirect() && !impl->InputHolds(*static_cast<SDF::Indirect*>(kid)))
        return nullptr;
    const bool current = edits && *edits == impl->GetEditCount();
    SDF::Obj* page = PDFDoc::PageCreate(*doc, Rect(0, 0, 612, 792));
    // A direct parent (a Pages root written inside the catalog) cannot be referred to; the
    // new page then has no "Parent".
    if (parent->IsIndirect()) page->Put("Parent", parent);
    kids->Replace(index, page);
    impl->AddStandInPage(page->GetObjNum());
    if (current) *edits = impl->GetEditCount();
    return page;
}

namespace {

// Page counts past this are kept at it: a tree that lists a node many times over can hold
// more pages than a count can, and no page number reaches it.
constexpr std::int64_t kManyPages = std::int64_t{1} << 62;

// What a node of the tree holds, as far as its kids have been counted: the first `run` kids
// hold a page each; after them, `ends[i]` is the number of pages up to and including kid
// run + i.
struct NodeTally {
    std::int64_t run = 0;
    std::vector<std::int64_t> ends;
    // Every kid is counted.
    bool complete = false;
    // The kid after the counted ones is a node being counted.
    bool entered = false;

    std::int64_t Counted() const { return run + static_cast<std::int64_t>(ends.size()); }
    std::int64_t Pages() const { return ends.empty() ? run : ends.back(); }
    void Add(std::int64_t pages)
    {
        if (ends.empty() && pages == 1)
            ++run;
        else
            ends.push_back(pages < kManyPages - Pages() ? Pages() + pages : kManyPages);
    }
    // The counted kid that holds page `n` of the node (1 <= n <= Pages()), and the pages of
    // the kids before it.
    std::pair<std::int64_t, std::int64_t> KidOf(std::int64_t n) const
    {
        if (n <= run) return {n - 1, n - 1};
        const auto at = std::lower_bound(ends.begin(), ends.end(), n);
        const auto i = static_cast<std::size_t>(at - ends.begin());
        return {run + static_cast<std::int64_t>(i), i == 0 ? run : ends[i - 1]};
    }
};

// What the searches for pages of one tree learnt: the nodes counted, whole or in part. The
// nodes counted in part are the nodes from the root down to where the counting stopped, each
// the kid after the counted ones of the node above, so that counting goes on from there in the
// order of the pages, each node counted once however often it is listed. A kid that is one of
// them when it is met leads back into the nodes above it and holds no page there.
struct PageTally : SDF::DocImpl::PageTreeMemo {
    const SDF::Obj* root = nullptr;
    std::uint64_t edits = 0;
    std::unordered_map<const SDF::Obj*, NodeTally> nodes;
    // The nodes counted whole that were met again as the tree was counted (listed twice), so
    // that what they hold counts in other nodes than those above them. (A node leading back into
    // the nodes above holds no page there, whatever it holds, and is always met so: the node
    // listing it is listed once and reached through them.)
    std::unordered_set<const SDF::Obj*> met_again;
    // The whole tree was counted once, so that met_again holds every node listed twice.
    // Insertions of a page keep the tally but for the nodes they change, where none of them is
    // listed twice; a node counted again after one is met again there, not listed twice.
    bool settled = false;
    // The nodes that kids were found to lead back to.
    std::unordered_set<const SDF::Obj*> led_back_to;
    // Some node was met deeper than any real tree (holding no page there).
    bool cut_deep = false;
};

// The tally of the tree under `root` that the document of its kids keeps, made anew when the
// document was edited since or it keeps another tree's; `local` where there is no document.
PageTally& TallyOf(SDF::Obj* root, SDF::Obj* kids, PageTally& local)
{
    SDF::SDFDoc* doc = kids->GetDoc();
    if (!doc) return local;
    SDF::DocImpl* impl = doc->GetImpl();
    std::unique_ptr<SDF::DocImpl::PageTreeMemo>& memo = impl->GetPageTreeMemo();
    auto* tally = static_cast<PageTally*>(memo.get());
    if (!tally || tally->root != root->Resolve() || tally->edits != impl->GetEditCount()) {
        auto fresh = std::make_unique<PageTally>();
        fresh->root = root->Resolve();
        fresh->edits = impl->GetEditCount();
        tally = fresh.get();
        memo = std::move(fresh);
    }
    return *tally;
}

// True when the document of the tree under `root` keeps what searches learnt of that tree and
// was not edited since.
bool TallyHolds(SDF::Obj* root)
{
    SDF::SDFDoc* doc = root->GetDoc();
    if (!doc) return false;
    SDF::DocImpl* impl = doc->GetImpl();
    const auto* tally = static_cast<const PageTally*>(impl->GetPageTreeMemo().get());
    return tally && tally->root == root->Resolve() && tally->edits == impl->GetEditCount();
}

}  // namespace

SDF::Obj* PageIterator::Find(SDF::Obj* root, int n)
{
    m_page_pos.clear();
    if (n < 1) return nullptr;

    SDF::Obj* kids = root->FindObj("Kids");
    if (!kids) {
        // A Pages root that is itself the one page of the document.
        SDF::Obj* type = root->FindObj("Type");
        if (!type || std::strcmp(type->GetName(), "Page") != 0)
            MVN_ASSERT(false, "mvn::PDF::PageIterator::Find", "Page root is not valid.");
        return n == 1 ? root : nullptr;
    }
    if (!kids->IsArray()) return nullptr;

    // Page n is the n-th page met walking the kids in order, into every node, the "Count" of
    // a node below the root left aside: it may say more or fewer pages than the node holds.
    // What the nodes hold is counted as the search goes and kept by the document, so that
    // every kid is looked at once however many pages are looked for, in any order.
    PageTally local;
    PageTally& tally = TallyOf(root, kids, local);
    SDF::DocImpl* impl = kids->GetDoc() ? kids->GetDoc()->GetImpl() : nullptr;
    // The blank pages that stand in for kids that cannot be read change the document but not
    // what the tally knows of it.
    std::uint64_t* edits = impl && &tally != &local ? &tally.edits : nullptr;
    auto kid_at = [&](std::int64_t index, SDF::Obj* node, SDF::Obj* node_kids) {
        return GetKidPage(static_cast<std::size_t>(index), node, node_kids, edits);
    };

    SDF::Obj* node = root;
    NodeTally* at = &tally.nodes[root->Resolve()];
    std::int64_t want = n;
    for (;;) {
        // Down through what was counted: the kid that holds page `want` of the node.
        if (want <= at->Pages()) {
            const auto [index, before] = at->KidOf(want);
            SDF::Obj* kid = kid_at(index, node, kids);
            if (!kid) break;
            m_page_pos.push_back({static_cast<std::int32_t>(index), node});
            if (IsPageLeaf(kid)) return kid;
            want -= before;
            node = kid;
            kids = kid->FindObj("Kids");
            at = &tally.nodes[kid->Resolve()];
            continue;
        }
        if (at->complete) break;
        want -= at->Pages();
        if (at->entered) {
            // The node below where the counting stopped.
            const std::int64_t index = at->Counted();
            SDF::Obj* kid = kid_at(index, node, kids);
            if (!kid) break;
            m_page_pos.push_back({static_cast<std::int32_t>(index), node});
            node = kid;
            kids = kid->FindObj("Kids");
            at = &tally.nodes[kid->Resolve()];
            continue;
        }

        // Counting on, kid by kid, until page `want` of those not counted yet.
        for (;;) {
            const std::int64_t index = at->Counted();
            if (index >= KidsSize(kids)) {
                at->complete = true;
                if (m_page_pos.empty()) {
                    tally.settled = true;
                    break;
                }
                const std::int64_t held = at->Pages();
                node = m_page_pos.back().mp_node;
                m_page_pos.pop_back();
                kids = node->FindObj("Kids");
                at = &tally.nodes[node->Resolve()];
                at->entered = false;
                at->Add(held);
                continue;
            }
            SDF::Obj* kid = kid_at(index, node, kids);
            if (!kid) {
                // Neither a page nor a node: it holds no page.
                at->Add(0);
                continue;
            }
            if (IsPageLeaf(kid)) {
                at->Add(1);
                if (--want == 0) {
                    m_page_pos.push_back({static_cast<std::int32_t>(index), node});
                    return kid;
                }
                continue;
            }
            SDF::Obj* kid_kids = kid->FindObj("Kids");
            const auto known = tally.nodes.find(kid->Resolve());
            if (known != tally.nodes.end() && known->second.complete) {
                if (!tally.settled) tally.met_again.insert(known->first);
                // A node counted before (listed again): its pages count again here.
                const std::int64_t held = known->second.Pages();
                at->Add(held);
                if (held < want) {
                    want -= held;
                    continue;
                }
                m_page_pos.push_back({static_cast<std::int32_t>(index), node});
                node = kid;
                kids = kid_kids;
                at = &known->second;
                break;
            }
            // A node being counted leads back into the nodes above; an empty node, one whose
            // kids are no array and one deeper than any real tree hold no page.
            if (known != tally.nodes.end()) tally.led_back_to.insert(known->first);
            const bool too_deep = m_page_pos.size() + 1 >= Page::kMaxTreeDepth;
            if (known != tally.nodes.end() || !kid_kids || !kid_kids->IsArray() ||
                kid_kids->Size() == 0 || too_deep) {
                tally.cut_deep = tally.cut_deep || too_deep;
                at->Add(0);
                continue;
            }
            at->entered = true;
            m_page_pos.push_back({static_cast<std::int32_t>(index), node});
            node = kid;
            kids = kid_kids;
            at = &tally.nodes[kid->Resolve()];
        }
        if (at->complete && m_page_pos.empty()) break;
    }
    m_page_pos.clear();
    return nullptr;
}

bool PageIterator::Enters(SDF::Obj* kid) const
{
    SDF::Obj* kids = kid->FindObj("Kids");
    if (!kids || !kids->IsArray() || kids->Size() == 0 || m_page_pos.size() >= Page::kMaxTreeDepth)
        return false;
    const SDF::Obj* node = kid->Resolve();
    for (const PagePos& pos : m_page_pos)
        if (pos.mp_node->Resolve() == node) return false;
    return true;
}

SDF::Obj* PageIterator::NextLeaf()
{
    for (;;) {
        PagePos& top = m_page_pos.back();
        SDF::Obj* kids = top.mp_node->FindObj("Kids");
        const std::int64_t size = kids && kids->IsArray() ? KidsSize(kids) : 0;
        if (top.m_kid_idx + std::int64_t{1} >= size) {
            if (m_page_pos.size() < 2) return nullptr;
            m_page_pos.pop_back();
            continue;
        }
        ++top.m_kid_idx;
        SDF::Obj* kid = GetKidPage(static_cast<std::size_t>(top.m_kid_idx), top.mp_node, kids);
        if (!kid) continue;
        if (IsPageLeaf(kid)) return kid;
        if (Enters(kid)) m_page_pos.push_back({-1, kid});
    }
}

SDF::Obj* PageIterator::PrevLeaf()
{
    for (;;) {
        PagePos& top = m_page_pos.back();
        SDF::Obj* kids = top.mp_node->FindObj("Kids");
        const std::int64_t size = kids && kids->IsArray() ? KidsSize(kids) : 0;
        if (top.m_kid_idx > size) top.m_kid_idx = static_cast<std::int32_t>(size);
        if (top.m_kid_idx < 1) {
            if (m_page_pos.size() < 2) return nullptr;
            m_page_pos.pop_back();
            continue;
        }
        --top.m_kid_idx;
        SDF::Obj* kid = GetKidPage(static_cast<std::size_t>(top.m_kid_idx), top.mp_node, kids);
        if (!kid) continue;
        if (IsPageLeaf(kid)) return kid;
        if (Enters(kid)) {
            const std::int64_t kid_size = KidsSize(kid->FindObj("Kids"));
            m_page_pos.push_back({static_cast<std::int32_t>(kid_size), kid});
        }
    }
}

PageTallyKeeper::PageTallyKeeper(const PageIterator& where, SDF::Obj* root, SDF::Obj* parent,
                                 bool after_last)
{
    SDF::SDFDoc* doc = root->GetDoc();
    if (!doc || !TallyHolds(root)) return;
    SDF::DocImpl* impl = doc->GetImpl();
    const std::vector<PageIterator::PagePos>& path = where.m_page_pos;
    if (path.empty()) {
        // The first page of an empty tree goes into the root.
        if (parent->Resolve() != root->Resolve()) return;
        m_path.push_back(root->Resolve());
    } else {
        if (path.front().mp_node->Resolve() != root->Resolve() ||
            path.back().mp_node->Resolve() != parent->Resolve())
            return;
        for (std::size_t i = 0; i < path.size(); ++i) {
            SDF::Obj* node = path[i].mp_node;
            // A direct node may be copied and deleted by a change above it.
            if (!node->IsIndirect()) return;
            SDF::Obj* kids = node->FindObj("Kids");
            const std::int64_t index = path[i].m_kid_idx;
            if (!kids || !kids->IsArray() || index < 0 || index >= KidsSize(kids)) return;
            SDF::Obj* next = i + 1 < path.size() ? path[i + 1].mp_node : where->GetSDFObj();
            SDF::Obj* kid = PageIterator::GetKidPage(static_cast<std::size_t>(index), node, kids);
            if (!next || !kid || kid->Resolve() != next->Resolve()) return;
            m_path.push_back(node->Resolve());
        }
    }
    // What the nodes off the path hold is kept only once every node is counted: a node met
    // after the change is then known to be met where it was before. After the last page, what
    // is left to count is the kids after it in the nodes above it; elsewhere the rest of the
    // tree may be far more than the searches after the insertion would count.
    if (after_last) PageIterator(root, std::numeric_limits<int>::max());
    const auto* tally = static_cast<const PageTally*>(impl->GetPageTreeMemo().get());
    // (A kid moved below a new node is met one level deeper.)
    if (!tally->settled || tally->cut_deep) return;
    // A node listed twice that gains a page holds it at each listing, where the nodes above
    // the others would keep their counts. In a tree that also leads back into nodes above, what
    // a node holds depends on which nodes are above it where it is first met, which the
    // insertion may change.
    // Nor is it kept where the root's Count is short of the pages the tree holds: a push after
    // the last page it counts looks for nodes listed twice among the pages up to there, which
    // the tally, having counted the whole tree, does not tell.
    if (!tally->met_again.empty()) {
        if (!tally->led_back_to.empty()) return;
        for (const SDF::Obj* node : m_path)
            if (tally->met_again.count(node) != 0) return;
        const auto whole = tally->nodes.find(root->Resolve());
        if (whole == tally->nodes.end() || !whole->second.complete ||
            detail::PageCountOf(root) < whole->second.Pages())
            return;
    }
    // The nodes counted in part since (from the root down to where the last search stopped)
    // are counted again too: left below a node counted again, one of them would be met as a kid
    // leading back into the nodes above, holding no page.
    std::vector<const SDF::Obj*> in_part;
    for (SDF::Obj* node = root->Resolve();;) {
        const auto known = tally->nodes.find(node);
        if (known == tally->nodes.end() || known->second.complete ||
            std::find(in_part.begin(), in_part.end(), node) != in_part.end())
            break;
        in_part.push_back(node);
        SDF::Obj* kids = node->FindObj("Kids");
        const std::int64_t index = known->second.Counted();
        if (!kids || !kids->IsArray() || index >= KidsSize(kids)) break;
        SDF::Obj* kid = PageIterator::GetKidPage(static_cast<std::size_t>(index), node, kids);
        if (!kid || IsPageLeaf(kid)) break;
        node = kid->Resolve();
    }
    m_path.insert(m_path.end(), in_part.begin(), in_part.end());
    mp_impl = impl;
    m_edits = impl->GetEditCount();
    mp_root = root->Resolve();
}

void PageTallyKeeper::Keep(SDF::Obj* root)
{
    if (!mp_impl || root->Resolve() != mp_root) return;
    auto* tally = static_cast<PageTally*>(mp_impl->GetPageTreeMemo().get());
    // A search since the keeper was made learnt the tree anew.
    if (!tally || tally->root != mp_root || tally->edits != m_edits) return;
    for (const SDF::Obj* node : m_path) tally->nodes.erase(node);
    tally->edits = mp_impl->GetEditCount();
}

void PageTallyKeeper::Splits(SDF::Obj* node)
{
    if (!mp_impl) return;
    const auto* tally = static_cast<const PageTally*>(mp_impl->GetPageTreeMemo().get());
    if (tally && tally->led_back_to.count(node->Resolve()) != 0) mp_impl = nullptr;
}

bool PageTreeMetAgain(SDF::Obj* root, SDF::Obj* node)
{
    if (!root || !TallyHolds(root)) return false;
    const auto* tally =
        static_cast<const PageTally*>(root->GetDoc()->GetImpl()->GetPageTreeMemo().get());
    return tally->met_again.count(node->Resolve()) != 0;
}

PageTreeUnchanged::PageTreeUnchanged(SDF::Obj* root)
{
    SDF::SDFDoc* doc = root ? root->GetDoc() : nullptr;
    if (!doc) return;
    mp_impl = doc->GetImpl();
    m_edits = mp_impl->GetEditCount();
    mp_root = root->Resolve();
}

PageTreeUnchanged::~PageTreeUnchanged()
{
    if (!mp_impl) return;
    // A tally current when the edits began, or learnt since (every edit since is one of these).
    auto* tally = static_cast<PageTally*>(mp_impl->GetPageTreeMemo().get());
    if (tally && tally->root == mp_root && tally->edits >= m_edits)
        tally->edits = mp_impl->GetEditCount();
}

void PageIterator::increment()
{
    // The condition text is part of the message.
    // clang-format off
    MVN_ASSERT(m_page.mp_leaf_node != 0 && m_page_number>0, "mvn::PDF::PageIterator::increment",
               "Invalid increment operation");
    // clang-format on
    if (m_page_pos.empty()) {
        // The root is the one page.
        SetEnd();
        return;
    }
    // Stepping finds the next page by its number while the document keeps the tree's tally;
    // once the document is edited (a page's content rewritten as the pages are walked), it
    // steps over the kids from the path instead of counting every page before the next anew.
    SDF::Obj* next = nullptr;
    if (m_page_number < DocPageCount())
        next = TallyHolds(mp_root) ? Find(mp_root, m_page_number + 1) : NextLeaf();
    if (next) {
        m_page.Reset(next);
        ++m_page_number;
    } else {
        // No more leaves, or the document counts no more pages.
        SetEnd();
    }
}

void PageIterator::decrement()
{
    MVN_ASSERT(m_page.mp_leaf_node != 0, "mvn::PDF::PageIterator::decrement",
               "Invalid decrement operation");
    if (m_page_number == 0) {
        const int count = DocPageCount();
        SDF::Obj* page = Find(mp_root, count);
        if (!page) {
            // The tree has no page of that number: stay at the end position.
            SetEnd();
            MVN_ASSERT(false, "mvn::PDF::PageIterator::decrement", "Invalid decrement operation");
        }
        m_page_number = count;
        m_page.Reset(page);
        return;
    }
    SDF::Obj* prev = nullptr;
    if (m_page_number > 1)
        prev = TallyHolds(mp_root) ? Find(mp_root, m_page_number - 1) : PrevLeaf();
    m_page.Reset(prev);
    if (!prev)
        MVN_ASSERT(false, "mvn::PDF::PageIterator::decrement", "Invalid decrement operation");
    --m_page_number;
}

}  // namespace PDF
}  // namespace mvn

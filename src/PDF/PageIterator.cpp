#include "PDF/PageIterator.h"

#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageTreeUtil.h"
#include "SDF/DocImpl.h"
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

bool SameNode(SDF::Obj* a, SDF::Obj* b) { return a == b || a->Resolve() == b->Resolve(); }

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

void PageIterator::SetEnd()
{
    m_page_pos.clear();
    m_page_number = 0;
    m_page.Reset(mp_root);
}

bool PageIterator::OnPath(SDF::Obj* node) const
{
    for (const PagePos& pos : m_page_pos)
        if (SameNode(pos.mp_node, node)) return true;
    return false;
}

int PageIterator::DocPageCount() const
{
    SDF::Obj* page = m_page.GetSDFObj();
    if (SDF::SDFDoc* doc = page ? page->GetDoc() : nullptr) return PDFDoc::GetPageCount(*doc);
    // A tree outside any document counts by its own root.
    return detail::PageCountOf(mp_root);
}

SDF::Obj* PageIterator::GetKidPage(std::size_t index, SDF::Obj* parent, SDF::Obj* kids)
{
    try {
        SDF::Obj* kid = kids->GetAt(index);
        if (!(kid->IsIndirect() && kid->IsFree()) && kid->IsDict()) return kid;
    } catch (...) {
        // An element that cannot be read is replaced like a missing one; a "Kids" that is
        // not an array, or an index past its end, cannot be repaired.
        if (!kids->IsArray() || index >= kids->Size()) throw;
    }
    SDF::SDFDoc* doc = kids->GetDoc();
    MVN_ASSERT(doc != nullptr, "mvn::PDF::PageIterator::GetKidPage",
               "The Kids array does not belong to a document");
    SDF::Obj* page = PDFDoc::PageCreate(*doc, Rect(0, 0, 612, 792));
    // A direct parent (a Pages root written inside the catalog) cannot be referred to; the
    // new page then has no "Parent".
    if (parent->IsIndirect()) page->Put("Parent", parent);
    kids->Replace(index, page);
    doc->GetImpl()->AddStandInPage(page->GetObjNum());
    return page;
}

namespace {

// The document of a page tree's kids, which keeps what page searches learn of them; null for
// kids outside any document.
SDF::DocImpl* MemoHolder(SDF::Obj* kids)
{
    SDF::SDFDoc* doc = kids->GetDoc();
    return doc ? doc->GetImpl() : nullptr;
}

}  // namespace

std::int64_t PageIterator::LeadingPageKids(SDF::Obj* root, SDF::Obj* kids, std::int64_t wanted)
{
    // The document keeps the count found, so that finding every page of a flat tree in turn
    // looks at each kid once.
    SDF::DocImpl* impl = MemoHolder(kids);
    SDF::DocImpl::PageKidsMemo memo =
        impl ? impl->GetPageKidsMemo(kids) : SDF::DocImpl::PageKidsMemo{};
    auto known = static_cast<std::int64_t>(memo.leading_pages);
    if (known >= wanted) return known;
    while (known < wanted && IsPageLeaf(GetKidPage(static_cast<std::size_t>(known), root, kids)))
        ++known;
    memo.leading_pages = static_cast<std::size_t>(known);
    if (impl) impl->SetPageKidsMemo(memo);
    return known;
}

SDF::Obj* PageIterator::Find(SDF::Obj* root, int n)
{
    m_page_pos.clear();
    if (n == 0) return nullptr;

    SDF::Obj* kids = root->FindObj("Kids");
    if (!kids) {
        // A Pages root that is itself the one page of the document.
        SDF::Obj* type = root->FindObj("Type");
        if (!type || std::strcmp(type->GetName(), "Page") != 0)
            MVN_ASSERT(false, "mvn::PDF::PageIterator::Find", "Page root is not valid.");
        return n == 1 ? root : nullptr;
    }

    std::int64_t size = KidsSize(kids);
    // A flat tree whose "Count" matches its kids: page n is kid n - 1 when the kids up to it are
    // all pages. A kid that is a node (an empty one, which the Count may still count) leaves
    // the pages to be counted kid by kid.
    SDF::Obj* count = root->FindObj("Count");
    if (count && count->IsNumber() && Common::TruncToInt32(count->GetNumber()) == size) {
        if (size < n) return nullptr;
        if (n >= 1 && LeadingPageKids(root, kids, n) >= n) {
            m_page_pos.push_back({n - 1, root});
            return GetKidPage(static_cast<std::size_t>(n - 1), root, kids);
        }
    }

    // Descent: pages are counted kid by kid; a subtree whose "Count" ends before page n is
    // skipped whole. A subtree entered by its "Count" that holds fewer pages (it counts a node
    // that leads back into the path, or one that holds none) counts for the pages found in it,
    // and the count goes on after it; met again, it counts for those pages without a new walk,
    // unless page n is among them.
    SDF::Obj* node = root;
    std::int64_t found = 0;
    std::int64_t i = 0;
    std::vector<std::int64_t> found_before;
    std::map<SDF::Obj*, std::int64_t> walked;
    // A search for a page past the one the last search of these kids found goes on from where
    // that one was. It is kept up to the first kid of the root that was entered and did not
    // hold the page: the kids before count alike for every later page.
    SDF::DocImpl* impl = MemoHolder(kids);
    SDF::DocImpl::PageKidsMemo memo =
        impl ? impl->GetPageKidsMemo(kids) : SDF::DocImpl::PageKidsMemo{};
    if (memo.pages_before < n && static_cast<std::int64_t>(memo.resume_index) < size) {
        i = static_cast<std::int64_t>(memo.resume_index);
        found = memo.pages_before;
    }
    bool resumable = true;
    auto keep = [&] {
        if (impl) impl->SetPageKidsMemo(memo);
    };
    for (;;) {
        if (m_page_pos.empty() && resumable && i < size) {
            memo.resume_index = static_cast<std::size_t>(i);
            memo.pages_before = found;
        }
        if (i >= size) {
            if (m_page_pos.empty()) break;
            walked[node->Resolve()] = found - found_before.back();
            found_before.pop_back();
            resumable = resumable && m_page_pos.size() > 1;
            node = m_page_pos.back().mp_node;
            i = m_page_pos.back().m_kid_idx + std::int64_t{1};
            m_page_pos.pop_back();
            kids = node->FindObj("Kids");
            size = KidsSize(kids);
            continue;
        }
        SDF::Obj* kid = GetKidPage(static_cast<std::size_t>(i), node, kids);
        if (IsPageLeaf(kid)) {
            if (++found == n) {
                m_page_pos.push_back({static_cast<std::int32_t>(i), node});
                keep();
                return kid;
            }
        } else if (auto pages = walked.find(kid->Resolve());
                   pages != walked.end() && found + pages->second < n) {
            found += pages->second;
            resumable = false;
        } else {
            SDF::Obj* kid_count = kid->FindObj("Count");
            SDF::Obj* kid_kids = kid->FindObj("Kids");
            // A kid that leads back to a node of the path, or a tree deeper than any real one,
            // counts for no pages; so does an empty node, whatever its "Count" says.
            if (kid_count && kid_kids && kid_count->IsNumber() && kid_kids->IsArray() &&
                kid_kids->Size() != 0 && m_page_pos.size() + 1 < Page::kMaxTreeDepth &&
                !SameNode(kid, node) && !OnPath(kid)) {
                const std::int64_t t = Common::TruncToInt32(kid_count->GetNumber()) + found;
                if (t >= n) {
                    m_page_pos.push_back({static_cast<std::int32_t>(i), node});
                    found_before.push_back(found);
                    node = kid;
                    kids = kid_kids;
                    size = KidsSize(kids);
                    i = 0;
                    continue;
                }
                found = t;
            }
        }
        ++i;
    }
    keep();
    m_page_pos.clear();
    return nullptr;
}

SDF::Obj* PageIterator::NextLeaf()
{
    for (;;) {
        PagePos* top = &m_page_pos.back();
        SDF::Obj* kids = top->mp_node->Get("Kids").Value();
        while (top->m_kid_idx + std::int64_t{1} >= KidsSize(kids)) {
            if (m_page_pos.size() < 2) return nullptr;
            m_page_pos.pop_back();
            top = &m_page_pos.back();
            kids = top->mp_node->Get("Kids").Value();
        }
        ++top->m_kid_idx;
        SDF::Obj* kid = GetKidPage(static_cast<std::size_t>(top->m_kid_idx), top->mp_node, kids);
        for (;;) {
            if (IsPageLeaf(kid)) return kid;
            SDF::Obj* kid_kids = kid->Get("Kids").Value();
            // An empty node, one that leads back into the path, or one deeper than any real
            // tree: go on after it.
            if (kid_kids->Size() == 0 || OnPath(kid) || m_page_pos.size() >= Page::kMaxTreeDepth)
                break;
            m_page_pos.push_back({0, kid});
            kid = GetKidPage(0, kid, kid_kids);
        }
    }
}

SDF::Obj* PageIterator::PrevLeaf()
{
    for (;;) {
        PagePos* top = &m_page_pos.back();
        while (top->m_kid_idx - 1 < 0) {
            if (m_page_pos.size() < 2) return nullptr;
            m_page_pos.pop_back();
            top = &m_page_pos.back();
        }
        --top->m_kid_idx;
        SDF::Obj* kids = top->mp_node->Get("Kids").Value();
        SDF::Obj* kid = GetKidPage(static_cast<std::size_t>(top->m_kid_idx), top->mp_node, kids);
        for (;;) {
            if (IsPageLeaf(kid)) return kid;
            SDF::Obj* kid_kids = kid->Get("Kids").Value();
            const std::int64_t size = KidsSize(kid_kids);
            if (size == 0 || OnPath(kid) || m_page_pos.size() >= Page::kMaxTreeDepth) break;
            m_page_pos.push_back({static_cast<std::int32_t>(size - 1), kid});
            kid = GetKidPage(static_cast<std::size_t>(size - 1), kid, kid_kids);
        }
    }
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
    SDF::Obj* next = NextLeaf();
    if (next && m_page_number < DocPageCount()) {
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
    SDF::Obj* prev = m_page_pos.empty() ? nullptr : PrevLeaf();
    m_page.Reset(prev);
    if (!prev)
        MVN_ASSERT(false, "mvn::PDF::PageIterator::decrement", "Invalid decrement operation");
    --m_page_number;
}

}  // namespace PDF
}  // namespace mvn

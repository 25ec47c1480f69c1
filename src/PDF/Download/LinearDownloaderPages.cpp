// The linearized downloader's placeholders: the placeholder catalog and pages a document shows
// while it downloads, their exchange for the real objects, and the end of the download.

#include <cstring>
#include <set>
#include <utility>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Download/DownloadObserver.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {
namespace Download {

namespace {

constexpr const char* kDummyKey = "MorvaneDummy";

// The page dictionaries of the tree under `node`, in order; nodes met twice and levels deeper
// than a page tree may be are skipped.
void CollectPages(SDF::Obj* node, std::vector<SDF::Obj*>& pages, std::set<SDF::Obj*>& seen,
                  int depth)
{
    if (!node || !node->IsDict() || depth > Limits::kMaxPageTreeDepth ||
        !seen.insert(node).second) {
        return;
    }
    SDF::Obj* kids = node->FindObj("Kids");
    SDF::Obj* type = node->FindObj("Type");
    const bool is_node = kids && kids->IsArray() &&
                         !(type && type->IsName() && std::strcmp(type->GetName(), "Page") == 0);
    if (!is_node) {
        pages.push_back(node);
        return;
    }
    for (std::size_t i = 0; i < kids->Size(); ++i) {
        CollectPages(kids->GetAt(static_cast<int>(i)), pages, seen, depth + 1);
    }
}

std::vector<SDF::Obj*> PagesUnder(SDF::Obj* catalog)
{
    std::vector<SDF::Obj*> pages;
    std::set<SDF::Obj*> seen;
    if (catalog && catalog->IsDict()) {
        CollectPages(catalog->FindObj("Pages"), pages, seen, 0);
    }
    return pages;
}

// The first page of the tree under the catalog (only the first kid of each level is read).
SDF::Obj* FirstPageUnder(SDF::Obj* catalog)
{
    SDF::Obj* node = catalog && catalog->IsDict() ? catalog->FindObj("Pages") : nullptr;
    for (int depth = 0; node && node->IsDict() && depth <= Limits::kMaxPageTreeDepth; ++depth) {
        SDF::Obj* kids = node->FindObj("Kids");
        SDF::Obj* type = node->FindObj("Type");
        if (!kids || !kids->IsArray() ||
            (type && type->IsName() && std::strcmp(type->GetName(), "Page") == 0)) {
            return node;
        }
        node = kids->Size() > 0 ? kids->GetAt(0) : nullptr;
    }
    return nullptr;
}

bool IsInUse(SDF::DocImpl& impl, std::uint32_t num)
{
    SDF::Indirect* entry = impl.FindEntry(num);
    return num != 0 && entry && !entry->IsFree();
}

}  // namespace

void LinearDownloader::CreatePlaceholderCatalog(PDFDoc& doc)
{
    SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    SDF::DocImpl& impl = *sdf.GetImpl();
    if (impl.GetInput() != static_cast<Filters::Filter*>(this)) {
        return;
    }
    SDF::SDFDocLock lock(sdf);
    SDF::Obj* real = impl.GetRoot();
    // A file cut short or damaged may name a catalog or a page tree it does not hold.
    SDF::Obj* tree = real->IsDict() ? real->FindObj("Pages") : nullptr;
    MVN_ASSERT(tree && tree->IsDict(),
               "mvn::PDF::Download::LinearDownloader::CreatePlaceholderCatalog",
               "The document has no page tree");
    const bool linear = mp_info && mp_info->IsLinearized();
    // Read before anything changes.
    const int count = linear ? static_cast<int>(mp_info->GetPageCount()) : doc.GetPageCount();
    SDF::Obj* first_page = nullptr;
    if (linear) {
        if (IsInUse(impl, mp_info->first_page_object)) {
            first_page = impl.GetObj(mp_info->first_page_object);
        }
    } else {
        first_page = FirstPageUnder(impl.GetRoot());
    }
    const Rect box =
        first_page && first_page->IsDict() ? Page(first_page).GetCropBox() : Rect(0, 0, 612, 792);

    SDF::Obj* catalog = sdf.CreateIndirectDict();
    catalog->PutName("Type", "Catalog");
    catalog->PutName("Version", "1.4");
    catalog->PutDummyNull();
    SDF::Obj* pages = sdf.CreateIndirectDict();
    pages->PutName("Type", "Pages");
    pages->PutNumber("Count", 0);
    pages->PutArray("Kids");
    catalog->Put("Pages", pages);
    for (const char* key : {"PageMode", "OpenAction"}) {
        if (SDF::Obj* value = real->FindObj(key)) {
            catalog->PutClone(key, value);
        }
    }
    // The trailer's Root number now resolves to the placeholder catalog, and the placeholder's
    // number holds the real one.
    impl.Swap(catalog->GetObjNum(), real->GetObjNum());
    impl.m_saved_catalog = catalog->GetObjNum();
    impl.m_placeholders_active = true;

    // Each placeholder is made outside the placeholder tree, and the page it is exchanged for
    // is not in it yet (or is another placeholder): what pushing the pages before it learnt of
    // the tree holds for the next push, which would otherwise count every page before it.
    auto make_placeholder = [&] {
        PageTreeUnchanged unchanged(doc.GetPages());
        SDF::Obj* placeholder = PDFDoc::PageCreate(sdf, box);
        placeholder->PutBool(kDummyKey, true);
        return placeholder;
    };
    int page = 1;
    if (linear) {
        impl.m_placeholder_pages.assign(std::size_t(count) + 1, 0);
        for (; page <= count; ++page) {
            const std::uint32_t obj = mp_info->GetPageObject(static_cast<std::uint32_t>(page));
            if (!IsInUse(impl, obj)) {
                break;
            }
            SDF::Obj* placeholder = make_placeholder();
            impl.m_placeholder_pages[page] = placeholder->GetObjNum();
            {
                PageTreeUnchanged unchanged(doc.GetPages());
                // The page's number shows the placeholder until its objects arrive.
                impl.Swap(obj, placeholder->GetObjNum());
            }
            doc.PagePushBack(impl.GetObj(obj));
        }
    }
    // Pages without an object number, and every page of a file that is not linearized.
    for (; page <= count; ++page) {
        doc.PagePushBack(make_placeholder());
    }
}

void LinearDownloader::ReplacePagePlaceholder(SDF::DocImpl& impl, std::uint32_t obj,
                                              std::uint32_t page)
{
    if (!impl.m_placeholders_active || page >= impl.m_placeholder_pages.size() ||
        impl.m_placeholder_pages[page] == 0) {
        return;
    }
    impl.Swap(obj, impl.m_placeholder_pages[page]);
    impl.m_placeholder_pages[page] = 0;
    impl.GetObj(obj)->Resolve();
}

void LinearDownloader::CopyCatalogEntries(SDF::DocImpl& impl, bool outline)
{
    if (!impl.m_placeholders_active) {
        return;
    }
    SDF::Obj* real = impl.GetObj(impl.m_saved_catalog)->Resolve();
    SDF::Obj* placeholder = impl.GetRoot();
    if (!real || !real->IsDict() || !placeholder->IsDict()) {
        return;
    }
    const std::vector<const char*> keys =
        outline ? std::vector<const char*>{"Outlines"} : std::vector<const char*>{"Names", "Dests"};
    for (const char* key : keys) {
        if (SDF::Obj* value = real->FindObj(key)) {
            placeholder->PutClone(key, value);
        }
    }
}

void LinearDownloader::RestoreDocument(SDF::DocImpl& impl)
{
    if (!impl.m_placeholders_active) {
        return;
    }
    const bool linear = mp_info && mp_info->IsLinearized();
    if (linear) {
        for (std::uint32_t p = 1; p < impl.m_placeholder_pages.size(); ++p) {
            if (impl.m_placeholder_pages[p] != 0) {
                impl.Swap(mp_info->GetPageObject(p), impl.m_placeholder_pages[p]);
                impl.m_placeholder_pages[p] = 0;
            }
        }
    } else {
        // A page of the real tree that still shows a placeholder takes the page at its
        // position in the placeholder tree.
        const std::vector<SDF::Obj*> real = PagesUnder(impl.GetObj(impl.m_saved_catalog));
        const std::vector<SDF::Obj*> shown = PagesUnder(impl.GetRoot());
        for (std::size_t i = 0; i < real.size() && i < shown.size(); ++i) {
            SDF::Obj* dummy = real[i]->FindObj(kDummyKey);
            if (dummy && real[i]->GetObjNum() != 0 && shown[i]->GetObjNum() != 0) {
                impl.Swap(real[i]->GetObjNum(), shown[i]->GetObjNum());
            }
        }
    }
    const std::uint32_t root = impl.GetRoot()->GetObjNum();
    impl.Swap(impl.m_saved_catalog, root);
    impl.m_saved_catalog = root;
    impl.m_placeholders_active = false;
}

void LinearDownloader::FinishDownload()
{
    SDF::SDFDoc* doc = WaitForDocument();
    if (!doc || IsStopped()) {
        return;
    }
    SDF::DocImpl& impl = *doc->GetImpl();
    {
        SDF::SDFDocLock lock(*doc);
        RestoreDocument(impl);
    }
    if (mp_viewer) {
        mp_viewer->FinishedDownload(*doc);
    }
    const bool linear = mp_info && mp_info->IsLinearized();
    if (linear) {
        for (std::uint32_t p = 1; p <= mp_info->GetPageCount(); ++p) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopped) {
                    return;
                }
                if (m_page_done[p]) {
                    continue;
                }
                m_page_done[p] = 1;
            }
            UpdatePageNow(p);
        }
        return;
    }
    std::vector<std::uint32_t> pages;
    bool outline = false, names = false;
    {
        SDF::SDFDocLock lock(*doc);
        for (SDF::Obj* page : PagesUnder(impl.GetRoot())) {
            pages.push_back(page->GetObjNum());
        }
        SDF::Obj* root = impl.GetRoot();
        outline = root->FindObj("Outlines") != nullptr;
        names = root->FindObj("Names") != nullptr || root->FindObj("Dests") != nullptr;
    }
    if (!mp_viewer) {
        return;
    }
    for (std::size_t i = 0; i < pages.size() && !IsStopped(); ++i) {
        mp_viewer->UpdatePage(*doc, static_cast<int>(i + 1), pages[i]);
    }
    if (outline) {
        mp_viewer->UpdateOutline(*doc);
    }
    if (names) {
        mp_viewer->UpdateNamedDests(*doc);
    }
}

}  // namespace Download
}  // namespace PDF
}  // namespace mvn

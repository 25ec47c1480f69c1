// The viewer's navigation: page moves, showing a page-space point, zooming to a rectangle,
// link and named actions, and the opening of a document while it downloads with the download
// events passed on to the host.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Action.h"
#include "PDF/Destination.h"
#include "PDF/Download/DownloadObserver.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/View/PDFViewImpl.h"
#include "PDF/View/ViewDownloadObserver.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

// The page of the document, or an invalid page.
Page PageAt(PDFDoc& doc, int number)
{
    PageIterator it = doc.GetPageIterator(number);
    return it != doc.PageEnd() ? *it : Page();
}

// The rectangle of a FitB kind of destination: what the page visibly draws, or its media box
// when that is less than a unit wide or high.
Rect FitBoxOf(const Page& page)
{
    Rect r = page.GetVisibleContentBox();
    r.Normalize();
    if (r.Width() < 1 || r.Height() < 1) {
        r = page.GetMediaBox();
        r.Normalize();
    }
    return r;
}

}  // namespace

// ---- Page moves ----

void PDFViewImpl::MoveToPage(int page)
{
    m_current_page = page;
    if (PageLayout::IsContinuous(m_presentation_mode)) {
        const PageLayout::PageRect r = mp_layout->pages.GetPageRect(*mp_layout, page, false);
        m_h = r.x;
        m_v = r.y;
    } else {
        mp_layout->pages.LayoutPageGroup(m_presentation_mode, page);
        if (m_v > 0) m_v = 0;
    }
}

void PDFViewImpl::GoToPage(int page)
{
    MoveToPage(page);
    RecomputeLayout(false);
    // A page corner between two pixels goes to the nearer one, inside the scroll range: the
    // tiled view shows whole pixels only, and so both views show the same picture. (A canvas
    // that fits is placed by the alignment.)
    const auto snap = [this](double& position, double maximum) {
        if (maximum <= 0) return;
        position =
            std::clamp(std::round(position * m_zoom), 0.0, std::floor(maximum * m_zoom)) / m_zoom;
    };
    snap(m_h, GetMaxHScroll());
    snap(m_v, GetMaxVScroll());
}

bool PDFViewImpl::SetCurrentPage(int page)
{
    if (!mp_doc || page < 1 || page > m_page_count) return false;
    if (page == m_current_page) return true;
    StopRendering();
    GoToPage(page);
    UpdateView(nullptr, false, false);
    return true;
}

bool PDFViewImpl::GotoFirstPage() { return mp_doc && SetCurrentPage(1); }

bool PDFViewImpl::GotoLastPage() { return mp_doc && SetCurrentPage(m_page_count); }

bool PDFViewImpl::GotoNextPage()
{
    if (!mp_doc || m_current_page >= m_page_count) return false;
    StopRendering();  // before the document is read
    const int target =
        std::min(mp_doc->GetPageCount(), m_current_page + std::max(1, mp_layout->pages.columns));
    if (target < 1 || target > m_page_count) return false;
    return ShowPageAt(target, 0, 0, false);
}

bool PDFViewImpl::GotoPreviousPage()
{
    if (!mp_doc || m_current_page <= 1) return false;
    const int target = std::max(1, m_current_page - std::max(1, mp_layout->pages.columns));
    return ShowPageAt(target, 0, 0, false);
}

bool PDFViewImpl::ShowPageAt(int page, double x, double y, bool centre)
{
    if (!mp_doc || page < 1 || page > m_page_count) return false;
    StopRendering();
    MoveToPage(page);
    if (x != 0 || y != 0) {
        // A point above or below the page is taken at the top of its crop box.
        Rect crop = PageAt(*mp_doc, page).GetCropBox();
        crop.Normalize();
        if (!(crop.y1 <= y && y <= crop.y2)) y = crop.y2;
        PageToCanvas(page, x, y);
        m_h = x;
        m_v = y;
        if (centre) {
            m_h -= m_width / m_zoom / 2;
            m_v -= m_height / m_zoom / 2;
        }
    }
    RecomputeLayout(false);
    UpdateView(nullptr, false, false);
    return true;
}

bool PDFViewImpl::ZoomToRect(const Rect& rect, int page)
{
    Rect r = rect;
    r.Normalize();
    double w = r.Width();
    double h = r.Height();
    if (!mp_doc || page < 1 || page > m_page_count) return false;
    StopRendering();  // before the document is read
    const Page p = PageAt(*mp_doc, page);
    if (!p.IsValid()) return false;
    // The corner that the page's own rotation turns to the top left.
    double ax = r.x1, ay = r.y2;
    switch (p.GetRotation()) {
    case Page::e_90:
        ay = r.y1;
        std::swap(w, h);
        break;
    case Page::e_180:
        ax = r.x2;
        ay = r.y1;
        break;
    case Page::e_270:
        ax = r.x2;
        std::swap(w, h);
        break;
    default: break;
    }
    SetFitMode(e_free_zoom, false);
    m_zoom = mp_layout->pages.FitRect(*mp_layout, m_width, m_height, w, h);
    UpdatePageCount();
    return ShowPageAt(page, ax, ay, false);
}

void PDFViewImpl::EnsureVisible(const double* quad, int page)
{
    double x1 = quad[0], y1 = quad[1];
    double x3 = quad[4], y3 = quad[5];
    PageToScreen(page, x1, y1);
    PageToScreen(page, x3, y3);
    if (x1 < 1 || x3 > m_width || y3 < 1 || y1 > m_height)
        ShowPageAt(page, quad[0], quad[5], true);
    else
        SetCurrentPage(page);
}

// ---- Actions ----

void PDFViewImpl::LaunchDefaultBrowser(const UString& /*url*/)
{
    // clang-format off
    MVN_ASSERT(false, "mvn::PDF::PDFViewImpl::LaunchDefaultBrowser", "Unable to launch local browser.");
    // clang-format on
}

void PDFViewImpl::ExecuteAction(const Action& action)
{
    if (!action.IsValid()) return;
    // The render worker reads the document without its lock: the action's objects are read
    // only once no render runs.
    WaitUntilIdle();
    switch (action.GetType()) {
    case Action::e_GoTo: {
        if (!mp_doc) return;
        const Destination dest = action.GetDest();
        if (!dest.IsValid()) return;
        SDF::Obj* array = dest.GetExplicitDestObj();
        if (!array || !array->IsArray()) return;
        // A page named by its number (from 0) is the page of that number, whichever place of a
        // page object the tree lists more than once it is; a page object is its first place.
        SDF::Obj* target = dest.GetPage();
        const int page = target != array->GetAt(0)
                             ? static_cast<int>(std::trunc(array->GetAt(0)->GetNumber())) + 1
                             : Page(target).GetIndex();
        if (page < 1) return;
        // The point at the buffer's top-left pixel stands in for a missing coordinate.
        double dx = 0, dy = 0;
        const int shown = GetPageAtScreenPoint(0, 0);
        if (shown >= 1) ScreenToPage(shown, dx, dy);
        const std::size_t size = std::min<std::size_t>(array->Size(), 6);
        double value[6] = {};
        unsigned given = 0;
        for (std::size_t i = 2; i < size; ++i) {
            SDF::Obj* element = array->GetAt(i);
            if (element && element->IsNumber()) {
                given |= 1u << (i - 2);
                value[i] = element->GetNumber();
            }
        }
        const auto arg = [&](int i, double fallback) {
            return given & (1u << (i - 2)) ? value[i] : fallback;
        };
        switch (dest.GetFitType()) {
        case Destination::e_XYZ:
            if ((given & 4u) && value[4] > 0.001) ZoomAtCentre(value[4]);
            ShowPageAt(page, arg(2, dx), arg(3, dy), false);
            break;
        case Destination::e_Fit:
            SetFitMode(e_fit_page, false);
            SetCurrentPage(page);
            break;
        case Destination::e_FitH:
            SetFitMode(e_fit_width, false);
            ShowPageAt(page, 0, arg(2, dy), false);
            break;
        case Destination::e_FitV:
            SetFitMode(e_fit_height, false);
            ShowPageAt(page, arg(2, dx), 0, false);
            break;
        case Destination::e_FitR:
            SetCurrentPage(page);
            if (given == 0xfu) ZoomToRect(Rect(value[2], value[3], value[4], value[5]), page);
            break;
        case Destination::e_FitB: ZoomToRect(FitBoxOf(PageAt(*mp_doc, page)), page); break;
        case Destination::e_FitBH: {
            const Rect r = FitBoxOf(PageAt(*mp_doc, page));
            const double top = arg(2, dy);
            SetFitMode(e_free_zoom, false);
            m_zoom = mp_layout->pages.FitRect(*mp_layout, m_width, m_height, r.Width(), 1);
            UpdatePageCount();
            ShowPageAt(page, r.x1, top, false);
            break;
        }
        case Destination::e_FitBV: {
            const Rect r = FitBoxOf(PageAt(*mp_doc, page));
            const double left = arg(2, dx);
            SetFitMode(e_free_zoom, false);
            m_zoom = mp_layout->pages.FitRect(*mp_layout, m_width, m_height, 1, r.Height());
            UpdatePageCount();
            ShowPageAt(page, left, r.y2, false);
            break;
        }
        default: SetCurrentPage(page); break;
        }
        break;
    }
    case Action::e_URI: {
        UString url;
        action.GetSDFObj()->Get("URI").Value()->GetAsPDFText(url);
        LaunchDefaultBrowser(url);
        break;
    }
    case Action::e_Hide:
    case Action::e_ResetForm:
    case Action::e_ImportData:
    case Action::e_SetOCGState: {
        Action run = action;
        run.Execute(mp_ocg_context.get());
        Update();
        break;
    }
    case Action::e_Named: {
        SDF::Obj* name = action.GetSDFObj()->FindObj("N");
        if (!name || !name->IsName()) return;
        const char* n = name->GetName();
        if (std::strcmp(n, "PrevPage") == 0)
            GotoPreviousPage();
        else if (std::strcmp(n, "NextPage") == 0)
            GotoNextPage();
        else if (std::strcmp(n, "FirstPage") == 0)
            GotoFirstPage();
        else if (std::strcmp(n, "LastPage") == 0)
            GotoLastPage();
        break;
    }
    case Action::e_SubmitForm: {
        Action run = action;
        run.Execute(mp_ocg_context.get());
        break;
    }
    default: break;
    }
}

// ---- Download events ----

int PDFViewImpl::UpdatePage(std::intptr_t a, std::intptr_t b, std::intptr_t c)
{
    // clang-format off
    MVN_ASSERT(m_downloaded_proc, "mvn::PDF::PDFViewImpl::UpdatePage", "DownloadProc must be set to use the downloader.");
    // clang-format on
    return m_downloaded_proc(3, a, b, c, mp_download_data);
}

int PDFViewImpl::UpdateOutline(std::intptr_t a)
{
    return m_downloaded_proc ? m_downloaded_proc(3, a, 0, 0, mp_download_data) : 0;
}

int PDFViewImpl::UpdateNamedDests(std::intptr_t a)
{
    return m_downloaded_proc ? m_downloaded_proc(2, a, 0, 0, mp_download_data) : 0;
}

int PDFViewImpl::UpdateDownloadItem(std::intptr_t a, std::intptr_t b, std::intptr_t c)
{
    return m_downloaded_proc ? m_downloaded_proc(1, a, b, c, mp_download_data) : 0;
}

int PDFViewImpl::FinishedDownload(std::intptr_t a)
{
    // clang-format off
    MVN_ASSERT(m_downloaded_proc, "mvn::PDF::PDFViewImpl::FinishedDownload", "DownloadProc must be set to use the downloader.");
    // clang-format on
    return m_downloaded_proc(4, a, 0, 0, mp_download_data);
}

void PDFViewImpl::SignalDataArrived(bool download_ended)
{
    {
        const std::lock_guard<std::mutex> lock(m_search_mutex);
        ++m_data_arrivals;
        if (download_ended) m_download_ended = true;
    }
    m_search_wake.notify_all();
}

// ---- Progressive opening ----

void PDFViewImpl::AdoptDoc(std::unique_ptr<PDFDoc> doc, Download::LinearDownloader* downloader)
{
    // The old downloader stops before its document goes: its workers end with it.
    if (mp_downloader) mp_downloader->Stop();
    mp_downloader = downloader;
    mp_owned_doc = std::move(doc);
}

bool PDFViewImpl::OpenLinearizedDoc(std::uint32_t length, Download::RequestProc request_proc,
                                    void* user_value, const char* password)
{
    if (!mp_download_observer) mp_download_observer = std::make_unique<ViewDownloadObserver>(*this);
    auto made = std::make_unique<Download::LinearDownloader>(length, request_proc, user_value,
                                                             mp_download_observer.get());
    Download::LinearDownloader* downloader = made.get();
    auto doc = std::make_unique<PDFDoc>(made.release());
    // A password that a document opening without one does not need (not encrypted, or with an
    // empty user password) does not keep it closed.
    const bool opened =
        (password && doc->InitStdSecurityHandler(password)) || doc->InitSecurityHandler();
    if (!opened) {
        downloader->Stop();
        return false;  // the document and its downloader go here
    }
    downloader->ReadHintTables(doc->GetSecurityHandler());
    downloader->CreatePlaceholderCatalog(*doc);
    SetDoc(*doc);
    UpdatePageCount();
    {
        const std::lock_guard<std::mutex> lock(m_search_mutex);
        m_download_ended = false;
    }
    downloader->AttachDocument(*doc);
    AdoptDoc(std::move(doc), downloader);
    return true;
}

}  // namespace PDF
}  // namespace mvn

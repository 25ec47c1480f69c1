#include "PDF/View/PDFViewImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "PDF/Annots/Annot.h"
#include "PDF/Download/LinearDownloader.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/OCG/Context.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/Render/PDFAGG/GDIPlusRasterizer.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Text/TextSearch.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/ViewDownloadObserver.h"
#include "PDF/View/ViewPixels.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

using namespace ViewPixels;

PDFViewImpl::PDFViewImpl()
    : mp_selection(std::make_unique<TextSelectionData>()),
      mp_layout(std::make_unique<ViewLayout>()),
      mp_reader(ElementReaderImpl::Create()),
      mp_rasterizer(CreateRasterizer(m_rasterizer_type))
{
    mp_layout->zoom_ref = &m_zoom;
    mp_layout->mode = m_presentation_mode;
    mp_layout->pages.box = Page::e_crop;
    m_layout_copy.zoom_ref = &m_zoom;
    mp_render_layout = mp_layout.get();
}

PDFViewImpl::~PDFViewImpl()
{
    // The downloader's workers call into this view: they end first.
    if (mp_downloader) {
        mp_downloader->Stop();
        mp_downloader->WaitForWorkers();
    }
    // The render worker is told to leave: rendering with cancel and no worker_running.
    StopRendering();
    {
        const std::lock_guard<std::mutex> lock(m_render_mutex);
        m_worker_running = false;
        m_cancel_render = 1;
        m_rendering = true;
    }
    m_render_request.release();
    if (m_render_thread.joinable()) m_render_thread.join();
    StopSearch();
    // The members go in reverse order of declaration: the rasterizer before the reader, the
    // optional-content context and the search before the document they refer to.
}

void PDFViewImpl::StopSearch()
{
    m_stop_workers = true;
    if (mp_text_search) mp_text_search->Stop();
    {
        const std::lock_guard<std::mutex> lock(m_search_mutex);
    }
    m_search_wake.notify_all();
    if (m_search_thread.joinable()) m_search_thread.join();
}

void PDFViewImpl::StopRendering()
{
    std::unique_lock<std::mutex> lock(m_render_mutex);
    while (m_rendering) {
        m_cancel_render = 1;
        m_render_idle.wait(lock);
    }
}

void PDFViewImpl::WaitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_render_mutex);
    m_render_idle.wait(lock, [this] { return !m_rendering; });
}

// ---- Document ----

void PDFViewImpl::RebuildLayout()
{
    PageLayout& pages = mp_layout->pages;
    mp_layout->mode = m_presentation_mode;
    if (PageLayout::IsContinuous(m_presentation_mode))
        pages.SetPagePresentationMode(m_presentation_mode);
    else
        pages.LayoutPageGroup(m_presentation_mode, m_current_page);
}

void PDFViewImpl::SetDoc(PDFDoc& doc)
{
    StopRendering();
    ClearSelection();
    SetRasterizerType(m_rasterizer_type);
    mp_doc = &doc;
    m_page_count = doc.GetPageCount();
    m_current_page = 1;
    mp_layout->pages.doc = &doc;
    mp_layout->pages.rotation = 0;
    try {
        RebuildLayout();
        RecomputeLayout(false);
    } catch (...) {
        // A document that cannot be laid out (no pages) is not kept half set.
        mp_doc = nullptr;
        m_page_count = 0;
        m_current_page = 0;
        mp_layout->pages.doc = nullptr;
        throw;
    }
    // The context of the previous document goes in every case: it refers to that document's
    // objects.
    mp_rasterizer->SetOCGContext(nullptr);
    mp_ocg_context.reset();
    try {
        SDF::SDFDoc* sdf = doc.GetSDFDoc();
        if (sdf) mp_ocg_context = OCG::MakeDefaultContext(sdf->GetRoot());
    } catch (const Common::Exception&) {
        mp_ocg_context.reset();  // an unreadable configuration shows every layer
    }
    mp_rasterizer->SetOCGContext(mp_ocg_context.get());
    mp_text_search.reset();
    m_last_search_page = -1;
    // A closed document stopped the search worker for good; a search of this one may wait.
    if (!m_search_thread.joinable()) m_stop_workers = false;
    {
        // A search of this document waits for no download unless one is opened for it.
        const std::lock_guard<std::mutex> lock(m_search_mutex);
        m_download_ended = true;
    }
}

void PDFViewImpl::CloseDoc()
{
    if (!mp_doc) return;
    StopSearch();
    // The render stops before the rasterizer's caches go: the worker draws from them.
    StopRendering();
    std::optional<SDF::SDFDocLock> lock;
    if (mp_doc->GetSDFDoc()) lock.emplace(*mp_doc->GetSDFDoc());
    ClearSelection();
    mp_selection->TrimCache(0);
    mp_rasterizer->ClearCaches();
    mp_doc = nullptr;
    m_page_count = 0;
    m_current_page = 0;
    mp_layout->pages.doc = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_buffer_ready = false;
    m_cancel_render = 1;
    m_rendering = false;
    mp_text_search.reset();
    m_last_search_page = -1;
    // Nothing of the closed document is kept for the rasterizer to reach.
    mp_rasterizer->SetOCGContext(nullptr);
    mp_ocg_context.reset();
}

// ---- Rasterizer ----

void PDFViewImpl::SetRasterizerType(int type)
{
    StopRendering();
    m_rasterizer_type = type;
    std::optional<SDF::SDFDocLock> lock;
    if (mp_doc && mp_doc->GetSDFDoc()) lock.emplace(*mp_doc->GetSDFDoc());
    std::unique_ptr<RasterizerBase> made = CreateRasterizer(type);
    if (mp_rasterizer) made->CopySettings(*mp_rasterizer);
    mp_rasterizer = std::move(made);
}

void PDFViewImpl::SetCaching(bool on)
{
    StopRendering();
    std::optional<SDF::SDFDocLock> lock;
    if (mp_doc && mp_doc->GetSDFDoc()) lock.emplace(*mp_doc->GetSDFDoc());
    mp_rasterizer->SetCaching(on);
}

// The settings below reach the rasterizer only between renders.
void PDFViewImpl::SetErrorReportProc(ErrorReportProc proc, void* data)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetErrorReportProc(proc, data);
}

void PDFViewImpl::SetDrawAnnotations(bool on)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetDrawAnnotations(on);
}

void PDFViewImpl::SetHighlightFields(bool on)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetHighlightFields(on);
}

void PDFViewImpl::SetGamma(double gamma)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetGamma(gamma);
}

void PDFViewImpl::SetOverprint(int mode)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetOverprint(mode, true);
}

void PDFViewImpl::SetAntiAliasing(bool on)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetAntiAliasing(on);
}

void PDFViewImpl::SetThinLineMode(bool thin_line, bool min_line_width)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetThinLineMode(thin_line, min_line_width);
}

void PDFViewImpl::SetPathFlag(bool on)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetPathFlag(on);
}

void PDFViewImpl::SetImageSmoothing(bool on)
{
    if (!mp_rasterizer) return;
    StopRendering();
    mp_rasterizer->SetImageSmoothing(on);
}

void PDFViewImpl::SetPageColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    StopRendering();
    m_page_color = ColorWord(r, g, b);
    mp_rasterizer->SetBackgroundColor(r, g, b);
}

void PDFViewImpl::SetPageTransparent(bool on)
{
    StopRendering();
    m_page_transparent = on;
    mp_rasterizer->SetPageTransparent(on);
}

void PDFViewImpl::SetViewColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    m_view_color = ColorWord(r, g, b);
}

void PDFViewImpl::SetPageSpacing(int hgap, int vgap, int hmargin, int vmargin)
{
    StopRendering();
    mp_layout->hgap = hgap;
    mp_layout->vgap = vgap;
    mp_layout->hmargin = hmargin;
    mp_layout->vmargin = vmargin;
}

// ---- Callbacks ----

void PDFViewImpl::SetCurrentPageProc(PageProc proc, void* data)
{
    mp_page_proc = proc;
    mp_page_data = data;
}

void PDFViewImpl::SetCurrentZoomProc(ZoomProc proc, void* data)
{
    mp_zoom_proc = proc;
    mp_zoom_data = data;
}

void PDFViewImpl::SetRenderFinishedProc(FinishedProc proc, void* data)
{
    StopRendering();
    mp_finished_proc = proc;
    mp_finished_data = data;
}

void PDFViewImpl::SetRenderProgressProc(ProgressProc proc, void* data)
{
    StopRendering();
    mp_progress_proc = proc;
    mp_progress_data = data;
}

void PDFViewImpl::SetAuxRenderProc(FinishedProc proc, void* data)
{
    mp_aux_render_proc = proc;
    mp_aux_render_data = data;
}

void PDFViewImpl::NotifyChanges()
{
    if (mp_page_proc && m_current_page != m_reported_page) {
        mp_page_proc(m_current_page, m_page_count, mp_page_data);
        m_reported_page = m_current_page;
    }
    if (mp_zoom_proc && m_zoom != m_reported_zoom) {
        mp_zoom_proc(m_zoom, mp_zoom_data);
        m_reported_zoom = m_zoom;
    }
}

// ---- Coordinates ----

void PDFViewImpl::ScreenToCanvas(double& x, double& y) const
{
    x = x / m_zoom + m_h;
    y = y / m_zoom + m_v;
}

void PDFViewImpl::CanvasToScreen(double& x, double& y) const
{
    x = (x - m_h) * m_zoom;
    y = (y - m_v) * m_zoom;
}

void PDFViewImpl::PageToCanvas(int page, double& x, double& y)
{
    if (page < 1 || page > m_page_count) page = m_current_page;
    const PageLayout::PageRect r = mp_layout->pages.GetPageRect(*mp_layout, page, true);
    r.matrix.Mult(x, y);
    x += r.x;
    y += r.y;
}

void PDFViewImpl::PageToScreen(int page, double& x, double& y)
{
    PageToCanvas(page, x, y);
    CanvasToScreen(x, y);
}

Rect PDFViewImpl::AnnotScreenRect(const Annot& annot, int page)
{
    if (page < 1 || page > m_page_count) page = m_current_page;
    const int rotation = mp_layout->pages.GetPageRect(*mp_layout, page, true).page_rotation;
    Rect r = annot.GetRect().Transform(annot.GetUprightMatrix(rotation));
    PageToScreen(page, r.x1, r.y1);
    PageToScreen(page, r.x2, r.y2);
    return r;
}

void PDFViewImpl::ScreenToPage(int page, double& x, double& y)
{
    if (page < 1 || page > m_page_count) page = m_current_page;
    ScreenToCanvas(x, y);
    const PageLayout::PageRect r = mp_layout->pages.GetPageRect(*mp_layout, page, true);
    x -= r.x;
    y -= r.y;
    r.inverse.Mult(x, y);
}

int PDFViewImpl::GetPageAtScreenPoint(double x, double y)
{
    ScreenToCanvas(x, y);
    return mp_layout->pages.GetPageAtPoint(*mp_layout, x, y);
}

double PDFViewImpl::GetMaxHScroll()
{
    return mp_layout->pages.GetCanvasWidth(*mp_layout) - m_width / m_zoom;
}

double PDFViewImpl::GetMaxVScroll()
{
    return mp_layout->pages.GetCanvasHeight(*mp_layout) - m_height / m_zoom;
}

double PDFViewImpl::GetCanvasWidth()
{
    return mp_layout->pages.GetCanvasWidth(*mp_layout) * m_zoom;
}

double PDFViewImpl::GetCanvasHeight()
{
    return mp_layout->pages.GetCanvasHeight(*mp_layout) * m_zoom;
}

double PDFViewImpl::GetHScrollPos() { return m_h * m_zoom; }

double PDFViewImpl::GetVScrollPos() { return m_v * m_zoom; }

// ---- Size and updates ----

void PDFViewImpl::OnSize(int width, int height, bool redraw)
{
    if (width <= 0 || height <= 0) return;
    // In 64 bits: a large window must not wrap into a short buffer.
    const std::int64_t stride = (static_cast<std::int64_t>(width) * 4 + 3) / 4 * 4;
    const std::int64_t bytes = stride * height;
    if (stride > INT32_MAX || bytes > kMaxBufferBytes) return;

    if (!mp_doc || (redraw && !HasRenderProcs())) {
        m_width = width;
        m_height = height;
        m_stride = static_cast<std::int32_t>(stride);
        m_view_area = static_cast<double>(width) * height;
        return;
    }
    StopRendering();
    m_width = width;
    m_height = height;
    m_stride = static_cast<std::int32_t>(stride);
    m_view_area = static_cast<double>(width) * height;
    // An update at the same size draws into the buffer it has: the overlay pass writes every
    // pixel of the window again, so clearing it first was a wasted pass over it. Drawing the
    // pages only leaves the rest of the window as it is (blank), and a view colour that is not
    // opaque is blended over it on a transparent page.
    const bool overwrites = !m_page_only && (!m_page_transparent || (m_view_color & 0xff) == 0xff);
    if (m_buffer.size() != static_cast<std::size_t>(bytes) || !overwrites) {
        m_buffer.clear();
        m_buffer.resize(static_cast<std::size_t>(bytes));
    }
    m_buffer_ready = false;

    const double max_v = GetMaxVScroll();
    if (max_v > 0) m_v = std::clamp(m_v, 0.0, max_v);
    const double max_h = GetMaxHScroll();
    if (max_h > 0) m_h = std::clamp(m_h, 0.0, max_h);

    RecomputeLayout(false);
    m_buffer_dx = m_buffer_dy = 0;
    if (redraw) UpdateView(nullptr, false, false);
}

void PDFViewImpl::Update() { OnSize(m_width, m_height, true); }

std::uint8_t* PDFViewImpl::GetBuffer()
{
    return !m_buffer.empty() && m_buffer_ready ? m_buffer.data() : nullptr;
}

void PDFViewImpl::RefreshBuffer()
{
    if (!m_buffer.empty() && m_buffer_ready) mp_rasterizer->UpdateBuffer(m_buffer.data());
}

void PDFViewImpl::UpdateRect(const Rect& rect)
{
    if (!mp_doc) return;
    if (m_rendering) {
        Update();
        return;
    }
    Rect r = rect;
    ScreenToCanvas(r.x1, r.y1);
    ScreenToCanvas(r.x2, r.y2);
    StopRendering();
    UpdateView(&r, false, false);
}

void PDFViewImpl::UpdateAnnot(Annot& annot, int page)
{
    if (!mp_doc) return;
    UpdateRect(AnnotScreenRect(annot, page));
}

void PDFViewImpl::UpdatePageCount()
{
    if (!mp_doc) return;
    StopRendering();
    m_page_count = mp_doc->GetPageCount();
    if (m_current_page > m_page_count) m_current_page = m_page_count;
    Relayout(m_presentation_mode);
}

int PDFViewImpl::FacingPartner(int page) const
{
    if (m_presentation_mode < 3 || m_presentation_mode > 6) return -1;
    const bool odd = page % 2 == 1;
    const bool cover = m_presentation_mode == 5 || m_presentation_mode == 6;
    const int partner = (odd != cover) ? page + 1 : page - 1;
    return partner >= 1 && partner <= m_page_count ? partner : -1;
}

Rect PDFViewImpl::CurrentPageRect()
{
    if (!mp_doc) return Rect();
    const PageLayout::PageRect r = mp_layout->pages.GetPageRect(*mp_layout, m_current_page, true);
    if (r.page < 1) return Rect();
    if (!PageLayout::IsContinuous(m_presentation_mode) && r.page != m_current_page &&
        r.page != FacingPartner(m_current_page))
        return Rect();
    return RectOf(r);
}

void PDFViewImpl::PaintRects(std::vector<PixelRect>& out) const
{
    out.clear();
    const PixelRect all{0, 0, TargetWidth(), TargetHeight()};
    if (!(m_blit_enabled && m_blit_active) || m_rendered_region) {
        out.push_back(all);
        return;
    }
    const int left = StripPixels(m_strip_left);
    const int right = StripPixels(m_strip_right);
    const int top = StripPixels(m_strip_top);
    const int bottom = StripPixels(m_strip_bottom);
    const PixelRect strips[4] = {{0, 0, left, m_height},
                                 {m_width - right, 0, m_width, m_height},
                                 {left, 0, m_width - right, top},
                                 {left, m_height - bottom, m_width - right, m_height}};
    for (PixelRect r : strips)
        if (Clip(r, all)) out.push_back(r);
}

void PDFViewImpl::UpdateView(const Rect* area, bool force, bool partial)
{
    if (!mp_doc || !HasSize() || !HasRenderProcs()) return;
    if (m_rendering && (!m_tiled_mode || force || !partial)) StopRendering();

    // The document lock comes before the render mutex: a search holds the document while it
    // moves the view to its match, which stops the render; the other order deadlocks with it.
    std::optional<SDF::SDFDocLock> doc_lock;
    if (SDF::SDFDoc* sdf = mp_doc->GetSDFDoc()) {
        doc_lock.emplace(*sdf, true);
        if (!doc_lock->TryLock()) {
            // A search on another thread holds it: it lets go at its next page.
            if (mp_text_search) mp_text_search->Suspend();
            doc_lock.reset();
            doc_lock.emplace(*sdf);
        }
    }
    std::unique_lock<std::mutex> lock(m_render_mutex);
    if (m_rendering && !partial) return;
    if (!(m_tiled_mode && partial && !force)) m_buffer_ready = false;

    const Rect view(m_h, m_v, m_h + m_width / m_zoom, m_v + m_height / m_zoom);
    PageLayout& pages = mp_layout->pages;
    bool changed = false;
    if (area) {
        m_visible_area = *area;
        m_visible_area.Normalize();
    } else {
        m_visible_area = view;
        if (m_tiled_mode && force) {
            m_region_area = Rect(m_region_h, m_region_v, m_region_h + m_region_width / m_zoom,
                                 m_region_v + m_region_height / m_zoom);
            changed = pages.CollectPages(*mp_layout, m_region_area, m_region_pages, true);
        }
    }
    changed |= pages.CollectPages(*mp_layout, m_visible_area, m_visible_pages, true);

    if (m_blit_enabled && m_blit_active) {
        // Only the pages under the strips that scrolling exposed are painted again.
        const double left_w = (std::trunc(m_strip_left) + 1) / m_zoom;
        const Rect left(view.x1, view.y1, view.x1 + left_w, view.y2);
        const Rect right(view.x1 + (m_width - std::trunc(m_strip_right) - 1) / m_zoom, view.y1,
                         view.x2, view.y2);
        const Rect top(left.x2, view.y1, right.x1,
                       view.y1 + (std::trunc(m_strip_top) + 1) / m_zoom);
        const Rect bottom(left.x2, view.y1 + (m_height - std::trunc(m_strip_bottom) - 1) / m_zoom,
                          right.x1, view.y2);
        const auto keep = [&](const PageLayout::PageRect& p) {
            const Rect r = RectOf(p);
            return (m_strip_bottom > 0 && Meets(r, bottom)) || (m_strip_top > 0 && Meets(r, top)) ||
                   (m_strip_right > 0 && Meets(r, right)) || (m_strip_left > 0 && Meets(r, left));
        };
        std::erase_if(m_visible_pages, [&](const PageLayout::PageRect& p) { return !keep(p); });
    }

    if (!area) {
        const Rect current = CurrentPageRect();
        m_page_area = current.Width() * current.Height() * m_zoom * m_zoom;
        if (m_presentation_mode >= 2 && m_presentation_mode <= 6) {
            // The page that shows clearly more (5 %) than the current one takes over.
            double best = OverlapArea(current, view) * 1.05;
            for (const PageLayout::PageRect& p : m_visible_pages) {
                if (p.page < 1 || p.page > m_page_count) continue;
                const double shown = OverlapArea(RectOf(p), view);
                if (shown > best && p.page != m_current_page) {
                    m_current_page = p.page;
                    best = shown;
                    m_page_area = p.width * p.height * m_zoom * m_zoom;
                }
            }
        }
    }

    // The frames of pages beside the area reach into it by a pixel or two: a page that ends
    // at the window's (or a region's) edge still has its outline and shadow drawn there, as
    // where the picture is cut elsewhere.
    const double reach = kFrameReach / m_zoom;
    Rect framed = m_tiled_mode && force && !area ? m_region_area : m_visible_area;
    framed.Normalize();
    framed = Rect(framed.x1 - reach, framed.y1 - reach, framed.x2 + reach, framed.y2 + reach);
    changed |= pages.CollectPages(*mp_layout, framed, m_frame_pages, false);

    if (!((!m_tiled_mode || force) && changed)) return;

    // A tiled update renders the region (its own buffer geometry), with its overlays also
    // when the host composes the tiles: every tile is a finished picture.
    m_rendered_region = m_tiled_mode && force;
    {
        if (mp_text_search) mp_text_search->Suspend();
        if (m_tiled_mode) {
            if (force) m_render_done = false;
            m_buffer_dx = -static_cast<int>(m_region_x);
            m_buffer_dy = -static_cast<int>(m_region_y);
            DrawOverlays(m_region_area, m_region_h, m_region_v, m_zoom, m_frame_pages,
                         m_page_borders, m_page_only);
        } else {
            DrawOverlays(m_visible_area, m_h, m_v, m_zoom, m_frame_pages, m_page_borders,
                         m_page_only);
        }
    }
    doc_lock.reset();
    if (m_tiled_mode && m_tiled_composite && mp_finished_proc) {
        // The composite tiled view's finished handler takes the view's update mutex, and
        // holders of that mutex stop the render (take this one): the handler runs with the
        // render mutex released. A render another caller started meanwhile goes on; this
        // update then gives way to it.
        lock.unlock();
        mp_finished_proc(mp_finished_data);
        lock.lock();
        if (m_rendering && !partial) return;
    }
    if (area) m_partial_update = true;

    const bool region = m_tiled_mode && force;
    m_rendered_h = region ? m_region_h : m_h;
    m_rendered_v = region ? m_region_v : m_v;
    m_rendered_area = region ? m_region_area : m_visible_area;
    m_rendered_borders = m_page_borders;
    m_rendered_zoom = m_zoom;
    m_page_only_drawn = m_page_only;
    if (m_blit_enabled && m_blit_active)
        m_rendered_strips = {StripPixels(m_strip_left), StripPixels(m_strip_top),
                             StripPixels(m_strip_right), StripPixels(m_strip_bottom)};
    else
        m_rendered_strips = {0, 0, 0, 0};
    if (!m_saved_values.empty()) {
        m_layout_copy = *mp_layout;
        mp_render_layout = &m_layout_copy;
    } else {
        mp_render_layout = mp_layout.get();
    }

    m_rendering = true;
    m_cancel_render = 0;
    lock.unlock();
    if (m_synchronous) {
        // A render that raises still ends its request, so that nothing waits for it.
        bool complete = false;
        try {
            complete = RenderRequest();
        } catch (...) {
            FinishRequest(false);
            throw;
        }
        FinishRequest(complete);
        return;
    }
    m_render_request.release();
}

// ---- The render side ----

bool PDFViewImpl::RenderRequest()
{
    if (!mp_doc || m_buffer.empty()) return false;
    const double zoom = m_rendered_zoom;
    const int target_w = TargetWidth();
    const int target_h = TargetHeight();
    const int stride = TargetStride();
    if (m_buffer.size() < static_cast<std::size_t>(target_h) * stride) return false;
    const PixelRect all{0, 0, target_w, target_h};
    PixelRect area = ToPixels(m_rendered_area, m_rendered_h, m_rendered_v, zoom);
    if (!Clip(area, all)) return true;

    std::vector<PixelRect> rects;
    const auto [sl, st, sr, sb] = m_rendered_strips;
    if (sl == 0 && st == 0 && sr == 0 && sb == 0) {
        rects.push_back(area);
    } else {
        const PixelRect strips[4] = {{0, 0, sl, target_h},
                                     {target_w - sr, 0, target_w, target_h},
                                     {sl, 0, target_w - sr, st},
                                     {sl, target_h - sb, target_w - sr, target_h}};
        for (PixelRect r : strips)
            if (Clip(r, area)) rects.push_back(r);
    }

    for (const PageLayout::PageRect& r : m_rendered_region ? m_region_pages : m_visible_pages) {
        if (m_cancel_render) return false;
        // Each page is read and drawn with the document held: a download's workers exchange
        // placeholder pages and load objects under that lock, and the document's objects are
        // parsed by one thread at a time. Taken in short waits, so that a stop (from a search
        // that holds the document) gets through.
        std::optional<SDF::SDFDocLock> doc_lock;
        if (SDF::SDFDoc* sdf = mp_doc->GetSDFDoc()) {
            doc_lock.emplace(*sdf, true);
            while (!doc_lock->TryLock())
                if (m_cancel_render) return false;
        }
        const Page page = [&] {
            if (r.page < 1 || r.page > m_page_count) return Page();
            PageIterator it = mp_doc->GetPageIterator(r.page);
            return it != mp_doc->PageEnd() ? *it : Page();
        }();
        if (!page.IsValid()) continue;
        // The page's pixels: its corner in the buffer and, as a page image of its own, its
        // size in whole pixels.
        const double ox = (r.x - m_rendered_h) * zoom;
        const double oy = (r.y - m_rendered_v) * zoom;
        const PixelRect page_px{FloorPixel(ox), FloorPixel(oy), FloorPixel(ox + r.width * zoom),
                                FloorPixel(oy + r.height * zoom)};
        const Common::Matrix2D device = Common::Matrix2D(zoom, 0, 0, zoom, ox, oy) * r.matrix;
        for (PixelRect part : rects) {
            if (!Clip(part, page_px)) continue;
            if (m_cancel_render) return false;
            const int w = part[2] - part[0];
            const int h = part[3] - part[1];
            std::uint8_t* target = m_buffer.data() + static_cast<std::size_t>(part[1]) * stride +
                                   static_cast<std::size_t>(part[0]) * 4;
            const Common::Matrix2D shifted =
                Common::Matrix2D(1, 0, 0, 1, -part[0], -part[1]) * device;
            mp_rasterizer->Rasterize(*mp_reader, page, nullptr, -1, target, w, h, stride, 4, false,
                                     shifted, nullptr, nullptr, &m_cancel_render, nullptr, false);
        }
    }
    return m_cancel_render == 0;
}

void PDFViewImpl::FinishRequest(bool complete)
{
    // The overlay pass painted over the highlights of what was requested, and the render
    // over part of that: drawing the selection once there puts them back. The host waits for
    // `rendering` before it changes the selection, the layout or the buffer.
    if (!m_tiled_mode && !m_overlay_boxes.empty() && mp_selection->HasSelection()) {
        const std::lock_guard<std::mutex> lock(m_highlight_mutex);
        InvertSelection(m_overlay_boxes);
    }
    NotifyChanges();
    if (m_rendered_region) {
        // A tiled view's region: `render_done` first, then the view's handlers cut the tiles
        // (progress 0 when the view stores them itself, 100 when the host gets them through
        // the finished handler, 1 for a render cut short) while `rendering` still holds.
        if (complete) m_render_done = true;
        if (mp_progress_proc)
            mp_progress_proc(mp_progress_data, !complete ? 1 : (m_tiled_composite ? 0 : 100));
        if (complete && mp_finished_proc) mp_finished_proc(mp_finished_data);
        {
            const std::lock_guard<std::mutex> lock(m_render_mutex);
            m_partial_update = false;
            m_rendering = false;
        }
        m_render_idle.notify_all();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_render_mutex);
        if (complete) {
            m_blit_enabled = true;
        } else {
            // A picture cut short must not be moved by scrolling: the next update paints all.
            m_blit_enabled = false;
            m_blit_active = false;
        }
        m_partial_update = false;
        m_rendering = false;
    }
    m_render_idle.notify_all();
    if (mp_progress_proc) mp_progress_proc(mp_progress_data, complete ? 100 : 0);
    if (complete && mp_finished_proc) mp_finished_proc(mp_finished_data);
}

// ---- Scrolling ----

void PDFViewImpl::Scroll(double dx, double dy)
{
    if (!mp_doc || !HasSize()) return;
    const auto clamp_shift = [this](double position, double delta, double maximum) {
        if (maximum <= 0) return 0.0;
        const double target = position + delta / m_zoom;
        if (target < 0) return std::ceil(-position * m_zoom);
        if (target > maximum) return std::floor(m_zoom * (maximum - position));
        return delta;
    };
    const double sx = clamp_shift(m_h, dx, GetMaxHScroll());
    const double sy = clamp_shift(m_v, dy, GetMaxVScroll());
    if (sx == 0 && sy == 0) return;
    if (!m_tiled_mode) StopRendering();

    if (m_blit_enabled) {
        if (!m_blit_active) {
            m_strip_left = m_strip_top = m_strip_right = m_strip_bottom = 0;
            m_blit_active = true;
        }
        m_strip_bottom = std::max(0.0, m_strip_bottom + sy);
        m_strip_top = std::max(0.0, m_strip_top - sy);
        m_strip_right = std::max(0.0, m_strip_right + sx);
        m_strip_left = std::max(0.0, m_strip_left - sx);
        if (m_width - kBlitMargin <= m_strip_left + m_strip_right ||
            m_height - kBlitMargin <= m_strip_top + m_strip_bottom) {
            m_blit_active = false;
            m_blit_enabled = false;
        } else if (!m_buffer.empty()) {
            // The picture moves against the scroll; what it leaves is painted again.
            m_render_buffer.Attach(m_buffer.data(), static_cast<unsigned>(m_width),
                                   static_cast<unsigned>(m_height), m_stride);
            RenderState state(&m_render_buffer, 4, 3);
            const Raster::BaseRenderer whole(state);
            ShiftBuffer(nullptr, whole, m_render_buffer, -static_cast<int>(sx),
                        -static_cast<int>(sy));
        }
    }
    m_v += sy / m_zoom;
    m_h += sx / m_zoom;
    if (m_blit_enabled && m_blit_active) {
        m_buffer_dx -= static_cast<int>(sx);
        m_buffer_dy -= static_cast<int>(sy);
    }
    UpdateView(nullptr, false, m_tiled_mode);
}

void PDFViewImpl::SetHScrollPos(double px)
{
    if (!mp_doc || !HasSize()) return;
    const double maximum = GetMaxHScroll();
    if (maximum <= 0) return;
    const double target = std::clamp(px / m_zoom, 0.0, maximum);
    if (target == m_h) return;
    const double delta = m_zoom * (target - m_h);
    if (m_blit_enabled && m_width - kBlitMargin > delta) {
        Scroll(std::floor(delta + 0.5), 0);
        return;
    }
    StopRendering();
    m_blit_active = m_blit_enabled = false;
    m_h = target;
    UpdateView(nullptr, false, false);
}

void PDFViewImpl::SetVScrollPos(double px)
{
    if (!mp_doc || !HasSize()) return;
    const double maximum = GetMaxVScroll();
    if (maximum <= 0) return;
    const double target = std::clamp(px / m_zoom, 0.0, maximum);
    if (target == m_v) return;
    const double delta = m_zoom * (target - m_v);
    if (m_blit_enabled && m_height - kBlitMargin > delta) {
        Scroll(0, std::floor(delta + 0.5));
        return;
    }
    StopRendering();
    m_blit_active = m_blit_enabled = false;
    m_v = target;
    UpdateView(nullptr, false, false);
}

// ---- Zoom and layout ----

bool PDFViewImpl::ApplyZoom(double x, double y, double zoom, bool /*flag*/)
{
    if (!mp_doc) return false;
    if (!(zoom > kMinZoom)) zoom = kMinZoom;  // also NaN
    if (zoom >= kMaxZoom) zoom = kMaxZoom;
    if (std::fabs(zoom - m_zoom) < 1e-8 && x == m_width / 2 && y == m_height / 2) return false;

    StopRendering();
    int page = GetPageAtScreenPoint(x, y);
    if (page < 1) page = m_current_page;
    const ViewLayout& view = *mp_layout;
    PageLayout::PageRect r = view.pages.GetPageRect(view, page, false);
    const double offset_y = y / m_zoom + m_v - (view.vgap / m_zoom + r.y);
    const double offset_x = x / m_zoom + m_h - (view.hgap / m_zoom + r.x);

    m_fit_mode = e_free_zoom;
    m_zoom = zoom;
    r = view.pages.GetPageRect(view, page, false);
    const double new_v = view.vgap / zoom + r.y + offset_y - y / zoom;
    const double new_h = view.hgap / zoom + r.x + offset_x - x / zoom;
    const double max_h = GetMaxHScroll();
    if (max_h > 0.001) m_h = std::clamp(new_h, 0.0, max_h);
    const double max_v = GetMaxVScroll();
    if (max_v > 0.001) m_v = std::clamp(new_v, 0.0, max_v);
    RecomputeLayout(false);
    return true;
}

bool PDFViewImpl::SetZoom(double x, double y, double zoom, bool update)
{
    const bool changed = ApplyZoom(x, y, zoom, update);
    if (mp_doc && changed && update && !m_tiled_mode) UpdateView(nullptr, false, false);
    return changed;
}

void PDFViewImpl::ZoomAtCentre(double zoom)
{
    if (mp_doc) SetZoom(m_width / 2, m_height / 2, zoom, true);
}

void PDFViewImpl::RecomputeLayout(bool use_previous_height)
{
    if (!mp_doc || !HasSize()) return;
    ViewLayout& view = *mp_layout;
    PageLayout& pages = view.pages;
    const double old_w = pages.GetCanvasWidth(view);
    const double old_h = pages.GetCanvasHeight(view, use_previous_height);

    switch (m_fit_mode) {
    case e_fit_page: pages.FitPage(view, m_current_page, m_width, m_height); break;
    case e_fit_width: pages.FitWidth(view, m_width); break;
    case e_fit_height: pages.FitHeight(view, m_height); break;
    default: break;
    }
    m_zoom = std::clamp(m_zoom, kMinZoom, kMaxZoom);

    // A canvas smaller than the buffer is placed by the alignment; a larger one keeps the
    // same relative position when its size changed.
    const auto place = [](double& pos, double max, double old_size, double new_size,
                          double view_size, int align) {
        if (max > 0.1 && old_size > 0.1 && pos > 0.0001) pos *= new_size / old_size;
        if (max <= 0) {
            pos = align == 0 ? -(view_size - new_size) / 2
                             : (align < 0 ? 0 : -(view_size - new_size));
        } else {
            pos = std::clamp(pos, 0.0, max);
        }
    };
    place(m_v, GetMaxVScroll(), old_h, pages.GetCanvasHeight(view), m_height / m_zoom, m_v_align);
    place(m_h, GetMaxHScroll(), old_w, pages.GetCanvasWidth(view), m_width / m_zoom, m_h_align);
    m_blit_active = false;
    m_blit_enabled = false;
}

void PDFViewImpl::SetFitMode(int mode, bool force)
{
    if (mode == m_fit_mode && !force) return;
    StopRendering();
    m_fit_mode = mode;
    if (mp_doc) {
        RecomputeLayout(false);
        UpdateView(nullptr, false, false);
    }
}

void PDFViewImpl::SetPresentationMode(int mode, bool force)
{
    if (mode < 1 || mode > 6) return;
    if (mode == m_presentation_mode && !force) return;
    StopRendering();
    const int old_mode = m_presentation_mode;
    m_presentation_mode = mode;
    if (mp_doc) {
        Relayout(old_mode);
        UpdateView(nullptr, false, false);
    }
}

void PDFViewImpl::Relayout(int old_mode)
{
    if (!mp_doc) return;
    ViewLayout& view = *mp_layout;
    PageLayout& pages = view.pages;
    const int mode = m_presentation_mode;
    view.mode = mode;
    if (PageLayout::IsContinuous(mode)) {
        const PageLayout::PageRect before = pages.GetPageRect(view, m_current_page, false);
        const double off_h = m_h - before.x;
        const double off_v = m_v - before.y;
        pages.SetPagePresentationMode(mode);
        if (PageLayout::IsFacing(old_mode) != PageLayout::IsFacing(mode)) {
            const PageLayout::PageRect after = pages.GetPageRect(view, m_current_page, false);
            m_h = after.x + off_h;
            m_v = after.y + off_v;
        }
    } else {
        pages.LayoutPageGroup(mode, m_current_page);
    }
    if (!PageLayout::IsContinuous(old_mode) && PageLayout::IsContinuous(mode)) {
        const PageLayout::PageRect r = pages.GetPageRect(view, m_current_page, true);
        m_h = r.x;
        m_v = r.y;
    } else if (PageLayout::IsContinuous(old_mode) && !PageLayout::IsContinuous(mode)) {
        m_h = m_v = 0;
    }
    RecomputeLayout(false);
}

void PDFViewImpl::SetHAlign(int align)
{
    if (align == m_h_align) return;
    m_h_align = align;
    mp_layout->h_align = align;
    mp_layout->pages.facing_align = align;
    if (m_presentation_mode == 4 || m_presentation_mode == 6)
        SetPresentationMode(m_presentation_mode, true);
}

void PDFViewImpl::RotateClockwise()
{
    if (!mp_doc || !HasSize()) return;
    StopRendering();
    mp_layout->pages.Rotate(true);
    RecomputeLayout(true);
    UpdateView(nullptr, false, false);
}

void PDFViewImpl::RotateCounterClockwise()
{
    if (!mp_doc || !HasSize()) return;
    StopRendering();
    mp_layout->pages.Rotate(false);
    RecomputeLayout(true);
    UpdateView(nullptr, false, false);
}

// ---- Saved view states ----

void PDFViewImpl::PushViewState()
{
    m_saved_values.insert(m_saved_values.end(),
                          {m_h, m_v, m_zoom, static_cast<double>(m_fit_mode),
                           static_cast<double>(m_presentation_mode),
                           static_cast<double>(m_current_page), m_page_borders ? 1.0 : 0.0});
    if (mp_layout) m_saved_layouts.push_back(std::make_unique<ViewLayout>(*mp_layout));
}

void PDFViewImpl::PopViewState(bool restore)
{
    if (m_saved_values.size() < kSavedValues) return;
    const auto end = m_saved_values.end();
    const std::vector<double> values(end - kSavedValues, end);
    m_saved_values.erase(end - kSavedValues, end);
    std::unique_ptr<ViewLayout> layout;
    if (!m_saved_layouts.empty()) {
        layout = std::move(m_saved_layouts.back());
        m_saved_layouts.pop_back();
    }
    if (!restore) return;
    // A tiled view restores its state while a background render goes on: that render reads
    // only what it recorded (the region, its pages and the layout copy).
    if (!m_tiled_mode) StopRendering();
    m_page_borders = values[6] > 0;
    m_current_page = static_cast<int>(values[5]);
    m_presentation_mode = static_cast<int>(values[4]);
    m_fit_mode = static_cast<int>(values[3]);
    m_zoom = std::clamp(values[2], kMinZoom, kMaxZoom);
    m_v = values[1];
    m_h = values[0];
    if (layout) {
        mp_layout = std::move(layout);
        mp_layout->zoom_ref = &m_zoom;
        // A state saved with another document must not lead to that document's pages.
        if (mp_layout->pages.doc != mp_doc) {
            mp_layout->pages.doc = mp_doc;
            m_current_page = std::clamp(m_current_page, std::min(1, m_page_count), m_page_count);
            if (mp_doc) {
                RebuildLayout();
            } else {
                mp_layout->pages.LayoutPageGroup(m_presentation_mode, 0);
            }
        }
    }
    m_current_page = std::clamp(m_current_page, std::min(1, m_page_count), m_page_count);
}

}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::PDFViewImpl: the state and motion of the page viewer. The view shows the pages of
// one document in a pixel buffer of its own (B, G, R, A per pixel, rows top-down, stride
// 4 x width): it keeps the page layout, the zoom (pixels per canvas unit) and the scroll
// position (`h`, `v`: the canvas point at the buffer's top-left pixel), decides which pages an
// update must paint, keeps the current page in step with scrolling and reuses the buffer's
// pixels when the view scrolls by whole pixels.
//
// Drawing is split between two threads. The host thread calls the operations below; every
// operation that changes what is shown first waits until no render runs (StopRendering).
// UpdateView records what must be painted and hands it to the render worker through a
// request-and-wait handshake; the worker (run by ViewHost) paints the recorded pages with
// RenderRequest and clears `rendering`. The handshake bytes are atomics: the host reads
// `rendering` outside the mutex.
//
// Operations without a document, or with a zero buffer size, return false or do nothing; they
// never raise for a missing document.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "Common/UString.h"
#include "PDF/Download/Downloader.h"
#include "PDF/PageLayout.h"
#include "PDF/Rect.h"
#include "PDF/Render/BaseRenderer.h"
#include "PDF/Render/RenderingBuffer.h"
#include "PDF/ViewLayout.h"
#include "SDF/SDFDoc.h"

namespace mvn {
namespace PDF {

class Action;
class Annot;
class ElementReaderImpl;
class PDFDoc;
class RasterizerBase;
class TextSearch;
class TextSelectionData;
class ViewDownloadObserver;
namespace OCG {
class Context;
}
namespace Download {
class DownloadObserver;
class LinearDownloader;
}  // namespace Download

class PDFViewImpl {
public:
    using ErrorReportProc = void (*)(const char* message, void* data);
    using PageProc = void (*)(int page, int page_count, void* data);
    using ZoomProc = void (*)(double zoom, void* data);
    using FinishedProc = void (*)(void* data);
    using ProgressProc = void (*)(void* data, int value);
    // The host's download callback: an event code and three values (see the download
    // notifications below); the values are pointer-wide so that a document address passes
    // whole.
    using DownloadProc = int (*)(int code, std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                 void* data);

    enum FitMode { e_fit_page = 0, e_fit_width = 1, e_fit_height = 2, e_free_zoom = 3 };

    static constexpr double kMinZoom = 0.01;
    static constexpr double kMaxZoom = 500;
    // Scrolling by copy stops once the exposed strips reach the buffer size minus this.
    static constexpr int kBlitMargin = 20;
    // Pixels a page's frame reaches beyond its rectangle: the half pixel of rounding and the
    // shadow, with a pixel to spare.
    static constexpr int kFrameReach = 3;
    // Bytes of the window buffer: a larger window (the host asks, not a file) gets none.
    static constexpr std::int64_t kMaxBufferBytes = std::int64_t{1} << 31;

    // A view without document; the host (ViewHost) sets the fields that have no setter and
    // starts the workers.
    PDFViewImpl();
    PDFViewImpl(const PDFViewImpl&) = delete;
    PDFViewImpl& operator=(const PDFViewImpl&) = delete;

    // ---- Slots 0 to 4 ----
    virtual ~PDFViewImpl();
    virtual void SetDoc(PDFDoc& doc);
    virtual void CloseDoc();
    virtual void SetFitMode(int mode, bool force);
    virtual void SetPresentationMode(int mode, bool force);
    // ---- Slots 5 to 18: size, buffer, updates and scrolling ----
    virtual double GetCanvasWidth();
    virtual double GetCanvasHeight();
    virtual void OnSize(int width, int height, bool redraw);
    virtual void WaitForRender() {}
    // The buffer when it holds a finished picture, else null.
    virtual std::uint8_t* GetBuffer();
    virtual void UpdatePageCount();
    virtual void UpdateAnnot(Annot& annot, int page);
    virtual void UpdateRect(const Rect& rect);
    virtual void Update();
    virtual void Scroll(double dx, double dy);
    virtual double GetHScrollPos();
    virtual double GetVScrollPos();
    virtual void SetHScrollPos(double px);
    virtual void SetVScrollPos(double px);
    // ---- Slots 19 to 25: callbacks ----
    virtual void SetErrorReportProc(ErrorReportProc proc, void* data);
    virtual void SetCurrentPageProc(PageProc proc, void* data);
    virtual void SetCurrentZoomProc(ZoomProc proc, void* data);
    virtual void SetRenderFinishedProc(FinishedProc proc, void* data);
    virtual void SetRenderProgressProc(ProgressProc proc, void* data);
    virtual void SetAuxRenderProc(FinishedProc proc, void* data);
    virtual int GetCurrentPage() { return m_current_page; }
    // ---- Slots 26 to 31: navigation ----
    virtual bool GotoFirstPage();
    virtual bool GotoLastPage();
    // Moves by the layout's columns (two pages in the facing modes).
    virtual bool GotoNextPage();
    virtual bool GotoPreviousPage();
    // Shows the page with the page-space point (x, y) at the top-left pixel, or at the centre
    // with `centre`; (0, 0) shows the page's top-left corner. A y outside the crop box becomes
    // its top.
    virtual bool ShowPageAt(int page, double x, double y, bool centre);
    virtual bool SetCurrentPage(int page);
    // ---- Slots 32 to 43: rasterizer ----
    // 1 selects the second rasterizer when this build has one; any other value the built-in.
    virtual void SetRasterizerType(int type);
    virtual void SetCaching(bool on);
    virtual void SetDrawAnnotations(bool on);
    virtual void SetHighlightFields(bool on);
    virtual void SetGamma(double gamma);
    virtual void SetOverprint(int mode);
    virtual void SetAntiAliasing(bool on);
    virtual void SetThinLineMode(bool thin_line, bool min_line_width);
    virtual void SetPathFlag(bool on);
    virtual void SetImageSmoothing(bool on);
    virtual void SetPageColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    virtual void SetPageTransparent(bool on);
    // ---- Slots 44 to 58: zoom, rotation, appearance ----
    virtual bool SetZoom(double x, double y, double zoom, bool update);
    virtual bool ApplyZoom(double x, double y, double zoom, bool flag);
    virtual void RefreshBuffer();
    virtual void RotateClockwise();
    virtual void RotateCounterClockwise();
    virtual void SetAuxValue(int value) { m_aux_value = value; }
    // Inverts the drawn highlights back and forgets the selection.
    virtual void ClearSelection();
    // Searches the document from the current page on and highlights the first match (see
    // PDFViewImplSearch.cpp). Raises "Text search exception happened." for a failure inside
    // the search.
    virtual bool FindText(const UString& pattern, bool match_case, bool whole_word, bool search_up,
                          bool reg_exp);
    virtual void SetPageBorders(bool on) { m_page_borders = on; }
    virtual void SetViewColor(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    virtual void SetHAlign(int align);
    virtual int GetHAlign() { return m_h_align; }
    virtual void SetVAlign(int align) { m_v_align = align; }
    virtual void SetAuxFlag(bool on) { m_aux_flag = on; }
    virtual void SetPageSpacing(int hgap, int vgap, int hmargin, int vmargin);
    virtual OCG::Context* GetOCGContext() { return mp_ocg_context.get(); }
    // ---- Slots 60 to 67: download events, progressive opening, actions ----
    // Each passes an event code and three values to the download callback: UpdatePage (3,
    // document, page, page object), UpdateOutline (3, document, 0, 0), UpdateNamedDests (2),
    // UpdateDownloadItem (1, document, page, thumbnail object), FinishedDownload (4, document).
    // Without a callback UpdatePage and FinishedDownload raise "DownloadProc must be set to use
    // the downloader.", the others return 0.
    virtual int UpdatePage(std::intptr_t a, std::intptr_t b, std::intptr_t c);
    virtual int UpdateOutline(std::intptr_t a);
    virtual int UpdateNamedDests(std::intptr_t a);
    virtual int UpdateDownloadItem(std::intptr_t a, std::intptr_t b, std::intptr_t c);
    virtual int FinishedDownload(std::intptr_t a);
    // Opens a document of `length` bytes that the host delivers through `request_proc` while
    // it is shown; false (nothing kept) when the password (null: none) does not open it. A
    // document that opens without a password opens whatever password is given.
    virtual bool OpenLinearizedDoc(std::uint32_t length, Download::RequestProc request_proc,
                                   void* user_value, const char* password);
    virtual void ExecuteAction(const Action& action);
    // Opens nothing: a document's address never reaches a program or a shell. Always raises
    // "Unable to launch local browser.".
    virtual void LaunchDefaultBrowser(const UString& url);
    // ---- Slots 68 to 72 ----
    virtual void PushViewState();
    virtual void PopViewState(bool restore);
    // The single place where drawing starts: `area` (canvas units, may be null) limits the
    // update; `partial` lets an update run while a render is still going (tiled view).
    virtual void UpdateView(const Rect* area, bool force, bool partial);
    virtual void RecomputeLayout(bool use_previous_height);
    virtual void RequestRender() {}

    // ---- Non-virtual operations ----
    // Waits until no render runs, asking a running one to stop at its next element.
    void StopRendering();
    void ScreenToCanvas(double& x, double& y) const;
    void CanvasToScreen(double& x, double& y) const;
    void PageToCanvas(int page, double& x, double& y);
    void PageToScreen(int page, double& x, double& y);
    // The screen rectangle an annotation of the page is drawn in: its rectangle, turned back
    // about its upper-left corner for a NoRotate annotation on a page its Rotate turns.
    Rect AnnotScreenRect(const Annot& annot, int page);
    void ScreenToPage(int page, double& x, double& y);
    int GetPageAtScreenPoint(double x, double y);
    double GetMaxHScroll();
    double GetMaxVScroll();
    void NotifyChanges();
    PDFDoc* HasDocument() const { return mp_doc; }
    // SetZoom at the buffer centre (halves in integer division); only with a document.
    void ZoomAtCentre(double zoom);
    void Relayout(int old_mode);
    // Zooms so that the page-space rectangle fills the buffer, with its corner that the page's
    // rotation puts at the top left shown there; false for a page that does not exist.
    bool ZoomToRect(const Rect& rect, int page);
    // Shows the page-space quad (four points) when it is not wholly in the buffer, else makes
    // its page current.
    void EnsureVisible(const double* quad, int page);

    // ---- Overlays ----
    // Inverts the pixels under the selection's quads (drawing twice restores them); with
    // `strips_only` while scrolling by copy, only within the exposed strips. Normal view only.
    void DrawSelection(bool strips_only);
    // Tints the pixels of `region_buffer` under the selection's quads once each, however many
    // quads cover them (tiled view).
    void DrawSelectionTiled();
    // The page rectangles (x1, y1, x2, y2 in pixels) of the last overlay pass.
    const std::vector<std::int32_t>& GetPageFrames() const { return m_page_frames; }
    // Moves the pixels of `rect` (inclusive; the whole buffer when null) by (dx, dy) within
    // `buffer`, both rectangles cut to the renderer's box and the buffer. Overlap-safe.
    static void ShiftBuffer(const Raster::PixelBox* rect, const Raster::BaseRenderer& renderer,
                            Raster::RenderingBuffer& buffer, int dx, int dy);

    // ---- The render side (called by the host's worker) ----
    // Paints the recorded request: each page of `visible_pages` clipped to the page, the
    // recorded area and, while scrolling by copy, the exposed strips; stops at the cancel
    // byte. True when every page was painted to the end.
    bool RenderRequest();
    // Ends one request on the worker side: reports page and zoom changes, clears `rendering`,
    // wakes StopRendering and calls the progress and finished callbacks. `complete` (the
    // whole view was painted) allows scrolling by copy from now on.
    void FinishRequest(bool complete);
    // Whether a request is waiting for the worker (rendering set, worker told to run).
    bool IsRendering() const { return m_rendering.load(); }
    bool IsWorkerRunning() const { return m_worker_running.load(); }
    // The worker's wait for a request; the host's synchronous mode never waits.
    void WaitForRequest() { m_render_request.acquire(); }
    // The host without worker thread paints each request at once.
    void SetSynchronous(bool on) { m_synchronous = on; }
    // Waits until the worker has finished the current request.
    void WaitUntilIdle();

    // ---- Reads for hosts and tests ----
    double GetZoom() const { return m_zoom; }
    double GetH() const { return m_h; }
    double GetV() const { return m_v; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    int GetPageCount() const { return m_page_count; }
    int GetFitMode() const { return m_fit_mode; }
    int GetPresentationMode() const { return m_presentation_mode; }
    bool GetPageBorders() const { return m_page_borders; }
    double GetPageArea() const { return m_page_area; }
    std::size_t GetBufferSize() const { return m_buffer.size(); }
    bool IsBlitEnabled() const { return m_blit_enabled; }
    bool IsBlitActive() const { return m_blit_active; }
    const std::vector<PageLayout::PageRect>& GetVisiblePages() const { return m_visible_pages; }
    const Rect& GetVisibleArea() const { return m_visible_area; }
    std::size_t GetSavedStateCount() const { return m_saved_values.size() / kSavedValues; }
    RasterizerBase* GetRasterizer() const { return mp_rasterizer.get(); }
    ViewLayout& GetLayout() { return *mp_layout; }
    int GetBufferDX() const { return m_buffer_dx; }
    int GetBufferDY() const { return m_buffer_dy; }
    int GetLastSearchPage() const { return m_last_search_page; }
    // The downloader of a document opened with OpenLinearizedDoc, else null.
    Download::LinearDownloader* GetDownloader() const { return mp_downloader; }
    TextSelectionData& GetSelection() { return *mp_selection; }

    // ---- Fields the host sets (no setter in the view's interface) ----
    void SetPageOnly(bool on) { m_page_only = on; }
    void SetBorderColor(std::uint32_t rgba) { m_border_color = rgba; }
    void SetShadowColor(std::uint32_t rgba) { m_shadow_color = rgba; }
    void SetDownloadProc(DownloadProc proc, void* data)
    {
        m_downloaded_proc = proc;
        mp_download_data = data;
    }
    // Data of the document arrived, or the download ended or failed: a search waiting for
    // data looks again (see FindText). The host's download callback calls it.
    void SignalDataArrived(bool download_ended);

protected:
    static constexpr std::size_t kSavedValues = 7;

    // Draws the area around the pages and each page's backdrop (and frame) into the buffer
    // for the update about to be requested, confined to the exposed strips while scrolling by
    // copy; sets `buffer_ready`.
    virtual void DrawOverlays(const Rect& area, double h, double v, double zoom,
                              const std::vector<PageLayout::PageRect>& pages, bool borders,
                              bool page_only);
    // The family of frame drawings: renderers A (blending) and B (copying) over their formats;
    // B stands in for A when pages are not transparent.
    template <class RendererA, class FormatA, class RendererB, class FormatB>
    void DrawPageFrames(RendererA& ren_a, FormatA& fmt_a, RendererB& ren_b, FormatB& fmt_b,
                        double h, double v, double zoom,
                        const std::vector<PageLayout::PageRect>& pages, bool borders,
                        bool page_only);
    // The exposed strips of scrolling by copy as inclusive pixel boxes.
    void StripBoxes(std::vector<Raster::PixelBox>& out) const;
    // Inverts the selection within `boxes` (the whole buffer when empty); the caller holds
    // `highlight_mutex`.
    void InvertSelection(const std::vector<Raster::PixelBox>& boxes);
    // Narrows [first, last] to the current page and its partner in the modes that show one
    // group; false when neither of them is selected.
    bool NarrowSelectionRange(int& first, int& last) const;
    // The buffer the overlays draw into: the region buffer in tiled mode once attached.
    Raster::RenderingBuffer& OverlayTarget();
    // Makes `page` current and shows its corner (continuous modes) or its group laid out
    // (the others); the caller recomputes the layout and updates.
    void MoveToPage(int page);
    // SetCurrentPage's move: MoveToPage, the layout recomputed, the position on whole pixels.
    void GoToPage(int page);
    // Finds the next match of the prepared search (FindText's loop), the document lock held
    // through `lock` except while it waits for data.
    bool RunSearch(std::optional<SDF::SDFDocLock>& lock);
    // The count of data arrivals, taken before a search run.
    std::uint64_t SearchDataSnapshot();
    // Waits after a suspended search until data arrived since the snapshot `seen`, the
    // download ended or the search was stopped; true when there is new data to search.
    bool WaitForSearchData(std::uint64_t seen);
    // Keeps `doc` as the owned document (the previous one deleted, its downloader stopped
    // first); `downloader` is the one `doc` reads from, or null.
    void AdoptDoc(std::unique_ptr<PDFDoc> doc, Download::LinearDownloader* downloader);
    // The pixel rectangles that the next update must repaint: the whole buffer, or the
    // exposed strips while scrolling by copy.
    void PaintRects(std::vector<std::array<int, 4>>& out) const;

    // The canvas rectangle (margins included) of the current page, or an empty one.
    Rect CurrentPageRect();
    int FacingPartner(int page) const;
    void RebuildLayout();
    // Stops and joins nothing here: the search worker is the host's. Clears the search.
    void StopSearch();
    bool HasSize() const { return m_width != 0 && m_height != 0 && m_stride != 0; }
    bool HasRenderProcs() const { return mp_finished_proc && mp_progress_proc; }
    // The pixels the recorded request paints: the tiled view's region or the window.
    int TargetWidth() const { return m_rendered_region ? m_region_width : m_width; }
    int TargetHeight() const { return m_rendered_region ? m_region_height : m_height; }
    int TargetStride() const { return m_rendered_region ? m_region_stride : m_stride; }

    // The observer the downloader of OpenLinearizedDoc notifies; it outlives the document
    // that owns the downloader.
    std::unique_ptr<ViewDownloadObserver> mp_download_observer;
    std::unique_ptr<PDFDoc> mp_owned_doc;
    // The downloader of the owned document while it downloads (owned by that document).
    Download::LinearDownloader* mp_downloader = nullptr;
    DownloadProc m_downloaded_proc = nullptr;
    void* mp_download_data = nullptr;
    double m_render_wait = 0.5;
    bool m_tiled_composite = false;
    bool m_tiled_mode = false;
    std::atomic<bool> m_buffer_ready{false};
    std::atomic<bool> m_render_done{false};
    double m_region_h = 0;
    double m_region_v = 0;
    Rect m_region_area;
    std::vector<PageLayout::PageRect> m_region_pages;
    double m_region_x = 0;
    double m_region_y = 0;
    std::int32_t m_region_width = 0;
    std::int32_t m_region_height = 0;
    std::int32_t m_region_stride = 0;
    bool m_page_only = false;
    bool m_page_only_drawn = false;
    Raster::RenderingBuffer m_region_buffer;
    std::vector<std::uint8_t> m_highlight_mask;
    std::unique_ptr<OCG::Context> mp_ocg_context;
    std::int32_t m_rasterizer_type = 0;
    std::int32_t m_aux_value = 0;
    std::unique_ptr<TextSelectionData> mp_selection;
    std::int32_t m_fit_mode = e_free_zoom;
    std::int32_t m_presentation_mode = 2;
    FinishedProc mp_finished_proc = nullptr;
    ProgressProc mp_progress_proc = nullptr;
    FinishedProc mp_aux_render_proc = nullptr;
    void* mp_finished_data = nullptr;
    void* mp_progress_data = nullptr;
    void* mp_aux_render_data = nullptr;
    std::unique_ptr<TextSearch> mp_text_search;
    double m_h = 0;
    double m_v = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_stride = 0;
    double m_zoom = 1;
    std::unique_ptr<ViewLayout> mp_layout;
    bool m_aux_flag = false;
    std::int32_t m_h_align = 0;
    std::int32_t m_v_align = 0;
    std::vector<PageLayout::PageRect> m_visible_pages;
    // The pages whose frames the overlay pass draws: those of the area drawn and those next to
    // it whose outline or shadow reaches into it.
    std::vector<PageLayout::PageRect> m_frame_pages;
    PDFDoc* mp_doc = nullptr;
    Rect m_visible_area;
    bool m_blit_enabled = false;
    bool m_blit_active = false;
    double m_strip_left = 0;
    double m_strip_top = 0;
    double m_strip_right = 0;
    double m_strip_bottom = 0;
    PageProc mp_page_proc = nullptr;
    void* mp_page_data = nullptr;
    std::int32_t m_reported_page = 0;
    std::int32_t m_buffer_dx = 0;
    std::int32_t m_buffer_dy = 0;
    ZoomProc mp_zoom_proc = nullptr;
    void* mp_zoom_data = nullptr;
    double m_reported_zoom = 0;
    ViewLayout m_layout_copy;
    ViewLayout* mp_render_layout = nullptr;
    double m_rendered_h = 0;
    double m_rendered_v = 0;
    double m_rendered_zoom = 1;
    Rect m_rendered_area;
    bool m_rendered_borders = false;
    // The exposed strips of the recorded request (whole pixels), all 0 for a full repaint.
    std::array<int, 4> m_rendered_strips{};
    // The recorded request paints the tiled view's region (`region_pages` into a buffer of
    // region_width x region_height) instead of the window.
    bool m_rendered_region = false;
    // The content reader of the render side.
    std::unique_ptr<ElementReaderImpl> mp_reader;
    std::unique_ptr<RasterizerBase> mp_rasterizer;
    std::atomic<bool> m_rendering{false};
    std::atomic<bool> m_worker_running{true};
    std::atomic<std::uint8_t> m_cancel_render{0};
    std::atomic<bool> m_partial_update{false};
    std::mutex m_render_mutex;
    std::condition_variable m_render_idle;
    std::counting_semaphore<> m_render_request{0};
    std::mutex m_highlight_mutex;
    std::mutex m_search_mutex;
    std::condition_variable m_search_wake;
    std::int32_t m_current_page = 0;
    std::int32_t m_page_count = 0;
    double m_page_area = 0;
    double m_view_area = 0;
    bool m_page_borders = true;
    bool m_page_transparent = false;
    std::uint32_t m_view_color = 0x808080ff;
    std::uint32_t m_page_color = 0xffffffff;
    std::uint32_t m_border_color = 0x000000ff;
    std::uint32_t m_shadow_color = 0x404040ff;
    Raster::RenderingBuffer m_render_buffer;
    std::thread m_render_thread;
    std::thread m_search_thread;
    std::atomic<bool> m_stop_workers{false};
    std::int32_t m_last_search_page = -1;
    std::vector<std::int32_t> m_page_frames;
    // The pixels the last overlay pass painted over (inclusive boxes): after the render the
    // selection is drawn again there, and only there.
    std::vector<Raster::PixelBox> m_overlay_boxes;
    // Guarded by `search_mutex`: data arrivals counted, and the end (or failure) of the
    // download, for a search that waits for data.
    std::uint64_t m_data_arrivals = 0;
    bool m_download_ended = true;  // no download runs
    std::vector<std::uint8_t> m_buffer;
    std::vector<double> m_saved_values;
    std::vector<std::unique_ptr<ViewLayout>> m_saved_layouts;
    bool m_synchronous = false;

    friend class PDFView;
    friend class ViewHost;
};

}  // namespace PDF
}  // namespace mvn

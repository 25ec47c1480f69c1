#pragma once
// mvn::PDF::PDFViewImplTiled: the page viewer rendering in square tiles. With `tiled_mode` set
// each page (or, in the continuous modes, the whole canvas) is divided into a grid of T x T
// pixel tiles (T about a quarter of the window's shorter side). An update finds the tiles that
// cover the window and, when some are missing, has the render worker paint the rectangle of
// tiles (the region); the finished region is cut into tiles. In composite mode the view keeps
// the tiles itself (TileCache) together with small whole-page previews (PagePreviewCache) and
// puts the picture together from them (AssembleBuffer); otherwise the tiles go to the host's
// deliver callback and the host composes them. While the window is complete the idle worker
// prepares what comes next: tiles in the scroll direction, previews, the neighbouring page.
//
// Without `tiled_mode` every operation is the base view's.
//
// Threads: the host thread calls the operations; the render worker calls OnRenderProgress and
// OnRenderFinished. `update_mutex` serialises updates, tile cutting and resets; `store_mutex`
// guards the stores and the composite picture and is only ever taken inside `update_mutex` or
// alone, never the other way round. The base view's render mutex comes after `update_mutex`
// (an update holding it may stop the render): the handlers never run under the render mutex.

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "PDF/View/PDFViewImpl.h"
#include "PDF/View/PagePreviewCache.h"
#include "PDF/View/TileCache.h"

namespace mvn {
namespace PDF {

class PDFViewImplTiled : public PDFViewImpl {
public:
    using UpdateLock = std::unique_lock<std::mutex>;
    // (data, pixels, x, y, width, height, page key, tile index, complete, quiet, remaining,
    // first, canvas width, canvas height, tile size, columns, rows, preview page)
    using DeliverProc = void (*)(void* data, const std::uint8_t* pixels, int x, int y, int width,
                                 int height, int key, int index, bool complete, bool quiet,
                                 int remaining, bool first, int canvas_width, int canvas_height,
                                 int tile_size, int columns, int rows, int preview_page);
    // (data, page key, tile index, preview page)
    using DiscardProc = void (*)(void* data, int key, int index, int preview_page);
    // A discard call applied to a host's tiles held in a map keyed by (page key, tile index):
    // key and index below 0 drop every tile, an index below 0 the page's tiles, else the one
    // tile. Preview discards (preview page not 0) are the caller's to filter.
    template <typename TileMap>
    static void DiscardHostTiles(TileMap& tiles, int key, int index)
    {
        if (key < 0 && index < 0)
            tiles.clear();
        else if (index < 0)
            std::erase_if(tiles, [key](const auto& e) { return e.first.first == key; });
        else
            tiles.erase({key, index});
    }

    enum Direction { e_up = 0, e_down = 1, e_left = 2, e_right = 3, e_none = 4 };

    struct Config {
        bool composite = true;       // the view keeps its tiles and composes the picture
        bool cut_on_finish = false;  // cut (and deliver) tiles in the finished handler
        bool keep_tiles_on_mode_change = false;
        bool previews_enabled = true;
        std::int32_t max_previews = 16;
        std::int32_t tile_capacity = 0;  // base capacity without composite mode
        DeliverProc deliver = nullptr;   // the host's receivers without composite mode
        DiscardProc discard = nullptr;
        void* tile_data = nullptr;
    };

    // Tile geometry of a W x H window (W, H >= 1).
    struct Geometry {
        std::int32_t d = 0;
        std::int32_t tile_size = 0;
        std::int32_t window_rows = 0;
        std::int32_t window_columns = 0;
        std::int32_t window_tiles = 0;
        std::int32_t tile_capacity = 0;
        std::int32_t prefetch_budget = 0;
        std::int32_t preview_size = 0;
    };
    // `base_capacity` is kept without composite mode; `vgap` is the layout's row gap.
    static Geometry ComputeGeometry(std::int32_t width, std::int32_t height, bool composite,
                                    std::int32_t vgap, std::int32_t base_capacity, bool continuous);
    static std::int32_t PrefetchBudget(std::int32_t capacity, std::int32_t window_tiles,
                                       bool continuous);
    // The page key of `page` in presentation mode `mode`.
    static std::int32_t KeyOf(int mode, int page);
    // Look-ahead windows allowed by `budget` for a window of rows x columns tiles.
    static std::int32_t PrefetchSteps(std::int32_t budget, std::int32_t rows, std::int32_t columns,
                                      int direction);
    // The scroll direction after a move by (dx, dy) from `direction`.
    static int NextDirection(int direction, double dx, double dy);

    struct Grid {
        std::int32_t width = 0;  // canvas pixels
        std::int32_t height = 0;
        std::int32_t columns = 0;
        std::int32_t rows = 0;
        std::int32_t tile_size = 0;
        bool complete = false;
    };
    struct TileRecord {
        double x = 0, y = 0, width = 0, height = 0;  // canvas pixels
        bool delivered = false;
    };
    struct TileRect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    struct Margins {
        double left = 0, top = 0, right = 0, bottom = 0;
    };
    // What SelectRegionTiles found (visible_tiles and render_tiles are the view's fields).
    struct Region {
        double x = 0, y = 0, width = 0, height = 0;
        bool fresh = false;
        bool band = false;
        Margins margins;
    };
    struct Stats {
        std::int64_t updates = 0;
        std::int64_t region_renders = 0;
        std::int64_t window_renders = 0;  // of those, renders of the window's missing tiles
        std::int64_t tiles_cut = 0;
        std::int64_t pixels_rendered = 0;
    };
    using TileKey = std::pair<std::int32_t, std::int32_t>;

    explicit PDFViewImplTiled(const Config& config);
    ~PDFViewImplTiled() override;

    // ---- Overrides (the base operation without tiled_mode) ----
    void SetDoc(PDFDoc& doc) override;
    void CloseDoc() override;
    void SetFitMode(int mode, bool force) override;
    void SetPresentationMode(int mode, bool force) override;
    void OnSize(int width, int height, bool redraw) override;
    void WaitForRender() override;
    std::uint8_t* GetBuffer() override;
    void UpdatePageCount() override;
    void UpdateAnnot(Annot& annot, int page) override;
    void UpdateRect(const Rect& rect) override;
    void Update() override;
    void Scroll(double dx, double dy) override;
    double GetHScrollPos() override;
    double GetVScrollPos() override;
    void SetHScrollPos(double px) override;
    void SetVScrollPos(double px) override;
    void SetRenderFinishedProc(FinishedProc proc, void* data) override;
    void SetRenderProgressProc(ProgressProc proc, void* data) override;
    void SetRasterizerType(int type) override;
    void SetDrawAnnotations(bool on) override;
    void SetHighlightFields(bool on) override;
    void SetGamma(double gamma) override;
    void SetOverprint(int mode) override;
    void SetAntiAliasing(bool on) override;
    void SetThinLineMode(bool thin_line, bool min_line_width) override;
    void SetPathFlag(bool on) override;
    void SetImageSmoothing(bool on) override;
    void SetPageColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) override;
    void SetPageTransparent(bool on) override;
    bool ApplyZoom(double x, double y, double zoom, bool update) override;
    void RefreshBuffer() override;
    void RotateClockwise() override;
    void RotateCounterClockwise() override;
    void SetPageBorders(bool on) override;
    void SetHAlign(int align) override;
    void SetPageSpacing(int hgap, int vgap, int hmargin, int vmargin) override;
    void PopViewState(bool restore) override;
    void RequestRender() override;

    // ---- Slots of the tiled view ----
    virtual std::int32_t GetTiledCanvasWidth();
    virtual std::int32_t GetTiledCanvasHeight();
    // Hooks called when tiles arrived; a host-side subclass repaints.
    virtual void OnTileBatchDone(bool) {}
    virtual void OnContentReady() {}

    // Scroll with or without the tile update that follows.
    void Scroll(double dx, double dy, bool update);
    void Update(bool reset);
    // Shows `page` (the current page of the non-continuous modes, the top of the page in the
    // continuous ones); when the key page changed the tiles follow (OnPageChanged).
    bool SetCurrentPage(int page) override;

    // ---- Tile bookkeeping ----
    std::int32_t GetKeyPage() const { return KeyOf(m_presentation_mode, m_current_page); }
    const Grid* GetPageGrid(std::int32_t key) const;
    void SetPageGrid(std::int32_t key, std::int32_t width, std::int32_t height, std::int32_t t);
    void UpdatePageGrid(std::int32_t key, std::int32_t width, std::int32_t height, std::int32_t t);
    TileRect GetTileRect(std::int32_t key, std::int32_t index) const;
    // Indices of the tiles of `key` meeting (x, y, w, h), row by row; `covered` gets the
    // inclusive pixel corners (x1, y1, x2, y2) of those tiles.
    std::vector<std::int32_t> GetTilesInRect(double x, double y, double w, double h,
                                             std::int32_t key,
                                             std::array<double, 4>* covered = nullptr) const;
    void EnsureTileRecord(std::int32_t key, std::int32_t index);
    TileRecord* FindTileRecord(std::int32_t key, std::int32_t index);
    void RemoveTileRecord(std::int32_t key, std::int32_t index);
    void SetPageComplete(std::int32_t key, bool complete);
    void TouchTile(std::int32_t key, std::int32_t index);
    void MoveToFront(std::int32_t key, std::int32_t index);
    TileKey LeastRecent() const;
    void PopLeastRecent();
    void RemoveFromLru(std::int32_t key, std::int32_t index);
    void ClearLru();
    void TouchPageTiles(std::int32_t key);
    std::int32_t RemovePageTiles(std::int32_t key);
    void EvictTiles(std::int32_t needed, bool all, std::int32_t key);
    std::vector<std::int32_t> GetPagesByDistance(std::int32_t current) const;
    bool EvictFarPages(std::int32_t target, std::int32_t current, std::int32_t needed);
    void DropPreviews(bool all, std::int32_t page);

    // ---- Rendering ----
    void ResetTiles(bool drop_all);
    void OnPageChanged(std::int32_t old_key);
    void InvalidateRect(const Rect& rect);
    void ClearTileState();
    void PrepareRegionRender(std::int32_t key);
    void StartRegionRender(std::int32_t width, const Margins* margins, std::int32_t height,
                           std::int32_t x, std::int32_t y, bool background, UpdateLock* lock);
    void CutTiles(bool direct, bool refresh_first, bool force);
    static void OnRenderProgress(void* view, int flag);
    static void OnRenderFinished(void* view);

    // ---- Update and prefetch ----
    void UpdateTiles(bool force, UpdateLock* lock);
    Region SelectRegionTiles(double x, double y, double w, double h, std::int32_t key);
    void RenderPreview(int page, UpdateLock* lock);
    void PrefetchPage(int page, int page_count, UpdateLock* lock);
    int FindPrefetchPage(std::int32_t key, int page_count);
    int FindPageWithoutPreview(int start, int page_count) const;
    int NextPageInMode(int page_count, int page) const;
    int PreviousPageInMode(int page) const;
    bool EvictFarPreviews(int target, int current, int n);

    // ---- Stores and assembly ----
    static void DeliverTile(void* view, const std::uint8_t* pixels, int x, int y, int width,
                            int height, int key, int index, bool complete, bool quiet,
                            int remaining, bool first, int canvas_width, int canvas_height,
                            int tile_size, int columns, int rows, int preview_page);
    static void DiscardTiles(void* view, int key, int index, int preview_page);
    std::uint8_t* AssembleBuffer();
    void DrawPagePreviews();
    bool HasPreviewsForVisiblePages();

    // ---- Reads for hosts, tests and the fuzz target ----
    std::int32_t GetTileSize() const { return m_tile_size; }
    std::int32_t GetTileCapacity() const { return m_tile_capacity; }
    std::int32_t GetPrefetchBudget() const { return m_prefetch_budget; }
    std::int32_t GetWindowTiles() const { return m_window_tiles; }
    std::int32_t GetPreviewSize() const { return m_preview_size; }
    int GetScrollDirection() const { return m_scroll_direction; }
    void SetScrollDirection(int direction) { m_scroll_direction = direction; }
    double GetRenderWait() const { return m_render_wait; }
    bool IsRenderPending() const { return m_render_pending; }
    bool IsPrefetching() const { return m_prefetching; }
    bool IsPreviewRendering() const { return m_preview_rendering; }
    const std::map<std::int32_t, Grid>& GetGrids() const { return m_grids; }
    const std::map<TileKey, TileRecord>& GetRecords() const { return m_records; }
    const std::list<TileKey>& GetLru() const { return m_lru; }
    const std::set<std::int32_t>& GetPreviewPages() const { return m_preview_pages; }
    const std::vector<std::int32_t>& GetVisibleTiles() const { return m_visible_tiles; }
    const std::vector<std::int32_t>& GetRenderTiles() const { return m_render_tiles; }
    const Stats& GetStats() const { return m_stats; }
    bool IsComposite() const { return m_tiled_composite; }
    // Deferred assembly (previews under missing tiles) for the next AssembleBuffer, as
    // WaitForRender sets it when the render is not done in time.
    void SetAssembleWithPreviews(bool on) { m_assemble_with_previews = on; }
    // The stores, for readers that hold GetStoreMutex.
    std::mutex& GetStoreMutex() { return m_store_mutex; }
    const TileCache& GetTileCache() const { return m_tile_cache; }
    const PagePreviewCache& GetPreviewCache() const { return m_preview_cache; }
    std::mutex& GetUpdateMutex() { return m_update_mutex; }
    // The largest zoom whose canvas and tile grid fit 32-bit pixel positions and indices.
    double MaxTiledZoom();

private:
    void AfterSetting();
    void ApplyGeometry();
    // The base view's move to a page (SetCurrentPage), without the tile bookkeeping.
    bool ShowPage(int page);
    void Release(UpdateLock* lock);
    void Deliver(const std::uint8_t* pixels, int x, int y, int w, int h, int key, int index,
                 bool complete, int remaining, bool first, int preview_page);
    void Discard(int key, int index, int preview_page);
    bool IsContinuous() const;
    bool CanStartPreview(int candidate, int current);
    // The pages meeting the window into `region_page_rects`.
    void CollectWindowPages();

    std::mutex m_store_mutex;
    TileCache m_tile_cache;
    PagePreviewCache m_preview_cache;
    std::int32_t m_tile_capacity = 0;
    std::int32_t m_base_tile_capacity = 0;
    std::int32_t m_prefetch_budget = 0;
    std::int32_t m_window_rows = 0;
    std::int32_t m_window_columns = 0;
    std::int32_t m_window_tiles = 0;
    std::vector<std::uint8_t> m_tile_rows_buffer;
    std::atomic<bool> m_render_pending{false};
    bool m_cut_on_finish = false;
    std::atomic<bool> m_quiet{false};
    std::vector<std::int32_t> m_visible_tiles;
    void* mp_tile_proc_data = nullptr;
    std::mutex m_update_mutex;
    std::int32_t m_tile_size = 0;
    DeliverProc mp_deliver_proc = nullptr;
    DiscardProc mp_discard_proc = nullptr;
    bool m_prefetching = false;
    bool m_background_render = false;
    std::vector<std::int32_t> m_render_tiles;
    std::int32_t m_render_page = 0;
    bool m_render_whole_page = false;
    std::array<std::int32_t, 5> m_render_params{};
    bool m_preview_rendering = false;
    bool m_preview_render = false;
    std::int32_t m_preview_page = 0;
    std::int32_t m_preview_width = 0;
    std::int32_t m_preview_height = 0;
    std::int32_t m_preview_size = 0;
    std::vector<PageLayout::PageRect> m_region_page_rects;
    int m_scroll_direction = e_none;
    bool m_keep_tiles_on_mode_change = false;
    bool m_previews_enabled = false;
    std::int32_t m_max_previews = 0;
    FinishedProc mp_client_finished_proc = nullptr;
    ProgressProc mp_client_progress_proc = nullptr;
    void* mp_client_finished_data = nullptr;
    void* mp_client_progress_data = nullptr;
    std::vector<std::uint8_t> m_composite;
    struct Copy {
        std::uint8_t* destination;
        const std::uint8_t* source;
        std::size_t bytes;
    };
    std::vector<Copy> m_pending_copies;
    bool m_assemble_with_previews = false;
    std::map<std::int32_t, Grid> m_grids;
    std::map<TileKey, TileRecord> m_records;
    std::list<TileKey> m_lru;
    std::map<TileKey, std::list<TileKey>::iterator> m_lru_index;
    std::set<std::int32_t> m_preview_pages;
    // Each view's own: the scroll position seen by the previous update and the one at the
    // last window render (two views never share a scroll direction).
    double m_last_scroll_x = 0;
    double m_last_scroll_y = 0;
    double m_last_render_x = 0;
    double m_last_render_y = 0;
    // Recorded for the render worker; it renders the whole region.
    Margins m_region_margins;
    bool m_region_margins_set = false;
    Stats m_stats;

    friend class ViewHost;
};

}  // namespace PDF
}  // namespace mvn

/*
 * Keeps the picture of the view as a grid of equal tiles, so that a scroll or page change renders
 * just the tiles still missing. UpdateTiles picks those tiles and StartRegionRender hands their
 * bounding box to the worker; CutTiles then slices the result for the view's own cache (composite
 * mode) or the host's callbacks. With the window complete, the same path renders ahead in the
 * scroll direction, a neighbouring page or a small page preview. In composite mode AssembleBuffer
 * joins cached tiles into the window picture. m_update_mutex guards the bookkeeping and
 * m_store_mutex the caches; where both are needed, the update mutex is taken first.
 */
#include "PDF/View/PDFViewImplTiled.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <leptonica/allheaders.h>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Annots/Annot.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"

namespace mvn {
namespace PDF {

namespace {

constexpr std::int64_t kMaxInt32 = 2147483647;

// The range is symmetric, so INT32_MIN never comes out and a result can be negated without
// overflow.
std::int32_t ClampToInt32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kMaxInt32, kMaxInt32));
}

// Rounds up for a >= 0, for example 1050 over 200 gives 1249 / 200 = 6. A divisor of 0 or less
// gives 0 instead of a division fault.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// A scroll position in pixels that is a whole pixel but for the rounding of the canvas units it
// is kept in (the sum of scrolls of whole pixels, each divided by the zoom) is that pixel: the
// tiles are cut at whole pixels and taken from the floor of the position, and the plain view
// draws such a position at the whole pixel too.
double WholePixel(double px)
{
    // The tolerance is 1e-6 pixel up to a position of a million and grows in proportion beyond it,
    // for example 1e-3 at 1e9, because a double has fewer fraction bits left there. A position of
    // 299.9999999 becomes 300; its floor would otherwise pick pixel 299.
    const double whole = std::round(px);
    return std::fabs(px - whole) <= 1e-6 * std::fmax(1.0, std::fabs(whole) * 1e-6) ? whole : px;
}

// A 32-bit Leptonica image over `pixels` (width x height, packed), without copying; Unwrap
// hands the pixels back before the image is destroyed.
PIX* WrapPixels(const std::uint8_t* pixels, int width, int height)
{
    // Only a header is made, so the image borrows the caller's memory and must not outlive it. At
    // 32 bits a pixel is one word, which makes the words per line equal to the width. The const is
    // cast away, so an in-place Leptonica call on the image changes the caller's pixels.
    PIX* pix = pixCreateHeader(width, height, 32);
    if (!pix) return nullptr;
    pixSetWpl(pix, width);
    pixSetData(pix, reinterpret_cast<l_uint32*>(const_cast<std::uint8_t*>(pixels)));
    pixSetSpp(pix, 4);
    return pix;
}

// The data pointer is cleared first because pixDestroy frees whatever data the image still holds,
// and these pixels belong to someone else. A null image is accepted.
void Unwrap(PIX*& pix)
{
    if (!pix) return;
    pixSetData(pix, nullptr);
    pixDestroy(&pix);
}

}  // namespace

// ---- Geometry ----

std::int32_t PDFViewImplTiled::PrefetchBudget(std::int32_t capacity, std::int32_t window_tiles,
                                              bool continuous)
{
    // Tiles of one window (continuous) or three windows (paged) are set aside and 0.7 of the rest
    // may be spent on prefetching. With a capacity of 55 and 20 window tiles that is 35 * 0.7 = 24
    // in continuous modes, but -3 in paged ones; PrefetchSteps turns such a small or negative
    // budget into a single step.
    const std::int64_t k = continuous ? 1 : 3;
    return ClampToInt32(static_cast<std::int64_t>(
        std::trunc((static_cast<double>(capacity) - static_cast<double>(k * window_tiles)) * 0.7)));
}

PDFViewImplTiled::Geometry PDFViewImplTiled::ComputeGeometry(std::int32_t width,
                                                             std::int32_t height, bool composite,
                                                             std::int32_t vgap,
                                                             std::int32_t base_capacity,
                                                             bool continuous)
{
    // Worked example for 1000 x 800: d = trunc(5.5) = 5 and the tile side is 200. The window
    // covers 4 x 5 whole tiles, counted as 5 x 6 = 30. In composite mode with a vgap of 10 the
    // capacity is ceil(12140 / 200) * 5 = 305, plus the margin of 30 - 20 = 10, so 315. The
    // continuous prefetch budget is then trunc(285 * 0.7) = 199.
    Geometry g;
    // A minimised window (a side of 0) has no tiles: the divisions below need W, H >= 1.
    if (width < 1 || height < 1) return g;
    const double w = width;
    const double h = height;
    // A portrait or square window is cut into 4 tiles across. A landscape one gets more in
    // proportion to its shape, so that about 4 tiles still fit its height.
    g.d = width <= height ? 4 : static_cast<std::int32_t>(std::trunc(4 * w / h + 0.5));
    // A window a few pixels wide rounds T to 0: one pixel is the smallest tile.
    g.tile_size = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::trunc(w / g.d + 0.5)));
    const std::int64_t t = g.tile_size;
    std::int64_t capacity = base_capacity;
    if (composite)
        capacity = CeilDiv(14 * static_cast<std::int64_t>(std::max(vgap, 0)) + 15 * h, t) *
                   CeilDiv(width, t);
    // One row and one column are added because a window that doesn't start on a tile edge touches
    // one more of each: 800 pixels from y = 50 meet five rows of 200, not four.
    const std::int64_t rows = CeilDiv(height, t) + 1;
    const std::int64_t columns = CeilDiv(width, t) + 1;
    g.window_rows = ClampToInt32(rows);
    g.window_columns = ClampToInt32(columns);
    g.window_tiles = ClampToInt32(rows * columns);
    // The margin of this size is added to the base value (never to the previous result, which
    // would grow with every resize).
    capacity += rows * columns - CeilDiv(height, t) * CeilDiv(width, t);
    g.tile_capacity = ClampToInt32(capacity);
    g.prefetch_budget = PrefetchBudget(g.tile_capacity, g.window_tiles, continuous);
    g.preview_size = composite ? 250 : std::min(width, height) / 4;
    return g;
}

std::int32_t PDFViewImplTiled::KeyOf(int mode, int page)
{
    // The key names the grid a page belongs to. Modes 2, 4 and 6 share one grid under key 0. Mode
    // 3 pairs pages 1-2, 3-4 under the even number, and mode 5 pairs 2-3, 4-5 under the odd one
    // with page 1 alone. A key can therefore exceed the page count: page 7 of 7 in mode 3 has key
    // 8.
    switch (mode) {
    case 2:
    case 4:
    case 6: return 0;
    case 3: return page % 2 != 0 ? page + 1 : page;
    case 5: return page % 2 != 0 ? page : page + 1;
    default: return page;
    }
}

std::int32_t PDFViewImplTiled::PrefetchSteps(std::int32_t budget, std::int32_t rows,
                                             std::int32_t columns, int direction)
{
    // Answers how many window-sized steps the budget pays for. The first step is counted at the
    // full window, each further one at a window less the row or column it shares with the step
    // before. With a budget of 199 and 5 x 6 tiles, moving down gives (199 - 30) / 24 + 1 = 8
    // steps. A budget of one window or less still allows one step.
    const std::int64_t window = static_cast<std::int64_t>(rows) * columns;
    if (window < 1 || static_cast<double>(budget) / static_cast<double>(window) <= 1) return 1;
    const std::int64_t per_step = direction == e_up || direction == e_down
                                      ? static_cast<std::int64_t>(rows - 1) * columns
                                      : static_cast<std::int64_t>(columns - 1) * rows;
    // A window one row high (or one column wide) has no new tiles per step by this count, and
    // dividing by it would fault.
    if (per_step < 1) return 1;
    return ClampToInt32((budget - window) / per_step + 1);
}

int PDFViewImplTiled::NextDirection(int direction, double dx, double dy)
{
    // No movement keeps the old direction, so an update without a scroll goes on prefetching the
    // same way. A direction above 3 yields e_none whatever the movement. On a diagonal the larger
    // part decides and a tie counts as vertical: dx = 5, dy = -5 is e_up.
    if (dx == 0 && dy == 0) return direction;
    if (direction > 3) return e_none;
    if (std::fabs(dx) <= std::fabs(dy)) return dy >= 0 ? e_down : e_up;
    return dx >= 0 ? e_right : e_left;
}

// ---- Construction ----

PDFViewImplTiled::PDFViewImplTiled(const Config& config)
    : m_base_tile_capacity(std::max(config.tile_capacity, 0)),
      m_cut_on_finish(config.cut_on_finish),
      m_keep_tiles_on_mode_change(config.keep_tiles_on_mode_change),
      m_previews_enabled(config.previews_enabled),
      m_max_previews(std::max(config.max_previews, 0))
{
    m_tiled_mode = true;
    m_tiled_composite = config.composite;
    m_tile_capacity = m_base_tile_capacity;
    if (config.composite) {
        // In composite mode the view is its own host: tiles pass through the same two callbacks as
        // for an outside host, but land in this object's caches. That is why Deliver and Discard
        // need no mode test.
        mp_deliver_proc = &DeliverTile;
        mp_discard_proc = &DiscardTiles;
        mp_tile_proc_data = this;
    } else {
        mp_deliver_proc = config.deliver;
        mp_discard_proc = config.discard;
        mp_tile_proc_data = config.tile_data;
    }
    // The worker's two callbacks are taken by the view itself. A client's callbacks are kept apart
    // in mp_client_* and called from these handlers, so the tile bookkeeping runs before the
    // client hears of a render.
    mp_finished_proc = &OnRenderFinished;
    mp_finished_data = this;
    mp_progress_proc = &OnRenderProgress;
    mp_progress_data = this;
}

PDFViewImplTiled::~PDFViewImplTiled()
{
    // No render may call the handlers below once this part of the view is gone: the base
    // destructor then only wakes an idle worker to leave.
    StopRendering();
}

bool PDFViewImplTiled::IsContinuous() const
{
    return PageLayout::IsContinuous(m_presentation_mode);
}

void PDFViewImplTiled::Release(UpdateLock* lock)
{
    // Harmless on a null lock or one already released. The exits of UpdateTiles rely on this,
    // since StartRegionRender may have let go of the same lock before.
    if (lock && lock->owns_lock()) lock->unlock();
}

std::int32_t PDFViewImplTiled::GetTiledCanvasWidth()
{
    // The canvas counts as at least as wide as the window, so a grid covers the whole window even
    // when the page is smaller. The limit is applied before the cast because converting a double
    // beyond the integer range is undefined.
    const double w = std::max(GetCanvasWidth(), static_cast<double>(m_width));
    return ClampToInt32(static_cast<std::int64_t>(std::min(std::floor(w + 0.5), 2147483647.0)));
}

std::int32_t PDFViewImplTiled::GetTiledCanvasHeight()
{
    const double h = std::max(GetCanvasHeight(), static_cast<double>(m_height));
    return ClampToInt32(static_cast<std::int64_t>(std::min(std::floor(h + 0.5), 2147483647.0)));
}

double PDFViewImplTiled::MaxTiledZoom()
{
    // Finds the largest zoom at which the canvas sides and the number of tiles all stay below
    // 2147483647. The tile count usually binds first: with 200-pixel tiles a square canvas reaches
    // it near 46340 tiles, or about 9.27 million pixels, a side. Without a document or a tile size
    // there is no grid to limit.
    if (!mp_doc || m_tile_size < 1) return kMaxZoom;
    const ViewLayout& view = *mp_layout;
    const PageLayout& pages = view.pages;
    // Gaps and margins are pixels that don't grow with the zoom, so they are added to the page
    // size after it is scaled.
    const double gap_w = (pages.columns - 1) * static_cast<double>(view.hgap) + 2.0 * view.hmargin;
    const double gap_h = (pages.rows - 1) * static_cast<double>(view.vgap) + 2.0 * view.vmargin;
    const double t = m_tile_size;
    const auto fits = [&](double zoom) {
        const double w = std::max(std::ceil(gap_w + pages.width * zoom) + 1, 1.0 * m_width);
        const double h = std::max(std::ceil(gap_h + pages.height * zoom) + 1, 1.0 * m_height);
        return w < kMaxInt32 && h < kMaxInt32 && std::ceil(w / t) * std::ceil(h / t) < kMaxInt32;
    };
    if (fits(kMaxZoom)) return kMaxZoom;
    // Bisection works because both canvas sides only grow with the zoom, so one boundary separates
    // what fits from what doesn't. hi is known not to fit, lo is raised only to values that do,
    // and 64 halvings use up the precision of a double. kMinZoom is the result if no middle value
    // fits.
    double lo = kMinZoom;
    double hi = kMaxZoom;
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// ---- Bookkeeping ----

const PDFViewImplTiled::Grid* PDFViewImplTiled::GetPageGrid(std::int32_t key) const
{
    // Returns null for a key without a grid. The pointer is good only until that grid is erased or
    // the table is cleared, so don't hold it across an eviction.
    const auto it = m_grids.find(key);
    return it != m_grids.end() ? &it->second : nullptr;
}

void PDFViewImplTiled::SetPageGrid(std::int32_t key, std::int32_t width, std::int32_t height,
                                   std::int32_t t)
{
    // Starts the page afresh: the new grid is not complete and the page's records go, because
    // their indices and rectangles belong to the old division. Key 0 stands for the whole canvas
    // and drops the records of all keys. Pixels in a store are untouched here; ResetTiles discards
    // or resizes those beforehand.
    if (t < 1) return;
    m_grids[key] = Grid{
        width, height, ClampToInt32(CeilDiv(width, t)), ClampToInt32(CeilDiv(height, t)), t, false};
    // The records dropped here leave the recently-used list too: the list only names records.
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (key == 0 || it->first.first == key) {
            RemoveFromLru(it->first.first, it->first.second);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

void PDFViewImplTiled::UpdatePageGrid(std::int32_t key, std::int32_t width, std::int32_t height,
                                      std::int32_t t)
{
    // Unlike SetPageGrid this leaves tile records alone, and an unchanged grid also keeps its
    // complete flag, so returning to a prefetched page needs no render. The test of columns > 0
    // tells a real grid from the blank entry that operator[] has just inserted.
    if (t < 1) return;
    Grid& g = m_grids[key];
    if (g.width == width && g.height == height && g.tile_size == t && g.columns > 0) return;
    g = Grid{width, height, ClampToInt32(CeilDiv(width, t)), ClampToInt32(CeilDiv(height, t)),
             t,     false};
}

PDFViewImplTiled::TileRect PDFViewImplTiled::GetTileRect(std::int32_t key, std::int32_t index) const
{
    // Tiles are numbered along the rows. In a grid 1050 pixels wide with 200-pixel tiles there are
    // 6 columns, so index 13 is row 2, column 1, at (200, 400). Tiles of the last column and row
    // are cut to the canvas, here 50 pixels wide. No grid or a negative index gives an empty
    // rectangle.
    const Grid* g = GetPageGrid(key);
    if (!g || g->columns < 1 || index < 0) return {};
    const std::int64_t column = index % g->columns;
    const std::int64_t row = index / g->columns;
    const double t = g->tile_size;
    TileRect r;
    r.x = t * static_cast<double>(column);
    r.y = t * static_cast<double>(row);
    r.width = column == g->columns - 1 ? g->width - r.x : t;
    r.height = row == g->rows - 1 ? g->height - r.y : t;
    return r;
}

std::vector<std::int32_t> PDFViewImplTiled::GetTilesInRect(double x, double y, double w, double h,
                                                           std::int32_t key,
                                                           std::array<double, 4>* covered) const
{
    std::vector<std::int32_t> out;
    const Grid* g = GetPageGrid(key);
    // The comparisons are written as a negation so that a NaN is rejected together with the
    // negative values.
    if (!g || !(x >= 0 && y >= 0 && w >= 0 && h >= 0) || g->columns < 1 || g->rows < 1) return out;
    // Indices are row x columns + column: a grid with more tiles than 32 bits number has none.
    if (static_cast<std::int64_t>(g->columns) * g->rows > kMaxInt32) return out;
    const double t = g->tile_size;
    // Maps a pixel to its column or row, held at the last one; a rectangle starting beyond the
    // canvas thus falls on the edge tiles. The 4e18 limit keeps the cast to 64 bits defined for
    // huge positions.
    const auto cell = [t](double v, std::int64_t last) {
        return std::min(static_cast<std::int64_t>(std::min(std::floor(v / t), 4e18)), last);
    };
    const std::int64_t c0 = cell(x, g->columns - 1);
    const std::int64_t r0 = cell(y, g->rows - 1);
    // The last pixel inside the rectangle is x + w - 1. With 200-pixel tiles, x = 150 and w = 400
    // end at pixel 549, so columns 0 to 2 are returned. Without the -1 a rectangle ending exactly
    // on a tile edge would pull in one column too many.
    const std::int64_t c1 = cell(x + w - 1, g->columns - 1);
    const std::int64_t r1 = cell(y + h - 1, g->rows - 1);
    if (c1 < c0 || r1 < r0) return out;
    out.reserve(static_cast<std::size_t>((c1 - c0 + 1) * (r1 - r0 + 1)));
    for (std::int64_t r = r0; r <= r1; ++r)
        for (std::int64_t c = c0; c <= c1; ++c)
            out.push_back(static_cast<std::int32_t>(r * g->columns + c));
    // The bounds handed back are whole tiles with inclusive right and bottom pixels, 0 to 599 in a
    // grid wide enough for that example. They are left untouched when the result is empty.
    if (covered)
        *covered = {t * c0, t * r0, std::min(t * (c1 + 1) - 1, g->width - 1.0),
                    std::min(t * (r1 + 1) - 1, g->height - 1.0)};
    return out;
}

void PDFViewImplTiled::EnsureTileRecord(std::int32_t key, std::int32_t index)
{
    // An existing record stays as it is, including its delivered flag. A new one starts
    // undelivered, so a record alone never makes SelectRegionTiles treat the tile as present.
    if (m_records.count({key, index})) return;
    const TileRect r = GetTileRect(key, index);
    m_records.emplace(TileKey{key, index}, TileRecord{r.x, r.y, r.width, r.height, false});
}

PDFViewImplTiled::TileRecord* PDFViewImplTiled::FindTileRecord(std::int32_t key, std::int32_t index)
{
    const auto it = m_records.find({key, index});
    return it != m_records.end() ? &it->second : nullptr;
}

void PDFViewImplTiled::RemoveTileRecord(std::int32_t key, std::int32_t index)
{
    // Only the record goes. The caller takes the tile off the recently-used list and discards its
    // pixels, otherwise the list would name a tile without a record.
    m_records.erase({key, index});
}

void PDFViewImplTiled::SetPageComplete(std::int32_t key, bool complete)
{
    const auto it = m_grids.find(key);
    if (it != m_grids.end()) it->second.complete = complete;
}

void PDFViewImplTiled::TouchTile(std::int32_t key, std::int32_t index)
{
    const TileKey k{key, index};
    // Adds a tile that isn't listed yet and doesn't move one that is; MoveToFront does that. The
    // index can store list iterators because std::list keeps them valid while other entries come
    // and go.
    if (m_lru_index.count(k)) return;
    m_lru.push_front(k);
    m_lru_index.emplace(k, m_lru.begin());
}

void PDFViewImplTiled::MoveToFront(std::int32_t key, std::int32_t index)
{
    const auto it = m_lru_index.find({key, index});
    // splice relinks the node without copying it, so the iterator stored in the index stays right.
    // Tiles that are not listed, such as those of a page prefetched in the background, are passed
    // over.
    if (it != m_lru_index.end()) m_lru.splice(m_lru.begin(), m_lru, it->second);
}

PDFViewImplTiled::TileKey PDFViewImplTiled::LeastRecent() const
{
    // An index of -1 marks the empty list, since real tile indices start at 0.
    return m_lru.empty() ? TileKey{0, -1} : m_lru.back();
}

void PDFViewImplTiled::PopLeastRecent()
{
    if (m_lru.empty()) return;
    // The index entry goes first because its key is read from the list's last node.
    m_lru_index.erase(m_lru.back());
    m_lru.pop_back();
}

void PDFViewImplTiled::RemoveFromLru(std::int32_t key, std::int32_t index)
{
    const auto it = m_lru_index.find({key, index});
    if (it == m_lru_index.end()) return;
    m_lru.erase(it->second);
    m_lru_index.erase(it);
}

void PDFViewImplTiled::ClearLru()
{
    m_lru.clear();
    m_lru_index.clear();
}

void PDFViewImplTiled::TouchPageTiles(std::int32_t key)
{
    // Records are ordered by key and then index, so lower_bound with the smallest index finds the
    // page's first tile and the loop ends at the next key. Each newly listed tile goes to the
    // front, which leaves the highest index as the most recent.
    for (auto it = m_records.lower_bound({key, INT32_MIN});
         it != m_records.end() && it->first.first == key; ++it)
        TouchTile(key, it->first.second);
}

std::int32_t PDFViewImplTiled::RemovePageTiles(std::int32_t key)
{
    // Key 0 clears all records but keeps the grids, and returns 0. Other keys lose their grid too
    // and return the number of records removed, which EvictFarPages adds up. The stored pixels are
    // not touched, so callers follow this with Discard.
    if (key == 0) {
        ClearLru();
        m_records.clear();
        return 0;
    }
    std::int32_t count = 0;
    for (auto it = m_records.lower_bound({key, INT32_MIN});
         it != m_records.end() && it->first.first == key;) {
        RemoveFromLru(key, it->first.second);
        it = m_records.erase(it);
        ++count;
    }
    m_grids.erase(key);
    return count;
}

void PDFViewImplTiled::Discard(int key, int index, int preview_page)
{
    // The arguments select what goes: (-1, -1, 0) everything, (key, -1, 0) one page, (key, index,
    // 0) one tile and (0, 0, page) one preview. In composite mode this ends in DiscardTiles, which
    // locks m_store_mutex, so it must not be called with that mutex held.
    if (mp_discard_proc) mp_discard_proc(mp_tile_proc_data, key, index, preview_page);
}

void PDFViewImplTiled::EvictTiles(std::int32_t needed, bool all, std::int32_t key)
{
    // Three jobs in one: drop everything, drop one page, or, with key 0, make room for `needed`
    // more tiles by dropping the least recently used ones.
    if (all) {
        ClearLru();
        Discard(-1, -1, 0);
        m_grids.clear();
        m_records.clear();
        return;
    }
    if (key > 0) {
        RemovePageTiles(key);
        Discard(key, -1, 0);
        return;
    }
    // With 300 records, 20 tiles to come and a capacity of 315, five tiles are evicted. Only
    // listed tiles can go this way: if the list runs out first, the loop ends with the store still
    // over its capacity.
    std::int64_t excess = static_cast<std::int64_t>(m_records.size()) + needed - m_tile_capacity;
    bool first = true;
    std::int32_t previous = 0;
    while (excess > 0 && !m_lru.empty()) {
        const auto [k, i] = LeastRecent();
        if (k >= 0 || i >= 0) Discard(k, i, 0);
        RemoveTileRecord(k, i);
        PopLeastRecent();
        --excess;
        // A page that lost a tile is no longer complete, otherwise FindPrefetchPage would pass
        // over it. Runs of tiles from the same page clear the flag once.
        if (first || k != previous) SetPageComplete(k, false);
        first = false;
        previous = k;
    }
}

std::vector<std::int32_t> PDFViewImplTiled::GetPagesByDistance(std::int32_t current) const
{
    std::vector<std::int32_t> out;
    // With two grids or fewer nothing is offered: the current page and one neighbour are always
    // kept.
    if (m_grids.size() <= 2 || m_records.empty()) return out;
    std::vector<std::pair<double, std::int32_t>> by;
    for (const auto& [key, grid] : m_grids) {
        if (key == current) continue;
        double d = std::fabs(static_cast<double>(key) - current);
        // Half a page is added behind the current one, so at equal distance the page behind goes
        // first. Around page 10, the pages 7, 9, 11 and 13 score 3.5, 1.5, 1 and 3 and come out as
        // 7, 13, 9, 11.
        if (key < current) d += 0.5;
        by.push_back({d, key});
    }
    std::stable_sort(by.begin(), by.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [d, key] : by) out.push_back(key);
    return out;
}

bool PDFViewImplTiled::EvictFarPages(std::int32_t target, std::int32_t current, std::int32_t needed)
{
    // Drops whole pages, farthest first, until `needed` tiles are gone. It never drops a page as
    // near to the current one as the target: making room for page 11 from page 10 can cost page 8
    // but not page 9. A false result means too little was freed, though some pages may already be
    // gone.
    std::int64_t sum = 0;
    const std::int64_t reach = std::llabs(static_cast<std::int64_t>(target) - current);
    for (const std::int32_t key : GetPagesByDistance(current)) {
        if (reach >= std::llabs(static_cast<std::int64_t>(key) - current)) return false;
        sum += RemovePageTiles(key);
        Discard(key, -1, 0);
        if (sum >= needed) return true;
    }
    return false;
}

void PDFViewImplTiled::DropPreviews(bool all, std::int32_t page)
{
    if (all) {
        // Each preview is discarded by number before the set is cleared, because the set is what
        // tells which previews the store was given.
        for (const std::int32_t p : m_preview_pages) Discard(0, 0, p);
        m_preview_pages.clear();
    } else if (page >= 1) {
        Discard(0, 0, page);
        m_preview_pages.erase(page);
    }
}

// ---- Geometry of the window and resets ----

void PDFViewImplTiled::ApplyGeometry()
{
    if (!HasSize()) return;
    const Geometry g = ComputeGeometry(m_width, m_height, m_tiled_composite, mp_layout->vgap,
                                       m_base_tile_capacity, IsContinuous());
    m_tile_size = g.tile_size;
    m_tile_capacity = g.tile_capacity;
    m_window_rows = g.window_rows;
    m_window_columns = g.window_columns;
    m_window_tiles = g.window_tiles;
    m_prefetch_budget = g.prefetch_budget;
    m_preview_size = g.preview_size;
}

void PDFViewImplTiled::ResetTiles(bool drop_all)
{
    // Takes m_update_mutex itself, and a std::mutex can't be locked twice by one thread, so
    // callers must not hold it. Nothing happens before ApplyGeometry has produced a tile size.
    if (m_width <= 0 || m_height <= 0 || !mp_doc || m_tile_size <= 0) return;
    const std::lock_guard<std::mutex> lock(m_update_mutex);
    // A smaller window (smaller tiles) or a longer layout can take the grid past 32-bit
    // tile indices at the present zoom: the zoom comes down to the largest that fits.
    const double max_zoom = MaxTiledZoom();
    if (m_zoom > max_zoom) {
        m_zoom = max_zoom;
        // The layout is recomputed here because the canvas size used for the new grid below
        // depends on the zoom.
        RecomputeLayout(false);
    }
    const std::int32_t key = GetKeyPage();
    if (m_tiled_composite) {
        {
            const std::lock_guard<std::mutex> store(m_store_mutex);
            m_tile_cache.SetTileSize(m_tile_size);
            const std::size_t needed = static_cast<std::size_t>(m_stride) * m_height;
            // A vector keeps its capacity when it shrinks, so a window made much smaller would go
            // on holding the large buffer. It is freed only above 1.25 times the need; smaller
            // differences are kept for reuse to avoid allocating on each small resize.
            if (m_composite.capacity() > static_cast<std::size_t>(needed * 1.25) &&
                m_composite.size() > needed) {
                m_composite.clear();
                m_composite.shrink_to_fit();
            }
            m_composite.resize(needed);
        }
        m_highlight_mask.assign(static_cast<std::size_t>(m_width) * m_height, 0);
        m_grids.clear();
        m_records.clear();
        ClearLru();
    } else {
        // Without drop_all only the current page is discarded and the other pages keep their
        // tiles.
        EvictTiles(0, drop_all, drop_all ? 0 : key);
    }
    // This must follow the eviction, which erases the grid of the page it drops.
    SetPageGrid(key, GetTiledCanvasWidth(), GetTiledCanvasHeight(), m_tile_size);
    m_render_pending = false;
    m_scroll_direction = e_none;
    m_visible_tiles.clear();
}

void PDFViewImplTiled::OnPageChanged(std::int32_t old_key)
{
    // The continuous modes keep one grid for all pages, so a page change there leaves the tiles
    // valid.
    if (IsContinuous()) return;
    {
        UpdateLock lock(m_update_mutex, std::defer_lock);
        // During a prefetch the calling UpdateTiles already holds this mutex for the same thread;
        // locking it again would deadlock.
        if (!m_prefetching) lock.lock();
        if (!m_tiled_composite && m_fit_mode != e_fit_page)
            PDFViewImpl::SetFitMode(e_fit_page, false);
        const std::int32_t key = GetKeyPage();
        if (!m_keep_tiles_on_mode_change) {
            const Grid* old = GetPageGrid(old_key);
            if (!m_prefetching && old) {
                // A finished old page (or, in composite mode, any old page) keeps its records and
                // pixels but leaves the recently-used list, which now names just the new page's
                // tiles. It can then go only as a whole, through EvictFarPages or a reset. An
                // unfinished page in host mode is discarded at once.
                if (m_tiled_composite || old->complete) {
                    ClearLru();
                    TouchPageTiles(key);
                } else {
                    EvictTiles(0, false, old_key);
                }
            }
            UpdatePageGrid(key, GetTiledCanvasWidth(), GetTiledCanvasHeight(), m_tile_size);
        }
    }
    // Called after the inner block has released the mutex, because a forced UpdateTiles locks it
    // again.
    if (m_tiled_composite && !m_prefetching) UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::InvalidateRect(const Rect& rect)
{
    if (!mp_doc || m_width <= 0 || m_height <= 0) return;
    {
        const std::lock_guard<std::mutex> lock(m_update_mutex);
        // The rectangle is in window pixels with its corners in any order; adding the scroll
        // position moves it onto the canvas, where the tiles are numbered.
        const double x = std::max(0.0, GetHScrollPos() + std::min(rect.x1, rect.x2));
        const double y = std::max(0.0, GetVScrollPos() + std::min(rect.y1, rect.y2));
        const double w = std::fabs(rect.x2 - rect.x1);
        const double h = std::fabs(rect.y2 - rect.y1);
        const std::int32_t key = GetKeyPage();
        const std::vector<std::int32_t> touched = GetTilesInRect(x, y, w, h, key);
        m_visible_tiles = GetTilesInRect(GetHScrollPos(), GetVScrollPos(), m_width, m_height, key);
        bool changed = false;
        for (const std::int32_t index : touched) {
            TileRecord* record = FindTileRecord(key, index);
            if (!record) continue;
            // A tile in the window only loses its delivered flag: the next update renders it
            // again, and its old pixels stay in use until then. A touched tile outside the window
            // is dropped completely and made again when it is needed.
            record->delivered = false;
            if (std::find(m_visible_tiles.begin(), m_visible_tiles.end(), index) !=
                m_visible_tiles.end())
                continue;
            Discard(key, index, 0);
            RemoveTileRecord(key, index);
            RemoveFromLru(key, index);
            changed = true;
        }
        if (changed) SetPageComplete(key, false);
    }
    // Runs outside the block above because the forced update takes the same mutex.
    UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::ClearTileState()
{
    const std::lock_guard<std::mutex> lock(m_update_mutex);
    m_tile_rows_buffer = {};
    m_visible_tiles = {};
    m_render_tiles = {};
    m_region_page_rects = {};
    // The state is cleared without telling the host, so CloseDoc drops the previews through
    // Discard before it comes here.
    m_preview_pages.clear();
    m_grids.clear();
    m_records.clear();
    ClearLru();
    m_highlight_mask = {};
    m_region_pages = {};
    m_layout_copy.pages = PageLayout();
    // The store mutex is taken second, as in ResetTiles. The reverse order in one place could
    // deadlock with the render callbacks.
    const std::lock_guard<std::mutex> store(m_store_mutex);
    m_tile_cache.Clear(false);
    m_preview_cache.Clear();
    m_composite = {};
    // The pending copies hold raw pointers into the composite and the cached tiles, so they must
    // not outlive either.
    m_pending_copies = {};
}

// ---- Render hand-off ----

void PDFViewImplTiled::PrepareRegionRender(std::int32_t key)
{
    // Runs between SelectRegionTiles, which fills m_render_tiles, and StartRegionRender. The
    // pending flag makes unforced updates stand back until the worker reports.
    m_render_pending = true;
    m_render_page = key;
    // True when the region shows the whole page, either by the fit mode or because neither
    // direction can scroll in composite mode. CutTiles uses it to decide whether the page may be
    // marked complete.
    m_render_whole_page = m_fit_mode == e_fit_page || (m_h <= 0 && m_v <= 0 && m_tiled_composite);
    const Grid* g = GetPageGrid(key);
    // A copy of the canvas size and the grid as they are now. Deliver passes it with each tile, so
    // the host gets the numbers the tiles were cut for even if the view has moved on.
    m_render_params = {GetTiledCanvasWidth(), GetTiledCanvasHeight(), m_tile_size,
                       g ? g->columns : 0, g ? g->rows : 0};
    const std::int64_t excess = static_cast<std::int64_t>(m_render_tiles.size()) +
                                static_cast<std::int64_t>(m_records.size()) - m_tile_capacity;
    // The target equals the current page, so the reach is 0 and each other page may be given up,
    // farthest first, for the tiles on screen.
    if (!IsContinuous() && excess >= 1) EvictFarPages(key, key, ClampToInt32(excess));
}

void PDFViewImplTiled::StartRegionRender(std::int32_t width, const Margins* margins,
                                         std::int32_t height, std::int32_t x, std::int32_t y,
                                         bool background, UpdateLock* lock)
{
    const std::int64_t bytes = static_cast<std::int64_t>(width) * 4 * height;
    // A refused region must clear the pending flag, otherwise later unforced updates would wait
    // for a render that was never started. The lock is released here as on the other exits.
    if (!(x >= 0 && y >= 0 && width >= 1 && height >= 1) || bytes > kMaxBufferBytes) {
        m_render_pending = false;
        Release(lock);
        return;
    }
    m_region_width = width;
    m_region_height = height;
    m_region_x = x;
    m_region_y = y;
    m_region_stride = width * 4;
    // Pixels become canvas units by dividing by the zoom. GetHScrollPos reports 0 for a negative
    // position, so a negative m_h is added back here; without it the picture would be shifted.
    m_region_h = x / m_zoom + (m_h < 0 ? m_h : 0);
    m_region_v = y / m_zoom + (m_v < 0 ? m_v : 0);
    m_region_margins_set = margins != nullptr;
    m_region_margins = margins ? *margins : Margins{};
    m_buffer.resize(static_cast<std::size_t>(bytes));
    ++m_stats.region_renders;
    m_stats.pixels_rendered += static_cast<std::int64_t>(width) * height;
    // The lock must go before the render starts: the worker's callbacks lock m_update_mutex to cut
    // tiles, and so does the branch for an empty region below.
    Release(lock);
    UpdateView(nullptr, true, false);
    if (!m_rendering && m_render_pending) {
        // No page meets the region (a margin or a gap between pages): nothing went to the
        // worker, and the region's tiles are the view colour.
        const std::uint8_t px[4] = {static_cast<std::uint8_t>(m_view_color >> 8),
                                    static_cast<std::uint8_t>(m_view_color >> 16),
                                    static_cast<std::uint8_t>(m_view_color >> 24), 255};
        for (std::size_t i = 0; i + 4 <= m_buffer.size(); i += 4)
            std::memcpy(m_buffer.data() + i, px, 4);
        m_buffer_ready = true;
        const std::lock_guard<std::mutex> update(m_update_mutex);
        m_render_pending = false;
        // Room is made before the tiles are cut, as OnRenderFinished does. A preview adds no tile
        // records and needs none. The cut is forced because no render is running.
        if (!m_preview_render)
            EvictTiles(static_cast<std::int32_t>(m_render_tiles.size()), false, 0);
        CutTiles(m_tiled_composite, false, true);
    }
    // Nobody waits for a background render, so it counts as done at once and WaitForRender returns
    // immediately.
    if (background) m_render_done = true;
    m_render_wait = 0;
    // The wait is in seconds. A page that covers at most 3.5 percent of the view, or an area of at
    // most 62500 (250 x 250), gets 0.1; other pages get 0.4.
    if (m_tiled_composite && !background && !m_render_done)
        m_render_wait =
            (m_view_area > 0 && m_page_area / m_view_area <= 0.035) || m_page_area <= 62500 ? 0.1
                                                                                            : 0.4;
}

void PDFViewImplTiled::Deliver(const std::uint8_t* pixels, int x, int y, int w, int h, int key,
                               int index, bool complete, int remaining, bool first,
                               int preview_page)
{
    if (!mp_deliver_proc) return;
    mp_deliver_proc(mp_tile_proc_data, pixels, x, y, w, h, key, index, complete, m_quiet, remaining,
                    first, m_render_params[0], m_render_params[1], m_render_params[2],
                    m_render_params[3], m_render_params[4], preview_page);
}

void PDFViewImplTiled::CutTiles(bool direct, bool refresh_first, bool force)
{
    // Slices the rendered region into the tiles of m_render_tiles; callers hold m_update_mutex.
    // `direct` writes to the view's own cache instead of the callback, `refresh_first` says the
    // render is still running, and `force` cuts although no render is marked as running.
    if (!m_rendering && !force) return;
    // The base versions are named on purpose. This class's RefreshBuffer would lock the held mutex
    // again and call back in here, and its GetBuffer returns the assembled window, not the
    // rendered region.
    if (refresh_first) PDFViewImpl::RefreshBuffer();
    const std::uint8_t* pixels = PDFViewImpl::GetBuffer();
    if (!pixels || m_region_width < 1 || m_region_height < 1) return;
    if (m_preview_render) {
        // A whole-page preview goes out in one piece (to the view's own store or the host's).
        if (!direct && !force) return;
        m_preview_pages.insert(m_preview_page);
        if (mp_deliver_proc)
            mp_deliver_proc(mp_tile_proc_data, pixels, 0, 0, m_region_width, m_region_height,
                            m_preview_page, 0, true, true, 0, true, m_region_width, m_region_height,
                            0, 0, 0, m_preview_page);
        return;
    }
    // Tiles of a finished render are complete; those cut from a render still running are not.
    const bool complete = !refresh_first;
    const std::int32_t rx = static_cast<std::int32_t>(m_region_x);
    const std::int32_t ry = static_cast<std::int32_t>(m_region_y);
    const std::int32_t key = GetKeyPage();
    const std::size_t n = m_render_tiles.size();
    bool all_cut = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t index = m_render_tiles[i];
        // Counts down to 0 at the last tile. DeliverTile waits for that 0 to report the batch as
        // one event.
        const int remaining = static_cast<int>(n - 1 - i);
        // Guarantees the record that is dereferenced further down when the tile is marked as
        // delivered.
        EnsureTileRecord(m_render_page, index);
        const TileRect r = GetTileRect(m_render_page, index);
        const int w = static_cast<int>(r.width);
        const int h = static_cast<int>(r.height);
        // Turns the canvas position into one inside the region: a tile at x = 400 in a region
        // starting at 200 is read from column 200.
        const int sx = static_cast<int>(r.x) - rx;
        const int sy = static_cast<int>(r.y) - ry;
        // Only pixels inside the rendered region are copied: a tile outside it (a region
        // that no longer matches the grid) is left alone.
        if (w < 1 || h < 1 || w > m_tile_size || h > m_tile_size || sx < 0 || sy < 0 ||
            sx + w > m_region_width || sy + h > m_region_height) {
            all_cut = false;
            continue;
        }
        // A tile handed over after the render finished is there; one cut mid-render is drawn
        // again by the next update.
        if (direct || (force && complete)) FindTileRecord(m_render_page, index)->delivered = true;
        const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
        // The rows are copied out packed, w * 4 bytes each, because the region's own rows are
        // wider than the tile. The buffer is reused for the next tile, so a receiver must copy
        // what it wants to keep.
        m_tile_rows_buffer.resize(row_bytes * h);
        for (int row = 0; row < h; ++row)
            std::memcpy(m_tile_rows_buffer.data() + row_bytes * row,
                        pixels + static_cast<std::size_t>(sy + row) * m_region_stride +
                            static_cast<std::size_t>(sx) * 4,
                        row_bytes);
        ++m_stats.tiles_cut;
        if (direct) {
            const std::lock_guard<std::mutex> store(m_store_mutex);
            m_tile_cache.PutTile(m_render_page, index, m_tile_rows_buffer.data(), w, h, complete);
        } else {
            Deliver(m_tile_rows_buffer.data(), static_cast<int>(r.x), static_cast<int>(r.y), w, h,
                    m_render_page, index, complete, remaining, i == 0, 0);
        }
        // Tiles of a page prefetched in the background stay off the recently-used list, so they
        // can't push out single tiles on screen; they are evicted page by page instead.
        if (!m_background_render && m_render_page == key) TouchTile(m_render_page, index);
    }
    if (direct && n > 0) {
        const std::lock_guard<std::mutex> store(m_store_mutex);
        if (complete) OnContentReady();
        OnTileBatchDone(false);
    }
    // A page becomes complete only if an unforced cut placed every tile and the region covered the
    // whole page. FindPrefetchPage relies on this to skip pages that need no work.
    if (!refresh_first)
        SetPageComplete(m_render_page, !force && all_cut ? m_render_whole_page : false);
}

void PDFViewImplTiled::OnRenderProgress(void* data, int flag)
{
    auto& view = *static_cast<PDFViewImplTiled*>(data);
    {
        // The callback arrives with no lock held. The pending flag drops with the first report,
        // and a flag whose low byte is 0 leads to a cut straight into the cache.
        const std::lock_guard<std::mutex> lock(view.m_update_mutex);
        view.m_render_pending = false;
        if ((flag & 0xff) == 0) view.CutTiles(true, false, false);
    }
    // The client is called after the mutex is released, so it may call back into the view without
    // a deadlock. Quiet renders (prefetches and previews) are not reported.
    if (view.mp_client_progress_proc && !view.m_quiet)
        view.mp_client_progress_proc(view.mp_client_progress_data, flag);
}

void PDFViewImplTiled::OnRenderFinished(void* data)
{
    auto& view = *static_cast<PDFViewImplTiled*>(data);
    {
        const std::lock_guard<std::mutex> lock(view.m_update_mutex);
        view.m_render_pending = false;
        // While RenderPreview has the view switched to its temporary state, the tile list doesn't
        // belong to this render, so nothing is evicted, cut or reported.
        if (view.m_preview_rendering) return;
        view.EvictTiles(static_cast<std::int32_t>(view.m_render_tiles.size()), false, 0);
        if (view.m_cut_on_finish) view.CutTiles(false, false, true);
    }
    if (view.mp_client_finished_proc && !view.m_quiet)
        view.mp_client_finished_proc(view.mp_client_finished_data);
}

void PDFViewImplTiled::WaitForRender()
{
    // The flag is set anew for each wait. If every page in the window has a preview there is no
    // reason to wait: AssembleBuffer can show previews where tiles are still missing. Otherwise
    // this thread yields until the render is done or m_render_wait seconds have passed.
    m_assemble_with_previews = false;
    if (!m_tiled_mode || !(m_render_wait > 0) || m_render_done) return;
    if (m_previews_enabled) {
        m_assemble_with_previews = HasPreviewsForVisiblePages();
        if (m_assemble_with_previews) return;
    }
    // Elapsed time, not processor time: the wait yields and must end after render_wait.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(m_render_wait);
    while (!m_render_done && std::chrono::steady_clock::now() - start < limit)
        std::this_thread::yield();
}

// ---- Overrides ----

void PDFViewImplTiled::SetDoc(PDFDoc& doc)
{
    if (!m_tiled_mode) return PDFViewImpl::SetDoc(doc);
    // Previews are stored by page number alone, so those of the old document would otherwise
    // appear for the new one. The geometry comes before the reset, which does nothing without a
    // tile size.
    DropPreviews(true, 0);
    PDFViewImpl::SetDoc(doc);
    m_scroll_direction = e_down;
    ApplyGeometry();
    ResetTiles(true);
}

void PDFViewImplTiled::CloseDoc()
{
    if (!m_tiled_mode) return PDFViewImpl::CloseDoc();
    // Must come before ClearTileState, which empties the list of previews without discarding them
    // from the host.
    DropPreviews(true, 0);
    PDFViewImpl::CloseDoc();
    ClearTileState();
}

void PDFViewImplTiled::SetFitMode(int mode, bool force)
{
    if (!m_tiled_mode) return PDFViewImpl::SetFitMode(mode, false);
    if (mode == m_fit_mode) return;
    PDFViewImpl::SetFitMode(mode, force);
    if (m_keep_tiles_on_mode_change) return;
    // Composite and continuous views drop every tile. A paged host view drops just the current
    // page, and OnPageChanged adapts the other grids when they are shown.
    ResetTiles(m_tiled_composite || IsContinuous());
    if (m_tiled_composite) UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::SetPresentationMode(int mode, bool force)
{
    if (!m_tiled_mode) return PDFViewImpl::SetPresentationMode(mode, false);
    if (mode == m_presentation_mode) return;
    PDFViewImpl::SetPresentationMode(mode, force);
    // The number of window sizes set aside depends on whether the mode is continuous, so the
    // budget is derived again. The tile size and capacity don't depend on the mode.
    m_prefetch_budget = PrefetchBudget(m_tile_capacity, m_window_tiles, IsContinuous());
    if (m_keep_tiles_on_mode_change) return;
    ResetTiles(true);
    if (m_tiled_composite) UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::OnSize(int width, int height, bool redraw)
{
    if (!m_tiled_mode) return PDFViewImpl::OnSize(width, height, true);
    // The base is told not to redraw, because a render started now would still use the old tile
    // size and grid. The redraw follows once both are new.
    PDFViewImpl::OnSize(width, height, false);
    // Geometry only for a window the base view took (both sides at least one pixel).
    if (width < 1 || height < 1 || width != m_width || height != m_height) return;
    ApplyGeometry();
    if (!mp_doc) return;
    ResetTiles(true);
    if (redraw) UpdateTiles(true, nullptr);
}

std::uint8_t* PDFViewImplTiled::GetBuffer()
{
    // In tiled mode the base buffer holds only the last rendered region, so the window picture has
    // to be put together from tiles.
    return m_tiled_mode ? AssembleBuffer() : PDFViewImpl::GetBuffer();
}

void PDFViewImplTiled::UpdatePageCount()
{
    if (!mp_doc) return;
    PDFViewImpl::UpdatePageCount();
    if (m_tiled_mode) ResetTiles(true);
}

void PDFViewImplTiled::UpdateAnnot(Annot& annot, int page)
{
    if (!m_tiled_mode) return PDFViewImpl::UpdateAnnot(annot, page);
    if (!mp_doc || m_width <= 0 || m_height <= 0) return;
    UpdateRect(AnnotScreenRect(annot, page));
}

void PDFViewImplTiled::UpdateRect(const Rect& rect)
{
    if (!m_tiled_mode) return PDFViewImpl::UpdateRect(rect);
    InvalidateRect(rect);
}

void PDFViewImplTiled::Update() { Update(true); }

void PDFViewImplTiled::Update(bool reset)
{
    if (!m_tiled_mode) return PDFViewImpl::Update();
    if (!mp_doc || m_width <= 0 || m_height <= 0) return;
    if (reset) {
        // The render is stopped before its grid is replaced, otherwise its tiles would be cut by
        // indices of the new grid.
        StopRendering();
        ResetTiles(true);
    }
    // The whole window, in pixels. Without a reset only the tiles the window touches are rendered
    // again.
    UpdateRect(Rect(0, m_height, m_width, 0));
}

void PDFViewImplTiled::Scroll(double dx, double dy) { Scroll(dx, dy, true); }

void PDFViewImplTiled::Scroll(double dx, double dy, bool update)
{
    PDFViewImpl::Scroll(dx, dy);
    if (m_tiled_mode && update) UpdateTiles(false, nullptr);
}

double PDFViewImplTiled::GetHScrollPos()
{
    const double v = PDFViewImpl::GetHScrollPos();
    if (!m_tiled_mode) return v;
    // A negative position means the canvas starts inside the window; tiles start at 0, so it is
    // reported as 0. Code that needs the shift takes it from m_h directly.
    return v < 0 ? 0 : WholePixel(v);
}

double PDFViewImplTiled::GetVScrollPos()
{
    const double v = PDFViewImpl::GetVScrollPos();
    if (!m_tiled_mode) return v;
    return v < 0 ? 0 : WholePixel(v);
}

void PDFViewImplTiled::SetHScrollPos(double px)
{
    PDFViewImpl::SetHScrollPos(px);
    if (m_tiled_mode && m_tiled_composite) UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::SetVScrollPos(double px)
{
    PDFViewImpl::SetVScrollPos(px);
    if (m_tiled_mode && m_tiled_composite) UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::SetRenderFinishedProc(FinishedProc proc, void* data)
{
    if (!m_tiled_mode) return PDFViewImpl::SetRenderFinishedProc(proc, data);
    // No render may be running while the function and its data are exchanged, or a callback could
    // pair the new function with the old data.
    StopRendering();
    mp_client_finished_proc = proc;
    mp_client_finished_data = data;
}

void PDFViewImplTiled::SetRenderProgressProc(ProgressProc proc, void* data)
{
    if (!m_tiled_mode) return PDFViewImpl::SetRenderProgressProc(proc, data);
    StopRendering();
    mp_client_progress_proc = proc;
    mp_client_progress_data = data;
}

void PDFViewImplTiled::SetRasterizerType(int type)
{
    PDFViewImpl::SetRasterizerType(type);
    if (m_tiled_mode) ResetTiles(true);
}

// After a render setting changed: every tile shows the old setting.
void PDFViewImplTiled::AfterSetting()
{
    // ResetTiles locks and releases the update mutex before UpdateTiles takes it again. Only
    // composite mode redraws at once here.
    ResetTiles(true);
    if (m_tiled_composite) UpdateTiles(true, nullptr);
}

// Expands to a complete method body: several statements with an early return, so it can't serve as
// the branch of an if. The order matters: the render stops before the base setting changes, and
// the tiles are dropped after it, so none is cut with a mix of old and new settings.
#define MVN_TILED_SETTING(call)                  \
    if (!m_tiled_mode) return PDFViewImpl::call; \
    StopRendering();                             \
    PDFViewImpl::call;                           \
    AfterSetting()

void PDFViewImplTiled::SetDrawAnnotations(bool on) { MVN_TILED_SETTING(SetDrawAnnotations(on)); }
void PDFViewImplTiled::SetHighlightFields(bool on) { MVN_TILED_SETTING(SetHighlightFields(on)); }
void PDFViewImplTiled::SetGamma(double gamma) { MVN_TILED_SETTING(SetGamma(gamma)); }
void PDFViewImplTiled::SetOverprint(int mode) { MVN_TILED_SETTING(SetOverprint(mode)); }
void PDFViewImplTiled::SetAntiAliasing(bool on) { MVN_TILED_SETTING(SetAntiAliasing(on)); }
void PDFViewImplTiled::SetThinLineMode(bool thin_line, bool min_line_width)
{
    MVN_TILED_SETTING(SetThinLineMode(thin_line, min_line_width));
}
void PDFViewImplTiled::SetPathFlag(bool on) { MVN_TILED_SETTING(SetPathFlag(on)); }
void PDFViewImplTiled::SetImageSmoothing(bool on) { MVN_TILED_SETTING(SetImageSmoothing(on)); }
void PDFViewImplTiled::SetPageColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    MVN_TILED_SETTING(SetPageColor(r, g, b));
}
void PDFViewImplTiled::SetPageTransparent(bool on) { MVN_TILED_SETTING(SetPageTransparent(on)); }
void PDFViewImplTiled::SetPageSpacing(int hgap, int vgap, int hmargin, int vmargin)
{
    MVN_TILED_SETTING(SetPageSpacing(hgap, vgap, hmargin, vmargin));
}

#undef MVN_TILED_SETTING

bool PDFViewImplTiled::ApplyZoom(double x, double y, double zoom, bool update)
{
    if (!m_tiled_mode) return PDFViewImpl::ApplyZoom(x, y, zoom, true);
    if (!mp_doc) return false;
    m_scroll_direction = e_none;
    // Canvas pixel positions and tile indices are 32-bit numbers.
    if (zoom == zoom) zoom = std::min(zoom, MaxTiledZoom());
    const bool result = PDFViewImpl::ApplyZoom(x, y, zoom, update);
    if (!result) StopRendering();
    if (!m_keep_tiles_on_mode_change) {
        // The old tiles were cut at another scale and none of the current page's can be reused.
        // Paged host views keep the other pages' records for now, as in SetFitMode.
        ResetTiles(m_tiled_composite || IsContinuous());
        if (update) UpdateTiles(true, nullptr);
    }
    return result;
}

void PDFViewImplTiled::RefreshBuffer()
{
    if (!m_tiled_mode) return PDFViewImpl::RefreshBuffer();
    if (!m_rendering) return;
    {
        const std::lock_guard<std::mutex> lock(m_update_mutex);
        // Hands out what the running render has so far. Such tiles go out as incomplete and stay
        // undelivered, so a later update renders them again. Previews are left out because they go
        // out in one piece when finished.
        if (!m_preview_rendering && !m_preview_render) CutTiles(false, true, false);
    }
    // Ends the loop in WaitForRender.
    m_render_done = true;
}

void PDFViewImplTiled::RotateClockwise()
{
    PDFViewImpl::RotateClockwise();
    if (m_tiled_mode) AfterSetting();
}

void PDFViewImplTiled::RotateCounterClockwise()
{
    PDFViewImpl::RotateCounterClockwise();
    if (m_tiled_mode) AfterSetting();
}

void PDFViewImplTiled::SetPageBorders(bool on)
{
    if (!m_tiled_mode) return PDFViewImpl::SetPageBorders(on);
    StopRendering();
    m_page_borders = on;
    AfterSetting();
}

void PDFViewImplTiled::SetHAlign(int align)
{
    if (!m_tiled_mode) return PDFViewImpl::SetHAlign(align);
    if (align == m_h_align) return;
    StopRendering();
    PDFViewImpl::SetHAlign(align);
    ResetTiles(true);
    RecomputeLayout(false);
    if (m_tiled_composite) UpdateTiles(true, nullptr);
}

void PDFViewImplTiled::PopViewState(bool restore)
{
    // Restoring can bring back another presentation mode, and the prefetch budget has to follow
    // it.
    const int mode = m_presentation_mode;
    // A prefetch or preview restores the state while its background render goes on.
    if (restore && !m_prefetching && !m_preview_rendering) StopRendering();
    PDFViewImpl::PopViewState(restore);
    if (m_presentation_mode != mode)
        m_prefetch_budget = PrefetchBudget(m_tile_capacity, m_window_tiles, IsContinuous());
}

void PDFViewImplTiled::RequestRender() { UpdateTiles(true, nullptr); }

bool PDFViewImplTiled::ShowPage(int page)
{
    if (!mp_doc || page < 1 || page > m_page_count) return false;
    // Already there: returning before StopRendering lets the running render of this page finish.
    if (page == m_current_page) return true;
    if (!m_prefetching && !m_preview_rendering) StopRendering();
    // The page goes where the plain view puts it, so that both show the same picture.
    GoToPage(page);
    return true;
}

bool PDFViewImplTiled::SetCurrentPage(int page)
{
    if (!m_tiled_mode) return PDFViewImpl::SetCurrentPage(page);
    // The old key has to be read before the move; afterwards OnPageChanged could no longer tell
    // which grid was left.
    const std::int32_t old_key = GetKeyPage();
    const int old_page = m_current_page;
    if (!ShowPage(page)) return false;
    if (m_current_page != old_page) OnPageChanged(old_key);
    return true;
}

// ---- Update and prefetch ----

PDFViewImplTiled::Region PDFViewImplTiled::SelectRegionTiles(double x, double y, double w, double h,
                                                             std::int32_t key)
{
    // Sorts the tiles under a rectangle into those present and those to render, and leaves both
    // lists in m_visible_tiles and m_render_tiles. The region returned spans whole tiles; `fresh`
    // says none was present, and `band` says the present ones fill a rectangle in one corner.
    Region region;
    std::array<double, 4> c{};
    m_visible_tiles = GetTilesInRect(x, y, w, h, key, &c);
    m_render_tiles.clear();
    if (m_visible_tiles.empty()) return region;
    region.x = c[0];
    region.y = c[1];
    region.width = c[2] - c[0] + 1;
    region.height = c[3] - c[1] + 1;
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0, area = 0;
    bool any = false;
    for (const std::int32_t index : m_visible_tiles) {
        const TileRecord* record = FindTileRecord(key, index);
        if (!record || !record->delivered) {
            m_render_tiles.push_back(index);
            continue;
        }
        const double x1 = std::trunc(record->x);
        const double y1 = std::trunc(record->y);
        const double x2 = std::trunc(record->x + record->width - 1);
        const double y2 = std::trunc(record->y + record->height - 1);
        min_x = any ? std::min(min_x, x1) : x1;
        min_y = any ? std::min(min_y, y1) : y1;
        max_x = any ? std::max(max_x, x2) : x2;
        max_y = any ? std::max(max_y, y2) : y2;
        area += (x2 - x1 + 1) * (y2 - y1 + 1);
        any = true;
    }
    if (!any) {
        region.fresh = true;
        return region;
    }
    const double box_w = max_x - min_x + 1;
    const double box_h = max_y - min_y + 1;
    // The present tiles form a full rectangle only if their areas add up to their bounding box.
    // Six 200-pixel tiles in two rows fill 600 x 400; five of them give 200000 instead of 240000,
    // and no band is set.
    if (box_w * box_h != area) return region;
    const double rw = region.width - box_w;
    const double rh = region.height - box_h;
    // The margins describe what lies outside the present box. In a 600 x 600 region with the top
    // two rows present, rw = 0 and rh = 200, so the missing strip is 200 pixels at the bottom. A
    // box that touches no corner is no band.
    region.band = true;
    if (min_x == c[0] && min_y == c[1])
        region.margins = {0, 0, rw, rh};
    else if (min_x == c[0] && max_y == c[3])
        region.margins = {0, rh, rw, 0};
    else if (max_x == c[2] && max_y == c[3])
        region.margins = {rw, rh, 0, 0};
    else if (max_x == c[2] && min_y == c[1])
        region.margins = {rw, 0, 0, rh};
    else
        region.band = false;
    return region;
}

bool PDFViewImplTiled::CanStartPreview(int candidate, int current)
{
    // At the limit, one preview too many has to go first: with 10 of 10 stored, one is evicted.
    // Calling this can therefore drop previews, so ask only when ready to start. A candidate of 0
    // is refused.
    const auto n = static_cast<std::int32_t>(m_preview_pages.size());
    return candidate > 0 &&
           (n < m_max_previews || EvictFarPreviews(candidate, current, n - m_max_previews + 1));
}

void PDFViewImplTiled::UpdateTiles(bool force, UpdateLock* held)
{
    // On each way out the handed-over lock is released, here as well; callers test owns_lock
    // before they use it again.
    if (!m_tiled_mode || !mp_doc || m_width == 0 || m_height == 0 || m_tile_size < 1) {
        Release(held);
        return;
    }
    ++m_stats.updates;
    const double x = GetHScrollPos();
    const double y = GetVScrollPos();
    const std::int32_t key = GetKeyPage();

    // 1. The scroll direction.
    if (m_prefetching || m_preview_rendering) {
        // A prefetch or preview runs this method on a temporary view state. It gives way to a
        // render already running and leaves the remembered scroll position alone, so the jump to
        // another page isn't taken for a scroll.
        if (m_rendering) {
            Release(held);
            return;
        }
    } else {
        const double dx = x - m_last_scroll_x;
        const double dy = y - m_last_scroll_y;
        if (dx != 0 || dy != 0) {
            m_scroll_direction = NextDirection(m_scroll_direction, dx, dy);
            m_last_scroll_x = x;
            m_last_scroll_y = y;
        }
    }
    // 2. A render far from the window (0.4 of it) is of no use any more.
    if (force || m_tiled_composite ||
        (m_rendering && (std::fabs(m_last_render_y - y) > m_height * 0.4 ||
                         std::fabs(m_last_render_x - x) > m_width * 0.4)))
        StopRendering();
    // An unforced update leaves the current render alone; its tiles are close enough to the window
    // to be useful.
    if ((m_render_pending || m_rendering) && !force) {
        Release(held);
        return;
    }
    // 3. A preview renders the page alone at preview size (RenderPreview set the state).
    if (m_preview_rendering) {
        m_quiet = true;
        m_preview_render = true;
        m_background_render = false;
        StartRegionRender(m_preview_width, nullptr, m_preview_height, 0, 0, true, held);
        return;
    }
    // 4. The update lock: handed over by a prefetch, else taken here (only tried without
    // force).
    UpdateLock own(m_update_mutex, std::defer_lock);
    UpdateLock* lock = &own;
    if (held && held->owns_lock()) {
        lock = held;
    } else if (force) {
        // A forced update waits for the lock. An unforced one, such as a scroll, gives up if the
        // worker is just cutting tiles, so that scrolling never blocks on it.
        own.lock();
    } else if (!own.try_lock()) {
        return;
    }

    // 5. The window's tiles.
    const Region window = SelectRegionTiles(x, y, m_width, m_height, key);
    // Tiles on screen move to the front, which makes them the last to be evicted.
    if (!m_prefetching)
        for (const std::int32_t index : m_visible_tiles) MoveToFront(key, index);
    const int current = GetCurrentPage();
    // The worker renders the tiles to be made, not the present ones beside them: the region
    // is the bounding box of the missing tiles (the band margins describe the rest and are
    // recorded with it).
    const auto start = [&](const Region& r, bool background) {
        // The corners start at the opposite edges of the region and are pulled in by each missing
        // tile. With missing tiles at x = 400 and 600, 200 wide, x1 ends at 400 and x2 at 800.
        double x1 = r.x + r.width, y1 = r.y + r.height, x2 = r.x, y2 = r.y;
        for (const std::int32_t index : m_render_tiles) {
            const TileRect t = GetTileRect(key, index);
            x1 = std::min(x1, t.x);
            y1 = std::min(y1, t.y);
            x2 = std::max(x2, t.x + t.width);
            y2 = std::max(y2, t.y + t.height);
        }
        if (x2 <= x1 || y2 <= y1) x1 = r.x, y1 = r.y, x2 = r.x + r.width, y2 = r.y + r.height;
        StartRegionRender(static_cast<std::int32_t>(x2 - x1), r.band ? &r.margins : nullptr,
                          static_cast<std::int32_t>(y2 - y1), static_cast<std::int32_t>(x1),
                          static_cast<std::int32_t>(y1), background, lock);
    };
    const auto finish = [&] {
        if (!m_prefetching) NotifyChanges();
        Release(lock);
    };
    // Missing window tiles come before any prefetch. The position is remembered so that a later
    // scroll can tell whether this render is still near the window.
    if (!m_render_tiles.empty()) {
        m_last_render_x = x;
        m_last_render_y = y;
        if (!m_prefetching) m_quiet = false;
        PrepareRegionRender(key);
        m_background_render = m_prefetching;
        m_preview_render = false;
        if (!m_prefetching) ++m_stats.window_renders;
        start(window, m_prefetching);
        return finish();
    }

    // 6. Prefetch in the scroll direction.
    const bool continuous = IsContinuous();
    int candidate = 0;
    Region region = window;
    // A paged view looks ahead within its page only if there is something to scroll.
    if (continuous || m_h > 0 || m_v > 0) {
        const std::int32_t limit =
            PrefetchSteps(m_prefetch_budget, m_window_rows, m_window_columns, m_scroll_direction);
        double rx = x, ry = y, rw = m_width, rh = m_height;
        // Each step moves one whole window on, and the loop stops at the first place with missing
        // tiles, which is then rendered. From y = 0 in a window 800 high, moving down looks at
        // 800, then 1600, and so on, at most `limit` times.
        for (std::int32_t steps = 0; m_render_tiles.empty() && steps < limit; ++steps) {
            bool stop = false;
            switch (m_scroll_direction) {
            case e_up: ry -= m_height; break;
            case e_down: ry += m_height; break;
            case e_left: rx -= m_width; break;
            case e_right: rx += m_width; break;
            case e_none:
                // Without a direction, the window grows by a quarter to the left and top; its
                // right and bottom edges stay, unless the start is held at 0, when the extra falls
                // to the right or below. The next step continues downwards.
                m_scroll_direction = e_down;
                rx -= m_width / 4;
                ry -= m_height / 4;
                rw += m_width / 4;
                rh += m_height / 4;
                break;
            default: stop = true; break;
            }
            if (stop) break;
            rx = std::max(rx, 0.0);
            ry = std::max(ry, 0.0);
            region = SelectRegionTiles(rx, ry, rw, rh, key);
            if (m_previews_enabled && !m_prefetching && continuous) {
                const Rect area(rx / m_zoom, ry / m_zoom, (rx + rw) / m_zoom, (ry + rh) / m_zoom);
                mp_layout->pages.CollectPages(*mp_layout, area, m_region_page_rects, false);
                double sum = 0;
                int count = 0;
                for (const PageLayout::PageRect& p : m_region_page_rects)
                    if (p.page >= 1) sum += p.page, ++count;
                // The average page of the prefetch area, rounded: pages 4 and 5 give trunc(4.5 +
                // 0.5) = 5. If a page without a preview is nearer to the current one, its preview
                // goes first: from page 3, page 4 beats an area around page 6.
                const int avg = count ? static_cast<int>(std::trunc(sum / count + 0.5)) : current;
                const int found = FindPageWithoutPreview(current, m_page_count);
                if (found > 0) {
                    candidate = found;
                    if (std::abs(avg - current) > std::abs(found - current) &&
                        CanStartPreview(found, current)) {
                        m_quiet = true;
                        m_preview_rendering = true;
                        RenderPreview(found, lock);
                        return finish();
                    }
                }
            }
            // Tiles already prefetched here count as used, so the following step doesn't evict
            // them to make room for itself.
            for (const std::int32_t index : m_visible_tiles) MoveToFront(key, index);
        }
        if (m_render_tiles.empty() && candidate > 0 && CanStartPreview(candidate, current)) {
            m_quiet = true;
            m_preview_rendering = true;
            RenderPreview(candidate, lock);
            return finish();
        }
    }
    if (!m_render_tiles.empty()) {
        m_quiet = true;
        PrepareRegionRender(key);
        m_preview_render = false;
        // These tiles belong to the current page, so the flag stays off and CutTiles puts them on
        // the recently-used list. The render is still quiet and nobody waits for it.
        m_background_render = false;
        start(region, true);
        return finish();
    }
    // 7. The neighbouring page (and previews) outside the continuous modes.
    if (!continuous && !m_rendering) {
        // This update already runs for a prefetched page; without this exit it would go on to
        // prefetch that page's neighbours in turn.
        if (m_prefetching) return finish();
        const int neighbour = FindPrefetchPage(key, m_page_count);
        const int cur = GetCurrentPage();
        const int preview = m_previews_enabled ? FindPageWithoutPreview(cur, m_page_count) : 0;
        if (neighbour < 1 || (preview > 0 && std::abs(preview - cur) < std::abs(neighbour - key))) {
            if (CanStartPreview(preview, cur)) {
                m_quiet = true;
                m_preview_rendering = true;
                RenderPreview(preview, lock);
            }
        } else {
            // A neighbour needs about one window of tiles: 30 with 300 records and a capacity of
            // 315 is 15 too many. Those have to come from pages farther away than the neighbour,
            // or the prefetch is skipped.
            const std::int64_t room = static_cast<std::int64_t>(m_window_tiles) +
                                      static_cast<std::int64_t>(m_records.size()) - m_tile_capacity;
            if (room < 1 || EvictFarPages(neighbour, key, ClampToInt32(room))) {
                m_quiet = true;
                PrefetchPage(neighbour, m_page_count, lock);
            }
        }
    }
    finish();
}

void PDFViewImplTiled::PrefetchPage(int page, int page_count, UpdateLock* lock)
{
    if (page == GetKeyPage() || !mp_doc || page < 1) {
        Release(lock);
        return;
    }
    // The view moves to the page for a moment, starts its render and moves back. The flag keeps
    // the nested calls from locking again, notifying, or stopping renders.
    m_prefetching = true;
    bool pushed = false;
    try {
        PushViewState();
        pushed = true;
        // A key can lie one past the last page, such as 8 for page 7 of 7 in mode 3, so it is held
        // to the page count.
        SetCurrentPage(std::min(page_count, page));
        UpdateTiles(true, lock);
        // Starting the render released the lock, and the view state must not be restored while the
        // worker may be cutting tiles. The prefetch flag is cleared only afterwards, because
        // PopViewState would otherwise stop the render just begun.
        if (lock && !lock->owns_lock()) lock->lock();
        PopViewState(true);
        pushed = false;
        m_prefetching = false;
    } catch (...) {
        // The view is left as it was; a page that cannot be prefetched is not an error of
        // the update that asked for it.
        if (lock && !lock->owns_lock()) lock->lock();
        if (pushed) PopViewState(true);
        m_prefetching = false;
    }
    Release(lock);
}

void PDFViewImplTiled::RenderPreview(int page, UpdateLock* lock)
{
    // The window size is kept by hand, because the preview is rendered as if the window were
    // exactly as large as the preview.
    const int saved_width = m_width;
    const int saved_height = m_height;
    bool pushed = false;
    if (!mp_doc || page < 1 || page > m_page_count || !HasSize()) {
        m_preview_rendering = false;
        Release(lock);
        return;
    }
    m_preview_rendering = true;
    try {
        double w = 0, h = 0;
        {
            PageIterator it = mp_doc->GetPageIterator(page);
            MVN_ASSERT(it != mp_doc->PageEnd(), "mvn::PDF::PDFViewImplTiled::RenderPreview",
                       "No such page");
            w = (*it).GetPageWidth();
            h = (*it).GetPageHeight();
        }
        const double m = std::max(w, h);
        // A very thin page still gets a preview of one pixel across: a side of 0 would render
        // nothing and the page would be picked again by every idle update.
        const auto side = [&](double v) {
            return std::max(1, static_cast<int>(std::trunc(m > 0 ? v / m * m_preview_size : 0)));
        };
        // The longer side gets m_preview_size and the other keeps the proportion: a page of 612 x
        // 792 at 250 becomes 193 x 250.
        m_preview_width = side(w);
        m_preview_height = side(h);
        PushViewState();
        pushed = true;
        m_preview_page = page;
        // Without gaps, margins and borders the page alone fills the small window, so the pixels
        // can later be scaled straight onto the page's rectangle.
        mp_layout->hgap = mp_layout->vgap = mp_layout->hmargin = mp_layout->vmargin = 0;
        m_page_borders = false;
        m_width = m_preview_width;
        m_height = m_preview_height;
        m_page_only = true;
        if (m_presentation_mode != 1) PDFViewImpl::SetPresentationMode(1, false);
        PDFViewImpl::SetFitMode(e_fit_page, true);
        ShowPage(page);
        // With m_preview_rendering set, this takes the preview branch of UpdateTiles and skips the
        // tile selection.
        UpdateTiles(true, lock);
        if (lock && !lock->owns_lock()) lock->lock();
        // Cleared before the call, so that an exception from PopViewState doesn't make the handler
        // pop a second state. m_preview_rendering stays set until after it, which keeps the
        // preview's render running.
        pushed = false;
        PopViewState(true);
        m_width = saved_width;
        m_height = saved_height;
        m_page_only = false;
        m_preview_rendering = false;
    } catch (...) {
        if (lock && !lock->owns_lock()) lock->lock();
        m_width = saved_width;
        m_height = saved_height;
        m_page_only = false;
        if (pushed) PopViewState(true);
        m_preview_rendering = false;
    }
    Release(lock);
}

int PDFViewImplTiled::NextPageInMode(int page_count, int page) const
{
    const int mode = m_presentation_mode;
    // Steps from one key to the next: by one page in mode 1 and by a pair in modes 3 and 5. The
    // result may be one past the last page, as with 8 after 6 of 7. -1 means there is none, and
    // passing -1 in again gives -1.
    if (PageLayout::IsContinuous(mode) || page < 1) return -1;
    if (mode == 1) return page < page_count ? page + 1 : -1;
    if (mode == 3 || mode == 5) return page < page_count ? page + 2 : -1;
    return page;
}

int PDFViewImplTiled::PreviousPageInMode(int page) const
{
    const int mode = m_presentation_mode;
    if (PageLayout::IsContinuous(mode) || page < 1) return -1;
    // At the start of the document this returns 0 or -1; callers take anything below 1 as no page.
    if (mode == 1) return page - 1;
    if (mode == 3 || mode == 5) return page - 2;
    return page;
}

int PDFViewImplTiled::FindPrefetchPage(std::int32_t key, int page_count)
{
    if (key <= 0 || page_count <= 1) return -1;
    std::int64_t held = 1;
    int forward = key;
    int backward = key;
    // Walks outwards from the current page, forward first, to the nearest page that isn't
    // complete. `held` counts the pages already complete, so with 30 window tiles and a capacity
    // of 315 the walk ends at 11 pages (330). Both sides running out ends it too.
    while (held * m_window_tiles < m_tile_capacity) {
        forward = NextPageInMode(page_count, forward);
        backward = PreviousPageInMode(backward);
        int misses = 0;
        for (const int p : {forward, backward}) {
            if (p < 1) {
                ++misses;
                continue;
            }
            const Grid* g = GetPageGrid(p);
            if (g && g->complete)
                ++held;
            else
                return p;
        }
        if (misses == 2) return -1;
    }
    return -1;
}

int PDFViewImplTiled::FindPageWithoutPreview(int start, int page_count) const
{
    int examined = 0;
    // Tries the start page, then +1, -1, +2, -2 and so on. Pages outside the document aren't
    // counted as examined. From page 5 with previews of 5 and 6 the answer is 4. The result is 0
    // once more pages than the store can hold have been looked at, or both ends are passed.
    const auto try_page = [&](int p) {
        if (p < 1 || p > page_count) return false;
        ++examined;
        return m_preview_pages.count(p) == 0;
    };
    if (try_page(start)) return start;
    for (int d = 1;; ++d) {
        if (examined > m_max_previews) return 0;
        const int up = start + d;
        const int down = start - d;
        if (try_page(up)) return up;
        if (examined > m_max_previews) return 0;
        if (try_page(down)) return down;
        if ((up < 1 || up > page_count) && (down < 1 || down > page_count)) return 0;
    }
}

bool PDFViewImplTiled::EvictFarPreviews(int target, int current, int n)
{
    // The candidates are copied out first because DropPreviews erases from the set. Order and
    // limits follow EvictFarPages: farthest first, behind before ahead, never the current page and
    // none as near as the target. It returns true once n are gone.
    std::vector<std::pair<double, int>> by;
    for (const int p : m_preview_pages) {
        if (p == current) continue;
        by.push_back({std::abs(p - current) + (p < current ? 0.5 : 0.0), p});
    }
    std::stable_sort(by.begin(), by.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [distance, p] : by) {
        if (std::abs(target - current) >= std::abs(p - current)) return false;
        DropPreviews(false, p);
        if (n < 2) return true;
        --n;
    }
    return false;
}

// ---- Stores and assembly ----

void PDFViewImplTiled::DeliverTile(void* data, const std::uint8_t* pixels, int, int, int width,
                                   int height, int key, int index, bool complete, bool,
                                   int remaining, bool, int, int, int, int, int, int preview_page)
{
    auto& view = *static_cast<PDFViewImplTiled*>(data);
    // Called from CutTiles with the update mutex held, so it may take the store mutex but must
    // never ask for the update mutex.
    const std::lock_guard<std::mutex> store(view.m_store_mutex);
    if (preview_page >= 1) {
        if (width < 1 || height < 1 || !pixels) return;
        // Stored in the word order of the scaler that draws it (in place: the render buffer
        // is rendered again before it is read).
        PIX* pix = WrapPixels(pixels, width, height);
        if (pix) pixEndianByteSwap(pix);
        Unwrap(pix);
        view.m_preview_cache.Put(preview_page, pixels, width, height);
        view.OnContentReady();
        return;
    }
    view.m_tile_cache.PutTile(key, index, pixels, width, height, complete);
    // Listeners are told once per batch, after the last tile is stored, and that the content is
    // ready only if those tiles come from a finished render.
    if (remaining == 0) {
        if (complete) view.OnContentReady();
        view.OnTileBatchDone(false);
    }
}

void PDFViewImplTiled::DiscardTiles(void* data, int key, int index, int preview_page)
{
    auto& view = *static_cast<PDFViewImplTiled*>(data);
    const std::lock_guard<std::mutex> store(view.m_store_mutex);
    // The preview test comes first because a preview is discarded with key 0 and index 0, which
    // would otherwise read as the first tile of the shared grid.
    if (preview_page != 0)
        view.m_preview_cache.Remove(preview_page);
    else if (key < 0 && index < 0)
        view.m_tile_cache.Clear(true);
    else if (key > 0 && index < 0)
        view.m_tile_cache.RemovePageTiles(key);
    else if (key >= 0 && index >= 0)
        view.m_tile_cache.RemoveTile(key, index);
}

std::uint8_t* PDFViewImplTiled::AssembleBuffer()
{
    if (!mp_doc || m_composite.empty()) return nullptr;
    // Held to the end, since the copies below read straight from cached tiles that a discard on
    // another thread could free.
    const std::lock_guard<std::mutex> store(m_store_mutex);
    if (m_composite.size() < static_cast<std::size_t>(m_stride) * m_height) return nullptr;
    // There are two ways to build the picture. Normally one missing tile ends it with null. With
    // previews available, complete tiles are only noted first, the previews are drawn where
    // needed, and the tiles are copied over them at the end.
    const bool deferred = m_previews_enabled && m_assemble_with_previews;
    if (deferred) {
        m_pending_copies.clear();
        m_pending_copies.reserve(static_cast<std::size_t>(std::max(m_window_tiles, 0)));
    }
    const std::int32_t key = GetKeyPage();
    const double x = GetHScrollPos();
    const double y = GetVScrollPos();
    if (x < 0 || y < 0) return nullptr;
    const Grid* grid = GetPageGrid(key);
    const std::int64_t columns = grid ? grid->columns : 0;
    const std::int64_t t = m_tile_size;
    if (t < 1 || t != m_tile_cache.GetTileSize()) return nullptr;
    // The first tile and the offset inside it: x = 450 with 200-pixel tiles gives tile 2 and
    // offset 50.
    const std::int64_t tx = static_cast<std::int64_t>(std::floor(x / t));
    const std::int64_t ty = static_cast<std::int64_t>(std::floor(y / t));
    std::int64_t ox = static_cast<std::int64_t>(std::floor(x)) - t * tx;
    std::int64_t oy = static_cast<std::int64_t>(std::floor(y)) - t * ty;
    // clang-format off
    MVN_ASSERT(ox>=0 && oy>=0, "mvn::PDF::PDFViewImplTiled::AssembleBuffer",
               "start_tile_x>=0 && start_tile_y>=0");
    // clang-format on
    std::int64_t row_first = ty * columns + tx;
    bool missing = false;
    const std::size_t pitch = static_cast<std::size_t>(t) * 4;
    for (std::int64_t dy = 0; dy < m_height; oy = 0) {
        // The first strip is shortened by the offset and the last by the window. A height of 800
        // from offset 50 splits into 150, 200, 200, 200 and 50 rows.
        const std::int64_t rows = std::min(t - oy, static_cast<std::int64_t>(m_height) - dy);
        std::int64_t index = row_first;
        for (std::int64_t dx = 0; dx < m_width; ++index, ox = 0) {
            const std::int64_t cols = std::min(t - ox, static_cast<std::int64_t>(m_width) - dx);
            const TileCache::Entry* tile =
                index <= kMaxInt32 ? m_tile_cache.FindTile(key, static_cast<std::int32_t>(index))
                                   : nullptr;
            std::uint8_t* d = m_composite.data() + static_cast<std::size_t>(m_stride) * dy + 4 * dx;
            if (!tile) {
                if (!deferred) return nullptr;
                missing = true;
            } else {
                // Cached rows are a full tile width apart, also for the narrower tiles at the
                // canvas edge, so both the offset and the step use t and not the tile's own width.
                const std::uint8_t* s = tile->pixels.get() + (t * oy + ox) * 4;
                const std::size_t bytes = static_cast<std::size_t>(cols) * 4;
                if (!deferred) {
                    for (std::int64_t r = 0; r < rows; ++r, s += pitch, d += m_stride)
                        std::memcpy(d, s, bytes);
                } else if (tile->complete) {
                    for (std::int64_t r = 0; r < rows; ++r, s += pitch, d += m_stride)
                        m_pending_copies.push_back({d, s, bytes});
                } else {
                    // An unfinished tile counts as missing, so the preview of its page shows
                    // instead of half-drawn content.
                    missing = true;
                }
            }
            dx += cols;
        }
        // The inner loop leaves the offset at 0, but each new strip starts again inside its first
        // tile.
        ox = static_cast<std::int64_t>(std::floor(x)) - t * tx;
        row_first += columns;
        dy += rows;
    }
    if (deferred) {
        if (missing) {
            const std::uint8_t px[4] = {static_cast<std::uint8_t>(m_view_color >> 8),
                                        static_cast<std::uint8_t>(m_view_color >> 16),
                                        static_cast<std::uint8_t>(m_view_color >> 24), 255};
            for (std::size_t i = 0; i + 4 <= m_composite.size(); i += 4)
                std::memcpy(m_composite.data() + i, px, 4);
            DrawPagePreviews();
        }
        // Copied last, so sharp tiles cover the scaled previews.
        for (const Copy& c : m_pending_copies) std::memcpy(c.destination, c.source, c.bytes);
    }
    // The selection is tinted into the composite picture, and only there.
    m_region_buffer.Attach(m_composite.data(), static_cast<unsigned>(m_width),
                           static_cast<unsigned>(m_height), m_stride);
    DrawSelectionTiled();
    // Detached again because ResetTiles may reallocate the composite, and the region buffer would
    // be left pointing at freed memory.
    m_region_buffer.Attach(nullptr, 0, 0, 0);
    return m_composite.data();
}

void PDFViewImplTiled::CollectWindowPages()
{
    // The reported scroll position is never negative, so a negative m_h or m_v is added back to
    // find the pages really under the window.
    const double hoff = m_h < 0 ? m_h : 0;
    const double voff = m_v < 0 ? m_v : 0;
    const double sx = GetHScrollPos();
    const double sy = GetVScrollPos();
    const Rect area(sx / m_zoom + hoff, sy / m_zoom + voff, (sx + m_width) / m_zoom + hoff,
                    (sy + m_height) / m_zoom + voff);
    mp_layout->pages.CollectPages(*mp_layout, area, m_region_page_rects, true);
}

bool PDFViewImplTiled::HasPreviewsForVisiblePages()
{
    if (!mp_doc || m_zoom <= 0) return false;
    // Takes the store mutex only after the pages are collected. A window over no page at all also
    // returns true, as there is nothing to preview.
    CollectWindowPages();
    const std::lock_guard<std::mutex> store(m_store_mutex);
    for (const PageLayout::PageRect& p : m_region_page_rects)
        if (p.page >= 1 && !m_preview_cache.Has(p.page)) return false;
    return true;
}

void PDFViewImplTiled::DrawPagePreviews()
{
    // Runs with m_store_mutex already held by AssembleBuffer, so it must not lock it. Pages
    // without a preview keep the view colour.
    CollectWindowPages();
    const double sx = GetHScrollPos();
    const double sy = GetVScrollPos();
    const double hoff = m_h < 0 ? m_h : 0;
    const double voff = m_v < 0 ? m_v : 0;
    const std::size_t stride = static_cast<std::size_t>(m_stride);
    for (const PageLayout::PageRect& p : m_region_page_rects) {
        const PagePreviewCache::View preview = m_preview_cache.Get(p.page);
        if (p.page < 1 || !preview.found) continue;
        // Canvas units become pixels of the tiled canvas, whose origin is shifted by the negative
        // scroll offset.
        const double x1 = (p.x - hoff) * m_zoom;
        const double y1 = (p.y - voff) * m_zoom;
        const double x2 = (p.x + p.width - hoff) * m_zoom;
        const double y2 = (p.y + p.height - voff) * m_zoom;
        // A page 800 pixels wide with a preview of 193 is scaled by 801 / 193, about 4.15; the
        // extra pixel keeps rounding from leaving a thin gap at the edge.
        const float fx = static_cast<float>(std::fabs(x2 - x1 + 1)) / preview.width;
        const float fy = static_cast<float>(std::fabs(y2 - y1 + 1)) / preview.height;
        PIX* source = WrapPixels(preview.pixels, preview.width, preview.height);
        if (!source) continue;
        PIX* scaled = pixScale(source, fx, fy);
        Unwrap(source);
        if (!scaled) continue;
        // The preview was stored in Leptonica's word order for the scaler; this brings the scaled
        // copy back to the byte order of the composite.
        pixEndianByteSwap(scaled);
        const int sw = static_cast<int>(pixGetWidth(scaled));
        const int sh = static_cast<int>(pixGetHeight(scaled));
        const std::size_t spitch = static_cast<std::size_t>(pixGetWpl(scaled)) * 4;
        const auto* spixels = reinterpret_cast<const std::uint8_t*>(pixGetData(scaled));
        // A page that starts before the window is drawn from the inside: with x1 = 100 and a
        // scroll position of 300, the first 200 columns of the scaled image are skipped and
        // drawing begins at column 0.
        const long dest_x = std::lround(std::max(x1 - sx, 0.0));
        long dest_y = std::lround(std::max(y1 - sy, 0.0));
        const long src_x = x1 < sx ? std::lround(sx - x1) : 0;
        long src_y = y1 < sy ? std::lround(sy - y1) : 0;
        // The width is held to what is left of both the image and the window; the loop below stops
        // at the last full row of the composite. Together they keep the copy inside both buffers,
        // and a page outside the window gives no columns or rows.
        const long cols = std::min<long>(sw - src_x, m_width - dest_x);
        if (cols > 0 && src_x >= 0) {
            for (; src_y < sh && (dest_y + 1) * stride <= m_composite.size(); ++src_y, ++dest_y)
                std::memcpy(m_composite.data() + dest_y * stride + dest_x * 4,
                            spixels + src_y * spitch + src_x * 4,
                            static_cast<std::size_t>(cols) * 4);
        }
        pixDestroy(&scaled);
    }
}

}  // namespace PDF
}  // namespace mvn

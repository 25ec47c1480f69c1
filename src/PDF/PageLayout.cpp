/*
 * Lays pages out as a grid of rows and columns and answers position, hit and zoom questions from
 * it. A layout call fills the grid together with column_edges, row_bottoms, width and height, all
 * in page units, and the queries then read them. Pixel gaps and margins are added only at query
 * time, divided by the zoom, so a zoom change needs no new layout. A rotation does need one, since
 * it changes page sizes and matrices. CollectPages can store each row's alignment offset in the
 * grid, where GetPageRect later picks it up.
 */
#include "PDF/PageLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PDF/ViewLayout.h"

namespace mvn::PDF {

namespace {

bool Finite(const Common::Matrix2D& m)
{
    return std::isfinite(m.m_a) && std::isfinite(m.m_b) && std::isfinite(m.m_c) &&
           std::isfinite(m.m_d) && std::isfinite(m.m_h) && std::isfinite(m.m_v);
}

// The page of a number, or an invalid handle when the tree has none.
Page PageOf(PDFDoc& doc, int number)
{
    // Page numbers start at 1. Rebuild passes 0 when no cell holds a page, and the invalid handle
    // returned here makes LayoutPageGroup empty the grid.
    if (number < 1) return Page();
    PageIterator it = doc.GetPageIterator(number);
    return it != doc.PageEnd() ? *it : Page();
}

// The pages of the document in order, at most as many as its Pages root counts.
std::vector<Page> AllPages(PDFDoc& doc)
{
    std::vector<Page> pages;
    const int count = doc.GetPageCount();
    // Both limits are needed: the tree may hold fewer pages than counted, or more. The size is
    // compared as a signed int, so a negative count yields no pages instead of turning into a huge
    // limit.
    for (PageIterator it = doc.PageBegin(), end = doc.PageEnd();
         it != end && static_cast<int>(pages.size()) < count; ++it)
        pages.push_back(*it);
    return pages;
}

}  // namespace

void PageLayout::GetLayoutPageSize(const Page& page, double& w, double& h) const
{
    Rect r = page.GetBox(box);
    if (!std::isfinite(r.x1) || !std::isfinite(r.y1) || !std::isfinite(r.x2) ||
        !std::isfinite(r.y2))
        r = Rect(0, 0, 612, 792);
    r.Normalize();
    // Inflating acts on both directions even when only one is too thin: a box of 0 x 500 becomes 2
    // x 502.
    if (r.Width() < 1 || r.Height() < 1) r.Inflate(1);
    w = std::min(r.Width(), Limits::kMaxLayoutPageSide);
    h = std::min(r.Height(), Limits::kMaxLayoutPageSide);
    // The two rotations add up in quarter turns. Page 1 with view 2 gives 3, which is odd, so the
    // sides swap; page 1 with view 3 gives 4, a full turn, and they stay.
    if ((page.GetRotation() + rotation) % 4 % 2 == 1) std::swap(w, h);
}

// Fills everything that depends on the page alone; x, y and row_offset are left to the caller,
// which knows the cell's place.
void PageLayout::FillRecord(PageRect& r, const Page& page, int number) const
{
    r.page = number;
    r.page_rotation = page.GetRotation();
    GetLayoutPageSize(page, r.width, r.height);
    r.matrix = page.GetDefaultMatrix(true, box, rotation);
    // A box with non-finite numbers is laid out at the default size; its page space is taken
    // as that box's.
    if (!Finite(r.matrix)) r.matrix = Common::Matrix2D(1, 0, 0, -1, 0, r.height);
    r.inverse = r.matrix.Inverse();
    if (!Finite(r.inverse)) r.inverse = Common::Matrix2D();
}

// Keeps the grid and both edge vectors the same size as rows and columns, which lets other methods
// use one index for all of them. It also clears height, so whoever needs the old value must save
// it first.
void PageLayout::ResetGrid(int new_columns, int new_rows)
{
    columns = new_columns;
    rows = new_rows;
    PageRect empty;
    // A fresh PageRect has page -1; 0 tells an empty cell apart from the invalid record
    // GetPageRect returns.
    empty.page = 0;
    grid.assign(static_cast<std::size_t>(rows),
                std::vector<PageRect>(static_cast<std::size_t>(columns), empty));
    column_edges.assign(static_cast<std::size_t>(columns), 0.0);
    row_bottoms.assign(static_cast<std::size_t>(rows), 0.0);
    width = 0;
    height = 0;
}

void PageLayout::SetPagePresentationMode(int new_mode)
{
    mode = new_mode;
    // A null document counts as one without pages and so ends in the same assertion.
    const std::vector<Page> pages = doc ? AllPages(*doc) : std::vector<Page>();
    const int page_num = static_cast<int>(pages.size());
    // clang-format off
    MVN_ASSERT(page_num>0, "mvn::PDF::PageLayout::SetPagePresentationMode", "The document has no pages");
    // clang-format on
    LayoutAll(pages);
}

// Needs at least one page, because the cover branch reads pages[0] unchecked; both callers rule
// out an empty list first. Heights accumulate row by row, while facing pages get their x in a
// second pass.
void PageLayout::LayoutAll(const std::vector<Page>& pages)
{
    const int page_num = static_cast<int>(pages.size());

    if (!IsFacing(mode)) {
        ResetGrid(1, page_num);
        for (int i = 0; i < page_num; ++i) {
            PageRect& r = grid[static_cast<std::size_t>(i)][0];
            FillRecord(r, pages[static_cast<std::size_t>(i)], i + 1);
            r.x = 0;
            // The running height is the page's top before its own height is added. Pages 100 and
            // 200 high get y 0 and 100, and row bottoms 100 and 300.
            r.y = height;
            width = std::max(width, r.width);
            height += r.height;
            row_bottoms[static_cast<std::size_t>(i)] = height;
        }
        column_edges[0] = width;
        return;
    }

    const bool cover = mode == 6;
    // Both divisions round up, the cover row taking one extra slot. Five pages need three rows
    // either way: with a cover (-,1) (2,3) (4,5), without one (1,2) (3,4) (5,-).
    ResetGrid(2, cover ? (page_num + 2) / 2 : (page_num + 1) / 2);
    double left_width = 0;
    double right_width = 0;
    int next = 0;
    for (int row = 0; row < rows; ++row) {
        PageRect& left = grid[static_cast<std::size_t>(row)][0];
        PageRect& right = grid[static_cast<std::size_t>(row)][1];
        if (cover && row == 0) {
            // The cover stands alone on the right; its width still counts for the left column.
            double w = 0;
            double h = 0;
            GetLayoutPageSize(pages[0], w, h);
            left_width = std::max(left_width, w);
        } else if (next < page_num) {
            FillRecord(left, pages[static_cast<std::size_t>(next)], next + 1);
            ++next;
        }
        // In the cover row next is still 0, so page 1 lands here on the right. Elsewhere this
        // takes the page after the left one, or leaves the cell empty when the pages run out.
        if (next < page_num) {
            FillRecord(right, pages[static_cast<std::size_t>(next)], next + 1);
            ++next;
        }
        left.x = right.x = 0;
        left.y = right.y = height;
        // An empty cell has height 0, so a row with one page is as tall as that page.
        height += std::max(left.height, right.height);
        row_bottoms[static_cast<std::size_t>(row)] = height;
        left_width = std::max(left_width, left.width);
        right_width = std::max(right_width, right.width);
    }
    column_edges[0] = left_width;
    column_edges[1] = left_width + right_width;
    width = left_width + right_width;

    // Second pass: the column widths are maxima over all rows, so no x can be settled until every
    // row has been measured.
    for (int row = 0; row < rows; ++row) {
        PageRect& left = grid[static_cast<std::size_t>(row)][0];
        PageRect& right = grid[static_cast<std::size_t>(row)][1];
        const bool cover_row = cover && row == 0;
        if (facing_align == 0) {
            // Both pages meet at the spine. With a left column of 600, a page 400 wide starts at
            // 200 and ends at 600, where the right page begins.
            if (left.page > 0) left.x = left_width - left.width;
            if (right.page > 0) right.x = left_width;
        } else if (facing_align < 0) {
            // Left pages stay at 0 and the right page follows its neighbour's own width, not the
            // column's. The cover has no neighbour and keeps to the column edge.
            if (right.page > 0) right.x = cover_row ? left_width : left.width;
        } else {
            if (cover_row) {
                if (right.page > 0) right.x = left_width;
            } else {
                // The right page is placed first because the left one is set against it. With a
                // width of 1200 and pages of 400 and 500, right.x is 700 and left.x 300; without a
                // right page the left one starts at 800.
                if (right.page > 0) right.x = width - right.width;
                if (left.page > 0) left.x = (right.page > 0 ? right.x : width) - left.width;
            }
        }
    }
}

void PageLayout::LayoutPageGroup(int new_mode, int page)
{
    mode = new_mode;
    if (doc == nullptr) return;
    // Has to come before ResetGrid, which sets height to 0.
    previous_height = height;
    const int count = doc->GetPageCount();
    const Page own = page <= count ? PageOf(*doc, page) : Page();
    if (!own.IsValid()) {
        ResetGrid(0, 0);
        return;
    }

    if (!IsFacing(mode)) {
        ResetGrid(1, 1);
        PageRect& r = grid[0][0];
        FillRecord(r, own, page);
        width = column_edges[0] = r.width;
        height = row_bottoms[0] = r.height;
        return;
    }

    // Mode 3 pairs an odd page with the next; mode 5 (cover) an even page with the next, page
    // 1 standing alone on the right.
    const bool odd = page % 2 == 1;
    // In mode 3, page 4 gives the pair 3 and 4; in mode 5 it gives 4 and 5. Either page of a pair
    // leads to the same left_page.
    const bool page_on_left = mode == 5 ? !odd : odd;
    const int left_page = page_on_left ? page : page - 1;
    const int right_page = left_page + 1;
    ResetGrid(2, 1);
    PageRect& left = grid[0][0];
    PageRect& right = grid[0][1];
    // In mode 5 page 1 gives left_page 0, which fails this test and leaves the left cell empty.
    // The right cell stays empty in the same way when the pair runs past the last page.
    if (left_page >= 1 && left_page <= count) {
        const Page p = left_page == page ? own : PageOf(*doc, left_page);
        if (p.IsValid()) FillRecord(left, p, left_page);
    }
    if (right_page >= 1 && right_page <= count) {
        const Page p = right_page == page ? own : PageOf(*doc, right_page);
        if (p.IsValid()) FillRecord(right, p, right_page);
    }
    left.x = 0;
    // An empty left cell has width 0, so a page alone on the right starts at 0.
    right.x = left.width;
    left.y = right.y = 0;
    column_edges[0] = left.width;
    column_edges[1] = left.width + right.width;
    width = column_edges[1];
    height = row_bottoms[0] = std::max(left.height, right.height);
}

// Repeats the current layout from the present mode, rotation and box. With no document the grid
// keeps its shape but loses its pages.
void PageLayout::Rebuild()
{
    if (doc == nullptr) {
        ResetGrid(columns, rows);
        return;
    }
    if (IsContinuous(mode)) {
        const std::vector<Page> pages = AllPages(*doc);
        // An empty document gets zero rows here, where SetPagePresentationMode would raise.
        if (pages.empty())
            ResetGrid(columns, 0);
        else
            LayoutAll(pages);
        return;
    }
    int page = 0;
    // The page asked for is not stored, so it is recovered from the grid. The first one found is
    // enough, since either page of a pair rebuilds the same pair.
    for (const auto& row : grid)
        for (const PageRect& r : row)
            if (page == 0 && r.page > 0) page = r.page;
    // LayoutPageGroup overwrites previous_height, so the value set by the caller is put back
    // afterwards.
    const double kept = previous_height;
    LayoutPageGroup(mode, page);
    previous_height = kept;
}

void PageLayout::Rotate(bool clockwise)
{
    // Three quarter turns clockwise equal one back and avoid a negative remainder: from 0 the
    // result is 3, not -1.
    rotation = (rotation + (clockwise ? 1 : 3)) % 4;
    // The turned pages are laid out as a fresh layout would place them (rows as tall as their
    // own pages, the facing placement kept); only the height before the turn is remembered.
    previous_height = height;
    Rebuild();
}

PageLayout::PageRect PageLayout::GetPageRect(const ViewLayout& view, int page,
                                             bool with_margins) const
{
    if (columns <= 0) return PageRect();
    // The cover modes have an empty first cell, which shifts each page by one. In mode 6 page 4
    // has index 4, so row 2, column 0; in mode 4 it has index 3, so row 1, column 1.
    const int index = (mode == 5 || mode == 6) ? page : page - 1;
    if (index < 0) return PageRect();
    const int column = index % columns;
    const int row = IsContinuous(mode) ? index / columns : 0;
    if (column >= columns || row >= rows || row >= static_cast<int>(grid.size())) return PageRect();
    PageRect r = grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    const double zoom = view.Zoom();
    // A gap of 10 pixels at zoom 2 is 5 units, so row 3 moves down by 15. Only the copy is
    // changed; the grid keeps positions that do not depend on the zoom.
    r.y += view.vgap / zoom * row;
    r.x += view.hgap / zoom * column;
    if (with_margins) {
        r.y += view.vmargin / zoom;
        r.x += view.hmargin / zoom;
    }
    // This is 0 after a new layout until CollectPages, called with store_offsets, has visited the
    // cell.
    r.x += r.row_offset;
    return r;
}

// Narrows the search to a band of rows and columns first, then tests the cells in that band one by
// one. The result replaces whatever `out` held.
bool PageLayout::CollectPages(const ViewLayout& view, const Rect& rect, std::vector<PageRect>& out,
                              bool store_offsets)
{
    out.clear();
    if (rows <= 0 || columns <= 0) return false;
    const double zoom = view.Zoom();
    // The gap below a row is not part of its edge, so a value inside the gap selects the next row.
    // With bottoms 100 and 300, gap 10, margin 5 and zoom 1 the edges are 105 and 315, and 108
    // finds row 1.
    const auto row_bottom = [&](int r) {
        return row_bottoms[static_cast<std::size_t>(r)] + r * view.vgap / zoom +
               view.vmargin / zoom;
    };
    const auto column_edge = [&](int c) {
        return column_edges[static_cast<std::size_t>(c)] + c * view.hgap / zoom +
               view.hmargin / zoom;
    };
    // Bands of rows and columns by binary search: the edges grow with the index.
    const auto first_at_or_above = [](int n, double v, const auto& edge) {
        // Edges before lo are below v and those from hi on are at or above it. The result is n
        // when v lies past the last edge.
        int lo = 0;
        int hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (v <= edge(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const int first_row = first_at_or_above(rows, rect.y1, row_bottom);
    if (first_row >= rows) return false;
    // The second search starts at first_row and counts from there. It returns rows - first_row
    // when the rectangle reaches past the last row, hence the limit.
    const int last_row = std::min(
        rows - 1, first_row + first_at_or_above(rows - first_row, rect.y2,
                                                [&](int r) { return row_bottom(first_row + r); }));
    const int first_column = first_at_or_above(columns, rect.x1, column_edge);
    if (first_column >= columns) return false;
    const int last_column = std::min(
        columns - 1, first_column + first_at_or_above(columns - first_column, rect.x2, [&](int c) {
                         return column_edge(first_column + c);
                     }));

    for (int row = first_row; row <= last_row; ++row) {
        std::vector<PageRect>& cells = grid[static_cast<std::size_t>(row)];
        double row_width = 0;
        // Cells of these modes already have their final x from the layout, so the row counts as
        // full and the offset comes out as 0.
        if (mode >= 4 && mode <= 6) {
            row_width = width;
        } else {
            for (const PageRect& r : cells)
                if (r.page > 0) row_width += r.width;
        }
        const double extra = width - row_width;
        // A page 600 wide on a canvas 800 wide leaves 200: centred it moves by 100, right-aligned
        // by 200, left-aligned by 0.
        const double offset = view.h_align == 0 ? extra / 2 : (view.h_align > 0 ? extra : 0);
        for (int column = first_column; column <= last_column; ++column) {
            PageRect& cell = cells[static_cast<std::size_t>(column)];
            if (cell.page <= 0) continue;
            // Stored before the overlap test, so a page in the band gets its offset even if the
            // rectangle misses it. Cells outside the band keep their old value.
            if (store_offsets) cell.row_offset = offset;
            const double x = column * view.hgap / zoom + cell.x + view.hmargin / zoom + offset;
            const double y = row * view.vgap / zoom + view.vmargin / zoom + cell.y;
            const double ix1 = std::max(x, std::min(rect.x1, rect.x2));
            const double ix2 = std::min(x + cell.width, std::max(rect.x1, rect.x2));
            const double iy1 = std::max(y, std::min(rect.y1, rect.y2));
            const double iy2 = std::min(y + cell.height, std::max(rect.y1, rect.y2));
            // The strict comparison keeps out pages that only share an edge with the rectangle,
            // and a rectangle without area finds nothing.
            if (ix1 < ix2 && iy1 < iy2) {
                PageRect found = cell;
                // The canvas position goes into the copy; written to the cell, gaps and offset
                // would add up with each call.
                found.x = x;
                found.y = y;
                found.row_offset = offset;
                out.push_back(found);
            }
        }
    }
    return !out.empty();
}

int PageLayout::GetPageAtPoint(const ViewLayout& view, double x, double y)
{
    std::vector<PageRect> found;
    // A point has no area and would meet nothing, so it is widened by the smallest step. On an
    // edge shared by two pages without a gap, say y 100, the upper page's overlap is empty and
    // only the lower one is found.
    const Rect point(x, y, std::nextafter(x, 1e14), std::nextafter(y, 1e14));
    if (!CollectPages(view, point, found, false) || found.size() != 1) return -1;
    return found[0].page;
}

double PageLayout::GetCanvasWidth(const ViewLayout& view) const
{
    // Gaps lie between columns, margins on both sides. Two columns with gap 10, margin 5 and zoom
    // 2 add 20 / 2 = 10 units to the width.
    return ((columns - 1) * view.hgap + 2 * view.hmargin) / view.Zoom() + width;
}

double PageLayout::GetCanvasHeight(const ViewLayout& view, bool previous) const
{
    return ((rows - 1) * view.vgap + 2 * view.vmargin) / view.Zoom() +
           (previous ? previous_height : height);
}

namespace {

// Applies a fit result through the view's zoom_ref pointer, which is how a const ViewLayout can
// pass on a new zoom. A zoom that is not finite and positive is refused and the present one
// returned.
double SetZoom(const ViewLayout& view, double zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0) return view.Zoom();
    if (view.zoom_ref) *view.zoom_ref = zoom;
    return zoom;
}

}  // namespace

double PageLayout::FitPage(const ViewLayout& view, int page, double view_w, double view_h) const
{
    // Gaps and margins keep their pixel size at any zoom, so they are taken off before dividing.
    // The floor of 0.01 keeps the zoom positive when the view is smaller than they are.
    const double aw = std::max(0.01, view_w - ((columns - 1) * view.hgap + 2 * view.hmargin));
    const double ah = std::max(0.01, view_h - 2 * view.vmargin);
    const int index = (mode == 5 || mode == 6) ? page : page - 1;
    const int row = IsContinuous(mode) && columns > 0 ? (index < 0 ? -1 : index / columns) : 0;
    double height_ratio = 1;
    if (row >= 0 && row < rows) {
        const std::size_t r = static_cast<std::size_t>(row);
        // Bottoms are cumulative, so a row's height is the difference to the one before. With
        // bottoms 100 and 300, row 1 is 200 high, and 400 free pixels give a ratio of 2.
        const double row_height = row == 0 ? row_bottoms[0] : row_bottoms[r] - row_bottoms[r - 1];
        if (row_height > 0) height_ratio = ah / row_height;
    }
    const double edge = column_edges.empty() ? 0 : column_edges.back();
    const double width_ratio = edge > 0 ? aw / edge : height_ratio;
    // The smaller ratio wins, so that neither direction overflows the view.
    return SetZoom(view, std::min(height_ratio, width_ratio));
}

// Solves width * zoom + gaps and margins = px. One column 400 wide with margins of 10 in a view of
// 820 gives 800 / 400 = 2.
double PageLayout::FitWidth(const ViewLayout& view, double px) const
{
    if (width <= 0) return view.Zoom();
    return SetZoom(view,
                   std::max(0.01, px - ((columns - 1) * view.hgap + 2 * view.hmargin)) / width);
}

// Fits the first row, whose bottom is also its height; later rows may be taller or shorter.
double PageLayout::FitHeight(const ViewLayout& view, double px) const
{
    if (row_bottoms.empty() || row_bottoms[0] <= 0) return view.Zoom();
    return SetZoom(view, std::max(0.01, px - 2 * view.vmargin) / row_bottoms[0]);
}

double PageLayout::FitRect(const ViewLayout& view, double view_w, double view_h, double w,
                           double h) const
{
    if (w <= 0 || h <= 0) return view.Zoom();
    // No gaps or margins are deducted here. A rectangle of 200 x 300 in a view of 800 x 600 allows
    // 4 across and 2 down, so the zoom is 2.
    return SetZoom(view, std::min(std::max(0.01, view_h) / h, std::max(0.01, view_w) / w));
}

}  // namespace mvn::PDF

#include "PDF/Render/CellStorage.h"

#include "PDF/Render/OverlapCoverage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

// Cell sums wrap around instead of overflowing: only pathological input (tens of thousands of
// edges through one pixel) gets there, and it must not be undefined behaviour.
inline void Accumulate(Cell& c, int cover, int area)
{
    c.cover = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.cover) +
                                        static_cast<std::uint32_t>(cover));
    c.area = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.area) +
                                       static_cast<std::uint32_t>(area));
}

inline void SetEmpty(Cell& c)
{
    c.x = 0x7FFFFFFF;
    c.y = 0x7FFFFFFF;
    c.cover = 0;
    c.area = 0;
}

// Ranges up to this length are sorted by insertion.
constexpr unsigned kInsertionLimit = 9;
constexpr int kSortStackSize = 40;

inline void SwapCells(Cell* a, Cell* b)
{
    Cell t = *a;
    *a = *b;
    *b = t;
}

void InsertionSort(Cell* base, unsigned n)
{
    for (unsigned i = 1; i < n; ++i) {
        Cell c = base[i];
        unsigned j = i;
        while (j > 0 && base[j - 1].x > c.x) {
            base[j] = base[j - 1];
            --j;
        }
        base[j] = c;
    }
}

// Quicksort by x with a median-of-three pivot and an explicit stack; the smaller part is
// sorted first so the stack depth stays logarithmic.
void SortRowCells(Cell* start, unsigned num)
{
    Cell* stack[kSortStackSize];
    Cell** top = stack;
    Cell* base = start;
    Cell* limit = start + num;

    for (;;) {
        unsigned len = static_cast<unsigned>(limit - base);
        if (len > kInsertionLimit) {
            SwapCells(base, base + len / 2);
            Cell* i = base + 1;
            Cell* j = limit - 1;
            // Order *i <= *base <= *j, so the pivot sits in base and i, j are sentinels.
            if (j->x < i->x) SwapCells(i, j);
            if (base->x < i->x) SwapCells(base, i);
            if (j->x < base->x) SwapCells(base, j);
            const int pivot = base->x;
            for (;;) {
                do ++i;
                while (i->x < pivot);
                do --j;
                while (pivot < j->x);
                if (i > j) break;
                SwapCells(i, j);
            }
            SwapCells(base, j);
            if (top == stack + kSortStackSize) {
                // Cannot happen with the smaller-part-first rule; stay safe regardless.
                InsertionSort(base, len);
                if (top == stack) break;
                top -= 2;
                base = top[0];
                limit = top[1];
                continue;
            }
            if (j - base > limit - i) {
                top[0] = base;
                top[1] = j;
                base = i;
            } else {
                top[0] = i;
                top[1] = limit;
                limit = j;
            }
            top += 2;
        } else {
            InsertionSort(base, len);
            if (top == stack) break;
            top -= 2;
            base = top[0];
            limit = top[1];
        }
    }
}

// Edges narrower than this (in the store's fixed point) step their rows in 32 bits.
constexpr int kNarrowDx = 1 << (31 - kCellShift);

// Rows with more cells than this are sorted by radix (by x relative to the shape's min_x).
constexpr unsigned kRadixLimit = 48;

// LSD radix sort by x - minX in one or two passes of 8 bits; a pass is passed over when
// every key has the same digit. tmp holds n cells.
void RadixSortRow(Cell* cells, unsigned n, Cell* tmp, int minX, bool twoPasses)
{
    unsigned h0[256] = {};
    unsigned h1[256] = {};
    for (unsigned i = 0; i < n; ++i) {
        const unsigned k = static_cast<unsigned>(cells[i].x - minX);
        ++h0[k & 255];
        ++h1[(k >> 8) & 255];
    }
    Cell* src = cells;
    Cell* dst = tmp;
    unsigned* hists[2] = {h0, h1};
    for (unsigned pass = 0; pass < (twoPasses ? 2u : 1u); ++pass) {
        unsigned* h = hists[pass];
        const unsigned shift = pass * 8;
        unsigned sum = 0;
        bool single = false;
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned c = h[b];
            if (c == n) single = true;
            h[b] = sum;
            sum += c;
        }
        if (single) continue;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned k = static_cast<unsigned>(src[i].x - minX);
            dst[h[(k >> shift) & 255]++] = src[i];
        }
        Cell* t = src;
        src = dst;
        dst = t;
    }
    if (src != cells) std::memcpy(cells, src, sizeof(Cell) * n);
}

constexpr std::size_t kBlockBytes = sizeof(Cell) * CellStorage::kBlockSize;

// The first blocks of shapes drawn and gone, for the next shape's: a page draws its objects one
// after another, each into a storage of its own where it is drawn apart (a soft mask, a pattern
// cell, a group), and blocks freed at the top of the heap go back to the system and come again
// as fresh pages, a fault for every 4 KB the cells fill.
Common::KeptHeapBlocks& KeptBlocks()
{
    static auto* kept = new Common::KeptHeapBlocks(16);  // never destroyed: blocks outlive statics
    return *kept;
}

}  // namespace

CellStorage::CellStorage()
{
    SetEmpty(m_curr);
    m_min_x = kEmptyMin;
    m_min_y = kEmptyMin;
    m_max_x = kEmptyMax;
    m_max_y = kEmptyMax;
}

CellStorage::~CellStorage()
{
    const std::size_t owned = std::min<std::size_t>(m_blocks.size(), kHeapBlocks);
    for (std::size_t b = owned; b-- > 0;) KeptBlocks().Give(m_blocks[b], kBlockBytes);
}

void CellStorage::Reset()
{
    m_num_cells = 0;
    m_curr_block = 0;
    m_curr_cell_ptr = nullptr;
    SetEmpty(m_curr);
    m_min_x = kEmptyMin;
    m_min_y = kEmptyMin;
    m_max_x = kEmptyMax;
    m_max_y = kEmptyMax;
    m_sorted = false;
}

void CellStorage::NextBlock()
{
    if (m_curr_block >= m_blocks.size()) {
        if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(m_blocks.size() + 256);
        if (m_blocks.size() < kHeapBlocks) {
            std::size_t capacity = 0;
            void* block = KeptBlocks().Take(kBlockBytes, &capacity);
            if (block == nullptr) block = std::malloc(kBlockBytes);
            if (block == nullptr) throw std::bad_alloc();
            m_blocks.push_back(static_cast<Cell*>(block));
        } else {
            // A shape of many cells: the blocks after the first few come many at a time, in a
            // chunk of a huge page (mapped on its own).
            constexpr std::size_t kChunkBlocks =
                Common::kLargeBlockBytes / sizeof(Cell) / kBlockSize;
            static_assert(kChunkBlocks > 0, "a chunk holds whole blocks");
            m_chunks.emplace_back(kChunkBlocks * kBlockSize);
            Cell* const cells = m_chunks.back().data();
            for (std::size_t k = 0; k < kChunkBlocks; ++k)
                m_blocks.push_back(cells + k * kBlockSize);
        }
    }
    m_curr_cell_ptr = m_blocks[m_curr_block++];
}

template <bool Windowed>
void CellStorage::AddToCell(int cover, int area)
{
    if constexpr (Windowed) {
        if (m_limited) area = 0;
    }
    Accumulate(m_curr, cover, area);
}

template <bool Windowed>
void CellStorage::RenderHLine(int ey, int x1, int y1, int x2, int y2)
{
    const int ex1 = x1 >> kCellShift;
    const int ex2 = x2 >> kCellShift;
    const int fx1 = x1 & kCellMask;
    const int fx2 = x2 & kCellMask;

    if (y1 == y2) {
        // Horizontal piece: no cover, no area.
        SetCell<Windowed>(ex2, ey);
        return;
    }
    if (ex1 == ex2) {
        const int delta = y2 - y1;
        AddToCell<Windowed>(delta, (fx1 + fx2) * delta);
        return;
    }

    // The run crosses cell borders: step from cell to cell with exact integer division.
    int p = (kCellScale - fx1) * (y2 - y1);
    int first = kCellScale;
    int incr = 1;
    int dx = x2 - x1;
    if (dx < 0) {
        p = fx1 * (y2 - y1);
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int delta = p / dx;
    int mod = p % dx;
    if (mod < 0) {
        --delta;
        mod += dx;
    }
    AddToCell<Windowed>(delta, (fx1 + first) * delta);

    int ex = ex1 + incr;
    SetCell<Windowed>(ex, ey);
    int yReached = y1 + delta;

    if (ex != ex2) {
        p = kCellScale * (y2 - y1);
        int lift = p / dx;
        int rem = p % dx;
        if (rem < 0) {
            --lift;
            rem += dx;
        }
        mod -= dx;
        while (ex != ex2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dx;
                ++delta;
            }
            AddToCell<Windowed>(delta, kCellScale * delta);
            yReached += delta;
            ex += incr;
            if constexpr (Windowed) {
                SetCell<true>(ex, ey);
            } else {
                // Each step enters a new cell of the same row.
                AddCurrCell();
                m_curr.x = ex;
                m_curr.cover = 0;
                m_curr.area = 0;
            }
        }
    }
    delta = y2 - yReached;
    AddToCell<Windowed>(delta, (fx2 + kCellScale - first) * delta);
}

void CellStorage::Line(int x1, int y1, int x2, int y2)
{
    constexpr int kUp = 1 << (kCellShift - kSubpixelShift);
    constexpr int kMax = kMaxCellCoord / kUp;
    LineFine(std::clamp(x1, -kMax, kMax) * kUp, std::clamp(y1, -kMax, kMax) * kUp,
             std::clamp(x2, -kMax, kMax) * kUp, std::clamp(y2, -kMax, kMax) * kUp);
}

void CellStorage::LineFine(int x1, int y1, int x2, int y2)
{
    if (m_sorted) return;

    x1 = std::clamp(x1, -kMaxCellCoord, kMaxCellCoord);
    y1 = std::clamp(y1, -kMaxCellCoord, kMaxCellCoord);
    x2 = std::clamp(x2, -kMaxCellCoord, kMaxCellCoord);
    y2 = std::clamp(y2, -kMaxCellCoord, kMaxCellCoord);
    if (m_edges) {
        m_edges->AddEdge(x1, y1, x2, y2);
        if (m_edges_only) return;
    }
    AddLine(x1, y1, x2, y2);
}

void CellStorage::AddLine(int x1, int y1, int x2, int y2)
{
    const int dx = x2 - x1;
    int dy = y2 - y1;
    const int ex1 = x1 >> kCellShift;
    const int ex2 = x2 >> kCellShift;
    int ey1 = y1 >> kCellShift;
    const int ey2 = y2 >> kCellShift;
    const int fy1 = y1 & kCellMask;
    const int fy2 = y2 & kCellMask;

    UpdateBounds(ex1, ey1, ex2, ey2);
    SetCurrCell(ex1, ey1);

    // Everything inside one row.
    if (ey1 == ey2) {
        RenderHLine<false>(ey1, x1, fy1, x2, fy2);
        return;
    }

    // Vertical edge: one cell per row, no stepping in x.
    if (dx == 0) {
        int incr = 1;
        const int ex = x1 >> kCellShift;
        const int twoFx = (x1 & kCellMask) * 2;
        int first = kCellScale;
        if (dy < 0) {
            first = 0;
            incr = -1;
        }
        int delta = first - fy1;
        Accumulate(m_curr, delta, twoFx * delta);
        ey1 += incr;
        SetCurrCell(ex, ey1);

        delta = first + first - kCellScale;
        const int area = twoFx * delta;
        while (ey1 != ey2) {
            m_curr.cover = delta;
            m_curr.area = area;
            ey1 += incr;
            AddCurrCell();
            m_curr.y = ey1;
            m_curr.cover = 0;
            m_curr.area = 0;
        }
        delta = fy2 - kCellScale + first;
        Accumulate(m_curr, delta, twoFx * delta);
        return;
    }

    // General case: step row by row; the x advance per row is divided exactly, with the
    // remainder carried. Edges narrower than 128 px do this in 32 bits, wider ones in 64.
    if (dx > -kNarrowDx && dx < kNarrowDx)
        StepRows<int>(x1, ey1, fy1, x2, ey2, fy2, dx, dy);
    else
        StepRows<long long>(x1, ey1, fy1, x2, ey2, fy2, dx, dy);
}

template <class Int>
void CellStorage::StepRows(int x1, int ey1, int fy1, int x2, int ey2, int fy2, int dx, int dy)
{
    Int p = static_cast<Int>(kCellScale - fy1) * dx;
    int first = kCellScale;
    int incr = 1;
    if (dy < 0) {
        p = static_cast<Int>(fy1) * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    Int delta = p / dy;
    Int mod = p % dy;
    if (mod < 0) {
        --delta;
        mod += dy;
    }
    int xFrom = x1 + static_cast<int>(delta);
    RenderHLine<false>(ey1, x1, fy1, xFrom, first);
    ey1 += incr;
    SetCurrCell(xFrom >> kCellShift, ey1);

    if (ey1 != ey2) {
        p = static_cast<Int>(kCellScale) * dx;
        Int lift = p / dy;
        Int rem = p % dy;
        if (rem < 0) {
            --lift;
            rem += dy;
        }
        mod -= dy;
        while (ey1 != ey2) {
            delta = lift;
            mod += rem;
            if (mod >= 0) {
                mod -= dy;
                ++delta;
            }
            const int xTo = xFrom + static_cast<int>(delta);
            RenderHLine<false>(ey1, xFrom, kCellScale - first, xTo, first);
            xFrom = xTo;
            ey1 += incr;
            SetCurrCell(xFrom >> kCellShift, ey1);
        }
    }
    RenderHLine<false>(ey1, xFrom, kCellScale - first, x2, fy2);
}

void CellStorage::UpdateBounds(int ex1, int ey1, int ex2, int ey2)
{
    if (ex1 < m_min_x) m_min_x = ex1;
    if (ex1 > m_max_x) m_max_x = ex1;
    if (ey1 < m_min_y) m_min_y = ey1;
    if (ey1 > m_max_y) m_max_y = ey1;
    if (ex2 < m_min_x) m_min_x = ex2;
    if (ex2 > m_max_x) m_max_x = ex2;
    if (ey2 < m_min_y) m_min_y = ey2;
    if (ey2 > m_max_y) m_max_y = ey2;
}

void CellStorage::LineWindowed(const CellWindow& window, int x1, int y1, int x2, int y2)
{
    if (m_sorted || window.x1 >= window.x2 || window.y1 >= window.y2) return;

    x1 = std::clamp(x1, -kMaxCellCoord, kMaxCellCoord);
    y1 = std::clamp(y1, -kMaxCellCoord, kMaxCellCoord);
    x2 = std::clamp(x2, -kMaxCellCoord, kMaxCellCoord);
    y2 = std::clamp(y2, -kMaxCellCoord, kMaxCellCoord);
    if (m_edges) {
        // The edge as it is: outside the window it adds nothing but its winding.
        m_edges->AddEdge(x1, y1, x2, y2);
        if (m_edges_only) return;
    }
    const int ex1 = x1 >> kCellShift;
    const int ex2 = x2 >> kCellShift;
    const int ey1 = y1 >> kCellShift;
    const int ey2 = y2 >> kCellShift;
    const int top = std::min(ey1, ey2);
    const int bottom = std::max(ey1, ey2);
    if (bottom < window.y1 || top >= window.y2) return;  // no row inside
    const int left = std::min(ex1, ex2);
    const int right = std::max(ex1, ex2);
    if (top >= window.y1 && bottom < window.y2 && left >= window.x1 && right < window.x2) {
        AddLine(x1, y1, x2, y2);  // wholly inside
        return;
    }

    // Wholly left or right of the window, or vertical: only each row's share of the vertical
    // extent counts there, so the edge becomes a vertical run (on the window's border when
    // outside) with its ends moved into the window's rows.
    if (right < window.x1 || left >= window.x2 || x1 == x2) {
        int x = x1;
        if (right < window.x1) x = window.x1 * kCellScale;
        if (left >= window.x2) x = window.x2 * kCellScale;
        const int ylo = window.y1 * kCellScale;
        const int yhi = window.y2 * kCellScale;
        AddLine(x, std::clamp(y1, ylo, yhi), x, std::clamp(y2, ylo, yhi));
        return;
    }

    m_window = window;
    UpdateBounds(std::clamp(ex1, window.x1, window.x2), std::max(top, window.y1),
                 std::clamp(ex2, window.x1, window.x2), std::min(bottom, window.y2 - 1));
    if (ey1 == ey2) {
        SetCell<true>(ex1, ey1);
        RenderHLine<true>(ey1, x1, y1 & kCellMask, x2, y2 & kCellMask);
        return;
    }
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    if (dx > -kNarrowDx && dx < kNarrowDx)
        StepRowsWindowed<int>(x1, ey1, y1 & kCellMask, x2, ey2, y2 & kCellMask, dx, dy);
    else
        StepRowsWindowed<long long>(x1, ey1, y1 & kCellMask, x2, ey2, y2 & kCellMask, dx, dy);
}

// StepRows over the window's rows only. The row stepping of StepRows reaches x1 + floor((p +
// k * kCellScale * dx) / dy) after k whole rows, so the first row inside the window starts
// from that quotient and its remainder, and every row inside gets exactly the cells it gets
// without the window.
template <class Int>
void CellStorage::StepRowsWindowed(int x1, int ey1, int fy1, int x2, int ey2, int fy2, int dx,
                                   int dy)
{
    long long p = static_cast<long long>(kCellScale - fy1) * dx;
    int first = kCellScale;
    int incr = 1;
    if (dy < 0) {
        p = static_cast<long long>(fy1) * dx;
        first = 0;
        incr = -1;
        dy = -dy;
    }
    const long long step = static_cast<long long>(kCellScale) * dx;
    // The x reached after k whole rows, and the stepping remainder there (in -dy .. -1).
    auto reached = [&](long long k, long long& mod) {
        const long long num = p + k * step;
        long long q = num / dy;
        long long r = num % dy;
        if (r < 0) {
            --q;
            r += dy;
        }
        mod = r - dy;
        return x1 + static_cast<int>(q);
    };
    const auto inside = [&](int ey) { return ey >= m_window.y1 && ey < m_window.y2; };
    const long long rows = incr > 0 ? ey2 - ey1 : ey1 - ey2;  // whole-row steps to the last row

    long long mod = 0;
    int xFrom = reached(0, mod);
    if (inside(ey1)) {
        SetCell<true>(x1 >> kCellShift, ey1);
        RenderHLine<true>(ey1, x1, fy1, xFrom, first);
    }
    // Rows ey1 + k * incr for k in 1 .. rows - 1 are whole; keep those inside the window.
    long long kLo;
    long long kHi;
    if (incr > 0) {
        kLo = std::max<long long>(1, static_cast<long long>(m_window.y1) - ey1);
        kHi = std::min<long long>(rows - 1, static_cast<long long>(m_window.y2) - 1 - ey1);
    } else {
        kLo = std::max<long long>(1, static_cast<long long>(ey1) - (m_window.y2 - 1));
        kHi = std::min<long long>(rows - 1, static_cast<long long>(ey1) - m_window.y1);
    }
    if (kLo <= kHi) {
        xFrom = reached(kLo - 1, mod);
        Int imod = static_cast<Int>(mod);
        Int lift = static_cast<Int>(step / dy);
        Int rem = static_cast<Int>(step % dy);
        if (rem < 0) {
            --lift;
            rem += dy;
        }
        int ey = ey1 + static_cast<int>(kLo) * incr;
        for (long long k = kLo; k <= kHi; ++k) {
            Int delta = lift;
            imod += rem;
            if (imod >= 0) {
                imod -= dy;
                ++delta;
            }
            const int xTo = xFrom + static_cast<int>(delta);
            SetCell<true>(xFrom >> kCellShift, ey);
            RenderHLine<true>(ey, xFrom, kCellScale - first, xTo, first);
            xFrom = xTo;
            ey += incr;
        }
    }
    if (inside(ey2)) {
        xFrom = reached(rows - 1, mod);
        SetCell<true>(xFrom >> kCellShift, ey2);
        RenderHLine<true>(ey2, xFrom, kCellScale - first, x2, fy2);
    }
}

void CellStorage::SortCells()
{
    if (m_sorted) return;

    AddCurrCell();
    SetEmpty(m_curr);
    if (m_num_cells == 0) return;

    // Sorted cells: values, so that the sweep reads each row sequentially.
    if (m_sorted_cells.size() < m_num_cells) {
        CellArray().swap(m_sorted_cells);  // (given back first: nothing to copy)
        m_sorted_cells.resize(std::size_t{m_num_cells} + 16);
    }
    const unsigned numRows = static_cast<unsigned>(m_max_y - m_min_y) + 1;
    if (m_rows_capacity < numRows) {
        m_rows.reset();
        m_rows_capacity = numRows + 16;
        m_rows.reset(new SortedRow[m_rows_capacity]);
    }
    SortedRow* rows = m_rows.get();
    std::memset(rows, 0, sizeof(SortedRow) * numRows);

    const unsigned fullBlocks = m_num_cells >> kBlockShift;
    const unsigned lastCount = m_num_cells & kBlockMask;
    const int minY = m_min_y;

    // Count the cells of each row.
    for (unsigned b = 0; b < fullBlocks; ++b) {
        const Cell* c = m_blocks[b];
        for (unsigned i = 0; i < kBlockSize; ++i) ++rows[c[i].y - minY].start;
    }
    if (lastCount) {
        const Cell* c = m_blocks[fullBlocks];
        for (unsigned i = 0; i < lastCount; ++i) ++rows[c[i].y - minY].start;
    }

    // Counts to start indices.
    unsigned start = 0;
    for (unsigned r = 0; r < numRows; ++r) {
        const unsigned n = rows[r].start;
        rows[r].start = start;
        start += n;
    }

    // Place the cells; within a row they keep the order they were made in.
    Cell* sorted = m_sorted_cells.data();
    for (unsigned b = 0; b < fullBlocks; ++b) {
        const Cell* c = m_blocks[b];
        for (unsigned i = 0; i < kBlockSize; ++i) {
            SortedRow& row = rows[c[i].y - minY];
            sorted[row.start + row.num++] = c[i];
        }
    }
    if (lastCount) {
        const Cell* c = m_blocks[fullBlocks];
        for (unsigned i = 0; i < lastCount; ++i) {
            SortedRow& row = rows[c[i].y - minY];
            sorted[row.start + row.num++] = c[i];
        }
    }

    // Order each row by x: short rows by insertion or quicksort, long rows by radix when the
    // shape is at most 65536 pixels wide.
    const unsigned width = static_cast<unsigned>(m_max_x - m_min_x);
    const bool radix = width < 65536;
    for (unsigned r = 0; r < numRows; ++r) {
        const SortedRow& row = rows[r];
        if (row.num <= 1) continue;
        if (row.num <= kInsertionLimit) {
            InsertionSort(sorted + row.start, row.num);
        } else if (radix && row.num > kRadixLimit) {
            if (m_scratch_capacity < row.num) {
                m_scratch.reset();
                m_scratch_capacity = row.num + 256;
                m_scratch.reset(new Cell[m_scratch_capacity]);
            }
            RadixSortRow(sorted + row.start, row.num, m_scratch.get(), m_min_x, width >= 256);
        } else {
            SortRowCells(sorted + row.start, row.num);
        }
    }
    m_sorted = true;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

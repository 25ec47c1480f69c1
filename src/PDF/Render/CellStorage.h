#pragma once
// The cell store of the scanline rasterizer. Edges arrive as segments in 24.8 fixed point;
// every pixel cell an edge passes through accumulates the edge's signed vertical extent
// (cover) and the signed area left of it (area). Cells are written into fixed blocks of
// 4096 that are reused across shapes; sorting orders them by row, then x, into one array
// that the sweep reads sequentially. A shape of many cells has its blocks past the first few,
// and its sorted array, in blocks mapped on their own in huge pages where the system has them
// (Common::LargeAllocator), as page buffers are.
//
// Inside the store positions carry 4 more fraction bits (1/4096 pixel): the points where an
// edge crosses row and column borders are rational, and rounding them to 1/256 pixel would
// cost up to a level of coverage at each crossing. Cover is counted in 1/4096 pixel and area
// in 1/(2 * 4096 * 4096) pixel, so a pixel's coverage comes out within half a level of the
// exact area of the 24.8 polygon.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/LargeAllocator.h"

namespace mvn {
namespace PDF {
namespace Raster {

// 24.8 fixed point of the coordinates given to the store; coverage has the same 8 bits.
inline constexpr int kSubpixelShift = 8;
inline constexpr int kSubpixelScale = 1 << kSubpixelShift;
inline constexpr int kSubpixelMask = kSubpixelScale - 1;

// Fixed point inside the store.
inline constexpr int kCellShift = 12;
inline constexpr int kCellScale = 1 << kCellShift;
inline constexpr int kCellMask = kCellScale - 1;
// Shift from an accumulated area value (cover * 2 * kCellScale - area) to coverage levels.
inline constexpr int kAreaToCoverShift = 2 * kCellShift + 1 - kSubpixelShift;

// Largest magnitude of a coordinate in the store's fixed point (about 262,000 pixels); larger
// values are limited to it, so that differences of coordinates stay within 32 bits.
inline constexpr int kMaxCellCoord = (1 << 30) - 1;

// A window of whole pixels that limits what LineWindowed stores: rows y1 <= y < y2 only; a cell
// left of column x1 hands its cover to column x1 and one at or right of x2 to column x2, both
// without area. Pixels inside the window then come out exactly as without the window (an
// edge is never cut at a computed point), and nothing is drawn outside it.
struct CellWindow {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

class OverlapCoverage;

struct Cell {
    std::int32_t x;
    std::int32_t y;
    std::int32_t cover;  // signed sum of vertical extents (1/4096 px), positive toward larger y
    std::int32_t area;   // signed sum of (fx1 + fx2) * dy over the same edge pieces
};

class CellStorage {
public:
    static constexpr unsigned kBlockShift = 12;
    static constexpr unsigned kBlockSize = 1u << kBlockShift;  // 4096 cells, 64 KB
    static constexpr unsigned kBlockMask = kBlockSize - 1;
    static constexpr std::int32_t kEmptyMin = 0x7FFFFFFF;
    static constexpr std::int32_t kEmptyMax = -0x7FFFFFFF;

    // A row of the sorted cells: index of its first cell and the number of cells.
    struct SortedRow {
        unsigned start;
        unsigned num;
    };

    CellStorage();
    ~CellStorage();
    CellStorage(const CellStorage&) = delete;
    CellStorage& operator=(const CellStorage&) = delete;

    // Empties the store; blocks and sorting arrays stay allocated for reuse.
    void Reset();

    // Adds the edge from (x1, y1) to (x2, y2), 24.8 fixed point. Does nothing once the cells
    // have been sorted: the store then holds a finished shape until the next Reset.
    void Line(int x1, int y1, int x2, int y2);
    // The same with coordinates in the store's own fixed point (kCellShift fraction bits),
    // limited to +-kMaxCellCoord.
    void LineFine(int x1, int y1, int x2, int y2);
    // LineFine limited to a window (see CellWindow); an empty window stores nothing.
    void LineWindowed(const CellWindow& window, int x1, int y1, int x2, int y2);

    // While edges is not null, the lines added go to it as well, clamped as the store takes them
    // (a window does not limit them); with only, they go to it instead and the store does not
    // change.
    void RecordEdges(OverlapCoverage* edges, bool only)
    {
        m_edges = edges;
        m_edges_only = only;
    }
    void RecordEdgesOnly(OverlapCoverage* edges) { RecordEdges(edges, true); }

    // Appends the current cell and orders all cells by row, then x. Idempotent.
    void SortCells();

    bool IsSorted() const { return m_sorted; }
    unsigned GetNumCells() const { return m_num_cells; }
    unsigned GetNumBlocks() const { return static_cast<unsigned>(m_blocks.size()); }

    int GetMinX() const { return m_min_x; }
    int GetMinY() const { return m_min_y; }
    int GetMaxX() const { return m_max_x; }
    int GetMaxY() const { return m_max_y; }

    // Sorted rows cover GetMinY()..GetMaxY() as they were when sorted.
    const SortedRow& GetSortedRow(int y) const
    {
        return m_rows[static_cast<unsigned>(y - m_min_y)];
    }
    const Cell* GetSortedCells() const { return m_sorted_cells.data(); }

private:
    // LineFine's cells, for coordinates within +-kMaxCellCoord.
    void AddLine(int x1, int y1, int x2, int y2);
    void SetCurrCell(int x, int y)
    {
        if (m_curr.x != x || m_curr.y != y) {
            AddCurrCell();
            m_curr.x = x;
            m_curr.y = y;
            m_curr.cover = 0;
            m_curr.area = 0;
        }
    }

    void AddCurrCell()
    {
        if (m_curr.area | m_curr.cover) {
            if ((m_num_cells & kBlockMask) == 0) NextBlock();
            *m_curr_cell_ptr++ = m_curr;
            ++m_num_cells;
        }
    }

    // The current cell, its column limited to the window when Windowed (a limited cell takes
    // cover only).
    template <bool Windowed>
    void SetCell(int x, int y)
    {
        if constexpr (Windowed) {
            m_limited = x < m_window.x1 || x >= m_window.x2;
            if (x < m_window.x1) x = m_window.x1;
            if (x > m_window.x2) x = m_window.x2;
        }
        SetCurrCell(x, y);
    }
    template <bool Windowed>
    void AddToCell(int cover, int area);

    void NextBlock();
    template <bool Windowed>
    void RenderHLine(int ey, int x1, int y1, int x2, int y2);
    template <class Int>
    void StepRows(int x1, int ey1, int fy1, int x2, int ey2, int fy2, int dx, int dy);
    template <class Int>
    void StepRowsWindowed(int x1, int ey1, int fy1, int x2, int ey2, int fy2, int dx, int dy);
    void UpdateBounds(int ex1, int ey1, int ex2, int ey2);

    // Blocks of cells; m_curr_block is the index of the next block to fill. The first
    // kHeapBlocks are owned one by one, those after them lie in m_chunks, many to a chunk.
    static constexpr unsigned kHeapBlocks = 16;
    std::vector<Cell*> m_blocks;
    using CellArray = std::vector<Cell, Common::UnfilledLargeAllocator<Cell>>;
    std::vector<CellArray> m_chunks;
    unsigned m_curr_block = 0;
    unsigned m_num_cells = 0;
    Cell* m_curr_cell_ptr = nullptr;

    // Sorting arrays, kept across shapes.
    CellArray m_sorted_cells;
    std::unique_ptr<SortedRow[]> m_rows;
    unsigned m_rows_capacity = 0;
    std::unique_ptr<Cell[]> m_scratch;  // for radix sorting of long rows
    unsigned m_scratch_capacity = 0;

    Cell m_curr;
    CellWindow m_window;     // of the LineWindowed call in progress
    bool m_limited = false;  // the current cell was moved into the window's first or last column
    int m_min_x;
    int m_min_y;
    int m_max_x;
    int m_max_y;
    bool m_sorted = false;
    OverlapCoverage* m_edges = nullptr;
    bool m_edges_only = false;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

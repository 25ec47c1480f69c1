#pragma once
// Sweeping the sorted cells of a cell store one pixel row at a time into a scanline: every run
// of cells with the same x gives a pixel whose coverage comes from its accumulated area, and
// the gap to the next cell a solid run of the accumulated cover. Shared by the page rasterizer
// and the viewer's integer-coordinate rasterizer.

#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/CellStorage.h"
#include "PDF/Render/PackedScanline.h"

namespace mvn {
namespace PDF {
namespace Raster {

namespace detail {

// Coverage from an accumulated area value (cover * 2 * kCellScale - area), rounded to the
// nearest level.
template <bool EvenOdd>
inline unsigned Alpha(const int* gamma, long long v)
{
    if (v < 0) v = -v;
    long long c = (v + (1LL << (kAreaToCoverShift - 1))) >> kAreaToCoverShift;
    if (EvenOdd) {
        c &= 0x1FF;
        if (c > 0x100) c = 0x200 - c;
    }
    if (c > 255) c = 255;
    return static_cast<unsigned>(gamma[c]);
}

inline void EmitCell(PackedScanline& sl, int x, unsigned alpha) { sl.AddCell(x, alpha); }
inline void EmitSpan(PackedScanline& sl, int x, unsigned len, unsigned alpha)
{
    sl.AddSpan(x, len, alpha);
}
inline void EmitCell(BinaryScanline& sl, int x, unsigned) { sl.AddCell(x); }
inline void EmitSpan(BinaryScanline& sl, int x, unsigned len, unsigned) { sl.AddSpan(x, len); }

}  // namespace detail

// Fills the next non-empty row from scan_y on into the scanline (coverage through the gamma
// table); false when no row is left. The cells must be sorted.
template <bool EvenOdd, class Scanline>
bool SweepCells(const CellStorage& store, const int* gamma, int& scan_y, Scanline& sl)
{
    if (!store.IsSorted()) return false;
    const int maxY = store.GetMaxY();
    const Cell* const cells = store.GetSortedCells();
    if (scan_y < store.GetMinY()) scan_y = store.GetMinY();

    while (scan_y <= maxY) {
        sl.ResetSpans();
        const CellStorage::SortedRow& row = store.GetSortedRow(scan_y);
        const Cell* c = cells + row.start;
        const Cell* const end = c + row.num;
        long long cover = 0;

        while (c != end) {
            int x = c->x;
            long long area = c->area;
            cover += c->cover;
            ++c;
            while (c != end && c->x == x) {
                area += c->area;
                cover += c->cover;
                ++c;
            }
            if (area) {
                const unsigned alpha =
                    detail::Alpha<EvenOdd>(gamma, cover * (2 * kCellScale) - area);
                if (alpha) detail::EmitCell(sl, x, alpha);
                ++x;
            }
            if (c != end && c->x > x) {
                const unsigned alpha = detail::Alpha<EvenOdd>(gamma, cover * (2 * kCellScale));
                if (alpha) detail::EmitSpan(sl, x, static_cast<unsigned>(c->x - x), alpha);
            }
        }

        if (sl.GetNumSpans()) {
            sl.Finalize(scan_y);
            ++scan_y;
            return true;
        }
        ++scan_y;
    }
    return false;
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

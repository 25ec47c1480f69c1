#pragma once
// Sweeping the sorted cells of a cell store one pixel row at a time into a scanline: every run
// of cells with the same x gives a pixel whose coverage comes from its accumulated area, and
// the gap to the next cell a solid run of the accumulated cover. Shared by the page rasterizer
// and the viewer's integer-coordinate rasterizer.

#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/CellStorage.h"
#include "PDF/Render/OverlapCoverage.h"
#include "PDF/Render/PackedScanline.h"

#include <algorithm>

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

// A solid run of pixels x .. end - 1 whose overlapped pixels take the coverage of the union.
template <class Scanline>
inline void EmitUnitedSpan(Scanline& sl, int x, int end, unsigned alpha,
                           const OverlapCoverage& overlaps, const int* gamma)
{
    const int first = std::max(x, overlaps.GetFirstTouched());
    const int last = std::min(end - 1, overlaps.GetLastTouched());
    int run = x;
    for (int p = first; p <= last; ++p) {
        if (!overlaps.Overlapped(p)) continue;
        if (p > run && alpha) EmitSpan(sl, run, static_cast<unsigned>(p - run), alpha);
        const unsigned united = static_cast<unsigned>(gamma[overlaps.Level(p)]);
        if (united) EmitCell(sl, p, united);
        run = p + 1;
    }
    if (end > run && alpha) EmitSpan(sl, run, static_cast<unsigned>(end - run), alpha);
}

// One row of sorted cells into the scanline; with Unite, the pixels the overlaps (sampled for
// the row) find overlapped take the coverage of the union.
template <bool EvenOdd, bool Unite, class Scanline>
inline void SweepRow(const Cell* c, const Cell* const end, const int* gamma, Scanline& sl,
                     const OverlapCoverage* overlaps)
{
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
        // (Where layers of opposite winding cancel, a pixel of no area may be overlapped.)
        const bool united = Unite && overlaps->Overlapped(x);
        if (area || united) {
            const unsigned alpha = united ? static_cast<unsigned>(gamma[overlaps->Level(x)])
                                          : Alpha<EvenOdd>(gamma, cover * (2 * kCellScale) - area);
            if (alpha) EmitCell(sl, x, alpha);
            ++x;
        }
        if (c != end && c->x > x) {
            const unsigned alpha = Alpha<EvenOdd>(gamma, cover * (2 * kCellScale));
            if constexpr (Unite)
                EmitUnitedSpan(sl, x, c->x, alpha, *overlaps, gamma);
            else if (alpha)
                EmitSpan(sl, x, static_cast<unsigned>(c->x - x), alpha);
        }
    }
}

template <bool EvenOdd, bool Unite, class Scanline>
bool Sweep(const CellStorage& store, const int* gamma, int& scan_y, Scanline& sl,
           OverlapCoverage* overlaps)
{
    if (!store.IsSorted()) return false;
    const int maxY = store.GetMaxY();
    const Cell* const cells = store.GetSortedCells();
    if (scan_y < store.GetMinY()) scan_y = store.GetMinY();

    while (scan_y <= maxY) {
        sl.ResetSpans();
        const CellStorage::SortedRow& row = store.GetSortedRow(scan_y);
        const Cell* const c = cells + row.start;
        if (Unite && row.num && overlaps->SampleRow(scan_y))
            SweepRow<EvenOdd, true>(c, c + row.num, gamma, sl, overlaps);
        else
            SweepRow<EvenOdd, false>(c, c + row.num, gamma, sl, nullptr);

        if (sl.GetNumSpans()) {
            sl.Finalize(scan_y);
            ++scan_y;
            return true;
        }
        ++scan_y;
    }
    return false;
}

}  // namespace detail

// Fills the next non-empty row from scan_y on into the scanline (coverage through the gamma
// table); false when no row is left. The cells must be sorted.
template <bool EvenOdd, class Scanline>
bool SweepCells(const CellStorage& store, const int* gamma, int& scan_y, Scanline& sl)
{
    return detail::Sweep<EvenOdd, false>(store, gamma, scan_y, sl, nullptr);
}

// The same for a nonzero shape whose overlaps are prepared: the rows through their areas are
// sampled, and pixels where the outline overlaps itself take the coverage of the union.
template <class Scanline>
bool SweepCellsUnited(const CellStorage& store, const int* gamma, int& scan_y, Scanline& sl,
                      OverlapCoverage& overlaps)
{
    return detail::Sweep<false, true>(store, gamma, scan_y, sl, &overlaps);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

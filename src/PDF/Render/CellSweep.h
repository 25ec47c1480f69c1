#pragma once
// Sweeping the sorted cells of a cell store one pixel row at a time into a scanline: every run
// of cells with the same x gives a pixel whose coverage comes from its accumulated area, and
// the gap to the next cell a solid run of the accumulated cover. Shared by the page rasterizer
// and the viewer's integer-coordinate rasterizer.

#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/ByteRun.h"
#include "PDF/Render/CellStorage.h"
#include "PDF/Render/OverlapCoverage.h"
#include "PDF/Render/PackedScanline.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
inline void EmitEqualCells(PackedScanline& sl, int x, unsigned len, unsigned alpha)
{
    sl.AddEqualCells(x, len, alpha);
}
inline void EmitSpan(PackedScanline& sl, int x, unsigned len, unsigned alpha)
{
    sl.AddSpan(x, len, alpha);
}
inline void EmitCell(BinaryScanline& sl, int x, unsigned) { sl.AddCell(x); }
inline void EmitEqualCells(BinaryScanline& sl, int x, unsigned len, unsigned)
{
    sl.AddSpan(x, len);
}
inline void EmitSpan(BinaryScanline& sl, int x, unsigned len, unsigned) { sl.AddSpan(x, len); }

// The first pixel from x to last (touched pixels of the sampled row) that is overlapped, and
// the first that is not; last + 1 when there is none.
inline int NextOverlapped(const OverlapCoverage& overlaps, int x, int last)
{
    const std::uint8_t* marks = overlaps.GetTouchedMarks() + (x - overlaps.GetFirstTouched());
    return x + static_cast<int>(EqualRun(marks, static_cast<std::size_t>(last - x + 1), 0));
}
inline int NextNotOverlapped(const OverlapCoverage& overlaps, int x, int last)
{
    const std::uint8_t* marks = overlaps.GetTouchedMarks() + (x - overlaps.GetFirstTouched());
    const void* zero = std::memchr(marks, 0, static_cast<std::size_t>(last - x + 1));
    return zero ? x + static_cast<int>(static_cast<const std::uint8_t*>(zero) - marks) : last + 1;
}

// The overlapped pixels x .. end - 1 as cells of the union's coverage, those of none left out:
// the same cells as one at a time, added a run of one level at a time.
template <class Scanline>
inline void EmitUnitedCells(Scanline& sl, int x, int end, const OverlapCoverage& overlaps,
                            const int* gamma)
{
    const std::uint8_t* levels = overlaps.GetTouchedLevels() + (x - overlaps.GetFirstTouched());
    while (x < end) {
        const std::uint8_t level = *levels;
        const std::size_t n =
            1 + EqualRun(levels + 1, static_cast<std::size_t>(end - x - 1), level);
        const unsigned alpha = static_cast<unsigned>(gamma[level]);
        if (alpha) EmitEqualCells(sl, x, static_cast<unsigned>(n), alpha);
        x += static_cast<int>(n);
        levels += n;
    }
}

// A solid run of pixels x .. end - 1 whose overlapped pixels take the coverage of the union;
// the runs of pixels not overlapped are skipped eight marks at a time.
template <class Scanline>
inline void EmitUnitedSpan(Scanline& sl, int x, int end, unsigned alpha,
                           const OverlapCoverage& overlaps, const int* gamma)
{
    const int last = std::min(end - 1, overlaps.GetLastTouched());
    int run = x;
    int p = std::max(x, overlaps.GetFirstTouched());
    while (p <= last) {
        p = NextOverlapped(overlaps, p, last);
        if (p > last) break;
        const int q = NextNotOverlapped(overlaps, p, last);
        if (p > run && alpha) EmitSpan(sl, run, static_cast<unsigned>(p - run), alpha);
        EmitUnitedCells(sl, p, q, overlaps, gamma);
        run = p = q;
    }
    if (end > run && alpha) EmitSpan(sl, run, static_cast<unsigned>(end - run), alpha);
}

// The cells of pixel x (c on): their cover added to the row's, and the pixel, where they have
// an area, emitted with its coverage and x moved past it. Returns the first cell after them.
template <bool EvenOdd, class Scanline>
inline const Cell* SweepPixel(const Cell* c, const Cell* const end, const int* gamma, Scanline& sl,
                              long long& cover, int& x)
{
    long long area = c->area;
    cover += c->cover;
    ++c;
    while (c != end && c->x == x) {
        area += c->area;
        cover += c->cover;
        ++c;
    }
    if (area) {
        const unsigned alpha = Alpha<EvenOdd>(gamma, cover * (2 * kCellScale) - area);
        if (alpha) EmitCell(sl, x, alpha);
        ++x;
    }
    return c;
}

// One row of sorted cells into the scanline.
template <bool EvenOdd, class Scanline>
inline void SweepRow(const Cell* c, const Cell* const end, const int* gamma, Scanline& sl)
{
    long long cover = 0;
    while (c != end) {
        int x = c->x;
        c = SweepPixel<EvenOdd>(c, end, gamma, sl, cover, x);
        if (c != end && c->x > x) {
            const unsigned alpha = Alpha<EvenOdd>(gamma, cover * (2 * kCellScale));
            if (alpha) EmitSpan(sl, x, static_cast<unsigned>(c->x - x), alpha);
        }
    }
}

// The same for a row (of some cells) that the overlaps sampled: the pixels they find
// overlapped, from the first cell to the last, take the coverage of the union; a run of them
// is taken whole, its cells adding only their cover.
template <bool EvenOdd, class Scanline>
inline void SweepUnitedRow(const Cell* c, const Cell* const end, const int* gamma, Scanline& sl,
                           const OverlapCoverage& overlaps)
{
    const int last_cell = end[-1].x;
    const int last = std::min(last_cell, overlaps.GetLastTouched());
    long long cover = 0;
    while (c != end) {
        int x = c->x;
        if (overlaps.Overlapped(x)) {
            // (Where layers of opposite winding cancel, a pixel of no area may be overlapped.)
            const int run_end = NextNotOverlapped(overlaps, x, last);
            EmitUnitedCells(sl, x, run_end, overlaps, gamma);
            if (run_end > last_cell) return;  // the row's cells end in the run
            x = run_end;
            do {
                cover += c->cover;
                ++c;
            } while (c != end && c->x < x);
        } else {
            c = SweepPixel<EvenOdd>(c, end, gamma, sl, cover, x);
        }
        if (c != end && c->x > x)
            EmitUnitedSpan(sl, x, c->x, Alpha<EvenOdd>(gamma, cover * (2 * kCellScale)), overlaps,
                           gamma);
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
            SweepUnitedRow<EvenOdd>(c, c + row.num, gamma, sl, *overlaps);
        else
            SweepRow<EvenOdd>(c, c + row.num, gamma, sl);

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

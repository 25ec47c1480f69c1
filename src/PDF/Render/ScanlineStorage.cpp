/*
 * Records a swept shape as three linked tables and plays it back through a PackedScanline. A row
 * names a range of spans, and a span names its coverage by id, so a stored shape needs no
 * pointers. Rows replay in the order they were stored. A sweep continues from the shared row
 * cursor, so callers rewind first, and the receiving scanline must already be reset to the stored
 * x bounds.
 */
#include "PDF/Render/ScanlineStorage.h"

#include "PDF/Render/CellStorage.h"
#include "PDF/Render/PackedScanline.h"
#include "PDF/Render/ScanlineRasterizer.h"

#include <cstring>

namespace mvn {
namespace PDF {
namespace Raster {

ScanlineStorage::ScanlineStorage() : m_covers(126), m_spans(254), m_rows(256) { Prepare(); }

void ScanlineStorage::Prepare()
{
    m_long_runs.clear();
    m_covers.RemoveAll();
    m_spans.RemoveAll();
    m_rows.RemoveAll();
    m_min_x = CellStorage::kEmptyMin;
    m_min_y = CellStorage::kEmptyMin;
    m_max_x = CellStorage::kEmptyMax;
    m_max_y = CellStorage::kEmptyMax;
    m_cur_row = 0;
}

std::int32_t ScanlineStorage::AddCoverage(const std::uint8_t* covers, unsigned n)
{
    // The sign of the id tells the two stores apart: the first long run gets -1 and the second -2,
    // which GetCovers turns back into indices 0 and 1.
    if (n < kLongRun) {
        const long index = m_covers.AllocateContinuous(n);
        std::memcpy(&m_covers[static_cast<unsigned>(index)], covers, n);
        return static_cast<std::int32_t>(index);
    }
    m_long_runs.emplace_back(covers, covers + n);
    return -static_cast<std::int32_t>(m_long_runs.size());
}

void ScanlineStorage::Render(const PackedScanline& sl)
{
    const int y = sl.GetY();
    if (y < m_min_y) m_min_y = y;
    if (y > m_max_y) m_max_y = y;

    // The start index is taken before any span is pushed, so the difference below is this row's
    // count: 10 spans before and 13 after give start 10, count 3.
    StoredRow row{y, 0, m_spans.Size()};
    for (const PackedScanline::Span& span : sl) {
        StoredSpan sp{span.x, span.len, 0};
        const unsigned len =
            span.len < 0 ? 0u - static_cast<unsigned>(span.len) : static_cast<unsigned>(span.len);
        // A solid run's coverage is its first byte; nothing else of it is ever read.
        sp.coversId = AddCoverage(span.covers, span.len < 0 ? 1u : len);
        m_spans.PushBack(sp);
        const int x1 = span.x;
        // Inclusive end: x = 5 with len = -4 covers pixels 5 to 8.
        const int x2 = span.x + static_cast<int>(len) - 1;
        if (x1 < m_min_x) m_min_x = x1;
        if (x2 > m_max_x) m_max_x = x2;
    }
    row.numSpans = m_spans.Size() - row.startSpan;
    m_rows.PushBack(row);
}

void ScanlineStorage::FillRow(const StoredRow& row, PackedScanline& sl) const
{
    for (std::uint32_t i = 0; i < row.numSpans; ++i) {
        const StoredSpan& sp = m_spans[row.startSpan + i];
        const std::uint8_t* covers = GetCovers(sp.coversId);
        if (sp.len < 0)
            sl.AddSpan(sp.x, 0u - static_cast<unsigned>(sp.len), *covers);
        else
            sl.AddCells(sp.x, static_cast<unsigned>(sp.len), covers);
    }
}

bool ScanlineStorage::SweepScanline(PackedScanline& sl)
{
    sl.ResetSpans();
    while (m_cur_row < m_rows.Size()) {
        // The cursor moves on before the row is tested, so a row without spans is passed over and
        // the next call resumes after it.
        const StoredRow& row = m_rows[m_cur_row++];
        FillRow(row, sl);
        if (sl.GetNumSpans()) {
            sl.Finalize(row.y);
            return true;
        }
    }
    return false;
}

void ScanlineStorage::RenderRasterizer(ScanlineRasterizer& ras, PackedScanline& sl)
{
    if (!ras.RewindScanlines()) return;
    sl.Reset(ras.GetMinX(), ras.GetMaxX());
    // Emptied after the rewind test, so a shape without cells leaves the old contents in place.
    Prepare();
    while (ras.SweepScanline(sl)) Render(sl);
}

void ScanlineStorage::CopyFrom(const ScanlineStorage& source, PackedScanline& sl)
{
    // Copying onto itself must stop here, as Prepare would wipe the rows about to be read.
    if (&source == this || source.m_rows.Size() == 0) return;
    sl.Reset(source.m_min_x, source.m_max_x);
    Prepare();
    for (unsigned r = 0; r < source.m_rows.Size(); ++r) {
        const StoredRow& row = source.m_rows[r];
        sl.ResetSpans();
        source.FillRow(row, sl);
        if (sl.GetNumSpans()) {
            sl.Finalize(row.y);
            Render(sl);
        }
    }
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

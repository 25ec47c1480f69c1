#pragma once
// Keeps every scanline of an anti-aliased shape so that it can be swept again later: clip
// paths and text clips are held this way. Spans, rows and coverage bytes live in block
// arrays that stay allocated when the storage is emptied. A solid run keeps only its one
// coverage byte, so storing a shape costs its spans and edge cells, not its pixel area.

#include "PDF/Render/BlockVector.h"

#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class PackedScanline;
class ScanlineRasterizer;

class ScanlineStorage {
public:
    struct StoredSpan {
        std::int32_t x;
        std::int32_t len;       // > 0: cell run, < 0: solid run of -len pixels
        std::int32_t coversId;  // >= 0: index into the coverage blocks; < 0: long run ~id
    };
    struct StoredRow {
        std::int32_t y;
        std::uint32_t numSpans;
        std::uint32_t startSpan;
    };

    // Coverage runs of this many bytes or more get an allocation of their own.
    static constexpr unsigned kLongRun = 4096;

    ScanlineStorage();
    // Copies duplicate every block and long run.
    ScanlineStorage(const ScanlineStorage& other) = default;
    ScanlineStorage& operator=(const ScanlineStorage& other) = default;

    // Empties the storage: long runs freed, blocks kept, bounds empty.
    void Prepare();

    // Appends one row.
    void Render(const PackedScanline& sl);

    bool RewindScanlines()
    {
        m_cur_row = 0;
        return m_rows.Size() > 0;
    }

    // Fills the next stored row that has spans into the scanline; false at the end.
    bool SweepScanline(PackedScanline& sl);

    // Lets the next sweep start at row y at the earliest (rows below are passed over).
    void SkipRowsBelow(int y)
    {
        while (m_cur_row < m_rows.Size() && m_rows[m_cur_row].y < y) ++m_cur_row;
    }

    // Stores the shape held in the rasterizer; nothing changes when it has no cells.
    void RenderRasterizer(ScanlineRasterizer& ras, PackedScanline& sl);

    // Makes this storage a copy of source (re-storing every row); nothing changes when the
    // source is empty.
    void CopyFrom(const ScanlineStorage& source, PackedScanline& sl);

    int GetMinX() const { return m_min_x; }
    int GetMinY() const { return m_min_y; }
    int GetMaxX() const { return m_max_x; }
    int GetMaxY() const { return m_max_y; }

    unsigned GetNumRows() const { return m_rows.Size(); }
    unsigned GetNumSpans() const { return m_spans.Size(); }
    unsigned GetNumLongRuns() const { return static_cast<unsigned>(m_long_runs.size()); }
    const StoredRow& GetRow(unsigned i) const { return i < m_rows.Size() ? m_rows[i] : m_fake_row; }
    const StoredSpan& GetSpan(unsigned i) const
    {
        return i < m_spans.Size() ? m_spans[i] : m_fake_span;
    }
    const std::uint8_t* GetCovers(std::int32_t coversId) const
    {
        return coversId >= 0 ? &m_covers[static_cast<unsigned>(coversId)]
                             : m_long_runs[static_cast<unsigned>(-(coversId + 1))].data();
    }

private:
    std::int32_t AddCoverage(const std::uint8_t* covers, unsigned n);
    void FillRow(const StoredRow& row, PackedScanline& sl) const;

    BlockVector<std::uint8_t, 12> m_covers;
    std::vector<std::vector<std::uint8_t>> m_long_runs;
    BlockVector<StoredSpan, 10> m_spans;
    BlockVector<StoredRow, 8> m_rows;
    StoredSpan m_fake_span{0, 0, 0};
    StoredRow m_fake_row{0, 0, 0};
    int m_min_x;
    int m_min_y;
    int m_max_x;
    int m_max_y;
    unsigned m_cur_row = 0;
};

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

#include "PDF/Render/ScanlineRasterizer.h"

#include "Common/Exception.h"
#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/PackedScanline.h"

#include <cmath>

namespace mvn {
namespace PDF {
namespace Raster {

namespace {

// A table value in 0..1 to 0..255, rounded; anything else (NaN included) is limited.
int GammaEntry(double value)
{
    double v = 255.0 * value + 0.5;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int>(v);
}

inline bool IsFinite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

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

}  // namespace

ScanlineRasterizer::ScanlineRasterizer()
{
    for (int i = 0; i < 256; ++i) m_gamma[i] = i;
}

void ScanlineRasterizer::Reset()
{
    m_cells.Reset();
    m_status = e_status_initial;
}

void ScanlineRasterizer::SetClipBox(double x1, double y1, double x2, double y2)
{
    MVN_ASSERT(IsFinite(x1, y1) && IsFinite(x2, y2),
               "mvn::PDF::Raster::ScanlineRasterizer::SetClipBox",
               "Clip box coordinates must be finite");
    Reset();
    m_clipper.SetClipBox(Limit(x1), Limit(y1), Limit(x2), Limit(y2));
}

void ScanlineRasterizer::SetGammaPower(double g)
{
    for (int i = 0; i < 256; ++i) m_gamma[i] = GammaEntry(std::pow(i / 255.0, g));
}

void ScanlineRasterizer::SetGammaLinear(double lo, double hi)
{
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        double value;
        if (t < lo)
            value = 0.0;
        else if (t > hi)
            value = 1.0;
        else
            value = hi > lo ? (t - lo) / (hi - lo) : 1.0;  // lo == hi: a step at lo
        m_gamma[i] = GammaEntry(value);
    }
}

void ScanlineRasterizer::SaveGamma(const ScanlineRasterizer& ras, std::vector<int>& table)
{
    table.assign(ras.m_gamma, ras.m_gamma + 256);
}

void ScanlineRasterizer::RestoreGamma(const std::vector<int>& table, ScanlineRasterizer& ras)
{
    if (table.size() != 256) return;
    for (int i = 0; i < 256; ++i) {
        const int v = table[static_cast<std::size_t>(i)];
        ras.m_gamma[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
}

void ScanlineRasterizer::MoveTo(double x, double y)
{
    if (!IsFinite(x, y)) RejectCoordinates("mvn::PDF::Raster::ScanlineRasterizer::MoveTo");
    if (m_cells.IsSorted()) Reset();
    if (m_auto_close) ClosePolygon();
    x = Limit(x);
    y = Limit(y);
    m_clipper.MoveTo(x, y);
    m_start_x = x;
    m_start_y = y;
    m_status = e_status_move_to;
}

void ScanlineRasterizer::RejectCoordinates(const char* function)
{
    MVN_ASSERT(false, function, "Coordinates must be finite");
    __builtin_unreachable();
}

void ScanlineRasterizer::ClosePolygon()
{
    if (m_status == e_status_line_to) {
        m_clipper.LineTo(m_cells, m_start_x, m_start_y);
        m_status = e_status_closed;
    }
}

void ScanlineRasterizer::AddVertex(double x, double y, unsigned cmd)
{
    if (cmd == e_cmd_move_to)
        MoveTo(x, y);
    else if (IsVertexCommand(cmd))
        LineTo(x, y);
    else if ((cmd & ~(e_flag_ccw | e_flag_cw)) == (e_cmd_end_poly | e_flag_close))
        ClosePolygon();
}

bool ScanlineRasterizer::RewindScanlines()
{
    if (m_auto_close) ClosePolygon();
    m_cells.SortCells();
    if (m_cells.GetNumCells() == 0 || !m_cells.IsSorted()) return false;
    m_scan_y = m_cells.GetMinY();
    return true;
}

template <class Scanline, bool EvenOdd>
bool ScanlineRasterizer::Sweep(Scanline& sl)
{
    if (!m_cells.IsSorted()) return false;
    const int maxY = m_cells.GetMaxY();
    const Cell* const cells = m_cells.GetSortedCells();
    const int* const gamma = m_gamma;
    if (m_scan_y < m_cells.GetMinY()) m_scan_y = m_cells.GetMinY();

    while (m_scan_y <= maxY) {
        sl.ResetSpans();
        const CellStorage::SortedRow& row = m_cells.GetSortedRow(m_scan_y);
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
                const unsigned alpha = Alpha<EvenOdd>(gamma, cover * (2 * kCellScale) - area);
                if (alpha) EmitCell(sl, x, alpha);
                ++x;
            }
            if (c != end && c->x > x) {
                const unsigned alpha = Alpha<EvenOdd>(gamma, cover * (2 * kCellScale));
                if (alpha) EmitSpan(sl, x, static_cast<unsigned>(c->x - x), alpha);
            }
        }

        if (sl.GetNumSpans()) {
            sl.Finalize(m_scan_y);
            ++m_scan_y;
            return true;
        }
        ++m_scan_y;
    }
    return false;
}

bool ScanlineRasterizer::SweepScanline(PackedScanline& sl)
{
    return m_filling_rule == e_fill_even_odd ? Sweep<PackedScanline, true>(sl)
                                             : Sweep<PackedScanline, false>(sl);
}

bool ScanlineRasterizer::SweepScanline(BinaryScanline& sl)
{
    return m_filling_rule == e_fill_even_odd ? Sweep<BinaryScanline, true>(sl)
                                             : Sweep<BinaryScanline, false>(sl);
}

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

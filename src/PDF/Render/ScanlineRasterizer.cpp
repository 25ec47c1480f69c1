/*
 * Turns polygons into coverage rows: MoveTo, LineTo and ClosePolygon pass edges through the
 * clipper into m_cells, RewindScanlines closes and sorts them, and SweepScanline then reads them a
 * row at a time from m_scan_y, mapping coverage through m_gamma. Whether m_cells is sorted
 * separates the input phase from the sweep phase, so a MoveTo after a rewind discards the finished
 * shape and starts another. The gamma table, filling rule and clip box survive Reset.
 */
#include "PDF/Render/ScanlineRasterizer.h"

#include "Common/Exception.h"
#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/CellSweep.h"
#include "PDF/Render/IntegerLineClipper.h"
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
    // Negated so that NaN also lands here; converting NaN to int would be undefined. The added 0.5
    // makes the final cast round: 0.5 gives 128.0, so 128.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<int>(v);
}

inline bool IsFinite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

template <class Clipper>
BasicScanlineRasterizer<Clipper>::BasicScanlineRasterizer()
{
    for (int i = 0; i < 256; ++i) m_gamma[i] = i;
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::Reset()
{
    m_cells.Reset();
    m_status = e_status_initial;
    // Ends edge-only recording, which is still on when AddOverlapEdges catches an exception and
    // calls Reset.
    m_cells.RecordEdgesOnly(nullptr);
    if (m_unite || m_overlaps.HasAreas() || m_overlaps.HasEdges()) {
        m_overlaps.Clear();
        m_unite = false;
    }
}

template <class Clipper>
Clipper& BasicScanlineRasterizer<Clipper>::PrepareClipBox(double x1, double y1, double x2,
                                                          double y2)
{
    MVN_ASSERT(IsFinite(x1, y1) && IsFinite(x2, y2),
               "mvn::PDF::Raster::ScanlineRasterizer::SetClipBox",
               "Clip box coordinates must be finite");
    Reset();
    return m_clipper;
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::SetClipBox(double x1, double y1, double x2, double y2)
{
    // The object expression is evaluated before the arguments, so non-finite values are rejected
    // before FromDevice converts them.
    PrepareClipBox(x1, y1, x2, y2)
        .SetClipBox(Clipper::FromDevice(x1), Clipper::FromDevice(y1), Clipper::FromDevice(x2),
                    Clipper::FromDevice(y2));
}

void ScanlineRasterizer::SetClipBox(double x1, double y1, double x2, double y2,
                                    const CellWindow& area)
{
    PrepareClipBox(x1, y1, x2, y2)
        .SetClipBox(LineClipper::FromDevice(x1), LineClipper::FromDevice(y1),
                    LineClipper::FromDevice(x2), LineClipper::FromDevice(y2), area);
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::SetGammaPower(double g)
{
    // With g = 2, entry 128 is 0.252 * 255 = 64.25, stored as 64. A negative g makes entry 0
    // infinite, which GammaEntry limits to 255.
    for (int i = 0; i < 256; ++i) m_gamma[i] = GammaEntry(std::pow(i / 255.0, g));
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::SetGammaLinear(double lo, double hi)
{
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        double value;
        // With lo 0.2 and hi 0.8, entry 102 has t = 0.4, giving 1/3 and so 85. If lo exceeds hi,
        // the first two tests catch every t, and the table is a step at lo.
        if (t < lo)
            value = 0.0;
        else if (t > hi)
            value = 1.0;
        else
            value = hi > lo ? (t - lo) / (hi - lo) : 1.0;  // lo == hi: a step at lo
        m_gamma[i] = GammaEntry(value);
    }
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::SaveGamma(const BasicScanlineRasterizer& ras,
                                                 std::vector<int>& table)
{
    table.assign(ras.m_gamma, ras.m_gamma + 256);
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::RestoreGamma(const std::vector<int>& table,
                                                    BasicScanlineRasterizer& ras)
{
    if (table.size() != 256) return;
    for (int i = 0; i < 256; ++i) {
        const int v = table[static_cast<std::size_t>(i)];
        ras.m_gamma[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::MoveTo(double x, double y)
{
    if (!IsFinite(x, y)) RejectCoordinates("mvn::PDF::Raster::ScanlineRasterizer::MoveTo");
    // Must precede the auto-close: Reset returns the status to initial, so no closing edge of the
    // old shape is added to the new one.
    if (m_cells.IsSorted()) Reset();
    if (m_auto_close) ClosePolygon();
    m_start_x = Clipper::FromDevice(x);
    m_start_y = Clipper::FromDevice(y);
    m_clipper.MoveTo(m_start_x, m_start_y);
    m_status = e_status_move_to;
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::RejectCoordinates(const char* function)
{
    MVN_ASSERT(false, function, "Coordinates must be finite");
    __builtin_unreachable();
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::ClosePolygon()
{
    // Only a polygon with at least one LineTo gets a closing edge. The closed status makes
    // repeated calls harmless, as when RewindScanlines follows an explicit close.
    if (m_status == e_status_line_to) {
        m_clipper.LineTo(m_cells, m_start_x, m_start_y);
        m_status = e_status_closed;
    }
}

template <class Clipper>
void BasicScanlineRasterizer<Clipper>::AddVertex(double x, double y, unsigned cmd)
{
    // Curve commands count as vertex commands too, so their points are joined by straight lines;
    // curves must be flattened beforehand. Direction flags are masked off: 0x5F and 0x6F close
    // just as 0x4F does, while a bare 0x0F does nothing.
    if (cmd == e_cmd_move_to)
        MoveTo(x, y);
    else if (IsVertexCommand(cmd))
        LineTo(x, y);
    else if ((cmd & ~(e_flag_ccw | e_flag_cw)) == (e_cmd_end_poly | e_flag_close))
        ClosePolygon();
}

template <class Clipper>
bool BasicScanlineRasterizer<Clipper>::RewindScanlines()
{
    if (m_auto_close) ClosePolygon();
    m_cells.SortCells();
    if (m_cells.GetNumCells() == 0 || !m_cells.IsSorted()) return false;
    // Restarting at the lowest row lets the same shape be swept again after another rewind.
    m_scan_y = m_cells.GetMinY();
    if (m_unite)
        m_overlaps.Prepare(m_cells.GetMinX(), m_cells.GetMinY(), m_cells.GetMaxX(),
                           m_cells.GetMaxY());
    return true;
}

template <class Clipper>
template <class Scanline, bool EvenOdd>
bool BasicScanlineRasterizer<Clipper>::Sweep(Scanline& sl)
{
    return SweepCells<EvenOdd>(m_cells, m_gamma, m_scan_y, sl);
}

template <class Clipper>
bool BasicScanlineRasterizer<Clipper>::SweepScanline(PackedScanline& sl)
{
    // Overlap sampling applies to the nonzero rule alone; an even-odd fill takes the ordinary
    // sweep even when m_unite is set.
    if (m_unite && m_filling_rule == e_fill_non_zero)
        return SweepCellsUnited(m_cells, m_gamma, m_scan_y, sl, m_overlaps);
    return m_filling_rule == e_fill_even_odd ? Sweep<PackedScanline, true>(sl)
                                             : Sweep<PackedScanline, false>(sl);
}

template <class Clipper>
bool BasicScanlineRasterizer<Clipper>::SweepScanline(BinaryScanline& sl)
{
    return m_filling_rule == e_fill_even_odd ? Sweep<BinaryScanline, true>(sl)
                                             : Sweep<BinaryScanline, false>(sl);
}

// The member bodies are visible only here, so a further clipper type needs its own instantiation
// line to link.
template class BasicScanlineRasterizer<LineClipper>;
template class BasicScanlineRasterizer<IntegerLineClipper>;

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

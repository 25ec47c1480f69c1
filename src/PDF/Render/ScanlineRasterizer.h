#pragma once
// The anti-aliasing scanline rasterizer. Polygons in device pixels are clipped against the
// clip box, converted to 24.8 fixed point and accumulated as signed coverage cells; after a
// rewind the shape is swept one pixel row at a time into a scanline container. One rasterizer
// holds one shape at a time; its storage is kept and reused across shapes.

#include "PDF/Render/CellStorage.h"
#include "PDF/Render/LineClipper.h"
#include "PDF/Render/OverlapCoverage.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace mvn {
namespace PDF {
namespace Raster {

class PackedScanline;
class BinaryScanline;

// Vertex commands shared by every vertex source of the engine (plain numbers, so that commands
// and flags combine freely).
inline constexpr unsigned e_cmd_stop = 0;
inline constexpr unsigned e_cmd_move_to = 1;
inline constexpr unsigned e_cmd_line_to = 2;
inline constexpr unsigned e_cmd_curve3 = 3;
inline constexpr unsigned e_cmd_curve4 = 4;
inline constexpr unsigned e_cmd_end_poly = 0x0F;

// Flags or-ed onto e_cmd_end_poly.
inline constexpr unsigned e_flag_ccw = 0x10;
inline constexpr unsigned e_flag_cw = 0x20;
inline constexpr unsigned e_flag_close = 0x40;

inline bool IsVertexCommand(unsigned cmd) { return cmd >= e_cmd_move_to && cmd < e_cmd_end_poly; }

// The rasterizer over a clipper: LineClipper (double coordinates, the page) or
// IntegerLineClipper (24.8 integers, the viewer). The clipper gives the coordinate type
// (Coord), the conversion of device pixels to it (FromDevice), SetClipBox, MoveTo and LineTo.
template <class Clipper>
class BasicScanlineRasterizer {
public:
    using Coord = typename Clipper::Coord;

    enum FillingRule { e_fill_non_zero = 0, e_fill_even_odd = 1 };
    enum Status {
        e_status_initial = 0,
        e_status_move_to = 1,
        e_status_line_to = 2,
        e_status_closed = 3
    };

    BasicScanlineRasterizer();
    BasicScanlineRasterizer(const BasicScanlineRasterizer&) = delete;
    BasicScanlineRasterizer& operator=(const BasicScanlineRasterizer&) = delete;

    // Discards the shape; cell blocks and sorting arrays are kept for reuse.
    void Reset();

    // Reset, then clip every following edge to the box (device pixels). Raises an exception
    // for non-finite coordinates.
    void SetClipBox(double x1, double y1, double x2, double y2);

    void SetFillingRule(int rule)
    {
        m_filling_rule = rule == e_fill_even_odd ? e_fill_even_odd : e_fill_non_zero;
    }
    int GetFillingRule() const { return m_filling_rule; }

    // Coverage gamma: entry i = round((i / 255)^g * 255).
    void SetGammaPower(double g);
    // Coverage gamma: 0 below lo, 255 above hi, linear in between.
    void SetGammaLinear(double lo, double hi);
    // The 256 entries mapping a coverage to the emitted coverage.
    const int* GetGammaTable() const { return m_gamma; }
    // Copies the rasterizer's gamma table into the vector (resized to 256 entries).
    static void SaveGamma(const BasicScanlineRasterizer& ras, std::vector<int>& table);
    // Copies a saved table back; a vector of any other length than 256 changes nothing.
    static void RestoreGamma(const std::vector<int>& table, BasicScanlineRasterizer& ras);

    // Polygon input in device pixels. A non-finite coordinate raises an exception and leaves
    // the rasterizer unchanged.
    void MoveTo(double x, double y);
    void LineTo(double x, double y)
    {
        if (!(std::isfinite(x) && std::isfinite(y)))
            RejectCoordinates("mvn::PDF::Raster::ScanlineRasterizer::LineTo");
        m_clipper.LineTo(m_cells, Clipper::FromDevice(x), Clipper::FromDevice(y));
        m_status = e_status_line_to;
    }
    void ClosePolygon();
    void AddVertex(double x, double y, unsigned cmd);

    // Feeds a whole vertex source (rewind(path_id), then vertex(&x, &y) until e_cmd_stop).
    // When the source yields a non-finite coordinate, the shape is discarded and the
    // exception passed on.
    template <class VertexSource>
    void AddPath(VertexSource& vs, unsigned path_id = 0)
    {
        vs.rewind(path_id);
        if (m_cells.IsSorted()) Reset();
        try {
            double x = 0;
            double y = 0;
            unsigned cmd;
            while ((cmd = vs.vertex(&x, &y)) != e_cmd_stop) AddVertex(x, y, cmd);
        } catch (...) {
            Reset();
            throw;
        }
    }

    // Pixels x1..x2, y1..y2 (inclusive) where the outline of the shape may overlap itself,
    // known once the shape is added: there, a nonzero fill swept into a PackedScanline is
    // sampled row by row, and pixels found overlapped take the coverage of the union (see
    // OverlapCoverage), once AddOverlapEdges has given the shape's edges.
    void UniteOverlapsIn(int x1, int y1, int x2, int y2) { m_overlaps.AddArea(x1, y1, x2, y2); }
    // Takes the edges of the shape from the vertex source (the same shape again, as added with
    // AddPath) for the sampling, without changing the cells; nothing without areas.
    template <class VertexSource>
    void AddOverlapEdges(VertexSource& vs)
    {
        if (!m_overlaps.HasAreas() || m_cells.IsSorted()) return;
        // An open polygon is closed in the cells first, so that the source's edges are theirs.
        ClosePolygon();
        m_cells.RecordEdgesOnly(&m_overlaps);
        try {
            vs.rewind(0);
            double x = 0;
            double y = 0;
            unsigned cmd;
            while ((cmd = vs.vertex(&x, &y)) != e_cmd_stop) AddVertex(x, y, cmd);
            ClosePolygon();
        } catch (...) {
            Reset();
            throw;
        }
        m_cells.RecordEdgesOnly(nullptr);
        m_unite = true;
    }
    // AddPath for a stroke's outline, from a source that finds where the outline may overlap
    // itself as it goes: once found() tells that it has found such areas, the edges that follow
    // are kept for the sampling as they are added. True when edges came before that (they are
    // then taken from the source once more by FinishOverlapEdges).
    template <class VertexSource, class Found>
    bool AddPathKeepingOverlapEdges(VertexSource& vs, Found found)
    {
        vs.rewind(0);
        if (m_cells.IsSorted()) Reset();
        bool keeping = false;
        bool missed = false;
        try {
            double x = 0;
            double y = 0;
            unsigned cmd;
            while ((cmd = vs.vertex(&x, &y)) != e_cmd_stop) {
                if (!keeping) {
                    if (found()) {
                        keeping = true;
                        m_cells.RecordEdges(&m_overlaps, false);
                    } else {
                        missed = true;
                    }
                }
                AddVertex(x, y, cmd);
            }
        } catch (...) {
            Reset();
            throw;
        }
        return keeping && missed;
    }
    // After AddPathKeepingOverlapEdges and the areas (UniteOverlapsIn): the shape is drawn as
    // the union of its layers in them. Its last polygon is closed with its edge kept; where
    // edges came before the keeping began, all of them are taken from the source once more.
    template <class VertexSource>
    void FinishOverlapEdges(VertexSource& vs, bool missed)
    {
        if (!m_overlaps.HasAreas() || m_cells.IsSorted()) {
            m_cells.RecordEdges(nullptr, false);
            return;
        }
        if (missed) {
            m_cells.RecordEdges(nullptr, false);
            m_overlaps.ClearEdges();
            AddOverlapEdges(vs);
            return;
        }
        ClosePolygon();
        m_cells.RecordEdges(nullptr, false);
        m_unite = true;
    }
    // Whether the next AddPath starts a shape of its own: no edge added since Reset, or a
    // finished shape it replaces.
    bool StartsShape() const { return m_cells.IsSorted() || m_cells.GetMinX() > m_cells.GetMaxX(); }

    // Closes an open polygon, sorts the cells; false when there is no cell.
    bool RewindScanlines();

    // Fills the next non-empty row into the scanline; false when no row is left.
    bool SweepScanline(PackedScanline& sl);
    bool SweepScanline(BinaryScanline& sl);

    // Lets the next sweep start at row y at the earliest (rows below are passed over).
    void SkipRowsBelow(int y)
    {
        if (y > m_scan_y) m_scan_y = y;
    }

    // Pixel bounds of every cell touched; empty bounds are min 0x7FFFFFFF, max -0x7FFFFFFF.
    int GetMinX() const { return m_cells.GetMinX(); }
    int GetMinY() const { return m_cells.GetMinY(); }
    int GetMaxX() const { return m_cells.GetMaxX(); }
    int GetMaxY() const { return m_cells.GetMaxY(); }
    unsigned GetNumCells() const { return m_cells.GetNumCells(); }
    unsigned GetNumBlocks() const { return m_cells.GetNumBlocks(); }
    const Clipper& GetClipper() const { return m_clipper; }
    int GetStatus() const { return m_status; }

protected:
    // The checks and the reset of SetClipBox; returns the clipper that is to take the box.
    Clipper& PrepareClipBox(double x1, double y1, double x2, double y2);

private:
    [[noreturn]] static void RejectCoordinates(const char* function);

    template <class Scanline, bool EvenOdd>
    bool Sweep(Scanline& sl);

    CellStorage m_cells;
    OverlapCoverage m_overlaps;
    bool m_unite = false;  // the sweep samples the areas of m_overlaps
    Clipper m_clipper;
    int m_gamma[256];
    int m_filling_rule = e_fill_non_zero;
    bool m_auto_close = true;
    Coord m_start_x = 0;
    Coord m_start_y = 0;
    int m_status = e_status_initial;
    int m_scan_y = 0;
};

// The page rasterizer (and that of every temporary shape of the renderer).
class ScanlineRasterizer : public BasicScanlineRasterizer<LineClipper> {
public:
    using BasicScanlineRasterizer::SetClipBox;
    // SetClipBox, drawing nothing outside the area (whole pixels) without cutting edges at it.
    void SetClipBox(double x1, double y1, double x2, double y2, const CellWindow& area);
};

extern template class BasicScanlineRasterizer<LineClipper>;

}  // namespace Raster
}  // namespace PDF
}  // namespace mvn

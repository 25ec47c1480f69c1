#pragma once
// Images and masks drawn in bands of their rows, read as their data comes and never held whole:
//
// - GridWindow keeps the rows a band reads (of the samples, or of the block means of a
//   reduction: the grid the span generators read), of the columns the page shows, made from
//   the image's rows in the order of its data (a RowSource);
// - BandPixels gives each band the device pixels whose centre lies on its rows, so that the
//   bands of an image draw each of its pixels once, with the coverage and the samples a draw of
//   the whole image gives it (a band's window holds the rows its pixels' footprints reach);
// - BandSpans and BandRenderer keep a span generator and a renderer to those pixels.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/LargeAllocator.h"
#include "Common/Matrix2D.h"
#include "PDF/Render/DeviceColor.h"
#include "PDF/Render/PDFAGG/ImageSamples.h"
#include "PDF/Render/ScanlineRender.h"

namespace mvn {
namespace PDF {

// The rows of an image (or mask) in the form the renderer reads them, in the order of its data.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Writes the next n rows to dest: rows of the data while it lasts, then rows standing for the
    // rows it lacks (those after its end, or after a part that could not be read).
    virtual void Read(std::int64_t n, std::uint8_t* dest) = 0;
    // Whether every row from the next one on stands for missing data, all alike.
    virtual bool Ended() const = 0;
};

// The shape of an image's grid: width x height samples of `pixel` bytes (0: one bit), rows of
// row_bytes, reduced by `reduction` (none: the grid is the samples). A reduced grid holds one
// byte per block and byte of a sample (alpha_index as for ReducePixels; one-bit samples as the
// levels, as for ReduceBits).
struct GridShape {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::size_t row_bytes = 0;
    int pixel = 1;
    MaskReduction reduction;
    int alpha_index = -1;
    std::uint8_t level_set = 255;
    std::uint8_t level_clear = 0;

    std::int64_t GridWidth() const { return (width + reduction.x - 1) / reduction.x; }
    std::int64_t GridHeight() const { return (height + reduction.y - 1) / reduction.y; }
    // Bytes of `columns` grid columns of a grid row.
    std::size_t GridBytes(std::int64_t columns) const;
};

// Grid rows of the columns [column, column + width) (of an unreduced one-bit grid, column a
// multiple of 8), held from the first on, made from a RowSource's rows as bands need them.
class GridWindow {
public:
    GridWindow(RowSource& source, const GridShape& shape, std::int64_t column, std::int64_t width);

    // Holds the grid rows [keep, end) (keep at or after the first row held, end at most the
    // grid's height): drops the rows before keep and reads what is missing after them.
    void Hold(std::int64_t keep, std::int64_t end);

    // The grid row from which every row stands for missing data (the grid's height while the
    // data lasts), and one such row (once there is one).
    std::int64_t GetMissingFrom() const { return m_missing_from; }
    const std::uint8_t* GetMissingRow() const { return m_missing.data(); }

    const std::uint8_t* GetData() const { return m_rows.data(); }
    std::size_t GetStride() const { return m_stride; }
    std::int64_t GetFirst() const { return m_first; }
    std::int64_t GetRows() const { return m_held; }
    std::int64_t GetColumn() const { return m_column; }
    std::int64_t GetWidth() const { return m_width; }

private:
    // Makes the next grid row from the source's rows into dest (null: made and dropped).
    void MakeRow(std::uint8_t* dest);
    // A row of samples cut to the window's columns.
    void Crop(const std::uint8_t* row, std::uint8_t* dest) const;
    // Notes where the rows standing for missing data begin, once the source says so.
    void NoteEnd();

    RowSource& m_source;
    GridShape m_shape;
    std::int64_t m_column;
    std::int64_t m_width;
    std::size_t m_stride;         // bytes of a held grid row
    std::size_t m_skip;           // bytes of a sample row before the window's columns
    std::int64_t m_first = 0;     // the first grid row held
    std::int64_t m_held = 0;      // grid rows held
    std::int64_t m_made = 0;      // grid rows made
    std::int64_t m_read = 0;      // sample rows read
    std::int64_t m_missing_from;  // see GetMissingFrom
    bool m_noted = false;         // the source's end is noted
    Common::UnfilledPageBytes m_rows;
    Common::UnfilledPageBytes m_sample;   // sample rows read at once
    std::int64_t m_chunk_rows = 0;        // rows in m_sample
    std::int64_t m_next = 0;              // the next of them to use
    Common::UnfilledPageBytes m_fill;     // a sample row standing for missing data
    Common::UnfilledPageBytes m_missing;  // its grid row
    std::unique_ptr<RowReduction> m_reduction;
};

// The block totals of an image's reduction (RowReduction::WriteTotals: per block the sum of each
// byte of its samples, or its set bits) in `held`, its block columns [x, x + w) of the block
// rows [0, h) (held.y is 0), read from the source's rows into dest (held.w x max(pixel, 1)
// totals a block row). Rows that stand for missing data are read once. False when `cancel` is
// set while reading.
bool ReadBlockTotals(RowSource& source, const GridShape& shape, const ReducedPart& held,
                     std::uint32_t* dest, const std::atomic<std::uint8_t>* cancel);

// The grid rows of the columns and rows `part` of an image's reduction (`shape`), made from the
// block totals of a finer reduction whose blocks evenly nest in its blocks, or of the same one
// (`totals` of `fine` in its part `held`, as ReadBlockTotals gives them, holding the fine
// columns the part's blocks take): the means the reduction's own reading makes, one grid row a
// row (part.w grid samples), in order from the grid's first. A grid row before the part's, or
// that reaches fine rows not held, is zeros.
class TotalRows : public RowSource {
public:
    TotalRows(const std::uint32_t* totals, const MaskReduction& fine, const ReducedPart& held,
              const GridShape& shape, const ReducedPart& part);

    void Read(std::int64_t n, std::uint8_t* dest) override;
    bool Ended() const override { return false; }

private:
    const std::uint32_t* m_totals;
    ReducedPart m_held;
    GridShape m_shape;
    ReducedPart m_part;
    std::int64_t m_fine_width;   // fine blocks a row of the whole grid
    std::int64_t m_fine_height;  // fine block rows
    std::size_t m_bytes;         // bytes of a block
    int m_kx;                    // fine blocks a block, across and down
    int m_ky;
    std::int64_t m_row = 0;  // the next grid row
    std::vector<std::uint64_t> m_sums;
};

// The grid rows a band draws, held with `margin` rows either side (those its pixels' sampling
// reaches), rows of row_bytes: as many as `budget` bytes hold with the margins, and never fewer
// than a margin while the band and its margins fit `limit` bytes, so that each row is moved
// along the window a few times only and the bands are few however far the sampling reaches.
std::int64_t BandStep(std::size_t budget, std::size_t row_bytes, std::int64_t margin,
                      std::size_t limit);

// The device pixels of a band of an image's grid rows: those whose centre the map (device pixels
// to grid) takes onto rows [first, last), the first band (first -inf) also those before the
// grid and the last (last +inf) those after it. Each pixel's row is found by the same sums
// whichever band asks, so that bands that meet share no pixel and leave none out.
class BandPixels {
public:
    BandPixels(const Common::Matrix2D& map, double first, double last);

    // The columns [x1, x2) of device row y in the band.
    void Columns(int y, int& x1, int& x2);

private:
    double Row(int x) const { return m_b * (static_cast<double>(x) + 0.5) + m_row; }
    // The first column whose row is at least t (rows growing along x), or below t (falling).
    int FirstAtLeast(double t) const;
    int FirstBelow(double t) const;

    double m_b;
    double m_d;
    double m_v;
    double m_first;
    double m_last;
    int m_y = 0;
    bool m_known = false;
    double m_row = 0;  // the row sum of the current device row without its column
    int m_x1 = 0;
    int m_x2 = 0;
};

// A span generator kept to the pixels of a band: it makes the colours of those only (the
// renderer draws no others).
template <class Generator>
class BandSpans {
public:
    using Record = typename Generator::Record;

    BandSpans(Generator& gen, BandPixels& band) : m_gen(gen), m_band(band) {}

    void Prepare() { m_gen.Prepare(); }
    bool IsEmpty() const { return Raster::IsEmptyGenerator(m_gen); }

    void Generate(Record* colours, int x, int y, unsigned len)
    {
        int x1 = 0, x2 = 0;
        m_band.Columns(y, x1, x2);
        const long long a = x1 > x ? x1 : x;
        const long long b = std::min<long long>(x2, static_cast<long long>(x) + len);
        if (a >= b) return;
        m_gen.Generate(colours + (a - x), static_cast<int>(a), y, static_cast<unsigned>(b - a));
    }

private:
    Generator& m_gen;
    BandPixels& m_band;
};

// A renderer (BaseRenderer, MultiClipRenderer) that draws the runs of a span fill only over
// the pixels of a band.
template <class Renderer>
class BandRenderer {
public:
    BandRenderer(Renderer& ren, BandPixels& band) : m_ren(ren), m_band(band) {}

    void BlendColorHSpan(int x, int y, int len, const Raster::DeviceColor* colours,
                         const std::uint8_t* covers, unsigned cover)
    {
        int x1 = 0, x2 = 0;
        m_band.Columns(y, x1, x2);
        const long long a = x1 > x ? x1 : x;
        const long long b = std::min<long long>(x2, static_cast<long long>(x) + len);
        if (a >= b) return;
        const long long d = a - x;
        m_ren.BlendColorHSpan(static_cast<int>(a), y, static_cast<int>(b - a), colours + d,
                              covers ? covers + d : nullptr, cover);
    }

private:
    Renderer& m_ren;
    BandPixels& m_band;
};

}  // namespace PDF
}  // namespace mvn

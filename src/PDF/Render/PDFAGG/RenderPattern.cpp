// Tiling patterns painted by the render context. The pattern's content is drawn by a nested
// context into an image, in one of two forms:
// - cell mode: one cell at the pattern's scale, without its rotation, skew or mirroring; the
//   fill repeats it with the pattern's steps through a resampling span whose matrix puts back
//   what the cell left out;
// - whole-buffer mode (no usable decomposition, or a step larger than the buffer): every tile
//   that can touch the path, drawn in device space into an image the size of the buffer, which
//   the fill copies at the same positions.
// Tile loops are bounded by Limits::kMaxPatternTiles and stop at the cancel byte; a pattern met
// again inside its own content paints nothing, and patterns count as content levels in the
// page's nesting bound (Limits::kMaxContentNesting).

#include <algorithm>
#include <cmath>
#include <memory>

#include "Common/Limits.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/BufferColorSpan.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/ScanlineRender.h"
#include "PDF/Render/SpanInterpolator.h"
#include "PDF/Render/TileAccessor.h"
#include "PDF/Render/TileResampleSpan.h"

namespace mvn {
namespace PDF {

namespace {

using Raster::ClipRect;
using Raster::ScanlineRasterizer;

// Steps below this (cell pixels) give a cell of no size.
constexpr double kMinCellStep = 0.01;
// Cells of at most this step on both axes are drawn without anti-aliasing.
constexpr double kTinyCellStep = 0.5;
// A matrix entry this close to the identity's counts as the identity's.
constexpr double kIdentityTolerance = 0.001;

bool NearIdentity(const Common::Matrix2D& m)
{
    return std::fabs(m.m_a - 1) <= kIdentityTolerance &&
           std::fabs(m.m_d - 1) <= kIdentityTolerance && std::fabs(m.m_b) <= kIdentityTolerance &&
           std::fabs(m.m_c) <= kIdentityTolerance;
}

bool Finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The whole numbers of first..last, the one nearest 0 first, then outward alternately: when a
// tile loop stops at its bound, the tiles drawn are those nearest the pattern's origin, where
// the content usually is.
class CentreOut {
public:
    CentreOut(double first, double last)
        : m_first(first), m_last(last), m_centre(std::min(std::max(0.0, first), last))
    {
    }
    bool Next(double& value)
    {
        for (;;) {
            const double below = m_centre - m_distance;
            const double above = m_centre + m_distance;
            if (below < m_first && above > m_last) return false;
            if (!m_above_next) {
                m_above_next = m_distance != 0;
                if (m_distance == 0) ++m_distance;
                if (below >= m_first) {
                    value = below;
                    return true;
                }
            } else {
                m_above_next = false;
                ++m_distance;
                if (above <= m_last) {
                    value = above;
                    return true;
                }
            }
        }
    }

private:
    double m_first;
    double m_last;
    double m_centre;
    double m_distance = 0;
    bool m_above_next = false;
};

// One tile of the pattern drawn by the nested context into the image.
void DrawTile(RenderPage& nested, IPDFElementReader& reader, GState* gs, bool fill,
              Raster::RenderingBuffer& image, unsigned bytes_per_pixel,
              const Common::Matrix2D& tile, const Rect& clip,
              const std::atomic<std::uint8_t>* cancel)
{
    reader.PatternBegin(gs, fill, true);
    const ReaderLevel level{&reader};
    nested.DrawPage(image.RowPtr(0), static_cast<int>(image.GetWidth()),
                    static_cast<int>(image.GetHeight()), image.GetStride(),
                    static_cast<int>(bytes_per_pixel), static_cast<int>(bytes_per_pixel), 0, false,
                    &reader, tile, clip, nullptr, cancel, nullptr, false);
}

}  // namespace

bool RenderPage::FillTilingPattern(Element& e, bool fill, Raster::RenderingBuffer& image,
                                   const Common::Matrix2D& device, const Rect& box,
                                   Common::Matrix2D& image_matrix, std::uint8_t& repeat,
                                   double& step_x, double& step_y)
{
    GState* gs = e.GetGState();
    if (!gs || !mp_reader) return false;
    const PatternColor pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
    if (pattern.GetType() != PatternColor::e_colored_tiling_pattern &&
        pattern.GetType() != PatternColor::e_uncolored_tiling_pattern)
        return false;
    SDF::Obj* pattern_obj = pattern.GetSDFObj();
    if (std::find(m_pattern_chain.begin(), m_pattern_chain.end(), pattern_obj) !=
            m_pattern_chain.end() ||
        !MayNest())
        return false;

    // Pattern space to device: the pattern's Matrix, then the CTM of the level that defined
    // the pattern, then the device matrix.
    const Common::Matrix2D p = device * mp_reader->GetPatternMatrix(gs, fill) * pattern.GetMatrix();
    if (!Finite({p.m_a, p.m_b, p.m_c, p.m_d, p.m_h, p.m_v})) return false;

    // The cell is drawn at the scale S of the matrix; the rest (rotation, skew, mirroring and
    // the translation) goes to the image matrix. Under a rotation or skew both scales take the
    // larger one, so that the cell keeps the detail of the finer axis.
    Common::Matrix2D translation, rotation, scale, skew;
    const bool decomposed = p.Decompose(translation, rotation, scale, skew);
    double sx = 1;
    double sy = 1;
    Common::Matrix2D rest;
    if (decomposed) {
        sx = scale.m_a;
        sy = scale.m_d;
        rest = rotation * skew;
        if (!NearIdentity(rest)) {
            const double larger = std::max(std::fabs(sx), std::fabs(sy));
            rest =
                rest * Common::Matrix2D(std::fabs(sx) / larger, 0, 0, std::fabs(sy) / larger, 0, 0);
            sx = std::copysign(larger, sx);
            sy = std::copysign(larger, sy);
        }
    }
    Common::Matrix2D flip;
    if (sy < 0) {
        flip.m_d = -1;
        sy = -sy;
    }
    if (sx < 0) {
        flip.m_a = -1;
        sx = -sx;
    }
    image_matrix = translation * rest * flip;

    Rect bbox = pattern.GetBBox();
    bbox.Normalize();
    const double xstep = std::fabs(pattern.GetXStep());
    const double ystep = std::fabs(pattern.GetYStep());
    double xs = xstep * sx;
    double ys = ystep * sy;
    if (!Finite({bbox.x2 - bbox.x1, bbox.y2 - bbox.y1, xs, ys}) || bbox.x2 == bbox.x1 ||
        bbox.y2 == bbox.y1 || xs == 0 || ys == 0)
        return false;
    const bool tiny = xs <= kTinyCellStep && ys <= kTinyCellStep;

    const double buffer_width = m_buffer.GetWidth();
    const double buffer_height = m_buffer.GetHeight();
    const bool cell = decomposed && buffer_width >= xs && buffer_height >= ys;
    int width;
    int height;
    if (cell) {
        width = xs < kMinCellStep ? 0 : static_cast<int>(std::ceil(xs));
        height = ys < kMinCellStep ? 0 : static_cast<int>(std::ceil(ys));
        if (width > 0 && height > 0) {
            // The cell holds exactly one period in whole pixels: it is drawn that much larger
            // and the image matrix takes the difference back. The repetition then falls on the
            // cell's own pixel grid; a fractional period inside a whole-pixel cell would
            // stretch the content when repeated and shift its lines by up to half a pixel.
            const double kx = width / xs;
            const double ky = height / ys;
            sx *= kx;
            sy *= ky;
            xs = width;
            ys = height;
            image_matrix = image_matrix * Common::Matrix2D(1 / kx, 0, 0, 1 / ky, 0, 0);
        }
        step_x = xs;
        step_y = ys;
        repeat = 1;
    } else {
        width = static_cast<int>(m_buffer.GetWidth());
        height = static_cast<int>(m_buffer.GetHeight());
        step_x = width;
        step_y = height;
        repeat = 0;
    }
    if (width <= 0 || height <= 0) return false;
    const double bx = bbox.x1 * sx;
    const double by = bbox.y1 * sy;
    const double bw = (bbox.x2 - bbox.x1) * sx;
    const double bh = (bbox.y2 - bbox.y1) * sy;
    if (!Finite({bx, by, bw, bh}) || bw == 0 || bh == 0) return false;

    // Whole-buffer mode: the tiles over the path's device box (grown by 2 pixels) in pattern
    // space.
    double i0 = 0, i1 = 0, j0 = 0, j1 = 0;
    if (!cell) {
        ClipRect overlap;
        if (!ClipRect::IntersectRect(overlap, ClipRect(box.x1, box.y1, box.x2, box.y2),
                                     ClipRect(0, 0, buffer_width, buffer_height)))
            return false;
        overlap.Normalize();
        const double det = p.m_a * p.m_d - p.m_b * p.m_c;
        if (det == 0 || !std::isfinite(det)) return false;
        const Common::Matrix2D to_pattern = p.Inverse();
        const double xs_dev[4] = {overlap.x1 - 2, overlap.x2 + 2, overlap.x2 + 2, overlap.x1 - 2};
        const double ys_dev[4] = {overlap.y1 - 2, overlap.y1 - 2, overlap.y2 + 2, overlap.y2 + 2};
        double rx1 = 0, ry1 = 0, rx2 = 0, ry2 = 0;
        for (int k = 0; k < 4; ++k) {
            double x = xs_dev[k], y = ys_dev[k];
            to_pattern.Mult(x, y);
            rx1 = k == 0 ? x : std::min(rx1, x);
            ry1 = k == 0 ? y : std::min(ry1, y);
            rx2 = k == 0 ? x : std::max(rx2, x);
            ry2 = k == 0 ? y : std::max(ry2, y);
        }
        if (!(rx2 > rx1 && ry2 > ry1)) return false;
        i0 = std::floor((rx1 - bbox.x2) / xstep);
        i1 = std::ceil((rx2 - bbox.x1) / xstep);
        j0 = std::floor((ry1 - bbox.y2) / ystep);
        j1 = std::ceil((ry2 - bbox.y1) / ystep);
        if (!Finite({i0, i1, j0, j1})) return false;
    }

    const unsigned bytes_per_pixel = m_state.m_bytes_per_pixel;
    const int stride = (static_cast<int>(bytes_per_pixel) * width + 3) / 4 * 4;
    m_pattern_image.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    image.Attach(m_pattern_image.data(), static_cast<unsigned>(width),
                 static_cast<unsigned>(height), stride);

    // The nested context: this context's settings, caching off, no error callback (levels it
    // leaves out for the nesting bound are reported here).
    auto nested = std::make_unique<RenderPage>();
    nested->m_anti_alias = tiny ? false : m_anti_alias;
    nested->m_thin_line = m_thin_line;
    nested->m_min_line_width = m_min_line_width;
    nested->m_path_align = m_path_align;
    nested->m_image_smoothing = m_image_smoothing;
    nested->SetCaching(false);
    nested->SetOverprint(m_overprint, false);
    nested->m_nesting = m_nesting + 1;
    nested->m_nesting_reported = m_nesting_reported;
    nested->mp_type3 = mp_type3;
    nested->m_pattern_chain = m_pattern_chain;
    nested->m_pattern_chain.push_back(pattern_obj);

    int tiles = 0;
    auto more_tiles = [&] {
        return ++tiles <= Limits::kMaxPatternTiles && !Raster::IsCancelled(m_cancel);
    };

    if (cell) {
        // Every tile offset whose BBox overlaps the cell, so that the cell repeats seamlessly:
        // offsets k * step with the BBox's x range (k xs + bx, k xs + right) meeting 0..width,
        // likewise for y; the index ranges are computed in doubles.
        const double right = bx + bw;
        const double top = by + bh;
        const double i_first = std::floor(-right / xs);
        const double i_last = std::ceil((width - bx) / xs);
        const double j_first = std::floor(-top / ys);
        const double j_last = std::ceil((height - by) / ys);
        if (!Finite({i_first, i_last, j_first, j_last})) return false;
        const ClipRect cell_box(0, 0, width, height);
        bool done = false;
        long visits = 0;  // tiles looked at, drawn or not
        CentreOut rows(j_first, j_last);
        for (double j; !done && rows.Next(j);) {
            const double ty = j * ys;
            if (!(ty + top > 0 && ty + by < height)) continue;  // the row misses the cell
            CentreOut columns(i_first, i_last);
            for (double i; columns.Next(i);) {
                const double tx = i * xs;
                const ClipRect tile(tx + bx, ty + by, tx + right, ty + top);
                ClipRect overlap;
                if (++visits > 4 * Limits::kMaxPatternTiles) {
                    done = true;
                    break;
                }
                if (!ClipRect::IntersectRect(overlap, tile, cell_box)) continue;
                if (!more_tiles()) {
                    done = true;
                    break;
                }
                const Common::Matrix2D tile_matrix(sx, 0, 0, sy, tx, ty);
                const Common::Matrix2D back = tile_matrix.Inverse();
                double cx1 = overlap.x1, cy1 = overlap.y1, cx2 = overlap.x2, cy2 = overlap.y2;
                back.Mult(cx1, cy1);
                back.Mult(cx2, cy2);
                const Rect clip(std::min(cx1, cx2), std::min(cy1, cy2), std::max(cx1, cx2),
                                std::max(cy1, cy2));
                DrawTile(*nested, *mp_reader, gs, fill, image, bytes_per_pixel, tile_matrix, clip,
                         m_cancel);
            }
        }
        if (nested->m_nesting_reported) NoteTooDeep();
        return true;
    }

    bool done = false;
    for (double j = j0; j < j1 && !done; ++j) {
        for (double i = i0; i < i1; ++i) {
            if (!more_tiles()) {
                done = true;
                break;
            }
            const Common::Matrix2D tile_matrix =
                p * Common::Matrix2D(1, 0, 0, 1, i * xstep, j * ystep);
            DrawTile(*nested, *mp_reader, gs, fill, image, bytes_per_pixel, tile_matrix, bbox,
                     m_cancel);
        }
    }
    if (nested->m_nesting_reported) NoteTooDeep();
    return true;
}

void RenderPage::FillTilingPatternPath(Element& e, bool fill, const Common::Matrix2D& device,
                                       ScanlineRasterizer& ras)
{
    if (!ras.RewindScanlines()) return;
    // The path's device box, a pixel wider than its cells on every side.
    const Rect box(ras.GetMinX() - 1, ras.GetMinY() - 1, static_cast<double>(ras.GetMaxX()) + 2,
                   static_cast<double>(ras.GetMaxY()) + 2);
    Raster::RenderingBuffer image;
    Common::Matrix2D image_matrix;
    std::uint8_t repeat = 0;
    double step_x = 0;
    double step_y = 0;
    if (!FillTilingPattern(e, fill, image, device, box, image_matrix, repeat, step_x, step_y))
        return;

    const unsigned bytes_per_pixel = m_state.m_bytes_per_pixel;
    const unsigned channels = m_state.m_channels;
    if (repeat) {
        Raster::TileAccessor tiles(image, step_x, step_y, static_cast<int>(bytes_per_pixel));
        const Common::Matrix2D to_cell = image_matrix.Inverse();
        Raster::SpanInterpolator interpolator(to_cell);
        Raster::TileResampleSpan span(tiles, interpolator, true, static_cast<int>(channels));
        Raster::DispatchSpansClipped(*this, &ras, span, Raster::NoOverprintSetup{});
    } else {
        Raster::BufferColorSpan span(image, 0, 0, channels, bytes_per_pixel);
        Raster::DispatchSpansClipped(*this, &ras, span, Raster::NoOverprintSetup{});
    }
}

}  // namespace PDF
}  // namespace mvn

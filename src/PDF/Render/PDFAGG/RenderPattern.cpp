// Tiling patterns painted by the render context. The pattern's content is drawn by a nested
// context into an image, in one of two forms:
// - cell mode: one cell at the pattern's scale, without its rotation, skew or mirroring; the
//   fill repeats it with the pattern's steps through a resampling span whose matrix puts back
//   what the cell left out;
// - whole-buffer mode (no usable decomposition, or a step larger than the buffer): every tile
//   that can touch the path, drawn in device space into an image over the device pixels the
//   fill can show, which the fill copies at the same positions.
// Either way only what the fill can show is drawn: the path's box inside the clip (a cell kept
// for other fills excepted, which is drawn whole), so that a fill clipped to a small part of a
// large cell costs that part.
// Tile loops are bounded by Limits::kMaxPatternTiles, the tiles drawn inside other patterns'
// tiles on a page by Limits::kMaxNestedTiles, and they stop at the cancel byte; a pattern met
// again inside its own content paints nothing, and patterns count as content levels in the
// page's nesting bound (Limits::kMaxContentNesting).

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/BufferColorSpan.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/PatternCells.h"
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

bool Finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool IsTiling(const PatternColor& pattern)
{
    return pattern.GetType() == PatternColor::e_colored_tiling_pattern ||
           pattern.GetType() == PatternColor::e_uncolored_tiling_pattern;
}

// A tiling pattern of a fill: its matrix P from pattern space to the device (the pattern's
// Matrix, then the CTM of the level that defined the pattern, then the device matrix), its
// normalised BBox and its absolute steps. P's origin is the lattice point nearest the centre
// of the buffer (PatternToDevice), so that a pattern whose origin lies far away repeats there
// as one whose origin is on the page.
struct Tiling {
    Common::Matrix2D p;
    Rect bbox;
    double xstep = 0;
    double ystep = 0;

    // False when P is not finite.
    bool SetUp(const PatternColor& pattern, IPDFElementReader& reader, GState* gs, bool fill,
               const Common::Matrix2D& device, const Raster::RenderingBuffer& buffer)
    {
        bbox = pattern.GetBBox();
        bbox.Normalize();
        xstep = std::fabs(pattern.GetXStep());
        ystep = std::fabs(pattern.GetYStep());
        p = PatternToDevice(device * reader.GetPatternMatrix(gs, fill), pattern.GetMatrix(), xstep,
                            ystep, buffer.GetWidth() / 2.0, buffer.GetHeight() / 2.0);
        return Finite({p.m_a, p.m_b, p.m_c, p.m_d, p.m_h, p.m_v});
    }
};

// The tiles that can touch a device area (grown by 2 pixels): the area in pattern space
// (rx1, ry1)-(rx2, ry2) and the tile index ranges [i0, i1) x [j0, j1) over it.
struct TileRange {
    double rx1 = 0, ry1 = 0, rx2 = 0, ry2 = 0;
    double i0 = 0, i1 = 0, j0 = 0, j1 = 0;

    // False when the area or the ranges cannot be computed.
    bool SetUp(const Tiling& t, const ClipRect& area)
    {
        const Common::Matrix2D& p = t.p;
        const double det = p.m_a * p.m_d - p.m_b * p.m_c;
        if (det == 0 || !std::isfinite(det)) return false;
        const Common::Matrix2D to_pattern = p.Inverse();
        const double xs_dev[4] = {area.x1 - 2, area.x2 + 2, area.x2 + 2, area.x1 - 2};
        const double ys_dev[4] = {area.y1 - 2, area.y1 - 2, area.y2 + 2, area.y2 + 2};
        for (int k = 0; k < 4; ++k) {
            double x = xs_dev[k], y = ys_dev[k];
            to_pattern.Mult(x, y);
            rx1 = k == 0 ? x : std::min(rx1, x);
            ry1 = k == 0 ? y : std::min(ry1, y);
            rx2 = k == 0 ? x : std::max(rx2, x);
            ry2 = k == 0 ? y : std::max(ry2, y);
        }
        if (!(rx2 > rx1 && ry2 > ry1)) return false;
        i0 = std::floor((rx1 - t.bbox.x2) / t.xstep);
        i1 = std::ceil((rx2 - t.bbox.x1) / t.xstep);
        j0 = std::floor((ry1 - t.bbox.y2) / t.ystep);
        j1 = std::ceil((ry2 - t.bbox.y1) / t.ystep);
        return Finite({i0, i1, j0, j1});
    }
};

// Whether painting a pattern's image leaves what drawing its content straight would: the fill
// is normal-blended and opaque, with no soft mask, no overprint simulation and no knockout or
// group planes that the one painted object would be recorded in.
bool PaintsAsDrawn(const RenderState& s)
{
    return s.m_blend_code == RenderState::e_blend_normal && s.m_const_alpha == 255 &&
           !s.m_soft_mask_active && !s.m_overprint_sim && !s.HasColorants() && !s.m_knockout &&
           !s.m_group_alpha && !s.m_group_shape && !s.m_object_shape;
}

// One tile of the pattern drawn by the nested context into the image, inside `part` of it
// (whole pixels; null: all of it).
void DrawTile(RenderPage& nested, IPDFElementReader& reader, GState* gs, bool fill,
              Raster::RenderingBuffer& image, unsigned bytes_per_pixel,
              const Common::Matrix2D& tile, const Rect& clip,
              const std::atomic<std::uint8_t>* cancel, const Rect* part)
{
    // The pixel clip's first column and row are those before the drawn ones.
    const std::int32_t pixel_clip[4] = {
        part ? static_cast<std::int32_t>(part->x1) - 1 : 0,
        part ? static_cast<std::int32_t>(part->y1) - 1 : 0,
        part ? static_cast<std::int32_t>(part->x2) : 0,
        part ? static_cast<std::int32_t>(part->y2) : 0,
    };
    reader.PatternBegin(gs, fill, true);
    const ReaderLevel level{&reader};
    nested.DrawPage(image.RowPtr(0), static_cast<int>(image.GetWidth()),
                    static_cast<int>(image.GetHeight()), image.GetStride(),
                    static_cast<int>(bytes_per_pixel), static_cast<int>(bytes_per_pixel), 0, false,
                    &reader, tile, clip, nullptr, cancel, part ? pixel_clip : nullptr, false);
}

}  // namespace

bool RenderPage::MayDrawPattern(SDF::Obj* pattern)
{
    return std::find(m_pattern_chain.begin(), m_pattern_chain.end(), pattern) ==
               m_pattern_chain.end() &&
           MayNest();
}

RenderPage::PatternCells* RenderPage::SharedPatternCells() const
{
    return m_route.Shares() ? mp_pattern_cells : nullptr;
}

std::unique_ptr<RenderPage> RenderPage::MakePatternContext(SDF::Obj* pattern, bool anti_alias,
                                                           PatternCells* shared, PatternCells& own,
                                                           const Common::Matrix2D& tile,
                                                           const Rect& bbox)
{
    // No error callback: levels it leaves out for the nesting bound are reported here.
    std::unique_ptr<RenderPage> nested = MakeNestedContext();
    nested->m_anti_alias = anti_alias;
    nested->SetOverprint(m_overprint, false);
    nested->m_pattern_chain = m_pattern_chain;
    nested->m_pattern_chain.push_back(pattern);
    nested->mp_pattern_cells = shared ? shared : &own;
    nested->m_route = m_route.IntoPattern(shared != nullptr);
    // The device box of a tile's BBox: its sides mapped by the linear part of the matrix.
    const double w = bbox.x2 - bbox.x1;
    const double h = bbox.y2 - bbox.y1;
    nested->m_thin_tile_x = std::fabs(tile.m_a) * w + std::fabs(tile.m_c) * h < 0.5;
    nested->m_thin_tile_y = std::fabs(tile.m_b) * w + std::fabs(tile.m_d) * h < 0.5;
    return nested;
}

bool RenderPage::FillTilingPattern(Element& e, bool fill, Raster::RenderingBuffer& image,
                                   const Common::Matrix2D& device, const Rect& box,
                                   Common::Matrix2D& image_matrix, std::uint8_t& repeat,
                                   double& step_x, double& step_y)
{
    GState* gs = e.GetGState();
    if (!gs || !mp_reader) return false;
    const PatternColor pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
    if (!IsTiling(pattern)) return false;
    SDF::Obj* pattern_obj = pattern.GetSDFObj();
    if (!MayDrawPattern(pattern_obj)) return false;
    Tiling t;
    if (!t.SetUp(pattern, *mp_reader, gs, fill, device, m_buffer)) return false;

    PatternCell cell_geometry;
    const bool measured = cell_geometry.Measure(t.p, t.bbox, t.xstep, t.ystep);
    image_matrix = cell_geometry.image_matrix;
    if (!measured) return false;

    const double buffer_width = m_buffer.GetWidth();
    const double buffer_height = m_buffer.GetHeight();
    const double room_width = m_cell_room_width > 0 ? m_cell_room_width : buffer_width;
    const double room_height = m_cell_room_height > 0 ? m_cell_room_height : buffer_height;
    const bool cell = cell_geometry.Fit(room_width, room_height);

    // The device pixels the fill can show: the path's box inside the clip and the buffer. Only
    // they are drawn of the pattern (cell mode: the parts of the cell they read).
    ClipRect clip_rect = m_clip.GetClipRect();
    clip_rect.Normalize();
    ClipRect shown;
    const bool shows =
        ClipRect::IntersectRect(shown, ClipRect(box.x1, box.y1, box.x2, box.y2), clip_rect) &&
        ClipRect::IntersectRect(shown, shown, ClipRect(0, 0, buffer_width, buffer_height));
    shown.Normalize();

    int width;
    int height;
    int origin_x = 0;  // whole-buffer mode: the device pixel of the image's first one
    int origin_y = 0;
    PatternCell painted;  // cell mode: the cell as painted (averaged along an axis of a pixel)
    if (cell) {
        if (!cell_geometry.FitPeriod()) return false;
        painted = cell_geometry.Averaged();
        width = painted.width;
        height = painted.height;
        image_matrix = painted.image_matrix;
        step_x = painted.xs;
        step_y = painted.ys;
        repeat = 1;
    } else {
        // The image covers the pixels shown, and the tiles are drawn moved by its origin.
        if (!shows) return false;
        origin_x = static_cast<int>(std::floor(shown.x1));
        origin_y = static_cast<int>(std::floor(shown.y1));
        width = static_cast<int>(std::ceil(shown.x2)) - origin_x;
        height = static_cast<int>(std::ceil(shown.y2)) - origin_y;
        image_matrix = Common::Matrix2D(1, 0, 0, 1, origin_x, origin_y);
        step_x = width;
        step_y = height;
        repeat = 0;
    }
    if (width <= 0 || height <= 0 || !cell_geometry.HasScaledBox()) return false;

    // Whole-buffer mode: the tiles over the pixels shown.
    TileRange range;
    if (!cell && !range.SetUp(t, shown)) return false;

    const unsigned bytes_per_pixel = m_state.m_bytes_per_pixel;
    const int stride = (static_cast<int>(bytes_per_pixel) * width + 3) / 4 * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const bool anti_alias = m_anti_alias;

    // A cell drawn in a pattern being drawn, at its content level or in the forms it draws, is
    // the same for every tile of that pattern: it is kept, and the other tiles paint it again.
    // The cells of the fills nested in this one are kept in the cache of the fill that drew the
    // first pattern, or in this fill's own.
    PatternCells own_cells;
    PatternCells* shared = SharedPatternCells();
    PatternCellKey key;
    std::shared_ptr<std::vector<std::uint8_t>> kept;
    if (cell && shared) {
        key = PatternCellKey::Make(*gs, fill, t.p, width, height, static_cast<int>(bytes_per_pixel),
                                   anti_alias, m_nesting, m_pattern_chain, m_route);
        if (const PatternCells::Entry* entry = shared->Find(key)) {
            m_pattern_in_use = entry->image;
            image.Attach(m_pattern_in_use->data(), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), stride);
            if (entry->too_deep) NoteTooDeep();
            return true;
        }
        kept = std::make_shared<std::vector<std::uint8_t>>(bytes, 0);
        m_pattern_in_use = kept;
    }
    if (!kept) m_pattern_image.assign(bytes, 0);
    *mp_pattern_bytes += bytes;
    image.Attach(kept ? kept->data() : m_pattern_image.data(), static_cast<unsigned>(width),
                 static_cast<unsigned>(height), stride);
    // A cell averaged along an axis is drawn into pixels of its own, then averaged into the
    // image.
    const bool averaged = cell && cell_geometry.HasMeanAxis();
    std::vector<std::uint8_t> drawn_pixels;
    Raster::RenderingBuffer drawn_image;
    const int drawn_stride = (static_cast<int>(bytes_per_pixel) * cell_geometry.width + 3) / 4 * 4;
    if (averaged) {
        drawn_pixels.assign(
            static_cast<std::size_t>(drawn_stride) * static_cast<std::size_t>(cell_geometry.height),
            0);
        *mp_pattern_bytes += drawn_pixels.size();
        drawn_image.Attach(drawn_pixels.data(), static_cast<unsigned>(cell_geometry.width),
                           static_cast<unsigned>(cell_geometry.height), drawn_stride);
    }
    Raster::RenderingBuffer& target = averaged ? drawn_image : image;

    const std::unique_ptr<RenderPage> nested = MakePatternContext(
        pattern_obj, anti_alias, shared, own_cells,
        cell ? Common::Matrix2D(cell_geometry.sx, 0, 0, cell_geometry.sy, 0, 0) : t.p, t.bbox);
    // The tiles of whole-buffer mode are drawn in place of the page's pixels, the cell in
    // pixels of its own.
    if (!cell) {
        nested->m_cell_room_width = room_width;
        nested->m_cell_room_height = room_height;
    }

    if (cell) {
        // A kept cell is drawn whole, for the fills that show other parts of it; else only the
        // parts this fill reads (the drawn pixels of those of the painted cell).
        Rect parts[4];
        const int part_count =
            kept || !shows ? 1
                           : painted.ReadParts(Rect(shown.x1, shown.y1, shown.x2, shown.y2), parts);
        if (kept || !shows) parts[0] = painted.WholeCell();
        bool skipped = false;  // tiles past the page's bound
        bool drawn = true;
        for (int k = 0; k < part_count && drawn; ++k) {
            const Rect part(parts[k].x1 * cell_geometry.mean_x, parts[k].y1 * cell_geometry.mean_y,
                            parts[k].x2 * cell_geometry.mean_x, parts[k].y2 * cell_geometry.mean_y);
            const bool whole = part.x1 == 0 && part.y1 == 0 && part.x2 == cell_geometry.width &&
                               part.y2 == cell_geometry.height;
            drawn = cell_geometry.ForEachTile(PatternCell::e_centre_out, part, m_cancel,
                                              [&](const Common::Matrix2D& tile, const Rect& clip) {
                                                  if (!MayDrawTile()) {
                                                      skipped = true;
                                                      return;
                                                  }
                                                  DrawTile(*nested, *mp_reader, gs, fill, target,
                                                           bytes_per_pixel, tile, clip, m_cancel,
                                                           whole ? nullptr : &part);
                                              });
        }
        if (averaged)
            cell_geometry.AveragePixels(drawn_pixels.data(), drawn_stride,
                                        static_cast<int>(bytes_per_pixel), image.RowPtr(0), stride);
        if (nested->m_nesting_reported) NoteTooDeep();
        if (kept && drawn)
            shared->Add(std::move(key), kept, bytes, nested->m_nesting_reported || skipped);
        return drawn;
    }

    int tiles = 0;
    bool done = false;
    for (double j = range.j0; j < range.j1 && !done; ++j) {
        for (double i = range.i0; i < range.i1; ++i) {
            if (++tiles > Limits::kMaxPatternTiles || Raster::IsCancelled(m_cancel) ||
                !MayDrawTile()) {
                done = true;
                break;
            }
            const Common::Matrix2D tile_matrix =
                Common::Matrix2D(1, 0, 0, 1, -origin_x, -origin_y) *
                (t.p * Common::Matrix2D(1, 0, 0, 1, i * t.xstep, j * t.ystep));
            DrawTile(*nested, *mp_reader, gs, fill, image, bytes_per_pixel, tile_matrix, t.bbox,
                     m_cancel, nullptr);
        }
    }
    if (nested->m_nesting_reported) NoteTooDeep();
    return true;
}

bool RenderPage::DrawTileThrough(Element& e, bool fill, const Common::Matrix2D& device,
                                 const Rect& box, ScanlineRasterizer& ras)
{
    if (m_pattern_chain.empty() || m_overprint || !PaintsAsDrawn(m_state)) return false;
    GState* gs = e.GetGState();
    if (!gs || !mp_reader) return false;
    const PatternColor pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
    if (!IsTiling(pattern)) return false;
    Tiling t;
    if (!t.SetUp(pattern, *mp_reader, gs, fill, device, m_buffer) || !(t.xstep > 0) ||
        !(t.ystep > 0) || !(t.bbox.x2 > t.bbox.x1) || !(t.bbox.y2 > t.bbox.y1))
        return false;
    ClipRect overlap;
    if (!ClipRect::IntersectRect(overlap, ClipRect(box.x1, box.y1, box.x2, box.y2),
                                 ClipRect(0, 0, m_buffer.GetWidth(), m_buffer.GetHeight())))
        return false;
    overlap.Normalize();
    TileRange range;
    double i = 0;
    double j = 0;
    if (!range.SetUp(t, overlap) ||
        MeetingCells(t.bbox.x1, t.bbox.x2, t.xstep, range.rx1, range.rx2, i) != 1 ||
        MeetingCells(t.bbox.y1, t.bbox.y2, t.ystep, range.ry1, range.ry2, j) != 1)
        return false;
    if (!MayDrawPattern(pattern.GetSDFObj()) || !MayDrawTile()) return true;

    // The tile is drawn by a nested context into the buffer this one paints, through this
    // context's clip and the path; the nested context adds the tile's BBox.
    const OwnClipLevel clip(*this);
    if (!m_clip.ClipToRasterizer(ras)) return true;

    PatternCells own_cells;
    PatternCells* shared = SharedPatternCells();
    const std::unique_ptr<RenderPage> nested =
        MakePatternContext(pattern.GetSDFObj(), m_anti_alias, shared, own_cells, t.p, t.bbox);
    nested->m_cell_room_width = m_cell_room_width;
    nested->m_cell_room_height = m_cell_room_height;
    const Common::Matrix2D tile = t.p * Common::Matrix2D(1, 0, 0, 1, i * t.xstep, j * t.ystep);
    const Raster::RenderingBuffer& target = m_buffer;
    const int bytes_per_pixel = static_cast<int>(m_state.m_bytes_per_pixel);
    nested->SetElementReader(mp_reader);
    mp_reader->PatternBegin(gs, fill, true);
    const ReaderLevel level{mp_reader};
    if (nested->BeginPage(0, target.RowPtr(0), static_cast<int>(target.GetWidth()),
                          static_cast<int>(target.GetHeight()), target.GetStride(), bytes_per_pixel,
                          bytes_per_pixel, tile, t.bbox, nullptr, m_cancel, nullptr) &&
        nested->m_clip.IntersectRect(m_clip.GetClipRect(), nested->m_rasterizer)) {
        Raster::ScanlineStorage* shape = m_clip.GetTopShape();
        if (!shape || nested->m_clip.IntersectShape(*shape)) {
            FormSet forms;
            try {
                nested->DrawElements(forms, tile, true);
            } catch (const Common::Exception&) {
                // Errors inside the pattern are dropped, as in its cells.
            }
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
    if (DrawTileThrough(e, fill, device, box, ras)) return;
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
        // The cell positions the fill reads: the extent of its box in cell pixels.
        const auto extent = [&](double dx, double dy) {
            const double length =
                std::fabs(dx * (box.x2 - box.x1)) + std::fabs(dy * (box.y2 - box.y1));
            return length < 65536 ? static_cast<unsigned>(length) + 2 : 65536u;
        };
        tiles.KeepIndices(extent(to_cell.m_a, to_cell.m_c), extent(to_cell.m_b, to_cell.m_d));
        Raster::SpanInterpolator interpolator(to_cell);
        Raster::TileResampleSpan span(tiles, interpolator, true, static_cast<int>(channels));
        Raster::DispatchSpansClipped(*this, &ras, span, Raster::NoOverprintSetup{});
    } else {
        // The image lies over the device pixels from the image matrix's translation on.
        Raster::BufferColorSpan span(image, -static_cast<int>(image_matrix.m_h),
                                     -static_cast<int>(image_matrix.m_v), channels,
                                     bytes_per_pixel);
        Raster::DispatchSpansClipped(*this, &ras, span, Raster::NoOverprintSetup{});
    }
}

}  // namespace PDF
}  // namespace mvn

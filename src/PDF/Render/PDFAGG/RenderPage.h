#pragma once
// mvn::PDF::RenderPage: the render context of the built-in rasterizer. One context draws one
// stream of content elements into one pixel buffer through the scanline engine: it extends the
// engine's fill context (rasterizer, clip stack, compositing state, renderers) with the page
// loop that reads elements from a content reader and dispatches them, path filling, stroking
// and clipping with pixel alignment, the copy of its internal buffer into the caller's buffer,
// and every render setting.
//
// Drawing modes of DrawPage: 2 draws into the internal buffer (premultiplied BGRA or CMYKA,
// zero-filled) and copies it into the caller's buffer afterwards; 1 draws straight into the
// caller's buffer; 0 serves nested contexts. The internal buffer and the output description are
// guarded by the buffer mutex, so that another thread (a viewer) can lock the output while a
// copy could be under way; a thread about to wait for the mutex raises the abort-copy byte, and
// a running copy stops at its next row.
//
// Errors: an element that fails is reported through the error callback as "Error: " and the
// message, and the loop goes on; nested content levels (forms) are left on every way out.
// Nested content (forms, groups, soft masks, patterns, Type 3 glyphs) is bounded by
// Limits::kMaxContentNesting; saved levels of one content stream by Limits::kMaxGStateDepth.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Common/LargeAllocator.h"
#include "Common/Limits.h"
#include "Common/Matrix2D.h"
#include "PDF/Annots/Annot.h"
#include "PDF/Point.h"
#include "PDF/Rect.h"
#include "PDF/Render/FillContext.h"
#include "PDF/Render/PDFAGG/GlyphCache.h"
#include "PDF/Render/PDFAGG/GlyphPathElement.h"
#include "PDF/Render/PDFAGG/ImageCache.h"
#include "PDF/Render/PDFAGG/ImageSamples.h"
#include "PDF/Render/PDFAGG/NestedContent.h"
#include "PDF/Render/PDFAGG/PatternCells.h"
#include "PDF/Render/PathPipeline.h"
#include "PDF/Render/RenderingBuffer.h"
#include "PDF/Render/ScanlineStorage.h"
#include "PDF/Shading/GouraudMesh.h"

namespace mvn {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}

namespace PDF {

class ColorSpace;
class Element;
class GState;
class IPDFElementReader;
class Shading;
struct ShadingPaint;
class SoftMask;

class RenderPage : public Raster::FillContext {
public:
    // Receives per-element errors: a message and the user data given with the callback.
    using ErrorReportProc = void (*)(const char* message, void* data);

    // Alignment result kinds of AlignPath.
    enum AlignResult { e_align_rect = 1, e_align_polygons = 2, e_align_path = 3 };
    // Alignment kinds.
    enum AlignKind { e_align_fill = 0, e_align_stroke = 1, e_align_clip = 2 };

    // Forms on the path from the page down to the element being drawn; a form met again is
    // not drawn.
    using FormSet = std::vector<SDF::Obj*>;

    // A device path: segment codes (move, line, cubic, close) and device points as pairs of
    // doubles, with their bounding box and the number of subpaths.
    struct DevicePath {
        std::vector<std::uint8_t> ops;
        std::vector<double> coords;
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        int subpaths = 0;
    };

    RenderPage();
    ~RenderPage();
    RenderPage(const RenderPage&) = delete;
    RenderPage& operator=(const RenderPage&) = delete;

    // ---- Settings ----
    void SetErrorReportProc(ErrorReportProc proc, void* data)
    {
        m_error_proc = proc;
        m_error_data = data;
    }
    void SetAuxFlag(bool flag) { m_aux_flag = flag; }
    void SetElementReader(IPDFElementReader* reader) { mp_reader = reader; }
    // The record of the page's Type 3 glyph procedures to keep (the rasterizer's, which starts
    // it afresh for every page); by default the context keeps its own.
    void SetType3Procedures(Type3Procedures* procedures) { mp_type3 = procedures; }
    // Coverage gamma of the rasterizer for a gamma of at least 1e-8; smaller values change
    // nothing.
    void SetGamma(double gamma);
    // Overprint simulation on or off; with clear_cache, caching on and a change of the value,
    // the image cache is emptied first.
    void SetOverprint(bool overprint, bool clear_cache);
    // Off empties the caches; on sets the cache budget.
    void SetCaching(bool caching);
    // Empties the caches and gives back the memory of the scratch buffers and of the internal
    // buffer.
    void ClearCaches();
    // Gives back the memory of the internal buffer (a page's worth) once its pixels are in the
    // output; the next page makes it again. The output then no longer counts as drawn here, so
    // no later call copies from the released buffer.
    void ReleaseInternalBuffer();

    // The constant alpha of the next fill (truncated to a byte; 255 for 1 and above or NaN),
    // whether the fill's colours already carry it (kind 1) or the composite applies it (kind
    // 0), and the alpha-is-shape flag, kept only while a group shape plane exists.
    void SetAlpha(int kind, bool alpha_is_shape, double alpha);

    // The output buffer lock (a viewer reading the output takes it).
    void LockBuffer() { m_buffer_mutex.lock(); }
    void UnlockBuffer() { m_buffer_mutex.unlock(); }

    // Saves the compositing state for a scope (nothing with null); Release restores it early.
    class StateGuard {
    public:
        explicit StateGuard(RenderState* state) : mp_state(state)
        {
            if (mp_state) mp_state->Push();
        }
        ~StateGuard() { Release(); }
        StateGuard(const StateGuard&) = delete;
        StateGuard& operator=(const StateGuard&) = delete;
        void Release()
        {
            if (mp_state) mp_state->Pop();
            mp_state = nullptr;
        }

    private:
        RenderState* mp_state;
    };

    // Maps the rectangle by the matrix: the four corners (x1, y1), (x2, y1), (x2, y2), (x1, y2)
    // are kept in m_corners, and the rectangle becomes their bounding box.
    void TransformRect(const Common::Matrix2D& m, Rect& r);
    // Whether the four corners of the last TransformRect form an axis-parallel rectangle.
    bool CornersAreAxisParallel() const;

    // ---- The page loop ----
    // Draws the elements of `reader` into the buffer (see the modes above). `clip` is in page
    // space; `bands` (device pixels, may be null) limits drawing to the bands along the four
    // edges; `pixel_clip` (x1, y1, x2, y2, may be null) limits it to a pixel rectangle; `reuse`
    // copies the last page's internal buffer again instead of drawing when nothing changed.
    void DrawPage(std::uint8_t* buffer, int width, int height, int stride, int channels,
                  int internal_kind, int mode, bool demultiply, IPDFElementReader* reader,
                  const Common::Matrix2D& device, const Rect& clip, const Rect* bands,
                  const std::atomic<std::uint8_t>* cancel, const std::int32_t* pixel_clip,
                  bool reuse);
    // Sets up the buffer, the compositing state, the renderers and the page clip; false when
    // nothing is visible.
    bool BeginPage(int mode, std::uint8_t* buffer, int width, int height, int stride, int channels,
                   int internal_kind, const Common::Matrix2D& device, const Rect& clip,
                   const Rect* bands, const std::atomic<std::uint8_t>* cancel,
                   const std::int32_t* pixel_clip);
    // Draws every element the reader gives until its end or the cancel byte.
    void DrawElements(FormSet& forms, const Common::Matrix2D& device, bool cull);
    void DrawElement(FormSet& forms, Element& e, const Common::Matrix2D& device, bool cull);
    // The element to draw after culling by its device box (m_element_box), or null to skip it;
    // an invisible clip path makes the loop read past the rest of its q level.
    Element* SkipInvisible(Element* e, int& type);

    // The border of an annotation without appearance, stroked into the buffer.
    void DrawBorder(const Rect& rect, std::uint8_t* buffer, int width, int height, int stride,
                    const Common::Matrix2D& device, const Common::ColorValue& color,
                    const Annot::BorderStyle& style, bool align);
    // A rectangle filled with Multiply into the buffer (field highlight).
    void FillRect(const Rect& rect, std::uint8_t* buffer, int width, int height, int stride,
                  const Common::Matrix2D& device, const Common::ColorValue& color);

    // ---- Paths ----
    // Fills, strokes and clips a path element as its flags ask; with clip_only only the clip.
    void DrawPath(const Common::Matrix2D& device, Element& e, bool align, bool clip_only);
    // The path into the rasterizer as a fill area (aligned when allowed and possible).
    void AddFillPath(Element& e, Raster::ScanlineRasterizer& ras, bool align, bool& aligned);
    // The stroke outline (dashed as the graphics state says) into the rasterizer.
    void AddStrokePath(Element& e, Raster::ScanlineRasterizer& ras, bool align, bool& aligned,
                       double device_expansion);
    // Intersects the clip stack with the path.
    void ClipPath(Element& e, Raster::ScanlineRasterizer& ras, bool align, bool& aligned,
                  bool fill_aligned);
    // Maps the element's path by the path transform into m_dev_path, its points on the grid of
    // Raster::OnPixelGrid; false when no point was produced or a point is far on the device
    // (Common::kFarCoordinate). With lone_moves every move-to is kept.
    bool TransformPath(Element& e, bool lone_moves);
    // Snaps thin device geometry to the pixel grid; true when anything was aligned.
    bool AlignPath(DevicePath& path, int kind, bool thin_line, int& result, double& width);
    // Snaps the corners of a quadrilateral (in order around it) to whole pixels, deciding on
    // the corners taken to the grid of Raster::OnPixelGrid; true when both axes were snapped.
    // A result that collapses gives back the input and false.
    static bool IsRectangle(Point& p0, Point& p1, Point& p2, Point& p3);

    // Whether a path is stroked with the fill-and-stroke knockout: the stroke replaces the
    // fill under it instead of compositing over it.
    static bool NeedsFillStrokeKnockout(Element& e);

    // ---- Output ----
    // Copies the internal buffer into the output buffer when it holds something not copied.
    bool CopyToOutput(bool priority, bool composite, bool demultiply, bool force);
    // Converts an internal buffer into an output buffer; false for an unusable pair. With
    // colorant planes (of the internal buffer's size) their colorants are composed into every
    // pixel on the way.
    // With `deferred`, each output row is first filled with its backdrop, and whole huge pages
    // of `spent` (the internal buffer) go back behind the copy.
    struct DeferredOutput {
        const std::uint8_t* pixel;
        int bytes;
        Common::ZeroedPageBytes* spent;
    };
    static bool ConvertBuffer(const std::uint8_t* internal, std::uint8_t* output, int output_stride,
                              int output_width, int output_height, int output_channels,
                              int backdrop, const std::uint8_t* background, int internal_width,
                              int internal_height, int internal_kind, bool composite,
                              bool demultiply, int origin_x, int origin_y,
                              const std::atomic<std::uint8_t>* abort,
                              const std::atomic<std::uint8_t>* cancel,
                              ColorantTable* planes = nullptr,
                              const DeferredOutput* deferred = nullptr);
    // Un-premultiplies the output buffer (direct drawing with the demultiply flag).
    void DemultiplyOutput();
    // The caller's output buffer (`buffer`, its geometry) is left unwritten until the page is
    // drawn: it is to hold the backdrop pixel (`bytes` long; row padding 0). The copy of the
    // internal buffer fills each row just before compositing into it and gives the internal
    // buffer's memory back behind it (it is not read again), so that a page is held about once
    // instead of twice; drawing straight into the output fills it whole first. A page that
    // copies nothing (cancelled, outside its area) leaves the backdrop. Done once per request.
    // With `pack` (a PackedPixels value other than e_pack_none) a four-byte output whose
    // backdrop is opaque may instead be written by the copy as the packed pixels of that
    // format, rows (width x bytes, rounded up to 4) apart; OutputPacked tells whether it was.
    // The caller draws nothing more into the output in four-byte pixels after the page.
    enum PackedPixels { e_pack_none = 0, e_pack_rgb, e_pack_bgr, e_pack_gray };
    void DeferBackdrop(std::uint8_t* buffer, int width, int height, int stride,
                       const std::uint8_t* pixel, int bytes, int pack = e_pack_none);
    bool OutputPacked() const { return m_output_packed; }
    // Writes the deferred backdrop over the whole output, when it is still pending.
    void FillDeferredBackdrop();
    // The deferred copy into packed pixels (DeferBackdrop with `pack`).
    void CopyPacked();
    // The backdrop kind of the output copy: 0 white, 1 background colour, 2 checkerboard.
    int GetBackdropKind() const;

    // ---- Shadings and patterns ----
    // The sh operator: the shading over the whole clip, with the fill alpha and blend mode.
    void DrawShadingElement(Element& e, const Common::Matrix2D& device);
    // Paints a shading with the shading-to-device matrix m: over the whole current clip with
    // fill_whole_clip, else inside the path held in `ras` (the context's own when null).
    // `background` (a device colour, or null) paints where the shading defines no colour.
    void DrawShading(const Raster::DeviceColor* background, GState* gs, const Shading& shading,
                     const Common::Matrix2D& m, bool fill_whole_clip, bool overprint,
                     const ColorSpace& cs, Raster::ScanlineRasterizer* ras);
    // Paints the path rasterized in `ras` with the element's fill (or stroke) pattern.
    void FillWithPattern(Element& e, bool fill, const Common::Matrix2D& device,
                         Raster::ScanlineRasterizer& ras);
    // Draws the image of the element's tiling pattern for a path whose device box is `box`:
    // one cell to repeat (repeat 1, the image matrix maps cell pixels to device pixels, the
    // steps are the cell period), or every tile over the device pixels the path can show inside
    // the clip, in an image over those pixels (repeat 0, the image matrix is the translation by
    // whole pixels from the image to the device). Only what the path can show is drawn of
    // either, unless the cell is kept for other fills. False when nothing is to be painted.
    bool FillTilingPattern(Element& e, bool fill, Raster::RenderingBuffer& image,
                           const Common::Matrix2D& device, const Rect& box,
                           Common::Matrix2D& image_matrix, std::uint8_t& repeat, double& step_x,
                           double& step_y);
    // How far the outline of a patch of size s (device pixels) is pushed outward.
    static double PatchDilation(double s);
    // Two device points at most `distance` apart.
    static bool IsShortEdge(const Point& a, const Point& b, double distance);

    std::vector<int> m_saved_gamma;            // the page gamma while a shading draws
    Raster::ScanlineRasterizer m_shading_ras;  // the BBox outline of a shading
    std::vector<Shd::GouraudMesh> m_meshes;    // the patch meshes of the shading drawn
    std::vector<Point> m_mesh_points;          // device points of a mesh's vertices
    std::vector<Point> m_mesh_drawn;           // the points drawn (dilated outline)
    std::vector<Raster::DeviceColor> m_mesh_colors;
    std::vector<Point> m_mesh_normals;          // outward unit normals of outline edges
    std::vector<std::uint8_t> m_mesh_outline;   // marks the vertices on a patch outline
    std::vector<std::uint8_t> m_pattern_image;  // the image of the last tiling pattern
    std::vector<SDF::Obj*> m_pattern_chain;     // tiling patterns being drawn, outermost first
    // The pixels a pattern's cell must fit in to be drawn once and repeated: the buffer's
    // (zero), or in a context drawing the tiles of a step larger than the page into an image
    // over the part a fill shows, the page's, so that the patterns in those tiles are drawn
    // as over the whole page, however little of it the fill shows.
    double m_cell_room_width = 0;
    double m_cell_room_height = 0;
    // In a context drawing the tiles of a pattern whose BBox is under half a device pixel
    // across x (or y), the tiles are clipped across that axis as they lie (BeginPage).
    bool m_thin_tile_x = false;
    bool m_thin_tile_y = false;
    // The cells kept for the fills made in the pattern this context draws, by the fill that
    // drew the first pattern (null outside pattern contexts), and the way from that fill's
    // content level down to the current level.
    using PatternCells = PatternCellCache<std::vector<std::uint8_t>>;
    PatternCells* mp_pattern_cells = nullptr;
    PatternRoute m_route;
    // The kept cell the last pattern fill paints (the cache may let it go meanwhile).
    std::shared_ptr<std::vector<std::uint8_t>> m_pattern_in_use;
    // Bytes of the pattern images (cells and whole-buffer images) made for the current page,
    // over every context drawing a part of it: the memory nested patterns cost.
    std::uint64_t GetPatternImageBytes() const { return *mp_pattern_bytes; }
    Common::Matrix2D m_device;  // the device matrix of the path being drawn

    // ---- Transparency groups and soft masks ----
    // Stores the soft mask of the element about to be drawn (null: none) and clears the
    // compositing state's mask; true when there is one.
    bool SetSoftMask(const SoftMask* mask);
    // Builds the stored soft mask over the part of the buffer the element can touch (its device
    // box, else the clip rectangle) and hands it to the compositing state; false when that area
    // is empty: the element then paints nothing and only clips.
    bool ApplySoftMask(Element& e, const Common::Matrix2D& device);
    // SetSoftMask with the element's soft mask, then ApplySoftMask when there is one; false
    // when the element must not paint.
    bool PrepareSoftMask(Element& e, const Common::Matrix2D& device);
    // Draws a form that is a transparency group into a buffer of its own over the current clip
    // rectangle and composites the result with the blend mode, fill alpha and soft mask of the
    // graphics state that invoked it. bytes_per_pixel: 4 (BGRA) or 5 (CMYKA).
    // `forms` holds the forms being drawn (the group's own included).
    void DrawTransparencyGroup(FormSet& forms, Element& e, bool isolated, bool knockout,
                               int bytes_per_pixel, const Common::Matrix2D& device);
    // The group's elements (the reader's current form element) into `buffer` (width x height
    // pixels of the compositing state's layout) with the matrix; with a knockout buffer the
    // results go there, with an alpha plane the union of the alphas painted.
    void DrawGroupContent(FormSet& forms, Raster::RenderingBuffer& buffer, int width, int height,
                          const Common::Matrix2D& device, std::uint8_t* knockout,
                          std::uint8_t* alpha_plane);

    const SoftMask* mp_soft_mask = nullptr;     // soft mask of the element being drawn
    Rect m_soft_mask_rect;                      // its device rectangle
    std::vector<std::uint8_t> m_soft_mask_buf;  // one byte per pixel of that rectangle
    // Groups of the soft masks being drawn on the way from the page to this context; a mask met
    // again inside its own group counts as none.
    std::vector<SDF::Obj*> m_mask_groups;
    // Mask buffers outgrown during the page: kept until the next page, since saved compositing
    // states may still point into them.
    std::vector<std::vector<std::uint8_t>> m_retired_masks;

    // ---- Settings written by the rasterizer ----
    bool m_thin_line = false;       // snap thin geometry to the pixel grid
    bool m_min_line_width = true;   // strokes narrower than one pixel are drawn one pixel wide
    bool m_path_align = true;       // path alignment allowed at all
    bool m_image_smoothing = true;  // images drawn smaller than their samples are resampled
    bool m_caching = true;
    bool m_overprint = false;   // overprint simulation
    ColorantTable m_colorants;  // spot planes of the page under overprint simulation
    bool m_aux_flag = false;    // kept, never read
    bool m_page_transparent = false;
    std::uint8_t m_background[3] = {255, 255, 255};  // R, G, B
    int m_checker_x = 0;
    int m_checker_y = 0;
    std::int32_t m_cache_budget = 0;

    // ---- State of the current page ----
    ErrorReportProc m_error_proc = nullptr;
    void* m_error_data = nullptr;
    IPDFElementReader* mp_reader = nullptr;
    bool m_band_mode = false;
    Rect m_bands;
    Rect m_element_box;
    Point m_corners[4];
    std::uint8_t* mp_output = nullptr;
    int m_out_width = 0;
    int m_out_height = 0;
    int m_out_stride = 0;
    int m_out_channels = 4;
    Common::ZeroedPageBytes m_internal;
    // The backdrop deferred by DeferBackdrop (m_deferred_bytes 0: none pending).
    std::uint8_t* mp_deferred = nullptr;
    int m_deferred_width = 0;
    int m_deferred_height = 0;
    int m_deferred_stride = 0;
    int m_deferred_bytes = 0;
    std::uint8_t m_deferred_pixel[5] = {};
    int m_deferred_pack = e_pack_none;
    bool m_output_packed = false;
    int m_in_width = 0;
    int m_in_height = 0;
    int m_in_stride = 0;
    int m_in_kind = 4;
    std::atomic<std::uint8_t> m_copied{1};
    std::atomic<std::uint8_t> m_dirty{0};
    std::atomic<std::uint8_t> m_abort_copy{0};
    std::mutex m_buffer_mutex;

    // Content levels nested in the current page and the saved levels of the clip stack that
    // were counted instead of pushed.
    int m_nesting = 0;
    int m_unpushed_levels = 0;
    bool m_nesting_reported = false;
    // The page's count of pattern image bytes (GetPatternImageBytes): this context's own, or
    // that of the context it draws a pattern for.
    std::uint64_t m_pattern_bytes = 0;
    std::uint64_t* mp_pattern_bytes = &m_pattern_bytes;
    // The page's count of pattern tiles drawn inside other patterns' tiles, kept the same way.
    std::uint64_t m_pattern_tiles = 0;
    std::uint64_t* mp_pattern_tiles = &m_pattern_tiles;

    // Path drawing.
    Common::Matrix2D m_path_matrix;
    DevicePath m_dev_path;
    std::vector<double> m_aligned;  // a copy of the device points before alignment
    bool m_glyph_outline = false;   // the path drawn is a glyph outline (never widened)
    std::vector<double> m_dashes;
    Raster::PathPipeline m_pipeline;
    Raster::ScanlineRasterizer m_clip_ras;
    Raster::ScanlineRasterizer m_knock_fill;
    Raster::ScanlineRasterizer m_knock_stroke;
    Raster::ScanlineStorage m_knock_fill_shape;
    Raster::ScanlineStorage m_knock_stroke_shape;
    Raster::ScanlineStorage m_knock_result;

    // Text: the glyph drawn, its outline in user space, the outlines collected for the text
    // clip of the current text object, and the outline cache.
    GlyphPathElement m_glyph_element;
    std::vector<std::uint8_t> m_glyph_ops;
    std::vector<double> m_glyph_points;
    std::vector<std::uint8_t> m_text_clip_ops;
    std::vector<double> m_text_clip_points;
    GlyphCache m_glyph_cache;
    // The Type 3 glyph procedures of the page: this context's own, or those of the context or
    // rasterizer it draws a part of the page for.
    Type3Procedures m_own_type3;
    Type3Procedures* mp_type3 = &m_own_type3;

    // ---- Images (RenderImage.cpp, ImageSamples.cpp) ----
    // Draws an image or inline-image element: a stencil mask in the fill colour, or sampled
    // image with its own SMask, Mask or colour key. With soft_mask_hides_all an image without
    // a mask of its own draws nothing (the graphics state's soft mask hides everything).
    void RenderImage(Element& e, const Common::Matrix2D& device, bool soft_mask_hides_all);
    // Reads n bytes in chunks of at most 4,096 until a chunk comes back short, the rest 0;
    // returns at once when the cancel byte is set. flush: the filter is flushed afterwards.
    // True when the data ended before the n bytes.
    bool ReadImageSamples(Filters::Filter& filter, std::uint8_t* dest, std::size_t n, bool flush);
    // Reads rows x row_bytes bytes a row at a time; after a read that gives nothing the rest
    // is 255 (all bits set). True when the data ended before them.
    bool ReadImageRows(Filters::Filter& filter, std::int64_t rows, std::size_t row_bytes,
                       std::uint8_t* dest, bool flush);
    // One byte per sample (the filter is replaced by a normalizer for depths other than 8),
    // then the Decode array and, with invert, 255 - v. True when the data ended before them.
    bool ReadGraySamples(SDF::Obj* decode, std::unique_ptr<Filters::Filter>& filter,
                         std::uint8_t* dest, std::int64_t samples_per_row, std::size_t n,
                         int bits_per_component, bool invert, bool flush);
    // Reads w x h one-bit samples (rows padded to whole bytes, missing data read as set bits,
    // as ReadImageRows does) and writes one byte per block of r.x x r.y samples: the mean of
    // the block's levels, a set bit counting as level_set and a clear one as level_clear, the
    // blocks of the last column and row holding the samples that remain. `dest` holds
    // ceil(w / r.x) x ceil(h / r.y) bytes; returns at once when the cancel byte is set.
    void ReadReducedBits(Filters::Filter& filter, std::int64_t w, std::int64_t h,
                         const MaskReduction& r, std::uint8_t level_set, std::uint8_t level_clear,
                         std::uint8_t* dest);
    // Masks drawn much smaller than their samples are read reduced (see ChooseMaskReduction;
    // settable so that tests can draw the full samples).
    bool m_reduce_masks = true;
    // The samples of an image (or mask) are held whole when they take at most this many bytes
    // with a quarter to spare, as many as the cache keeps; larger ones are read and drawn in
    // bands of their rows (settable so that tests can draw images in bands).
    std::size_t m_image_buffer_cap = ImageCache::kDefaultBudget;
    ImageCache m_image_cache;
    std::uint64_t m_images_decoded = 0;  // sample decodes begun (cache hits decode nothing)
    // Decoded samples: every byte is written by the read that fills them.
    Common::UnfilledPageBytes m_image_samples;
    Common::UnfilledPageBytes m_mask_samples;
    std::vector<std::uint8_t> m_coverage;

private:
    // A clip level of its own for the scope of content drawn in a graphics state saved before
    // it and restored after it (a form, a glyph procedure, a tile drawn through the path that
    // it fills): however the content ends, the clip returns to its state at the start (every
    // level opened since is popped, so a clip the content sets outside a q/Q of its own ends
    // with it) and the saved levels that were counted instead of pushed are as they were.
    class OwnClipLevel {
    public:
        explicit OwnClipLevel(RenderPage& page);
        ~OwnClipLevel();
        OwnClipLevel(const OwnClipLevel&) = delete;
        OwnClipLevel& operator=(const OwnClipLevel&) = delete;

    private:
        RenderPage& m_page;
        unsigned m_levels;
        int m_unpushed;
    };

    // Reports "Error: " and the message through the callback.
    void ReportError(const char* message);
    void ReportPlain(const char* message);
    // Takes the buffer mutex, raising the abort-copy byte while waiting.
    std::unique_lock<std::mutex> LockWithPriority();
    // Set-up of DrawBorder and FillRect: the buffer drawn into directly, Normal blending, no
    // reader, bands or cancel byte, the whole buffer as the clip.
    void BeginDirect(std::uint8_t* buffer, int width, int height, int stride);
    // Points the compositing state and renderers at the given buffer (modes 0 and 1).
    void AttachDirect(std::uint8_t* buffer, int width, int height, int stride, int kind);
    // The form element: recursion guard, BBox clip, then the form's elements. A form that can
    // show nothing (`visible` false: culled by its box; or an empty BBox clip) is only read
    // through for what it leaves to this level.
    void DrawForm(FormSet& forms, Element& e, const Common::Matrix2D& device, bool visible);
    // ReadFormThrough for the reader's current form, within the nesting bound.
    void ReadThrough(FormSet& forms);
    // Whether one more content level may open below this one; at the bound the levels past it
    // are reported as left out (once a page).
    bool MayNest();
    void NoteTooDeep();
    // A context for content drawn apart one level down (a pattern's tiles, a soft mask's group):
    // this context's drawing settings, caching off, and the page's nesting report and pattern
    // counts.
    std::unique_ptr<RenderPage> MakeNestedContext() const;
    // Whether one more pattern tile may be drawn: always on the page's own level, inside another
    // pattern's tile within the page's bound (Limits::kMaxNestedTiles); past it the tiles are
    // reported as left out, as levels past the nesting bound are.
    bool MayDrawTile();
    // The elements of a text object up to its end: glyphs by render mode, the text clip at the
    // end; with cull, glyphs only filled are skipped outside the clip and bands.
    void DrawTextBlock(const Common::Matrix2D& device, bool cull);
    // One text element; clip_block turns on at the first glyphs in a clipping mode.
    void DrawTextElement(Element& e, const Common::Matrix2D& device, bool cull, bool& clip_block);
    // The glyph procedures of a Type 3 text element, one nested level per character.
    void DrawType3Glyphs(Element& e, const Common::Matrix2D& device);
    // Clips by the quadrilateral of m_corners (a path through the four corners); false when
    // the clip became empty.
    bool ClipToCorners();
    // Adds the aligned device polygons of m_dev_path / m_aligned to the rasterizer.
    void AddDevicePolygons(Raster::ScanlineRasterizer& ras);
    // The device path through the path source with the identity transform.
    void AddDevicePath(Raster::ScanlineRasterizer& ras);
    // Paints the rasterized path with the fill (or stroke) colour of the element.
    void PaintPath(Element& e, Raster::ScanlineRasterizer& ras, bool stroke);
    bool AlignStrokeSegments(DevicePath& path, double& width);
    // The result kind of the path's subpaths; 0 when nothing was aligned.
    int AlignRectangles(DevicePath& path, int kind, bool thin_line);
    // One subpath: ops [op_begin, op_end), points from coordinate pt_begin on.
    int AlignSubpath(DevicePath& path, std::size_t op_begin, std::size_t op_end,
                     std::size_t pt_begin, int kind, bool thin_line, bool single);
    // A tiling pattern as the paint of the path rasterized in `ras`.
    void FillTilingPatternPath(Element& e, bool fill, const Common::Matrix2D& device,
                               Raster::ScanlineRasterizer& ras);
    // A tiling pattern inside another pattern's content, one of whose tiles covers the path's
    // device box `box`, painted with an opaque, normal-blended fill without soft mask, group
    // planes or overprint simulation: the tile is drawn straight into the buffer this context
    // paints, through its clip and the path in `ras`, instead of into an image of its own (the
    // buffer already keeps the drawing apart from the page). A chain of such patterns then
    // draws into one buffer however deep it goes. False when the pattern is to be painted
    // from an image.
    bool DrawTileThrough(Element& e, bool fill, const Common::Matrix2D& device, const Rect& box,
                         Raster::ScanlineRasterizer& ras);
    // Whether the pattern may be drawn here: it is not being drawn already (it would paint
    // nothing there) and one more content level fits in the nesting bound.
    bool MayDrawPattern(SDF::Obj* pattern);
    // The cache of cells for a fill made here: the one shared by the fills in a pattern's
    // content and the forms it draws, or null.
    PatternCells* SharedPatternCells() const;
    // The nested context that draws the pattern's tiles, keeping cells in `shared` (the cache
    // of SharedPatternCells), or in `own` when that is null; `tile` maps the pattern's `bbox`
    // as it maps every tile's, but for the translation.
    std::unique_ptr<RenderPage> MakePatternContext(SDF::Obj* pattern, bool anti_alias,
                                                   PatternCells* shared, PatternCells& own,
                                                   const Common::Matrix2D& tile, const Rect& bbox);
    // The mesh types of DrawShading: triangles drawn one by one with interpolated colours.
    void DrawMeshShading(const Shading& shading, const Common::Matrix2D& m, ShadingPaint& paint,
                         Raster::ScanlineRasterizer& ras);
    void DrawPatchMesh(const Shd::GouraudMesh& mesh, const ColorSpace& cs,
                       const Common::Matrix2D& m, ShadingPaint& paint,
                       Raster::ScanlineRasterizer& ras);
    void DrawMeshTriangle(int a, int b, int c, const std::vector<Point>& points,
                          ShadingPaint& paint, Raster::ScanlineRasterizer& ras);
};

}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::PDFDrawGDI: the drawer of the second rasterizer (GDIPlusRasterizer). It walks
// the content elements of a page onto the platform's 2-D graphics (Platform::Gdi::Graphics):
// paths (filled, stroked, clipping, with tiling patterns), text through glyph outlines (Type 3
// glyphs through their procedures), images (converted to bitmaps, with their soft masks,
// stencil masks and colour keys as alpha) and forms. By design it draws no shadings,
// transparency groups, soft masks of the graphics state or blend modes.
//
// Every element is drawn under the device matrix times the element's own CTM (inside tiling
// pattern cells, the cell's matrix instead of the device matrix), so an element skipped by
// culling never changes how the next ones are placed. A path the library would not draw where
// it runs (points beyond its range on the device, or slanted edges its arithmetic misplaces:
// Graphics::CanDrawExactly), or whose matrix it refuses, is drawn from the built-in rasterizer's
// outlines of it instead (RenderOutlines), as the built-in rasterizer draws it; so are the
// rectangles forms, pattern cells and images are clipped to, and strokes whose dash pattern has
// dashes of length 0 (the library joins the pieces of such a dash on a corner).
//
// Images are drawn from the bitmaps ImageBitmaps makes of them and keeps. Errors of single
// images are reported ("Error: " and the message) and drawing goes on; other errors reach the
// caller.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Rect.h"
#include "PDF/Render/PDFAGG/GlyphCache.h"
#include "PDF/Render/PDFAGG/GlyphPathElement.h"
#include "PDF/Render/PDFAGG/ImageBitmaps.h"
#include "PDF/Render/PDFAGG/NestedContent.h"
#include "PDF/Render/PDFAGG/PatternCells.h"
#include "Platform/Gdi/Path.h"

namespace mvn {
namespace Platform {
namespace Gdi {
class Bitmap;
class Graphics;
struct Pen;
}  // namespace Gdi
}  // namespace Platform
namespace SDF {
class Obj;
}  // namespace SDF

namespace PDF {

class Element;
class GState;
class IPDFElementReader;
namespace Raster {
class PathPipeline;
}

class PDFDrawGDI {
public:
    using ErrorReportProc = void (*)(const char* message, void* data);
    using Cancel = std::atomic<std::uint8_t>;

    PDFDrawGDI();
    ~PDFDrawGDI();
    PDFDrawGDI(const PDFDrawGDI&) = delete;
    PDFDrawGDI& operator=(const PDFDrawGDI&) = delete;

    void SetAntiAliasing(bool on) { m_anti_aliasing = on; }
    void SetThinLineMode(bool thin_line, bool min_line_width)
    {
        m_thin_line = thin_line;
        m_min_line_width = min_line_width;
    }
    void SetPathFlag(bool on) { m_path_flag = on; }
    void SetImageSmoothing(bool on) { m_image_smoothing = on; }
    // Off empties the bitmap cache.
    void SetCaching(bool on) { m_bitmaps.SetCaching(on); }
    void SetErrorReportProc(ErrorReportProc proc, void* data)
    {
        m_error_proc = proc;
        mp_error_data = data;
    }
    // The record of the page's Type 3 glyph procedures to keep (the rasterizer's, which starts
    // it afresh for every page); by default the drawer keeps its own.
    void SetType3Procedures(Type3Procedures* procedures) { mp_type3 = procedures; }

    // Draws the reader's elements into premultiplied BGRA pixels (`height` rows of `width`
    // pixels, `stride` bytes apart) through the device matrix, clipped to `clip` (page space).
    // Throws when the pixels cannot be drawn into (a side past Graphics::kMaxSide).
    void Render(int stride, int height, std::uint8_t* buffer, int width, IPDFElementReader& reader,
                const Common::Matrix2D& matrix, const Rect& clip, const Cancel* cancel);

    void ClearBitmapCache() { m_bitmaps.Clear(); }
    std::size_t GetCachedBitmapCount() const { return m_bitmaps.GetCount(); }
    std::size_t GetCachedBitmapBytes() const { return m_bitmaps.GetBytes(); }
    bool IsCached(SDF::Obj* image) const { return m_bitmaps.IsCached(image); }

    // A dash array (user units) as pen-width units for a line of `width`: taken in pairs, an
    // odd count ending on the first entry as a gap; a dash of length 0 stays 0 (the pen's caps
    // alone). Width 0 draws one device pixel wide, and its lengths are measured in that pixel
    // (`hairline`, the pixel's length in user units).
    static void ConvertDashes(const std::vector<double>& dashes, double phase, double width,
                              double hairline, std::vector<double>& out, double& offset);

private:
    using FormSet = std::vector<SDF::Obj*>;

    // Saves the graphics state and returns it, and the q levels, to their state at its making
    // however the drawing in between ends.
    class StateLevel {
    public:
        explicit StateLevel(PDFDrawGDI& draw);
        ~StateLevel();
        StateLevel(const StateLevel&) = delete;
        StateLevel& operator=(const StateLevel&) = delete;

    private:
        PDFDrawGDI& m_draw;
        std::size_t m_saved;
        int m_unsaved;
        int m_token;
    };

    void DrawContent(Platform::Gdi::Graphics& graphics, IPDFElementReader& reader,
                     const Common::Matrix2D& matrix, const Rect& clip);
    // False when the content stream's drawing ends here (a form that draws itself).
    void DrawElements(FormSet& forms, const Common::Matrix2D& base, bool top);
    bool DrawElement(FormSet& forms, Element& e, const Common::Matrix2D& base, bool top);
    // A form that can show nothing (`visible` false: culled by its box) is only read through
    // for what it leaves to this level.
    void DrawForm(FormSet& forms, Element& e, const Common::Matrix2D& base, bool visible,
                  bool& end);
    void RenderPath(Element& e, const Common::Matrix2D& base);
    // RenderPath for a path the library would not draw where it runs (far out on the device,
    // Graphics::CanDrawExactly) or whose matrix it refuses (one that maps the path onto a
    // line): its fill, stroke and clip outlines are those of the
    // built-in rasterizer's path pipeline (Raster::PathPipeline), which cuts far edges exactly
    // from the path's own units, on the device, cut once more at a box around the drawn area.
    void RenderOutlines(Element& e, const Common::Matrix2D& base, const Common::Matrix2D& matrix);
    // The stroke of RenderOutlines with `pen` (MakePen's): its outline filled with the stroke
    // colour or pattern. Also the stroke of a pen whose pattern has dashes of length 0.
    void StrokeOutline(Element& e, const Common::Matrix2D& base, const Common::Matrix2D& matrix,
                       const Platform::Gdi::Pen& pen);
    // The kinds of outline of RenderOutlines, into m_path (device pixels) under the fill rule,
    // and what came of it: an outline to draw, nothing of any area, or points that are not
    // finite on the device (which the built-in rasterizer refuses).
    enum class Outline { e_fill, e_clip, e_stroke };
    enum class Made { e_outline, e_nothing, e_not_finite };
    Made MakeOutline(Element& e, const Common::Matrix2D& matrix, Outline kind,
                     const Platform::Gdi::Pen* pen);
    // The same of the path data attached to the pipeline's source, under the fill rule given.
    Made TraceOutline(const Common::Matrix2D& matrix, Outline kind, bool winding,
                      const Platform::Gdi::Pen* pen);
    Raster::PathPipeline& Pipeline();
    void DrawTextBlock(const Common::Matrix2D& base, bool top);
    void DrawTextElement(Element& e, const Common::Matrix2D& base, bool& clip_block);
    void DrawType3Glyphs(Element& e, const Common::Matrix2D& base);
    void DrawImage(Element& e, const Common::Matrix2D& base);
    // The part of the unit square of an image placed by `placed` (the image's square to the
    // device) that the clip lets be seen, grown by the device pixels a drawing reads past those
    // it draws, within the square; false when no part of it can be seen.
    bool ShownPart(const Common::Matrix2D& placed, Rect& shown) const;
    using PatternCells = PatternCellCache<Platform::Gdi::Bitmap>;
    // Paints the clip with the element's fill (or stroke) tiling pattern, cell by cell, or from
    // one cell (PaintPatternCell) where its cells are of a pixel or too many to draw one by one.
    void FillWithPattern(Element& e, bool fill, const Common::Matrix2D& base);
    // The cache of cells for a fill made here: the one shared by the fills in a pattern's
    // content and the forms it draws, or null.
    PatternCells* SharedPatternCells() const;
    // Paints the clip with the pattern of `gs` (P: pattern space to device, BBox, absolute
    // steps) from one cell drawn into a bitmap at the device scale (PatternCell) and repeated,
    // taking the cell from `shared` when it holds it and keeping it there otherwise. False when
    // the pattern has no such cell or it would be larger than the surface drawn on.
    bool PaintPatternCell(GState& gs, bool fill, const Common::Matrix2D& p, const Rect& bbox,
                          double xstep, double ystep, PatternCells* shared);
    // Intersects the clip with the rectangle under the current transform (from the built-in
    // rasterizer's outline of it where the library would not draw it exactly).
    void ClipToRect(const Rect& r);
    // Intersects the clip with a box of whole device pixels around all that the element's
    // stroke with `pen` can paint under `matrix` (user space to the device): its points, grown
    // by the farthest the pen reaches from them and a margin, so that a pattern collected to
    // paint the stroke is drawn along the stroke only, not over the whole clip. The clip is
    // left as it is when the path cannot be read or placed.
    void ClipToStrokeReach(Element& e, const Common::Matrix2D& matrix,
                           const Platform::Gdi::Pen& pen);
    void SaveState();
    void RestoreState();
    bool Cancelled() const;
    void ReportError(const char* message);
    // Whether one more content level may open below this one; at the bound the levels past it
    // are reported as left out (once a page).
    bool MayNest();
    // Whether one more pattern cell may be drawn: always for a pattern filled on the page's own
    // level, inside another pattern's cell within the page's bound (Limits::kMaxNestedTiles);
    // past it the cells are reported as left out, as levels past the nesting bound are.
    bool MayDrawTile();
    // The path of the element's segments under its fill rule; throws "Corrupted path data.".
    void BuildPath(Element& e, bool clip_rule);
    // The pen of the element's stroke under the matrix (the user space to the device).
    void MakePen(Element& e, const Common::Matrix2D& matrix, Platform::Gdi::Pen& pen);

    Platform::Gdi::Graphics* mp_graphics = nullptr;
    IPDFElementReader* mp_reader = nullptr;
    Common::Matrix2D m_device;
    // The drawn area on the device, whole pixels: the page clip, or a pattern cell's bitmap.
    Rect m_device_clip;
    std::vector<int> m_saved;
    int m_unsaved = 0;  // q levels past the state depth bound, not saved
    int m_nesting = 0;
    bool m_nesting_reported = false;
    std::uint64_t m_pattern_tiles = 0;  // pattern cells drawn inside other patterns' cells
    // Tiling patterns being drawn, outermost first; the cells kept for the fills made in the
    // pattern drawn last, null when none, and the way from the content level of the fill that
    // keeps them down to the current level.
    std::vector<SDF::Obj*> m_pattern_chain;
    PatternCells* mp_pattern_cells = nullptr;
    PatternRoute m_route;
    // Whether the content of the pattern drawn last runs again for other tiles (of it or of
    // the patterns above), so that a cell drawn in it is worth keeping for them.
    bool m_content_repeats = false;
    Type3Procedures m_own_type3;
    Type3Procedures* mp_type3 = &m_own_type3;
    const Cancel* mp_cancel = nullptr;
    ErrorReportProc m_error_proc = nullptr;
    void* mp_error_data = nullptr;

    bool m_anti_aliasing = true;
    bool m_thin_line = false;
    bool m_min_line_width = true;
    bool m_path_flag = true;
    bool m_image_smoothing = true;

    ImageBitmaps m_bitmaps;

    Platform::Gdi::Path m_path;
    std::unique_ptr<Raster::PathPipeline> mp_pipeline;  // made at the first RenderOutlines
    std::vector<double> m_dashes;
    GlyphCache m_glyph_cache;
    GlyphPathElement m_glyph_element;
    std::vector<std::uint8_t> m_glyph_ops;
    std::vector<double> m_glyph_points;
    std::vector<std::uint8_t> m_text_clip_ops;
    std::vector<double> m_text_clip_points;
};

}  // namespace PDF
}  // namespace mvn

// Shadings drawn by the render context: the sh operator, shading patterns as fill and stroke
// paint, and the painted area of every shading (the whole clip or a path, the BBox outline);
// function-based, axial and radial shadings here, the mesh types in RenderMesh.cpp.

#include <cmath>

#include "Common/ColorValue.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/GradientSpan.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "PDF/Render/PDFAGG/ShadingColorCache.h"
#include "PDF/Render/PDFAGG/ShadingColorSource.h"
#include "PDF/Render/PDFAGG/ShadingConversion.h"
#include "PDF/Render/RadialSpan.h"
#include "PDF/Render/ShadingGeometry.h"
#include "PDF/Shading.h"

namespace mvn {
namespace PDF {

namespace {

using Raster::DeviceColor;
using Raster::ScanlineRasterizer;
using ColorCache = Raster::ShadingColorCache<ShadingConversion>;

// Coverage of 35 % or more counts as full inside shadings, so that neighbouring pieces of one
// shading (mesh triangles, the gradient's edge) leave no seams.
constexpr double kShadingGammaHigh = 0.35;

// Pops a clip level pushed for the drawing, however the drawing ends.
struct ClipLevelGuard {
    Raster::ClipStack& clip;
    ScanlineRasterizer& ras;
    // Set only once the level has been pushed. A return before that leaves it false, so the
    // destructor never pops a level belonging to someone else.
    bool pushed = false;
    ~ClipLevelGuard()
    {
        if (pushed) clip.PopLevel(ras);
    }
};

// Gives the rasterizer its gamma table back, however the drawing ends.
struct GammaGuard {
    // Held by reference, so the table must be declared before the guard: locals are destroyed in
    // reverse order, and the destructor still reads it.
    const std::vector<int>& table;
    ScanlineRasterizer& ras;
    ~GammaGuard() { ScanlineRasterizer::RestoreGamma(table, ras); }
};

// Colours come from a cache indexed 0 to g.n along the axis, and the span looks them up through
// the gradient's matrix. The area filled is whatever outline ras holds.
void DrawAxial(RenderPage& page, const Shading& shading, const Common::Matrix2D& m,
               ShadingPaint& paint, const DeviceColor& background, ScanlineRasterizer& ras)
{
    double x0, y0, x1, y1;
    shading.GetCoords(x0, y0, x1, y1);
    if (x0 == x1 && y0 == y1) return;  // no axis, no colour
    const Raster::GradientSetup g = Raster::AxialGradient(x0, y0, x1, y1, m);
    const double t0 = shading.GetParamStart();
    // The cache takes the start of the parameter range and its length, not its end: a range of
    // 0.25 to 0.75 is passed as 0.25 and 0.5.
    ColorCache cache(g.n, t0, shading.GetParamEnd() - t0, paint.conversion, paint.overprint,
                     shading);
    // Beyond an end that is extended, the colour of that end goes on; beyond one that is not, the
    // background is used.
    const DeviceColor start = shading.IsExtendStart() ? cache.GetColor(0) : background;
    const DeviceColor end = shading.IsExtendEnd() ? cache.GetColor(g.n) : background;
    Raster::GradientSpan<ColorCache> span(g.matrix, g.n, start, end, cache);
    Raster::DispatchSpansClipped(page, &ras, span, paint.setup);
}

// Works like DrawAxial, but the span also needs the background and both extend flags: even an
// extended radial shading can leave points that no circle covers.
void DrawRadial(RenderPage& page, const Shading& shading, const Common::Matrix2D& m,
                ShadingPaint& paint, const DeviceColor& background, ScanlineRasterizer& ras)
{
    double x0, y0, r0, x1, y1, r1;
    shading.GetCoords(x0, y0, r0, x1, y1, r1);
    // Two circles of radius zero have no area to colour. One zero radius is enough to go on, as it
    // gives a cone from a point.
    if (r0 == 0 && r1 == 0) return;
    const Raster::GradientSetup g = Raster::RadialGradient(x0, y0, r0, x1, y1, r1, m);
    const double t0 = shading.GetParamStart();
    ColorCache cache(g.n, t0, shading.GetParamEnd() - t0, paint.conversion, paint.overprint,
                     shading);
    const bool extend_start = shading.IsExtendStart();
    const bool extend_end = shading.IsExtendEnd();
    const DeviceColor start = extend_start ? cache.GetColor(0) : background;
    const DeviceColor end = extend_end ? cache.GetColor(g.n) : background;
    // The second centre is passed relative to the first: centres (10, 10) and (30, 10) give (20,
    // 0).
    Raster::RadialSpan<ColorCache> span(r0, x1 - x0, y1 - y0, r1, g.matrix, cache, g.n, start, end,
                                        background, extend_start, extend_end);
    Raster::DispatchSpansClipped(page, &ras, span, paint.setup);
}

void DrawFunctionBased(RenderPage& page, const Shading& shading, const Common::Matrix2D& m,
                       ShadingPaint& paint, const DeviceColor& background, ScanlineRasterizer& ras)
{
    // This changes the rasterizer's gamma table for good; DrawShading's GammaGuard puts the old
    // one back after the call.
    ras.SetGammaLinear(0.0, kShadingGammaHigh);
    // The shading's own matrix leads from its domain to the shading's space and m from there to
    // the device. The inverse of the product takes a device pixel back to the function's inputs.
    const Common::Matrix2D to_domain = (m * shading.GetMatrix()).Inverse();
    double x_min, x_max, y_min, y_max;
    shading.GetDomain(x_min, x_max, y_min, y_max);
    // The source takes a start and a length, so the bounds are ordered first: a domain of 1 to 0
    // becomes start 0, length 1.
    if (x_min > x_max) std::swap(x_min, x_max);
    if (y_min > y_max) std::swap(y_min, y_max);
    Raster::ShadingColorSource<ShadingConversion> source(
        to_domain, background, paint.conversion, paint.overprint, e_paint_shading, shading, x_min,
        x_max - x_min, y_min, y_max - y_min);
    Raster::DispatchSpansClipped(page, &ras, source, paint.setup);
}

// A shading of no known type: one colour, its Background or a light grey.
void DrawUnknown(RenderPage& page, const Shading& shading, bool overprint, int overprint_mode,
                 ScanlineRasterizer& ras)
{
    ColorSpace cs = shading.GetColorSpace();
    Common::ColorValue colour(0.75, 0.75, 0.75, 0);
    // The Background's components mean nothing without a colour space, so both must be present;
    // otherwise the grey is painted as three-component device RGB.
    if (shading.HasBackground() && cs.IsNotNull()) {
        colour = shading.GetBackground();
    } else {
        cs = ColorSpace::CreateDeviceRGB();
        colour.SetColorantCount(3);
    }
    Raster::FillSolid(page, &ras,
                      SolidColorSetup{cs, colour, 1.0, overprint, e_paint_shading, overprint_mode});
}

bool IsMeshType(Shading::Type type)
{
    // Relies on the order of the enumerators: every value from the free-form Gouraud type to the
    // tensor type counts as a mesh and ends up in DrawMeshShading.
    return type >= Shading::e_free_gouraud_shading && type <= Shading::e_tensor_shading;
}

}  // namespace

// Paints the whole clip, without a path or a background colour, using the fill's opacity and
// overprint.
void RenderPage::DrawShadingElement(Element& e, const Common::Matrix2D& device)
{
    GState* gs = e.GetGState();
    const Shading shading = e.GetShading();
    if (!gs || shading.IsNull()) return;
    SetBlendMode(gs->GetBlendMode());
    if (!PrepareSoftMask(e, device)) return;  // an empty soft mask: nothing is painted
    StateGuard guard(&m_state);
    SetAlpha(0, gs->GetAISFlag(), gs->GetFillOpacity());
    // The element's CTM is applied first, then the device matrix, so this shading follows the
    // current coordinate system; a shading pattern does not (FillWithPattern).
    DrawShading(nullptr, gs, shading, device * e.GetCTM(), true, gs->GetFillOverprint(),
                shading.GetColorSpace(), nullptr);
}

// Narrows the clip to the BBox, saves the gamma, sets up the painted area and then draws by type.
// With fill_whole_clip false, ras must already hold the path. The guards undo the clip levels and
// the gamma on every return.
void RenderPage::DrawShading(const DeviceColor* background, GState* gs, const Shading& shading,
                             const Common::Matrix2D& m, bool fill_whole_clip, bool overprint,
                             const ColorSpace& cs, ScanlineRasterizer* ras_in)
{
    (void)cs;  // colours convert through the shading's own colour space
    ScanlineRasterizer& ras = ras_in ? *ras_in : m_rasterizer;
    const Shading::Type type = shading.GetType();
    const bool mesh = IsMeshType(type);

    // The BBox clips by its quadrilateral on the device.
    ClipLevelGuard bbox_level{m_clip, m_rasterizer};
    if (shading.HasBBox()) {
        Rect box = shading.GetBBox();
        box.Normalize();
        // From here box serves as the device bounds and m_corners as the mapped corners. Both are
        // needed: a square turned by 45 degrees has bounds of twice its area, so clipping to the
        // bounds alone would paint outside the BBox.
        TransformRect(m, box);
        Raster::ClipRect overlap;
        if (!Raster::ClipRect::IntersectRect(
                overlap, Raster::ClipRect(box.x1, box.y1, box.x2, box.y2), m_clip.GetClipRect()))
            return;
        overlap.Normalize();
        m_shading_ras.SetClipBox(overlap.x1, overlap.y1, overlap.x2, overlap.y2);
        m_shading_ras.SetFillingRule(ScanlineRasterizer::e_fill_non_zero);
        m_shading_ras.MoveTo(m_corners[0].x, m_corners[0].y);
        for (int i = 1; i < 4; ++i) m_shading_ras.LineTo(m_corners[i].x, m_corners[i].y);
        m_shading_ras.ClosePolygon();
        m_clip.PushLevel();
        // Set before the clipping below, whose early return must pop this level too.
        bbox_level.pushed = true;
        if (!m_clip.ClipToRasterizer(m_shading_ras)) return;
    }

    ScanlineRasterizer::SaveGamma(ras, m_saved_gamma);
    const std::vector<int> saved_gamma = m_saved_gamma;  // nested draws reuse the member
    const GammaGuard gamma{saved_gamma, ras};

    // The painted area: the clip rectangle, or the path (as a clip level for meshes, whose
    // triangles go through the rasterizer one by one).
    ClipLevelGuard path_level{m_clip, m_rasterizer};
    // Empties ras of the triangles or the rectangle put into it here. A path filled directly is
    // left in place for the caller. Being declared last, this runs before the path level is popped
    // and the gamma restored.
    struct ResetAfter {
        ScanlineRasterizer& ras;
        bool on;
        ~ResetAfter()
        {
            if (on) ras.Reset();
        }
    } reset_after{ras, mesh || fill_whole_clip};
    // Two cases need no preparation: a mesh over the whole clip, and a gradient inside a path that
    // ras already holds.
    if (mesh && !fill_whole_clip) {
        m_clip.PushLevel();
        path_level.pushed = true;
        if (!m_clip.ClipToRasterizer(ras)) return;
    } else if (!mesh && fill_whole_clip) {
        Raster::ClipRect r = m_clip.GetClipRect();
        r.Normalize();
        ras.Reset();
        ras.SetFillingRule(ScanlineRasterizer::e_fill_non_zero);
        ras.MoveTo(r.x1, r.y1);
        ras.LineTo(r.x2, r.y1);
        ras.LineTo(r.x2, r.y2);
        ras.LineTo(r.x1, r.y2);
        ras.ClosePolygon();
    }

    const DeviceColor none{};
    const DeviceColor& back = background ? *background : none;
    const int overprint_mode = gs ? gs->GetOverprintMode() : 0;
    // Unknown types leave here, so the default case of the switch below is reached by mesh types
    // alone.
    if (type != Shading::e_function_shading && type != Shading::e_axial_shading &&
        type != Shading::e_radial_shading && !mesh) {
        DrawUnknown(*this, shading, overprint, overprint_mode, ras);
        return;
    }
    ShadingPaint paint(m_state, shading.GetColorSpace(), overprint, overprint_mode);
    switch (type) {
    case Shading::e_function_shading: DrawFunctionBased(*this, shading, m, paint, back, ras); break;
    case Shading::e_axial_shading: DrawAxial(*this, shading, m, paint, back, ras); break;
    case Shading::e_radial_shading: DrawRadial(*this, shading, m, paint, back, ras); break;
    default: DrawMeshShading(shading, m, paint, ras); break;
    }
}

// Paints the outline in ras with the fill or the stroke pattern, as the flag says. Other pattern
// types paint nothing.
void RenderPage::FillWithPattern(Element& e, bool fill, const Common::Matrix2D& device,
                                 ScanlineRasterizer& ras)
{
    GState* gs = e.GetGState();
    if (!gs) return;
    const PatternColor pattern = fill ? gs->GetFillPattern() : gs->GetStrokePattern();
    const bool overprint = fill ? gs->GetFillOverprint() : gs->GetStrokeOverprint();
    const Common::Matrix2D defining =
        mp_reader ? mp_reader->GetPatternMatrix(gs, fill) : Common::Matrix2D();
    switch (pattern.GetType()) {
    case PatternColor::e_shading: {
        const Shading shading = pattern.GetShading();
        if (shading.IsNull()) return;
        DeviceColor background{};
        const bool has_background = shading.HasBackground();
        if (has_background) {
            // Converted as the shading's own colours are.
            const ShadingPaint paint(m_state, shading.GetColorSpace(), overprint,
                                     gs->GetOverprintMode());
            paint.conversion(paint.space, shading.GetBackground(), 1.0, paint.overprint,
                             e_paint_shading, background);
        }
        // The pattern's matrix applies first, then that of the level that defined the pattern,
        // then the device's. The element's CTM is left out, so the shading stays put when the CTM
        // changes between objects.
        DrawShading(has_background ? &background : nullptr, gs, shading,
                    device * defining * pattern.GetMatrix(), false, overprint,
                    shading.GetColorSpace(), &ras);
        break;
    }
    case PatternColor::e_colored_tiling_pattern:
    case PatternColor::e_uncolored_tiling_pattern:
        // The tiling code asks the reader for the defining matrix itself, so the one computed
        // above serves shadings only.
        FillTilingPatternPath(e, fill, device, ras);
        break;
    default: break;
    }
}

}  // namespace PDF
}  // namespace mvn

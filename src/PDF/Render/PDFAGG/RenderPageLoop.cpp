// The page loop of the render context: buffer and clip set-up, the element loop with its
// culling and dispatch, forms, and the two stand-alone drawings of annotations without
// appearance (borders and field highlights).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "PDF/ColorSpace.h"
#include "PDF/Element.h"
#include "PDF/FormXObj.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/Render/ClippedFill.h"
#include "PDF/Render/PDFAGG/FillColor.h"
#include "PDF/Render/PDFAGG/RasterizerBase.h"
#include "PDF/Render/PDFAGG/RenderPage.h"
#include "SDF/Obj.h"

namespace mvn {
namespace PDF {

namespace {

bool Cancelled(const std::atomic<std::uint8_t>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed) != 0;
}

// Rectangles overlap with a non-empty area.
bool Overlaps(double ax1, double ay1, double ax2, double ay2, double bx1, double by1, double bx2,
              double by2)
{
    return std::max(ax1, bx1) < std::min(ax2, bx2) && std::max(ay1, by1) < std::min(ay2, by2);
}

}  // namespace

void RenderPage::AttachDirect(std::uint8_t* buffer, int width, int height, int stride, int kind)
{
    AttachBuffer(buffer, static_cast<unsigned>(width), static_cast<unsigned>(height), stride,
                 static_cast<unsigned>(kind), static_cast<unsigned>(kind - 1));
    m_in_kind = kind;
    m_in_width = width;
    m_in_height = height;
    m_in_stride = stride;
    m_internal.clear();
}

bool RenderPage::BeginPage(int mode, std::uint8_t* buffer, int width, int height, int stride,
                           int channels, int internal_kind, const Common::Matrix2D& device,
                           const Rect& clip, const Rect* bands,
                           const std::atomic<std::uint8_t>* cancel, const std::int32_t* pixel_clip)
{
    mp_output = buffer;
    m_out_width = width;
    m_out_height = height;
    m_out_stride = stride;
    m_out_channels = channels;

    switch (mode) {
    case 0: AttachDirect(buffer, width, height, stride, channels); break;
    case 1: {
        const std::unique_lock<std::mutex> lock = LockWithPriority();
        if (buffer == mp_deferred) FillDeferredBackdrop();
        AttachDirect(buffer, width, height, stride, channels);
        break;
    }
    case 2: {
        const std::unique_lock<std::mutex> lock = LockWithPriority();
        m_copied.store(0);
        m_in_kind = internal_kind;
        m_in_width = width;
        m_in_height = height;
        m_in_stride = (width * internal_kind + 3) / 4 * 4;
        // A block kept from an earlier page that is large enough is cleared where this page
        // uses it instead of being mapped afresh: a viewer draws the same window again and
        // again, and first writes into a fresh mapping cost a page fault per 4 KB outside whole
        // huge pages (far more than clearing). Callers that draw each page once give the block
        // back after it (ReleaseInternalBuffer) and so still get fresh zero pages.
        const std::size_t bytes =
            static_cast<std::size_t>(height) * static_cast<std::size_t>(m_in_stride);
        if (m_internal.size() >= bytes)
            std::memset(m_internal.data(), 0, bytes);
        else
            m_internal.assign(bytes);
        m_dirty.store(1);
        AttachBuffer(m_internal.data(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                     m_in_stride, static_cast<unsigned>(internal_kind),
                     static_cast<unsigned>(internal_kind - 1));
        break;
    }
    default: break;
    }

    m_state.Init();
    mp_soft_mask = nullptr;
    m_retired_masks.clear();
    m_state.m_overprint_sim = m_overprint ? 1 : 0;
    m_colorants.Reset(static_cast<int>(m_buffer.GetWidth()), static_cast<int>(m_buffer.GetHeight()),
                      m_state.m_channels);
    if (m_overprint && (m_state.m_channels == 3 || m_state.m_channels == 4))
        m_state.mp_colorants = &m_colorants;
    m_state.m_blend_code = RenderState::e_blend_normal;
    m_state.SetBlendFunction(0);

    m_cancel = cancel;
    m_clip.Reset();
    m_unpushed_levels = 0;
    m_route.Restart();

    Raster::PixelBox box = m_renderer.GetClipBox();
    if (!bands) {
        m_band_mode = false;
        m_use_multi_clip = false;
    } else {
        m_band_mode = true;
        m_use_multi_clip = true;
        m_bands = *bands;
        m_multi_clip.Attach(m_state);
        const int l = static_cast<int>(bands->x1);
        const int b = static_cast<int>(bands->y1);
        const int r = static_cast<int>(bands->x2);
        const int t = static_cast<int>(bands->y2);
        int left = 0;
        int right = width - 1;
        if (l > 0) {
            m_multi_clip.AddClipBox(0, 0, l, height);
            left = l + 1;
        }
        if (r > 0) {
            m_multi_clip.AddClipBox(width - r, 0, width, height);
            right = width - r - 1;
        }
        if (left >= right) return false;
        if (b > 0) m_multi_clip.AddClipBox(left, 0, right, b);
        if (t > 0) m_multi_clip.AddClipBox(left, height - t, right, height);
        box = m_multi_clip.GetBounds();
    }

    // The page clip on the device, widened to whole pixels.
    Rect r = clip;
    TransformRect(device, r);
    const Rect exact = r;
    r.Inflate(0.5);
    r.x1 = std::trunc(r.x1);
    r.y1 = std::trunc(r.y1);
    r.x2 = std::trunc(r.x2);
    r.y2 = std::trunc(r.y2);
    // A pattern's BBox under half a pixel across an axis would lose to that rounding what
    // its tiles hold in their pixels there (all of it when a tile lies in the first half of a
    // pixel: rules thinner than half a pixel drew nothing): across such an axis they clip as
    // they lie, as a form's BBox does, and their content draws with its coverage.
    if (m_thin_tile_x) {
        r.x1 = exact.x1;
        r.x2 = exact.x2;
    }
    if (m_thin_tile_y) {
        r.y1 = exact.y1;
        r.y2 = exact.y2;
    }
    // The drawn area: the renderer's box, inside the pixel clip. It is no clip of the page:
    // drawing part of a page must give the pixels of the whole page.
    Raster::ClipRect area(box.x1, box.y1, static_cast<double>(box.x2) + 1,
                          static_cast<double>(box.y2) + 1);
    if (pixel_clip) {
        area.x1 = std::max(area.x1, static_cast<double>(pixel_clip[0]) + 1);
        area.y1 = std::max(area.y1, static_cast<double>(pixel_clip[1]) + 1);
        area.x2 = std::min(area.x2, static_cast<double>(pixel_clip[2]));
        area.y2 = std::min(area.y2, static_cast<double>(pixel_clip[3]));
    }
    const Raster::ClipRect page(r.x1, r.y1, r.x2, r.y2);
    Raster::ClipRect overlap;
    if (!Raster::ClipRect::IntersectRect(overlap, page, area)) return false;
    m_clip.SetDrawnArea(area);
    m_clip.IntersectRect(page, m_rasterizer);
    if (!CornersAreAxisParallel()) ClipToCorners();
    return true;
}

bool RenderPage::ClipToCorners()
{
    m_rasterizer.Reset();
    m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
    m_rasterizer.MoveTo(m_corners[0].x, m_corners[0].y);
    for (int i = 1; i < 4; ++i) m_rasterizer.LineTo(m_corners[i].x, m_corners[i].y);
    m_rasterizer.ClosePolygon();
    return m_clip.ClipToRasterizer(m_rasterizer);
}

void RenderPage::DrawPage(std::uint8_t* buffer, int width, int height, int stride, int channels,
                          int internal_kind, int mode, bool demultiply, IPDFElementReader* reader,
                          const Common::Matrix2D& device, const Rect& clip, const Rect* bands,
                          const std::atomic<std::uint8_t>* cancel, const std::int32_t* pixel_clip,
                          bool reuse)
{
    if (reuse && mode == 2 && buffer == mp_output && width == m_out_width &&
        height == m_out_height && stride == m_out_stride && channels == m_out_channels) {
        m_copied.store(0);
        {
            const std::unique_lock<std::mutex> lock = LockWithPriority();
        }
        CopyToOutput(true, true, demultiply, true);
        m_copied.store(1);
        m_dirty.store(0);
        return;
    }

    mp_reader = reader;
    if (!BeginPage(mode, buffer, width, height, stride, channels, internal_kind, device, clip,
                   bands, cancel, pixel_clip)) {
        if (mode != 0 && buffer == mp_deferred) FillDeferredBackdrop();
        return;
    }
    // A nested context (mode 0) goes on with the report and the counts of the context it
    // draws for.
    if (mode != 0) {
        m_nesting_reported = false;
        *mp_pattern_bytes = 0;
        *mp_pattern_tiles = 0;
    }

    FormSet forms;
    try {
        DrawElements(forms, device, true);
    } catch (const Common::Exception& e) {
        ReportError(e.GetMessage());
    }

    // Drawn into the caller's buffer, the planes are merged into it; drawn into the internal
    // buffer, they are composed into the output by the copy.
    if (mode != 2 && !m_colorants.IsEmpty()) m_colorants.Merge(m_buffer, m_state.m_bytes_per_pixel);
    if (!Cancelled(cancel)) {
        if (mode == 2) {
            CopyToOutput(true, true, demultiply, true);
        } else if (mode == 1) {
            if (demultiply) DemultiplyOutput();
        }
    }
    if (mode == 2) {
        m_copied.store(1);
        m_dirty.store(0);
        // Nothing copied (cancelled): the output holds its backdrop.
        if (buffer == mp_deferred) FillDeferredBackdrop();
    }
}

void RenderPage::DrawElements(FormSet& forms, const Common::Matrix2D& device, bool cull)
{
    int errors = 0;
    for (;;) {
        Element* e = nullptr;
        try {
            e = mp_reader->Next();
        } catch (const Common::Exception& ex) {
            // The operator is lost; the reader goes on after it.
            ReportError(ex.GetMessage());
            if (++errors >= Limits::kMaxContentErrors) return;
            continue;
        }
        if (!e) return;
        DrawElement(forms, *e, device, cull);
        if (Cancelled(m_cancel)) return;
    }
}

void RenderPage::DrawElement(FormSet& forms, Element& element, const Common::Matrix2D& device,
                             bool cull)
{
    try {
        Element* e = &element;
        int type = e->GetType();
        if (!e->IsOCVisible() && type != Element::e_group_begin && type != Element::e_group_end)
            return;
        if (cull) {
            Rect box;
            if (e->GetBBox(box)) {
                TransformRect(device, box);
                m_element_box = box;
                e = SkipInvisible(e, type);
                if (!e) {
                    if (type == Element::e_form) DrawForm(forms, element, device, false);
                    return;
                }
            }
        }

        switch (type) {
        case Element::e_path:
            SetBlendMode(e->GetGState()->GetBlendMode());
            DrawPath(device, *e, true, !PrepareSoftMask(*e, device));
            break;
        case Element::e_text_begin: DrawTextBlock(device, cull); break;
        case Element::e_text:
        case Element::e_text_end: ReportPlain("Bad text block"); break;
        case Element::e_image:
        case Element::e_inline_image:
            SetBlendMode(e->GetGState()->GetBlendMode());
            RenderImage(*e, device, !PrepareSoftMask(*e, device));
            break;
        case Element::e_shading: DrawShadingElement(*e, device); break;
        case Element::e_form: DrawForm(forms, *e, device, true); break;
        case Element::e_group_begin:
            if (m_clip.GetLevelCount() >= static_cast<unsigned>(Limits::kMaxGStateDepth))
                ++m_unpushed_levels;
            else
                m_clip.PushLevel();
            break;
        case Element::e_group_end:
            if (m_unpushed_levels > 0)
                --m_unpushed_levels;
            else
                m_clip.PopLevel(m_rasterizer);
            break;
        default: break;
        }
    } catch (const Common::Exception& ex) {
        ReportError(ex.GetMessage());
    }
}

Element* RenderPage::SkipInvisible(Element* e, int& type)
{
    const Rect& b = m_element_box;
    bool visible = true;
    if (m_band_mode) {
        const double w = m_out_width;
        const double h = m_out_height;
        const double l = m_bands.x1;
        const double bo = m_bands.y1;
        const double r = m_bands.x2;
        const double t = m_bands.y2;
        bool meets = false;
        if (t > 0) meets |= Overlaps(b.x1, b.y1, b.x2, b.y2, l, h - t - 1, w - r, h);
        if (bo > 0) meets |= Overlaps(b.x1, b.y1, b.x2, b.y2, l, 0, w - r, bo + 1);
        if (r > 0) meets |= Overlaps(b.x1, b.y1, b.x2, b.y2, w - r - 1, 0, w, h);
        if (l > 0) meets |= Overlaps(b.x1, b.y1, b.x2, b.y2, 0, 0, l + 1, h);
        visible = meets;
    }
    if (visible) {
        Raster::ClipRect c = m_clip.GetClipRect();
        c.Normalize();
        visible = Overlaps(b.x1, b.y1, b.x2, b.y2, c.x1, c.y1, c.x2, c.y2);
    }
    if (visible) return e;
    if (type != Element::e_path || !e->IsClippingPath()) return nullptr;

    // Nothing up to the end of this q level can be seen: read past it to its Q, which still
    // pops the level.
    int depth = 1;
    while (Element* next = mp_reader->Next()) {
        const int t = next->GetType();
        if (t == Element::e_form && next->IsOCVisible()) m_route.MeetForm();
        if (t == Element::e_group_begin) ++depth;
        if (t == Element::e_group_end && --depth == 0) {
            type = t;
            return next;
        }
    }
    return nullptr;
}

void RenderPage::DrawForm(FormSet& forms, Element& e, const Common::Matrix2D& device, bool visible)
{
    const int ordinal = m_route.MeetForm();
    SDF::Obj* xobject = e.GetXObject();
    SDF::Obj* form = xobject ? xobject->Resolve() : nullptr;
    if (!form || std::find(forms.begin(), forms.end(), form) != forms.end()) return;
    if (!MayNest()) return;
    forms.push_back(form);
    const Common::ScopedIncrement<int> nested(m_nesting);
    const PatternRoute::Level route(m_route, ordinal);

    struct Leave {
        FormSet& forms;
        ~Leave() { forms.pop_back(); }
    } leave{forms};
    // The form's clips (its BBox the first) end with it, whether it has a box or not.
    const OwnClipLevel clip(*this);

    if (!visible) {
        ReadThrough(forms);
        return;
    }
    const FormXObj& view = e.GetFormXObj();
    Rect bbox;
    if (view.GetBBox(bbox)) {
        const Common::Matrix2D m = device * e.GetCTM() * view.GetMatrix();
        TransformRect(m, bbox);
        bool shows = true;
        if (CornersAreAxisParallel()) {
            bbox.Normalize();
            shows = m_clip.IntersectRect(Raster::ClipRect(bbox.x1, bbox.y1, bbox.x2, bbox.y2),
                                         m_rasterizer);
        } else {
            shows = ClipToCorners();
        }
        if (!shows) {
            ReadThrough(forms);
            return;
        }
    }

    bool isolated = false;
    bool knockout = false;
    if (view.GetTransparencyGroup(isolated, knockout)) {
        if (mp_reader->IsFormEmpty()) return;
        // A group without a colour space of its own draws in the enclosing one.
        int kind = static_cast<int>(m_state.m_bytes_per_pixel);
        SDF::Obj* attrs = form->FindObj("Group");
        if (isolated && attrs && attrs->IsDict() && attrs->FindObj("CS"))
            kind = RasterizerBase::GetBufferKind(view.GetGroupColorSpace(), m_overprint);
        DrawTransparencyGroup(forms, e, isolated, knockout, kind, device);
        return;
    }

    const StateGuard state(&m_state);
    mp_reader->FormBegin();
    const ReaderLevel level{mp_reader};
    DrawElements(forms, device, false);
}

RenderPage::OwnClipLevel::OwnClipLevel(RenderPage& page)
    : m_page(page), m_levels(page.m_clip.GetLevelCount()), m_unpushed(page.m_unpushed_levels)
{
    page.m_clip.PushLevel();
}

RenderPage::OwnClipLevel::~OwnClipLevel()
{
    while (m_page.m_clip.GetLevelCount() > m_levels) m_page.m_clip.PopLevel(m_page.m_rasterizer);
    m_page.m_unpushed_levels = m_unpushed;
}

bool RenderPage::MayNest()
{
    if (m_nesting < Limits::kMaxContentNesting) return true;
    NoteTooDeep();
    return false;
}

void RenderPage::NoteTooDeep()
{
    if (!m_nesting_reported) ReportError(kNestedTooDeeply);
    m_nesting_reported = true;
}

std::unique_ptr<RenderPage> RenderPage::MakeNestedContext() const
{
    auto nested = std::make_unique<RenderPage>();
    nested->m_anti_alias = m_anti_alias;
    nested->m_thin_line = m_thin_line;
    nested->m_min_line_width = m_min_line_width;
    nested->m_path_align = m_path_align;
    nested->m_image_smoothing = m_image_smoothing;
    nested->SetCaching(false);
    nested->m_nesting = m_nesting + 1;
    nested->m_nesting_reported = m_nesting_reported;
    nested->mp_type3 = mp_type3;
    nested->mp_pattern_bytes = mp_pattern_bytes;
    nested->mp_pattern_tiles = mp_pattern_tiles;
    return nested;
}

bool RenderPage::MayDrawTile()
{
    if (m_pattern_chain.empty() || ++*mp_pattern_tiles <= Limits::kMaxNestedTiles) return true;
    NoteTooDeep();
    return false;
}

void RenderPage::ReadThrough(FormSet& forms)
{
    PDF::ReadFormThrough(*mp_reader, forms, Limits::kMaxContentNesting - m_nesting + 1);
}

void RenderPage::BeginDirect(std::uint8_t* buffer, int width, int height, int stride)
{
    {
        const std::unique_lock<std::mutex> lock = LockWithPriority();
        AttachDirect(buffer, width, height, stride, m_out_channels);
    }
    m_state.Init();
    m_state.m_blend_code = RenderState::e_blend_normal;
    m_state.SetBlendFunction(0);
    m_cancel = nullptr;
    mp_reader = nullptr;
    m_band_mode = false;
    m_use_multi_clip = false;
    m_clip.Reset();
    m_rasterizer.SetClipBox(0, 0, width, height);
}

void RenderPage::DrawBorder(const Rect& rect, std::uint8_t* buffer, int width, int height,
                            int stride, const Common::Matrix2D& device,
                            const Common::ColorValue& color, const Annot::BorderStyle& style,
                            bool align)
{
    BeginDirect(buffer, width, height, stride);

    double w = style.width;
    const double expansion = device.GetExpansionFactor();
    if (expansion < 1) w *= expansion;
    if (!(w >= 1e-10)) return;
    if (m_min_line_width && w < 1) w = 1;

    // The outline: the closed rectangle, or for an underline the one edge the rotation of the
    // matrix puts at the bottom.
    Point p[4] = {{rect.x1, rect.y1}, {rect.x2, rect.y1}, {rect.x2, rect.y2}, {rect.x1, rect.y2}};
    for (Point& q : p) device.Mult(q.x, q.y);
    DevicePath& path = m_dev_path;
    path.ops.clear();
    path.coords.clear();
    auto add = [&path](std::uint8_t op, const Point& q) {
        path.ops.push_back(op);
        path.coords.push_back(q.x);
        path.coords.push_back(q.y);
    };
    if (style.style == Annot::BorderStyle::e_underline) {
        const int angle = static_cast<int>(device.GetRotationAngle() * 57.295779513097);
        int a = 2;
        int b = 3;
        if (angle >= -44 && angle <= 44) {
            a = 0;
            b = 1;
        } else if (angle >= 46 && angle <= 134) {
            a = 2;
            b = 1;
        } else if (angle >= -134 && angle <= -46) {
            a = 0;
            b = 3;
        }
        add(Element::e_moveto, p[a]);
        add(Element::e_lineto, p[b]);
    } else {
        add(Element::e_moveto, p[0]);
        for (int i = 1; i < 4; ++i) add(Element::e_lineto, p[i]);
        path.ops.push_back(Element::e_closepath);
    }
    if (align) AlignStrokeSegments(path, w);

    m_rasterizer.Reset();
    m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
    m_pipeline.SetMatrix(Common::Matrix2D());
    m_pipeline.SetApproximationScale(1);
    m_pipeline.GetSource().Attach(path.ops.data(), path.ops.size(), path.coords.data(),
                                  path.coords.size());
    Raster::StrokeParams& params = m_pipeline.GetStrokeParams();
    params = Raster::StrokeParams();
    params.SetWidth(w);
    if (style.dash.empty()) {
        m_pipeline.AddStrokePath(m_rasterizer);
    } else {
        m_dashes = style.dash;
        if (m_dashes.size() % 2 == 1) {
            // The last pair takes the first value as its gap, and one more pair of the first
            // value follows.
            m_dashes.insert(m_dashes.end(), 3, m_dashes[0]);
        }
        // Dashes of length 0 draw nothing with the border's butt caps.
        m_pipeline.AddDashedStrokePath(m_rasterizer, m_dashes.data(), m_dashes.size(), 0);
    }
    m_pipeline.SetApproximationScale(0);

    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const double alpha = color.Get(3);
    SetAlpha(1, false, alpha);
    Raster::FillSolid(*this, &m_rasterizer,
                      SolidColorSetup{rgb, color, alpha, false, e_paint_path});
}

void RenderPage::FillRect(const Rect& rect, std::uint8_t* buffer, int width, int height, int stride,
                          const Common::Matrix2D& device, const Common::ColorValue& color)
{
    BeginDirect(buffer, width, height, stride);

    SetBlendMode(GState::e_bl_multiply);
    Point p[4] = {{rect.x1, rect.y1}, {rect.x2, rect.y1}, {rect.x2, rect.y2}, {rect.x1, rect.y2}};
    m_rasterizer.Reset();
    m_rasterizer.SetFillingRule(Raster::ScanlineRasterizer::e_fill_non_zero);
    for (int i = 0; i < 4; ++i) {
        device.Mult(p[i].x, p[i].y);
        if (i == 0)
            m_rasterizer.MoveTo(p[i].x, p[i].y);
        else
            m_rasterizer.LineTo(p[i].x, p[i].y);
    }
    m_rasterizer.ClosePolygon();
    const ColorSpace rgb = ColorSpace::CreateDeviceRGB();
    const double alpha = color.Get(3);
    SetAlpha(1, false, alpha);
    Raster::FillSolid(*this, &m_rasterizer,
                      SolidColorSetup{rgb, color, alpha, false, e_paint_path});
    SetBlendMode(GState::e_bl_normal);
}

}  // namespace PDF
}  // namespace mvn

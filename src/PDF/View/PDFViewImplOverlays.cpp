// The viewer's own drawing into its buffer: the area around the pages, the page backdrops,
// outlines and shadows (the frame pass of each update), the selection highlights (inverted in
// the normal view, tinted once in the tiled view) and the pixel shift of scrolling by copy.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "PDF/PDFDoc.h"
#include "PDF/Render/BinaryScanline.h"
#include "PDF/Render/IntegerScanlineRasterizer.h"
#include "PDF/Render/MultiClipRenderer.h"
#include "PDF/Render/PDFAGG/RasterizerBase.h"
#include "PDF/Render/RenderState.h"
#include "PDF/Render/ViewerPixelFormats.h"
#include "PDF/Render/ViewerRender.h"
#include "PDF/Text/TextSelectionData.h"
#include "PDF/View/PDFViewImpl.h"
#include "PDF/View/ViewPixels.h"

namespace mvn {
namespace PDF {

using namespace ViewPixels;
using Raster::BaseRenderer;
using Raster::MultiClipRenderer;
using Raster::PixelBox;

namespace {

// Fills each quad (eight page-space numbers, mapped to pixels by `to_pixels`) as a closed
// polygon at full coverage through the renderer and the marking format.
template <class Renderer, class Format, class ToPixels>
void FillQuads(const std::vector<double>& quads, Renderer& ren, Format& format, int width,
               int height, ToPixels to_pixels)
{
    Raster::IntegerScanlineRasterizer ras;
    Raster::BinaryScanline sl;
    // A pixel beyond every side keeps the cells of far-off quads few; runs are cut to the
    // renderer's boxes anyway.
    ras.SetClipBox(-1, -1, width + 1.0, height + 1.0);
    for (std::size_t i = 0; i + 8 <= quads.size(); i += 8) {
        double pts[8];
        bool finite = true;
        for (int k = 0; k < 8; k += 2) {
            pts[k] = quads[i + k];
            pts[k + 1] = quads[i + k + 1];
            to_pixels(pts[k], pts[k + 1]);
            finite = finite && std::isfinite(pts[k]) && std::isfinite(pts[k + 1]);
        }
        if (finite) Raster::FillQuad(ras, sl, ren, format, pts);
    }
}

// The page backdrop a frame pass copies for a page cell (x1, y1, x2, y2 in pixels), as an
// inclusive box: the whole cell when only pages are drawn, else inside its outline pixels.
PixelBox PageBackdropBox(const PixelRect& cell, bool page_only)
{
    if (page_only) return PixelBox{cell[0], cell[1], cell[2], cell[3]};
    return PixelBox{cell[0] + 1, cell[1] + 1, cell[2] - 1, cell[3] - 1};
}

// Fills the inclusive box `area` with `c` except inside `holes` (inclusive boxes, which may
// overlap or reach outside), band by band between the holes' top and bottom rows: the page
// backdrops are copied over the view colour anyway, so painting it under them was a wasted
// pass over most of the window.
template <class Renderer, class Format, class Colour>
void FillAround(Renderer& ren, Format& format, const PixelBox& area, std::vector<PixelBox>& holes,
                const Colour& c)
{
    std::erase_if(holes, [&](const PixelBox& b) {
        return b.x1 > b.x2 || b.y1 > b.y2 || b.x2 < area.x1 || b.x1 > area.x2 || b.y2 < area.y1 ||
               b.y1 > area.y2;
    });
    std::vector<int> rows{area.y1, area.y2 + 1};
    for (const PixelBox& b : holes) {
        if (b.y1 > area.y1) rows.push_back(b.y1);
        if (b.y2 < area.y2) rows.push_back(b.y2 + 1);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::sort(holes.begin(), holes.end(),
              [](const PixelBox& a, const PixelBox& b) { return a.x1 < b.x1; });
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const int top = rows[i];
        const int bottom = rows[i + 1] - 1;
        int x = area.x1;  // the first column not yet filled or covered
        for (const PixelBox& b : holes) {
            if (b.y1 > top || b.y2 < bottom) continue;
            if (b.x1 > x) ren.CopyBar(format, x, top, std::min(b.x1 - 1, area.x2), bottom, c);
            x = std::max(x, b.x2 + 1);
            if (x > area.x2) break;
        }
        if (x <= area.x2) ren.CopyBar(format, x, top, area.x2, bottom, c);
    }
}

}  // namespace

Raster::RenderingBuffer& PDFViewImpl::OverlayTarget()
{
    if (m_tiled_mode && m_region_buffer.GetBuffer()) return m_region_buffer;
    // The pixels the recorded request paints: a tiled view's region or the window.
    m_render_buffer.Attach(m_buffer.data(), static_cast<unsigned>(TargetWidth()),
                           static_cast<unsigned>(TargetHeight()), TargetStride());
    return m_render_buffer;
}

void PDFViewImpl::StripBoxes(std::vector<PixelBox>& out) const
{
    out.clear();
    std::vector<PixelRect> rects;
    PaintRects(rects);
    for (const PixelRect& r : rects) out.push_back(PixelBox{r[0], r[1], r[2] - 1, r[3] - 1});
}

template <class RendererA, class FormatA, class RendererB, class FormatB>
void PDFViewImpl::DrawPageFrames(RendererA& ren_a, FormatA& fmt_a, RendererB& ren_b, FormatB& fmt_b,
                                 double h, double v, double zoom,
                                 const std::vector<PageLayout::PageRect>& pages, bool borders,
                                 bool page_only)
{
    const Raster::ViewerColor page_color = ColorOf(m_page_color);
    const Raster::ViewerColor border_color = ColorOf(m_border_color);
    const Raster::ViewerColor shadow_color = ColorOf(m_shadow_color);
    m_page_frames.clear();
    if (!mp_doc) return;
    m_page_frames.reserve(pages.size() * 4);
    const auto record = [this](int x1, int y1, int x2, int y2) {
        m_page_frames.insert(m_page_frames.end(), {x1, y1, x2, y2});
    };
    for (const PageLayout::PageRect& p : pages) {
        if (p.page < 1 || p.page > m_page_count) continue;
        // The page's cell in pixels: its box after the page matrix fills the cell exactly.
        const PixelRect r = ToPixels(RectOf(p), h, v, zoom);
        const int x1 = r[0], y1 = r[1], x2 = r[2], y2 = r[3];
        const PixelBox backdrop = PageBackdropBox(r, page_only);
        if (borders && !page_only)
            Raster::DrawRectangleOutline(ren_a, fmt_a, x1, y1, x2, y2, border_color);
        ren_b.CopyBar(fmt_b, backdrop.x1, backdrop.y1, backdrop.x2, backdrop.y2, page_color);
        if (borders && !page_only) {
            ren_a.CopyHLine(fmt_a, x1, y2 + 1, x2 + 1, shadow_color);
            ren_a.CopyVLine(fmt_a, x2 + 1, y1, y2, shadow_color);
        }
        if (page_only || borders)
            record(x1, y1, x2, y2);
        else
            record(backdrop.x1, backdrop.y1, backdrop.x2, backdrop.y2);
    }
}

void PDFViewImpl::DrawOverlays(const Rect& area, double h, double v, double zoom,
                               const std::vector<PageLayout::PageRect>& pages, bool borders,
                               bool page_only)
{
    mp_rasterizer->SetCheckerboardOrigin(m_buffer_dx, m_buffer_dy);
    m_overlay_boxes.clear();
    Raster::RenderingBuffer& target = OverlayTarget();
    if (!target.GetBuffer() || target.GetWidth() == 0 || target.GetHeight() == 0) {
        m_page_frames.clear();
        m_buffer_ready = true;
        return;
    }
    const PixelRect region = ToPixels(area, h, v, zoom);
    RenderState state(&target, 4, 3);
    Raster::ViewerBlendFormat fmt_a(target);
    Raster::ViewerCopyFormat fmt_b(target);
    fmt_b.SetCheckerboard(m_page_transparent, m_buffer_dx, m_buffer_dy);
    const Raster::ViewerColor view_color = ColorOf(m_view_color);
    // The page backdrops the frame pass copies: the view colour goes around them.
    std::vector<PixelBox> backdrops;
    if (!page_only && mp_doc) {
        backdrops.reserve(pages.size());
        for (const PageLayout::PageRect& p : pages)
            if (p.page >= 1 && p.page <= m_page_count)
                backdrops.push_back(PageBackdropBox(ToPixels(RectOf(p), h, v, zoom), false));
    }
    const PixelBox around{region[0], region[1], region[2], region[3]};

    const auto draw = [&](auto& ren_a, auto& ren_b) {
        if (m_page_transparent) {
            if (!page_only) FillAround(ren_a, fmt_a, around, backdrops, view_color);
            DrawPageFrames(ren_a, fmt_a, ren_b, fmt_b, h, v, zoom, pages, borders, page_only);
        } else {
            if (!page_only) FillAround(ren_b, fmt_b, around, backdrops, view_color);
            DrawPageFrames(ren_b, fmt_b, ren_b, fmt_b, h, v, zoom, pages, borders, page_only);
        }
    };

    if (m_blit_enabled && m_blit_active) {
        // Only the strips that scrolling exposed are painted.
        MultiClipRenderer ren_a(state), ren_b(state);
        std::vector<PixelBox> strips;
        StripBoxes(strips);
        for (const PixelBox& b : strips) {
            ren_a.AddClipBox(b.x1, b.y1, b.x2, b.y2);
            ren_b.AddClipBox(b.x1, b.y1, b.x2, b.y2);
        }
        // With no box a multi-clip renderer would draw everywhere.
        if (ren_b.GetNumBoxes() > 0) {
            draw(ren_a, ren_b);
            for (unsigned i = 0; i < ren_b.GetNumBoxes(); ++i)
                m_overlay_boxes.push_back(ren_b.GetBox(i));
        }
    } else {
        BaseRenderer ren_a(state), ren_b(state);
        const bool any = ren_a.SetClipBox(region[0], region[1], region[2] - 1, region[3] - 1);
        ren_b.SetClipBox(region[0], region[1], region[2] - 1, region[3] - 1);
        if (any) {
            draw(ren_a, ren_b);
            m_overlay_boxes.push_back(ren_b.GetClipBox());
        } else {
            m_page_frames.clear();
        }
    }
    m_buffer_ready = true;
}

// ---- Selection highlights ----

bool PDFViewImpl::NarrowSelectionRange(int& first, int& last) const
{
    const int mode = m_presentation_mode;
    if (mode != 1 && mode != 3 && mode != 5) return true;
    const int page = m_current_page;
    int partner = page;
    if (mode == 3) partner = page % 2 == 1 ? page + 1 : page - 1;
    if (mode == 5) partner = page % 2 == 0 ? page + 1 : page - 1;
    if (!mp_selection->HasPage(page) && !mp_selection->HasPage(partner)) return false;
    first = std::max(first, std::min(page, partner));
    last = std::min(last, std::max(page, partner));
    return first <= last;
}

void PDFViewImpl::InvertSelection(const std::vector<PixelBox>& boxes)
{
    if (!mp_doc || m_buffer.empty() || !HasSize() || !mp_selection->HasSelection()) return;
    int first = mp_selection->GetFirstPage();
    int last = mp_selection->GetLastPage();
    if (first < 1 || !NarrowSelectionRange(first, last)) return;

    Raster::RenderingBuffer& target = OverlayTarget();
    RenderState state(&target, 4, 3);
    Raster::InvertFormat invert(target);
    BaseRenderer base(state);
    MultiClipRenderer multi(state);
    for (const PixelBox& b : boxes) multi.AddClipBox(b.x1, b.y1, b.x2, b.y2);
    if (!boxes.empty() && multi.GetNumBoxes() == 0) return;

    const Rect view(m_h, m_v, m_h + m_width / m_zoom, m_v + m_height / m_zoom);
    for (int page = first; page <= last; ++page) {
        if (last - first >= 2 &&
            !Meets(RectOf(mp_layout->pages.GetPageRect(*mp_layout, page, true)), view))
            continue;
        const std::vector<double>& quads = mp_selection->GetQuads(page);
        if (quads.empty()) continue;
        const auto to_pixels = [this, page](double& x, double& y) { PageToScreen(page, x, y); };
        if (boxes.empty())
            FillQuads(quads, base, invert, m_width, m_height, to_pixels);
        else
            FillQuads(quads, multi, invert, m_width, m_height, to_pixels);
    }
}

void PDFViewImpl::DrawSelection(bool strips_only)
{
    if (m_tiled_mode) return;
    const std::lock_guard<std::mutex> lock(m_highlight_mutex);
    std::vector<PixelBox> boxes;
    if (strips_only && m_blit_enabled && m_blit_active) {
        StripBoxes(boxes);
        if (boxes.empty()) return;
    }
    InvertSelection(boxes);
}

void PDFViewImpl::DrawSelectionTiled()
{
    const std::lock_guard<std::mutex> lock(m_highlight_mutex);
    if (!mp_doc || !mp_selection->HasSelection()) return;
    std::fill(m_highlight_mask.begin(), m_highlight_mask.end(), 0);
    Raster::RenderingBuffer& target = m_region_buffer;
    if (!target.GetBuffer() || target.GetWidth() == 0 || target.GetHeight() == 0) return;
    // One mark byte per pixel of the region, `width` bytes a row.
    const int mark_stride = static_cast<int>(target.GetWidth());
    const std::size_t marks = static_cast<std::size_t>(mark_stride) * target.GetHeight();
    if (m_highlight_mask.size() < marks) m_highlight_mask.assign(marks, 0);

    int first = mp_selection->GetFirstPage();
    int last = mp_selection->GetLastPage();
    if (first < 1 || !NarrowSelectionRange(first, last)) return;
    RenderState state(&target, 4, 3);
    BaseRenderer ren(state);  // the whole region buffer
    Raster::TintFormat tint(target, m_highlight_mask.data(), mark_stride);
    const Rect view(m_h, m_v, m_h + m_width / m_zoom, m_v + m_height / m_zoom);
    for (int page = first; page <= last; ++page) {
        if (first != last &&
            !Meets(RectOf(mp_layout->pages.GetPageRect(*mp_layout, page, true)), view))
            continue;
        const std::vector<double>& quads = mp_selection->GetQuads(page);
        if (quads.empty()) continue;
        FillQuads(quads, ren, tint, static_cast<int>(target.GetWidth()),
                  static_cast<int>(target.GetHeight()),
                  [this, page](double& x, double& y) { PageToScreen(page, x, y); });
    }
}

void PDFViewImpl::ClearSelection()
{
    if (!mp_selection->HasSelection()) return;
    if (m_tiled_mode || !mp_doc) {
        const std::lock_guard<std::mutex> lock(m_highlight_mutex);
        mp_selection->TrimCache(0);
        return;
    }
    // The highlights are in the buffer only once a render has finished with them.
    WaitUntilIdle();
    std::optional<SDF::SDFDocLock> doc_lock;
    if (mp_doc->GetSDFDoc()) doc_lock.emplace(*mp_doc->GetSDFDoc());
    DrawSelection(false);
    const std::lock_guard<std::mutex> lock(m_highlight_mutex);
    mp_selection->TrimCache(0);
}

// ---- Scrolling by copy ----

void PDFViewImpl::ShiftBuffer(const PixelBox* rect, const BaseRenderer& renderer,
                              Raster::RenderingBuffer& buffer, int dx, int dy)
{
    const int width = static_cast<int>(buffer.GetWidth());
    const int height = static_cast<int>(buffer.GetHeight());
    if (!buffer.GetBuffer() || width <= 0 || height <= 0) return;
    PixelBox src = rect ? PixelBox{rect->x1, rect->y1, rect->x2 + 1, rect->y2 + 1}
                        : PixelBox{0, 0, width, height};
    PixelBox dst{src.x1 + dx, src.y1 + dy, src.x2 + dx, src.y2 + dy};
    const PixelBox rc = renderer.ClipRectArea(dst, src, width, height);
    const int w = rc.x2;
    const int h = rc.y2;
    if (w < 1 || h < 1) return;
    const std::size_t bytes = static_cast<std::size_t>(w) * 4;
    const auto row = [&](int y, int x) {
        return buffer.RowPtr(y) + static_cast<std::ptrdiff_t>(x) * 4;
    };
    // Rows overlap when the picture moves vertically by less than its height: copying from
    // the far end keeps every source row intact until it has been moved.
    if (dst.y1 > src.y1) {
        for (int y = h - 1; y >= 0; --y)
            std::memmove(row(dst.y1 + y, dst.x1), row(src.y1 + y, src.x1), bytes);
    } else {
        for (int y = 0; y < h; ++y)
            std::memmove(row(dst.y1 + y, dst.x1), row(src.y1 + y, src.x1), bytes);
    }
}

}  // namespace PDF
}  // namespace mvn

// Text drawing of the render context: the elements of one text object up to its end, glyph
// outlines filled, stroked and collected into the text clip as the render mode says, and the
// glyph procedures of Type 3 fonts drawn through the page loop.

#include <cstdint>
#include <vector>

#include "Common/Limits.h"
#include "Common/ScopeGuard.h"
#include "PDF/Element.h"
#include "PDF/ElementGeometry.h"
#include "PDF/Font.h"
#include "PDF/GState.h"
#include "PDF/IElementReader.h"
#include "PDF/Render/PDFAGG/GlyphPathElement.h"
#include "PDF/Render/PDFAGG/RenderPage.h"

namespace mvn {
namespace PDF {

void RenderPage::DrawTextBlock(const Common::Matrix2D& device, bool cull)
{
    const StateGuard state(&m_state);
    bool clip_block = false;
    m_text_clip_ops.clear();
    m_text_clip_points.clear();

    while (Element* e = mp_reader->Next()) {
        const int type = e->GetType();
        if (!e->IsOCVisible()) continue;
        if (type == Element::e_text_new_line) continue;
        if (type == Element::e_text_end) {
            if (clip_block) {
                // The union of the glyphs shown in the clipping modes, non-zero rule. An
                // object whose clipping glyphs had no outline clips everything away.
                m_glyph_element.SetTextClip(e, m_text_clip_ops, m_text_clip_points);
                const Common::AutoRestore<bool> outline(m_glyph_outline, true);
                DrawPath(device, m_glyph_element, false, true);
                m_text_clip_ops.clear();
                m_text_clip_points.clear();
            }
            return;
        }
        if (type != Element::e_text) {
            FormSet forms;
            DrawElement(forms, *e, device, true);
        } else {
            DrawTextElement(*e, device, cull, clip_block);
        }
        if (m_cancel && m_cancel->load(std::memory_order_relaxed) != 0) return;
    }
}

void RenderPage::DrawTextElement(Element& e, const Common::Matrix2D& device, bool cull,
                                 bool& clip_block)
{
    CharIterator it = e.GetCharIterator();
    const CharIterator end = e.GetCharIteratorEnd();
    if (it == end) return;
    GState* gs = e.GetGState();
    const Font font = gs->GetFont();
    if (font.IsNull()) return;
    SetBlendMode(gs->GetBlendMode());
    // A soft mask whose area is empty turns painting off; clipping goes on.
    const bool paint = PrepareSoftMask(e, device);

    const int mode = gs->GetTextRenderMode();
    const TextModeFlags flags = FlagsOfTextMode(mode);
    if (font.GetType() == Font::e_Type3) {
        // Glyph procedures paint in the modes that fill or stroke (invisible and clip-only text
        // paints nothing); in the clipping modes their outlines join the text clip.
        if (paint && (flags.fill || flags.stroke)) DrawType3Glyphs(e, device);
        if (flags.clip) {
            clip_block = true;
            CollectType3Outlines(*mp_reader, e, m_text_clip_ops, m_text_clip_points);
        }
        return;
    }

    if (flags.clip) clip_block = true;
    // Only glyphs shown in a clipping mode join the clip; painting modes are skipped when
    // nothing may be painted.
    if (!flags.clip && (!paint || (!flags.fill && !flags.stroke))) return;

    m_glyph_element.mp_wrapped = &e;
    m_glyph_element.m_clip = false;
    m_glyph_element.m_fill = paint && flags.fill;
    m_glyph_element.m_stroke = paint && flags.stroke;

    const double size = gs->GetFontSize();
    const double th = gs->GetHorizontalScale() / 100;
    double units = font.GetUnitsPerEm();
    if (units == 0) units = 1000;
    // The font matrix with the glyph scale applied first: glyph units (y down) to text space.
    const Common::Matrix2D f = Common::Matrix2D(size * th, 0, 0, size, 0, 0) *
                               Common::Matrix2D(1 / units, 0, 0, -1 / units, 0, 0);
    const Common::Matrix2D& tm = e.GetTextMatrix();
    const Common::Matrix2D dev = device * e.GetCTM();
    const bool caching = m_caching;
    GlyphCache::FontGlyphs* glyphs = nullptr;
    if (caching) {
        m_glyph_cache.SelectFont(font);
        glyphs = m_glyph_cache.Current();
    }
    // Glyphs that are only painted by filling can be culled by their box; stroked glyphs may
    // reach past it and clipping glyphs must be collected whole.
    const bool cull_glyphs = cull && !flags.stroke && !flags.clip;

    // Glyph outlines are stroked at their own width, however thin; the paths after the text
    // object get the minimum width again.
    const Common::AutoRestore<bool> outline(m_glyph_outline, true);
    for (; it != end; ++it) {
        const Common::Matrix2D q = tm * Common::Matrix2D(1, 0, 0, 1, it->x, it->y) * f;
        Rect box;
        bool valid = false;
        if (glyphs) {
            valid = glyphs->GetGlyph(font, it->char_code, m_glyph_ops, m_glyph_points, q, box);
            if (valid && cull_glyphs) TransformRect(dev * q, box);
        } else {
            valid = font.GetGlyphPath(it->char_code, m_glyph_ops, m_glyph_points, true, &q);
            if (valid && cull_glyphs) {
                double x1 = 0;
                double y1 = 0;
                double x2 = 0;
                double y2 = 0;
                valid = GetPathBBox(m_glyph_ops.data(), static_cast<int>(m_glyph_ops.size()),
                                    m_glyph_points.data(), static_cast<int>(m_glyph_points.size()),
                                    x1, y1, x2, y2);
                box = Rect(x1, y1, x2, y2);
                TransformRect(dev, box);
            }
        }
        if (!valid) continue;
        if (cull_glyphs) {
            m_element_box = box;
            int t = Element::e_text;
            if (!SkipInvisible(&e, t)) continue;
        }
        if (m_glyph_points.empty()) continue;
        m_glyph_element.SetOutline(m_glyph_ops.data(), static_cast<int>(m_glyph_ops.size()),
                                   m_glyph_points.data(), static_cast<int>(m_glyph_points.size()));
        if (m_glyph_element.m_fill || m_glyph_element.m_stroke)
            DrawPath(device, m_glyph_element, false, false);
        if (flags.clip) {
            m_text_clip_ops.insert(m_text_clip_ops.end(), m_glyph_ops.begin(), m_glyph_ops.end());
            m_text_clip_points.insert(m_text_clip_points.end(), m_glyph_points.begin(),
                                      m_glyph_points.end());
        }
    }
}

void RenderPage::DrawType3Glyphs(Element& e, const Common::Matrix2D& device)
{
    if (!MayNest()) return;
    const Common::ScopedIncrement<int> nested(m_nesting);
    const PatternRoute::Level route(m_route, PatternRoute::kOther);
    mp_type3->DrawGlyphs(
        *mp_reader, e,
        [&] {
            // Each glyph leaves the clip and the saved levels as it found them, a clip it sets
            // outside a q/Q of its own included.
            const OwnClipLevel clip(*this);
            const StateGuard state(&m_state);
            FormSet forms;
            DrawElements(forms, device, false);
            return !(m_cancel && m_cancel->load(std::memory_order_relaxed) != 0);
        },
        [this](const char* message) { ReportError(message); });
}

}  // namespace PDF
}  // namespace mvn

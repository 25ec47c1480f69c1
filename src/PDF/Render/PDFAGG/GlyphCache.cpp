/*
 * Keeps glyph outlines so that each is fetched from its font once and then copied out under the
 * caller's matrix. SelectFont comes first and sets the current map; GetGlyph on that map fills it
 * on demand. In both levels a container of keys runs beside the map to tell which entry to drop,
 * so the two must change together.
 */
#include "PDF/Render/PDFAGG/GlyphCache.h"

#include "Common/Limits.h"
#include "PDF/ElementGeometry.h"
#include "PDF/Font.h"

namespace mvn {
namespace PDF {

bool GlyphCache::FontGlyphs::GetGlyph(const Font& font, std::uint32_t code,
                                      std::vector<std::uint8_t>& ops, std::vector<double>& points,
                                      const Common::Matrix2D& matrix, Rect& box)
{
    auto it = m_glyphs.find(code);
    if (it == m_glyphs.end()) {
        if (m_glyphs.size() >= Limits::kMaxCachedGlyphs) {
            m_glyphs.erase(m_order.front());
            m_order.pop_front();
        }
        GlyphOutline outline;
        // A failed outline is stored as well, so the font is not asked again for the same code.
        outline.valid = font.GetGlyphPath(code, outline.ops, outline.points, true, nullptr);
        double x1 = 0;
        double y1 = 0;
        double x2 = 0;
        double y2 = 0;
        if (outline.valid && GetPathBBox(outline.ops.data(), static_cast<int>(outline.ops.size()),
                                         outline.points.data(),
                                         static_cast<int>(outline.points.size()), x1, y1, x2, y2))
            outline.box = Rect(x1, y1, x2, y2);
        else
            outline.valid = false;
        it = m_glyphs.emplace(code, std::move(outline)).first;
        m_order.push_back(code);
    }
    const GlyphOutline& g = it->second;
    ops = g.ops;
    points = g.points;
    // Only the caller's copy is transformed; the cached points stay in glyph units for the next
    // matrix.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) matrix.Mult(points[i], points[i + 1]);
    box = g.box;
    return g.valid;
}

void GlyphCache::FontGlyphs::Clear()
{
    m_glyphs.clear();
    m_order.clear();
}

void GlyphCache::SelectFont(const Font& font)
{
    SDF::Obj* key = font.GetSDFObj();
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) {
        // Splicing moves the node to the recent end without invalidating the stored iterator.
        m_recency.splice(m_recency.end(), m_recency, it->second.position);
        mp_current = it->second.glyphs.get();
        return;
    }
    if (m_fonts.size() >= Limits::kMaxCachedFonts) {
        m_fonts.erase(m_recency.front());
        m_recency.pop_front();
    }
    m_recency.push_back(key);
    Entry entry{std::make_unique<FontGlyphs>(), std::prev(m_recency.end())};
    // Stays valid when the entry is moved into the map, because the glyphs live on the heap.
    mp_current = entry.glyphs.get();
    m_fonts.emplace(key, std::move(entry));
}

void GlyphCache::Clear()
{
    m_fonts.clear();
    m_recency.clear();
    mp_current = nullptr;
}

}  // namespace PDF
}  // namespace mvn

#pragma once
// mvn::PDF::GlyphCache: the glyph outlines of the fonts a render context draws, made once per
// font and code and reused with a per-use matrix. Two levels: per font a map from character
// code to outline (at most Limits::kMaxCachedGlyphs, the oldest code dropped first), and a
// table of fonts keyed by their dictionary (at most Limits::kMaxCachedFonts, the least
// recently selected dropped first). One render thread uses it; nothing is locked.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Rect.h"

namespace mvn {
namespace SDF {
class Obj;
}

namespace PDF {

class Font;

class GlyphCache {
public:
    // One glyph: path codes (1 move, 2 line, 3 cubic, 6 close) and points in glyph units, y
    // down as the font emits them, untransformed.
    struct GlyphOutline {
        std::vector<std::uint8_t> ops;
        std::vector<double> points;
        bool valid = false;  // the font gave an outline and its box could be computed
        Rect box;            // of the points; all zero when not valid
    };

    // The outlines of one font.
    class FontGlyphs {
    public:
        // The outline of `code` (made on first use): ops and points copied out with every
        // point mapped by `matrix`, the untransformed box into `box`; the valid flag.
        bool GetGlyph(const Font& font, std::uint32_t code, std::vector<std::uint8_t>& ops,
                      std::vector<double>& points, const Common::Matrix2D& matrix, Rect& box);
        void Clear();
        std::size_t Size() const { return m_glyphs.size(); }
        bool Has(std::uint32_t code) const { return m_glyphs.count(code) != 0; }

    private:
        std::unordered_map<std::uint32_t, GlyphOutline> m_glyphs;
        std::deque<std::uint32_t> m_order;  // codes in insertion order
    };

    GlyphCache() = default;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Makes the font's glyph map current (a new one on a miss).
    void SelectFont(const Font& font);
    // The glyph map selected last (null before the first SelectFont and after Clear).
    FontGlyphs* Current() { return mp_current; }
    void Clear();
    std::size_t FontCount() const { return m_fonts.size(); }
    bool HasFont(SDF::Obj* key) const { return m_fonts.count(key) != 0; }

private:
    struct Entry {
        std::unique_ptr<FontGlyphs> glyphs;
        std::list<SDF::Obj*>::iterator position;
    };
    std::unordered_map<SDF::Obj*, Entry> m_fonts;
    std::list<SDF::Obj*> m_recency;  // least recently used first
    FontGlyphs* mp_current = nullptr;
};

}  // namespace PDF
}  // namespace mvn

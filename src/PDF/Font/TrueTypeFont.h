#pragma once
// mvn::PDF::Fnt::TrueTypeFont: the simple font whose program is a TrueType font (Subtype
// TrueType or OpenType). Its one-byte codes reach glyphs through the program's cmap subtables,
// chosen by whether the font has an encoding and whether it is symbolic, with glyph names as a
// last resort. The 256 glyph indices are computed once when the program is loaded.

#include <array>
#include <cstdint>

#include "PDF/Font/SimpleFont.h"

namespace mvn::PDF::Fnt {

class TrueTypeFont : public SimpleFont {
public:
    explicit TrueTypeFont(SDF::Obj* font_dict);

    Font::Type GetType() override { return Font::e_TrueType; }
    bool NeedsHintedGlyphs(const char* name) override;
    bool GetGlyphIndex(std::uint32_t code, std::uint32_t& glyph_index) override;
    bool LoadEmbeddedFont() override;

protected:
    // The font dictionary gives a base encoding or applies Differences.
    bool m_has_encoding = false;
    std::array<std::uint32_t, 256> m_glyph_index{};
    bool m_glyph_index_built = false;
};

}  // namespace mvn::PDF::Fnt

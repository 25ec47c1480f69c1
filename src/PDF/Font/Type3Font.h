#pragma once
// mvn::PDF::Fnt::Type3Font: a simple font whose glyphs are content streams (CharProcs). It hands
// the renderer the glyph stream of each code and its FontMatrix; operations that need a font
// program throw.

#include <array>
#include <cstdint>

#include "PDF/Font/SimpleFont.h"

namespace mvn::PDF::Fnt {

class Type3Font : public SimpleFont {
public:
    // CharProcs and FontMatrix are required.
    explicit Type3Font(SDF::Obj* font_dict);

    Font::Type GetType() override { return Font::e_Type3; }
    // The Name entry, "" when absent.
    const char* GetName() override;
    // These throw "<operation>() can't be applied to Type3 font.".
    std::uint16_t GetUnitsPerEm() override;
    bool GetGlyphPath(std::uint32_t code, std::vector<std::uint8_t>& ops,
                      std::vector<double>& points, bool conics_to_cubics,
                      const Common::Matrix2D* matrix, bool code_is_glyph_index) override;
    SDF::Obj* GetEmbeddedFont() override;
    std::size_t GetEmbeddedFontBufSize() override;
    using SimpleFont::GetGlyphPath;

    bool MapToUnicode(std::uint32_t code, std::uint16_t* out, int capacity, int& count) override;
    // Always true: the glyphs are in the document.
    bool IsEmbedded() override { return true; }
    const char* GetEmbeddedFontName() override { return GetName(); }
    Common::Matrix2D GetMatrix() override;
    // The CharProcs stream of the code's glyph name, or null; codes from 256 throw "Invalid
    // charcode".
    SDF::Obj* GetType3GlyphStream(std::uint32_t code) override;

private:
    std::array<SDF::Obj*, 256> m_glyph_streams{};
    SDF::Obj* mp_char_procs;
    bool m_glyph_streams_built = false;
};

}  // namespace mvn::PDF::Fnt
